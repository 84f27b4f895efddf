// SstvSession: the SSTV receive session around the SstvStation. It opens (log line, PTC-II start
// file, the catalog read, operating mode SSTV on a reset receiver), ticks on the given clock,
// watches the serial interface, ends the input and closes (operating mode off, the catalog
// written, the PTC-II's closing file, the log line). A scheduled transmit event's file and mode,
// and the mode and settings any picture goes out with, are decided here too. The SSTV-RX
// window, decode sstv and schedule run drive it and add a display and the transmission.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include "core/receive_session.h"
#include "core/scheduled_event.h"
#include "core/station_time.h"
#include "sstv/sstv_station.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tellur::signal {
class ReceiveDevices;
}

namespace tellur::sstv {

// What a scheduled event does on the session's first tick: a transmit entry sends a picture.
struct SstvEventStart {
    bool transmit = false;
    std::string file;      // the picture file to send
    int row = kMartin1Row; // the mode asked for: the entry's, else the stored transmit mode
};

// The mode and settings a picture goes out with, or why it cannot.
struct SstvTransmitPlan {
    bool refused = false; // no usable call sign (signal::kMissingCallSignText)
    int row = kMartin1Row;
    SstvTxSettings settings;
};

class SstvSession final : public ReceiveSession {
public:
    // event: the running scheduled event, read every tick; null where there is none. setEventEnd
    // moves its end (0: now).
    SstvSession(const StationConfig& config, const SstvStationSettings& settings, signal::ReceiveDevices& devices,
                const WallClock& clock, EventLog& log, SstvStationSink* sink, pictures::CommandStarter* commands,
                const std::optional<RunningEvent>* event = nullptr, std::function<void(double)> setEventEnd = {},
                TextMaskRenderer* text = nullptr, Catalog::FileRemover remover = {});
    ~SstvSession() override;
    SstvSession(const SstvSession&) = delete;
    SstvSession& operator=(const SstvSession&) = delete;

    // Without the catalog (pictures into a folder of their own) it is neither read nor written.
    void open(bool withCatalog = true);

    // The event's first step, once the driver is up: a transmit entry names its file ("@" is
    // lastSavedPicture); a missing one is logged and ends the event at once.
    SstvEventStart startEvent(std::string_view lastSavedPicture);
    // A picture asked to go out in row through interfaceType: the Repeater row (and any row
    // beyond the transmit modes) goes out as Martin 1; refused without a call sign.
    SstvTransmitPlan planTransmission(int row, int interfaceType) const;
    // The event's transmission is over, or cannot start: the event ends with it.
    void endEvent();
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

    const StationConfig& m_config;
    signal::ReceiveDevices& m_devices;
    EventLog& m_log;
    const std::optional<RunningEvent>* m_event;
    std::function<void(double)> m_setEventEnd;
    SstvStation m_station;
    bool m_ptc;
    bool m_withCatalog = true;
    bool m_catalogSaved = true;
    bool m_opened = false;
    bool m_closed = false;
    int m_mode;
};

} // namespace tellur::sstv
