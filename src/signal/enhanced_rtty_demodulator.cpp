#include "signal/enhanced_rtty_demodulator.h"

#include "signal/audio_spectrum.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <span>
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
    case DemodType::Rtty85:
        return 85;
    case DemodType::Rtty450:
        return 450;
    case DemodType::Rtty850:
        return 850;
    case DemodType::Rtty170:
    case DemodType::RttyNavtex:
        return 170;
    default:
        throw std::invalid_argument("type: " + std::string(demodRow(type).name) + " is no RTTY routine");
    }
}

// The speed of the shift's usual rows, until the window names the row's own.
int defaultBaudE2(DemodType type)
{
    switch (type) {
    case DemodType::RttyNavtex:
        return 10000;
    case DemodType::Rtty85:
    case DemodType::Rtty450:
        return 5000;
    default:
        return 4545;
    }
}

constexpr int kItemsPerSecond = 7350; // two of every three samples
constexpr double kOpenRatio = 3.0;    // tone power over noise power that opens the squelch
constexpr double kCloseRatio = 2.0;   // and that closes it again
constexpr int kSquelchBits = 12;      // half window of the squelch in bits
constexpr double kLevelBits = 1;      // a tone's levels follow fading over about a bit
constexpr double kHeardRatio = 4.0;   // a tone this far above the other is heard alone
constexpr double kLevelDoubt = 0.5;   // of the weaker levels: how far the thresholds' difference is noise
constexpr int kAfcItems = kItemsPerSecond / 4;
constexpr int kAfcStepHz = 5;
constexpr int kAfcMaxStepHz = 10; // per quarter second

constexpr int kFinderSize = kSpectrumSize; // the finder's block, about 93 ms
constexpr double kBinHz = double(kSoundcardRate) / kFinderSize;
constexpr double kFindRatio = 6.0;   // each tone this far above the noise of its three bins
constexpr double kPairShare = 0.1;   // the weaker tone at least this share of the strongest bins
constexpr int kTrackEvery = 4;       // once found, every fourth block is looked at
constexpr int kRetuneHz = 10;        // a move this large retunes (the filters are a bit wide)
constexpr int kRetuneWithAfcHz = 25; // with AFC on it does the fine tuning

// Recognition of the row: the usual shifts and speeds, slowest first.
constexpr std::array<int, 4> kUsualShiftsHz = {85, 170, 450, 850};
constexpr std::array<int, 4> kUsualBaudE2 = {4545, 5000, 7500, 10000};
constexpr int kRunsNeeded = 40;      // runs of one tone before the speed is told
constexpr int kRunHysteresis = 25;   // of the soft scale: a tone must show this clearly to start a run
constexpr double kRunShortest = 0.4; // of the fastest bit: anything shorter is a click, not a run
constexpr double kRunLongest = 8;    // of the slowest bit: longer runs are idle, no measure
constexpr double kSubBit = 0.8;      // a run this much shorter than a bit rules the speed out
constexpr std::size_t kRunsLeftOutPercent = 15;
constexpr double kFitAlike = 1.25; // fits within this of the best count as fitting as well
constexpr double kFitSlack = 0.003;
constexpr int kForgetSeconds = 30; // without signal, the next one may be another row

} // namespace

EnhancedRttyDemodulator::EnhancedRttyDemodulator(DemodType type, const DemodulatorRates& rates)
    : Demodulator(type, rates), m_shiftHz(shiftOf(type)), m_rowShiftHz(m_shiftHz), m_defaultBaudE2(defaultBaudE2(type)),
      m_products(static_cast<std::size_t>(kTones * 2 * kMaxLength), 0),
      m_softLine(static_cast<std::size_t>(2 * kMaxHalf + 1), kSoftCentre),
      m_signalLine(static_cast<std::size_t>(2 * kMaxHalf + 1), 0.0),
      m_noiseLine(static_cast<std::size_t>(2 * kMaxHalf + 1), 0.0), m_finder(type != DemodType::RttyNavtex),
      m_block(kFftSize, 0.0f), m_spectrum(kFftSize / 2 + 1, 0.0), m_audio(kAudioKept, 0)
{
    static_assert(kFftSize == kFinderSize);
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
    const double itemsPerBit = kItemsPerSecond / m_baud;
    // NAVTEX keeps one threshold for both tones: its two copies of each character already ride
    // out a fade, and the error marks are set for that threshold's soft values.
    m_levelRate = type() == DemodType::RttyNavtex ? 0.0 : 1.0 / (kLevelBits * itemsPerBit);
    m_levels = {};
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
    const double hz[kTones] = {centre - m_shiftHz / 2.0, centre + m_shiftHz / 2.0, centre - m_shiftHz / 2.0 - gap,
                               centre + m_shiftHz / 2.0 + gap};
    for (int t = 0; t < kTones; ++t) {
        const double f = std::clamp(hz[t], 10.0, kSoundcardRate / 2.0 - 10.0);
        m_tones[static_cast<std::size_t>(t)].step =
            static_cast<std::uint32_t>(std::llround(f / kSoundcardRate * kTurn));
    }
}

bool EnhancedRttyDemodulator::filter(std::int16_t x, int& soft, double& signalPower, double& noisePower,
                                     double& strongest)
{
    const OscillatorTable& tab = oscillatorTable();
    const auto pos = static_cast<std::size_t>(m_pos);
    std::int32_t* products = m_products.data();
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
    m_pos = pos + 1 == static_cast<std::size_t>(m_length) ? 0 : static_cast<int>(pos + 1);
    m_decimation = m_decimation == 2 ? 0 : m_decimation + 1;
    if (m_decimation == 0)
        return false;

    const double scale = 1.0 / (16384.0 * m_length);
    // The sums stay far from overflow: the plain root, without hypot's slow guard against it.
    auto magnitude = [&](std::size_t t) {
        const double i = double(m_tones[t].sumI), q = double(m_tones[t].sumQ);
        return std::sqrt(i * i + q * q) * scale;
    };
    const double mark = magnitude(0), space = magnitude(1), n1 = magnitude(2), n2 = magnitude(3);
    strongest = std::max(mark, space);
    m_envelope = m_envelope <= 0 ? strongest : m_envelope + (strongest - m_envelope) * m_envelopeRate;
    // Each tone is judged against the middle of its own two levels, so a tone that fades alone
    // moves its threshold with it and the other tone decides. A tone's level when sent follows
    // it while it is the stronger, its level when not while it is the weaker; a level not yet
    // seen (a tone not yet clearly alone, or never clearly silent) is taken to be the other's.
    // Where the tones stand alike, what their thresholds differ by is mostly noise of the
    // estimates and is left out.
    const std::size_t louder = space > mark ? 1 : 0;
    ToneLevel &on = m_levels[louder], &off = m_levels[1 - louder];
    if (std::max(mark, space) > kHeardRatio * std::min(mark, space))
        on.heard = off.heardOff = true;
    on.on += (std::max(mark, space) - on.on) * m_levelRate;
    off.off += (std::min(mark, space) - off.off) * m_levelRate;
    auto middle = [&](std::size_t t) {
        const ToneLevel &l = m_levels[t], &other = m_levels[1 - t];
        return ((l.heard ? l.on : other.on) + (l.heardOff ? l.off : other.off)) / 2;
    };
    const double imbalance = middle(1) - middle(0);
    const double doubt = kLevelDoubt * (m_levels[0].off + m_levels[1].off) / 2;
    const double threshold = imbalance > 0 ? std::max(imbalance - doubt, 0.0) : std::min(imbalance + doubt, 0.0);
    soft = kSoftCentre;
    if (m_envelope > 1e-9)
        soft = static_cast<int>(std::lround(kSoftCentre + kSoftScale * (space - mark - threshold) / m_envelope));
    soft = std::clamp(soft, 1, 255);
    signalPower = mark * mark + space * space;
    noisePower = n1 * n1 + n2 * n2;
    return true;
}

void EnhancedRttyDemodulator::process(std::span<const std::int16_t> samples, SampleRing& ring)
{
    DemodControls& ctl = controls();
    const bool recognise = m_finder && ctl.recogniseRow();
    if (recognise != m_recognise || (recognise && ctl.centerFrequency() != m_recognisedCentreHz)) {
        m_recognise = recognise;
        startRecognition(&ctl);
    }
    int baudE2 = ctl.baudE2() > 0 ? ctl.baudE2() : m_defaultBaudE2;
    if (m_recognise)
        baudE2 = m_rowFound ? m_foundBaudE2 : kUsualBaudE2.back();
    if (baudE2 != m_baudE2)
        configure(baudE2);
    if (ctl.afcSwitches() != m_afcSwitchesSeen) {
        m_afcSwitchesSeen = ctl.afcSwitches();
        m_afcRe = m_afcIm = 0;
        m_afcItems = 0;
        m_found = false; // the offset went back to 0: look again
    }
    if (ctl.centerFrequency() != m_centreHz)
        m_found = false;
    if (ctl.centerFrequency() != m_centreHz || ctl.afcOffsetHz() != m_afcHz)
        setSteps();
    const bool afc = ctl.afc();

    double peak = 0;
    for (std::int16_t x : samples) {
        int soft = kSoftCentre;
        double signalPower = 0, noisePower = 0, strongest = 0;
        const bool item = filter(x, soft, signalPower, noisePower, strongest);
        if (afc) {
            for (std::size_t t = 0; t < 2; ++t) {
                const double re = double(m_tones[t].sumI), im = double(m_tones[t].sumQ);
                m_afcRe += re * m_prevRe[t] + im * m_prevIm[t];
                m_afcIm += im * m_prevRe[t] - re * m_prevIm[t];
                m_prevRe[t] = re;
                m_prevIm[t] = im;
            }
        }
        if (item) {
            peak = std::max(peak, strongest);
            emit(soft, signalPower, noisePower, ring);
            if (m_recognise)
                measureRun(soft, ctl);
        }
        if (m_finder) {
            m_audio[static_cast<std::size_t>(m_audioCount++ % kAudioKept)] = x;
            m_block[static_cast<std::size_t>(m_blockFill++)] = x;
            if (m_blockFill == kFftSize) {
                m_blockFill = 0;
                if (!m_found || ++m_blocksSkipped >= kTrackEvery) {
                    m_blocksSkipped = 0;
                    findSignal(ctl);
                }
            }
        }

        if (item && afc && ++m_afcItems >= kAfcItems) {
            if (m_open && (m_afcRe != 0 || m_afcIm != 0)) {
                const double hz = std::atan2(m_afcIm, m_afcRe) * kSoundcardRate / (2.0 * std::numbers::pi);
                const int step = std::clamp(kAfcStepHz * static_cast<int>(std::lround(hz / kAfcStepHz)), -kAfcMaxStepHz,
                                            kAfcMaxStepHz);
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

// Two tones at the row's shift, each clearly above the noise, anywhere within the AFC's reach.
void EnhancedRttyDemodulator::findSignal(DemodControls& ctl)
{
    std::vector<double>& power = m_powerScratch;
    powerSpectrum(m_block, power);
    const double rate = m_found ? 0.25 : 0.5;
    for (std::size_t k = 0; k < power.size(); ++k)
        m_spectrum[k] += (power[k] - m_spectrum[k]) * rate;

    const auto lastBin = static_cast<int>(m_spectrum.size()) - 2;
    auto bin = [&](double hz) { return std::clamp(hz / kBinHz, 1.0, double(lastBin)); };
    auto three = [&](int k) {
        return m_spectrum[static_cast<std::size_t>(k - 1)] + m_spectrum[static_cast<std::size_t>(k)] +
               m_spectrum[static_cast<std::size_t>(k + 1)];
    };
    auto tone = [&](double hz) {
        const double b = bin(hz);
        const int k = std::min(static_cast<int>(b), lastBin - 1);
        const double f = b - k;
        return (1 - f) * three(std::max(k, 1)) + f * three(k + 1);
    };
    const bool trying = m_recognise && !m_rowFound;
    const int centre = m_centreHz;
    const double widest = (trying ? kUsualShiftsHz.back() : m_shiftHz) / 2.0;
    const int lo = static_cast<int>(bin(centre - kAfcLimitHz - widest - 50)),
              hi = static_cast<int>(bin(centre + kAfcLimitHz + widest + 50));
    m_noiseScratch.assign(m_spectrum.begin() + lo, m_spectrum.begin() + hi + 1);
    auto middle = m_noiseScratch.begin() + static_cast<std::ptrdiff_t>(m_noiseScratch.size() / 2);
    std::nth_element(m_noiseScratch.begin(), middle, m_noiseScratch.end());
    const double noise = 3 * *middle;
    double strongest = 0;
    for (int k = std::max(lo, 1); k <= std::min(hi, lastBin); ++k)
        strongest = std::max(strongest, three(k));

    double best = 0;
    int bestHz = 0, bestShift = m_shiftHz;
    // Of the shifts tried, the one whose two tones both stand out: at a wrong shift one of the two
    // falls between or beside the signal's tones.
    for (int shift : trying ? std::span<const int>(kUsualShiftsHz) : std::span<const int>(&m_shiftHz, 1))
        for (int d = 0; d <= kAfcLimitHz; d += kAfcStepHz)
            for (int o : {d, -d}) {
                const double score = std::min(tone(centre + o - shift / 2.0), tone(centre + o + shift / 2.0));
                if (score > best) {
                    best = score;
                    bestHz = o;
                    bestShift = shift;
                }
            }
    const double half = bestShift / 2.0;
    // Both tones carry data; a lone idle tone and what leaks beside it is no pair.
    if (!(best > kFindRatio * noise) || best < kPairShare * strongest)
        return;
    // The tones' centroids above the noise place the signal closer than the grid of the search.
    auto centroid = [&](double hz) {
        const int k0 = static_cast<int>(std::lround(bin(hz)));
        double sum = 0, moment = 0;
        for (int k = std::max(k0 - 2, 0); k <= std::min(k0 + 2, lastBin + 1); ++k) {
            const double p = std::max(m_spectrum[static_cast<std::size_t>(k)] - noise / 3, 0.0);
            sum += p;
            moment += p * k;
        }
        return sum > 0 ? moment / sum * kBinHz : hz;
    };
    const double found =
        (centroid(centre + bestHz - half) + half + centroid(centre + bestHz + half) - half) / 2 - centre;
    const int offset =
        std::clamp(kAfcStepHz * static_cast<int>(std::lround(found / kAfcStepHz)), -kAfcLimitHz, kAfcLimitHz);
    if (bestShift != m_shiftHz) { // only while recognising
        m_shiftHz = bestShift;
        m_found = true;
        m_candidateHz = INT_MIN;
        ctl.setAfcOffset(offset);
        setSteps();
        replayKeptAudio();
        return;
    }
    if (!m_found) {
        m_found = true;
        m_candidateHz = INT_MIN;
        if (std::abs(offset - ctl.afcOffsetHz()) >= kRetuneHz)
            retune(ctl, offset);
        return;
    }
    // Once on a signal, a move is taken when it shows twice: one block of another station is not enough.
    if (std::abs(offset - ctl.afcOffsetHz()) < (ctl.afc() ? kRetuneWithAfcHz : kRetuneHz)) {
        m_candidateHz = INT_MIN;
    } else if (m_candidateHz != INT_MIN && std::abs(offset - m_candidateHz) <= kAfcStepHz) {
        m_candidateHz = INT_MIN;
        retune(ctl, offset);
    } else {
        m_candidateHz = offset;
    }
}

// The filters onto the new offset, and the items of the squelch window not yet sent made again
// from the audio with it (a few bits before them settle the filters first).
void EnhancedRttyDemodulator::retune(DemodControls& ctl, int offsetHz)
{
    if (offsetHz == ctl.afcOffsetHz())
        return;
    ctl.setAfcOffset(offsetHz);
    setSteps();
    replayKeptAudio();
}

void EnhancedRttyDemodulator::replayKeptAudio()
{
    m_afcRe = m_afcIm = 0;
    m_afcItems = 0;
    for (auto& t : m_tones)
        t.sumI = t.sumQ = 0;
    std::fill(m_products.begin(), m_products.end(), 0);
    m_pos = 0;
    m_runSign = 0; // runs measured with other filters
    m_runWhole = false;
    m_runs.clear();

    const std::int64_t items = (m_half + 1) / 2 * 2; // even, so whole groups of three samples
    const std::int64_t settle = (m_length + 2) / 3 * 3;
    const std::int64_t replay = settle + items / 2 * 3;
    if (replay > std::min<std::int64_t>(m_audioCount, kAudioKept))
        return;
    const int n = 2 * m_half + 1;
    std::int64_t written = 0;
    for (std::int64_t i = m_audioCount - replay; i < m_audioCount; ++i) {
        int soft = kSoftCentre;
        double signalPower = 0, noisePower = 0, strongest = 0;
        if (!filter(m_audio[static_cast<std::size_t>(i % kAudioKept)], soft, signalPower, noisePower, strongest) ||
            i < m_audioCount - replay + settle)
            continue;
        const auto slot = static_cast<std::size_t>(((m_linePos - items + written++) % n + n) % n);
        m_softLine[slot] = static_cast<std::uint8_t>(soft);
        m_signalLine[slot] = signalPower;
        m_noiseLine[slot] = noisePower;
    }
    m_signalSum = m_noiseSum = 0;
    for (int i = 0; i < n; ++i) {
        m_signalSum += m_signalLine[static_cast<std::size_t>(i)];
        m_noiseSum += m_noiseLine[static_cast<std::size_t>(i)];
    }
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
    int item = m_open && !(m_recognise && !m_rowFound) ? m_softLine[leaving] : kSoftCentre;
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
    if (m_recognise)
        startRecognition(&controls());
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
    m_recognise = false;
    startRecognition(nullptr);
    m_backEnd.clearAll();
    m_ownHistogram = LevelHistogram{};
}

} // namespace tellur::signal

namespace tellur::signal {

// ctl: the controls to publish the start on (the offset back to the centre); null leaves them.
void EnhancedRttyDemodulator::startRecognition(DemodControls* ctl)
{
    m_rowFound = false;
    m_found = false;
    m_shiftHz = m_rowShiftHz;
    m_runSign = 0;
    m_runWhole = false;
    m_runLength = 0;
    m_runs.clear();
    m_silentItems = 0;
    m_foundBaudE2 = 0;
    m_centreHz = -1; // the filters onto the shift again
    if (!ctl)
        return;
    m_recognisedCentreHz = ctl->centerFrequency();
    ctl->setFoundRow({});
    if (ctl->afcOffsetHz() != 0)
        ctl->setAfcOffset(0);
}

// Runs of one tone, measured once the finder is on a signal and the squelch hears it.
void EnhancedRttyDemodulator::measureRun(int soft, DemodControls& ctl)
{
    if (m_rowFound) {
        m_silentItems = m_open ? 0 : m_silentItems + 1;
        if (m_silentItems > kForgetSeconds * kItemsPerSecond)
            startRecognition(&ctl);
        return;
    }
    if (!m_found || !m_open) {
        m_runSign = 0;
        m_runWhole = false;
        return;
    }
    const int sign = soft > kSoftCentre + kRunHysteresis ? 1 : soft < kSoftCentre - kRunHysteresis ? -1 : 0;
    ++m_runLength;
    if (sign == 0 || sign == m_runSign)
        return;
    const double fastestBit = kItemsPerSecond * 100.0 / kUsualBaudE2.back();
    const double slowestBit = kItemsPerSecond * 100.0 / kUsualBaudE2.front();
    // The run going on when measuring began is not whole.
    if (m_runWhole && m_runLength >= kRunShortest * fastestBit && m_runLength <= kRunLongest * slowestBit)
        m_runs.push_back(m_runLength);
    m_runWhole = m_runSign != 0;
    m_runSign = sign;
    m_runLength = 0;
    if (static_cast<int>(m_runs.size()) < kRunsNeeded)
        return;

    const int baudE2 = speedOfRuns();
    m_rowFound = true;
    m_foundBaudE2 = baudE2;
    m_silentItems = 0;
    ctl.setFoundRow({baudE2, m_shiftHz});
    configure(baudE2);
    setSteps();
    replayKeptAudio();
}

// How far the runs are from whole bits and half bits (1.5 stop bits) at each usual speed; a run
// shorter than a bit rules a speed out. The runs of a slow signal are whole multiples of a faster
// speed's half bit too, so the slowest speed that fits about as well as the best is the one. The
// worst few runs of each speed are left out: a click or a fade cuts any signal's runs.
int EnhancedRttyDemodulator::speedOfRuns()
{
    std::array<double, kUsualBaudE2.size()> misfit{};
    for (std::size_t i = 0; i < kUsualBaudE2.size(); ++i) {
        const double bit = kItemsPerSecond * 100.0 / kUsualBaudE2[i];
        m_misfits.clear();
        for (int r : m_runs) {
            const double bits = r / bit;
            const double off = bits < kSubBit ? 0.5 : std::min(std::abs(bits - std::round(2 * bits) / 2), 0.25);
            m_misfits.push_back(off * off);
        }
        std::sort(m_misfits.begin(), m_misfits.end());
        const std::size_t kept = m_misfits.size() - m_misfits.size() * kRunsLeftOutPercent / 100;
        double sum = 0;
        for (std::size_t k = 0; k < kept; ++k)
            sum += m_misfits[k];
        misfit[i] = sum / static_cast<double>(std::max<std::size_t>(kept, 1));
    }
    const double best = *std::min_element(misfit.begin(), misfit.end());
    for (std::size_t i = 0; i < misfit.size(); ++i)
        if (misfit[i] <= best * kFitAlike + kFitSlack)
            return kUsualBaudE2[i];
    return kUsualBaudE2.back();
}

} // namespace tellur::signal
