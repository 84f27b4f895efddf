#include "signal/demodulators.h"

#include "signal/enhanced_rtty_demodulator.h"

#include "core/numeric.h"
#include "signal/fixed_fir.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tellur::signal {
namespace {

// Filter rows, scale 10000; the last value of each row is the centre tap.
constexpr FirRow<26> kFaxFirst{
    {0, 0, 0, 1, 2, 4, 6, 8, 7, 2, -9, -29, -55, -83, -105, -108, -81, -12, 106, 274, 479, 704, 922, 1105, 1227, 1270}};
constexpr FirRow<11> kFaxSecond{{-76, -175, -35, 263, 307, -151, -683, -417, 1016, 2839, 3676}};
constexpr FirRow<26> kRtty85First{{97,  106, 115, 125, 134, 143, 153, 162, 171, 180, 188, 197, 205,
                                   212, 219, 226, 232, 238, 243, 247, 251, 254, 256, 258, 259, 260}};
constexpr FirRow<26> kRtty170First{{47,  57,  68,  80,  92,  105, 119, 133, 147, 161, 176, 190, 204,
                                    217, 230, 243, 254, 265, 275, 283, 291, 297, 302, 305, 308, 308}};
constexpr FirRow<26> kRtty450First{{-213, -230, -244, -252, -255, -251, -241, -224, -199, -168, -131, -87, -39,
                                    13,   69,   126,  183,  239,  293,  342,  387,  425,  456,  479,  492, 497}};
constexpr FirRow<26> kRtty850First{{202,  201,  185,  152,  102,  39,  -35, -115, -197, -273, -339, -387, -414,
                                    -417, -392, -342, -266, -171, -60, 58,  176,  286,  381,  454,  500,  516}};
constexpr FirRow<26> kNavtexFirst{{44,  54,  65,  77,  89,  102, 116, 130, 145, 159, 174, 188, 203,
                                   217, 230, 243, 255, 267, 277, 286, 294, 300, 306, 309, 312, 312}};
constexpr FirRow<26> kRttyNarrowSecond{{88,  97,  107, 117, 127, 137, 147, 157, 167, 177, 186, 195, 204,
                                        213, 221, 229, 236, 242, 248, 253, 258, 262, 264, 266, 268, 268}};
constexpr FirRow<26> kRttyWideSecond{{53,  62,  73,  84,  96,  108, 121, 134, 148, 162, 175, 189, 202,
                                      216, 228, 240, 252, 262, 272, 281, 288, 294, 299, 303, 305, 305}};
constexpr FirRow<26> kAmFirst{{25, 1,   -37, -25,  37,   57,  -17, -86, -29,  97,   95,  -72,  -166,
                               -4, 215, 133, -207, -302, 101, 488, 160, -657, -732, 775, 3033, 4122}};
constexpr FirRow<21> kAmEnvelope{
    {54, 59, -44, -98, 13, 133, 45, -152, -128, 138, 230, -75, -343, -60, 452, 311, -543, -828, 603, 3008, 4209}};
constexpr FirRow<16> kPllBandPass{
    {356, -429, 16, 470, -478, -58, 580, -496, -150, 671, -478, -250, 731, -426, -347, 752}};
constexpr FirRow<16> kPllLowPass{{104, 132, 162, 194, 228, 262, 297, 331, 363, 394, 421, 444, 463, 477, 485, 488}};

// Oscillator and PLL reference tables. The divisor is 255 while the phase counts 256 steps per
// turn: the table angle runs slightly ahead within a turn, on average the frequency is exact.
struct Tables {
    std::array<std::int32_t, 256> cosE4{};
    std::array<std::int32_t, 256> sinE4{};
    std::array<std::int32_t, 256> pllSine{};
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            double a = 2.0 * std::numbers::pi * i / 255.0;
            cosE4[i] = static_cast<std::int32_t>(roundHalfEven(std::cos(a) * 10000.0));
            sinE4[i] = static_cast<std::int32_t>(roundHalfEven(std::sin(a) * 10000.0));
            pllSine[i] = static_cast<std::int32_t>(roundHalfEven(std::sin(a) * 28000.0));
        }
    }
};
const Tables& tables()
{
    static const Tables t;
    return t;
}

// The 16-bit path needs each row's sum of 16-bit inputs to fit 32 bits.
template <typename... Rows> constexpr bool fitSixteenBitPath(const Rows&... rows)
{
    return (rows.fitsSixteenBitPath() && ...);
}
static_assert(fitSixteenBitPath(kFaxFirst, kFaxSecond, kRtty85First, kRtty170First, kRtty450First, kRtty850First,
                                kNavtexFirst, kRttyNarrowSecond, kRttyWideSecond, kAmFirst, kAmEnvelope, kPllBandPass,
                                kPllLowPass));

const FirRow<26>& rttyFirstRow(DemodType t)
{
    switch (t) {
    case DemodType::Rtty85:
        return kRtty85First;
    case DemodType::Rtty170:
        return kRtty170First;
    case DemodType::Rtty450:
        return kRtty450First;
    case DemodType::RttyNavtex:
        return kNavtexFirst;
    default:
        return kRtty850First;
    }
}

const FirRow<26>& rttySecondRow(DemodType t)
{
    return t == DemodType::RttyNavtex || t == DemodType::Rtty850 ? kRttyWideSecond : kRttyNarrowSecond;
}

// The routines work a chunk of input at a time, stage by stage over the chunk, so that the
// stages of neighbouring items overlap in the processor. A chunk is at most a capture block; two
// of every three samples give an item.
constexpr int kChunkSamples = kCaptureBlockSamples;
constexpr int kMaxItems = kChunkSamples - kChunkSamples / 3 + 1;

// Items of one chunk, handed to the ring together; the AM PLL emits up to four per item.
class ItemBlock {
public:
    void put(std::uint16_t item) { m_items[m_count++] = item; }
    void put(std::uint16_t item, int times)
    {
        for (int k = 0; k < times; ++k)
            m_items[m_count++] = item;
    }
    void flushTo(SampleRing& ring)
    {
        ring.append(std::span<const std::uint16_t>(m_items.data(), m_count));
        m_count = 0;
    }

private:
    std::array<std::uint16_t, 4 * kMaxItems> m_items;
    std::size_t m_count = 0;
};

// run(chunk, items) for chunk after chunk; run returns how many samples it consumed (all, or
// fewer when the rest must be computed again), and the items reach the ring after each chunk.
template <typename Run> void inChunks(std::span<const std::int16_t> samples, SampleRing& ring, Run&& run)
{
    ItemBlock items;
    while (!samples.empty()) {
        const std::size_t used = run(samples.first(std::min<std::size_t>(kChunkSamples, samples.size())), items);
        items.flushTo(ring);
        samples = samples.subspan(used);
    }
}

// Round to nearest, ties to even, of a value below 2^51 in magnitude (the FPU's own rounding).
// The routines' fixed-point chains run in doubles: every value is an integer below 2^53 and
// every quotient below 2^30, so a division is correctly rounded, a tie stays exact and no other
// quotient comes near one; nearestEven(p / b) is then the integer round(p / b).
inline double nearestEven(double v)
{
    constexpr double kShift = 6755399441055744.0; // 1.5 x 2^52
    return (v + kShift) - kShift;
}

// One chunk through the oscillator, the mixer, the decimation and the first filter.
struct FrontEndBlock {
    FirBlock<51, kChunkSamples> i, q;
    std::array<std::int16_t, kMaxItems> at;      // the sample of each item
    std::array<std::int32_t, kMaxItems> phase;   // the oscillator phase after it
    std::array<std::int16_t, kMaxItems> counter; // the decimation counter after it
    std::array<std::int64_t, kMaxItems> fi, fq;  // the first filter there
    std::int64_t endPhase = 0;
    int endCounter = 0;
    int samples = 0;
    int items = 0;
};

// The step is read per sample, as a change from the GUI thread may come at any time.
void runFrontEnd(std::span<const std::int16_t> samples, const DemodControls& ctl, const QuadratureFrontEnd& fe,
                 const FirRow<26>& first, FrontEndBlock& b)
{
    const Tables& tab = tables();
    b.i.start(fe.i);
    b.q.start(fe.q);
    std::int64_t phase = fe.phaseE4;
    int c = fe.c;
    int items = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const std::int32_t x = samples[s];
        phase += ctl.oscillatorStep();
        if (phase >= kPhaseTurnE4)
            phase -= kPhaseTurnE4;
        const std::uint32_t k = static_cast<std::uint32_t>(phase) / 10000u;
        b.i.put(x * tab.cosE4[k] / 10000);
        b.q.put(x * tab.sinE4[k] / 10000);
        c = c == 2 ? 0 : c + 1;
        if (c != 0) {
            const auto j = static_cast<std::size_t>(items++);
            b.at[j] = static_cast<std::int16_t>(s);
            b.phase[j] = static_cast<std::int32_t>(phase);
            b.counter[j] = static_cast<std::int16_t>(c);
        }
    }
    b.endPhase = phase;
    b.endCounter = c;
    b.samples = static_cast<int>(samples.size());
    b.items = items;
    for (std::size_t j = 0; j < std::size_t(items); ++j) {
        b.fi[j] = b.i.filter(b.at[j], first);
        b.fq[j] = b.q.filter(b.at[j], first);
    }
}

// Keeps the front end's state after the whole chunk, or after the sample of item `used` - 1 when
// the items stopped there; returns the samples consumed.
int keepFrontEnd(QuadratureFrontEnd& fe, const FrontEndBlock& b, int used, bool stopped)
{
    int consumed = b.samples;
    if (!stopped) {
        fe.phaseE4 = b.endPhase;
        fe.c = b.endCounter;
    } else {
        const auto last = static_cast<std::size_t>(used - 1);
        consumed = b.at[last] + 1;
        fe.phaseE4 = b.phase[last];
        fe.c = b.counter[last];
    }
    b.i.keep(fe.i, consumed);
    b.q.keep(fe.q, consumed);
    return consumed;
}

template <int SecondTaps> struct FmBlock {
    FrontEndBlock front;
    FirBlock<SecondTaps, kMaxItems> disc;
    std::array<double, kMaxItems> m, in, qn;
    std::array<std::uint8_t, kMaxItems> level;
};

// The FM discriminator of every FM routine over one chunk. level(v) takes each level 0..255 in
// turn and returns true when it moved the oscillator (the RTTY AFC): the items after it are
// then computed again from the next sample on. Returns the samples consumed.
template <int SecondTaps, std::size_t SecondHalf, int D, typename Level>
std::size_t runFm(std::span<const std::int16_t> samples, const FirRow<26>& first, const FirRow<SecondHalf>& second,
                  DemodControls& ctl, QuadratureFrontEnd& fe, FirTail<SecondTaps>& discTail, std::int64_t& ip,
                  std::int64_t& qp, FmBlock<SecondTaps>& b, Level&& level)
{
    runFrontEnd(samples, ctl, fe, first, b.front);
    const int items = b.front.items;
    b.disc.start(discTail);
    double pi = static_cast<double>(ip), pq = static_cast<double>(qp);
    for (std::size_t j = 0; j < std::size_t(items); ++j) {
        const double fi = static_cast<double>(b.front.fi[j]), fq = static_cast<double>(b.front.fq[j]);
        const double x = fi / 10000.0, y = fq / 10000.0;
        const double m = nearestEven(std::sqrt(x * x + y * y) * 10000.0);
        const double n = nearestEven(1e10 / std::max(m, 1.0));
        const double in = nearestEven(fi * n / 10000.0);
        const double qn = nearestEven(fq * n / 10000.0);
        const double d = nearestEven(pi * qn / 10000.0) - nearestEven(pq * in / 10000.0);
        pi = in;
        pq = qn;
        b.m[j] = m;
        b.in[j] = in;
        b.qn[j] = qn;
        b.disc.put(static_cast<std::int32_t>(nearestEven(d / 10000.0)));
    }
    for (std::size_t j = 0; j < std::size_t(items); ++j) {
        const auto s = static_cast<double>(b.disc.filter(static_cast<int>(j), second));
        const double v = nearestEven((nearestEven(-s * 10000.0 / D) + 1280000.0) / 10000.0);
        b.level[j] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    int used = 0;
    bool stopped = false;
    while (used < items && !stopped)
        stopped = level(b.level[std::size_t(used++)]);
    double peak = 0;
    for (std::size_t j = 0; j < std::size_t(used); ++j)
        peak = std::max(peak, b.m[j]);
    ctl.raisePeak(static_cast<std::int64_t>(peak));
    if (used > 0) {
        ip = static_cast<std::int64_t>(b.in[std::size_t(used - 1)]);
        qp = static_cast<std::int64_t>(b.qn[std::size_t(used - 1)]);
    }
    b.disc.keep(discTail, used);
    return static_cast<std::size_t>(keepFrontEnd(fe, b.front, used, stopped));
}

struct AmBlock {
    FrontEndBlock front;
    FirBlock<41, kMaxItems> env;
    std::array<std::int32_t, kMaxItems> item; // 0..16300
};

// The AM envelope over one chunk, into b.item; consumes the whole chunk.
std::size_t runAm(std::span<const std::int16_t> samples, DemodControls& ctl, QuadratureFrontEnd& fe,
                  FirTail<41>& envTail, AmBlock& b)
{
    runFrontEnd(samples, ctl, fe, kAmFirst, b.front);
    const int items = b.front.items;
    b.env.start(envTail);
    double peak = 0;
    for (std::size_t j = 0; j < std::size_t(items); ++j) {
        const std::int64_t fi = b.front.fi[j] / 10000, fq = b.front.fq[j] / 10000;
        const double m = nearestEven(std::sqrt(static_cast<double>(fi * fi + fq * fq)) * 10000.0);
        peak = std::max(peak, m);
        b.env.put(static_cast<std::int32_t>(nearestEven(m / 10000.0)));
    }
    for (std::size_t j = 0; j < std::size_t(items); ++j) {
        const double e = nearestEven(static_cast<double>(b.env.filter(static_cast<int>(j), kAmEnvelope)) / 6000.0);
        b.item[j] = static_cast<std::int32_t>(std::clamp(e, 0.0, double(kAmItemMax)));
    }
    ctl.raisePeak(static_cast<std::int64_t>(peak));
    b.env.keep(envTail, items);
    return static_cast<std::size_t>(keepFrontEnd(fe, b.front, items, false));
}

// The loop filter's products stay within 16 bits: |band / 10000| x 28000 / 65536.
static_assert(kPllBandPass.absSum * 32768 / 10000 * 28000 / 65536 + 1 <= 32767);
// The loop filter without its two newest taps, shifted by three (see pllSteps).
constexpr auto kPllLowPassOlder = [] {
    std::array<std::int16_t, 32> r{};
    for (std::size_t t = 0; t < 29; ++t)
        r[3 + t] = kPllLowPass.full[t];
    return r;
}();

} // namespace

std::int64_t oscillatorStepE4(std::int64_t hz)
{
    return roundHalfEven(static_cast<double>(hz * 256) / 11025.0 * 10000.0);
}

// ---------------------------------------------------------------------------------------------

void DemodControls::setCenterFrequency(int hz)
{
    m_centerHz.store(std::clamp(hz, 0, 5000), std::memory_order_relaxed);
    recomputeStep();
}

void DemodControls::setAfc(bool on)
{
    m_afcOn.store(on, std::memory_order_relaxed);
    m_afcOffsetHz.store(0, std::memory_order_relaxed);
    m_afcSwitches.fetch_add(1, std::memory_order_relaxed);
    recomputeStep();
}

void DemodControls::setAfcOffset(int hz)
{
    m_afcOffsetHz.store(hz, std::memory_order_relaxed);
    recomputeStep();
}

void DemodControls::recomputeStep()
{
    std::int64_t hz =
        std::int64_t(m_centerHz.load(std::memory_order_relaxed)) + m_afcOffsetHz.load(std::memory_order_relaxed);
    m_stepE4.store(oscillatorStepE4(std::max<std::int64_t>(hz, 0)), std::memory_order_relaxed);
}

void DemodControls::setBaudRate(double baud)
{
    const double e2 = std::isfinite(baud) ? std::clamp(baud, 0.0, 10000.0) * 100.0 : 0.0;
    m_baudE2.store(static_cast<int>(std::lround(e2)), std::memory_order_relaxed);
}

void DemodControls::raisePeak(std::int64_t m)
{
    std::int64_t cur = m_audioPeak.load(std::memory_order_relaxed);
    while (m > cur && !m_audioPeak.compare_exchange_weak(cur, m, std::memory_order_relaxed)) {}
}

void DemodControls::clear()
{
    m_stepE4.store(0);
    m_centerHz.store(0);
    m_afcOffsetHz.store(0);
    m_afcOn.store(false);
    m_afcSwitches.store(0);
    m_invert.store(0);
    m_audioPeak.store(0);
    m_baudE2.store(0);
    m_recognise.store(false);
    m_foundRow.store(0);
}

// ---------------------------------------------------------------------------------------------

void RttyBackEnd::recordLevel(int v, LevelHistogram& histogram)
{
    auto b = static_cast<std::uint16_t>(v & 0xFE);
    m_history[static_cast<std::size_t>(m_writePos)] = b;
    histogram.counts[b]++;
    int ws = histogram.windowStart;
    if (ws < 0 || ws >= kTuningHistorySize)
        ws = 0; // a histogram last used over the ring; the RTTY window restarts it anyway
    histogram.counts[m_history[static_cast<std::size_t>(ws)] & 0xFF]--;
    histogram.windowStart = ws + 1 == kTuningHistorySize ? 0 : ws + 1;
    m_writePos = m_writePos + 1 == kTuningHistorySize ? 0 : m_writePos + 1;
}

RttyBackEnd::Result RttyBackEnd::step(int v, std::uint8_t& slicer, bool afcOn, std::uint8_t invert, int& afcOffsetHz,
                                      LevelHistogram& histogram)
{
    recordLevel(v, histogram);
    bool changed = false;
    if (afcOn) {
        if (v > 192)
            ++m_afcBalance;
        else if (v < 64)
            --m_afcBalance;
        if (m_afcBalance > 400) {
            m_afcBalance -= 400;
            if (afcOffsetHz < kAfcLimitHz) {
                afcOffsetHz += 5;
                changed = true;
            }
        } else if (m_afcBalance < -400) {
            m_afcBalance += 400;
            if (afcOffsetHz >= -kAfcLimitHz + 1) {
                afcOffsetHz -= 5;
                changed = true;
            }
        }
    }

    if (v > 144 && v < 240 && slicer == 0)
        slicer = 255;
    else if (v > 16 && v < 112 && slicer == 255)
        slicer = 0;
    return {static_cast<std::uint8_t>(invert ^ slicer), changed};
}

void RttyBackEnd::restartLevelStatistics(double itemsPerSecond, LevelHistogram& histogram)
{
    auto w = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(roundHalfEven(itemsPerSecond / 2.0), 0, kTuningHistorySize - 1));
    // The history is cleared too, so that the counters always describe zero items plus what has
    // been stored since: otherwise stale entries leaving the window drive counters negative.
    m_history.fill(0);
    m_writePos = 0;
    histogram.counts.fill(0);
    histogram.counts[0] = w;
    histogram.windowLength = w;
    histogram.windowStart = w == 0 ? 0 : kTuningHistorySize - w;
}

void RttyBackEnd::clearHistory()
{
    m_history.fill(0);
    m_writePos = 0;
}

// ---------------------------------------------------------------------------------------------

void QuadratureFrontEnd::restart()
{
    phaseE4 = 0;
    i = {};
    q = {};
}

namespace {

void checkRates(const DemodulatorRates& rates)
{
    if (rates.sampleRate != kSoundcardRate)
        throw std::invalid_argument("sampleRate: the demodulators take " + std::to_string(kSoundcardRate) +
                                    " samples per second, not " + std::to_string(rates.sampleRate));
    if (!std::isfinite(rates.dataRate) || rates.dataRate < 1.0)
        throw std::invalid_argument("dataRate: " + std::to_string(rates.dataRate) +
                                    " is not a rate of at least 1 item per second");
}

} // namespace

Demodulator::Demodulator(DemodType type, const DemodulatorRates& rates) : m_row(demodRow(type))
{
    checkRates(rates);
    tables();
    m_ownControls.setCenterFrequency(m_row.centerHz);
}

void Demodulator::reset()
{
    resetState();
    if (m_controls == &m_ownControls) {
        m_ownControls.clear();
        m_ownControls.setCenterFrequency(m_row.centerHz);
    }
}

// ---------------------------------------------------------------------------------------------

FmDemodulator::FmDemodulator(DemodType type, const DemodulatorRates& rates, bool marksAudioTones)
    : Demodulator(type, rates), m_marksTones(marksAudioTones && type == DemodType::FmFax)
{
    if (row().family != DemodFamily::Fm)
        throw std::invalid_argument("type: " + std::string(row().name) + " is no FM FAX or SSTV routine");
}

void FmDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    const bool fax = type() == DemodType::FmFax;
    FmBlock<21> b;
    inChunks(samples, ring, [&](std::span<const std::int16_t> chunk, ItemBlock& items) {
        // The tone heard up to this chunk: the mark lags the audio by less than a chunk and a block.
        const std::uint16_t mark = m_marksTones ? audioToneBits(m_tones.tone()) : 0;
        auto append = [&items, mark](std::uint8_t v) {
            items.put(v | mark);
            return false;
        };
        const std::size_t used = fax ? runFm<21, 11, 500000>(chunk, kFaxFirst, kFaxSecond, controls(), m_front, m_disc,
                                                             m_ip, m_qp, b, append)
                                     : runFm<21, 11, 420000>(chunk, kFaxFirst, kFaxSecond, controls(), m_front, m_disc,
                                                             m_ip, m_qp, b, append);
        if (m_marksTones)
            m_tones.feed(chunk.first(used));
        return used;
    });
}

void FmDemodulator::restart()
{
    m_front.restart();
    m_disc = {};
    m_tones.reset();
}

void FmDemodulator::resetState()
{
    m_front = {};
    m_disc = {};
    m_ip = m_qp = 0;
    m_tones.reset();
}

// ---------------------------------------------------------------------------------------------

RttyDemodulator::RttyDemodulator(DemodType type, const DemodulatorRates& rates) : Demodulator(type, rates)
{
    if (row().family != DemodFamily::Rtty)
        throw std::invalid_argument("type: " + std::string(row().name) + " is no RTTY routine");
}

void RttyDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    DemodControls& ctl = controls();
    const FirRow<26>& first = rttyFirstRow(type());
    const FirRow<26>& second = rttySecondRow(type());
    FmBlock<51> b;
    inChunks(samples, ring, [&](std::span<const std::int16_t> chunk, ItemBlock& items) {
        auto decide = [&](std::uint8_t v) {
            const unsigned switches = ctl.afcSwitches();
            if (switches != m_afcSwitchesSeen) {
                m_afcSwitchesSeen = switches;
                m_backEnd.resetAfcBalance();
            }
            int afcHz = ctl.afcOffsetHz();
            auto r = m_backEnd.step(v, m_slicer, ctl.afc(), ctl.invertByte(), afcHz, *m_histogram);
            items.put(r.item);
            if (r.afcChanged)
                ctl.setAfcOffset(afcHz);
            return r.afcChanged;
        };
        switch (type()) {
        case DemodType::Rtty85:
            return runFm<51, 26, 60000>(chunk, first, second, ctl, m_front, m_disc, m_ip, m_qp, b, decide);
        case DemodType::Rtty450:
            return runFm<51, 26, 300000>(chunk, first, second, ctl, m_front, m_disc, m_ip, m_qp, b, decide);
        case DemodType::Rtty850:
            return runFm<51, 26, 600000>(chunk, first, second, ctl, m_front, m_disc, m_ip, m_qp, b, decide);
        default:
            return runFm<51, 26, 125000>(chunk, first, second, ctl, m_front, m_disc, m_ip, m_qp, b, decide);
        }
    });
}

void RttyDemodulator::restart()
{
    m_front.restart();
    m_disc = {};
    m_backEnd.clearHistory();
    m_histogram->counts.fill(0);
    m_histogram->windowStart = 0;
    m_histogram->windowLength = 0;
}

void RttyDemodulator::resetState()
{
    m_front = {};
    m_disc = {};
    m_ip = m_qp = 0;
    m_slicer = 0;
    m_afcSwitchesSeen = controls().afcSwitches();
    m_backEnd.clearAll();
    m_ownHistogram = LevelHistogram{};
}

// ---------------------------------------------------------------------------------------------

AmDemodulator::AmDemodulator(DemodType type, const DemodulatorRates& rates) : Demodulator(type, rates)
{
    if (row().family != DemodFamily::Am && row().family != DemodFamily::AmPll)
        throw std::invalid_argument("type: " + std::string(row().name) + " is no AM routine");
}

void AmDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    AmBlock b;
    inChunks(samples, ring, [&](std::span<const std::int16_t> chunk, ItemBlock& items) {
        const std::size_t used = runAm(chunk, controls(), m_front, m_env, b);
        for (std::size_t j = 0; j < std::size_t(b.front.items); ++j)
            items.put(static_cast<std::uint16_t>(b.item[j]));
        return used;
    });
}

void AmDemodulator::restart()
{
    m_front.restart();
    m_env = {};
}

void AmDemodulator::resetState()
{
    m_front = {};
    m_env = {};
}

// ---------------------------------------------------------------------------------------------

AmPllDemodulator::AmPllDemodulator(const DemodulatorRates& rates)
    : AmDemodulator(DemodType::AmPllFax, rates), m_builtDataRate(static_cast<float>(rates.dataRate))
{
    setRate(m_builtDataRate);
}

void AmPllDemodulator::setDataRate(double itemsPerSecond)
{
    DemodulatorRates checked;
    checked.dataRate = itemsPerSecond;
    checkRates(checked);
    setRate(static_cast<float>(itemsPerSecond));
}

// The step from the loop output to the phase advance, computed as the loop computes it: the
// error e, the frequency f = (e x gain + 1) x f0 limited to 2390..2410 Hz with gain 1 and
// f0 2400 Hz, and round(f x 256 / rate x 10000). It rises with u, so past the limit it stays.
void AmPllDemodulator::setRate(float itemsPerSecond)
{
    constexpr float kGain = 1.0f, kCentre = 2400.0f;
    for (int u = -kLoopOutputLimit; u <= kLoopOutputLimit; ++u) {
        const float e = static_cast<float>(u) / 60000.0f;
        const float f = std::clamp((e * kGain + 1.0f) * kCentre, 2390.0f, 2410.0f);
        const std::int64_t advance = roundHalfEven(f * 256.0f / itemsPerSecond * 10000.0f);
        m_advance[static_cast<std::size_t>(u + kLoopOutputLimit)] = static_cast<std::int32_t>(advance % kPhaseTurnE4);
    }
}

void AmPllDemodulator::resetState()
{
    AmDemodulator::resetState();
    m_pll = Pll{};
    setRate(m_builtDataRate);
}

void AmPllDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    AmBlock b;
    std::array<std::int16_t, kMaxItems> inputs;
    std::array<std::uint8_t, kMaxItems> emitted;
    inChunks(samples, ring, [&](std::span<const std::int16_t> chunk, ItemBlock& items) {
        const std::size_t used = runAm(chunk, controls(), m_front, m_env, b);
        const auto n = static_cast<std::size_t>(b.front.items);
        for (std::size_t j = 0; j < n; ++j)
            inputs[j] = chunk[static_cast<std::size_t>(b.front.at[j])];
        pllSteps(std::span(inputs).first(n), std::span(emitted).first(n));
        for (std::size_t j = 0; j < n; ++j)
            items.put(static_cast<std::uint16_t>(b.item[j]), emitted[j]);
        return used;
    });
}

void AmPllDemodulator::pllSteps(std::span<const std::int16_t> inputs, std::span<std::uint8_t> emitted)
{
    Pll& p = m_pll;
    const std::int32_t* sine = tables().pllSine.data();
    const std::size_t n = inputs.size();

    // The input band-pass does not depend on the loop: all of it first.
    FirBlock<31, kMaxItems> input;
    std::array<std::int64_t, kMaxItems> band;
    input.start(p.input);
    for (std::int16_t x : inputs)
        input.put(x);
    for (std::size_t j = 0; j < n; ++j)
        band[j] = input.filter(static_cast<int>(j), kPllBandPass) / 10000;
    input.keep(p.input, static_cast<int>(n));

    // The loop, item by item, with its state in registers. The products fit 16 bits. The sum
    // over all but the two newest products is known before the newest is: its vector loads end
    // before the products the last steps have just stored.
    std::array<std::int16_t, 3 + 30 + kMaxItems + 8> product{};
    for (std::size_t k = 0; k < 30; ++k)
        product[3 + k] = static_cast<std::int16_t>(p.product.values[k]);
    std::int32_t u = p.loopOutput;
    std::int64_t phase = p.phaseE4;
    int last = p.lastIndex;
    std::int64_t previous = product[32];
    for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t older = dot16(&product[j], kPllLowPassOlder);
        const int row = std::clamp(u, -kLoopOutputLimit, kLoopOutputLimit) + kLoopOutputLimit;
        phase += m_advance[static_cast<std::size_t>(row)];
        if (phase >= kPhaseTurnE4)
            phase -= kPhaseTurnE4;
        const auto t = static_cast<int>(static_cast<std::uint32_t>(phase) / 10000u);
        // The index walks forward to t; every multiple of 64 it passes emits the envelope.
        emitted[j] = static_cast<std::uint8_t>((last + ((t - last) & 255)) / 64 - last / 64);
        last = t;
        // round(band x sine / 65536), ties to even.
        const std::int64_t v = band[j] * sine[t];
        const std::int64_t newest = (v >> 16) + (((v & 0xFFFF) + ((v >> 16) & 1)) > 0x8000);
        product[33 + j] = static_cast<std::int16_t>(newest);
        const std::int64_t loop = older + kPllLowPass.half[1] * previous + kPllLowPass.half[0] * newest;
        previous = newest;
        u = static_cast<std::int32_t>(-loop / 10000);
    }
    p.loopOutput = u;
    p.phaseE4 = phase;
    p.lastIndex = last;
    for (std::size_t k = 0; k < 30; ++k)
        p.product.values[k] = product[3 + n + k];
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<Demodulator> makeDemodulator(DemodType type, const DemodulatorRates& rates)
{
    switch (demodRow(type).family) {
    case DemodFamily::Fm:
        return std::make_unique<FmDemodulator>(type, rates);
    case DemodFamily::Am:
        return std::make_unique<AmDemodulator>(rates);
    case DemodFamily::AmPll:
        return std::make_unique<AmPllDemodulator>(rates);
    case DemodFamily::Rtty:
        return std::make_unique<RttyDemodulator>(type, rates);
    case DemodFamily::ToneOutput:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The level histogram of whichever RTTY routine d is (nothing for the others).
template <typename F> void withRttyLevels(Demodulator* d, F&& f)
{
    if (auto* rtty = dynamic_cast<RttyDemodulator*>(d))
        f(*rtty);
    else if (auto* enhanced = dynamic_cast<EnhancedRttyDemodulator*>(d))
        f(*enhanced);
}

} // namespace

Demodulator& SoundcardDemodulator::routine(DemodType type)
{
    const bool textRoutine = demodRow(type).family == DemodFamily::Rtty;
    const bool enhanced = m_enhanced && (textRoutine || type == DemodType::FmFax);
    auto& slot = (enhanced ? m_enhancedRoutines : m_routines)[static_cast<std::size_t>(type)];
    if (!slot) {
        DemodulatorRates rates;
        rates.dataRate = m_dataRate;
        if (enhanced && textRoutine)
            slot = std::make_unique<EnhancedRttyDemodulator>(type, rates);
        else if (enhanced)
            slot = std::make_unique<FmDemodulator>(type, rates, true);
        else
            slot = makeDemodulator(type, rates);
        slot->attachControls(&m_controls);
        withRttyLevels(slot.get(), [&](auto& rtty) { rtty.attachLevelHistogram(m_histogram); });
    }
    return *slot;
}

bool SoundcardDemodulator::select(std::string_view name)
{
    const DemodRow* row = name.empty() ? nullptr : findDemod(name);
    if (!name.empty() && !row)
        return false;
    // The shared level histogram is cleared by every selection, whichever routine follows.
    m_histogram->counts.fill(0);
    m_histogram->windowStart = 0;
    m_histogram->windowLength = 0;
    m_selected = row;
    m_receiver = nullptr;
    if (!row || !row->receives())
        return true;
    m_receiver = &routine(row->type);
    m_receiver->restart();
    m_controls.setCenterFrequency(row->centerHz);
    return true;
}

std::optional<DemodType> SoundcardDemodulator::current() const
{
    return m_selected ? std::optional(m_selected->type) : std::nullopt;
}

void SoundcardDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    m_tap.write(samples);
    if (m_receiver)
        m_receiver->process(samples, ring);
}

void SoundcardDemodulator::setDataRate(double itemsPerSecond)
{
    m_dataRate = dataRateOrDefault(itemsPerSecond);
    if (auto& pll = m_routines[static_cast<std::size_t>(DemodType::AmPllFax)])
        static_cast<AmPllDemodulator&>(*pll).setDataRate(m_dataRate);
}

void SoundcardDemodulator::attachLevelHistogram(LevelHistogram* h)
{
    m_histogram = h ? h : &m_ownHistogram;
    for (auto* routines : {&m_routines, &m_enhancedRoutines})
        for (auto& r : *routines)
            withRttyLevels(r.get(), [&](auto& rtty) { rtty.attachLevelHistogram(m_histogram); });
}

void SoundcardDemodulator::restartLevelStatistics(double itemsPerSecond)
{
    withRttyLevels(m_receiver, [&](auto& rtty) { rtty.restartLevelStatistics(itemsPerSecond); });
}

void SoundcardDemodulator::reset()
{
    for (auto& r : m_routines)
        r.reset();
    for (auto& r : m_enhancedRoutines)
        r.reset();
    m_enhanced = false;
    m_selected = nullptr;
    m_receiver = nullptr;
    m_controls.clear();
    m_dataRate = kDefaultDataRate;
    m_ownHistogram = LevelHistogram{};
}

} // namespace tellur::signal
