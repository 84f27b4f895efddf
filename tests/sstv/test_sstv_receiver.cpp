/*
 * Tests for the SSTV receiver built on synthetic item streams, where each item is one level value
 * and 7.35 items make a millisecond. Signal and pulses build those streams, and Rig owns the ring,
 * histogram, recording sink and receiver that consume them. The tests cover the level and
 * brightness tables and derived constants, which pulses count as syncs, mode detection from the
 * rhythm of consecutive syncs, decoding and ending of pictures, the manual controls, and the
 * file-name and time-stamp helpers. Each case uses a fresh Rig, so no receiver state carries over
 * between cases.
 */
#include "sstv_test_util.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sstv;
using namespace sstvtest;

namespace {

// Item values fed as tones. The brightness table maps kBlack to 0 and kWhite to 255, and the
// leader value 164 sits at 128.
constexpr std::uint16_t kSync = 36;    // 1200 Hz
constexpr std::uint16_t kLeader = 164; // 1900 Hz
constexpr std::uint16_t kBlack = 91;   // 1500 Hz
constexpr std::uint16_t kWhite = 237;  // 2300 Hz

// Grows an item stream by chained tone() calls, so a whole test signal can be written as one
// expression.
struct Signal {
    std::vector<std::uint16_t> items;
    // Appends lround(ms × 7.35) copies of v: 5 ms gives 37 items and 1.5 ms gives 11. It returns
    // *this so calls chain.
    Signal& tone(std::uint16_t v, double ms)
    {
        items.insert(items.end(), static_cast<std::size_t>(std::lround(ms * 7.35)), v);
        return *this;
    }
};

// Sync pulses of one length on a 1900 Hz background, one every periodMs.
Signal pulses(int count, double periodMs, double syncMs, double leadMs = 500)
{
    // Leader first, so the first pulse is preceded by more than the 30 ms of non-sync the detector
    // demands.
    Signal s;
    s.tone(kLeader, leadMs);
    const double start = double(s.items.size());
    for (int i = 0; i < count; ++i) {
        // Each pulse start is computed from the first pulse's position rather than added to the
        // last one, so rounding never accumulates over many periods.
        const auto at = static_cast<std::size_t>(std::lround(start + i * periodMs * 7.35));
        // Pads the gap since the previous pulse with leader up to the exact start.
        s.items.resize(at, kLeader);
        s.tone(kSync, syncMs);
    }
    // Trailing leader gives the last pulse the quiet stretch after it that the sync check needs; a
    // pulse followed by only 20 ms is rejected below.
    s.tone(kLeader, 100);
    return s;
}

// Receiver under test with everything it reads from and reports to. The clock lambda always
// returns the same civil time, so time-stamped output is fixed.
struct Rig {
    SampleRing ring;
    LevelHistogram histogram;
    RecordingSink sink;
    SstvRxSettings settings;
    std::unique_ptr<SstvReceiver> rx;
    explicit Rig(SstvRxSettings s = {}) : settings(s)
    {
        rx = std::make_unique<SstvReceiver>(settings, ring, histogram, &sink,
                                            [] { return CivilTime{2004, 3, 5, 7, 9, 0}; });
        // The sink is pointed back at the receiver once it exists, because the receiver takes the
        // sink's address at construction.
        sink.receiver = rx.get();
    }
    void feed(const std::vector<std::uint16_t>& items) { sstvtest::feed(*rx, ring, items); }
};

} // namespace

TEST(SstvReceiverTables, LevelsBrightnessAndConstants)
{
    Rig rig;
    const auto& rx = *rig.rx;
    EXPECT_EQ(rx.lowSyncLevel(), 9);
    EXPECT_EQ(rx.highSyncLevel(), 82);
    EXPECT_EQ(rx.brightnessTable()[kBlack], 0);
    EXPECT_EQ(rx.brightnessTable()[kWhite], 255);
    EXPECT_EQ(rx.brightnessTable()[0], 0);
    EXPECT_EQ(rx.brightnessTable()[255], 255);
    // The leader item 164 falls half way between black and white in brightness.
    EXPECT_EQ(rx.brightnessTable()[164], 128);
    const auto& c = rx.constants();
    // These are millisecond durations expressed in items at 7.35 per ms, e.g. 5 ms gives
    // lround(36.75) = 37.
    EXPECT_EQ(c.ms5, 37);
    EXPECT_EQ(c.ms2, 15);
    EXPECT_EQ(c.ms50, 368);
    EXPECT_EQ(c.ms30, 220);
    EXPECT_EQ(c.ms3_75, 28);
    EXPECT_EQ(c.ms1_25, 9);
    EXPECT_EQ(c.window, 18);
    EXPECT_FLOAT_EQ(c.itemsPerMs, 7.35f);

    // A second interface type with its own data rate changes the level mapping and narrows the
    // averaging window to 14.
    SstvRxSettings ptc;
    ptc.interfaceType = 1;
    ptc.dataRate = 5760;
    Rig p(ptc);
    EXPECT_EQ(p.rx->level(1100), 0);
    EXPECT_EQ(p.rx->level(1450), 56);
    EXPECT_EQ(p.rx->constants().window, 14);
}

TEST(SstvReceiverSyncs, PulseLengthsAndSurroundings)
{
    struct Case {
        const char* what;
        Signal signal;
        std::size_t syncs;
    };
    // Together the cases bound a sync: 3 to 45 ms long is accepted while 1.5 and 55 ms are not, 30
    // ms of non-sync are needed on each side, and a long run at item 18 never counts.
    const Case cases[] = {
        {"steady 1900 Hz", Signal().tone(kLeader, 5000), 0},
        {"1.5 ms burst", Signal().tone(kLeader, 100).tone(kSync, 1.5).tone(kLeader, 100), 0},
        {"3 ms burst", Signal().tone(kLeader, 100).tone(kSync, 3).tone(kLeader, 100), 1},
        {"45 ms burst", Signal().tone(kLeader, 100).tone(kSync, 45).tone(kLeader, 100), 1},
        {"55 ms burst", Signal().tone(kLeader, 100).tone(kSync, 55).tone(kLeader, 100), 0},
        {"not preceded by 30 ms", Signal().tone(kLeader, 20).tone(kSync, 10).tone(kLeader, 100), 0},
        {"not followed by 30 ms", Signal().tone(kLeader, 100).tone(kSync, 10).tone(kLeader, 20).tone(kSync, 100), 0},
        {"1100 Hz identification bits", Signal().tone(kLeader, 300).tone(18, 300).tone(kLeader, 100), 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.feed(c.signal.items);
        EXPECT_EQ(rig.rx->syncs().size(), c.syncs) << c.what;
    }

    // The accepted position is the read index where the running sum entered the sync band, less
    // half the averaging window; the length is the pulse's own.
    Rig rig;
    Signal s;
    s.tone(kLeader, 100).tone(kSync, 5).tone(kLeader, 100);
    rig.feed(s.items);
    ASSERT_EQ(rig.rx->syncs().size(), 1u);
    // 100 ms of leader is 735 items; the band is entered 11 items into the pulse and half the
    // window of 18 is taken off, giving 737.
    EXPECT_EQ(rig.rx->syncs()[0].position, 735 + 11 - 18 / 2);
    // 5 ms at 7.35 items per ms rounds to 37 items.
    EXPECT_EQ(rig.rx->syncs()[0].length, 37);
}

TEST(SstvReceiverDetection, FourthConsistentMartin1SyncStartsThePicture)
{
    // Line period and sync length in ms for the Martin 1 rhythm; three pulses give only two
    // intervals, and a fourth pulse is needed before a picture starts.
    const double period = 446.446;
    Rig three;
    three.feed(pulses(3, period, 4.862).items);
    EXPECT_EQ(three.rx->detectedMode(), kNoSignal);
    EXPECT_TRUE(three.sink.started.empty());

    Rig four;
    four.feed(pulses(4, period, 4.862).items);
    ASSERT_EQ(four.sink.started.size(), 1u);
    EXPECT_EQ(four.sink.started[0], kMartin1Row);
    EXPECT_TRUE(four.rx->receiving());
    // The first line decoded ends at the oldest consistent sync, whose position is the band entry
    // (11 items into the pulse) less half the averaging window; the phase refinement may round it.
    EXPECT_NEAR(four.rx->firstSync(), 500 * 7.35 + 11 - 18 / 2, 1);
}

TEST(SstvReceiverDetection, RowsOfEqualLineTime)
{
    struct Case {
        const char* what;
        double period, syncMs;
        int count;
        std::int32_t expected;
    };
    // The two 100 ms modes differ only in sync length, and a 7 ms sync still selects BW24. Eight
    // pulses are enough at 100 ms but five are not. A period 6 ms off Martin 1 leaves the mode
    // unknown, and 2 and 16 are the expected table rows.
    const Case cases[] = {
        {"BW12: 6 ms syncs", 100, 6, 8, kRobotBw12Row},
        {"BW24: 9 ms syncs", 100, 9, 8, kRobotBw24Row},
        {"BW24 with the 7 ms syncs other programs send", 100, 7, 8, kRobotBw24Row},
        {"5 syncs of 100 ms are not enough", 100, 9, 5, kNoSignal},
        {"6 ms off Martin 1", 446.446 + 6, 4.862, 6, kUnknownMode},
        {"Martin 2", 226.798, 4.862, 6, 2},
        {"PD 90", 703.04, 20, 6, 16},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.feed(pulses(c.count, c.period, c.syncMs).items);
        // When no picture starts, the last mode reported to the sink must be the same no-signal or
        // unknown-mode value.
        if (c.expected == kUnknownMode || c.expected == kNoSignal) {
            EXPECT_EQ(rig.rx->detectedMode(), c.expected) << c.what;
            EXPECT_TRUE(rig.sink.started.empty()) << c.what;
            EXPECT_EQ(rig.sink.modes.back(), c.expected) << c.what;
        } else {
            ASSERT_FALSE(rig.sink.started.empty()) << c.what;
            EXPECT_EQ(rig.sink.started[0], c.expected) << c.what;
        }
    }
    EXPECT_EQ(modeDisplayText(kUnknownMode), " unknown mode");
}

TEST(SstvReceiverDetection, Robot36AndBw36BySeparators)
{
    // 150 ms lines: 9 ms sync, black porch, then a separator after 100 ms that either
    // alternates (Robot 36) or carries picture grey (BW36).
    auto lines = [](bool alternate) {
        Signal s;
        s.tone(kLeader, 500).tone(18, 270); // identification bits swallow the first sync
        for (int i = 0; i < 12; ++i) {
            // One line: 9 + 3 + 88 ms, then 4.5 + 1.5 + 44 ms after the separator, 150 ms in
            // total.
            s.tone(kSync, 9).tone(kBlack, 3).tone(140, 88);
            // Alternating lines send white on even i and black on odd i; otherwise the separator
            // keeps the picture grey 140.
            const std::uint16_t sep = alternate ? (i % 2 ? kBlack : kWhite) : 140;
            s.tone(sep, 4.5).tone(kLeader, 1.5).tone(150, 44);
        }
        s.tone(kLeader, 300);
        return s.items;
    };
    Rig robot;
    robot.feed(lines(true));
    ASSERT_FALSE(robot.sink.started.empty());
    EXPECT_EQ(robot.sink.started[0], kRobot36Row);

    Rig bw;
    bw.feed(lines(false));
    ASSERT_FALSE(bw.sink.started.empty());
    EXPECT_EQ(bw.sink.started[0], kRobotBw36Row);
}

// A sync lost just before the newest one doubles the period between the last two: the syncs
// in between still show Robot 36, not Robot 72 (300 ms).
TEST(SstvReceiverDetection, LostSyncsDoNotMultiplyTheLineTime)
{
    for (const std::vector<int>& lost : {std::vector<int>{6}, std::vector<int>{}}) {
        Signal s;
        s.tone(kLeader, 500).tone(18, 270);
        for (int i = 0; i < 14; ++i) {
            const bool gone = std::find(lost.begin(), lost.end(), i) != lost.end();
            // A lost sync is sent as 9 ms of black, so the line still lasts 150 ms and only the
            // sync is missing.
            s.tone(gone ? kBlack : kSync, 9).tone(kBlack, 3).tone(140, 88);
            s.tone(i % 2 ? kBlack : kWhite, 4.5).tone(kLeader, 1.5).tone(150, 44);
        }
        s.tone(kLeader, 300);
        Rig rig;
        rig.feed(s.items);
        ASSERT_FALSE(rig.sink.started.empty()) << lost.size() << " lost";
        EXPECT_EQ(rig.sink.started[0], kRobot36Row) << lost.size() << " lost";
    }
}

TEST(SstvReceiverPicture, SignalLostInMidPicture)
{
    const auto& mode = kSstvModes[kMartin1Row];
    const RgbPicture source = colouredScreen(mode.columns, mode.rows);
    auto codes = transmission(kMartin1Row, source);
    const std::size_t lineCodes = 3281;
    // Codes sent before the first picture line; cutting at headerCodes plus 100 lines keeps
    // exactly 100 picture lines.
    const std::size_t headerCodes = 7350 + 8820 + 9 * 220 + 185;
    codes.resize(headerCodes + 100 * lineCodes); // the first 100 lines only
    // 160 lines' worth of zero codes follow, long enough for the receiver to give up on the
    // picture.
    codes.insert(codes.end(), 160 * lineCodes, 0);
    const auto items = passChannel(codes, Channel{});

    Rig rig;
    rig.feed(items);
    ASSERT_EQ(rig.sink.ended.size(), 1u);
    const auto& end = rig.sink.ended[0];
    EXPECT_EQ(end.rows, 100 + 14); // 15 lines without sync; the first of them was complete
    EXPECT_FALSE(end.saved);       // below the save percentage of 50
    for (int y = 100; y < 114; ++y)
        EXPECT_EQ(end.picture.getPixel(170, y), 0u) << y;
    EXPECT_NE(end.picture.getPixel(170, 98), 0u);

    // In QRM mode the same signal runs the picture on to all 256 rows, and it is saved.
    SstvRxSettings qrm;
    qrm.qrmMode = true;
    Rig q(qrm);
    q.feed(items);
    ASSERT_EQ(q.sink.ended.size(), 1u);
    EXPECT_EQ(q.sink.ended[0].rows, 256);
    EXPECT_TRUE(q.sink.ended[0].saved);
}

TEST(SstvReceiverPicture, BlockSplitDoesNotChangeThePicture)
{
    const auto& mode = kSstvModes[kRobotBw12Row];
    const auto items = passChannel(transmission(kRobotBw12Row, colouredScreen(mode.columns, mode.rows)), Channel{});
    Rig whole, small;
    whole.feed(items);
    // Feeds the same items in blocks of 7 with a tick after each; the decoded picture must match
    // the one-pass result at a psnr of 99.0.
    for (std::size_t i = 0; i < items.size(); i += 7) {
        small.ring.append(std::span<const std::uint16_t>(items.data() + i, std::min<std::size_t>(7, items.size() - i)));
        small.rx->tick();
    }
    ASSERT_EQ(whole.sink.ended.size(), 1u);
    ASSERT_EQ(small.sink.ended.size(), 1u);
    EXPECT_EQ(psnr(whole.sink.ended[0].picture, small.sink.ended[0].picture), 99.0);
}

TEST(SstvReceiverPicture, RingOverrunDropsOldSyncs)
{
    Rig rig;
    auto s = pulses(2, 300, 5);
    // 27000 ms is 198450 items, so the ring wraps and the positions of both early syncs no longer
    // lie in it.
    s.tone(kLeader, 27000); // more than a ring of 196608 items
    rig.feed(s.items);
    EXPECT_TRUE(rig.rx->syncs().empty());
}

TEST(SstvReceiverControls, ForceStartShiftAndStop)
{
    SstvRxSettings qrm;
    qrm.qrmMode = true;
    Rig rig(qrm);
    // forceStart starts a picture only in QRM mode; the plain Rig at the end checks that it is
    // refused otherwise.
    rig.feed(Signal().tone(kLeader, 2000).items);
    rig.rx->forceStart(kRobotBw12Row);
    EXPECT_TRUE(rig.rx->receiving());
    EXPECT_EQ(rig.rx->decodeMode(), kRobotBw12Row);
    EXPECT_EQ(rig.rx->picture().width(), 340);
    const float start = rig.rx->lineStartPosition();
    rig.feed(Signal().tone(kWhite, 1000).items);
    EXPECT_GT(rig.rx->linesDecoded(), 0);
    const int decoded = rig.rx->linesDecoded();
    // shift re-decodes the picture with the line start moved, up to the number of lines already
    // decoded.
    rig.rx->shift(+1, kRobotBw12Row);
    EXPECT_EQ(rig.rx->linesDecoded(), decoded); // decoded again up to where it stood
    EXPECT_NEAR(rig.rx->lineStartPosition(), start + decoded / 2 * 735.0 + 735.0 / 30, 2.0);
    // The stop takes effect on the next feed, which ends the picture once and reports it to the
    // sink.
    rig.rx->stopPicture();
    rig.feed(Signal().tone(kWhite, 200).items);
    EXPECT_FALSE(rig.rx->receiving());
    ASSERT_EQ(rig.sink.ended.size(), 1u);

    Rig plain;
    plain.rx->forceStart(kMartin1Row); // only in QRM mode
    EXPECT_FALSE(plain.rx->receiving());
}

TEST(SstvReceiverControls, SlantValue)
{
    Rig rig;
    const auto& s = rig.rx->scaledTimings()[kMartin1Row];
    // Pixel time per line time of the Martin 1 row in the receiver's scaled timing table.
    const double perRow = double(s[kPixelTime]) / double(s[kLineTime]);
    // The first and third arguments differ by 10 and the second and fourth by 100, so the slant is
    // 10 × perRow / 100.
    EXPECT_DOUBLE_EQ(rig.rx->slantValue(10, 0, 20, 100), 10 * perRow / 100);
    EXPECT_DOUBLE_EQ(rig.rx->slantValue(20, 100, 10, 0), 10 * perRow / 100); // upper point first
    // Equal second and fourth arguments give 0.0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(rig.rx->slantValue(5, 7, 50, 7), 0.0);
}

TEST(SstvReceiverNaming, TimeStampAndLastReceivedName)
{
    const CivilTime t{2004, 3, 5, 7, 9, 0};
    // File names are date and time, then the mode name, then an extension chosen by the index: 0
    // gives PNG, 1 JPG, 4 TIF.
    EXPECT_EQ(lastReceivedFileName(t, "Martin 1", 0), "20040305 0709 Martin 1.PNG");
    EXPECT_EQ(lastReceivedFileName(t, "PD 120", 1), "20040305 0709 PD 120.JPG");
    EXPECT_EQ(lastReceivedFileName(t, "P3", 4), "20040305 0709 P3.TIF");
    EXPECT_EQ(receivedTimeStampText(t, "dd.mm.yyyy", "hh:nn", false, "Martin 1"), "05.03.2004 07:09 UTC|Martin 1");
    // Empty format strings fall back to the compact date and time, and the set flag labels the
    // time "loc." rather than "UTC".
    EXPECT_EQ(receivedTimeStampText(t, "", "", true, "Robot 36"), "20040305 0709 loc.|Robot 36");
}
