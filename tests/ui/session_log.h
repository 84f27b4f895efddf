// The lines a receive session writes into an action log, in their order, time stamps left off:
// what the window, decode and schedule run must write alike.
#pragma once

#include "app/cli_run.h"
#include "fax_wave.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tellur::ui::test {

inline std::vector<std::string> sessionLogLines(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& marks)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        for (const std::string& what : marks)
            if (l.find(what) != std::string::npos)
                out.push_back(what);
    return out;
}

inline std::vector<std::string> sessionLogLines(const std::filesystem::path& station,
                                                const std::vector<std::string>& marks)
{
    std::ifstream in(station / "Logfiles" / "Action-log.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return sessionLogLines(lines, marks);
}

// Where a schedule run's event opened its session: the input sample of its JSON "schedule-start"
// event. The session hears the recording from there on, so its pictures are those of a decode of
// the recording's rest (a receiver's pictures depend a little on how long it ran before the
// signal); 0 when no event started.
inline std::size_t eventStartSample(const std::string& json)
{
    const auto event = json.find("\"event\":\"schedule-start\"");
    const auto t = event == std::string::npos ? event : json.find("\"t\":", event);
    return t == std::string::npos ? 0 : std::size_t(std::llround(std::stod(json.substr(t + 4)) * 11025));
}

// A schedule run (--json) of the recording `audio`, written at `wav`, from `clock` in the station
// `home`, and the recording from its event's start written into `rest`, for decode to hear what
// the event heard. Empty, or the run's output when it failed or no event started.
inline std::string runScheduleFromEvent(const std::filesystem::path& home, const std::string& schedule,
                                        const std::filesystem::path& wav, const std::vector<std::int16_t>& audio,
                                        const std::string& clock, const std::filesystem::path& rest)
{
    const auto run = tellur::test::runCli(
        home, "--json schedule run " + schedule + " --input '" + wav.string() + "' --clock " + clock, "2>/dev/null");
    const std::size_t start = eventStartSample(run.out);
    if (run.status != 0 || start == 0 || start >= audio.size())
        return "status " + std::to_string(run.status) + ": " + run.out;
    writeWave(rest, std::vector<std::int16_t>(audio.begin() + std::ptrdiff_t(start), audio.end()));
    return {};
}

} // namespace tellur::ui::test
