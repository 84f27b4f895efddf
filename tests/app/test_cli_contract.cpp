// What scripts rely on from the command line: one exit rule for every decode, events placed in
// the recording, --version, a bad option named, and nothing from the toolkit on standard error
// where cron and ssh run it (no XDG_RUNTIME_DIR, no display).
#include "cli_run.h"
#include "core/program_version.h"
#include "sstv/sstv_modes.h"
#include "storage/rgb_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

using test::readAll;

struct Outcome {
    int status = -1;
    std::string out, err;
    long errLines() const { return long(std::count(err.begin(), err.end(), '\n')); }
};

// Each test gets a fresh folder keyed by the process id, with the station home inside it and a
// silent recording that the decode and bad-option cases read by its relative name.
class CliContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tellur-cli-contract-" + std::to_string(::getpid()));
        // Leftovers from an earlier run with the same process id are removed first, so every test
        // starts without a station.
        fs::remove_all(dir);
        fs::create_directories(dir);
        home = dir / "home";
        // Written before every test, so no case depends on another leaving it behind.
        std::ofstream(dir / "silence.wav", std::ios::binary) << test::silentWave(11025, 3 * 11025);
    }
    void TearDown() override { fs::remove_all(dir); }

    // As cron or ssh start it: no runtime folder, no display, no platform chosen.
    Outcome cli(const std::string& args)
    {
        // Changing into dir makes relative arguments such as silence.wav and picture.png resolve
        // there, and puts out.txt and err.txt beside them; each run overwrites the previous one's
        // captures.
        const std::string cmd =
            "cd '" + dir.string() + "' && env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
            std::string(TELLUR_CLI_PATH) + "' --home '" + home.string() + "' " + args + " >out.txt 2>err.txt";
        const int st = std::system(cmd.c_str());
        Outcome o;
        // A run ended by a signal reports -1, which no expectation here accepts.
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        o.out = readAll(dir / "out.txt");
        o.err = readAll(dir / "err.txt");
        return o;
    }
    fs::path dir, home;
};

} // namespace

TEST_F(CliContract, EveryDecodeFailsWhenNothingWasDecoded)
{
    // All four decoders are held to the same rule: nothing found on three seconds of silence means
    // status 1 and exactly one line on standard error.
    for (const char* mode : {"fax", "sstv", "rtty", "navtex"}) {
        SCOPED_TRACE(mode);
        const Outcome o = cli(std::string("-q decode ") + mode + " silence.wav");
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.errLines(), 1) << o.err; // the reason, and no toolkit note
    }
}

TEST_F(CliContract, JsonEventsCarryTheirPositionInTheRecording)
{
    storage::RgbPicture picture(320, 240);
    // Every pixel's value depends on its position, so the encoder gets content and not a flat
    // picture.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            picture.setPixel(x, y, std::uint32_t(x * 0x0100 + y));
    ASSERT_TRUE(picture.save(dir / "picture.png"));
    ASSERT_EQ(cli("-q encode sstv --callsign DL1ABC --sstv-mode " + std::to_string(sstv::kRobot36Row) +
                  " picture.png robot.wav")
                  .status,
              0);
    // The recording's length in seconds, assuming a 44-byte WAV header and 16-bit mono samples at
    // 11025 Hz; for example, 441044 bytes gives 441000 / 2 / 11025 = 20 s.
    const double seconds = double(fs::file_size(dir / "robot.wav") - 44) / 2 / 11025;

    const Outcome o = cli("--json decode sstv --out pictures robot.wav");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.errLines(), 0) << o.err;
    // Decoding runs many times faster than the recording: a wall-clock second would stay near 0.
    const std::regex event(R"re(\{"event":"([a-z-]+)","time":"[0-9T:-]+Z","t":([0-9]+\.[0-9]),.*\})re");
    std::istringstream lines(o.out);
    // Both marks start at -1, so a missing sstv-mode or picture event fails the later checks
    // against 0 and 0.8 of the length.
    double last = 0, modeAt = -1, pictureAt = -1;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, event)) << line;
        const double t = std::stod(m[2]);
        // Event times must never go backwards from one line to the next.
        EXPECT_GE(t, last) << line;
        last = t;
        (m[1] == "sstv-mode" ? modeAt : pictureAt) = t;
    }
    EXPECT_GE(modeAt, 0.0) << o.out;
    EXPECT_LT(modeAt, 8.0) << o.out; // after the header and the VIS code
    EXPECT_GT(pictureAt, 0.8 * seconds) << o.out;
    // The 0.2 s slack lets a picture event land slightly past the computed length.
    EXPECT_LE(pictureAt, seconds + 0.2) << o.out;
}

TEST_F(CliContract, VersionAndBadOptions)
{
    const std::string version = std::string("Tellur32 ") + kProgramVersion + "\n";
    // The flag and the bare word must give the same single line and status 0.
    for (const char* args : {"--version", "version"}) {
        SCOPED_TRACE(args);
        const Outcome o = cli(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, version);
    }
    struct Case {
        std::string args, option;
    };
    // Unknown or misspelled options appear before, after and between the positional arguments;
    // each one must be named in quotes on the single error line, with status 2.
    const Case cases[] = {
        {"decode fax --bogus", "--bogus"},
        {"decode fax silence.wav --fast", "--fast"},
        {"decode sstv --bogus silence.wav", "--bogus"},
        {"decode rtty silence.wav --shfit=170", "--shfit=170"},
        {"decode navtex -x silence.wav", "-x"},
        {"encode fax --bogus picture.png out.wav", "--bogus"},
        {"encode sstv --mode 1 picture.png out.wav", "--mode"},
        {"demod FMFAX --bogus silence.wav out.raw", "--bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.errLines(), 1) << o.err;
        EXPECT_NE(o.err.find("'" + c.option + "'"), std::string::npos) << o.err;
    }
    // None of the refused encode cases may leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}
