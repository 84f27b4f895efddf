/*
 * Tests the network settings: parsing and printing of listen endpoints, saving and reloading the
 * settings file in a temporary directory, reading a file that holds bad or unknown lines, and
 * applying command-line options. Each test works on its own settings value, and only the file test
 * touches the disk.
 */
#include "core/web_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tellur;
namespace fs = std::filesystem;

TEST(WebSettings, Endpoints)
{
    const struct {
        const char* text;
        std::optional<Endpoint> want;
    } cases[] = {
        {"8032", Endpoint{"127.0.0.1", 8032}},
        {"0.0.0.0:80", Endpoint{"0.0.0.0", 80}},
        {"192.168.1.2:0", Endpoint{"192.168.1.2", 0}},
        {"[::1]:8032", Endpoint{"::1", 8032}},
        {" 8032 ", Endpoint{"127.0.0.1", 8032}},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {":8032", std::nullopt},
        {"host:", std::nullopt},
        {"8032x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseEndpoint(c.text), c.want) << c.text;
    EXPECT_EQ(endpointText({"::1", 8032}), "[::1]:8032");
}

TEST(WebSettings, FileRoundTripAndForgivingReading)
{
    // The process id in the directory name keeps parallel test runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("tellur_netconf_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(loadNetworkSettings(dir), NetworkSettings{}); // no file: everything off

    NetworkSettings s;
    s.web.enabled = true;
    s.web.endpoint = {"0.0.0.0", 8080};
    s.web.token = "abc def";
    s.navigation.udp = s.navigation.signalK = true;
    s.navigation.udpTarget = {"192.168.1.255", 2000};
    s.navigation.frequencyIndex = 1;
    ASSERT_TRUE(saveNetworkSettings(dir, s));
    EXPECT_EQ(loadNetworkSettings(dir), s);

    // Unknown keys, bad values and stray lines leave the defaults in place.
    const NetworkSettings read = parseNetworkSettings("web=maybe\nweb.listen=99999\nnmea.tcp=on\r\n"
                                                      "nmea.frequency-index=7\ngarbage\n# web=on\nfuture.key=1\n");
    // Only "nmea.tcp=on" takes effect, even with its CRLF ending. The undecidable "maybe", the
    // out-of-range port and index, the line without "=", the "#" line and the unknown key change
    // nothing.
    NetworkSettings want;
    want.navigation.tcp = true;
    EXPECT_EQ(read, want);
    fs::remove_all(dir);
}

TEST(WebSettings, CommandLineOptions)
{
    NetworkSettings s;
    EXPECT_EQ(applyNetworkOption(s, "--web", "8080"), "");
    EXPECT_TRUE(s.web.enabled);
    EXPECT_EQ(s.web.endpoint, (Endpoint{"127.0.0.1", 8080}));
    EXPECT_EQ(applyNetworkOption(s, "--nmea-udp", "10110"), "");
    EXPECT_EQ(s.navigation.udpTarget, (Endpoint{"255.255.255.255", 10110}));
    EXPECT_EQ(applyNetworkOption(s, "--nmea-udp", "192.168.1.9:2000"), "");
    EXPECT_EQ(s.navigation.udpTarget, (Endpoint{"192.168.1.9", 2000}));
    EXPECT_EQ(applyNetworkOption(s, "--signalk", "0.0.0.0:3000"), "");
    EXPECT_TRUE(s.navigation.signalK);
    EXPECT_NE(applyNetworkOption(s, "--nmea-tcp", "port"), "");
    EXPECT_FALSE(s.navigation.tcp);
    EXPECT_NE(applyNetworkOption(s, "--web-token", ""), "");
    EXPECT_TRUE(isNetworkOption("--signalk"));
    // Names match only whole, so a longer name that starts with "--web" is no option.
    EXPECT_FALSE(isNetworkOption("--webx"));
}
