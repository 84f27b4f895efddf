// A synthesised polar-orbiter signal as the PLL demodulator hands it over: 14-bit envelope items at
// 9600 per second, a sync burst at the start of every line, 2080 pixels per line at 120 LPM,
// noise before and after. Squelch start, tone-burst phasing, squelch stop.
#include "fax_test_support.h"

#include "signal/demodulators.h"

#include <numbers>

#include <gtest/gtest.h>

using namespace faxtest;

namespace {

constexpr double kRate = 9600.0;
constexpr int kItemsPerLine = 4800;
constexpr int kPixels = 2080;

std::uint16_t level(double grey) // 0..1 -> 14-bit envelope above the black offset
{
    return static_cast<std::uint16_t>(960 + grey * (16383 - 960));
}

} // namespace

TEST(FaxNoaa, SquelchStartToneBurstPhasingAndSquelchStop)
{
    const int lines = 60;
    const auto chart = makeChart(kPixels, lines);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(0, 16383);
    std::vector<std::uint16_t> items;
    for (int i = 0; i < static_cast<int>(6 * kRate); ++i)
        items.push_back(static_cast<std::uint16_t>(noise(rng)));
    std::vector<std::vector<std::uint8_t>> sent;
    for (int l = 0; l < lines; ++l) {
        std::vector<std::uint8_t> pixels(kPixels);
        for (int j = 0; j < kItemsPerLine; ++j) {
            const int px = j * kPixels / kItemsPerLine;
            double g;
            if (j < 120) // ten periods of 832 Hz
                g = std::fmod(j * 832.0 / kRate, 1.0) < 0.5 ? 1.0 : 0.0;
            else
                g = chart.getPixel(px, l) / 255.0;
            pixels[std::size_t(px)] = static_cast<std::uint8_t>(g * 255);
            items.push_back(level(g * g)); // the log curve takes the square root again
        }
        sent.push_back(pixels);
    }
    for (int i = 0; i < static_cast<int>(40 * kRate); ++i)
        items.push_back(static_cast<std::uint16_t>(noise(rng)));

    auto ring = std::make_unique<SampleRing>();
    LevelHistogram hist;
    RecordingHost host;
    NullEventLog log;
    FaxReceiver rx(*ring, hist, host, log);
    host.receiver = &rx;
    FaxReceiverSettings s;
    s.fourteenBit = true;
    const FaxModeRecord mode = kDefaultFaxModes[2]; // "NOAA S-N"
    rx.selectMode(mode, s);
    EXPECT_DOUBLE_EQ(rx.sampleRate(), kRate);
    feedAndTick(*ring, rx, items, kRate);

    EXPECT_TRUE(host.sawState(ReceptionState::Phasing));
    EXPECT_TRUE(host.sawState(ReceptionState::Running));
    EXPECT_FALSE(host.sawState(ReceptionState::WaitPhaseEnd)) << "tone bursts go straight to running";
    ASSERT_EQ(host.saves.size(), 1u) << "noise after the pass stops the picture";
    EXPECT_EQ(rx.state(), ReceptionState::Waiting);
    ASSERT_TRUE(host.savedPicture);

    // Bring the south-to-north picture (right to left, bottom to top) into transmission order.
    const auto& pic = *host.savedPicture;
    storage::TDI8Bitmap upright(pic.width(), pic.fullHeight());
    for (int y = 0; y < pic.fullHeight(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            upright.setPixel(pic.width() - 1 - x, pic.fullHeight() - 1 - y, pic.getPixel(x, y));
    // The picture starts at the third burst found after the squelch opened, some seconds in.
    const Match m = bestMatch(upright, sent, 60, -40, 0, -60, 0);
    std::printf("noaa ncc %.4f rows +%d cols %d lines %d\n", m.ncc, m.rowOffset, m.columnOffset, host.saves[0].lines);
    EXPECT_GT(m.ncc, 0.9);
}

// A polar-orbiter pass as the receiver hears it: the 2400 Hz subcarrier amplitude-modulated by
// 4160 words per second, two lines per second, each line sync A (seven 1040 Hz cycles), space,
// channel A, telemetry wedges, then sync B (seven 832 Hz pulses), space, channel B, wedges; noise
// before and after. Demodulated by the PLL routine and received with the "NOAA N-S" row.
namespace {

constexpr int kWords = 2080;
constexpr int kSyncA = 0, kSpaceA = 39, kImageA = 86, kTelemetryA = 995, kSyncB = 1040, kSpaceB = 1079, kImageB = 1126,
              kTelemetryB = 2035;

// The wedge of line l: wedges 1..8 step from 1/8 to full brightness, 9 is black; each is 8 lines.
int wedgeLevel(int line)
{
    const int wedge = (line / 8) % 16 + 1;
    return wedge <= 8 ? wedge * 32 - 1 : wedge == 9 ? 0 : 128;
}

std::vector<std::uint8_t> aptLine(int line)
{
    std::vector<std::uint8_t> w(kWords, 0);
    for (int i = 0; i < 28; ++i)
        w[std::size_t(kSyncA + 4 + i)] = (i % 4) < 2 ? 255 : 0;
    for (int i = 0; i < 35; ++i)
        w[std::size_t(kSyncB + 4 + i)] = (i % 5) < 3 ? 255 : 0;
    for (int i = 0; i < 47; ++i) {
        w[std::size_t(kSpaceA + i)] = 0;   // visible space: black
        w[std::size_t(kSpaceB + i)] = 255; // infrared space: white (cold space)
    }
    for (int i = 0; i < 909; ++i) {
        w[std::size_t(kImageA + i)] = std::uint8_t(150 + (i * 100 / 909));  // bright visible scene
        w[std::size_t(kImageB + i)] = std::uint8_t(40 + ((i + line) % 50)); // darker infrared
    }
    for (int i = 0; i < 45; ++i)
        w[std::size_t(kTelemetryA + i)] = w[std::size_t(kTelemetryB + i)] = std::uint8_t(wedgeLevel(line));
    return w;
}

} // namespace

TEST(FaxNoaa, AptPassThroughThePllDemodulatorGivesAStraightPicture)
{
    const int lines = 64;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 7000.0);
    std::vector<std::int16_t> audio;
    auto addNoise = [&](double seconds) {
        for (int i = 0; i < int(seconds * 11025); ++i)
            audio.push_back(static_cast<std::int16_t>(std::clamp(noise(rng), -32768.0, 32767.0)));
    };
    addNoise(6.0);
    const double wordsPerSample = 4160.0 / 11025.0;
    const std::size_t samples = std::size_t(lines * 0.5 * 11025);
    std::vector<std::uint8_t> current;
    int currentLine = -1;
    for (std::size_t n = 0; n < samples; ++n) {
        const double word = double(n) * wordsPerSample;
        const int line = int(word / kWords);
        if (line != currentLine) {
            current = aptLine(line);
            currentLine = line;
        }
        const double v = current[std::size_t(int(word) % kWords)] / 255.0;
        const double amplitude = 24000.0 * (0.13 + 0.87 * v);
        audio.push_back(
            static_cast<std::int16_t>(amplitude * std::sin(2.0 * std::numbers::pi * 2400.0 * double(n) / 11025.0)));
    }
    addNoise(40.0);

    signal::SoundcardDemodulator demod;
    ASSERT_TRUE(demod.select("AMPLLFAX"));
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram hist;
    RecordingHost host;
    NullEventLog log;
    FaxReceiver rx(*ring, hist, host, log);
    host.receiver = &rx;
    FaxReceiverSettings s;
    s.fourteenBit = demod.fourteenBitItems();
    const FaxModeRecord mode = kDefaultFaxModes[3]; // "NOAA N-S"
    ASSERT_EQ(std::string(mode.name.view()), "NOAA N-S");
    rx.selectMode(mode, s);
    EXPECT_NEAR(rx.sampleRate(), 9600.0, 1.0);
    for (std::size_t i = 0; i < audio.size(); i += 2205) {
        demod.process(std::span<const std::int16_t>(audio).subspan(i, std::min<std::size_t>(2205, audio.size() - i)),
                      *ring);
        rx.tick();
    }
    ASSERT_EQ(host.saves.size(), 1u) << "squelch start, tone-burst phasing, squelch stop";
    const auto& pic = *host.savedPicture;
    const int rows = host.saves[0].lines;
    ASSERT_GT(rows, 40);

    // Where sync A's seven cycles sit in each row: the same column in every row (no slant).
    auto syncAColumn = [&](int y) {
        int best = 0;
        long bestScore = -1;
        for (int x = 0; x < kWords; ++x) {
            long score = 0;
            for (int i = 0; i < 28; ++i)
                score += ((i % 4) < 2 ? 1 : -1) * long(pic.getPixel((x + i) % kWords, y));
            if (score > bestScore) {
                bestScore = score;
                best = x;
            }
        }
        return (best - 4 + kWords) % kWords;
    };
    const int s0 = syncAColumn(2);
    int signalRows = 2;
    while (signalRows < rows && std::abs(syncAColumn(signalRows) - s0) <= 2)
        ++signalRows;
    std::printf("apt: %d rows (%d of the pass), sync A at column %d\n", rows, signalRows, s0);
    EXPECT_GE(signalRows, 40) << "sync A stays in its column for the whole pass";

    // The line starts in sync B (the 832 Hz burst): channel B fills the left half, sync A,
    // channel A and its wedges the right half.
    EXPECT_GT(s0, 960);
    EXPECT_LT(s0, 1040);
    auto meanOver = [&](int from, int to) { // columns relative to sync A
        long sum = 0, n = 0;
        for (int y = 2; y < signalRows; ++y)
            for (int x = from; x < to; ++x, ++n)
                sum += pic.getPixel((s0 + x + 2 * kWords) % kWords, y);
        return double(sum) / double(n);
    };
    EXPECT_LT(meanOver(kSpaceA + 5, kSpaceA + 40), 100.0) << "the visible channel's black space";
    EXPECT_GT(meanOver(kSpaceB + 5, kSpaceB + 40), 200.0) << "the infrared channel's white space";
    const double rampStart = meanOver(kImageA + 20, kImageA + 120), rampEnd = meanOver(kImageA + 780, kImageA + 880);
    std::printf("apt: channel A %.1f .. %.1f, channel B %.1f\n", rampStart, rampEnd,
                meanOver(kImageB + 50, kImageB + 850));
    EXPECT_GT(rampEnd, rampStart + 15.0) << "channel A's ramp, left to right";

    // The wedges: in the telemetry columns of both channels the rows step up wedge by wedge every
    // 8 rows (the pass holds wedges 1..8 only), alike in both channels. A row runs from sync B of
    // one line to sync B of the next, so its right half is one line ahead of its left half.
    auto wedgeAt = [&](int column, int y) {
        long sum = 0;
        for (int x = 10; x < 35; ++x)
            sum += pic.getPixel((s0 + column + x + 2 * kWords) % kWords, y);
        return double(sum) / 25.0;
    };
    for (int y = 2; y + 8 < signalRows; ++y) {
        EXPECT_GE(wedgeAt(kTelemetryA, y + 8), wedgeAt(kTelemetryA, y) - 3.0) << "row " << y;
        EXPECT_NEAR(wedgeAt(kTelemetryA, y), wedgeAt(kTelemetryB, y + 1), 12.0) << "row " << y;
    }
    EXPECT_GT(wedgeAt(kTelemetryA, signalRows - 2), wedgeAt(kTelemetryA, 2) + 40.0);
}
