/*
 * Runs a FAX receive session and picks the row it opens with; one FaxSession wraps one FaxStation
 * and the receive devices. open runs the PTC-II start file and logs. selectRow and resume switch
 * the demodulator before they hand the row or settings to the station. tick checks the serial
 * interface and then ticks the station. close switches the operating mode off, ends a picture
 * still under way as Stop does, waits for its save and runs the closing file. Nothing in suspend,
 * resume or close acts until open has run.
 */
#include "fax/fax_session.h"

#include "core/operating_mode.h"
#include "settings/fax_mode_table.h"
#include "signal/demodulators.h"
#include "signal/receive_devices.h"
#include "signal/transmit_session.h"

#include <charconv>
#include <system_error>

namespace tellur::fax {

std::size_t openingFaxRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                          const std::optional<std::string>& switchS)
{
    // The stored row is the fallback. A running event overrides switch S, and switch S overrides
    // the stored row.
    std::size_t row = currentFaxModeRow(config);
    if (event) {
        row = event->subMode;
    } else if (switchS) {
        int v = -1;
        const char* end = switchS->data() + switchS->size();
        // Switch S counts only when it is a whole decimal number. "2x" fails the p == end test and
        // keeps the stored row. A negative value becomes kFaxModeRows, so the range check below
        // turns it into row 0.
        const auto [p, ec] = std::from_chars(switchS->data(), end, v);
        if (ec == std::errc() && p == end)
            row = v >= 0 ? std::size_t(v) : kFaxModeRows;
    }
    // This check also catches an event's subMode, which is taken above without a bound.
    return row < kFaxModeRows ? row : 0;
}

FaxSession::FaxSession(const StationConfig& config, const std::filesystem::path& stationFolder,
                       signal::ReceiveDevices& devices, const WallClock& clock, EventLog& log, FaxStationSink& sink,
                       FaxStationServices services, std::optional<RunningEvent> event,
                       std::function<void(double)> setEventEnd)
    : m_config(config), m_devices(devices), m_log(log), m_event(std::move(event)), m_setEventEnd(setEventEnd),
      m_station(devices.ring(), devices.histogram(), config, stationFolder, clock, log, sink, services),
      m_mode(devices.operatingMode())
{
    // The station gets a copy of the event. The initializer already copied setEventEnd into
    // m_setEventEnd, so moving the parameter here still leaves endEvent a callback.
    m_station.setScheduledEvent(m_event, std::move(setEventEnd));
}

void FaxSession::endEvent()
{
    // Passes 0 as the end, as FaxStation::scheduleEnd does.
    if (m_event && m_setEventEnd)
        m_setEventEnd(0);
}

FaxSession::~FaxSession()
{
    close();
}

void FaxSession::open()
{
    // Marks the session opened so that suspend, resume and close act; the destructor's close does
    // nothing on a session never opened.
    m_opened = true;
    m_devices.runPtcCommandFile("PTCFAXINI.INI");
    m_log.action("begin FAX reception");
}

void FaxSession::selectRow(const FaxModeRecord& mode, FaxInput input)
{
    // The enhanced receiver reads the plain audio tones that the enhanced FM routine marks.
    if (auto* demod = m_devices.demodulator())
        demod->setEnhanced(m_station.enhancedFor(input));
    signal::switchReceiveMode(m_devices, mode.demodulator);
    // The watchdog and operatingMode read m_mode, so it follows the demodulator just switched to.
    m_mode = mode.demodulator;
    m_ptc = input.ptc;
    // The soundcard's AM routines deliver 14-bit items: the flag follows the demodulator switched to.
    input.fourteenBit = m_devices.fourteenBitItems();
    m_station.selectMode(mode, input);
}

void FaxSession::applySettings(FaxInput input)
{
    m_ptc = input.ptc;
    input.fourteenBit = m_devices.fourteenBitItems();
    m_station.applySettings(input);
}

void FaxSession::suspend()
{
    if (m_opened && !m_closed)
        signal::switchReceiveMode(m_devices, ModeOff);
}

bool FaxSession::resume(const FaxModeRecord& mode, FaxInput input)
{
    // True when there is nothing to resume, so the driver does not select the row again.
    if (!m_opened || m_closed)
        return true;
    // A receiver is enhanced when it has findings. When the input now asks for the other kind, the
    // driver must call selectRow, which builds a new receiver.
    if (m_station.enhancedFor(input) != (m_station.receiver().findings() != nullptr))
        return false;
    if (auto* demod = m_devices.demodulator())
        demod->setEnhanced(m_station.enhancedFor(input));
    signal::switchReceiveMode(m_devices, mode.demodulator);
    m_ptc = input.ptc;
    // Takes the 14-bit flag after the switch above, as selectRow does.
    applySettings(input);
    return true;
}

bool FaxSession::startEventReception()
{
    // Transmit entries and receive entries with APT on are left alone here.
    if (!m_event || m_event->transmit || !m_event->aptOff)
        return false;
    m_station.receiver().setButton(FaxButton::Start);
    m_station.startButton();
    return true;
}

FaxEventStart FaxSession::startEvent(std::string_view lastSavedPicture)
{
    if (!m_event)
        return {};
    if (!m_event->transmit)
        return {startEventReception() ? FaxEventStart::Kind::Reception : FaxEventStart::Kind::None, {}};
    std::string file = signal::eventTransmitFile(m_event->fileName, lastSavedPicture, m_log);
    if (file.empty()) {
        // An entry with nothing to send ends the event at once, and the caller gets Kind::None.
        endEvent();
        return {};
    }
    return {FaxEventStart::Kind::Transmission, std::move(file)};
}

std::string FaxTransmitPlan::refusalText() const
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::NoCallSign:
        return signal::kMissingCallSignText;
    case Refusal::TooTall:
        return "The picture is too tall for this FAX mode (" + std::to_string(lines) + " lines, at most " +
               std::to_string(kMaxTransmitLines) + ").";
    }
    return {};
}

FaxTransmitPlan FaxSession::planTransmission(const storage::TDI8Bitmap& picture, bool ptc, TextMaskRenderer* text) const
{
    FaxTransmitPlan plan;
    // The settings follow the receiver's current mode and drum speed, so the picture goes out in
    // the row being received.
    plan.settings = faxTransmitSettings(m_config, m_station.receiver().mode(), m_station.receiver().lpm(), ptc);
    // A refused call sign leaves the plan without a transmitter and with lines at 0.
    if (!signal::callSignUsable(plan.settings.callSign)) {
        plan.refusal = FaxTransmitPlan::Refusal::NoCallSign;
        return plan;
    }
    // The transmitter is built to count the scaled lines. When the picture is too tall, the
    // transmitter is dropped but lines stays set for refusalText.
    plan.tx = std::make_unique<FaxTransmitter>(plan.settings, picture, text);
    plan.lines = plan.tx->pictureLines();
    if (plan.lines > kMaxTransmitLines) {
        plan.refusal = FaxTransmitPlan::Refusal::TooTall;
        plan.tx.reset();
    }
    return plan;
}

void FaxSession::watchdog()
{
    signal::pictureModeWatchdog(m_devices, m_log, m_mode, m_ptc, m_closed, "FAX");
}

void FaxSession::tick()
{
    // After close, ticks do nothing.
    if (m_closed)
        return;
    watchdog();
    m_station.tick();
}

ReceiveFindings FaxSession::findings() const
{
    ReceiveFindings f;
    f.pictures = m_station.picturesSaved();
    f.lastPicture = m_station.lastSavedFile().string();
    // The session is busy while a save runs or while the receiver is not waiting.
    f.busy = m_station.saving() || m_station.receiver().state() != ReceptionState::Waiting;
    return f;
}

void FaxSession::close(const std::function<bool()>& keep)
{
    // Runs once. The destructor calls it, so an opened session always runs its closing file.
    if (m_closed || !m_opened)
        return;
    m_closed = true;
    signal::switchReceiveMode(m_devices, ModeOff);
    m_mode = ModeOff;
    // A picture still growing is ended as Stop ends it, so it is saved when saving is on.
    m_station.waitForSave();
    if (m_station.receiver().state() != ReceptionState::Waiting) {
        m_station.receiver().setButton(FaxButton::Stop);
        // keep is asked only when the station would ask. With no keep, the picture is saved.
        // During an event stopButton keeps the picture as the entry says, whatever save is.
        const bool asks = m_station.stopAsksToSave();
        m_station.stopButton(asks && (!keep || keep()));
    }
    // The save that Stop may have started finishes before the closing file runs and the session
    // ends.
    m_station.waitForSave();
    m_devices.runPtcCommandFile("PTCFAXDeINI.INI");
    m_log.action("end FAX reception");
}

} // namespace tellur::fax
