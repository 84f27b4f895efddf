// ReceiveSession: one receive mode from opening to closing, around the mode's station. Windows,
// the command-line decoder and the unattended schedule run drive the same session and add only
// a display and a clock (a WallClock, the one clock type of the stations), so the same samples
// give the same files and log lines whichever drove them.
// One thread (the GUI thread or the command-line loop).
#pragma once

namespace tellur {

class ReceiveSession {
public:
    virtual ~ReceiveSession() = default;
    // One timer tick: decodes what the ring holds, watches the serial interface.
    virtual void tick() = 0;
    // The recording being decoded has ended with the session open.
    virtual void endOfInput() = 0;
    // Closing: the save rule, the devices released, the end log line. Once; later calls do nothing.
    virtual void close() = 0;
};

} // namespace tellur
