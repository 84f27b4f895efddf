#include "sstv/enhanced_sstv_receiver.h"

#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace tellur::sstv {

namespace {

constexpr double kShortestSyncMs = 3.5;     // every mode's sync is longer; noise makes shorter pulses
constexpr double kLongestSyncMs = 25;       // longer low tones are VIS bits, not syncs
constexpr double kTrackingGain = 1.0 / 8;   // of a line sync's offset, into the line start
constexpr double kRateGain = 1.0 / 64;      // and into the line time
constexpr double kMaxRateError = 0.002;     // of the line time: a sound card 2000 ppm off
constexpr int kMissesBackFilled = 2;        // lines without a visible sync the back-fill steps over
constexpr int kConfirmLines = 8;            // a mode from line timing is checked on so many lines
constexpr int kConfirmedLines = 5;          // and needs its sync on this many
constexpr double kVisGapBits = 0.6;         // a break in a code's low tones this short is noise
constexpr double kVisStartReach = 1.2;      // of the 1200-1300 Hz step: start and stop bits near 1200 Hz
constexpr double kVisSeparation = 0.4;      // of that step: the least distance of a code's two tones as heard
constexpr double kVisRunnerUp = 0.95;       // another code fitting nearly as well: a blurred code, left to the lines
constexpr double kNoiseRate = 1.0 / 8;      // the noise estimate averages over about eight lines
constexpr double kNoisyItems = 12;          // item spread above which pixels average wider
constexpr double kFadeSeconds = 10;         // a fade this long does not end a picture
constexpr double kOnAirBw24SyncMs = 7;      // Rob. BW24 as other programs send it: this sync, no porch
constexpr double kShortBw24SyncMs = 8;      // a mean sync shorter than this is theirs (the table's is 9 ms)
constexpr double kSyncLengthRate = 1.0 / 4; // the syncs' length averages over about four lines
constexpr int kScanLines = 12;              // Scottie scans are measured over so many lines first
constexpr std::pair<double, double> kGapProbeMs{1.2, 0.3};     // the gap's level: so far outside a scan's edge
constexpr std::pair<double, double> kPictureProbeMs{2.5, 3.5}; // the picture's: so far inside
constexpr double kScanContrast = 0.05;                         // of black to white between them, or no measure
constexpr double kLeastScanShorteningMs = 0.3;                 // shorter by less: the table's scan
constexpr double kMaxScanShorteningMs = 3;

} // namespace

EnhancedSstvReceiver::EnhancedSstvReceiver(const SstvRxSettings& settings, SampleRing& ring, LevelHistogram& histogram,
                                           SstvReceiverSink* sink, std::function<CivilTime()> clock)
    : SstvReceiver(settings, ring, histogram, sink, std::move(clock))
{
    m_sampling.midPixel = true;
    m_sampling.robotChromaBySeparator = true;
    m_sampling.averagePixel = true;
    m_sampling.interpolate = true;
    // Levels the per-item detectors compare with, computed once.
    m_syncMid = (level(1200) + level(1500)) / 2;
    m_syncReach = level(1500) - m_syncMid;
    m_visMid = level(1400);
    m_visReach = level(1500) - m_visMid;
    const double perMs = constants().itemsPerMs;
    m_pulseWindow = std::max(8, static_cast<int>(std::lround(perMs * 4.0)));
    m_visWindow = std::max(8, static_cast<int>(std::lround(perMs * 10.0)));
    // A code bit lasts as many items as the transmitter gives it.
    m_bitItems = std::max(8, static_cast<int>(roundHalfEven(double(constants().itemsPerMs) * 30.0)));
    reset();
}

void EnhancedSstvReceiver::restart()
{
    SstvReceiver::restart();
    m_pulseSum = -std::int64_t(m_pulseWindow) * m_syncReach;
    m_visSum = -std::int64_t(m_visWindow) * m_visReach;
    m_inPulse = m_inLow = false;
    m_lowEnd.reset();
    m_items = 0;
    m_pendingVis.reset();
    m_startedFromVis = false;
    m_periodCorrection = 0;
    m_previousPictureSync.reset();
    m_noiseVariance = -1;
    m_sampling.extraReach = 0;
}

// How much an item looks like a sync: +R at the sync tone, -R from black up, between them linear.
int EnhancedSstvReceiver::syncLikeness(std::int64_t pos) const
{
    return std::clamp(m_syncMid - int(m_ring.at(ringIndex(pos)) & 255), -m_syncReach, m_syncReach);
}

// The same for the tones of a VIS code (1100 to 1300 Hz) against everything from black up.
int EnhancedSstvReceiver::visLikeness(std::int64_t pos) const
{
    return std::clamp(m_visMid - int(m_ring.at(ringIndex(pos)) & 255), -m_visReach, m_visReach);
}

void EnhancedSstvReceiver::intake(std::int32_t write)
{
    std::int32_t read = m_ring.readIndex();
    while (read != write) {
        intakeItem(m_ring.at(read));
        detectPulse(read);
        detectVis(read);
        ++m_items;
        read = ringNext(read);
        if (!m_syncs.empty() && m_syncs.front().position == read)
            m_syncs.pop_front();
    }
    m_ring.setReadIndex(read);
}

namespace {

// Where a running sum that moved from `before` to `after` at item `read` crossed zero, shifted
// back by half its window: the edge of the tone it sums.
double edgeAt(std::int32_t read, std::int64_t before, std::int64_t after, int window)
{
    const double frac = double(-before) / double(after - before);
    return ringPosition(double(read) - 1.0 + frac - window / 2.0 + 1.0);
}

} // namespace

void EnhancedSstvReceiver::detectPulse(std::int32_t read)
{
    const int r = m_syncReach;
    const std::int64_t before = m_pulseSum;
    m_pulseSum +=
        syncLikeness(read) - (m_items >= m_pulseWindow ? syncLikeness(std::int64_t(read) - m_pulseWindow) : -r);
    if (!m_inPulse) {
        if (before <= 0 && m_pulseSum > 0) {
            m_inPulse = true;
            m_pulseStart = edgeAt(read, before, m_pulseSum, m_pulseWindow);
            m_pulsePeak = m_pulseSum;
        }
        return;
    }
    m_pulsePeak = std::max(m_pulsePeak, m_pulseSum);
    if (m_pulseSum > 0)
        return;
    m_inPulse = false;
    const double end = edgeAt(read, before, m_pulseSum, m_pulseWindow);
    const double length = ringDelta(end, m_pulseStart);
    const Constants& c = constants();
    if (length < kShortestSyncMs * c.itemsPerMs || length > kLongestSyncMs * c.itemsPerMs ||
        4 * m_pulsePeak < std::int64_t(m_pulseWindow) * r)
        return;
    const auto start = ringIndex(std::llround(m_pulseStart));
    const auto items = static_cast<std::int32_t>(std::lround(length));
    // Noise alone makes pulses too, of items thrown to the ends of the scale; a sync's items
    // mostly stay near its tone.
    const int lo = level(1050), hi = level(1350);
    std::int64_t total = 0;
    std::int32_t nearTone = 0;
    for (std::int32_t i = 0; i < items; ++i) {
        const int v = m_ring.at(ringIndex(std::int64_t(start) + i)) & 255;
        total += v;
        nearTone += (v >= lo && v <= hi) ? 1 : 0;
    }
    if (2 * nearTone < items)
        return;
    m_syncValue = static_cast<int>(total / std::max(items, 1));
    if (m_sink)
        m_sink->syncFrequency(m_syncValue);
    m_syncs.push_back({start, items});
}

void EnhancedSstvReceiver::detectVis(std::int32_t read)
{
    const int r = m_visReach;
    const std::int64_t before = m_visSum;
    m_visSum += visLikeness(read) - (m_items >= m_visWindow ? visLikeness(std::int64_t(read) - m_visWindow) : -r);
    if (!m_inLow) {
        if (before <= 0 && m_visSum > 0) {
            m_inLow = true;
            // Low again right after a run ended: the run goes on, the break was noise.
            if (!m_lowEnd)
                m_lowStart = edgeAt(read, before, m_visSum, m_visWindow);
            m_lowEnd.reset();
        } else if (m_lowEnd && ringDelta(read, *m_lowEnd) > kVisGapBits * m_bitItems + m_visWindow) {
            if (auto vis = decodeVis(m_lowStart, *m_lowEnd)) {
                m_pendingVis = vis;
                m_lastVisRow = vis->row;
            }
            m_lowEnd.reset();
        }
        return;
    }
    if (m_visSum > 0)
        return;
    m_inLow = false;
    m_lowEnd = edgeAt(read, before, m_visSum, m_visWindow);
}

// A run of low tones from start to end: the start bit, 8 or 16 data bits and the stop bit (which
// the first sync may lengthen). The data bits give the code of a row, least significant bit first.
std::optional<EnhancedSstvReceiver::Vis> EnhancedSstvReceiver::decodeVis(double start, double end) const
{
    const double bit = m_bitItems;
    const double length = ringDelta(end, start);
    int bits = 0;
    if (length >= 9.5 * bit && length <= 11.0 * bit)
        bits = 8;
    else if (length >= 17.5 * bit && length <= 19.0 * bit)
        bits = 16;
    else
        return std::nullopt;
    const int l1200 = level(1200), step = level(1300) - l1200, black = level(1500);
    // The mean of a bit's items, or nothing where two thirds of them lie away from the code's tones
    // (noise throws its items to the ends of the scale).
    auto mean = [&](int k) -> std::optional<double> {
        const auto from = static_cast<std::int64_t>(std::llround(start + k * bit + bit / 8));
        const auto to = static_cast<std::int64_t>(std::llround(start + (k + 1) * bit - bit / 8));
        std::int64_t total = 0, nearTones = 0;
        for (std::int64_t i = from; i < to; ++i) {
            const int v = m_ring.at(ringIndex(i)) & 255;
            total += std::min(v, black);
            nearTones += std::abs(v - l1200) <= 2 * step ? 1 : 0;
        }
        const std::int64_t n = std::max<std::int64_t>(to - from, 1);
        if (3 * nearTones < n)
            return std::nullopt;
        return double(total) / double(n);
    };
    const auto startBit = mean(0);
    const auto stopBit = mean(bits + 1);
    if (!startBit || !stopBit || std::abs(*startBit - l1200) > kVisStartReach * step ||
        std::abs(*stopBit - l1200) > kVisStartReach * step)
        return std::nullopt;
    std::array<double, 16> means{};
    for (int k = 1; k <= bits; ++k) {
        const auto m = mean(k);
        if (!m)
            return std::nullopt;
        means[static_cast<std::size_t>(k - 1)] = *m;
    }
    // Noise pulls every mean towards the middle of the scale, the 1100 Hz tone (near the scale's
    // end) most, so that no fixed level, not even the start bit's 1200 Hz as heard, divides the
    // bits. Each known code is fitted instead, with the levels of its ones and zeros taken from
    // the bits themselves; the code whose two levels lie furthest apart (weighed by how many
    // bits each has) is the one sent, unless a bit lies beyond the other level (a code not known)
    // or another code fits nearly as well (a fade took some bits; the line rhythm then tells).
    auto bitOf = [&](unsigned word, int k) { return bits == 8 ? (word >> (8 - k)) & 1u : (word >> (k - 1)) & 1u; };
    struct Fit {
        double separation = 0, ones = 0, zeros = 0;
    };
    auto fit = [&](unsigned word) -> std::optional<Fit> {
        double sum[2] = {0, 0};
        int n[2] = {0, 0};
        for (int k = 1; k <= bits; ++k) {
            const unsigned b = bitOf(word, k);
            sum[b] += means[static_cast<std::size_t>(k - 1)];
            ++n[b];
        }
        if (n[0] == 0 || n[1] == 0)
            return std::nullopt;
        Fit f;
        f.ones = sum[1] / n[1];
        f.zeros = sum[0] / n[0];
        f.separation = (f.zeros - f.ones) * std::sqrt(double(n[0]) * n[1] / bits);
        return f;
    };
    int bestRow = -1;
    Fit best;
    double second = 0;
    for (int row = 0; row < kReceiveModeCount; ++row) {
        if (row == kRepeaterRow)
            continue;
        const unsigned word = receiveMode(row).visWord;
        if ((word < 256) != (bits == 8))
            continue;
        const auto f = fit(word);
        if (!f)
            continue;
        if (f->separation > best.separation) {
            second = best.separation;
            best = *f;
            bestRow = row;
        } else {
            second = std::max(second, f->separation);
        }
    }
    if (bestRow < 0 || best.zeros - best.ones < kVisSeparation * step || second > kVisRunnerUp * best.separation)
        return std::nullopt;
    const unsigned word = receiveMode(bestRow).visWord;
    for (int k = 1; k <= bits; ++k) {
        const double m = means[static_cast<std::size_t>(k - 1)];
        if (bitOf(word, k) ? m > best.zeros : m < best.ones)
            return std::nullopt;
    }
    return Vis{bestRow, ringIndex(std::llround(end))};
}

bool EnhancedSstvReceiver::waitForPicture()
{
    m_previousPictureSync = m_lastPictureSync;
    // The table's layouts, until the next picture's lines say otherwise.
    for (const int row : {kRobotBw24Row, kScottie1Row, kScottie2Row, kScottieDxRow})
        m_scaled[static_cast<std::size_t>(row)] =
            scaleTiming(kSstvModes[static_cast<std::size_t>(row)], constants().itemsPerMs);
    if (m_pendingVis && !m_slantMeasuring) {
        const Vis vis = *m_pendingVis;
        m_pendingVis.reset();
        const auto& s = m_scaled[static_cast<std::size_t>(vis.row)];
        // The code's last low tone ends with the first line's sync where the line opens with it.
        const double syncStart = double(s[kSyncStart]) / 10000.0;
        const double lineStart = vis.end - (s[kSyncStart] == 0 ? double(s[kSyncLength]) / 10000.0 : 0.0);
        m_firstSync = ringIndex(std::llround(lineStart + syncStart + lineItems(vis.row)));
        m_newestSync = m_firstSync;
        m_detectedMode = vis.row;
        m_startedFromVis = true;
        startPicture();
        return true;
    }
    return SstvReceiver::waitForPicture();
}

// The sync detector takes pulses that the running-sum detector would not (it needs no quiet
// around them), so in noise alone a few of them can fall into a line rhythm by chance. A mode
// found from them must show the sync of its own length where the last lines put it.
bool EnhancedSstvReceiver::detectionConfirmed()
{
    const int saved = m_decodeMode;
    m_decodeMode = m_detectedMode; // matchSync looks for the detected mode's sync
    const double t = lineItems(m_detectedMode);
    int found = 0;
    for (int k = 0; k < kConfirmLines; ++k)
        found += matchSync(ringPosition(m_newestSync - k * t)) ? 1 : 0;
    m_decodeMode = saved;
    return found >= kConfirmedLines;
}

void EnhancedSstvReceiver::placeFirstLine()
{
    const int row = m_decodeMode;
    const double t = lineItems(row);
    if (!m_startedFromVis) {
        // Back to the earliest line whose sync the ring still shows (stepping over a few unseen),
        // not before the last picture, the start of reception or where the ring has been
        // overwritten since.
        double first = m_firstSync;
        double x = first;
        const std::int32_t write = m_ring.writeSnapshot();
        int misses = 0;
        for (int guard = 0; guard < receiveMode(row).rows; ++guard) {
            x = ringPosition(x - t);
            if (ringDelta(write, x) > kRingSize - 3.0 * t)
                break;
            // Nor before the first item heard: the ring's empty items there look like a sync.
            if (ringDelta(m_ring.readIndex(), x) > double(m_items) - 3.0 * constants().ms5)
                break;
            if (m_previousPictureSync && ringDelta(x, *m_previousPictureSync) <= 0)
                break;
            if (auto found = matchSync(x)) {
                x = *found;
                first = x;
                misses = 0;
            } else if (++misses > kMissesBackFilled) {
                break;
            }
        }
        // The line decoded at the earliest sync is the one before it: the code and its leader
        // where the sync sits inside the line (Scottie), the first line where it opens it.
        if (!pictureLike(first))
            first = ringPosition(first + t);
        m_firstSync = ringIndex(std::llround(first));
    }
    m_startedFromVis = false;
    m_periodCorrection = 0;
    m_syncLength = -1;
    m_scanStarts.fill(0);
    m_scanEnds.fill(0);
    m_scanLines = 0;
    m_lineStart = static_cast<float>(m_firstSync);
}

int EnhancedSstvReceiver::syncItems() const
{
    const auto& s = m_scaled[static_cast<std::size_t>(m_decodeMode)];
    return std::max(m_pulseWindow / 2, static_cast<int>(std::lround(double(s[kSyncLength]) / 10000.0)));
}

// The sync pulse as a template: the items of its length against a millisecond on either side.
std::optional<double> EnhancedSstvReceiver::matchSync(double pos) const
{
    const int length = syncItems();
    const int edge = std::max(2, static_cast<int>(std::lround(constants().itemsPerMs)));
    const int reach = 2 * constants().ms5;
    const auto centre = static_cast<std::int64_t>(std::llround(pos));
    std::int64_t bestScore = std::numeric_limits<std::int64_t>::min(), bestInside = 0;
    std::int64_t best = centre;
    for (std::int64_t x = centre - reach; x <= centre + reach; ++x) {
        std::int64_t inside = 0, outside = 0;
        for (int i = 0; i < length; ++i)
            inside += syncLikeness(x + i);
        for (int i = 1; i <= edge; ++i)
            outside += syncLikeness(x - i) + syncLikeness(x + length - 1 + i);
        const std::int64_t score = inside - outside;
        if (score > bestScore) {
            bestScore = score;
            bestInside = inside;
            best = x;
        }
    }
    const int r = m_syncReach;
    if (4 * bestInside < std::int64_t(length) * r)
        return std::nullopt;
    return ringPosition(double(best));
}

// Whether the line decoded at this sync position carries picture: its first component's
// stretch lies from black up, not at the low tones of a code.
bool EnhancedSstvReceiver::pictureLike(double syncPos) const
{
    const auto& s = m_scaled[static_cast<std::size_t>(m_decodeMode)];
    const double lineBegin = syncPos - lineItems(m_decodeMode) - double(s[kSyncStart]) / 10000.0;
    const auto from = static_cast<std::int64_t>(std::llround(lineBegin + double(s[kSlot1Start]) / 10000.0));
    const auto to = static_cast<std::int64_t>(std::llround(lineBegin + double(s[kSlot1End]) / 10000.0));
    const int low = level(1450);
    int blocks = 0, lowBlocks = 0;
    for (std::int64_t b = from; b + m_visWindow <= to; b += m_visWindow) {
        std::int64_t total = 0;
        for (int i = 0; i < m_visWindow; ++i)
            total += m_ring.at(ringIndex(b + i)) & 255;
        ++blocks;
        lowBlocks += total < std::int64_t(low) * m_visWindow ? 1 : 0;
    }
    return blocks == 0 || 4 * lowBlocks < blocks;
}

bool EnhancedSstvReceiver::lineSyncFound()
{
    // A new transmission's code ahead of the line: the picture ends here.
    if (m_pendingVis && ringDelta(m_pendingVis->end, m_lineStart) < 0)
        stopPicture();
    const auto found = matchSync(m_lineStart);
    if (!found)
        return false;
    measureNoise(*found);
    if (m_decodeMode == kRobotBw24Row)
        fitBw24Layout(*found);
    const double offset = ringDelta(*found, m_lineStart);
    const double limit = kMaxRateError * lineItems(m_decodeMode);
    m_lineStart = static_cast<float>(ringPosition(m_lineStart + offset * kTrackingGain));
    m_periodCorrection = std::clamp(m_periodCorrection + offset * kRateGain, -limit, limit);
    if (m_decodeMode == kScottie1Row || m_decodeMode == kScottie2Row || m_decodeMode == kScottieDxRow)
        fitScottieScans();
    return true;
}

// Some senders make each Scottie colour scan shorter than the table's, with longer black gaps
// around it, at the same line time: scanned in the table's time the colours slide apart by
// pixels. Where each scan begins and ends shows over the lines as the place where the black of
// the gaps turns into picture; the scans are taken as long as measured, about the same middle.
void EnhancedSstvReceiver::fitScottieScans()
{
    const auto row = static_cast<std::size_t>(m_decodeMode);
    const Timing table = scaleTiming(kSstvModes[row], constants().itemsPerMs);
    const std::int64_t lineE4 = std::llround(double(m_lineStart) * 10000.0) - table[kLineTime] - table[kSyncStart];
    const int black = m_blackLevel, white = level(2300);
    auto brightness = [&](double pos) {
        return std::clamp<int>(m_ring.at(ringIndex(std::llround(pos))) & 255, black, white) - black;
    };
    for (const auto& [start, end] :
         {std::pair{kSlot1Start, kSlot1End}, std::pair{kSlot2Start, kSlot2End}, std::pair{kSlot3Start, kSlot3End}}) {
        const double from = double(lineE4 + table[start]) / 10000.0, to = double(lineE4 + table[end]) / 10000.0;
        for (int o = -kScanReach; o <= kScanReach; ++o) {
            m_scanStarts[static_cast<std::size_t>(o + kScanReach)] += brightness(from + o);
            m_scanEnds[static_cast<std::size_t>(o + kScanReach)] += brightness(to + o);
        }
    }
    if (++m_scanLines < kScanLines)
        return;
    // Where a profile crosses halfway between the gap's level and the picture's, in items from
    // the table's edge; inward: from the gap towards the picture.
    const double perMs = constants().itemsPerMs;
    auto mean = [&](const auto& profile, double fromMs, double toMs) {
        const int a = std::clamp(static_cast<int>(std::lround(fromMs * perMs)), -kScanReach, kScanReach);
        const int b = std::clamp(static_cast<int>(std::lround(toMs * perMs)), -kScanReach, kScanReach);
        double sum = 0;
        for (int o = std::min(a, b); o <= std::max(a, b); ++o)
            sum += profile[static_cast<std::size_t>(o + kScanReach)];
        return sum / (std::abs(b - a) + 1);
    };
    auto crossing = [&](const auto& profile, int direction) -> std::optional<double> {
        const double gap = mean(profile, -direction * kGapProbeMs.first, -direction * kGapProbeMs.second);
        const double picture = mean(profile, direction * kPictureProbeMs.first, direction * kPictureProbeMs.second);
        if (picture - gap < kScanContrast * m_scanLines * 3 * (white - black))
            return std::nullopt;
        const double half = (gap + picture) / 2;
        const int first = -direction * static_cast<int>(std::lround(kGapProbeMs.second * perMs));
        for (int o = first; std::abs(o) <= kScanReach; o += direction) {
            const double v = profile[static_cast<std::size_t>(o + kScanReach)];
            if (v >= half) {
                const double before = profile[static_cast<std::size_t>(o - direction + kScanReach)];
                return o - direction * (v - half) / std::max(v - before, 1e-9);
            }
        }
        return std::nullopt;
    };
    const auto startShift = crossing(m_scanStarts, +1), endShift = crossing(m_scanEnds, -1);
    if (!startShift || !endShift)
        return;
    // The demodulator delays both edges alike; only the difference is the scan's own.
    const double shorter = std::clamp(*startShift - *endShift, 0.0, kMaxScanShorteningMs * perMs);
    Timing t = table;
    if (shorter >= kLeastScanShorteningMs * perMs) {
        const auto items = std::llround(shorter * 10000.0);
        for (const auto& [start, length, end] :
             {std::tuple{kSlot1Start, kSlot1Length, kSlot1End}, std::tuple{kSlot2Start, kSlot2Length, kSlot2End},
              std::tuple{kSlot3Start, kSlot3Length, kSlot3End}}) {
            t[start] += items / 2;
            t[length] -= items;
            t[end] = t[start] + t[length];
        }
        t[kPixelTime] = t[kSlot1Length] / kSstvModes[row].columns;
    }
    m_scaled[row] = t;
}

// Other programs send Rob. BW24 with a 7 ms sync and the scan right after it to the line's end
// (the table has a 9 ms sync, a 3 ms porch and a shorter scan): the syncs' own length tells which
// layout the lines have, and the picture is scanned where it was sent.
void EnhancedSstvReceiver::fitBw24Layout(double syncPos)
{
    const double perMs = constants().itemsPerMs;
    const auto from = static_cast<std::int64_t>(std::llround(syncPos - 3 * perMs));
    const auto to = static_cast<std::int64_t>(std::llround(syncPos + 12 * perMs));
    int below = 0;
    for (std::int64_t i = from; i < to; ++i)
        below += (m_ring.at(ringIndex(i)) & 255) <= m_syncMid ? 1 : 0;
    m_syncLength = m_syncLength < 0 ? below : m_syncLength + (below - m_syncLength) * kSyncLengthRate;
    const auto row = static_cast<std::size_t>(m_decodeMode);
    Timing t = scaleTiming(kSstvModes[row], constants().itemsPerMs);
    if (m_syncLength < kShortBw24SyncMs * perMs) {
        const std::int64_t sync = std::llround(kOnAirBw24SyncMs * perMs * 10000);
        t[kSyncLength] = t[kSyncEnd] = t[kSlot1Start] = sync;
        t[kPorch] = 0;
        t[kSlot1Length] = t[kLineTime] - sync;
        t[kPixelTime] = t[kSlot1Length] / kSstvModes[row].columns;
    }
    m_scaled[row] = t;
}

// The spread of the items inside a sync, where the tone is steady, is the discriminator's noise.
// Where it is large, pixels average beyond their own time: the picture gets a shade softer and
// much less grainy.
void EnhancedSstvReceiver::measureNoise(double syncPos)
{
    const int length = syncItems();
    const auto from = static_cast<std::int64_t>(std::llround(syncPos)) + 2;
    const int n = length - 4;
    if (n < 8)
        return;
    double sum = 0, square = 0;
    for (int i = 0; i < n; ++i) {
        const double v = m_ring.at(ringIndex(from + i)) & 255;
        sum += v;
        square += v * v;
    }
    const double variance = std::max(0.0, square / n - (sum / n) * (sum / n));
    m_noiseVariance = m_noiseVariance < 0 ? variance : m_noiseVariance + (variance - m_noiseVariance) * kNoiseRate;
    // In heavy noise a pixel's worth more: most of what a weak picture loses is grain, not detail.
    const double pixelItems = double(m_scaled[static_cast<std::size_t>(m_decodeMode)][kPixelTime]) / 10000.0;
    const double spread2 = kNoisyItems * kNoisyItems;
    m_sampling.extraReach = m_noiseVariance > 4 * spread2 ? std::max(1, static_cast<int>(std::lround(1.5 * pixelItems)))
                            : m_noiseVariance > spread2   ? 1
                                                          : 0;
}

double EnhancedSstvReceiver::lineStep(double t)
{
    return t + m_periodCorrection;
}

// The line decoded last is checked against the sync that follows it, which the end of a
// transmission never has: only lines decoded after a missing sync of their own are blanked.
int EnhancedSstvReceiver::rowsToBlank() const
{
    const auto& mode = receiveMode(m_decodeMode);
    const int rowsPerLine = (mode.colourScheme == kSchemeDualLine || mode.lineDoubling) ? 2 : 1;
    return (m_missingSyncs - 1) * rowsPerLine;
}

// A fade on the HF path takes the syncs of short lines for more lines than the limit allows:
// the picture goes on through a fade of some seconds (the rows are blanked if it never returns,
// and a new code ends it at once).
int EnhancedSstvReceiver::missingSyncLimit() const
{
    const double perLine = lineItems(m_decodeMode) / double(constants().itemsPerMs) / 1000.0;
    return std::max(SstvReceiver::missingSyncLimit(), static_cast<int>(std::ceil(kFadeSeconds / perLine)));
}

// Robot pictures are 240 rows on the air; in the table's 256 rows such a transmission would end
// in 16 black rows.
int EnhancedSstvReceiver::rowsKept(int received) const
{
    constexpr int kRobotRowsOnAir = 240;
    const auto scheme = receiveMode(m_decodeMode).colourScheme;
    const bool robot = scheme == kSchemeRobot36 || scheme == kSchemeRobotYuv || scheme == kSchemeMono;
    if (robot && std::abs(received - kRobotRowsOnAir) <= 4)
        return std::max(received, kRobotRowsOnAir);
    return m_picture.height();
}

std::unique_ptr<SstvReceiver> makeSstvReceiver(const SstvRxSettings& settings, SampleRing& ring,
                                               LevelHistogram& histogram, SstvReceiverSink* sink,
                                               std::function<CivilTime()> clock)
{
    if (settings.enhanced)
        return std::make_unique<EnhancedSstvReceiver>(settings, ring, histogram, sink, std::move(clock));
    return std::make_unique<SstvReceiver>(settings, ring, histogram, sink, std::move(clock));
}

} // namespace tellur::sstv
