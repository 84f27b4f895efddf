// The channel simulator measures the receivers; if its statistics are off, every figure of the
// sensitivity table is. Each property is measured from the audio that comes out, as a receiver
// sees it, with the tolerance named where it is checked.
#include "sim/channel_simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace tellur::sim;
using Complex = std::complex<double>;

namespace {

std::vector<std::int16_t> tone(double hz, double seconds)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kSampleRate));
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<std::int16_t>(8000 * std::cos(2 * std::numbers::pi * hz * double(n) / kSampleRate));
    return s;
}

std::vector<std::int16_t> whiteNoise(double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 4000);
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kSampleRate));
    for (auto& v : s)
        v = static_cast<std::int16_t>(std::clamp(n(rng), -32000.0, 32000.0));
    return s;
}

std::vector<Complex> analyticOf(const std::vector<std::int16_t>& s)
{
    const std::vector<double> x(s.begin(), s.end());
    return tellur::sim::detail::analytic(x);
}

// The complex gain a carrier went through, every 11th sample (about 1 kHz), edges dropped.
std::vector<Complex> carrierGain(const std::vector<std::int16_t>& received, double hz)
{
    const auto z = analyticOf(received);
    std::vector<Complex> g;
    for (std::size_t n = 200; n + 200 < z.size(); n += 11)
        g.push_back(z[n] * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / kSampleRate));
    return g;
}

Channel faded(Fading f, unsigned seed = 7)
{
    Channel ch;
    ch.fading = f;
    ch.seed = seed;
    return ch;
}

} // namespace

TEST(ChannelSimulator, FadedCarrierEnvelopeIsRayleigh)
{
    constexpr double kCdfTolerance = 0.03;
    const auto g = carrierGain(passChannel(tone(1500, 200), faded(kFlutterFading)), 1500);
    double meanSquare = 0;
    for (Complex v : g)
        meanSquare += std::norm(v);
    meanSquare /= double(g.size());
    for (double r : {0.1, 0.3, 0.5, 0.8, 1.0, 1.3, 1.7}) {
        const double level = r * std::sqrt(meanSquare);
        const auto below = std::count_if(g.begin(), g.end(), [&](Complex v) { return std::abs(v) <= level; });
        const double expected = 1 - std::exp(-r * r);
        EXPECT_NEAR(double(below) / double(g.size()), expected, kCdfTolerance) << "envelope " << r << " x rms";
    }
}

TEST(ChannelSimulator, DopplerSpreadIsTheOneAskedFor)
{
    // Spread = twice the deviation of the gain's spectrum, from the power of its derivative.
    constexpr double kRelativeTolerance = 0.15;
    struct Case {
        Fading fading;
        double seconds;
    };
    for (const Case& c : {Case{kFlutterFading, 30}, Case{kPoorFading, 200}, Case{kModerateFading, 300}}) {
        const auto g = carrierGain(passChannel(tone(1500, c.seconds), faded(c.fading, 3)), 1500);
        const double dt = 11 / kSampleRate;
        double power = 0, slope = 0;
        for (std::size_t i = 1; i < g.size(); ++i) {
            power += std::norm(g[i]);
            slope += std::norm((g[i] - g[i - 1]) / dt);
        }
        const double spread = 2 * std::sqrt(slope / power) / (2 * std::numbers::pi);
        EXPECT_NEAR(spread, c.fading.spreadHz, kRelativeTolerance * c.fading.spreadHz) << c.fading.name;
    }
}

TEST(ChannelSimulator, SecondPathArrivesAfterTheDelay)
{
    // Received against sent, correlated over short blocks (the paths barely fade within one):
    // the power at each lag piles up at 0 and at the delay.
    constexpr int kToleranceSamples = 1;
    for (const Fading& f : {kQuietFading, kModerateFading, kPoorFading}) {
        const auto sent = whiteNoise(20, 5);
        const auto x = analyticOf(sent);
        const auto y = analyticOf(passChannel(sent, faded(f, 11)));
        constexpr int kLags = 40, kBlock = 1024;
        std::vector<double> power(kLags, 0.0);
        for (std::size_t b = 0; b + kBlock + kLags < x.size(); b += kBlock)
            for (int k = 0; k < kLags; ++k) {
                Complex c{};
                for (std::size_t n = b; n < b + kBlock; ++n)
                    c += std::conj(x[n]) * y[n + std::size_t(k)];
                power[std::size_t(k)] += std::norm(c);
            }
        const auto late = std::max_element(power.begin() + 3, power.end()) - power.begin();
        EXPECT_NEAR(double(late), f.delayMs * 1e-3 * kSampleRate, kToleranceSamples) << f.name;
        EXPECT_GT(power[0], power[std::size_t(late) / 2] * 10) << f.name << ": the first path is there too";
    }
}

TEST(ChannelSimulator, SnrInThreeKilohertzIsTheOneAskedFor)
{
    // The noise is what the noisy run adds to the clean one of the same seed; its power in
    // 3 kHz is read off a DFT of blocks.
    constexpr double kToleranceDb = 0.3;
    struct Case {
        double snrDb;
        std::optional<Fading> fading;
    };
    for (const Case& c : {Case{-5, std::nullopt}, Case{10, std::nullopt}, Case{0, kFlutterFading}}) {
        Channel ch;
        ch.fading = c.fading;
        ch.seed = 9;
        const auto clean = passChannel(tone(1000, 60), ch);
        ch.snrDb = c.snrDb;
        const auto noisy = passChannel(tone(1000, 60), ch);
        double signal = 0;
        for (std::int16_t v : clean)
            signal += double(v) * v;
        signal /= double(clean.size());
        constexpr int kN = 512;
        const int lo = int(300.0 * kN / kSampleRate), hi = lo + int(kNoiseBandwidthHz * kN / kSampleRate);
        double band = 0;
        int blocks = 0;
        for (std::size_t b = 0; b + kN <= noisy.size() && blocks < 60; b += kN, ++blocks)
            for (int k = lo; k < hi; ++k) {
                Complex X{};
                for (int n = 0; n < kN; ++n)
                    X += double(noisy[b + std::size_t(n)] - clean[b + std::size_t(n)]) *
                         std::polar(1.0, -2 * std::numbers::pi * k * n / kN);
                band += 2 * std::norm(X) / (double(kN) * kN); // both sides of the spectrum
            }
        const double measured = 10 * std::log10(signal / (band / blocks));
        EXPECT_NEAR(measured, c.snrDb, kToleranceDb) << (c.fading ? c.fading->name : "steady");
    }
}

TEST(ChannelSimulator, DriftClicksAndCarrierAreWhereAsked)
{
    // The drifting carrier's frequency at the end; the clicks' count; the interferer's level.
    Channel ch;
    ch.offsetHz = 10;
    ch.driftHzPerMinute = 30;
    const auto g = carrierGain(passChannel(tone(1500, 60), ch), 1500);
    const double dt = 11 / kSampleRate;
    const double endHz = std::arg(g[g.size() - 1] * std::conj(g[g.size() - 2])) / (2 * std::numbers::pi * dt);
    EXPECT_NEAR(endHz, 10 + 30, 0.5);

    Channel clicks;
    clicks.clicksPerSecond = 2;
    clicks.clickDb = 20;
    clicks.leadSeconds = 100;
    const auto heard = passChannel({}, clicks);
    int count = 0;
    for (std::size_t n = 0; n < heard.size(); ++n)
        if (std::abs(heard[n]) > 2000 && (n == 0 || std::abs(heard[n - 1]) <= 2000)) {
            ++count;
            n += 30;
        }
    EXPECT_NEAR(count, 200, 40);

    Channel carrier;
    carrier.carrierHz = 800;
    carrier.carrierDb = -6;
    carrier.leadSeconds = 1;
    double p = 0;
    for (std::int16_t v : passChannel({}, carrier))
        p += double(v) * v;
    EXPECT_NEAR(10 * std::log10(p / kSampleRate / (carrier.rms * carrier.rms)), -6, 0.1);
}
