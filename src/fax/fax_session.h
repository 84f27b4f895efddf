// FaxSession: the FAX receive session around the FaxStation. It opens (PTC-II start file, log
// line), selects a row (the demodulator switched on an empty ring, then the station), starts an
// event's reception from the first line, ticks on the given clock, watches the serial interface,
// ends the input and closes (operating mode off, a picture under way ended as Stop ends it, the
// PTC-II's closing file, the log line). The FAX-RX window, decode fax and schedule run drive it
// and add a display.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include "core/receive_session.h"
#include "core/scheduled_event.h"
#include "fax/fax_station.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tellur::signal {
class ReceiveDevices;
}

namespace tellur::fax {

// The row a session opens with: the running event's, else switch S's, else the stored one;
// row 0 when that is out of range.
std::size_t openingFaxRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                          const std::optional<std::string>& switchS);

class FaxSession final : public ReceiveSession {
public:
    // event: the running scheduled event and where its end is moved; nullopt where there is none.
    FaxSession(const StationConfig& config, const std::filesystem::path& stationFolder, signal::ReceiveDevices& devices,
               const WallClock& clock, EventLog& log, FaxStationSink& sink, FaxStationServices services = {},
               std::optional<RunningEvent> event = std::nullopt, std::function<void(double)> setEventEnd = {});
    ~FaxSession() override;
    FaxSession(const FaxSession&) = delete;
    FaxSession& operator=(const FaxSession&) = delete;

    void open();
    // The row's demodulator (a new one starts on an empty ring), then the station; the 14-bit
    // flag is the devices', whatever the input says.
    void selectRow(const FaxModeRecord& mode, FaxInput input);
    // The configuration or the input changed between ticks.
    void applySettings(FaxInput input);
    // An event that receives with APT off starts its picture at the first line, as Start does.
    // True when it did.
    bool startEventReception();

    void tick() override;
    void endOfInput() override { m_station.endOfInput(); }
    // keep answers "Save received picture?" for a picture still under way; without one (nobody
    // there to ask) what was received is kept.
    void close(const std::function<bool()>& keep);
    void close() override { close({}); }

    FaxStation& station() { return m_station; }
    const FaxStation& station() const { return m_station; }
    int operatingMode() const { return m_mode; }

private:
    void watchdog();

    signal::ReceiveDevices& m_devices;
    EventLog& m_log;
    std::optional<RunningEvent> m_event;
    FaxStation m_station;
    int m_mode;
    bool m_ptc = false;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace tellur::fax
