// The command-line tool's subcommand registry and common options. Each subcommand lives in its
// own file in this folder and registers itself with a static CliCommand object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellur {
class WallClock;
}

namespace tellur::cli {

class AudioInput;

// Exit codes of the command-line contract.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // input could not be read or decoded
inline constexpr int kExitUsage = 2;

struct CommonOptions {
    std::string home;                    // --home DIR
    std::string configName;              // --config NAME
    bool json = false;                   // --json
    bool quiet = false;                  // -q
    std::filesystem::path stationFolder; // resolved from home
    // Set by `listen` for each channel's decode: the channel's audio in place of IN.
    std::function<std::unique_ptr<AudioInput>()> channelInput;
    // Set by `listen` for each channel: who speaks in the decode's lines, so that a user can tell
    // the channels apart ("tellur32-cli listen: channel 518 navtex").
    std::string speaker;
};

// Who begins a command's error and result lines: the channel under `listen`, else the command.
inline std::string speakerFor(const CommonOptions& opts, const char* command)
{
    return opts.speaker.empty() ? std::string(command) : opts.speaker;
}

// Removes the common options from args (wherever they stand) into opts. Returns false and
// prints a reason on a malformed option.
bool takeCommonOptions(std::vector<std::string>& args, CommonOptions& opts);

// Takes "--name value" or "--name=value" out of args; returns true when present.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value);
// Takes a flag "--name" out of args; returns true when present.
bool takeFlag(std::vector<std::string>& args, const std::string& name);
// Called once a command took its options: an option left in args is none of them. Names it on
// standard error and throws std::invalid_argument (a usage error). "-" (standard input) is no option.
void refuseUnknownOptions(const std::vector<std::string>& args, const std::string& command);

// True, with one line on standard error, when the output file is one of the inputs: writing it
// would destroy what is being read.
bool outputIsAnInput(const std::string& command, const std::string& output, const std::vector<std::string>& inputs);

void printVersion();

// Writes one JSON event line on standard output: {"event":..., "time":..., "t":..., fields...}.
// fields are pre-encoded "key":value pairs. "time" is the station time in ISO 8601: UTC ("Z")
// until a loaded configuration asks for local time (with the zone's offset).
void setJsonLocalTime(bool localTime);
// The clock of "time" when a command replays input on a station clock of its own (null: the
// machine's clock); this thread's events only. The clock must outlive its use.
void setJsonClock(const WallClock* clock);
// The position in the recording (or the live run) that events carry as "t" in seconds; events
// before the input started carry none.
void setJsonPosition(std::int64_t elapsedMs);
// Events of this thread carry "channel" and "mode" (listen's channels); an event's own "mode"
// field (a mode row's name) is then written as "row". Empty strings: none.
void setJsonChannel(const std::string& channel, const std::string& mode);
void emitJson(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields);
std::string jsonString(const std::string& s);

// Text from files or the air on its way to a terminal: control characters, which could move the
// cursor, retitle the window or hide what follows, are removed; line feeds and tabs stay.
std::string terminalText(std::string_view text);

// A damaged station file and what was done instead, said whatever -q says: "tellur32-cli
// <command>: <text>" on standard error, and an error event with --json.
void sayDamagedFile(const std::string& command, const std::string& text, bool json);

// "2026-03-14T11:00" or "2026-03-14T11:00:05" as station-zone milliseconds since 1970.
std::optional<std::int64_t> parseStationClock(const std::string& text);

// Audio devices and serial ports need a Qt application object; created on first use.
void ensureQtApplication();

using CommandFn = std::function<int(std::vector<std::string>& args, CommonOptions& opts)>;

struct CliCommand {
    CliCommand(std::string name, std::string summary, std::string help, CommandFn fn);
};

struct CommandEntry {
    std::string name;
    std::string summary;
    std::string help;
    CommandFn fn;
};

std::vector<CommandEntry>& commandRegistry();

} // namespace tellur::cli
