// SSTV transmission from the SSTV-RX window without sound or serial devices: the "Other"
// interface without a COM port takes the codes as fast as they come, so the road from "TX!" back
// to reception runs at once: the controls during and after, the log lines, the QSO number's
// increment, "TX?" waiting for the picture being received, "Abort TX", tone bursts, switch T,
// and the repeater repeating a received picture and answering an access tone.
#include "sstv/sstv_test_util.h"
#include "ui_fixture.h"

#include "signal/transmit_path.h"
#include "sstv/repeater.h"
#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/sstv_rx_win.h"
#include "sstv/ui/sstv_transmission.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

// Fixture for SSTV transmission through the SSTV-RX window. It installs the receive windows before
// the main form starts. Its helpers then open the window, pick a test picture, wait for a
// transmission to end, and feed ring items and main-timer ticks. Tests that go through open()
// leave the window in win, and every other helper reads it, so open() must come first.
class SstvTransmitTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    // Builds an "Other" interface with COM port 0 and a default call sign, with the catalog shown
    // and the spectrum hidden. Martin 1 is the transmit row, so tests that don't pick a mode log
    // "Mode: Martin 1". NothingIsSentWithoutACallSign passes its own padded call sign.
    static StationConfig otherConfig(const char* callSign = "DL1ABC")
    {
        StationConfig c;
        c.setU8(cfg::kLastTransmissionType, 1);
        c.setI32(cfg::kInterfaceType, InterfaceOther);
        c.setComPort(0);
        c.setStr(cfg::kCallsign, 15, callSign);
        c.setFlag(cfg::kSstvCatalogOpen, true);
        c.setFlag(cfg::kSstvSpectrumOpen, false);
        c.setU8(cfg::kSstvTransmitMode, sstv::kMartin1Row);
        return c;
    }

    // Returns null when the main form's receive window isn't an SSTV-RX window. Only in the
    // non-null case does it give the window its first tick, so callers must check the result
    // before using win.
    TSSTVRXWin* open(const StationConfig& c, QStringList args = {})
    {
        writeConfig(c);
        makeMain(args);
        settle();
        win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
        if (win)
            win->Timer1Timer(); // the first tick
        return win;
    }

    // Switches the catalog to the test-pictures page before the double-click, so the index refers
    // to that page's thumbnails. It returns whatever editor the desk now shows, which is null if
    // nothing opened.
    TBild* openTestPicture(int index)
    {
        win->catalogWindow()->pages()->setCurrentIndex(sstv::kTestPicturesPage);
        win->catalogWindow()->thumbnailDoubleClicked(index);
        return win->editorDesk()->currentEditor();
    }

    QToolButton* button(const char* name) { return win->findChild<QToolButton*>(name); }
    // Polls up to 60 s for the transmission to stop running. It returns false on timeout, so the
    // callers' ASSERT stops the test instead of checking a half-finished state.
    bool transmitted()
    {
        return waitUntil([&] { return !win->transmission()->running(); }, 60000);
    }

    // Ring items through the window's tick, 200 ms at a time, as the capture would deliver them.
    void receive(const std::vector<std::uint16_t>& items)
    {
        // Feeds 1470 items per 200 ms step, which is 7350 items per second. The last chunk is cut
        // to what remains: 7350 items give five chunks, five ticks and 1000 ms on the clock.
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            station.ring.append(
                std::span<const std::uint16_t>(items.data() + i, std::min<std::size_t>(1470, items.size() - i)));
            // The tick comes after the append so the window reads the chunk just written. The
            // clock then moves on, as it would between real timer events.
            win->Timer1Timer();
            now.advance(200);
        }
    }
    // Drives the main form's schedule timer by hand, with 200 ms of simulated time per call. For
    // example, 12 calls make 2.4 s.
    void mainTicks(int n)
    {
        for (int i = 0; i < n; ++i) {
            main->ScheduletimerTimer();
            now.advance(200);
        }
    }

    TSSTVRXWin* win = nullptr;
};

TEST_F(SstvTransmitTest, TransmitsTheCurrentEditorAndReturnsToReception)
{
    StationConfig c = otherConfig();
    // Starts the QSO counter at 41 so a complete picture can be seen raising it to 42 in both the
    // config and the stamped text.
    c.setI32(cfg::kCurrentQso, 41);
    ASSERT_NE(open(c), nullptr);
    EXPECT_FALSE(button("TXButton")->isEnabled()) << "no editor yet";
    EXPECT_EQ(button("TXButton")->toolTip(), "Transmit picture immediately (Ctrl+T)");
    EXPECT_EQ(button("TXAfterButton")->toolTip(), "Transmit picture after RX ends");
    EXPECT_EQ(button("TXAbortbutton")->toolTip(), "Abort transmission (Ctrl+A)");
    TBild* bild = openTestPicture(7); // "White Screen"
    ASSERT_NE(bild, nullptr);
    ASSERT_TRUE(button("TXButton")->isEnabled());

    // A quick text with the QSO number, so the number rises after a complete picture.
    SstvEditorDesk* desk = win->editorDesk();
    desk->setTextTool(true);
    bild->quickText(4); // "Contest RSV": "^R ^N"
    bild->setTextPosition({20, 200});
    bild->placeText();
    desk->setTextTool(false);
    ASSERT_TRUE(bild->editor().qsoStamp());
    const storage::RgbPicture edited = bild->editor().picture();

    // These flags are filled inside the started handler. Locking, the abort button, the panel and
    // the stopped timer only exist while the transmission runs, and the transmission has already
    // ended by the time the check below it runs.
    bool locked = false, abortShown = false, panelShown = false, timerOff = false, saveOff = false, header = false;
    QObject::connect(win->transmission(), &SstvTransmission::started, win, [&] {
        locked = bild->locked() && bild->captionText() == "Transmitting...";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the tool bar shows the button
        abortShown = button("TXAbortbutton")->isVisibleTo(win) && button("TXAbortbutton")->isEnabled() &&
                     !button("TXButton")->isEnabled();
        panelShown = win->findChild<QWidget*>("TXPanel")->isVisibleTo(win) &&
                     win->findChild<QProgressBar*>("TXGauge")->maximum() == 256;
        timerOff = !win->findChild<QTimer*>("Timer1")->isActive();
        saveOff = !win->catalogWindow()->findChild<QAbstractButton*>("FileSaveButton")->isEnabled();
        // "Call sign in header": yellow on blue at the top left.
        header = bild->editor().picture().getPixel(2, 2) == 0x0000FFu;
    });
    int lastProgress = 0;
    QObject::connect(win->transmission(), &SstvTransmission::progress, win,
                     [&](int sent, int) { lastProgress = sent; });
    // The check on the next line reads the flags at once, so started must have been emitted during
    // this click.
    button("TXButton")->click();
    EXPECT_TRUE(locked && abortShown && panelShown && timerOff && saveOff && header);
    ASSERT_TRUE(transmitted());

    EXPECT_TRUE(log->contains("begin transmission of Copied Test Picture White Screen.xxx, Mode: Martin 1"));
    EXPECT_TRUE(log->contains("end picture transmission"));
    // The last progress value equals the gauge maximum, which shows the whole picture was sent
    // rather than stopped early.
    EXPECT_EQ(lastProgress, 256);
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeSstv);
    EXPECT_EQ(station.flags.serialWatchdog.load(), -50);
    EXPECT_FALSE(main->devices().transmitPath().active());
    // After the end, the window's timer runs again and the TX controls are hidden, which shows it
    // is back to reception.
    EXPECT_TRUE(win->findChild<QTimer*>("Timer1")->isActive());
    EXPECT_FALSE(button("TXAbortbutton")->isVisibleTo(win));
    EXPECT_FALSE(win->findChild<QWidget*>("TXPanel")->isVisibleTo(win));
    EXPECT_TRUE(button("TXButton")->isEnabled());
    EXPECT_FALSE(bild->locked());
    EXPECT_EQ(bild->captionText(), "");
    EXPECT_EQ(win->findChild<QLabel*>("ModeDisp")->text(), " no signal");
    // The header went again; the number rose and was drawn anew.
    EXPECT_EQ(bild->editor().picture().getPixel(2, 2), edited.getPixel(2, 2));
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 42);
    // The stamped picture differs from the edited one only because the QSO text was drawn again
    // with the new number.
    EXPECT_FALSE(std::equal(edited.data().begin(), edited.data().end(), bild->editor().picture().data().begin()))
        << "QSO 041 became 042";

    // "Abort TX": no end line, no trailer, no new number.
    button("TXButton")->click();
    ASSERT_TRUE(win->transmission()->running());
    // Aborts the second transmission, which was started by the click just before the running
    // check.
    button("TXAbortbutton")->click();
    ASSERT_TRUE(transmitted());
    // Counts the end lines across the whole log. Only the first, complete transmission may have
    // written one.
    int ends = 0;
    for (const auto& e : log->entries())
        ends += e.text == "end picture transmission";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 42);
    EXPECT_FALSE(bild->locked());
}

TEST_F(SstvTransmitTest, NothingIsSentWithoutACallSign)
{
    // A call sign of two letters padded with spaces is rejected like a missing one, and the TX
    // click only asks for a call sign.
    ASSERT_NE(open(otherConfig(" AB ")), nullptr);
    ASSERT_NE(openTestPicture(0), nullptr);
    button("TXButton")->click();
    EXPECT_EQ(dialogs->asked.last(), "Please enter your Callsign in the configuration window first.");
    EXPECT_FALSE(win->transmission()->running());
    EXPECT_FALSE(main->devices().transmitPath().active());
    EXPECT_FALSE(win->editorDesk()->currentEditor()->locked());
}

TEST_F(SstvTransmitTest, AfterReceptionWaitsForThePictureToEnd)
{
    StationConfig c = otherConfig();
    c.setFlag(cfg::kSstvQrmMode, true);
    ASSERT_NE(open(c), nullptr);
    TBild* bild = openTestPicture(1);
    ASSERT_NE(bild, nullptr);
    // Starting reception by hand makes the receiver busy, so "Transmit after RX" has a picture to
    // wait for.
    button("StartButton")->click(); // a picture comes in
    ASSERT_TRUE(win->sstvStation().receiver().receiving());
    button("TXAfterButton")->click();
    ASSERT_TRUE(win->transmission()->waitingForReception());
    EXPECT_EQ(bild->captionText(), "Transmit after RX...");
    EXPECT_TRUE(win->findChild<QTimer*>("Timer1")->isActive()) << "reception goes on";
    // Letting the event loop run for 100 ms shows that the wait holds by itself and doesn't end on
    // the next event.
    QTest::qWait(100);
    EXPECT_TRUE(win->transmission()->waitingForReception());
    button("ResetButton")->click(); // the picture ends at its next line
    // 7350 silent items are five ticks, one simulated second. This lets the reset picture end so
    // the waiting transmission can start.
    receive(std::vector<std::uint16_t>(7350, 0));
    ASSERT_TRUE(waitUntil([&] { return !win->transmission()->waitingForReception(); }, 5000));
    ASSERT_TRUE(transmitted());
    EXPECT_TRUE(log->contains("end picture transmission"));
}

TEST_F(SstvTransmitTest, ToneBurstsAndTheirOwnEntry)
{
    ASSERT_NE(open(otherConfig()), nullptr);
    win->tools()->findChild<QToolButton*>("Burst1750")->click();
    EXPECT_TRUE(win->transmission()->running());
    EXPECT_EQ(win->tools()->findChild<QToolButton*>("Burst1750")->toolTip(), "1750 Hz tone burst");
    ASSERT_TRUE(transmitted());

    // Other interfaces take 1000..2400 Hz: a valid entry is sent and kept; one outside is kept
    // clamped and not sent.
    dialogs->texts = {"1200,2"};
    win->tools()->findChild<QToolButton*>("BurstButton")->click();
    EXPECT_TRUE(dialogs->asked.contains("Transmit a tone burst"));
    EXPECT_TRUE(win->transmission()->running());
    ASSERT_TRUE(transmitted());
    // The accepted entry "1200,2" is stored as the new default frequency and length.
    EXPECT_EQ(station.config.i32(cfg::kToneBurstFrequency), 1200);
    EXPECT_EQ(station.config.i32(cfg::kToneBurstSeconds), 2);
    // Both values are out of range: 3000 Hz is clamped to 2400 and 30 s to 20. The clamped values
    // are saved, but nothing is transmitted.
    dialogs->texts = {"3000,30"};
    win->tools()->findChild<QToolButton*>("BurstButton")->click();
    EXPECT_FALSE(win->transmission()->running());
    EXPECT_EQ(station.config.i32(cfg::kToneBurstFrequency), 2400);
    EXPECT_EQ(station.config.i32(cfg::kToneBurstSeconds), 20);
}

TEST_F(SstvTransmitTest, SwitchTTransmitsThePictureAndCloses)
{
    const fs::path file = station.folder / "To Send.png";
    ASSERT_TRUE(sstv::testPicture(9, 320, 240).save(file));
    // The "T=" argument names the picture file. The window sends it on opening, and the program
    // then closes by itself.
    ASSERT_NE(open(otherConfig(), {"T=" + QString::fromStdString(file.string())}), nullptr);
    EXPECT_TRUE(log->contains("begin transmission of " + file.string() + ", Mode: Martin 1"));
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 60000)) << "the program closes after sending";
    EXPECT_TRUE(log->contains("end picture transmission"));
}

TEST_F(SstvTransmitTest, RepeaterRepeatsAReceivedPictureAndAnswersTheAccessTone)
{
    StationConfig c = otherConfig();
    c.setU8(cfg::kSstvTransmitMode, sstv::kRepeaterRow);
    c.setI32(cfg::kRepeaterActiveAfter1750, 30);
    c.setI32(cfg::kRepeaterBeaconInterval, 0);
    // A 2 s delay before TX, which the twelve main ticks further down, 2.4 s in all, cover.
    c.setI32(cfg::kRepeaterDelayBeforeTx, 2);
    ASSERT_NE(open(c), nullptr);
    auto* panel = win->findChild<QWidget*>("Repeaterpanel");
    auto* label1 = win->findChild<QLabel*>("Repeaterlabel1");
    // One main tick is needed before the repeater panel and its labels show.
    mainTicks(1);
    ASSERT_TRUE(panel->isVisibleTo(win));
    EXPECT_EQ(label1->text(), "stby");
    EXPECT_EQ(win->findChild<QLabel*>("Repeaterlabel2")->text(), "--------");

    // Half a second of 1750 Hz: the repeater answers in Morse and is active.
    std::vector<std::uint16_t> tone(3675, 137);
    // 3675 tone items are half a second at 7350 items per second. The 2940 silent items that
    // follow add 0.4 s. The 6615 items in all go in as five chunks, the last one short.
    tone.resize(tone.size() + 2940, 0);
    for (std::size_t i = 0; i < tone.size(); i += 1470) {
        station.ring.append(
            std::span<const std::uint16_t>(tone.data() + i, std::min<std::size_t>(1470, tone.size() - i)));
        win->Timer1Timer();
        // Each chunk also gets a main tick, which moves the clock on by 200 ms and lets the
        // repeater react between chunks.
        mainTicks(1);
    }
    ASSERT_TRUE(waitUntil([&] { return log->contains("1750 Hz tone activation"); }, 1000));
    ASSERT_TRUE(transmitted()) << "the Morse answer";
    win->Timer1Timer(); // the decoder step after the activation
    mainTicks(1);
    EXPECT_TRUE(win->repeater().active());
    EXPECT_EQ(label1->text().left(7), "active ");

    // A Martin 1 picture received while active is repeated 2 s after it ended.
    sstvtest::Channel clean;
    const auto items =
        sstvtest::passChannel(sstvtest::transmission(sstv::kMartin1Row, sstv::testPicture(9, 340, 256)), clean);
    std::vector<std::uint16_t> asItems(items.begin(), items.end());
    receive(asItems);
    ASSERT_TRUE(win->repeater().repeatPending()) << "the picture was saved while the repeater was active";
    // Twelve ticks, 2.4 s, pass the configured 2 s delay, so the pending repeat starts.
    mainTicks(12);
    ASSERT_TRUE(log->contains("Repeat: (Martin 1)"));
    TBild* repeat = win->editorDesk()->currentEditor();
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->captionText(), "Transmitting...");
    EXPECT_EQ(win->sstvStation().catalog().page(sstv::kLastRepeatedPage).files.size(), 1u);
    // During the repeat the window switches to the received picture's mode. Once the repeat is
    // sent it returns to the repeater row.
    EXPECT_EQ(win->transmitMode(), sstv::kRepeaterRow) << "back to the repeater row once sent";
    ASSERT_TRUE(transmitted());
    EXPECT_TRUE(log->contains("end picture transmission"));
    // Flushes deferred deletions so the closed repeat editor has really left the desk before the
    // empty check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(win->editorDesk()->editors().isEmpty()) << "the repeat's editor closes";
    win->Timer1Timer();
    mainTicks(1);
    EXPECT_TRUE(win->repeater().active());
    // Only the repeater log's lines are collected. Their exact order shows the activation, the
    // repeat and the end line each came once, in that order.
    std::vector<std::string> lines;
    for (const auto& e : log->entries())
        if (e.log == "repeater")
            lines.push_back(e.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"1750 Hz tone activation", "Repeat: (Martin 1)",
                                               "End of repeater transmission, repeater is active"}));
}

// The date scheduler's transmit entry: "@" is the picture saved last, sent in the entry's mode;
// the event ends with it. A missing file is logged and ends the event at once.
TEST_F(SstvTransmitTest, TheSchedulersEventTransmitsThePictureSavedLast)
{
    const fs::path file = station.folder / "Saved Last.png";
    ASSERT_TRUE(sstv::testPicture(3, 320, 256).save(file));
    station.latestSavedPicture = file.string();
    // The event sends the file named "@" in Scottie 1. The window reads the event when it opens,
    // which is why it is set before open().
    station.scheduledEvent = RunningEvent{
        .subMode = static_cast<std::uint8_t>(*sstv::findMode("Scottie 1")), .transmit = true, .fileName = "@"};
    ASSERT_NE(open(otherConfig()), nullptr);
    EXPECT_TRUE(log->contains("begin transmission of " + file.string() + ", Mode: Scottie 1"));
    ASSERT_TRUE(transmitted());
    EXPECT_TRUE(log->contains("end picture transmission"));
    EXPECT_TRUE(main->isVisible()) << "the program stays open for the scheduler";

    const std::string gone = (station.folder / "Gone.png").string();
    // Calls transmitFile directly with a path that doesn't exist. It returns false, logs the error
    // and starts no transmission.
    EXPECT_FALSE(win->transmission()->transmitFile(QString::fromStdString(gone), SstvTransmission::Origin::Scheduler));
    EXPECT_TRUE(log->contains("+++Error: File to transmit (" + gone + ") not found."));
    EXPECT_FALSE(win->transmission()->running());
}

} // namespace
} // namespace tellur::ui::test
