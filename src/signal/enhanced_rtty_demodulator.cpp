#include "signal/enhanced_rtty_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tellur::signal {
namespace {

constexpr double kTurn = 4294967296.0; // the 32-bit phase accumulator's turn

// cos and sin at 1024 steps of the turn, scale 16384.
struct OscillatorTable {
    std::array<std::int32_t, 1024> cos{}, sin{};
    OscillatorTable()
    {
        for (int i = 0; i < 1024; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 1024.0;
            cos[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(std::cos(a) * 16384.0));
            sin[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(std::sin(a) * 16384.0));
        }
    }
};
const OscillatorTable& oscillatorTable()
{
    static const OscillatorTable t;
    return t;
}

int shiftOf(DemodType type)
{
    switch (type) {
    case DemodType::Rtty85: return 85;
    case DemodType::Rtty450: return 450;
    case DemodType::Rtty850: return 850;
    case DemodType::Rtty170:
    case DemodType::RttyNavtex: return 170;
    default: throw std::invalid_argument("type: " + std::string(demodRow(type).name) + " is no RTTY routine");
    }
}

// The speed of the shift's usual rows, until the window names the row's own.
int defaultBaudE2(DemodType type)
{
    switch (type) {
    case DemodType::RttyNavtex: return 10000;
    case DemodType::Rtty85:
    case DemodType::Rtty450: return 5000;
    default: return 4545;
    }
}

constexpr int kItemsPerSecond = 7350;  // two of every three samples
constexpr double kOpenRatio = 3.0;     // tone power over noise power that opens the squelch
constexpr double kCloseRatio = 2.0;    // and that closes it again
constexpr int kSquelchBits = 12;       // half window of the squelch in bits
constexpr int kAfcItems = kItemsPerSecond / 4;
constexpr int kAfcStepHz = 5;
constexpr int kAfcMaxStepHz = 10;      // per quarter second

} // namespace

EnhancedRttyDemodulator::EnhancedRttyDemodulator(DemodType type, const DemodulatorRates& rates)
    : Demodulator(type, rates), m_shiftHz(shiftOf(type)), m_defaultBaudE2(defaultBaudE2(type)),
      m_products(static_cast<std::size_t>(kTones * 2 * kMaxLength), 0),
      m_softLine(static_cast<std::size_t>(2 * kMaxHalf + 1), kSoftCentre),
      m_signalLine(static_cast<std::size_t>(2 * kMaxHalf + 1), 0.0),
      m_noiseLine(static_cast<std::size_t>(2 * kMaxHalf + 1), 0.0)
{
    oscillatorTable();
    configure(m_defaultBaudE2);
}

void EnhancedRttyDemodulator::configure(int baudE2)
{
    m_baudE2 = baudE2;
    m_baud = baudE2 / 100.0;
    m_length = static_cast<int>(std::clamp<long>(std::lround(kSoundcardRate / m_baud), 8, kMaxLength));
    m_half = static_cast<int>(std::clamp<long>(std::lround(kSquelchBits * kItemsPerSecond / m_baud), 1, kMaxHalf));
    m_centreHz = -1; // the noise filters sit by the speed
    for (auto& t : m_tones)
        t.sumI = t.sumQ = 0;
    std::fill(m_products.begin(), m_products.end(), 0);
    m_pos = 0;
    std::fill(m_softLine.begin(), m_softLine.end(), static_cast<std::uint8_t>(kSoftCentre));
    std::fill(m_signalLine.begin(), m_signalLine.end(), 0.0);
    std::fill(m_noiseLine.begin(), m_noiseLine.end(), 0.0);
    m_linePos = m_lineFill = m_sinceResum = 0;
    m_signalSum = m_noiseSum = 0;
    m_open = false;
    m_envelope = 0;
    m_envelopeRate = 4.0 / (kItemsPerSecond * 1.0); // a quarter second
    m_afcRe = m_afcIm = 0;
    m_afcItems = 0;
}

// Mark below the centre, space above it, and the noise filters two and a half bits' width
// outside them, where neither tone reaches.
void EnhancedRttyDemodulator::setSteps()
{
    const DemodControls& ctl = controls();
    m_centreHz = ctl.centerFrequency();
    m_afcHz = ctl.afcOffsetHz();
    const double centre = m_centreHz + m_afcHz;
    const double gap = std::max(2.5 * m_baud, 60.0);
    const double hz[kTones] = {centre - m_shiftHz / 2.0, centre + m_shiftHz / 2.0,
                               centre - m_shiftHz / 2.0 - gap, centre + m_shiftHz / 2.0 + gap};
    for (int t = 0; t < kTones; ++t) {
        const double f = std::clamp(hz[t], 10.0, kSoundcardRate / 2.0 - 10.0);
        m_tones[static_cast<std::size_t>(t)].step = static_cast<std::uint32_t>(std::llround(f / kSoundcardRate * kTurn));
    }
}

void EnhancedRttyDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    DemodControls& ctl = controls();
    const int baudE2 = ctl.baudE2() > 0 ? ctl.baudE2() : m_defaultBaudE2;
    if (baudE2 != m_baudE2)
        configure(baudE2);
    if (ctl.afcSwitches() != m_afcSwitchesSeen) {
        m_afcSwitchesSeen = ctl.afcSwitches();
        m_afcRe = m_afcIm = 0;
        m_afcItems = 0;
    }
    if (ctl.centerFrequency() != m_centreHz || ctl.afcOffsetHz() != m_afcHz)
        setSteps();
    const bool afc = ctl.afc();

    const OscillatorTable& tab = oscillatorTable();
    const auto length = static_cast<std::size_t>(m_length);
    const double scale = 1.0 / (16384.0 * m_length);
    std::int32_t* products = m_products.data();
    double peak = 0;
    for (std::int16_t x : samples) {
        const auto pos = static_cast<std::size_t>(m_pos);
        for (std::size_t t = 0; t < kTones; ++t) {
            Tone& tone = m_tones[t];
            tone.phase += tone.step;
            const std::size_t k = tone.phase >> 22;
            const std::int32_t pi = x * tab.cos[k];
            const std::int32_t pq = -x * tab.sin[k];
            std::int32_t* hi = products + t * 2 * kMaxLength;
            std::int32_t* hq = hi + kMaxLength;
            tone.sumI += pi - hi[pos];
            tone.sumQ += pq - hq[pos];
            hi[pos] = pi;
            hq[pos] = pq;
        }
        m_pos = pos + 1 == length ? 0 : static_cast<int>(pos + 1);
        if (afc) {
            for (std::size_t t = 0; t < 2; ++t) {
                const double re = double(m_tones[t].sumI), im = double(m_tones[t].sumQ);
                m_afcRe += re * m_prevRe[t] + im * m_prevIm[t];
                m_afcIm += im * m_prevRe[t] - re * m_prevIm[t];
                m_prevRe[t] = re;
                m_prevIm[t] = im;
            }
        }
        m_decimation = m_decimation == 2 ? 0 : m_decimation + 1;
        if (m_decimation == 0)
            continue;

        const double mark = std::hypot(double(m_tones[0].sumI), double(m_tones[0].sumQ)) * scale;
        const double space = std::hypot(double(m_tones[1].sumI), double(m_tones[1].sumQ)) * scale;
        const double n1 = std::hypot(double(m_tones[2].sumI), double(m_tones[2].sumQ)) * scale;
        const double n2 = std::hypot(double(m_tones[3].sumI), double(m_tones[3].sumQ)) * scale;
        const double strongest = std::max(mark, space);
        peak = std::max(peak, strongest);
        m_envelope = m_envelope <= 0 ? strongest : m_envelope + (strongest - m_envelope) * m_envelopeRate;
        int soft = kSoftCentre;
        if (m_envelope > 1e-9)
            soft = static_cast<int>(std::lround(kSoftCentre + kSoftScale * (space - mark) / m_envelope));
        emit(std::clamp(soft, 1, 255), mark * mark + space * space, n1 * n1 + n2 * n2, ring);

        if (afc && ++m_afcItems >= kAfcItems) {
            if (m_open && (m_afcRe != 0 || m_afcIm != 0)) {
                const double hz = std::atan2(m_afcIm, m_afcRe) * kSoundcardRate / (2.0 * std::numbers::pi);
                const int step = std::clamp(kAfcStepHz * static_cast<int>(std::lround(hz / kAfcStepHz)),
                                            -kAfcMaxStepHz, kAfcMaxStepHz);
                const int a = std::clamp(ctl.afcOffsetHz() + step, -kAfcLimitHz, kAfcLimitHz);
                if (a != ctl.afcOffsetHz()) {
                    ctl.setAfcOffset(a);
                    setSteps();
                }
            }
            m_afcRe = m_afcIm = 0;
            m_afcItems = 0;
        }
    }
    ctl.raisePeak(std::llround(peak * 10000.0));
}

// The item leaving is the one in the middle of the squelch window; its decision sees the
// window's bits on both sides.
void EnhancedRttyDemodulator::emit(int soft, double signalPower, double noisePower, SampleRing& ring)
{
    const int n = 2 * m_half + 1;
    const auto pos = static_cast<std::size_t>(m_linePos);
    m_signalSum += signalPower - m_signalLine[pos];
    m_noiseSum += noisePower - m_noiseLine[pos];
    m_signalLine[pos] = signalPower;
    m_noiseLine[pos] = noisePower;
    m_softLine[pos] = static_cast<std::uint8_t>(soft);
    m_linePos = m_linePos + 1 == n ? 0 : m_linePos + 1;
    if (++m_sinceResum >= n) { // running sums of doubles drift; start them afresh now and then
        m_sinceResum = 0;
        m_signalSum = m_noiseSum = 0;
        for (int i = 0; i < n; ++i) {
            m_signalSum += m_signalLine[static_cast<std::size_t>(i)];
            m_noiseSum += m_noiseLine[static_cast<std::size_t>(i)];
        }
    }
    if (type() == DemodType::RttyNavtex) // the FEC decoder's synchronisation is its squelch
        m_open = true;
    else if (!m_open && m_signalSum > kOpenRatio * m_noiseSum && m_signalSum > 0)
        m_open = true;
    else if (m_open && m_signalSum <= kCloseRatio * m_noiseSum)
        m_open = false;

    const auto leaving = static_cast<std::size_t>((m_linePos + m_half) % n);
    int item = m_open ? m_softLine[leaving] : kSoftCentre;
    if (controls().invert())
        item = 256 - item;
    m_backEnd.recordLevel(item, *m_histogram);
    ring.append(static_cast<std::uint16_t>(item));
}

void EnhancedRttyDemodulator::restart()
{
    for (auto& t : m_tones)
        t.phase = 0;
    configure(m_baudE2);
    m_backEnd.clearHistory();
    m_histogram->counts.fill(0);
    m_histogram->windowStart = 0;
    m_histogram->windowLength = 0;
}

void EnhancedRttyDemodulator::resetState()
{
    m_tones = {};
    configure(m_defaultBaudE2);
    m_decimation = 0;
    m_prevRe[0] = m_prevRe[1] = m_prevIm[0] = m_prevIm[1] = 0;
    m_afcSwitchesSeen = controls().afcSwitches();
    m_backEnd.clearAll();
    m_ownHistogram = LevelHistogram{};
}

} // namespace tellur::signal
