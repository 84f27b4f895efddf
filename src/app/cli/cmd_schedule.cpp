// tellur32-cli schedule list|next|run: reads a schedule file of the station's Schedules folder
// as the date scheduler reads it, prints its entries as the schedule editor shows them, finds
// the next event on the station clock (or a given one), and runs the station from it.
#include "app/cli/cli.h"
#include "app/cli/cli_station.h"
#include "app/cli/schedule_run.h"

#include "core/schedule.h"
#include "core/station_time.h"
#include "station/schedule_names.h"

#include <cstdio>
#include <string>

namespace tellur::cli {
namespace {

// Printed on standard error when the subcommand or its argument count is wrong. It covers list and
// next in full and gives only the shape of run, whose own options runSchedule parses.
constexpr const char* kUsage = "tellur32-cli schedule: list [NAME], next [NAME] [--clock YYYY-MM-DDTHH:MM[:SS]] or run "
                               "[NAME] [options]\n";

// NAME, else the schedule the configuration names.
std::string scheduleName(const std::vector<std::string>& args, CliStation& station)
{
    // args[0] is the subcommand, so a second element is NAME. run has already refused more than
    // one NAME. The configured name may come back empty, and the caller reports that as a failure.
    if (args.size() > 1)
        return args[1];
    return station.config().str(cfg::kScheduleFile, cfg::kScheduleFileCapacity);
}

// Turns the day count that findNextEvent works in into "YYYY-MM-DDTHH:MM:SS" for the JSON event.
// The text output uses formatScheduleTime instead, so the two forms can differ. The 32-byte buffer
// holds the 19 characters of any four-digit year, and snprintf cuts off anything longer.
std::string isoTime(double days)
{
    const DateTime t = dateTimeFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// "run" is handed on before any option here is taken, because runSchedule parses its own --clock,
// --input and network options from the remaining arguments.
int run(std::vector<std::string>& args, CommonOptions& opts)
{
    if (!args.empty() && args[0] == "run") {
        args.erase(args.begin());
        return runSchedule(args, opts);
    }
    std::string clockText;
    // takeOption removes --clock and its value from args. The arity check below therefore counts
    // only the subcommand and NAME, so "next night --clock T" passes with two elements.
    const bool clock = takeOption(args, "--clock", clockText);
    const std::string sub = args.empty() ? std::string() : args[0];
    // Refuses a missing or unknown subcommand, more than one NAME, and --clock given to list,
    // where it would mean nothing.
    if ((sub != "list" && sub != "next") || args.size() > 2 || (clock && sub != "next")) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    double now = 0;
    if (clock) {
        const auto ms = parseStationClock(clockText);
        if (!ms) {
            std::fprintf(stderr, "tellur32-cli schedule: --clock wants YYYY-MM-DDTHH:MM[:SS], not '%s'\n",
                         clockText.c_str());
            return kExitUsage;
        }
        // The parsed milliseconds become the same kind of day count that stationTimeDays returns:
        // a fraction of kMillisPerDay added to kUnixEpochDays. The --clock text is taken as
        // station time, so no UTC offset is applied.
        now = double(*ms) / kMillisPerDay + double(kUnixEpochDays);
    }
    // The station is opened only after the arguments have passed, so a usage error touches no
    // station folder. Its configuration decides between UTC and local time for the default clock.
    CliStation station(opts);
    if (!clock)
        now = stationTimeDays(SystemWallClock::instance(), station.config().useLocalTime());
    const std::string name = scheduleName(args, station);
    if (name.empty()) {
        std::fputs("tellur32-cli schedule: no schedule named, and the configuration names none\n", stderr);
        return kExitFailed;
    }
    // Only the stem of NAME is kept and ".tim" is put after it. "night", "night.tim" and
    // "x/night.txt" all read night.tim in the Schedules folder.
    const std::filesystem::path file =
        station.folderPath(StationFolder::Schedules) / (std::filesystem::path(name).stem().string() + ".tim");
    // A status other than Ok stops the command with the reader's error. A repaired file is only
    // reported, and its entries are still used.
    ScheduleFile read = readScheduleFile(file);
    if (read.status != ScheduleFile::Status::Ok) {
        std::fprintf(stderr, "tellur32-cli schedule: %s\n", read.error.c_str());
        return kExitFailed;
    }
    if (!read.repaired.empty())
        std::fprintf(stderr, "tellur32-cli schedule: %s\n", read.repaired.c_str());
    // The operating-type names serve both the entry lines of list and the type column of next.
    const ScheduleNames names = station::scheduleNames(station.config());

    if (sub == "list") {
        // Each entry gives two display lines. Text output marks an enabled entry with "+" and a
        // disabled one with "-" and passes the lines through terminalText. JSON carries the raw
        // lines escaped by jsonString.
        for (const ScheduleEntry& e : read.entries) {
            const auto lines = scheduleEntryLines(e, names);
            if (opts.json)
                emitJson("entry", {{"enabled", e.enabled() ? "true" : "false"},
                                   {"line1", jsonString(lines[0])},
                                   {"line2", jsonString(lines[1])}});
            else
                std::printf("%s %s\n  %s\n", e.enabled() ? "+" : "-", terminalText(lines[0]).c_str(),
                            terminalText(lines[1]).c_str());
        }
        return kExitOk;
    }

    // The search only reads here: passed one-time entries are not removed from the file.
    int running = -1;
    // A negative index means that no enabled entry has a start at or after now. That is still exit
    // status 0, with index -1 in JSON.
    const NextEventSearch next = findNextEvent(read.entries, now, running);
    if (next.index < 0) {
        if (opts.json)
            emitJson("schedule-next", {{"index", "-1"}});
        else
            std::puts("no next event");
        return kExitOk;
    }
    const ScheduleEntry& e = read.entries[std::size_t(next.index)];
    // The operating type is used as an index into the configured names only when it is in range.
    // Otherwise the type prints as empty rather than reading past the list.
    const std::string type =
        std::size_t(e.operatingType()) < names.types.size() ? names.types[std::size_t(e.operatingType())] : "";
    if (opts.json)
        emitJson("schedule-next", {{"index", std::to_string(next.index)},
                                   {"start", jsonString(isoTime(e.nextStart()))},
                                   {"type", jsonString(type)},
                                   {"description", jsonString(e.description())}});
    else
        std::printf("%s %s %s\n", formatScheduleTime(e.nextStart()).c_str(), terminalText(type).c_str(),
                    terminalText(e.description()).c_str());
    return kExitOk;
}

// Pairs the command name "schedule" with its one-line summary, the --help text and run.
const CliCommand kSchedule(
    "schedule", "lists a schedule file, finds its next event or runs the station from it",
    "Usage: tellur32-cli [--home DIR] [--config NAME] [--json] schedule list [NAME]\n"
    "       tellur32-cli [--home DIR] [--config NAME] [--json] schedule next [NAME] [--clock TIME]\n"
    "       tellur32-cli [--home DIR] [--config NAME] [--json] schedule run [NAME] [--input FILE [--clock TIME]]\n"
    "                    [--device NAME] [--realtime] [--tx-file OUT.wav] [NETWORK OPTIONS]\n\n"
    "NAME is a schedule of the station's Schedules folder (\"NAME.tim\"); without it the schedule\n"
    "the configuration names. list prints every entry as the schedule editor shows it: \"+\" or \"-\"\n"
    "(enabled or not), the repetition, time and description, then frequency, transceiver,\n"
    "duration, operating type, sub-mode and switches. next prints the next event's start, type\n"
    "and description at the station time, or at --clock YYYY-MM-DDTHH:MM[:SS] (station time).\n"
    "A file that is no schedule (it ends inside an entry) gives exit status 1.\n\n"
    "run runs the station unattended from the schedule, as the GUI's date scheduler does: at each\n"
    "event it tunes the transceiver, runs the command before, switches configuration and operating\n"
    "type, receives into the FAX, SSTV or RTTY station with the entry's sub-mode, saves, prints and\n"
    "makes movies as the entry says, runs the command after (\"@\" is the latest saved picture)\n"
    "and restores the station; the action log gets the GUI's lines. A FAX or SSTV transmit entry\n"
    "sends its picture (\"@\": the latest saved one) on the audio output, keying the configured port,\n"
    "or with --tx-file into a WAV file (to try a schedule without a transmitter). Between events\n"
    "nothing is received. Audio comes from --device NAME (default: the default input, until SIGINT\n"
    "or SIGTERM) or from a recording, --input FILE, replayed as if received from --clock TIME\n"
    "(station time; default now) on. The run ends with the input or when the schedule has no\n"
    "further event. A replay acts on nothing outside its run: it never reboots and never rewrites\n"
    "or deletes the schedule file; it says \"Replay: ...\" for each such action instead. An empty\n"
    "schedule file gives exit status 1 and is deleted (not on a replay).\n"
    "With --json: schedule-start, schedule-end, picture, movie, message, transmission,\n"
    "replay-skipped and error events.\n"
    "It takes the station's lock: it does not run beside the GUI on the same station folder.\n\n"
    "Network options of run (each over what network.conf in the station folder says, for this run):\n"
    "  --web [ADDR:]PORT      serve the read-only web view (loopback unless ADDR is given)\n"
    "  --web-token TEXT       the token asked of clients that are not on the loopback address\n"
    "  --nmea-udp [ADDR:]PORT send each new NAVTEX message as NMEA NRX sentences over UDP\n"
    "                         (a bare PORT broadcasts to the local network)\n"
    "  --nmea-tcp [ADDR:]PORT the same to the clients of a TCP server port\n"
    "  --signalk [ADDR:]PORT  a Signal K delta (notification) to WebSocket clients\n",
    run);

} // namespace
} // namespace tellur::cli
