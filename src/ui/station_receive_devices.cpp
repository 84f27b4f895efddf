/*
 * Implements the receive sessions' device interface by forwarding each call, either to the station
 * context (ring, histogram, configuration, run flags) or to the station's devices (mode switch,
 * soundcard, serial ports). It keeps no state beyond the two references, so every answer reflects
 * the station at the time of the call. ptcCommands is the one method with its own sequence: it
 * suspends the serial reader around a batch of modem commands and restarts it afterwards.
 */
#include "ui/station_receive_devices.h"

#include "core/station_config.h"
#include "signal/demodulators.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"

namespace tellur::ui {

SampleRing& StationReceiveDevices::ring()
{
    return m_station.ring;
}

LevelHistogram& StationReceiveDevices::histogram()
{
    return m_station.histogram;
}

double StationReceiveDevices::dataRate() const
{
    // The configured rate passes through dataRateOrDefault, and resetRing uses this same value.
    return signal::dataRateOrDefault(m_station.config.dataRate());
}

signal::SoundcardDemodulator* StationReceiveDevices::demodulator()
{
    // Null whenever the interface is not the soundcard, so callers must check before using it.
    return m_station.interfaceType() == InterfaceSoundCard ? &m_devices.soundcard().demodulator() : nullptr;
}

int StationReceiveDevices::operatingMode() const
{
    return m_station.flags.currentOperatingMode.load();
}

bool StationReceiveDevices::setOperatingMode(int mode)
{
    return m_devices.setOperatingMode(mode);
}

void StationReceiveDevices::stopRingWriters()
{
    m_devices.stopRingWriters();
}

void StationReceiveDevices::resetRing()
{
    m_station.ring.reset(dataRate(), m_station.histogram);
}

bool StationReceiveDevices::fourteenBitItems() const
{
    return m_devices.fourteenBitItems();
}

// The modem answers commands only while the serial reader leaves the port to the command wait.
// The rest of a list is sent only when its first command is answered.
bool StationReceiveDevices::ptcCommands(const std::vector<std::string>& commands)
{
    // An empty list returns false before the serial reader is stopped, so the reader keeps
    // running.
    if (commands.empty())
        return false;
    signal::SerialModeDevices& serial = m_devices.serial();
    serial.stopSerialReader();
    if (!serial.devices().mainPort().isOpen())
        serial.devices().mainPort().open();
    // Only the first command's answer decides the result; the answers to the remaining commands
    // are not checked.
    const bool first = serial.devices().ptc2Command(commands.front());
    if (first)
        for (std::size_t i = 1; i < commands.size(); ++i)
            serial.devices().ptc2Command(commands[i]);
    // The reader is restarted with the configured priority whether or not the commands were
    // answered.
    serial.startSerialReader(m_station.config.i32(cfg::kSerialThreadPriority));
    return first;
}

void StationReceiveDevices::runPtcCommandFile(const std::string& name)
{
    m_devices.runPtcCommandFile(name);
}

bool StationReceiveDevices::watchSerialDevice(int mode)
{
    return m_devices.watchSerialDevice(mode);
}

void StationReceiveDevices::writeSerialByte(std::uint8_t byte)
{
    m_devices.mainPort().writeByte(byte);
}

bool StationReceiveDevices::serialPortOpen() const
{
    return m_devices.serial().serialPortOpen();
}

std::atomic<std::int32_t>& StationReceiveDevices::serialWatchdog()
{
    return m_station.flags.serialWatchdog;
}

} // namespace tellur::ui
