/*
 * Turns ring items into picture lines. Each tick, processItems feeds every new item to the grey
 * tables, the level histogram and the start/stop filters. It evaluates tones or the squelch, and
 * it collects phasing candidates while phasing runs. Start and stop are passed through m_event (1
 * or 2 to start, 3 to stop) to stepStateMachine, which moves Waiting → WaitPhase → Phasing →
 * WaitPhaseEnd → CheckHeader → Running. The fractional ring position m_lineStart is shared by all
 * states: phasing sets it, and Running renders one line from it each time a full line of items has
 * passed. The buttons and the phasing timer change the same state directly.
 */
#include "fax/fax_receiver.h"

#include "fax/fax_assembly.h"
#include "fax/fax_header.h"
#include "fax/fax_timing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tellur::fax {

namespace {

// The ring's length in 1/10000 items, used to unwrap elapsedE4 across the ring's end.
constexpr std::int64_t kRingE4 = std::int64_t(kRingSize) * 10000;
// Once an AGC sum reaches this cap it and its count stop growing, so the average stays that of the
// items already taken.
constexpr std::int64_t kSumLimit = 2147443647;
// Phasing that has not locked after this long is abandoned by timer2Timer.
constexpr int kPhasingTimeoutMs = 60000;

std::string upper(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Counts slots of a 10-slot history above the threshold; the tone decisions need more than 5, or
// fewer than 2, of them.
int countAbove(const std::array<std::int32_t, 10>& h, std::int32_t threshold)
{
    return static_cast<int>(std::count_if(h.begin(), h.end(), [threshold](std::int32_t v) { return v > threshold; }));
}

} // namespace

std::string_view receptionStatusText(ReceptionState s)
{
    switch (s) {
    case ReceptionState::Waiting:
        return " waiting";
    case ReceptionState::WaitPhase:
        return " wait for phase";
    case ReceptionState::Phasing:
        return " phasing";
    case ReceptionState::WaitPhaseEnd:
        return " wait for phase end";
    case ReceptionState::CheckHeader:
        return " check header";
    case ReceptionState::Running:
        return " running";
    }
    return {};
}

// The three phasing states share one colour value; each other state has its own.
std::uint32_t receptionStatusColour(ReceptionState s)
{
    switch (s) {
    case ReceptionState::Waiting:
        return 255;
    case ReceptionState::WaitPhase:
    case ReceptionState::Phasing:
    case ReceptionState::WaitPhaseEnd:
        return 128;
    case ReceptionState::CheckHeader:
        return 0xFF0000;
    case ReceptionState::Running:
        return 0x8000;
    }
    return 0;
}

// Without a display sink the host receives the display calls; selecting the default mode here
// builds the filters, tables and timing before the first tick.
FaxReceiver::FaxReceiver(SampleRing& ring, LevelHistogram& histogram, FaxReceiverHost& host, EventLog& log,
                         FaxDisplaySink* display)
    : m_ring(ring), m_histogram(histogram), m_host(host), m_display(display ? *display : host), m_log(log),
      m_mode(kDefaultFaxModes[0])
{
    m_tables.fillTransmitTable(false);
    selectMode(m_mode, m_settings);
}

GreyLevelInput FaxReceiver::levelInput() const
{
    return {.demodulator = m_mode.demodulator,
            .fourteenBit = m_settings.fourteenBit,
            .blackOffset = m_mode.blackOffset,
            .bitDepth = m_mode.bitDepth};
}

void FaxReceiver::setLevels(std::int32_t black, std::int32_t white)
{
    m_tables.setLevels(black, white, levelInput());
    m_display.levelsChanged(m_tables.black8(), m_tables.white8());
}

void FaxReceiver::applySettings(const FaxReceiverSettings& settings)
{
    m_settings = settings;
}

void FaxReceiver::recomputeTiming()
{
    // A rate that is not positive (or is NaN) falls back to 7350 items per second.
    m_sampleRate = ringSampleRate(m_settings.dataRate, m_settings.soundcard, m_mode.demodulator);
    if (!(m_sampleRate > 0.0))
        m_sampleRate = 7350.0;
    // A tone evaluation every tenth of a second of items: at 7350 items per second, every 735
    // items, so a 10-slot history covers one second.
    m_evaluationInterval = static_cast<std::int32_t>(roundHalfEven(m_sampleRate / 10.0));
    // An unset lpm counts as 120: at 7350 items per second a line is 7350 / 2 = 3675 items; at
    // 1800 pixels per line a pixel is about 2.04 items.
    const std::int32_t lpm = m_lpm > 0 ? m_lpm : 120;
    m_samplesPerLine = m_sampleRate / (lpm / 60.0);
    m_samplesPerPixel = m_samplesPerLine / std::max<std::int32_t>(m_mode.pixelsPerLine, 1);
}

int FaxReceiver::ioc() const
{
    return indexOfCooperation(m_mode.pixelsPerLine, m_iocHalving);
}

void FaxReceiver::selectMode(const FaxModeRecord& mode, const FaxReceiverSettings& settings)
{
    m_mode = mode;
    m_settings = settings;
    m_tables.fillTransmitTable(settings.ptc);
    m_lpm = mode.lpm;
    recomputeTiming();
    m_display.lpmChanged(m_lpm);
    m_display.iocChanged(ioc());
    // The flag shift register is matched against 16 set flags followed by 16 clear ones; inverted
    // phasing looks for the opposite edge.
    m_pattern = mode.phaseMode == PhaseInverted ? 0x0000FFFFu : 0xFFFF0000u;
    m_shift = 0;
    m_candidates.clear();
    m_lineCount = 0;
    m_headerText.clear();
    const int width = std::max<std::int32_t>(mode.pixelsToShow, 1);
    const int height = std::max<std::int32_t>(mode.maxLines, 1);
    if (m_picture.width() != width || m_picture.fullHeight() != height)
        m_picture.resize(width, height);
    // The line buffer holds at least 2504 pixels whatever the mode shows.
    m_line.assign(static_cast<std::size_t>(std::max(width, 2504)), 0);

    const auto rate = static_cast<std::int32_t>(roundHalfEven(m_sampleRate));
    // Filters are rebuilt at the rounded item rate; the alternative and stop filters exist only
    // when the mode has an alternative frequency or uses tone start/stop.
    m_start = std::make_unique<TFilter>(mode.startHz, mode.startLength, rate);
    m_altStart = mode.altStartHz != 0 ? std::make_unique<TFilter>(mode.altStartHz, mode.altStartLength, rate) : nullptr;
    m_stop =
        mode.startStopMode == StartStopTone ? std::make_unique<TFilter>(mode.stopHz, mode.stopLength, rate) : nullptr;
    clearHistories();
    m_historyIndex = 0;
    m_evaluationCounter = 0;

    // Abort whatever ran, as Stop does, and wait automatically.
    m_timer2Ms = 0;
    // Everything below returns the receiver to automatic waiting, with the timer off and no
    // pending event.
    m_event = 0;
    m_host.releaseMask();
    resetAgc();
    m_iocHalving = false;
    m_state = ReceptionState::Waiting;
    m_formatCode.clear();
    m_automovie = false;
    m_shiftingAllowed = false;
    m_sqQuiet = m_sqNoisy = 0;
    m_button = FaxButton::Auto;
    m_display.slantButtonEnabled(true);
    m_display.shiftingAllowedChanged(false);
    showStatus();
    m_host.loadPalette(m_mode.palette.str() + ".pal");
    setLevels(0, 0);
    // Hook for derived receivers, called last so they see the new mode, timing and reset state.
    modeSelected();
}

void FaxReceiver::clearHistories()
{
    m_startHistory.fill(0);
    m_altHistory.fill(0);
    m_stopHistory.fill(0);
    m_startPhase = 0;
}

void FaxReceiver::resetAgc()
{
    m_darkSum = m_darkCount = m_brightSum = m_brightCount = 0;
}

void FaxReceiver::showStatus()
{
    m_display.stateChanged(m_state);
}

std::int64_t FaxReceiver::elapsedE4() const
{
    // Items from the line start to the read index, in 1/10000 items; a read index that has wrapped
    // past the end of the ring is corrected by adding the ring's length, so a read index 10 and a
    // line start 5.5 items before the end give 155000.
    auto e = roundHalfEven((double(m_ring.readIndex()) - m_lineStart) * 10000.0);
    if (e < 0)
        e += kRingE4;
    return e;
}

void FaxReceiver::tickUpTo(std::int32_t end, int elapsedMs)
{
    // Items are consumed first, so the state machine sees this tick's events and candidates; it is
    // held back while a slant measurement or a save runs, but the phasing timer still counts.
    processItems(end);
    if (!m_display.slantMeasuring() && !m_host.saveRunning())
        stepStateMachine();
    if (m_timer2Ms > 0) {
        m_timer2Ms -= elapsedMs;
        if (m_timer2Ms <= 0)
            timer2Timer();
    }
}

void FaxReceiver::processItems(std::int32_t end)
{
    std::int32_t pos = m_ring.readIndex();
    const bool fourteen = m_settings.fourteenBit;
    const bool tone = m_mode.startStopMode == StartStopTone;
    const bool burst = m_mode.phaseMode == PhaseToneBurst;
    const auto quarterLine = m_samplesPerLine / 4.0;
    while (pos != end) {
        const std::uint16_t raw = m_ring.at(pos);
        const std::uint8_t g = m_tables.grey(raw);
        // Bit 7 of the grey value is the flag that the squelch counts and the phasing pattern is
        // built from.
        const std::uint8_t flag = g & 0x80;
        m_ring.countLevel(m_histogram, raw, fourteen);
        if (m_button == FaxButton::Auto) {
            m_start->feed(g);
            if (m_altStart)
                m_altStart->feed(g);
            if (m_stop)
                m_stop->feed(g);
            // Tone evaluation and the start event refer to the item being processed.
            m_ring.setReadIndex(pos);
            if (tone) {
                if (++m_evaluationCounter > m_evaluationInterval) {
                    m_evaluationCounter = 0;
                    toneEvaluation();
                }
            } else {
                squelchStep(flag);
            }
            if (m_state == ReceptionState::Phasing) {
                // A candidate at the current position is one full ring lap old, since its items
                // are being overwritten.
                if (!m_candidates.empty() && m_candidates.front() == pos)
                    m_candidates.pop_front();
                if (burst) {
                    // Tone-burst phasing: a burst counts when the start filter's energy is over
                    // the threshold and more than a quarter line has passed since the previous
                    // burst.
                    if (m_start->energy() > m_mode.startThreshold && m_burstSpacing > quarterLine) {
                        m_candidates.push_back(pos);
                        m_burstSpacing = 0;
                    }
                    ++m_burstSpacing;
                } else {
                    // 14-bit items keep their full value: the AGC levels are raw item levels.
                    const std::int64_t item = fourteen ? (raw & 0x3FFF) : (raw & 0xFF);
                    // The AGC splits items at grey 127 into a bright and a dark class and averages
                    // each in raw item units.
                    if (g > 127) {
                        if (m_brightSum < kSumLimit) {
                            m_brightSum += item;
                            ++m_brightCount;
                        }
                    } else if (m_darkSum < kSumLimit) {
                        m_darkSum += item;
                        ++m_darkCount;
                    }
                    // A candidate is recorded at the item that completes the 32-flag pattern.
                    m_shift = (m_shift << 1) | (flag >> 7);
                    if (m_shift == m_pattern)
                        m_candidates.push_back(pos);
                }
            }
        }
        pos = ringIndex(pos + 1);
    }
    m_ring.setReadIndex(pos);
}

void FaxReceiver::toneEvaluation()
{
    const int idx = m_historyIndex;
    // While waiting, the start (1) or alternative (2) phase is entered when more than 5 of the
    // last 10 evaluations exceed the threshold; when both qualify the alternative wins, as it is
    // tested last.
    if (m_state == ReceptionState::Waiting) {
        m_startHistory[static_cast<std::size_t>(idx)] = m_start->readPeak();
        if (m_altStart)
            m_altHistory[static_cast<std::size_t>(idx)] = m_altStart->readPeak();
        switch (m_startPhase) {
        case 0: {
            const int a = countAbove(m_startHistory, m_mode.startThreshold);
            const int b = countAbove(m_altHistory, m_mode.altStartThreshold);
            if (a > 5)
                m_startPhase = 1;
            if (b > 5)
                m_startPhase = 2;
            break;
        }
        case 1: {
            const int a = m_mode.startThreshold > 0 ? countAbove(m_startHistory, m_mode.startThreshold) : 0;
            // The tone counts as ended when fewer than 2 of 10 slots remain above; a threshold of
            // 0 ends it at the next evaluation, and the current item becomes the line start.
            if (a < 2) {
                m_event = 1;
                m_lineStart = m_ring.readIndex();
            }
            break;
        }
        case 2: {
            const int a = m_mode.altStartThreshold > 0 ? countAbove(m_altHistory, m_mode.altStartThreshold) : 0;
            if (a < 2) {
                m_event = 2;
                m_lineStart = m_ring.readIndex();
            }
            break;
        }
        default:
            break;
        }
    } else if (!(m_host.scheduleEventRunning() && m_host.scheduleAptOff())) {
        if (m_state == ReceptionState::Running && m_stop) {
            m_stopHistory[static_cast<std::size_t>(idx)] = m_stop->readPeak();
            if (m_mode.stopThreshold > 0 && countAbove(m_stopHistory, m_mode.stopThreshold) > 5)
                m_event = 3;
        }
    }
    m_historyIndex = (m_historyIndex + 1) % 10;
}

void FaxReceiver::squelchStep(std::uint8_t flag)
{
    // Flags are 0 or 128, so each change adds 128 to the transition sum.
    m_sqTransitions += std::abs(int(flag) - m_sqPrevFlag);
    ++m_sqCount;
    m_sqPrevFlag = flag;
    // One decision per second of items.
    if (m_sqCount <= m_sampleRate)
        return;
    // Transitions per item, ×2: with 100 flag changes in 7351 items, 25600 / 7351 gives 3; no
    // change at all is taken as 255, the noisy end.
    std::int32_t raw = (m_sqTransitions * 2) / m_sqCount;
    if (raw < 1)
        raw = 255;
    // Averaged with the previous second's raw value before comparing with the threshold.
    const std::int32_t value = (raw + m_sqPrevRaw) / 2;
    m_sqPrevRaw = raw;
    m_display.squelchValue(value);
    // Noisy and quiet counts move against each other, so a mixed signal builds neither up quickly.
    if (value >= m_settings.squelchThreshold) {
        ++m_sqNoisy;
        if (m_sqQuiet > 0)
            --m_sqQuiet;
    } else {
        ++m_sqQuiet;
        if (m_sqNoisy > 0)
            --m_sqNoisy;
    }
    // More than 3 net quiet seconds start a picture while waiting; more than 30 net noisy seconds
    // stop one in any other state.
    if (m_state == ReceptionState::Waiting && m_sqQuiet > 3) {
        m_event = 1;
        m_sqQuiet = m_sqNoisy = 0;
    }
    if (!(m_host.scheduleEventRunning() && m_host.scheduleAptOff()) && m_state != ReceptionState::Waiting &&
        m_sqNoisy > 30) {
        m_event = 3;
        m_sqQuiet = m_sqNoisy = 0;
    }
    m_sqTransitions = m_sqCount = m_sqPrevFlag = 0;
}

void FaxReceiver::stepStateMachine()
{
    switch (m_state) {
    case ReceptionState::Waiting:
        if (m_event == 1 || m_event == 2) {
            clearHistories();
            // A start from the alternative tone halves the index of cooperation.
            m_iocHalving = m_event == 2;
            m_display.iocChanged(ioc());
            m_state = ReceptionState::WaitPhase;
            m_formatCode.clear();
            m_display.slantButtonEnabled(false);
            m_event = 0;
            showStatus();
            m_candidates.clear();
            m_display.scrollToStartEdge();
        }
        break;
    case ReceptionState::WaitPhase:
        // Modes without phasing start running at once, from the line start set by the start event.
        if (m_mode.phaseMode == PhaseNone) {
            m_button = FaxButton::Auto;
            beginRunning();
        } else {
            m_burstSpacing = 0;
            resetAgc();
            m_candidates.clear();
            m_state = ReceptionState::Phasing;
            m_display.slantButtonEnabled(false);
            if (m_host.scheduleEventRunning())
                m_host.schedulePhasingStarted();
            m_timer2Ms = kPhasingTimeoutMs;
            showStatus();
            m_sqQuiet = m_sqNoisy = 0;
            m_display.scrollToStartEdge();
        }
        break;
    case ReceptionState::Phasing:
        if (m_mode.phaseMode == PhaseToneBurst)
            statePhasingToneBurst();
        else
            statePhasingPulses();
        break;
    case ReceptionState::WaitPhaseEnd:
        stateWaitPhaseEnd();
        break;
    case ReceptionState::CheckHeader:
        stateCheckHeader();
        break;
    case ReceptionState::Running:
        stateRunning();
        break;
    }
}

// Tone-burst phasing needs three bursts whose two spacings differ by less than 30 items and lie
// within 30 items of a line period.
void FaxReceiver::statePhasingToneBurst()
{
    const std::size_t n = m_candidates.size();
    if (n < 3)
        return;
    const std::int32_t c1 = m_candidates[n - 1], c2 = m_candidates[n - 2], c3 = m_candidates[n - 3];
    const std::int32_t d1 = ringIndex(std::int64_t(c1) - c2);
    const std::int32_t d2 = ringIndex(std::int64_t(c2) - c3);
    if (std::abs(d1 - d2) >= 30 || std::fabs(m_samplesPerLine - d2) >= 30)
        return;
    // Black and white come from a grey histogram from the first candidate to one line's pixels
    // past the last: the darkest bin 2..63 and the brightest 253..192 holding at least 5 items,
    // else 63 and 192.
    std::array<std::int32_t, 256> bins{};
    const std::int32_t end = ringIndex(std::int64_t(c1) + m_mode.pixelsPerLine);
    for (std::int32_t i = m_candidates.front(); i != end; i = ringIndex(i + 1))
        ++bins[m_tables.grey(m_ring.at(i))];
    std::int32_t black = 63, white = 192;
    for (int b = 2; b <= 63; ++b)
        if (bins[static_cast<std::size_t>(b)] >= 5) {
            black = b;
            break;
        }
    for (int w = 253; w >= 192; --w)
        if (bins[static_cast<std::size_t>(w)] >= 5) {
            white = w;
            break;
        }
    // Levels in 14-bit mode are scaled by 64 to raw item units.
    if (m_settings.fourteenBit) {
        black *= 64;
        white *= 64;
    }
    if (m_mode.agc)
        setLevels(black, white);
    resetAgc();
    // The picture starts at the last burst.
    m_lineStart = c1;
    clearPicture();
    beginRunning();
    m_timer2Ms = 0;
    m_candidates.clear();
}

void FaxReceiver::statePhasingPulses()
{
    const std::size_t n = m_candidates.size();
    if (n < 3)
        return;
    const std::int32_t cl = m_candidates[n - 1];
    // The spacing of the last two candidates is the trial period m; earlier candidates are kept
    // only when their distance from the last fits m within the phasingDist and phasingRatio
    // limits.
    const std::int32_t m = ringIndex(std::int64_t(cl) - m_candidates[n - 2]);
    if (m <= 0)
        return;
    std::int32_t last = cl;
    std::int64_t sumG = 0, sumK = 0;
    for (std::size_t j = n - 1; j-- > 0;) {
        const std::int32_t ci = m_candidates[j];
        const std::int32_t gap = ringIndex(std::int64_t(cl) - ci);
        if (phasingDist(gap, m) < 20 && phasingRatio(ringIndex(std::int64_t(last) - ci), m) < 30) {
            sumG += gap;
            sumK += phasingRatio(gap, m);
            last = ci;
        }
    }
    // More than 3 of the ratio counts must agree, else phasing waits for more candidates.
    if (sumK <= 3)
        return;
    // Summed gaps over summed ratios give the items per line the pulses show; with automatic lpm
    // this picks the lpm, and an lpm not accepted leaves phasing running.
    const auto average = static_cast<std::int32_t>(sumG / sumK);
    std::int32_t lpm = m_lpm;
    if (m_settings.autoLpm)
        lpm = automaticLpm(m_sampleRate, average);
    if (!isAcceptedLpm(lpm))
        return;
    m_lpm = lpm;
    m_display.lpmChanged(m_lpm);
    recomputeTiming();

    // Second pass at the new period: each kept candidate's deviation from a whole number of lines
    // before the last one is averaged, and the last pulse is moved by that average.
    const auto mp = static_cast<std::int32_t>(roundHalfEven(m_samplesPerLine));
    std::int64_t d = 0, count = 0;
    for (std::size_t j = n - 1; j-- > 0;) {
        const std::int32_t e = ringIndex(std::int64_t(cl) - m_candidates[j]);
        const std::int32_t u = phasingRatio(e, mp);
        if (phasingDist(e, u * mp) < 20) {
            d += std::int64_t(u) * mp - e;
            ++count;
        }
    }
    const std::int32_t v = count > 1 ? ringIndex(cl + d / count) : cl;
    m_display.scrollToStartEdge();
    if (m_mode.agc) {
        // A class without items has no level; 0 selects the mode's default for it.
        setLevels(m_darkCount > 0 ? static_cast<std::int32_t>(m_darkSum / m_darkCount) : 0,
                  m_brightCount > 0 ? static_cast<std::int32_t>(m_brightSum / m_brightCount) : 0);
    }
    resetAgc();
    // The line start is set a fixed 18 items before the averaged pulse.
    m_lineStart = ringIndex(v - 18);
    m_timer2Ms = 0;
    m_state = ReceptionState::WaitPhaseEnd;
    m_display.slantButtonEnabled(false);
    m_candidates.clear();
    showStatus();
}

void FaxReceiver::stateWaitPhaseEnd()
{
    // Each completed line is checked once; until a line has fully arrived nothing happens.
    if (elapsedE4() <= roundHalfEven(m_samplesPerLine * 10000.0))
        return;
    const double v = std::trunc(m_lineStart);
    m_lineStart = ringPosition(m_lineStart + m_samplesPerLine);
    // Examines an eighth of a line, starting a quarter line into the line that just completed,
    // averaging its grey and counting rising flag edges.
    const std::int64_t from = roundHalfEven(v + m_samplesPerLine / 4.0);
    const std::int64_t count = roundHalfEven(m_samplesPerLine / 8.0);
    const auto* q = m_tables.quantisedTable().data();
    std::int64_t sum = 0;
    int rises = 0;
    bool prev = count > 0 && (q[m_ring.at(from) & 0x3FFF] & 0x80) != 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t g = q[m_ring.at(from + i) & 0x3FFF];
        const bool set = (g & 0x80) != 0;
        if (set && !prev)
            ++rises;
        prev = set;
        sum += g;
    }
    const auto avg = roundHalfEven(double(sum) / (m_samplesPerLine / 8.0));
    // Phasing has ended when this window turns from the phasing colour (bright for normal, dark
    // for inverted phasing) or shows more than 10 rising edges of picture content.
    const bool ended = (avg > 127 && m_mode.phaseMode == PhaseNormal) ||
                       (avg < 127 && m_mode.phaseMode == PhaseInverted) || rises > 10;
    if (!ended)
        return;
    // The examined line becomes the first picture line.
    m_lineStart = v;
    m_display.scrollToStartEdge();
    clearPicture();
    m_state = ReceptionState::CheckHeader;
    m_display.slantButtonEnabled(false);
    showStatus();
    m_host.loadPalette(m_mode.palette.str() + ".pal");
}

void FaxReceiver::stateCheckHeader()
{
    const std::string palette = upper(trimmed(m_mode.palette.view()));
    // Palettes whose names end in "SCH" read the digital header; "AUTOMATIC" looks up the
    // schedule; any other palette runs at once.
    const bool digital = palette.size() >= 3 && palette.compare(palette.size() - 3, 3, "SCH") == 0;
    if (palette != "AUTOMATIC" && !digital) {
        beginRunning();
        return;
    }
    // Waits until both header lines have arrived, as the digital header spans this line and the
    // next.
    if (elapsedE4() <= roundHalfEven(2.0 * m_samplesPerLine * 10000.0))
        return;
    const std::string text =
        digital ? readDigitalHeader(m_ring, m_tables.quantisedTable().data(), m_lineStart, m_samplesPerLine,
                                    m_samplesPerPixel, m_log)
                : readScheduleIdentification(m_settings.masksFolder, m_mode.palette.view(), m_host.stationTime());
    if (!text.empty()) {
        const HeaderFields f = digital ? splitDigitalHeader(text) : splitScheduleIdentification(text);
        m_headerText = headerDisplayText(f, digital);
        m_formatCode = f.formatCode;
        m_paletteCode = f.paletteCode;
        m_headerDate = f.date;
        m_headerTime = f.time;
        m_display.headerTextChanged(m_headerText);
        m_host.loadMask(m_formatCode, m_paletteCode);
        // On success the two header lines are skipped so they are not drawn into the picture;
        // without a header the picture begins at them.
        m_lineStart = ringPosition(m_lineStart + 2.0 * m_samplesPerLine);
        const std::string code = trimmed(m_formatCode);
        if (std::find(m_settings.movieFormats.begin(), m_settings.movieFormats.end(), code) !=
            m_settings.movieFormats.end()) {
            m_automovie = true;
            m_display.automovieChanged(true, code);
        }
        if (m_settings.synchronizeTime)
            m_host.setClock(synchronisedClock(m_host.stationTime(), m_settings.synchronizeOffset));
    }
    beginRunning();
}

void FaxReceiver::beginRunning()
{
    m_state = ReceptionState::Running;
    m_pictureStartTime = m_host.stationTime();
    m_display.slantButtonEnabled(false);
    // The picture start is kept ×10000 for moving a cropped picture sideways.
    m_pictureStartE4 = roundHalfEven(m_lineStart * 10000.0);
    m_shiftingAllowed = true;
    m_display.shiftingAllowedChanged(true);
    m_display.scrollToStartEdge();
    showStatus();
}

void FaxReceiver::stateRunning()
{
    // At most 10 lines per tick, so a backlog is worked off over several ticks; each needs one
    // full line of items past the line start.
    for (int rendered = 0; rendered < 10; ++rendered) {
        if (double(elapsedE4()) < m_samplesPerLine * 10000.0)
            return;
        renderLine();
        m_lineStart = ringPosition(m_lineStart + m_samplesPerLine);
        // The stop event is checked after the line is rendered, so the line in progress is kept.
        if (m_lineCount >= m_mode.maxLines || m_event == 3) {
            endPicture();
            return;
        }
    }
}

void FaxReceiver::renderLine()
{
    const LineGeometry g{m_samplesPerPixel, m_mode.firstPixel, m_mode.pixelsToShow, m_mode.rightToLeft != 0};
    const std::span<std::uint8_t> line(m_line.data(),
                                       static_cast<std::size_t>(std::max<std::int32_t>(m_mode.pixelsToShow, 0)));
    renderLineItems(m_ring, m_tables.quantisedTable().data(), m_lineStart, g, line);
    m_host.applyMask(line, m_lineCount);
    // With the index of cooperation halved, every line is stored in two consecutive rows.
    for (int rep = 0; rep <= (m_iocHalving ? 1 : 0); ++rep) {
        const int row = pictureRow(m_lineCount, m_mode.maxLines, m_mode.bottomToTop != 0);
        m_picture.storeRow(row, line);
        m_display.rowStored(row, m_lineCount);
        ++m_lineCount;
    }
    // A cropped picture can be moved only while the ring still holds its start; once it cannot,
    // moving is switched off for the rest of the picture.
    if ((m_mode.firstPixel != 0 || m_mode.pixelsToShow != m_mode.pixelsPerLine) && m_shiftingAllowed &&
        !shiftStillPossible(m_lineStart, m_pictureStartE4)) {
        m_shiftingAllowed = false;
        m_display.shiftingAllowedChanged(false);
    }
}

FinishedPicture FaxReceiver::currentPictureInfo() const
{
    return {m_lineCount, m_pictureStartTime, m_headerText, m_formatCode, m_headerDate, m_headerTime};
}

void FaxReceiver::endPicture()
{
    // Taken before a continuous reception restarts the clock, so the file is named after this picture.
    const FinishedPicture info = currentPictureInfo();
    clearHistories();
    m_event = 0;
    // In Auto the receiver waits again; after the Start button, the next picture begins at once
    // from the current line start.
    if (m_button == FaxButton::Auto) {
        m_state = ReceptionState::Waiting;
        m_display.slantButtonEnabled(true);
        m_shiftingAllowed = false;
        m_display.shiftingAllowedChanged(false);
    } else if (m_button == FaxButton::Start) {
        beginRunning();
    }
    if (m_host.scheduleEventRunning()) {
        m_host.schedulePictureEnded(info);
        m_host.scheduleEnd();
    } else if (info.lines > 20) {
        const std::string code = trimmed(info.formatCode);
        if (!code.empty() && std::find(m_settings.movieFormats.begin(), m_settings.movieFormats.end(), code) !=
                                 m_settings.movieFormats.end())
            m_host.appendToMovie(code, info);
        if (m_settings.autoPrint || m_settings.autoSave)
            m_host.startSave(info);
    }
    if (m_automovie)
        m_display.automovieChanged(false, {});
    m_automovie = false;
    m_formatCode.clear();
    m_lineCount = 0;
    showStatus();
    setLevels(0, 0);
    resetAgc();
    if (m_button == FaxButton::Auto) {
        m_iocHalving = false;
        m_sqQuiet = m_sqNoisy = 0;
        m_display.iocChanged(ioc());
    }
}

void FaxReceiver::clearPicture()
{
    m_picture.clear();
    m_lineCount = 0;
    m_headerText.clear();
    m_host.releaseMask();
    m_display.pictureCleared();
    m_display.headerTextChanged(m_headerText);
}

void FaxReceiver::startButtonClick()
{
    m_button = FaxButton::Start;
    m_timer2Ms = 0;
    // In Waiting or Phasing the button starts a picture at the read index and returns to Auto so
    // stop signals still end it; in other states the button stays Start, so endPicture begins the
    // next picture straight away.
    if (m_state == ReceptionState::Waiting || m_state == ReceptionState::Phasing) {
        m_event = 0;
        clearPicture();
        m_lineStart = m_ring.readIndex();
        m_host.loadPalette(m_mode.palette.str() + ".pal");
        setLevels(0, 0);
        if (m_automovie)
            m_display.automovieChanged(false, {});
        m_automovie = false;
        m_formatCode.clear();
        resetAgc();
        beginRunning();
        m_button = FaxButton::Auto;
    }
}

void FaxReceiver::autoButtonClick()
{
    m_button = FaxButton::Auto;
    m_timer2Ms = 0;
    // Any state but Waiting goes straight to Running, which also restarts the picture's start time
    // and position.
    if (m_state != ReceptionState::Waiting)
        beginRunning();
    m_event = 0;
    resetAgc();
    showStatus();
}

void FaxReceiver::stopButtonClick(bool saveAnswer)
{
    m_button = FaxButton::Stop;
    if (m_state == ReceptionState::Waiting)
        return;
    m_timer2Ms = 0;
    m_event = 0;
    // Only pictures over 20 lines are saved, and only when asked to.
    if (m_lineCount > 20 && (m_settings.autoPrint || m_settings.autoSave) && saveAnswer)
        m_host.startSave(currentPictureInfo());
    m_host.releaseMask();
    setLevels(0, 0);
    resetAgc();
    m_iocHalving = false;
    m_state = ReceptionState::Waiting;
    m_formatCode.clear();
    if (m_automovie)
        m_display.automovieChanged(false, {});
    m_automovie = false;
    m_display.slantButtonEnabled(true);
    m_shiftingAllowed = false;
    m_display.shiftingAllowedChanged(false);
    showStatus();
    m_button = FaxButton::Auto;
}

void FaxReceiver::timer2Timer()
{
    // The phasing timeout: back to waiting, ending any schedule event in progress.
    m_timer2Ms = 0;
    m_state = ReceptionState::Waiting;
    m_display.slantButtonEnabled(true);
    if (m_host.scheduleEventRunning())
        m_host.scheduleEnd();
    m_shiftingAllowed = false;
    m_display.shiftingAllowedChanged(false);
    m_button = FaxButton::Auto;
    showStatus();
}

void FaxReceiver::setLpm(std::int32_t lpm, bool resetState)
{
    m_lpm = lpm;
    m_display.lpmChanged(m_lpm);
    // A reset drops back to waiting with no candidates; timing is recomputed in either case.
    if (resetState) {
        m_state = ReceptionState::Waiting;
        m_candidates.clear();
        showStatus();
    }
    recomputeTiming();
}

void FaxReceiver::stepLpm(bool up)
{
    const auto it = std::find(kLpmSteps.begin(), kLpmSteps.end(), m_lpm);
    const int n = static_cast<int>(kLpmSteps.size());
    // An lpm not among the steps counts as the first entry; steps wrap, so going down from the
    // first entry reaches the last.
    const int pos = it == kLpmSteps.end() ? 0 : static_cast<int>(it - kLpmSteps.begin());
    const int next = (pos + (up ? 1 : n - 1)) % n;
    setLpm(kLpmSteps[static_cast<std::size_t>(next)], true);
}

void FaxReceiver::setIocHalving(bool halved)
{
    m_iocHalving = halved;
    m_display.iocChanged(ioc());
}

void FaxReceiver::shiftPicture(int column)
{
    if (!m_shiftingAllowed)
        return;
    const bool rtl = m_mode.rightToLeft != 0;
    if (m_mode.firstPixel == 0 && m_mode.pixelsToShow == m_mode.pixelsPerLine) {
        m_lineStart = shiftedLineStart(m_lineStart, column, m_mode.pixelsPerLine, m_samplesPerPixel, rtl);
        m_picture.rotateRowsLeft(0, column);
    } else {
        m_pictureStartE4 =
            shiftedPictureStartE4(m_pictureStartE4, column, m_mode.pixelsPerLine, m_samplesPerPixel, rtl);
        m_lineStart = double(m_pictureStartE4) / 10000.0;
        m_lineCount = 0;
    }
}

} // namespace tellur::fax
