// FAX transmission from the FAX-RX window without sound or serial devices: the "Other"
// interface without a COM port takes the codes as fast as they come, so the whole road from
// "TX!" back to reception runs at once: the start checks, the log lines, the controls during and
// after, the scheduler's and the command line's starting points.
#include "ui_fixture.h"

#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_rx_win.h"
#include "fax/ui/fax_transmission.h"
#include "settings/fax_mode_table.h"
#include "signal/transmit_path.h"
#include "storage/picture_files.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace tellur::ui::test {
namespace {

// Each test writes a checkerboard picture into the station folder and opens the station with FAX
// on the "Other" interface. `openFax` takes the call sign and command-line arguments, and
// `transmitted` waits for the send to finish.
class FaxTransmitTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    void SetUp() override
    {
        // The base set-up runs first. The picture below is written into `station.folder`, which
        // the base fixture provides.
        StationFixture::SetUp();
        storage::TDI8Bitmap p(300, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                p.setPixel(x, y, std::uint8_t((x / 20 + y / 10) % 2 ? 255 : 0));
        picture = QString::fromStdString((station.folder / "card.png").string());
        ASSERT_TRUE(storage::writePicture(picture.toStdString(), p));
    }

    TFAXRXWin* openFax(const char* callSign = "DL1ABC", QStringList args = {})
    {
        StationConfig c;
        c.setU8(cfg::kLastTransmissionType, 2);
        c.setI32(cfg::kInterfaceType, InterfaceOther);
        c.setComPort(0);
        // The call sign is written as given, up to 15 characters. A blank or too-short value makes
        // the TX button refuse to send.
        c.setStr(cfg::kCallsign, 15, callSign);
        c.setStr(cfg::kHandle, 50, "Harbour");
        c.setFlag(cfg::kFaxSpectrumOpen, true);
        fax::setCurrentFaxModeRow(c, 10); // Ham_288b, 240 LPM
        writeConfig(c);
        makeMain(args);
        settle();
        return qobject_cast<TFAXRXWin*>(main->receiveWindow());
    }

    // Returns false if the transmission is still running after 20 s. Callers assert on this before
    // checking the aftermath.
    bool transmitted(TFAXRXWin* fax)
    {
        return waitUntil([&] { return !fax->transmission().running(); }, 20000);
    }

    QString picture;
};

TEST_F(FaxTransmitTest, TransmitsThePictureAndReturnsToReception)
{
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    fax->Timer1Timer(); // the first paint
    ASSERT_NE(fax->spectrum(), nullptr);
    TFAXBild* bild = TFAXBild::open(*main, picture);
    ASSERT_NE(bild, nullptr);
    auto* tx = bild->findChild<QToolButton*>("TXButton");
    ASSERT_TRUE(tx->isEnabled()) << "the FAX-RX window transmits";

    // Watch the controls the moment the transmission has started.
    bool modeLocked = false, abortShown = false, panelShown = false, timerOff = false;
    // The controls are sampled inside `statusChanged`. By the time `click()` returns, the
    // transmission may already be over and the controls restored, so a check made there would not
    // see the transmitting state.
    QObject::connect(&fax->transmission(), &FaxTransmission::statusChanged, fax, [&] {
        modeLocked = !fax->findChild<QComboBox*>("FAX_Transmission_Mode")->isEnabled();
        abortShown = bild->findChild<QToolButton*>("TXAbortbutton")->isVisibleTo(bild) && !tx->isVisibleTo(bild);
        panelShown = bild->findChild<QWidget*>("FAXTXPanel")->isVisibleTo(bild);
        timerOff = !fax->findChild<QTimer*>("Timer1")->isActive();
    });
    tx->click();
    // All four captured states must hold at once: mode combo disabled, abort shown instead of TX,
    // TX panel visible, and `Timer1` stopped.
    EXPECT_TRUE(modeLocked && abortShown && panelShown && timerOff);
    EXPECT_EQ(fax->spectrum(), nullptr) << "closed while transmitting";
    ASSERT_TRUE(transmitted(fax));

    EXPECT_TRUE(log->contains("begin transmission of " + picture.toStdString() + ", Mode: Ham_288b"));
    EXPECT_TRUE(log->contains("end picture transmission"));
    EXPECT_FALSE(log->contains(signal::kTransmitStartErrorLog));
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm);
    EXPECT_FALSE(station.flags.transmit.load());
    EXPECT_EQ(station.flags.serialWatchdog.load(), -100);
    // After the end, every control checked during the send is back in its reception state.
    EXPECT_TRUE(tx->isVisibleTo(bild));
    EXPECT_FALSE(bild->findChild<QToolButton*>("TXAbortbutton")->isVisibleTo(bild));
    EXPECT_FALSE(bild->findChild<QWidget*>("FAXTXPanel")->isVisibleTo(bild));
    EXPECT_TRUE(fax->findChild<QComboBox*>("FAX_Transmission_Mode")->isEnabled());
    EXPECT_TRUE(fax->findChild<QTimer*>("Timer1")->isActive());
    EXPECT_NE(fax->spectrum(), nullptr) << "reopened";
    EXPECT_EQ(fax->findChild<QLabel*>("ModeDisp")->text(), " waiting");
    EXPECT_FALSE(main->devices().transmitPath().active());
    EXPECT_FALSE(bild->changed());
    EXPECT_TRUE(bild->close()) << "a picture window closes again once it has been sent";
}

TEST_F(FaxTransmitTest, WithoutACallSignNothingIsSent)
{
    // Padding spaces around a two-letter call count as no call sign. The test expects the
    // configuration prompt and no "begin transmission" log line.
    TFAXRXWin* fax = openFax("  AB ");
    ASSERT_NE(fax, nullptr);
    TFAXBild* bild = TFAXBild::open(*main, picture);
    bild->findChild<QToolButton*>("TXButton")->click();
    EXPECT_EQ(dialogs->asked.last(), "Please enter your Callsign in the configuration window first.");
    EXPECT_FALSE(fax->transmission().running());
    EXPECT_FALSE(main->devices().transmitPath().active());
    for (const auto& e : log->entries())
        EXPECT_EQ(e.text.find("begin transmission"), std::string::npos);
}

TEST_F(FaxTransmitTest, TheSchedulersEventTransmitsThePictureSavedLast)
{
    // `latestSavedPicture` is what the event's file name "@" resolves to. The window opened for
    // sending shows that path.
    station.latestSavedPicture = picture.toStdString();
    station.scheduledEvent = RunningEvent{.transmit = true, .fileName = "@"};
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    // The scheduled send starts on the first timer tick, not when the window opens.
    fax->Timer1Timer(); // the first paint starts it
    ASSERT_EQ(TFAXBild::windows().size(), 1);
    EXPECT_EQ(TFAXBild::windows().front()->fileName(), picture);
    ASSERT_TRUE(transmitted(fax));
    EXPECT_TRUE(log->contains("end picture transmission"));

    // The plain call the scheduler uses: a missing file is logged and nothing is sent.
    EXPECT_FALSE(fax->transmitScheduledFile((station.folder / "gone@.png").string()));
    EXPECT_TRUE(log->contains("+++Error: File to transmit (" + (station.folder / "gone").string() +
                              picture.toStdString() + ".png) not found."));
}

TEST_F(FaxTransmitTest, CommandLineFileThatIsMissingIsLogged)
{
    const std::string missing = (station.folder / "Missing.png").string();
    // `T=` names the file to send from the command line. It is acted on at the first `Timer1Timer`
    // tick.
    TFAXRXWin* fax = openFax("DL1ABC", {"T=" + QString::fromStdString(missing)});
    ASSERT_NE(fax, nullptr);
    fax->Timer1Timer();
    EXPECT_TRUE(log->contains("+++Error: File to transmit (command line, " + missing + ") not found."));
    EXPECT_FALSE(fax->transmission().running());
    // A failed command-line send leaves the main window open.
    EXPECT_TRUE(main->isVisible()) << "nothing sent: the program stays";
}

} // namespace
} // namespace tellur::ui::test
