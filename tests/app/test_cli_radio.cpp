// tellur32-cli radio against a fresh station folder: the frequency table, tuning through an
// external command, and the one-line failure of an unreachable rig.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Result = tellur::test::CliResult;

// Merges stderr into stdout with "2>&1", so the one-line failure messages that the CLI prints land
// in r.out, where the tests compare them.
Result cli(const fs::path& home, const std::string& args)
{
    return tellur::test::runCli(home, args, "2>&1");
}

// Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads it back.
// The socket is closed before the port is returned, so nothing listens there and a later connect
// is refused. ntohs hands the port back in host order.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class CliRadio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps concurrent runs of the test binary out of each
        // other's station folders.
        home = fs::temp_directory_path() / ("tellur-cli-radio-" + std::to_string(::getpid()));
        // Clears any folder left behind by a run that never reached TearDown, so each test starts
        // on a fresh station.
        fs::remove_all(home);
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
};

} // namespace

// The columns pad the frequency to 16 characters: "14230" is followed by 11 spaces and "3580,5" by
// 10, then the radio and the description. The default order compares frequencies as text, so
// "14230" sorts before "3580,5" and "7040". The description order puts "evening net" between
// "Baudot" and "SSTV", so case is ignored. The natural order is the order in which the rows were
// added.
TEST_F(CliRadio, AddsAndListsTheFrequencyTableInEachOrder)
{
    ASSERT_EQ(cli(home, "radio add 7040 1 evening net").status, 0);
    ASSERT_EQ(cli(home, "radio add 14230 2 SSTV").status, 0);
    // A comma is accepted as the decimal mark in a frequency.
    ASSERT_EQ(cli(home, "radio add 3580,5 1 Baudot").status, 0);
    EXPECT_TRUE(fs::is_regular_file(home / "Freqlist.dbf"));
    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"radio list", "14230           2 SSTV\n3580,5          1 Baudot\n7040            1 evening net\n"},
        {"radio list --order radio",
         "3580,5          1 Baudot\n7040            1 evening net\n14230           2 SSTV\n"},
        {"radio list --order description",
         "3580,5          1 Baudot\n7040            1 evening net\n14230           2 SSTV\n"},
        {"radio list --order natural",
         "7040            1 evening net\n14230           2 SSTV\n3580,5          1 Baudot\n"},
        {"--json radio list --order natural", "{\"freq\":\"7040\",\"radio\":\"1\",\"description\":\"evening net\"}\n"
                                              "{\"freq\":\"14230\",\"radio\":\"2\",\"description\":\"SSTV\"}\n"
                                              "{\"freq\":\"3580,5\",\"radio\":\"1\",\"description\":\"Baudot\"}\n"},
    };
    for (const auto& c : cases) {
        const Result r = cli(home, c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    // Radio 5, a frequency that is not a number, a missing description and an unknown order are
    // each rejected as a bad command line with status 2.
    for (const char* bad :
         {"radio add 7040 5 x", "radio add seven 1 x", "radio add 7040 1", "radio list --order pitch"})
        EXPECT_EQ(cli(home, bad).status, 2) << bad;
}

TEST_F(CliRadio, TunesThroughTheExternalCommandWithTheFrequencyForAt)
{
    // A program without a folder runs in External-Programs.
    ASSERT_EQ(cli(home, "config set radio.2.command 'touch tuned-@'").status, 0);
    // The "@" in the configured command becomes the frequency with its comma turned into a dot, so
    // 3580,5 touches "tuned-3580.5".
    const Result r = cli(home, "-q radio set 3580,5 --radio 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(home / "External-Programs" / "tuned-3580.5"));
}

TEST_F(CliRadio, AnUnreachableRigEndsWithOneLine)
{
    // No process listens on this port, so rigctld cannot be reached at this endpoint.
    const std::string endpoint = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    // Radio 3 is set up as an ASCII-control rig of type 5 whose command is the host:port endpoint.
    ASSERT_EQ(cli(home, "config set radio.3.asciiControl 1").status, 0);
    ASSERT_EQ(cli(home, "config set radio.3.type 5").status, 0);
    ASSERT_EQ(cli(home, "config set radio.3.command " + endpoint).status, 0);
    const Result r = cli(home, "radio set 7040 --radio 3");
    EXPECT_EQ(r.status, 1);
    // The whole output is a single line: the program prefix, the endpoint and the system's error
    // text.
    EXPECT_EQ(r.out, "tellur32-cli radio: rigctld not reachable at " + endpoint + ": Connection refused\n");

    // An unconfigured radio number and a malformed frequency are rejected with status 2, before
    // any rig is contacted.
    EXPECT_EQ(cli(home, "radio set 7040 --radio 5").status, 2);
    EXPECT_EQ(cli(home, "radio set 70x40").status, 2);
}
