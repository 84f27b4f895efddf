/*
 * Tests ToneGenerator, which turns 8-bit tone codes or fixed tones into 16-bit samples at 1.5
 * samples per code and hands them on in one-second blocks. It also tests TonePlayer, which splits
 * those blocks into timed chunks on numbered headers of an AudioOutputDevice, tracks the queued
 * playing time and frees headers as the device reports them played. VectorToneSink collects
 * samples directly, while FakeOutput takes the device's place so header use, errors and closing
 * can be counted.
 */
#include "signal/tone_generator.h"

#include "signal/demodulators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace tellur;
using namespace tellur::signal;

namespace {

// Frequency from upward zero crossings over whole samples.
double measuredHz(const std::vector<std::int16_t>& s)
{
    // Counts upward zero crossings; the frequency is (crossings - 1) whole cycles over the (last -
    // first) samples between the first and last crossing. For example, 3 crossings 20 samples
    // apart at a rate of 11025 give 1102.5 Hz. With fewer than two crossings there is no full
    // cycle, so 0 is returned.
    int first = -1, last = -1, crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * double(kSoundcardRate) / (last - first);
}

struct FakeOutput final : AudioOutputDevice {
    // Each call is counted; open and write return the configured error text, and write also
    // records the header number it was given.
    std::string open() override
    {
        ++opens;
        return openError;
    }
    std::string write(int header, std::span<const std::int16_t> s) override
    {
        writes.push_back(header);
        samples += s.size();
        return writeError;
    }
    std::string reset() override
    {
        ++resets;
        return {};
    }
    std::string close() override
    {
        ++closes;
        return {};
    }
    int opens = 0, resets = 0, closes = 0;
    std::size_t samples = 0;
    std::vector<int> writes;
    std::string openError, writeError;
};

} // namespace

TEST(ToneGenerator, CodesGiveTheirFrequencies)
{
    struct Row {
        std::uint8_t code;
        double hz;
    };
    for (Row r : {Row{255, 2400}, Row{1, 1005}, Row{164, 1900}}) {
        VectorToneSink sink;
        ToneGenerator gen(sink);
        // 7350 codes at 1.5 samples per code make 11025 samples, one full block, so all of them
        // reach the sink without a flush.
        std::vector<std::uint8_t> codes(7350, r.code);
        gen.appendCodes(codes);
        ASSERT_EQ(sink.samples.size(), 11025u);
        EXPECT_NEAR(measuredHz(sink.samples), r.hz, 1.0) << int(r.code);
        EXPECT_EQ(ToneGenerator::codeFrequencyHz(r.code), int(r.hz));
    }
    // codeForFrequency inverts codeFrequencyHz; 900 Hz lies below code 1's 1005 Hz and maps to
    // code 0.
    EXPECT_EQ(ToneGenerator::codeForFrequency(1900), 164);
    EXPECT_EQ(ToneGenerator::codeForFrequency(2400), 255);
    EXPECT_EQ(ToneGenerator::codeForFrequency(900), 0);
}

TEST(ToneGenerator, CodeZeroIsSilenceAfterTheOneSampleLag)
{
    VectorToneSink sink;
    ToneGenerator gen(sink);
    std::vector<std::uint8_t> codes(7350, 0);
    gen.appendCodes(codes);
    ASSERT_EQ(sink.samples.size(), 11025u);
    // Output lags the codes by one sample, so even code 0 begins with the value that was pending
    // before any code arrived.
    EXPECT_EQ(sink.samples[0], 100) << "the first sample is the initial pending value";
    for (std::size_t i = 1; i < sink.samples.size(); ++i)
        ASSERT_EQ(sink.samples[i], 0) << i;
}

TEST(ToneGenerator, OneAndAHalfSamplesPerCodeInOneSecondBlocks)
{
    VectorToneSink sink;
    ToneGenerator gen(sink);
    // One code leaves 2 samples pending and two leave 3; after 7350 codes in total exactly 11025
    // samples, one 1000 ms block, have gone out and none remain.
    std::vector<std::uint8_t> one{164};
    gen.appendCodes(one);
    EXPECT_EQ(gen.pendingSamples(), 2);
    gen.appendCodes(one);
    EXPECT_EQ(gen.pendingSamples(), 3);
    std::vector<std::uint8_t> codes(7350 - 2, 164);
    gen.appendCodes(codes);
    EXPECT_EQ(sink.samples.size(), 11025u);
    EXPECT_EQ(gen.pendingSamples(), 0);
    EXPECT_EQ(sink.blockDurationsMs, std::vector<int>{1000});
    // A transmission that ends mid-block is handed on by flush.
    std::vector<std::uint8_t> more(100, 200);
    gen.appendCodes(more);
    // 100 codes give 150 samples, less than a block, so only flush hands them on, and it returns
    // their count.
    EXPECT_EQ(gen.flush(), 150);
    EXPECT_EQ(sink.samples.size(), 11175u);
}

TEST(ToneGenerator, ConstantToneFillsExactlyItsDuration)
{
    VectorToneSink sink;
    ToneGenerator gen(sink);
    // 2.0 seconds fill exactly two one-second blocks, 22050 samples, leaving nothing pending.
    gen.appendTone(1750, 2.0);
    EXPECT_EQ(sink.samples.size(), 22050u);
    EXPECT_EQ(gen.pendingSamples(), 0);
    EXPECT_NEAR(measuredHz(sink.samples), 1750, 1.0);
    gen.appendTone(1000, 0.0); // nothing to play, and no endless loop
    EXPECT_EQ(gen.pendingSamples(), 0);
}

TEST(TonePlayer, ChunksQueueAndDrainAsTheyArePlayed)
{
    FakeOutput dev;
    RecordingEventLog log;
    TonePlayer player(dev, log);
    player.open();
    ToneGenerator gen(player);
    gen.appendTone(1750, 2.0);
    // Each second is cut into six chunks, so two seconds use 12 headers.
    EXPECT_EQ(player.queuedMs(), 1992) << "2 x (5 x 185 + 71)";
    EXPECT_EQ(player.headerCount(), 12);
    EXPECT_EQ(player.state(), TonePlayer::Playing);
    EXPECT_EQ(dev.samples, 22050u);
    // Free room is what remains of a 5000 ms limit after the queued time, in samples: (5000 -
    // 1992) / 1000 * 11025 = 33163.2, rounded to 33163.
    EXPECT_EQ(gen.freeRoomSamples(), std::llround((5000 - 1992) / 1000.0 * 11025));
    // Reporting every written header as played empties the queue and returns the player to Idle;
    // the loop runs over a copy of the recorded header numbers.
    for (int h : std::vector<int>(dev.writes))
        player.played(h);
    EXPECT_EQ(player.queuedMs(), 0);
    EXPECT_EQ(player.state(), TonePlayer::Idle);
    // Freed headers are reused.
    gen.appendTone(1750, 1.0);
    EXPECT_EQ(player.headerCount(), 12);
    EXPECT_EQ(player.queuedMs(), 996);
    // stop(true) resets the device before closing it, and nothing is logged on this path.
    player.stop(true);
    EXPECT_EQ(player.state(), TonePlayer::Closed);
    EXPECT_EQ(dev.resets, 1);
    EXPECT_EQ(dev.closes, 1);
    EXPECT_TRUE(log.entries().empty());
}

TEST(TonePlayer, FailuresAreLoggedAndRaised)
{
    {
        FakeOutput dev;
        RecordingEventLog log;
        TonePlayer player(dev, log);
        std::vector<std::int16_t> block(100, 0);
        try {
            // Writing before open() throws instead of reaching the device.
            player.writeBlock(block, 10);
            FAIL() << "no exception";
        } catch (const ToneOutputError& e) {
            EXPECT_STREQ(e.what(), "Soundcard: no output device opened");
        }
        dev.openError = "Device busy";
        // A failed open leaves the player Closed and logs the device's error text.
        player.open();
        EXPECT_EQ(player.state(), TonePlayer::Closed);
        EXPECT_TRUE(log.contains("+++PlayerOpen; waveOutOpen: Device busy"));
    }
    {
        // Nothing is ever played: the 998 headers run out after about three minutes of audio.
        FakeOutput dev;
        RecordingEventLog log;
        TonePlayer player(dev, log);
        player.open();
        ToneGenerator gen(player);
        std::vector<std::uint8_t> second(7350, 164);
        int failures = 0;
        // Each second of codes takes 6 headers, so 998 headers cover 166 seconds and a later
        // second fails; the loop stops at the first failure, well inside 200 seconds.
        for (int i = 0; i < 200 && failures == 0; ++i) {
            try {
                gen.appendCodes(second);
            } catch (const ToneOutputError& e) {
                EXPECT_STREQ(e.what(), "Soundcard: No more Buffers!");
                ++failures;
            }
        }
        EXPECT_EQ(failures, 1);
        // The failure closes the player, so the following write finds no device opened.
        EXPECT_EQ(player.state(), TonePlayer::Closed);
        // The transmitter's code sink swallows the failure and counts it.
        gen.write(second);
        EXPECT_EQ(gen.outputErrors(), 1);
        EXPECT_EQ(gen.lastError(), "Soundcard: no output device opened");
    }
}

TEST(TonePlayer, StopWaitsForTheLastChunkUnlessAborting)
{
    FakeOutput dev;
    RecordingEventLog log;
    TonePlayer player(dev, log);
    player.open();
    std::vector<std::int16_t> block(11025, 0);
    // While a start is pending, writeBlock only queues the block; startPlaying then sends its six
    // chunks to the device.
    player.writeBlock(block, 1000);
    EXPECT_TRUE(player.startPending());
    EXPECT_TRUE(dev.writes.empty()) << "nothing reaches the device before the start";
    player.startPlaying();
    EXPECT_EQ(dev.writes.size(), 6u);
    // Played from another thread while stop() waits.
    std::thread device([&] {
        for (int h : std::vector<int>(dev.writes))
            player.played(h);
    });
    // stop(false) waits, here for up to 60 seconds, until the other thread has reported the chunks
    // played, then closes the device once.
    player.stop(false, std::chrono::seconds(60));
    device.join();
    EXPECT_EQ(player.state(), TonePlayer::Closed);
    EXPECT_EQ(dev.closes, 1);
}
