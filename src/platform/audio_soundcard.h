// The soundcard as the mode switch and the receive windows use it: one object that either
// captures through the selected demodulator into the sample ring, or plays the tone generator's
// output, and that hands the demodulator to a wave-file playback for a while.
//
// Owned by the receive window that created it; all methods on the GUI thread. The demodulator
// runs on the capture's audio thread or on the playback thread; its controls are thread-safe.
#pragma once

#include "core/event_log.h"
#include "core/sample_ring.h"
#include "platform/audio_devices.h"
#include "platform/sdr_receive_audio.h"
#include "signal/demodulators.h"
#include "signal/tone_generator.h"
#include "signal/wave_playback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tellur::platform {

struct SoundcardDevices {
    std::string input = kAutoAudioDevice;
    std::string output = kAutoAudioDevice;
};

// The configured choice: "Auto" when the mixer index is the list entry after the last mixer,
// otherwise the input and output devices at the configured wave-device index (out-of-range
// indexes fall back to "Auto").
SoundcardDevices soundcardDevicesFromConfig(int waveDeviceIndex, int mixerDeviceIndex, int mixerDeviceCount);

class Soundcard final : public signal::CaptureControl {
public:
    Soundcard(SampleRing& ring, EventLog& log, SoundcardDevices devices = {});
    ~Soundcard() override;
    Soundcard(const Soundcard&) = delete;
    Soundcard& operator=(const Soundcard&) = delete;

    // Stops tone output and capture; "SSTVTX" then starts the tone output, any other non-empty
    // name starts capture with that demodulator ("" only stops).
    void select(std::string_view name);

    // From now on the receive audio comes from this SDR channel instead of the input device
    // (tone output stays on the sound card). Only while capture is stopped.
    void useSdr(std::unique_ptr<SdrReceiveAudio> sdr) { m_sdr = std::move(sdr); }
    // The SDR channel in use, or null.
    SdrReceiveAudio* sdr() { return m_sdr.get(); }

    signal::SoundcardDemodulator& demodulator() { return m_demod; }
    // Present while tone output runs ("SSTVTX"); the transmitters write their codes into it.
    signal::ToneGenerator* toneGenerator() { return m_generator.get(); }
    signal::TonePlayer* tonePlayer() { return m_player.get(); }
    // Plays what is left (unless aborting) and closes the output device.
    void stopToneOutput(bool abort);
    // The transmit level of the tone output, 0..65535 (the TX volume slider); kept for the next
    // tone output.
    void setTransmitLevel(int level);

    // Wave-file decoding: only while capture runs; a second start is ignored.
    bool startWavePlayback(const std::filesystem::path& file, signal::WavePlaybackHooks hooks = {});
    void abortWavePlayback();
    bool wavePlaybackRunning() const { return m_playback && m_playback->playing(); }

    // CaptureControl (used by the playback thread).
    bool capturing() const override { return m_captureWanted; }
    void stopLiveCapture() override;
    void resumeLiveCapture() override;

    // One receive-window tick of the watch over live capture: a capture that has delivered
    // nothing for kCaptureSilence (its sound server went away) is reopened at that pace until
    // blocks come back; the ring keeps what was received. Gone and Back come once each. An SDR
    // stream is not watched: it says itself when it ends.
    enum class CaptureStep { Running, Gone, StillGone, Back };
    static constexpr std::chrono::seconds kCaptureSilence{2};
    CaptureStep watchCapture();

private:
    void startCapture();
    void stopCapture();
    static std::int64_t steadyMs();

    SampleRing& m_ring;
    EventLog& m_log;
    SoundcardDevices m_devices;
    signal::SoundcardDemodulator m_demod;
    std::mutex m_captureMutex; // m_capture: the GUI thread and the playback thread
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<SdrReceiveAudio> m_sdr;
    std::atomic<std::int64_t> m_lastBlockMs{0}; // written by the capture's audio thread
    std::int64_t m_lastReopenMs = 0;
    bool m_captureGone = false;
    bool m_captureWanted = false; // a receive routine is selected and capture should run
    double m_transmitVolume = 1.0;
    std::unique_ptr<AudioPlayback> m_output;
    std::unique_ptr<signal::TonePlayer> m_player;
    std::unique_ptr<signal::ToneGenerator> m_generator;
    std::unique_ptr<signal::WavePlayback> m_playback;
};

} // namespace tellur::platform
