// "network.conf" in the station folder: the read-only web view and the NAVTEX outputs to
// navigation systems. Kept beside the configuration record, which stays exactly as it is. Lines
// "key=value", "#" starts a comment; unknown keys and bad values keep their defaults, so an
// older or hand-edited file never stops the station. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tellur {

inline constexpr std::string_view kNetworkSettingsFile = "network.conf";
inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// "[ADDR:]PORT"; the address is loopback when none is given.
struct Endpoint {
    std::string address = kLoopbackAddress;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
std::optional<Endpoint> parseEndpoint(std::string_view text);
std::string endpointText(const Endpoint& e);

struct WebViewSettings {
    bool enabled = false;
    Endpoint endpoint{kLoopbackAddress, 8032};
    std::string token; // asked of every client that is not on the loopback address
    friend bool operator==(const WebViewSettings&, const WebViewSettings&) = default;
};

struct NavigationOutputSettings {
    bool udp = false;
    Endpoint udpTarget{"255.255.255.255", 10110}; // broadcast to the local network
    bool tcp = false;
    Endpoint tcpListen{kLoopbackAddress, 10110};
    bool signalK = false;
    Endpoint signalKListen{kLoopbackAddress, 3000};
    int frequencyIndex = 2; // what the sentences say the message came on: 518 kHz
    bool any() const { return udp || tcp || signalK; }
    friend bool operator==(const NavigationOutputSettings&, const NavigationOutputSettings&) = default;
};

struct NetworkSettings {
    WebViewSettings web;
    NavigationOutputSettings navigation;
    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

// The command-line options of the programs that run a station (tellur32, schedule run): they
// switch a service on for this run, over what the file says, and save nothing.
//   --web [ADDR:]PORT  --web-token TEXT  --nmea-udp [ADDR:]PORT  --nmea-tcp [ADDR:]PORT
//   --signalk [ADDR:]PORT
bool isNetworkOption(std::string_view name);
// Empty, or why the value is refused.
std::string applyNetworkOption(NetworkSettings& s, std::string_view name, std::string_view value);
NetworkSettings parseNetworkSettings(std::string_view text);
std::string networkSettingsText(const NetworkSettings& s);
// Defaults when the file is absent or unreadable.
NetworkSettings loadNetworkSettings(const std::filesystem::path& stationFolder);
// Replaces the file whole; false when it could not be written.
bool saveNetworkSettings(const std::filesystem::path& stationFolder, const NetworkSettings& s);

} // namespace tellur
