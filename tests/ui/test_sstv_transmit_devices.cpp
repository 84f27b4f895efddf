// SSTV transmission through the soundcard on the private PulseAudio server: a picture edited in
// an editor, with a quick text holding the partner's call and the QSO number, is sent in Martin 1
// from the SSTV-RX window while the test records the loopback; the recording decodes as Martin 1
// into the picture as it was sent, the text where it was drawn. The keying port (a pseudo-
// terminal whose lines a fake stands in for) is keyed around the sound.
#include "platform/serial_pty_rig.h"
#include "transmit_loop.h"
#include "ui_fixture.h"

#include "settings/picture_window_fields.h"
#include "signal/serial_port_map.h"
#include "sstv/sstv_receiver.h"
#include "sstv/sstv_test_util.h"
#include "sstv/text_style.h"
#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/sstv_rx_win.h"
#include "sstv/ui/sstv_transmission.h"

#include <QToolButton>

#include <cmath>

namespace tellur::ui::test {
namespace {

// Normalised cross-correlation of two pictures over a rectangle, all three colours.
double ncc(const storage::RgbPicture& a, const storage::RgbPicture& b, int left, int top, int width, int height)
{
    double sa = 0, sb = 0, n = 0;
    auto value = [](std::uint32_t p, int shift) { return double((p >> shift) & 255); };
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            for (int shift : {0, 8, 16}) {
                sa += value(a.getPixel(x, y), shift);
                sb += value(b.getPixel(x, y), shift);
                n += 1;
            }
    const double ma = sa / n, mb = sb / n;
    double sab = 0, saa = 0, sbb = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            for (int shift : {0, 8, 16}) {
                const double da = value(a.getPixel(x, y), shift) - ma, db = value(b.getPixel(x, y), shift) - mb;
                sab += da * db;
                saa += da * da;
                sbb += db * db;
            }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

// The recording through the SSTV demodulator and receiver, as the SSTV-RX window decodes.
struct Decoded {
    std::vector<int> modes;
    std::optional<storage::RgbPicture> picture;
};

Decoded decode(const std::vector<std::int16_t>& audio)
{
    struct Sink : sstv::SstvReceiverSink {
        Decoded* out = nullptr;
        sstv::SstvReceiver* rx = nullptr;
        void pictureStarted(int row) override { out->modes.push_back(row); }
        // A busy machine may drop a block from the loop and cut a picture in two: the longest
        // part is compared.
        void pictureEnded(bool, int, int rows) override
        {
            if (rows > longest) {
                longest = rows;
                out->picture = rx->picture();
            }
        }
        int longest = -1;
    };
    Decoded d;
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    Sink sink;
    sink.out = &d;
    sstv::SstvReceiver rx(sstv::SstvRxSettings{}, *ring, histogram, &sink);
    sink.rx = &rx;
    sstvtest::receiveSstvAudio(audio, *ring, rx);
    return d;
}

class SstvTransmitFixture : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    // The SSTV-RX window of the station made, and an editor holding the test picture "Gray Step".
    std::pair<TSSTVRXWin*, TBild*> openGrayStep()
    {
        settle();
        auto* win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
        if (!win)
            return {nullptr, nullptr};
        win->Timer1Timer();
        win->catalogWindow()->pages()->setCurrentIndex(sstv::kTestPicturesPage);
        win->catalogWindow()->thumbnailDoubleClicked(10);
        return {win, win->editorDesk()->currentEditor()};
    }

    KeyingLines lines;
    std::unique_ptr<tellur::testing::SimulatedDevice> dev; // the keying port, or the PTC-II
};

class SstvTransmitLoop : public SstvTransmitFixture {};
class SstvTransmitSerial : public SstvTransmitFixture {};

TEST_F(SstvTransmitLoop, EditedPictureWithQuickTextComesBackThroughTheLoop)
{
    TELLUR_REQUIRE_LOOPBACK();
    TELLUR_REQUIRE_SOCAT();
    dev = std::make_unique<tellur::testing::SimulatedDevice>(std::vector<std::string>{"rig"});
    ASSERT_TRUE(dev->ready());
    ASSERT_TRUE(signal::savePortMap(station.folder, dev->portMap()));
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 1);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setComPort(1);
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setStr(cfg::kCurrentCall, cfg::kCurrentTextCapacity, "G4XYZ");
    c.setI32(cfg::kCurrentQso, 7);
    c.setU8(cfg::kSstvTransmitMode, sstv::kMartin1Row);
    c.setFlag(cfg::kSstvSpectrumOpen, false);
    c.setFlag(cfg::kSstvCatalogOpen, true);
    c.setI32(cfg::kTxVolume, 65535);
    sstv::QuickText q{"QSO", "^C|QSO ^N", {}};
    q.style.fontSize = 24;
    q.style.shadow = false;
    q.style.opaque = true;
    q.style.transparent = false;
    q.style.foreground = 15; // white on
    q.style.background = 4;  // navy
    sstv::writeQuickText(c, 5, q);
    writeConfig(c);
    makeMain();
    main->devices().setLineControl(&lines);
    lines.output = [this]() -> std::pair<int, int> {
        auto* player = main->devices().soundcard().tonePlayer();
        return player ? std::pair{player->headerCount(), player->queuedMs()} : std::pair{0, 0};
    };
    // "Gray Step" with the quick text placed on it.
    const auto opened = openGrayStep();
    TSSTVRXWin* win = opened.first;
    TBild* bild = opened.second;
    ASSERT_NE(win, nullptr);
    ASSERT_NE(bild, nullptr);
    const storage::RgbPicture plain = bild->editor().picture();
    win->editorDesk()->setTextTool(true);
    bild->quickText(5);
    EXPECT_EQ(bild->editor().text(), "G4XYZ|QSO 007");
    bild->setTextPosition({60, 120});
    bild->placeText();
    const sstv::TextRect text = win->editorDesk()->painter().bounds("G4XYZ|QSO 007", 60, 120, q.style);

    storage::RgbPicture sent;
    QObject::connect(win->transmission(), &SstvTransmission::started, win, [&] { sent = bild->editor().picture(); });
    Recorder recorder(*log);
    ASSERT_TRUE(recorder.start());
    win->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(win->transmission()->running());
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeTransmit);
    ASSERT_TRUE(waitUntil([&] { return !win->transmission()->running(); }, 300000));
    QTest::qWait(1500); // the monitor's latency
    const auto recording = recorder.stop();

    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeSstv);
    EXPECT_TRUE(log->contains("end picture transmission"));
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 8) << "a complete picture with the QSO number";
    const auto events = lines.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].headers, 0) << "keyed before the first sound";
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].queuedMs, 0) << "released after the last sound";

    const Decoded d = decode(recording);
    ASSERT_FALSE(d.modes.empty());
    for (int mode : d.modes)
        EXPECT_EQ(mode, sstv::kMartin1Row);
    ASSERT_TRUE(d.picture);
    ASSERT_EQ(sent.width(), 340);
    const double whole = ncc(*d.picture, sent, 0, 0, 340, 256);
    // The text's sharp edges lose some of their steepness in the channel's bandwidth, so its
    // rectangle is compared with the picture without the text as well.
    const double where = ncc(*d.picture, sent, text.left, text.top, text.width, text.height);
    const double withoutText = ncc(*d.picture, plain, text.left, text.top, text.width, text.height);
    RecordProperty("ncc", std::to_string(whole));
    std::printf("sstv loop ncc %.4f, text %.4f (without the text %.4f), %zu picture start(s)\n", whole, where,
                withoutText, d.modes.size());
    EXPECT_GE(whole, 0.9);
    EXPECT_GE(where, 0.65) << "the text is where it was drawn";
    EXPECT_GT(where, withoutText + 0.3);
    for (const auto& e : log->entries())
        EXPECT_EQ(e.text.rfind("+++", 0), std::string::npos) << e.text;
}

// A PTC-II takes the picture's codes on its serial line and keys itself.
TEST_F(SstvTransmitSerial, PtcReceivesThePicturesCodes)
{
    TELLUR_REQUIRE_SOCAT();
    dev = std::make_unique<tellur::testing::SimulatedDevice>(std::vector<std::string>{"ptc2", "--rate", "2000"});
    ASSERT_TRUE(dev->ready());
    ASSERT_TRUE(signal::savePortMap(station.folder, dev->portMap()));
    StationConfig c;
    c.setLastTransmissionType(1);
    c.setInterfaceType(InterfacePtc2);
    c.setComPort(1);
    c.setI32(cfg::kBaudRate, 9600);
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setU8(cfg::kSstvTransmitMode, sstv::kMartin1Row);
    c.setFlag(cfg::kSstvSpectrumOpen, false);
    c.setFlag(cfg::kSstvCatalogOpen, true);
    writeConfig(c);
    makeMain();
    main->devices().setLineControl(&lines);
    const auto opened = openGrayStep();
    TSSTVRXWin* win = opened.first;
    TBild* bild = opened.second;
    ASSERT_NE(win, nullptr);
    ASSERT_NE(bild, nullptr);
    storage::RgbPicture sent;
    QObject::connect(win->transmission(), &SstvTransmission::started, win, [&] { sent = bild->editor().picture(); });
    win->findChild<QToolButton*>("TXButton")->click();
    ASSERT_TRUE(win->transmission()->running());
    ASSERT_TRUE(waitUntil([&] { return !win->transmission()->running(); }, 120000));

    sstv::SstvTxSettings settings;
    settings.interfaceType = station.config.interfaceType();
    settings.dataRate = station.config.dataRate() > 0 ? station.config.dataRate() : 7350.0;
    settings.txRateOffset = station.config.f64(cfg::kTxRateOffset);
    settings.callSign = "DL1ABC";
    const auto codes = sstv::SstvCodeStream(sstv::kMartin1Row, sent, settings).allCodes();
    const std::string expected(codes.begin(), codes.end());
    EXPECT_TRUE(dev->receivedSatisfies([&](const std::string& rx) { return rx.find(expected) != std::string::npos; }))
        << "codes " << expected.size();
    EXPECT_TRUE(log->contains("end picture transmission"));
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeSstv);
    EXPECT_TRUE(lines.events().empty()) << "the modem keys itself: no RTS/DTR keying";
}

} // namespace
} // namespace tellur::ui::test
