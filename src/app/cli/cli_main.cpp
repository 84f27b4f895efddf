// tellur32-cli: the station's engine without a display.
#include "app/cli/cli.h"

#include "core/durable_file.h"
#include "core/station_paths.h"
#include "core/station_time.h"
#include "platform/audio_devices.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tellur::cli {

// A function-local static is built on its first call, so CliCommand objects in other translation
// units can register during static initialization whatever order those initializers run in.
std::vector<CommandEntry>& commandRegistry()
{
    static std::vector<CommandEntry> registry;
    return registry;
}

// Each static CliCommand appends one entry. Registering a name twice leaves two entries, and
// runCli dispatches to the first one with that name.
CliCommand::CliCommand(std::string name, std::string summary, std::string help, CommandFn fn)
{
    commandRegistry().push_back({std::move(name), std::move(summary), std::move(help), std::move(fn)});
}

// Scans from the front and takes only the first occurrence, in either form; later repeats stay in
// args. For example, {"--rate","8000","x"} with "--rate" leaves {"x"} and value "8000", and
// "--rate=8000" gives the same value. A bare "--name" as the last argument prints a reason and
// throws.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value)
{
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == name) {
            if (it + 1 == args.end()) {
                std::fprintf(stderr, "tellur32-cli: option %s needs a value\n", name.c_str());
                throw std::invalid_argument(name);
            }
            value = *(it + 1);
            // Returning right after erase keeps the invalidated iterator from being used again.
            args.erase(it, it + 2);
            return true;
        }
        // rfind at position 0 is a prefix test: only an argument starting with "name=" matches, so
        // "--homes=x" is not taken for "--home". "--home=" yields an empty value.
        if (it->rfind(name + "=", 0) == 0) {
            value = it->substr(name.size() + 1);
            args.erase(it);
            return true;
        }
    }
    return false;
}

// Removes only the first exact match; a flag given twice leaves one copy in args.
bool takeFlag(std::vector<std::string>& args, const std::string& name)
{
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

// Standard input or output ("-") is never compared; sameFile decides for the rest, and the first
// matching input ends the search.
bool outputIsAnInput(const std::string& command, const std::string& output, const std::vector<std::string>& inputs)
{
    for (const auto& in : inputs) {
        if (in == "-" || output == "-" || !sameFile(output, in))
            continue;
        std::fprintf(stderr, "tellur32-cli %s: the output %s is also an input; give another output file\n",
                     command.c_str(), output.c_str());
        return true;
    }
    return false;
}

void refuseUnknownOptions(const std::vector<std::string>& args, const std::string& command)
{
    for (const std::string& a : args) {
        // Any argument of two or more characters starting with '-' counts as an option, so a lone
        // "-" passes through.
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tellur32-cli %s: unknown option '%s' (see --help)\n", command.c_str(), a.c_str());
            throw std::invalid_argument(a);
        }
    }
}

// takeOption's throw on a value-less --home or --config becomes false here. The flags are OR-ed
// into the existing values, so a true already set stays true. stationFolder is resolved even when
// home is empty, leaving that case to resolveStationFolder.
bool takeCommonOptions(std::vector<std::string>& args, CommonOptions& opts)
{
    try {
        takeOption(args, "--home", opts.home);
        takeOption(args, "--config", opts.configName);
    } catch (const std::invalid_argument&) {
        return false;
    }
    opts.json = takeFlag(args, "--json") || opts.json;
    opts.quiet = takeFlag(args, "-q") || opts.quiet;
    opts.stationFolder = resolveStationFolder(opts.home);
    return true;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void sayDamagedFile(const std::string& command, const std::string& text, bool json)
{
    // The JSON event goes out before the standard-error line; both carry the filtered text, and
    // neither depends on -q.
    if (json)
        emitJson("error", {{"text", jsonString(terminalText(text))}});
    std::fprintf(stderr, "tellur32-cli %s: %s\n", command.c_str(), terminalText(text).c_str());
}

std::string terminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Drops C0 controls except line feed and tab, and DEL; a carriage return is dropped too.
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            continue;
        // C1 controls in UTF-8 (U+0080..U+009F): some terminals act on them as on ESC sequences.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // Skips the continuation byte with the 0xC2 so neither half is written: "\xC2\x9B"
            // vanishes, while "\xC2\xA9" stays.
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

namespace {
// Atomic and shared by every thread, unlike the thread_local state below it.
std::atomic<bool> g_jsonLocalTime{false};
// Per thread: each channel of `listen` runs a decode of its own on its own thread.
thread_local const WallClock* g_jsonClock = nullptr;
// -1 means the input has not started: emitJson writes "t" only for values of zero or more.
thread_local std::int64_t g_jsonPositionMs = -1;
thread_local std::string g_jsonChannel;
thread_local std::string g_jsonMode;
} // namespace

void setJsonLocalTime(bool localTime)
{
    g_jsonLocalTime = localTime;
}

void setJsonClock(const WallClock* clock)
{
    g_jsonClock = clock;
}

void setJsonPosition(std::int64_t elapsedMs)
{
    g_jsonPositionMs = elapsedMs;
}

void setJsonChannel(const std::string& channel, const std::string& mode)
{
    g_jsonChannel = channel;
    g_jsonMode = mode;
}

void emitJson(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields)
{
    // Each call reads the thread's clock or else the system clock. With local time, the offset is
    // added to UTC before formatting and then written as ±HH:MM; an offset of -90 gives "-01:30".
    const WallClock* runClock = g_jsonClock;
    const WallClock& clock = runClock ? *runClock : SystemWallClock::instance();
    const std::int64_t utc = clock.utcMillis();
    const int offset = g_jsonLocalTime ? clock.utcOffsetMinutes(utc) : 0;
    const DateTime t = dateTimeFromMillis(utc + std::int64_t(offset) * 60000);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string time = stamp;
    if (!g_jsonLocalTime) {
        time += "Z";
    } else {
        const int a = std::abs(offset);
        std::snprintf(stamp, sizeof stamp, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
        time += stamp;
    }
    std::string line = "{\"event\":" + jsonString(event) + ",\"time\":" + jsonString(time);
    if (g_jsonPositionMs >= 0) {
        // One decimal place: 12345 ms is written as "t":12.3.
        std::snprintf(stamp, sizeof stamp, ",\"t\":%.1f", double(g_jsonPositionMs) / 1000.0);
        line += stamp;
    }
    // A listen channel's events say which channel; an event's own mode row then is its "row".
    const bool tagged = !g_jsonChannel.empty();
    if (tagged)
        line += ",\"channel\":" + jsonString(g_jsonChannel) + ",\"mode\":" + jsonString(g_jsonMode);
    for (const auto& [k, v] : fields)
        line += "," + jsonString(tagged && k == "mode" ? "row" : k) + ":" + v;
    line += "}\n";
    // One fputs of the whole line, then a flush, so a reader on a pipe gets each event at once and
    // as a single line.
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::optional<std::int64_t> parseStationClock(const std::string& text)
{
    DateTime dt;
    char tail = 0;
    // %c catches any character after the seconds: n of 7 means trailing text and is refused, and
    // fewer than 5 fields means the minutes are missing. The day is checked only against 31, and
    // the year is not checked.
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &dt.year, &dt.month, &dt.day, &dt.hour, &dt.minute,
                              &dt.second, &tail);
    if (n < 5 || n > 6 || dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > 31 || dt.hour < 0 || dt.hour > 23 ||
        dt.minute < 0 || dt.minute > 59 || dt.second < 0 || dt.second > 59)
        return std::nullopt;
    return millisFromDateTime(dt);
}

static void printUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: tellur32-cli [--home DIR] [--config NAME] [--json] [-q] <command> [args]\n"
                      "       tellur32-cli --version\n\n"
                      "Decodes recordings and live audio, encodes pictures into audio, and reads and edits\n"
                      "the station's files without a display.\n\nCommands:\n");
    // Sorts a copy, so the registry keeps its registration order, on which runCli's first-match
    // lookup depends.
    auto cmds = commandRegistry();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (const auto& c : cmds)
        std::fprintf(out, "  %-18s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out, "\n'tellur32-cli <command> --help' describes a command's options.\n\n"
                      "Exit status: 0 something was decoded or done; 1 the input could not be read, nothing was\n"
                      "decoded (every decode alike) or a result could not be stored; 2 a usage error (naming\n"
                      "the bad option); 130/143 after SIGINT/SIGTERM.\n\n"
                      "With --json every event carries \"time\" (station time) and, once input runs, \"t\"\n"
                      "(the position in the recording or the live run, in seconds); those of listen's\n"
                      "channels carry \"channel\" and \"mode\" too.\n");
}

} // namespace tellur::cli

namespace {

// Splits off leading options, finds the command (one or two words), puts the leading options back,
// answers --help, takes the common options and runs the command, mapping its exceptions to exit
// statuses.
int runCli(int argc, char** argv)
{
    using namespace tellur::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(stdout);
        return kExitOk;
    }
    CommonOptions opts;
    // Common options may stand before the command name.
    std::vector<std::string> lead;
    // Every leading argument starting with "-" is collected, and after --home or --config the next
    // one is taken as its value, so "--home DIR decode" leaves "decode" as the command name;
    // "--home=DIR" needs no second step.
    while (!args.empty() && args[0].rfind("-", 0) == 0) {
        lead.push_back(args[0]);
        args.erase(args.begin());
        if ((lead.back() == "--home" || lead.back() == "--config") && !args.empty()) {
            lead.push_back(args[0]);
            args.erase(args.begin());
        }
    }
    // --version counts only before the command name.
    if (std::find(lead.begin(), lead.end(), "--version") != lead.end()) {
        printVersion();
        return kExitOk;
    }
    if (args.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    std::string name = args[0];
    args.erase(args.begin());
    // Two-word commands ("decode rtty") are registered under both words.
    if (!args.empty()) {
        for (const auto& c : commandRegistry()) {
            // Two-word commands are registered under names such as "decode rtty"; a match consumes
            // the second word too.
            if (c.name == name + " " + args[0]) {
                name = c.name;
                args.erase(args.begin());
                break;
            }
        }
    }
    // The leading options go back in front, so takeCommonOptions and the command see them as
    // though they followed the name; any leading option that is not common reaches the command's
    // own checks.
    args.insert(args.begin(), lead.begin(), lead.end());
    for (const auto& c : commandRegistry()) {
        if (c.name != name)
            continue;
        // --help anywhere after the name wins before any option is checked, so help shows even
        // when options are malformed.
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::fputs(c.help.c_str(), stdout);
            return kExitOk;
        }
        if (!takeCommonOptions(args, opts))
            return kExitUsage;
        try {
            return c.fn(args, opts);
        } catch (const std::invalid_argument&) {
            return kExitUsage;
        } catch (const std::exception& e) {
            // The engines' texts are written for message boxes; a script reads one line.
            std::string text = e.what();
            std::replace(text.begin(), text.end(), '\r', ' ');
            std::replace(text.begin(), text.end(), '\n', ' ');
            // Collapses the runs of spaces the replacements leave: "a\r\n b" becomes "a b".
            text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                       text.end());
            std::fprintf(stderr, "tellur32-cli %s: %s\n", name.c_str(), text.c_str());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "tellur32-cli: unknown command '%s'\n", name.c_str());
    printUsage(stderr);
    return kExitUsage;
}

} // namespace

// The toolkit's notes (a missing XDG_RUNTIME_DIR under cron or ssh, font and plugin chatter) are
// no concern of a script reading standard error; its failures still are.
static void toolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Only critical and fatal messages reach standard error; everything else is dropped.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "tellur32-cli: %s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(toolkitMessage);
    // runCli's status goes to endProcess instead of being returned from main.
    tellur::platform::endProcess(runCli(argc, argv));
}
