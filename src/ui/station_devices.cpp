/*
 * Builds the station's device stack from the shared configuration, ring and log: the soundcard,
 * two serial ports, the serial waiter, the dialogs, the process runner, the serial mode devices
 * and the mode switch on top of them. SoundSide gives the switch the demodulator and mixer, and
 * TransmitSide gives the transmit path the mode switch, keying and a code sink. Every mode change
 * goes through setOperatingMode, which holds a modal pause and then restarts or ends soundcard
 * capture. The serial waits and the process runner serve Qt events through pump, which stops doing
 * so once the closing callback reports shutdown.
 */
#include "ui/station_devices.h"

#include "core/sdr_receive_settings.h"
#include "signal/serial_port_map.h"
#include "ui/station_context.h"
#include "ui/station_mixer.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace tellur::ui {

// Rate and enhanced flag are set before select, so the newly selected demodulator starts with the
// current configuration.
void StationDevices::SoundSide::selectDemodulator(std::string_view name)
{
    // The rate may have changed in the configuration dialog since the last selection.
    m_owner.soundcard().demodulator().setDataRate(m_config.dataRate());
    m_owner.soundcard().demodulator().setEnhanced(m_config.u8(cfg::kEnhancedReception) != 0);
    m_owner.soundcard().select(name);
}

// A mixer is optional: with none set, or one that is unusable, it reports zero recording lines and
// line selection does nothing.
bool StationDevices::SoundSide::mixerAvailable() const
{
    return m_owner.m_mixer && m_owner.m_mixer->usable();
}

int StationDevices::SoundSide::mixerRecordingLines() const
{
    return mixerAvailable() ? m_owner.m_mixer->mixer()->recordingLineCount() : 0;
}

void StationDevices::SoundSide::selectMixerLine(int line)
{
    if (mixerAvailable())
        m_owner.m_mixer->mixer()->selectRecordingLine(line);
}

// Members are built in their declaration order; m_soundcard stays empty until reconfigure below
// creates it, so nothing may use it before then.
StationDevices::StationDevices(StationContext& station, QWidget* dialogParent, int mixerDeviceCount,
                               std::function<bool()> closing)
    : m_station(station), m_closing(std::move(closing)), m_soundSide(*this, station.config), m_dialogs(dialogParent),
      m_serial(station.config, station.flags, station.ring, m_mainPort, m_pulsePort, m_waiter, *station.log, m_dialogs,
               &m_processes),
      m_modeSwitch(station.config, station.flags, m_serial, m_processes, *station.log, station.folder)
{
    m_serial.setSoundSide(&m_soundSide);
    m_serial.setStationFolder(station.folder);
    reconfigure(mixerDeviceCount);
    m_waiter.setMessagePump([this] { pump(); });
    // With no closing callback the waits never treat the program as closing.
    m_waiter.setCloseStarted([this] { return m_closing && m_closing(); });
    m_processes.setMessagePump([this] { pump(); });
}

StationDevices::~StationDevices()
{
    // No protocol any more (the receive window has released the interface): only the writers
    // stop and the ports close, so nothing writes into the ring after the station has gone.
    m_transmitPath.stopNow();
    m_serial.stopSerialReader();
    m_soundcard->select("");
    m_serial.closeSerialPort();
    m_pulsePort.close();
}

void StationDevices::reconfigure(int mixerDeviceCount)
{
    const auto& c = m_station.config;
    // The old soundcard is destroyed before the new one is built, so the two never exist at the
    // same time.
    m_soundcard.reset();
    m_soundcard = std::make_unique<platform::Soundcard>(
        m_station.ring, *m_station.log,
        platform::soundcardDevicesFromConfig(c.i32(cfg::kSoundDevice), c.mixerDevice(), mixerDeviceCount));
    // SDR receive audio replaces the sound input only when sdr.conf asks for reception and the
    // interface is the soundcard.
    if (const SdrReceiveSettings sdr = loadSdrSettings(m_station.folder);
        sdr.receive && c.interfaceType() == InterfaceSoundCard)
        m_soundcard->useSdr(std::make_unique<platform::SdrReceiveAudio>(*m_station.log, sdr));
    std::string portMapProblem;
    const auto map = signal::loadPortMap(m_station.folder, &portMapProblem);
    // A port map problem is logged but not fatal; the map that was returned is used anyway.
    if (!portMapProblem.empty())
        m_station.log->action("+++" + portMapProblem);
    m_mainPort.setPortMap(map);
    m_pulsePort.setPortMap(map);
    // An empty downloader command in the map falls back to the built-in default.
    m_serial.setDownloaderCommand(map.downloaderCommand.empty() ? std::string(signal::kDefaultDownloaderCommand)
                                                                : map.downloaderCommand);
}

bool StationDevices::watchSerialDevice(int mode)
{
    if (m_station.interfaceType() == InterfaceSoundCard) {
        const auto step = m_soundcard->watchCapture();
        if (step == platform::Soundcard::CaptureStep::Gone)
            m_station.log->forcedAction("+++sound input delivers nothing (sound server gone?): what was received is "
                                        "kept; reception goes on when it is back");
        else if (step == platform::Soundcard::CaptureStep::Back)
            m_station.log->forcedAction("+++sound input is back: reception goes on");
        return false;
    }
    const int com = m_station.config.comPort();
    // The tick gets the reader and port state and a callback that tries to reopen the configured
    // port; only the Returned step leads to a new set-up.
    const auto step = m_deviceWatch.tick(m_serial.readerRunning(), m_serial.serialPortOpen(),
                                         [&] { return m_serial.reopenSerialPort(com, std::nullopt); });
    if (step == signal::SerialDeviceWatch::Step::Vanished)
        m_station.log->forcedAction("+++serial interface COM" + std::to_string(com) +
                                    " has gone: what was received is kept; reception goes on when it is back");
    if (step != signal::SerialDeviceWatch::Step::Returned)
        return false;
    m_station.log->forcedAction("+++serial interface COM" + std::to_string(com) + " is back: setting it up again");
    // Off first and then the mode again, so the switch runs the interface's whole set-up on the
    // returned device.
    setOperatingMode(ModeOff);
    setOperatingMode(mode);
    return true;
}

void StationDevices::pump()
{
    if (m_closing && m_closing())
        return; // the windows are being taken down: nothing may run in between
    // Events are served for at most 20 ms per call, so a waiting procedure regains control
    // quickly.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void StationDevices::stopRingWriters()
{
    m_serial.stopSerialReader();
    if (m_soundcard->wavePlaybackRunning()) {
        // The playback hands back to live capture as it ends; that capture is stopped below.
        m_soundcard->abortWavePlayback();
        // Polls until the playback thread has handed back, so stopLiveCapture also stops the
        // capture it resumed.
        while (m_soundcard->wavePlaybackRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // within one 5 ms block
    }
    m_soundcard->stopLiveCapture();
}

bool StationDevices::setOperatingMode(int m)
{
    // Set-up procedures serve window messages while they wait; the timers must not start
    // another switch (or close the window asking for this one) meanwhile.
    ModalPause pause(m_station);
    const bool ok = m_modeSwitch.setOperatingMode(m);
    if (m == ModeOff)
        m_soundcard->select("");
    else
        m_soundcard->resumeLiveCapture(); // the same demodulator again: the switch left it alone
    return ok;
}

std::int64_t StationDevices::takeAudioPeak()
{
    if (m_station.interfaceType() != InterfaceSoundCard)
        return 0;
    return m_soundcard->demodulator().takeAudioPeak();
}

bool StationDevices::fourteenBitItems()
{
    if (m_station.interfaceType() == InterfaceSoundCard)
        return m_soundcard->demodulator().fourteenBitItems();
    return m_station.flags.fourteenBitStream.load();
}

bool StationDevices::startWavePlayback(const std::filesystem::path& file, signal::WavePlaybackHooks hooks)
{
    if (!m_soundcard->startWavePlayback(file, std::move(hooks)))
        return false;
    // Only successful starts are counted; RecordingFeedback compares this count between ticks to
    // notice a new recording.
    ++m_wavePlaybacks;
    return true;
}

void StationDevices::abortWavePlayback()
{
    m_soundcard->abortWavePlayback();
}

bool StationDevices::wavePlaybackRunning() const
{
    return m_soundcard->wavePlaybackRunning();
}

void StationDevices::setLineControl(signal::LineControl* lines)
{
    m_serial.transmit().setLineControl(lines);
}

void StationDevices::setTransmitLevel(int level)
{
    m_soundcard->setTransmitLevel(level);
}

bool StationDevices::TransmitSide::soundcardInterface() const
{
    return m_owner.m_station.interfaceType() == InterfaceSoundCard;
}

bool StationDevices::TransmitSide::setOperatingMode(int mode)
{
    // Back to reception the ring starts afresh, with its one writer stopped for the reset.
    if (mode >= 0 && mode != ModeTransmit) {
        m_owner.stopRingWriters();
        m_owner.m_station.ring.reset(m_owner.m_station.config.dataRate(), m_owner.m_station.histogram);
    }
    return m_owner.setOperatingMode(mode);
}

bool StationDevices::TransmitSide::transmission(bool begin, bool aborted)
{
    return m_owner.m_serial.transmit().transmission(begin, aborted);
}

void StationDevices::TransmitSide::keying(bool on)
{
    m_owner.m_serial.transmit().keying(on);
}

signal::CodeSink* StationDevices::TransmitSide::codeSink()
{
    // Codes go to the soundcard's tone generator, to a sink that drops them when no COM port is
    // configured (0), or else to the main serial port.
    if (soundcardInterface())
        return m_owner.m_soundcard->toneGenerator();
    if (m_owner.m_station.config.comPort() == 0)
        return &m_owner.m_noPortCodes;
    return &m_owner.m_serialCodes;
}

void StationDevices::TransmitSide::finishToneOutput(bool abort)
{
    platform::Soundcard& card = *m_owner.m_soundcard;
    // An abort stops tone output at once; otherwise the tones still queued are flushed out.
    if (abort) {
        card.stopToneOutput(true);
        return;
    }
    if (signal::ToneGenerator* gen = card.toneGenerator()) {
        try {
            gen->flush();
        } catch (const signal::ToneOutputError&) {
            // the device is gone; nothing left to play
        }
    }
}

int StationDevices::TransmitSide::queuedMs() const
{
    const signal::ToneGenerator* gen = m_owner.m_soundcard->toneGenerator();
    // Without a tone generator nothing is queued, so 0 ms.
    return gen ? gen->queuedMs() : 0;
}

void StationDevices::runPtcCommandFile(const std::string& name)
{
    if (m_station.interfaceType() != InterfacePtc2)
        return;
    const auto file = m_station.folder / name;
    std::error_code ec;
    // A missing file, or one that cannot be checked, is skipped without a message.
    if (!std::filesystem::is_regular_file(file, ec))
        return;
    m_serial.stopSerialReader(); // the procedure reads the port itself
    m_serial.devices().ptc2CommandFile(file);
}

} // namespace tellur::ui
