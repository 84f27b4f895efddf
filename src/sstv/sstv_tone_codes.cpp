/*
 * Turns brightness values, Morse text and burst frequencies into the one-byte output codes of the
 * transmitter's interface. forInterface builds the table once from the interface type. Every other
 * function here only reads a ToneCodes it is given. Morse is keyed on the table's Morse element,
 * and bursts go through burstCode, which has its own PTC-II branch. parseToneBurstEntry and
 * toneBurstRange check the tool window's typed burst before it is sent.
 */
#include "sstv/sstv_tone_codes.h"

#include "core/numeric.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tellur::sstv {

ToneCodes ToneCodes::forInterface(int interfaceType)
{
    ToneCodes t;
    t.ptc = interfaceType == kInterfacePtcII;
    for (int b = 0; b < 256; ++b) {
        // Each brightness first becomes a whole frequency: b 0 gives 1500 Hz and b 255 gives 2300
        // Hz.
        double hz = static_cast<double>(roundHalfEven(b * 800.0 / 255.0 + 1500.0));
        std::int64_t c = 0;
        // That frequency is then put on the interface's scale. On the soundcard, 1500 Hz gives
        // round(500 / 1400 x 255) = 91, the default black, and 2300 Hz gives 237. On the PTC-II,
        // 1500 Hz gives 0, lifted to 1 by the clamp, and 2300 Hz gives 240.
        if (t.ptc)
            c = std::clamp<std::int64_t>(roundHalfEven((hz - 1500.0) / 800.0 * 240.0), 1, 240);
        else
            c = std::clamp<std::int64_t>(roundHalfEven((hz - 1000.0) / 1400.0 * 255.0), 1, 254);
        t.brightness[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(c);
    }
    // The PTC-II's special codes overwrite the soundcard defaults set in the struct; its black is
    // the lowest brightness code, 1.
    if (t.ptc) {
        t.black = 1;
        t.sync = 242;
        t.visOne = 241;
        t.visZero = 243;
        t.leader = 120;
        t.tone1750 = 75;
    }
    return t;
}

std::optional<std::uint8_t> ToneCodes::burstCode(int hz) const
{
    // On the PTC-II only 1200 Hz and 1500..2300 Hz map; 1900 Hz gives round(400 / 800 x 240) =
    // 120. On the soundcard every frequency maps, clamped to 0..255: 2400 Hz gives 255 and
    // anything under 1000 Hz gives 0.
    if (ptc) {
        if (hz == 1200)
            return sync;
        if (hz < 1500 || hz > 2300)
            return std::nullopt;
        return static_cast<std::uint8_t>(roundHalfEven((hz - 1500) / 800.0 * 240.0));
    }
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(roundHalfEven((hz - 1000) / 1400.0 * 255.0), 0, 255));
}

std::string_view morsePattern(char c)
{
    // Letters match in either case; the unsigned char cast keeps toupper defined for negative
    // chars.
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A':
        return "KL";
    case 'B':
        return "LKKK";
    case 'C':
        return "LKLK";
    case 'D':
        return "LKK";
    case 'E':
        return "K";
    case 'F':
        return "KKLK";
    case 'G':
        return "LLK";
    case 'H':
        return "KKKK";
    case 'I':
        return "KK";
    case 'J':
        return "KLLL";
    case 'K':
        return "LKL";
    case 'L':
        return "KLKK";
    case 'M':
        return "LL";
    case 'N':
        return "LK";
    case 'O':
        return "LLL";
    case 'P':
        return "KLLK";
    case 'Q':
        return "LLKL";
    case 'R':
        return "KLK";
    case 'S':
        return "KKK";
    case 'T':
        return "L";
    case 'U':
        return "KKL";
    case 'V':
        return "KKKL";
    case 'W':
        return "KLL";
    case 'X':
        return "LKKL";
    case 'Y':
        return "LKLL";
    case 'Z':
        return "LLKK";
    case '0':
        return "LLLLL";
    case '1':
        return "KLLLL";
    case '2':
        return "KKLLL";
    case '3':
        return "KKKLL";
    case '4':
        return "KKKKL";
    case '5':
        return "KKKKK";
    case '6':
        return "LKKKK";
    case '7':
        return "LLKKK";
    case '8':
        return "LLLKK";
    case '9':
        return "LLLLK";
    case '*':
        return "KKKLKL";
    case '+':
        return "KLKLK";
    case ',':
        return "LLKKLL";
    case '-':
        return "LKKKL";
    case '.':
        return "KLKLKL";
    case '/':
        return "LKKLK";
    case '?':
        return "KKLLKK";
    case '_':
        return "LKKKKL";
    default:
        return {};
    }
}

std::vector<std::uint8_t> morseCodes(std::string_view text, int speed, double codesPerSecond, const ToneCodes& codes)
{
    std::vector<std::uint8_t> out;
    if (speed <= 0)
        return out;
    // At 11025 codes per second and speed 100, a dot is round(661.5) = 662 codes and a dash is
    // 1986 codes.
    const auto dot = static_cast<std::size_t>(std::max<std::int64_t>(roundHalfEven(codesPerSecond * 6.0 / speed), 0));
    auto append = [&out](std::uint8_t code, std::size_t n) { out.insert(out.end(), n, code); };
    append(codes.silence, static_cast<std::size_t>(roundHalfEven(codesPerSecond / 2.0)));
    for (char c : text) {
        if (c == ' ') {
            // A space adds two dots of silence to the three already left after the previous
            // character.
            append(codes.silence, 2 * dot);
            continue;
        }
        std::string_view pattern = morsePattern(c);
        if (pattern.empty())
            continue;
        // One dot of silence follows each element. With the two added after the character, letters
        // end up three dots apart.
        for (char element : pattern) {
            append(codes.morseElement(), element == 'K' ? dot : 3 * dot);
            append(codes.silence, dot);
        }
        append(codes.silence, 2 * dot);
    }
    append(codes.silence, static_cast<std::size_t>(roundHalfEven(codesPerSecond)));
    out.push_back(codes.leader);
    return out;
}

std::vector<std::uint8_t> toneBurstSecond(int hz, double codesPerSecond, const ToneCodes& codes)
{
    auto code = codes.burstCode(hz);
    if (!code)
        return {};
    // A sendable burst is round(codesPerSecond) copies of its one code; an unsendable one gives an
    // empty vector.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(roundHalfEven(codesPerSecond)), *code);
}

BurstRange toneBurstRange(int interfaceType)
{
    switch (interfaceType) {
    case kInterfacePtcII:
        return {1500, 2300};
    case kInterfaceSoundcard:
        return {100, 2700};
    default:
        return {1000, 2400};
    }
}

std::optional<BurstEntry> parseToneBurstEntry(std::string_view text, BurstRange range)
{
    auto number = [](std::string_view t) -> std::optional<int> {
        // Only spaces are trimmed. from_chars must consume the whole rest, so "1500x" fails, and
        // it takes a leading minus but not a plus.
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        int v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size())
            return std::nullopt;
        return v;
    };
    // Only the first comma splits, so in "1500,5,3" the seconds field "5,3" fails and no entry is
    // returned.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto hz = number(text.substr(0, comma));
    const auto seconds = number(text.substr(comma + 1));
    if (!hz || !seconds)
        return std::nullopt;
    BurstEntry e;
    // On the PTC-II, "2500, 30" gives hz 2300 and seconds 20 with valid false, while "1900,5"
    // stays as typed and is valid.
    e.hz = std::clamp(*hz, range.lowHz, range.highHz);
    e.seconds = std::clamp(*seconds, 1, 20);
    e.valid = e.hz == *hz && e.seconds == *seconds;
    return e;
}

} // namespace tellur::sstv
