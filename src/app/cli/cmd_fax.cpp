// decode fax / encode fax: FAX reception from recordings or live audio with the FAX station the
// FAX-RX window drives (Auto button down), and FAX transmission of a picture into a WAV file.
#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "app/cli/cli_receive_devices.h"
#include "app/cli/fax_cli.h"

#include "core/station_time.h"
#include "fax/fax_header.h"
#include "fax/fax_session.h"
#include "fax/fax_transmitter.h"
#include "platform/command_starter.h"
#include "platform/qt_text_mask.h"
#include "settings/fax_mode_table.h"
#include "signal/demodulators.h"
#include "signal/tone_generator.h"
#include "signal/wave_file_sink.h"
#include "storage/picture_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tellur::cli {

namespace {

// The reception status text with its surrounding spaces trimmed, as used in events and progress
// lines.
std::string stateName(fax::ReceptionState s)
{
    return trimmed(fax::receptionStatusText(s));
}

} // namespace

// Chooses a FAX mode row. An empty option means the configuration's current row, or 0 if that row
// is out of range. Plain digits select a row index, which must be in range and selectable. Any
// other text is compared with each selectable row's name, both sides trimmed, so " HF-Fax "
// matches "HF-Fax". When nothing matches, the mode is named on standard error and invalid_argument
// is thrown.
std::size_t faxModeRowFromOption(const StationConfig& config, const std::string& option)
{
    if (option.empty()) {
        const auto row = fax::currentFaxModeRow(config);
        return row < fax::kFaxModeRows ? row : 0;
    }
    // Only all-digit text counts as a number; "-1" or "3a" are looked up as names.
    const bool number = std::all_of(option.begin(), option.end(), [](unsigned char c) { return std::isdigit(c); });
    if (number) {
        const auto row = std::stoul(option);
        if (row < fax::kFaxModeRows && fax::readFaxModeRow(config, row).selectable())
            return row;
    } else {
        for (std::size_t r = 0; r < fax::kFaxModeRows; ++r) {
            const auto rec = fax::readFaxModeRow(config, r);
            if (rec.selectable() && trimmed(rec.name.view()) == trimmed(option))
                return r;
        }
    }
    std::fprintf(stderr, "tellur32-cli: unknown FAX mode '%s'\n", option.c_str());
    throw std::invalid_argument("--fax-mode");
}

namespace {

// Converts a fractional rate error to parts per million with one decimal, so 0.0000123 gives
// "12.3".
std::string formatPpm(double rateError)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rateError * 1e6);
    return text;
}

// The station's sink on the command line: events go to standard output as JSON, progress to
// standard error.
class CliFaxSink final : public fax::FaxStationSink {
public:
    // The sink keeps references to the station and the options, which must outlive it, and its own
    // copy of the mode record.
    CliFaxSink(CliStation& station, const CommonOptions& opts, const fax::FaxModeRecord& mode)
        : m_station(station), m_opts(opts), m_mode(mode)
    {
    }
    // The input position is set before each tick, so messages carry the time in the audio and not
    // the wall-clock time.
    void setElapsedMs(std::int64_t ms) { m_elapsedMs = ms; }

    // Repeated states are dropped. m_last starts at Waiting, so an initial Waiting is never
    // reported.
    void stateChanged(fax::ReceptionState s) override
    {
        if (s == m_last)
            return;
        m_last = s;
        if (m_opts.json)
            emitJson("state", {{"state", jsonString(stateName(s))}});
        else if (!m_opts.quiet)
            std::fprintf(stderr, "%7.1f s %s\n", double(m_elapsedMs) / 1000.0, stateName(s).c_str());
    }
    // Nothing is emitted before started(), and plain output never shows LPM.
    void lpmChanged(int lpm) override
    {
        // Every setting is reported: the mode's speed at selection, the measured one after phasing.
        if (m_opts.json && m_started)
            emitJson("lpm", {{"lpm", std::to_string(lpm)}});
    }
    void headerTextChanged(const std::string& text) override
    {
        // An empty header is not reported.
        if (!text.empty() && m_opts.json)
            emitJson("header", {{"text", jsonString(text)}});
    }
    void saveFinished(const fax::FaxSaveResult& result, const fax::FinishedPicture& info) override
    {
        // A failed write is logged with the "+++" prefix and reported even under --quiet.
        if (!result.written) {
            m_station.log().error("+++ picture could not be written: " + result.file.string());
            if (m_opts.json)
                emitJson("error", {{"text", jsonString("picture could not be written: " + result.file.string())}});
            else
                std::fprintf(stderr, "tellur32-cli: picture could not be written: %s\n", result.file.c_str());
            return;
        }
        if (m_opts.json)
            emitJson("picture", {{"mode", jsonString(m_mode.name.str())},
                                 {"file", jsonString(result.file.string())},
                                 {"lines", std::to_string(info.lines)}});
        else if (!m_opts.quiet)
            std::fprintf(stderr, "picture saved: %s (%d lines)\n", result.file.c_str(), info.lines);
    }
    void movieAppended(const std::filesystem::path& movie, bool ok) override
    {
        if (m_opts.json)
            emitJson("movie", {{"file", jsonString(movie.string())}, {"appended", ok ? "true" : "false"}});
        else if (!m_opts.quiet)
            std::fprintf(stderr, "%s %s\n", ok ? "appended to movie" : "could not append to movie", movie.c_str());
    }
    void commandStarted(const pictures::ExternalCommand& command, bool ok) override
    {
        // Only a command that failed to start is logged; a successful start is silent.
        if (!ok)
            m_station.log().error("+++ command after reception could not be started: " + command.program);
    }
    void stationFileDamaged(const std::string& text) override { sayDamagedFile("decode fax", text, m_opts.json); }
    // What the enhanced receiver found: how the picture started, its phase and its slant.
    void findingsChanged(const fax::EnhancedFaxFindings& f) override
    {
        // Without a measured rate error, rateErrorPpm and slantFrom are JSON null; otherwise
        // slantFrom says whether the slant came from the picture or from the line timing.
        if (m_opts.json) {
            emitJson("found", {{"start", jsonString(fax::startConventionText(f.start, f.startHz))},
                               {"phaseLocked", f.phaseLocked ? "true" : "false"},
                               {"phaseLines", std::to_string(f.phaseLines)},
                               {"rateErrorPpm", f.rateError ? formatPpm(*f.rateError) : "null"},
                               {"slantFrom", !f.rateError         ? "null"
                                             : f.slantFromPicture ? jsonString("picture")
                                                                  : jsonString("line timing")}});
        } else if (!m_opts.quiet) {
            std::fprintf(stderr, "%7.1f s %s\n", double(m_elapsedMs) / 1000.0, fax::findingsSummary(f).c_str());
        }
    }
    void started() { m_started = true; }

private:
    CliStation& m_station;
    const CommonOptions& m_opts;
    fax::FaxModeRecord m_mode;
    std::int64_t m_elapsedMs = 0;
    fax::ReceptionState m_last = fax::ReceptionState::Waiting;
    bool m_started = false;
};

} // namespace

// Runs the FAX session over the input, with a clock that follows the input's position, and returns
// the saved-picture count, the last file and the drive result.
FaxDecodeResult decodeFax(CliStation& station, const CommonOptions& opts, AudioInput& input, std::size_t row,
                          bool startNow, const std::filesystem::path& pictureFolder, bool realtime,
                          std::optional<std::int64_t> clockStartMs, std::optional<bool> enhanced)
{
    const fax::FaxModeRecord mode = fax::readFaxModeRow(station.config(), row);
    // Station time runs with the input: from the given station time, else from now.
    const auto& system = SystemWallClock::instance();
    // The offset is the local one at this moment, or 0 when the configuration keeps UTC.
    const int offset = station.config().useLocalTime() ? system.utcOffsetMinutes(system.utcMillis()) : 0;
    // --clock gives station time, so the offset is removed to get UTC. For example, with an offset
    // of 120, 12:00 local becomes 12:00 - 7200000 ms, which is 10:00 UTC.
    const std::int64_t startMs = clockStartMs ? *clockStartMs - std::int64_t(offset) * 60000 : system.utcMillis();
    FixedWallClock clock(startMs, offset);

    std::unique_ptr<platform::QtTextMaskRenderer> text;
    std::unique_ptr<platform::QtCommandStarter> commands;
    // Without a GUI application the renderer and the command starter stay null and are passed to
    // the session as null pointers.
    if (platform::ensureGuiApplication()) {
        text = std::make_unique<platform::QtTextMaskRenderer>();
        commands = std::make_unique<platform::QtCommandStarter>();
    }
    CliFaxSink sink(station, opts, mode);
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    signal::SoundcardDemodulator demod;
    // The ring, histogram, demodulator and devices are declared before the session, so they are
    // destroyed after it.
    CliReceiveDevices devices(demod, *ring, histogram, station.config().dataRate());
    fax::FaxSession session(station.config(), station.folder(), devices, clock, station.log(), sink,
                            {.text = text.get(), .printer = nullptr, .commands = commands.get()});
    fax::FaxStation& fax = session.station();
    // The picture folder and inline saving are set before open() and selectRow().
    fax.setPictureFolder(pictureFolder);
    fax.setSaveInline(true);
    session.open();
    session.selectRow(mode, {.soundcard = true,
                             .ptc = false,
                             .fourteenBit = false,
                             .autoLpm = std::nullopt,
                             .synchronizeClock = false,
                             .saveEveryPicture = true,
                             .enhanced = enhanced});
    // Only selections after this point produce lpm events.
    sink.started();
    if (startNow)
        fax.startButton();
    // Every callback moves the station clock to the input position, for example startMs + 1500
    // after 1.5 s of audio, and then ticks the session. It always returns true, so only the end of
    // the input or a signal stops the drive.
    const auto drive = driveReceiver(input, demod, *ring, realtime, [&](std::int64_t elapsedMs) {
        sink.setElapsedMs(elapsedMs);
        clock.set(startMs + elapsedMs);
        session.tick();
        return true;
    });
    // endOfInput comes before close, so a picture still in progress when the input ends gets its
    // end-of-input handling before the session closes.
    session.endOfInput();
    session.close();
    return {fax.picturesSaved(), fax.lastSavedFile(), drive.samples, drive};
}

namespace {

int decodeFaxCommand(std::vector<std::string>& args, CommonOptions& opts)
{
    const std::string who = speakerFor(opts, "tellur32-cli decode fax");
    std::string modeOption, out, clockText;
    takeOption(args, "--fax-mode", modeOption);
    takeOption(args, "--out", out);
    std::optional<std::int64_t> clockStart;
    // A --clock that cannot be parsed is a usage error, refused before the station is opened.
    if (takeOption(args, "--clock", clockText)) {
        clockStart = parseStationClock(clockText);
        if (!clockStart) {
            std::fprintf(stderr, "tellur32-cli decode fax: --clock wants YYYY-MM-DDTHH:MM[:SS], not '%s'\n",
                         clockText.c_str());
            return kExitUsage;
        }
    }
    const bool startNow = takeFlag(args, "--start-now");
    AudioInputOptions in;
    takeAudioInputOptions(args, in);
    if (in.listDevices)
        return listAudioDevices();
    refuseUnknownOptions(args, "decode fax");
    // IN is needed only when neither a device nor a channel input supplies the audio.
    if (in.device.empty() && !opts.channelInput) {
        if (args.size() != 1) {
            std::fprintf(stderr, "Usage: tellur32-cli decode fax [options] IN\n");
            return kExitUsage;
        }
        in.source = args[0];
    }
    CliStation station(opts);
    // For an unknown mode this throws after printing the name.
    const std::size_t row = faxModeRowFromOption(station.config(), modeOption);
    std::string error;
    auto input = openAudioInput(in, opts, error);
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", who.c_str(), error.c_str());
        return kExitFailed;
    }
    // A relative --out is made absolute; the default is the station's folder for the last FAX
    // received.
    const auto folder =
        out.empty() ? station.folderPath(StationFolder::FaxLastReceived) : std::filesystem::absolute(out);
    const auto r = decodeFax(station, opts, *input, row, startNow, folder, in.realtime, clockStart, in.enhanced);
    // When a signal stopped the input, the exit status comes from exitStatusAfter, whatever was
    // saved.
    if (r.drive.signal != 0)
        return exitStatusAfter(r.drive, kExitOk);
    if (r.pictures == 0) {
        std::fprintf(stderr, "%s: no FAX picture found\n", who.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

// Refuses pictures that need more than kMaxTransmitLines lines, returning -1 with the reason in
// error. Otherwise it returns the sample count from transmitToFile, which has the transmitter
// write all its tones into the generator.
std::int64_t encodeFaxToWave(signal::TransmitSession& session, std::string_view file,
                             const fax::FaxTransmitSettings& settings, const storage::TDI8Bitmap& picture,
                             TextMaskRenderer* text, const std::filesystem::path& out, std::string& error)
{
    fax::FaxTransmitter tx(settings, picture, text);
    if (tx.pictureLines() > fax::kMaxTransmitLines) {
        error = "picture too large: " + std::to_string(picture.width()) + " x " + std::to_string(picture.height()) +
                " pixels give " + std::to_string(tx.pictureLines()) + " lines, at most " +
                std::to_string(fax::kMaxTransmitLines);
        return -1;
    }
    return session.transmitToFile(
        file, settings.mode.name.view(), out, [&tx](signal::ToneGenerator& gen) { tx.writeAll(gen); }, error);
}

fax::FaxTransmitSettings faxTransmitSettings(const StationConfig& config, std::size_t row)
{
    const auto mode = fax::readFaxModeRow(config, row);
    // The mode's own LPM is used, with false as the last argument.
    return fax::faxTransmitSettings(config, mode, mode.lpm, false); // the file holds what the soundcard would play
}

namespace {

int encodeFaxCommand(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string modeOption, callSign;
    takeOption(args, "--fax-mode", modeOption);
    const bool haveCall = takeOption(args, "--callsign", callSign);
    refuseUnknownOptions(args, "encode fax");
    if (args.size() != 2) {
        std::fprintf(stderr, "Usage: tellur32-cli encode fax [options] PICTURE OUT.wav\n");
        return kExitUsage;
    }
    // Writing the WAV over the picture being read is refused before the station is opened.
    if (outputIsAnInput("encode fax", args[1], {args[0]}))
        return kExitFailed;
    CliStation station(opts);
    const std::size_t row = faxModeRowFromOption(station.config(), modeOption);
    auto settings = faxTransmitSettings(station.config(), row);
    // --callsign replaces the configured call sign before the check below, so it can make up for a
    // missing one.
    if (haveCall)
        settings.callSign = callSign;
    if (!signal::callSignUsable(settings.callSign)) {
        std::fprintf(stderr, "tellur32-cli encode fax: Please enter your Callsign in the configuration window "
                             "first. (or give --callsign)\n");
        return kExitFailed;
    }
    storage::TDI8Bitmap picture;
    std::string damage;
    // A picture that could be read but was damaged is reported, and encoding goes on with it.
    if (!storage::readPicture(args[0], picture, &damage)) {
        std::fprintf(stderr, "tellur32-cli encode fax: cannot read picture %s\n", args[0].c_str());
        return kExitFailed;
    }
    if (!damage.empty())
        sayDamagedFile("encode fax", args[0] + ": " + damage, opts.json);
    std::unique_ptr<platform::QtTextMaskRenderer> text;
    if (platform::ensureGuiApplication())
        text = std::make_unique<platform::QtTextMaskRenderer>();
    // Unlike the demo, this transmission is recorded in the station's log.
    signal::TransmitSession session(station.log());
    std::string error;
    const std::int64_t samples = encodeFaxToWave(session, args[0], settings, picture, text.get(), args[1], error);
    if (samples < 0) {
        std::fprintf(stderr, "tellur32-cli encode fax: %s\n", error.c_str());
        return kExitFailed;
    }
    // The seconds are the sample count divided by the soundcard rate.
    if (opts.json)
        emitJson("encoded", {{"mode", jsonString(settings.mode.name.str())},
                             {"file", jsonString(std::filesystem::absolute(args[1]).string())},
                             {"seconds", std::to_string(double(samples) / signal::kSoundcardRate)}});
    else if (!opts.quiet)
        std::fprintf(stderr, "%s: %.1f s of FAX audio in mode %s\n", args[1].c_str(),
                     double(samples) / signal::kSoundcardRate, settings.mode.name.str().c_str());
    return kExitOk;
}

// Registers "decode fax" with its help text.
const CliCommand
    kDecodeFax("decode fax", "FAX reception from a recording or live audio",
               "Usage: tellur32-cli decode fax [options] IN\n\n"
               "Receives FAX pictures as the FAX-RX window does with its Auto button down: start and stop\n"
               "detection, phasing, automatic LPM. Pictures are saved as the save thread does (mode folder,\n"
               "file name template, pruning).\n\n"
               "  IN                 audio file (any libsndfile format) or - for raw s16le on standard input\n"
               "  --fax-mode NAME|ROW  FAX mode row (default: the configuration's current row)\n"
               "  --start-now        start a picture at once, as the Start button does\n"
               "  --out DIR          save below DIR instead of the FAX picture folder\n"
               "  --clock YYYY-MM-DDTHH:MM[:SS]  station time at the start of the input (default: now)\n"
               "  --rate N           sample rate of standard input (default 11025)\n"
               "  --realtime         pace the input at its real rate\n"
               "  --device NAME      capture from an audio device instead (--list-devices lists them)\n"
               "  --enhanced       the enhanced receiver: starts from either start convention or the phasing\n"
               "                   lines, measures phase and slant and corrects the slant, aligns APT lines\n"
               "                   to sync A; --specified the standard one (default: the configuration's\n"
               "                   \"Enhanced reception\")\n"
               "  --home DIR, --config NAME, --json, -q  as for every command\n\n"
               "JSON events (state, lpm, header, found, picture, error) carry \"t\", their position in the input in\n"
               "seconds. Exit status 1 when no picture was saved.\n",
               decodeFaxCommand);

// Registers "encode fax" with its help text.
const CliCommand
    kEncodeFax("encode fax", "transmits a picture as FAX audio into a WAV file",
               "Usage: tellur32-cli encode fax [options] PICTURE OUT.wav\n\n"
               "Start tone, phasing, a header with the call sign, the picture scaled to the line and the stop\n"
               "tone, as the FAX transmitter sends them, at 11025 samples/s.\n\n"
               "  --fax-mode NAME|ROW  FAX mode row (default: the configuration's current row)\n"
               "  --callsign CALL    call sign for the header (default: the configuration's)\n"
               "  --home DIR, --config NAME, --json, -q  as for every command\n",
               encodeFaxCommand);

} // namespace
} // namespace tellur::cli
