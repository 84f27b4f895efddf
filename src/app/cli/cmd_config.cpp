// tellur32-cli config dump|get|set: the station configuration field by field.
#include "app/cli/cli.h"
#include "app/cli/cli_station.h"
#include "platform/single_instance.h"
#include "settings/config_fields.h"

#include <QLockFile>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tellur::cli {
namespace {

// The kind names that dump writes. "?" covers a value outside the listed kinds.
const char* kindName(FieldKind k)
{
    switch (k) {
    case FieldKind::Int32:
        return "int32";
    case FieldKind::Int16:
        return "int16";
    case FieldKind::UInt16:
        return "uint16";
    case FieldKind::UInt8:
        return "byte";
    case FieldKind::Int8:
        return "int8";
    case FieldKind::Flag:
        return "flag";
    case FieldKind::Double:
        return "double";
    case FieldKind::Int64:
        return "int64";
    case FieldKind::Text:
        return "text";
    }
    return "?";
}

// Text is quoted, and so is a non-finite double. Every other kind goes out exactly as
// fieldValueText writes it, as a bare JSON number.
std::string jsonValue(const StationConfig& c, const ConfigField& f)
{
    std::string v = fieldValueText(c, f);
    if (f.kind == FieldKind::Text)
        return jsonString(v);
    // f64(f.offset) reads the double stored at the field's offset in the record.
    if (f.kind == FieldKind::Double && !std::isfinite(c.f64(f.offset)))
        return jsonString(v); // JSON has no NaN or infinity
    return v;
}

std::string fieldJson(const StationConfig& c, const ConfigField& f)
{
    // Produces one object per field, for example
    // {"offset":0,"name":"x","kind":"int32","size":4,"value":5}.
    std::string s = "{\"offset\":" + std::to_string(f.offset) + ",\"name\":" + jsonString(std::string(f.name)) +
                    ",\"kind\":\"" + kindName(f.kind) + "\",\"size\":" + std::to_string(f.size) +
                    ",\"value\":" + jsonValue(c, f) + "}";
    return s;
}

int run(std::vector<std::string>& args, CommonOptions& opts)
{
    if (args.empty()) {
        std::fputs("tellur32-cli config: dump, get NAME or set NAME VALUE\n", stderr);
        return kExitUsage;
    }
    // --force is taken out before the sub-command is read, so it may appear anywhere among the
    // arguments.
    const bool force = takeFlag(args, "--force");
    const std::string sub = args[0];
    // dump accepts no other argument. It opens (or creates) the station and prints every field,
    // with a comma after each entry but the last.
    if (sub == "dump" && args.size() == 1) {
        CliStation station(opts);
        const auto& fields = configFields();
        std::string out = "[\n";
        for (std::size_t i = 0; i < fields.size(); ++i)
            out += "  " + fieldJson(station.config(), fields[i]) + (i + 1 < fields.size() ? ",\n" : "\n");
        out += "]\n";
        std::fputs(out.c_str(), stdout);
        return kExitOk;
    }
    // The argument counts must match exactly, for example "get NAME" or "set NAME VALUE"; anything
    // else falls through to the usage text.
    if ((sub == "get" && args.size() == 2) || (sub == "set" && args.size() == 3)) {
        // The field name is checked before the station is opened, so a wrong name is refused
        // without touching the station folder.
        const ConfigField* f = findConfigField(args[1]);
        if (!f) {
            std::fprintf(stderr, "tellur32-cli config: no field named %s ('config dump' lists them)\n",
                         args[1].c_str());
            return kExitUsage;
        }
        CliStation station(opts);
        // A running station saves its configuration on exit and would undo the change; its lock
        // is held for the save so that none starts meanwhile.
        QLockFile stationLock(QString::fromStdString((station.folder() / platform::kStationLockFile).string()));
        // With a stale lock time of 0, QLockFile never treats an existing lock file as stale, so a
        // running station's lock is always respected.
        stationLock.setStaleLockTime(0);
        // tryLock(0) returns at once. Only set takes the lock; if it is acquired, it stays held
        // until stationLock goes out of scope after the save. With --force, set goes ahead even
        // when the lock is held elsewhere.
        if (sub == "set" && !stationLock.tryLock(0) && !force) {
            std::fprintf(stderr, "tellur32-cli config: a running station holds %s; close it first or give --force\n",
                         (station.folder() / platform::kStationLockFile).c_str());
            return kExitFailed;
        }
        if (sub == "set") {
            // Saving over a file that could not be read would replace it by the defaults.
            if (!station.loaded()) {
                std::error_code ec;
                auto file = station.store().fileFor(opts.configName);
                if (!std::filesystem::exists(file, ec))
                    file = station.store().standardFile();
                std::fprintf(stderr, "tellur32-cli config: %s could not be loaded; it is left as it is\n",
                             file.c_str());
                return kExitFailed;
            }
            // The value is checked against the field's kind, width and range; a rejected value is
            // a usage error and nothing is saved.
            auto r = setFieldFromText(station.config(), *f, args[2]);
            if (r != SetFieldResult::Ok) {
                std::fprintf(stderr, "tellur32-cli config: %s: %s\n", args[1].c_str(), describe(r, *f).c_str());
                return kExitUsage;
            }
            if (!station.save()) {
                std::fprintf(stderr, "tellur32-cli config: the configuration could not be saved\n");
                return kExitFailed;
            }
        }
        // With --json both get and set print the field object. Without it, only get prints the
        // value, and a successful set prints nothing.
        if (opts.json)
            std::printf("%s\n", fieldJson(station.config(), *f).c_str());
        else if (sub == "get")
            std::printf("%s\n", fieldValueText(station.config(), *f).c_str());
        return kExitOk;
    }
    std::fputs("tellur32-cli config: dump, get NAME or set NAME VALUE\n", stderr);
    return kExitUsage;
}

// The command is registered with its help text, which is printed for "config --help".
const CliCommand kConfig("config", "prints or changes fields of a configuration",
                         "Usage: tellur32-cli [--home DIR] [--config NAME] config dump\n"
                         "       tellur32-cli [--home DIR] [--config NAME] [--json] config get NAME\n"
                         "       tellur32-cli [--home DIR] [--config NAME] [--json] config set [--force] NAME VALUE\n\n"
                         "dump prints every field of the configuration record as a JSON array of\n"
                         "{offset, name, kind, size, value}. get prints one value; set checks the value\n"
                         "against the field's kind, width and range and saves the configuration (under\n"
                         "--config NAME, created when new, else the configuration in use).\n"
                         "Names match without regard to case; a dialog caption (\"data rate\") names its field.\n"
                         "set refuses a configuration file that could not be loaded, and the configuration of\n"
                         "a running station (its lock in the station folder) unless --force is given.\n"
                         "Rows are named by index: faxMode.0.lpm, rttyMode.6.shiftHz, externalProgram.2.name,\n"
                         "quickText.0.label, radio.1.baudRate, movieFormat.3.\n",
                         run);

} // namespace
} // namespace tellur::cli
