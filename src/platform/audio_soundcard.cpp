/*
 * Connects the demodulator selection to the sound devices. A row that does not receive gets an
 * output chain of AudioPlayback, TonePlayer and ToneGenerator; a receiving row starts capture,
 * from m_sdr when set, else from an AudioCapture. The capture consumer runs on the audio thread,
 * passes each block through the demodulator into the sample ring and stamps the time.
 * watchCapture() uses that stamp to find silence and reopen the device. Capture start, stop and
 * watch are serialized by m_captureMutex.
 */
#include "platform/audio_soundcard.h"

#include <algorithm>

namespace tellur::platform {

SoundcardDevices soundcardDevicesFromConfig(int waveDeviceIndex, int mixerDeviceIndex, int mixerDeviceCount)
{
    SoundcardDevices d;
    // A mixer index equal to the count leaves both names empty; empty names open the default
    // device.
    if (mixerDeviceIndex == mixerDeviceCount)
        return d;
    auto inputs = audioInputNames();
    auto outputs = audioOutputNames();
    // An index out of range leaves that name empty. Example: index 1 with three inputs and one
    // output gives inputs[1] and no output name.
    if (waveDeviceIndex >= 0 && waveDeviceIndex < static_cast<int>(inputs.size()))
        d.input = inputs[static_cast<std::size_t>(waveDeviceIndex)];
    if (waveDeviceIndex >= 0 && waveDeviceIndex < static_cast<int>(outputs.size()))
        d.output = outputs[static_cast<std::size_t>(waveDeviceIndex)];
    return d;
}

Soundcard::Soundcard(SampleRing& ring, EventLog& log, SoundcardDevices devices)
    : m_ring(ring), m_log(log), m_devices(std::move(devices))
{
}

Soundcard::~Soundcard()
{
    // Selecting nothing stops playback, tone output and capture.
    select("");
}

void Soundcard::select(std::string_view name)
{
    stopToneOutput(false);
    if (m_playback) {
        // The playback resumes capture as it ends; wait for it before stopping capture for good.
        m_playback->abort();
        m_playback->wait();
    }
    stopCapture();
    // Cleared so that resumeLiveCapture() cannot restart capture for the old selection.
    m_captureWanted = false;
    if (name.empty()) {
        m_demod.select("");
        return;
    }
    m_demod.select(name);
    if (const DemodRow* row = findDemod(name); row && !row->receives()) {
        m_output = std::make_unique<AudioPlayback>(m_devices.output);
        m_output->setVolume(m_transmitVolume);
        m_player = std::make_unique<signal::TonePlayer>(*m_output, m_log);
        signal::TonePlayer* player = m_player.get();
        // The handler holds the raw player pointer, so the player must outlive the output's
        // reports.
        m_output->setPlayedHandler([player](int header) { player->played(header); });
        m_player->open();
        m_generator = std::make_unique<signal::ToneGenerator>(*m_player);
        return;
    }
    if (m_demod.receiving()) {
        m_captureWanted = true;
        startCapture();
    }
}

void Soundcard::stopToneOutput(bool abort)
{
    if (!m_player)
        return;
    if (!abort) {
        try {
            // Without abort, queued tones are flushed before the player stops.
            m_generator->flush();
        } catch (const signal::ToneOutputError&) {
            // the device is gone; nothing left to play
        }
    }
    m_player->stop(abort);
    m_generator.reset();
    m_player.reset();
    m_output.reset();
}

void Soundcard::setTransmitLevel(int level)
{
    // Example: level 32768 gives about 0.5; values outside 0..65535 are clamped.
    m_transmitVolume = std::clamp(level, 0, 65535) / 65535.0;
    if (m_output)
        m_output->setVolume(m_transmitVolume);
}

std::int64_t Soundcard::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Soundcard::startCapture()
{
    std::lock_guard lock(m_captureMutex);
    // Stamping now makes the silence window start at capture start, not at a stale last block.
    m_lastBlockMs.store(steadyMs());
    m_captureGone = false;
    SampleRing* ring = &m_ring;
    signal::SoundcardDemodulator* demod = &m_demod;
    std::atomic<std::int64_t>* lastBlock = &m_lastBlockMs;
    auto consumer = [ring, demod, lastBlock](std::span<const std::int16_t> block) {
        demod->process(block, *ring);
        lastBlock->store(steadyMs(), std::memory_order_relaxed);
    };
    if (m_sdr) {
        m_sdr->start(consumer); // logged when it cannot
        return;
    }
    m_capture = std::make_unique<AudioCapture>(m_log);
    if (!m_capture->start(m_devices.input, consumer))
        m_capture.reset(); // logged; "capture carries on in whatever state the device allows"
}

void Soundcard::stopCapture()
{
    std::lock_guard lock(m_captureMutex);
    if (m_sdr)
        m_sdr->stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
}

Soundcard::CaptureStep Soundcard::watchCapture()
{
    std::lock_guard lock(m_captureMutex);
    // With no AudioCapture (SDR source or failed start) nothing is watched.
    if (!m_capture)
        return CaptureStep::Running;
    const std::int64_t now = steadyMs();
    const std::int64_t silence = std::chrono::milliseconds(kCaptureSilence).count();
    if (now - m_lastBlockMs.load(std::memory_order_relaxed) < silence) {
        if (!m_captureGone)
            return CaptureStep::Running;
        m_captureGone = false;
        return CaptureStep::Back;
    }
    // First silent call: reopen and report Gone. Later calls report StillGone and retry at most
    // once per silence interval. When blocks arrive again, Back is reported once, then Running.
    const bool first = !m_captureGone;
    if (first || now - m_lastReopenMs >= silence) {
        m_lastReopenMs = now;
        m_capture->reopen();
    }
    m_captureGone = true;
    return first ? CaptureStep::Gone : CaptureStep::StillGone;
}

void Soundcard::stopLiveCapture()
{
    stopCapture();
}

void Soundcard::resumeLiveCapture()
{
    // Restarts only when capture is wanted, no capture is running and the SDR source is not
    // running.
    if (m_captureWanted && !m_capture && !(m_sdr && m_sdr->running()))
        startCapture();
}

bool Soundcard::startWavePlayback(const std::filesystem::path& file, signal::WavePlaybackHooks hooks)
{
    if (!m_captureWanted || wavePlaybackRunning())
        return false;
    // A finished previous playback is waited for before it is replaced.
    if (m_playback)
        m_playback->wait();
    m_playback = std::make_unique<signal::WavePlayback>(m_demod, m_ring, *this, std::move(hooks));
    return m_playback->start(file);
}

void Soundcard::abortWavePlayback()
{
    if (m_playback)
        m_playback->abort();
}

} // namespace tellur::platform
