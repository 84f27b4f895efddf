/*
 * Turns a ring of discriminator items, whose low byte is a level on the m_lo..m_hi frequency
 * scale, into SSTV pictures. Each tick feeds new items through a moving average and a three-state
 * sync detector that appends sync positions to m_syncs. While idle, detectMode matches the spacing
 * of those syncs to a mode's line time and startPicture places the first line. While receiving,
 * each scheduled line is decoded once a full line time of items has been read, and pixels are
 * written into m_picture until too many syncs are missing or the rows run out. endPicture then
 * blanks, crops and reports the picture, and the free functions at the end build time stamps and
 * file names for it.
 */
#include "sstv/sstv_receiver.h"

#include "core/numeric.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tellur::sstv {

namespace {

// Integer division rounded half up, for non-negative numerators and positive divisors.
std::int64_t divRoundUp(std::int64_t x, std::int64_t p)
{
    // A non-positive divisor gives 0. Otherwise half rounds up: x=5, p=2 gives (10+2)/4=3 for 2.5,
    // and x=4, p=3 gives (8+3)/6=1.
    return p <= 0 ? 0 : (2 * x + p) / (2 * p);
}

// Between Rob. BW12's 6 ms sync and the shortest Rob. BW24 sync sent on the air (7 ms; the
// table's is 9 ms), measured as the pulse's own length.
constexpr double kBw24SyncMs = 6.5;

// Converts a duration into a count of ring items at the given rate, rounding half to even; 5 ms at
// 11025 items/s is 55.125, so 55.
std::int32_t items(double seconds, double rate)
{
    return static_cast<std::int32_t>(roundHalfEven(rate * seconds));
}

} // namespace

// Builds the level, brightness and chroma lookup tables, converts the fixed frequencies into
// levels, derives the item counts from the data rate, scales every receive mode's timings and then
// clears all state through reset.
SstvReceiver::SstvReceiver(const SstvRxSettings& settings, SampleRing& ring, LevelHistogram& histogram,
                           SstvReceiverSink* sink, std::function<CivilTime()> clock)
    : m_settings(settings), m_ring(ring), m_histogram(histogram), m_sink(sink), m_clock(std::move(clock))
{
    // Interface type 1 narrows the level scale to 1100..2700 Hz; any other type keeps the initial
    // m_lo and m_hi.
    if (m_settings.interfaceType == 1) { // PTC-II
        m_lo = 1100;
        m_hi = 2700;
    }
    // For each level v, q is the frequency it stands for, and brightness maps 1500..2300 Hz onto
    // 0..255, clamped. The four chroma tables hold the full-range YCbCr-to-RGB factors, centred on
    // 128.
    for (int v = 0; v < 256; ++v) {
        double q = double(roundHalfEven(m_lo + (m_hi - m_lo) * v / 255.0));
        m_brightness[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(roundHalfEven((q - 1500.0) / 800.0 * 255.0), 0, 255));
        const auto x = static_cast<std::size_t>(v);
        m_crRed[x] = static_cast<int>(roundHalfEven((v - 128) * 1.402));
        m_cbGreen[x] = static_cast<int>(roundHalfEven((v - 128) * 0.34414));
        m_crGreen[x] = static_cast<int>(roundHalfEven((v - 128) * 0.71414));
        m_cbBlue[x] = static_cast<int>(roundHalfEven((v - 128) * 1.772));
    }
    // Sync detector classes: levels above m_highSync are picture or porch (class 2), levels from
    // m_lowSync up to m_highSync are the sync band (class 1), and anything lower is class 0.
    m_lowSync = level(1050);
    m_highSync = level(1450);
    m_blackLevel = level(1500);
    // The repeater activation tone band, used by the tone counter in intakeItem.
    m_toneLow = level(settings.repeaterFrequencyHz - settings.repeaterBandwidthHz);
    m_toneHigh = level(settings.repeaterFrequencyHz + settings.repeaterBandwidthHz);
    const double r = settings.dataRate;
    m_c.ms5 = items(0.005, r);
    // 0.4 of 5 ms, so the shortest sync accepted is 2 ms.
    m_c.ms2 = items(0.005 * 0.4, r);
    m_c.ms50 = items(0.05, r);
    m_c.ms30 = items(0.03, r);
    m_c.ms3_75 = items(0.00375, r);
    m_c.ms1_25 = items(0.00125, r);
    // The moving average spans 24 items at 9600 items/s, scaled to the rate and never less than 1;
    // at 11025 items/s, 264600/9600 gives 27 items.
    m_c.window = std::max<std::int32_t>(static_cast<std::int32_t>(roundHalfEven(r * 24.0) / 9600), 1);
    m_c.itemsPerMs = static_cast<float>(r / 1000.0);
    // Scaled timings are held in 1/10000 items, which is why detectMode multiplies its mean period
    // by 10000 before comparing.
    for (int row = 0; row < kReceiveModeCount; ++row)
        m_scaled[static_cast<std::size_t>(row)] = scaleTiming(receiveMode(row), m_c.itemsPerMs);
    reset();
}

// Frequencies below m_lo give 0 and there is no upper clamp; on the 1100..2700 scale, 1500 Hz
// gives 400*256/1600 = 64 and 2700 Hz gives 256.
int SstvReceiver::level(int hz) const
{
    return static_cast<int>(roundHalfEven(std::max(hz - m_lo, 0) * 256.0 / (m_hi - m_lo)));
}

void SstvReceiver::reset()
{
    // The ring is reset with the histogram before restart, because restart places the trailing
    // index relative to the ring's read index.
    m_ring.reset(m_settings.dataRate, m_histogram);
    restart();
}

void SstvReceiver::restart()
{
    m_runningSum = 0;
    // The trailing index sits one window behind the read index, so each new item enters the
    // running sum as the item a window older leaves it.
    m_trailing = ringIndex(std::int64_t(m_ring.readIndex()) - m_c.window);
    m_state = DetectorState::Idle;
    m_run = m_avgCounter = m_avgCount = 0;
    m_avgSum = 0;
    m_syncs.clear();
    m_missingSyncs = 0;
    m_receiving = false;
    m_toneCounter = 0;
    m_detectedMode = kNoSignal;
    m_displayMode = kNoSignal;
    m_lastPictureSync.reset();
}

void SstvReceiver::tick()
{
    tickUpTo(m_ring.writeSnapshot());
}

void SstvReceiver::tickUpTo(std::int32_t write)
{
    // New items are taken in before anything else, so the sync list is current when a picture is
    // sought or a line is scheduled.
    if (write != m_ring.readIndex())
        intake(write);

    if (m_sink && m_sink->catalogBusy())
        return;
    // If waitForPicture starts a picture, m_receiving is already true, so line decoding begins in
    // the same tick.
    if (!m_receiving && !waitForPicture())
        return;
    if (m_receiving)
        scheduleLines();
}

// Returns false only when the detected mode is above 98, which counts as no usable mode. In that
// case the sink shows the mode and gets sync frequency 255 when no syncs are held. A picture
// starts only when slant is not being measured, at least two syncs are held, the newest is not the
// one that ended the last picture, and detectionConfirmed agrees.
bool SstvReceiver::waitForPicture()
{
    detectMode();
    if (m_detectedMode > 98) {
        showMode(m_detectedMode);
        if (m_syncs.empty() && m_sink)
            m_sink->syncFrequency(255);
        return false;
    }
    if (!m_slantMeasuring && m_syncs.size() >= 2 &&
        (!m_lastPictureSync || m_syncs.back().position != *m_lastPictureSync) && detectionConfirmed())
        startPicture();
    return true;
}

void SstvReceiver::showMode(std::int32_t mode)
{
    // The sink is told only when the shown mode actually changes.
    if (m_shownMode == mode)
        return;
    m_shownMode = mode;
    m_displayMode = mode;
    if (m_sink)
        m_sink->modeDisplayChanged(m_displayMode);
}

int SstvReceiver::intakeItem(std::uint16_t item)
{
    const int v = item & 255;
    // The trailing item is read before the trailing index advances, so the sum always covers
    // exactly the last window items.
    m_runningSum += v - (m_ring.at(m_trailing) & 255);
    m_trailing = ringNext(m_trailing);
    m_ring.countLevel(m_histogram, item, false);
    const int a = static_cast<int>(m_runningSum / m_c.window) & 255;
    // The tone counter rises by one, saturating at the int32 maximum, while the average lies
    // strictly inside the repeater band and no activation is pending; otherwise it falls by one
    // down to zero.
    if (m_toneLow < a && a < m_toneHigh && !m_activationPending) {
        if (m_toneCounter < std::numeric_limits<std::int32_t>::max())
            ++m_toneCounter;
    } else if (m_toneCounter > 0) {
        --m_toneCounter;
    }
    return a;
}

// A sync is accepted only with more than 30 ms of class-2 items on both sides of a 2 to 50 ms run
// in the sync band. It is therefore appended about 30 ms after it ended, with its position at the
// start of the run.
void SstvReceiver::intake(std::int32_t write)
{
    std::int32_t read = m_ring.readIndex();
    const int w = m_c.window;
    while (read != write) {
        const int a = intakeItem(m_ring.at(read));
        // Computes the class from the moving average, not from the raw item, so a single noisy
        // item cannot make or break a run.
        const int k = a > m_highSync ? 2 : (a >= m_lowSync ? 1 : 0);

        switch (m_state) {
        case DetectorState::Idle:
            if (k == 2) {
                ++m_run;
            } else if (k == 1 && m_run > m_c.ms30) {
                m_state = DetectorState::InSync;
                m_run = 0;
                // Backing off half a window offsets the delay of the moving average, so the
                // candidate marks where the pulse itself began.
                m_candidatePos = ringIndex(std::int64_t(read) - w / 2);
                m_avgSum = 0;
                m_avgCounter = 0;
                m_avgCount = 0;
            } else {
                m_run = 0;
            }
            break;
        case DetectorState::InSync:
            if (k == 1) {
                ++m_run;
                ++m_avgCounter;
                // Only items between 1.25 and 3.75 ms into the pulse are averaged, away from both
                // edges. A pulse too short to reach that range reports the current level instead.
                if (m_avgCounter >= m_c.ms1_25 && m_avgCounter <= m_c.ms3_75) {
                    m_avgSum += a;
                    ++m_avgCount;
                }
            } else if (m_run < m_c.ms2 || m_run > m_c.ms50) {
                m_state = DetectorState::Idle;
                m_run = 0;
            } else {
                m_syncValue = m_avgCount > 0 ? static_cast<int>(m_avgSum / m_avgCount) : a;
                m_candidateLength = m_run;
                m_run = 0;
                m_state = DetectorState::AfterSync;
            }
            break;
        case DetectorState::AfterSync:
            if (k == 2) {
                if (++m_run > m_c.ms30) {
                    m_state = DetectorState::Idle;
                    if (m_sink)
                        m_sink->syncFrequency(m_syncValue);
                    m_syncs.push_back({m_candidatePos, pulseLength(m_candidatePos, m_candidateLength)});
                    m_run = 0;
                }
            } else {
                m_state = DetectorState::Idle;
                m_run = 0;
            }
            break;
        }

        read = ringNext(read);
        // When the read index comes round to the oldest sync's position, that sync lies a whole
        // ring behind, and its ring distances would no longer be unambiguous, so it is dropped.
        if (!m_syncs.empty() && m_syncs.front().position == read)
            m_syncs.pop_front();
    }
    m_ring.setReadIndex(read);
}

// The running sum stays in the sync band for a time that depends on the neighbours: next to
// black (1500 Hz, just above the 1450 Hz limit) a 6 ms pulse lasts about 8 ms there, next to
// white about 4.5 ms, so the two Robot black-and-white modes cannot be told apart by it. The
// ring items themselves, counted below half depth between the sync tone and black, give the
// pulse's own length whatever surrounds it.
std::int32_t SstvReceiver::pulseLength(std::int32_t candidate, int runLength) const
{
    // Half is the midpoint of the 1200 Hz and 1500 Hz levels. The scan reaches one window before
    // the candidate and one window past the run's end, so the pulse's slopes are included whatever
    // the average did. The count is in items; detectMode divides it by items per millisecond.
    const int half = (level(1200) + level(1500)) / 2;
    std::int32_t n = 0;
    for (std::int64_t i = std::int64_t(candidate) - m_c.window; i < std::int64_t(candidate) + runLength + m_c.window;
         ++i)
        if ((m_ring.at(ringIndex(i)) & 255) <= half)
            ++n;
    return n;
}

void SstvReceiver::detectMode()
{
    // More than 1000 held syncs are dropped outright, which also bounds the cost of the walks
    // below.
    if (m_syncs.size() > 1000) {
        m_syncs.clear();
        return;
    }
    // At least three syncs are needed. Equal positions for the two newest give a zero distance and
    // count as no signal.
    if (m_syncs.size() <= 2)
        return;
    const std::int32_t newest = m_syncs.back().position;
    const std::int64_t p = ringIndex(std::int64_t(newest) - m_syncs[m_syncs.size() - 2].position);
    if (p <= 0) {
        m_detectedMode = kNoSignal;
        return;
    }
    // first is the oldest accepted sync, n is the sum of whole periods to each accepted sync and d
    // is the sum of their distances, so d/n is the mean period in items.
    struct Walk {
        std::int32_t first;
        std::int64_t n = 0, d = 0;
        int between = 0; // syncs accepted between multiples of `every` periods
    };
    // Walks from the second newest back. A sync is accepted when its distance from the newest lies
    // within 1.25 ms of a whole number of periods and it is fewer than 30 periods older than the
    // last accepted one. Rejected syncs are skipped without ending the walk.
    auto walk = [&](std::int64_t period, std::int64_t every) {
        Walk w{newest};
        std::int32_t accepted = newest;
        for (std::size_t i = m_syncs.size() - 1; i-- > 0;) {
            const std::int32_t entry = m_syncs[i].position;
            const std::int64_t e = ringIndex(std::int64_t(newest) - entry);
            std::int64_t rem = e % period;
            // Folds the remainder into the range around zero: with period 1000 and distance 2990,
            // rem goes from 990 to -10, j becomes 3, n grows by 3 and d by 2990.
            if (rem >= period / 2.0)
                rem -= period;
            const std::int64_t periods = divRoundUp(ringIndex(std::int64_t(accepted) - entry), period);
            if (std::llabs(rem) < m_c.ms1_25 && periods < 30) {
                w.first = entry;
                accepted = entry;
                const std::int64_t j = divRoundUp(e, period);
                w.n += j;
                w.d += e;
                w.between += j % every != 0 ? 1 : 0;
            }
        }
        return w;
    };
    Walk w = walk(p, 1);
    // Syncs lost just before the newest make the period a multiple of the line time (Robot 36
    // then looks like Robot 72 or Martin 1); the syncs between the ones found tell it.
    for (const int k : {2, 3}) {
        // Sub-periods of 10 ms or less are not tried. A half or third period is used only when at
        // least two accepted syncs fall between multiples of the full period.
        if (p / k <= 2 * m_c.ms5)
            break;
        const Walk part = walk(p / k, k);
        if (part.between >= 2) {
            w = part;
            break;
        }
    }
    const std::int32_t first = w.first;
    const std::int64_t n = w.n, d = w.d;
    // Fewer than four line periods of evidence in total is treated as no signal.
    if (n < 4) {
        m_detectedMode = kNoSignal;
        return;
    }
    // The mean is truncated to whole items before scaling. The nearest line time among the
    // transmission modes wins, and one more than 5 ms away means an unknown mode.
    const std::int64_t meanE4 = (d / n) * 10000;
    int best = 0;
    std::int64_t bestDiff = std::numeric_limits<std::int64_t>::max();
    for (int row = 0; row < kTransmissionModeCount; ++row) {
        std::int64_t diff = std::llabs(meanE4 - m_scaled[static_cast<std::size_t>(row)][kLineTime]);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = row;
        }
    }
    if (bestDiff >= std::int64_t(m_c.ms5) * 10000) {
        m_detectedMode = kUnknownMode;
        return;
    }
    // Both Robot black-and-white modes match the same line time. The mean pulse length of the six
    // newest syncs, above 6.5 ms, picks BW24, so six syncs are required.
    if (best == kRobotBw12Row || best == kRobotBw24Row) {
        if (m_syncs.size() < 6) {
            m_detectedMode = kNoSignal;
            return;
        }
        double sum = 0;
        for (std::size_t i = m_syncs.size() - 6; i < m_syncs.size(); ++i)
            sum += m_syncs[i].length;
        best = (sum / 6.0 / m_c.itemsPerMs > kBw24SyncMs) ? kRobotBw24Row : kRobotBw12Row;
    }

    // Phase: align the newest sync with the mean of the consistent older ones.
    const std::int64_t t = std::max<std::int64_t>(roundHalfEven(lineItems(best)), 1);
    std::int64_t newestRefined = newest;
    {
        std::int64_t sum = 0, count = 0;
        // Each older sync lying within 1.25 ms of a whole number of line times adds its offset
        // j*t-h. With offsets +2, +4 and 0, for example, the newest moves 2 items later. A single
        // matching sync is not trusted enough to move it.
        for (std::size_t i = 0; i + 1 < m_syncs.size(); ++i) {
            const std::int64_t h = ringIndex(std::int64_t(newest) - m_syncs[i].position);
            const std::int64_t j = divRoundUp(h, t);
            if (std::llabs(h - j * t) < m_c.ms1_25) {
                sum += j * t - h;
                ++count;
            }
        }
        if (count > 1)
            newestRefined = ringIndex(newest + sum / count);
    }
    // The first sync is placed a whole number c of line times before the refined newest, so the
    // two lie exactly on one line grid.
    const std::int64_t c = divRoundUp(ringIndex(newestRefined - first), t);
    m_newestSync = static_cast<std::int32_t>(newestRefined);
    m_firstSync = ringIndex(newestRefined - t * c);

    // Robot 36 and its black-and-white form share a line time. The separator after slot 1 is read
    // on eight lines in a row, which needs more than seven syncs. Colour separators alternate, so
    // every line agrees with the odd-dark rule or every line opposes it (vote +8 or -8); equal
    // separators agree on half of them (vote 0). A magnitude of 2 to 4 leaves the mode unknown.
    if (best == kRobotBw36Row || best == kRobot36Row) {
        if (m_syncs.size() <= 7) {
            m_detectedMode = kNoSignal;
            return;
        }
        const auto& r36 = m_scaled[kRobot36Row];
        std::int64_t posE4 =
            std::int64_t(m_firstSync) * 10000 - r36[kLineTime] - r36[kSyncStart] + r36[kSlot1End] + r36[kSlot1Gap] / 3;
        // Averages two thirds of the gap, starting a third of the way into it, clear of the gap's
        // edges.
        const std::int64_t span = std::max<std::int64_t>(r36[kSlot1Gap] * 2 / 3 / 10000, 1);
        int vote = 0;
        for (int j = 1; j <= 8; ++j) {
            const std::int64_t start = ringIndex(posE4 / 10000);
            std::int64_t total = 0;
            for (std::int64_t i = 0; i < span; ++i)
                total += m_ring.at(start + i) & 255;
            const int b = m_brightness[static_cast<std::size_t>((total / span) & 255)];
            const bool odd = j % 2 == 1;
            vote += ((odd && b < 128) || (!odd && b >= 128)) ? 1 : -1;
            posE4 += r36[kLineTime];
        }
        const int mag = std::abs(vote);
        best = mag <= 1 ? kRobotBw36Row : (mag >= 5 ? kRobot36Row : kUnknownMode);
    }
    m_detectedMode = best;
}

// Clears the remembered sync and the missing count, tells the sink, takes the start time (a
// default CivilTime when no clock is set), then sets up the picture and its first line in that
// order.
void SstvReceiver::startPicture()
{
    const int row = m_detectedMode;
    m_lastPictureSync.reset();
    m_missingSyncs = 0;
    m_displayMode = row;
    m_decodeMode = row;
    m_receiving = true;
    if (m_sink)
        m_sink->pictureStarted(row);
    m_startTime = m_clock ? m_clock() : CivilTime{};
    preparePicture(row);
    placeFirstLine();
}

// Averages three quarters of the gap items after slot 1 on the first sync's line and on the line
// two later, which carries the same separator, then returns the brightness of the mean.
int SstvReceiver::robotSeparatorBrightness() const
{
    const auto& s = m_scaled[kRobot36Row];
    const std::int64_t span = std::max<std::int64_t>(s[kSlot1Gap] * 45 / 60 / 10000, 1);
    const std::int64_t begin = m_firstSync + roundHalfEven(double(s[kSlot1End] - s[kSyncStart]) / 10000.0);
    const std::int64_t later = begin + roundHalfEven(2.0 * lineItems(kRobot36Row));
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < span; ++i)
        total += (m_ring.at(begin + i) & 255) + (m_ring.at(later + i) & 255);
    return m_brightness[static_cast<std::size_t>((total / (2 * span)) & 255)];
}

void SstvReceiver::placeFirstLine()
{
    const int row = m_decodeMode;
    // A bright separator keeps the first line at the first sync; otherwise it starts one line
    // earlier. m_robotPair decides which branch of decodeLine the first line takes.
    if (receiveMode(row).colourScheme == kSchemeRobot36) {
        const auto t = roundHalfEven(lineItems(row));
        m_lineStart = static_cast<float>(robotSeparatorBrightness() >= 128 ? m_firstSync : ringIndex(m_firstSync - t));
        m_robotPair = true;
    } else {
        m_lineStart = static_cast<float>(m_firstSync);
    }
}

void SstvReceiver::preparePicture(int row)
{
    const auto& mode = receiveMode(row);
    m_currentRow = 0;
    m_decodeMode = row;
    // The picture is resized only when its size changes, and setting m_failbarShown to -1 then
    // forces the fail bar to be redrawn.
    if (m_picture.width() != mode.columns || m_picture.height() != mode.rows) {
        m_picture.resize(mode.columns, mode.rows);
        m_failbarShown = -1;
    }
    std::fill(m_picture.data().begin(), m_picture.data().end(), 0u);
    m_linesDecoded = 0;
    m_robotLines = {};
    if (m_sink) {
        m_sink->modeDisplayChanged(m_displayMode);
        m_sink->rowsChanged(0, mode.rows);
    }
    m_shownMode = m_displayMode;
}

void SstvReceiver::scheduleLines()
{
    // At most six lines per tick, stopping early when no line is ready yet or the picture has
    // ended.
    for (int n = 0; n < 6 && m_receiving; ++n)
        if (!decodeScheduledLine())
            break;
}

bool SstvReceiver::decodeScheduledLine()
{
    const int row = m_decodeMode;
    const auto& mode = receiveMode(row);
    const double t = lineItems(row);
    const std::int32_t read = m_ring.readIndex();
    // Signed: a line start that follows the syncs may run a little ahead of the read index.
    if (ringDelta(read, std::floor(m_lineStart)) < t)
        return false;

    // A sync within 10 ms of the line start resets the missing count; otherwise the count grows
    // and the sink gets sync frequency 255.
    const bool found = lineSyncFound();
    if (found) {
        m_missingSyncs = 0;
        if (m_sink)
            m_sink->syncFrequency(m_syncValue);
    } else {
        ++m_missingSyncs;
        if (m_sink)
            m_sink->syncFrequency(255);
    }
    const std::int32_t a = ringIndex(roundHalfEven(m_lineStart));
    decodeLine(a);
    // Dual-line and line-doubled modes fill two rows per line, so they count two.
    m_linesDecoded += (mode.colourScheme == kSchemeDualLine || mode.lineDoubling) ? 2 : 1;
    if (m_sink) // the line decoded at a is the one whose sync lies a line time before it
        m_sink->lineDecoded(ringIndex(std::int64_t(a) - roundHalfEven(t)), static_cast<std::int32_t>(roundHalfEven(t)),
                            found);
    m_lineStart = ringWrap(m_lineStart + static_cast<float>(lineStep(t)));

    // Receiving continues while fewer than the limit of syncs are missing, or always in QRM mode,
    // and rows remain. After that the newest sync is remembered so waitForPicture does not restart
    // on it.
    if ((m_missingSyncs < missingSyncLimit() || m_settings.qrmMode) && m_linesDecoded < mode.rows)
        return true;
    m_lastPictureSync = m_syncs.size() >= 2 ? std::optional<std::int32_t>(m_syncs.back().position) : std::nullopt;
    forgetPictureSyncs(a);
    m_receiving = false;
    m_displayMode = kNoSignal;
    endPicture();
    return false;
}

// The syncs of a picture that has ended would stay in the list and, falling into the next
// picture's line rhythm by chance, start it early or in a false mode; they end with it, up to the
// sync search window behind its last line, and so does the mode they gave.
void SstvReceiver::forgetPictureSyncs(std::int32_t lastLine)
{
    const std::int32_t read = m_ring.readIndex();
    // Syncs whose distance behind the read index is at least that of the last line less 10 ms are
    // dropped from the front. The list is in arrival order, so the loop stops at the first newer
    // one.
    const std::int64_t oldest = ringIndex(std::int64_t(read) - lastLine) - 2 * m_c.ms5;
    while (!m_syncs.empty() && ringIndex(std::int64_t(read) - m_syncs.front().position) >= oldest)
        m_syncs.pop_front();
    m_detectedMode = kNoSignal;
}

bool SstvReceiver::lineSyncFound()
{
    // The search window is 10 ms either side of the line start, measured as a signed ring
    // distance.
    const double window = 2.0 * m_c.ms5;
    return std::any_of(m_syncs.rbegin(), m_syncs.rend(),
                       [&](const SyncEntry& e) { return std::fabs(ringDelta(e.position, m_lineStart)) < window; });
}

int SstvReceiver::bright(std::int64_t ringPos) const
{
    return m_brightness[m_ring.at(ringPos) & 255];
}

// Each item is held to the picture's range first, so that a click of the discriminator in noise
// (an item at either end of the scale) costs the pixel no more than black or white would.
int SstvReceiver::brightAround(std::int64_t ringPos, int reach) const
{
    // Rounds to nearest: with reach 1 and items 60, 70 and 80, (210+1)/3 gives 70.
    const int white = level(2300);
    int total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += std::clamp<int>(m_ring.at(ringIndex(ringPos + i)) & 255, m_blackLevel, white);
    return m_brightness[static_cast<std::size_t>((total + reach) / (2 * reach + 1))];
}

// The level a fraction (1/10000) of the way from one item to the next: a pixel shorter than
// three items is read at its middle, not at the item before it.
int SstvReceiver::brightBetween(std::int64_t ringPos, std::int64_t fractionE4) const
{
    // Rounds the blend to nearest: with a=100, b=120 and fraction 2500, (750000+300000+5000)/10000
    // gives 105.
    const std::int64_t a = m_ring.at(ringIndex(ringPos)) & 255, b = m_ring.at(ringIndex(ringPos + 1)) & 255;
    return m_brightness[static_cast<std::size_t>((a * (10000 - fractionE4) + b * fractionE4 + 5000) / 10000)];
}

std::uint32_t SstvReceiver::colour(int y, int cr, int cb) const
{
    // cr and cb are masked into table range, and each channel is clamped to 0..255 after the
    // offsets are added.
    const auto r = static_cast<std::size_t>(cr & 255), b = static_cast<std::size_t>(cb & 255);
    auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return storage::rgb(clamp(y + m_crRed[r]), clamp(y - m_cbGreen[b] - m_crGreen[r]), clamp(y + m_cbBlue[b]));
}

void SstvReceiver::writePixel(int x, int y, std::uint32_t rgb)
{
    m_picture.setPixel(x, y, rgb);
}

void SstvReceiver::decodeLine(std::int32_t a)
{
    const int row = m_decodeMode;
    const auto& mode = receiveMode(row);
    const auto& s = m_scaled[static_cast<std::size_t>(row)];
    // Columns are capped at 800 to fit the work arrays. position gives a slot's start in 1/10000
    // items, relative to the line decoded at a.
    const int columns = std::min<int>(mode.columns, 800);
    auto position = [&](std::int64_t start) {
        return ringIndexE4(std::int64_t(a) * 10000 - s[kLineTime] - s[kSyncStart] + start);
    };
    std::int64_t p1 = position(s[kSlot1Start]);
    std::int64_t p2 = position(s[kSlot2Start]);
    std::int64_t p3 = position(s[kSlot3Start]);
    std::int64_t p4 = position(s[kSlot3End]);

    // The fail bar is redrawn only when the missing count changes, and it is flagged once more
    // than half of the allowed syncs are missing.
    if (m_failbarShown != m_missingSyncs) {
        m_failbarShown = m_missingSyncs;
        const int max = m_settings.maxMissingSyncs;
        if (m_sink)
            m_sink->failbarChanged(max - m_missingSyncs, max, m_missingSyncs > max / 2);
    }

    const int r = m_currentRow;
    const int last = mode.rows - 1;
    // The range of rows reported to the sink after the line is decoded; each branch below adjusts
    // it.
    int firstChanged = r;
    int endChanged = r + 1;

    if (mode.colourScheme == kSchemeRobot36) {
        // Mid-pixel sampling takes each value from the middle of its pixel instead of three
        // pixels early.
        if (!m_sampling.midPixel) {
            const std::int64_t back = 3 * s[kPixelTime] / 10000;
            p1 = ringIndex(p1 - back);
            p2 = ringIndex(p2 - back);
        }
        // Items per luminance pixel. Chroma is scanned with half this step because its slot
        // carries the same number of values in half the time.
        const float clock = m_c.itemsPerMs * float(mode.timing[kSlot1Length]) / float(mode.columns) / 10000.0f;
        // Emits one value every step items. Mid-pixel starts the counter at half a step, so the
        // first value comes from the middle of the first pixel; the guard bounds the loop at
        // 100000 items.
        auto scan = [&](std::int64_t pos, float step, std::array<int, 800>& out) {
            float counter = m_sampling.midPixel ? step / 2.0f : 0.0f;
            int col = 0;
            for (int guard = 0; col < columns && guard < 100000; ++guard) {
                counter += 1.0f;
                while (counter >= step && col < columns) {
                    out[static_cast<std::size_t>(col++)] = bright(pos);
                    counter -= step;
                }
                ++pos;
            }
        };
        if (m_sampling.robotChromaBySeparator) {
            decodeRobotLine(p1, p2, clock, scan);
            firstChanged = std::max(r - 1, 0);
            endChanged = std::min(r + 1, int(mode.rows));
        } else if (m_robotPair) {
            scan(p1, clock, m_work[1]);
            scan(p2, clock / 2.0f, m_work[2]);
            const int r2 = r < last ? r + 1 : r - 1;
            for (int x = 0; x < columns; ++x) {
                const auto i = static_cast<std::size_t>(x);
                writePixel(x, r, colour(m_work[0][i], m_work[2][i], m_work[3][i]));
                writePixel(x, r2, colour(m_work[1][i], m_work[2][i], m_work[3][i]));
            }
            firstChanged = std::min(r, r2);
            endChanged = std::max(r, r2) + 1;
            m_robotPair = false;
            m_currentRow += 1;
        } else {
            scan(p1, clock, m_work[0]);
            scan(p2, clock / 2.0f, m_work[3]);
            m_robotPair = true;
            endChanged = r; // nothing written
            m_currentRow += 1;
        }
    } else {
        // Pixel time is in 1/10000 items. Reach covers the whole items within one pixel: 5 items
        // give (5-1)/2, so 2 on each side, plus the extra reach. Robot YUV chroma pixels last
        // twice as long, so their reach is taken from twice the pixel time.
        const std::int64_t pixelTime = std::max<std::int64_t>(s[kPixelTime], 1);
        const bool doubling = mode.lineDoubling != 0;
        const int r2 = r < last ? r + 1 : r;
        // Averaging: the items within each pixel's time around the sampling position.
        const int reach =
            m_sampling.averagePixel ? static_cast<int>((pixelTime / 10000 - 1) / 2) + m_sampling.extraReach : 0;
        const int chromaReach = m_sampling.averagePixel && mode.colourScheme == kSchemeRobotYuv
                                    ? static_cast<int>((2 * pixelTime / 10000 - 1) / 2) + m_sampling.extraReach
                                    : reach;
        // Where a pixel's middle lies past the item read, in 1/10000 items (interpolated sampling).
        std::int64_t past = 0;
        auto bright = [&](std::int64_t pos) {
            if (reach > 0)
                return brightAround(pos, reach);
            return m_sampling.interpolate ? brightBetween(pos, past) : this->bright(pos);
        };
        auto chroma = [&](std::int64_t pos) {
            return chromaReach > 0 ? brightAround(pos, chromaReach) : this->bright(pos);
        };
        // Robot 24 and 72 send R-Y first; a sender that sends B-Y first says so by a white separator.
        const bool blueFirst = mode.colourScheme == kSchemeRobotYuv && m_sampling.robotChromaBySeparator &&
                               whiteSeparatorBefore(p2, s[kSlot1Gap]);
        // Mid-pixel: each pixel from the middle of its time; at its end the last column reads the gap.
        std::int64_t acc = m_sampling.midPixel ? pixelTime / 2 : 0;
        int col = 0;
        for (int guard = 0; col < columns && guard < 1000000; ++guard) {
            acc += 10000;
            while (acc > pixelTime && col < columns) {
                past = std::clamp<std::int64_t>(10000 - (acc - pixelTime), 0, 10000);
                switch (mode.colourScheme) {
                case kSchemeRgb:
                    writePixel(col, r,
                               storage::rgb(static_cast<std::uint8_t>(bright(p1)),
                                            static_cast<std::uint8_t>(bright(p2)),
                                            static_cast<std::uint8_t>(bright(p3))));
                    break;
                case kSchemeMono: {
                    const auto g = static_cast<std::uint8_t>(bright(p1));
                    writePixel(col, r, storage::rgb(g, g, g));
                    if (doubling)
                        writePixel(col, r + 1, storage::rgb(g, g, g));
                    break;
                }
                case kSchemeRobotYuv: {
                    const std::uint32_t c = blueFirst ? colour(bright(p1), chroma(p3), chroma(p2))
                                                      : colour(bright(p1), chroma(p2), chroma(p3));
                    writePixel(col, r, c);
                    if (doubling)
                        writePixel(col, r + 1, c);
                    break;
                }
                case kSchemeDualLine: {
                    const int cr = bright(p2), cb = bright(p3);
                    writePixel(col, r, colour(bright(p1), cr, cb));
                    // Dual-line modes write a second luminance, read from the end of slot 3, into
                    // the next row, with the same chroma.
                    writePixel(col, r2, colour(bright(p4), cr, cb));
                    break;
                }
                default:
                    break;
                }
                ++col;
                acc -= pixelTime;
            }
            ++p1;
            ++p4;
            // For Robot YUV the chroma positions advance only after items that leave an odd number
            // of columns written, so they move at about half the luminance pace.
            if (mode.colourScheme != kSchemeRobotYuv || (col % 2) == 1) {
                ++p2;
                ++p3;
            }
        }
        m_currentRow += 1;
        // Dual-line modes, and doubled mono and Robot YUV modes, use two rows per line.
        if (mode.colourScheme == kSchemeDualLine ||
            ((mode.colourScheme == kSchemeMono || mode.colourScheme == kSchemeRobotYuv) && doubling)) {
            m_currentRow += 1;
            endChanged = r + 2;
        }
    }
    // Only a non-empty range is reported, clipped to the picture's rows.
    if (m_sink && endChanged > firstChanged)
        m_sink->rowsChanged(std::max(firstChanged, 0), std::min(endChanged, int(mode.rows)));
}

// Separators are white before B-Y and black before R-Y; this reads the middle half of the tone
// (three quarters of the gap before the scan at slotPos), clear of the edges around it.
bool SstvReceiver::whiteSeparatorBefore(std::int64_t slotPos, std::int64_t gapE4) const
{
    // For a gap of 40000 (4 items), length is 1 item, and it starts 3.25 items before the slot, in
    // 1/10000 items.
    const std::int64_t length = std::max<std::int64_t>(gapE4 * 3 / 8 / 10000, 1);
    const std::int64_t start = ringIndexE4(slotPos * 10000 - gapE4 + gapE4 * 3 / 16);
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < length; ++i)
        total += m_ring.at(ringIndex(start + i)) & 255;
    return m_brightness[static_cast<std::size_t>((total / length) & 255)] >= 128;
}

// Which colour difference a Robot 36 line carries is read from its own separator (white before
// B-Y, black before R-Y), not counted from the first line: encoders differ in which comes first.
// Each line gives one row: its luminance, its colour difference and the other one from the lines
// on either side, so the row is written again when the next line comes in.
template <class Scan> void SstvReceiver::decodeRobotLine(std::int64_t p1, std::int64_t p2, float clock, Scan& scan)
{
    const auto& s = m_scaled[kRobot36Row];
    const int columns = kSstvModes[kRobot36Row].columns;
    RobotLine line;
    scan(p1, clock, line.y);
    scan(p2, clock / 2.0f, line.chroma);
    line.blueDifference = whiteSeparatorBefore(p2, s[kSlot1Gap]);

    // Averages the chroma of the neighbours that carry the other colour difference, and falls back
    // to 128, no difference, when neither does.
    auto other = [&](const RobotLine& of, const RobotLine* a, const RobotLine* b, std::size_t i) {
        int sum = 0, n = 0;
        for (const RobotLine* l : {a, b})
            if (l && l->valid && l->blueDifference != of.blueDifference) {
                sum += l->chroma[i];
                ++n;
            }
        return n ? sum / n : 128;
    };
    auto write = [&](int row, const RobotLine& l, const RobotLine* a, const RobotLine* b) {
        // Rows outside the picture are skipped, so the first line's r-1 and a last line past the
        // end write nothing.
        if (row < 0 || row >= m_picture.height())
            return;
        for (int x = 0; x < columns; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const int o = other(l, a, b, i);
            const int cr = l.blueDifference ? o : l.chroma[i];
            const int cb = l.blueDifference ? l.chroma[i] : o;
            writePixel(x, row, colour(l.y[i], cr, cb));
        }
    };
    const int r = m_currentRow;
    line.valid = true;
    // The previous row is written again now that both its neighbours exist, then the current row
    // with only its upper neighbour. The two-line history then shifts by one.
    if (m_robotLines[1].valid)
        write(r - 1, m_robotLines[1], &m_robotLines[0], &line);
    write(r, line, &m_robotLines[1], nullptr);
    m_robotLines[0] = m_robotLines[1];
    m_robotLines[1] = line;
    m_currentRow += 1;
}

void SstvReceiver::endPicture()
{
    const auto& mode = receiveMode(m_decodeMode);
    const int blank = rowsToBlank();
    // Outside QRM mode, the last rows, one for each missing sync, are blanked, since they were
    // decoded without syncs.
    if (!m_settings.qrmMode && blank > 0) {
        const int from = std::max(0, m_currentRow - blank);
        for (int y = from; y < std::min<int>(m_currentRow, m_picture.height()); ++y)
            for (auto& px : m_picture.row(y))
                px = 0;
        if (m_sink && m_currentRow > from)
            m_sink->rowsChanged(from, std::min<int>(m_currentRow, m_picture.height()));
    }
    const int kept = rowsKept(m_settings.qrmMode ? m_currentRow : m_currentRow - std::max(blank, 0));
    // The picture is cropped to rowsKept rows only when that is fewer than its height.
    if (kept < m_picture.height()) {
        storage::RgbPicture cropped(m_picture.width(), kept);
        for (int y = 0; y < kept; ++y)
            std::copy(m_picture.row(y).begin(), m_picture.row(y).end(), cropped.row(y).begin());
        m_picture = std::move(cropped);
    }
    m_failbarShown = -1;
    if (m_sink) {
        m_sink->failbarChanged(m_settings.maxMissingSyncs, m_settings.maxMissingSyncs, false);
        m_sink->syncFrequency(255);
        m_sink->modeDisplayChanged(m_displayMode);
    }
    m_shownMode = m_displayMode;
    // Saved only if more rows were decoded than the save percentage of the mode's rows, halved for
    // line doubling: 240 rows, doubling and 50% need more than 60.
    const double needed = double(mode.rows) / (1 + mode.lineDoubling) * m_settings.savePercentage / 100.0;
    const bool saved = m_currentRow > needed;
    if (saved)
        m_receivedMode = m_decodeMode;
    if (m_sink)
        m_sink->pictureEnded(saved, m_decodeMode, m_currentRow);
    m_currentRow = 0;
}

int SstvReceiver::rowsToBlank() const
{
    return m_missingSyncs;
}

// Only in QRM mode: starts the clamped mode without any sync. The first line is placed one line
// time behind the read index, so it is decodable at once, and that start is kept for shift.
void SstvReceiver::forceStart(int txRow)
{
    if (!m_settings.qrmMode)
        return;
    const int row = std::clamp(txRow, 0, kSstvModeCount - 1);
    m_receiving = true;
    m_startTime = m_clock ? m_clock() : CivilTime{};
    m_lastPictureSync.reset();
    m_missingSyncs = 0;
    m_decodeMode = m_displayMode = m_receivedMode = row;
    preparePicture(row);
    m_savedStart = m_lineStart =
        static_cast<float>(ringIndex(std::int64_t(m_ring.readIndex()) - roundHalfEven(lineItems(row))));
}

// Moves the kept start by a thirtieth of a line time (33.3 items for a 1000-item line), then
// clears and decodes again from there to within half a line of where decoding stood, for at most
// the mode's row count of lines.
void SstvReceiver::shift(int direction, int txRow)
{
    if (!m_receiving)
        return;
    const int row = std::clamp(txRow, 0, kSstvModeCount - 1);
    const float before = m_lineStart;
    const double t = lineItems(row);
    double moved = double(m_savedStart) + (direction >= 0 ? t / 30.0 : -t / 30.0);
    moved = ringWrap(moved);
    m_savedStart = static_cast<float>(moved);
    m_missingSyncs = 0;
    m_decodeMode = row;
    preparePicture(row);
    m_lineStart = m_savedStart;
    const auto& mode = receiveMode(row);
    // Decode again what the ring still holds, up to where decoding stood.
    for (int guard = 0; guard < mode.rows && std::fabs(ringDelta(before, m_lineStart)) >= t / 2.0; ++guard) {
        decodeLine(ringIndex(roundHalfEven(m_lineStart)));
        m_linesDecoded += (mode.colourScheme == kSchemeDualLine || mode.lineDoubling) ? 2 : 1;
        m_lineStart = static_cast<float>(ringWrap(double(m_lineStart) + t));
    }
}

void SstvReceiver::stopPicture()
{
    // The picture ends after the next decoded line, because decodeScheduledLine checks the line
    // count only after decoding.
    m_linesDecoded = receiveMode(m_decodeMode).rows;
}

void SstvReceiver::clearPicture()
{
    // Blanks the pixels and restarts the row count while receiving goes on.
    std::fill(m_picture.data().begin(), m_picture.data().end(), 0u);
    m_linesDecoded = 0;
    m_currentRow = 0;
}

// Drift per line as a fraction of the line time: dx pixels times the pixel time over dy lines
// times the line time. Point order does not matter, and equal rows give 0.
double SstvReceiver::slantValue(int x1, int y1, int x2, int y2) const
{
    if (y1 == y2)
        return 0.0;
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const auto& s = m_scaled[static_cast<std::size_t>(m_decodeMode)];
    return double(x2 - x1) * double(s[kPixelTime]) / (double(y2 - y1) * double(s[kLineTime]));
}

// ---------------------------------------------------------------------------------------------

std::string formatCivilTime(const CivilTime& t, std::string_view format)
{
    std::string out;
    auto two = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v % 100);
        return std::string(b);
    };
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto starts = [&](std::size_t i, std::string_view tok) {
        if (i + tok.size() > format.size())
            return false;
        for (std::size_t k = 0; k < tok.size(); ++k)
            if (lower(format[i + k]) != tok[k])
                return false;
        return true;
    };
    for (std::size_t i = 0; i < format.size();) {
        if (starts(i, "yyyy")) {
            char b[8];
            std::snprintf(b, sizeof b, "%04d", t.year % 10000);
            out += b;
            i += 4;
        } else if (starts(i, "yy")) {
            out += two(t.year);
            i += 2;
        } else if (starts(i, "mm")) {
            out += two(t.month);
            i += 2;
        } else if (starts(i, "dd")) {
            out += two(t.day);
            i += 2;
        } else if (starts(i, "hh")) {
            out += two(t.hour);
            i += 2;
        } else if (starts(i, "nn")) {
            out += two(t.minute);
            i += 2;
        } else if (starts(i, "ss")) {
            out += two(t.second);
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::string receivedTimeStampText(const CivilTime& start, std::string_view dateFormat, std::string_view timeFormat,
                                  bool localTime, std::string_view modeName)
{
    // A format with no token letter falls back to the default, so the output always holds some
    // date and time, then UTC or loc. and the mode after a bar.
    auto hasToken = [](std::string_view f) {
        for (char c : f)
            if (std::strchr("yYmMdDhHnNsS", c))
                return true;
        return false;
    };
    std::string date = formatCivilTime(start, hasToken(dateFormat) ? dateFormat : std::string_view("yyyymmdd"));
    std::string time = formatCivilTime(start, hasToken(timeFormat) ? timeFormat : std::string_view("hhnn"));
    return date + " " + time + (localTime ? " loc.|" : " UTC|") + std::string(modeName);
}

std::string lastReceivedFileName(const CivilTime& start, std::string_view modeName, int formatIndex)
{
    static constexpr std::array<std::string_view, 5> kExtensions = {"PNG", "JPG", "PCX", "BMP", "TIF"};
    // Out-of-range indexes clamp to the first or last extension, and the mode name goes into the
    // name as given.
    const auto ext = kExtensions[static_cast<std::size_t>(std::clamp(formatIndex, 0, 4))];
    return formatCivilTime(start, "yyyymmdd hhnn ") + std::string(modeName) + "." + std::string(ext);
}

} // namespace tellur::sstv
