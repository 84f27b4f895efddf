#include "text/enhanced_bit_decoders.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tellur::text {

namespace {

void emit(char c, std::string& out)
{
    if (c != 0)
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
}

// Floor division for positions that may lie before item 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The 35 valid 7-unit codes with each bit as +1 (mark) or -1 (space), first received bit first.
struct ValidCodes {
    std::array<std::uint8_t, 35> code{};
    std::array<std::array<signed char, 7>, 35> sign{};
    ValidCodes()
    {
        std::size_t n = 0;
        for (int c = 0; c < 128; ++c) {
            if (!fecCodeValid(static_cast<std::uint8_t>(c)))
                continue;
            code[n] = static_cast<std::uint8_t>(c);
            for (int j = 0; j < 7; ++j)
                sign[n][static_cast<std::size_t>(j)] = ((c >> (6 - j)) & 1) ? 1 : -1;
            ++n;
        }
    }
};
const ValidCodes& validCodes()
{
    static const ValidCodes v;
    return v;
}

// The valid code closest to seven soft bits, and how far ahead of the next one it is.
struct Choice {
    std::uint8_t code;
    double metric; // correlation of the soft bits with the code
    double margin; // ahead of the next code
};
Choice closestCode(const double* soft)
{
    const ValidCodes& v = validCodes();
    double best = -1e300, second = -1e300;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < v.code.size(); ++i) {
        double m = 0;
        for (std::size_t j = 0; j < 7; ++j)
            m += soft[j] * v.sign[i][j];
        if (m > best) {
            second = best;
            best = m;
            bestIndex = i;
        } else if (m > second) {
            second = m;
        }
    }
    return {v.code[bestIndex], best, best - second};
}

// 1 when the signs of seven soft bits spell a valid code, less the more it takes to make one.
double codeLikeness(const double* soft)
{
    double size = 0;
    for (int j = 0; j < 7; ++j)
        size += std::abs(soft[j]);
    return size > 0 ? std::max(closestCode(soft).metric, 0.0) / size : 0.0;
}

// Where "ZCZC" begins: one of its letters may be marked as doubtful, or any of them and the blank
// after them where a message identifier (two letters, two digits, a line end) follows.
std::size_t headerAt(const std::string& s)
{
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
        int marks = 0, wrong = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            marks += s[i + j] == '_';
            wrong += s[i + j] != "ZCZC"[j] && s[i + j] != '_';
        }
        if (wrong > 0)
            continue;
        if (marks <= 1)
            return i;
        if (i + 10 <= s.size() && (s[i + 4] == ' ' || s[i + 4] == '_') && upper(s[i + 5]) && upper(s[i + 6]) &&
            digit(s[i + 7]) && digit(s[i + 8]) && (s[i + 9] == '\r' || s[i + 9] == '\n'))
            return i;
    }
    return std::string::npos;
}

double correlation(const double* soft, std::uint8_t code)
{
    double m = 0;
    for (int j = 0; j < 7; ++j)
        m += ((code >> (6 - j)) & 1) ? soft[j] : -soft[j];
    return m;
}

} // namespace

// ---------------------------------------------------------------------------------------------

EnhancedBaudotDecoder::EnhancedBaudotDecoder(BitTiming timing, int bits)
    : m_timing(timing), m_bits(bits), m_history(kHistory, 0)
{
}

void EnhancedBaudotDecoder::setTiming(BitTiming timing, int bits)
{
    m_timing = timing;
    m_bits = std::clamp(bits, 1, 8);
}

void EnhancedBaudotDecoder::reset()
{
    std::fill(m_history.begin(), m_history.end(), std::int16_t{0});
    m_count = 0;
    m_scan = 1;
    m_armed = false;
    m_framing = false;
    m_framingErrors = 0;
    m_characters = 0;
}

std::int64_t EnhancedBaudotDecoder::sampleIndex(std::int64_t posE4) const
{
    return floorDiv(posE4 + 5000, 10000);
}

void EnhancedBaudotDecoder::process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out)
{
    for (std::uint16_t item : items) {
        m_history[static_cast<std::size_t>(m_count) & (kHistory - 1)] = static_cast<std::int16_t>(softValue(item));
        ++m_count;
        advance(shift, out);
    }
}

// The start search runs over the kept items, not only the newest: after a character, or after a
// framing error, it resumes at an item already received.
void EnhancedBaudotDecoder::advance(ShiftState& shift, std::string& out)
{
    for (;;) {
        if (m_framing) {
            if (m_count < m_needed)
                return;
            frame(shift, out);
            continue;
        }
        if (m_scan >= m_count)
            return;
        m_scan = std::max<std::int64_t>(m_scan, m_count - static_cast<std::int64_t>(kHistory) + 2);
        const int s = at(m_scan), previous = at(m_scan - 1);
        if (s < -kArm) {
            m_armed = true;
        } else if (m_armed && s > 0 && previous <= 0) {
            const std::int64_t crossingE4 = m_scan * 10000 - std::int64_t(s) * 10000 / (s - previous);
            m_crossing = m_scan;
            m_startE4 = crossingE4 + m_timing.halfBitE4;
            const std::int64_t lastE4 =
                m_startE4 + m_timing.halfBitE4 + std::int64_t(m_bits + 1) * m_timing.samplesPerBitE4;
            m_needed = sampleIndex(lastE4) + 2;
            m_framing = true;
        }
        ++m_scan;
    }
}

void EnhancedBaudotDecoder::frame(ShiftState& shift, std::string& out)
{
    m_framing = false;
    m_armed = false;
    const std::int64_t bit = m_timing.samplesPerBitE4;
    const std::int64_t stopAt = std::int64_t(m_bits + 1) * bit;
    auto value = [&](std::int64_t posE4) { return at(sampleIndex(posE4)); };

    // Where the whole character looks most certain; on a plateau (hard items) its middle.
    const auto reach = static_cast<int>((m_timing.halfBitE4 + 9999) / 10000);
    int best = INT_MIN, first = 0, last = 0;
    bool inRun = false;
    for (int j = -reach; j <= reach; ++j) {
        const std::int64_t base = m_startE4 + std::int64_t(j) * 10000;
        int m = value(base) - value(base - bit) - value(base + stopAt);
        for (int k = 1; k <= m_bits; ++k)
            m += std::abs(value(base + k * bit));
        if (m > best) {
            best = m;
            first = last = j;
            inRun = true;
        } else if (m == best && inRun) {
            last = j;
        } else {
            inRun = false;
        }
    }
    std::int64_t base = m_startE4 + std::int64_t(first + last) / 2 * 10000;

    // Characters sent back to back keep the sender's clock: where one follows the last at the
    // usual distance its instants lean on that clock, which one noisy character cannot move far.
    const std::int64_t shortest = std::int64_t(m_bits + 2) * bit - bit / 3;
    const std::int64_t longest = std::int64_t(m_bits + 3) * bit + bit / 3;
    if (m_clocked) {
        const std::int64_t error = base - (m_lastStartE4 + m_periodE4);
        if (std::abs(error) <= bit / 3) {
            base = m_lastStartE4 + m_periodE4 + error * kPhaseGainE2 / 100;
            m_periodE4 = std::clamp(m_periodE4 + error * kPeriodGainE2 / 100, shortest, longest);
        } else {
            m_clocked = false;
        }
    } else if (m_lastStartE4 > 0 && base - m_lastStartE4 >= shortest && base - m_lastStartE4 <= longest) {
        m_periodE4 = base - m_lastStartE4;
        m_clocked = true;
    }

    // A start bit is space where the character is placed. Half a bit after the crossing that
    // found it, hard items must not show full mark (a pulse shorter than that is no start, as
    // for the specified decoder); soft ones may, their crossing moves with the noise.
    if (value(base) <= 0 || value(m_startE4) <= -127) {
        m_clocked = false;
        m_scan = m_crossing + 1;
        return;
    }
    std::uint8_t reg = 0;
    for (int k = 1; k <= m_bits; ++k)
        reg = static_cast<std::uint8_t>((reg >> 1) | ((value(base + k * bit) < 0 ? 1 : 0) << 4));
    if (value(base + stopAt) > kStopSpace) {
        ++m_framingErrors;
        m_clocked = false;
        m_scan = std::max(sampleIndex(base), m_crossing + 1);
        return;
    }
    emit(convertBaudot(reg, shift), out);
    ++m_characters;
    m_lastStartE4 = base;
    m_scan = std::max(sampleIndex(base + stopAt + bit / 4), m_crossing + 1);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kDecideAfter = 12; // characters and framing errors of both ways together
constexpr int kDecideAtLatest = 160;
constexpr double kDecideShares = 0.05; // one way's share of framing errors this much lower decides
constexpr double kErrorRateGain = 1.0 / 8;
constexpr double kSwitchRates = 0.3; // the other way this much cleaner takes over
} // namespace

EnhancedBaudotBothWays::EnhancedBaudotBothWays(BitTiming timing, int bits)
    : m_normal(timing, bits), m_mirror(timing, bits)
{
}

void EnhancedBaudotBothWays::setTiming(BitTiming timing, int bits)
{
    m_normal.decoder.setTiming(timing, bits);
    m_mirror.decoder.setTiming(timing, bits);
}

void EnhancedBaudotBothWays::reset()
{
    for (Way* w : {&m_normal, &m_mirror}) {
        w->decoder.reset();
        w->shift = {};
        w->text.clear();
        w->errorRate = 0;
        w->characters = w->framingErrors = 0;
    }
    m_decided = false;
    m_reversed = false;
}

void EnhancedBaudotBothWays::Way::run(std::span<const std::uint16_t> items)
{
    decoder.process(items, shift, text);
    const int good = decoder.characters() - characters, bad = decoder.framingErrors() - framingErrors;
    characters = decoder.characters();
    framingErrors = decoder.framingErrors();
    if (good + bad > 0) {
        const double keep = std::pow(1 - kErrorRateGain, good + bad);
        errorRate = errorRate * keep + double(bad) / (good + bad) * (1 - keep);
    }
}

void EnhancedBaudotBothWays::process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out)
{
    m_mirrored.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        m_mirrored[i] = static_cast<std::uint16_t>(std::min(256 - (items[i] & 0xFF), 255));
    if (m_decided) {
        m_normal.text.clear();
        m_mirror.text.clear();
    }
    m_normal.run(items);
    m_mirror.run(m_mirrored);
    if (!m_decided) {
        // "RYRY..." frames cleanly both ways: the text after it decides.
        const int attempts =
            m_normal.characters + m_normal.framingErrors + m_mirror.characters + m_mirror.framingErrors;
        // A decoder that joins in the middle of a character may take one false start.
        const auto share = [](const Way& w) {
            return double(std::max(w.framingErrors - 1, 0)) / std::max(1, w.characters + w.framingErrors);
        };
        if (attempts < kDecideAfter ||
            (attempts < kDecideAtLatest && std::abs(share(m_normal) - share(m_mirror)) < kDecideShares))
            return;
        m_decided = true;
        m_reversed = share(m_mirror) < share(m_normal);
    } else if (const Way& other = m_reversed ? m_normal : m_mirror, &kept = m_reversed ? m_mirror : m_normal;
               other.errorRate + kSwitchRates < kept.errorRate) {
        m_reversed = !m_reversed;
    }
    const Way& kept = m_reversed ? m_mirror : m_normal;
    out += kept.text;
    shift = kept.shift;
}

namespace {
constexpr double kLockScore = 0.5;     // an alignment's score that may lock
constexpr double kLockMargin = 0.25;   // by how much it must lead every other alignment
constexpr double kLoseScore = 0.2;     // the locked alignment's score below which sync is lost
constexpr double kSwitchMargin = 0.35; // another alignment this far ahead takes over (a bit slip)
constexpr double kBackfillScore = 0.3; // pairs heard before the lock that are decoded
constexpr double kScoreRate = 1.0 / 8; // alignment scores average over about eight pairs
constexpr double kLevelRate = 1.0 / 64;
constexpr double kLevelFloor = 10;
// In soft-bit levels: a choice this close to the next code is marked. Deep in the noise this
// marks most wrong characters, for a few right ones marked as well.
constexpr double kDoubtfulMargin = 1.75;
// Before a header the characters are held back: noise that happened to look like a lock prints
// nothing, yet a clean copy joined after its header is shown once it proves itself.
constexpr std::size_t kProofChars = 32;
constexpr std::size_t kProofMarksPerChar = 4; // at most one mark in this many (noise: one in two)
constexpr std::size_t kHeldLimit = 256;
constexpr std::size_t kFlushChars = 8; // the fewest characters released unproved
constexpr double kNoiseChance = 1e-4;  // of noise looking at least as much like text
constexpr int kGoneAfterPairs = 3;     // pairs of silence that end a signal
constexpr int kClockGain = 32;
constexpr int kSettleGapBits = 20;      // no crossing for this long: the clock settles afresh
constexpr double kDriftRate = 1.0 / 32; // crossings' phase averages over about this many
constexpr double kDriftAgreement = 0.5; // how closely they must agree to move the clock
} // namespace

EnhancedFecDecoder::EnhancedFecDecoder(BitTiming timing)
    : m_timing(timing), m_items(kItems, 0), m_bits(kBits, 0.0), m_scores(kBits, 0.0)
{
    reset();
}

void EnhancedFecDecoder::setTiming(BitTiming timing)
{
    m_timing = timing;
}

void EnhancedFecDecoder::reset()
{
    m_count = 0;
    m_previous = 0;
    m_nextE4 = m_timing.halfBitE4;
    m_crossings = 0;
    m_lastCrossing = 0;
    m_driftRe = m_driftIm = 0;
    m_bitCount = 0;
    std::fill(m_bits.begin(), m_bits.end(), 0.0);
    std::fill(m_scores.begin(), m_scores.end(), 0.0);
    m_alignScore.fill(0.0);
    m_level = 0;
    m_locked = false;
    m_phase = -1;
    m_endSignals = 0;
    m_held.clear();
    m_released = false;
    m_silentPairs = 0;
}

void EnhancedFecDecoder::put(char c, std::string& out)
{
    if (c == 0)
        return;
    if (m_released) {
        emit(c, out);
        return;
    }
    emit(c, m_held);
    if (const std::size_t at = headerAt(m_held); at != std::string::npos) {
        // A header's doubtful letters can only be its own.
        m_held.replace(at, 4, "ZCZC");
        if (at + 4 < m_held.size() && m_held[at + 4] == '_')
            m_held[at + 4] = ' ';
        release(at, out);
    } else if (m_held.size() >= kProofChars &&
               std::size_t(std::count(m_held.begin(), m_held.end(), '_')) * kProofMarksPerChar <= m_held.size()) {
        release(0, out);
    } else if (m_held.size() > kHeldLimit && !flush(out)) {
        m_held.erase(0, m_held.size() - kProofChars);
    }
}

void EnhancedFecDecoder::release(std::size_t from, std::string& out)
{
    out.append("\n\n");
    out.append(m_held, from);
    m_held.clear();
    m_released = true;
}

// Held text that noise could hardly have made is released rather than lost when the signal ends
// or the hold runs full before it has proved itself: noise marks about every second character,
// a weak or fading copy far fewer. What goes out is the stretch that reads most clearly like
// text, so the noise heard before and after a message stays out.
bool EnhancedFecDecoder::flush(std::string& out)
{
    if (m_released || m_held.empty())
        return false;
    // The chance that noise marks at most `marks` of `n` characters, each one with even odds.
    const auto noiseChance = [](std::size_t n, std::size_t marks) {
        double term = std::pow(0.5, double(n)), sum = 0; // C(n, 0) / 2^n
        for (std::size_t k = 0; k <= marks; ++k) {
            sum += term;
            term *= double(n - k) / double(k + 1);
        }
        return sum;
    };
    // Characters and marks before each position; blanks and line ends are neither.
    const std::size_t size = m_held.size();
    m_counts.assign(size + 1, {0, 0});
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = m_held[i];
        const bool blank = ch == ' ' || ch == '\r' || ch == '\n';
        m_counts[i + 1] = {m_counts[i].first + (blank ? 0 : 1), m_counts[i].second + (ch == '_' ? 1 : 0)};
    }
    double best = kNoiseChance;
    std::size_t from = 0, to = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (m_held[i] == '_')
            continue;
        for (std::size_t j = size; j > i; --j) {
            if (m_held[j - 1] == '_')
                continue;
            const std::size_t n = m_counts[j].first - m_counts[i].first;
            if (n < kFlushChars)
                break;
            if (const double chance = noiseChance(n, m_counts[j].second - m_counts[i].second); chance < best) {
                best = chance;
                from = i;
                to = j;
            }
        }
    }
    if (to == 0)
        return false;
    m_held.resize(to);
    release(from, out);
    return true;
}

void EnhancedFecDecoder::process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out,
                                 FecListener* listener)
{
    const std::int64_t bit = m_timing.samplesPerBitE4;
    for (std::uint16_t item : items) {
        const int s = softValue(item);
        const std::int64_t n = m_count++;
        m_items[static_cast<std::size_t>(n) & (kItems - 1)] = static_cast<std::int8_t>(s);
        // Zero crossings lie half a bit from the sampling instants: pull the clock toward that,
        // firmly while a signal is new, gently once the clock has settled.
        if (n > 0 && (m_previous < 0) != (s < 0)) {
            const std::int64_t crossingE4 = (n - 1) * 10000 + std::int64_t(-m_previous) * 10000 / (s - m_previous);
            std::int64_t err = (crossingE4 + m_timing.halfBitE4 - m_nextE4) % bit;
            if (err < 0)
                err += bit;
            if (err >= bit / 2)
                err -= bit;
            if (n - m_lastCrossing > kSettleGapBits * bit / 10000)
                m_crossings = 0; // a new signal after a pause
            m_lastCrossing = n;
            // Once settled, a crossing far from where transitions fall is noise, not timing.
            if (m_crossings < kClockGain || std::abs(err) <= bit / 4)
                m_nextE4 += err / std::min<std::int64_t>(kClockGain, 2 + m_crossings++);
            // But a clock that settled on noise (a carrier between the tones wobbles around zero)
            // would then ignore every true transition: where recent crossings agree on another
            // phase, the clock moves there and settles afresh. Not while locked: a fade's noise
            // must not move a clock the signal set.
            const double angle = 2 * std::numbers::pi * double(err) / double(bit);
            m_driftRe += (std::cos(angle) - m_driftRe) * kDriftRate;
            m_driftIm += (std::sin(angle) - m_driftIm) * kDriftRate;
            if (!m_locked && m_crossings >= kClockGain && std::hypot(m_driftRe, m_driftIm) > kDriftAgreement &&
                std::abs(std::atan2(m_driftIm, m_driftRe)) > std::numbers::pi / 2) {
                m_nextE4 += std::llround(std::atan2(m_driftIm, m_driftRe) / (2 * std::numbers::pi) * double(bit));
                m_driftRe = m_driftIm = 0;
                m_crossings = 0;
            }
        }
        while (m_nextE4 <= n * 10000) {
            const double frac = std::clamp(double(m_nextE4 - (n - 1) * 10000) / 10000.0, 0.0, 1.0);
            const double soft = m_previous + frac * (s - m_previous);
            takeBit(-soft, shift, out, listener);
            m_nextE4 += bit;
        }
        m_previous = s;
    }
}

// The bits heard before the lock sampled again on the clock as it stands now. Before a lock the
// clock may have sat on another phase (a carrier phasing gives it nothing to settle on, and a
// clean one not even noise); the pairs decoded on locking then read their bits half a bit off.
void EnhancedFecDecoder::resampleHeard(std::int64_t k)
{
    const std::int64_t bit = m_timing.samplesPerBitE4;
    const std::int64_t oldestItem = std::max<std::int64_t>(1, m_count - static_cast<std::int64_t>(kItems) + 1);
    std::int64_t first = k;
    for (std::int64_t b = k; b > k - static_cast<std::int64_t>(kBits) + 1 && b > 0; --b) {
        const std::int64_t atE4 = m_nextE4 - (k - b) * bit;
        const std::int64_t n = (atE4 + 9999) / 10000;
        if (atE4 <= 0 || n - 1 < oldestItem || n >= m_count)
            break;
        const double frac = double(atE4 - (n - 1) * 10000) / 10000.0;
        const double before = m_items[static_cast<std::size_t>(n - 1) & (kItems - 1)],
                     after = m_items[static_cast<std::size_t>(n) & (kItems - 1)];
        m_bits[static_cast<std::size_t>(b) & (kBits - 1)] = -(before + frac * (after - before));
        first = b;
    }
    for (std::int64_t e = first + kRepeatBits + 6; e <= k; ++e)
        m_scores[static_cast<std::size_t>(e) & (kBits - 1)] = pairScore(e);
}

// How well the pair ending at bit `end` fits: its RX copy against the DX copy 35 bits earlier, or
// the pair against the phasing signals (DX 4C, RX 07); about 1 for a clean pair, about 0 for noise.
double EnhancedFecDecoder::pairScore(std::int64_t end) const
{
    double rx[7], dx[7], repeated[7];
    for (int j = 0; j < 7; ++j) {
        rx[j] = bitAt(end - 6 + j);
        dx[j] = bitAt(end - 13 + j);
        repeated[j] = bitAt(end - 6 - kRepeatBits + j);
    }
    double agree = 0, sum[7];
    for (int j = 0; j < 7; ++j) {
        agree += rx[j] * repeated[j];
        sum[j] = rx[j] + repeated[j];
    }
    const double level = std::max(m_level, kLevelFloor);
    // Shifted by a bit or two the copies still agree in most bits; but then the bits rarely spell
    // valid codes, which a true pair's repetition and its first transmission beside it always do.
    const double valid = codeLikeness(sum) * codeLikeness(dx);
    const double phasing = correlation(rx, kFecPhasingAlpha) + correlation(dx, kFecPhasingBeta);
    return std::max(agree / (7 * level * level) * valid, phasing / (14 * level));
}

void EnhancedFecDecoder::takeBit(double soft, ShiftState& shift, std::string& out, FecListener* listener)
{
    const std::int64_t k = m_bitCount++;
    m_bits[static_cast<std::size_t>(k) & (kBits - 1)] = soft;
    m_level = m_level <= 0 ? std::abs(soft) : m_level + (std::abs(soft) - m_level) * kLevelRate;
    const auto phase = static_cast<int>(k % kPairBits);
    double score = 0;
    if (k >= kRepeatBits + 6) {
        score = pairScore(k);
        auto& a = m_alignScore[static_cast<std::size_t>(phase)];
        a += (score - a) * kScoreRate;
    }
    m_scores[static_cast<std::size_t>(k) & (kBits - 1)] = score;

    int leader = 0;
    double runnerUp = -1e300;
    for (int p = 1; p < kPairBits; ++p)
        if (m_alignScore[static_cast<std::size_t>(p)] > m_alignScore[static_cast<std::size_t>(leader)])
            leader = p;
    for (int p = 0; p < kPairBits; ++p)
        if (p != leader)
            runnerUp = std::max(runnerUp, m_alignScore[static_cast<std::size_t>(p)]);
    const double lead = m_alignScore[static_cast<std::size_t>(leader)];

    if (!m_locked) {
        if (phase != leader || lead < kLockScore || lead - runnerUp < kLockMargin)
            return;
        m_locked = true;
        m_phase = phase;
        m_endSignals = 0;
        m_held.clear();
        m_released = false;
        if (listener)
            listener->fecSynchronised();
        resampleHeard(k);
        // The pairs heard while the evidence grew, as far back as they still look like signal.
        const std::int64_t oldest = k - static_cast<std::int64_t>(kBits) + kRepeatBits + 2 * kPairBits;
        std::int64_t start = k;
        int weak = 0;
        for (std::int64_t e = k - kPairBits; e >= std::max<std::int64_t>(oldest, kRepeatBits + 6); e -= kPairBits) {
            if (m_scores[static_cast<std::size_t>(e) & (kBits - 1)] >= kBackfillScore) {
                start = e;
                weak = 0;
            } else if (++weak > 1) {
                break;
            }
        }
        for (std::int64_t e = start; e <= k && m_locked; e += kPairBits)
            decodePair(e, true, shift, out, listener);
        return;
    }
    if (phase != m_phase)
        return;
    decodePair(k, false, shift, out, listener);
    if (!m_locked)
        return;
    if (m_alignScore[static_cast<std::size_t>(m_phase)] < kLoseScore)
        loseSync(out, listener);
    else if (leader != m_phase && lead >= kLockScore &&
             lead > m_alignScore[static_cast<std::size_t>(m_phase)] + kSwitchMargin)
        m_phase = leader;
}

void EnhancedFecDecoder::decodePair(std::int64_t end, bool heardBefore, ShiftState& shift, std::string& out,
                                    FecListener* listener)
{
    double rx[7], dx[7], sum[7];
    double energy = 0;
    for (int j = 0; j < 7; ++j) {
        rx[j] = bitAt(end - 6 + j);
        dx[j] = bitAt(end - 6 - kRepeatBits + j);
        sum[j] = rx[j] + dx[j];
        energy += std::abs(sum[j]);
    }
    const double level = std::max(m_level, kLevelFloor);
    if (energy < 0.2 * 14 * level) { // nothing there (the demodulator's squelch, or the end of the input)
        if (++m_silentPairs == kGoneAfterPairs)
            flush(out);
        return;
    }
    m_silentPairs = 0;
    const Choice first = closestCode(dx), repeated = closestCode(rx);
    const Choice both = closestCode(sum);
    // During phasing the copies are the two phasing signals, not one character twice.
    const double phasing = correlation(dx, kFecPhasingBeta) + correlation(rx, kFecPhasingAlpha);
    if (phasing < both.metric) {
        // A choice barely ahead of the next code is doubtful. Both copies failing the 4-of-7 check
        // is not enough by itself: their sum often still points clearly at one code.
        const bool doubtful = both.margin < kDoubtfulMargin * level;
        // Until a copy shows, a doubtful shift does not count: the noise heard before a message
        // would put its header in figures.
        ShiftState next = shift;
        const char c = convertFec(both.code, next);
        if (!doubtful || m_released)
            shift = next;
        put(doubtful ? '_' : c, out);
    }
    if (!heardBefore && first.code == kFecPhasingAlpha && repeated.code == kFecPhasingAlpha) {
        if (++m_endSignals >= 2)
            loseSync(out, listener);
    } else {
        m_endSignals = 0;
    }
}

void EnhancedFecDecoder::loseSync(std::string& out, FecListener* listener)
{
    m_locked = false;
    m_phase = -1;
    m_endSignals = 0;
    m_alignScore.fill(0.0);
    flush(out);
    m_held.clear();
    m_released = false;
    if (listener)
        listener->fecSynchronisationLost();
}

} // namespace tellur::text
