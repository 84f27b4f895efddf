// ReceiveDevices: what a receive session needs of the hardware that fills the ring. The windows
// hand in the station's devices (mode switch, soundcard, serial interface); the command line
// the soundcard demodulator alone, fed from a recording or an audio device.
// The owner's thread (GUI thread or command-line loop).
#pragma once

#include "core/event_log.h"
#include "core/sample_ring.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tellur::signal {

class SoundcardDemodulator;

class ReceiveDevices {
public:
    virtual ~ReceiveDevices() = default;
    virtual SampleRing& ring() = 0;
    // The ring's level histogram, which the demodulators keep their statistics in.
    virtual LevelHistogram& histogram() = 0;
    // Items per second of the ring: the configured data rate, kDefaultDataRate when unset.
    virtual double dataRate() const = 0;
    // The soundcard's demodulator; null when another interface delivers the items.
    virtual SoundcardDemodulator* demodulator() = 0;
    virtual int operatingMode() const = 0;
    // The operating mode as the mode switch sets it; the ring is left alone.
    virtual bool setOperatingMode(int mode) = 0;
    // Stops what writes into the ring, before it is reset.
    virtual void stopRingWriters() = 0;
    // Empty ring, level histogram cleared.
    virtual void resetRing() = 0;
    // The items are 14-bit envelope values (AM routines, or a serial interface saying so).
    virtual bool fourteenBitItems() const;

    // The serial interface; the command line has none.
    virtual bool ptcCommands(const std::vector<std::string>&) { return false; }
    virtual void runPtcCommandFile(const std::string&) {}
    // True when a serial device that vanished is back and has been set up again in mode.
    virtual bool watchSerialDevice(int) { return false; }
    virtual void writeSerialByte(std::uint8_t) {}
    virtual bool serialPortOpen() const { return false; }
    // Raised every tick, put back to 0 by every received byte.
    virtual std::atomic<std::int32_t>& serialWatchdog() { return m_watchdog; }

private:
    std::atomic<std::int32_t> m_watchdog{0};
};

// The operating-mode switch of every receive session: a new mode starts on an empty ring, its
// one writer stopped first. True when the ring was reset (readers start again at its start).
bool switchReceiveMode(ReceiveDevices& devices, int mode);

// The picture modes' watchdog, once a tick: a serial device that vanished is set up again when it
// is back; a PTC-II (ptc) that has stopped streaming is released and set up again in mode.
// `closed`: the session is closing and the mode is not set again.
void pictureModeWatchdog(ReceiveDevices& devices, EventLog& log, int mode, bool ptc, bool closed,
                         std::string_view modeName);

// How a row sets the soundcard demodulator.
struct DemodulatorTuning {
    int centerHz = 0;
    double baud = 0;
    bool invert = false;
    bool afc = false;
};

// Applies a row's tuning; the demodulator's tuning history and level window start afresh.
void tuneDemodulator(ReceiveDevices& devices, const DemodulatorTuning& tuning);

} // namespace tellur::signal
