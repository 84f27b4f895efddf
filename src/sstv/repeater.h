// The SSTV repeater and beacon: with the Repeater row as transmit mode, an access tone activates
// the station, every picture received while it is active is sent again in its own mode with the
// stamp texts, and a beacon goes out at a fixed interval (the "Beacon pictures" page in turn, a
// priority "Beacon.*" picture from the station folder, or a mosaic of the last repeated
// pictures). Every step is logged in the repeater log.
//
// The state machine runs on the clock its caller passes in (milliseconds of station time): the
// SSTV-RX window's periodic hook and its receiver events in the program, a virtual clock in the
// tests. What it needs of the window (receiver, catalog, editors, transmitter) comes through
// RepeaterHost. Threading: the GUI thread, like the window.
#pragma once

#include "core/event_log.h"
#include "sstv/text_macros.h"
#include "sstv/text_style.h"
#include "storage/rgb_picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tellur {
class StationConfig;
}

namespace tellur::sstv {

struct RepeaterSettings {
    int beaconIntervalS = 600;   // RepeaterBeaconinterval; 0 = no beacon
    int activeAfter1750S = 120;  // Repeateractiveafter1750; 0 = always active
    int activeAfterRepeatS = 60; // 0 = standby after a repeat
    int activeAfterBeaconS = 60; // 0 = standby after a beacon
    int delayBeforeTxS = 3;
    int beaconMode = 1;                // RepeaterTXMode
    int resetBeaconTimerPercent = 100; // 100 = receptions never restart the beacon interval
    bool sendSk = true;                // RepeaterSK
    bool tx1750BeforeBeacon = false;
    int summarySize = 2;      // n: the mosaic holds n x n pictures
    int summaryPeriod = 0;    // N: every N-th beacon is the mosaic; 0 = never
    float itemsPerMs = 7.35f; // the receiver's items per millisecond
    std::string callSign;
    std::filesystem::path stationFolder; // where a priority "Beacon.*" picture is dropped
};

RepeaterSettings repeaterSettings(const StationConfig& config, const std::filesystem::path& stationFolder);

// A picture the repeater sends.
struct RepeaterTransmission {
    enum class Kind { Repeat, PriorityBeacon, PageBeacon, SummaryBeacon };
    Kind kind = Kind::Repeat;
    int mode = 1;               // row of the SSTV mode table
    std::filesystem::path file; // the beacon picture (priority and page beacons)
    bool with1750 = false;
    char identification = 'K'; // closes the Morse identification: 'K', or '*' before standby
};

class RepeaterHost {
public:
    virtual ~RepeaterHost() = default;
    virtual bool receiverWaiting() const = 0;
    virtual bool catalogBusy() const = 0;
    virtual bool transmissionRunning() const = 0;
    // The receiver's access-tone counter (items in the tone band, net of the others).
    virtual std::int32_t toneCounter() const = 0;
    virtual void setToneCounter(std::int32_t value) = 0;
    // While an activation waits, the receiver does not count the tone up.
    virtual void setActivationPending(bool on) = 0;
    virtual int beaconPageCount() const = 0;
    virtual std::filesystem::path beaconPageFile(int index) const = 0;
    virtual void setTransmitMode(int row) = 0;
    // A Morse text at speed 100.
    virtual void sendMorse(const std::string& text) = 0;
    // A new editor with the picture to send: the received picture (copied to the clipboard, added
    // to "Last repeated", stamped; "Picture to repeat..."), a beacon file, or the summary mosaic.
    // False when the picture could not be had; nothing is then sent.
    virtual bool openPicture(const RepeaterTransmission& job) = 0;
    // Sends the editor just opened, without identification header; its end, also a failed start,
    // comes back through Repeater::transmissionEnded.
    virtual void transmitPicture(const RepeaterTransmission& job) = 0;
    virtual void closeRepeatWindow() = 0;
    virtual void closeBeaconWindow() = 0;
};

// What the repeater panel shows.
struct RepeaterPanel {
    bool visible = false;
    std::string repeater;     // Repeaterlabel1
    std::uint32_t colour = 0; // 0xRRGGBB
    std::string beacon;       // Repeaterlabel2
};

class Repeater {
public:
    Repeater(RepeaterSettings settings, RepeaterHost& host, EventLog& log);

    void setSettings(RepeaterSettings settings) { m_s = std::move(settings); }
    const RepeaterSettings& settings() const { return m_s; }

    // The main tick's periodic hook, every 200 ms.
    RepeaterPanel tick(std::int64_t nowMs, int txModeIndex);
    // The receiver's next decoding step turns a waiting activation into the active state.
    void decoderStep(std::int64_t nowMs);
    void pictureStarted(std::int64_t nowMs);
    // rowsReceived: the current row at the end; rows and lineDoubling those of the decoded mode.
    void pictureEnded(std::int64_t nowMs, bool saved, int rowsReceived, int rows, bool lineDoubling, int receivedMode,
                      int txModeIndex);
    // The end of any transmission (repeats and beacons have their own endings).
    void transmissionEnded(std::int64_t nowMs);

    bool alwaysActive() const { return m_s.activeAfter1750S == 0; }
    bool active() const { return m_active; }
    std::int64_t activeUntilMs() const { return m_activeUntil; }
    bool activationRequested() const { return m_activationRequest; }
    bool pictureWhileActive() const { return m_pictureWhileActive; }
    bool repeatPending() const { return m_repeatPending; }
    std::int64_t repeatTimeMs() const { return m_repeatTime; }
    bool repeatTransmission() const { return m_repeatTx; }
    bool beaconTransmission() const { return m_beaconTx; }
    int beaconIndex() const { return m_beaconIndex; }
    int beaconCounter() const { return m_beaconCounter; }
    std::optional<std::int64_t> beaconTimerBaseMs() const { return m_beaconBase; }
    const std::filesystem::path& priorityFile() const { return m_priorityFile; }
    int toneTicks() const { return m_toneTicks; }

    // "Beacon.*" in the station folder with a picture extension, the first by name; empty if none.
    static std::filesystem::path findPriorityPicture(const std::filesystem::path& folder);

private:
    bool beaconConfigured();
    // False for a priority picture, which leaves the page's turn as it is.
    bool beacon(std::int64_t nowMs);
    void repeat();
    void accessTone(std::int64_t nowMs);
    void requestActivation(int seconds);
    char identification(int activeAfterS) const;
    void beaconFailed(const std::filesystem::path& file);
    RepeaterPanel panel(std::int64_t nowMs) const;

    RepeaterSettings m_s;
    RepeaterHost& m_host;
    EventLog& m_log;

    bool m_active = false;
    std::int64_t m_activeUntil = 0;
    bool m_activationRequest = false;
    int m_activationSeconds = 0;
    bool m_pictureWhileActive = false;
    bool m_repeatPending = false;
    std::int64_t m_repeatTime = 0;
    int m_repeatMode = 1;
    bool m_repeatTx = false;
    bool m_beaconTx = false;
    std::optional<std::int64_t> m_beaconBase;
    int m_beaconIndex = 0;
    int m_beaconCounter = 0;
    bool m_summaryDue = false;
    std::filesystem::path m_priorityFile;
    int m_toneTicks = 0;
    bool m_toneSeen = false;
};

// The summary beacon: a black picture of the beacon mode's size with the last repeated pictures
// stretched into n x n cells below the 16 header rows; missing pictures leave their cells black.
storage::RgbPicture summaryMosaic(const std::vector<std::optional<storage::RgbPicture>>& pictures, int n, int columns,
                                  int rows);

// The repeated picture's stamp texts: the time stamp, then the stamp, each macro-expanded in its
// own style at its position (moved right by 300 on wide pictures when it would start right of
// the middle of a 340-column one, down by 240 on tall pictures when below its middle).
struct RepeaterStamp {
    std::string text;
    TextStyle style;
    int left = 5, top = 5;
};
RepeaterStamp repeaterPictureStamp(const StationConfig& config);
RepeaterStamp repeaterTimeStamp(const StationConfig& config);
void stampRepeatedPicture(storage::RgbPicture& picture, const RepeaterStamp& timeStamp, const RepeaterStamp& stamp,
                          const MacroValues& values, const StyledTextPainter& painter);

// The Morse texts: the activation's "<call> K" cut to 17 characters, the standby's "<call> *".
std::string activationMorseText(std::string_view callSign);
std::string standbyMorseText(std::string_view callSign);

} // namespace tellur::sstv
