// The sensitivity table: the signal-to-noise ratio (white noise, measured in 3 kHz) at which the
// specified and the enhanced decoders reach their marks on the channel simulator, over several
// noise seeds. `./tellur sensitivity` runs the whole sweep and writes docs/sensitivity.md;
// `--probe KIND --snr DB` measures one point for a quick look.
#include "sim/reception_runs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tellur;
using namespace tellur::sim;

namespace {

struct Options {
    int seeds = 5;
    std::string out;
    std::string only;
    std::string probe;
    double snr = 0;
    double offsetHz = 0;
    double clockPpm = 0;
};

Channel channel(const Options& o, double snr, unsigned seed)
{
    Channel ch;
    ch.snrDb = snr;
    ch.seed = seed;
    ch.offsetHz = o.offsetHz;
    ch.clockPpm = o.clockPpm;
    return ch;
}

constexpr double kRttyBaud = 45.45;
constexpr int kRttyShift = 170;
constexpr std::size_t kRttyChars = 600;
constexpr std::size_t kNavtexChars = 400;

// Character error rate over all seeds at one SNR (total errors over total characters).
double rttyCer(const Options& o, double snr, bool enhanced)
{
    double errors = 0, chars = 0;
    for (int s = 0; s < o.seeds; ++s) {
        const std::string text = trafficText(kRttyChars, 100 + static_cast<unsigned>(s));
        const TextRun run = rttyRun(text, kRttyBaud, kRttyShift, channel(o, snr, 1000 + static_cast<unsigned>(s)), enhanced);
        errors += characterErrorRate(text, withoutLineBreaks(run.text)) * double(text.size()) / 100.0;
        chars += double(text.size());
    }
    return 100.0 * errors / chars;
}

struct NavtexPoint {
    double cer;
    int headers; // seeds whose "ZCZC" header was found
};

NavtexPoint navtexPoint(const Options& o, double snr, bool enhanced)
{
    double errors = 0, chars = 0;
    int headers = 0;
    for (int s = 0; s < o.seeds; ++s) {
        const std::string body = trafficText(kNavtexChars, 200 + static_cast<unsigned>(s));
        const TextRun run = navtexRun(body, channel(o, snr, 2000 + static_cast<unsigned>(s)), enhanced);
        errors += characterErrorRate(body, withoutLineBreaks(run.text)) * double(body.size()) / 100.0;
        chars += double(body.size());
        headers += run.headerFound ? 1 : 0;
    }
    return {100.0 * errors / chars, headers};
}

const storage::RgbPicture& sstvPicture()
{
    static const storage::RgbPicture pic = sstvTestPicture(340, 256);
    return pic;
}

struct SstvPoint {
    double ncc;          // mean over the seeds (0 for a picture that never came)
    int firstLineStarts; // seeds whose picture started at its first line
};

SstvPoint sstvPoint(const Options& o, double snr, bool enhanced)
{
    double total = 0;
    int first = 0;
    for (int s = 0; s < o.seeds; ++s) {
        const SstvRun run =
            sstvRun(sstv::kMartin1Row, sstvPicture(), channel(o, snr, 3000 + static_cast<unsigned>(s)), enhanced);
        if (!run.picture)
            continue;
        total += ncc(*run.picture, sstvPicture());
        first += startOffsetRows(*run.picture) == 0 ? 1 : 0;
    }
    return {total / o.seeds, first};
}

// Characters printed per minute of noise alone at the level of a -6 dB signal.
double noiseCharsPerMinute(bool enhanced, double minutes)
{
    Channel ch;
    ch.snrDb = -6;
    ch.seed = 4242;
    const TextRun run = receiveText(noiseOnly(minutes * 60.0, ch), rttyDemod(kRttyShift), rttyRow(kRttyBaud, kRttyShift),
                                    enhanced);
    return double(withoutLineBreaks(run.text).size()) / minutes;
}

// The lowest SNR of the grid from which every point upward meets the mark, interpolated with the
// point below it; nullopt when even the highest fails.
std::optional<double> threshold(const std::vector<double>& snrs, const std::vector<double>& values,
                                const std::function<bool(double)>& good, double mark)
{
    std::size_t i = snrs.size();
    while (i > 0 && good(values[i - 1]))
        --i;
    if (i == snrs.size())
        return std::nullopt;
    if (i == 0)
        return snrs[0];
    const double a = values[i - 1], b = values[i];
    const double t = (a - b) != 0 ? (a - mark) / (a - b) : 1.0;
    return snrs[i - 1] + std::clamp(t, 0.0, 1.0) * (snrs[i] - snrs[i - 1]);
}

std::string db(std::optional<double> v)
{
    if (!v)
        return "not reached";
    char b[32];
    std::snprintf(b, sizeof b, "%+.1f dB", *v);
    return b;
}

std::vector<double> grid(double from, double to, double step)
{
    std::vector<double> g;
    for (double x = from; x <= to + 1e-9; x += step)
        g.push_back(x);
    return g;
}

int probe(const Options& o)
{
    for (bool enhanced : {false, true}) {
        const char* which = enhanced ? "enhanced " : "specified";
        if (o.probe == "rtty") {
            std::printf("%s RTTY   %+.1f dB  CER %.2f %%\n", which, o.snr, rttyCer(o, o.snr, enhanced));
        } else if (o.probe == "navtex") {
            const auto p = navtexPoint(o, o.snr, enhanced);
            std::printf("%s NAVTEX %+.1f dB  CER %.2f %%  headers %d/%d\n", which, o.snr, p.cer, p.headers, o.seeds);
        } else if (o.probe == "sstv") {
            const auto p = sstvPoint(o, o.snr, enhanced);
            std::printf("%s SSTV   %+.1f dB  NCC %.3f  first line %d/%d\n", which, o.snr, p.ncc, p.firstLineStarts, o.seeds);
        } else if (o.probe == "noise") {
            std::printf("%s RTTY noise: %.1f characters per minute\n", which, noiseCharsPerMinute(enhanced, 5));
        } else {
            std::fprintf(stderr, "unknown probe %s\n", o.probe.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}

struct Row {
    std::string mode, measure, specified, enhanced;
};

int sweep(const Options& o)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<Row> rows;
    std::ostringstream detail;
    auto want = [&](const char* k) { return o.only.empty() || o.only == k; };
    auto fmt = [](const char* f, double v) {
        char b[32];
        std::snprintf(b, sizeof b, f, v);
        return std::string(b);
    };

    if (want("rtty")) {
        const auto snrs = grid(-12, 2, 0.5);
        std::vector<double> plain, enhanced;
        detail << "\n### RTTY 45.45 Bd / 170 Hz: character errors (%)\n\n| SNR | specified | enhanced |\n|---|---|---|\n";
        for (double s : snrs) {
            plain.push_back(rttyCer(o, s, false));
            enhanced.push_back(rttyCer(o, s, true));
            detail << "| " << fmt("%+.1f dB", s) << " | " << fmt("%.2f", plain.back()) << " | " << fmt("%.2f", enhanced.back())
                   << " |\n";
            std::fprintf(stderr, "rtty %+.1f dB: %.2f %% / %.2f %%\n", s, plain.back(), enhanced.back());
        }
        auto good = [](double v) { return v <= 3.0; };
        rows.push_back({"RTTY 45.45 Bd / 170 Hz", "SNR for 3 % character errors", db(threshold(snrs, plain, good, 3.0)),
                        db(threshold(snrs, enhanced, good, 3.0))});
        rows.push_back({"RTTY 45.45 Bd / 170 Hz", "characters printed per minute of noise alone",
                        fmt("%.1f", noiseCharsPerMinute(false, 10)), fmt("%.1f", noiseCharsPerMinute(true, 10))});
    }
    if (want("navtex")) {
        const auto snrs = grid(-12, 2, 0.5);
        std::vector<double> plain, enhanced, plainHeaders, enhancedHeaders;
        detail << "\n### NAVTEX: character errors (%) and \"ZCZC\" headers found\n\n"
                  "| SNR | specified | enhanced | headers specified | headers enhanced |\n|---|---|---|---|---|\n";
        for (double s : snrs) {
            const auto a = navtexPoint(o, s, false), b = navtexPoint(o, s, true);
            plain.push_back(a.cer);
            enhanced.push_back(b.cer);
            plainHeaders.push_back(a.headers);
            enhancedHeaders.push_back(b.headers);
            detail << "| " << fmt("%+.1f dB", s) << " | " << fmt("%.2f", a.cer) << " | " << fmt("%.2f", b.cer) << " | "
                   << a.headers << "/" << o.seeds << " | " << b.headers << "/" << o.seeds << " |\n";
            std::fprintf(stderr, "navtex %+.1f dB: %.2f %% / %.2f %%, headers %d / %d\n", s, a.cer, b.cer, a.headers,
                         b.headers);
        }
        auto good = [](double v) { return v <= 3.0; };
        const double all = o.seeds;
        auto found = [all](double v) { return v >= all; };
        rows.push_back({"NAVTEX", "SNR for 3 % character errors", db(threshold(snrs, plain, good, 3.0)),
                        db(threshold(snrs, enhanced, good, 3.0))});
        rows.push_back({"NAVTEX", "SNR from which the \"ZCZC\" header is found on every seed",
                        db(threshold(snrs, plainHeaders, found, all - 0.5)), db(threshold(snrs, enhancedHeaders, found, all - 0.5))});
    }
    if (want("sstv")) {
        const auto snrs = grid(-2, 14, 1);
        std::vector<double> plain, enhanced, plainFirst, enhancedFirst;
        detail << "\n### SSTV Martin 1: picture NCC and pictures starting at their first line\n\n"
                  "| SNR | specified | enhanced | first line specified | first line enhanced |\n|---|---|---|---|---|\n";
        for (double s : snrs) {
            const auto a = sstvPoint(o, s, false), b = sstvPoint(o, s, true);
            plain.push_back(a.ncc);
            enhanced.push_back(b.ncc);
            plainFirst.push_back(a.firstLineStarts);
            enhancedFirst.push_back(b.firstLineStarts);
            detail << "| " << fmt("%+.1f dB", s) << " | " << fmt("%.3f", a.ncc) << " | " << fmt("%.3f", b.ncc) << " | "
                   << a.firstLineStarts << "/" << o.seeds << " | " << b.firstLineStarts << "/" << o.seeds << " |\n";
            std::fprintf(stderr, "sstv %+.1f dB: %.3f / %.3f, first line %d / %d\n", s, a.ncc, b.ncc,
                         a.firstLineStarts, b.firstLineStarts);
        }
        auto good = [](double v) { return v >= 0.9; };
        const double all = o.seeds;
        auto first = [all](double v) { return v >= all; };
        rows.push_back({"SSTV Martin 1", "SNR for picture NCC 0.9", db(threshold(snrs, plain, good, 0.9)),
                        db(threshold(snrs, enhanced, good, 0.9))});
        rows.push_back({"SSTV Martin 1", "SNR from which every picture starts at its first line",
                        db(threshold(snrs, plainFirst, first, all - 0.5)), db(threshold(snrs, enhancedFirst, first, all - 0.5))});
    }

    std::ostringstream md;
    md << "# Sensitivity\n\n"
          "Measured by `./tellur sensitivity` on the channel simulator (`tests/sim/channel_simulator.h`): the\n"
          "program's own transmitters (SSTV) and the test generators (RTTY, NAVTEX) make the signal, white\n"
          "Gaussian noise is added at the given signal-to-noise ratio measured in a 3 kHz bandwidth";
    if (o.offsetHz != 0 || o.clockPpm != 0)
        md << fmt(", the signal arrives %+.0f Hz off", o.offsetHz) << fmt(" and the sound card's clock is %+.0f ppm fast", o.clockPpm);
    md << ",\nand the audio goes through the soundcard demodulator and the receiver exactly as in the receive\n"
          "windows and `tellur32-cli decode`. Every point is the result over "
       << o.seeds
       << " noise seeds. \"Specified\" is\nthe decoder with the \"Enhanced reception\" switch off (the default), \"enhanced\" with it on.\n\n"
          "| Mode | Measure | Specified | Enhanced |\n|---|---|---|---|\n";
    for (const Row& r : rows)
        md << "| " << r.mode << " | " << r.measure << " | " << r.specified << " | " << r.enhanced << " |\n";
    md << "\nRTTY: " << kRttyChars << " characters of traffic text at 45.45 baud, 170 Hz shift, 1.5 stop bits. NAVTEX: a message of\n"
       << kNavtexChars
       << " characters after 10 s of phasing. SSTV: a Martin 1 picture with its VIS code; NCC is the\n"
          "normalised cross-correlation of the received picture with the sent one (0 when no picture came).\n"
       << detail.str();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "sweep took %.0f s\n", seconds);
    if (o.out.empty()) {
        std::fputs(md.str().c_str(), stdout);
        return 0;
    }
    std::ofstream f(o.out);
    f << md.str();
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::fputs(md.str().c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seeds")
            o.seeds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--out")
            o.out = next();
        else if (a == "--only")
            o.only = next();
        else if (a == "--probe")
            o.probe = next();
        else if (a == "--snr")
            o.snr = std::atof(next().c_str());
        else if (a == "--offset")
            o.offsetHz = std::atof(next().c_str());
        else if (a == "--clock-ppm")
            o.clockPpm = std::atof(next().c_str());
        else {
            std::fprintf(stderr,
                         "usage: tellur-sensitivity [--out FILE] [--seeds N] [--only rtty|navtex|sstv]\n"
                         "                          [--offset HZ] [--clock-ppm PPM]\n"
                         "       tellur-sensitivity --probe rtty|navtex|sstv|noise --snr DB [--seeds N]\n");
            return 2;
        }
    }
    return o.probe.empty() ? sweep(o) : probe(o);
}
