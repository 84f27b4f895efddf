// TextSession: the text modes' receive session around the TextStation. It opens (log line,
// PTC-II start file, store and capture file), applies a row's setting to the demodulator or the
// PTC-II through one function (operating mode with the ring reset, centre, baud, polarity, AFC,
// enhanced decoders), ticks on the given clock, watches the serial interface, ends the input and
// closes with the scheduled save. The RTTY-RX window, decode rtty|navtex and schedule run drive
// it and add a display.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include "core/receive_session.h"
#include "core/scheduled_event.h"
#include "core/station_time.h"
#include "text/text_station.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tellur {
class EventLog;
class StationConfig;
namespace signal {
class ReceiveDevices;
}
} // namespace tellur

namespace tellur::text {

// What the demodulator or the PTC-II is set to: a row's values, or the window's controls.
struct RttyTuning {
    std::uint8_t type = RttyBaudot;
    std::string ptcType;
    int centerHz = 0;
    bool reverse = false;
    bool afc = false;
    int shiftHz = 0;
    std::int64_t baudE4 = 0;
    static RttyTuning of(const RttyModeRecord& row);
};

// The row a session opens with: the running event's, else switch S's, else the stored one.
std::size_t openingTextRow(const StationConfig& config, const std::optional<RunningEvent>& event,
                           const std::optional<std::string>& switchS);

class TextSessionListener : public TextStationListener {
public:
    // What the tick flushed into the pane, in capture-file form; never empty.
    virtual void textShown(const std::string&) {}
    // The scheduled save at closing, written or not.
    virtual void textKept(const std::filesystem::path&, bool) {}
};

class TextSession final : public ReceiveSession, private TextStationListener {
public:
    static constexpr int kStatusRequestTicks = 41;
    // Whether a tick shows what it decoded: Hold keeps it back (the pane is scrolled back),
    // Pause does not even take the characters (a save or print runs).
    enum class Display { Show, Hold, Pause };

    // event: the running scheduled event, read when closing; null where there is none.
    TextSession(StationConfig& config, TextStationSettings settings, signal::ReceiveDevices& devices,
                const WallClock& clock, EventLog& log, TextSessionListener& listener,
                const std::optional<RunningEvent>* event = nullptr);
    ~TextSession() override;

    // Opening: the PTC-II start file, the log line, the store and capture file; the driver then
    // selects the row. The store's error text is returned (the station frames without storing).
    std::string open(std::size_t row);
    // Around a configuration change with the driver kept: reception stops (operating mode off)
    // so that the devices can take the new configuration, then goes on with it and the tuning in
    // use. resume() returns the store's error text when the store moved and cannot be opened.
    void suspend();
    std::string resume(TextStationSettings settings);
    // Chooses a row: stored as the current one; its setting applied.
    void selectRow(std::size_t row);
    // The one way a setting reaches the demodulator or the PTC-II.
    void apply(const RttyTuning& tuning);
    void setReverse(bool on);
    void setAfc(bool on);
    // Enhanced Baudot reception recognises the speed and shift among the usual rows; the decoder
    // follows the speed found. Off: the row's (or the window's) speed again.
    void setRecogniseRow(bool on);
    bool recogniseRow() const { return m_recognise; }
    // What recognition found (baud x 100 and shift), once it has.
    std::optional<std::pair<int, int>> foundRow() const;

    void tick() override { tick(Display::Show); }
    void tick(Display display);
    void endOfInput() override { m_incomplete = m_station.endOfInput(); }
    void close() override;
    ReceiveFindings findings() const override;

    DayTime now() const;
    // True after endOfInput() dropped a message still being read.
    bool messageIncomplete() const { return m_incomplete; }
    std::size_t row() const { return m_row; }
    const RttyTuning& tuning() const { return m_tuning; }
    DayTime templateTime() const { return m_templateTime; }
    void setTemplateTime(DayTime t) { m_templateTime = t; }
    TextStation& station() { return m_station; }
    bool ptc() const { return m_station.settings().ptc; }

private:
    void messageFramed(const FramedMessage& message, int quality, bool stored) override;
    void switchMode(int mode);
    bool watchSerialDevice();
    void watchdog();
    void keepText();
    void followFoundRow();

    StationConfig& m_config;
    signal::ReceiveDevices& m_devices;
    const WallClock& m_clock;
    EventLog& m_log;
    TextSessionListener& m_listener;
    const std::optional<RunningEvent>* m_event;
    TextStation m_station;
    std::size_t m_row = 0;
    RttyTuning m_tuning;
    bool m_recognise = false;
    int m_followedBaudE2 = 0; // the found speed the decoder was set to
    DayTime m_templateTime = 0;
    int m_statusTicks = 0;
    std::int64_t m_shownCharacters = 0;
    int m_framedMessages = 0;
    bool m_incomplete = false;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace tellur::text
