// Frequency control's paths against a recording port and station: the port lent and given
// back, the refusals, the PTC-II and external-command paths and an unreachable rigctld.
#include "core/event_log.h"
#include "core/station_config.h"
#include "signal/serial_fakes.h"
#include "station/frequency_control.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tellur;
using namespace tellur::station;
using tellur::signal::testing::FakeSerialPort;
using tellur::signal::testing::ManualClock;

namespace {

// Stands in for the station: every call it receives is written as a line of text into calls, so a
// test can compare both what happened and in what order. The waiter runs on the manual clock, so
// the time a tuning spent waiting shows up as the clock's advance.
class FakeRadioStation final : public RadioStation {
public:
    signal::SerialPort& mainPort() override { return port; }
    signal::SerialWaiter& waiter() override { return m_waiter; }
    // Reports whether the reader was running and marks it stopped. The main-port test expects
    // "start reader" only when this returned true, so the control restarts the reader only if it
    // had been running.
    bool stopSerialReader() override
    {
        calls.push_back("stop reader");
        return std::exchange(readerRunning, false);
    }
    void startSerialReader() override
    {
        calls.push_back("start reader");
        readerRunning = true;
    }
    void setOperatingMode(int m) override { calls.push_back("mode " + std::to_string(m)); }
    // The answer is taken from modemAnswers; with false the PTC-II path reports Unreachable.
    bool ptc2SingleCommand(std::string_view text) override
    {
        calls.push_back("ptc " + std::string(text));
        return modemAnswers;
    }
    // The answer is taken from programStarts; with false the external-command path reports
    // Unreachable.
    bool runAndWait(const std::string& commandLine, const std::filesystem::path& folder) override
    {
        calls.push_back("run " + commandLine + " in " + folder.generic_string());
        return programStarts;
    }

    FakeSerialPort port;
    ManualClock clock;
    bool readerRunning = false;
    bool modemAnswers = true;
    bool programStarts = true;
    std::vector<std::string> calls;

private:
    // Declared after clock, so clock is already constructed when the waiter is handed it.
    signal::SerialWaiter m_waiter{clock};
};

// The interface is a PTC-II on COM1, and the main port is numbered 1 with 57600 baud and hardware
// flow. These are the values a tuning must give back. Boxes shown to the user land in shown.
// control is declared last because it holds the members before it. Its folder "/station" is where
// relative external commands run, under External-Programs.
struct Rig {
    Rig()
    {
        config.setInterfaceType(InterfacePtc2);
        config.setComPort(1);
        station.port.setNumber(1);
        station.port.setBaudRate(57600);
        station.port.setFlowControl(signal::FlowControl::Hardware);
        control.setMessageHandler([this](std::string_view t) { shown.emplace_back(t); });
    }
    void configure(int n, const RadioPortEntry& e) { setRadioPortEntry(config, n, e); }

    StationConfig config;
    RunFlags flags;
    FakeRadioStation station;
    RecordingEventLog log;
    FrequencyControl control{config, flags, station, log, "/station"};
    std::vector<std::string> shown;
};

// Field order is command, PTC-II control, ASCII control, COM port, baud rate, type, address. The
// result drives the radio over its own serial port at 4800 baud.
RadioPortEntry serialRadio(int port, RadioType type = RadioType::Yaesu2)
{
    return {"", false, true, port, 4800, type, "$56"};
}

} // namespace

TEST(FrequencyControl, TheMainPortIsLentToTheRadioAndGivenBack)
{
    // Runs once with the main port closed and once with it open. Only in the open run must the
    // port be closed first and reopened afterwards.
    for (const bool open : {false, true}) {
        Rig rig;
        rig.configure(2, serialRadio(3));
        if (open)
            rig.station.port.open();
        rig.station.readerRunning = open;
        // Drops the open() above from the trace, so only the tuning's own port operations are
        // compared.
        rig.station.port.clearTrace();
        const double before = rig.station.clock.nowMs();

        EXPECT_TRUE(rig.control.setFrequency(2, "14230.5").ok());

        std::vector<std::string> expected;
        if (open)
            expected.push_back("close");
        // The port is lent by switching flow control off, opening the radio's COM3 at 4800 baud
        // and clearing both buffers. The frequency command goes out first, then the mode command,
        // with the input cleared after each. The port is then closed and hardware flow restored.
        const std::vector<std::string> tuning = {"flow none",
                                                 "open 3 4800",
                                                 "clear in",
                                                 "clear out",
                                                 "write " + std::string("\x01\x42\x30\x50\x01", 5),
                                                 "clear in",
                                                 "write " + std::string("\x01\x01\x01\x01\x07", 5),
                                                 "clear in",
                                                 "close",
                                                 "flow hw"};
        expected.insert(expected.end(), tuning.begin(), tuning.end());
        if (open)
            expected.push_back("open 1 57600");
        EXPECT_EQ(rig.station.port.trace(), expected) << "open " << open;
        EXPECT_EQ(rig.station.port.isOpen(), open);
        EXPECT_EQ(rig.station.port.number(), 1);
        EXPECT_EQ(rig.station.port.baudRate(), 57600);
        // The whole tuning must take exactly ten interface wait units on the manual clock.
        EXPECT_DOUBLE_EQ(rig.station.clock.nowMs() - before, 10 * signal::kInterfaceWaitUnitMs);
        const std::vector<std::string> reader = {"stop reader", "start reader"};
        // The reader is always stopped, but it is started again only when it had been running.
        EXPECT_EQ(rig.station.calls, open ? reader : std::vector<std::string>{"stop reader"});
    }
}

TEST(FrequencyControl, ARadioPortThatCannotOpenIsReportedAndTheMainPortStillComesBack)
{
    Rig rig;
    rig.configure(1, serialRadio(5, RadioType::Icom));
    rig.station.port.open();
    // Makes every open fail, so the radio's COM5 cannot be taken.
    rig.station.port.available = false;
    const TuneResult r = rig.control.setFrequency(1, "7040");
    EXPECT_EQ(r.outcome, TuneOutcome::Unreachable);
    EXPECT_EQ(r.reason, "COM5 could not be opened");
    EXPECT_TRUE(rig.log.contains("+++COM5 could not be opened")) << "no box tells of it, the log does";
    // No bytes were written, yet the main port is back at number 1 and 57600 baud.
    EXPECT_EQ(rig.station.port.written(), "");
    EXPECT_EQ(rig.station.port.number(), 1);
    EXPECT_EQ(rig.station.port.baudRate(), 57600);
}

TEST(FrequencyControl, RefusalsSendNothing)
{
    struct Case {
        const char* what;
        bool transmitting;
        std::int32_t interface;
        int radioPort;
        const char* khz;
        TuneOutcome outcome;
        std::string_view shown;
    };
    // The first refusal comes from the transmit flag with a sound card interface. The second comes
    // from the radio using port 1, the same COM port as the PTC-II interface. The third is a
    // frequency text that does not parse.
    const Case cases[] = {
        {"during a transmission", true, InterfaceSoundCard, 3, "7040", TuneOutcome::Transmitting, kTransmittingText},
        {"on the interface's port", false, InterfacePtc2, 1, "7040", TuneOutcome::SamePort, kSamePortText},
        {"a text that is no number", false, InterfacePtc2, 3, "70x40", TuneOutcome::NotANumber,
         "'70x40' is not a valid frequency."},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.config.setInterfaceType(c.interface);
        rig.flags.transmit = c.transmitting;
        rig.configure(1, serialRadio(c.radioPort));
        rig.station.port.clearTrace();
        const TuneResult r = rig.control.setFrequency(1, c.khz);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        // Each refusal shows exactly one box, while the log, the port trace and the station calls
        // all stay empty.
        EXPECT_EQ(rig.shown, std::vector<std::string>{std::string(c.shown)}) << c.what;
        EXPECT_TRUE(rig.log.entries().empty()) << c.what << ": the box has said it";
        EXPECT_TRUE(rig.station.port.trace().empty()) << c.what;
        EXPECT_TRUE(rig.station.calls.empty()) << c.what;
    }
}

// Unlike the PTC-II, a sound card interface holds no COM port, so a radio on port 1 is tuned. The
// Kenwood command carries 7040 kHz as 7040000 Hz padded to eleven digits, followed by the mode
// command.
TEST(FrequencyControl, TheSoundcardLeavesTheInterfacePortToTheRadio)
{
    Rig rig;
    rig.config.setInterfaceType(InterfaceSoundCard);
    rig.configure(1, serialRadio(1, RadioType::Kenwood));
    EXPECT_TRUE(rig.control.setFrequency(1, "7040").ok());
    EXPECT_EQ(rig.station.port.written(), "FA00007040000;MD2;");
    EXPECT_TRUE(rig.shown.empty());
}

// The entry has PTC-II control on and ASCII control off, so the frequency goes through the modem
// as a single command. With a mode running, the operating mode is set to -1 before the command and
// to 0 after it.
TEST(FrequencyControl, ThePtcIsReleasedTunedAndSetUpAgain)
{
    for (const int mode : {int(ModeOff), int(ModeFaxFm)}) {
        Rig rig;
        rig.flags.currentOperatingMode = mode;
        rig.configure(1, {"", true, false, 0, 2400, RadioType::Icom, "$56"});
        // The comma is normalised to a dot in the text sent to the modem.
        EXPECT_TRUE(rig.control.setFrequency(1, "14230,5").ok());
        const std::vector<std::string> alone = {"ptc TRX Frequency 14230.5"};
        const std::vector<std::string> around = {"mode -1", "ptc TRX Frequency 14230.5", "mode 0"};
        EXPECT_EQ(rig.station.calls, mode == ModeOff ? alone : around);
    }
    // A modem that does not answer makes the tuning Unreachable.
    Rig silent;
    silent.station.modemAnswers = false;
    silent.configure(1, {"", true, false, 0, 2400, RadioType::Icom, "$56"});
    EXPECT_EQ(silent.control.setFrequency(1, "7040").outcome, TuneOutcome::Unreachable);
}

// Each @ in the command's arguments becomes the normalised frequency: "3580,5" turns into
// "3580.5". A command with a folder runs in that folder under its bare file name. Otherwise it
// runs in the station's External-Programs folder. An @ that is part of the program name is left as
// it is.
TEST(FrequencyControl, TheExternalCommandGetsTheFrequencyForEachAtSign)
{
    struct Case {
        std::int32_t interface;
        bool ptcControl;
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {InterfaceSoundCard, false, "/opt/rig/tune.sh -f @ -m @", "run tune.sh -f 3580.5 -m 3580.5 in /opt/rig"},
        {InterfaceSoundCard, false, "tune@ x", "run tune@ x in /station/External-Programs"},
        // PTC-II control asks for the PTC-II interface; elsewhere the command runs.
        {InterfaceSoundCard, true, "tune @", "run tune 3580.5 in /station/External-Programs"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.config.setInterfaceType(c.interface);
        rig.configure(2, {c.command, c.ptcControl, false, 0, 2400, RadioType::Icom, "$56"});
        EXPECT_TRUE(rig.control.setFrequency(2, "3580,5").ok()) << c.command;
        EXPECT_EQ(rig.station.calls, std::vector<std::string>{c.expected}) << c.command;
    }
    Rig rig;
    rig.station.programStarts = false;
    rig.configure(1, {"missing @", false, false, 0, 2400, RadioType::Icom, "$56"});
    // A program that does not start gives Unreachable.
    EXPECT_EQ(rig.control.setFrequency(1, "7040").outcome, TuneOutcome::Unreachable);
    // No command and no control port: the station does not control this radio.
    rig.configure(3, {"  ", false, false, 0, 2400, RadioType::Icom, "$56"});
    // A command of only blanks, with ASCII control off, counts as no command, so the result is
    // NotConfigured and a line is written to the log.
    EXPECT_EQ(rig.control.setFrequency(3, "7040").outcome, TuneOutcome::NotConfigured);
    EXPECT_TRUE(rig.log.contains("+++no command is configured"));
}

TEST(FrequencyControl, AnUnreachableRigctldIsLoggedAndReported)
{
    // A port nobody listens on: bound, then closed again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // Once closed, nothing listens on that port, so a connection is refused.
    const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    Rig rig;
    rig.configure(1, {endpoint, false, true, 0, 2400, RadioType::Rigctld, "$56"});
    const TuneResult r = rig.control.setFrequency(1, "7040");
    EXPECT_EQ(r.outcome, TuneOutcome::Unreachable);
    // The reason ends with the system's error text for the failed connection.
    EXPECT_EQ(r.reason, "rigctld not reachable at " + endpoint + ": Connection refused");
    EXPECT_TRUE(rig.log.contains("+++" + r.reason));
    EXPECT_EQ(rig.station.port.written(), "");

    Rig bad;
    // Port 99999 is above 65535, so the address is rejected before any connection is tried. The
    // result is BadSetting and the log quotes the address.
    bad.configure(1, {"host:99999", false, true, 0, 2400, RadioType::Rigctld, "$56"});
    EXPECT_EQ(bad.control.setFrequency(1, "7040").outcome, TuneOutcome::BadSetting);
    EXPECT_TRUE(bad.log.contains("+++rigctld address \"host:99999\" is not host:port"));
}

// A rigctld that takes the connection but never answers was reached: it is reported as giving no
// answer. With a tuner the conversation runs on the tuner's thread: setFrequency returns while
// the daemon has not said anything yet, and the failure still reaches the log.
TEST(FrequencyControl, ASilentRigctldGaveNoAnswerAndDoesNotHoldUpTheCaller)
{
    // Listening, so the kernel completes connections, but nobody answers.
    auto silentDaemon = [](std::string& endpoint) {
        // The socket binds a kernel-picked loopback port and listens with a backlog of 4, but it
        // never calls accept. The descriptor is returned so the caller can accept on it or close
        // it.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        endpoint = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        return fd;
    };
    // Builds the expected log line: 7040 kHz goes to the daemon as "F 7040000", and ms is the
    // second timeout value.
    auto noAnswer = [](const std::string& endpoint, int ms) {
        return "+++rigctld at " + endpoint + " gave no answer: no answer to F 7040000 within " + std::to_string(ms) +
               " ms";
    };

    std::string endpoint;
    int fd = silentDaemon(endpoint);
    Rig direct;
    direct.configure(1, {endpoint, false, true, 0, 2400, RadioType::Rigctld, "$56"});
    // The second value, 50 ms, is the wait for a reply that appears in the message.
    direct.control.setRigctldTimeouts({1500, 50});
    const TuneResult r = direct.control.setFrequency(1, "7040");
    // The connection was made, so the failure is NoAnswer rather than Unreachable.
    EXPECT_EQ(r.outcome, TuneOutcome::NoAnswer);
    EXPECT_EQ("+++" + r.reason, noAnswer(endpoint, 50));
    EXPECT_TRUE(direct.log.contains(noAnswer(endpoint, 50)));
    ::close(fd);

    fd = silentDaemon(endpoint);
    Rig handed;
    handed.configure(1, {endpoint, false, true, 0, 2400, RadioType::Rigctld, "$56"});
    {
        // The tuner logs into handed.log. Its scope ends before the listening socket is closed and
        // before the log is checked.
        RigctldTuner tuner(handed.log);
        handed.control.setRigctldTuner(&tuner);
        // On the caller's thread this wait would hold the test up for ten minutes.
        handed.control.setRigctldTimeouts({1500, 600000});
        const TuneResult h = handed.control.setFrequency(1, "7040");
        // Handing the work to the tuner already counts as success for the caller.
        EXPECT_EQ(h.outcome, TuneOutcome::Handed);
        EXPECT_TRUE(h.ok());
        // The daemon takes the connection and drops it: the worker's wait ends.
        const int taken = ::accept(fd, nullptr, nullptr);
        ASSERT_GE(taken, 0);
        ::close(taken);
        // Blocks until the worker has finished, so the log check below sees its line.
        tuner.waitIdle();
    }
    ::close(fd);
    EXPECT_TRUE(handed.log.contains(noAnswer(endpoint, 600000)));
}

// The SDR type moves the station's SDR channel and touches nothing else: no port, no mode, no
// program. A frequency the stream does not reach is refused with the tuner's line, in the log.
TEST(FrequencyControl, TheSdrTypeMovesTheChannelOnly)
{
    // A dial frequency above 600000 Hz returns an error text. Any other is recorded, and the empty
    // string means success.
    struct FakeSdr final : SdrTuner {
        std::string tuneSdr(std::int64_t dialHz) override
        {
            if (dialHz > 600000)
                return "outside the stream";
            tuned.push_back(dialHz);
            return {};
        }
        std::vector<std::int64_t> tuned;
    };
    Rig rig;
    // The command, PTC-II and ASCII control and the COM port are all set, yet the SDR type ignores
    // every one of them.
    rig.configure(2, {"prog @", true, true, 1, 4800, RadioType::Sdr, "$56"});
    rig.station.port.clearTrace();
    // No SDR tuner has been set yet, so the result is NotConfigured and the reason mentions SDR.
    TuneResult r = rig.control.setFrequency(2, "517");
    EXPECT_EQ(r.outcome, TuneOutcome::NotConfigured) << "no SDR channel runs";
    EXPECT_NE(r.reason.find("SDR"), std::string::npos) << r.reason;

    FakeSdr sdr;
    rig.control.setSdrTuner(&sdr);
    // "517,5" kHz is 517500 Hz, which is under the fake's 600000 Hz limit.
    EXPECT_TRUE(rig.control.setFrequency(2, "517,5").ok());
    EXPECT_EQ(sdr.tuned, std::vector<std::int64_t>{517500});
    // 4610 kHz is 4610000 Hz, above the limit. The tuner's text becomes the reason and is logged
    // with "+++", and nothing is recorded.
    r = rig.control.setFrequency(2, "4610");
    EXPECT_EQ(r.outcome, TuneOutcome::OutsideSpan);
    EXPECT_EQ(r.reason, "outside the stream");
    EXPECT_EQ(sdr.tuned.size(), 1u);
    EXPECT_TRUE(rig.log.contains("+++outside the stream"));
    EXPECT_TRUE(rig.shown.empty()) << "the scheduler tunes unattended: no box";
    EXPECT_TRUE(rig.station.port.trace().empty());
    EXPECT_TRUE(rig.station.calls.empty());
}
