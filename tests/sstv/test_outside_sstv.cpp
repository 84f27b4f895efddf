// Every SSTV recording made outside this project, clean, through both receivers: what each
// reaches today. A receiver that only decodes its own transmitter's pictures is untested; the
// bars here are today's level (the receivers' mending raises them), and the files it cannot
// take are listed with the reason instead of being left out.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include "core/event_log.h"
#include "core/station_time.h"
#include "sstv/sstv_station.h"

#include <gtest/gtest.h>

#include <numbers>

#include <unistd.h>

using namespace tellur;
using namespace tellur::sim;
using namespace tellur::sstv;

namespace {

// The sideways shift (in expected pixels) under which rows y0..y1 of the received picture match
// the expected one best: a slanted picture shifts from its top to its bottom.
int rowShift(const storage::RgbPicture& received, const storage::RgbPicture& expected, int y0, int y1)
{
    const int w = expected.width(), h = expected.height();
    const auto a = greyScaled(received, w, h), b = greyScaled(expected, w, h);
    int best = 0;
    double bestNcc = -2;
    for (int d = -12; d <= 12; ++d) {
        std::vector<double> ra, rb;
        for (int y = y0; y < y1; ++y)
            for (int x = 12; x < w - 12; ++x) {
                ra.push_back(a[std::size_t(y) * std::size_t(w) + std::size_t(x + d)]);
                rb.push_back(b[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
            }
        const double c = correlation(ra, rb);
        if (c > bestNcc) {
            bestNcc = c;
            best = d;
        }
    }
    return best;
}

// A sender of our own making for the modes no outside file carries, written from the public
// mode descriptions (not from this station's transmitter): the code, then each line as tones.
class ToneSender {
public:
    void tone(double hz, double ms)
    {
        m_end += ms * kSampleRate / 1000.0;
        while (double(m_audio.size()) < m_end) {
            m_phase += 2 * std::numbers::pi * hz / kSampleRate;
            m_audio.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(m_phase))));
        }
    }
    void pixel(double value, double ms) { tone(1500 + 800 * value / 255, ms); }
    void code(int vis)
    {
        tone(0, 500);
        tone(1900, 300);
        tone(1200, 10);
        tone(1900, 300);
        tone(1200, 30);
        int parity = 0;
        for (int k = 0; k < 7; ++k) {
            const int bit = (vis >> k) & 1;
            parity ^= bit;
            tone(bit ? 1100 : 1300, 30);
        }
        tone(parity ? 1100 : 1300, 30);
        tone(1200, 30);
    }
    std::vector<std::int16_t> audio()
    {
        tone(0, 1000);
        return m_audio;
    }

private:
    std::vector<std::int16_t> m_audio;
    double m_end = 0, m_phase = 0;
};

storage::RgbPicture resizedPicture(const storage::RgbPicture& p, int width, int height)
{
    storage::RgbPicture out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.setPixel(x, y, p.getPixel(x * p.width() / width, y * p.height() / height));
    return out;
}

double channelOf(std::uint32_t rgb, int shift)
{
    return double((rgb >> shift) & 255);
}

std::vector<std::int16_t> sc2Of120(const storage::RgbPicture& pic)
{
    ToneSender tx;
    tx.code(63);
    for (int y = 0; y < pic.height(); ++y) {
        tx.tone(1200, 5.5225);
        tx.tone(1500, 0.5);
        for (const int shift : {16, 8, 0}) {
            tx.tone(1500, 0.5);
            for (int x = 0; x < pic.width(); ++x)
                tx.pixel(channelOf(pic.getPixel(x, y), shift), 156.0 / pic.width());
        }
    }
    return tx.audio();
}

std::vector<std::int16_t> pd290Of(const storage::RgbPicture& pic)
{
    ToneSender tx;
    tx.code(94);
    auto yOf = [](std::uint32_t c) {
        return 0.299 * channelOf(c, 16) + 0.587 * channelOf(c, 8) + 0.114 * channelOf(c, 0);
    };
    auto cbOf = [&](std::uint32_t c) { return 128 + (channelOf(c, 0) - yOf(c)) / 1.772; };
    auto crOf = [&](std::uint32_t c) { return 128 + (channelOf(c, 16) - yOf(c)) / 1.402; };
    const double pixel = 0.286;
    for (int y = 0; y + 1 < pic.height(); y += 2) {
        tx.tone(1200, 20);
        tx.tone(1500, 2.08);
        for (int x = 0; x < pic.width(); ++x)
            tx.pixel(yOf(pic.getPixel(x, y)), pixel);
        for (int x = 0; x < pic.width(); ++x)
            tx.pixel((crOf(pic.getPixel(x, y)) + crOf(pic.getPixel(x, y + 1))) / 2, pixel);
        for (int x = 0; x < pic.width(); ++x)
            tx.pixel((cbOf(pic.getPixel(x, y)) + cbOf(pic.getPixel(x, y + 1))) / 2, pixel);
        for (int x = 0; x < pic.width(); ++x)
            tx.pixel(yOf(pic.getPixel(x, y + 1)), pixel);
    }
    return tx.audio();
}

} // namespace

// A sound card 300 ppm fast: the enhanced receiver follows its clock from the syncs and keeps the
// picture straight.
TEST(OutsideSstv, ClockErrorLeavesThePictureStraight)
{
    const auto expected = outsidePicture("pictures/testcard_320x256.png");
    const SstvRun run = receiveSstv(outsideAudio("sstv/sstv_martin1_testcard_clock+300ppm.flac"), true);
    ASSERT_TRUE(run.picture);
    const int h = expected.height();
    EXPECT_LE(std::abs(rowShift(*run.picture, expected, 2 * h / 3, h - 8) - rowShift(*run.picture, expected, 8, h / 3)),
              2);
}

// In noise the discriminator's means of the 1100 Hz bits drift towards 1200 Hz and beyond, so
// that the code was lost and the picture started from the line rhythm, late or in pieces. The
// first lines tell whether it starts on its first line and in its mode.
TEST(OutsideSstv, Martin1StartsAtItsFirstLineFromOneDecibel)
{
    const auto expected = outsidePicture("pictures/testcard_320x256.png");
    auto audio = outsideAudio("sstv/sstv_martin1_testcard.flac");
    audio.resize(std::size_t(16 * kSampleRate)); // the code and about 30 lines
    constexpr int kRows = 20;
    const int w = expected.width(), h = expected.height();
    const auto sent = greyScaled(expected, w, h);
    for (const double snr : {1.0, 3.0})
        for (unsigned seed = 1000; seed < 1003; ++seed) {
            Channel ch;
            ch.snrDb = snr;
            ch.seed = seed;
            auto ring = std::make_unique<SampleRing>();
            LevelHistogram histogram;
            sstvtest::RecordingSink sink;
            SstvRxSettings settings;
            settings.enhanced = true;
            const auto rx = makeSstvReceiver(settings, *ring, histogram, &sink);
            sstvtest::receiveSstvAudio(passChannel(audio, ch), *ring, *rx, 0,
                                       [&] { return rx->currentRow() >= kRows; });
            ASSERT_EQ(sink.started, std::vector<int>{kMartin1Row}) << snr << " dB, seed " << seed;
            ASSERT_GE(rx->currentRow(), kRows) << snr << " dB, seed " << seed;
            // The received rows against the sent ones a few rows on: the best match is no shift.
            const auto got = greyScaled(rx->picture(), w, h);
            int bestShift = -1;
            double bestNcc = -2;
            for (int d = 0; d <= 8; ++d) {
                const std::vector<double> a(got.begin(), got.begin() + std::ptrdiff_t(kRows) * w);
                const std::vector<double> b(sent.begin() + std::ptrdiff_t(d) * w,
                                            sent.begin() + std::ptrdiff_t(d + kRows) * w);
                const double c = correlation(a, b);
                if (c > bestNcc) {
                    bestNcc = c;
                    bestShift = d;
                }
            }
            EXPECT_EQ(bestShift, 0) << snr << " dB, seed " << seed;
        }
}

// A fade over the code leaves bits that fit another code nearly as well (here Scottie 2's): such a
// code starts nothing, and the line rhythm starts the picture in its own mode.
TEST(OutsideSstv, CodeBlurredByAFadeStartsNoFalseMode)
{
    Channel ch;
    ch.snrDb = 5;
    ch.seed = 1000;
    ch.fading = kModerateFading;
    const SstvRun run = receiveSstv(passChannel(outsideAudio("sstv/sstv_martin1_testcard.flac"), ch), true);
    EXPECT_EQ(run.startedRow, std::optional<int>(kMartin1Row));
}

// In heavy noise the enhanced receiver averages each pixel over a pixel's worth of items more:
// the grain, not the detail, is what a weak picture loses.
TEST(OutsideSstv, Martin1ReachesNccPointNineAtFiveDecibels)
{
    const auto expected = outsidePicture("pictures/testcard_320x256.png");
    const auto audio = outsideAudio("sstv/sstv_martin1_testcard.flac");
    for (unsigned seed = 1000; seed < 1002; ++seed) {
        Channel ch;
        ch.snrDb = 5;
        ch.seed = seed;
        const SstvRun run = receiveSstv(passChannel(audio, ch), true);
        ASSERT_TRUE(run.picture) << "seed " << seed;
        EXPECT_GE(pictureNcc(*run.picture, expected), 0.9) << "seed " << seed;
    }
}

// Reception that begins after the code: the picture is found from its line rhythm and filled in
// back to its first line, but not beyond the first item heard, where the ring's empty items look
// like syncs and put the lines out of step (the picture was lost and started again 27 lines late).
TEST(OutsideSstv, PictureHeardWithoutItsCodeStartsOnItsFirstLine)
{
    const auto expected = outsidePicture("pictures/testcard_320x256.png");
    auto audio = outsideAudio("sstv/sstv_martin1_testcard.flac");
    audio.erase(audio.begin(), audio.begin() + std::ptrdiff_t(0.95 * kSampleRate)); // leader and code
    const SstvRun run = receiveSstv(audio, true, false);
    EXPECT_EQ(run.starts, 1);
    ASSERT_TRUE(run.picture);
    EXPECT_EQ(linesLate(*run.picture, expected), 0);
    EXPECT_GE(pictureNcc(*run.picture, expected), 0.9);
}

TEST(OutsideSstv, EveryCleanRecordingReachesTodaysLevel)
{
    struct Case {
        const char* file;
        const char* picture;
        bool grey;
        double nccAtLeast; // today's level
        bool firstLine;    // starts at its first line today
        const char* gap;   // why the file cannot be decoded today; nullptr: it can
        int row;           // the mode the specified receiver takes it for (-1: none, not listed)
        double specifiedNccAtLeast;
    };
    const Case cases[] = {
        {"martin1", "testcard_320x256.png", false, 0.93, true, nullptr, 1, 0.95},
        {"martin2", "testcard_160x256.png", false, 0.93, true, nullptr, 2, 0.96},
        {"scottie1", "testcard_320x256.png", false, 0.93, true, nullptr, 3, 0.64},
        {"scottie2", "testcard_160x256.png", false, 0.9, true, nullptr, 4, 0.57},
        {"scottiedx", "testcard_320x256.png", false, 0.92, true, nullptr, 5, 0.67},
        {"robot36", "testcard_320x240.png", false, 0.93, true, nullptr, kRobot36Row, 0.65},
        {"robot24bw", "testcard_320x240_gray.png", true, 0.89, true, nullptr, kRobotBw24Row, 0.55},
        {"robot8bw", "testcard_160x120_gray.png", true, 0.9, true, nullptr, -1, 0},
        {"pd90", "testcard_320x256.png", false, 0.93, true, nullptr, 16, 0.96},
        {"pd120", "testcard_640x496.png", false, 0.91, true, nullptr, 17, 0.92},
        {"pd160", "testcard_512x400.png", false, 0.9, true, nullptr, -1, 0},
        {"pd180", "testcard_640x496.png", false, 0.93, true, nullptr, 18, 0.94},
        {"pd240", "testcard_640x496.png", false, 0.94, true, nullptr, 19, 0.94},
        {"p3", "testcard_640x496.png", false, 0.92, true, nullptr, 6, 0.82},
        {"sc2_180", "testcard_320x256.png", false, 0.93, true, nullptr, 0, 0.79},
        {"martin1_testcard_clock+300ppm", "testcard_320x256.png", false, 0.91, true, nullptr, 1, 0},
    };
    auto fileOf = [](const Case& c) {
        std::string name = c.file;
        if (name.find("testcard") == std::string::npos)
            name += "_testcard";
        return "sstv/sstv_" + name + ".flac";
    };
    for (const Case& c : cases) {
        const std::string file = fileOf(c);
        const auto expected = outsidePicture(std::string("pictures/") + c.picture);
        const SstvRun run = receiveSstv(outsideAudio(file), true);
        const double got = run.picture ? pictureNcc(*run.picture, expected, c.grey) : 0.0;
        const int late = run.picture ? linesLate(*run.picture, expected) : -1;
        std::printf("%-40s NCC %.3f, %d lines late%s%s\n", file.c_str(), got, late, c.gap ? ", known gap: " : "",
                    c.gap ? c.gap : "");
        if (c.gap) {
            EXPECT_LT(got, 0.9) << file << " decodes now: move it out of the known gaps";
            continue;
        }
        EXPECT_GE(got, c.nccAtLeast) << file;
        if (c.firstLine) {
            EXPECT_EQ(late, 0) << file;
        }
    }
    for (const Case& c : cases) {
        const std::string file = fileOf(c);
        const SstvRun run = receiveSstv(outsideAudio(file), false);
        if (c.row < 0) {
            EXPECT_FALSE(run.startedRow) << file;
            continue;
        }
        EXPECT_EQ(run.startedRow, std::optional<int>(c.row)) << file;
        const double got =
            run.picture ? pictureNcc(*run.picture, outsidePicture(std::string("pictures/") + c.picture), c.grey) : 0.0;
        std::printf("%-40s specified: NCC %.3f\n", file.c_str(), got);
        EXPECT_GE(got, c.specifiedNccAtLeast) << file;
    }
}

// Modes that other programs send and the station does not list: the enhanced receiver takes them
// by their codes, and the station saves each under its own mode name, here through a fair
// channel on a few seeds. The specified receiver leaves them alone (see above).
TEST(OutsideSstv, ModesTheStationDoesNotListAreSavedUnderTheirNames)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tellur-outside-sstv-" + std::to_string(::getpid()));
    struct Case {
        const char* file;
        const char* picture;
        bool grey;
        const char* name;
    };
    for (const Case c : {Case{"pd160", "testcard_512x400.png", false, "PD 160"},
                         Case{"robot8bw", "testcard_160x120_gray.png", true, "Rob. BW8"}}) {
        const auto expected = outsidePicture(std::string("pictures/") + c.picture);
        const auto audio = outsideAudio(std::string("sstv/sstv_") + c.file + "_testcard.flac");
        for (unsigned seed = 1000; seed < 1003; ++seed) {
            SCOPED_TRACE(std::string(c.file) + ", seed " + std::to_string(seed));
            fs::remove_all(dir);
            Channel ch;
            ch.snrDb = 15;
            ch.seed = seed;
            sstv::SstvStationSettings settings;
            settings.rx.enhanced = true;
            settings.catalog.lastReceivedFolder = dir;
            auto ring = std::make_unique<SampleRing>();
            LevelHistogram histogram;
            RecordingEventLog log;
            const FixedWallClock clock(millisFromDateTime({2024, 6, 1, 12, 30, 0, 0}));
            sstv::SstvStation station(settings, *ring, histogram, log, nullptr, &clock);
            signal::SoundcardDemodulator demod;
            demod.select("SSTV");
            const auto heard = passChannel(audio, ch);
            for (std::size_t i = 0; i < heard.size(); i += 2205) {
                demod.process(std::span(heard).subspan(i, std::min<std::size_t>(2205, heard.size() - i)), *ring);
                station.tick();
            }
            station.endOfInput();
            ASSERT_EQ(station.storedPictures(), 1);
            EXPECT_EQ(station.lastStoredPicture(), dir / ("20240601 1230 " + std::string(c.name) + ".PNG"));
            storage::RgbPicture saved;
            ASSERT_TRUE(saved.load(station.lastStoredPicture()));
            EXPECT_EQ(linesLate(saved, expected), 0);
            EXPECT_GE(pictureNcc(saved, expected, c.grey), 0.9);
        }
    }
    fs::remove_all(dir);
}

// The two modes of the list that no outside file carries, from a sender written here after the
// public descriptions, through a fair channel: each in its own mode, whole and from its first line.
TEST(OutsideSstv, ModesWithoutAnOutsideFileDecodeFromTheirDescriptions)
{
    const auto card320 = outsidePicture("pictures/testcard_320x256.png");
    const auto card800 = resizedPicture(outsidePicture("pictures/testcard_640x496.png"), 800, 616);
    struct Case {
        const char* what;
        std::vector<std::int16_t> audio;
        const storage::RgbPicture& expected;
        int row;
    };
    const Case cases[] = {{"Wraase SC-2 120", sc2Of120(card320), card320, kSstvModeCount + 3},
                          {"PD 290", pd290Of(card800), card800, kSstvModeCount + 1}};
    for (const Case& c : cases) {
        Channel ch;
        ch.snrDb = 15;
        ch.seed = 1000;
        const SstvRun run = receiveSstv(passChannel(c.audio, ch), true);
        EXPECT_EQ(run.startedRow, std::optional<int>(c.row)) << c.what;
        ASSERT_TRUE(run.picture) << c.what;
        EXPECT_EQ(run.picture->width(), c.expected.width()) << c.what;
        EXPECT_EQ(run.picture->height(), c.expected.height()) << c.what;
        EXPECT_EQ(linesLate(*run.picture, c.expected), 0) << c.what;
        EXPECT_GE(pictureNcc(*run.picture, c.expected), 0.9) << c.what;
        EXPECT_FALSE(receiveSstv(c.audio, false).startedRow) << c.what << ": the specified receiver";
    }
}

// This sender's Scottie scans are 1.5 ms shorter than the table's, with longer gaps: in the
// table's time the colours lay 3 pixels apart (NCC 0.88). The enhanced receiver measures the scans
// over the first lines, also through noise.
TEST(OutsideSstv, ScottieScansShorterThanTheTablesAreMeasured)
{
    for (const auto& [file, picture] :
         {std::pair{"scottie1", "testcard_320x256.png"}, std::pair{"scottie2", "testcard_160x256.png"}}) {
        const auto expected = outsidePicture(std::string("pictures/") + picture);
        const auto audio = outsideAudio(std::string("sstv/sstv_") + file + "_testcard.flac");
        for (unsigned seed = 1000; seed < 1003; ++seed) {
            Channel ch;
            ch.snrDb = 15;
            ch.seed = seed;
            const SstvRun run = receiveSstv(passChannel(audio, ch), true);
            ASSERT_TRUE(run.picture) << file << ", seed " << seed;
            EXPECT_GE(pictureNcc(*run.picture, expected), 0.9) << file << ", seed " << seed;
        }
    }
}
