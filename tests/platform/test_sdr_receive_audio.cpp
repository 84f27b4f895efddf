// The SDR receive audio against a stream made here: a carrier at dial + 1000 Hz is heard at
// 1000 Hz in 512-sample blocks; a stream that fails or cannot open, and a dial the stream does
// not reach, are said once; tuning moves the channel within the stream and nowhere else.
#include "platform/sdr_receive_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

using namespace tellur;
using tellur::platform::SdrReceiveAudio;

namespace {

// Sample rate of every CarrierSource, so the first test's 2 * kRate samples are two seconds of IQ.
constexpr double kRate = 96000;
// Centre frequency every source reports; a carrier at 518000 Hz lies 18000 Hz above it, so its
// baseband phasor turns at +18 kHz.
constexpr double kCenterHz = 500000;

// A live stream of one carrier that ends after `total` samples as `end` says.
class CarrierSource final : public signal::IqSource {
public:
    // The source yields `total` samples and then reports `end`; `error` is handed out only when
    // that end is Failed.
    CarrierSource(double carrierHz, std::size_t total, signal::IqState end, std::string error)
        : m_carrierHz(carrierHz), m_left(total), m_end(end), m_error(std::move(error))
    {
    }
    double sampleRate() const override { return kRate; }
    double centerHz() const override { return kCenterHz; }
    // Phase comes from the running index m_t, so blocks of any size join without a jump; an 18000
    // Hz offset at 96000 S/s advances 2π·18000/96000 = 0.375π per sample.
    std::size_t read(std::span<std::complex<float>> out) override
    {
        // The state changes only on the read that returns 0, so a reader sees Running while
        // samples still come; a stop wins over the configured end.
        if (m_stopped || m_left == 0) {
            m_state = m_stopped ? signal::IqState::Ended : m_end;
            return 0;
        }
        const std::size_t n = std::min(out.size(), m_left);
        for (std::size_t i = 0; i < n; ++i, ++m_t)
            out[i] = std::polar(0.5f, float(2 * std::numbers::pi * (m_carrierHz - kCenterHz) * double(m_t) / kRate));
        m_left -= n;
        return n;
    }
    signal::IqState state() const override { return m_state; }
    // An Ended source therefore reports an empty error.
    std::string error() const override { return m_state == signal::IqState::Failed ? m_error : std::string(); }
    bool live() const override { return true; }
    void stop() override { m_stopped = true; }

private:
    double m_carrierHz;
    std::size_t m_left;
    signal::IqState m_end;
    std::string m_error;
    std::size_t m_t = 0;
    // Atomic, so state() and stop() may be called while another thread reads.
    std::atomic<signal::IqState> m_state{signal::IqState::Running};
    std::atomic<bool> m_stopped{false};
};

// Goertzel power of one frequency in 11025 S/s audio.
double power(const std::vector<std::int16_t>& audio, double hz)
{
    // Goertzel coefficient at the 11025 S/s audio rate; for 1000 Hz, k = 2cos(2π·1000/11025) ≈
    // 2·0.842 ≈ 1.68.
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / 11025.0);
    double s1 = 0, s2 = 0;
    for (std::int16_t v : audio) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Unnormalised power, so the tests only compare frequencies within the same audio.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Collects what the consumer is given; the mutex guards audio and blockSizes, and the tests read
// them under the same lock.
struct Listener {
    RecordingEventLog log;
    std::mutex mutex;
    std::vector<std::int16_t> audio;
    std::vector<std::size_t> blockSizes;

    // The consumer captures this, so each test declares its Listener before the SdrReceiveAudio
    // that holds the consumer, and it is destroyed after it.
    SdrReceiveAudio::BlockConsumer consumer()
    {
        return [this](std::span<const std::int16_t> block) {
            std::lock_guard lock(mutex);
            blockSizes.push_back(block.size());
            audio.insert(audio.end(), block.begin(), block.end());
        };
    }
    // Counts log entries equal to the text exactly, so a line said twice counts twice.
    int lines(const std::string& text) const
    {
        int n = 0;
        for (const auto& e : log.entries())
            n += e.text == text;
        return n;
    }
};

// Settings with reception on; the factory each test passes ignores the source name.
SdrReceiveSettings settingsAt(std::int64_t dialHz)
{
    SdrReceiveSettings s;
    s.receive = true;
    s.source = "made here";
    s.dialHz = dialHz;
    return s;
}

// Polls up to 1000 × 10 ms = 10 s for the run to end by itself; false if it is still running then.
bool waitForEnd(const SdrReceiveAudio& sdr)
{
    for (int i = 0; i < 1000 && sdr.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !sdr.running();
}

} // namespace

// Dial 517000 and carrier 518000: the carrier lies 1000 Hz above the dial, so upper-sideband
// reception must put it at 1000 Hz.
TEST(SdrReceiveAudio, HearsTheUpperSidebandAndSaysOnceThatTheDeviceWentAway)
{
    Listener run;
    SdrReceiveAudio sdr(run.log, settingsAt(517000), [](const SdrReceiveSettings&, std::string&) {
        return std::make_unique<CarrierSource>(518000, std::size_t(2 * kRate), signal::IqState::Failed,
                                               "the tuner was unplugged");
    });
    ASSERT_TRUE(sdr.start(run.consumer()));
    ASSERT_TRUE(waitForEnd(sdr));
    std::lock_guard lock(run.mutex);
    // 11025 samples are one second of audio; two seconds of IQ should give more.
    ASSERT_GT(run.audio.size(), 11025u) << "about two seconds of audio";
    // Every delivered block, the last one included, must be exactly 512 samples.
    for (std::size_t size : run.blockSizes)
        ASSERT_EQ(size, 512u);
    // Skips the first 5512 samples, about half a second, so the start of the filters stays out of
    // the power comparison.
    const std::vector<std::int16_t> settled(run.audio.begin() + 5512, run.audio.end());
    EXPECT_GT(power(settled, 1000), 100 * power(settled, 2000));
    EXPECT_GT(power(settled, 1000), 100 * power(settled, 300));
    // The failure reaches the log twice, the entry count shows nothing else was logged, and the
    // stop after the end adds no line.
    EXPECT_EQ(run.lines("+++SDR: the tuner was unplugged"), 2) << "once in the action log, once in the error log";
    EXPECT_EQ(run.log.entries().size(), 2u);
    sdr.stop();
    EXPECT_EQ(run.log.entries().size(), 2u);
}

TEST(SdrReceiveAudio, AStreamThatCannotStartIsSaidOnce)
{
    // Built with the same function the receiver uses, so the expected line matches its wording to
    // the letter.
    const std::string outside = signal::SdrChannel::outsideSpanText(kRate, kCenterHz, 4610000);
    const struct {
        const char* what;
        std::int64_t dialHz;
        bool opens;
        std::string line;
    } cases[] = {
        {"no device", 517000, false, "+++SDR: no SDR device found"},
        {"a dial beyond the stream", 4610000, true, "+++SDR: " + outside},
    };
    for (const auto& c : cases) {
        Listener run;
        // Captures the case by reference, which holds because sdr dies at the end of the same
        // iteration.
        SdrReceiveAudio sdr(run.log, settingsAt(c.dialHz), [&c](const SdrReceiveSettings&, std::string& error) {
            std::unique_ptr<signal::IqSource> source;
            // Without opens the factory returns null and leaves its reason in error; with it the
            // source opens, but 4610000 Hz lies far from a stream centred on 500000 Hz.
            if (c.opens)
                source = std::make_unique<CarrierSource>(518000, 100000, signal::IqState::Ended, "");
            else
                error = "no SDR device found";
            return source;
        });
        // Either way start fails, leaves nothing running, and says the reason exactly twice with
        // no other entry.
        EXPECT_FALSE(sdr.start(run.consumer())) << c.what;
        EXPECT_FALSE(sdr.running()) << c.what;
        EXPECT_EQ(run.lines(c.line), 2) << c.what;
        EXPECT_EQ(run.log.entries().size(), 2u) << c.what;
    }
}

TEST(SdrReceiveAudio, TuningStaysWithinTheStream)
{
    Listener run;
    SdrReceiveAudio sdr(run.log, settingsAt(517000), [](const SdrReceiveSettings&, std::string&) {
        // std::size_t(-1) samples make the stream practically endless, so it still runs while the
        // tunings are tried.
        return std::make_unique<CarrierSource>(518000, std::size_t(-1), signal::IqState::Ended, "");
    });
    // Before the first stream nothing is known of its span: the dial is kept for the start.
    EXPECT_EQ(sdr.tuneSdr(520000), "");
    // The dial kept before the start, 520000, is the one the stream begins with.
    ASSERT_TRUE(sdr.start([](std::span<const std::int16_t>) {}));
    EXPECT_EQ(sdr.dialHz(), 520000);
    // 490000 Hz lies 10000 Hz below the 500000 Hz centre and is accepted.
    EXPECT_EQ(sdr.tuneSdr(490000), "");
    EXPECT_EQ(sdr.dialHz(), 490000);
    // A refused dial returns the reason and leaves the dial where it was.
    EXPECT_EQ(sdr.tuneSdr(4610000), signal::SdrChannel::outsideSpanText(kRate, kCenterHz, 4610000));
    EXPECT_EQ(sdr.dialHz(), 490000);
    EXPECT_TRUE(sdr.running());
    sdr.stop();
    EXPECT_FALSE(sdr.running());
    // Stopped, the last stream's span still holds.
    EXPECT_NE(sdr.tuneSdr(4610000), "");
    // Neither the refused tunings nor the stop write to the log.
    EXPECT_TRUE(run.log.entries().empty()) << "a stop by the station is no news";
}
