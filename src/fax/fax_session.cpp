#include "fax/fax_session.h"

#include "core/operating_mode.h"
#include "settings/fax_mode_table.h"
#include "signal/receive_devices.h"

#include <charconv>
#include <system_error>

namespace tellur::fax {

std::size_t openingFaxRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                          const std::optional<std::string>& switchS)
{
    std::size_t row = currentFaxModeRow(config);
    if (event) {
        row = event->subMode;
    } else if (switchS) {
        int v = -1;
        const char* end = switchS->data() + switchS->size();
        const auto [p, ec] = std::from_chars(switchS->data(), end, v);
        if (ec == std::errc() && p == end)
            row = v >= 0 ? std::size_t(v) : kFaxModeRows;
    }
    return row < kFaxModeRows ? row : 0;
}

FaxSession::FaxSession(const StationConfig& config, const std::filesystem::path& stationFolder,
                       signal::ReceiveDevices& devices, const WallClock& clock, EventLog& log, FaxStationSink& sink,
                       FaxStationServices services, std::optional<RunningEvent> event,
                       std::function<void(double)> setEventEnd)
    : m_devices(devices), m_log(log), m_event(std::move(event)),
      m_station(devices.ring(), devices.histogram(), config, stationFolder, clock, log, sink, services),
      m_mode(devices.operatingMode())
{
    m_station.setScheduledEvent(m_event, std::move(setEventEnd));
}

FaxSession::~FaxSession()
{
    close();
}

void FaxSession::open()
{
    m_opened = true;
    m_devices.runPtcCommandFile("PTCFAXINI.INI");
    m_log.action("begin FAX reception");
}

void FaxSession::selectRow(const FaxModeRecord& mode, FaxInput input)
{
    signal::switchReceiveMode(m_devices, mode.demodulator);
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

bool FaxSession::startEventReception()
{
    if (!m_event || m_event->transmit || !m_event->aptOff)
        return false;
    m_station.receiver().setButton(FaxButton::Start);
    m_station.startButton();
    return true;
}

void FaxSession::watchdog()
{
    signal::pictureModeWatchdog(m_devices, m_log, m_mode, m_ptc, m_closed, "FAX");
}

void FaxSession::tick()
{
    if (m_closed)
        return;
    watchdog();
    m_station.tick();
}

void FaxSession::close(const std::function<bool()>& keep)
{
    if (m_closed || !m_opened)
        return;
    m_closed = true;
    signal::switchReceiveMode(m_devices, ModeOff);
    m_mode = ModeOff;
    // A picture still growing is ended as Stop ends it, so it is saved when saving is on.
    m_station.waitForSave();
    if (m_station.receiver().state() != ReceptionState::Waiting) {
        m_station.receiver().setButton(FaxButton::Stop);
        const bool asks = m_station.stopAsksToSave();
        m_station.stopButton(asks && (!keep || keep()));
    }
    m_station.waitForSave();
    m_devices.runPtcCommandFile("PTCFAXDeINI.INI");
    m_log.action("end FAX reception");
}

} // namespace tellur::fax
