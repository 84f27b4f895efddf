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
#include "fax/fax_transmitter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tellur::signal {
class ReceiveDevices;
}

namespace tellur::fax {

// The row a session opens with: the running event's, else switch S's, else the stored one;
// row 0 when that is out of range.
std::size_t openingFaxRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                          const std::optional<std::string>& switchS);

// What a scheduled event does on the session's first tick.
struct FaxEventStart {
    enum class Kind { None, Reception, Transmission } kind = Kind::None;
    std::string file; // Transmission: the picture file to send
};

// A picture made ready to go out in the session's mode and drum speed, or why it cannot.
struct FaxTransmitPlan {
    enum class Refusal { None, NoCallSign, TooTall } refusal = Refusal::None;
    FaxTransmitSettings settings;
    std::unique_ptr<FaxTransmitter> tx; // set when nothing refuses
    int lines = 0;                      // the picture's lines after scaling to the line
    std::string refusalText() const;
};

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
    // Around a configuration change with the driver kept: reception stops (operating mode off)
    // so that the devices can take the new configuration, then goes on in the same row with it,
    // the picture kept. False when the receiver's kind changed with it: the driver selects the
    // row again.
    void suspend();
    bool resume(const FaxModeRecord& mode, FaxInput input);
    // The event's first step, once the driver is up: a transmit entry names its file ("@" is
    // lastSavedPicture); a missing one is logged and ends the event at once. Else an entry
    // with APT off starts its picture.
    FaxEventStart startEvent(std::string_view lastSavedPicture);
    // The picture to send in the session's mode (ptc: the PTC-II's rate and codes).
    FaxTransmitPlan planTransmission(const storage::TDI8Bitmap& picture, bool ptc, TextMaskRenderer* text) const;
    // The event's transmission is over: the event ends with it.
    void endEvent();

    void tick() override;
    void endOfInput() override { m_station.endOfInput(); }
    // keep answers "Save received picture?" for a picture still under way; without one (nobody
    // there to ask) what was received is kept.
    void close(const std::function<bool()>& keep);
    void close() override { close({}); }
    ReceiveFindings findings() const override;

    FaxStation& station() { return m_station; }
    const FaxStation& station() const { return m_station; }
    int operatingMode() const { return m_mode; }

private:
    // An event that receives with APT off starts its picture at the first line, as Start does.
    // True when it did.
    bool startEventReception();
    void watchdog();

    const StationConfig& m_config;
    signal::ReceiveDevices& m_devices;
    EventLog& m_log;
    std::optional<RunningEvent> m_event;
    std::function<void(double)> m_setEventEnd;
    FaxStation m_station;
    int m_mode;
    bool m_ptc = false;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace tellur::fax
