// Reads and sets the private sound server's mixer with amixer, as a user would, for the mixer
// device tests.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace tellur::testing {

inline std::string runCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 512> buf{};
        while (fgets(buf.data(), int(buf.size()), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

// The first channel's raw value and switch of a simple control of "default".
struct AmixerReading {
    long value = -1;
    bool on = false;
};

inline AmixerReading amixer(const std::string& control)
{
    const std::string out = runCommand("amixer -D default sget " + control);
    std::smatch m;
    AmixerReading r;
    if (std::regex_search(out, m, std::regex("(Playback|Capture) (\\d+) \\[\\d+%\\] \\[(on|off)\\]"))) {
        r.value = std::stol(m[2]);
        r.on = m[3] == "on";
    }
    return r;
}

inline void amixerSet(const std::string& arguments)
{
    runCommand("amixer -D default sset " + arguments);
}

// The private server of ./tellur test, and amixer to read it.
inline bool soundServerMixerThere()
{
    return std::getenv("PULSE_SERVER") && amixer("Master").value >= 0;
}

} // namespace tellur::testing
