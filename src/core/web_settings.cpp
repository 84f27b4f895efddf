/*
 * Reads, writes and overrides the station's network settings. parseNetworkSettings starts from the
 * defaults and lets each recognised key replace one field. networkSettingsText writes every field
 * back as key=value lines, and load and save move that text through the settings file in the
 * station folder. parseEndpoint and endpointText turn "[ADDR:]PORT" into an Endpoint and back,
 * putting brackets around addresses that contain colons so the text parses again.
 * applyNetworkOption lays a single command-line option over settings already loaded.
 */
#include "core/web_settings.h"

#include "core/settings_file.h"
#include "core/settings_lines.h"

#include <sstream>

namespace tellur {
namespace {

// A value that does not parse leaves the endpoint as it was, so a bad line keeps the default.
void setEndpoint(Endpoint& e, std::string_view v)
{
    if (auto parsed = parseEndpoint(v))
        e = *parsed;
}

} // namespace

std::optional<Endpoint> parseEndpoint(std::string_view text)
{
    text = trimBlanks(text);
    Endpoint e;
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        std::string_view address = text.substr(0, colon);
        // "[::1]:8032" for an IPv6 address
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        // An empty address, as in ":8032", or one with blanks inside is refused rather than kept.
        if (address.empty() || address.find_first_of(" \t\r\n") != std::string_view::npos)
            return std::nullopt;
        e.address = std::string(address);
        port = text.substr(colon + 1);
    }
    // The port must be a number from 0 to 65535; anything else refuses the whole text.
    const auto p = settingNumber<int>(port, 0, 65535);
    if (!p)
        return std::nullopt;
    e.port = static_cast<std::uint16_t>(*p);
    return e;
}

std::string endpointText(const Endpoint& e)
{
    // An address holding a colon is bracketed so that parseEndpoint's last-colon split finds the
    // port again.
    const bool v6 = e.address.find(':') != std::string::npos;
    return (v6 ? "[" + e.address + "]" : e.address) + ":" + std::to_string(e.port);
}

bool isNetworkOption(std::string_view name)
{
    return name == "--web" || name == "--web-token" || name == "--nmea-udp" || name == "--nmea-tcp" ||
           name == "--signalk";
}

std::string applyNetworkOption(NetworkSettings& s, std::string_view name, std::string_view value)
{
    if (name == "--web-token") {
        if (value.empty())
            return "--web-token wants a text";
        s.web.token = std::string(value);
        return {};
    }
    // The value is parsed before the name is matched, so an unknown name with a bad value gets the
    // endpoint message, not the unknown-option one.
    const std::optional<Endpoint> e = parseEndpoint(value);
    if (!e)
        return std::string(name) + " wants [ADDR:]PORT, not '" + std::string(value) + "'";
    if (name == "--web") {
        s.web.enabled = true;
        s.web.endpoint = *e;
    } else if (name == "--nmea-udp") {
        s.navigation.udp = true;
        // A bare port broadcasts to the local network, as the file's default does.
        s.navigation.udpTarget = value.find(':') == std::string_view::npos ? Endpoint{"255.255.255.255", e->port} : *e;
    } else if (name == "--nmea-tcp") {
        s.navigation.tcp = true;
        s.navigation.tcpListen = *e;
    } else if (name == "--signalk") {
        s.navigation.signalK = true;
        s.navigation.signalKListen = *e;
    } else {
        return "unknown option " + std::string(name);
    }
    return {};
}

NetworkSettings parseNetworkSettings(std::string_view text)
{
    NetworkSettings s;
    // Keys not named here are ignored, and each known key replaces only its own field of the
    // defaults.
    forEachSetting(text, [&s](std::string_view key, std::string_view value) {
        if (key == "web")
            setSettingFlag(s.web.enabled, value);
        else if (key == "web.listen")
            setEndpoint(s.web.endpoint, value);
        else if (key == "web.token")
            s.web.token = std::string(value);
        else if (key == "nmea.udp")
            setSettingFlag(s.navigation.udp, value);
        else if (key == "nmea.udp.target")
            setEndpoint(s.navigation.udpTarget, value);
        else if (key == "nmea.tcp")
            setSettingFlag(s.navigation.tcp, value);
        else if (key == "nmea.tcp.listen")
            setEndpoint(s.navigation.tcpListen, value);
        else if (key == "signalk")
            setSettingFlag(s.navigation.signalK, value);
        else if (key == "signalk.listen")
            setEndpoint(s.navigation.signalKListen, value);
        else if (key == "nmea.frequency-index") {
            // An index outside 0..3 keeps the default of 2.
            if (auto v = settingNumber<int>(value, 0, 3))
                s.navigation.frequencyIndex = *v;
        }
    });
    return s;
}

std::string networkSettingsText(const NetworkSettings& s)
{
    std::ostringstream o;
    auto flag = [](bool b) { return b ? "on" : "off"; };
    // Every field is written, defaults included, so the file states the whole configuration.
    o << "# The read-only web view and the NAVTEX outputs to navigation systems.\n"
      << "web=" << flag(s.web.enabled) << "\n"
      << "web.listen=" << endpointText(s.web.endpoint) << "\n"
      << "web.token=" << s.web.token << "\n"
      << "nmea.udp=" << flag(s.navigation.udp) << "\n"
      << "nmea.udp.target=" << endpointText(s.navigation.udpTarget) << "\n"
      << "nmea.tcp=" << flag(s.navigation.tcp) << "\n"
      << "nmea.tcp.listen=" << endpointText(s.navigation.tcpListen) << "\n"
      << "signalk=" << flag(s.navigation.signalK) << "\n"
      << "signalk.listen=" << endpointText(s.navigation.signalKListen) << "\n"
      << "nmea.frequency-index=" << s.navigation.frequencyIndex << "\n";
    return o.str();
}

NetworkSettings loadNetworkSettings(const std::filesystem::path& stationFolder)
{
    const auto text = readSettingsFile(stationFolder / kNetworkSettingsFile);
    return text ? parseNetworkSettings(*text) : NetworkSettings{};
}

bool saveNetworkSettings(const std::filesystem::path& stationFolder, const NetworkSettings& s)
{
    const std::string text = networkSettingsText(s);
    return writeSettingsFile(stationFolder / kNetworkSettingsFile, text);
}

} // namespace tellur
