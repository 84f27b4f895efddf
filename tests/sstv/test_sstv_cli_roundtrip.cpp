// Every transmission mode through the command-line tool: `encode sstv` with the default
// identification ("Call sign in header") fits a picture below the 16-row header band, and
// `decode sstv` recognises the mode and stores the picture under the "Last Received" name.
#include "sstv_test_util.h"

#include "sstv/picture_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tellur;
using namespace tellur::sstv;
using namespace sstvtest;
namespace fs = std::filesystem;

namespace {

// The rows below the header band.
RgbPicture belowBand(const RgbPicture& p)
{
    // Keeps every column and drops the first kHeaderBandRows rows, so the picture must be taller
    // than the band. For example, a 256-row mode with the 16-row band gives a 240-row result.
    RgbPicture out(p.width(), p.height() - kHeaderBandRows);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            out.setPixel(x, y, p.getPixel(x, y + kHeaderBandRows));
    return out;
}

class SstvCliRoundTrip : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(SstvCliRoundTrip, HeaderStampedPictureComesBackInItsMode)
{
    const int row = GetParam();
    const auto& mode = kSstvModes[static_cast<std::size_t>(row)];
    // The process id and the row in the name keep parallel instances apart. The remove_all below
    // clears whatever an earlier run with the same name left behind.
    const fs::path dir =
        fs::temp_directory_path() / ("tellur-sstv-cli-rt-" + std::to_string(::getpid()) + "-" + std::to_string(row));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const RgbPicture source = colouredScreen(320, 240);
    ASSERT_TRUE(source.save(dir / "source.png"));
    // A fresh --home directory means the tool starts from its default configuration. Paths are
    // single-quoted so spaces in the temporary path survive the shell.
    const std::string home = std::string(TELLUR_CLI_PATH) + " -q --home '" + (dir / "home").string() + "' ";
    const std::string wav = (dir / "a.wav").string();
    // std::system returns the shell's status, so 0 means the encoder exited successfully. Its
    // output is discarded.
    ASSERT_EQ(std::system((home + "encode sstv --sstv-mode " + std::to_string(row) + " --callsign DL1ABC '" +
                           (dir / "source.png").string() + "' '" + wav + "' > /dev/null 2>&1")
                              .c_str()),
              0);
    const std::string events = (dir / "events.json").string();
    // With --json the decoder writes its events to standard output, which is captured in
    // events.json for the plain substring searches below.
    ASSERT_EQ(std::system((home + "--json decode sstv --out '" + (dir / "out").string() + "' '" + wav + "' > '" +
                           events + "' 2>/dev/null")
                              .c_str()),
              0);
    std::ifstream in(events);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name(mode.name);
    EXPECT_NE(text.find("{\"event\":\"sstv-mode\",\"time\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"mode\":\"" + name + "\""), std::string::npos) << text;

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << text;
    // The first 13 characters of the file name are skipped, and the rest must be a space, the mode
    // name and ".PNG".
    EXPECT_EQ(files[0].filename().string().substr(13), " " + name + ".PNG");
    RgbPicture decoded;
    ASSERT_TRUE(decoded.load(files[0]));
    ASSERT_EQ(decoded.width(), mode.columns);
    ASSERT_EQ(decoded.height(), mode.rows);

    // The expected picture is fitted the same way with the band reserved. Mono modes are compared
    // against its grey version.
    RgbPicture fitted(mode.columns, mode.rows);
    fitPicture(source, fitted, true, kHeaderBandRows);
    const RgbPicture expected = mode.colourScheme == kSchemeMono ? greyOf(fitted) : fitted;
    // The header band carries the stamped identification, so only the rows below it are compared.
    const double db = psnr(belowBand(decoded), belowBand(expected));
    // The specified receiver, as the configuration chooses by default (see the receiver round trip).
    EXPECT_GE(db, row == kRobot36Row ? 17.0 : 19.0);
    std::printf("[ psnr     ] %-10s below the header %.1f dB\n", name.c_str(), db);
    fs::remove_all(dir);
}

// Range excludes its upper end, so rows run from 0 to kTransmissionModeCount - 1.
INSTANTIATE_TEST_SUITE_P(AllModes, SstvCliRoundTrip, ::testing::Range(0, kTransmissionModeCount));
