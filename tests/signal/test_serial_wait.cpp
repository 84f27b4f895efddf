/*
 * Tests for the serial-side helpers. SerialWaiter polls a fake port on a ManualClock for a prompt
 * chosen from '^'-separated alternatives. SerialFraming turns raw bytes into items in a
 * SampleRing, and the watchdog counter is ticked toward an alert. The Tspythread reader moves port
 * bytes through the framing into the ring, and SerialDeviceWatch decides when to report a lost
 * device and when to try reopening it. The clock is manual, so waits are checked as exact advances
 * of simulated time rather than real sleeps. Only the reader test runs a real thread and polls for
 * its results.
 */
#include "serial_fakes.h"
#include "signal/serial_framing.h"
#include "signal/serial_reader.h"
#include "signal/serial_wait.h"
#include "signal/serial_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace tellur;
using namespace tellur::signal;
using namespace tellur::signal::testing;

TEST(SerialWait, ResponseWaitPicksTheLastMatchingAlternative)
{
    // One arrival and the expected answer: the 1-based index of the matching alternative in
    // "cmd:^*", or 0 when the wait times out.
    struct Case {
        const char* arrives;
        int want;
    };
    // When both "cmd:" and "*" have arrived, in either order, the answer is 2, so the later
    // alternative in the pattern wins whatever the arrival order. "cmd" alone lacks the colon and
    // matches nothing.
    for (auto c : {Case{"*", 2}, Case{"cmd: *", 2}, Case{"* cmd:", 2}, Case{"\r\ncmd: ", 1}, Case{"", 0},
                   Case{"cmd", 0}, Case{"garbage\xff\x00", 0}}) {
        ManualClock clock;
        SerialWaiter waiter(clock);
        FakeSerialPort port;
        port.open();
        port.feed(c.arrives);
        // A fresh clock per case, so the measured wait covers only this one call.
        double start = clock.nowMs();
        EXPECT_EQ(waiter.responseWait(port, "cmd:^*", 5), c.want) << c.arrives;
        double waited = clock.nowMs() - start;
        // The timeout is counted in units of 1000/18 ms: 5 units is about 277.8 ms, and the
        // polling may overrun that by less than 5 ms. A match already waiting in the port is found
        // before the clock moves at all.
        if (c.want == 0) {
            EXPECT_GT(waited, 5 * 1000.0 / 18);
            EXPECT_LT(waited, 5 * 1000.0 / 18 + 5);
        } else {
            EXPECT_EQ(waited, 0);
        }
    }
}

TEST(SerialWait, PromptArrivingLaterIsSeenAndMessagesArePumped)
{
    ManualClock clock;
    SerialWaiter waiter(clock);
    FakeSerialPort port;
    port.open();
    // The prompt arrives in two pieces while the wait itself advances the clock. A match needs
    // both pieces together, so the waiter must keep what it has already read from one poll to the
    // next.
    clock.onAdvance = [&](double now) {
        if (now >= 1300 && now < 1302)
            port.feed("cm");
        if (now >= 1400 && now < 1402)
            port.feed("d: ");
    };
    // More than 100 pump calls during a single wait show that the pump runs repeatedly while
    // polling, not once per wait.
    int pumps = 0;
    waiter.setMessagePump([&] { ++pumps; });
    EXPECT_EQ(waiter.responseWait(port, "cmd:^*", 18), 1);
    EXPECT_GT(pumps, 100);

    // Once closing has started nothing is pumped any more; the wait still times out.
    bool closing = true;
    waiter.setCloseStarted([&] { return closing; });
    pumps = 0;
    EXPECT_EQ(waiter.responseWait(port, "cmd:^*", 1), 0);
    EXPECT_EQ(pumps, 0);
}

TEST(SerialWait, AlternativesAndInterfaceWait)
{
    // '^' separates alternatives; empty pieces from leading, doubled or trailing separators are
    // dropped, as "^a^^" shows.
    EXPECT_EQ(responseAlternatives("cmd:^*"), (std::vector<std::string>{"cmd:", "*"}));
    EXPECT_EQ(responseAlternatives("_END 7F80>^XYZZY"), (std::vector<std::string>{"_END 7F80>", "XYZZY"}));
    EXPECT_EQ(responseAlternatives("^a^^"), (std::vector<std::string>{"a"}));

    ManualClock clock;
    SerialWaiter waiter(clock);
    // interfaceWait(n) advances the clock by exactly n * 56 ms, fractions included: 0.5 gives 28
    // ms and 0.1 gives 5.6 ms.
    for (double n : {5.0, 0.5, 0.1, 18.0}) {
        double start = clock.nowMs();
        waiter.interfaceWait(n);
        EXPECT_NEAR(clock.nowMs() - start, n * 56, 1e-9) << n;
    }
}

TEST(SerialFraming, FourteenBitAndEightBitStreams)
{
    // fourteen selects the two-byte mode; bytes is the input and items is what the ring must hold
    // afterwards, in order.
    struct Case {
        bool fourteen;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> items;
    };
    // In fourteen-bit mode a byte with the top bit set stores its low seven bits as the high part,
    // and each byte without it emits (high << 7) | byte. Using the high part does not clear it:
    // {0x81, 0x7F, 0x05} gives 128 + 127 = 255, then 128 + 5 = 133. Before any high byte the high
    // part is 0, so 0x10 gives 16, and 0xFF, 0x7F gives the maximum 16383. In eight-bit mode every
    // byte is an item as it is.
    const std::vector<Case> cases = {
        {true, {0x81, 0x7F, 0x05}, {255, 133}},
        {true, {0x85, 0x10}, {656}},
        {true, {0x85, 0x86, 0x10}, {784}}, // a second high byte replaces the first
        {true, {0x10}, {16}},
        {true, {0xFF, 0x7F}, {16383}},
        {false, {0x81, 0x7F, 0x05, 0xFF}, {0x81, 0x7F, 0x05, 0xFF}},
    };
    for (const auto& c : cases) {
        auto ring = std::make_unique<SampleRing>();
        // Processing input resets the watchdog counter to 0; it starts at 7 so the reset is
        // visible.
        std::atomic<std::int32_t> watchdog{7};
        SerialFraming framing;
        framing.setFourteenBit(c.fourteen);
        framing.process(c.bytes, *ring, watchdog);
        ASSERT_EQ(ring->writeSnapshot(), static_cast<std::int32_t>(c.items.size()));
        for (std::size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(ring->at(static_cast<std::int64_t>(i)), c.items[i]);
        EXPECT_EQ(watchdog.load(), 0);
    }
}

TEST(SerialFraming, HighPartCarriesAcrossBlocksAndSplitsGiveTheSameItems)
{
    std::vector<std::uint8_t> stream;
    // Each value is split into a marked high byte (0x80 plus bits 7-13) and a low byte (bits 0-6);
    // i * 37 mod 16384 spreads the values over the whole 14-bit range.
    for (int i = 0; i < 3000; ++i) {
        int v = (i * 37) % 16384;
        stream.push_back(static_cast<std::uint8_t>(0x80 | (v >> 7)));
        stream.push_back(static_cast<std::uint8_t>(v & 0x7F));
    }
    auto whole = std::make_unique<SampleRing>();
    auto split = std::make_unique<SampleRing>();
    std::atomic<std::int32_t> wd{0};
    SerialFraming a, b;
    a.setFourteenBit(true);
    b.setFourteenBit(true);
    a.process(stream, *whole, wd);
    // Blocks of 7 bytes cut every other pair across two calls, so b must carry the pending high
    // part from one process call to the next to match a.
    for (std::size_t i = 0; i < stream.size(); i += 7)
        b.process(std::span(stream).subspan(i, std::min<std::size_t>(7, stream.size() - i)), *split, wd);
    ASSERT_EQ(whole->writeSnapshot(), 3000);
    ASSERT_EQ(split->writeSnapshot(), 3000);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(whole->at(i), (i * 37) % 16384);
        EXPECT_EQ(split->at(i), whole->at(i));
    }
}

TEST(SerialWatchdog, AlertAfterTenSilentTicks)
{
    std::atomic<std::int32_t> counter{kWatchdogRestart};
    int ticks = 0;
    while (!watchdogTick(counter, kWatchdogFaxSstv))
        ++ticks;
    EXPECT_EQ(ticks + 1, 21); // from -10 the eleventh tick above 0 fires
    // From 0 the alert comes on the eleventh tick; ten silent ticks are tolerated.
    counter = 0;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(watchdogTick(counter, kWatchdogFaxSstv));
    EXPECT_TRUE(watchdogTick(counter, kWatchdogFaxSstv));
}

namespace {
// A port whose every read fails, as a vanishing USB adapter can.
class ThrowingPort final : public SerialPort {
public:
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    void setNumber(int) override {}
    int number() const override { return 1; }
    void setBaudRate(int) override {}
    int baudRate() const override { return 9600; }
    void setFlowControl(FlowControl) override {}
    FlowControl flowControl() const override { return FlowControl::None; }
    void setRts(bool) override {}
    void setDtr(bool) override {}
    void setBreak(bool) override {}
    bool cts() const override { return false; }
    void clearInput() override {}
    void clearOutput() override {}
    // Reports a byte waiting on every poll, so the reader always reaches read() and meets the
    // exception.
    std::size_t bytesWaiting() override { return 1; }
    std::string read() override
    {
        ++calls;
        throw std::runtime_error("device gone");
    }
    bool write(std::string_view) override { return false; }
    std::atomic<int> calls{0};
};

// Polls p every 2 ms, up to 2000 times, which gives a background thread about four seconds before
// the check fails.
template <class Pred> bool eventually(Pred p)
{
    for (int i = 0; i < 2000; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
} // namespace

TEST(SerialReader, FillsTheRingFromBurstsAndSurvivesClosedAndFailingPorts)
{
    auto ring = std::make_unique<SampleRing>();
    std::atomic<std::int32_t> watchdog{-10};
    SerialFraming framing;
    FakeSerialPort port;
    // Framing stays in its default mode, in which each byte becomes one item, as the item count
    // and the checks at 99999 and 100001 show.
    port.traceLines = false;
    {
        // The reader thread starts at construction while the port is still closed.
        Tspythread reader(port, framing, *ring, watchdog, 3);
        // Closed port: nothing read, nothing written.
        port.feed("xyz");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ring->writeSnapshot(), 0);

        port.open();
        std::string burst;
        for (int i = 0; i < 100000; ++i)
            burst += static_cast<char>(i & 0xFF);
        // 100000 bytes cycle through all 256 values, then three more follow, including a NUL that
        // the explicit length keeps; the ring must end with exactly 100003 items.
        port.feed(burst);
        port.feed(std::string("\x00\xff\x80", 3));
        ASSERT_TRUE(eventually([&] { return ring->writeSnapshot() == 100003; }));
        // Item 100001 is the second of the three trailing bytes, 0xFF.
        EXPECT_EQ(ring->at(99999), 99999 & 0xFF);
        EXPECT_EQ(ring->at(100001), 0xFF);
        EXPECT_EQ(watchdog.load(), 0);
        port.close(); // a disconnect while running
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reader.stop();
        EXPECT_FALSE(reader.running());
    }

    ThrowingPort bad;
    Tspythread reader(bad, framing, *ring, watchdog, 0);
    // More than three read calls show that the reader goes on polling after read() throws, rather
    // than ending its thread.
    ASSERT_TRUE(eventually([&] { return bad.calls.load() > 3; }));
    reader.stop();
}

// A device that vanishes under a running reader is noticed once, then the port is tried again
// every kReopenTicks ticks until it opens; a mode switch (reader stopped) forgets it all.
TEST(SerialDeviceWatch, SaysOnceThatTheDeviceWentAndTriesUntilItIsBack)
{
    using Step = SerialDeviceWatch::Step;
    // One expected tick: whether the reader runs, whether the port is open, what the reopen
    // callback returns if it is called, the step reported, and the total reopen calls so far.
    struct Tick {
        bool reader, open, reopens;
        Step step;
        int tries; // reopen attempts so far
    };
    const int n = SerialDeviceWatch::kReopenTicks;
    std::vector<Tick> ticks = {
        {true, true, false, Step::None, 0},     // streaming
        {true, false, false, Step::Vanished, 0} // the port closed under the reader
    };
    // After Vanished the watch stays quiet for the rest of kReopenTicks ticks, then calls the
    // reopen callback on the next tick.
    for (int i = 1; i < n; ++i)
        ticks.push_back({true, false, false, Step::None, 0}); // said once, waiting
    ticks.push_back({true, false, false, Step::None, 1});     // first try: still gone
    // reopens is true on these ticks but tries stays 1, which shows the callback is not called
    // between attempts; the next attempt, kReopenTicks ticks after the first, opens the port and
    // reports Returned.
    for (int i = 1; i < n; ++i)
        ticks.push_back({true, false, true, Step::None, 1});
    ticks.push_back({true, false, true, Step::Returned, 2}); // second try opens it
    ticks.push_back({true, true, false, Step::None, 2});
    ticks.push_back({true, false, false, Step::Vanished, 2}); // gone again: said again
    // With the reader stopped the watch drops its state, so the next closed port under a running
    // reader reports Vanished at once, even though it was never seen open.
    ticks.push_back({false, false, false, Step::None, 2});    // mode switched off
    ticks.push_back({true, false, false, Step::Vanished, 2}); // a set-up that found no device

    SerialDeviceWatch watch;
    int tries = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        const Step step = watch.tick(t.reader, t.open, [&] {
            ++tries;
            return t.reopens;
        });
        EXPECT_EQ(step, t.step) << "tick " << i;
        EXPECT_EQ(tries, t.tries) << "tick " << i;
    }
}
