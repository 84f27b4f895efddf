// Every RTTY and NAVTEX recording made outside this project, clean, through the enhanced
// decoders: what they reach today (the bars rise as the decoders are mended), the files they
// cannot take listed with the reason.
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sim;

// Each case pairs a recording with its reference text, demodulator and mode row. Both texts are
// normalised before the character error rate is taken. A case with a gap reason must stay above 3
// %, so a decoder that starts taking it fails the test until the case is moved.
TEST(OutsideText, EveryCleanRecordingReachesTodaysLevel)
{
    struct Case {
        const char* file;
        const char* text;
        DemodType demod;
        text::RttyModeRecord row;
        double cerAtMost; // per cent, today's level
        const char* gap;  // why the file cannot be decoded today; nullptr: it can
    };
    // markHigh true sets reverse to 1; the reversed recording uses false.
    auto rtty = [](double baud, int shift, int centre, bool markHigh) {
        auto row = rttyRow(baud, shift);
        row.centerHz = centre;
        row.reverse = markHigh ? 1 : 0;
        return row;
    };
    // Only the centre frequency changes from the stock NAVTEX row.
    auto navtex = [](int centre) {
        auto row = navtexRow();
        row.centerHz = centre;
        return row;
    };
    const char* bulletin = "rtty/text_bulletin.txt";
    const char* synop = "rtty/text_synop.txt";
    const char* nav = "navtex/navtex_pydigi.expected.txt";
    const Case cases[] = {
        {"rtty/rtty2_45_170.flac", bulletin, DemodType::Rtty170, rtty(45.45, 170, 1360, true), 0.5, nullptr},
        {"rtty/rtty2_45_170_synop.flac", synop, DemodType::Rtty170, rtty(45.45, 170, 1360, true), 0.5, nullptr},
        {"rtty/rtty2_45_170_tune+40.flac", bulletin, DemodType::Rtty170, rtty(45.45, 170, 1360, true), 0.5, nullptr},
        {"rtty/rtty2_45_170_clock+300ppm.flac", bulletin, DemodType::Rtty170, rtty(45.45, 170, 1360, true), 0.5,
         nullptr},
        {"rtty/rtty2_50_450.flac", bulletin, DemodType::Rtty450, rtty(50, 450, 1400, true), 0.5, nullptr},
        {"rtty/rtty2_50_450_synop.flac", synop, DemodType::Rtty450, rtty(50, 450, 1400, true), 0.5, nullptr},
        {"rtty/rtty2_50_450_reversed.flac", bulletin, DemodType::Rtty450, rtty(50, 450, 1400, false), 0.5, nullptr},
        {"rtty/rtty2_75_850.flac", bulletin, DemodType::Rtty850, rtty(75, 850, 1400, true), 0.5, nullptr},
        {"navtex/navtex_pydigi_1000hz.flac", nav, DemodType::RttyNavtex, navtex(1000), 0.5, nullptr},
        {"navtex/navtex_pydigi_1700hz.flac", nav, DemodType::RttyNavtex, navtex(1700), 0.5, nullptr},
    };
    for (const Case& c : cases) {
        const TextRun run = receiveText(outsideAudio(c.file), c.demod, c.row, true);
        const double cer = characterErrorRate(normalisedText(outsideText(c.text)), normalisedText(run.text));
        // Prints every file's rate, so the current level shows even when all checks pass.
        std::printf("%-40s CER %.2f %%%s%s\n", c.file, cer, c.gap ? ", known gap: " : "", c.gap ? c.gap : "");
        if (c.gap) {
            EXPECT_GT(cer, 3.0) << c.file << " decodes now: move it out of the known gaps";
            continue;
        }
        EXPECT_LE(cer, c.cerAtMost) << c.file;
    }
}
