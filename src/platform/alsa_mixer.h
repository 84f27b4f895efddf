// The sound mixer through the ALSA mixer API. Devices are "default" (the system's default mixer,
// usually the sound server's: 'Master' and 'Capture') when it opens, then every sound card
// ("hw:N"). Recording lines are the items of a card's capture-source selection where it has one,
// else its capture controls; the playback sources silenced by TMixer are the playback controls of
// those inputs (their monitoring), never the outputs or the program's own sound.
//
// Threading: GUI thread; one object per TMixer, owned beside it.
#pragma once

#include "signal/mixer.h"

#include <memory>
#include <string>
#include <vector>

struct _snd_mixer_elem;

namespace tellur::platform {

struct AlsaMixerDevice {
    std::string id;   // for snd_mixer_attach: "default", "hw:0", ...
    std::string name; // as the configuration dialog lists it
};

// The devices as found now.
std::vector<AlsaMixerDevice> alsaMixerDevices();
// The recording lines of device `index` (empty when it cannot be opened).
std::vector<std::string> alsaRecordingLines(int index);

class AlsaMixer final : public signal::MixerDevice {
public:
    AlsaMixer();
    ~AlsaMixer() override;
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    int deviceCount() const override { return int(m_devices.size()); }
    std::string deviceName(int index) const override;
    bool open(int index) override;
    // A device by its ALSA name, whether listed or not.
    bool openId(const std::string& id);
    void close() override;
    std::string lastError() const override { return m_error; }

    std::vector<std::string> recordingLines() const override;
    std::vector<std::string> playbackSources() const override;
    bool hasPart(signal::MixerPart part) const override;
    std::optional<signal::MixerLevels> levels(signal::MixerPart part, int index) override;
    bool setLevels(signal::MixerPart part, int index, const signal::MixerLevels& levels) override;
    bool selectRecording(int index) override;
    std::vector<bool> recordingSelection() override;
    bool setRecordingSelection(const std::vector<bool>& on) override;

private:
    struct State;
    struct Target {
        ::_snd_mixer_elem* elem = nullptr;
        bool capture = false;
    };
    static Target target(const State& s, signal::MixerPart part, int index);
    std::vector<AlsaMixerDevice> m_devices;
    std::unique_ptr<State> m_state;
    std::string m_error;
};

} // namespace tellur::platform
