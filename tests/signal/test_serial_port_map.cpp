/*
 * Tests the port map that ties COM numbers to device paths and carries a downloader command. It
 * covers parsing text, formatting it back, and saving and loading ports.conf in a station folder.
 * loadPortMap must fall back to the built-in defaults, and report why, when ports.conf is missing,
 * is not a regular file or is too large.
 */
#include "signal/serial_port_map.h"
#include "sim/fifo_in_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tellur::signal;

TEST(SerialPortMap, ParsesOverridesAndKeepsDefaults)
{
    // Traced: comment lines are skipped, CR LF and LF both end a line, and keys are matched
    // regardless of case. COM9 is ignored, an empty value keeps the default, and a line without
    // "=" is ignored.
    auto map = parsePortMap("# station ports\r\n"
                            "COM1 = /dev/ttyUSB3\r\n"
                            "com8=/dev/serial/by-id/usb-PTC\n"
                            "COM9=/dev/ttyS9\n" // no such port number
                            "COM2=\n"           // empty keeps the default
                            "garbage line\n"
                            "DOWNLOADER=/opt/easydsp/dl -p%p -g %f\n");
    EXPECT_EQ(map.devicePath(1), "/dev/ttyUSB3");
    EXPECT_EQ(map.devicePath(8), "/dev/serial/by-id/usb-PTC");
    EXPECT_EQ(map.devicePath(2), SerialPortMap::defaults().devicePath(2));
    // Numbers outside the table, here 0 and 9, give an empty path.
    EXPECT_EQ(map.devicePath(0), "");
    EXPECT_EQ(map.devicePath(9), "");
    EXPECT_EQ(map.downloaderCommand, "/opt/easydsp/dl -p%p -g %f");

    // Formatting and parsing again must give back the same device table.
    EXPECT_EQ(parsePortMap(formatPortMap(map)).devices, map.devices);
}

TEST(SerialPortMap, LoadsFromTheStationFolder)
{
    auto dir = std::filesystem::temp_directory_path() / ("tellur-ports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A folder without ports.conf yields exactly the defaults.
    EXPECT_EQ(loadPortMap(dir).devices, SerialPortMap::defaults().devices);
    auto map = SerialPortMap::defaults();
    // The table index is the port number minus one, so devices[2] is what devicePath(3) returns.
    map.devices[2] = "/dev/ttyACM7";
    ASSERT_TRUE(savePortMap(dir, map));
    EXPECT_EQ(loadPortMap(dir).devicePath(3), "/dev/ttyACM7");
    std::filesystem::remove_all(dir);
}

TEST(SerialPortMap, TheFileShippedForNewStationsHoldsTheDefaults)
{
    // A new station must find its devices where a station without the file would.
    const auto shipped = loadPortMap(std::filesystem::path(TELLUR_SOURCE_DIR) / "defaults");
    EXPECT_EQ(shipped.devices, SerialPortMap::defaults().devices);
    EXPECT_EQ(shipped.downloaderCommand, SerialPortMap::defaults().downloaderCommand);
}

// A ports.conf that is no file or has no end is not read: the defaults are used and the reason
// is given, instead of the program hanging on a FIFO or reading /dev/zero until memory runs out.
TEST(SerialPortMap, WhatIsNoPortMapIsNotReadAndSaysWhy)
{
    // One folder per process id, emptied and rebuilt for each case.
    const auto dir = std::filesystem::temp_directory_path() / ("tellur-ports-bad-" + std::to_string(::getpid()));
    const auto file = dir / "ports.conf";
    const std::string named = "COM1=/dev/ttyNAMED\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says; // empty: the file is used
    };
    // Holding the FIFO in a pointer keeps it in place while loadPortMap runs; it is released at
    // the end of each case.
    std::unique_ptr<tellur::test::FifoInPlace> fifo;
    const Case cases[] = {
        {"regular file", [&] { std::ofstream(file) << named; }, ""},
        {"FIFO", [&] { fifo = std::make_unique<tellur::test::FifoInPlace>(file, named); }, "not a regular file"},
        {"endless device", [&] { std::filesystem::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
        {"larger than a port map", [&] { std::ofstream(file) << named << std::string(kMaxPortMapBytes, '#'); },
         "too large"},
    };
    for (const auto& c : cases) {
        // Clearing the folder removes the previous case's file, symlink, folder or FIFO before the
        // next one is made.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        c.make();
        std::string problem;
        const auto map = loadPortMap(dir, &problem);
        // find of an empty string always succeeds, so for the regular file this check passes
        // trivially and the next line does the real test.
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
        EXPECT_EQ(problem.empty(), *c.says == '\0') << c.what;
        // The named path shows up only when the file was actually read; every rejected case must
        // give the defaults.
        EXPECT_EQ(map.devicePath(1) == "/dev/ttyNAMED", *c.says == '\0') << c.what;
        fifo.reset();
    }
    std::filesystem::remove_all(dir);
}
