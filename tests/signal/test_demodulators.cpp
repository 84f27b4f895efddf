/*
 * Tests the soundcard receive routines. Audio goes in 16-bit blocks through a demodulator's
 * process() into a SampleRing, and drain() collects the items. A test then checks those items
 * against calibrated levels, against stored digests, or against a second demodulator fed the same
 * input. SoundcardDemodulator is driven through select() by routine name, while makeDemodulator
 * builds a single routine directly, so the two can be compared. The RTTY back end's slicer, AFC
 * and level histogram, and the chunked fixed-point FIR, are stepped by hand on their own. Test
 * audio comes from floating-point tones and seeded noise, or from integer-only arithmetic where
 * hashes are compared.
 */
#include "signal/demodulators.h"
#include "signal/fixed_fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tellur;
using namespace tellur::signal;

namespace {

// The sample count is seconds times kSoundcardRate, truncated to a whole sample, so 0.5 s gives
// 5512 samples.
std::vector<std::int16_t> tone(double hz, double seconds, double amplitude = 12000.0)
{
    auto n = static_cast<std::size_t>(seconds * kSoundcardRate);
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kSoundcardRate)));
    return s;
}

std::vector<std::uint16_t> drain(SampleRing& ring)
{
    std::vector<std::uint16_t> out;
    // Takes one snapshot of the write index and reads up to it, wrapping with ringIndex. Moving
    // the read index to the snapshot means a later drain returns only newer items.
    std::int32_t w = ring.writeSnapshot();
    for (std::int32_t r = ring.readIndex(); r != w; r = ringIndex(r + 1))
        out.push_back(ring.at(r));
    ring.setReadIndex(w);
    return out;
}

double meanOfTail(const std::vector<std::uint16_t>& v, std::size_t tail)
{
    double sum = 0;
    for (std::size_t i = v.size() - tail; i < v.size(); ++i)
        sum += v[i];
    return sum / double(tail);
}

// Block by block through a fresh ring.
std::vector<std::uint16_t> run(Demodulator& demod, std::span<const std::int16_t> samples,
                               std::size_t chunk = kCaptureBlockSamples)
{
    // A fresh ring per call keeps items of earlier runs out. The last chunk is whatever remains
    // and may be shorter than chunk.
    auto ring = std::make_unique<SampleRing>();
    for (std::size_t i = 0; i < samples.size(); i += chunk)
        demod.process(samples.subspan(i, std::min(chunk, samples.size() - i)), *ring);
    return drain(*ring);
}

void restartStatistics(Demodulator& demod)
{
    // Only RTTY routines keep level statistics. 7350 gives a window of 3675 items, as
    // HistogramCountsTheLastHalfSecond checks.
    if (auto* rtty = dynamic_cast<RttyDemodulator*>(&demod))
        rtty->restartLevelStatistics(7350);
}

std::vector<DemodRow> receiveRows()
{
    std::vector<DemodRow> rows;
    // Keeps only the table rows that receive, so the tone output is left out.
    for (const auto& row : kDemodTable)
        if (row.receives())
            rows.push_back(row);
    return rows;
}

// A tone near every centre frequency with noise, so that every branch of every routine runs.
std::vector<std::int16_t> noisySweep(double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 2500);
    auto n = static_cast<std::size_t>(seconds * kSoundcardRate);
    std::vector<std::int16_t> s(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The frequency climbs linearly from 1300 Hz to just under 2500 Hz. Accumulating the phase
        // keeps the sweep free of jumps.
        phase += 2 * std::numbers::pi * (1300 + 1200 * double(i) / double(n)) / kSoundcardRate;
        s[i] = static_cast<std::int16_t>(std::clamp(11000 * std::sin(phase) + noise(rng), -32768.0, 32767.0));
    }
    return s;
}

// demod names the routine to select, hz the steady tone, and expected the item level it must
// settle to.
struct ToneCase {
    const char* demod;
    double hz;
    int expected;
};

} // namespace

class SteadyTone : public ::testing::TestWithParam<ToneCase> {};

// The item levels the FAX and SSTV receivers are calibrated against.
TEST_P(SteadyTone, SettlesToTheCalibratedLevel)
{
    const ToneCase& tc = GetParam();
    SoundcardDemodulator demod;
    ASSERT_TRUE(demod.select(tc.demod));
    auto ring = std::make_unique<SampleRing>();
    auto samples = tone(tc.hz, 0.5);
    demod.process(samples, *ring);
    auto items = drain(*ring);
    // Two items come out per three samples: 5512 samples give 5512 - 1837 = 3675 items.
    ASSERT_EQ(items.size(), samples.size() - samples.size() / 3);
    EXPECT_NEAR(meanOfTail(items, 2000), tc.expected, 1.5) << tc.demod << " " << tc.hz << " Hz";
    // Every one of the last 2000 items, after settling, must stay within 4 of the level.
    for (std::size_t i = items.size() - 2000; i < items.size(); ++i)
        ASSERT_NEAR(items[i], tc.expected, 4) << "ripple at item " << i;
    EXPECT_GT(demod.takeAudioPeak(), 0);
    EXPECT_EQ(demod.takeAudioPeak(), 0) << "reading clears the peak";
}

INSTANTIATE_TEST_SUITE_P(Table, SteadyTone,
                         ::testing::Values(ToneCase{"FMFAX", 1500, 65}, ToneCase{"FMFAX", 1900, 128},
                                           ToneCase{"FMFAX", 2300, 191}, ToneCase{"SSTV", 1200, 36},
                                           ToneCase{"SSTV", 1500, 90}, ToneCase{"SSTV", 1700, 128},
                                           ToneCase{"SSTV", 2300, 237}));

TEST(Demodulators, SilenceGivesMidLevelAndNoPeak)
{
    for (auto name : {"FMFAX", "SSTV"}) {
        SoundcardDemodulator demod;
        ASSERT_TRUE(demod.select(name));
        auto ring = std::make_unique<SampleRing>();
        std::vector<std::int16_t> zeros(3000, 0);
        demod.process(zeros, *ring);
        auto items = drain(*ring);
        // 3000 samples give 2000 items, each at the mid level 128.
        ASSERT_EQ(items.size(), 2000u);
        for (auto v : items)
            ASSERT_EQ(v, 128) << name;
        EXPECT_EQ(demod.takeAudioPeak(), 0) << name;
    }
}

namespace {

// Test audio from integers alone, so that the stored digests hold on any machine.
class IntegerAudio {
public:
    explicit IntegerAudio(std::uint32_t seed) : m_rng(seed) {}

    // Uniform in -range..range.
    int noise(int range)
    {
        // Three xor-shift steps advance the 32-bit state, and the modulo maps it onto 2*range+1
        // values, so noise(1) yields -1, 0 or 1.
        m_rng ^= m_rng << 13;
        m_rng ^= m_rng >> 17;
        m_rng ^= m_rng << 5;
        return static_cast<int>(m_rng % std::uint32_t(2 * range + 1)) - range;
    }

    // A parabola per half turn: close enough to a sine for the demodulators.
    int tone(int hz, int amplitude)
    {
        // A 32-bit phase accumulator where one full turn is 2^32, so the step advances hz turns
        // per kSoundcardRate samples.
        m_phase += static_cast<std::uint32_t>((std::uint64_t(hz) << 32) / kSoundcardRate);
        const std::int64_t y = (m_phase >> 16) & 0x7FFF;
        // y is the position within the half turn, 0..32767. y*(32768-y) peaks at 2^28 when y is
        // 16384, so s reaches amplitude there and falls to 0 at both ends; the top phase bit
        // selects the negative half.
        const std::int64_t s = y * (32768 - y) * amplitude / (1 << 28);
        return static_cast<int>(m_phase & 0x80000000u ? -s : s);
    }

    static std::int16_t clip(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

private:
    std::uint32_t m_rng;
    std::uint32_t m_phase = 0;
};

enum class Audio { Sweep, AmCarrier, Fsk, FullScale };

std::vector<std::int16_t> integerAudio(Audio kind)
{
    constexpr int n = 13230; // 1.2 s
    // Each audio kind gets its own seed and so its own noise sequence.
    IntegerAudio a(0x2545F491u + static_cast<std::uint32_t>(kind));
    std::vector<std::int16_t> s(n);
    int bit = 0;
    for (int i = 0; i < n; ++i) {
        switch (kind) {
        case Audio::Sweep: {
            // Silence first, then 1000..2800 Hz with noise and short bursts clipped to full scale.
            const int amplitude = i < 400 ? 0 : (i % 1500 < 60 ? 60000 : 11000);
            s[i] = IntegerAudio::clip(a.tone(1000 + 1800 * i / n, amplitude) + (i < 400 ? 0 : a.noise(3000)));
            break;
        }
        case Audio::AmCarrier:
            // The carrier switches every 61 samples between 15000 and a ramp of 1000 + 12*(i mod
            // 997), which runs from 1000 to 12952.
            s[i] = IntegerAudio::clip(a.tone(2400, (i / 61) % 2 ? 15000 : 1000 + (i % 997) * 12) + a.noise(800));
            break;
        case Audio::Fsk:
            // Random bits of 22 ms around 1500 Hz, above the RTTY centre: the AFC moves.
            if (i % 243 == 0)
                bit = a.noise(1) > 0;
            s[i] = IntegerAudio::clip(a.tone(bit ? 1585 : 1415, 8000) + a.noise(1500));
            break;
        case Audio::FullScale:
            // Two of the three noise values give +32767, the third gives -32768.
            s[i] = a.noise(1) >= 0 ? 32767 : -32768;
            break;
        }
    }
    return s;
}

// Everything a routine hands out: its items, the audio peak, the AFC offset and, for RTTY, the
// level histogram over its tuning history.
std::uint64_t digest(Demodulator& demod, const std::vector<std::uint16_t>& items)
{
    std::uint64_t h = 1469598103934665603ull;
    // Each value is hashed as eight bytes, low byte first, by an xor followed by a multiply.
    auto mix = [&h](std::int64_t v) {
        for (int k = 0; k < 8; ++k) {
            h ^= static_cast<std::uint64_t>(v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (auto v : items)
        mix(v);
    mix(std::int64_t(items.size()));
    // takeAudioPeak clears the peak as it reads, so the digest consumes it.
    mix(demod.controls().takeAudioPeak());
    mix(demod.controls().afcOffsetHz());
    if (auto* rtty = dynamic_cast<RttyDemodulator*>(&demod)) {
        for (auto c : rtty->levelHistogram().counts)
            mix(c);
        mix(rtty->backEnd().writePosition());
    }
    return h;
}

struct DigestCase {
    DemodType type;
    Audio audio;
    double dataRate;
    std::uint64_t digest; // of the output before the routines were vectorised
};

} // namespace

// The output stays bit for bit what the straightforward per-sample routines gave, for every
// routine, through silence, clipping, full-scale noise, the AFC moving the oscillator and the
// PLL's data rates, however the input is split into blocks.
TEST(Demodulators, OutputIsBitIdenticalToTheReferenceForEveryBlockSplit)
{
    // The last three cases run the PLL routine on the AM carrier at a data rate of 1, a fractional
    // rate and one above 9600.
    const DigestCase cases[] = {
        {DemodType::FmFax, Audio::Sweep, 7350, 0xdce0927d27de3142ull},
        {DemodType::FmFax, Audio::AmCarrier, 7350, 0x197bb5d74bb89df8ull},
        {DemodType::FmFax, Audio::Fsk, 7350, 0x8705d7a5b75d2143ull},
        {DemodType::FmFax, Audio::FullScale, 7350, 0x28b3ea06789c26e2ull},
        {DemodType::AmFax, Audio::Sweep, 7350, 0xc39e44e0e28e86feull},
        {DemodType::AmFax, Audio::AmCarrier, 7350, 0x20e49f7eeed33949ull},
        {DemodType::AmFax, Audio::Fsk, 7350, 0x39b25294c259fd28ull},
        {DemodType::AmFax, Audio::FullScale, 7350, 0xe36b28cd2f2c92aaull},
        {DemodType::AmPllFax, Audio::Sweep, 7350, 0x93f7971eb1f98975ull},
        {DemodType::AmPllFax, Audio::AmCarrier, 7350, 0xa86e4bbc2a1c5960ull},
        {DemodType::AmPllFax, Audio::Fsk, 7350, 0x67368728f954f896ull},
        {DemodType::AmPllFax, Audio::FullScale, 7350, 0xadddbc98923900b7ull},
        {DemodType::Sstv, Audio::Sweep, 7350, 0x5fbdcca82d0c639dull},
        {DemodType::Sstv, Audio::AmCarrier, 7350, 0x46093397f382c44full},
        {DemodType::Sstv, Audio::Fsk, 7350, 0xec05da1729bfdc6cull},
        {DemodType::Sstv, Audio::FullScale, 7350, 0x2060bca288f8da5eull},
        {DemodType::Rtty85, Audio::Sweep, 7350, 0x3a96c175607c9f0eull},
        {DemodType::Rtty85, Audio::AmCarrier, 7350, 0x2fd2187c8b2993e3ull},
        {DemodType::Rtty85, Audio::Fsk, 7350, 0xd13a619431d34356ull},
        {DemodType::Rtty85, Audio::FullScale, 7350, 0x779940266635ba7aull},
        {DemodType::Rtty170, Audio::Sweep, 7350, 0x2b5bca12330ff310ull},
        {DemodType::Rtty170, Audio::AmCarrier, 7350, 0xc0d5aecb6fd5cb85ull},
        {DemodType::Rtty170, Audio::Fsk, 7350, 0xc52bd66d3533afeaull},
        {DemodType::Rtty170, Audio::FullScale, 7350, 0x67dd25d14c65f377ull},
        {DemodType::Rtty450, Audio::Sweep, 7350, 0x68aa892b763e8b78ull},
        {DemodType::Rtty450, Audio::AmCarrier, 7350, 0x3c44c81534f23fe0ull},
        {DemodType::Rtty450, Audio::Fsk, 7350, 0xa01df5038c4181caull},
        {DemodType::Rtty450, Audio::FullScale, 7350, 0xc5259d336466e6cull},
        {DemodType::RttyNavtex, Audio::Sweep, 7350, 0x7d871d8d5a9df999ull},
        {DemodType::RttyNavtex, Audio::AmCarrier, 7350, 0x273df6609b62434aull},
        {DemodType::RttyNavtex, Audio::Fsk, 7350, 0xfcb0d65ede72e915ull},
        {DemodType::RttyNavtex, Audio::FullScale, 7350, 0x141231396154c981ull},
        {DemodType::Rtty850, Audio::Sweep, 7350, 0xfddada318c48c57full},
        {DemodType::Rtty850, Audio::AmCarrier, 7350, 0xe35c7c7dec4894acull},
        {DemodType::Rtty850, Audio::Fsk, 7350, 0x5420d6e8eeee3bceull},
        {DemodType::Rtty850, Audio::FullScale, 7350, 0xae053b342967cf4cull},
        {DemodType::AmPllFax, Audio::AmCarrier, 1, 0x17775f30504733d3ull},
        {DemodType::AmPllFax, Audio::AmCarrier, 2999.5, 0xc3ec6b2cbfda8253ull},
        {DemodType::AmPllFax, Audio::AmCarrier, 9600.25, 0x3f9b0af49c9259e1ull},
    };
    // Each block split gets a new demodulator, so every split must reproduce the stored digest on
    // its own. The splits run from single samples through odd and round sizes to one call for the
    // whole input.
    for (const DigestCase& c : cases) {
        const auto samples = integerAudio(c.audio);
        for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(512), samples.size()}) {
            DemodulatorRates rates;
            rates.dataRate = c.dataRate;
            auto demod = makeDemodulator(c.type, rates);
            restartStatistics(*demod);
            // Only the FSK audio turns on AFC and inversion, which drive the oscillator offset and
            // the inverted slicer output into the digest.
            if (c.audio == Audio::Fsk) {
                demod->controls().setAfc(true);
                demod->controls().setInvert(true);
            }
            const std::uint64_t got = digest(*demod, run(*demod, samples, chunk));
            // The failure message prints the computed hash in hex, so it can be compared with the
            // table.
            EXPECT_EQ(got, c.digest) << demodRow(c.type).name << " audio " << int(c.audio) << " rate " << c.dataRate
                                     << " in blocks of " << chunk << ": 0x" << std::hex << got;
        }
    }
}

// The chunked 16-bit filter against the textbook one over a modular history, across chunks of
// odd sizes, with inputs at and beyond the 16-bit limits (which take the exact path).
TEST(FixedFir, ChunkedFilterEqualsTheModularHistory)
{
    // Half of a symmetric 51-tap filter: 25 coefficients for the tap pairs, with the centre tap
    // last.
    constexpr FirRow<26> row{{-1200, 900, 1100, -1300, 800, 700, -600, 500, 400, -300, 200, 100,   -50,
                              25,    12,  -6,   3,     1,   0,   0,    0,   0,   0,    1,   -1000, 1300}};
    // Checked at compile time, so the row is one the 16-bit path accepts.
    static_assert(row.fitsSixteenBitPath());
    IntegerAudio a(99);
    std::array<std::int32_t, 51> history{};
    // newest starts at 50, so the first value lands at index 0; the history before the first chunk
    // is all zeros.
    std::size_t newest = 50;
    FirTail<51> tail;
    FirBlock<51, 64> block;
    int checked = 0;
    // The sizes include 1, the 64-value block capacity and the 51-value history length, mixed so
    // that chunk boundaries shift against the history.
    for (int chunk : {1, 64, 7, 51, 50, 64, 13, 64, 64, 2}) {
        block.start(tail);
        std::vector<std::int64_t> want;
        for (int j = 0; j < chunk; ++j) {
            const int r = a.noise(100);
            // Three of the 201 values of r give 32768, -32768 or 40000, all outside the 16-bit
            // range; the rest are uniform full-scale noise.
            const std::int32_t v = r == 0 ? 32768 : r == 1 ? -32768 : r == 2 ? 40000 : a.noise(32767);
            block.put(v);
            newest = (newest + 1) % 51;
            history[newest] = v;
            // Pairs from the outside in over the modular history, the centre tap last.
            std::int64_t sum = 0;
            for (std::size_t k = 0; k < 25; ++k) {
                // Pair k adds the k-th newest value and the k-th oldest; (newest+1+k) mod 51 walks
                // up from the oldest.
                const std::int64_t pair =
                    std::int64_t(history[(newest + 51 - k) % 51]) + history[(newest + 1 + k) % 51];
                sum += row.half[k] * pair;
            }
            // (newest+26) mod 51 equals newest-25, the middle of the 51 values.
            want.push_back(sum + std::int64_t(row.half[25]) * history[(newest + 26) % 51]);
        }
        for (int j = 0; j < chunk; ++j, ++checked)
            ASSERT_EQ(block.filter(j, row), want[std::size_t(j)]) << "value " << checked;
        // keep() carries this chunk's values into tail, which the next start() takes, so the next
        // chunk's first outputs see the values before it.
        block.keep(tail, chunk);
    }
}

TEST(Demodulators, SelectSemantics)
{
    SoundcardDemodulator demod;
    EXPECT_FALSE(demod.receiving());
    struct Row {
        const char* name;
        DemodType demod;
        int centre;
    };
    for (Row r : {Row{"FMFAX", DemodType::FmFax, 1900}, Row{"AMFAX", DemodType::AmFax, 2400},
                  Row{"AMPLLFAX", DemodType::AmPllFax, 2400}, Row{"SSTV", DemodType::Sstv, 1700},
                  Row{"RTTY_85", DemodType::Rtty85, 1400}, Row{"RTTY_170", DemodType::Rtty170, 1400},
                  Row{"RTTY_450", DemodType::Rtty450, 1400}, Row{"RTTY_NAVTEX", DemodType::RttyNavtex, 1400},
                  Row{"RTTY_850", DemodType::Rtty850, 1400}}) {
        // Each name selects its routine and sets the oscillator to that routine's centre.
        ASSERT_TRUE(demod.select(r.name));
        EXPECT_EQ(demod.current(), r.demod);
        EXPECT_EQ(demod.centerFrequency(), r.centre) << r.name;
        EXPECT_EQ(demod.oscillatorStep(), oscillatorStepE4(r.centre));
    }
    EXPECT_FALSE(demod.select("RTTY_999"));
    EXPECT_EQ(demod.current(), DemodType::Rtty850) << "an unknown name keeps the routine";
    EXPECT_TRUE(demod.receiving());
    EXPECT_TRUE(demod.select("SSTVTX"));
    EXPECT_EQ(demod.current(), DemodType::SstvTx);
    // receiving() is false before any selection and for the tone output, and true after any
    // receive routine.
    EXPECT_FALSE(demod.receiving());
    auto ring = std::make_unique<SampleRing>();
    demod.process(tone(1500, 0.1), *ring);
    EXPECT_EQ(ring->writeSnapshot(), 0) << "the tone output selection writes no items";
    // An empty name succeeds and leaves nothing selected.
    EXPECT_TRUE(demod.select(""));
    EXPECT_EQ(demod.current(), std::nullopt);
}

TEST(Demodulators, OscillatorStepRoundsTheScaledFrequency)
{
    // round(1900*256/11025*10000) = round(441179.138...) ; 1400 Hz -> 325079.365...
    EXPECT_EQ(oscillatorStepE4(1900), 441179);
    EXPECT_EQ(oscillatorStepE4(1400), 325079);
    // A zero frequency gives a zero step, so the oscillator's phase stays put.
    EXPECT_EQ(oscillatorStepE4(0), 0);
}

TEST(RttyBackEnd, SlicerHysteresisAndInvert)
{
    RttyBackEnd be;
    LevelHistogram h;
    be.restartLevelStatistics(7350, h);
    int afc = 0;
    std::uint8_t slicer = 0;
    std::vector<int> out;
    for (int v : {150, 120, 110, 200})
        out.push_back(be.step(v, slicer, false, 0, afc, h).item);
    // Starting low, 150 sets the slicer, 120 sits in the dead band and keeps it, 110 clears it and
    // 200 sets it again.
    EXPECT_EQ(out, (std::vector<int>{255, 255, 0, 255}));
    // Inverted, and levels inside the dead bands keep the state.
    out.clear();
    for (int v : {130, 20, 16, 112, 144, 145, 240})
        out.push_back(be.step(v, slicer, false, 255, afc, h).item);
    // From high, 130 keeps it high and 20 clears it; 16, 112 and 144 keep it low, and 145 sets it
    // again. Rising switches at 145 but not 144; falling switches by 110 but not at 120.
    EXPECT_EQ(out, (std::vector<int>{0, 255, 255, 255, 255, 0, 0}));
}

TEST(RttyBackEnd, AfcStepsByFiveHzPer400AndStopsAtTheLimit)
{
    RttyBackEnd be;
    LevelHistogram h;
    be.restartLevelStatistics(7350, h);
    int afc = 0;
    std::uint8_t slicer = 0;
    int changes = 0;
    for (int i = 0; i < 401; ++i)
        changes += be.step(200, slicer, true, 0, afc, h).afcChanged;
    EXPECT_EQ(afc, 5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(be.afcBalance(), 1);
    // 60 more such rounds would reach 300 Hz, but the offset stops at 250.
    for (int i = 0; i < 401 * 60; ++i)
        be.step(250, slicer, true, 0, afc, h);
    EXPECT_EQ(afc, 250);
    // Mid levels do not move the balance; low levels walk it back down to -250.
    int before = be.afcBalance();
    be.step(128, slicer, true, 0, afc, h);
    EXPECT_EQ(be.afcBalance(), before);
    // 120 rounds of low levels are enough to cross the whole 500 Hz range, and the offset stops at
    // the lower limit.
    for (int i = 0; i < 401 * 120; ++i)
        be.step(10, slicer, true, 0, afc, h);
    EXPECT_EQ(afc, -250);
    // Off: nothing moves.
    int balance = be.afcBalance();
    for (int i = 0; i < 1000; ++i)
        be.step(250, slicer, false, 0, afc, h);
    EXPECT_EQ(afc, -250);
    EXPECT_EQ(be.afcBalance(), balance);
}

TEST(RttyBackEnd, HistogramCountsTheLastHalfSecond)
{
    RttyBackEnd be;
    LevelHistogram h;
    be.restartLevelStatistics(7350, h);
    // 7350 gives a window of half that, 3675 items, ending at position 15000. The window starts
    // filled with level 0.
    EXPECT_EQ(h.windowLength, 3675);
    EXPECT_EQ(h.windowStart, 15000 - 3675);
    EXPECT_EQ(h.counts[0], 3675);
    int afc = 0;
    std::uint8_t slicer = 0;
    // Each step adds one level and drops the oldest, so the total is 3675 after every single step.
    for (int i = 0; i < 20000; ++i) {
        int v = i < 18000 ? 201 : 60;
        be.step(v, slicer, false, 0, afc, h);
        int total = 0;
        for (int c : h.counts) {
            ASSERT_GE(c, 0);
            total += c;
        }
        ASSERT_EQ(total, 3675);
    }
    // After 2000 steps at 60 the window holds those 2000 and 1675 of the earlier 201s, which are
    // counted in bin 200.
    EXPECT_EQ(h.counts[200], 3675 - 2000);
    EXPECT_EQ(h.counts[60], 2000);
}

TEST(Demodulators, RttyAfcPullsTheOscillatorTowardsAnOffsetSignal)
{
    SoundcardDemodulator demod;
    ASSERT_TRUE(demod.select("RTTY_170"));
    demod.restartLevelStatistics(7350);
    demod.setAfc(true);
    auto ring = std::make_unique<SampleRing>();
    // A tone far above the centre keeps the levels above 192 until the AFC has moved.
    demod.process(tone(1600, 2.0), *ring);
    // The offset becomes positive, and the oscillator step is the one for the centre plus that
    // offset.
    EXPECT_GT(demod.afcOffsetHz(), 0);
    EXPECT_EQ(demod.oscillatorStep(), oscillatorStepE4(1400 + demod.afcOffsetHz()));
    auto items = drain(*ring);
    // The last of the items collected over 2 s is mark, 255.
    EXPECT_EQ(items.back(), 255);
    // Turning AFC off drops the offset and returns the oscillator to the 1400 Hz centre.
    demod.setAfc(false);
    EXPECT_EQ(demod.afcOffsetHz(), 0);
    EXPECT_EQ(demod.oscillatorStep(), oscillatorStepE4(1400));
    demod.setInvert(true);
    demod.process(tone(1600, 0.2), *ring);
    // Inverted, the same upper tone slices to 0.
    EXPECT_EQ(drain(*ring).back(), 0);
}

TEST(Demodulators, RttyTonesSliceToMarkAndSpace)
{
    struct Row {
        const char* name;
        int shift;
    };
    for (Row r : {Row{"RTTY_85", 85}, Row{"RTTY_170", 170}, Row{"RTTY_450", 450}, Row{"RTTY_NAVTEX", 170},
                  Row{"RTTY_850", 850}}) {
        SoundcardDemodulator demod;
        ASSERT_TRUE(demod.select(r.name));
        demod.restartLevelStatistics(7350);
        auto ring = std::make_unique<SampleRing>();
        // One demodulator takes the upper tone and then the lower one, 0.3 s each, and each must
        // settle to its slicer side within that time.
        demod.process(tone(1400 + r.shift / 2.0, 0.3), *ring);
        EXPECT_EQ(drain(*ring).back(), 255) << r.name << " upper tone";
        demod.process(tone(1400 - r.shift / 2.0, 0.3), *ring);
        EXPECT_EQ(drain(*ring).back(), 0) << r.name << " lower tone";
    }
}

TEST(Demodulators, AmEnvelopeIsClampedAndFollowsTheCarrierLevel)
{
    SoundcardDemodulator demod;
    ASSERT_TRUE(demod.select("AMFAX"));
    // AM routines hand out 14-bit items, hence the cap of 16300 rather than 255.
    EXPECT_TRUE(demod.fourteenBitItems());
    auto ring = std::make_unique<SampleRing>();
    // A full-scale carrier keeps every item at or below 16300, and the last item lands exactly on
    // it.
    demod.process(tone(2400, 0.5, 32767), *ring);
    auto loud = drain(*ring);
    ASSERT_EQ(loud.size(), 3675u);
    for (auto v : loud)
        ASSERT_LE(v, 16300);
    EXPECT_EQ(loud.back(), 16300);
    demod.process(tone(2400, 0.5, 4000), *ring);
    auto quiet = drain(*ring);
    // A carrier of 4000 lands strictly between 1000 and 16300, so the envelope follows the carrier
    // level.
    EXPECT_GT(quiet.back(), 1000);
    EXPECT_LT(quiet.back(), 16300);
    std::vector<std::int16_t> zeros(3000, 0);
    demod.process(zeros, *ring);
    // Silence drops the envelope to 0.
    EXPECT_EQ(drain(*ring).back(), 0);
}

TEST(Demodulators, AmPllSamplesTheEnvelopeFourTimesPerCarrierCycle)
{
    SoundcardDemodulator demod;
    ASSERT_TRUE(demod.select("AMPLLFAX"));
    auto ring = std::make_unique<SampleRing>();
    // The first second lets the PLL lock, and its items are discarded.
    demod.process(tone(2400, 1.0, 10000), *ring); // settle
    drain(*ring);
    demod.process(tone(2400, 2.0, 10000), *ring);
    auto items = drain(*ring);
    // Four items per cycle of the 2400 Hz carrier give 9600 items per second, within 60.
    EXPECT_NEAR(double(items.size()) / 2.0, 9600.0, 60.0);
    for (auto v : items)
        ASSERT_LE(v, 16300);
}

TEST(Demodulators, ResetEqualsAFreshObject)
{
    const auto first = noisySweep(0.6, 3);
    const auto second = noisySweep(0.4, 4);
    for (const auto& row : receiveRows()) {
        auto used = makeDemodulator(row.type);
        // Before the reset, every setting it must undo is moved off its default: centre,
        // inversion, AFC, the PLL data rate and the RTTY statistics. Then 7-sample blocks build up
        // history.
        used->controls().setCenterFrequency(row.centerHz + 35);
        used->controls().setInvert(true);
        used->controls().setAfc(true);
        if (auto* pll = dynamic_cast<AmPllDemodulator*>(used.get()))
            pll->setDataRate(5000);
        restartStatistics(*used);
        run(*used, first, 7);
        used->reset();

        auto fresh = makeDemodulator(row.type);
        EXPECT_EQ(used->controls().centerFrequency(), fresh->controls().centerFrequency()) << row.name;
        EXPECT_EQ(used->controls().oscillatorStep(), fresh->controls().oscillatorStep()) << row.name;
        EXPECT_EQ(used->controls().afc(), fresh->controls().afc()) << row.name;
        EXPECT_EQ(used->controls().invert(), fresh->controls().invert()) << row.name;
        EXPECT_EQ(used->controls().takeAudioPeak(), 0) << row.name;
        if (auto* rtty = dynamic_cast<RttyDemodulator*>(used.get())) {
            EXPECT_EQ(rtty->backEnd().afcBalance(), 0) << row.name;
            EXPECT_EQ(rtty->backEnd().writePosition(), 0) << row.name;
            EXPECT_EQ(rtty->levelHistogram().counts, LevelHistogram{}.counts) << row.name;
        }
        // Both objects restart their statistics the same way before the same second input, so any
        // difference left by reset() shows in the items or the peak.
        restartStatistics(*used);
        restartStatistics(*fresh);
        EXPECT_EQ(run(*used, second), run(*fresh, second)) << row.name;
        EXPECT_EQ(used->controls().takeAudioPeak(), fresh->controls().takeAudioPeak()) << row.name;
    }
}

TEST(Demodulators, BadRatesAreRefusedWithTheFieldNamed)
{
    struct Case {
        const char* intent;
        DemodulatorRates rates;
        const char* field;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sample rate must be kSoundcardRate, so 44100 and 0 are refused; the data rate must be
    // positive and finite.
    for (const Case& c : {Case{"CD rate", {44100, 7350}, "sampleRate"}, Case{"no rate", {0, 7350}, "sampleRate"},
                          Case{"no data rate", {kSoundcardRate, 0}, "dataRate"},
                          Case{"negative data rate", {kSoundcardRate, -7350}, "dataRate"},
                          Case{"NaN data rate", {kSoundcardRate, nan}, "dataRate"},
                          Case{"endless data rate", {kSoundcardRate, inf}, "dataRate"}}) {
        for (const auto& row : receiveRows()) {
            try {
                makeDemodulator(row.type, c.rates);
                ADD_FAILURE() << c.intent << " accepted by " << row.name;
            } catch (const std::invalid_argument& e) {
                // rfind at position 0 returns 0 only when the message starts with the field name
                // and a colon.
                EXPECT_EQ(std::string(e.what()).rfind(std::string(c.field) + ":", 0), 0u)
                    << c.intent << " " << row.name << ": " << e.what();
            }
        }
    }
    AmPllDemodulator pll;
    // 0.5 is refused, although the digest table runs the PLL at a data rate of 1.
    EXPECT_THROW(pll.setDataRate(0.5), std::invalid_argument);
    EXPECT_EQ(makeDemodulator(DemodType::SstvTx), nullptr) << "the tone output is no receive routine";
}

// The selection runs the table's class; a routine keeps its own counters across selections of
// others, while the histories and the oscillator phase start over.
TEST(Demodulators, SelectionRunsTheRoutineAndKeepsItsCounters)
{
    const auto a = noisySweep(0.31, 5);
    const auto b = noisySweep(0.23, 6);
    for (const auto& row : receiveRows()) {
        SoundcardDemodulator card;
        auto alone = makeDemodulator(row.type);
        ASSERT_TRUE(card.select(row.name));
        card.restartLevelStatistics(7350);
        restartStatistics(*alone);
        auto ring = std::make_unique<SampleRing>();
        card.process(a, *ring);
        EXPECT_EQ(drain(*ring), run(*alone, a)) << row.name;

        // For FMFAX the other routine is SSTV, and for every other row it is FMFAX, so the card
        // always switches to a different routine in between.
        const auto& other = row.type == DemodType::FmFax ? demodRow(DemodType::Sstv) : demodRow(DemodType::FmFax);
        ASSERT_TRUE(card.select(other.name));
        card.process(b, *ring);
        drain(*ring);
        ASSERT_TRUE(card.select(row.name));
        card.restartLevelStatistics(7350);
        // restart() on the lone routine matches re-selecting it on the card.
        alone->restart();
        restartStatistics(*alone);
        card.process(b, *ring);
        EXPECT_EQ(drain(*ring), run(*alone, b)) << row.name;
        // The card reports 14-bit items exactly for the rows the table marks fourteenBit.
        EXPECT_EQ(card.fourteenBitItems(), row.fourteenBit) << row.name;
    }
}

TEST(Demodulators, AnUnsetDataRateRunsThePllAt7350)
{
    const auto carrier = tone(2400, 0.5, 10000);
    SoundcardDemodulator card;
    // On the card, a data rate of 0 means unset, whereas makeDemodulator refuses 0. The output
    // must equal that of a default AmPllDemodulator.
    card.setDataRate(0);
    ASSERT_TRUE(card.select("AMPLLFAX"));
    auto ring = std::make_unique<SampleRing>();
    card.process(carrier, *ring);
    AmPllDemodulator alone;
    EXPECT_EQ(drain(*ring), run(alone, carrier));
}

TEST(Demodulators, EnhancedFaxRoutineMarksPlainAudioTonesAboveTheLevels)
{
    // The plain start and stop tones of other programs' FAX lie far outside the FM band: only the
    // enhanced routine marks them, in bits the 8-bit levels leave free, and keeps the levels.
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    std::vector<std::int16_t> noise(static_cast<std::size_t>(kSoundcardRate));
    // One second of Gaussian noise with standard deviation 3000 and a fixed seed.
    for (auto& s : noise)
        s = static_cast<std::int16_t>(std::lround(gauss(rng)));
    struct Case {
        const char* what;
        std::vector<std::int16_t> audio;
        AudioTone heard;
    };
    const Case cases[] = {
        {"300 Hz", tone(300, 1.0), AudioTone::Hz300},
        {"450 Hz", tone(450, 1.0), AudioTone::Hz450},
        {"675 Hz", tone(675, 1.0), AudioTone::Hz675},
        {"white (2300 Hz)", tone(2300, 1.0), AudioTone::None},
        {"a tone between (375 Hz)", tone(375, 1.0), AudioTone::None},
        {"noise", noise, AudioTone::None},
    };
    for (const Case& c : cases) {
        for (const bool enhanced : {false, true}) {
            // plain keeps its default setting and supplies the reference levels.
            SoundcardDemodulator marking, plain;
            marking.setEnhanced(enhanced);
            marking.select("FMFAX");
            plain.select("FMFAX");
            SampleRing a, b;
            marking.process(c.audio, a);
            plain.process(c.audio, b);
            const auto items = drain(a), levels = drain(b);
            ASSERT_EQ(items.size(), levels.size()) << c.what;
            std::size_t marked = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                // The low 8 bits always equal the plain levels, and no bit outside those and
                // kAudioToneMask may be set.
                ASSERT_EQ(items[i] & 0xFF, levels[i]) << c.what << " item " << i;
                ASSERT_EQ(items[i] & ~(0xFF | kAudioToneMask), 0) << c.what;
                if (audioToneOf(items[i]) != AudioTone::None) {
                    ASSERT_EQ(audioToneOf(items[i]), c.heard) << c.what << " item " << i;
                    ++marked;
                }
            }
            // Marks lag the audio by less than a chunk and a block (about 90 ms).
            const bool marks = enhanced && c.heard != AudioTone::None;
            // Where marking is expected, at least 85% of items must carry the right tone, which
            // leaves room for the lag. Otherwise none may be marked, including the tone between
            // the three, noise and the FM white tone.
            EXPECT_GE(marked, marks ? items.size() * 85 / 100 : 0) << c.what;
            if (!marks) {
                EXPECT_EQ(marked, 0U) << c.what;
            }
        }
    }
}

// How long a routine ran before a signal reaches its items only through the oscillator's phase:
// the 256-step table and the rounded mixer products make the discriminator's levels a step
// apart now and then for another phase, and nothing else carries over. After kPhaseTurnE4
// samples the phase is back whatever the step; three times that keeps the two-of-three
// decimation too, and the same signal gives the same items.
TEST(Demodulators, ALeadInReachesTheItemsOnlyThroughTheOscillatorPhase)
{
    std::vector<std::int16_t> signal;
    for (double hz : {1500.0, 1900.0, 2300.0, 1700.0}) {
        const auto part = tone(hz, 0.25, 9000);
        signal.insert(signal.end(), part.begin(), part.end());
    }
    const auto afterLeadIn = [&](const char* name, std::size_t leadIn) {
        SoundcardDemodulator demod;
        demod.select(name);
        auto ring = std::make_unique<SampleRing>();
        // Zeros go in pieces of up to three capture blocks and are drained each time, so only the
        // signal's items are returned; a lead-in of 0 skips the loop.
        const std::vector<std::int16_t> zeros(kCaptureBlockSamples * 3, 0);
        for (std::size_t left = leadIn; left > 0;) {
            const std::size_t n = std::min(left, zeros.size());
            demod.process(std::span(zeros).first(n), *ring);
            drain(*ring);
            left -= n;
        }
        demod.process(signal, *ring);
        return drain(*ring);
    };
    constexpr std::size_t kWholeTurns = 3 * std::size_t(kPhaseTurnE4);
    for (const char* name : {"FMFAX", "SSTV"}) {
        SCOPED_TRACE(name);
        const auto bare = afterLeadIn(name, 0);
        // Ten seconds of lead-in leave the phase elsewhere, and the items differ.
        EXPECT_NE(afterLeadIn(name, 10 * kSoundcardRate), bare);
        // Three whole turns bring both the phase and the decimation back, so the items match those
        // with no lead-in.
        EXPECT_EQ(afterLeadIn(name, kWholeTurns), bare);
    }
}
