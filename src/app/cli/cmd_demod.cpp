// tellur32-cli demod DEMOD IN OUT: one soundcard demodulator, ring items to a file.
#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "core/demodulator_table.h"
#include "core/durable_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tellur::cli {
namespace {

int runDemod(std::vector<std::string>& args, CommonOptions& opts)
{
    AudioInputOptions in;
    // The audio options are taken first, so --list-devices answers before any other argument is
    // checked.
    takeAudioInputOptions(args, in);
    if (in.listDevices)
        return listAudioDevices();
    std::string centre;
    bool haveCentre = takeOption(args, "--center", centre);
    bool reverse = takeFlag(args, "--reverse");
    bool afc = takeFlag(args, "--afc");
    std::string baud;
    const bool haveBaud = takeOption(args, "--baud", baud);
    refuseUnknownOptions(args, "demod");
    // Captured input needs DEMOD OUT, while file input needs DEMOD IN OUT; in both cases OUT is
    // the last argument.
    std::size_t need = in.device.empty() ? 3 : 2;
    if (args.size() != need) {
        std::fprintf(stderr, "Usage: tellur32-cli demod DEMOD IN OUT   (see --help)\n");
        return kExitUsage;
    }
    signal::SoundcardDemodulator demod;
    demod.setEnhanced(in.enhanced.value_or(false));
    const DemodRow* row = findDemod(args[0]);
    // A table entry that does not receive is refused just like an unknown name.
    if (!row || !row->receives()) {
        std::fprintf(stderr, "tellur32-cli demod: unknown demodulator '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    demod.select(args[0]);
    // The level statistics start at the default data rate, because no station configuration is
    // read here.
    demod.restartLevelStatistics(signal::kDefaultDataRate);
    if (haveCentre) {
        try {
            // stoi reports bad text as invalid_argument or out_of_range, and both are logic_error.
            // It reads leading digits, so "1500Hz" is taken as 1500.
            demod.setCenterFrequency(std::stoi(centre));
        } catch (const std::logic_error&) {
            std::fprintf(stderr, "tellur32-cli demod: --center needs a frequency in Hz\n");
            return kExitUsage;
        }
    }
    if (haveBaud) {
        try {
            demod.setBaudRate(std::stod(baud));
        } catch (const std::logic_error&) {
            std::fprintf(stderr, "tellur32-cli demod: --baud needs a speed in baud\n");
            return kExitUsage;
        }
    }
    // Inversion is always set and is false without --reverse; AFC is only ever switched on.
    demod.setInvert(reverse);
    if (afc)
        demod.setAfc(true);

    if (in.device.empty())
        in.source = args[1];
    const std::string& outPath = args.back();
    // Only file input is checked against the output; a device cannot clash with it.
    if (in.device.empty() && outputIsAnInput("demod", outPath, {in.source}))
        return kExitFailed;
    std::string error;
    auto input = AudioInput::open(in, error);
    if (!input) {
        std::fprintf(stderr, "tellur32-cli demod: %s\n", error.c_str());
        return kExitFailed;
    }
    // A file is written beside and renamed into place, so a failure never leaves half a file
    // under the name; a FIFO or a device is written as it is.
    const bool viaTemp = outPath != "-" && replaceableByRename(outPath);
    const std::filesystem::path tmp = viaTemp ? uniqueTempPath(outPath) : std::filesystem::path(outPath);
    // "x" opens exclusively, so the open fails rather than write into an existing temporary file.
    std::FILE* out = outPath == "-" ? stdout : std::fopen(tmp.c_str(), viaTemp ? "wbx" : "wb");
    if (!out) {
        std::fprintf(stderr, "tellur32-cli demod: cannot write %s\n", outPath.c_str());
        return kExitFailed;
    }
    auto ring = std::make_unique<SampleRing>();
    std::int64_t items = 0;
    bool writeFailed = false;
    // On each callback the ring is drained from its read index up to a write snapshot. Each 16-bit
    // item becomes two bytes, low byte first, so 0x1234 is written as 0x34 0x12.
    auto result = driveReceiver(*input, demod, *ring, in.realtime, [&](std::int64_t) {
        std::int32_t w = ring->writeSnapshot();
        std::vector<unsigned char> bytes;
        // ringIndex wraps r + 1 back into the ring.
        for (std::int32_t r = ring->readIndex(); r != w; r = ringIndex(r + 1)) {
            std::uint16_t v = ring->at(r);
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        }
        // The read index is moved to the snapshot, so the next callback starts where this one
        // stopped.
        ring->setReadIndex(w);
        items += static_cast<std::int64_t>(bytes.size() / 2);
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            writeFailed = true;
            // Returning false stops driveReceiver after a short write.
            return false;
        }
        return true;
    });
    // Standard output is flushed and not closed; a file is closed, and a failed close counts as a
    // write failure.
    bool closeFailed = out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0;
    // After any failure the temporary file is removed; otherwise it replaces OUT, and a failed
    // replace is reported like a failed close.
    if (viaTemp) {
        std::error_code ec;
        if (writeFailed || closeFailed)
            std::filesystem::remove(tmp, ec);
        else
            closeFailed = !replaceWithTempFile(tmp, outPath);
    }
    if (writeFailed || closeFailed) {
        std::fprintf(stderr, "tellur32-cli demod: writing %s failed\n", outPath.c_str());
        return kExitFailed;
    }
    // The summary reports the input samples read and the 16-bit items written.
    if (opts.json)
        emitJson("demod", {{"demod", jsonString(args[0])},
                           {"samples", std::to_string(result.samples)},
                           {"items", std::to_string(items)}});
    else if (!opts.quiet)
        std::fprintf(stderr, "%s: %lld samples, %lld items\n", args[0].c_str(), static_cast<long long>(result.samples),
                     static_cast<long long>(items));
    return kExitOk;
}

const CliCommand
    kDemod("demod", "runs one soundcard demodulator and writes its ring items",
           "Usage: tellur32-cli demod DEMOD IN OUT\n"
           "       tellur32-cli demod DEMOD --device NAME OUT\n"
           "       tellur32-cli demod --list-devices\n\n"
           "Runs the soundcard demodulator DEMOD (FMFAX, AMFAX, AMPLLFAX, SSTV, RTTY_85, RTTY_170,\n"
           "RTTY_450, RTTY_NAVTEX, RTTY_850) over IN and writes the items it appends to the sample ring\n"
           "to OUT as unsigned 16-bit little-endian values (OUT '-' is standard output).\n\n"
           "IN is any sound file libsndfile reads (first channel, resampled to 11025 S/s), or '-' for raw\n"
           "signed 16-bit little-endian mono on standard input.\n\n"
           "Options:\n"
           "  --rate N         sample rate of raw standard input (default 11025)\n"
           "  --device NAME    capture from an audio input device instead of IN (\"Auto\": the default)\n"
           "  --list-devices   list the audio input devices\n"
           "  --realtime       pace the input at its real rate\n"
           "  --center HZ      demodulator centre frequency (default: the demodulator's own)\n"
           "  --reverse        RTTY: invert the decisions\n"
           "  --afc            RTTY: automatic frequency correction\n"
           "  --enhanced       RTTY: the enhanced routine, whose items are soft decisions (128 undecided,\n"
           "                   below mark, above space; 128 while its squelch is closed)\n"
           "  --specified      the standard routines (the default here)\n"
           "  --baud N         RTTY with --enhanced: the speed its filters are matched to\n",
           runDemod);

} // namespace
} // namespace tellur::cli
