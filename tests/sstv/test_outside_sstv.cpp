// Every SSTV recording made outside this project, clean, through the enhanced receiver: what it
// reaches today. A receiver that only decodes its own transmitter's pictures is untested; the
// bars here are today's level (the receivers' mending raises them), and the files it cannot
// take are listed with the reason instead of being left out.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sim;

TEST(OutsideSstv, EveryCleanRecordingReachesTodaysLevel)
{
    struct Case {
        const char* file;
        const char* picture;
        bool grey;
        double nccAtLeast; // today's level
        bool firstLine;    // starts at its first line today
        const char* gap;   // why the file cannot be decoded today; nullptr: it can
    };
    const Case cases[] = {
        {"martin1", "testcard_320x256.png", false, 0.93, true, nullptr},
        {"martin2", "testcard_160x256.png", false, 0.91, true, nullptr},
        {"scottie1", "testcard_320x256.png", false, 0.88, true, nullptr},
        {"scottie2", "testcard_160x256.png", false, 0.87, true, nullptr},
        {"scottiedx", "testcard_320x256.png", false, 0.87, true, nullptr},
        {"robot36", "testcard_320x240.png", false, 0, false, "the colour-difference signals come out swapped (NCC 0.37)"},
        {"robot24bw", "testcard_320x240_gray.png", true, 0, false, "the rows do not match the 240-row picture (NCC 0.56)"},
        {"robot8bw", "testcard_160x120_gray.png", true, 0, false, "a mode the station does not list"},
        {"pd90", "testcard_320x256.png", false, 0.93, true, nullptr},
        {"pd120", "testcard_640x496.png", false, 0.91, true, nullptr},
        {"pd160", "testcard_512x400.png", false, 0, false, "a mode the station does not list"},
        {"pd180", "testcard_640x496.png", false, 0.93, true, nullptr},
        {"pd240", "testcard_640x496.png", false, 0.94, true, nullptr},
        {"p3", "testcard_640x496.png", false, 0.92, true, nullptr},
        {"sc2_180", "testcard_320x256.png", false, 0.93, true, nullptr},
        {"martin1_testcard_clock+300ppm", "testcard_320x256.png", false, 0.91, true, nullptr},
    };
    for (const Case& c : cases) {
        std::string name = c.file;
        if (name.find("testcard") == std::string::npos)
            name += "_testcard";
        const std::string file = "sstv/sstv_" + name + ".flac";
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
}
