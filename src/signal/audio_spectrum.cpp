/*
 * Computes the power spectrum of a Hann-windowed block of kSpectrumSize samples with an in-place
 * radix-2 FFT, and maps it to dB columns for a display of a given width. AudioTap keeps the newest
 * kSpectrumSize samples in a mutex-guarded ring. Its latest call fills a float block of the size
 * that powerSpectrum reads.
 */
#include "signal/audio_spectrum.h"

#include "signal/demodulators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace tellur::signal {
namespace {

// Hann window, twiddles and bit reversal of the FFT.
struct SpectrumTables {
    std::array<double, kSpectrumSize> window{};
    std::array<std::complex<double>, kSpectrumSize / 2> twiddle{};
    std::array<int, kSpectrumSize> reversed{};
    // Built once: a periodic Hann window, the bit-reversed index of every position, and the first
    // half of the unit-circle twiddles. Both the bit reversal and the butterflies assume that
    // kSpectrumSize is a power of two.
    SpectrumTables()
    {
        for (int i = 0; i < kSpectrumSize; ++i) {
            window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSpectrumSize);
            int r = 0;
            // Reverses the low log2(kSpectrumSize) bits of i; with a size of 8, i = 3 (011)
            // becomes 6 (110).
            for (int b = 1, v = i; b < kSpectrumSize; b <<= 1, v >>= 1)
                r = (r << 1) | (v & 1);
            reversed[static_cast<std::size_t>(i)] = r;
        }
        for (int i = 0; i < kSpectrumSize / 2; ++i)
            twiddle[static_cast<std::size_t>(i)] = std::polar(1.0, -2.0 * std::numbers::pi * i / kSpectrumSize);
    }
};

const SpectrumTables& spectrumTables()
{
    // A function-local static, so the tables are built on first use and initialised only once,
    // even with several calling threads.
    static const SpectrumTables t;
    return t;
}

} // namespace

void powerSpectrum(std::span<const float> block, std::vector<double>& power)
{
    // block must hold at least kSpectrumSize samples; they are indexed without a size check.
    const SpectrumTables& t = spectrumTables();
    std::array<std::complex<double>, kSpectrumSize> a;
    // Stores the windowed samples in bit-reversed order so that the butterflies below can run in
    // place.
    for (int i = 0; i < kSpectrumSize; ++i)
        a[static_cast<std::size_t>(t.reversed[static_cast<std::size_t>(i)])] =
            block[static_cast<std::size_t>(i)] * t.window[static_cast<std::size_t>(i)];
    for (int len = 2; len <= kSpectrumSize; len <<= 1) {
        const int stride = kSpectrumSize / len;
        for (int i = 0; i < kSpectrumSize; i += len)
            for (int j = 0; j < len / 2; ++j) {
                const auto u = a[static_cast<std::size_t>(i + j)];
                // j * stride picks the twiddle exp(-2πi j / len) out of the table built for the
                // full size.
                const auto v =
                    a[static_cast<std::size_t>(i + j + len / 2)] * t.twiddle[static_cast<std::size_t>(j * stride)];
                a[static_cast<std::size_t>(i + j)] = u + v;
                a[static_cast<std::size_t>(i + j + len / 2)] = u - v;
            }
    }
    // Keeps only bins 0 to kSpectrumSize/2, since the input is real; the values are unnormalised
    // squared magnitudes.
    power.resize(kSpectrumSize / 2 + 1);
    for (int k = 0; k <= kSpectrumSize / 2; ++k)
        power[static_cast<std::size_t>(k)] = std::norm(a[static_cast<std::size_t>(k)]);
}

std::vector<float> spectrumColumns(std::span<const double> power, int width, double maxHz)
{
    // Columns without power stay at -200 dB; a negative width gives an empty vector.
    std::vector<float> columns(static_cast<std::size_t>(std::max(width, 0)), -200.0f);
    if (power.empty())
        return columns;
    const double binHz = double(kSoundcardRate) / kSpectrumSize;
    const int lastBin = int(power.size()) - 1;
    for (int x = 0; x < width; ++x) {
        // Column x covers maxHz*x/width to maxHz*(x+1)/width Hz. With 5 Hz bins, maxHz 3000 and
        // width 300, column 10 takes bins 20 to 22, and neighbouring columns share their border
        // bin.
        const int first = std::clamp(int(std::lround(maxHz * x / width / binHz)), 0, lastBin);
        const int last = std::clamp(int(std::lround(maxHz * (x + 1) / width / binHz)), first, lastBin);
        double strongest = 0.0;
        // Takes the strongest bin in the range, so a narrow tone stays visible when several bins
        // fall into one column.
        for (int k = first; k <= last; ++k)
            strongest = std::max(strongest, power[static_cast<std::size_t>(k)]);
        if (strongest > 0.0)
            columns[static_cast<std::size_t>(x)] = float(10.0 * std::log10(strongest));
    }
    return columns;
}

void AudioTap::write(std::span<const std::int16_t> samples)
{
    std::lock_guard lock(m_mutex);
    for (std::int16_t s : samples)
        m_ring[static_cast<std::size_t>(m_count++ % kSpectrumSize)] = s;
}

std::int64_t AudioTap::latest(std::span<float> out) const
{
    std::lock_guard lock(m_mutex);
    // Copies the newest n samples oldest first, so entry n-1 is the last sample written. Until the
    // ring has filled, the leading entries come from slots not yet written. Returns the total
    // sample count at the time of the copy.
    const std::size_t n = std::min<std::size_t>(out.size(), kSpectrumSize);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = m_ring[static_cast<std::size_t>((m_count + std::int64_t(kSpectrumSize - n + i)) % kSpectrumSize)];
    return m_count;
}

} // namespace tellur::signal
