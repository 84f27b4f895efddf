// The sensitivity table: the signal-to-noise ratio (measured in 3 kHz) from which the specified
// and the enhanced decoders reach their marks, on white noise and on fading HF channels, for the
// program's own signals and for signals made outside this project. `./tellur sensitivity` runs
// the sweep and writes docs/sensitivity.md; `--only`, `--quick` and `--probe` run parts of it.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tellur;
using namespace tellur::sim;

namespace {

// Parsed command-line settings. main applies `--quick` only after every argument is read, so it
// lowers `seeds`, `stepDb` and `noiseMinutes` no matter where the flag stands, but an explicit
// `--seeds` still wins.
struct Options {
    // Receptions per SNR point. Seed s also picks the channel seed 1000 + s, and for own text rows
    // it picks the text.
    int seeds = 5;
    // Threads handed to `parallel`, the calling thread included, so 1 runs everything on the main
    // thread.
    int jobs = 2;
    bool quick = false;
    double stepDb = 0.5;      // resolution of the threshold search
    double noiseMinutes = 20; // for the rows of noise alone
    // Empty means no file is written during the sweep; the finished table still goes to stdout.
    std::string out;
    // Row keys to keep (`rtty`, `navtex`, `sstv`, `fax`, `apt`); empty keeps them all.
    std::vector<std::string> only;
    // Non-empty selects probe mode instead of the sweep, and the value becomes the one `only` key.
    std::string probe;
    // Used by probe alone: the single SNR at which every seed is received.
    double snr = 0;
    std::string channel = "awgn"; // of a probe: awgn, moderate or poor
    bool channelGiven = false;    // a sweep of that channel alone, without the noise-alone rows
    std::string row;              // of a probe: only rows whose mode or source holds this
    std::string decoder;          // of a probe: "specified" or "enhanced" alone
};

// What one reception reached.
struct Reception {
    // The defaults are the values for nothing received. Each receive function overwrites only the
    // fields that its own marks and summary read.
    double cer = 100;    // character errors, per cent
    bool header = false; // NAVTEX "ZCZC" header
    double ncc = 0;      // picture against the sent one; 0 without a picture
    // The -1 matters in `summary`: it takes the maximum of `late` from 0, so a seed without a
    // picture adds no lost lines.
    int late = -1;       // lines the picture started late; -1: no picture
    // Defaults to true, so only the FAX receive path, which sets it, can fail the start mark.
    bool started = true; // FAX: the picture began by itself
    int slantPx = 0;     // FAX: the line start's drift over the picture
};

// A mark over all seeds of one point.
struct Mark {
    // Printed in the table's Measure column.
    std::string what;
    // Judged on the whole set of seed receptions at one SNR, not on one reception.
    std::function<bool(const std::vector<Reception>&)> met;
};

// With `fading` empty the channel is white noise alone. `sweep` ranks tasks by `fading->spreadHz`,
// and `Task` holds a copy of the whole kind.
struct ChannelKind {
    const char* name;
    std::optional<Fading> fading;
};
// The three channel kinds. `sweep` and `channelKind` match them by name pointer or by address.
const ChannelKind kAwgn{"AWGN", std::nullopt}, kModerate{"moderate fading", kModerateFading},
    kPoor{"poor fading", kPoorFading};

// One row source of the table: a signal, how it is received, the marks it is judged by.
struct Signal {
    std::string key;    // for --only
    std::string mode;   // the table's first column
    std::string source; // "own" or the outside file
    // Built once per seed and then cached by `runTask`, so it should give the same audio for the
    // same seed.
    std::function<std::vector<std::int16_t>(unsigned seed)> audio;
    // Gets the seed as well, so own rows can rebuild the text they sent for that seed.
    std::function<Reception(const std::vector<std::int16_t>&, bool enhanced, unsigned seed)> receive;
    std::vector<Mark> marks;
    // Variant rows (off tune, clock offset) narrow this list to AWGN alone.
    std::vector<ChannelKind> channels{kAwgn, kModerate, kPoor};
    double offsetHz = 0, clockPpm = 0;
    // Bounds of the bisection. A mark that is unmet at `highDb` is reported as not reached, and
    // one already met at `lowDb` as below it.
    double lowDb = -14, highDb = 20;
    // When set, `channelFor` passes the audio's measured rms to the channel instead of leaving the
    // channel's default level.
    bool fileLevel = false; // heard at the recording's own level (the APT squelch reads it), not 2000 rms
};

// ---- text ----

double cer(const std::string& sent, const std::string& received)
{
    // Both texts are normalised first, so case and blank differences do not count as errors.
    return characterErrorRate(normalisedText(sent), normalisedText(received));
}

Mark cerMark()
{
    // The mean over seeds must be at most 3 %. For example, seed CERs of 1, 2 and 7 give a mean of
    // 3.33 and fail, though two seeds pass. `main` keeps seeds at 1 or more, so the division never
    // sees zero.
    return {"SNR for 3 % character errors", [](const std::vector<Reception>& r) {
                double sum = 0;
                for (const auto& x : r)
                    sum += x.cer;
                return sum / double(r.size()) <= 3.0;
            }};
}

Mark headerMark()
{
    // One seed without the header fails the whole point.
    return {"SNR from which the \"ZCZC\" header is found on every seed", [](const std::vector<Reception>& r) {
                return std::all_of(r.begin(), r.end(), [](const Reception& x) { return x.header; });
            }};
}

// Takes the record by value and retunes the copy, so the shared defaults from
// `rttyRow`/`navtexRow` stay unchanged.
text::RttyModeRecord rowAt(text::RttyModeRecord row, int centreHz, bool reverse)
{
    row.centerHz = centreHz;
    row.reverse = reverse ? 1 : 0;
    return row;
}

// Both lambdas call `trafficText(600, 100 + seed)`, so the expected text for a seed is exactly the
// one its audio carried.
Signal ownRtty(double baud, int shift)
{
    Signal s;
    s.key = "rtty";
    char mode[64];
    std::snprintf(mode, sizeof mode, "RTTY %.2f Bd / %d Hz", baud, shift);
    s.mode = mode;
    s.source = "own";
    s.audio = [=](unsigned seed) { return rttyAudio(trafficText(600, 100 + seed), baud, shift); };
    s.receive = [=](const std::vector<std::int16_t>& a, bool enhanced, unsigned seed) {
        Reception r;
        r.cer =
            cer(trafficText(600, 100 + seed), receiveText(a, rttyDemod(shift), rttyRow(baud, shift), enhanced).text);
        return r;
    };
    s.marks = {cerMark()};
    return s;
}

// Every seed hears the same recording; the seeds differ only in the channel's noise and fading.
Signal outsideRtty(const std::string& mode, const std::string& file, double baud, int shift, int centreHz, bool reverse,
                   const std::string& textFile = "rtty/text_bulletin.txt")
{
    Signal s;
    s.key = "rtty";
    s.mode = mode;
    s.source = "outside `" + file + "`";
    s.audio = [=](unsigned) { return outsideAudio(file); };
    // Read once, when the row is built, and captured by value, not re-read for each reception.
    const std::string expected = outsideText(textFile);
    s.receive = [=](const std::vector<std::int16_t>& a, bool enhanced, unsigned) {
        Reception r;
        r.cer = cer(expected,
                    receiveText(a, rttyDemod(shift), rowAt(rttyRow(baud, shift), centreHz, reverse), enhanced).text);
        return r;
    };
    s.marks = {cerMark()};
    return s;
}

// Own NAVTEX audio is a FEC item stream from the test generator, keyed on `kRttyCentreHz` with a
// 170 Hz shift. Its text uses a different seed base (200) from RTTY's.
Signal ownNavtex()
{
    Signal s;
    s.key = "navtex";
    s.mode = "NAVTEX";
    s.source = "own";
    s.audio = [](unsigned seed) {
        text::testgen::FecOptions opt;
        opt.phasingPairs = 72;
        opt.itemsPerBit = kSampleRate / 100.0;
        opt.leadBits = 20;
        return text::testgen::fskAudio(text::testgen::fecItems(navtexMessage(trafficText(400, 200 + seed)), opt),
                                       kRttyCentreHz, 170);
    };
    s.receive = [](const std::vector<std::int16_t>& a, bool enhanced, unsigned seed) {
        // `headerFound` comes from the same run that produced the text, so both marks come from
        // one reception.
        const TextRun run = receiveText(a, DemodType::RttyNavtex, navtexRow(), enhanced);
        Reception r;
        r.cer = cer(trafficText(400, 200 + seed), run.text);
        r.header = run.headerFound;
        return r;
    };
    s.marks = {cerMark(), headerMark()};
    return s;
}

Signal outsideNavtex()
{
    Signal s;
    s.key = "navtex";
    s.mode = "NAVTEX";
    s.source = "outside `navtex/navtex_pydigi_1700hz.flac`";
    // The outside NAVTEX row is received with its row record moved to 1700 Hz, normal polarity.
    s.audio = [](unsigned) { return outsideAudio("navtex/navtex_pydigi_1700hz.flac"); };
    const std::string expected = outsideText("navtex/navtex_pydigi.expected.txt");
    s.receive = [=](const std::vector<std::int16_t>& a, bool enhanced, unsigned) {
        const TextRun run = receiveText(a, DemodType::RttyNavtex, rowAt(navtexRow(), 1700, false), enhanced);
        Reception r;
        r.cer = cer(expected, run.text);
        r.header = run.headerFound;
        return r;
    };
    s.marks = {cerMark(), headerMark()};
    return s;
}

// ---- SSTV ----

Mark nccMark(double mark = 0.9)
{
    // The mark value goes into the Measure text with one decimal, for example "SNR for picture NCC
    // 0.9".
    char what[64];
    std::snprintf(what, sizeof what, "SNR for picture NCC %.1f", mark);
    // A missing picture counts as NCC 0 and drags the mean down. Seeds at 0.95, 0.95 and 0 give a
    // mean of 0.63 and fail the 0.9 mark.
    return {what, [mark](const std::vector<Reception>& r) {
                double sum = 0;
                for (const auto& x : r)
                    sum += x.ncc;
                return sum / double(r.size()) >= mark;
            }};
}

Mark firstLineMark()
{
    // Needs `late == 0` on every seed, so a seed with no picture (-1) or a late start fails the
    // point.
    return {"SNR from which every picture starts at its first line", [](const std::vector<Reception>& r) {
                return std::all_of(r.begin(), r.end(), [](const Reception& x) { return x.late == 0; });
            }};
}

Signal ownSstv(int row)
{
    // `row` indexes `kSstvModes`, and the entry gives the mode's name and the test picture's size.
    const auto& m = sstv::kSstvModes[std::size_t(row)];
    Signal s;
    s.key = "sstv";
    s.mode = "SSTV " + std::string(m.name);
    s.source = "own";
    // The picture is built once and held by a shared pointer that both lambdas capture, so every
    // seed and every copy of this Signal compare against one picture.
    const auto picture = std::make_shared<storage::RgbPicture>(sstvTestPicture(m.columns, m.rows));
    s.audio = [=](unsigned) { return sstvAudio(row, *picture); };
    s.receive = [=](const std::vector<std::int16_t>& a, bool enhanced, unsigned) {
        const SstvRun run = receiveSstv(a, enhanced);
        Reception r;
        // Without a picture the Reception keeps ncc 0 and late -1.
        if (run.picture) {
            r.ncc = ncc(*run.picture, *picture);
            r.late = startOffsetRows(*run.picture);
        }
        return r;
    };
    s.marks = {nccMark(), firstLineMark()};
    s.lowDb = -4;
    return s;
}

Signal outsideSstv(const std::string& name, const std::string& file, const std::string& expectedPicture)
{
    Signal s;
    s.key = "sstv";
    s.mode = "SSTV " + name;
    s.source = "outside `" + file + "`";
    s.audio = [=](unsigned) { return outsideAudio(file); };
    // Own rows score with `ncc`/`startOffsetRows`. Outside rows compare against a reference
    // picture file with `pictureNcc`/`linesLate`.
    const auto expected = std::make_shared<storage::RgbPicture>(outsidePicture(expectedPicture));
    s.receive = [=](const std::vector<std::int16_t>& a, bool enhanced, unsigned) {
        const SstvRun run = receiveSstv(a, enhanced);
        Reception r;
        if (run.picture) {
            r.ncc = pictureNcc(*run.picture, *expected);
            r.late = linesLate(*run.picture, *expected);
        }
        return r;
    };
    s.marks = {nccMark(), firstLineMark()};
    s.lowDb = -4;
    return s;
}

// ---- FAX and APT ----

Mark faxNccMark()
{
    // Reuses the test of `nccMark(0.8)` and only replaces the wording.
    return {"SNR for picture NCC 0.8 at 4 grey levels", nccMark(0.8).met};
}

Mark faxStartMark()
{
    return {"SNR from which every picture starts by itself", [](const std::vector<Reception>& r) {
                return std::all_of(r.begin(), r.end(), [](const Reception& x) { return x.started; });
            }};
}

// A FAX receiver that does not start by itself on a signal is measured again with Start pressed
// as the audio begins: the picture's quality is still worth knowing.
Reception faxReception(const std::vector<std::int16_t>& audio, const fax::FaxModeRecord& mode,
                       const storage::RgbPicture& expected, bool fourLevels, bool enhanced)
{
    // First pass has the false argument, which `faxReception`'s comment and the start mark treat
    // as Start not pressed.
    FaxRun run = receiveFax(audio, mode, false, enhanced);
    Reception r;
    // `started` is taken from this first pass, so the start mark judges the self-start even when
    // the picture is scored from the second pass.
    r.started = run.started;
    if (!run.started)
        run = receiveFax(audio, mode, true, enhanced);
    const FaxScore score = faxScore(run.rows, expected);
    // FAX rows score at four grey levels (`ncc4`), APT on the full grey (`ncc`).
    r.ncc = fourLevels ? score.ncc4 : score.ncc;
    // An empty picture gives -1; otherwise a negative `late` from the score is clamped to 0.
    r.late = run.rows.empty() ? -1 : std::max(0, score.late);
    r.slantPx = score.slantPx;
    return r;
}

// A row of the FAX receiver, specified and enhanced. APT is scored on the grey, FAX at 4 grey
// levels.
Signal faxSignal(const char* key, const char* mode, std::string source,
                 std::function<std::vector<std::int16_t>(unsigned)> audio, storage::RgbPicture expected,
                 const fax::FaxModeRecord& row, bool fourLevels, Mark ncc)
{
    Signal s;
    s.key = key;
    s.mode = mode;
    s.source = std::move(source);
    s.audio = std::move(audio);
    // The expected picture is moved into shared storage that every copy of the receive lambda
    // shares.
    const auto sent = std::make_shared<storage::RgbPicture>(std::move(expected));
    // `row` is captured by reference, so the record must outlive the Signal; the callers pass
    // entries of `kDefaultFaxModes`.
    s.receive = [sent, &row, fourLevels](const std::vector<std::int16_t>& a, bool enhanced, unsigned) {
        return faxReception(a, row, *sent, fourLevels, enhanced);
    };
    // The NCC mark comes first and the start mark second, which fixes their column order in the
    // table.
    s.marks = {std::move(ncc), faxStartMark()};
    s.lowDb = -10;
    return s;
}

Signal ownFax()
{
    // The chart is built once; each seed renders the same chart to audio again, so the seeds
    // differ only in the channel.
    const auto chart = std::make_shared<storage::TDI8Bitmap>(faxtest::makeChart(1810, 300));
    return faxSignal(
        "fax", "FAX 120 LPM, IOC 576", "own (a chart, 1810 x 300)", [chart](unsigned) { return faxAudio(*chart); },
        faxSentPicture(*chart), fax::kDefaultFaxModes[0], true, faxNccMark());
}

Signal outsideFax()
{
    return faxSignal(
        "fax", "FAX 120 LPM, IOC 576", "outside `fax/fax_pydigi_testcard.flac`",
        [](unsigned) { return outsideAudio("fax/fax_pydigi_testcard.flac"); },
        outsidePicture("pictures/faxtestcard_1809x300.png"), fax::kDefaultFaxModes[0], true, faxNccMark());
}

Signal outsideApt()
{
    Signal s = faxSignal(
        "apt", "APT (FAX receiver, \"NOAA N-S\")", "outside `apt/apt_encse_synthetic.flac`",
        [](unsigned) { return outsideAudio("apt/apt_encse_synthetic.flac"); },
        outsidePicture("apt/apt_encse_raster_2080x300.png"), fax::kDefaultFaxModes[3], false, nccMark(0.7));
    // APT is heard at the recording's own level rather than rescaled (see `channelFor`).
    s.fileLevel = true;
    return s;
}

// Builds the rows in table order, keeping only the keys asked for. Each own row is followed by its
// outside counterpart.
std::vector<Signal> signals(const Options& o)
{
    std::vector<Signal> all;
    auto want = [&](const char* key) {
        return o.only.empty() || std::find(o.only.begin(), o.only.end(), key) != o.only.end();
    };
    if (want("rtty")) {
        all.push_back(ownRtty(45.45, 170));
        all.push_back(outsideRtty("RTTY 45.45 Bd / 170 Hz", "rtty/rtty2_45_170.flac", 45.45, 170, 1360, true));
        all.push_back(ownRtty(50, 450));
        all.push_back(outsideRtty("RTTY 50.00 Bd / 450 Hz", "rtty/rtty2_50_450.flac", 50, 450, 1400, true));
        all.push_back(ownRtty(75, 850));
        all.push_back(outsideRtty("RTTY 75.00 Bd / 850 Hz", "rtty/rtty2_75_850.flac", 75, 850, 1400, true));
        // The variant rows copy a base row and change only its name, one channel parameter and its
        // channel list.
        Signal mistuned = ownRtty(45.45, 170);
        mistuned.mode += ", 40 Hz off tune";
        mistuned.offsetHz = 40;
        mistuned.channels = {kAwgn};
        all.push_back(mistuned);
        Signal tune = outsideRtty("RTTY 45.45 Bd / 170 Hz, 40 Hz off tune", "rtty/rtty2_45_170_tune+40.flac", 45.45,
                                  170, 1360, true);
        tune.channels = {kAwgn};
        all.push_back(tune);
        Signal clock = ownRtty(45.45, 170);
        clock.mode += ", clock 300 ppm off";
        clock.clockPpm = 300;
        clock.channels = {kAwgn};
        all.push_back(clock);
        Signal clockOut = outsideRtty("RTTY 45.45 Bd / 170 Hz, clock 300 ppm off",
                                      "rtty/rtty2_45_170_clock+300ppm.flac", 45.45, 170, 1360, true);
        clockOut.channels = {kAwgn};
        all.push_back(clockOut);
    }
    if (want("navtex")) {
        all.push_back(ownNavtex());
        all.push_back(outsideNavtex());
    }
    if (want("sstv")) {
        // `row` is an index into `kSstvModes`, as `ownSstv` uses it.
        struct S {
            int row;
            const char* name;
            const char* file;
            const char* picture;
        };
        for (const S& x :
             {S{sstv::kMartin1Row, "Martin 1", "sstv/sstv_martin1_testcard.flac", "pictures/testcard_320x256.png"},
              S{sstv::kRobot36Row, "Robot 36", "sstv/sstv_robot36_testcard.flac", "pictures/testcard_320x240.png"},
              S{17, "PD 120", "sstv/sstv_pd120_testcard.flac", "pictures/testcard_640x496.png"},
              S{3, "Scottie 1", "sstv/sstv_scottie1_testcard.flac", "pictures/testcard_320x256.png"}}) {
            all.push_back(ownSstv(x.row));
            all.push_back(outsideSstv(x.name, x.file, x.picture));
        }
        Signal clock = ownSstv(sstv::kMartin1Row);
        clock.mode += ", clock 300 ppm off";
        clock.clockPpm = 300;
        clock.channels = {kAwgn};
        all.push_back(clock);
        Signal clockOut = outsideSstv("Martin 1, clock 300 ppm off", "sstv/sstv_martin1_testcard_clock+300ppm.flac",
                                      "pictures/testcard_320x256.png");
        clockOut.channels = {kAwgn};
        all.push_back(clockOut);
    }
    if (want("fax")) {
        all.push_back(ownFax());
        all.push_back(outsideFax());
    }
    if (want("apt"))
        all.push_back(outsideApt());
    return all;
}

// Any value other than "moderate" or "poor", a misspelling included, falls back to AWGN.
const ChannelKind& channelKind(const Options& o)
{
    return o.channel == "moderate" ? kModerate : o.channel == "poor" ? kPoor : kAwgn;
}

// ---- the search ----

struct Task {
    // Points into the vector that `sweep` owns, which must stay unchanged while tasks run.
    const Signal* signal;
    ChannelKind channel;
    bool enhanced;
    // Index 0 holds the clean-signal summary (empty on fading channels) and marks follow from
    // index 1, so there are marks + 1 entries. `markdown` relies on this layout.
    std::vector<std::string> results; // one per mark
    std::string detail;               // the points measured
};

// The root of the mean square. Samples {3, -4} give sqrt(25 / 2) ≈ 3.54, and empty audio gives 0
// instead of dividing by zero.
double rmsOf(const std::vector<std::int16_t>& audio)
{
    double p = 0;
    for (std::int16_t v : audio)
        p += double(v) * v;
    return std::sqrt(p / double(std::max<std::size_t>(audio.size(), 1)));
}

// The channel seed is 1000 + seed, the range that `describe` prints. Offset and clock error come
// from the Signal, fading from the kind.
Channel channelFor(const Signal& s, const ChannelKind& k, double snr, unsigned seed,
                   const std::vector<std::int16_t>& audio)
{
    Channel ch;
    if (s.fileLevel)
        ch.rms = rmsOf(audio);
    ch.snrDb = snr;
    ch.seed = 1000 + seed;
    ch.fading = k.fading;
    ch.offsetHz = s.offsetHz;
    ch.clockPpm = s.clockPpm;
    return ch;
}

// Always signed with one decimal: 3.5 gives "+3.5 dB", -0.5 gives "-0.5 dB".
std::string db(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%+.1f dB", v);
    return b;
}

// Serves as a key in `runTask`'s cache like any SNR, and it is filtered out of the listed points.
constexpr double kCleanDb = 99; // no noise

// What the receptions of the clean signal reached, in a few words.
std::string summary(const Signal& s, const std::vector<Reception>& r)
{
    // The format is chosen by key, and keys other than rtty, navtex and sstv (fax, apt) take the
    // FAX wording.
    double cerSum = 0, nccSum = 0;
    int headers = 0, first = 0, started = 0, lost = 0, slant = 0;
    for (const auto& x : r) {
        cerSum += x.cer;
        nccSum += x.ncc;
        headers += x.header;
        first += x.late == 0;
        started += x.started;
        // Lost lines are the worst seed's count, and slant is the largest magnitude over the
        // seeds.
        lost = std::max(lost, x.late);
        slant = std::max(slant, std::abs(x.slantPx));
    }
    const double n = double(r.size());
    char b[200];
    if (s.key == "rtty")
        std::snprintf(b, sizeof b, "CER %.1f %%", cerSum / n);
    else if (s.key == "navtex")
        std::snprintf(b, sizeof b, "CER %.1f %%, header %d/%d", cerSum / n, headers, int(n));
    else if (s.key == "sstv")
        std::snprintf(b, sizeof b, "NCC %.2f, first line %d/%d", nccSum / n, first, int(n));
    else
        std::snprintf(b, sizeof b, "%s, %d lines lost, slant %d px, NCC %.2f",
                      started == int(n) ? "starts by itself"
                      : started == 0    ? "does not start by itself"
                                        : "starts sometimes",
                      lost, slant, nccSum / n);
    return b;
}

// The lowest SNR (to the step) from which the mark is met, by bisection between the signal's
// bounds: the marks only get easier with more signal.
void runTask(Task& t, const Options& o)
{
    // Caches receptions by exact SNR. The clean point, the bounds and the midpoints, rounded to
    // step multiples, all reuse earlier points across marks.
    std::map<double, std::vector<Reception>> seen;
    // Each seed's clean audio is generated on first need and reused at every SNR and mark of this
    // task.
    std::vector<std::vector<std::int16_t>> clean(static_cast<std::size_t>(o.seeds));
    auto at = [&](double snr) -> const std::vector<Reception>& {
        auto it = seen.find(snr);
        if (it != seen.end())
            return it->second;
        std::vector<Reception> r;
        for (int s = 0; s < o.seeds; ++s) {
            auto& audio = clean[std::size_t(s)];
            if (audio.empty())
                audio = t.signal->audio(unsigned(s));
            r.push_back(t.signal->receive(passChannel(audio, channelFor(*t.signal, t.channel, snr, unsigned(s), audio)),
                                          t.enhanced, unsigned(s)));
        }
        // Returns a reference into the map; `std::map` keeps element references valid across later
        // insertions.
        return seen.emplace(snr, std::move(r)).first->second;
    };
    // Fading tasks push an empty string so that marks still start at index 1.
    t.results.push_back(t.channel.fading ? std::string() : summary(*t.signal, at(kCleanDb)));
    for (const Mark& m : t.signal->marks) {
        double lo = t.signal->lowDb, hi = t.signal->highDb;
        if (!m.met(at(hi))) {
            t.results.push_back("not reached at " + db(hi));
            continue;
        }
        // Both bound checks come before the search, which assumes the mark is met at `hi` and not
        // at `lo`.
        if (m.met(at(lo))) {
            t.results.push_back("below " + db(lo));
            continue;
        }
        // Invariant: met at `hi`, not at `lo`. With bounds -14..20 and step 0.5 the first mid is
        // 3; if the mark is met there, hi becomes 3 and the next mid is -5.5. The 1e-9 absorbs
        // rounding error in the gap.
        while (hi - lo > o.stepDb + 1e-9) {
            // Rounding to the step grid can land on a bound when that bound is off the grid, so
            // the break ends the search.
            const double mid = std::round((lo + hi) / 2 / o.stepDb) * o.stepDb;
            if (mid <= lo || mid >= hi)
                break;
            (m.met(at(mid)) ? hi : lo) = mid;
        }
        // `hi` is the lowest SNR measured where the mark held, within one step of the true
        // threshold.
        t.results.push_back(db(hi));
    }
    std::ostringstream d;
    // The map iterates in rising SNR, so the points are listed from weakest to strongest.
    for (const auto& [snr, r] : seen) {
        double c = 0, n = 0;
        int headers = 0, first = 0, started = 0;
        for (const auto& x : r) {
            c += x.cer;
            n += x.ncc;
            headers += x.header;
            first += x.late == 0;
            started += x.started;
        }
        char b[160];
        if (snr >= kCleanDb)
            continue;
        if (t.signal->key == "sstv")
            std::snprintf(b, sizeof b, "%s: NCC %.3f, first line %d/%d", db(snr).c_str(), n / double(r.size()), first,
                          int(r.size()));
        else if (t.signal->key == "navtex")
            std::snprintf(b, sizeof b, "%s: CER %.2f %%, header %d/%d", db(snr).c_str(), c / double(r.size()), headers,
                          int(r.size()));
        else if (t.signal->key == "fax" || t.signal->key == "apt")
            std::snprintf(b, sizeof b, "%s: NCC %.3f, started by itself %d/%d", db(snr).c_str(), n / double(r.size()),
                          started, int(r.size()));
        else
            std::snprintf(b, sizeof b, "%s: CER %.2f %%", db(snr).c_str(), c / double(r.size()));
        // `tellp` is 0 only before the first point, so "; " goes between points only.
        d << (d.tellp() > 0 ? "; " : "") << b;
    }
    t.detail = d.str();
}

// Runs fn(i) for i in 0..count-1 on jobs threads, in order of i as far as the threads allow.
void parallel(std::size_t count, int jobs, const std::function<void(std::size_t)>& fn)
{
    // Each worker takes the next unclaimed index from the shared counter. The calling thread works
    // too, so `jobs` threads run in all; `fn` must tolerate concurrent calls with different i.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < count;)
            fn(i);
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j)
        threads.emplace_back(worker);
    worker();
    for (auto& t : threads)
        t.join();
}

// ---- noise alone ----

struct NoiseRow {
    std::string mode, measure;
    std::function<double(bool enhanced, double minutes)> run;
};

Channel noiseChannel()
{
    Channel ch;
    // The seed is fixed at 4242, so every row and both decoders hear the same noise; the table
    // prints this seed.
    ch.snrDb = -6; // the level a -6 dB signal's noise has
    ch.seed = 4242;
    return ch;
}

// The rows mirror the sweep's keys, but there is no APT row.
std::vector<NoiseRow> noiseRows(const Options& o)
{
    std::vector<NoiseRow> rows;
    auto want = [&](const char* key) {
        return o.only.empty() || std::find(o.only.begin(), o.only.end(), key) != o.only.end();
    };
    if (want("rtty"))
        rows.push_back(
            {"RTTY 45.45 Bd / 170 Hz", "characters printed per minute of noise alone", [](bool e, double min) {
                 const auto run =
                     receiveText(noiseOnly(min * 60, noiseChannel()), rttyDemod(170), rttyRow(45.45, 170), e);
                 // Line breaks are stripped before counting, so only printed characters per minute
                 // remain.
                 return double(withoutLineBreaks(run.text).size()) / min;
             }});
    if (want("navtex"))
        rows.push_back({"NAVTEX", "characters printed per minute of noise alone", [](bool e, double min) {
                            const auto run =
                                receiveText(noiseOnly(min * 60, noiseChannel()), DemodType::RttyNavtex, navtexRow(), e);
                            return double(withoutLineBreaks(run.text).size()) / min;
                        }});
    if (want("sstv"))
        rows.push_back({"SSTV", "pictures started per hour of noise alone", [](bool e, double min) {
                            // Starts per hour = starts × 60 / minutes; 3 starts in 20 minutes give
                            // 9.
                            return receiveSstv(noiseOnly(min * 60, noiseChannel()), e, false).starts * 60.0 / min;
                        }});
    if (want("fax"))
        rows.push_back(
            {"FAX 120 LPM, IOC 576", "pictures started per hour of noise alone", [](bool e, double min) {
                 return receiveFax(noiseOnly(min * 60, noiseChannel()), fax::kDefaultFaxModes[0], false, e).starts *
                        60.0 / min;
             }});
    return rows;
}

// ---- output ----

std::string describe(const Options& o)
{
    // Interpolates the run's seed count and step. With 5 seeds the seed text reads "1000..1004".
    std::ostringstream md;
    md << "# Sensitivity\n\n"
          "Measured by `./tellur sensitivity` (`tools/sensitivity.cpp`) on the channel simulator\n"
          "(`tests/sim/channel_simulator.h`). Each signal goes through the channel, then the soundcard\n"
          "demodulator and the receiver exactly as in the receive windows and `tellur32-cli decode`.\n\n"
          "- **Signals.** \"own\" rows: the program's transmitters (SSTV, FAX) and the test generators\n"
          "  (RTTY, NAVTEX), a different text for each seed, at 2000 rms. \"outside\" rows: the recordings\n"
          "  of `../shared/testdata/outside/`, made by encoders this project did not write (see its README),\n"
          "  scaled to the same level; APT is heard at the recording's own level, as its squelch reads it.\n"
          "- **Channels.** SNR is the signal's mean power over the noise power in 3 kHz. AWGN: white Gaussian\n"
          "  noise. Moderate fading: two independently Rayleigh-faded paths of equal mean power, Gaussian\n"
          "  Doppler spectra of 0.5 Hz spread, 1 ms apart; poor fading: 1 Hz spread, 2 ms apart (the usual\n"
          "  HF conditions of modem tests). The 40 Hz and 300 ppm rows are on AWGN. The noise-alone rows\n"
          "  hear noise at the level of a -6 dB signal.\n"
          "- **Seeds.** Every point is "
       << o.seeds << " receptions with the channel seeds 1000.." << 999 + o.seeds
       << " (noise and fading of each seed are\n  fixed: a run repeats to the sample). A threshold is the lowest SNR, "
          "to "
       << o.stepDb
       << " dB, from which the mark is\n  met, found by bisection between the row's bounds (it assumes that more "
          "signal never hurts;\n  the points measured are listed below the table).\n"
          "- **Decoders.** \"Specified\" is the decoder with the \"Enhanced reception\" switch off (the\n"
          "  default), \"enhanced\" with it on.\n"
          "- **Marks.** Text: the mean character error rate (edit distance over the sent length, upper case,\n"
          "  blanks collapsed) at most 3 %. SSTV: the mean normalised cross-correlation (NCC) of the\n"
          "  received picture with the sent one, scaled to its size, at least 0.9 (0 when no picture came);\n"
          "  \"first line\": every seed's picture starts with the first line sent. FAX (\"HF-Fax\" row) and\n"
          "  APT (\"NOAA N-S\" row): the picture is matched to the sent one at its best cyclic shift and row\n"
          "  offset; FAX NCC is taken at 4 grey levels (mark 0.8), APT NCC on the grey (mark 0.7). A FAX\n"
          "  receiver that does not start by itself is measured with Start pressed as the audio begins;\n"
          "  \"lines lost\" are sent lines missing at the picture's start, \"slant\" how far the line start\n"
          "  moves from the top third to the bottom third of the picture.\n";
    if (o.quick)
        md << "\n**Quick run** (`--quick`): fewer seeds and a coarser search than the published table.\n";
    return md.str();
}

// `measured` tells an unmeasured cell apart from a measured 0.
struct NoiseValue {
    bool measured = false;
    double value = 0;
};

// The Markdown of the table as far as it is measured: written after every point of the sweep,
// so that an interrupted sweep still leaves an honest table.
std::string markdown(const Options& o, const std::vector<Task>& tasks, const std::vector<bool>& finished,
                     const std::vector<NoiseRow>& noise, const std::vector<std::array<NoiseValue, 2>>& noiseValues,
                     bool complete)
{
    const std::string pending = "(not measured yet)";
    std::ostringstream md;
    md << describe(o);
    if (!complete)
        md << "\n**Interrupted sweep**: the rows marked " << pending << " were not reached.\n";
    md << "\n## The table\n\n| Mode | Signal | Channel | Measure | Specified | Enhanced |\n|---|---|---|---|---|---|\n";
    std::ostringstream detail;
    // `sweep` pushes the specified and then the enhanced task for each signal and channel, so i +
    // 1 is the enhanced partner of every specified task i.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        if (t.enhanced)
            continue;
        const std::size_t ei = i + 1;
        const Task& e = tasks[ei];
        auto result = [&](std::size_t task, std::size_t m) {
            return finished[task] ? tasks[task].results[m] : pending;
        };
        // m = 0 is the clean-signal line and m ≥ 1 is mark m - 1, matching `Task::results`.
        for (std::size_t m = 0; m <= t.signal->marks.size(); ++m) {
            if (m == 0 && t.channel.fading)
                continue; // the clean signal once per source
            md << "| " << t.signal->mode << " | " << t.signal->source << " | " << (m == 0 ? "clean" : t.channel.name)
               << " | " << (m == 0 ? std::string("on the clean signal") : t.signal->marks[m - 1].what) << " | "
               << result(i, m) << " | " << result(ei, m) << " |\n";
        }
        // The points are listed only when both decoders' searches are done.
        if (finished[i] && finished[ei])
            detail << "- " << t.signal->mode << ", " << t.signal->source << ", " << t.channel.name << ": "
                   << "specified " << t.detail << "; enhanced " << e.detail << "\n";
    }
    for (std::size_t r = 0; r < noise.size(); ++r) {
        auto value = [&](int which) {
            char b[32];
            std::snprintf(b, sizeof b, "%.1f", noiseValues[r][std::size_t(which)].value);
            return noiseValues[r][std::size_t(which)].measured ? std::string(b) : pending;
        };
        md << "| " << noise[r].mode << " | noise alone, seed 4242 | " << o.noiseMinutes << " min | " << noise[r].measure
           << " | " << value(0) << " | " << value(1) << " |\n";
    }
    md << "\n## The points measured\n\nEach search's points, mean over the seeds.\n\n" << detail.str();
    return md.str();
}

// Builds one task per signal, channel and decoder, runs them with the noise rows on `parallel`,
// and rewrites the output file after each item finishes.
int sweep(const Options& o)
{
    const auto started = std::chrono::steady_clock::now();
    const auto sigs = signals(o);
    std::vector<Task> tasks;
    // With `--channel` only tasks on that kind are kept, compared by name.
    for (const Signal& s : sigs)
        for (const ChannelKind& k : s.channels)
            for (bool e : {false, true})
                if (!o.channelGiven || k.name == channelKind(o).name)
                    tasks.push_back({&s, k, e, {}, {}});
    // White noise first, then the fading channels: a sweep cut short has the headline figures.
    std::vector<std::size_t> order(tasks.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // AWGN ranks 0; fading below 0.75 Hz spread ranks 1 and other fading 2. With the spreads
    // `describe` gives (0.5 and 1 Hz), moderate comes before poor.
    auto rank = [&](std::size_t i) {
        return !tasks[i].channel.fading ? 0 : tasks[i].channel.fading->spreadHz < 0.75 ? 1 : 2;
    };
    // A stable sort keeps the signal order within each rank.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    std::vector<bool> finished(tasks.size(), false);
    const auto noise = o.channelGiven ? std::vector<NoiseRow>{} : noiseRows(o);
    std::vector<std::array<NoiseValue, 2>> noiseValues(noise.size());
    // Each noise row counts twice, once for each decoder.
    const std::size_t total = tasks.size() + noise.size() * 2;
    std::atomic<std::size_t> done{0};
    std::mutex print;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // Rewrites the whole file from scratch each time. With no `--out` it writes nothing and
    // reports success.
    auto write = [&](bool complete) {
        if (o.out.empty())
            return true;
        std::ofstream f(o.out);
        f << markdown(o, tasks, finished, noise, noiseValues, complete);
        return bool(f);
    };
    parallel(total, o.jobs, [&](std::size_t i) {
        std::string line;
        // `parallel` hands out indices roughly in order, so the noise runs start first. Index i /
        // 2 picks the row and an odd i means enhanced.
        if (i < noise.size() * 2) { // the long noise runs first, while the other thread searches
            const NoiseRow& r = noise[i / 2];
            const bool e = i % 2 == 1;
            const double v = r.run(e, o.noiseMinutes);
            char b[200];
            std::snprintf(b, sizeof b, "%s, %s: %s %.1f", r.mode.c_str(), e ? "enhanced" : "specified",
                          r.measure.c_str(), v);
            line = b;
            const std::lock_guard lock(print);
            // Locked because `write`, called by other threads, reads `noiseValues`.
            noiseValues[i / 2][e] = {true, v};
        } else {
            const std::size_t k = order[i - noise.size() * 2];
            Task& t = tasks[k];
            // Runs without the lock: only this thread writes this task until `finished[k]` is set
            // under the lock, and only then does `markdown` read its results.
            runTask(t, o);
            line = t.signal->mode + " (" + t.signal->source + "), " + t.channel.name + ", " +
                   (t.enhanced ? "enhanced" : "specified") + ":";
            for (std::size_t m = 0; m < t.results.size(); ++m)
                line += " " + t.results[m] + (m + 1 < t.results.size() ? "," : "");
            const std::lock_guard lock(print);
            finished[k] = true;
        }
        // The lock serialises the progress count, stderr and the file rewrite.
        const std::lock_guard lock(print);
        std::fprintf(stderr, "[%zu/%zu %4.0f s] %s\n", ++done, total, elapsed(), line.c_str());
        // The result of each in-progress write is ignored; only the final write is checked.
        write(false);
    });
    std::fprintf(stderr, "sweep took %.0f s\n", elapsed());
    if (!write(true)) {
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    // The finished table is printed to stdout whether or not a file was named.
    std::fputs(markdown(o, tasks, finished, noise, noiseValues, true).c_str(), stdout);
    return 0;
}

// One point of each row of the chosen kinds, with every seed's result: a quick look.
int probe(const Options& o)
{
    // Works on a copy so it can narrow `only` to the probe key; "fax" and "apt" are accepted too.
    Options p = o;
    p.only = {o.probe};
    const auto sigs = signals(p);
    // An unknown key yields no signals and exits with 2.
    if (sigs.empty()) {
        std::fprintf(stderr, "unknown probe %s\n", o.probe.c_str());
        return 2;
    }
    // The channel comes from `--channel` with or without `channelGiven`; the default is AWGN.
    const ChannelKind& kind = channelKind(o);
    for (const Signal& s : sigs)
        for (bool e : {false, true}) {
            if (!o.decoder.empty() && o.decoder != (e ? "enhanced" : "specified"))
                continue;
            // Keeps a row when the `--row` text appears in its mode or its source.
            if (!o.row.empty() && s.mode.find(o.row) == std::string::npos && s.source.find(o.row) == std::string::npos)
                continue;
            std::printf("%s (%s) %s %s %+.1f dB:", s.mode.c_str(), s.source.c_str(), e ? "enhanced " : "specified",
                        kind.name, o.snr);
            for (int seed = 0; seed < o.seeds; ++seed) {
                // No caching here: each seed's audio is built and received once, at the one SNR.
                const auto audio = s.audio(unsigned(seed));
                const Reception r =
                    s.receive(passChannel(audio, channelFor(s, kind, o.snr, unsigned(seed), audio)), e, unsigned(seed));
                std::printf(" [CER %.1f%% header %d NCC %.3f late %d started %d slant %d]", r.cer, r.header, r.ncc,
                            r.late, r.started, r.slantPx);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    return 0;
}

// Empty items are dropped: "rtty,,sstv" gives {rtty, sstv}.
std::vector<std::string> splitList(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    bool seedsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` past the value it returns and exits with 2 when the option is the last
        // argument.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seeds") {
            // A non-number reads as 0 and is raised to 1.
            o.seeds = std::max(1, std::atoi(next().c_str()));
            seedsGiven = true;
        } else if (a == "--jobs")
            o.jobs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--quick")
            o.quick = true;
        else if (a == "--out")
            o.out = next();
        else if (a == "--only")
            o.only = splitList(next());
        else if (a == "--probe")
            o.probe = next();
        else if (a == "--snr")
            o.snr = std::atof(next().c_str());
        else if (a == "--channel") {
            o.channel = next();
            o.channelGiven = true;
        } else if (a == "--row")
            o.row = next();
        else if (a == "--decoder")
            o.decoder = next();
        else {
            std::fprintf(
                stderr,
                "usage: tellur-sensitivity [--out FILE] [--seeds N] [--jobs N] [--quick] [--only rtty,navtex,sstv]\n"
                "                          [--channel awgn|moderate|poor]\n"
                "       tellur-sensitivity --probe rtty|navtex|sstv --snr DB [--seeds N]\n"
                "                          [--channel awgn|moderate|poor] [--row TEXT]\n"
                "                          [--decoder specified|enhanced]\n");
            return 2;
        }
    }
    // Applied after parsing so the flag order does not matter; a given `--seeds` is kept.
    if (o.quick) {
        if (!seedsGiven)
            o.seeds = 2;
        o.stepDb = 1.0;
        o.noiseMinutes = 3;
    }
    // Any std::exception thrown during the sweep or the probe is printed and gives exit code 1.
    try {
        return o.probe.empty() ? sweep(o) : probe(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
