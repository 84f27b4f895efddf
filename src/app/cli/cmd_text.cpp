// decode rtty|navtex, synop, messages: the text modes of the command-line tool.
#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "app/cli/cli_receive_devices.h"
#include "app/cli/cli_station.h"

#include "core/bounded_read.h"
#include "core/demodulator_table.h"
#include "core/numeric.h"
#include "core/sample_ring.h"
#include "core/station_config.h"
#include "core/station_time.h"
#include "settings/rtty_mode_table.h"
#include "text/message_filters.h"
#include "text/message_store.h"
#include "text/synop_decoder.h"
#include "text/text_session.h"
#include "text/text_window_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace tellur::cli {
namespace {

namespace fs = std::filesystem;
using namespace tellur::text;

// The station clock of a run: the station time (UTC, or local time when the configuration says
// so) of the moment it is read.
DayTime stationNow(const StationConfig& config)
{
    // Used to stamp imported messages and as the reference time for deleting by age.
    return stationTimeDays(SystemWallClock::instance(), config.useLocalTime());
}

// Casting to unsigned char before tolower keeps bytes above 127 from being passed as negative
// values. The comparison is case-insensitive only for the letters of the C locale.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Never returns normally. It throws std::invalid_argument after printing, so the code after a
// usage call in the same branch is not reached.
void usage(const char* text)
{
    std::fprintf(stderr, "%s", text);
    throw std::invalid_argument("usage");
}

class MessageEcho final : public TextSessionListener {
public:
    // Forwards what the text session frames and shows, as JSON events or as plain output.
    MessageEcho(bool json, bool quiet) : m_json(json), m_quiet(quiet) {}
    // Only the first four characters of the message id are shown. stored tells whether the message
    // store kept the message.
    void messageFramed(const FramedMessage& m, int quality, bool stored) override
    {
        if (m_json)
            emitJson("message", {{"id", jsonString(m.id.substr(0, 4))},
                                 {"quality", std::to_string(quality)},
                                 {"stored", stored ? "true" : "false"}});
        else if (!m_quiet)
            std::fprintf(stderr, "[message %s, quality %d%s]\n", m.id.substr(0, 4).c_str(), quality,
                         stored ? ", stored" : ", not stored");
    }
    // The decoded text goes to standard output and is flushed on each call, so a pipe sees
    // characters as they are decoded. Progress notes go to standard error and do not mix with it.
    void textShown(const std::string& shown) override
    {
        if (m_json)
            emitJson("text", {{"chars", jsonString(shown)}});
        else {
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            std::fflush(stdout);
        }
    }

private:
    // json selects JSON events. quiet silences only the message notes, never the decoded text.
    bool m_json, m_quiet;
};

// Messages framed but refused by the message store: the "+++" action-log line, and the same text
// for standard error.
std::string lostMessagesLine(CliStation& station, int lost, const fs::path& store)
{
    const std::string line = lostMessagesText(lost, store);
    station.log().action("+++" + line);
    return line;
}

// Serves both RTTY and NAVTEX. navtex changes only the default mode row, the command name in
// messages and whether --recognise is accepted.
int decodeText(std::vector<std::string>& args, CommonOptions& opts, bool navtex)
{
    const std::string who = speakerFor(opts, "tellur32-cli decode");
    std::string modeArg, center, baud, shift;
    AudioInputOptions in;
    takeAudioInputOptions(args, in);
    if (in.listDevices)
        return listAudioDevices();
    takeOption(args, "--rtty-mode", modeArg);
    takeOption(args, "--center", center);
    takeOption(args, "--baud", baud);
    takeOption(args, "--shift", shift);
    const bool reverse = takeFlag(args, "--reverse");
    const bool afc = takeFlag(args, "--afc");
    // For NAVTEX, --recognise is never taken, so refuseUnknownOptions rejects it as unknown.
    const bool recognise = !navtex && takeFlag(args, "--recognise");
    refuseUnknownOptions(args, navtex ? "decode navtex" : "decode rtty");
    // Exactly one IN, or none when a device or channel input supplies the audio.
    if (args.size() != 1 && !(args.empty() && (!in.device.empty() || opts.channelInput)))
        usage("Usage: tellur32-cli decode rtty|navtex IN [--rtty-mode NAME|ROW] [--center HZ] [--baud N] "
              "[--shift HZ] [--reverse] [--afc] [--recognise] [--enhanced|--specified] [--rate N] [--realtime] "
              "[--device NAME]\n");
    // Recognition is the enhanced decoder's: asking for it asks for that decoder.
    if (recognise && in.enhanced == std::optional<bool>(false))
        usage("tellur32-cli decode: --recognise needs the enhanced decoder, not --specified\n");
    // Only an explicit --specified conflicts with --recognise. When neither was given, the
    // enhanced decoder is forced on.
    if (recognise)
        in.enhanced = true;
    if (!args.empty())
        in.source = args[0];

    CliStation station(opts);
    const StationConfig& config = station.config();
    // RTTY starts from the stored text row. NAVTEX uses the first FEC row of the table and falls
    // back to the stored row when there is none.
    std::size_t row = storedTextRow(config);
    if (navtex)
        row = firstFecRow(config).value_or(row);
    if (!modeArg.empty()) {
        bool found = false;
        // A row matches by its decimal number or by its name compared case-insensitively, and the
        // first match wins. "07" matches no row number because to_string gives "7".
        for (std::size_t r = 0; r < kRttyModeRows && !found; ++r) {
            if (std::to_string(r) == modeArg ||
                lower(std::string(readRttyModeRow(config, r).name.view())) == lower(modeArg)) {
                row = r;
                found = true;
            }
        }
        if (!found)
            usage("tellur32-cli decode: unknown --rtty-mode\n");
    }
    RttyTuning tuning = RttyTuning::of(readRttyModeRow(config, row));
    try {
        if (!center.empty())
            tuning.centerHz = std::stoi(center);
        if (!shift.empty())
            tuning.shiftHz = std::stoi(shift);
        if (!baud.empty())
            tuning.baudE4 = static_cast<std::int64_t>(std::stod(baud) * 10000.0 + 0.5);
    } catch (const std::exception&) {
        usage("tellur32-cli decode: --center, --shift and --baud take numbers\n");
    }
    // Zero or negative values are refused. A baud below 0.00005 rounds to 0 and is refused as
    // well.
    if (tuning.baudE4 <= 0 || tuning.shiftHz <= 0 || tuning.centerHz <= 0)
        usage("tellur32-cli decode: --center, --shift and --baud must be positive\n");
    // --reverse and --afc can only switch these on over the row's settings.
    tuning.reverse = tuning.reverse || reverse;
    tuning.afc = tuning.afc || afc;

    std::string error;
    std::unique_ptr<AudioInput> input = openAudioInput(in, opts, error);
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", who.c_str(), error.c_str());
        if (opts.json)
            emitJson("error", {{"text", jsonString(error)}});
        return kExitFailed;
    }

    MessageEcho echo(opts.json, opts.quiet);
    TextStationSettings textSettings = textStationSettings(config, station.folder());
    textSettings.enhanced = in.enhanced.value_or(textSettings.enhanced);
    textSettings.ptc = false; // the soundcard demodulator delivers the items here
    signal::SoundcardDemodulator demod;
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    CliReceiveDevices devices(demod, *ring, histogram, config.dataRate());

    // Messages are stamped on the virtual clock of the input, from the station clock at the start.
    const auto& system = SystemWallClock::instance();
    // Message times follow the input. The clock starts at the wall-clock time of the decode's
    // start, with the offset in force then, and is advanced by the input's elapsed time.
    const std::int64_t startMs = system.utcMillis();
    FixedWallClock clock(startMs, system.utcOffsetMinutes(startMs));
    TextSession text(station.config(), textSettings, devices, clock, station.log(), echo);
    // A message store that cannot be opened is reported, but decoding goes on, so the text is
    // still shown.
    if (const std::string storeError = text.open(row); !storeError.empty()) {
        std::fprintf(stderr, "%s: message store not available: %s\n", who.c_str(), storeError.c_str());
        if (opts.json)
            emitJson("error", {{"text", jsonString(storeError)}});
    }
    text.selectRow(row);
    text.setRecogniseRow(recognise);
    // The tuning built from the row and the command-line overrides is applied after the row is
    // selected.
    text.apply(tuning);

    // Starts as the opposite of the current state, so the first tick always emits a state event.
    bool lastRunning = !text.station().running();
    using Found = std::tuple<int, bool, std::optional<std::pair<int, int>>>;
    // Empty at first, so the first signal the enhanced receiver finds is always reported.
    std::optional<Found> lastFound;
    const auto drive = driveReceiver(*input, demod, *ring, in.realtime, [&](std::int64_t elapsedMs) {
        clock.set(startMs + elapsedMs);
        text.tick();
        // Where the enhanced receiver found the signal, and its polarity, whenever that changes.
        if (const TextReceiver& rx = text.station().receiver(); rx.polarityFound()) {
            // Offset, polarity and the recognised baud and shift are compared together, so a
            // change in any one of them reports the signal again.
            const Found found{demod.afcOffsetHz(), rx.reversedFound(), text.foundRow()};
            if (found != lastFound) {
                lastFound = found;
                const auto& [offset, reversed, foundRow] = found;
                if (opts.json) {
                    std::vector<std::pair<std::string, std::string>> fields{{"offset", std::to_string(offset)},
                                                                            {"reverse", reversed ? "true" : "false"}};
                    if (foundRow) {
                        fields.emplace_back("baud", baudText(foundRow->first));
                        fields.emplace_back("shift", std::to_string(foundRow->second));
                    }
                    emitJson("rtty-signal", fields);
                } else if (!opts.quiet) {
                    std::fprintf(stderr, "%s: signal at %s\n", who.c_str(),
                                 foundSignalText(offset, reversed, foundRow).c_str());
                }
            }
        }
        // Only a change between waiting and running emits an event, and only with --json.
        if (text.station().running() != lastRunning) {
            lastRunning = text.station().running();
            if (opts.json)
                emitJson("state", {{"state", jsonString(lastRunning ? "running" : "waiting")}});
        }
        return true;
    });
    // Ends the last line of decoded text, which the decoder may leave open.
    if (!opts.json)
        std::fputs("\n", stdout);
    text.endOfInput();
    if (text.messageIncomplete()) {
        std::fprintf(stderr, "%s: a message was incomplete at the end of the input and was not stored\n", who.c_str());
        if (opts.json)
            emitJson("incomplete", {{"what", jsonString("message")}});
    }
    // The capture file ends on the station clock, not the input's, so that runs follow each other:
    // a recording decodes faster than it plays.
    clock.set(system.utcMillis());
    text.close();
    // Nothing decoded means neither characters nor messages, and that gives exit status 1.
    const ReceiveFindings found = text.findings();
    if (found.characters == 0 && found.messages == 0) {
        std::fprintf(stderr, "%s: nothing decoded (0 characters, 0 messages)\n", who.c_str());
        return exitStatusAfter(drive, kExitFailed);
    }
    if (!opts.quiet && !opts.json)
        std::fprintf(stderr, "%lld characters, %d messages\n", static_cast<long long>(found.characters),
                     found.messages);
    // Messages that were framed but refused by the store make the status a failure even when text
    // was decoded. The text still remains in the capture file.
    if (const int lost = text.station().lostMessages(); lost > 0) {
        std::fprintf(stderr, "%s: %s; the text is in the capture file\n", who.c_str(),
                     lostMessagesText(lost, textSettings.databaseFolder / kMessageStoreFile).c_str());
        return exitStatusAfter(drive, kExitFailed);
    }
    return exitStatusAfter(drive, kExitOk);
}

const CliCommand kDecodeRtty("decode rtty", "decodes RTTY (Baudot) text from audio",
                             "Usage: tellur32-cli decode rtty IN [--rtty-mode NAME|ROW] [--center HZ] [--baud N]\n"
                             "       [--shift HZ] [--reverse] [--afc] [--recognise] [--enhanced|--specified]\n"
                             "       [--rate N]\n\n"
                             "Decodes Baudot RTTY from a sound file (or - for raw s16le on standard input) and\n"
                             "writes the text as the RTTY window shows it; bulletins go into the message store.\n"
                             "--enhanced uses the enhanced decoder (filters matched to the speed, squelch; it\n"
                             "finds a signal within 250 Hz of the centre, follows its drift and takes either\n"
                             "polarity, and says where: \"signal at +40 Hz, reversed\", with --json the event\n"
                             "{\"event\":\"rtty-signal\",\"offset\":40,\"reverse\":true}), --specified the\n"
                             "standard one (default: the configuration's \"Enhanced reception\").\n"
                             "--recognise (enhanced) also recognises the speed and shift among 45.45, 50, 75 and\n"
                             "100 baud and 85, 170, 450 and 850 Hz: \"signal at +40 Hz, normal, 50 Bd / 450 Hz\",\n"
                             "with --json \"baud\":50,\"shift\":450 in the event.\n"
                             "Exit status 1 when nothing was decoded.\n",
                             [](std::vector<std::string>& a, CommonOptions& o) { return decodeText(a, o, false); });

const CliCommand
    kDecodeNavtex("decode navtex", "decodes NAVTEX (SITOR-B) messages from audio",
                  "Usage: tellur32-cli decode navtex IN [--center HZ] [--reverse] [--enhanced|--specified]\n"
                  "       [--rate N]\n\n"
                  "Decodes NAVTEX with the first FEC row of the RTTY mode table; framed messages go\n"
                  "into the message store. --enhanced uses the enhanced decoder (both copies of each\n"
                  "character combined, synchronisation on message data too), --specified the\n"
                  "standard one (default: the configuration's \"Enhanced reception\").\n"
                  "Exit status 1 when nothing was decoded.\n",
                  [](std::vector<std::string>& a, CommonOptions& o) { return decodeText(a, o, true); });

// Reads at most kMaxTextFileBytes, and ok is false when readFileAtMost returns nothing. Each line
// loses a trailing carriage return, so CRLF files give the same lines as LF files. An empty file
// gives no lines and ok stays true.
std::vector<std::string> readTextLines(const std::string& path, bool& ok)
{
    const auto text = readFileAtMost(path, kMaxTextFileBytes);
    ok = text.has_value();
    std::istringstream in(text.value_or(std::string()));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const CliCommand
    kSynop("synop", "prints the plain-language SYNOP/SHIP reports of a message file",
           "Usage: tellur32-cli synop MESSAGE.txt\n\n"
           "Decodes the AAXX (SYNOP) and BBXX (SHIP) reports of a message; station names come\n"
           "from Synopstations.txt in the NAVTEX database folder.\n",
           [](std::vector<std::string>& args, CommonOptions& opts) {
               // Exactly one message file. The station is opened only after the file has been
               // read, to find the station-name list.
               if (args.size() != 1)
                   usage("Usage: tellur32-cli synop MESSAGE.txt\n");
               bool ok = false;
               auto lines = readTextLines(args[0], ok);
               if (!ok) {
                   std::fprintf(stderr, "tellur32-cli synop: cannot read %s\n", args[0].c_str());
                   return kExitFailed;
               }
               SynopStationList stations;
               CliStation station(opts);
               stations.load(station.folderPath(StationFolder::NavtexDatabase) / SynopStationList::kFileName);
               std::vector<std::string> out;
               // False when the lines hold no AAXX or BBXX report that can be decoded. That is
               // exit status 1.
               if (!decodeSynop(lines, out, stations)) {
                   std::fprintf(stderr, "tellur32-cli synop: no SYNOP or SHIP report in %s\n", args[0].c_str());
                   return kExitFailed;
               }
               for (const std::string& l : out)
                   std::printf("%s\n", terminalText(l).c_str());
               return kExitOk;
           });

// Every field is quoted and each inner quote is doubled: a"b becomes "a""b". Commas and line
// breaks inside a message therefore stay in one field.
std::string csvField(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Dates use the capture-file time format in both the list and the CSV.
std::string dateText(DayTime t)
{
    return formatCaptureTime(t);
}

// The stored text has CRLF line ends. terminalText turns it into text fit for the terminal.
std::string plainText(const std::string& crlf)
{
    return terminalText(crlf);
}

// --type, --station, --days and --csv are taken before the subcommand is read, so they may appear
// anywhere. Each subcommand then needs its exact argument count, and anything else ends in usage.
int messagesCommand(std::vector<std::string>& args, CommonOptions& opts)
{
    const char* help = "Usage: tellur32-cli messages list [--type KEY] [--station L]\n"
                       "       tellur32-cli messages show ID\n"
                       "       tellur32-cli messages import FILE.txt\n"
                       "       tellur32-cli messages export FILE [--csv] [--type KEY] [--station L]\n"
                       "       tellur32-cli messages delete --days N [--type KEY] [--station L]\n";
    std::string type, station, days;
    takeOption(args, "--type", type);
    takeOption(args, "--station", station);
    takeOption(args, "--days", days);
    const bool csv = takeFlag(args, "--csv");
    if (args.empty())
        usage(help);
    const std::string sub = args[0];
    CliStation home(opts);
    MessageStore store(textStationSettings(home.config(), home.folder()).databaseFolder);
    // The filter is built for every subcommand. A --type or --station that is not one character is
    // a usage error even for show or import.
    auto filter = parseFilterExpression(buildFilterExpression(type, station));
    if (!filter)
        usage("tellur32-cli messages: --type and --station take one character\n");

    if (sub == "list" && args.size() == 1) {
        for (const StoredMessage& m : store.list(*filter, MessageStore::Order::RxlIndex)) {
            if (opts.json)
                emitJson("message", {{"id", jsonString(m.id)},
                                     {"type", jsonString(m.type)},
                                     {"station", jsonString(m.station)},
                                     {"quality", std::to_string(m.quality)},
                                     {"received", std::to_string(m.received)},
                                     {"replaced", std::to_string(m.replaced)},
                                     {"firstrx", jsonString(dateText(m.firstRx))},
                                     {"lastrx", jsonString(dateText(m.lastRx))}});
            else
                std::printf("%-4s  %s  %s  %s  Q %4d  rx %d  repl %d\n", terminalText(m.id).c_str(),
                            terminalText(m.type).c_str(), terminalText(m.station).c_str(), dateText(m.lastRx).c_str(),
                            m.quality, m.received, m.replaced);
        }
        return kExitOk;
    }
    if (sub == "show" && args.size() == 2) {
        auto m = store.find(args[1]);
        if (!m) {
            std::fprintf(stderr, "tellur32-cli messages: no message %s\n", args[1].c_str());
            return kExitFailed;
        }
        if (opts.json)
            emitJson("message", {{"id", jsonString(m->id)},
                                 {"quality", std::to_string(m->quality)},
                                 {"text", jsonString(plainText(m->message))}});
        else
            std::printf("%s\n", plainText(m->message).c_str());
        return kExitOk;
    }
    if (sub == "import" && args.size() == 2) {
        int lost = 0;
        // Imported messages are stamped with the station time now. lost counts messages that were
        // framed but refused by the store.
        int n = store.importTextFile(args[1], stationNow(home.config()), &lost);
        // kImportNotText is checked first because it too is negative. Every other negative count
        // means that the file could not be read.
        if (n == MessageStore::kImportNotText) {
            std::fprintf(stderr, "tellur32-cli messages: %s\n", notPlainTextText(terminalText(args[1])).c_str());
            return kExitFailed;
        }
        if (n < 0) {
            std::fprintf(stderr, "File not readable! (May be in use by another application)\n");
            return kExitFailed;
        }
        if (lost > 0) {
            std::fprintf(stderr, "tellur32-cli messages: %s\n", lostMessagesLine(home, lost, store.file()).c_str());
            return kExitFailed;
        }
        if (opts.json)
            emitJson("import", {{"messages", std::to_string(n)}});
        else if (!opts.quiet)
            std::fprintf(stderr, "%d messages imported\n", n);
        return kExitOk;
    }
    if (sub == "export" && args.size() == 2) {
        // Binary mode writes the "\r\n" line ends unchanged on every platform.
        std::ofstream out(args[1], std::ios::binary);
        if (!out) {
            std::fprintf(stderr, "tellur32-cli messages: cannot write %s\n", args[1].c_str());
            return kExitFailed;
        }
        auto all = store.list(*filter, MessageStore::Order::RxlIndex);
        if (csv)
            out << "ID,Type,Station,FIRSTRX,LASTRX,Quality,Received,Replaced,Message\r\n";
        for (const StoredMessage& m : all) {
            if (csv)
                out << csvField(m.id) << ',' << csvField(m.type) << ',' << csvField(m.station) << ','
                    << csvField(dateText(m.firstRx)) << ',' << csvField(dateText(m.lastRx)) << ',' << m.quality << ','
                    << m.received << ',' << m.replaced << ',' << csvField(m.message) << "\r\n";
            else
                out << m.message << "\r\n\r\n";
        }
        // The flush catches write errors that surface only when buffered data is written out.
        if (!out.flush()) {
            std::fprintf(stderr, "tellur32-cli messages: cannot write %s\n", args[1].c_str());
            return kExitFailed;
        }
        if (!opts.quiet && !opts.json)
            std::fprintf(stderr, "%zu messages exported\n", all.size());
        return kExitOk;
    }
    // delete needs --days. A value that is not a number is a usage error. The filter and the
    // station time now decide which messages deleteGroup removes.
    if (sub == "delete" && args.size() == 1 && !days.empty()) {
        int d = 0;
        try {
            d = std::stoi(days);
        } catch (const std::exception&) {
            usage(help);
        }
        int n = store.deleteGroup(*filter, d, stationNow(home.config()));
        if (!opts.quiet)
            std::fprintf(stderr, "%d messages deleted\n", n);
        return kExitOk;
    }
    // usage throws, so the return is never reached.
    usage(help);
    return kExitUsage;
}

// Pairs the name "messages" with its summary, the --help text and messagesCommand.
const CliCommand kMessages("messages", "lists, shows, imports, exports and deletes stored messages",
                           "Usage: tellur32-cli messages list|show ID|import FILE|export FILE [--csv]|delete --days N\n"
                           "       [--type KEY] [--station L]\n\n"
                           "Works on the message store NAVTEX.dbf in the NAVTEX database folder. KEY is ^ (all\n"
                           "NAVTEX), @ (RTTY bulletins) or a subject letter; L a transmitter letter.\n",
                           messagesCommand);

} // namespace
} // namespace tellur::cli
