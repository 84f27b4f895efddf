#include "sstv/enhanced_sstv_receiver.h"

#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tellur::sstv {

namespace {

constexpr double kShortestSyncMs = 3.5;   // every mode's sync is longer; noise makes shorter pulses
constexpr double kLongestSyncMs = 25;     // longer low tones are VIS bits, not syncs
constexpr double kTrackingGain = 1.0 / 8; // of a line sync's offset, into the line start
constexpr double kRateGain = 1.0 / 64;    // and into the line time
constexpr double kMaxRateError = 0.002;   // of the line time: a sound card 2000 ppm off
constexpr int kMissesBackFilled = 2;      // lines without a visible sync the back-fill steps over
constexpr int kConfirmLines = 8;          // a mode from line timing is checked on so many lines
constexpr int kConfirmedLines = 5;        // and needs its sync on this many
constexpr double kVisGapBits = 0.6;       // a break in a code's low tones this short is noise
constexpr double kNoiseRate = 1.0 / 8;    // the noise estimate averages over about eight lines
constexpr double kNoisyItems = 12;        // item spread above which pixels average wider
constexpr double kFadeSeconds = 10;       // a fade this long does not end a picture

} // namespace

EnhancedSstvReceiver::EnhancedSstvReceiver(const SstvRxSettings& settings, SampleRing& ring, LevelHistogram& histogram,
                                           SstvReceiverSink* sink, std::function<CivilTime()> clock)
    : SstvReceiver(settings, ring, histogram, sink, std::move(clock))
{
    m_sampling.midPixel = true;
    m_sampling.robotChromaBySeparator = true;
    m_sampling.averagePixel = true;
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
    // The mean of a bit's items, or nothing where most of them lie away from the code's tones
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
        if (2 * nearTones < n)
            return std::nullopt;
        return double(total) / double(n);
    };
    const auto startBit = mean(0);
    if (!startBit || std::abs(*startBit - l1200) > 0.6 * step)
        return std::nullopt;
    unsigned value = 0;
    for (int k = 1; k <= bits; ++k) {
        const auto m = mean(k);
        if (!m || std::abs(*m - l1200) < 0.2 * step)
            return std::nullopt;                   // neither tone
        const unsigned one = *m < l1200 ? 1u : 0u; // 1100 Hz
        value |= bits == 8 ? one << (8 - k) : one << (k - 1);
    }
    for (int row = 0; row < kTransmissionModeCount; ++row)
        if (kSstvModes[static_cast<std::size_t>(row)].visWord == value)
            return Vis{row, ringIndex(std::llround(end))};
    return std::nullopt;
}

bool EnhancedSstvReceiver::waitForPicture()
{
    m_previousPictureSync = m_lastPictureSync;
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
        // not before the last picture and not where the ring has been overwritten since.
        double first = m_firstSync;
        double x = first;
        const std::int32_t write = m_ring.writeSnapshot();
        int misses = 0;
        for (int guard = 0; guard < kSstvModes[static_cast<std::size_t>(row)].rows; ++guard) {
            x = ringPosition(x - t);
            if (ringDelta(write, x) > kRingSize - 3.0 * t)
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
    const double offset = ringDelta(*found, m_lineStart);
    const double limit = kMaxRateError * lineItems(m_decodeMode);
    m_lineStart = static_cast<float>(ringPosition(m_lineStart + offset * kTrackingGain));
    m_periodCorrection = std::clamp(m_periodCorrection + offset * kRateGain, -limit, limit);
    return true;
}

// The spread of the items inside a sync, where the tone is steady, is the discriminator's noise.
// Where it is large, pixels average a little beyond their own time: the picture gets a shade
// softer and much less grainy.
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
    m_sampling.extraReach = m_noiseVariance > kNoisyItems * kNoisyItems ? 1 : 0;
}

double EnhancedSstvReceiver::lineStep(double t)
{
    return t + m_periodCorrection;
}

// The line decoded last is checked against the sync that follows it, which the end of a
// transmission never has: only lines decoded after a missing sync of their own are blanked.
int EnhancedSstvReceiver::rowsToBlank() const
{
    const auto& mode = kSstvModes[static_cast<std::size_t>(m_decodeMode)];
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
    const auto scheme = kSstvModes[static_cast<std::size_t>(m_decodeMode)].colourScheme;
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
