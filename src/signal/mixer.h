// TMixer: the station's hold on the sound mixer while the soundcard interface is configured. It
// picks the recording line of each mode, sets the receive level (the main window's volume
// slider) and the transmit level, keeps inputs off the speakers while it owns the mixer, and
// puts every level it touched back when it lets go. A platform mixer (ALSA) is reached through
// MixerDevice; tests drive a fake.
//
// Every mixer error is swallowed: the object becomes unusable and keeps the error text. With
// "External mixer control:" the object touches nothing at all.
//
// Threading: GUI thread. Owned by the main window (created when the configuration is applied).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellur::signal {

// Which control of the open mixer a level belongs to.
enum class MixerPart {
    Master,         // the playback master
    WaveOut,        // the playback of the program's own output (may be missing)
    PlaybackSource, // an input heard on the speakers (monitoring), by index
    RecordingLine,  // a recording input, by index
};

// A control's state: every channel's volume (0..65535, scaled to the control's own range by the
// device) and whether it is muted (for a recording line: not switched on for capture).
struct MixerLevels {
    std::vector<int> channels;
    bool muted = false;
    friend bool operator==(const MixerLevels&, const MixerLevels&) = default;
};

class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    virtual int deviceCount() const = 0;
    virtual std::string deviceName(int index) const = 0;
    // Opens a device and collects its controls; false with lastError() set.
    virtual bool open(int index) = 0;
    virtual void close() = 0;
    virtual std::string lastError() const = 0;

    virtual std::vector<std::string> recordingLines() const = 0;
    virtual std::vector<std::string> playbackSources() const = 0;
    virtual bool hasPart(MixerPart part) const = 0; // Master, WaveOut
    virtual std::optional<MixerLevels> levels(MixerPart part, int index) = 0;
    // Sets what is given: an empty channel list leaves the volumes alone.
    virtual bool setLevels(MixerPart part, int index, const MixerLevels& levels) = 0;
    // The recording selection: makes line `index` the one recorded (all others off). True also
    // when the device records every switched-on line and has no selection of its own.
    virtual bool selectRecording(int index) = 0;
    // The selection as found, for putting it back; empty when the device has none.
    virtual std::vector<bool> recordingSelection() = 0;
    virtual bool setRecordingSelection(const std::vector<bool>& on) = 0;
};

inline constexpr std::string_view kNoMixerText = "No mixer accessible";
inline constexpr std::string_view kMixerAvailableText = "Mixer is available";
inline constexpr std::string_view kLineNotAvailable = "not available";

// The multimedia error formats ("%s" or "%d" in the last place).
enum class MultimediaError { Mixer, WaveIo, Midi, System, SystemNumber };
std::string multimediaErrorText(MultimediaError kind, std::string_view detail);
std::string multimediaErrorText(int systemErrorNumber);

class TMixer {
public:
    // externalControl: "External mixer control:" — the object is unusable and touches nothing.
    TMixer(MixerDevice& device, int mixerIndex, bool externalControl);
    // Frees the mixer: puts back what was found.
    ~TMixer();
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    bool usable() const { return m_usable; }
    const std::string& status() const { return m_status; }
    // The last mixer error in its multimedia format; empty when there was none.
    const std::string& error() const { return m_error; }

    int recordingLineCount() const { return int(m_lines.size()); }
    std::string recordingLineName(int n) const;
    // The line selected now; -1 before the first selection.
    int selectedLine() const { return m_selected; }

    void selectRecordingLine(int n);
    // 0..65535. The receive level also goes to a line selected later, so a mode's line never
    // keeps an old level.
    void setReceiveLevel(int v);
    void setTransmitLevel(int v);

private:
    bool collect();
    void fail();
    void restore();

    MixerDevice& m_device;
    bool m_external = false;
    bool m_open = false;
    bool m_usable = false;
    std::string m_status{kNoMixerText};
    std::string m_error;
    std::vector<std::string> m_lines;
    int m_selected = -1;
    std::optional<int> m_receiveLevel;

    // What was found, to be put back.
    std::optional<MixerLevels> m_master;
    std::optional<MixerLevels> m_waveOut;
    std::vector<std::optional<MixerLevels>> m_sources;
    std::vector<std::optional<MixerLevels>> m_recording;
    std::vector<bool> m_selection;
};

} // namespace tellur::signal
