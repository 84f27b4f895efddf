// Every SSTV recording made outside this project, clean, through both receivers: what each
// reaches today. A receiver that only decodes its own transmitter's pictures is untested; the
// bars here are today's level (the receivers' mending raises them), and the files it cannot
// take are listed with the reason instead of being left out.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sim;
using namespace tellur::sstv;

namespace {

// The sideways shift (in expected pixels) under which rows y0..y1 of the received picture match
// the expected one best: a slanted picture shifts from its top to its bottom.
int rowShift(const storage::RgbPicture& received, const storage::RgbPicture& expected, int y0, int y1)
{
    const int w = expected.width(), h = expected.height();
    const auto a = greyScaled(received, w, h), b = greyScaled(expected, w, h);
    int best = 0;
    double bestNcc = -2;
    for (int d = -12; d <= 12; ++d) {
        std::vector<double> ra, rb;
        for (int y = y0; y < y1; ++y)
            for (int x = 12; x < w - 12; ++x) {
                ra.push_back(a[std::size_t(y) * std::size_t(w) + std::size_t(x + d)]);
                rb.push_back(b[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
            }
        const double c = correlation(ra, rb);
        if (c > bestNcc) {
            bestNcc = c;
            best = d;
        }
    }
    return best;
}

} // namespace

// A sound card 300 ppm fast: the enhanced receiver follows its clock from the syncs and keeps the
// picture straight.
TEST(OutsideSstv, ClockErrorLeavesThePictureStraight)
{
    const auto expected = outsidePicture("pictures/testcard_320x256.png");
    const SstvRun run = receiveSstv(outsideAudio("sstv/sstv_martin1_testcard_clock+300ppm.flac"), true);
    ASSERT_TRUE(run.picture);
    const int h = expected.height();
    EXPECT_LE(std::abs(rowShift(*run.picture, expected, 2 * h / 3, h - 8) - rowShift(*run.picture, expected, 8, h / 3)),
              2);
}

TEST(OutsideSstv, EveryCleanRecordingReachesTodaysLevel)
{
    struct Case {
        const char* file;
        const char* picture;
        bool grey;
        double nccAtLeast; // today's level
        bool firstLine;    // starts at its first line today
        const char* gap;   // why the file cannot be decoded today; nullptr: it can
        int row;           // the mode the specified receiver takes it for (-1: none, not listed)
        double specifiedNccAtLeast;
    };
    const Case cases[] = {
        {"martin1", "testcard_320x256.png", false, 0.93, true, nullptr, 1, 0.95},
        {"martin2", "testcard_160x256.png", false, 0.91, true, nullptr, 2, 0.96},
        {"scottie1", "testcard_320x256.png", false, 0.88, true, nullptr, 3, 0.64},
        {"scottie2", "testcard_160x256.png", false, 0.87, true, nullptr, 4, 0.57},
        {"scottiedx", "testcard_320x256.png", false, 0.87, true, nullptr, 5, 0.67},
        {"robot36", "testcard_320x240.png", false, 0.93, true, nullptr, kRobot36Row, 0.65},
        {"robot24bw", "testcard_320x240_gray.png", true, 0.85, true, nullptr, kRobotBw24Row, 0.55},
        {"robot8bw", "testcard_160x120_gray.png", true, 0, false, "a mode the station does not list", -1, 0},
        {"pd90", "testcard_320x256.png", false, 0.93, true, nullptr, 16, 0.96},
        {"pd120", "testcard_640x496.png", false, 0.91, true, nullptr, 17, 0.92},
        {"pd160", "testcard_512x400.png", false, 0, false, "a mode the station does not list", -1, 0},
        {"pd180", "testcard_640x496.png", false, 0.93, true, nullptr, 18, 0.94},
        {"pd240", "testcard_640x496.png", false, 0.94, true, nullptr, 19, 0.94},
        {"p3", "testcard_640x496.png", false, 0.92, true, nullptr, 6, 0.82},
        {"sc2_180", "testcard_320x256.png", false, 0.93, true, nullptr, 0, 0.79},
        {"martin1_testcard_clock+300ppm", "testcard_320x256.png", false, 0.91, true, nullptr, 1, 0},
    };
    auto fileOf = [](const Case& c) {
        std::string name = c.file;
        if (name.find("testcard") == std::string::npos)
            name += "_testcard";
        return "sstv/sstv_" + name + ".flac";
    };
    for (const Case& c : cases) {
        const std::string file = fileOf(c);
        const auto expected = outsidePicture(std::string("pictures/") + c.picture);
        const SstvRun run = receiveSstv(outsideAudio(file), true);
        const double got = run.picture ? pictureNcc(*run.picture, expected, c.grey) : 0.0;
        const int late = run.picture ? linesLate(*run.picture, expected) : -1;
        std::printf("%-40s NCC %.3f, %d lines late%s%s\n", file.c_str(), got, late, c.gap ? ", known gap: " : "",
                    c.gap ? c.gap : "");
        if (c.gap) {
            EXPECT_LT(got, 0.9) << file << " decodes now: move it out of the known gaps";
            continue;
        }
        EXPECT_GE(got, c.nccAtLeast) << file;
        if (c.firstLine) {
            EXPECT_EQ(late, 0) << file;
        }
    }
    for (const Case& c : cases) {
        const std::string file = fileOf(c);
        const SstvRun run = receiveSstv(outsideAudio(file), false);
        if (c.row < 0) {
            EXPECT_FALSE(run.startedRow) << file;
            continue;
        }
        EXPECT_EQ(run.startedRow, std::optional<int>(c.row)) << file;
        const double got =
            run.picture ? pictureNcc(*run.picture, outsidePicture(std::string("pictures/") + c.picture), c.grey) : 0.0;
        std::printf("%-40s specified: NCC %.3f\n", file.c_str(), got);
        EXPECT_GE(got, c.specifiedNccAtLeast) << file;
    }
}
