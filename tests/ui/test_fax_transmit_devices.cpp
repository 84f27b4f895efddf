// FAX transmission on real devices. The soundcard: a picture window's "TX!" plays through the
// private PulseAudio server's null sink, the test records its monitor ("LoopIn") meanwhile and
// decodes the recording with the FAX receiver; the keying port (a pseudo-terminal whose RTS and
// DTR lines a fake stands in for) is keyed around the sound. The command line's switch T does
// the same in the GUI program, which then closes. The PTC-II: a simulated modem on a
// pseudo-terminal receives the PTC-II codes between the begin and end handshake; "Abort TX"
// sends the stop tone and ends cleanly; a modem that is not ready refuses the transmission.
#include "fax/fax_test_support.h"
#include "fax_wave.h"
#include "platform/serial_pty_rig.h"
#include "transmit_loop.h"
#include "ui_fixture.h"

#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_rx_win.h"
#include "fax/ui/fax_transmission.h"
#include "platform/audio_devices.h"
#include "platform/qt_text_mask.h"
#include "settings/picture_window_fields.h"
#include "signal/serial_port_map.h"
#include "signal/transmit_path.h"
#include "storage/picture_files.h"

#include <QLabel>
#include <QToolButton>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHamRow = 10; // "Ham_288b": FM, 240 LPM, 905 pixels a line, 6 bits

// A black and white card with grey bars, wide so that it makes few FAX lines.
storage::TDI8Bitmap testCard()
{
    storage::TDI8Bitmap p(600, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 600; ++x) {
            int v = (x / 40) % 2 ? 255 : 0;
            if (y >= 20)
                v = (x / 75) * 36;
            if (x % 150 < 4 || y < 2)
                v = 0;
            p.setPixel(x, y, std::uint8_t(std::min(v, 255)));
        }
    return p;
}

// Decodes a recording with the FAX receiver (automatic start, phasing) in the Ham_288b row and
// compares the picture with the card as transmitted, at the row's grey levels.
faxtest::Match decodeAndCompare(const std::vector<std::int16_t>& recording, const storage::TDI8Bitmap& card,
                                const std::string& callSign)
{
    const fax::FaxModeRecord mode = fax::kDefaultFaxModes[kHamRow];
    signal::SoundcardDemodulator demod;
    demod.select("FMFAX");
    auto ring = std::make_unique<SampleRing>();
    faxtest::RecordingHost host;
    RecordingEventLog log;
    LevelHistogram histogram;
    fax::FaxReceiver rx(*ring, histogram, host, log);
    host.receiver = &rx;
    fax::FaxReceiverSettings settings;
    rx.selectMode(mode, settings);
    for (std::size_t i = 0; i < recording.size(); i += 2205) {
        const std::size_t n = std::min<std::size_t>(2205, recording.size() - i);
        demod.process(std::span<const std::int16_t>(recording.data() + i, n), *ring);
        rx.tick();
    }
    // The stop tone saves the picture; without it the picture as far as it came.
    const storage::TDI8Bitmap& received = host.savedPicture ? *host.savedPicture : rx.picture();
    fax::FaxTransmitSettings s;
    s.mode = mode;
    s.lpm = mode.lpm;
    s.callSign = callSign;
    const fax::FaxTransmitter tx(s, card, nullptr);
    auto sent = faxtest::transmittedPicture(tx, card, mode.pixelsPerLine);
    const int shift = 8 - mode.bitDepth; // the receiver's grey levels
    for (auto& line : sent)
        for (auto& v : line)
            v = std::uint8_t((v >> shift) << shift);
    // The 16 header lines come first; the received line starts at the phasing pulse.
    return faxtest::bestMatch(received, sent, tx.margin(), 12, 26, tx.margin() - 30, tx.margin() + 10);
}

// --- the soundcard ----------------------------------------------------------------------------

class FaxTransmitLoop : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    StationConfig soundcardConfig()
    {
        StationConfig c;
        c.setU8(cfg::kLastTransmissionType, 2);
        c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
        c.setComPort(1);
        c.setStr(cfg::kCallsign, 15, "DL1ABC");
        c.setFlag(cfg::kFaxSpectrumOpen, false);
        c.setFlag(cfg::kFaxAutoSave, false);
        fax::setCurrentFaxModeRow(c, std::uint8_t(kHamRow));
        c.setI32(cfg::kTxVolume, 65535); // full transmit level
        return c;
    }

    // The station keyed through a pseudo-terminal with fake lines, FAX open.
    TFAXRXWin* openStation()
    {
        keyPort = std::make_unique<tellur::testing::SimulatedDevice>(std::vector<std::string>{"rig"});
        if (!keyPort->ready() || !signal::savePortMap(station.folder, keyPort->portMap()))
            return nullptr;
        writeConfig(soundcardConfig());
        makeMain();
        main->devices().setLineControl(&lines);
        lines.output = [this]() -> std::pair<int, int> {
            auto* player = main->devices().soundcard().tonePlayer();
            return player ? std::pair{player->headerCount(), player->queuedMs()} : std::pair{0, 0};
        };
        settle();
        auto* fax = qobject_cast<TFAXRXWin*>(main->receiveWindow());
        if (fax)
            fax->Timer1Timer();
        return fax;
    }

    QString writeCard()
    {
        const QString file = QString::fromStdString((station.folder / "card.png").string());
        EXPECT_TRUE(storage::writePicture(file.toStdString(), testCard()));
        return file;
    }

    KeyingLines lines;
    std::unique_ptr<tellur::testing::SimulatedDevice> keyPort;
};

TEST_F(FaxTransmitLoop, PictureWindowTransmissionComesBackThroughTheLoop)
{
    TELLUR_REQUIRE_LOOPBACK();
    TELLUR_REQUIRE_SOCAT();
    TFAXRXWin* fax = openStation();
    ASSERT_NE(fax, nullptr);
    TFAXBild* bild = TFAXBild::open(*main, writeCard());
    ASSERT_NE(bild, nullptr);

    Recorder recorder(*log);
    ASSERT_TRUE(recorder.start());
    QStringList statuses;
    QObject::connect(&fax->transmission(), &FaxTransmission::statusChanged, fax, [&](const QString& s) {
        if (statuses.isEmpty() || statuses.last() != s)
            statuses << s;
    });
    bild->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(fax->transmission().running());
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeTransmit);
    EXPECT_TRUE(main->findChild<QWidget*>("TXAudiopanel")->isVisibleTo(main.get()));
    EXPECT_FALSE(main->findChild<QWidget*>("Audiopanel")->isVisibleTo(main.get()));
    ASSERT_TRUE(waitUntil([&] { return !fax->transmission().running(); }, 180000));
    QTest::qWait(1500); // the monitor's latency
    const auto recording = recorder.stop();

    EXPECT_EQ(statuses, (QStringList{"Transmitting start tone", "Transmitting phase signal", "Transmitting phase end",
                                     "Transmitting header", "Transmitting picture", "Transmitting stop signal"}));
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm);
    EXPECT_FALSE(main->findChild<QWidget*>("TXAudiopanel")->isVisibleTo(main.get()));
    EXPECT_TRUE(main->findChild<QWidget*>("Audiopanel")->isVisibleTo(main.get()));

    // Keyed before the first sound was handed to the device, released once all of it had played.
    const auto events = lines.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].headers, 0) << "nothing written to the output yet";
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].queuedMs, 0) << "released after the last sound";
    ASSERT_TRUE(recorder.firstTone());
    EXPECT_LT(events[0].at, *recorder.firstTone()) << "keyed before the first tone came back";
    EXPECT_EQ(lines.dtr(), (std::vector<bool>{true, false}));

    const auto m = decodeAndCompare(recording, testCard(), "DL1ABC");
    RecordProperty("ncc", std::to_string(m.ncc));
    std::printf("loop ncc %.4f rows +%d cols %+d\n", m.ncc, m.rowOffset, m.columnOffset);
    EXPECT_GE(m.ncc, 0.9);
    for (const auto& e : log->entries())
        EXPECT_EQ(e.text.rfind("+++", 0), std::string::npos) << e.text;
}

// SIGTERM (or the desktop session ending) while the transmitter is keyed: the transmission stops
// and the transmitter is released before the program ends.
TEST_F(FaxTransmitLoop, EndingTheSessionMidTransmissionReleasesTheKeying)
{
    TELLUR_REQUIRE_LOOPBACK();
    TELLUR_REQUIRE_SOCAT();
    TFAXRXWin* fax = openStation();
    ASSERT_NE(fax, nullptr);
    TFAXBild* bild = TFAXBild::open(*main, writeCard());
    ASSERT_NE(bild, nullptr);
    bild->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return main->devices().soundcard().tonePlayer() && main->devices().soundcard().tonePlayer()->queuedMs() > 0;
        },
        10000));
    main->endSession();
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 20000));
    const auto events = lines.events();
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().on) << "released";
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeOff);
    EXPECT_FALSE(main->devices().transmitPath().active());
    EXPECT_TRUE(log->contains("tellur32 terminates"));
}

TEST_F(FaxTransmitLoop, SwitchTTransmitsAtStartAndCloses)
{
    TELLUR_REQUIRE_LOOPBACK();
    const fs::path home = fs::path(dir.path().toStdString()) / "station";
    fs::create_directories(home);
    ASSERT_TRUE(saveConfigFile(home / "tellur32.CNJ", [&] {
        StationConfig c = soundcardConfig();
        c.setComPort(0);
        c.setCreateEventLog(true);
        // The recorder listens on the server's default source, which a program owning the
        // mixer silences while it transmits.
        c.setExternalMixerControl(true);
        return c;
    }()));
    const fs::path card = home / "Card Picture.png"; // the name keeps its case and blank
    ASSERT_TRUE(storage::writePicture(card, testCard()));

    Recorder recorder(*log);
    ASSERT_TRUE(recorder.start());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string t = "T " + card.string();
        ::execl(TELLUR_GUI_PATH, TELLUR_GUI_PATH, "--home", home.c_str(), t.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 180000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    QTest::qWait(1500);
    const auto recording = recorder.stop();
    ASSERT_TRUE(ended) << "the program closes by itself after the transmission";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(home / "Logfiles" / "Action-log.txt");
    const std::string actions{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(actions.find("begin transmission of " + card.string() + ", Mode: Ham_288b"), std::string::npos);
    EXPECT_NE(actions.find("end picture transmission"), std::string::npos);
    EXPECT_NE(actions.find("tellur32 terminates"), std::string::npos);

    const auto m = decodeAndCompare(recording, testCard(), "DL1ABC");
    RecordProperty("ncc", std::to_string(m.ncc));
    std::printf("switch T ncc %.4f rows +%d cols %+d\n", m.ncc, m.rowOffset, m.columnOffset);
    EXPECT_GE(m.ncc, 0.9);
}

// --- the PTC-II -------------------------------------------------------------------------------

class FaxTransmitSerial : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    TFAXRXWin* openPtc(std::vector<std::string> simulator)
    {
        dev = std::make_unique<tellur::testing::SimulatedDevice>(simulator);
        if (!dev->ready() || !signal::savePortMap(station.folder, dev->portMap()))
            return nullptr;
        StationConfig c;
        c.setU8(cfg::kLastTransmissionType, 2);
        c.setInterfaceType(InterfacePtc2);
        c.setComPort(1);
        c.setI32(cfg::kBaudRate, 9600);
        c.setStr(cfg::kCallsign, 15, "DL1ABC");
        c.setFlag(cfg::kFaxSpectrumOpen, false);
        fax::setCurrentFaxModeRow(c, std::uint8_t(kHamRow));
        writeConfig(c);
        makeMain();
        main->devices().setLineControl(&lines);
        settle();
        auto* fax = qobject_cast<TFAXRXWin*>(main->receiveWindow());
        if (fax)
            fax->Timer1Timer();
        picture = QString::fromStdString((station.folder / "card.png").string());
        EXPECT_TRUE(storage::writePicture(picture.toStdString(), testCard()));
        return fax;
    }

    // The codes the transmitter makes for the card with the PTC-II's rate and scale.
    std::string expectedCodes()
    {
        platform::QtTextMaskRenderer text;
        const auto s = fax::faxTransmitSettings(station.config, fax::kDefaultFaxModes[kHamRow], 240, true);
        const auto codes = fax::FaxTransmitter(s, testCard(), &text).allCodes();
        return std::string(codes.begin(), codes.end());
    }

    KeyingLines lines;
    std::unique_ptr<tellur::testing::SimulatedDevice> dev;
    QString picture;
};

TEST_F(FaxTransmitSerial, PtcReceivesItsCodesBetweenTheHandshakes)
{
    TELLUR_REQUIRE_SOCAT();
    TFAXRXWin* fax = openPtc({"ptc2", "--rate", "2000"});
    ASSERT_NE(fax, nullptr);
    ASSERT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm);
    TFAXBild* bild = TFAXBild::open(*main, picture);
    bild->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(fax->transmission().running());
    ASSERT_TRUE(waitUntil([&] { return !fax->transmission().running(); }, 60000));

    const std::string codes = expectedCodes();
    for (unsigned char c : codes)
        ASSERT_TRUE(c >= 1 && c <= 240) << "the PTC-II's own scale";
    EXPECT_TRUE(dev->receivedSatisfies([&](const std::string& rx) {
        // Set up for FM again, then the codes and the end byte, then reception once more.
        const auto start = rx.find("FAX Tellur\r" + codes + "\xfe");
        return start != std::string::npos && rx.find("FAX Tellur\r", start + codes.size()) != std::string::npos;
    })) << "codes "
        << codes.size();
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm);
    EXPECT_TRUE(lines.events().empty()) << "the modem keys itself: no RTS/DTR keying";
    EXPECT_TRUE(log->contains("end picture transmission"));
}

TEST_F(FaxTransmitSerial, AbortDuringThePictureSendsTheStopToneAndEndsCleanly)
{
    TELLUR_REQUIRE_SOCAT();
    // A modem that takes its codes in real time (3675 a second) holds the transmitter back.
    TFAXRXWin* fax = openPtc({"ptc2", "--rate", "2000", "--read-rate", "20000"});
    ASSERT_NE(fax, nullptr);
    TFAXBild* bild = TFAXBild::open(*main, picture);
    bild->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(waitUntil(
        [&] { return fax->transmission().transmitter() && fax->transmission().transmitter()->phase() == 4; }, 60000));
    bild->findChild<QToolButton*>("TXAbortbutton")->click();
    EXPECT_FALSE(bild->findChild<QToolButton*>("TXAbortbutton")->isEnabled());
    EXPECT_EQ(bild->findChild<QLabel*>("FAXTXStatus")->text(), "Transmitting stop signal");
    ASSERT_TRUE(waitUntil([&] { return !fax->transmission().running(); }, 60000));

    const std::string full = expectedCodes();
    std::string sent;
    EXPECT_TRUE(dev->receivedSatisfies([&](const std::string& rx) {
        const auto begin = rx.find("FAX Tellur\r" + full.substr(0, 5000));
        const auto end = begin == std::string::npos ? std::string::npos : rx.find('\xfe', begin + 5000);
        if (end == std::string::npos)
            return false;
        sent = rx.substr(begin + 11, end - begin - 11);
        return true;
    }));
    EXPECT_LT(sent.size(), full.size()) << "the rest of the picture was not sent";
    // The tail is the stop tone: C1 = 16 lines of black and white, then the end byte (not an abort).
    const std::size_t stopCodes = std::size_t(16 * 918.75) - 2;
    ASSERT_GT(sent.size(), stopCodes);
    const std::string tail = sent.substr(sent.size() - stopCodes);
    EXPECT_EQ(tail.find_first_not_of(std::string("\x01\xf0", 2)), std::string::npos);
    EXPECT_EQ(full.substr(0, sent.size() - stopCodes - 2000), sent.substr(0, sent.size() - stopCodes - 2000))
        << "everything before the jump is the transmission as it would have been";
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm);
    EXPECT_TRUE(bild->findChild<QToolButton*>("TXButton")->isVisibleTo(bild));
}

TEST_F(FaxTransmitSerial, ModemNotReadyRefusesTheTransmission)
{
    TELLUR_REQUIRE_SOCAT();
    lines.ctsOn = false;
    TFAXRXWin* fax = openPtc({"ptc2", "--rate", "2000"});
    ASSERT_NE(fax, nullptr);
    TFAXBild* bild = TFAXBild::open(*main, picture);
    bild->findChild<QToolButton*>("TXButton")->click();
    EXPECT_FALSE(fax->transmission().running());
    EXPECT_EQ(dialogs->asked.last(), "Interface not ready for transmission, process aborts.");
    EXPECT_TRUE(log->contains("+++ error while initiating transmission"));
    EXPECT_FALSE(log->contains("end picture transmission"));
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm) << "back to reception";
    EXPECT_TRUE(bild->findChild<QToolButton*>("TXButton")->isEnabled());
    EXPECT_FALSE(main->devices().transmitPath().active());
}

} // namespace
} // namespace tellur::ui::test
