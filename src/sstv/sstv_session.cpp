/*
 * Wraps the SstvStation in a receive session whose life runs open, then any number of ticks,
 * suspend and resume pairs, then close. open loads the catalog when asked, runs the PTC-II start
 * file and switches to operating mode SSTV, which stops the ring writers and resets the receiver
 * first. Each tick runs the interface watchdog, refreshes whether a scheduled event is running and
 * lets the station drain the ring. m_opened and m_closed make close act once and only after open;
 * after close, tick, suspend and resume do nothing.
 */
#include "sstv/sstv_session.h"

#include "core/operating_mode.h"
#include "signal/receive_devices.h"
#include "signal/transmit_session.h"

namespace tellur::sstv {

// m_ptc follows the receive interface type and is refreshed by resume; m_mode starts as ModeOff
// until open switches.
SstvSession::SstvSession(const StationConfig& config, const SstvStationSettings& settings,
                         signal::ReceiveDevices& devices, const WallClock& clock, EventLog& log, SstvStationSink* sink,
                         pictures::CommandStarter* commands, const std::optional<RunningEvent>* event,
                         std::function<void(double)> setEventEnd, TextMaskRenderer* text, Catalog::FileRemover remover)
    : m_config(config), m_devices(devices), m_log(log), m_event(event), m_setEventEnd(std::move(setEventEnd)),
      m_station(settings, devices.ring(), devices.histogram(), log, sink, &clock, text, commands, std::move(remover)),
      m_ptc(settings.rx.interfaceType == kInterfacePtcII), m_mode(ModeOff)
{
}

SstvSession::~SstvSession()
{
    // close returns at once for a session never opened or already closed, so destruction then does
    // nothing more.
    close();
}

void SstvSession::open(bool withCatalog)
{
    m_opened = true;
    m_withCatalog = withCatalog;
    m_log.action("begin SSTV reception");
    m_devices.runPtcCommandFile("PTCSSTVINI.INI");
    // The event pointer may be null or point at an empty optional; both count as no running event.
    m_station.setSchedulerEventRunning(m_event && m_event->has_value());
    if (m_withCatalog)
        m_station.catalog().load();
    switchMode(ModeSstv);
}

SstvEventStart SstvSession::startEvent(std::string_view lastSavedPicture)
{
    // No event, or an entry that does not transmit, gives the default result with transmit false.
    if (!m_event || !m_event->has_value() || !(*m_event)->transmit)
        return {};
    const RunningEvent& event = **m_event;
    std::string file = signal::eventTransmitFile(event.fileName, lastSavedPicture, m_log);
    // An empty file name ends the event at once and reports nothing to send.
    if (file.empty()) {
        endEvent();
        return {};
    }
    return {true, std::move(file), eventTransmitMode(m_config.u8(cfg::kSstvTransmitMode), event.subMode)};
}

SstvTransmitPlan SstvSession::planTransmission(int row, int interfaceType) const
{
    SstvTransmitPlan plan;
    plan.row = pictureTransmitRow(row);
    plan.settings = transmitSettings(m_config, interfaceType);
    plan.refused = !signal::callSignUsable(plan.settings.callSign);
    return plan;
}

void SstvSession::endEvent()
{
    // Skipped when there is no running event or no callback; 0 moves the event's end to now.
    if (m_event && m_event->has_value() && m_setEventEnd)
        m_setEventEnd(0);
}

void SstvSession::switchMode(int mode)
{
    // The receiver's reset empties the ring: its writer stops first.
    if (mode >= 0) {
        // Only for a mode of zero or more; other values change the operating mode without stopping
        // writers or resetting the receiver.
        m_devices.stopRingWriters();
        m_station.receiver().reset();
    }
    m_devices.setOperatingMode(mode);
    m_mode = mode;
}

void SstvSession::watchdog()
{
    signal::pictureModeWatchdog(m_devices, m_log, m_mode, m_ptc, m_closed, "SSTV");
}

void SstvSession::tick()
{
    if (m_closed)
        return;
    watchdog();
    // Refreshed every tick because the event can start or end between ticks.
    m_station.setSchedulerEventRunning(m_event && m_event->has_value());
    m_station.tick();
}

ReceiveFindings SstvSession::findings() const
{
    ReceiveFindings f;
    f.pictures = m_station.storedPictures();
    f.lastPicture = m_station.lastStoredPicture().string();
    f.busy = m_station.receiver().receiving();
    return f;
}

void SstvSession::suspend()
{
    if (!m_closed)
        switchMode(ModeOff);
}

void SstvSession::resume(const SstvStationSettings& settings)
{
    if (m_closed)
        return;
    // The station rebuilds its receiver with the new settings before reception starts again.
    m_station.reconfigure(settings);
    m_ptc = settings.rx.interfaceType == kInterfacePtcII;
    switchMode(ModeSstv);
}

void SstvSession::close()
{
    if (m_closed || !m_opened)
        return;
    // Set before switching off, so later ticks and a repeated close do nothing.
    m_closed = true;
    switchMode(ModeOff);
    if (m_withCatalog)
        m_catalogSaved = m_station.catalog().save();
    m_devices.runPtcCommandFile("PTCSSTVDeINI.INI");
    m_log.action("end SSTV reception");
}

} // namespace tellur::sstv
