// The shared transmit path against recording devices: the order of mode switch, handshake,
// keying, codes and the play-out wait on every way a transmission ends; the transmitter thread
// carrying the FAX code stream unchanged; and the session's log lines around it, on the air and
// into a file.
#include "signal/transmit_path.h"
#include "signal/transmit_session.h"

#include "core/event_log.h"
#include "core/operating_mode.h"
#include "fax/fax_transmitter.h"
#include "settings/fax_mode_table.h"
#include "signal/tone_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tellur;
using namespace tellur::signal;

namespace {

// Records every device call as a line; the sink notes whether the transmitter was keyed when each
// code arrived.
class RecordingDevices final : public TransmitDevices, public CodeSink {
public:
    // soundcard sets which interface kind the path sees, ready is what transmission() returns, and
    // haveSink decides whether codeSink() offers this object.
    bool soundcard = true;
    bool ready = true;
    bool haveSink = true;
    int queued = 0; // ms; every wait step plays 100

    bool soundcardInterface() const override { return soundcard; }
    // The comma operator records the mode number, then reports success.
    bool setOperatingMode(int m) override { return add("mode " + std::to_string(m)), true; }
    bool transmission(bool begin, bool aborted) override
    {
        // begin and end share one trace format, with " aborted" appended on an abort; the return
        // value lets a test refuse the start.
        add(std::string(begin ? "begin" : "end") + (aborted ? " aborted" : ""));
        return ready;
    }
    void keying(bool on) override
    {
        add(on ? "key on" : "key off");
        // The keyed flag is read by write() on the transmitter thread, so it is set under the same
        // mutex.
        std::lock_guard l(m_mutex);
        m_keyed = on;
    }
    CodeSink* codeSink() override { return haveSink ? this : nullptr; }
    void finishToneOutput(bool abort) override { add(abort ? "silence" : "flush"); }
    int queuedMs() const override { return queued; }

    std::size_t freeRoom() const override { return 5000; }
    void write(std::span<const std::uint8_t> codes) override
    {
        // Codes that arrive while not keyed are counted; the tests expect this count to stay 0.
        std::lock_guard l(m_mutex);
        if (!m_keyed)
            ++unkeyedWrites;
        written.insert(written.end(), codes.begin(), codes.end());
    }

    // Returns a copy taken under the lock, so a test can compare it while the thread may still add
    // lines.
    std::vector<std::string> trace() const
    {
        std::lock_guard l(m_mutex);
        return m_trace;
    }
    std::vector<std::uint8_t> written;
    int unkeyedWrites = 0;

private:
    void add(std::string s)
    {
        std::lock_guard l(m_mutex);
        m_trace.push_back(std::move(s));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_trace;
    bool m_keyed = false;
};

using Trace = std::vector<std::string>;

// A job that sends n rounds of 10 codes.
TTXThread::Job rounds(int n)
{
    // The round counter lives in the mutable lambda. Each call writes 10 copies of the round
    // number and returns true while rounds remain, so rounds(5) writes 50 codes over five calls.
    return [n, i = 0](CodeSink& sink) mutable {
        std::vector<std::uint8_t> codes(10, std::uint8_t(i));
        sink.write(codes);
        return ++i < n;
    };
}

} // namespace

TEST(TransmitPath, SoundcardTransmissionKeysAroundTheCodesAndWaitsForThePlayOut)
{
    RecordingDevices dev;
    TransmitPath path(dev);
    // begin marks the path active; a second begin before finish is refused with Busy.
    ASSERT_EQ(path.begin(), TransmitPath::Begin::Ready);
    EXPECT_EQ(path.begin(), TransmitPath::Begin::Busy) << "one transmission at a time";

    std::promise<bool> ended;
    // run starts the transmitter thread; the callback receives whether the thread was terminated,
    // and the promise lets the test wait for its end.
    ASSERT_TRUE(path.run(rounds(5), 3, [&](bool terminated) { ended.set_value(terminated); }));
    EXPECT_FALSE(ended.get_future().get());
    EXPECT_EQ(dev.written.size(), 50u);
    EXPECT_EQ(dev.unkeyedWrites, 0) << "keyed before the first code";

    // With 250 ms queued and each wait step playing 100 ms, the queue goes 250, 150, 50, 0, so
    // finish must step three times before it is done.
    dev.queued = 250;
    int steps = 0;
    path.finish(ModeFaxFm, false, [&] {
        ++steps;
        dev.queued = std::max(0, dev.queued - 100);
        return true;
    });
    EXPECT_EQ(steps, 3) << "waits until everything has played";
    // The send-mode switch and the handshake come before keying; after the codes come end, flush
    // and unkey, and last the mode passed to finish.
    EXPECT_EQ(dev.trace(), (Trace{"mode 6", "begin", "key on", "end", "flush", "key off", "mode 0"}));
    EXPECT_FALSE(path.active());
    EXPECT_EQ(path.begin(), TransmitPath::Begin::Ready) << "free again";
}

TEST(TransmitPath, EveryWayOutReleasesTheKeyingAndRestoresTheReceiveMode)
{
    struct Case {
        const char* name;
        bool soundcard;
        bool ready;
        bool terminate;
        Trace trace;
    };
    // Each row is one way a transmission ends, with the device lines that begin and finish should
    // produce; the last number is the mode given to finish. When the interface is not ready there
    // is no key on, yet key off is still sent. A serial end neither flushes nor waits, and an
    // abort silences the output instead of flushing it.
    const Case cases[] = {
        {"interface not ready", false, false, false, {"mode 6", "begin", "end", "key off", "mode 5"}},
        {"serial end", false, true, false, {"mode 6", "begin", "key on", "end", "key off", "mode 5"}},
        {"closing mid-way",
         true,
         true,
         true,
         {"mode 6", "begin", "key on", "end aborted", "silence", "key off", "mode -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevices dev;
        dev.soundcard = c.soundcard;
        dev.ready = c.ready;
        dev.queued = 1000; // an aborted or serial end must not wait for it
        TransmitPath path(dev);
        const auto begun = path.begin();
        EXPECT_EQ(begun, c.ready ? TransmitPath::Begin::Ready : TransmitPath::Begin::NotReady);
        std::promise<bool> ended;
        if (begun == TransmitPath::Begin::Ready) {
            // The terminate case uses a job that never ends by itself, so only terminateThread can
            // stop it.
            TTXThread::Job job = c.terminate ? TTXThread::Job([](CodeSink&) { return true; }) : rounds(3);
            ASSERT_TRUE(path.run(std::move(job), 3, [&](bool t) { ended.set_value(t); }));
            if (c.terminate)
                path.terminateThread();
            EXPECT_EQ(ended.get_future().get(), c.terminate);
        }
        int steps = 0;
        // The wait callback would run up to 100 steps; steps staying 0 shows that finish never
        // waits in these cases.
        path.finish(c.terminate ? ModeOff : ModeSstv, c.terminate, [&] { return ++steps < 100; });
        EXPECT_EQ(steps, 0);
        EXPECT_EQ(dev.trace(), c.trace);
    }
}

TEST(TransmitPath, ThreadFailuresAndAMissingOutputEndCleanly)
{
    RecordingDevices dev;
    {
        TransmitPath path(dev);
        ASSERT_EQ(path.begin(), TransmitPath::Begin::Ready);
        std::promise<bool> ended;
        // The job throws on its first round, and the end is reported with terminated false, as for
        // an ordinary end.
        ASSERT_TRUE(path.run([](CodeSink&) -> bool { throw std::runtime_error("gone"); }, 3,
                             [&](bool t) { ended.set_value(t); }));
        EXPECT_FALSE(ended.get_future().get()) << "a failing round ends the job, it is not a termination";
        // The program quits before the window could finish: the keying is still released.
    }
    EXPECT_EQ(dev.trace().back(), "key off");

    RecordingDevices none;
    none.haveSink = false;
    TransmitPath path(none);
    ASSERT_EQ(path.begin(), TransmitPath::Begin::Ready);
    // Without a code sink, run fails before keying, so the trace stops after the handshake.
    EXPECT_FALSE(path.run(rounds(1), 3, {})) << "nothing to write into: nothing keyed";
    EXPECT_EQ(none.trace(), (Trace{"mode 6", "begin"}));
}

TEST(TransmitPath, ThreadCarriesTheFaxCodeStreamUnchanged)
{
    storage::TDI8Bitmap picture(600, 12); // wide: few lines, few rounds
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 600; ++x)
            picture.setPixel(x, y, std::uint8_t((x * 7 + y * 13) & 0xFF));
    fax::FaxTransmitSettings s;
    s.mode = fax::kDefaultFaxModes[10];
    s.lpm = 240;
    // The expected stream comes from a second transmitter over the same picture and settings, so
    // the threaded path is compared with what allCodes produces directly.
    const auto expected = fax::FaxTransmitter(s, picture, nullptr).allCodes();
    for (bool soundcard : {true, false}) {
        SCOPED_TRACE(soundcard);
        RecordingDevices dev;
        TransmitPath path(dev);
        ASSERT_EQ(path.begin(), TransmitPath::Begin::Ready);
        fax::FaxTransmitter tx(s, picture, nullptr);
        std::promise<bool> ended;
        // transmitJob wraps the transmitter for either interface kind; both must deliver exactly
        // the same codes.
        ASSERT_TRUE(path.run(fax::transmitJob(tx, soundcard), 3, [&](bool t) { ended.set_value(t); }));
        EXPECT_FALSE(ended.get_future().get());
        EXPECT_EQ(dev.written, expected);
        // queued is 0 here, so an empty wait callback is enough.
        path.finish(ModeFaxFm, false, {});
    }
}

TEST(TransmitPath, LogTextsAndTheSchedulersFile)
{
    // The log texts are built from the file and mode names; the command-line flag only changes the
    // wording inside the brackets.
    EXPECT_EQ(transmissionBeginLog("/p/chart.png", "HF-Fax"), "begin transmission of /p/chart.png, Mode: HF-Fax");
    EXPECT_EQ(transmitFileMissingLog("x.png", true), "+++Error: File to transmit (command line, x.png) not found.");
    EXPECT_EQ(transmitFileMissingLog("x.png", false), "+++Error: File to transmit (x.png) not found.");
    // "@" stands for the last saved file and any other entry is used as given; with nothing saved,
    // "@" yields an empty name.
    EXPECT_EQ(scheduledTransmitFile("@", "/fax/HF-Fax/a.png"), "/fax/HF-Fax/a.png");
    EXPECT_EQ(scheduledTransmitFile("/pics/chart.png", "/fax/a.png"), "/pics/chart.png");
    EXPECT_EQ(scheduledTransmitFile("@", ""), "") << "nothing saved yet";
}

namespace {

// Reduces the log to its entry texts so whole sequences can be compared.
std::vector<std::string> actions(const RecordingEventLog& log)
{
    std::vector<std::string> out;
    for (const auto& e : log.entries())
        out.push_back(e.text);
    return out;
}

} // namespace

TEST(TransmitSession, TheLogLinesAndTheDevicesAgreeOnEveryWayATransmissionGoes)
{
    struct Case {
        const char* name;
        const char* modeName;
        bool ready;
        bool haveSink;
        Trace log;
        Trace devices;
    };
    // When the start fails, because the interface is not ready or because there is no code sink,
    // the session logs kTransmitStartErrorLog in place of the end line. It then finishes as an
    // abort, with "end aborted" and "silence" and no keying at all.
    const Case cases[] = {
        {"sent",
         "Martin 1",
         true,
         true,
         {"begin transmission of card.png, Mode: Martin 1", "end picture transmission"},
         {"mode 6", "begin", "key on", "end", "flush", "key off", "mode 5"}},
        {"interface not ready",
         "Martin 1",
         false,
         true,
         {"begin transmission of card.png, Mode: Martin 1", kTransmitStartErrorLog},
         {"mode 6", "begin", "end aborted", "silence", "key off", "mode 5"}},
        {"nowhere to write",
         "Martin 1",
         true,
         false,
         {"begin transmission of card.png, Mode: Martin 1", kTransmitStartErrorLog},
         {"mode 6", "begin", "end aborted", "silence", "key off", "mode 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevices dev;
        dev.ready = c.ready;
        dev.haveSink = c.haveSink;
        RecordingEventLog log;
        TransmitPath path(dev);
        TransmitSession session(path, log);
        // transmit runs the whole sequence, with the job factory receiving the code sink and
        // returning rounds(3); the result is true only when the start succeeded.
        const bool sent = session.transmit(
            "card.png", c.modeName, ModeSstv, [](CodeSink&) { return rounds(3); }, 3, [] {});
        EXPECT_EQ(sent, c.ready && c.haveSink);
        EXPECT_EQ(actions(log), c.log);
        EXPECT_EQ(dev.trace(), c.devices);
        EXPECT_FALSE(path.active()) << "free for the next transmission";
    }
}

TEST(TransmitSession, AnAbortedTransmissionNeitherWaitsNorClaimsThePicture)
{
    RecordingDevices dev;
    dev.queued = 1000;
    RecordingEventLog log;
    TransmitPath path(dev);
    TransmitSession session(path, log);
    ASSERT_TRUE(session.begin("chart.png", "HF-Fax", ModeFaxFm));
    std::promise<bool> ended;
    // The job never finishes by itself, so the test ends it with terminateThread.
    ASSERT_TRUE(session.run([](CodeSink&) { return true; }, 3, [&](bool t) { ended.set_value(t); }));
    path.terminateThread();
    EXPECT_TRUE(ended.get_future().get());
    int served = 0;
    // An aborted end does not call the callback and logs no end line, yet the mode passed in is
    // still restored.
    session.end(ModeFaxFm, true, false, [&] { ++served; });
    EXPECT_EQ(served, 0);
    EXPECT_EQ(actions(log), (Trace{"begin transmission of chart.png, Mode: HF-Fax"}));
    EXPECT_EQ(dev.trace().back(), "mode 0");
}

TEST(TransmitSession, IntoAFileTheSameLinesFrameTheCodes)
{
    // A directory named after the process id keeps concurrent test runs apart; it is cleared first
    // in case an earlier run left it behind.
    const auto dir = std::filesystem::temp_directory_path() / ("tellur_tx_session_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> codes(7350, 128);
    const auto write = [&](ToneGenerator& gen) { gen.appendCodes(codes); };
    RecordingEventLog log;
    TransmitSession session(log);
    std::string error;
    // Writing into a file needs no devices; one second of codes gives a result above 10000, and
    // the log frames it with the same begin and end lines as a transmission on the air.
    EXPECT_GT(session.transmitToFile("card.png", "Martin 1", dir / "out.wav", write, error), 10000);
    EXPECT_EQ(actions(log), (Trace{"begin transmission of card.png, Mode: Martin 1", "end picture transmission"}));

    RecordingEventLog failed;
    TransmitSession nowhere(failed);
    // A file in a directory that does not exist cannot be opened: the result is -1, the error text
    // is filled in and only the begin line is logged.
    EXPECT_EQ(nowhere.transmitToFile("card.png", "Martin 1", dir / "missing" / "out.wav", write, error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(actions(failed), (Trace{"begin transmission of card.png, Mode: Martin 1"})) << "nothing was sent";
    std::filesystem::remove_all(dir);
}

TEST(TransmitSession, AnEventSendsItsFileOrLogsThatThereIsNone)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tellur_tx_event_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string last = (dir / "last.png").string();
    // Creates last.png with one byte, so it exists as a regular file.
    std::ofstream(last) << "x";
    struct Case {
        std::string entry;
        std::string lastSaved;
        std::string file;
        Trace log;
    };
    // An existing path is sent as it is, and "@" takes the last saved file. "@" with nothing
    // saved, a missing file and a directory each give an empty result and one error line naming
    // the entry, with empty brackets for "@".
    const Case cases[] = {
        {last, "", last, {}},
        {"@", last, last, {}},
        {"@", "", "", {"+++Error: File to transmit () not found."}},
        {(dir / "gone.png").string(),
         last,
         "",
         {"+++Error: File to transmit (" + (dir / "gone.png").string() + ") not found."}},
        {dir.string(), "", "", {"+++Error: File to transmit (" + dir.string() + ") not found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        RecordingEventLog log;
        EXPECT_EQ(eventTransmitFile(c.entry, c.lastSaved, log), c.file);
        EXPECT_EQ(actions(log), c.log);
    }
    std::filesystem::remove_all(dir);
}
