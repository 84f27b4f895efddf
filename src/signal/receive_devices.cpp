/*
 * Gives every receive session the same steps for mode switches, the picture modes' serial watchdog
 * and demodulator tuning, all through the ReceiveDevices interface.
 */
#include "signal/receive_devices.h"

#include "core/operating_mode.h"
#include "signal/demodulators.h"
#include "signal/serial_watchdog.h"

namespace tellur::signal {

bool ReceiveDevices::fourteenBitItems() const
{
    // demodulator() is not const, hence the cast; without a soundcard demodulator, the items are
    // not reported as 14-bit.
    const SoundcardDemodulator* demod = const_cast<ReceiveDevices*>(this)->demodulator();
    return demod && demod->fourteenBitItems();
}

bool switchReceiveMode(ReceiveDevices& devices, int mode)
{
    // A negative mode or the current one leaves the ring as it is, yet the mode is still passed
    // on.
    const bool reset = mode >= 0 && mode != devices.operatingMode();
    if (reset) {
        // The ring has one writer: stop it before the reset; the switch starts the new one.
        devices.stopRingWriters();
        devices.resetRing();
    }
    devices.setOperatingMode(mode);
    return reset;
}

void pictureModeWatchdog(ReceiveDevices& devices, EventLog& log, int mode, bool ptc, bool closed,
                         std::string_view modeName)
{
    // A device that came back restarts the count and skips the PTC check for this tick.
    if (!closed && devices.watchSerialDevice(mode)) {
        devices.serialWatchdog() = kWatchdogRestart;
        return;
    }
    if (!ptc || !watchdogTick(devices.serialWatchdog(), kWatchdogFaxSstv))
        return;
    log.action("+++watchdog alert (" + std::string(modeName) + ")");
    // Switching off and on again releases the device and sets it up anew; a closing session stays
    // off.
    devices.setOperatingMode(ModeOff);
    if (!closed)
        devices.setOperatingMode(mode);
    devices.serialWatchdog() = kWatchdogRestart;
}

void tuneDemodulator(ReceiveDevices& devices, const DemodulatorTuning& tuning)
{
    SoundcardDemodulator* demod = devices.demodulator();
    if (!demod)
        return;
    // The level statistics restart first, at the ring's data rate, before the new tuning is set.
    demod->restartLevelStatistics(devices.dataRate());
    demod->setCenterFrequency(tuning.centerHz);
    demod->setBaudRate(tuning.baud);
    demod->setInvert(tuning.invert);
    demod->setAfc(tuning.afc);
}

} // namespace tellur::signal
