// The "key=value" lines of the station's small settings files: blanks around keys and values
// are dropped, "#" lines, blank lines and lines without "=" are skipped. Pure; any thread.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace tellur {

inline std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

template <class Visit> // void(std::string_view key, std::string_view value)
void forEachSetting(std::string_view text, Visit visit)
{
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos)
            continue;
        visit(trimBlanks(line.substr(0, eq)), trimBlanks(line.substr(eq + 1)));
    }
}

// "1", "on", "true" set the flag, "0", "off", "false" clear it; anything else leaves it.
inline void setSettingFlag(bool& flag, std::string_view v)
{
    if (v == "1" || v == "on" || v == "true")
        flag = true;
    else if (v == "0" || v == "off" || v == "false")
        flag = false;
}

// The whole text as a number from low to high; nullopt otherwise.
template <class T> std::optional<T> settingNumber(std::string_view s, T low, T high)
{
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !(v >= low && v <= high))
        return std::nullopt;
    return v;
}

} // namespace tellur
