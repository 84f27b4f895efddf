#include "fax/enhanced_fax_receiver.h"

#include "signal/audio_tone_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tellur::fax {

namespace {

constexpr int kPhasingTimeoutMs = 60000;
// FM items outside these are far beyond black or white: a tone outside the picture band. A plain
// stop tone shows as many of them together with energy at the start detector's frequency.
constexpr std::uint16_t kBelowBlack = 24, kAboveWhite = 231;
// A start tone counts in an evaluation above the row's threshold (noise comes to half of it);
// the start needs it in 8 of the last 30 evaluations (fades may take the rest) and fires after 5
// evaluations without it. A stop counts from half the threshold: a running picture has a signal.
constexpr int kToneWindow = 30, kToneNeeded = 8, kToneGone = 5;
constexpr int kStopWindow = 15, kStopNeeded = 8;
// A plain audio tone has nothing else to tell it from speech but its length: 1.5 s of the last 3.
constexpr int kAudioToneNeeded = 15;
// Phasing lines: at least this many in a row start a picture whose start signal was missed;
// phasing has ended after kPhasingMisses lines without a pulse following at least kPhasingEnough.
constexpr int kPhasingStartsAlone = 10, kPhasingEnough = 6, kPhasingMisses = 3;
// A sync further than this from its line's place is not that line's sync.
constexpr double kSyncTolerance = 30.0;
// An APT picture ends when no sync has come for this many lines.
constexpr int kSyncLostLines = 20;
// Picture slant: lines this far apart are compared, on items paired into bins.
constexpr int kSlantGap = 8, kSlantBin = 2, kSlantLags = 24, kSlantSamples = 9;
// A running picture refines the phasing's period on lines this far apart, from the median of the
// last kLongSamples comparisons, every kLongEvery lines.
constexpr std::size_t kLongGap = 128, kLongSamples = 15, kLongEvery = 8;
constexpr std::int64_t kLongMinGap = 48;
// How far the picture may move the phasing's period (a fit through 20 pulses on a fading path
// comes within about 90 ppm).
constexpr double kRefinePpm = 150;

} // namespace

std::string startConventionText(FaxStartConvention c, int hz)
{
    switch (c) {
    case FaxStartConvention::None:
        return "none";
    case FaxStartConvention::Alternating:
        return "alternating " + std::to_string(hz) + " Hz";
    case FaxStartConvention::PlainTone:
        return "plain tone " + std::to_string(hz) + " Hz";
    case FaxStartConvention::PhasingLines:
        return "phasing lines";
    case FaxStartConvention::SyncA:
        return "sync A";
    case FaxStartConvention::Button:
        return "Start button";
    }
    return {};
}

std::string findingsSummary(const EnhancedFaxFindings& f)
{
    std::string s = "start: " + startConventionText(f.start, f.startHz) + ", phase: ";
    s += f.phaseLocked ? std::to_string(f.phaseLines) + (f.start == FaxStartConvention::SyncA ? " syncs" : " lines")
                       : std::string("free running");
    s += ", slant: ";
    if (f.rateError) {
        char ppm[48];
        std::snprintf(ppm, sizeof ppm, "%+.1f ppm (%s)", *f.rateError * 1e6,
                      f.slantFromPicture                     ? "picture"
                      : f.start == FaxStartConvention::SyncA ? "syncs"
                                                             : "phasing");
        s += ppm;
    } else {
        s += "not measured";
    }
    return s;
}

EnhancedFaxReceiver::EnhancedFaxReceiver(SampleRing& ring, LevelHistogram& histogram, FaxReceiverHost& host,
                                         EventLog& log, FaxDisplaySink* display)
    : FaxReceiver(ring, histogram, host, log, display)
{
    modeSelected();
}

void EnhancedFaxReceiver::modeSelected()
{
    m_findings = {};
    m_automaticStarts = 0;
    m_absValid = false;
    m_seenState = m_state;
    m_syncs.clear();
    restartDetection();
    m_quietSeen = true;
}

double EnhancedFaxReceiver::nominalLine() const
{
    return m_sampleRate * 60.0 / std::max<std::int32_t>(m_lpm, 1);
}

void EnhancedFaxReceiver::restartDetection()
{
    m_evals.clear();
    m_lowItems = 0;
    m_audioItems = {};
    m_armed = Tone::None;
    m_absent = 0;
    // A stop signal still sounding must not start the next picture.
    m_quietSeen = false;
    m_next = m_abs;
    m_aligned = false;
    m_pulses.clear();
    m_lineIndex = 0;
    m_misses = 0;
    m_waitSince = m_abs;
    m_model = {};
    m_profiles.clear();
    m_driftSamples.clear();
    m_longProfiles.clear();
    m_periodSamples.clear();
    m_absLineStart = 0;
    m_startedHere = false;
}

bool EnhancedFaxReceiver::pulseBright(std::uint16_t raw) const
{
    const bool bright = m_tables.grey(raw) > 127;
    return m_mode.phaseMode == PhaseInverted ? !bright : bright;
}

void EnhancedFaxReceiver::tickUpTo(std::int32_t end, int elapsedMs)
{
    if (!m_absValid) {
        m_abs = readIndex();
        m_absValid = true;
        m_next = m_waitSince = m_abs;
    }
    if (m_state != m_seenState) {
        if (m_state == ReceptionState::Waiting)
            restartDetection();
        m_seenState = m_state;
    }
    scan(end);
    if (!m_display.slantMeasuring() && !m_host.saveRunning())
        step();
    if (m_timer2Ms > 0) {
        m_timer2Ms -= elapsedMs;
        if (m_timer2Ms <= 0)
            timer2Timer();
    }
    if (m_state != m_seenState) {
        if (m_state == ReceptionState::Waiting)
            restartDetection();
        m_seenState = m_state;
    }
}

void EnhancedFaxReceiver::scan(std::int32_t end)
{
    std::int32_t pos = readIndex();
    const bool fourteen = m_settings.fourteenBit;
    const bool tone = m_mode.startStopMode == StartStopTone;
    const bool burst = m_mode.phaseMode == PhaseToneBurst;
    const bool plain = m_mode.demodulator == DemodFm && !fourteen;
    const double quarterLine = m_samplesPerLine / 4.0;
    const bool automatic = m_button == FaxButton::Auto;
    while (pos != end) {
        const std::uint16_t raw = m_ring.at(pos);
        const std::uint8_t g = m_tables.grey(raw);
        m_ring.countLevel(m_histogram, raw, fourteen);
        if (automatic) {
            if (tone || burst)
                m_start->feed(g);
            if (tone) {
                if (m_altStart)
                    m_altStart->feed(g);
                if (m_stop)
                    m_stop->feed(g);
                if (plain) {
                    if ((raw & 0xFF) < kBelowBlack || (raw & 0xFF) > kAboveWhite)
                        ++m_lowItems;
                    ++m_audioItems[static_cast<std::size_t>(signal::audioToneOf(raw))];
                }
                if (++m_evaluationCounter > m_evaluationInterval) {
                    m_evaluationCounter = 0;
                    m_abs += ringIndex(std::int64_t(pos) - readIndex());
                    m_ring.setReadIndex(pos);
                    evaluate();
                }
            }
            if (burst) {
                if (m_start->energy() > m_mode.startThreshold && m_burstSpacing > quarterLine) {
                    m_syncs.push_back(m_abs + ringIndex(std::int64_t(pos) - readIndex()));
                    m_burstSpacing = 0;
                }
                ++m_burstSpacing;
            }
        }
        pos = ringNext(pos);
    }
    m_abs += ringIndex(std::int64_t(pos) - readIndex());
    m_ring.setReadIndex(pos);
    // Syncs the ring has overwritten cannot be rendered from.
    while (!m_syncs.empty() && m_syncs.front() < m_abs - (kRingSize - 4 * std::int64_t(m_samplesPerLine)))
        m_syncs.pop_front();
}

bool EnhancedFaxReceiver::present(const Evaluation& e, Tone t) const
{
    switch (t) {
    // The alternating stop also excites the start detectors a little: a start is stronger than it.
    case Tone::Start:
        return m_mode.startThreshold > 0 && e.start > m_mode.startThreshold && e.start > e.stop;
    case Tone::Alternative:
        return m_altStart && m_mode.altStartThreshold > 0 && e.alt > m_mode.altStartThreshold && e.alt > e.stop;
    case Tone::Plain:
        return e.low;
    case Tone::AudioStart:
        return e.audioHz != 0 && e.audioHz == m_mode.startHz;
    case Tone::AudioAlternative:
        return e.audioHz != 0 && e.audioHz == m_mode.altStartHz;
    case Tone::AudioStop:
        return e.audioHz != 0 && e.audioHz == m_mode.stopHz;
    case Tone::None:
        break;
    }
    return false;
}

void EnhancedFaxReceiver::evaluate()
{
    Evaluation e;
    e.start = m_start->readPeak();
    e.alt = m_altStart ? m_altStart->readPeak() : 0;
    e.stop = m_stop ? m_stop->readPeak() : 0;
    e.low = m_lowItems * 10 >= m_evaluationInterval + 1 && e.start > m_mode.startThreshold / 2;
    e.end = m_abs;
    m_lowItems = 0;
    for (std::size_t k = 1; k < m_audioItems.size(); ++k)
        if (2 * m_audioItems[k] > m_evaluationInterval)
            e.audioHz = signal::kAudioToneHz[k];
    m_audioItems = {};

    if (m_state == ReceptionState::Running) {
        m_evals.push_back(e);
        while (m_evals.size() > kStopWindow)
            m_evals.pop_front();
        if (m_host.scheduleEventRunning() && m_host.scheduleAptOff())
            return;
        const auto stops = std::count_if(m_evals.begin(), m_evals.end(), [&](const Evaluation& v) {
            return m_stop && m_mode.stopThreshold > 0 && v.stop > m_mode.stopThreshold / 2;
        });
        auto recent = [&](Tone t) {
            return std::count_if(m_evals.end() - std::min<std::ptrdiff_t>(12, std::ssize(m_evals)), m_evals.end(),
                                 [&](const Evaluation& v) { return present(v, t); });
        };
        if (stops >= kStopNeeded || recent(Tone::Plain) >= kStopNeeded || recent(Tone::AudioStop) >= kStopNeeded)
            m_event = 3;
        return;
    }
    if (m_state != ReceptionState::Waiting)
        return;
    const bool any = present(e, Tone::Start) || present(e, Tone::Alternative) || present(e, Tone::Plain) ||
                     e.audioHz != 0 || (m_stop && m_mode.stopThreshold > 0 && e.stop > m_mode.stopThreshold / 2);
    if (!m_quietSeen) {
        m_quietSeen = !any;
        return;
    }
    m_evals.push_back(e);
    while (m_evals.size() > kToneWindow)
        m_evals.pop_front();
    if (m_armed == Tone::None) {
        auto count = [&](Tone t) {
            return std::count_if(m_evals.begin(), m_evals.end(), [&](const Evaluation& v) { return present(v, t); });
        };
        const std::pair<Tone, int> starts[] = {{Tone::Alternative, kToneNeeded},
                                               {Tone::Start, kToneNeeded},
                                               {Tone::AudioAlternative, kAudioToneNeeded},
                                               {Tone::AudioStart, kAudioToneNeeded}};
        for (const auto& [t, needed] : starts)
            if (count(t) >= needed) {
                m_armed = t;
                m_absent = 0;
                m_toneEnd = e.end;
                break;
            }
        return;
    }
    if (present(e, m_armed)) {
        m_absent = 0;
        m_toneEnd = e.end;
    } else if (++m_absent >= kToneGone) {
        const Tone t = m_armed;
        const bool audio = t == Tone::AudioStart || t == Tone::AudioAlternative;
        startEvent(t, audio ? FaxStartConvention::PlainTone : FaxStartConvention::Alternating, m_toneEnd);
    }
}

void EnhancedFaxReceiver::startEvent(Tone t, FaxStartConvention c, std::int64_t from)
{
    ++m_automaticStarts;
    m_findings = {};
    m_findings.start = c;
    const bool alternative = t == Tone::Alternative || t == Tone::AudioAlternative;
    m_findings.startHz = alternative                                 ? m_mode.altStartHz
                         : t == Tone::Start || t == Tone::AudioStart ? m_mode.startHz
                                                                     : 0;
    m_armed = Tone::None;
    m_evals.clear();
    m_iocHalving = alternative;
    m_display.iocChanged(ioc());
    m_formatCode.clear();
    m_event = 0;
    m_display.scrollToStartEdge();
    m_startedHere = true;
    if (m_mode.phaseMode == PhaseNone || m_mode.phaseMode == PhaseToneBurst) {
        m_button = FaxButton::Auto;
        clearPicture();
        begin(from);
        announce();
        return;
    }
    // Phasing lines the tracker already follows are kept; otherwise they are looked for from
    // the end of the start signal, wherever reading has got to.
    if (m_pulses.empty()) {
        m_next = from;
        m_aligned = false;
        m_misses = 0;
    }
    m_state = ReceptionState::Phasing;
    m_seenState = m_state;
    m_display.slantButtonEnabled(false);
    if (m_host.scheduleEventRunning())
        m_host.schedulePhasingStarted();
    m_timer2Ms = kPhasingTimeoutMs;
    showStatus();
    announce();
}

void EnhancedFaxReceiver::announce()
{
    m_display.findingsChanged(m_findings);
}

void EnhancedFaxReceiver::step()
{
    const bool burst = m_mode.phaseMode == PhaseToneBurst;
    const bool pulses = m_mode.phaseMode == PhaseNormal || m_mode.phaseMode == PhaseInverted;
    switch (m_state) {
    case ReceptionState::Waiting:
        if (m_button != FaxButton::Auto)
            break;
        if (burst)
            syncWaiting();
        else if (pulses && m_mode.startStopMode == StartStopTone)
            trackPhasing();
        break;
    case ReceptionState::WaitPhase:
    case ReceptionState::Phasing:
    case ReceptionState::WaitPhaseEnd:
        if (pulses)
            trackPhasing();
        break;
    case ReceptionState::CheckHeader:
        stateCheckHeader();
        break;
    case ReceptionState::Running: {
        if (!m_startedHere) {
            // Started by the Start button: the slant can only come from the picture.
            m_startedHere = true;
            m_findings = {};
            m_findings.start = FaxStartConvention::Button;
            m_pictureFirstLine = 0;
            announce();
        }
        if (burst && m_model.points > 0)
            syncRunning();
        for (int rendered = 0; rendered < 10; ++rendered) {
            if (double(elapsedE4()) < m_samplesPerLine * 10000.0)
                return;
            if (!m_findings.phaseLocked)
                measurePictureSlant();
            else if (!burst)
                refinePeriodOnPicture();
            renderLine();
            m_lineStart = ringPosition(m_lineStart + m_samplesPerLine);
            m_absLineStart += m_samplesPerLine;
            if (m_lineCount >= m_mode.maxLines || m_event == 3) {
                endPicture();
                return;
            }
        }
        break;
    }
    }
}

EnhancedFaxReceiver::Look EnhancedFaxReceiver::examine(std::int64_t from, std::int64_t length) const
{
    const auto box = std::max<std::int64_t>(8, std::llround(0.05 * double(length)));
    // Box sums of pulse-coloured items; the window may run a box beyond the line.
    std::int64_t sum = 0, best = -1, bestAt = from, total = 0;
    for (std::int64_t i = from; i < from + box; ++i)
        sum += pulseBright(m_ring.at(i)) ? 1 : 0;
    for (std::int64_t j = from; j < from + length; ++j) {
        if (sum > best) {
            best = sum;
            bestAt = j;
        }
        const bool in = pulseBright(m_ring.at(j));
        total += in ? 1 : 0;
        sum += (pulseBright(m_ring.at(j + box)) ? 1 : 0) - (in ? 1 : 0);
    }
    // The pulse: its items around the best box; their mean place is its centre.
    std::int64_t count = 0;
    double place = 0;
    for (std::int64_t i = bestAt - box / 2; i < bestAt + box + box / 2; ++i)
        if (pulseBright(m_ring.at(i))) {
            ++count;
            place += double(i - bestAt);
        }
    Look look;
    if (count == 0)
        return look;
    look.centre = double(bestAt) + place / double(count);
    const double width = double(count) / double(length);
    const double outside = double(std::max<std::int64_t>(total - count, 0)) / double(length - 2 * box);
    look.phasing = width >= 0.02 && width <= 0.15 && outside <= 0.2;
    return look;
}

EnhancedFaxReceiver::Fit EnhancedFaxReceiver::fit(const std::vector<Pulse>& points) const
{
    // Least squares, once more without the pulses a fade or a crash moved.
    Fit f;
    auto solve = [&](auto&& take) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Pulse& p : points)
            if (take(p)) {
                const double x = double(p.line), y = p.centre - points.front().centre;
                n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
            }
        const double det = n * sxx - sx * sx;
        if (n < 2 || det <= 0)
            return false;
        f.period = (n * sxy - sx * sy) / det;
        f.a = points.front().centre + (sy - f.period * sx) / n;
        f.points = static_cast<int>(n);
        return true;
    };
    if (points.size() < 2 || !solve([](const Pulse&) { return true; }))
        return {};
    if (points.size() >= 4) {
        const Fit all = f;
        if (!solve([&](const Pulse& p) { return std::fabs(p.centre - (all.a + all.period * double(p.line))) < 8.0; }))
            f = all;
    }
    return f;
}

EnhancedFaxReceiver::Fit EnhancedFaxReceiver::medianFit(const std::vector<Pulse>& points) const
{
    // The median of the slopes between every two points, and the median place: syncs that the
    // picture beside them moved do not tilt it.
    Fit f;
    if (points.size() < 2)
        return f;
    std::vector<double> slopes;
    slopes.reserve(points.size() * (points.size() - 1) / 2);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (points[j].line != points[i].line)
                slopes.push_back((points[j].centre - points[i].centre) / double(points[j].line - points[i].line));
    if (slopes.empty())
        return f;
    std::nth_element(slopes.begin(), slopes.begin() + std::ptrdiff_t(slopes.size() / 2), slopes.end());
    f.period = slopes[slopes.size() / 2];
    std::vector<double> places;
    places.reserve(points.size());
    for (const Pulse& p : points)
        places.push_back(p.centre - points.front().centre - f.period * double(p.line));
    std::nth_element(places.begin(), places.begin() + std::ptrdiff_t(places.size() / 2), places.end());
    f.a = points.front().centre + places[places.size() / 2];
    f.points = static_cast<int>(points.size());
    return f;
}

void EnhancedFaxReceiver::trackPhasing()
{
    const double nominal = nominalLine();
    const auto length = std::llround(nominal);
    const auto box = std::max<std::int64_t>(8, std::llround(0.05 * nominal));
    // After a pause (Stop, a save) look again from items the ring still holds.
    if (m_aligned ? m_pulses.back().centre < double(m_abs - kRingSize / 2) : m_next < m_abs - kRingSize / 2) {
        m_aligned = false;
        m_pulses.clear();
        m_misses = 0;
        m_next = m_abs - length;
    }
    for (;;) {
        std::int64_t from = m_next;
        double predicted = 0;
        if (m_aligned) {
            if (m_pulses.size() >= 3) {
                const Fit f = fit(m_pulses);
                predicted = f.a + f.period * double(m_lineIndex);
            } else {
                predicted = m_pulses.back().centre + nominal * double(m_lineIndex - m_pulses.back().line);
            }
            from = std::llround(predicted - nominal / 2.0);
        }
        if (m_abs < from + length + 2 * box)
            return;
        const Look look = examine(from, length);
        if (!m_aligned) {
            m_next = from + length;
            if (look.phasing) {
                m_aligned = true;
                m_pulses = {{0, look.centre}};
                m_lineIndex = 1;
                m_misses = 0;
            }
            continue;
        }
        if (look.phasing && std::fabs(look.centre - predicted) < 0.05 * nominal) {
            m_pulses.push_back({m_lineIndex, look.centre});
            m_misses = 0;
        } else {
            ++m_misses;
        }
        ++m_lineIndex;
        const bool waiting = m_state == ReceptionState::Waiting;
        if (m_misses >= kPhasingMisses) {
            if (!waiting && int(m_pulses.size()) >= kPhasingEnough) {
                finishPhasing(m_lineIndex - m_misses);
                return;
            }
            m_aligned = false;
            m_pulses.clear();
            m_next = from + length;
            continue;
        }
        if (waiting && m_misses == 0 && int(m_pulses.size()) >= kPhasingStartsAlone)
            startEvent(Tone::None, FaxStartConvention::PhasingLines, std::llround(m_pulses.front().centre));
    }
}

void EnhancedFaxReceiver::finishPhasing(std::int64_t firstPictureLine)
{
    const double nominal = nominalLine();
    Fit f = fit(m_pulses);
    // A period far from the drum speed's is a wrong fit, not a sound card.
    const bool measured = f.points >= kPhasingEnough && std::fabs(f.period / nominal - 1.0) < 0.01;
    if (!measured) {
        f.period = nominal;
        f.a = m_pulses.back().centre - nominal * double(m_pulses.back().line);
    }
    m_samplesPerLine = f.period;
    m_samplesPerPixel = f.period / std::max<std::int32_t>(m_mode.pixelsPerLine, 1);
    m_findings.phaseLocked = true;
    m_findings.phaseLines = static_cast<int>(m_pulses.size());
    if (measured)
        m_findings.rateError = f.period / nominal - 1.0;
    // The pulse is centred on the line start.
    m_lineStart = ringPosition(f.a + f.period * double(firstPictureLine));
    m_phasingPeriod = f.period;
    m_pulses.clear();
    m_aligned = false;
    m_longProfiles.clear();
    m_periodSamples.clear();
    m_absLineStart = 0;
    m_timer2Ms = 0;
    m_display.scrollToStartEdge();
    clearPicture();
    m_state = ReceptionState::CheckHeader;
    m_seenState = m_state;
    m_display.slantButtonEnabled(false);
    showStatus();
    m_host.loadPalette(m_mode.palette.str() + ".pal");
    announce();
    stateCheckHeader();
}

void EnhancedFaxReceiver::begin(std::int64_t lineStart)
{
    m_lineStart = ringPosition(double(lineStart));
    m_pictureFirstLine = 0;
    beginRunning();
    m_seenState = m_state;
}

void EnhancedFaxReceiver::syncWaiting()
{
    const double line = m_samplesPerLine;
    // The newest chain of syncs a line apart, followed back as far as the ring holds them.
    std::vector<std::int64_t> chain;
    for (auto it = m_syncs.rbegin(); it != m_syncs.rend(); ++it) {
        if (*it < m_waitSince)
            break;
        if (chain.empty()) {
            chain.push_back(*it);
            continue;
        }
        const double d = double(chain.back() - *it);
        const double k = std::round(d / line);
        if (k >= 1 && k <= 3 && std::fabs(d - k * line) < kSyncTolerance)
            chain.push_back(*it);
        else if (d > 3 * line + kSyncTolerance)
            break;
    }
    if (chain.size() < 3 || double(chain.front() - chain.back()) < 2 * line - 2 * kSyncTolerance)
        return;
    const std::int64_t first = chain.back();
    startEvent(Tone::None, FaxStartConvention::SyncA, first);
    m_model.a = double(first);
    m_model.period = line;
    m_model.points = static_cast<int>(chain.size());
    m_lastSync = chain.front();
    m_findings.phaseLocked = true;
    m_findings.phaseLines = m_model.points;
    syncRunning();
    announce();
}

void EnhancedFaxReceiver::syncRunning()
{
    const double nominal = nominalLine();
    std::vector<Pulse> points;
    for (const std::int64_t s : m_syncs) {
        if (double(s) < m_model.a - kSyncTolerance)
            continue;
        const double k = std::round((double(s) - m_model.a) / m_model.period);
        if (std::fabs(double(s) - (m_model.a + k * m_model.period)) < kSyncTolerance)
            points.push_back({static_cast<std::int64_t>(k), double(s)});
    }
    if (!points.empty())
        m_lastSync = std::max(m_lastSync, static_cast<std::int64_t>(points.back().centre));
    if (double(m_abs - m_lastSync) > kSyncLostLines * m_model.period &&
        !(m_host.scheduleEventRunning() && m_host.scheduleAptOff()))
        m_event = 3;
    if (points.size() < 8 || points.back().line - points.front().line < 16)
        return;
    Fit f = medianFit(points);
    if (f.points < 8 || std::fabs(f.period / nominal - 1.0) >= 0.01)
        return;
    m_model.a = f.a;
    m_model.period = f.period;
    m_model.points = f.points;
    m_findings.phaseLines = f.points;
    m_findings.rateError = f.period / nominal - 1.0;
    m_samplesPerLine = f.period;
    m_samplesPerPixel = f.period / std::max<std::int32_t>(m_mode.pixelsPerLine, 1);
    // The next line to render starts where the syncs say.
    const int linesPerRow = m_iocHalving ? 2 : 1;
    m_lineStart = ringPosition(m_model.a + m_model.period * double(m_lineCount / linesPerRow));
    announce();
}

std::vector<float> EnhancedFaxReceiver::lineProfile() const
{
    // The grey of the line about to be rendered, items paired into bins, around its mean.
    const auto bins = static_cast<std::size_t>(m_samplesPerLine / kSlantBin);
    std::vector<float> profile(bins);
    double mean = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        int s = 0;
        for (int k = 0; k < kSlantBin; ++k)
            s += m_tables.grey(m_ring.at(std::int64_t(m_lineStart) + std::int64_t(b) * kSlantBin + k));
        profile[b] = float(s);
        mean += s;
    }
    mean /= double(std::max<std::size_t>(bins, 1));
    for (float& v : profile)
        v -= float(mean);
    return profile;
}

std::optional<double> EnhancedFaxReceiver::profileLag(const std::vector<float>& now, const std::vector<float>& before,
                                                      int maxLag)
{
    // How many items the structure of `before` moved to the right in `now`, when the two lines
    // have clear vertical structure in common.
    const std::size_t bins = std::min(now.size(), before.size());
    if (bins < 4 * kSlantLags)
        return {};
    std::array<double, 2 * kSlantLags + 1> c{};
    double e0 = 0, e1 = 0;
    for (std::size_t x = kSlantLags; x + kSlantLags < bins; ++x) {
        e0 += double(before[x]) * before[x];
        e1 += double(now[x]) * now[x];
    }
    for (int lag = -kSlantLags; lag <= kSlantLags; ++lag) {
        double s = 0;
        for (std::size_t x = kSlantLags; x + kSlantLags < bins; ++x)
            s += double(now[x + std::size_t(lag + kSlantLags) - kSlantLags]) * before[x];
        c[std::size_t(lag + kSlantLags)] = s;
    }
    // A peak at the edge of the lags allowed is no peak: the structure moved further, or
    // repeats itself (a grid) and the neighbouring line matched.
    maxLag = std::clamp(maxLag, 1, kSlantLags - 1);
    const auto peak = std::max_element(c.begin() + (kSlantLags - maxLag), c.end() - (kSlantLags - maxLag));
    const auto i = peak - c.begin();
    if (i == kSlantLags - maxLag || i == kSlantLags + maxLag)
        return {};
    if (e0 <= 0 || e1 <= 0 || *peak / std::sqrt(e0 * e1) < 0.5)
        return {};
    const double l = c[std::size_t(i - 1)], r = c[std::size_t(i + 1)];
    const double den = l - 2 * *peak + r;
    const double frac = den < 0 ? 0.5 * (l - r) / den : 0.0;
    return (double(i - kSlantLags) + frac) * kSlantBin;
}

void EnhancedFaxReceiver::setLinePeriod(double period, bool fromPicture)
{
    m_samplesPerLine = period;
    m_samplesPerPixel = period / std::max<std::int32_t>(m_mode.pixelsPerLine, 1);
    m_findings.rateError = period / nominalLine() - 1.0;
    m_findings.slantFromPicture = fromPicture;
    announce();
}

void EnhancedFaxReceiver::measurePictureSlant()
{
    if (static_cast<std::size_t>(m_samplesPerLine / kSlantBin) < 4 * kSlantLags)
        return;
    m_profiles.push_back(lineProfile());
    if (m_profiles.size() <= kSlantGap)
        return;
    const auto lag = profileLag(m_profiles.back(), m_profiles[m_profiles.size() - 1 - kSlantGap], kSlantLags - 1);
    m_profiles.erase(m_profiles.begin());
    if (!lag)
        return;
    m_driftSamples.push_back(*lag / kSlantGap);
    if (m_driftSamples.size() < kSlantSamples)
        return;
    std::nth_element(m_driftSamples.begin(), m_driftSamples.begin() + kSlantSamples / 2, m_driftSamples.end());
    const double drift = m_driftSamples[kSlantSamples / 2];
    m_driftSamples.clear();
    m_profiles.clear();
    const double nominal = nominalLine();
    if (std::fabs(m_samplesPerLine + drift - nominal) > 0.01 * nominal)
        return;
    setLinePeriod(m_samplesPerLine + drift, true);
}

void EnhancedFaxReceiver::refinePeriodOnPicture()
{
    // Phasing pulses on a fading path jump between the paths' delays for seconds at a time, and
    // a fit through 20 of them leaves a period error that slants a long chart. Lines far apart
    // tell the period much better: whatever the period in use was, the same vertical structure
    // n lines later says how long n lines really were.
    if (m_phasingPeriod <= 0 || static_cast<std::size_t>(m_samplesPerLine / kSlantBin) < 4 * kSlantLags)
        return;
    const std::int64_t line = m_longProfiles.empty() ? 0 : m_longProfiles.back().line + 1;
    m_longProfiles.push_back({lineProfile(), m_absLineStart, line});
    if (m_longProfiles.size() > kLongGap)
        m_longProfiles.pop_front();
    const LineProfile& before = m_longProfiles.front();
    const LineProfile& now = m_longProfiles.back();
    if (now.line - before.line < kLongMinGap)
        return;
    // The phasing's period is close: lags beyond kRefinePpm over the gap are another line's.
    const double gap = double(now.line - before.line);
    const int maxLag = static_cast<int>(std::ceil(m_phasingPeriod * kRefinePpm * 1e-6 * gap / kSlantBin)) + 2;
    const auto lag = profileLag(now.profile, before.profile, maxLag);
    if (!lag)
        return;
    m_periodSamples.push_back((now.start - before.start + *lag) / gap);
    if (m_periodSamples.size() < kLongSamples || m_periodSamples.size() % kLongEvery != 0)
        return;
    std::vector<double> recent(m_periodSamples.end() - std::ptrdiff_t(kLongSamples), m_periodSamples.end());
    std::nth_element(recent.begin(), recent.begin() + kLongSamples / 2, recent.end());
    const double period = recent[kLongSamples / 2];
    if (std::fabs(period / m_phasingPeriod - 1.0) > kRefinePpm * 1e-6)
        return;
    setLinePeriod(period, true);
}

std::unique_ptr<FaxReceiver> makeFaxReceiver(bool enhanced, SampleRing& ring, LevelHistogram& histogram,
                                             FaxReceiverHost& host, EventLog& log, FaxDisplaySink* display)
{
    if (enhanced)
        return std::make_unique<EnhancedFaxReceiver>(ring, histogram, host, log, display);
    return std::make_unique<FaxReceiver>(ring, histogram, host, log, display);
}

} // namespace tellur::fax
