// The enhanced FAX receiver on signals made outside this project and on the program's own chart
// through the channel simulator: starting and stopping by itself with either start convention,
// phase and slant found without the user, fades and noise.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

using namespace tellur;
using namespace tellur::sim;

namespace {

const fax::FaxModeRecord& hfFax()
{
    return fax::kDefaultFaxModes[0];
}

Channel channel(double snrDb, double clockPpm = 0, unsigned seed = 1, std::optional<Fading> fading = {})
{
    Channel ch;
    ch.snrDb = snrDb;
    ch.clockPpm = clockPpm;
    ch.seed = seed;
    ch.fading = fading;
    return ch;
}

struct OwnChart {
    std::vector<std::int16_t> audio;
    storage::RgbPicture sent;
};

// The program's own chart of `lines` lines, start, phasing and stop signals included.
const OwnChart& ownChart(int lines)
{
    static std::map<int, OwnChart> charts;
    auto it = charts.find(lines);
    if (it == charts.end()) {
        const auto chart = faxtest::makeChart(1810, lines);
        it = charts.emplace(lines, OwnChart{faxAudio(chart), faxSentPicture(chart)}).first;
    }
    return it->second;
}

void print(const char* what, const FaxRun& run, const FaxScore& s)
{
    std::printf("%-34s %s%s, %zu rows, NCC %.3f (4 levels %.3f), %d lines late, slant %d px, rate error %+.0f ppm, "
                "start %s\n",
                what, run.started ? "started by itself" : "not started", run.ended ? " and stopped" : "",
                run.rows.size(), s.ncc, s.ncc4, s.late, s.slantPx,
                run.findings && run.findings->rateError ? *run.findings->rateError * 1e6 : 0.0,
                run.findings ? fax::startConventionText(run.findings->start, run.findings->startHz).c_str() : "-");
}

} // namespace

TEST(EnhancedFax, OutsideRecordingsStartByThemselves)
{
    struct Case {
        const char* file;
        const char* picture;
        int modeRow;
        fax::FaxStartConvention start;
        int startHz;
        bool fourLevels; // charts are read at 4 grey levels, APT on the grey
        double nccAtLeast;
        int linesLostAtMost;
        bool stops;            // ends before the recording does
        int phaseLinesAtLeast; // of the 60 phasing lines, or of the about 40 syncs a ring holds
    };
    const Case cases[] = {
        // Plain 300 Hz start and 450 Hz stop tones in the audio.
        {"fax/fax_pydigi_testcard.flac", "pictures/faxtestcard_1809x300.png", 0, fax::FaxStartConvention::PlainTone,
         300, true, 0.92, 1, true, 50},
        {"apt/apt_encse_synthetic.flac", "apt/apt_encse_raster_2080x300.png", 3, fax::FaxStartConvention::SyncA, 0,
         false, 0.82, 1, false, 20},
    };
    for (const Case& c : cases) {
        const FaxRun run = receiveFax(outsideAudio(c.file), fax::kDefaultFaxModes[std::size_t(c.modeRow)], false, true);
        const FaxScore s = faxScore(run.rows, outsidePicture(c.picture));
        print(c.file, run, s);
        EXPECT_TRUE(run.started) << c.file;
        ASSERT_TRUE(run.findings) << c.file;
        EXPECT_EQ(run.findings->start, c.start) << c.file;
        EXPECT_EQ(run.findings->startHz, c.startHz) << c.file;
        EXPECT_TRUE(run.findings->phaseLocked) << c.file;
        EXPECT_GE(run.findings->phaseLines, c.phaseLinesAtLeast) << c.file;
        EXPECT_GE(c.fourLevels ? s.ncc4 : s.ncc, c.nccAtLeast) << c.file;
        EXPECT_LE(std::abs(s.late), c.linesLostAtMost) << c.file;
        EXPECT_LE(std::abs(s.slantPx), 1) << c.file;
        if (c.stops) {
            EXPECT_TRUE(run.ended) << c.file;
        }
    }
}

TEST(EnhancedFax, PlainAudioTonesStartAndStopTheOutsideTestCardInNoiseAndFades)
{
    const auto audio = outsideAudio("fax/fax_pydigi_testcard.flac");
    const auto expected = outsidePicture("pictures/faxtestcard_1809x300.png");
    struct Case {
        const char* what;
        Channel channel;
        double nccAtLeast;
    };
    const Case cases[] = {
        {"3 dB", channel(3, 0, 21), 0.7},
        {"moderate fading at 15 dB", channel(15, 0, 3, kModerateFading), 0.6},
        {"moderate fading at 15 dB, another path", channel(15, 0, 4, kModerateFading), 0.6},
    };
    for (Case c : cases) {
        c.channel.leadSeconds = c.channel.tailSeconds = 5;
        const FaxRun run = receiveFax(passChannel(audio, c.channel), hfFax(), false, true);
        const FaxScore s = faxScore(run.rows, expected);
        print(c.what, run, s);
        EXPECT_TRUE(run.started) << c.what;
        EXPECT_TRUE(run.ended) << c.what;
        EXPECT_EQ(run.starts, 1) << c.what;
        ASSERT_TRUE(run.findings) << c.what;
        EXPECT_EQ(run.findings->start, fax::FaxStartConvention::PlainTone) << c.what;
        EXPECT_EQ(run.findings->startHz, 300) << c.what;
        EXPECT_GE(s.ncc4, c.nccAtLeast) << c.what;
    }
}

TEST(EnhancedFax, APlainToneStartsOnlyWhenItLastsLikeAStartTone)
{
    // Bursts of a start frequency (a whistle, a voice) and long tones no start uses, in noise:
    // a plain tone has nothing but its length to tell it by.
    struct Case {
        const char* what;
        double hz, seconds;
        bool starts;
    };
    const Case cases[] = {
        {"300 Hz bursts of 1 s", 300, 1.0, false},
        {"675 Hz bursts of 1 s", 675, 1.0, false},
        {"450 Hz (the stop tone) for 5 s", 450, 5.0, false},
        {"1000 Hz for 5 s", 1000, 5.0, false},
        {"300 Hz for 2.5 s", 300, 2.5, true},
        {"675 Hz for 2.5 s", 675, 2.5, true},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> audio;
        for (int burst = 0; burst < 10; ++burst) {
            audio.insert(audio.end(), std::size_t(2.5 * kSampleRate), 0);
            for (int i = 0; i < int(c.seconds * kSampleRate); ++i)
                audio.push_back(
                    std::int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * c.hz * i / kSampleRate))));
        }
        Channel ch = channel(10, 0, 9);
        ch.leadSeconds = 2;
        const FaxRun run = receiveFax(passChannel(audio, ch), hfFax(), false, true);
        ASSERT_TRUE(run.findings) << c.what;
        EXPECT_EQ(run.findings->start, c.starts ? fax::FaxStartConvention::PlainTone : fax::FaxStartConvention::None)
            << c.what;
        if (c.starts) {
            EXPECT_EQ(run.findings->startHz, int(c.hz)) << c.what;
        }
    }
}

TEST(EnhancedFax, OwnChartComesOutStraightWhateverTheSoundCardClock)
{
    struct Case {
        const char* what;
        Channel channel;
        double nccAtLeast;
        int slantAtMostPx; // over the chart's 600 lines
        double ppmWithin;  // of the measured rate error
    };
    const Case cases[] = {
        {"clean", channel(99), 0.9, 2, 10},
        {"sound card +300 ppm", channel(99, 300), 0.9, 2, 10},
        {"sound card -300 ppm", channel(99, -300), 0.9, 2, 10},
        // Each phasing pulse lies where the stronger of the two paths puts it, 7 items (1 ms)
        // apart, for seconds at a time: the fit through 20 of them was up to 90 ppm off and
        // slanted the chart by up to 41 pixels. The picture's own lines far apart refine it; what
        // is left is the slant of the lines before that.
        {"moderate fading at 20 dB", channel(20, 0, 3, kModerateFading), 0.7, 8, 15},
        {"moderate fading at 20 dB, another path", channel(20, 0, 4, kModerateFading), 0.7, 8, 15},
        {"moderate fading at 20 dB, a third path", channel(20, 0, 6, kModerateFading), 0.7, 8, 15},
    };
    const OwnChart& chart = ownChart(600);
    for (const Case& c : cases) {
        const FaxRun run = receiveFax(passChannel(chart.audio, c.channel), hfFax(), false, true);
        const FaxScore s = faxScore(run.rows, chart.sent);
        print(c.what, run, s);
        EXPECT_TRUE(run.started) << c.what;
        EXPECT_TRUE(run.ended) << c.what;
        ASSERT_TRUE(run.findings) << c.what;
        EXPECT_EQ(run.findings->start, fax::FaxStartConvention::Alternating) << c.what;
        EXPECT_TRUE(run.findings->phaseLocked) << c.what;
        EXPECT_GE(s.ncc4, c.nccAtLeast) << c.what;
        // Straight within 2 pixels over the chart's 600 lines, and no sideways jump. (The chart
        // repeats itself every 20 rows, so its row offset says nothing: all phasing lines found
        // means the picture begins with the line after them.)
        EXPECT_LE(std::abs(s.slantPx), c.slantAtMostPx) << c.what;
        EXPECT_GE(run.findings->phaseLines, 18) << c.what;
        ASSERT_TRUE(run.findings->rateError) << c.what;
        EXPECT_NEAR(*run.findings->rateError * 1e6, c.channel.clockPpm, c.ppmWithin) << c.what;
    }
}

TEST(EnhancedFax, MissedStartSignalStartsFromThePhasingLines)
{
    // The start signal (4 s after 2 s of silence) drowned: only the phasing lines tell.
    OwnChart chart = ownChart(120);
    std::fill(chart.audio.begin(), chart.audio.begin() + std::ptrdiff_t(6.2 * kSampleRate), std::int16_t{0});
    const FaxRun run = receiveFax(passChannel(chart.audio, channel(25, 0, 5)), hfFax(), false, true);
    const FaxScore s = faxScore(run.rows, chart.sent);
    print("start signal missed", run, s);
    EXPECT_TRUE(run.started);
    ASSERT_TRUE(run.findings);
    EXPECT_EQ(run.findings->start, fax::FaxStartConvention::PhasingLines);
    // Every phasing line in the ring was used: the picture begins with the line after them (the
    // chart repeats itself every 20 rows, so its row offset cannot tell).
    EXPECT_GE(run.findings->phaseLines, 18);
    EXPECT_GE(s.ncc4, 0.95);
}

TEST(EnhancedFax, StartedByHandMeasuresTheSlantOnThePicture)
{
    // No phasing to go by: the chart's vertical lines tell the rate error.
    const OwnChart& chart = ownChart(600);
    const FaxRun run = receiveFax(passChannel(chart.audio, channel(99, 200)), hfFax(), true, true);
    const FaxScore s = faxScore(run.rows, chart.sent);
    print("started by hand, +200 ppm", run, s);
    ASSERT_TRUE(run.findings);
    EXPECT_EQ(run.findings->start, fax::FaxStartConvention::Button);
    ASSERT_TRUE(run.findings->rateError);
    EXPECT_TRUE(run.findings->slantFromPicture);
    EXPECT_NEAR(*run.findings->rateError * 1e6, 200, 30);
}

TEST(EnhancedFax, NoiseAloneStartsNothing)
{
    // An hour of receiver noise, at a weak and a strong level: the listening receiver hears
    // both start conventions (and phasing lines) at once, and none of them in it.
    int starts = 0;
    for (const double rms : {300.0, 6000.0}) {
        Channel ch = channel(0, 0, 11);
        ch.rms = rms;
        const auto noise = noiseOnly(30 * 60, ch);
        const FaxRun run = receiveFax(noise, hfFax(), false, true);
        starts += run.starts;
    }
    std::printf("false starts in an hour of noise: %d\n", starts);
    EXPECT_EQ(starts, 0);
}
