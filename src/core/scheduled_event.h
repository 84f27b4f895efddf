// What the receive windows read of the date scheduler's running event: the entry's sub-mode
// (FAX, SSTV or RTTY mode row), its switches, its duration and the file name of the picture to
// save or send. The scheduler sets it while the event runs and clears it when the event ends.
#pragma once

#include <cstdint>
#include <string>

namespace tellur {

struct RunningEvent {
    std::uint8_t subMode = 0;
    bool aptOff = false;
    bool transmit = false;
    bool print = false;
    bool save = false;
    bool movie = false;
    double duration = 0; // days
    std::string fileName;
};

} // namespace tellur
