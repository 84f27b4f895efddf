/*
 * Reads, checks and writes schedule files of fixed-size byte entries, finds the next start among
 * them and runs one scheduled event at a time. Times are day numbers whose fraction is the time of
 * day. readScheduleFile keeps only plausible entries; findNextEvent returns the earliest coming
 * start, drops past one-off entries and writes the start into the winning entry.
 * DateScheduler::check joins them: search, then end or start, with start switching configuration
 * and transmission type through SchedulerHost and end restoring them. While the host replays,
 * rewrites, deletions and reboots are logged and reported instead of done.
 */
#include "core/schedule.h"

#include "core/bounded_read.h"
#include "core/command_arguments.h"
#include "core/durable_file.h"
#include "core/event_log.h"
#include "core/station_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace tellur {

ScheduleEntry ScheduleEntry::fresh(double now)
{
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(std::floor(now));
    e.setTimeOfDay(now - std::floor(now));
    e.setDuration(5 * sched::kMinute);
    e.setOperatingType(1);
    e.setTransceiver('1');
    return e;
}

RunningEvent ScheduleEntry::runningEvent() const
{
    RunningEvent r;
    r.subMode = static_cast<std::uint8_t>(subMode());
    r.aptOff = aptOff();
    r.transmit = transmit();
    r.print = print();
    r.save = save();
    r.movie = movie();
    r.duration = duration();
    r.fileName = fileName();
    return r;
}

ScheduleFile readScheduleFile(const fs::path& file)
{
    ScheduleFile out;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        out.error = "schedule not found: " + file.string();
        return out;
    }
    // The read is limited to kMaxEntries entries' worth of bytes; a missing result from
    // readFileAtMost is reported as unreadable or too large.
    const auto bytes = readFileAtMost<std::vector<std::uint8_t>>(file, sched::kEntrySize * sched::kMaxEntries);
    if (!bytes) {
        out.status = ScheduleFile::Status::Unreadable;
        out.error = "schedule cannot be read (or is too large): " + file.string();
        return out;
    }
    if (bytes->empty()) {
        out.status = ScheduleFile::Status::Empty;
        out.error = "schedule is empty: " + file.string();
        return out;
    }
    // A short last entry is a read error: the file is no schedule.
    if (bytes->size() % sched::kEntrySize != 0) {
        out.status = ScheduleFile::Status::Unreadable;
        out.error = "schedule ends inside an entry (" + std::to_string(bytes->size()) + " bytes): " + file.string();
        return out;
    }
    // Entries are judged one by one; the load fails only when none survives. With 10 stored and 7
    // plausible, repaired reads "3 of 10 entries are damaged".
    const std::size_t stored = bytes->size() / sched::kEntrySize;
    for (std::size_t i = 0; i < stored; ++i) {
        ScheduleEntry e;
        std::copy_n(bytes->begin() + std::ptrdiff_t(i * sched::kEntrySize), sched::kEntrySize, e.bytes.begin());
        if (plausibleEntry(e))
            out.entries.push_back(e);
    }
    if (out.entries.empty()) {
        out.status = ScheduleFile::Status::Unreadable;
        out.error = "schedule is damaged: no entry holds a possible date, time and texts: " + file.string();
        return out;
    }
    out.status = ScheduleFile::Status::Ok;
    if (out.entries.size() < stored)
        out.repaired = "schedule " + file.string() + ": " + std::to_string(stored - out.entries.size()) + " of " +
                       std::to_string(stored) + " entries are damaged and were left out";
    return out;
}

// Rejects NaN and infinities through within. The date must be one of the two repeat markers or lie
// in 2..kSearchLimit; every counted-string length byte must fit its capacity, so later text reads
// never run past a field.
bool plausibleEntry(const ScheduleEntry& e)
{
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    const double date = e.dateCode();
    if (!(date == sched::kEveryDay || date == sched::kEveryHour || within(date, 2, sched::kSearchLimit)))
        return false;
    // Durations and overlaps beyond a year are no one's plan (the editor takes any number of
    // minutes, negative ones too).
    if (!within(e.timeOfDay(), 0, 1) || !within(e.duration(), -366, 366) || !within(e.overlap(), -366, 366))
        return false;
    const std::pair<std::size_t, std::size_t> texts[] = {
        {sched::kFileName, sched::kPathCapacity},     {sched::kCommandBefore, sched::kPathCapacity},
        {sched::kCommandAfter, sched::kPathCapacity}, {sched::kConfigName, sched::kNameCapacity},
        {sched::kDescription, sched::kNameCapacity},  {sched::kFrequency, sched::kFrequencyCapacity}};
    for (const auto& [offset, capacity] : texts)
        if (e.bytes[offset] > capacity)
            return false;
    return true;
}

bool writeScheduleFile(const fs::path& file, const std::vector<ScheduleEntry>& entries)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(entries.size() * sched::kEntrySize);
    for (const ScheduleEntry& e : entries)
        bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    // Entries are written in list order through writeFileDurably, so a crash leaves the old
    // schedule or the whole new one.
    return writeFileDurably(file, bytes);
}

// Compares every byte except the 8-byte next-start field, so an entry still matches the finished
// occurrence after findNextEvent has rewritten its next start.
bool sameEntry(const ScheduleEntry& a, const ScheduleEntry& b)
{
    const auto next = std::ptrdiff_t(sched::kNextStart), after = next + 8;
    return std::equal(a.bytes.begin(), a.bytes.begin() + next, b.bytes.begin()) &&
           std::equal(a.bytes.begin() + after, a.bytes.end(), b.bytes.begin() + after);
}

// Walks from the last entry to the first so that erasing entries[i] never shifts an index still to
// be visited. Because a start replaces best only when strictly earlier, equal starts go to the
// entry with the highest index.
NextEventSearch findNextEvent(std::vector<ScheduleEntry>& entries, double now, int& runningIndex,
                              const ScheduleOccurrence* done)
{
    NextEventSearch result;
    double best = sched::kSearchLimit;
    const double today = std::floor(now);
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        ScheduleEntry& e = entries[std::size_t(i)];
        if (!e.enabled())
            continue;
        // Reboot entries get overlap 0 in place, so they are found only up to their exact start.
        if (e.reboot())
            e.setOverlap(0);
        double s = 0;
        const bool ran = done && sameEntry(e, done->entry);
        // Example: time 0.5, overlap 0, now at today + 0.6: today's start has passed, so s becomes
        // tomorrow + 0.5. A start equal to the finished occurrence also moves one day on.
        if (e.everyDay()) {
            s = today + e.timeOfDay();
            if (now > s + e.overlap() || (ran && s == done->start))
                s += 1;
        } else if (e.hourly()) {
            const double minutes = std::round(e.timeOfDay() * 1440.0);
            const double hour = double(std::llround((now - today) * 86400.0) / 3600);
            s = today + hour * sched::kHour + std::fmod(minutes, 60.0) * sched::kMinute;
            if (now > s + e.overlap() || (ran && s == done->start))
                s += sched::kHour;
        } else {
            s = e.dateCode() + e.timeOfDay();
            // A past one-off entry is erased unless it is the one running; the running index and
            // the best index found so far are both kept pointing at the same entries.
            if (i != runningIndex && now > s + e.overlap()) {
                entries.erase(entries.begin() + i);
                result.removed = true;
                // Later indices move down by one.
                if (runningIndex > i)
                    --runningIndex;
                if (result.index > i)
                    --result.index;
                continue;
            }
            if (ran && s == done->start)
                continue;
        }
        // Starts already past their overlap, or at or beyond kSearchLimit, are never chosen. An
        // entry later beaten still keeps the start written here.
        if (now <= s + e.overlap() && s < best) {
            best = s;
            e.setNextStart(s);
            result.index = i;
        }
    }
    return result;
}

std::string notDoneOnReplayText(std::string_view action, const fs::path& file)
{
    if (action == "reboot")
        return "Replay: the computer is not rebooted";
    // Every action other than "reboot" and "delete" reads as "rewritten".
    return "Replay: " + file.string() + " is not " + (action == "delete" ? "deleted" : "rewritten");
}

std::string formatScheduleTime(double t)
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime d = dateTimeFromDays(t);
    char buf[32];
    // Gives "DD-Mon HH:MM"; (month + 11) % 12 turns month 1 into index 0 ("Jan") and 12 into 11
    // ("Dec").
    std::snprintf(buf, sizeof buf, "%02d-%s %02d:%02d", d.day, kMonths[(d.month + 11) % 12], d.hour, d.minute);
    return buf;
}

std::array<std::string, 2> scheduleEntryLines(const ScheduleEntry& e, const ScheduleNames& names)
{
    auto padded = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    auto nameOf = [](const std::vector<std::string>& list, int i) {
        return i >= 0 && std::size_t(i) < list.size() ? list[std::size_t(i)] : std::string();
    };
    // Seconds are rounded before splitting, and % 24 shows a time of 1.0 (86400 s) as 0000; 0.75
    // gives 64800 s and "1800".
    const long secs = std::lround(e.timeOfDay() * 86400.0);
    char hhnn[8];
    std::snprintf(hhnn, sizeof hhnn, "%02ld%02ld", (secs / 3600) % 24, (secs / 60) % 60);
    std::string first;
    if (e.everyDay()) {
        first = "everyday";
    } else if (e.hourly()) {
        first = "hourly  ";
    } else {
        const DateTime d = dateTimeFromDays(std::floor(e.dateCode()));
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", d.year, d.month, d.day);
        first = date;
    }
    first += std::string(" ") + hhnn + " " + e.description();

    std::string freq = e.frequency();
    const auto a = freq.find_first_not_of(' ');
    // Leading and trailing blanks are trimmed and padded then pads or cuts the frequency to 12
    // characters; a transceiver outside '1'..'4' is shown as '1'.
    freq = a == std::string::npos ? std::string() : freq.substr(a, freq.find_last_not_of(' ') - a + 1);
    const char t = e.transceiver() >= '1' && e.transceiver() <= '4' ? e.transceiver() : '1';
    std::string second = padded(freq, 12) + t + " ";
    if (e.transmit()) {
        second += "---";
    } else {
        char dur[16];
        std::snprintf(dur, sizeof dur, "%3ld", std::lround(e.duration() * 1440.0));
        second += dur;
    }
    // Indexes outside a name list give an empty name. The sub-mode column shows the fax mode for
    // type 2, the SSTV label for transmitting type 1, and "---" otherwise.
    second += " " + padded(nameOf(names.types, e.operatingType()).substr(0, 8), 8) + " ";
    std::string sub = "---";
    if (e.operatingType() == 2)
        sub = nameOf(names.faxModes, e.subMode()).substr(0, 8);
    else if (e.operatingType() == 1 && e.transmit())
        sub = nameOf(names.sstvLabels, e.subMode());
    second += padded(sub, 8) + " ";
    if (e.reboot()) {
        second += "Reboot!";
    } else if (e.transmit()) {
        second += "TX " + fs::path(e.fileName()).filename().string();
    } else {
        if (e.print())
            second += "Pr. ";
        if (e.save())
            second += "Sav. ";
        if (e.movie())
            second += "Mov.";
    }
    return {first, second};
}

DateScheduler::DateScheduler(StationConfig& config, SchedulerHost& host, EventLog& log, fs::path schedulesFolder,
                             fs::path externalProgramsFolder)
    : m_config(config), m_host(host), m_log(log), m_folder(std::move(schedulesFolder)),
      m_programs(std::move(externalProgramsFolder))
{
    m_display.buttonHint = "Open date scheduler";
}

fs::path DateScheduler::fileOf(const std::string& name) const
{
    // Only the stem of name is used, so "x/day.old" becomes day.tim in the schedules folder.
    return m_folder / (fs::path(name).stem().string() + ".tim");
}

bool DateScheduler::active() const
{
    // Needs both the configuration flag and a successfully loaded file.
    return m_config.flag(cfg::kSchedulerActive) && m_loaded;
}

std::string DateScheduler::scheduleName() const
{
    return m_config.str(cfg::kScheduleFile, cfg::kScheduleFileCapacity);
}

bool DateScheduler::load(const std::string& name)
{
    // State is cleared first, so a failed load leaves no schedule loaded and the configuration's
    // active flag and schedule name cleared; an empty file is deleted (or reported while
    // replaying).
    m_entries.clear();
    m_loaded = false;
    m_file = fileOf(name);
    ScheduleFile read = readScheduleFile(m_file);
    if (read.status == ScheduleFile::Status::Empty)
        removeFile();
    if (read.status != ScheduleFile::Status::Ok) {
        m_file.clear();
        m_config.setFlag(cfg::kSchedulerActive, false);
        m_config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, "");
        return false;
    }
    if (!read.repaired.empty())
        m_log.forcedAction("+++" + read.repaired);
    m_entries = std::move(read.entries);
    m_loaded = true;
    m_config.setFlag(cfg::kSchedulerActive, true);
    m_config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, m_file.stem().string());
    return true;
}

bool DateScheduler::save() const
{
    if (!m_loaded)
        return false;
    // While replaying, nothing is written but true is returned, as if the rewrite had succeeded.
    if (m_host.replaying()) {
        notDone("rewrite", m_file);
        return true;
    }
    return writeScheduleFile(m_file, m_entries);
}

void DateScheduler::removeFile()
{
    if (m_host.replaying()) {
        notDone("delete", m_file);
        return;
    }
    std::error_code ec;
    fs::remove(m_file, ec);
}

void DateScheduler::notDone(std::string_view action, const fs::path& file) const
{
    m_log.action(notDoneOnReplayText(action, file));
    m_host.notDoneOnReplay(action, file);
}

void DateScheduler::stop()
{
    m_entries.clear();
    m_loaded = false;
    m_file.clear();
    m_config.setFlag(cfg::kSchedulerActive, false);
    m_config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, "");
}

void DateScheduler::loadFromConfiguration()
{
    m_entries.clear();
    m_loaded = false;
    m_file.clear();
    // Loads only while the configuration says the scheduler is active.
    if (m_config.flag(cfg::kSchedulerActive))
        load(scheduleName());
}

std::optional<ScheduleEntry> DateScheduler::runningEntry() const
{
    if (!m_running)
        return std::nullopt;
    return m_running->entry;
}

std::string DateScheduler::typeName(int index) const
{
    if (index >= 0 && std::size_t(index) < m_typeNames.size())
        return m_typeNames[std::size_t(index)];
    return {};
}

void DateScheduler::setFolders(fs::path schedulesFolder, fs::path externalProgramsFolder)
{
    m_folder = std::move(schedulesFolder);
    m_programs = std::move(externalProgramsFolder);
}

void DateScheduler::setRunningEnd(double end)
{
    if (m_running)
        m_running->end = end;
}

void DateScheduler::abortRunningEvent(double now)
{
    if (!m_running)
        return;
    // An end of 0 makes the check that follows end the event at once.
    m_running->end = 0;
    check(now);
}

void DateScheduler::check(double now)
{
    // m_checking makes a call that arrives during a check return at once.
    if (m_checking)
        return;
    m_checking = true;
    m_display.time = formatScheduleTime(now);
    int next = -1;
    if (active()) {
        next = search(now);
        if (m_running || next >= 0) {
            // While m_settle is above zero, a check with an event running or due only counts it
            // down and neither ends nor starts anything.
            if (m_settle > 0) {
                --m_settle;
            } else {
                if (m_running && now >= m_running->end) {
                    end();
                    // The occurrence that has just run is out of the search now.
                    next = search(now);
                }
                // An event starts once now reaches kLead before its next start, and only when none
                // is running.
                if (!m_running && next >= 0 && now >= m_entries[std::size_t(next)].nextStart() - kLead)
                    start(next);
            }
        }
        // The event's own changes may have stopped the schedule.
        if (active() && !m_running && next < 0)
            stop();
    } else if (m_running && now >= m_running->end) {
        // A schedule stopped or replaced while its event runs: the event still ends, at its time
        // or when aborted, and gives the station back.
        end();
    }
    updateDisplay(now, active() ? next : -1);
    m_checking = false;
}

int DateScheduler::search(double now)
{
    // The running index is passed in so that its one-off entry is not erased and the index follows
    // any erasures; when entries were dropped the file is rewritten, or removed once the list is
    // empty.
    int runningIndex = m_running ? m_running->index : -1;
    const NextEventSearch found = findNextEvent(m_entries, now, runningIndex, m_done ? &*m_done : nullptr);
    if (m_running)
        m_running->index = runningIndex;
    if (found.removed) {
        if (m_entries.empty())
            removeFile();
        else
            save();
    }
    return found.index;
}

void DateScheduler::start(int index)
{
    const ScheduleEntry entry = m_entries[std::size_t(index)];
    Running r;
    r.entry = entry;
    r.index = index;
    // Transmit events end one kHour after their start; others end after duration plus overlap.
    r.end =
        entry.transmit() ? entry.nextStart() + sched::kHour : entry.nextStart() + entry.duration() + entry.overlap();
    // While replaying, the reboot is marked done and never becomes running, so the next search
    // goes past it; otherwise it is recorded as running before the host is asked to reboot.
    if (entry.reboot()) {
        if (m_host.replaying()) {
            // The machine would go down here; the replay goes on as after the restart, past this
            // occurrence.
            m_done = ScheduleOccurrence{entry, entry.nextStart()};
            notDone("reboot", {});
            return;
        }
        m_running = r;
        m_log.forcedAction("Scheduler is going to try to reboot the computer...");
        m_host.reboot();
        return;
    }
    m_typeBefore = m_host.transmissionType();
    m_eventLogBefore = m_config.createEventLog();
    m_host.selectTransmissionType(0);
    // Saved before the event counts as running: while it runs, saving is suppressed.
    m_host.saveConfiguration();
    m_running = r;
    m_display.buttonHint = "Abort active date";
    m_host.setRunningEvent(entry.runningEvent());
    if (const std::string f = entry.frequency(); !f.empty()) {
        const char t = entry.transceiver();
        m_host.tune(t >= '1' && t <= '4' ? t - '0' : 1, f);
    }
    runCommand(entry.commandBefore(), entry.frequency());
    m_log.action("");
    m_log.action("******* SCHEDULE EVENT STARTS *******");
    m_configBefore = m_host.configurationName();
    // A configuration named by the entry is loaded, but the event-log switch, the scheduler flag
    // and the schedule name from before the load are put back, so the loaded configuration cannot
    // switch the schedule off.
    if (const std::string name = entry.configName(); !name.empty()) {
        const std::string schedule = scheduleName();
        const bool wasActive = m_config.flag(cfg::kSchedulerActive);
        if (m_host.loadConfiguration(name)) {
            m_config.setCreateEventLog(m_eventLogBefore);
            m_config.setFlag(cfg::kSchedulerActive, wasActive);
            m_config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, schedule);
            m_host.applyConfiguration();
        }
    }
    m_host.selectTransmissionType(entry.operatingType());
    m_host.setModeControlsEnabled(false);
}

void DateScheduler::end()
{
    const ScheduleEntry entry = m_running->entry;
    // The finished occurrence is recorded with its start, so the search skips it although its
    // entry is unchanged.
    m_done = ScheduleOccurrence{entry, entry.nextStart()};
    m_host.selectTransmissionType(0);
    runCommand(entry.commandAfter(), m_host.latestSavedPicture());
    m_host.setModeControlsEnabled(true);
    m_running.reset();
    m_host.setRunningEvent(std::nullopt);
    m_display.buttonHint = "Open date scheduler";
    // The schedule as it stands now (stopped or replaced during the event) outlives the record
    // saved at the event's start.
    const bool scheduleOn = m_config.flag(cfg::kSchedulerActive);
    const std::string schedule = scheduleName();
    // The configuration from before the event is reloaded with the schedule flag and name as they
    // stand now, and the transmission type from before is selected last.
    if (m_host.loadConfiguration(m_configBefore)) {
        m_config.setFlag(cfg::kSchedulerActive, scheduleOn);
        m_config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, schedule);
        m_host.applyConfiguration();
    }
    m_log.action("******* SCHEDULE EVENT TERMINATES *******");
    m_log.action("");
    m_host.selectTransmissionType(m_typeBefore);
}

// The program is the first blank-separated word after leading blanks, and the rest from that blank
// on goes through replaceAtSign with at. "  bin/x.sh -f @" gives program "bin/x.sh", rest " -f @"
// and working folder "bin"; a program without a folder runs in the external-programs folder. A
// blank command does nothing.
void DateScheduler::runCommand(const std::string& command, const std::string& at)
{
    const auto first = command.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    const std::string text = command.substr(first);
    const auto blank = text.find(' ');
    const std::string program = text.substr(0, blank);
    const std::string_view rest =
        blank == std::string::npos ? std::string_view() : std::string_view(text).substr(blank);
    const std::string arguments = replaceAtSign(rest, at);
    const fs::path folder = fs::path(program).has_parent_path() ? fs::path(program).parent_path() : m_programs;
    m_host.runCommand(program, arguments, folder);
}

void DateScheduler::updateDisplay(double now, int next)
{
    auto capped = [](std::string s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; };
    if (m_running) {
        const ScheduleEntry& e = m_running->entry;
        const double left = std::max(0.0, m_running->end - now);
        // Whole seconds first: day fractions of a minute are not exact.
        const int minutes = int(std::llround(left * 86400.0) / 60);
        char hhnn[16];
        std::snprintf(hhnn, sizeof hhnn, "%02d:%02d", (minutes / 60) % 100, minutes % 60);
        m_display.visible = true;
        m_display.active = true;
        m_display.heading = std::string("Active: ") + hhnn + " " + typeName(e.operatingType());
        m_display.next.clear();
        m_display.mode.clear();
        const std::string d = e.description();
        // The status is cut to 72 characters while active and 70 for the next event.
        m_display.status = capped("Active: " + (d.empty() ? std::string("-- no description --") : d), 72);
        return;
    }
    m_display.active = false;
    if (next < 0) {
        m_display.visible = false;
        m_display.heading.clear();
        m_display.next.clear();
        m_display.mode.clear();
        m_display.status.clear();
        return;
    }
    const ScheduleEntry& e = m_entries[std::size_t(next)];
    m_display.visible = true;
    m_display.heading = "Next:";
    m_display.next = formatScheduleTime(e.nextStart());
    m_display.mode = typeName(e.operatingType());
    const std::string d = e.description();
    m_display.status = capped("Next: " + (d.empty() ? std::string("-- no description --") : d), 70);
}

} // namespace tellur
