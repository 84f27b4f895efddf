#include "signal/receive_devices.h"

#include "signal/demodulators.h"

namespace tellur::signal {

bool ReceiveDevices::fourteenBitItems() const
{
    const SoundcardDemodulator* demod = const_cast<ReceiveDevices*>(this)->demodulator();
    return demod && demod->fourteenBitItems();
}

bool switchReceiveMode(ReceiveDevices& devices, int mode)
{
    const bool reset = mode >= 0 && mode != devices.operatingMode();
    if (reset) {
        // The ring has one writer: stop it before the reset; the switch starts the new one.
        devices.stopRingWriters();
        devices.resetRing();
    }
    devices.setOperatingMode(mode);
    return reset;
}

void tuneDemodulator(ReceiveDevices& devices, const DemodulatorTuning& tuning)
{
    SoundcardDemodulator* demod = devices.demodulator();
    if (!demod)
        return;
    demod->restartLevelStatistics(devices.dataRate());
    demod->setCenterFrequency(tuning.centerHz);
    demod->setBaudRate(tuning.baud);
    demod->setInvert(tuning.invert);
    demod->setAfc(tuning.afc);
}

} // namespace tellur::signal
