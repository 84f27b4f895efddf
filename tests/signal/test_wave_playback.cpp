/*
 * Tests WavePlayback, which plays a WAV recording into the SampleRing through the selected
 * demodulator in place of live capture. Live capture is stopped first and resumed at the end, and
 * run returns the number of blocks fed. The hooks receive show and hide calls around the playback,
 * messages about problems, and a pause between blocks. writeWav builds the test recordings as
 * plain 16-bit PCM files holding a 2300 Hz sine.
 */
#include "signal/wave_playback.h"
#include "signal/wave_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <semaphore>
#include <unistd.h>

using namespace tellur;
using namespace tellur::signal;

namespace {

struct FakeCapture final : CaptureControl {
    bool capturing() const override { return on; }
    void stopLiveCapture() override { ++stops; }
    void resumeLiveCapture() override { ++resumes; }
    bool on = true;
    int stops = 0, resumes = 0;
};

std::filesystem::path writeWav(const std::string& name, int frames, int channels = 1, int rate = 11025)
{
    // One directory per process id holds every recording these tests write.
    auto dir = std::filesystem::temp_directory_path() / ("tellur-playback-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // data is the sample byte count, 2 bytes per sample per channel. The RIFF size adds the 36
    // header bytes that follow it, and the data size field ends up at byte offset 40.
    std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 is PCM; the byte rate and block align follow from 16-bit samples.
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    for (int i = 0; i < frames * channels; ++i)
        u16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 2300 * i / rate))));
    return path;
}

struct Rig {
    SoundcardDemodulator demod;
    std::unique_ptr<SampleRing> ring = std::make_unique<SampleRing>();
    FakeCapture capture;
    std::vector<std::string> events;
    // The hooks are show, hide, message and pause, in that order; pause does nothing here, so
    // playback runs without delay.
    WavePlaybackHooks hooks()
    {
        return {[this] { events.push_back("show"); }, [this] { events.push_back("hide"); },
                [this](const std::string& m) { events.push_back(m); }, [](std::chrono::milliseconds) {}};
    }
};

} // namespace

TEST(WavePlayback, FeedsTheWholeFileAndResumesCapture)
{
    Rig rig;
    rig.demod.select("FMFAX");
    WavePlayback playback(rig.demod, *rig.ring, rig.capture, rig.hooks());
    std::stop_source never;
    // 27562 frames fill 53 blocks and leave a shorter tail that counts as one more block.
    EXPECT_EQ(playback.run(writeWav("tone.wav", 27562), never.get_token()), 54) << "53 full blocks and the short tail";
    // FMFAX keeps two items for every three samples: 27562 - 27562 / 3 = 27562 - 9187 = 18375.
    EXPECT_EQ(rig.ring->writeSnapshot(), 27562 - 27562 / 3);
    EXPECT_EQ(rig.ring->at(rig.ring->writeSnapshot() - 1), 191);
    EXPECT_EQ(rig.capture.stops, 1);
    EXPECT_EQ(rig.capture.resumes, 1);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"show", "hide"}));
    // The demodulator selected before playback is still selected after it.
    EXPECT_EQ(rig.demod.current(), DemodType::FmFax);
}

TEST(WavePlayback, OtherRecordingsAreConvertedAndUnreadableOnesSayWhy)
{
    // A second of signal in any layout gives a second of items at the capture rate.
    for (auto path : {writeWav("stereo.wav", 11025, 2), writeWav("fast.wav", 22050, 1, 22050)}) {
        Rig rig;
        rig.demod.select("FMFAX");
        WavePlayback playback(rig.demod, *rig.ring, rig.capture, rig.hooks());
        std::stop_source never;
        EXPECT_GT(playback.run(path, never.get_token()), 0) << path;
        // Stereo at 11025 Hz and mono at 22050 Hz are both brought to one second at the capture
        // rate, about 7350 items, within 64.
        EXPECT_NEAR(double(rig.ring->writeSnapshot()), 11025.0 * 2 / 3, 64.0) << path;
        EXPECT_EQ(rig.events, (std::vector<std::string>{"show", "hide"})) << path;
        EXPECT_EQ(rig.capture.resumes, 1);
    }
    // Capture resumes all the same.
    Rig rig;
    WavePlayback playback(rig.demod, *rig.ring, rig.capture, rig.hooks());
    std::stop_source never;
    EXPECT_EQ(playback.run("/nonexistent/file.wav", never.get_token()), 0);
    ASSERT_EQ(rig.events.size(), 3u);
    // The message is the fixed unreadable-file prefix followed by the reason, sent between show
    // and hide, and run returns 0.
    EXPECT_EQ(rig.events[1], std::string(kUnreadableSoundFileText) + "cannot open /nonexistent/file.wav: no such file");
    EXPECT_EQ(rig.capture.resumes, 1);
}

// A recording whose header lies about its size is played as far as it holds samples, and the
// window is told what was found.
TEST(WavePlayback, ALyingSizeIsPlayedAndSaid)
{
    const auto path = writeWav("unfinished.wav", 11025);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        // Offset 40 is the data size field that writeWav wrote.
        f.seekp(40);
        f.write("\0\0\0\0", 4); // a recorder stopped before it wrote the size
    }
    Rig rig;
    rig.demod.select("FMFAX");
    WavePlayback playback(rig.demod, *rig.ring, rig.capture, rig.hooks());
    std::stop_source never;
    EXPECT_GT(playback.run(path, never.get_token()), 0);
    // All 11025 frames are still played: 11025 - 3675 = 7350 items.
    EXPECT_EQ(rig.ring->writeSnapshot(), 11025 - 11025 / 3);
    EXPECT_EQ(
        rig.events,
        (std::vector<std::string>{
            "show", "unfinished.wav: the header gives 0 bytes of samples, but 22050 follow: 22050 are read", "hide"}));
}

TEST(WavePlayback, AbortStopsWithinOneBlock)
{
    Rig rig;
    rig.demod.select("SSTV");
    std::stop_source stop;
    int pauses = 0;
    auto hooks = rig.hooks();
    // Pause is called with 5 ms between blocks; stopping during the tenth pause means no eleventh
    // block is fed, so run reports 10.
    hooks.pause = [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 5);
        if (++pauses == 10)
            stop.request_stop();
    };
    WavePlayback playback(rig.demod, *rig.ring, rig.capture, hooks);
    EXPECT_EQ(playback.run(writeWav("long.wav", 110250), stop.get_token()), 10);
    EXPECT_EQ(rig.capture.resumes, 1);
}

TEST(WavePlayback, NothingWithoutLiveCaptureAndOnePlaybackAtATime)
{
    Rig rig;
    // Without live capture there is nothing to replace, so run returns 0 at once, calls no hook
    // and leaves capture alone.
    rig.capture.on = false;
    WavePlayback idle(rig.demod, *rig.ring, rig.capture, rig.hooks());
    std::stop_source never;
    EXPECT_EQ(idle.run(writeWav("x.wav", 2000), never.get_token()), 0);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.capture.stops, 0);

    Rig live;
    live.demod.select("FMFAX");
    std::binary_semaphore release(0);
    auto hooks = live.hooks();
    // The pause blocks on the semaphore, which holds the playback thread at its first pause until
    // the test releases it.
    hooks.pause = [&](std::chrono::milliseconds) { release.acquire(); };
    WavePlayback playback(live.demod, *live.ring, live.capture, hooks);
    ASSERT_TRUE(playback.start(writeWav("y.wav", 110250)));
    EXPECT_TRUE(playback.playing());
    // While one playback runs, start refuses another and returns false.
    EXPECT_FALSE(playback.start(writeWav("z.wav", 2000))) << "a second start is ignored";
    // abort requests the stop first; releasing the pause then lets the thread see it and end, and
    // wait joins the thread before the checks.
    playback.abort();
    release.release();
    playback.wait();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(live.capture.resumes, 1);
}
