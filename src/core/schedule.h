// The date scheduler: schedule files of timed entries and the engine that starts and ends their
// events. The engine runs on an injected station time and drives the station through
// SchedulerHost, so the main window and the command line run the same events.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include "core/le_bytes.h"
#include "core/scheduled_event.h"
#include "core/station_time.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellur {

class EventLog;
class StationConfig;

// Layout of one 581-byte entry of a ".tim" file (no header; reals are 8-byte doubles in days).
namespace sched {
inline constexpr std::size_t kEntrySize = 581;
inline constexpr std::size_t kEnabled = 0, kDateCode = 1, kTimeOfDay = 9, kDuration = 17, kOverlap = 25,
                             kOperatingType = 33, kSubMode = 34, kAptOff = 35, kTransmit = 36, kPrint = 37, kSave = 38,
                             kMovie = 39, kFileName = 40, kCommandBefore = 169, kCommandAfter = 298, kConfigName = 427,
                             kDescription = 492, kFrequency = 557, kTransceiver = 570, kNextStart = 571, kReboot = 579,
                             kSpare = 580;
inline constexpr std::size_t kPathCapacity = 128, kNameCapacity = 64, kFrequencyCapacity = 12;
inline constexpr double kEveryDay = 0.0, kEveryHour = 1.0;
inline constexpr double kMinute = 1.0 / 1440.0, kHour = 1.0 / 24.0, kSecond = 1.0 / 86400.0;
// No event starts after 12 December 2200.
inline constexpr double kSearchLimit = 109920.0;
// A schedule longer than this is not a schedule file.
inline constexpr std::size_t kMaxEntries = 20000;
} // namespace sched

// One entry, kept as its stored bytes so that a file is written back exactly as it was read.
class ScheduleEntry {
public:
    std::array<std::uint8_t, sched::kEntrySize> bytes{};

    // "Add" in the schedule editor: enabled, today, now, five minutes, SSTV, transceiver "1".
    static ScheduleEntry fresh(double now);

    bool enabled() const { return bytes[sched::kEnabled] != 0; }
    void setEnabled(bool on) { bytes[sched::kEnabled] = on ? 1 : 0; }
    double dateCode() const { return f64(sched::kDateCode); }
    void setDateCode(double d) { setF64(sched::kDateCode, d); }
    bool everyDay() const { return dateCode() == sched::kEveryDay; }
    bool hourly() const { return dateCode() == sched::kEveryHour; }
    double timeOfDay() const { return f64(sched::kTimeOfDay); }
    void setTimeOfDay(double t) { setF64(sched::kTimeOfDay, t); }
    double duration() const { return f64(sched::kDuration); }
    void setDuration(double d) { setF64(sched::kDuration, d); }
    double overlap() const { return f64(sched::kOverlap); }
    void setOverlap(double d) { setF64(sched::kOverlap, d); }
    int operatingType() const { return bytes[sched::kOperatingType]; }
    void setOperatingType(int t) { bytes[sched::kOperatingType] = static_cast<std::uint8_t>(t); }
    int subMode() const { return bytes[sched::kSubMode]; }
    void setSubMode(int m) { bytes[sched::kSubMode] = static_cast<std::uint8_t>(m); }
    bool aptOff() const { return bytes[sched::kAptOff] != 0; }
    bool transmit() const { return bytes[sched::kTransmit] != 0; }
    bool print() const { return bytes[sched::kPrint] != 0; }
    bool save() const { return bytes[sched::kSave] != 0; }
    bool movie() const { return bytes[sched::kMovie] != 0; }
    bool reboot() const { return bytes[sched::kReboot] != 0; }
    void setFlag(std::size_t offset, bool on) { bytes[offset] = on ? 1 : 0; }
    std::string fileName() const { return str(sched::kFileName, sched::kPathCapacity); }
    std::string commandBefore() const { return str(sched::kCommandBefore, sched::kPathCapacity); }
    std::string commandAfter() const { return str(sched::kCommandAfter, sched::kPathCapacity); }
    std::string configName() const { return str(sched::kConfigName, sched::kNameCapacity); }
    std::string description() const { return str(sched::kDescription, sched::kNameCapacity); }
    std::string frequency() const { return str(sched::kFrequency, sched::kFrequencyCapacity); }
    void setText(std::size_t offset, std::size_t capacity, std::string_view text)
    {
        writeCountedString(bytes, offset, capacity, text);
    }
    char transceiver() const { return static_cast<char>(bytes[sched::kTransceiver]); }
    void setTransceiver(char c) { bytes[sched::kTransceiver] = static_cast<std::uint8_t>(c); }
    double nextStart() const { return f64(sched::kNextStart); }
    void setNextStart(double d) { setF64(sched::kNextStart, d); }

    // What the receive windows read of the entry while it runs.
    RunningEvent runningEvent() const;

private:
    double f64(std::size_t off) const { return readF64(bytes, off); }
    void setF64(std::size_t off, double v) { writeF64(bytes, off, v); }
    std::string str(std::size_t off, std::size_t capacity) const { return readCountedString(bytes, off, capacity); }
};

// Reading a schedule file: the entries, or why there are none.
struct ScheduleFile {
    enum class Status { Ok, Missing, Unreadable, Empty };
    Status status = Status::Missing;
    std::vector<ScheduleEntry> entries;
    std::string error;    // one line for the user when not Ok
    std::string repaired; // one line when damaged entries were left out of an Ok file
};
// Whether an entry can have been written by a scheduler: finite dates and times in their
// ranges and texts within their fields. Random or damaged bytes fail.
bool plausibleEntry(const ScheduleEntry& e);
ScheduleFile readScheduleFile(const std::filesystem::path& file);
// Replaces the file with the entries (durably); false when it cannot be written.
bool writeScheduleFile(const std::filesystem::path& file, const std::vector<ScheduleEntry>& entries);

// The same entry: every byte but the next start.
bool sameEntry(const ScheduleEntry& a, const ScheduleEntry& b);

// An occurrence of an entry that has run. It does not start again when it ends early (its
// picture ended it, or it was aborted) while its overlap is still open: the entry's next
// occurrence follows instead.
struct ScheduleOccurrence {
    ScheduleEntry entry;
    double start = 0;
};

// The next-event search. Walks the list from the last entry to the first; one-time entries whose
// start plus overlap has passed are removed (except the running one); "Reboot computer" entries
// get overlap 0; every entry that becomes the best so far stores its start as its next start.
struct NextEventSearch {
    int index = -1;       // the next event's entry, -1 when none
    bool removed = false; // entries were removed: the file must be rewritten (or deleted)
};
NextEventSearch findNextEvent(std::vector<ScheduleEntry>& entries, double now, int& runningIndex,
                              const ScheduleOccurrence* done = nullptr);

// What the scheduler drives. The main window and the command line implement it.
class SchedulerHost {
public:
    virtual ~SchedulerHost() = default;
    virtual int transmissionType() const = 0;
    // Selects an operating type and carries the change out at once.
    virtual void selectTransmissionType(int index) = 0;
    virtual void setModeControlsEnabled(bool enabled) = 0;
    virtual void saveConfiguration() = 0;
    virtual std::string configurationName() const = 0;
    // Loads a configuration into the live record, without applying it; false when it cannot.
    virtual bool loadConfiguration(const std::string& name) = 0;
    virtual void applyConfiguration() = 0;
    virtual void tune(int transceiver, const std::string& frequency) = 0;
    // Runs program with arguments in folder and waits until it ends.
    virtual void runCommand(const std::string& program, const std::string& arguments,
                            const std::filesystem::path& folder) = 0;
    virtual std::string latestSavedPicture() const = 0;
    virtual void reboot() = 0;
    // The running event as the receive windows read it; nullopt when the event ends.
    virtual void setRunningEvent(const std::optional<RunningEvent>& event) = 0;
    // A replay of a recording acts on nothing outside its run: it neither reboots nor writes or
    // deletes schedule files, and hears instead what would have been done ("reboot", "rewrite",
    // "delete"; the file concerned).
    virtual bool replaying() const { return false; }
    virtual void notDoneOnReplay(std::string_view /*action*/, const std::filesystem::path& /*file*/) {}
};

// The labels of the main window's time panel and the menu-bar status, as the check leaves them.
struct SchedulerDisplay {
    std::string time;       // station time as "dd-mmm hh:nn"
    bool visible = false;   // the three next-event labels
    bool active = false;    // an event runs: red, else "Next:" in green
    std::string heading;    // "Next:" or "Active: hh:nn TYPE"
    std::string next;       // "dd-mmm hh:nn" of the next start
    std::string mode;       // its operating-type name
    std::string status;     // menu-bar text
    std::string buttonHint; // "Open date scheduler" / "Abort active date"
};

class DateScheduler {
public:
    static constexpr int kSettleAtStart = 5;
    static constexpr int kSettleAfterChange = 4;
    static constexpr int kChecksEveryTicks = 16;
    static constexpr double kLead = 20 * sched::kSecond;

    DateScheduler(StationConfig& config, SchedulerHost& host, EventLog& log, std::filesystem::path schedulesFolder,
                  std::filesystem::path externalProgramsFolder);

    // The folders follow the configuration in force.
    void setFolders(std::filesystem::path schedulesFolder, std::filesystem::path externalProgramsFolder);
    // The Transmission_Type list, for the labels.
    void setTypeNames(std::vector<std::string> names) { m_typeNames = std::move(names); }

    // Loads "<name>.tim" from the schedules folder (folder and extension of name are dropped).
    // An empty file is deleted. Sets or clears the active flag and the name in the configuration.
    bool load(const std::string& name);
    // Writes the list back into the file it was loaded from.
    bool save() const;
    void stop();
    // The schedule the configuration in force names, if it is active; the list of any other
    // configuration is dropped (at start-up and after "Load configuration...").
    void loadFromConfiguration();

    // The check of the main tick, of "Run" and of a loaded configuration.
    void check(double now);
    // Ends the running event now (the schedule button while an event runs).
    void abortRunningEvent(double now);
    // A receive window moves the running event's end: 0 ends it at the next check.
    void setRunningEnd(double end);
    // A Transmission_Type change was carried out (by hand or by an event), and "Run".
    void typeChanged() { m_settle = kSettleAfterChange; }

    bool active() const;
    bool eventRunning() const { return m_running.has_value(); }
    const std::vector<ScheduleEntry>& entries() const { return m_entries; }
    std::vector<ScheduleEntry>& entries() { return m_entries; }
    std::string scheduleName() const;
    const SchedulerDisplay& display() const { return m_display; }
    int settleCount() const { return m_settle; }
    std::optional<ScheduleEntry> runningEntry() const;
    double runningEnd() const { return m_running ? m_running->end : 0; }

private:
    struct Running {
        ScheduleEntry entry;
        int index = -1;
        double end = 0;
    };
    // The next-event search on the loaded list; a list that lost entries is written back.
    int search(double now);
    void start(int index);
    void end();
    void runCommand(const std::string& command, const std::string& at);
    // Deletes the loaded file (its last entry is gone) or, on a replay, says it would have.
    void removeFile();
    void notDone(std::string_view action, const std::filesystem::path& file) const;
    void updateDisplay(double now, int next);
    std::filesystem::path fileOf(const std::string& name) const;
    std::string typeName(int index) const;

    StationConfig& m_config;
    SchedulerHost& m_host;
    EventLog& m_log;
    std::filesystem::path m_folder;
    std::filesystem::path m_programs;
    std::vector<std::string> m_typeNames;
    std::vector<ScheduleEntry> m_entries;
    bool m_loaded = false;
    // The file the list came from: a configuration loaded meanwhile may name another one.
    std::filesystem::path m_file;
    std::optional<Running> m_running;
    std::optional<ScheduleOccurrence> m_done;
    int m_typeBefore = 0;
    std::string m_configBefore;
    bool m_eventLogBefore = false;
    int m_settle = kSettleAtStart;
    bool m_checking = false;
    SchedulerDisplay m_display;
};

// What the scheduler's windows name: the Transmission_Type list, the FAX, SSTV and RTTY mode
// names and the SSTV modes' 8-character labels (callers above the core fill them in).
struct ScheduleNames {
    std::vector<std::string> types;
    std::vector<std::string> faxModes;
    std::vector<std::string> sstvLabels;
    std::vector<std::string> sstvModes;
    std::vector<std::string> rttyModes;
};
// The schedule editor's two lines of an entry.
std::array<std::string, 2> scheduleEntryLines(const ScheduleEntry& e, const ScheduleNames& names);

// The action-log line of what a replay did not do ("reboot", "rewrite", "delete").
std::string notDoneOnReplayText(std::string_view action, const std::filesystem::path& file);

// "dd-mmm hh:nn" (month abbreviated in English).
std::string formatScheduleTime(double t);

} // namespace tellur
