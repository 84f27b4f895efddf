// The repeater and beacon on a virtual clock: the access tone and its 101 ms rule, activation
// and standby, repeats with their identification, the beacon timetable with the priority
// picture and the summary mosaic, the panel and the repeater log, line for line.
#include "sstv_test_util.h"

#include "core/event_log.h"
#include "core/station_config.h"
#include "sstv/repeater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace tellur;
using namespace tellur::sstv;
namespace fs = std::filesystem;
using Kind = RepeaterTransmission::Kind;

// The window as the repeater sees it. A transmission runs from transmitPicture() or sendMorse()
// until the test ends it.
struct FakeHost : RepeaterHost {
    // What receiverWaiting() reports; tests set it to false while a picture is coming in, which
    // holds off repeats and beacons.
    bool waiting = true;
    bool busy = false;
    bool transmitting = false;
    // Tone counter the repeater reads each tick and may write back through setToneCounter.
    std::int32_t counter = 0;
    bool activationPending = false;
    std::vector<fs::path> beaconPage;
    // Transmit mode the repeater last selected; tick() uses it to tell whether the repeater has
    // left the repeater row.
    int txMode = kRepeaterRow;
    std::vector<std::string> morse;
    // Every job offered to openPicture and every job actually transmitted, in order.
    std::vector<RepeaterTransmission> opened, sent;
    // Makes openPicture refuse the job, standing for a picture file that cannot be read.
    bool openFails = false;
    int repeatWindowsClosed = 0, beaconWindowsClosed = 0;

    bool receiverWaiting() const override { return waiting; }
    bool catalogBusy() const override { return busy; }
    bool transmissionRunning() const override { return transmitting; }
    std::int32_t toneCounter() const override { return counter; }
    void setToneCounter(std::int32_t v) override { counter = v; }
    void setActivationPending(bool on) override { activationPending = on; }
    int beaconPageCount() const override { return static_cast<int>(beaconPage.size()); }
    fs::path beaconPageFile(int i) const override { return beaconPage.at(static_cast<std::size_t>(i)); }
    void setTransmitMode(int row) override { txMode = row; }
    // Records the text and marks a transmission as running until the test calls endTransmission().
    void sendMorse(const std::string& text) override
    {
        morse.push_back(text);
        transmitting = true;
    }
    bool openPicture(const RepeaterTransmission& job) override
    {
        if (openFails)
            return false;
        opened.push_back(job);
        return true;
    }
    // Records the job and marks a transmission as running until endTransmission().
    void transmitPicture(const RepeaterTransmission& job) override
    {
        sent.push_back(job);
        transmitting = true;
    }
    void closeRepeatWindow() override { ++repeatWindowsClosed; }
    void closeBeaconWindow() override { ++beaconWindowsClosed; }
};

class RepeaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep each test's folder apart; remove_all clears anything
        // left by an earlier run.
        folder = fs::temp_directory_path() / ("tellur-repeater-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "beacons");
        settings.callSign = "DL1ABC";
        settings.stationFolder = folder;
        // The beacon interval is 0 unless a test sets one; with 0 the panel shows dashes for the
        // beacon.
        settings.beaconIntervalS = 0;
        settings.beaconMode = kMartin1Row;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Builds a repeater from the settings as they stand, replacing any earlier one, so settings
    // must be changed before this call.
    Repeater& make()
    {
        repeater = std::make_unique<Repeater>(settings, host, *log);
        return *repeater;
    }
    // Drops the repeater first, then resets the host and log, so the next make() starts from a
    // default host and an empty log.
    void fresh()
    {
        repeater.reset();
        host = {};
        log = std::make_unique<RecordingEventLog>();
    }
    // One main tick 200 ms after the last, with the repeater row as transmit mode.
    RepeaterPanel tick(int txMode = kRepeaterRow)
    {
        // The virtual clock moves 200 ms per tick, and the decoder step always runs before the
        // main tick at the same time.
        now += 200;
        repeater->decoderStep(now);
        // While the host is on the repeater row the caller's mode is passed; once the repeater has
        // switched the host, for a repeat or beacon, that mode is passed instead.
        return repeater->tick(now, host.txMode == kRepeaterRow ? txMode : host.txMode);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // A transmission the test started ends.
    void endTransmission()
    {
        // The host flag is cleared before the notification, so the repeater no longer sees a
        // transmission running.
        host.transmitting = false;
        repeater->transmissionEnded(now);
    }
    // A received picture: start, rows, end (Martin 1, 256 rows).
    void receive(int rows, bool saved, int mode = kMartin1Row)
    {
        // The picture spans 5 ticks, one second, with the receiver busy, and ends with rows out of
        // 256 in the given mode, sent on the repeater row.
        repeater->pictureStarted(now);
        host.waiting = false;
        ticks(5);
        host.waiting = true;
        repeater->pictureEnded(now, saved, rows, 256, false, mode, kRepeaterRow);
    }
    fs::path beaconFile(const std::string& name)
    {
        const fs::path p = folder / "beacons" / name;
        // Writes one byte, so the file exists without being a picture.
        std::ofstream(p) << "x";
        return p;
    }
    std::vector<std::string> repeaterLog() const
    {
        // Keeps only the entries written to the log named "repeater", in order.
        std::vector<std::string> lines;
        for (const auto& e : log->entries())
            if (e.log == "repeater")
                lines.push_back(e.text);
        return lines;
    }
    // 2000 items is well over the 739 needed, and it is seen in one tick. Activation follows the
    // tick where the counter is back at zero, and one more tick completes it.
    void activate()
    {
        host.counter = 2000;
        tick();
        host.counter = 0;
        tick();
        tick();
        ASSERT_TRUE(repeater->active());
        // Clears the activation Morse and its transmission, so each test starts idle.
        host.morse.clear();
        host.transmitting = false;
    }

    fs::path folder;
    RepeaterSettings settings;
    FakeHost host;
    std::unique_ptr<RecordingEventLog> log = std::make_unique<RecordingEventLog>();
    std::unique_ptr<Repeater> repeater;
    std::int64_t now = 1'000'000;
};

TEST_F(RepeaterTest, AccessToneNeeds101MillisecondsInOneTick)
{
    // 7.35 items per millisecond: 738 items round to 100 ms, 739 to 101 ms.
    struct Case {
        std::vector<std::int32_t> counters; // the tone counter each tick finds
        bool activates;
    };
    // Each vector holds the counter for successive ticks; 1470 items is a whole 200 ms tick of
    // tone (1470 / 7.35 = 200).
    const Case cases[] = {
        {{738, 0}, false},
        {{739, 0}, true},
        {{661, 661, 0}, false},             // two 90 ms bursts in separate ticks
        {{1470, 1470, 1470, 300, 0}, true}, // a tone over several ticks: once, at its end
        {{0, 0}, false},
    };
    for (const auto& c : cases) {
        fresh();
        make();
        for (std::int32_t v : c.counters) {
            host.counter = v;
            tick();
        }
        // One extra tick after the last counter, since activation takes effect on the decoder step
        // that follows.
        tick();
        EXPECT_EQ(repeater->active(), c.activates) << c.counters.front();
        EXPECT_EQ(host.morse.size(), c.activates ? 1u : 0u);
        if (c.activates) {
            EXPECT_EQ(host.morse[0], "DL1ABC K");
            EXPECT_EQ(repeaterLog(), std::vector<std::string>{"1750 Hz tone activation"});
            // The active period reaches at least 119 s beyond the current tick.
            EXPECT_GT(repeater->activeUntilMs(), now + 119'000) << "active from the decoder step after";
        }
    }
}

TEST_F(RepeaterTest, ToneThroughTheReceiver)
{
    // Real items: a 1750 Hz tone between silences, counted by the receiver's intake.
    // The counter is net: a short tone is counted down again by the silence after it in the same
    // tick; a long one is seen by a tick while it lasts and activates when it ends.
    for (auto [ms, activates] : {std::pair{80, false}, std::pair{500, true}}) {
        SampleRing ring;
        LevelHistogram histogram;
        SstvReceiver rx(SstvRxSettings{}, ring, histogram);
        fresh();
        make();
        // 200 ms of silence (1470 items), then the tone, then one second of silence.
        std::vector<std::uint16_t> items(7350 / 5, 0);
        items.insert(items.end(), static_cast<std::size_t>(ms * 7.35), 137); // 1752 Hz
        items.resize(items.size() + 7350, 0);
        // Blocks of 1470 items match one 200 ms tick. The loop carries the counter from receiver
        // to host and back, and passes the pending-activation flag to the receiver.
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            ring.append(
                std::span<const std::uint16_t>(items.data() + i, std::min<std::size_t>(1470, items.size() - i)));
            rx.tick();
            host.counter = rx.repeaterToneCounter();
            tick();
            rx.setRepeaterToneCounter(host.counter);
            rx.setActivationRequestPending(host.activationPending);
        }
        // 80 ms is 588 items, under the 739 needed, while 500 ms activates.
        EXPECT_EQ(repeater->active(), activates) << ms << " ms";
    }
}

TEST_F(RepeaterTest, ActiveTimeoutGoesToStandbyWithTheEndOfWorkSign)
{
    // 10 s of activity is 50 ticks of 200 ms, so the tick after the 49 checked here goes to
    // standby.
    settings.activeAfter1750S = 10;
    for (bool sk : {true, false}) {
        settings.sendSk = sk;
        fresh();
        make();
        activate();
        EXPECT_EQ(tick().repeater, "active 9");
        ticks(48);
        EXPECT_TRUE(repeater->active());
        const RepeaterPanel p = tick();
        EXPECT_FALSE(repeater->active());
        EXPECT_EQ(p.repeater, "stby");
        EXPECT_EQ(p.colour, 0x008000u);
        EXPECT_EQ(repeaterLog(),
                  (std::vector<std::string>{"1750 Hz tone activation", "Repeater goes to standby mode"}));
        // The end-of-work sign "DL1ABC *" is sent only when sendSk is set.
        EXPECT_EQ(host.morse, sk ? std::vector<std::string>{"DL1ABC *"} : std::vector<std::string>{});
    }
}

TEST_F(RepeaterTest, PictureReceivedWhileActiveIsRepeatedInItsMode)
{
    struct Case {
        int activeAfterRepeat;
        char identification;
        const char* endLine;
        bool activeAfter;
    };
    // A non-zero active time after a repeat keeps the repeater active and identifies with K; zero
    // ends with * and standby.
    const Case cases[] = {
        {60, 'K', "End of repeater transmission, repeater is active", true},
        {0, '*', "End of repeater transmission, repeater goes to standby mode", false},
    };
    for (const auto& c : cases) {
        settings.activeAfterRepeatS = c.activeAfterRepeat;
        fresh();
        make();
        activate();
        repeater->pictureStarted(now);
        host.waiting = false;
        // While a picture comes in, the panel announces a repeat after reception, and the repeater
        // counts as busy rather than active.
        EXPECT_EQ(tick().repeater, "--> rpt. after RX");
        EXPECT_FALSE(repeater->active()) << "busy, not active, while receiving";
        host.waiting = true;
        repeater->pictureEnded(now, true, 256, 256, false, 5, kRepeaterRow);
        ASSERT_TRUE(repeater->repeatPending());
        // The countdown starts on the first tick after the end; the 15th tick, 3 s after the end,
        // sends the repeat.
        EXPECT_EQ(tick().repeater, "--> repeat 2");
        ticks(13);
        EXPECT_TRUE(host.sent.empty());
        tick(); // 3 s after the end
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].kind, Kind::Repeat);
        EXPECT_EQ(host.sent[0].mode, 5);
        EXPECT_FALSE(host.sent[0].with1750);
        EXPECT_EQ(host.sent[0].identification, c.identification);
        // Once the repeat is sent, the transmit mode is back on the repeater row.
        EXPECT_EQ(host.txMode, kRepeaterRow) << "back to the repeater row once sent";
        EXPECT_EQ(tick().repeater, "repeating");
        endTransmission();
        // The end of the repeat closes the repeat window once.
        EXPECT_EQ(host.repeatWindowsClosed, 1);
        tick();
        EXPECT_EQ(repeater->active(), c.activeAfter);
        // Mode 5 is logged by its mode name, here Scottie DX.
        EXPECT_EQ(repeaterLog(),
                  (std::vector<std::string>{"1750 Hz tone activation", "Repeat: (Scottie DX)", c.endLine}));
    }
}

TEST_F(RepeaterTest, WhatIsNotRepeated)
{
    make();
    // standby: nothing repeated
    receive(256, true);
    // In standby a saved picture leaves no repeat pending.
    EXPECT_FALSE(repeater->repeatPending());
    // active, but the picture is not saved (too short): the active period goes on
    activate();
    receive(30, false);
    EXPECT_FALSE(repeater->repeatPending());
    EXPECT_TRUE(repeater->active()) << "a picture broken off early does not end the active period";
    // active, saved, but another picture starts before the repeat time: the repeat is dropped
    receive(256, true);
    ASSERT_TRUE(repeater->repeatPending());
    // A new picture starting before the repeat time cancels the pending repeat, and it is not sent
    // later.
    repeater->pictureStarted(now);
    EXPECT_FALSE(repeater->repeatPending());
    host.waiting = true;
    ticks(30);
    EXPECT_TRUE(host.sent.empty());
    // a transmit mode other than the repeater row
    fresh();
    make();
    activate();
    repeater->pictureStarted(now);
    // The last argument is the transmit mode; any row but the repeater row means no repeat.
    repeater->pictureEnded(now, true, 256, 256, false, 1, 3);
    EXPECT_FALSE(repeater->repeatPending());
}

TEST_F(RepeaterTest, AlwaysActiveRepeatsEverythingAndIgnoresTheTone)
{
    // An active time of 0 keeps the repeater permanently active, and the access tone is then not
    // evaluated at all.
    settings.activeAfter1750S = 0;
    make();
    host.counter = 5000;
    const RepeaterPanel p = tick();
    EXPECT_EQ(p.repeater, "active ---");
    EXPECT_EQ(p.colour, 0xFF0000u);
    EXPECT_EQ(p.beacon, "--------");
    tick();
    tick();
    EXPECT_TRUE(host.morse.empty()) << "the access tone is not evaluated";
    receive(256, true);
    EXPECT_TRUE(repeater->repeatPending());
    // 15 ticks are the 3 s delay, after which the repeat goes with K as identification.
    ticks(15);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].identification, 'K');
    // the panel is hidden unless the repeater row is the transmit mode or a repeat runs
    EXPECT_TRUE(tick(kMartin1Row).visible) << "the repeat runs";
    endTransmission();
    EXPECT_FALSE(tick(kMartin1Row).visible);
}

TEST_F(RepeaterTest, BeaconTimetablePriorityPictureThenThePage)
{
    settings.beaconIntervalS = 60;
    settings.activeAfterBeaconS = 0;
    settings.tx1750BeforeBeacon = true;
    host.beaconPage = {beaconFile("a.png"), beaconFile("b.png"), beaconFile("c.png")};
    // A text file named like a beacon picture is ignored, while the picture named in mixed case is
    // picked up as the priority picture.
    std::ofstream(folder / "Beacon.txt") << "not a picture";
    std::ofstream(folder / "BEACON.Jpg") << "x";
    make();
    // The panel counts down the interval in seconds: 150 ticks are 30 s, leaving "30".
    EXPECT_EQ(tick().beacon, "60");
    ticks(149);
    EXPECT_EQ(tick().beacon, "30");
    ticks(149);
    EXPECT_TRUE(host.sent.empty());
    // The beacon is due here, but a busy catalog holds it back for one tick.
    host.busy = true;
    tick();
    EXPECT_TRUE(host.sent.empty()) << "the beacon waits while the catalog is busy";
    host.busy = false;
    const RepeaterPanel p = tick();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].kind, Kind::PriorityBeacon);
    EXPECT_EQ(host.sent[0].file, folder / "BEACON.Jpg");
    // with1750 follows tx1750BeforeBeacon, and * follows from an active time of 0 after the
    // beacon.
    EXPECT_TRUE(host.sent[0].with1750);
    EXPECT_EQ(host.sent[0].identification, '*') << "standby after the beacon";
    // The beacon is sent in the beaconMode set in SetUp, and the host returns to the repeater row
    // when the transmission ends.
    EXPECT_EQ(host.txMode, kMartin1Row);
    EXPECT_EQ(p.repeater, "beacon TX");
    EXPECT_EQ(p.colour, 0x0000FFu);
    endTransmission();
    EXPECT_FALSE(fs::exists(folder / "BEACON.Jpg")) << "a priority picture goes once";
    EXPECT_EQ(host.txMode, kRepeaterRow);
    // Each round is 300 ticks, 60 s, one beacon interval, and ends the transmission it started.
    for (int round = 0; round < 4; ++round) {
        ticks(300);
        endTransmission();
    }
    ASSERT_EQ(host.sent.size(), 5u);
    EXPECT_EQ(host.sent[1].file, host.beaconPage[0]) << "the page starts where it was";
    EXPECT_EQ(host.sent[2].file, host.beaconPage[1]);
    EXPECT_EQ(host.sent[3].file, host.beaconPage[2]);
    EXPECT_EQ(host.sent[4].file, host.beaconPage[0]);
    const auto lines = repeaterLog();
    // Two log lines per beacon, start and end, for five beacons.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Beacon: Priority picture, (Martin 1)");
    EXPECT_EQ(lines[1], "End of beacon transmission, repeater goes to standby mode");
    EXPECT_EQ(lines[2], "Beacon: " + host.beaconPage[0].string() + " (picture 1/3, Martin 1)");
    EXPECT_EQ(lines[6], "Beacon: " + host.beaconPage[2].string() + " (picture 3/3, Martin 1)");
}

TEST_F(RepeaterTest, BeaconWaitsForReceptionAndRepeatsAndReceptionsMayRestartIt)
{
    settings.beaconIntervalS = 60;
    settings.resetBeaconTimerPercent = 50;
    host.beaconPage = {beaconFile("a.png")};
    make();
    // 290 ticks are 58 s of the 60 s interval; 100 of 256 rows is under the 50 % that would
    // restart the timer.
    ticks(290);
    receive(100, true); // under half the picture: no restart
    EXPECT_EQ(tick().beacon, "1");
    host.waiting = false;
    ticks(20);
    EXPECT_TRUE(host.sent.empty()) << "not while a picture comes in";
    host.waiting = true;
    // 200 of 256 rows is over half, so the interval restarts at 60 s.
    repeater->pictureEnded(now, true, 200, 256, false, 1, kRepeaterRow);
    EXPECT_EQ(tick().beacon, "60") << "a reception of more than half restarts the interval";

    settings.resetBeaconTimerPercent = 100;
    // make() alone builds a new repeater with the 100 % setting but keeps the host and log.
    make();
    tick();
    ticks(200);
    repeater->pictureEnded(now, true, 256, 256, false, 1, kRepeaterRow);
    // 201 ticks are 40.2 s, leaving 20 s, because at 100 % a full reception does not restart the
    // timer.
    EXPECT_EQ(tick().beacon, "20") << "100: receptions never delay the beacon";
}

TEST_F(RepeaterTest, SummaryEveryThirdBeaconAndThePagePictureFollows)
{
    settings.beaconIntervalS = 60;
    // Every third beacon is the summary mosaic. A size of 2 gives a 2 × 2 mosaic, logged as the
    // last 4 pictures.
    settings.summaryPeriod = 3;
    settings.summarySize = 2;
    host.beaconPage = {beaconFile("a.png"), beaconFile("b.png"), beaconFile("c.png")};
    make();
    tick();
    for (int beacon = 0; beacon < 5; ++beacon) {
        ticks(300);
        endTransmission();
    }
    ASSERT_EQ(host.sent.size(), 5u);
    EXPECT_EQ(host.sent[0].file, host.beaconPage[0]);
    EXPECT_EQ(host.sent[1].file, host.beaconPage[1]);
    EXPECT_EQ(host.sent[2].kind, Kind::SummaryBeacon);
    // The page picture the mosaic displaced is sent next, and the page then carries on in order.
    EXPECT_EQ(host.sent[3].file, host.beaconPage[2]) << "the picture skipped for the mosaic";
    EXPECT_EQ(host.sent[4].file, host.beaconPage[0]);
    EXPECT_EQ(host.sent[0].identification, 'K');
    const auto lines = repeaterLog();
    EXPECT_EQ(lines[4], "Beacon: last 4 pictures (Martin 1)");
    EXPECT_EQ(lines[5], "End of beacon transmission, repeater is active");
}

TEST_F(RepeaterTest, MissingBeaconFileIsLoggedAndSkipped)
{
    settings.beaconIntervalS = 60;
    // The first page file was never created, so the first beacon finds nothing to send.
    host.beaconPage = {folder / "beacons" / "gone.png", beaconFile("b.png")};
    make();
    tick();
    ticks(300);
    EXPECT_TRUE(host.sent.empty());
    const std::string line = "+++Error: beacon file to transmit (" + host.beaconPage[0].string() + ") not found.";
    EXPECT_EQ(repeaterLog(), std::vector<std::string>{line});
    EXPECT_TRUE(log->contains(line));
    // The error goes to both the repeater log and the action log, giving two entries.
    EXPECT_EQ(log->entries().size(), 2u) << "repeater and action log";
    EXPECT_EQ(host.txMode, kRepeaterRow);
    EXPECT_FALSE(repeater->beaconTransmission());
    ticks(300);
    ASSERT_EQ(host.sent.size(), 1u) << "the next one follows after the next interval";
    EXPECT_EQ(host.sent[0].file, host.beaconPage[1]);

    // An unreadable priority picture is reported and the page picture goes instead.
    std::ofstream(folder / "beacon.png") << "broken";
    // The priority picture exists, but opening it fails; the same "not found" error is logged.
    host.openFails = true;
    endTransmission();
    ticks(300);
    host.openFails = false;
    EXPECT_TRUE(
        log->contains("+++Error: beacon file to transmit (" + (folder / "beacon.png").string() + ") not found."));
}

TEST(SstvSummaryMosaic, CellsBelowTheHeaderRowByRow)
{
    using tellur::storage::rgb;
    std::vector<std::optional<tellur::storage::RgbPicture>> pics;
    for (std::uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
        tellur::storage::RgbPicture p(30, 20);
        for (auto& v : p.data())
            v = c;
        pics.push_back(p);
    }
    // The list becomes red, missing, green, blue, filled row by row into the mosaic cells.
    pics.insert(pics.begin() + 1, std::nullopt);
    const auto m = summaryMosaic(pics, 2, 320, 256);
    EXPECT_EQ(m.width(), 320);
    EXPECT_EQ(m.getPixel(10, 10), 0u) << "header band";
    // With 2 cells across and 2 down, each cell is 160 × 120, and 256 − 2 × 120 = 16 rows remain
    // for the header band above them.
    EXPECT_EQ(m.getPixel(0, 16), 0xFF0000u);
    EXPECT_EQ(m.getPixel(159, 135), 0xFF0000u) << "cells of 160 x 120";
    EXPECT_EQ(m.getPixel(160, 16), 0u) << "a missing picture leaves its cell black";
    EXPECT_EQ(m.getPixel(0, 136), 0x00FF00u);
    EXPECT_EQ(m.getPixel(319, 255), 0x0000FFu);
    const auto m3 = summaryMosaic(pics, 3, 320, 256);
    // With 3 across, cells are 106 wide, so column 105 is still the first cell and 106 is
    // background.
    EXPECT_EQ(m3.getPixel(105, 16), 0xFF0000u) << "320 div 3 = 106 wide";
    EXPECT_EQ(m3.getPixel(106, 16), 0u);
    EXPECT_EQ(m3.getPixel(212, 16), 0x00FF00u) << "three to a row";
    EXPECT_EQ(m3.getPixel(318, 16), 0u);
}

TEST(SstvRepeaterStamp, PositionsFollowThePictureSize)
{
    sstvtest::BlockText blocks;
    StyledTextPainter painter(blocks, {});
    MacroValues v;
    v.ownCall = "DL1ABC";
    v.now = {2024, 3, 5, 7, 9, 0};
    // Text, style, then left and top position. Foreground 15 draws 0xFFFFFF and 9 draws 0xFF0000,
    // the colours whereIs searches for.
    RepeaterStamp time{"^D", {}, 5, 236};
    time.style.shadow = false;
    time.style.foreground = 15;
    RepeaterStamp stamp{"Repeated by ^O", {}, 5, 5};
    stamp.style = time.style;
    stamp.style.foreground = 9;
    // Returns the first pixel of the colour in row-major order, or (-1, -1) if there is none.
    auto whereIs = [](const tellur::storage::RgbPicture& p, std::uint32_t colour) {
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                if (p.getPixel(x, y) == colour)
                    return std::pair{x, y};
        return std::pair{-1, -1};
    };
    tellur::storage::RgbPicture small(320, 256);
    stampRepeatedPicture(small, time, stamp, v, painter);
    EXPECT_EQ(whereIs(small, 0xFFFFFF), (std::pair{5, 236}));
    EXPECT_EQ(whereIs(small, 0xFF0000), (std::pair{5, 5}));
    // 640 x 496: "Repeated by DL1ABC" is 144 wide, 144 + 5 < 171 stays; the date (80) too; the
    // time stamp's top 236 moves down by 240.
    tellur::storage::RgbPicture big(640, 496);
    stampRepeatedPicture(big, time, stamp, v, painter);
    EXPECT_EQ(whereIs(big, 0xFFFFFF), (std::pair{5, 476}));
    EXPECT_EQ(whereIs(big, 0xFF0000), (std::pair{5, 5}));
    stamp.left = 30; // 144 + 30 >= 171: right by 300
    tellur::storage::RgbPicture big2(640, 496);
    stampRepeatedPicture(big2, time, stamp, v, painter);
    EXPECT_EQ(whereIs(big2, 0xFF0000), (std::pair{330, 5}));
    stamp.text.clear();
    tellur::storage::RgbPicture none(320, 256);
    stampRepeatedPicture(none, time, stamp, v, painter);
    EXPECT_EQ(whereIs(none, 0xFF0000), (std::pair{-1, -1})) << "an empty stamp text draws nothing";

    EXPECT_EQ(activationMorseText("DL1ABC"), "DL1ABC K");
    // The call is already 17 characters long, so the " K" no longer fits and is cut off.
    EXPECT_EQ(activationMorseText("VERYLONGCALL/P/MM"), "VERYLONGCALL/P/MM") << "cut to 17";
    EXPECT_EQ(standbyMorseText("DL1ABC"), "DL1ABC *");
}

TEST(SstvRepeaterSettings, FromTheConfiguration)
{
    // Only the call sign is set; every other value checked comes from the configuration defaults.
    StationConfig c;
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    const RepeaterSettings s = repeaterSettings(c, "/station");
    EXPECT_EQ(s.beaconIntervalS, 600);
    EXPECT_EQ(s.activeAfter1750S, 120);
    EXPECT_EQ(s.delayBeforeTxS, 3);
    EXPECT_EQ(s.beaconMode, 1);
    EXPECT_EQ(s.resetBeaconTimerPercent, 100);
    EXPECT_TRUE(s.sendSk);
    EXPECT_EQ(s.summarySize, 2);
    EXPECT_EQ(s.summaryPeriod, 0);
    EXPECT_FLOAT_EQ(s.itemsPerMs, 7.35f);
    EXPECT_EQ(s.callSign, "DL1ABC");
    const RepeaterStamp st = repeaterPictureStamp(c);
    EXPECT_EQ(st.text, "Repeated by ^O");
    EXPECT_EQ(st.style.fontSize, 12);
    EXPECT_EQ(repeaterTimeStamp(c).top, 236);
}

} // namespace
