// The live IQ sources: the SoapySDR source against a fake device, and the one-line errors of a
// machine without SDRs.
#include "platform/sdr_sources.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tellur::platform;
using tellur::signal::IqState;

namespace {

// A device that delivers the blocks it was given, then times out or fails as told.
class FakeDevice final : public SdrDevice {
public:
    // Queue of blocks; read takes from the front block and drops it once it is used up.
    std::deque<std::vector<std::complex<float>>> blocks;
    bool refuseStart = false;
    // When the blocks are gone, read fails with an error instead of returning 0.
    bool failAtEnd = false;
    // Records what start was given, so the test can check what open passed on.
    SdrSettings started;
    // Every frequency passed to tune, in call order.
    std::vector<double> tuned;

    bool start(const SdrSettings& s, std::string& error) override
    {
        started = s;
        if (refuseStart)
            error = "the SDR refused its settings: rate";
        return !refuseStart;
    }
    // The timeout argument is ignored; with no blocks left it returns -1 and an error if failAtEnd
    // is set, else 0.
    long read(std::complex<float>* out, std::size_t n, long, std::string& error) override
    {
        if (blocks.empty()) {
            if (failAtEnd) {
                error = "the SDR stopped delivering: NO_DEVICE";
                return -1;
            }
            return 0;
        }
        auto& b = blocks.front();
        // Never more than one block per call, so a block longer than n is delivered over several
        // calls.
        const std::size_t k = std::min(n, b.size());
        std::copy_n(b.begin(), k, out);
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k));
        if (b.empty())
            blocks.pop_front();
        return static_cast<long>(k);
    }
    bool tune(double hz) override
    {
        tuned.push_back(hz);
        return true;
    }
};

} // namespace

TEST(SdrDeviceSource, DeliversSettingsTuningAndAFailureMidRun)
{
    auto device = std::make_unique<FakeDevice>();
    FakeDevice& fake = *device;
    // 300 samples, then 100 zeros, then a failure: all 400 must come out before the failed state.
    fake.blocks = {std::vector<std::complex<float>>(300, {0.5f, -0.5f}), std::vector<std::complex<float>>(100)};
    fake.failAtEnd = true;
    // The source must hand centre, gain and ppm to the device's start unchanged.
    const SdrSettings settings{.sampleRate = 250000, .centerHz = 504000, .gainDb = 30, .ppm = -2};
    std::string error;
    auto src = SdrDeviceSource::open(std::move(device), settings, error);
    ASSERT_TRUE(src) << error;
    EXPECT_EQ(fake.started.centerHz, 504000);
    EXPECT_EQ(fake.started.gainDb, 30);
    EXPECT_EQ(fake.started.ppm, -2);
    EXPECT_TRUE(src->live());
    EXPECT_EQ(src->sampleRate(), 250000);

    std::vector<std::complex<float>> out(256);
    std::size_t total = 0;
    // Reads until a read returns 0.
    while (const std::size_t n = src->read(out))
        total += n;
    EXPECT_EQ(total, 400u) << "every sample before the failure is delivered";
    EXPECT_EQ(src->state(), IqState::Failed);
    EXPECT_EQ(src->error(), "the SDR stopped delivering: NO_DEVICE");

    // Retuning must reach the device's tune and change what centerHz reports.
    ASSERT_TRUE(src->setCenterHz(518000));
    EXPECT_EQ(fake.tuned, std::vector<double>{518000});
    EXPECT_EQ(src->centerHz(), 518000);
}

TEST(SdrDeviceSource, StopEndsAWaitingReadAndARefusedStartSaysWhy)
{
    auto device = std::make_unique<FakeDevice>();
    std::string error;
    auto src = SdrDeviceSource::open(std::move(device), {.centerHz = 1e6}, error);
    ASSERT_TRUE(src);
    // Stopped before the first read, a read returns 0 at once, with state Ended and no error.
    src->stop();
    std::vector<std::complex<float>> out(16);
    EXPECT_EQ(src->read(out), 0u);
    EXPECT_EQ(src->state(), IqState::Ended);
    EXPECT_TRUE(src->error().empty());

    auto refusing = std::make_unique<FakeDevice>();
    refusing->refuseStart = true;
    // A refused start makes open return nothing, with the device's reason in error.
    EXPECT_FALSE(SdrDeviceSource::open(std::move(refusing), {}, error));
    EXPECT_EQ(error, "the SDR refused its settings: rate");
}

TEST(SoapySdr, WithoutDevicesEveryWaySaysSoInOneLine)
{
    // Only meaningful on a machine with no SDR attached.
    if (!soapyDevices().empty())
        GTEST_SKIP() << "an SDR is attached to this machine";
    std::string error;
    // A named driver and an empty argument string both fail with the same one-line text.
    EXPECT_FALSE(openSoapyDevice("driver=rtlsdr", error));
    EXPECT_EQ(error, kNoSoapyDeviceText);
    EXPECT_FALSE(openSoapyDevice("", error));
    EXPECT_EQ(error, kNoSoapyDeviceText);
}
