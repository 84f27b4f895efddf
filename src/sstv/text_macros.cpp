/*
 * Fills the macro values from the station configuration and expands the caret macros of a text by
 * plain search and replace. It also keeps the QSO number's rules: three-digit text, parsing of a
 * typed entry, single steps held inside 1..9999 and the step after a transmission. Dates and times
 * go through formatCivilTime, with a default pattern whenever the configured one holds no date or
 * time letter.
 */
#include "sstv/text_macros.h"

#include "core/station_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

namespace tellur::sstv {

namespace {

void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // Searching again after the inserted value means a value that contains its own macro is not
    // replaced a second time.
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
        text.replace(pos, what.size(), with);
}

// A format counts only if it holds at least one of these letters; an empty or letter-free one such
// as "--" falls back to the default pattern.
bool hasFormatToken(std::string_view f)
{
    return std::any_of(f.begin(), f.end(),
                       [](char c) { return std::string_view("yYmMdDhHnNsS").find(c) != std::string_view::npos; });
}

std::string formatOr(const CivilTime& t, std::string_view format, std::string_view fallback)
{
    return formatCivilTime(t, hasFormatToken(format) ? format : fallback);
}

} // namespace

MacroValues macroValues(const StationConfig& config, const CivilTime& now, std::optional<CivilTime> lastReception)
{
    MacroValues v;
    v.ownCall = config.callsign();
    v.ownHandle = config.handle();
    v.currentCall = config.str(cfg::kCurrentCall, cfg::kCurrentTextCapacity);
    v.currentHandle = config.str(cfg::kCurrentHandle, cfg::kCurrentTextCapacity);
    v.currentRsv = config.str(cfg::kCurrentRsv, cfg::kCurrentTextCapacity);
    // A stored number outside 1..9999 is pulled to the nearer end, so ^N always shows a number the
    // +/- steps accept.
    v.qsoNumber = std::clamp(config.i32(cfg::kCurrentQso), kQsoNumberMin, kQsoNumberMax);
    v.dateFormat = config.str(cfg::kDateStampFormat, cfg::kStampFormatCapacity);
    v.timeFormat = config.str(cfg::kTimeStampFormat, cfg::kStampFormatCapacity);
    v.now = now;
    v.lastReception = lastReception;
    return v;
}

std::string expandMacros(std::string_view text, const MacroValues& v)
{
    std::string out(text);
    // A missing time, as lastReception before the first picture, expands to an empty string, so ^E
    // and ^U vanish from the text.
    auto date = [&](const std::optional<CivilTime>& t) {
        return t ? formatOr(*t, v.dateFormat, "dd.mm.yyyy") : std::string();
    };
    auto time = [&](const std::optional<CivilTime>& t) {
        return t ? formatOr(*t, v.timeFormat, "hh:nn") : std::string();
    };
    // Each later macro also searches the values inserted before it: a handle holding "^N" ends up
    // as the QSO number.
    const std::array<std::pair<std::string_view, std::string>, 10> macros{{
        {"^O", v.ownCall},
        {"^C", v.currentCall},
        {"^H", v.currentHandle},
        {"^R", v.currentRsv},
        {"^A", v.ownHandle},
        {"^D", date(v.now)},
        {"^E", date(v.lastReception)},
        {"^T", time(v.now)},
        {"^U", time(v.lastReception)},
        {"^N", qsoNumberText(v.qsoNumber)},
    }};
    for (const auto& [macro, value] : macros)
        replaceAll(out, macro, value);
    return out;
}

bool containsQsoMacro(std::string_view text)
{
    return text.find("^N") != std::string_view::npos;
}

std::string qsoNumberText(int number)
{
    char b[16];
    // The pattern pads to three digits but never cuts, and 16 bytes hold any int.
    std::snprintf(b, sizeof b, "%03d", number);
    return b;
}

std::optional<int> parseQsoNumber(std::string_view entry)
{
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front())))
        entry.remove_prefix(1);
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back())))
        entry.remove_suffix(1);
    int n = 0;
    // The end check rejects partly numeric entries such as "12a"; "-5" parses but fails the range
    // test.
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), n);
    if (entry.empty() || ec != std::errc() || end != entry.data() + entry.size() || n < kQsoNumberMin ||
        n > kQsoNumberMax)
        return std::nullopt;
    return n;
}

int qsoNumberDown(int number)
{
    return std::max(kQsoNumberMin, number - 1);
}

int qsoNumberUp(int number)
{
    return std::min(kQsoNumberMax, number + 1);
}

int qsoNumberAfterTransmission(int number, bool autoIncrement, bool pictureComplete, bool editorHoldsQso)
{
    // Stops at 9999 instead of wrapping, like qsoNumberUp.
    if (autoIncrement && pictureComplete && editorHoldsQso && number < kQsoNumberMax)
        return number + 1;
    return number;
}

} // namespace tellur::sstv
