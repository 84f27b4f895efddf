// decode sstv / encode sstv: SSTV reception with mode detection from recordings or live audio,
// and SSTV transmission of a picture into a WAV file, with the station's own engine.
#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "app/cli/cli_receive_devices.h"
#include "app/cli/cli_station.h"
#include "app/cli/sstv_cli.h"
#include "core/station_time.h"
#include "platform/command_starter.h"
#include "platform/qt_text_mask.h"
#include "signal/demodulators.h"
#include "signal/transmit_session.h"
#include "sstv/picture_fit.h"
#include "sstv/sstv_session.h"
#include "sstv/sstv_transmitter.h"
#include "storage/picture_files.h"
#include "storage/rgb_picture.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tellur::cli {
namespace {

// Reports what the station does with the pictures.
class DecodeSink final : public sstv::SstvStationSink {
public:
    // json selects machine-readable events on standard output. quiet silences only the plain-text
    // progress lines.
    DecodeSink(bool json, bool quiet) : m_json(json), m_quiet(quiet) {}

    // Called when reception of a picture begins, with the mode's row. JSON gets the mode's short
    // name from receiveMode, while text output shows modeDisplayText.
    void pictureStarted(int row) override
    {
        const std::string name(sstv::receiveMode(row).name);
        if (m_json)
            emitJson("sstv-mode", {{"mode", jsonString(name)}});
        else if (!m_quiet)
            std::fprintf(stderr, "SSTV: %s\n", sstv::modeDisplayText(row).c_str());
    }

    // rows is the number of lines that arrived, which can be fewer than the mode has when a
    // picture was cut short and still kept.
    void pictureStored(const std::filesystem::path& file, int row, int rows) override
    {
        const std::string name(sstv::receiveMode(row).name);
        if (m_json)
            emitJson(
                "picture",
                {{"mode", jsonString(name)}, {"file", jsonString(file.string())}, {"lines", std::to_string(rows)}});
        else if (!m_quiet)
            std::fprintf(stderr, "SSTV: %s saved (%d rows)\n", file.string().c_str(), rows);
    }

    // This error always reaches standard error, even with --json or --quiet. JSON gets an error
    // event as well, so scripts see it either way.
    void pictureNotStored(const std::filesystem::path& folder) override
    {
        if (m_json)
            emitJson("error", {{"text", jsonString("cannot write into " + folder.string())}});
        std::fprintf(stderr, "tellur32-cli decode sstv: cannot write into %s\n", folder.string().c_str());
    }

private:
    bool m_json;
    bool m_quiet;
};

// Audio-input options are taken first, then --out, --clock and the flags. refuseUnknownOptions
// then rejects whatever option remains, so only the positional IN can be left.
int decodeSstv(std::vector<std::string>& args, CommonOptions& opts)
{
    const std::string who = speakerFor(opts, "tellur32-cli decode sstv");
    AudioInputOptions in;
    takeAudioInputOptions(args, in);
    if (in.listDevices)
        return listAudioDevices();
    std::string outDir, clockText;
    const bool haveOut = takeOption(args, "--out", outDir);
    std::optional<std::int64_t> clockStart;
    if (takeOption(args, "--clock", clockText)) {
        clockStart = parseStationClock(clockText);
        if (!clockStart) {
            std::fprintf(stderr, "tellur32-cli decode sstv: --clock wants YYYY-MM-DDTHH:MM[:SS], not '%s'\n",
                         clockText.c_str());
            return kExitUsage;
        }
    }
    const bool qrm = takeFlag(args, "--qrm");
    const bool stamp = takeFlag(args, "--timestamp");
    refuseUnknownOptions(args, "decode sstv");
    // One positional IN is needed unless --device or channel input supplies the audio. In that
    // case any positional argument is a usage error.
    const std::size_t need = in.device.empty() && !opts.channelInput ? 1 : 0;
    if (args.size() != need) {
        std::fprintf(stderr, "Usage: tellur32-cli decode sstv [--out DIR] [--qrm] [--timestamp] IN   (see --help)\n");
        return kExitUsage;
    }
    if (need == 1)
        in.source = args[0];

    CliStation station(opts);
    sstv::SstvStationSettings settings = sstv::sstvStationSettings(station.config(), station.folder());
    settings.rx.interfaceType = sstv::kInterfaceSoundcard; // the CLI demodulates audio itself
    // --qrm can only switch QRM mode on. A configuration that already has it on keeps it.
    settings.rx.qrmMode = settings.rx.qrmMode || qrm;
    settings.timestamp = stamp;
    // --enhanced or --specified overrides the configuration's choice. Without either, the
    // configured receiver is used.
    settings.rx.enhanced = in.enhanced.value_or(settings.rx.enhanced);
    // --out only redirects where pictures land for this run. The argument given to open below is
    // false exactly when --out was given.
    if (haveOut)
        settings.catalog.lastReceivedFolder = outDir;

    std::string error;
    auto input = openAudioInput(in, opts, error);
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", who.c_str(), error.c_str());
        return kExitFailed;
    }

    // Picture start times follow the input: the decode's start (or --clock) plus the input time so far.
    const auto& system = SystemWallClock::instance();
    const std::int64_t nowMs = system.utcMillis();
    // --clock is written in station time. When the configuration uses local time, the current UTC
    // offset in minutes is subtracted to reach UTC milliseconds. For example, an offset of 120
    // turns a --clock of 12:00 into 10:00 UTC. The offset used is the one in force now, not the
    // one at the --clock date.
    const int offset = settings.localTime ? system.utcOffsetMinutes(nowMs) : 0;
    const std::int64_t startMs = clockStart ? *clockStart - std::int64_t(offset) * 60000 : nowMs;
    // The session reads time only from this clock. The drive loop below sets it to the start plus
    // the input's elapsed time, so a recording decoded faster than real time still stamps pictures
    // with the times they were received.
    FixedWallClock clock(startMs, offset);

    signal::SoundcardDemodulator demod;
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    // Bundles the demodulator, sample ring and level histogram at the configured data rate into
    // the devices the SSTV session receives from.
    CliReceiveDevices devices(demod, *ring, histogram, station.config().dataRate());
    DecodeSink sink(opts.json, opts.quiet);
    std::unique_ptr<platform::QtTextMaskRenderer> text;
    // A text renderer is made only for --timestamp and only when a GUI application can be ensured.
    // Otherwise the session gets a null renderer.
    if (stamp && platform::ensureGuiApplication())
        text = std::make_unique<platform::QtTextMaskRenderer>();
    platform::QtCommandStarter commands;
    sstv::SstvSession session(station.config(), settings, devices, clock, station.log(), &sink, &commands, nullptr, {},
                              text.get());
    session.open(!haveOut);
    sstv::SstvStation& sstvStation = session.station();

    // driveReceiver feeds the input through the demodulator into the ring and calls back with the
    // milliseconds of input consumed so far. Setting the clock before tick lets the session see
    // the time of the audio it is about to process. Returning true keeps the drive going.
    const auto drive = driveReceiver(*input, demod, *ring, in.realtime, [&](std::int64_t ms) {
        clock.set(startMs + ms);
        session.tick();
        return true;
    });
    // As the Stop button: what arrived is kept when it is enough.
    if (drive.signal != 0 && sstvStation.receiver().receiving())
        sstvStation.receiver().stopPicture();
    // endOfInput comes while the session is still open so it can finish the picture in progress.
    // catalogSaved is read only after close.
    session.endOfInput();
    session.close();
    const bool catalogSaved = session.catalogSaved();
    if (!catalogSaved)
        std::fprintf(stderr, "%s: the catalog could not be written; the previous one is kept\n", who.c_str());
    // Nothing saved is a failure for a script, as for every decode.
    if (sstvStation.storedPictures() == 0 && sstvStation.failedPictures() == 0) {
        std::fprintf(stderr, "%s: no SSTV picture found\n", who.c_str());
        return exitStatusAfter(drive, kExitFailed);
    }
    if (!opts.quiet && !opts.json)
        std::fprintf(stderr, "SSTV: %d picture(s) saved\n", sstvStation.storedPictures());
    // Any picture that could not be written, or a catalog that was not saved, makes the exit
    // status 1 even when other pictures were stored.
    return exitStatusAfter(drive, sstvStation.failedPictures() > 0 || !catalogSaved ? kExitFailed : kExitOk);
}

} // namespace

// Builds the picture at the mode's size. The loaded picture is fitted below the header band that
// headerBandRows reserves for the identification choice, then the call sign or user header is
// stamped on. The user header file is chosen by the mode's column count in the MasksPalettes
// folder. stamp.userHeader points at the local userHeader only while this function runs. Stamping
// needs a GUI application for its text renderer, and without one the picture is returned
// unstamped. row must be a valid index into kSstvModes, which is not checked here.
storage::RgbPicture sstvTransmitPicture(CliStation& station, int row, const storage::RgbPicture& loaded,
                                        const std::string& callSign)
{
    const StationConfig& config = station.config();
    const auto& mode = sstv::kSstvModes[static_cast<std::size_t>(row)];
    sstv::IdentificationStamp stamp = sstv::identificationStamp(config);
    stamp.callSign = callSign;
    const bool sizeToFit = config.flag(cfg::kSstvSizeToFit);
    storage::RgbPicture picture(mode.columns, mode.rows);
    sstv::fitPicture(loaded, picture, sizeToFit, sstv::headerBandRows(sizeToFit, stamp.choice, false));
    storage::RgbPicture userHeader;
    if (stamp.choice == sstv::IdentificationChoice::UserHeader) {
        if (userHeader.load(sstv::userHeaderFile(station.folderPath(StationFolder::MasksPalettes), mode.columns)))
            stamp.userHeader = &userHeader;
    }
    if (stamp.choice != sstv::IdentificationChoice::NoCallSign && platform::ensureGuiApplication()) {
        platform::QtTextMaskRenderer renderer;
        sstv::stampIdentification(picture, stamp, renderer);
    }
    return picture;
}

// Generates the whole code stream for the mode, picture and settings first. The generator lambda
// then only appends those codes, and it captures them by reference, so they must outlive
// transmitToFile. The file argument is passed on alongside the mode's name. The result is the
// number of samples written, or a negative value with error filled in.
std::int64_t encodeSstvToWave(signal::TransmitSession& session, std::string_view file, int row,
                              const storage::RgbPicture& picture, const sstv::SstvTxSettings& settings,
                              const std::filesystem::path& out, std::string& error)
{
    const auto codes = sstv::SstvCodeStream(row, picture, settings).allCodes();
    return session.transmitToFile(
        file, sstv::kSstvModes[static_cast<std::size_t>(row)].name, out,
        [&codes](signal::ToneGenerator& gen) { gen.appendCodes(codes); }, error);
}

namespace {

// Options are taken before the arity check. That leaves exactly PICTURE and OUT.wav, and
// refuseUnknownOptions rejects any other option.
int encodeSstv(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string modeText, callOption;
    const bool haveMode = takeOption(args, "--sstv-mode", modeText);
    const bool haveCall = takeOption(args, "--callsign", callOption);
    const bool with1750 = takeFlag(args, "--1750");
    refuseUnknownOptions(args, "encode sstv");
    if (args.size() != 2) {
        std::fprintf(stderr, "Usage: tellur32-cli encode sstv [--sstv-mode NAME|ROW] PICTURE OUT.wav   (see --help)\n");
        return kExitUsage;
    }
    // Refuses an output path that is one of the inputs, so the WAV cannot overwrite the picture it
    // is made from.
    if (outputIsAnInput("encode sstv", args[1], {args[0]}))
        return kExitFailed;
    CliStation station(opts);
    const StationConfig& config = station.config();
    // The configured transmit mode is normalised first. --sstv-mode replaces it with whatever
    // findMode accepts, a name or a row. Either way pictureTransmitRow gives the row that is
    // actually sent.
    int row = sstv::normaliseTxModeIndex(config.u8(cfg::kSstvTransmitMode));
    if (haveMode) {
        auto found = sstv::findMode(modeText);
        if (!found) {
            std::fprintf(stderr, "tellur32-cli encode sstv: unknown --sstv-mode '%s'\n", modeText.c_str());
            return kExitUsage;
        }
        row = *found;
    }
    row = sstv::pictureTransmitRow(row);

    sstv::SstvTxSettings settings = sstv::transmitSettings(config, sstv::kInterfaceSoundcard);
    if (haveCall)
        settings.callSign = callOption;
    settings.with1750 = with1750;
    // The check comes after --callsign is applied, so a call sign on the command line makes up for
    // an unusable configured one.
    if (!signal::callSignUsable(settings.callSign)) {
        std::fprintf(stderr,
                     "tellur32-cli encode sstv: Please enter your Callsign in the configuration window first.\n");
        return kExitFailed;
    }

    storage::RgbPicture loaded;
    std::string damage;
    // A picture that reads with damage is still sent. The damage text is only reported.
    if (!storage::readPicture(args[0], loaded, &damage)) {
        std::fprintf(stderr, "tellur32-cli encode sstv: cannot read picture %s\n", args[0].c_str());
        return kExitFailed;
    }
    if (!damage.empty())
        sayDamagedFile("encode sstv", args[0] + ": " + damage, opts.json);
    const auto& mode = sstv::kSstvModes[static_cast<std::size_t>(row)];
    const storage::RgbPicture picture = sstvTransmitPicture(station, row, loaded, settings.callSign);
    signal::TransmitSession session(station.log());
    std::string error;
    const std::int64_t samples = encodeSstvToWave(session, args[0], row, picture, settings, args[1], error);
    if (samples < 0) {
        std::fprintf(stderr, "tellur32-cli encode sstv: %s\n", error.c_str());
        return kExitFailed;
    }
    // seconds is the sample count over kSoundcardRate. At the 11025 S/s that the help names,
    // 1,102,500 samples give 100.0 s.
    if (opts.json)
        emitJson("encoded", {{"mode", jsonString(std::string(mode.name))},
                             {"file", jsonString(args[1])},
                             {"seconds", std::to_string(double(samples) / signal::kSoundcardRate)}});
    else if (!opts.quiet)
        std::fprintf(stderr, "SSTV: %s, %s, %.1f s\n", std::string(mode.name).c_str(), args[1].c_str(),
                     double(samples) / signal::kSoundcardRate);
    return kExitOk;
}

// Pairs the name "decode sstv" with its summary, the --help text and decodeSstv.
const CliCommand
    kDecodeSstv("decode sstv", "SSTV reception with mode detection from a recording or live audio",
                "Usage: tellur32-cli decode sstv [options] IN\n\n"
                "Receives SSTV pictures: the mode is recognised from the line timing, every picture of which\n"
                "more than the configured percentage arrived is stored as the \"Last Received\" page names it\n"
                "(\"yyyymmdd hhnn <mode>.<format>\") in the SSTV-Lastreceived folder.\n\n"
                "  --out DIR       store the pictures in DIR instead\n"
                "  --qrm           QRM mode: missing syncs never end a picture\n"
                "  --timestamp     draw the date/time stamp into received pictures\n"
                "  --clock T       the station time at the start of the input (YYYY-MM-DDTHH:MM[:SS])\n"
                "  --enhanced      enhanced reception: VIS code, syncs found in noise, late starts filled\n"
                "                  in from the ring (default: the configuration's \"Enhanced reception\")\n"
                "  --specified     the standard receiver whatever the configuration says\n"
                "  --rate N        sample rate of raw input on standard input (default 11025)\n"
                "  --device NAME   capture from an audio device (--list-devices lists them)\n"
                "  --realtime      pace the input at its real rate\n"
                "  --json          events: sstv-mode, picture, error, each with \"t\", its position in the input\n\n"
                "Exit status 1 when no picture was saved.\n",
                decodeSstv);

// Pairs the name "encode sstv" with its summary, the --help text and encodeSstv.
const CliCommand
    kEncodeSstv("encode sstv", "transmits a picture as SSTV audio into a WAV file",
                "Usage: tellur32-cli encode sstv [options] PICTURE OUT.wav\n\n"
                "Sends a picture as the SSTV transmitter would (identification header, warble, VIS code,\n"
                "lines, trailer with the CW identification when configured) into an 11025 S/s WAV file.\n"
                "The picture is fitted to the mode's size as the catalog fits it: letterboxed, or with\n"
                "\"Stretch or crop pictures to match transmit aspect ratio\" stretched when its aspect ratio\n"
                "is within 0.8..1.2 of the mode's and cropped otherwise, below a 16-row band kept for the\n"
                "identification header.\n\n"
                "  --sstv-mode NAME|ROW  transmit mode (default: the configured transmit mode)\n"
                "  --callsign CALL       call sign instead of the configured one\n"
                "  --1750                two seconds of 1750 Hz before the picture\n",
                encodeSstv);

} // namespace
} // namespace tellur::cli
