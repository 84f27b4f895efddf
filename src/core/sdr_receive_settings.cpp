/*
 * Reads, writes and checks the SDR receive settings, kept as key=value text in a settings file in
 * the station folder. parseSdrSettings starts from the defaults and changes a field only when its
 * value parses and lies in range, so a bad line keeps the earlier value. sdrSettingsText writes
 * every field back in a form the parser reads again. sdrSettingsProblem gives the first field out
 * of range as one line for the user, or empty text when none is. Frequencies are held as whole
 * hertz but written in kilohertz.
 */
#include "core/sdr_receive_settings.h"

#include "core/settings_file.h"
#include "core/settings_lines.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tellur {
namespace {

constexpr std::string_view kSoapyPrefix = "soapy:";
constexpr std::string_view kRtlTcpPrefix = "rtl_tcp:";
constexpr double kMaxKilohertz = 1e7;

// Leaves target as it was when v does not parse or lies outside low to high.
template <class T> void setNumber(T& target, std::string_view v, T low, T high)
{
    if (auto n = settingNumber<T>(v, low, high))
        target = *n;
}

// Ten significant digits, so a gain of 0.1 is written as 0.1 rather than as its full binary
// expansion.
std::string numberText(double v)
{
    std::ostringstream o;
    o.precision(10);
    o << v;
    return o.str();
}

} // namespace

// A comma counts as the decimal point and spaces are dropped: "7 070,5" becomes "7070.5", read as
// 7070.5 kHz and rounded to 7070500 Hz. A value outside 0 to 1e7 kHz gives nullopt.
std::optional<std::int64_t> parseKilohertz(std::string_view text)
{
    std::string digits;
    for (char c : trimBlanks(text)) {
        if (c == ',')
            c = '.';
        if (c != ' ')
            digits += c;
    }
    const auto khz = settingNumber<double>(digits, 0.0, kMaxKilohertz);
    if (!khz)
        return std::nullopt;
    return std::llround(*khz * 1000.0);
}

// For 7070500 Hz the whole part is "7070" and the rest is 500. Adding 1000 pads the rest to three
// digits ("1500" becomes "500"; 5 Hz would give "005"), and trailing zeros are cut, giving
// "7070.5".
std::string kilohertzText(std::int64_t hz)
{
    std::string text = std::to_string(hz / 1000);
    if (const std::int64_t rest = hz % 1000; rest != 0) {
        std::string decimals = std::to_string(1000 + (rest < 0 ? -rest : rest)).substr(1);
        // The rest is not zero, so a nonzero digit always remains and find_last_not_of cannot
        // return npos here.
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "." + decimals;
    }
    return text;
}

// Text with neither prefix, empty text included, is taken as a recording path. For rtl_tcp the
// last colon splits host from port, so an empty host or a port outside 1 to 65535 gives nullopt.
std::optional<IqSourceText> parseIqSourceText(std::string_view text)
{
    if (text.starts_with(kSoapyPrefix))
        return IqSourceText{IqSourceText::Kind::Soapy, std::string(text.substr(kSoapyPrefix.size()))};
    if (!text.starts_with(kRtlTcpPrefix))
        return IqSourceText{IqSourceText::Kind::Recording, std::string(text)};
    const std::string_view address = text.substr(kRtlTcpPrefix.size());
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto port = settingNumber<int>(address.substr(colon + 1), 1, 65535);
    if (!port)
        return std::nullopt;
    return IqSourceText{IqSourceText::Kind::RtlTcp, std::string(address.substr(0, colon)), std::uint16_t(*port)};
}

std::string sdrSettingsProblem(const SdrReceiveSettings& s)
{
    // Only an rtl_tcp source can fail to parse, hence the message. An empty source passes unless
    // receiving is switched on.
    if (!parseIqSourceText(s.source)) {
        return "SDR source: \"" + s.source + "\" is not rtl_tcp:HOST:PORT";
    } else if (s.source.empty() && s.receive) {
        return "SDR source: give soapy:ARGS, rtl_tcp:HOST:PORT or an IQ recording";
    }
    if (s.sampleRate < kMinSdrSampleRate || s.sampleRate > kMaxSdrSampleRate)
        return "SDR sample rate: " + std::to_string(s.sampleRate) + " is not from " +
               std::to_string(kMinSdrSampleRate) + " to " + std::to_string(kMaxSdrSampleRate) + " S/s";
    // The tests are written negated so that a NaN gain or correction fails as well.
    if (s.gainDb && !(*s.gainDb >= 0 && *s.gainDb <= kMaxSdrGainDb))
        return "SDR gain: " + numberText(*s.gainDb) + " dB is not from 0 to " + numberText(kMaxSdrGainDb) + " dB";
    if (!(std::abs(s.ppm) <= kMaxSdrPpm))
        return "SDR correction: " + numberText(s.ppm) + " ppm is beyond +-" + numberText(kMaxSdrPpm) + " ppm";
    if (std::find(std::begin(kIqFormats), std::end(kIqFormats), s.iqFormat) == std::end(kIqFormats))
        return "SDR IQ format: \"" + s.iqFormat + "\" is none of cu8, cs16";
    if (s.replaySpeed < 1 || s.replaySpeed > kMaxReplaySpeed)
        return "SDR replay speed: " + std::to_string(s.replaySpeed) + " is not from 1 to " +
               std::to_string(kMaxReplaySpeed);
    return {};
}

SdrReceiveSettings parseSdrSettings(std::string_view text)
{
    SdrReceiveSettings s;
    // Keys the parser does not know are ignored, and a later line with the same key overrides an
    // earlier one.
    forEachSetting(text, [&s](std::string_view key, std::string_view value) {
        if (key == "sdr")
            setSettingFlag(s.receive, value);
        else if (key == "source")
            s.source = std::string(value);
        else if (key == "rate")
            setNumber(s.sampleRate, value, kMinSdrSampleRate, kMaxSdrSampleRate);
        else if (key == "gain") {
            // "auto" clears the gain, which sdrSettingsText writes back as "auto".
            if (value == "auto")
                s.gainDb.reset();
            else if (auto g = settingNumber<double>(value, 0.0, kMaxSdrGainDb))
                s.gainDb = *g;
        } else if (key == "ppm")
            setNumber(s.ppm, value, -kMaxSdrPpm, kMaxSdrPpm);
        else if (key == "center") {
            if (auto hz = parseKilohertz(value))
                s.centerHz = *hz;
        } else if (key == "iq-format") {
            if (std::find(std::begin(kIqFormats), std::end(kIqFormats), value) != std::end(kIqFormats))
                s.iqFormat = std::string(value);
        } else if (key == "dial") {
            if (auto hz = parseKilohertz(value))
                s.dialHz = *hz;
        } else if (key == "replay-speed")
            setNumber(s.replaySpeed, value, 1, kMaxReplaySpeed);
    });
    return s;
}

std::string sdrSettingsText(const SdrReceiveSettings& s)
{
    std::ostringstream o;
    o << "# The SDR channel the receive windows hear instead of the sound card. Frequencies in kHz.\n"
      << "sdr=" << (s.receive ? "on" : "off") << "\n"
      << "source=" << s.source << "\n"
      << "rate=" << s.sampleRate << "\n"
      << "gain=" << (s.gainDb ? numberText(*s.gainDb) : "auto") << "\n"
      << "ppm=" << numberText(s.ppm) << "\n"
      << "center=" << kilohertzText(s.centerHz) << "\n"
      << "iq-format=" << s.iqFormat << "\n"
      << "dial=" << kilohertzText(s.dialHz) << "\n"
      << "replay-speed=" << s.replaySpeed << "\n";
    return o.str();
}

SdrReceiveSettings loadSdrSettings(const std::filesystem::path& stationFolder)
{
    // When readSettingsFile gives no text, every setting keeps its default.
    const auto text = readSettingsFile(stationFolder / kSdrSettingsFile);
    return text ? parseSdrSettings(*text) : SdrReceiveSettings{};
}

bool saveSdrSettings(const std::filesystem::path& stationFolder, const SdrReceiveSettings& s)
{
    const std::string text = sdrSettingsText(s);
    return writeSettingsFile(stationFolder / kSdrSettingsFile, text);
}

} // namespace tellur
