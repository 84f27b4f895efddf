// The channel between a transmitter and the receiver's sound card, for the decoder tests and the
// sensitivity table: a frequency offset, a sound-card clock error and white Gaussian noise at a
// signal-to-noise ratio measured in 3 kHz, as receivers are compared. Audio is 11025 S/s 16-bit
// mono, as the program's transmitters and the small generators of the tests make it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tellur::sim {

inline constexpr double kSampleRate = 11025.0;
inline constexpr double kNoiseBandwidthHz = 3000.0;

struct Channel {
    double snrDb = 99;      // signal power over the noise power in 3 kHz; 99 or more: no noise
    double offsetHz = 0;    // the signal arrives this much higher
    double clockPpm = 0;    // the receiver's sample clock is this much fast
    unsigned seed = 1;
    double rms = 2000;      // the signal's level before the noise (16-bit full scale 32767)
    double leadSeconds = 0; // noise alone before and after the signal
    double tailSeconds = 0;
};

namespace detail {

// Analytic-signal shift: a 127-tap Hilbert transformer gives the quadrature part, the pair is
// turned by the offset and its real part kept.
inline std::vector<double> shiftFrequency(const std::vector<double>& x, double hz)
{
    constexpr int kTaps = 127, kHalf = kTaps / 2;
    std::vector<double> h(kTaps, 0.0);
    for (int k = -kHalf; k <= kHalf; ++k) {
        if (k % 2 == 0)
            continue;
        const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * k / (kHalf + 1)) +
                              0.08 * std::cos(2 * std::numbers::pi * k / (kHalf + 1));
        h[static_cast<std::size_t>(k + kHalf)] = 2.0 / (std::numbers::pi * k) * window;
    }
    std::vector<double> out(x.size());
    const double w = 2 * std::numbers::pi * hz / kSampleRate;
    for (std::size_t n = 0; n < x.size(); ++n) {
        double q = 0;
        for (int k = -kHalf; k <= kHalf; ++k) {
            const auto i = static_cast<std::int64_t>(n) - k;
            if (i >= 0 && i < static_cast<std::int64_t>(x.size()))
                q += h[static_cast<std::size_t>(k + kHalf)] * x[static_cast<std::size_t>(i)];
        }
        const double a = w * static_cast<double>(n);
        out[n] = x[n] * std::cos(a) - q * std::sin(a);
    }
    return out;
}

// Band-limited interpolation (32-tap windowed sinc) at fractional input positions.
inline std::vector<double> resample(const std::vector<double>& x, double ppm)
{
    constexpr int kHalf = 16;
    const double step = 1.0 / (1.0 + ppm * 1e-6);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(static_cast<double>(x.size()) / step) + 1);
    for (double t = 0; t < static_cast<double>(x.size()) - 1; t += step) {
        const auto i0 = static_cast<std::int64_t>(std::floor(t));
        const double frac = t - static_cast<double>(i0);
        double v = 0;
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            const std::int64_t i = i0 + k;
            if (i < 0 || i >= static_cast<std::int64_t>(x.size()))
                continue;
            const double d = static_cast<double>(k) - frac;
            const double sinc = std::abs(d) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalf);
            v += x[static_cast<std::size_t>(i)] * sinc * window;
        }
        out.push_back(v);
    }
    return out;
}

} // namespace detail

// The noise's standard deviation per sample for a signal of this power: its power in 3 kHz is
// the signal's divided by the ratio, spread evenly over the whole band up to 5512.5 Hz.
inline double noiseSigma(double signalPower, double snrDb)
{
    return std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0) * (kSampleRate / 2.0) / kNoiseBandwidthHz);
}

// The audio after the channel. The signal (without silence around it: its power is measured over
// all of it) is scaled to the channel's level, shifted, resampled, framed by noise alone, and the
// noise added; samples are clipped to 16 bits.
inline std::vector<std::int16_t> passChannel(std::span<const std::int16_t> audio, const Channel& ch)
{
    double power = 0;
    for (std::int16_t s : audio)
        power += double(s) * s;
    power /= static_cast<double>(std::max<std::size_t>(audio.size(), 1));
    const double gain = power > 0 ? ch.rms / std::sqrt(power) : 0.0;
    std::vector<double> x(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i)
        x[i] = audio[i] * gain;
    if (ch.offsetHz != 0)
        x = detail::shiftFrequency(x, ch.offsetHz);
    if (ch.clockPpm != 0)
        x = detail::resample(x, ch.clockPpm);
    const auto lead = static_cast<std::size_t>(ch.leadSeconds * kSampleRate);
    const auto tail = static_cast<std::size_t>(ch.tailSeconds * kSampleRate);
    x.insert(x.begin(), lead, 0.0);
    x.insert(x.end(), tail, 0.0);

    const double sigma = ch.snrDb >= 99 ? 0.0 : noiseSigma(ch.rms * ch.rms, ch.snrDb);
    std::mt19937_64 rng(ch.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i] + (sigma > 0 ? sigma * noise(rng) : 0.0);
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

// Noise alone, as passChannel would add it to a signal of the channel's level.
inline std::vector<std::int16_t> noiseOnly(double seconds, const Channel& ch)
{
    const double sigma = noiseSigma(ch.rms * ch.rms, ch.snrDb);
    std::mt19937_64 rng(ch.seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kSampleRate));
    for (auto& s : out)
        s = static_cast<std::int16_t>(std::clamp(std::lround(noise(rng)), -32768L, 32767L));
    return out;
}

// Character error rate in per cent: the edit distance between what was sent and what came out
// (characters before and after the sent text are free), over the sent text's length.
inline double characterErrorRate(const std::string& sent, const std::string& received)
{
    if (sent.empty())
        return 0.0;
    std::vector<std::size_t> prev(received.size() + 1, 0), cur(received.size() + 1, 0);
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= received.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (sent[i - 1] != received[j - 1] ? 1u : 0u)});
        std::swap(prev, cur);
    }
    return 100.0 * static_cast<double>(*std::min_element(prev.begin(), prev.end())) / static_cast<double>(sent.size());
}

} // namespace tellur::sim
