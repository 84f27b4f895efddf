/*
 * Tests the integer rounding helpers and the sample ring. Covers round-half-to-even on doubles and
 * on 64-bit division, ring indices that wrap modulo 196608, the write index wrapping, and a reset
 * that fills the level histogram window with zeros. Also covers histogram binning and a writer
 * thread and a reader thread sharing one ring.
 */
#include "core/numeric.h"
#include "core/sample_ring.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <numeric>
#include <thread>

using namespace tellur;

TEST(Numeric, RoundHalfEvenAndRingIndex)
{
    struct Case {
        double v;
        std::int64_t want;
    };
    // Ties go to the even neighbour in both signs: 2.5 gives 2, -1.5 gives -2, and 2.4999 is no
    // tie.
    for (auto c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {3675.0, 3675}, {2.4999, 2}})
        EXPECT_EQ(roundHalfEven(c.v), c.want) << c.v;
    EXPECT_EQ(ringIndex(196608), 0);
    // Negative indices wrap too: -1 is the last slot.
    EXPECT_EQ(ringIndex(-1), 196607);
    EXPECT_EQ(ringIndex(196607 + 2), 1);
}

// Against long division on the magnitude, around every multiple of the divisor near zero and at
// the ends of the range, for odd, even and power-of-two divisors.
TEST(Numeric, DivRoundHalfEvenMatchesLongDivision)
{
    // Works on the unsigned magnitude so that the minimum int64 negates without overflow. It
    // rounds up when twice the remainder passes the divisor, or equals it with an odd quotient,
    // then puts the sign back. For 15000 / 10000: quotient 1, remainder 5000, twice 10000, odd
    // quotient, so 2.
    auto reference = [](std::int64_t a, std::int64_t b) {
        const std::uint64_t mag = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
        const std::uint64_t ub = static_cast<std::uint64_t>(b);
        std::uint64_t q = mag / ub;
        const std::uint64_t twice = 2 * (mag % ub);
        if (twice > ub || (twice == ub && (q & 1)))
            ++q;
        return static_cast<std::int64_t>(a < 0 ? 0 - q : q);
    };
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    // The loop condition b < 1000000 skips the dense sweep for the largest divisor, which is
    // tested only at the listed points.
    for (std::int64_t b : {1LL, 2LL, 3LL, 7LL, 6000LL, 10000LL, 65536LL, 125000LL, 600000LL, (1LL << 61) + 1}) {
        for (std::int64_t a = -3 * b - 2; b < 1000000 && a <= 3 * b + 2; ++a)
            ASSERT_EQ(divRoundHalfEven(a, b), reference(a, b)) << a << " / " << b;
        for (std::int64_t a : {lo, lo + 1, hi, hi - 1, lo / 2, hi / 2, b / 2, -(b / 2), b / 2 + 1, -(b / 2) - 1})
            ASSERT_EQ(divRoundHalfEven(a, b), reference(a, b)) << a << " / " << b;
    }
    // These values match half-even rounding of a division by 10000: 25000 stays 2 because 2 is
    // even, and -25001 is past the tie, so -3.
    EXPECT_EQ(divRoundE4(15000), 2);
    EXPECT_EQ(divRoundE4(25000), 2);
    EXPECT_EQ(divRoundE4(-15000), -2);
    EXPECT_EQ(divRoundE4(-25001), -3);
}

TEST(SampleRing, WriteIndexWrapsToZero)
{
    auto ring = std::make_unique<SampleRing>();
    // The last slot, so the next append writes there and moves the write index round to 0.
    ring->setWriteIndex(196607);
    ring->append(7);
    EXPECT_EQ(ring->writeSnapshot(), 0);
    EXPECT_EQ(ring->at(196607), 7);
}

TEST(SampleRing, ResetFillsHistogramWindowWithZeros)
{
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram h;
    ring->append(200);
    // A rate of 7350 gives a window of 3675 items (7350 / 2) ending at the ring's end: 196608 -
    // 3675 = 192933, all counted in bin 0. The write index returns to 0, and the 200 appended
    // before is gone.
    ring->reset(7350.0, h);
    EXPECT_EQ(h.windowLength, 3675);
    EXPECT_EQ(h.windowStart, 192933);
    EXPECT_EQ(h.counts[0], 3675);
    EXPECT_EQ(ring->writeSnapshot(), 0);
    EXPECT_EQ(ring->at(0), 0);

    // Counting keeps the sum at W whatever the items are.
    for (std::uint16_t v : {10, 255, 128, 3}) {
        ring->append(v);
        ring->countLevel(h, ring->at(ring->readIndex()), false);
        ring->setReadIndex(ring->readIndex() + 1);
    }
    EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0), 3675);
    EXPECT_EQ(h.counts[254], 1); // 255 lands in the even bin
    EXPECT_EQ(h.counts[2], 1);   // so does 3
}

TEST(SampleRing, HistogramBins)
{
    // With the flag set, a large value such as 16300 lands in bin 254; without it, 255 drops to
    // the even bin 254 and 128 keeps its bin.
    EXPECT_EQ(LevelHistogram::bin(16300, true), 254);
    EXPECT_EQ(LevelHistogram::bin(255, false), 254);
    EXPECT_EQ(LevelHistogram::bin(128, false), 128);
}

TEST(SampleRing, ReaderSeesEveryItemOfAConcurrentWriter)
{
    auto ring = std::make_unique<SampleRing>();
    constexpr int kItems = 500000; // more than two laps of the ring
    std::thread writer([&] {
        for (int i = 0; i < kItems; ++i) {
            // The writer waits while fewer than 1000 free slots remain, so it stays behind the
            // reader instead of overwriting unread items.
            while (ring->available() > kRingSize - 1000)
                std::this_thread::yield();
            ring->append(static_cast<std::uint16_t>(i & 0xFFFF));
        }
    });
    int expected = 0;
    while (expected < kItems) {
        // One snapshot per pass, so the reader reads only slots the writer had finished when it
        // looked; values are compared modulo 65536 to match the 16-bit items.
        std::int32_t snap = ring->writeSnapshot();
        while (ring->readIndex() != snap) {
            ASSERT_EQ(ring->at(ring->readIndex()), expected & 0xFFFF);
            ring->setReadIndex(ring->readIndex() + 1);
            ++expected;
        }
    }
    writer.join();
}
