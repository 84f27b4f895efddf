// Exact integer FIR filters for the demodulators, run over a chunk of input at a time. The rows
// are symmetric and given as their outer half plus the centre tap; the sums are exact integers,
// so any order of evaluation gives the same result. The fast path keeps the input as 16-bit
// values and multiplies it with the unfolded row in a plain loop that compilers turn into
// pairwise 16-bit multiply-adds (SSE2 and up); a chunk that holds a value beyond 16 bits takes
// the 64-bit path instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tellur::signal {

// Symmetric FIR of odd length Taps over window[0] (oldest) .. window[Taps - 1] (newest) with
// Taps / 2 + 1 coefficients a, the last one the centre tap: pairs from the outside in.
template <int Taps> inline std::int64_t symmetricFir(const std::int32_t* window, const std::int32_t* a)
{
    constexpr int half = Taps / 2;
    std::int64_t sum = 0;
    for (int k = 0; k < half; ++k)
        sum += std::int64_t(a[k]) * (std::int64_t(window[Taps - 1 - k]) + window[k]);
    return sum + std::int64_t(a[half]) * window[half];
}

// A symmetric row: the half as given, and the full row as 16-bit values padded with zeros to a
// whole number of 8-lane vectors.
template <std::size_t Half> struct FirRow {
    static constexpr int kTaps = int(2 * Half - 1);
    static constexpr int kPadded = (kTaps + 7) / 8 * 8;

    std::array<std::int32_t, Half> half{};
    std::array<std::int16_t, kPadded> full{};
    std::int64_t absSum = 0; // bound of |sum| per unit of input

    constexpr explicit FirRow(const std::array<std::int32_t, Half>& a) : half(a)
    {
        for (int t = 0; t < kTaps; ++t) {
            const std::int32_t c = a[std::size_t(t < int(Half) ? t : kTaps - 1 - t)];
            full[std::size_t(t)] = static_cast<std::int16_t>(c);
            absSum += c < 0 ? -std::int64_t(c) : c;
        }
    }

    // The 16-bit path sums in 32 bits: it must hold the largest sum of 16-bit inputs.
    constexpr bool fitsSixteenBitPath() const
    {
        for (std::int32_t c : half)
            if (c < std::numeric_limits<std::int16_t>::min() || c > std::numeric_limits<std::int16_t>::max())
                return false;
        return absSum * 32768 <= std::numeric_limits<std::int32_t>::max();
    }
};

// The fast path: window[0..N) times a padded row of N 16-bit taps.
template <std::size_t N> inline std::int32_t dot16(const std::int16_t* window, const std::array<std::int16_t, N>& row)
{
    std::int32_t sum = 0;
#pragma GCC unroll 8
    for (std::size_t t = 0; t < N; ++t)
        sum += std::int32_t(window[t]) * std::int32_t(row[t]);
    return sum;
}

// The last Taps - 1 inputs of a filter, oldest first: what a routine keeps between chunks.
template <int Taps> struct FirTail {
    std::array<std::int32_t, Taps - 1> values{};
};

// A filter's input over one chunk: the kept tail, then up to MaxNew new values, both as given
// and as 16-bit values. The filter at new value j runs over the Taps inputs ending there.
template <int Taps, int MaxNew> class FirBlock {
public:
    static constexpr int kTail = Taps - 1;

    // The padded rows read up to 7 entries past the newest input: zeros times whatever is there,
    // which must at least be defined.
    FirBlock() { m_narrow.fill(0); }

    void start(const FirTail<Taps>& tail)
    {
        m_count = 0;
        m_anyWide = false;
        for (std::size_t k = 0; k < std::size_t(kTail); ++k)
            store(k, tail.values[k]);
    }

    void put(std::int32_t v) { store(std::size_t(kTail + m_count++), v); }
    int size() const { return static_cast<int>(m_count); }

    template <std::size_t Half> std::int64_t filter(int j, const FirRow<Half>& row) const
    {
        static_assert(FirRow<Half>::kTaps == Taps);
        if (m_anyWide) [[unlikely]]
            return symmetricFir<Taps>(&m_wide[std::size_t(j)], row.half.data());
        return dot16(&m_narrow[std::size_t(j)], row.full);
    }

    // The tail after the first `used` new values.
    void keep(FirTail<Taps>& tail, int used) const
    {
        for (std::size_t k = 0; k < std::size_t(kTail); ++k)
            tail.values[k] = m_wide[std::size_t(used) + k];
    }

private:
    void store(std::size_t at, std::int32_t v)
    {
        const auto narrow = static_cast<std::int16_t>(v);
        m_wide[at] = v;
        m_narrow[at] = narrow;
        m_anyWide |= narrow != v;
    }

    std::array<std::int32_t, kTail + MaxNew> m_wide;
    std::array<std::int16_t, kTail + MaxNew + 8> m_narrow;
    // Not an int: the stores into m_wide could alias it and keep it out of registers.
    std::ptrdiff_t m_count = 0;
    bool m_anyWide = false;
};

} // namespace tellur::signal
