// The FAX and APT recordings made outside this project, clean, through the FAX receiver: what
// the specified FAX receiver reaches today (the enhanced one: test_enhanced_fax.cpp). A FAX receiver that
// does not start by itself is measured with Start pressed, and the gap is listed.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sim;

TEST(OutsideFax, EveryCleanRecordingReachesTodaysLevel)
{
    struct Case {
        const char* file;
        const char* picture;
        int modeRow; // of the FAX mode table
        bool startsByItself;
        double nccAtLeast; // grey NCC, today's level
        int slantAtMostPx;
        int linesLostAtMost; // of a picture that started by itself
        const char* gap;     // what the receiver cannot do with the file today; nullptr: nothing
    };
    const Case cases[] = {
        {"fax/fax_pydigi_testcard.flac", "pictures/faxtestcard_1809x300.png", 0, false, 0.87, 2, 0,
         "does not start by itself: its start and stop are plain 300 / 450 Hz audio tones"},
        {"apt/apt_encse_synthetic.flac", "apt/apt_encse_raster_2080x300.png", 3, true, 0.75, 1, 13, nullptr},
    };
    for (const Case& c : cases) {
        const auto audio = outsideAudio(c.file);
        const auto expected = outsidePicture(c.picture);
        FaxRun run = receiveFax(audio, fax::kDefaultFaxModes[std::size_t(c.modeRow)], false);
        const bool started = run.started;
        if (!started)
            run = receiveFax(audio, fax::kDefaultFaxModes[std::size_t(c.modeRow)], true);
        const FaxScore score = faxScore(run.rows, expected);
        std::printf("%-32s %s, %zu rows, NCC %.3f (4 levels %.3f), %d lines late, slant %d px%s%s\n", c.file,
                    started ? "started by itself" : "started by Start", run.rows.size(), score.ncc, score.ncc4,
                    score.late, score.slantPx, c.gap ? ", known gap: " : "", c.gap ? c.gap : "");
        EXPECT_EQ(started, c.startsByItself) << c.file;
        EXPECT_GE(score.ncc, c.nccAtLeast) << c.file;
        EXPECT_LE(std::abs(score.slantPx), c.slantAtMostPx) << c.file;
        if (started) {
            EXPECT_LE(score.late, c.linesLostAtMost) << c.file;
        }
    }
}
