// The receive windows' check for a silent serial interface: every tick raises the serial
// watchdog counter, every received byte (the serial reader) puts it back to 0. Called on the
// GUI thread from a receive-window tick.
#pragma once

#include <atomic>
#include <cstdint>

namespace tellur::signal {

inline constexpr std::int32_t kWatchdogFaxSstv = 10;
inline constexpr std::int32_t kWatchdogRtty = 60;
inline constexpr std::int32_t kWatchdogRestart = -10; // after a mode switch or a recovery

// One tick: true when the counter has now passed the threshold (the interface went silent);
// the caller logs, switches the mode off and on, and sets the counter to kWatchdogRestart.
inline bool watchdogTick(std::atomic<std::int32_t>& counter, std::int32_t threshold)
{
    return counter.fetch_add(1, std::memory_order_relaxed) + 1 > threshold;
}

} // namespace tellur::signal

namespace tellur::signal {

// Notices a serial interface device that went away under a running reader, and when it is
// back: the platform closes the port of a device that vanished (USB adapter pulled), so a
// running reader on a closed port means the device is gone. That is said once; then every
// kReopenTicks ticks the owner tries to open the port again, and when that works it sets the
// interface up again (a returned device has lost its mode). What was received stays with the
// receive window. GUI thread (a receive-window tick).
class SerialDeviceWatch {
public:
    static constexpr int kReopenTicks = 5; // a second of 200 ms ticks
    enum class Step { None, Vanished, Returned };

    // reopen: tries to open the port again, true when it is open.
    template <class Reopen> Step tick(bool readerRunning, bool portOpen, Reopen&& reopen)
    {
        if (!readerRunning) {
            m_gone = false;
            return Step::None;
        }
        if (!m_gone) {
            if (portOpen)
                return Step::None;
            m_gone = true;
            m_ticks = 0;
            return Step::Vanished;
        }
        if (portOpen || (++m_ticks % kReopenTicks == 0 && reopen())) {
            m_gone = false;
            return Step::Returned;
        }
        return Step::None;
    }

private:
    bool m_gone = false;
    int m_ticks = 0;
};

} // namespace tellur::signal
