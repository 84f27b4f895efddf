// "sdr.conf" in the station folder: whether the sound card's receive audio comes from an SDR
// channel instead, and the SDR stream it is cut from. Kept beside the configuration record,
// which stays exactly as it is. Lines "key=value", "#" starts a comment; unknown keys and bad
// values keep their defaults, so an older or hand-edited file never stops the station. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tellur {

inline constexpr std::string_view kSdrSettingsFile = "sdr.conf";

// Raw recordings carry no description of their samples; WAV files and devices do.
inline constexpr std::string_view kIqFormats[] = {"", "cu8", "cs16"};

struct SdrReceiveSettings {
    bool receive = false;         // the receive windows hear the SDR channel, not the sound card
    std::string source;           // "soapy:ARGS", "rtl_tcp:HOST:PORT" or an IQ recording's path
    int sampleRate = 250000;      // S/s: what a device delivers, or a raw recording was made with
    std::optional<double> gainDb; // empty: the device's automatic gain
    double ppm = 0;               // frequency correction of the device's oscillator
    std::int64_t centerHz = 0;    // a device is tuned there; a recording without one of its own is read as made there
    std::string iqFormat;         // one of kIqFormats; "" takes it from the file
    std::int64_t dialHz = 0;      // the channel's dial frequency (upper sideband) when the audio starts
    int replaySpeed = 1;          // a recording plays this many times faster than it was made
    friend bool operator==(const SdrReceiveSettings&, const SdrReceiveSettings&) = default;
};

inline constexpr int kMinSdrSampleRate = 16000;
inline constexpr int kMaxSdrSampleRate = 20000000;
inline constexpr double kMaxSdrGainDb = 100;
inline constexpr double kMaxSdrPpm = 500;
inline constexpr int kMaxReplaySpeed = 16;

// A frequency in kHz as the user types it ("518", "517.5", "4 610,0"): round(kHz x 1000) Hz;
// empty unless it is a number from 0 to 10 GHz.
std::optional<std::int64_t> parseKilohertz(std::string_view text);
// Hz as kHz with as many decimals as it needs ("518", "517.5").
std::string kilohertzText(std::int64_t hz);

// What a source text names: an SDR through its SoapySDR module ("soapy:ARGS"), an rtl_tcp server
// ("rtl_tcp:HOST:PORT") or, for any other text, an IQ recording.
struct IqSourceText {
    enum class Kind { Recording, Soapy, RtlTcp };
    Kind kind = Kind::Recording;
    std::string target;     // the SoapySDR arguments, the server's host or the recording's path
    std::uint16_t port = 0; // rtl_tcp only
    bool live() const { return kind != Kind::Recording; }
};
// Empty when the text starts "rtl_tcp:" without a HOST and a PORT from 1 to 65535.
std::optional<IqSourceText> parseIqSourceText(std::string_view text);

// Empty, or the one line that says which setting cannot be used: a source that is none of the
// three kinds, a value out of range.
std::string sdrSettingsProblem(const SdrReceiveSettings& s);

SdrReceiveSettings parseSdrSettings(std::string_view text);
std::string sdrSettingsText(const SdrReceiveSettings& s);
// Defaults when the file is absent or unreadable.
SdrReceiveSettings loadSdrSettings(const std::filesystem::path& stationFolder);
// Replaces the file whole; false when it could not be written.
bool saveSdrSettings(const std::filesystem::path& stationFolder, const SdrReceiveSettings& s);

} // namespace tellur
