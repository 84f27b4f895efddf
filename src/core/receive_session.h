// ReceiveSession: one receive mode from opening to closing, around the mode's station. Windows,
// the command-line decoder and the unattended schedule run drive the same session and add only
// a display and a clock (a WallClock, the one clock type of the stations), so the same samples
// give the same files and log lines whichever drove them.
// One thread (the GUI thread or the command-line loop).
#pragma once

#include <cstdint>
#include <string>

namespace tellur {

// What a session has given since it opened. A driver compares two of them around a recording.
struct ReceiveFindings {
    bool text = false;           // a text mode: characters and messages, not pictures
    int pictures = 0;            // pictures saved
    std::string lastPicture;     // the file saved last (a path)
    std::int64_t characters = 0; // characters shown
    int messages = 0;            // messages framed
    bool busy = false;           // a picture or its save still under way
};

// What a recording gave, from the findings at its start and after its end: "1 picture saved:
// NAME", "3 pictures saved, the last: NAME", "no picture found"; "N characters, M messages" ("1 message"),
// "no text found".
std::string recordingSummary(const ReceiveFindings& before, const ReceiveFindings& after);

class ReceiveSession {
public:
    virtual ~ReceiveSession() = default;
    // One timer tick: decodes what the ring holds, watches the serial interface.
    virtual void tick() = 0;
    // The recording being decoded has ended with the session open.
    virtual void endOfInput() = 0;
    // Closing: the save rule, the devices released, the end log line. Once; later calls do nothing.
    virtual void close() = 0;
    virtual ReceiveFindings findings() const { return {}; }
};

} // namespace tellur
