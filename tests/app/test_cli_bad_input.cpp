// Bad input through the command line, as a user or an attacker gives it: every case ends with
// its documented exit status and one line on standard error, and a file that was there before
// is left as it was.
#include "cli_run.h"
#include "settings/config_fields.h"
#include "core/station_config.h"
#include "storage/di8_bitmap.h"

#include <QLockFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct Outcome {
    int status = -1;
    std::string err;
};

class CliBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tellur-cli-bad-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        home = dir / "home";
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The station's own limit (timeout) only keeps a fault from hanging the suite.
    Outcome cli(const std::string& args)
    {
        const fs::path errFile = dir / "stderr.txt";
        // A private runtime folder keeps Qt's note about a missing one off standard error.
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" +
                                (dir / "run").string() + "' timeout -s KILL 60 '" +
                                std::string(TELLUR_CLI_PATH) + "' --home '" + home.string() + "' -q " + args +
                                " >/dev/null 2>'" + errFile.string() + "'";
        const int st = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        o.err = readAll(errFile);
        return o;
    }
    fs::path dir, home;
};

} // namespace

TEST_F(CliBadInput, EachEndsWithItsStatusAndOneLine)
{
    ASSERT_EQ(cli("config get DataRate").status, 0); // a station with its standard configuration
    const fs::path kept = dir / "kept.wav";
    writeAll(kept, "an existing file that no failed command may touch");
    writeAll(dir / "rate1.wav", tellur::test::silentWave(1, 44000));
    writeAll(dir / "short.wav", tellur::test::silentWave(11025, 11025));
    storage::TDI8Bitmap tall(16, 32767);
    tall.markAllWritten();
    ASSERT_TRUE(tall.save(dir / "tall.png"));
    const std::string standard = (home / "tellur32.CNJ").string();
    const std::string sound = readAll(standard);

    struct Case {
        const char* what;
        std::string args;
        int status;
        std::function<void()> prepare;
        const char* says = ""; // part of the line, where a wrong one could still fail the same way
    };
    const std::string d = "'" + dir.string() + "/";
    writeAll(dir / "bulletin.txt", "ZCZC KA05\r\nGALE WARNING\r\nNNNN\r\n");
    std::unique_ptr<QLockFile> running; // a station running on this folder, from its case on
    const std::vector<Case> cases = {
        {"picture that scales to millions of lines", "encode fax --callsign DL0TST " + d + "tall.png' '" + kept.string() + "'", 1, {}},
        {"endless picture input", "encode fax --callsign DL0TST /dev/zero '" + kept.string() + "'", 1, {}},
        {"endless SSTV picture input", "encode sstv --callsign DL0TST /dev/zero '" + kept.string() + "'", 1, {}},
        {"endless message file", "synop /dev/zero", 1, {}},
        {"endless import", "messages import /dev/zero", 1, {}},
        {"endless sound input", "decode navtex /dev/zero", 1, {}},
        {"WAV at 1 S/s", "decode navtex " + d + "rate1.wav'", 1, {}},
        {"stdin rate of 1 S/s", "decode fax - --rate 1 </dev/null", 2, {}},
        {"missing input", "decode fax " + d + "missing.wav'", 1, {}},
        {"damaged configuration (2 000 000 000 lines)", "decode fax " + d + "short.wav'", 1,
         [&] {
             const std::string bytes = readAll(standard);
             StationConfig c;
             std::copy(bytes.begin(), bytes.end(), c.bytes().begin());
             c.setI32(findConfigField("faxMode.0.maxLines")->offset, 2000000000);
             writeAll(standard, std::string(c.bytes().begin(), c.bytes().end()));
         },
         "no FAX picture found"},
        {"config set on another version's file", "config set DataRate 7000", 1,
         [&] {
             std::string bytes = readAll(standard);
             bytes[16080 + 12] = '4';
             writeAll(standard, bytes);
         }},
        {"import into a message store that cannot be opened", "messages import " + d + "bulletin.txt'", 1,
         [&] {
             writeAll(standard, sound);
             fs::remove(home / "NAVTEX-Database" / "NAVTEX.dbf"); // the endless import made it
             fs::create_directories(home / "NAVTEX-Database" / "NAVTEX.dbf");
         }},
        // Last: the lock stays held to the end.
        {"config set while a station runs on the folder", "config set Callsign DL0XX", 1,
         [&] {
             running = std::make_unique<QLockFile>(QString::fromStdString((home / "tellur32.lock").string()));
             ASSERT_TRUE(running->tryLock(0));
         },
         "running station"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare)
            c.prepare();
        const std::string configBefore = readAll(standard);
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(readAll(kept), "an existing file that no failed command may touch");
        EXPECT_EQ(readAll(standard), configBefore);
    }
}
