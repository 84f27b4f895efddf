/*
 * Wraps a MixerDevice so the station can change recording and playback levels and still hand the
 * mixer back as it was found. The constructor opens the device, and collect() saves every level
 * and the recording selection before it silences the playback sources. The destructor's restore()
 * writes the saved values back. Any failed device call goes through fail(), which clears usable()
 * and keeps the error in the format that multimediaErrorText() builds.
 */
#include "signal/mixer.h"

#include <algorithm>

namespace tellur::signal {

std::string multimediaErrorText(MultimediaError kind, std::string_view detail)
{
    std::string_view head;
    // Each head except the numbered one ends in a carriage return before the detail; the numbered
    // one is followed directly by the number, as in "Multimedia System Error #7".
    switch (kind) {
    case MultimediaError::Mixer:
        head = "Mixer Error:\r";
        break;
    case MultimediaError::WaveIo:
        head = "Wave I/O Error:\r";
        break;
    case MultimediaError::Midi:
        head = "MIDI Error:\r";
        break;
    case MultimediaError::System:
        head = "Multimedia System Error:\r";
        break;
    case MultimediaError::SystemNumber:
        head = "Multimedia System Error #";
        break;
    }
    return std::string(head) + std::string(detail);
}

std::string multimediaErrorText(int systemErrorNumber)
{
    return multimediaErrorText(MultimediaError::SystemNumber, std::to_string(systemErrorNumber));
}

namespace {

MixerLevels allChannels(const std::optional<MixerLevels>& found, int v)
{
    // The level goes to as many channels as the control was found with, or to two when nothing was
    // found; a mono line set to 70000 gets {65535}.
    const std::size_t n = found && !found->channels.empty() ? found->channels.size() : 2;
    return {std::vector<int>(n, std::clamp(v, 0, 65535)), false};
}

} // namespace

TMixer::TMixer(MixerDevice& device, int mixerIndex, bool externalControl)
    : m_device(device), m_external(externalControl)
{
    if (m_external)
        return;
    // -1 is passed on to the device; anything outside -1..1000 becomes device 0.
    if (mixerIndex < -1 || mixerIndex > 1000)
        mixerIndex = 0;
    // A device other than 0 that fails to open is tried again as device 0; when device 0 itself
    // fails, there is no second try.
    if (!m_device.open(mixerIndex) && (mixerIndex == 0 || !m_device.open(0))) {
        fail();
        return;
    }
    // Set before collect(), so when collect fails part way, the destructor still puts back what it
    // saved.
    m_open = true;
    if (!collect()) {
        fail();
        return;
    }
    m_usable = true;
    m_status = kMixerAvailableText;
}

bool TMixer::collect()
{
    m_lines = m_device.recordingLines();
    const int sources = int(m_device.playbackSources().size());
    if (m_device.hasPart(MixerPart::Master) && !(m_master = m_device.levels(MixerPart::Master, 0)))
        return false;
    if (m_device.hasPart(MixerPart::WaveOut) && !(m_waveOut = m_device.levels(MixerPart::WaveOut, 0)))
        return false;
    for (int i = 0; i < sources; ++i) {
        // Each level is stored before it is checked, so restore() skips the empty entries.
        m_sources.push_back(m_device.levels(MixerPart::PlaybackSource, i));
        if (!m_sources.back())
            return false;
    }
    for (int i = 0; i < recordingLineCount(); ++i) {
        m_recording.push_back(m_device.levels(MixerPart::RecordingLine, i));
        if (!m_recording.back())
            return false;
    }
    m_selection = m_device.recordingSelection();
    // Nothing the receiver hears is played on the speakers while the station owns the mixer.
    for (int i = 0; i < sources; ++i) {
        // The silent copy keeps the found mute state and channel count; only the volumes become 0.
        MixerLevels silent = *m_sources[std::size_t(i)];
        std::fill(silent.channels.begin(), silent.channels.end(), 0);
        if (!m_device.setLevels(MixerPart::PlaybackSource, i, silent))
            return false;
    }
    return true;
}

TMixer::~TMixer()
{
    if (!m_open)
        return;
    restore();
    m_device.close();
}

void TMixer::fail()
{
    m_usable = false;
    const std::string detail = m_device.lastError();
    m_error = multimediaErrorText(MultimediaError::Mixer, detail.empty() ? kNoMixerText : detail);
}

void TMixer::restore()
{
    // Errors are of no use here: put back whatever can be put back.
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i])
            m_device.setLevels(MixerPart::PlaybackSource, int(i), *m_sources[i]);
    if (m_master)
        m_device.setLevels(MixerPart::Master, 0, *m_master);
    if (m_waveOut)
        m_device.setLevels(MixerPart::WaveOut, 0, *m_waveOut);
    if (!m_selection.empty())
        m_device.setRecordingSelection(m_selection);
    for (std::size_t i = 0; i < m_recording.size(); ++i)
        if (m_recording[i])
            m_device.setLevels(MixerPart::RecordingLine, int(i), *m_recording[i]);
}

std::string TMixer::recordingLineName(int n) const
{
    if (n < 0 || n >= recordingLineCount())
        return std::string(kLineNotAvailable);
    return m_lines[std::size_t(n)];
}

void TMixer::selectRecordingLine(int n)
{
    if (!m_open || n == m_selected || n < 0 || m_lines.empty())
        return;
    if (n >= recordingLineCount())
        n = 0;
    if (n == m_selected)
        return;
    bool ok = true;
    // The old line is switched off for capture with an empty channel list, which leaves its
    // volumes alone.
    if (m_selected >= 0)
        ok = m_device.setLevels(MixerPart::RecordingLine, m_selected, {{}, true});
    ok = ok && m_device.selectRecording(n) && m_device.setLevels(MixerPart::RecordingLine, n, {{}, false});
    // m_selected takes the requested line even when the device refused it.
    m_selected = n;
    if (!ok) {
        fail();
        return;
    }
    // A successful selection makes the object usable again after an earlier failure, and the
    // stored receive level goes to the new line.
    m_usable = true;
    if (m_receiveLevel)
        setReceiveLevel(*m_receiveLevel);
}

void TMixer::setReceiveLevel(int v)
{
    // Stored even when nothing can be set now, so that the next selectRecordingLine() applies it.
    m_receiveLevel = std::clamp(v, 0, 65535);
    if (!m_usable || m_selected < 0)
        return;
    const auto& found = m_recording[std::size_t(m_selected)];
    if (!m_device.setLevels(MixerPart::RecordingLine, m_selected, allChannels(found, v)))
        fail();
}

void TMixer::setTransmitLevel(int v)
{
    if (!m_usable)
        return;
    bool ok = true;
    // Master and WaveOut each get the level when the device has them; the first failure skips the
    // rest.
    if (m_device.hasPart(MixerPart::Master))
        ok = m_device.setLevels(MixerPart::Master, 0, allChannels(m_master, v));
    if (ok && m_device.hasPart(MixerPart::WaveOut))
        ok = m_device.setLevels(MixerPart::WaveOut, 0, allChannels(m_waveOut, v));
    if (!ok)
        fail();
}

} // namespace tellur::signal
