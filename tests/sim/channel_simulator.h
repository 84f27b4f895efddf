// The channel between a transmitter and the receiver's sound card, for the decoder tests and the
// sensitivity table: the HF path (two independently fading paths with a delay between them, a
// frequency offset drifting slowly), a sound-card clock error, and at the receiver white Gaussian
// noise at a signal-to-noise ratio measured in 3 kHz, clicks of static and a steady carrier.
// Audio is 11025 S/s 16-bit mono, as the program's transmitters and the outside recordings are.
// Every random part is drawn from the channel's seed: a run is reproducible to the sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tellur::sim {

inline constexpr double kSampleRate = 11025.0;
inline constexpr double kNoiseBandwidthHz = 3000.0;

// The two-path fading of modem tests: both paths Rayleigh-faded with a Gaussian Doppler spectrum
// whose spread (twice its standard deviation) is spreadHz, the second path delayed by delayMs.
struct Fading {
    const char* name = "";
    double delayMs = 0;
    double spreadHz = 0;
};

// The usual HF conditions of modem measurements.
inline constexpr Fading kQuietFading{"quiet", 0.5, 0.1};
inline constexpr Fading kModerateFading{"moderate", 1.0, 0.5};
inline constexpr Fading kPoorFading{"poor", 2.0, 1.0};
inline constexpr Fading kFlutterFading{"flutter", 0.5, 10.0};

struct Channel {
    double snrDb = 99;   // signal power over the noise power in 3 kHz; 99 or more: no noise
    double offsetHz = 0; // the signal arrives this much higher
    double clockPpm = 0; // the receiver's sample clock is this much fast
    unsigned seed = 1;
    double rms = 2000;      // the signal's level before the noise (16-bit full scale 32767)
    double leadSeconds = 0; // noise alone before and after the signal
    double tailSeconds = 0;
    std::optional<Fading> fading; // none: one steady path
    double driftHzPerMinute = 0;  // the offset grows by this much a minute
    double clicksPerSecond = 0;   // static crashes, at random times
    double clickDb = 20;          // a click's peak over the signal's rms
    double carrierHz = 0;         // a steady interfering carrier (0: none)
    double carrierDb = 0;         // its power over the signal's
};

namespace detail {

using Complex = std::complex<double>;

// 127-tap Hilbert transformer (Blackman window); only the odd taps are non-zero.
inline constexpr int kHilbertHalf = 63;
inline const std::vector<double>& hilbertTaps()
{
    static const std::vector<double> h = [] {
        std::vector<double> t(kHilbertHalf + 1, 0.0); // t[k] for k > 0; h[-k] = -h[k]
        for (int k = 1; k <= kHilbertHalf; k += 2) {
            const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * k / (kHilbertHalf + 1)) +
                                  0.08 * std::cos(2 * std::numbers::pi * k / (kHilbertHalf + 1));
            t[static_cast<std::size_t>(k)] = 2.0 / (std::numbers::pi * k) * window;
        }
        return t;
    }();
    return h;
}

// The analytic signal: the input as real part, its Hilbert transform as imaginary part.
inline std::vector<Complex> analytic(std::span<const double> x)
{
    const auto& h = hilbertTaps();
    const auto n = static_cast<std::int64_t>(x.size());
    std::vector<Complex> out(x.size());
    for (std::int64_t i = 0; i < n; ++i) {
        double q = 0;
        for (int k = 1; k <= kHilbertHalf; k += 2) {
            const double before = i - k >= 0 ? x[static_cast<std::size_t>(i - k)] : 0.0;
            const double after = i + k < n ? x[static_cast<std::size_t>(i + k)] : 0.0;
            q += h[static_cast<std::size_t>(k)] * (before - after);
        }
        out[static_cast<std::size_t>(i)] = {x[static_cast<std::size_t>(i)], q};
    }
    return out;
}

// Windowed-sinc interpolation (32 taps) of x at position t.
template <typename T> T interpolate(const std::vector<T>& x, double t)
{
    constexpr int kHalf = 16;
    const auto i0 = static_cast<std::int64_t>(std::floor(t));
    const double frac = t - static_cast<double>(i0);
    T v{};
    for (int k = -kHalf + 1; k <= kHalf; ++k) {
        const std::int64_t i = i0 + k;
        if (i < 0 || i >= static_cast<std::int64_t>(x.size()))
            continue;
        const double d = static_cast<double>(k) - frac;
        const double sinc = std::abs(d) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalf);
        v += x[static_cast<std::size_t>(i)] * (sinc * window);
    }
    return v;
}

// The signal delayed by a fractional number of samples: one set of interpolation taps for all.
inline std::vector<Complex> delayed(const std::vector<Complex>& z, double samples)
{
    constexpr int kHalf = 16;
    const auto whole = static_cast<std::int64_t>(std::floor(samples));
    const double frac = samples - static_cast<double>(whole);
    std::vector<double> taps;
    for (int k = -kHalf; k < kHalf; ++k) {
        const double d = static_cast<double>(k) + frac;
        const double sinc = std::abs(d) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        taps.push_back(sinc * (0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalf)));
    }
    std::vector<Complex> out(z.size());
    const auto n = static_cast<std::int64_t>(z.size());
    for (std::int64_t i = 0; i < n; ++i) {
        Complex v{};
        for (int k = -kHalf; k < kHalf; ++k) {
            const std::int64_t j = i - whole + k;
            if (j >= 0 && j < n)
                v += z[static_cast<std::size_t>(j)] * taps[static_cast<std::size_t>(k + kHalf)];
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

// Band-limited resampling for a receiver clock that is ppm fast.
inline std::vector<double> resample(const std::vector<double>& x, double ppm)
{
    const double step = 1.0 / (1.0 + ppm * 1e-6);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(static_cast<double>(x.size()) / step) + 1);
    for (double t = 0; t < static_cast<double>(x.size()) - 1; t += step)
        out.push_back(interpolate(x, t));
    return out;
}

// Gains per sample of one faded path, unit mean power: complex white Gaussian noise at 16 gains
// per hertz of spread, shaped by a Gaussian filter whose power response has a deviation of half
// the spread, and interpolated linearly; the slow rate keeps the fading nearly free to compute.
inline std::vector<Complex> fadingGains(double spreadHz, std::size_t count, std::mt19937_64& rng)
{
    constexpr double kGainsPerHz = 16.0;
    const double rate = kGainsPerHz * spreadHz;
    // A Gaussian impulse of deviation t has a power response of deviation 1 / (2 sqrt(2) pi t).
    const double sigmaGains = rate / (2 * std::numbers::sqrt2 * std::numbers::pi * spreadHz / 2);
    const int half = static_cast<int>(std::ceil(4 * sigmaGains));
    std::vector<double> h(static_cast<std::size_t>(2 * half + 1));
    double energy = 0;
    for (int k = -half; k <= half; ++k) {
        const double v = std::exp(-0.5 * (k / sigmaGains) * (k / sigmaGains));
        h[static_cast<std::size_t>(k + half)] = v;
        energy += v * v;
    }
    for (double& v : h)
        v /= std::sqrt(energy);
    const auto slow = static_cast<std::size_t>(static_cast<double>(count) * rate / kSampleRate) + 2;
    std::normal_distribution<double> white(0.0, std::sqrt(0.5));
    std::vector<Complex> w(slow + h.size());
    for (auto& v : w)
        v = {white(rng), white(rng)};
    std::vector<Complex> g(slow);
    for (std::size_t i = 0; i < slow; ++i)
        for (std::size_t k = 0; k < h.size(); ++k)
            g[i] += h[k] * w[i + k];
    std::vector<Complex> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * rate / kSampleRate;
        const auto i = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(i);
        out[n] = g[i] * (1 - f) + g[i + 1] * f;
    }
    return out;
}

// The HF path on the analytic signal: two faded paths of half the power each, then the offset
// with its drift. Kept analytic so that the shift does not fold the signal into itself.
inline std::vector<double> hfPath(const std::vector<double>& x, const Channel& ch)
{
    std::vector<Complex> z = analytic(x);
    if (ch.fading && ch.fading->spreadHz > 0) {
        // A stream of its own: the noise of a seed stays the same with and without fading.
        std::seed_seq seq{ch.seed, 0xfad1u};
        std::mt19937_64 rng(seq);
        const auto first = fadingGains(ch.fading->spreadHz, z.size(), rng);
        const auto second = fadingGains(ch.fading->spreadHz, z.size(), rng);
        const auto late = delayed(z, ch.fading->delayMs * 1e-3 * kSampleRate);
        const double half = std::sqrt(0.5);
        for (std::size_t n = 0; n < z.size(); ++n)
            z[n] = half * (first[n] * z[n] + second[n] * late[n]);
    }
    std::vector<double> out(z.size());
    const double w0 = 2 * std::numbers::pi * ch.offsetHz / kSampleRate;
    const double drift = 2 * std::numbers::pi * ch.driftHzPerMinute / 60.0 / (kSampleRate * kSampleRate);
    for (std::size_t n = 0; n < z.size(); ++n) {
        const double t = static_cast<double>(n);
        const double a = w0 * t + 0.5 * drift * t * t;
        out[n] = (z[n] * Complex(std::cos(a), std::sin(a))).real();
    }
    return out;
}

// What the receiver hears besides the noise: clicks (a burst of white noise decaying within a
// millisecond) and the steady carrier.
inline void addInterference(std::vector<double>& x, const Channel& ch)
{
    if (ch.clicksPerSecond > 0) {
        std::seed_seq seq{ch.seed, 0xc11cu};
        std::mt19937_64 rng(seq);
        std::exponential_distribution<double> gap(ch.clicksPerSecond / kSampleRate);
        std::normal_distribution<double> white(0.0, 1.0);
        const double peak = ch.rms * std::pow(10.0, ch.clickDb / 20.0);
        constexpr double kDecaySamples = 0.0003 * kSampleRate;
        for (double t = gap(rng); t < static_cast<double>(x.size()); t += gap(rng)) {
            const auto at = static_cast<std::size_t>(t);
            for (std::size_t k = 0; k < 12 && at + k < x.size(); ++k)
                x[at + k] += peak / 3 * white(rng) * std::exp(-static_cast<double>(k) / kDecaySamples);
        }
    }
    if (ch.carrierHz > 0) {
        const double amplitude = ch.rms * std::sqrt(2.0) * std::pow(10.0, ch.carrierDb / 20.0);
        const double w = 2 * std::numbers::pi * ch.carrierHz / kSampleRate;
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] += amplitude * std::cos(w * static_cast<double>(n));
    }
}

} // namespace detail

// The noise's standard deviation per sample for a signal of this power: its power in 3 kHz is
// the signal's divided by the ratio, spread evenly over the whole band up to 5512.5 Hz.
inline double noiseSigma(double signalPower, double snrDb)
{
    return std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0) * (kSampleRate / 2.0) / kNoiseBandwidthHz);
}

// The audio after the channel. The signal (without silence around it: its power is measured over
// all of it) is scaled to the channel's level, sent over the HF path, resampled, framed by noise
// alone, and the noise and interference added; samples are clipped to 16 bits. The SNR is the
// mean over the fades: the fading keeps the mean power.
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
    if (ch.offsetHz != 0 || ch.driftHzPerMinute != 0 || (ch.fading && ch.fading->spreadHz > 0))
        x = detail::hfPath(x, ch);
    if (ch.clockPpm != 0)
        x = detail::resample(x, ch.clockPpm);
    const auto lead = static_cast<std::size_t>(ch.leadSeconds * kSampleRate);
    const auto tail = static_cast<std::size_t>(ch.tailSeconds * kSampleRate);
    x.insert(x.begin(), lead, 0.0);
    x.insert(x.end(), tail, 0.0);
    detail::addInterference(x, ch);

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
