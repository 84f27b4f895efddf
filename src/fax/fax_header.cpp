/*
 * Reads the identification of a geostationary picture in two ways. The first decodes a 400-bit
 * header sampled from two consecutive ring lines. The second matches the current time against an
 * HHMM-keyed schedule file. Both results are cut at fixed columns into HeaderFields, which
 * headerDisplayText joins for the status line. readDigitalHeader tries several column offsets and
 * keeps the first one whose 50 characters are all framed and allowed. synchronisedClock snaps a
 * station time to a 120-second grid.
 */
#include "fax/fax_header.h"

#include "core/bounded_read.h"
#include "core/numeric.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tellur::fax {

namespace {

// Accepts a few control codes, space, digits, upper-case letters and a small punctuation set; a
// single other character rejects the whole try.
bool headerCharAllowed(unsigned char c)
{
    if (c == 1 || c == 3 || c == 7 || c == 10 || c == 13 || c == ' ')
        return true;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("'()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// 1-based substring that tolerates short texts.
std::string part(std::string_view s, std::size_t from1, std::size_t count)
{
    // Position 0 or past the end gives an empty text, and a count running past the end is clipped,
    // so part("ABC", 2, 5) is "BC".
    if (from1 == 0 || from1 > s.size())
        return {};
    return std::string(s.substr(from1 - 1, count));
}

} // namespace

std::string readDigitalHeader(const SampleRing& ring, const std::uint8_t* quantised, double lineStart,
                              double samplesPerLine, double samplesPerPixel, EventLog& log)
{
    constexpr int kBits = 400;
    // Tries shift the sampling by -b .. 2b items; with samplesPerPixel 2.4, b is 2 and offsets -2
    // .. 4 are tried, seven in all.
    const auto b = static_cast<std::int32_t>(roundHalfEven(samplesPerPixel));
    // A bit spans two pixels, kept in 1/10000 items so fractional widths accumulate: at 2.4 items
    // per pixel bitE4 is 48000, a bit closes after 5 items and the 2000 left over carry into the
    // next.
    const double bitE4 = 2.0 * samplesPerPixel * 10000.0;
    // Zero, negative or NaN pixel widths would never close a bit, so no header is read.
    if (!(bitE4 > 0.0))
        return {};
    std::string assembled;
    bool anyAssembled = false;
    for (std::int32_t o = -b; o <= 2 * b; ++o) {
        // The same column of this line and the next are summed together, so each bit is the
        // average over both lines.
        std::int32_t s0 = ringIndex(roundHalfEven(lineStart) + o);
        std::int32_t s1 = ringIndex(roundHalfEven(lineStart + samplesPerLine) + o);
        std::array<int, kBits> bits{};
        int j = 0;
        std::int64_t sum = 0, count = 0;
        double acc = 0.0;
        // A line holds at most a ring's worth of items; bound the walk so odd geometry cannot spin.
        for (std::int32_t n = 0; j < kBits && n < kRingSize; ++n) {
            sum += quantised[ring.at(s0) & 0x3FFF] + quantised[ring.at(s1) & 0x3FFF];
            count += 2;
            s0 = ringIndex(s0 + 1);
            s1 = ringIndex(s1 + 1);
            acc += 10000.0;
            if (acc >= bitE4) {
                acc -= bitE4;
                bits[static_cast<std::size_t>(j++)] = static_cast<int>(sum / count);
                sum = count = 0;
            }
        }
        // The walk ran out before 400 bits, so this offset cannot give 50 characters.
        if (j < kBits)
            continue;
        bool framed = true;
        // Framing: the first (most significant) bit of every 8-bit character must be dark, below
        // grey 128.
        for (int g = 0; g < kBits; g += 8)
            framed = framed && bits[static_cast<std::size_t>(g)] < 128;
        if (!framed)
            continue;
        std::string chars(kBits / 8, '\0');
        for (int k = 0; k < kBits; ++k)
            if (bits[static_cast<std::size_t>(k)] >= 128)
                chars[static_cast<std::size_t>(k / 8)] |= static_cast<char>(1 << (7 - k % 8));
        // Kept even when invalid, so the last framed try can still be logged after all offsets
        // fail.
        assembled = chars;
        anyAssembled = true;
        bool valid = true;
        for (char c : chars)
            valid = valid && headerCharAllowed(static_cast<unsigned char>(c));
        if (valid) {
            log.satellite(chars);
            // The offset is appended in parentheses; splitDigitalHeader then finds it at the end
            // of `rest`.
            return chars + " (" + std::to_string(o) + ")";
        }
    }
    if (anyAssembled)
        log.satellite(assembled);
    return {};
}

HeaderFields splitDigitalHeader(std::string_view h)
{
    HeaderFields f;
    // Fixed columns: name 1-8, palette 9-11, date 12-17, time 18-21, format 22-25, and everything
    // from 26 as the rest.
    f.name = trimmed(part(h, 1, 8));
    f.paletteCode = trimmed(part(h, 9, 3));
    f.date = part(h, 12, 6);
    f.time = part(h, 18, 4);
    f.formatCode = part(h, 22, 4);
    f.rest = h.size() >= 26 ? std::string(h.substr(25)) : std::string();
    return f;
}

std::string readScheduleIdentification(const std::filesystem::path& masksFolder, std::string_view paletteName,
                                       double stationTime)
{
    // The schedule file carries the palette's name in the masks folder; a missing or unreadable
    // file yields no identification.
    const auto text = readFileAtMost(masksFolder / std::string(paletteName), kMaxTextFileBytes);
    if (!text)
        return {};
    std::istringstream in(*text);
    // Station time is in days, so a line "1230" stands for today + 12/24 + 30/1440; it matches
    // when that lies less than one minute from now, and only on the same day.
    const double today = std::floor(stationTime);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 4)
            continue;
        auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : -1; };
        if (digit(0) < 0 || digit(1) < 0 || digit(2) < 0 || digit(3) < 0)
            continue;
        const int hour = digit(0) * 10 + digit(1), minute = digit(2) * 10 + digit(3);
        const double t = today + hour / 24.0 + minute / 1440.0;
        if (std::fabs(t - stationTime) * 1440.0 < 1.0) {
            // The name is the palette name up to its first '.', or all of it when there is none.
            const std::string name(paletteName.substr(0, paletteName.find('.')));
            // Gives "NAME: yyyymmdd hhnn" followed by schedule columns 5-8 and 9-19, the layout
            // splitScheduleIdentification cuts apart.
            return name + ": " + formatStationTime(t, "yyyymmdd") + " " + formatStationTime(t, "hhnn") + " " +
                   part(line, 5, 4) + " " + part(line, 9, 11);
        }
    }
    return {};
}

HeaderFields splitScheduleIdentification(std::string_view h)
{
    HeaderFields f;
    const auto colon = h.find(':');
    if (colon == std::string_view::npos)
        return f;
    // In "NAME: 20240101 1230 FFFF PPP…", p+2 is the first year digit, so the date read from p+4
    // is the six digits yymmdd, time sits at p+11, format at p+16 and palette at p+21.
    const std::size_t p = colon + 1; // 1-based position of ':'
    f.name = trimmed(part(h, 1, p - 1));
    f.date = part(h, p + 4, 6);
    f.time = part(h, p + 11, 4);
    f.formatCode = part(h, p + 16, 4);
    f.paletteCode = trimmed(part(h, p + 21, 3));
    return f;
}

std::string headerDisplayText(const HeaderFields& f, bool digital)
{
    std::string s = " " + f.name + ": " + f.formatCode + " " + f.paletteCode + " " + f.date + " " + f.time;
    if (digital)
        s += "  " + f.rest;
    return s;
}

double synchronisedClock(double stationTime, std::int32_t offsetSeconds)
{
    // Days to seconds, then to the nearest point of a 120 s grid shifted by offsetSeconds: offset
    // 30 and t = 1000 s give (970 / 120) ≈ 8.08, rounded to 8, so 30 + 960 = 990 s.
    const double t = stationTime * 86400.0;
    const double set = offsetSeconds + 120.0 * double(roundHalfEven((t - offsetSeconds) / 120.0));
    return set / 86400.0;
}

} // namespace tellur::fax
