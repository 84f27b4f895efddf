/*
 * Checks the SSTV mode table and its helpers: the identity columns of each row, the timing slots,
 * and the Repeater row as a copy of Martin 1. It also covers timing scaled to sample rates, menu
 * captions with hot keys and their reverse lookup, and how stored, event and start-parameter
 * indices become the row that is sent. A local helper turns a stored VIS byte into its 7-bit code
 * with a parity check, for comparison with the expected standard codes.
 */
#include "sstv/sstv_modes.h"

#include <gtest/gtest.h>

using namespace tellur::sstv;

namespace {

// The 7-bit mode code that a stored 8-bit VIS word encodes, or -1 when its parity is wrong.
int standardCode(std::uint16_t vis)
{
    // Stored bit 7 becomes code bit 0 and stored bit 1 becomes code bit 6, while stored bit 0 only
    // counts towards parity. For example, with stored bits 7 and 0 set, the code is 1 and the two
    // ones give even parity.
    int code = 0;
    for (int bit = 0; bit < 7; ++bit) // bit 7 of the stored byte is the first bit sent (code LSB)
        if (vis & (0x80 >> bit))
            code |= 1 << bit;
    int ones = __builtin_popcount(vis & 0xFF);
    return (ones % 2 == 0) ? code : -1;
}

} // namespace

TEST(SstvModeTable, IdentityColumnsAreConsistent)
{
    // Rows marked -2 are checked only for the low byte 0x23 and may exceed 255. All other rows
    // must decode to the listed code.
    const int expectedStd[kSstvModeCount] = {55, 44, 40, 60, 56, 76, 113, 114, 115, 6,  10, 14, 4,
                                             8,  12, 93, 99, 95, 96, 97,  -2,  -2,  -2, -2, 44};
    for (int row = 0; row < kSstvModeCount; ++row) {
        const auto& m = kSstvModes[static_cast<std::size_t>(row)];
        SCOPED_TRACE(m.name);
        EXPECT_LE(m.name.size(), 20u);
        EXPECT_EQ(m.label.size(), 8u);
        EXPECT_TRUE((m.rows == 256 && m.columns == 340) || (m.rows == 496 && m.columns == 640));
        if (expectedStd[row] == -2) {
            EXPECT_EQ(m.visWord & 0xFF, 0x23);
        } else {
            EXPECT_LT(m.visWord, 256);
            EXPECT_EQ(standardCode(m.visWord), expectedStd[row]);
        }
    }
}

TEST(SstvModeTable, SlotEndsAreStartPlusLength)
{
    for (const auto& m : kSstvModes) {
        SCOPED_TRACE(m.name);
        const auto& t = m.timing;
        // A tolerance of 4 allows for rounding. Slots with a zero length or end are skipped, and
        // the line-coverage sum is checked only for colour modes, within 50.
        EXPECT_NEAR(t[kSyncEnd], t[kSyncStart] + t[kSyncLength], 4);
        for (int slot : {kSlot1Start, kSlot2Start, kSlot3Start})
            if (t[slot + 1] != 0 && t[slot + 2] != 0) {
                EXPECT_NEAR(t[slot + 2], t[slot] + t[slot + 1], 4);
            }
        // Every mode's line is fully covered by its slots, gaps, sync and porch.
        std::int64_t covered = t[kSyncLength] + t[kPorch] + t[kSlot1Length] + t[kSlot1Gap] + t[kSlot2Length] +
                               t[kSlot2Gap] + t[kSlot3Length] + t[kSlot3Gap];
        if (m.colourScheme != kSchemeMono) {
            EXPECT_NEAR(covered, t[kLineTime], 50);
        }
    }
}

TEST(SstvModeTable, RepeaterRowIsMartin1UnderAnotherName)
{
    const auto& r = kSstvModes[kRepeaterRow];
    const auto& m = kSstvModes[kMartin1Row];
    EXPECT_EQ(r.name, "Repeater");
    EXPECT_EQ(r.timing, m.timing);
    EXPECT_EQ(r.visWord, m.visWord);
    EXPECT_EQ(r.columns, m.columns);
    EXPECT_EQ(r.rows, m.rows);
    EXPECT_EQ(r.colourScheme, m.colourScheme);
}

TEST(SstvModeTable, ScaledTimingKeepsTheFraction)
{
    // 446.446 ms at 11025 S/s is 4922.067 samples; the float factor 11.025 lies slightly below.
    struct Case {
        int row;
        float factor;
        int field;
        std::int64_t expected;
    };
    // Scaled values are in ten-thousandths of a sample, so 4922.067 samples gives 49220670. A
    // factor of 0 gives 0.
    const Case cases[] = {
        {kMartin1Row, 11.025f, kLineTime, 49220670},
        {kMartin1Row, 7.35f, kLineTime, 32813781},
        {kMartin1Row, 7.35f, kSyncLength, 357357},
        {kRobot36Row, 7.35f, kLineTime, 11025000},
        {20, 7.35f, kLineTime, 41894999}, // the float factor lies below 7.35,
        {kMartin1Row, 0.0f, kLineTime, 0},
    };
    for (const auto& c : cases) {
        auto scaled = scaleTiming(kSstvModes[static_cast<std::size_t>(c.row)], c.factor);
        EXPECT_EQ(scaled[static_cast<std::size_t>(c.field)], c.expected) << c.row << " " << c.field;
    }
    auto all = scaleAllTimings(11.025f);
    // The batch form is only required to be within 4 of that value, and the Repeater row must
    // scale identically.
    EXPECT_NEAR(all[kMartin1Row][kLineTime], 49220668, 4);
    EXPECT_EQ(all[kRepeaterRow], all[kMartin1Row]);
}

TEST(SstvModeTable, MenuCaptionsAndTheirHotKeys)
{
    EXPECT_EQ(txModeCaption(0), "&0 Wraase 180");
    EXPECT_EQ(txModeCaption(9), "&9 Rob. BW12");
    EXPECT_EQ(txModeCaption(10), "&A Rob. BW24");
    EXPECT_EQ(txModeCaption(24), "&O Repeater");
    // Every row's caption must lead back to the same row. Lowercase, missing or out-of-range hot
    // keys, such as P for a row past 24, give no mode.
    for (int row = 0; row < kSstvModeCount; ++row)
        EXPECT_EQ(txModeFromCaption(txModeCaption(row)), row);
    for (const char* bad : {"", "&", "A Robot", "&a x", "&P Bad", "&Z x", "&- x"})
        EXPECT_EQ(txModeFromCaption(bad), std::nullopt) << bad;
}

// Every way a picture goes out (editor, catalog, repeater, encode, the scheduler) takes its row
// from here: the Repeater row has no timing of its own.
TEST(SstvModeTable, APictureInTheRepeaterRowGoesOutAsMartin1)
{
    struct Case {
        int stored;
        int eventSubMode; // -1: no event
        int sent;
    };
    // With no event, the stored index is normalised first. With an event, its sub-mode wins unless
    // it names no SSTV row. In both paths the Repeater row and unreadable indices end up as Martin
    // 1.
    const Case cases[] = {
        {kMartin1Row + 5, -1, kMartin1Row + 5}, // the stored mode
        {kRepeaterRow, -1, kMartin1Row},        // the Repeater row
        {kTransmissionModeCount - 1, -1, kTransmissionModeCount - 1},
        {200, -1, kMartin1Row},         // an unreadable stored index
        {0, 7, 7},                      // the event's own mode wins
        {0, kRepeaterRow, kMartin1Row}, // an event in the Repeater row
        {3, kSstvModeCount, 3},         // an event naming no SSTV row keeps the stored one
        {kRepeaterRow, 255, kMartin1Row},
    };
    for (const auto& c : cases) {
        const int mode =
            c.eventSubMode < 0 ? normaliseTxModeIndex(c.stored) : eventTransmitMode(c.stored, c.eventSubMode);
        EXPECT_EQ(pictureTransmitRow(mode), c.sent) << c.stored << " / " << c.eventSubMode;
    }
    EXPECT_EQ(pictureTransmitRow(-1), kMartin1Row);
}

TEST(SstvModeTable, TransmitModeIndexSelection)
{
    // Indices outside 0..24 fall back to 1.
    EXPECT_EQ(normaliseTxModeIndex(-1), 1);
    EXPECT_EQ(normaliseTxModeIndex(25), 1);
    EXPECT_EQ(normaliseTxModeIndex(24), 24);
    EXPECT_EQ(normaliseTxModeIndex(0), 0);

    struct Case {
        const char* parameter;
        int expected;
    };
    // Only "S:" or "s=" followed by digits of a valid row is accepted. Anything else returns the
    // supplied fallback, 5 here.
    const Case cases[] = {{"S:13", 13}, {"s=3", 3},  {"S:0", 0},  {"S:x", 5}, {"S:", 5},
                          {"F:3", 5},   {"S:25", 5}, {"S:-1", 5}, {"S:3a", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(txModeFromStartParameter(c.parameter, 5), c.expected) << c.parameter;

    EXPECT_FALSE(txModeChangeResizesEditors(kMartin1Row, kRobot36Row));
    EXPECT_TRUE(txModeChangeResizesEditors(kMartin1Row, 6));
    EXPECT_FALSE(txModeChangeResizesEditors(6, kRepeaterRow));
    EXPECT_TRUE(txModeChangeResizesEditors(17, kRobot36Row));
}

TEST(SstvModeTable, ModeDisplayTexts)
{
    // Unknown and no-signal values, and out-of-range values such as 100, get fixed texts, while
    // real rows get " RX: " plus the name.
    EXPECT_EQ(modeDisplayText(kUnknownMode), " unknown mode");
    EXPECT_EQ(modeDisplayText(100), " no signal");
    EXPECT_EQ(modeDisplayText(kNoSignal), " no signal");
    EXPECT_EQ(modeDisplayText(1), " RX: Martin 1");
    EXPECT_EQ(modeDisplayText(20), " RX: MP 73");
}

TEST(SstvModeTable, FindModeByNameOrRow)
{
    // Names match without regard to case or spaces, "robot36" is a separate alias for row 13, and
    // a number is taken as a row only below 25.
    EXPECT_EQ(findMode("Martin 1"), 1);
    EXPECT_EQ(findMode("martin1"), 1);
    EXPECT_EQ(findMode("Rob. BW36"), 11);
    EXPECT_EQ(findMode("robot36"), 13);
    EXPECT_EQ(findMode("pd120"), 17);
    EXPECT_EQ(findMode("23"), 23);
    EXPECT_EQ(findMode("25"), std::nullopt);
    EXPECT_EQ(findMode("Martin 3"), std::nullopt);
    EXPECT_EQ(findMode(""), std::nullopt);
}
