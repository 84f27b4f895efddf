// SstvSession: the SSTV receive session around the SstvStation. It opens (log line, PTC-II start
// file, the catalog read, operating mode SSTV on a reset receiver), ticks on the given clock,
// watches the serial interface, ends the input and closes (operating mode off, the catalog
// written, the PTC-II's closing file, the log line). The SSTV-RX window, decode sstv and
// schedule run drive it and add a display.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include "core/receive_session.h"
#include "core/scheduled_event.h"
#include "core/station_time.h"
#include "sstv/sstv_station.h"

#include <optional>

namespace tellur::signal {
class ReceiveDevices;
}

namespace tellur::sstv {

class SstvSession final : public ReceiveSession {
public:
    // event: the running scheduled event, read every tick; null where there is none.
    SstvSession(const SstvStationSettings& settings, signal::ReceiveDevices& devices, const WallClock& clock,
                EventLog& log, SstvStationSink* sink, pictures::CommandStarter* commands,
                const std::optional<RunningEvent>* event = nullptr, TextMaskRenderer* text = nullptr,
                Catalog::FileRemover remover = {});
    ~SstvSession() override;

    // Without the catalog (pictures into a folder of their own) it is neither read nor written.
    void open(bool withCatalog = true);
    void tick() override;
    void endOfInput() override { m_station.endOfInput(); }
    void close() override;
    ReceiveFindings findings() const override;
    // Around a configuration change with the driver kept: reception stops (operating mode off)
    // so that the devices can take the new configuration, then starts again with it.
    void suspend();
    void resume(const SstvStationSettings& settings);

    // False when the catalog could not be written at closing (the previous one is kept).
    bool catalogSaved() const { return m_catalogSaved; }
    SstvStation& station() { return m_station; }

private:
    void switchMode(int mode);
    void watchdog();

    signal::ReceiveDevices& m_devices;
    EventLog& m_log;
    const std::optional<RunningEvent>* m_event;
    SstvStation m_station;
    bool m_ptc;
    bool m_withCatalog = true;
    bool m_catalogSaved = true;
    bool m_opened = false;
    bool m_closed = false;
    int m_mode;
};

} // namespace tellur::sstv
