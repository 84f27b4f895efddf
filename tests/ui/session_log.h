// The lines a receive session writes into an action log, in their order, time stamps left off:
// what the window, decode and schedule run must write alike.
#pragma once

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

} // namespace tellur::ui::test
