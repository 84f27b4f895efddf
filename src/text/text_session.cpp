/*
 * Runs one receive session around a TextStation and sends every tuning change through apply, which
 * writes the tuning as PTC-II commands or to the soundcard demodulator and then resets the
 * station's decoders for the row. The expected order is open, selectRow, repeated ticks, then
 * close, and suspend and resume bracket a configuration change. close acts once, guarded by
 * m_opened and m_closed. Each tick follows any recognised speed, decodes the ring, consumes and
 * perhaps shows text, then watches the serial device or polls the modem.
 */
#include "text/text_session.h"

#include "core/event_log.h"
#include "core/operating_mode.h"
#include "core/station_config.h"
#include "signal/demodulators.h"
#include "signal/receive_devices.h"
#include "signal/serial_watchdog.h"
#include "text/text_window_model.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tellur::text {

namespace {
constexpr int kWatchdogTicks = signal::kWatchdogRtty;
constexpr std::uint8_t kPtcStatusRequest = 0x1E;
} // namespace

RttyTuning RttyTuning::of(const RttyModeRecord& row)
{
    return {row.type,  std::string(row.ptcType.view()), row.centerHz, row.reverse != 0, row.afc != 0, row.shiftHz,
            row.baudE4};
}

std::size_t openingTextRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                           const std::optional<std::string>& switchS)
{
    // A running event's sub-mode wins only when it is a valid row index; otherwise switch S is
    // tried.
    if (event && event->subMode < kRttyModeRows)
        return event->subMode;
    if (switchS) {
        int v = -1;
        const char* end = switchS->data() + switchS->size();
        // Switch S must be a whole decimal number in range: "3" gives row 3, while "3x" or "-1"
        // fall through to the stored row.
        const auto [p, ec] = std::from_chars(switchS->data(), end, v);
        if (ec == std::errc() && p == end && v >= 0 && v < int(kRttyModeRows))
            return std::size_t(v);
    }
    return storedTextRow(config);
}

TextSession::TextSession(StationConfig& config, TextStationSettings settings, signal::ReceiveDevices& devices,
                         const WallClock& clock, EventLog& log, TextSessionListener& listener,
                         const std::optional<RunningEvent>* event)
    : m_config(config), m_devices(devices), m_clock(clock), m_log(log), m_listener(listener), m_event(event),
      m_station(std::move(settings), static_cast<TextStationListener&>(*this))
{
}

TextSession::~TextSession()
{
    // Closing from the destructor means a session dropped without close still saves, resets the
    // modem and logs the end; close returns at once if it already ran or open never did.
    close();
}

DayTime TextSession::now() const
{
    return stationTimeDays(m_clock, m_config.useLocalTime());
}

std::string TextSession::open(std::size_t row)
{
    m_opened = true;
    m_devices.runPtcCommandFile("PTCRTTYINI.INI");
    m_log.action("begin RTTY reception");
    // When switchReceiveMode reports true, the station starts reading the ring at index 0 again.
    switchMode(ModeRtty85);
    m_row = row;
    return m_station.open(now());
}

void TextSession::suspend()
{
    // Only a session that is open and not yet closed turns reception off; resume checks the same
    // condition.
    if (m_opened && !m_closed)
        switchMode(ModeOff);
}

std::string TextSession::resume(TextStationSettings settings)
{
    if (!m_opened || m_closed)
        return {};
    std::string error = m_station.applySettings(std::move(settings), now());
    // The modem's mode is switched as at opening; the soundcard's follows the tuning.
    if (ptc())
        switchMode(ModeRtty85);
    // Reapplying the tuning also calls the station's applyMode, which is when the new sample rate
    // and enhanced setting reach the receiver.
    apply(m_tuning);
    return error;
}

void TextSession::selectRow(std::size_t row)
{
    m_row = row;
    // Stored as the current row, so storedTextRow returns it next time while it is in range.
    setCurrentRttyModeRow(m_config, std::int8_t(row));
    std::error_code ec;
    std::filesystem::create_directories(m_station.settings().textFolder, ec);
    apply(RttyTuning::of(readRttyModeRow(m_config, row)));
    // The scheduled save at closing uses this time as the reference for the file name.
    m_templateTime = now();
}

void TextSession::switchMode(int mode)
{
    if (signal::switchReceiveMode(m_devices, mode))
        m_station.resetRingPosition();
}

void TextSession::apply(const RttyTuning& tuning)
{
    m_tuning = tuning;
    // The stored row supplies the other fields, while type and speed come from the tuning, so the
    // window's controls override the row.
    RttyModeRecord row = readRttyModeRow(m_config, m_row);
    row.type = tuning.type;
    row.baudE4 = tuning.baudE4;
    if (ptc()) {
        // The PTC-II takes whole baud: baudE4 454500 is 45.45 Bd and rounds to 45.
        m_devices.ptcCommands(ptcApplyModeCommands(tuning.type, tuning.ptcType, tuning.centerHz, tuning.reverse,
                                                   tuning.shiftHz, int(std::lround(double(tuning.baudE4) / 10000.0))));
        // On the PTC-II path the demodulator is not touched, but the decoders, the framing and the
        // PTC status are still reset.
        m_station.applyMode(row);
        return;
    }
    m_station.applyMode(row);
    signal::SoundcardDemodulator* demod = m_devices.demodulator();
    if (!demod)
        return;
    // The enhanced decoders read the enhanced routine's soft items: both follow the one setting.
    demod->setEnhanced(m_station.settings().enhanced);
    // The operating mode follows type and shift; a mode change resets the ring read position
    // before the demodulator is tuned.
    switchMode(operatingModeFor(tuning.type, tuning.shiftHz, m_devices.operatingMode()));
    signal::tuneDemodulator(m_devices, {tuning.centerHz, double(tuning.baudE4) / 10000.0, tuning.reverse, tuning.afc});
    // Clearing the followed speed makes the next tick apply a recognised speed even if it equals
    // the one followed before.
    m_followedBaudE2 = 0;
    // Recognition runs only when requested, with enhanced reception, on a Baudot row.
    demod->controls().setRecogniseRow(m_recognise && m_station.settings().enhanced && tuning.type == RttyBaudot);
}

void TextSession::setRecogniseRow(bool on)
{
    // Repeating the current setting does nothing; a change reapplies the tuning, which switches
    // recognition in the demodulator.
    if (on == m_recognise)
        return;
    m_recognise = on;
    if (!ptc())
        apply(m_tuning);
}

std::optional<std::pair<int, int>> TextSession::foundRow() const
{
    if (!m_recognise || ptc() || !m_devices.demodulator())
        return std::nullopt;
    const auto found = m_devices.demodulator()->controls().foundRow();
    // A speed of zero or less means nothing has been recognised yet.
    if (found.baudE2 <= 0)
        return std::nullopt;
    return std::pair{found.baudE2, found.shiftHz};
}

// The decoder's timing follows the speed recognised, before it reads the items made at that speed.
void TextSession::followFoundRow()
{
    const auto found = foundRow();
    // Only a new speed is applied, so the decoders are not reset on every tick while it stays the
    // same.
    if (!found || found->first == m_followedBaudE2)
        return;
    m_followedBaudE2 = found->first;
    RttyModeRecord row = readRttyModeRow(m_config, m_row);
    row.type = m_tuning.type;
    // Baud x 100 to baud x 10000: 4545 becomes 454500.
    row.baudE4 = std::int64_t{found->first} * 100;
    m_station.applyMode(row);
}

void TextSession::setReverse(bool on)
{
    m_tuning.reverse = on;
    if (ptc())
        m_devices.ptcCommands({ptcReverseCommand(m_tuning.type, on)});
    else if (signal::SoundcardDemodulator* demod = m_devices.demodulator())
        demod->setInvert(on);
}

void TextSession::setAfc(bool on)
{
    m_tuning.afc = on;
    // AFC goes only to the soundcard demodulator; with the PTC-II only the stored tuning changes.
    if (signal::SoundcardDemodulator* demod = m_devices.demodulator())
        demod->setAfc(on);
}

void TextSession::tick(Display display)
{
    if (m_closed)
        return;
    const DayTime t = now();
    followFoundRow();
    m_station.decode(m_devices.ring(), t);
    // Pause skips consume, so characters wait in the receiver unframed until a later tick that is
    // not paused.
    if (display != Display::Pause) {
        m_station.consume(t);
        if (display == Display::Show) {
            // Hold frames the characters but lets the display queue grow until a Show tick flushes
            // it.
            const std::string shown = m_station.flushDisplay();
            if (!shown.empty()) {
                m_shownCharacters += std::int64_t(shown.size());
                m_listener.textShown(shown);
            }
        }
    }
    if (!ptc()) {
        watchSerialDevice();
        return;
    }
    // Any status byte from the modem since the last tick clears the serial watchdog count.
    if (m_station.takePtcStatusSeen())
        m_devices.serialWatchdog() = 0;
    // The counter must exceed 41, so a status request goes out on every 42nd tick.
    if (++m_statusTicks > kStatusRequestTicks) {
        m_statusTicks = 0;
        m_devices.writeSerialByte(kPtcStatusRequest);
    }
    watchdog();
}

bool TextSession::watchSerialDevice()
{
    // A serial device that vanished is set up again when it is back.
    if (m_closed || !m_devices.watchSerialDevice(ModeRtty85))
        return false;
    // A device that returned is given the watchdog's restart value and the current tuning again.
    m_devices.serialWatchdog() = signal::kWatchdogRestart;
    if (!m_closed)
        apply(m_tuning);
    return true;
}

void TextSession::watchdog()
{
    if (watchSerialDevice())
        return;
    // A modem that has stopped talking is switched off and on and programmed again. The switch
    // serves window messages meanwhile, which may close the session.
    if (m_closed || !signal::watchdogTick(m_devices.serialWatchdog(), kWatchdogTicks))
        return;
    m_log.action("+++watchdog alert (RTTY)");
    m_devices.serialWatchdog() = signal::kWatchdogRestart;
    m_devices.setOperatingMode(ModeOff);
    // Each mode change is followed by a check, since either switch may end the session.
    if (m_closed)
        return;
    m_devices.setOperatingMode(ModeRtty85);
    if (m_closed)
        return;
    apply(m_tuning);
}

void TextSession::keepText()
{
    // What a Baudot row received during a scheduled event is kept when the event ends.
    if (!m_event || !*m_event)
        return;
    // Only Baudot rows yield a job; the row is read at closing, and the template time set at row
    // selection is the reference.
    const auto job =
        scheduledSaveJob(m_config, m_station, readRttyModeRow(m_config, m_row), (*m_event)->fileName, m_templateTime);
    if (!job)
        return;
    const auto file = saveTextPruned(job->target.folder, job->target.fileName, job->lines, job->maxFiles);
    // A failed save still reports the intended path to the listener, with false.
    m_listener.textKept(file.value_or(job->target.folder / job->target.fileName), file.has_value());
}

ReceiveFindings TextSession::findings() const
{
    ReceiveFindings f;
    f.text = true;
    f.characters = m_shownCharacters;
    f.messages = m_framedMessages;
    return f;
}

void TextSession::close()
{
    if (m_closed || !m_opened)
        return;
    m_closed = true;
    const DayTime t = now();
    // The pane is saved before the modem is reset and the station closes its capture file.
    keepText();
    if (ptc() && m_devices.serialPortOpen())
        m_devices.ptcCommands({"TO 2", "TR 0", "Space 1200", "Mark 1400", "LFIgnore 1"});
    switchMode(ModeOff);
    m_station.close(t, &m_log);
    m_devices.runPtcCommandFile("PTCRTTYdeINI.INI");
    m_log.action("end RTTY reception");
}

void TextSession::messageFramed(const FramedMessage& message, int quality, bool stored)
{
    // A message the store refused is still in the pane and the capture file; the log says so.
    if (const auto lost = m_station.takeLostMessagesReport())
        m_log.action("+++" + *lost);
    ++m_framedMessages;
    m_listener.messageFramed(message, quality, stored);
}

} // namespace tellur::text
