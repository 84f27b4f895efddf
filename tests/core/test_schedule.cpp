// The date scheduler on a virtual clock: schedule files read and written byte for byte, the
// next-event search, and the check that starts and ends events through a recording host.
#include "core/command_arguments.h"
#include "core/schedule.h"

#include "core/event_log.h"
#include "core/station_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace tellur {
namespace {

namespace fs = std::filesystem;

// Date codes count days as whole units, so at(12, 0) + 1 in the tests below is the same time on
// the next day.
constexpr double kDay = 46095; // 14 Mar 2026
// A time on the test day as a date code, built from the scheduler's own hour, minute and second
// units.
double at(int h, int m, int s = 0)
{
    return kDay + h * sched::kHour + m * sched::kMinute + s * sched::kSecond;
}

// One folder per test name and process, emptied and created again, so a rerun or a parallel run of
// the test binary starts from nothing.
fs::path freshDir(const std::string& name)
{
    const fs::path d = fs::temp_directory_path() / ("tellur_sched_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::vector<std::uint8_t> readBytes(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    // Reads the whole file as raw bytes for the round-trip comparison.
    return {std::istreambuf_iterator<char>(in), {}};
}

// An enabled entry of operating type 2 on transceiver '1'; duration and overlap are given in
// minutes and stored in scheduler units.
ScheduleEntry entry(double date, int h, int m, int durationMin, int overlapMin = 0)
{
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(date);
    e.setTimeOfDay(h * sched::kHour + m * sched::kMinute);
    e.setDuration(durationMin * sched::kMinute);
    e.setOverlap(overlapMin * sched::kMinute);
    e.setOperatingType(2);
    e.setTransceiver('1');
    return e;
}

// Bytes of one entry written field by field as the file format gives them, with garbage after
// every counted string and in the spare byte, so that a reader that rebuilds entries shows up.
std::vector<std::uint8_t> handMadeEntry(double date, double time, std::uint8_t type, const std::string& description)
{
    // 581 bytes make one entry; the filler byte 0xA5 remains wherever a field below does not
    // overwrite it.
    std::vector<std::uint8_t> b(581, 0xA5);
    // Layout: the enable byte, then date, time of day, duration and overlap as 8-byte floats at 1,
    // 9, 17 and 25, then the operating type at 33 and the sub mode at 34.
    b[0] = 1;
    writeF64(b, 1, date);
    writeF64(b, 9, time);
    writeF64(b, 17, 30 * sched::kMinute);
    writeF64(b, 25, 5 * sched::kMinute);
    b[33] = type;
    b[34] = 3;
    // Flag bytes 35 to 39 are all zero except 38; the read test expects save on and print off.
    for (std::size_t f = 35; f <= 39; ++f)
        b[f] = f == 38 ? 1 : 0;
    // A counted string is a length byte followed by the text; bytes past the text keep the filler.
    auto counted = [&](std::size_t off, const std::string& s) {
        b[off] = static_cast<std::uint8_t>(s.size());
        std::copy(s.begin(), s.end(), b.begin() + std::ptrdiff_t(off + 1));
    };
    // The first three slots start 129 bytes apart and the next two 65 apart, so each slot spans
    // 129 or 65 bytes including its count byte.
    counted(40, "/pics/wx.png");
    counted(169, "/usr/bin/rig @");
    counted(298, "mail @");
    counted(427, "");
    counted(492, description);
    counted(557, "7880.0");
    // The transceiver as a character, then an 8-byte float at 571, a zero byte, and 0x5A in the
    // spare last byte.
    b[570] = '2';
    writeF64(b, 571, 0);
    b[579] = 0;
    b[580] = 0x5A;
    return b;
}

// Host fake that records each call as text and keeps the transmission type, configuration name and
// latest picture that the scheduler reads back.
class RecordingHost : public SchedulerHost {
public:
    int transmissionType() const override { return type; }
    void selectTransmissionType(int index) override
    {
        calls.push_back("type " + std::to_string(index));
        type = index;
    }
    void setModeControlsEnabled(bool enabled) override { calls.push_back(enabled ? "controls on" : "controls off"); }
    void saveConfiguration() override { calls.push_back("save config"); }
    // Read at an event's start; when the event ends, the scheduler loads this name again, as the
    // "load config tellur32" call shows.
    std::string configurationName() const override { return configName; }
    bool loadConfiguration(const std::string& name) override
    {
        calls.push_back("load config " + name);
        configName = name;
        if (config) // a loaded record brings its own switches
            config->setCreateEventLog(false);
        return true;
    }
    void applyConfiguration() override { calls.push_back("apply config"); }
    void tune(int transceiver, const std::string& frequency) override
    {
        calls.push_back("tune " + std::to_string(transceiver) + " " + frequency);
    }
    // Keeps program, split arguments and folder apart, so a test sees where "@" was replaced and
    // in which folder the command runs.
    void runCommand(const std::string& program, const std::string& arguments, const fs::path& folder) override
    {
        // The arguments as the runner splits them, one "[...]" each.
        std::string split;
        for (const std::string& a : splitArguments(arguments))
            split += "[" + a + "]";
        calls.push_back("run " + program + "|" + split + "|" + folder.string());
    }
    // The text that replaces "@" in the command run after an event.
    std::string latestSavedPicture() const override { return picture; }
    void reboot() override { calls.push_back("reboot"); }
    void setRunningEvent(const std::optional<RunningEvent>& e) override
    {
        calls.push_back(e ? "event " + std::to_string(e->subMode) : "no event");
    }

    // Starting type 3, which the scheduler restores when an event ends.
    int type = 3;
    std::string picture = "/fax/last.png";
    std::string configName = "tellur32";
    // Set by SchedulerRig so that loadConfiguration can clear the event-log switch, as a loaded
    // record would.
    StationConfig* config = nullptr;
    std::vector<std::string> calls;
};

// Test fixture whose members are declared in construction order, so folder, config, host and log
// exist before the scheduler is built on them.
struct SchedulerRig {
    explicit SchedulerRig(const std::string& name)
        : folder(freshDir(name)), scheduler(config, host, log, folder, "/ext")
    {
        // Linked after construction; the host needs it only once a configuration is loaded.
        host.config = &config;
        // Display names by type index, so type 2 shows as "FAX".
        scheduler.setTypeNames({"none", "SSTV", "FAX", "RTTY"});
    }
    void write(const std::vector<ScheduleEntry>& entries)
    {
        ASSERT_TRUE(writeScheduleFile(folder / "test.tim", entries));
        // Loads by name without extension from the rig's folder, where test.tim was just written.
        ASSERT_TRUE(scheduler.load("test"));
    }
    // Runs checks until the settle count is spent, as the first seconds after start-up do.
    void settle(double now)
    {
        // Each check made while settling spends one count, as the four-check delay test below
        // shows.
        while (scheduler.settleCount() > 0)
            scheduler.check(now);
    }

    fs::path folder;
    StationConfig config;
    RecordingHost host;
    RecordingEventLog log;
    DateScheduler scheduler;
};

// The round trip must give back the exact bytes, filler and spare byte included, so the writer
// reproduces every byte the reader saw, not only the fields.
TEST(ScheduleFile, AHandMadeFileLoadsAndSavesBackByteForByte)
{
    const fs::path dir = freshDir("bytes");
    // A time of 0.5 is half a day in date-code units; the second entry is a one-time entry three
    // days after kDay.
    std::vector<std::uint8_t> bytes = handMadeEntry(sched::kEveryDay, 0.5, 2, "Evening chart");
    const std::vector<std::uint8_t> second = handMadeEntry(kDay + 3, 0.25, 3, "NAVTEX");
    bytes.insert(bytes.end(), second.begin(), second.end());
    {
        std::ofstream(dir / "hand.tim", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const ScheduleFile read = readScheduleFile(dir / "hand.tim");
    ASSERT_EQ(read.status, ScheduleFile::Status::Ok) << read.error;
    ASSERT_EQ(read.entries.size(), 2u);
    const ScheduleEntry& e = read.entries[0];
    EXPECT_TRUE(e.everyDay());
    EXPECT_EQ(e.timeOfDay(), 0.5);
    EXPECT_EQ(e.operatingType(), 2);
    EXPECT_EQ(e.subMode(), 3);
    EXPECT_TRUE(e.save());
    EXPECT_FALSE(e.print());
    EXPECT_EQ(e.fileName(), "/pics/wx.png");
    EXPECT_EQ(e.commandBefore(), "/usr/bin/rig @");
    EXPECT_EQ(e.description(), "Evening chart");
    EXPECT_EQ(e.frequency(), "7880.0");
    EXPECT_EQ(e.transceiver(), '2');
    EXPECT_EQ(read.entries[1].dateCode(), kDay + 3);
    EXPECT_EQ(read.entries[1].description(), "NAVTEX");

    ASSERT_TRUE(writeScheduleFile(dir / "back.tim", read.entries));
    EXPECT_EQ(readBytes(dir / "back.tim"), bytes);
    // A new schedule has no entries yet: an empty file (the sanitizer build checks the write).
    ASSERT_TRUE(writeScheduleFile(dir / "new.tim", {}));
    EXPECT_TRUE(fs::exists(dir / "new.tim"));
    EXPECT_EQ(fs::file_size(dir / "new.tim"), 0u);
    fs::remove_all(dir);
}

// A size that is not a whole number of 581-byte entries is unreadable, a zero-length file counts
// as empty, and an absent one as missing. Each of these gives no entries and an error text.
TEST(ScheduleFile, BadFilesGiveNoSchedule)
{
    const fs::path dir = freshDir("bad");
    struct Case {
        const char* name;
        std::size_t size;
        ScheduleFile::Status status;
    } cases[] = {
        {"short last entry", 581 + 100, ScheduleFile::Status::Unreadable},
        {"foreign bytes", 7, ScheduleFile::Status::Unreadable},
        {"empty", 0, ScheduleFile::Status::Empty},
    };
    for (const Case& c : cases) {
        const std::vector<char> junk(c.size, '\x7F');
        std::ofstream(dir / "bad.tim", std::ios::binary).write(junk.data(), std::streamsize(junk.size()));
        const ScheduleFile r = readScheduleFile(dir / "bad.tim");
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.entries.empty()) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
    EXPECT_EQ(readScheduleFile(dir / "none.tim").status, ScheduleFile::Status::Missing);

    // Loading an empty schedule deletes it and leaves the scheduler off.
    StationConfig config;
    RecordingHost host;
    RecordingEventLog log;
    DateScheduler s(config, host, log, dir, "/ext");
    std::ofstream(dir / "bad.tim", std::ios::binary).close();
    // Only the file name of the path is used: the load looks in the scheduler's own folder, finds
    // the empty bad.tim there and deletes it.
    EXPECT_FALSE(s.load("/somewhere/bad.tim"));
    EXPECT_FALSE(fs::exists(dir / "bad.tim"));
    EXPECT_FALSE(config.flag(cfg::kSchedulerActive));
    // Entries far in the future never become the next event.
    std::vector<ScheduleEntry> far = {entry(sched::kSearchLimit + 10, 12, 0, 5)};
    int running = -1;
    EXPECT_EQ(findNextEvent(far, at(12, 0), running).index, -1);
    fs::remove_all(dir);
}

// Each case runs findNextEvent on a copy of its list and checks the chosen index, the start
// written into that entry, and whether a passed one-time entry was removed.
TEST(NextEventSearch, StartsOverlapsRemovalsAndTies)
{
    struct Case {
        const char* name;
        std::vector<ScheduleEntry> entries;
        double now;
        int index;    // the next event
        double start; // its next start
        bool removed; // an entry left the list
    };
    // The overlap of 10 is set but has no effect, since reboot entries have none, so at 12:05 the
    // start moves to the next day.
    ScheduleEntry reboot = entry(sched::kEveryDay, 12, 0, 5, 10);
    reboot.setFlag(sched::kReboot, true);
    ScheduleEntry disabled = entry(sched::kEveryDay, 12, 30, 5);
    disabled.setEnabled(false);
    // Hourly entries keep only the minutes of their time, so the hour 3 given is ignored. At
    // 10:50, minute 45 runs next at 11:45, or at 10:45 while a 10-minute overlap still covers it.
    // After a removal, index 0 is the entry that was second.
    const std::vector<Case> cases = {
        {"everyday within its overlap runs now",
         {entry(sched::kEveryDay, 12, 0, 5, 10)},
         at(12, 5),
         0,
         at(12, 0),
         false},
        {"everyday past its overlap runs tomorrow",
         {entry(sched::kEveryDay, 12, 0, 5, 10)},
         at(12, 15),
         0,
         at(12, 0) + 1,
         false},
        {"hourly uses only the minutes", {entry(sched::kEveryHour, 3, 45, 5)}, at(10, 50), 0, at(11, 45), false},
        {"hourly within its overlap", {entry(sched::kEveryHour, 3, 45, 5, 10)}, at(10, 50), 0, at(10, 45), false},
        {"a passed one-time entry is removed",
         {entry(kDay, 9, 0, 5), entry(kDay, 18, 0, 5)},
         at(12, 0),
         0,
         at(18, 0),
         true},
        {"reboot entries have no overlap", {reboot}, at(12, 5), 0, at(12, 0) + 1, false},
        {"disabled entries take no part",
         {disabled, entry(sched::kEveryDay, 13, 0, 5)},
         at(12, 0),
         1,
         at(13, 0),
         false},
        {"on equal starts the later entry wins",
         {entry(sched::kEveryDay, 13, 0, 5), entry(kDay, 13, 0, 5)},
         at(12, 0),
         1,
         at(13, 0),
         false},
    };
    for (Case c : cases) {
        int running = -1;
        const std::size_t before = c.entries.size();
        const NextEventSearch r = findNextEvent(c.entries, c.now, running);
        ASSERT_EQ(r.index, c.index) << c.name;
        // The search stores the next start in the entry itself, read back with nextStart.
        EXPECT_NEAR(c.entries[std::size_t(r.index)].nextStart(), c.start, 1e-9) << c.name;
        EXPECT_EQ(r.removed, c.removed) << c.name;
        EXPECT_EQ(c.entries.size(), before - (c.removed ? 1 : 0)) << c.name;
    }

    // The running one-time entry stays while it runs, and the index follows a removal before it.
    std::vector<ScheduleEntry> list = {entry(kDay, 8, 0, 5), entry(kDay, 11, 55, 30)};
    int running = 1;
    const NextEventSearch r = findNextEvent(list, at(12, 0), running);
    EXPECT_TRUE(r.removed);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(running, 0);
}

// The first line holds the schedule time and description; the second holds the frequency,
// duration, type and sub mode names and the flags, in fixed columns.
TEST(ScheduleFile, TheEditorsTwoLinesOfAnEntry)
{
    // Type names by operating type, then sub mode name lists; sub mode 1 picks the second name of
    // a list, and an empty list shows "---".
    const ScheduleNames names{{"none", "SSTV", "FAX", "RTTY", "External decoder program"},
                              {"HF-Fax", "Meteosat"},
                              {"Wr.180  ", "Martin 1"},
                              {},
                              {}};
    ScheduleEntry fax = entry(sched::kEveryDay, 12, 30, 20);
    fax.setSubMode(1);
    // Surrounding spaces are trimmed when shown.
    fax.setText(sched::kFrequency, sched::kFrequencyCapacity, " 7880.0 ");
    fax.setText(sched::kDescription, sched::kNameCapacity, "DWD chart");
    fax.setFlag(sched::kSave, true);
    fax.setFlag(sched::kMovie, true);
    fax.setTransceiver('7');
    ScheduleEntry sstv = entry(kDay, 9, 5, 10);
    sstv.setOperatingType(1);
    sstv.setSubMode(1);
    sstv.setFlag(sched::kTransmit, true);
    sstv.setText(sched::kFileName, sched::kPathCapacity, "/pics/test card.png");
    ScheduleEntry ext = entry(sched::kEveryHour, 0, 15, 5);
    ext.setOperatingType(4);
    ext.setFlag(sched::kReboot, true);
    // Reading the expected lines: an hourly entry shows only its minutes after "hourly", and a
    // one-time entry shows its date. A transmit entry shows "---" in place of its duration. Only
    // the file name of a path is shown, and the long type name appears cut to "External".
    const struct {
        ScheduleEntry e;
        const char* first;
        const char* second;
    } cases[] = {
        {fax, "everyday 1230 DWD chart", "7880.0      1  20 FAX      Meteosat Sav. Mov."},
        {sstv, "20260314 0905 ", "            1 --- SSTV     Martin 1 TX test card.png"},
        {ext, "hourly   0015 ", "            1   5 External ---      Reboot!"},
    };
    for (const auto& c : cases) {
        const auto lines = scheduleEntryLines(c.e, names);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1], c.second);
    }
}

// The event runs from settling to its end: a check 25 seconds ahead does nothing, and one 15
// seconds ahead starts it. Its end is start plus duration plus overlap, 12:00 + 10 + 2 minutes.
TEST(DateScheduler, AnEventStartsTwentySecondsAheadAndEndsRestoringTheStation)
{
    SchedulerRig rig("event");
    ScheduleEntry e = entry(sched::kEveryDay, 12, 0, 10, 2);
    e.setSubMode(4);
    e.setText(sched::kFrequency, sched::kFrequencyCapacity, "7880.0");
    e.setTransceiver('2');
    e.setText(sched::kCommandBefore, sched::kPathCapacity, "/opt/rig/tune @ now");
    e.setText(sched::kCommandAfter, sched::kPathCapacity, "mailpic @");
    e.setText(sched::kConfigName, sched::kNameCapacity, "fax-night");
    e.setText(sched::kDescription, sched::kNameCapacity, "DWD chart");
    rig.config.setCreateEventLog(true);
    rig.write({e});
    // Settling first, so the checks below are not held back by the start-up count.
    rig.settle(at(11, 0));

    rig.scheduler.check(at(11, 59, 35));
    EXPECT_FALSE(rig.scheduler.eventRunning()) << "25 s ahead is too early";
    EXPECT_EQ(rig.scheduler.display().heading, "Next:");
    EXPECT_EQ(rig.scheduler.display().next, "14-Mar 12:00");
    EXPECT_EQ(rig.scheduler.display().mode, "FAX");
    EXPECT_EQ(rig.scheduler.display().status, "Next: DWD chart");

    rig.scheduler.check(at(11, 59, 45));
    ASSERT_TRUE(rig.scheduler.eventRunning()) << "15 s ahead starts";
    EXPECT_NEAR(rig.scheduler.runningEnd(), at(12, 12), 1e-9) << "start + duration + overlap";
    // Start order: type 0 and save the current configuration, then publish the event with its sub
    // mode and tune the transceiver. Next, run the command before, with "@" replaced by the
    // frequency, in the program's own folder. Last, load and apply the entry's configuration,
    // select its type and lock the controls.
    const std::vector<std::string> started = {"type 0",
                                              "save config",
                                              "event 4",
                                              "tune 2 7880.0",
                                              "run /opt/rig/tune|[7880.0][now]|/opt/rig",
                                              "load config fax-night",
                                              "apply config",
                                              "type 2",
                                              "controls off"};
    EXPECT_EQ(rig.host.calls, started);
    // The host's loadConfiguration cleared this switch, yet it is true again after the start.
    EXPECT_TRUE(rig.config.createEventLog()) << "the event keeps the \"Create event log:\" in force";
    EXPECT_TRUE(rig.config.flag(cfg::kSchedulerActive));
    EXPECT_EQ(rig.scheduler.scheduleName(), "test");
    EXPECT_EQ(rig.scheduler.display().buttonHint, "Abort active date");
    const auto entries = rig.log.entries();
    ASSERT_GE(entries.size(), 2u);
    // A blank log line comes just before the start banner.
    EXPECT_EQ(entries[entries.size() - 2].text, "");
    EXPECT_EQ(entries.back().text, "******* SCHEDULE EVENT STARTS *******");

    rig.host.calls.clear();
    // The type change made by the event itself starts a settle count, which is spent here before
    // the next checks.
    rig.scheduler.typeChanged(); // the event's own type change
    rig.settle(at(12, 5));
    rig.scheduler.check(at(12, 6));
    EXPECT_EQ(rig.scheduler.display().heading, "Active: 00:06 FAX");
    EXPECT_EQ(rig.scheduler.display().status, "Active: DWD chart");
    // At runningEnd the event ends in this order: type 0, then the command after, with "@"
    // replaced by the latest picture. That command runs in the folder given to the scheduler as
    // its last argument, because its program names no folder. Then the controls go back on, the
    // event is cleared, and the earlier configuration name and type are restored.
    rig.scheduler.check(at(12, 12));
    EXPECT_FALSE(rig.scheduler.eventRunning());
    const std::vector<std::string> ended = {
        "type 0", "run mailpic|[/fax/last.png]|/ext", "controls on", "no event", "load config tellur32", "apply config",
        "type 3"};
    EXPECT_EQ(rig.host.calls, ended);
    EXPECT_EQ(rig.log.entries()[rig.log.entries().size() - 2].text, "******* SCHEDULE EVENT TERMINATES *******");
    EXPECT_EQ(rig.scheduler.display().buttonHint, "Open date scheduler");
    // After the everyday entry ran, the next start shown is on the following day.
    EXPECT_EQ(rig.scheduler.display().next, "15-Mar 12:00");
}

// "@" in the commands stands for the frequency (before) and the saved picture (after); an "@" in
// what replaces it is part of that text, not another place to replace (it never ends otherwise).
TEST(DateScheduler, AnAtSignInTheFrequencyOrThePictureNameIsKeptAsItIs)
{
    SchedulerRig rig("at_sign");
    ScheduleEntry e = entry(sched::kEveryDay, 12, 0, 10, 2);
    e.setText(sched::kFrequency, sched::kFrequencyCapacity, "7@80");
    e.setText(sched::kCommandBefore, sched::kPathCapacity, "tune @ and @");
    e.setText(sched::kCommandAfter, sched::kPathCapacity, "mailpic @@");
    rig.host.picture = "/home/op/@fax/last@.png";
    rig.write({e});
    rig.settle(at(11, 0));
    rig.scheduler.check(at(11, 59, 45));
    ASSERT_TRUE(rig.scheduler.eventRunning());
    // Each "@" in the command becomes the frequency as its own argument, and the "@" inside the
    // frequency is left as it is.
    EXPECT_NE(std::find(rig.host.calls.begin(), rig.host.calls.end(), "run tune|[7@80][and][7@80]|/ext"),
              rig.host.calls.end());
    rig.host.calls.clear();
    rig.scheduler.check(at(12, 12));
    EXPECT_NE(std::find(rig.host.calls.begin(), rig.host.calls.end(),
                        "run mailpic|[/home/op/@fax/last@.png/home/op/@fax/last@.png]|/ext"),
              rig.host.calls.end());
}

TEST(DateScheduler, TransmitHandMadeChangesRebootAndTheLastOneTimeEntry)
{
    {
        // A transmit entry ends one hour after its start, whatever its duration.
        SchedulerRig rig("transmit");
        ScheduleEntry tx = entry(sched::kEveryDay, 12, 0, 5);
        tx.setFlag(sched::kTransmit, true);
        rig.write({tx});
        rig.settle(at(11, 0));
        rig.scheduler.check(at(12, 0));
        ASSERT_TRUE(rig.scheduler.eventRunning());
        EXPECT_NEAR(rig.scheduler.runningEnd(), at(13, 0), 1e-9);
    }
    {
        // A hand-made type change just before the start delays it by four checks.
        SchedulerRig rig("settle");
        rig.write({entry(sched::kEveryDay, 12, 0, 5)});
        // Settling first, so the extra checks come only from the type change below.
        rig.settle(at(11, 0));
        rig.scheduler.typeChanged();
        int checks = 0;
        while (!rig.scheduler.eventRunning() && checks < 10) {
            rig.scheduler.check(at(12, 0));
            ++checks;
        }
        EXPECT_EQ(checks, 5) << "four settling checks, then the start";
    }
    {
        // A reboot entry logs and reboots; nothing else of the event runs.
        SchedulerRig rig("reboot");
        ScheduleEntry r = entry(sched::kEveryDay, 12, 0, 5, 30);
        r.setFlag(sched::kReboot, true);
        rig.write({r});
        rig.settle(at(11, 0));
        rig.scheduler.check(at(12, 0));
        // Only the reboot reaches the host: no type change, configuration save or commands.
        EXPECT_EQ(rig.host.calls, std::vector<std::string>{"reboot"});
        EXPECT_EQ(rig.log.entries().back().text, "Scheduler is going to try to reboot the computer...");
        EXPECT_EQ(rig.log.entries().back().log, "forced");
    }
    {
        // The last one-time entry passed: the file goes and the scheduler stops.
        SchedulerRig rig("last");
        rig.write({entry(kDay, 9, 0, 5)});
        // No settling is needed here: a single check removes the passed entry, deletes the file
        // and switches the scheduler off.
        rig.scheduler.check(at(12, 0));
        EXPECT_FALSE(fs::exists(rig.folder / "test.tim"));
        EXPECT_FALSE(rig.scheduler.active());
        EXPECT_FALSE(rig.config.flag(cfg::kSchedulerActive));
        EXPECT_FALSE(rig.scheduler.display().visible);
    }
    {
        // A passed entry among others is removed from the file, which keeps the rest.
        SchedulerRig rig("removed");
        rig.write({entry(kDay, 9, 0, 5), entry(sched::kEveryDay, 18, 0, 5)});
        rig.scheduler.check(at(12, 0));
        // The file on disk is rewritten with the remaining everyday entry.
        EXPECT_EQ(readScheduleFile(rig.folder / "test.tim").entries.size(), 1u);
        EXPECT_TRUE(rig.scheduler.active());
    }
    {
        // Aborting the running event ends it at once.
        SchedulerRig rig("abort");
        rig.write({entry(sched::kEveryDay, 12, 0, 60)});
        rig.settle(at(11, 0));
        rig.scheduler.check(at(12, 0));
        ASSERT_TRUE(rig.scheduler.eventRunning());
        // The abort takes effect at its own time, without waiting for a check.
        rig.scheduler.abortRunningEvent(at(12, 1));
        EXPECT_FALSE(rig.scheduler.eventRunning());
    }
}

// Stopping the schedule while its event runs (the scheduler window's Stop, or editing the
// schedule) must not leave the station stuck in the event: it ends at its time or when aborted.
TEST(DateScheduler, AnEventOfAStoppedScheduleStillEnds)
{
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "at its end");
        SchedulerRig rig(abort ? "stopa" : "stope");
        rig.write({entry(sched::kEveryDay, 12, 0, 10)});
        rig.settle(at(11, 0));
        rig.scheduler.check(at(12, 0));
        ASSERT_TRUE(rig.scheduler.eventRunning());
        // Stopping the schedule leaves the running event to finish.
        rig.scheduler.stop();
        // At 12:05, before the 12:10 end, the event still runs and the button still offers the
        // abort.
        rig.scheduler.check(at(12, 5));
        EXPECT_TRUE(rig.scheduler.eventRunning()) << "runs on to its end";
        EXPECT_EQ(rig.scheduler.display().buttonHint, "Abort active date");
        rig.host.calls.clear();
        if (abort)
            rig.scheduler.abortRunningEvent(at(12, 6));
        else
            rig.scheduler.check(at(12, 10));
        EXPECT_FALSE(rig.scheduler.eventRunning());
        EXPECT_NE(std::find(rig.host.calls.begin(), rig.host.calls.end(), "controls on"), rig.host.calls.end());
        EXPECT_EQ(rig.log.entries()[rig.log.entries().size() - 2].text, "******* SCHEDULE EVENT TERMINATES *******");
        EXPECT_EQ(rig.scheduler.display().buttonHint, "Open date scheduler");
        // Because the schedule was stopped, the display hides once the event is over.
        EXPECT_FALSE(rig.scheduler.display().visible);
    }
}

// An event that ends early while its overlap is still open (aborted, or its picture ended it)
// does not start again at the next check: the entry's next occurrence follows.
TEST(DateScheduler, AnEventEndedInsideItsOverlapDoesNotStartAgain)
{
    const struct {
        const char* name;
        ScheduleEntry e;
        bool abort;  // else the receive window ends it (end time 0)
        double next; // the next start shown; 0: the scheduler goes off
    } cases[] = {
        {"everyday, aborted", entry(sched::kEveryDay, 12, 0, 60, 10), true, at(12, 0) + 1},
        {"everyday, picture ended", entry(sched::kEveryDay, 12, 0, 60, 10), false, at(12, 0) + 1},
        {"hourly, aborted", entry(sched::kEveryHour, 0, 0, 20, 10), true, at(13, 0)},
        {"one-time, picture ended", entry(kDay, 12, 0, 60, 10), false, 0},
    };
    // At 12:03 the entries would still be inside their 10-minute overlap. The hourly entry moves
    // to 13:00. The one-time entry is removed once ended, and with nothing left the scheduler goes
    // off.
    for (const auto& c : cases) {
        // Rig names repeat across cases; freshDir empties the folder each time, so no file carries
        // over.
        SchedulerRig rig(std::string("early") + (c.abort ? "a" : "p"));
        rig.write({c.e});
        rig.settle(at(11, 0));
        rig.scheduler.check(at(12, 0));
        ASSERT_TRUE(rig.scheduler.eventRunning()) << c.name;
        if (c.abort) {
            rig.scheduler.abortRunningEvent(at(12, 2));
        } else {
            // An end time of 0 is how the receive window ends the event; the next check picks it
            // up.
            rig.scheduler.setRunningEnd(0);
            rig.scheduler.check(at(12, 2));
        }
        EXPECT_FALSE(rig.scheduler.eventRunning()) << c.name;
        rig.scheduler.check(at(12, 3));
        EXPECT_FALSE(rig.scheduler.eventRunning()) << c.name << ": started again";
        EXPECT_EQ(rig.scheduler.active(), c.next != 0) << c.name;
        if (c.next != 0) {
            // Compared through formatScheduleTime, so the test fixes only which start is shown.
            EXPECT_EQ(rig.scheduler.display().next, formatScheduleTime(c.next)) << c.name;
        }
    }
}

} // namespace
} // namespace tellur
