// The text modes in the station: a NAVTEX recording played through the RTTY-RX window reaches
// the pane, the capture file, the message store and the viewer; the viewer decodes SYNOP
// bulletins, filters, deletes groups, saves and prints messages.
#include "fax_wave.h"
#include "session_log.h"
#include "sim/outside_signals.h"
#include "text/signal_gen.h"
#include "ui_fixture.h"

#include "core/schedule.h"
#include "settings/fax_mode_table.h"
#include "settings/text_window_fields.h"
#include "storage/table_database.h"
#include "text/message_store.h"
#include "text/ui/rtty_rx_win.h"
#include "text/ui/rtty_text.h"
#include "ui/station_devices.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

// One NAVTEX message: header with id KA01, two text lines, end marker, with CR LF line ends. The
// pane later shows it with plain newlines.
const std::string kNavtex = "ZCZC KA01\r\nGALE WARNING GERMAN BIGHT\r\nWIND NW 8\r\nNNNN\r\n";

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string, which makes
// the find checks below fail instead of crashing.
std::string readFile(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The print dialog of a test: prints into a PDF file.
std::function<bool(QPrinter&)> printTo(const fs::path& pdf)
{
    // Stands in for the print dialog. It sends the output to a PDF file and returns true, as a
    // confirmed dialog would; the path is captured by value, so the function can outlive the
    // argument.
    return [pdf](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    };
}

// Starts the station with RTTY reception, or with a scheduled event, and gives the tests the
// window and the text viewer.
class RttyWindowTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    fs::path home() const { return fs::path(dir.path().toStdString()); }

    // Writes a configuration that opens the RTTY receive window on the given mode row, then starts
    // the main window. The result is null if the receive window is of another kind.
    TRTTYRXWin* openRtty(int row, bool enhanced = false)
    {
        StationConfig c;
        c.setLastTransmissionType(3);
        c.setInterfaceType(InterfaceSoundCard);
        c.setFlag(cfg::kEnhancedReception, enhanced);
        text::setCurrentRttyModeRow(c, std::int8_t(row));
        writeConfig(c);
        makeMain();
        settle();
        return qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    }

    // Opens the viewer through the main window's menu and returns its single instance, which may
    // be null if no viewer opened.
    TRTTYText* openViewerFromMenu()
    {
        main->findChild<QAction*>("OpenMessageViewer1")->trigger();
        return TRTTYText::instance();
    }
};

// The capture file's text without its start and end lines, which carry the clock.
std::string capturedText(const fs::path& station)
{
    // The capture file's start and end lines begin with "--- "; rfind(..., 0) == 0 is a prefix
    // test, so exactly those lines are dropped.
    std::istringstream in(readFile(station / "Textmessages-Lastreceived" / "Capture.txt"));
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind("--- ", 0) != 0)
            text += line + '\n';
    return text;
}

// One recording through the window, decode navtex and an unattended schedule run, with the
// enhanced decoders on: the same text, the same stored message and the same log lines.
TEST_F(RttyWindowTest, NavtexRecordingReachesPaneStoreAndViewer)
{
    // The recording is 20 s of silence (220500 samples at 11025 per second), then the NAVTEX
    // audio, then 2 s of silence so the decoder can finish the last characters.
    const fs::path wav = home() / "navtex.wav";
    // Silence first, while a schedule run settles and its event starts.
    std::vector<std::int16_t> audio(20 * 11025, 0);
    const auto navtex = text::testgen::navtexAudio(kNavtex);
    audio.insert(audio.end(), navtex.begin(), navtex.end());
    audio.insert(audio.end(), 2 * 11025, 0);
    writeWave(wav, audio);
    // Row 6 is NAVTEX, here with the enhanced decoders on.
    TRTTYRXWin* rtty = openRtty(6, true);
    ASSERT_NE(rtty, nullptr);
    EXPECT_EQ(rtty->windowTitle(), "NAVTEX-RX Window");
    EXPECT_FALSE(main->findChild<QLineEdit*>("Baudedit")->isEnabled()) << "FEC rows fix baud and shift";
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeNavtex);
    EXPECT_TRUE(log->contains("begin RTTY reception"));
    QStringList stored;
    // Every id the window stores is collected. The wait below ends at the first one; the check
    // after it requires exactly KA01.
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });

    // The file dialog is scripted to answer with the recording before the menu action asks for it.
    dialogs->files = {QString::fromStdString(wav.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 60000));
    EXPECT_EQ(stored, QStringList{"KA01"});
    EXPECT_TRUE(rtty->pane()->toPlainText().contains("ZCZC KA01\nGALE WARNING GERMAN BIGHT\nWIND NW 8\nNNNN"))
        << rtty->pane()->toPlainText().toStdString();
    EXPECT_TRUE(readFile(home() / "Textmessages-Lastreceived" / "Capture.txt").find("GALE WARNING GERMAN BIGHT") !=
                std::string::npos);
    // At the file's end the status says what it gave.
    const auto* status = rtty->findChild<QLabel*>("RecordingStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(waitUntil([&] { return status->text().endsWith(" characters, 1 message"); }, 60000))
        << status->text().toStdString();

    // The command line drives the same session: decode, and a schedule run whose NAVTEX event
    // covers the recording.
    const fs::path decodeHome = home() / "cli", runHome = home() / "run";
    // Each command-line home gets the same settings as the window: row 6, enhanced reception, and
    // an event log for the session lines compared at the end.
    for (const fs::path& h : {decodeHome, runHome}) {
        const std::string cli = std::string(TELLUR_CLI_PATH) + " --home " + h.string() + " -q ";
        for (const char* set : {"currentRttyMode 6", "EnhancedReception 1", "CreateEventLog 1"})
            ASSERT_EQ(std::system((cli + "config set " + set).c_str()), 0) << set;
    }
    const std::string cli = std::string(TELLUR_CLI_PATH) + " -q --home ";
    // Decoding the same recording on the command line. Its printed text is kept in cli.txt and
    // must contain the window's pane text.
    ASSERT_EQ(
        std::system((cli + decodeHome.string() + " decode rtty " + wav.string() + " > " + (home() / "cli.txt").string())
                        .c_str()),
        0);
    EXPECT_NE(readFile(home() / "cli.txt").find(rtty->pane()->toPlainText().trimmed().toStdString()),
              std::string::npos);
    // An enabled daily RTTY/NAVTEX event of 30 minutes. The run below sets its clock shortly
    // before the event's time of day, and the recording's leading silence covers the start.
    ScheduleEntry entry;
    entry.setEnabled(true);
    entry.setDateCode(sched::kEveryDay);
    entry.setTimeOfDay(12 * sched::kHour);
    entry.setDuration(30 * sched::kMinute);
    entry.setOperatingType(3); // RTTY
    entry.setSubMode(6);       // NAVTEX
    entry.setTransceiver('1');
    ASSERT_TRUE(writeScheduleFile(runHome / "Schedules" / "navtex.tim", {entry}));
    // The clock is fixed so that the run finds this event; stderr is discarded.
    ASSERT_EQ(std::system((cli + runHome.string() + " schedule run navtex --input " + wav.string() +
                           " --clock 2026-03-14T11:59:30 2>/dev/null")
                              .c_str()),
              0);
    // The window's stored message is the reference. Both command-line homes must have stored KA01
    // with the same text and quality.
    text::MessageStore windowStore(home() / "NAVTEX-Database");
    const auto windowMessage = windowStore.find("KA01");
    ASSERT_TRUE(windowMessage);
    for (const fs::path& h : {decodeHome, runHome}) {
        SCOPED_TRACE(h.string());
        const auto message = text::MessageStore(h / "NAVTEX-Database").find("KA01");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->message, windowMessage->message);
        EXPECT_EQ(message->quality, windowMessage->quality);
    }

    // The viewer shows the message with its data; the window's open button waits meanwhile.
    auto* openButton = main->findChild<QToolButton*>("OpenButton");
    // The window's open button opens the viewer. While it is open the button stays disabled, and
    // the menu returns the same instance.
    openButton->click();
    TRTTYText* viewer = TRTTYText::instance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(openButton->isEnabled());
    EXPECT_EQ(openViewerFromMenu(), viewer) << "one viewer at most";
    ASSERT_EQ(viewer->view().size(), 1u);
    EXPECT_EQ(viewer->findChild<QListWidget*>("IDGrid")->item(0)->text(), "KA01");
    EXPECT_EQ(viewer->findChild<QLineEdit*>("Quality")->text(), "1000");
    EXPECT_EQ(viewer->findChild<QLineEdit*>("FirstRX")->text(), "141100 UTC Mar");
    EXPECT_EQ(viewer->findChild<QLineEdit*>("LastRX")->text(), "141100 UTC Mar");
    EXPECT_EQ(viewer->findChild<QLineEdit*>("Received")->text(), "1");
    viewer->close();
    // Closing the viewer clears the instance and enables the button again.
    EXPECT_TRUE(waitUntil([&] { return TRTTYText::instance() == nullptr && openButton->isEnabled(); }, 5000));

    // Save and print the pane's text.
    const fs::path saved = home() / "rx.txt", pdf = home() / "rx.pdf";
    dialogs->files = {QString::fromStdString(saved.string())};
    // The save is awaited before the file is read.
    rtty->SaveButtonClick();
    rtty->waitForSave();
    EXPECT_NE(readFile(saved).find("WIND NW 8"), std::string::npos);
    rtty->setPrintDialog(printTo(pdf));
    // The injected print dialog makes this print to the PDF; "%PDF" is the header every PDF file
    // starts with.
    rtty->PrintClick();
    EXPECT_EQ(readFile(pdf).substr(0, 4), "%PDF");

    // Switching to transmission type 0 ends RTTY reception. The log then gains the end line and
    // the message table's pack result, and the capture file gets its end line.
    main->findChild<QComboBox*>("Transmission_Type")->setCurrentIndex(0);
    main->selectTransmissionType(0);
    settle();
    EXPECT_TRUE(waitUntil([&] { return log->contains("end RTTY reception"); }, 5000));
    EXPECT_TRUE(log->contains("Navtex.dbf pack & Close result: The table was successfully rebuilt."));
    EXPECT_NE(readFile(home() / "Textmessages-Lastreceived" / "Capture.txt")
                  .find("--- End capture: 14-Mar-2026 11:00:00 UTC ---"),
              std::string::npos);
    // Only the order of the three session lines is compared, in the window's log and in each
    // command-line home, so other log lines between them do not matter.
    std::vector<std::string> windowLog;
    for (const auto& e : log->entries())
        windowLog.push_back(e.text);
    const std::vector<std::string> sessionLines{"begin RTTY reception", "Navtex.dbf pack & Close",
                                                "end RTTY reception"};
    EXPECT_EQ(sessionLogLines(windowLog, sessionLines), sessionLines);
    for (const fs::path& h : {decodeHome, runHome}) {
        SCOPED_TRACE(h.string());
        EXPECT_EQ(sessionLogLines(h, sessionLines), sessionLines);
        // Ignoring the clock lines, all three capture files hold the same text.
        EXPECT_EQ(capturedText(h), capturedText(home()));
    }
}

// The waterfall tunes the decoder: a NAVTEX signal 300 Hz above the row's centre is not decoded
// until a click on it moves the centre there, the marks following; a configuration change keeps it.
TEST_F(RttyWindowTest, AClickOnTheWaterfallTunesTheDecoderToASignalOffTheCentre)
{
    TRTTYRXWin* rtty = openRtty(6);
    ASSERT_NE(rtty, nullptr);
    // The window's tool bar lies in the main window's tool area.
    auto* centreEdit = main->findChild<QSpinBox*>("Centerfreqedit");
    ASSERT_NE(centreEdit, nullptr);
    // The signal sits 300 Hz above the row's centre, too far off for the decoder until the centre
    // is moved.
    const int signalHz = centreEdit->value() + 300;
    text::testgen::FecOptions opt;
    // 110.25 items per bit at the 11025 per second used for the silences here gives 100 bits per
    // second, preceded by 100 lead bits.
    opt.itemsPerBit = 110.25;
    opt.leadBits = 100;
    std::vector<std::int16_t> audio = text::testgen::fskAudio(text::testgen::fecItems(kNavtex, opt), signalHz);
    audio.insert(audio.end(), 2 * 11025, 0);
    const fs::path wav = home() / "navtex_off_centre.wav";
    writeWave(wav, audio);
    QStringList stored;
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });
    auto* status = rtty->findChild<QLabel*>("RecordingStatus");
    ASSERT_NE(status, nullptr);
    auto play = [&] {
        // Clearing the status means the wait below can only end on this run's summary, not on the
        // last one's.
        status->clear(); // the summary of this file is awaited
        dialogs->files = {QString::fromStdString(wav.string())};
        main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
        EXPECT_TRUE(
            waitUntil([&] { return !status->text().isEmpty() && !main->devices().wavePlaybackRunning(); }, 60000));
    };
    play();
    EXPECT_EQ(status->text(), "no text found");
    EXPECT_TRUE(stored.isEmpty());

    main->findChild<QToolButton*>("WaterfallButton")->click();
    TWaterfall* waterfall = rtty->waterfall();
    ASSERT_NE(waterfall, nullptr);
    EXPECT_TRUE(waterfall->isVisible());
    // The click lands at the waterfall column of the signal's frequency, 40 pixels below the
    // scale.
    QTest::mouseClick(waterfall, Qt::LeftButton, {},
                      QPoint(TWaterfall::xOfHz(signalHz), TWaterfall::kScaleHeight + 40));
    EXPECT_EQ(centreEdit->value(), signalHz);
    EXPECT_EQ(main->devices().soundcard().demodulator().centerFrequency(), signalHz);
    // The shift is split evenly around the new centre: Mark 85 Hz above it and the second mark 85
    // Hz below.
    ASSERT_EQ(waterfall->marks().size(), 2);
    EXPECT_EQ(waterfall->marks()[0].label, "Mark");
    EXPECT_EQ(waterfall->marks()[0].hz, signalHz + 85);
    EXPECT_EQ(waterfall->marks()[1].hz, signalHz - 85);
    EXPECT_TRUE(waterfall->readout()->text().startsWith(QString("Centre %1 Hz").arg(signalHz)));

    // A configuration OK keeps the window with its text, and the centre the user chose.
    rtty->pane()->appendPlainText("KEPT");
    // After the configuration dialog the same window, with its text and its tuned centre, must
    // still be there, and the demodulator keeps that centre.
    main->openConfigurationDialog();
    settle();
    ASSERT_EQ(main->receiveWindow(), rtty) << "the same window";
    EXPECT_TRUE(rtty->pane()->toPlainText().endsWith("KEPT"));
    EXPECT_EQ(main->findChild<QSpinBox*>("Centerfreqedit")->value(), signalHz);
    EXPECT_EQ(main->devices().soundcard().demodulator().centerFrequency(), signalHz);
    // Played again with the centre on the signal, the recording now gives KA01.
    play();
    EXPECT_EQ(stored, QStringList{"KA01"});
    EXPECT_TRUE(status->text().endsWith(" characters, 1 message")) << status->text().toStdString();
}

// With enhanced reception and "Auto" down, a 50 Bd / 450 Hz recording sent 40 Hz high with its
// mark on the higher tone decodes on the 45.45 / 170 row; the status bar says what was found.
TEST_F(RttyWindowTest, AutoRecognisesSpeedAndShiftAndShowsThem)
{
    // Row 0 with enhanced reception, so that the Auto button is shown.
    TRTTYRXWin* rtty = openRtty(0, true);
    ASSERT_NE(rtty, nullptr);
    const fs::path wav = home() / "rtty_50_450.wav";
    auto audio = sim::outsideAudio("rtty/rtty2_50_450.flac");
    audio.insert(audio.end(), 2 * 11025, 0);
    writeWave(wav, audio);
    auto* autoButton = main->findChild<QToolButton*>("RecogniseButton");
    ASSERT_NE(autoButton, nullptr);
    EXPECT_FALSE(autoButton->isHidden());
    // Auto sets the demodulator's recognise-row control on.
    autoButton->click();
    EXPECT_TRUE(main->devices().soundcard().demodulator().controls().recogniseRow());
    auto* status = rtty->findChild<QLabel*>("RecordingStatus");
    auto* found = rtty->findChild<QLabel*>("FoundDisp");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(found, nullptr);
    QString seen;
    // Whenever the pane changes, the last non-empty text of the found display is kept, so the
    // check below does not depend on what that display shows at the end.
    QObject::connect(rtty->pane(), &QPlainTextEdit::textChanged, [&] {
        if (!found->text().isEmpty())
            seen = found->text();
    });
    dialogs->files = {QString::fromStdString(wav.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    // Waits for the summary and for playback to stop, with 90 s allowed.
    EXPECT_TRUE(waitUntil([&] { return !status->text().isEmpty() && !main->devices().wavePlaybackRunning(); }, 90000));
    EXPECT_EQ(seen, "+40 Hz, reversed, 50 Bd / 450 Hz");
    EXPECT_TRUE(rtty->pane()->toPlainText().contains("GALE WARNING NR 123 FOR NORTH SEA AND BALTIC."))
        << rtty->pane()->toPlainText().toStdString();
}

TEST_F(RttyWindowTest, BaudotRowsSelectAndStepAsListed)
{
    TRTTYRXWin* rtty = openRtty(0);
    ASSERT_NE(rtty, nullptr);
    EXPECT_EQ(rtty->windowTitle(), "RTTY-RX-Window");
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeRtty170);
    auto* baud = main->findChild<QLineEdit*>("Baudedit");
    auto* shift = main->findChild<QLineEdit*>("Shiftedit");
    // Row 0 starts at 45 Bd. One BaudSpin(false) step moves the listed value to 110, and one
    // ShiftSpin(true) step moves the shift to 450, switching the operating mode to ModeRtty450.
    EXPECT_EQ(baud->text(), "45");
    rtty->BaudSpin(false);
    EXPECT_EQ(baud->text(), "110");
    rtty->ShiftSpin(true);
    EXPECT_EQ(shift->text(), "450");
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeRtty450);

    // A row with an empty name cannot be chosen.
    text::RttyModeRecord blank = text::readRttyModeRow(station.config, 8);
    // A name of blanks only counts as empty. Choosing row 8 is refused and the window stays on row
    // 0.
    blank.name = "  ";
    text::writeRttyModeRow(station.config, 8, blank);
    rtty->RTTY_Transmission_ModeChange(8);
    EXPECT_EQ(rtty->currentRow(), 0);
    // Choosing row 6 retitles the window for NAVTEX and stores the row in the configuration.
    rtty->RTTY_Transmission_ModeChange(6);
    EXPECT_EQ(rtty->windowTitle(), "NAVTEX-RX Window");
    EXPECT_EQ(text::currentRttyModeRow(station.config), 6);

    // The tool bar lives in the main window, so each widget is looked up there first and then in
    // the RTTY window. The hints are compared exactly, including trailing blanks.
    for (const auto& [name, hint] : std::initializer_list<std::pair<const char*, const char*>>{
             {"SpectrumButton", "Toggle spectrum display "},
             {"OpenButton", "Open selective messages viewer"},
             {"SaveButton", "Save text in RX-Window"},
             {"SpeedButton1", "Open Textmessages-Lastreceived file folder"},
             {"RevButton", "Toggle normal / reverse reception"},
             {"AFCButton", "Toggle AFC on / off"},
             {"AFCLabel", "AFC frequency offset"},
             {"Centerfreqedit", "Set demodulator center frequency"},
             {"Baudedit", "Change Baudrate"},
             {"Shiftedit", "Change Shift"},
             {"RTTY_Transmission_Mode", "Select RTTY-mode"}}) {
        QWidget* w = main->findChild<QWidget*>(name);
        if (!w)
            w = rtty->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->toolTip(), hint) << name;
    }
    // The folder button hands the folder's URL to the dialogs instead of opening a file manager,
    // so the test reads it from dialogs->opened.
    main->findChild<QToolButton*>("SpeedButton1")->click();
    ASSERT_EQ(dialogs->opened.size(), 1);
    EXPECT_EQ(dialogs->opened[0].toLocalFile().toStdString(), (home() / "Textmessages-Lastreceived").string())
        << "the received texts' folder goes to the file manager";
    // Menu texts, with & marking each entry's mnemonic letter.
    EXPECT_EQ(rtty->findChild<QAction*>("Clear1")->text(), "&Clear RX window");
    EXPECT_EQ(rtty->findChild<QAction*>("Save1")->text(), "&Save (selected) text");
    EXPECT_EQ(rtty->findChild<QAction*>("Print1")->text(), "&Print (selected) text");
    EXPECT_EQ(rtty->findChild<QAction*>("TypeItem6")->text(), "&6 NAVTEX");
    EXPECT_EQ(rtty->findChild<QAction*>("Spectrum1")->text(), "S&pectrum");
}

// A scheduled event chooses the row; when it ends (the window closes) a Baudot row's text is kept
// in the event's folder under the template name, the oldest files going first, and a second
// event of the same minute does not overwrite the first one's text.
TEST_F(RttyWindowTest, ScheduledEventChoosesTheRowAndKeepsTheTextAtItsEnd)
{
    const fs::path events = home() / "events";
    fs::create_directories(events);
    // Three older files dated 10, 9 and 8 hours back, so old0 is the oldest and old2 the newest.
    for (int i = 0; i < 3; ++i) {
        const fs::path old = events / ("old" + std::to_string(i) + ".txt");
        std::ofstream(old) << i;
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    StationConfig c;
    c.setLastTransmissionType(3);
    c.setInterfaceType(InterfaceSoundCard);
    fax::FaxModeRecord fax = fax::readFaxModeRow(c, fax::currentFaxModeRow(c));
    // The current fax row allows 3 files. With the three old ones there, each kept text pushes the
    // oldest out: the first save removes old0 and the second old1.
    fax.maxPictures = 3;
    fax::writeFaxModeRow(c, fax::currentFaxModeRow(c), fax);
    writeConfig(c);
    RunningEvent event;
    event.subMode = 0; // "Baudot 45 / 170", though row 3 is stored
    // The file template WX.png makes the kept texts start with "WX_" in the events folder.
    event.fileName = (events / "WX.png").string();
    // The event is set before the main window starts, so the window takes its row.
    station.scheduledEvent = event;
    makeMain();
    settle();

    std::vector<fs::path> saved;
    for (int round = 0; round < 2; ++round) {
        auto* rtty = qobject_cast<TRTTYRXWin*>(main->receiveWindow());
        ASSERT_NE(rtty, nullptr);
        EXPECT_EQ(rtty->currentRow(), 0);
        // 7350/45 items per bit, about 163.3, is 45 Bd at 7350 items per second. The items go
        // straight into the station's ring, without audio.
        station.ring.append(text::testgen::baudotItems("RYRY CQ DE TEST\r\n", 7350.0 / 45));
        ASSERT_TRUE(waitUntil(
            [&] {
                // The window's timer is ticked by hand inside the wait, so the ring is drained and
                // shown without depending on real timer events.
                rtty->Timer1Timer();
                return rtty->pane()->toPlainText().contains("CQ DE TEST");
            },
            10000));
        // The folder's contents before the window closes, so that the file this round adds can be
        // told apart.
        std::set<fs::path> had;
        for (const auto& e : fs::directory_iterator(events))
            had.insert(e.path());
        // Closing reception ends the event. The log keeps both rounds' lines, so the wait counts
        // end lines until there are round + 1 of them.
        main->selectTransmissionType(0);
        settle();
        ASSERT_TRUE(waitUntil(
            [&] {
                int ends = 0;
                for (const auto& e : log->entries())
                    ends += e.text == "end RTTY reception";
                return ends == round + 1;
            },
            5000));
        for (const auto& e : fs::directory_iterator(events))
            if (!had.count(e.path()))
                saved.push_back(e.path());
        if (round == 0) {
            // Only after the first round is RTTY reopened, for a second event within the same
            // minute.
            main->selectTransmissionType(3);
            settle();
        }
    }
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].filename().string().substr(0, 3), "WX_") << saved[0]; // the template's "@" is the event's name
    EXPECT_NE(saved[0], saved[1]);
    EXPECT_NE(readFile(saved[0]).find("CQ DE TEST"), std::string::npos);
    EXPECT_NE(readFile(saved[1]).find("CQ DE TEST"), std::string::npos);
    EXPECT_FALSE(fs::exists(events / "old0.txt")) << "the oldest files make room";
    EXPECT_FALSE(fs::exists(events / "old1.txt"));
}

// Clearing a selection takes it off the screen and out of what later text is added to.
TEST_F(RttyWindowTest, ClearingASelectionKeepsThePaneAndTheStationInStep)
{
    TRTTYRXWin* rtty = openRtty(0);
    ASSERT_NE(rtty, nullptr);
    // Two lines, so that clearing one of them leaves the other.
    station.ring.append(text::testgen::baudotItems("FIRST LINE\r\nSECOND LINE\r\n", 7350.0 / 45));
    ASSERT_TRUE(waitUntil(
        [&] {
            rtty->Timer1Timer();
            return rtty->pane()->toPlainText().contains("SECOND LINE");
        },
        10000));
    // find returns a cursor that selects the match; set as the pane's cursor it becomes the
    // selection that Clear removes.
    QTextCursor cur = rtty->pane()->document()->find("FIRST LINE");
    ASSERT_FALSE(cur.isNull());
    rtty->pane()->setTextCursor(cur);
    rtty->ClearClick();
    EXPECT_FALSE(rtty->pane()->toPlainText().contains("FIRST"));
    std::vector<std::string> screen;
    for (const QString& l : rtty->pane()->toPlainText().split('\n'))
        screen.push_back(l.toStdString());
    // The station's pane model must hold the same lines as the screen, split at newlines, so later
    // text is appended to what is actually shown.
    const auto& model = rtty->textStation().pane().lines();
    EXPECT_EQ(std::vector<std::string>(model.begin(), model.end()), screen);

    // Without a selection the pane empties.
    rtty->pane()->moveCursor(QTextCursor::End);
    rtty->ClearClick();
    EXPECT_EQ(rtty->pane()->toPlainText(), "");
    EXPECT_EQ(rtty->textStation().pane().lines().size(), 1u);
}

// The "A" caption button shows the window alone and brings the others back.
TEST_F(RttyWindowTest, CaptionButtonHidesTheOtherWindowsAndShowsThemAgain)
{
    TRTTYRXWin* rtty = openRtty(0);
    ASSERT_NE(rtty, nullptr);
    // The viewer is opened so that there is another window for the caption button to hide.
    rtty->OpenButtonClick();
    TRTTYText* viewer = TRTTYText::instance();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->isVisible());
    QWidget* status = rtty->findChild<QWidget*>("StatusBar1");
    EXPECT_EQ(rtty->fullViewButton()->text(), "A");
    // The first click hides the viewer and the status bar but leaves the main window; the second
    // click shows them again.
    rtty->fullViewButton()->click();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(main->isVisible()) << "the main window stays";
    rtty->fullViewButton()->click();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(status->isHidden());
}

// A save or print dialog left open stops the display, not the reception: the text that arrives
// meanwhile, more than the ring holds, is shown once the dialog is closed.
TEST_F(RttyWindowTest, ReceptionGoesOnWhileASaveOrPrintDialogIsOpen)
{
    TRTTYRXWin* rtty = openRtty(0);
    ASSERT_NE(rtty, nullptr);
    std::string text;
    // Eight lines A to H, together more items than the ring holds.
    for (char line = 'A'; line <= 'H'; ++line)
        text += std::string("LINE ") + line + " THE QUICK BROWN FOX\r\n";
    const std::vector<std::uint16_t> items = text::testgen::baudotItems(text, 7350.0 / 45);
    ASSERT_GT(items.size(), std::size_t(kRingSize)) << "more than the ring holds";
    const fs::path pdf = home() / "pane.pdf";
    bool paused = false;
    // The print dialog stands in for one left open. It notes whether the main tick is paused, then
    // feeds the ring in chunks of 40000 and ticks after each, so the ring never overflows although
    // the total does exceed it.
    rtty->setPrintDialog([&](QPrinter& p) {
        paused = station.modalPause > 0;
        for (std::size_t at = 0; at < items.size(); at += 40000) {
            station.ring.append(std::span(items).subspan(at, std::min<std::size_t>(40000, items.size() - at)));
            rtty->Timer1Timer(); // the timer runs on in the dialog's event loop
        }
        // Still inside the dialog: reception goes on but the pane is not updated.
        EXPECT_FALSE(rtty->pane()->toPlainText().contains("LINE A")) << "the display waits for the dialog";
        return printTo(pdf)(p);
    });
    rtty->PrintClick();
    EXPECT_TRUE(paused) << "the main tick pauses meanwhile";
    // One tick after the dialog closes shows all eight lines.
    rtty->Timer1Timer();
    for (char line = 'A'; line <= 'H'; ++line)
        EXPECT_TRUE(rtty->pane()->toPlainText().contains(QString("LINE %1 THE QUICK BROWN FOX").arg(line))) << line;
    EXPECT_EQ(readFile(pdf).substr(0, 4), "%PDF");
}

// The spectrum window shows where the signal's levels gather: at its "Mark" and "Space" ticks
// when the demodulator is tuned to the signal.
TEST_F(RttyWindowTest, TheSpectrumShowsTheTonesAtItsTicks)
{
    StationConfig c;
    c.setLastTransmissionType(3);
    c.setInterfaceType(InterfaceSoundCard);
    // The stored switch opens the spectrum window together with the RTTY window.
    c.setFlag(cfg::kRttySpectrumOpen, true);
    text::setCurrentRttyModeRow(c, 6);
    writeConfig(c);
    makeMain();
    settle();
    auto* rtty = qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    ASSERT_NE(rtty, nullptr);
    ASSERT_NE(rtty->spectrum(), nullptr);
    // Two messages. The first one, KA01, is stored while the twelve-line KB02 is still playing, so
    // the histogram is read during a live signal.
    std::string bulletin = kNavtex + "ZCZC KB02\r\n";
    for (int i = 0; i < 12; ++i)
        bulletin += "STORM WARNING, WIND SW 9, SEA STATE ROUGH.\r\n";
    const fs::path wav = home() / "long.wav";
    writeWave(wav, text::testgen::navtexAudio(bulletin + "NNNN\r\n"));
    QStringList stored;
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });
    dialogs->files = {QString::fromStdString(wav.string())};
    rtty->decodeWaveFile();
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 60000));
    ASSERT_TRUE(main->devices().wavePlaybackRunning()) << "the second message is still on the air";
    const auto& counts = station.histogram.counts;
    // Sums the 17 histogram bins from level-8 to level+8. The ticks must lie at least 8 away from
    // both ends of the counts.
    auto near = [&](int level) {
        int n = 0;
        for (int b = level - 8; b <= level + 8; ++b)
            n += counts[std::size_t(b)];
        return n;
    };
    // The false argument asks for the ticks of normal, not reversed, reception.
    const text::MarkSpaceLevels ticks = text::markSpaceLevels(false);
    EXPECT_EQ(rtty->spectrum()->scalePositions(), (std::pair{ticks.mark, ticks.space}));
    EXPECT_GT(near(ticks.mark), 500) << "half a second of items is counted";
    EXPECT_GT(near(ticks.space), 500);
    // Levels 0 to 2 are left out of the total. Of the rest, more than half must lie near the two
    // ticks.
    EXPECT_GT(near(ticks.mark) + near(ticks.space), std::accumulate(counts.begin() + 3, counts.end(), 0) / 2)
        << "most levels at the ticks, the rest on the way between";
    rtty->spectrum()->updateDisplay();
    const QImage& bars = rtty->spectrum()->display();
    // The fullest bin within 8 levels of Mark. Its column at the bottom of the display must be
    // painted, that is not black.
    const auto markPeak =
        std::max_element(counts.begin() + ticks.mark - 8, counts.begin() + ticks.mark + 9) - counts.begin();
    EXPECT_NE(bars.pixelColor(int(markPeak), bars.height() - 2), QColor(Qt::black))
        << "the bar at Mark, level " << markPeak;
    // Stops the playback that is still running, before the test ends.
    rtty->abortPlayback();
}

// The viewer shows what is stored while it is open, also while its print dialog is open; what
// it prints is the message shown when the dialog is confirmed.
TEST_F(RttyWindowTest, TheViewerFollowsTheStoreEvenDuringItsPrintDialog)
{
    {
        // Stored in its own block, so the store is closed before the window opens the same
        // database.
        text::MessageStore store(home() / "NAVTEX-Database");
        store.storeNavtex("KB02", station.stationTime() - 2, {"KB02", "STORM FORECAST", "NNNN"});
    }
    TRTTYRXWin* rtty = openRtty(6);
    ASSERT_NE(rtty, nullptr);
    rtty->OpenButtonClick();
    TRTTYText* viewer = TRTTYText::instance();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->view().size(), 1u);
    QStringList stored;
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });
    const fs::path pdf = home() / "message.pdf";
    // While the print dialog is open, the KA01 items are fed in and the window is ticked up to 50
    // times, until the message is stored.
    viewer->setPrintDialog([&](QPrinter& p) {
        station.ring.append(text::testgen::fecItems(kNavtex));
        for (int i = 0; i < 50 && stored.isEmpty(); ++i)
            rtty->Timer1Timer();
        return printTo(pdf)(p);
    });
    viewer->printMessage();
    EXPECT_EQ(stored, QStringList{"KA01"});
    // The list refreshes to two messages while the shown message stays KB02, and the PDF is
    // printed.
    EXPECT_EQ(viewer->view().size(), 2u) << "refreshed after the store";
    EXPECT_EQ(viewer->findChild<QListWidget*>("IDGrid")->count(), 2);
    EXPECT_EQ(viewer->current()->id, "KB02") << "the message shown stays shown";
    EXPECT_EQ(readFile(pdf).substr(0, 4), "%PDF");
}

// The window takes the RTTY volume position to the main window's slider and keeps what the user
// sets there; the spectrum window's ticks stand where the demodulator puts mark and space, and
// follow REV; a running scheduled event's row goes before the command line's.
TEST_F(RttyWindowTest, VolumeSpectrumScaleAndTheEventsRow)
{
    StationConfig c;
    c.setLastTransmissionType(3);
    c.setInterfaceType(InterfaceSoundCard);
    // A stored RTTY volume, which must reach the main window's slider.
    c.setI32(cfg::kRttyInputVolume, 12345);
    c.setFlag(cfg::kRttySpectrumOpen, true);
    writeConfig(c);
    RunningEvent event;
    event.subMode = 2;
    station.scheduledEvent = event;
    // The command line asks for row 5 with "S:5", but the running event's row 2 wins.
    makeMain({"S:5"});
    settle();
    auto* rtty = qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    ASSERT_NE(rtty, nullptr);
    EXPECT_EQ(rtty->currentRow(), 2);

    auto* slider = main->findChild<QSlider*>("Volumeregler");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 12345);
    // Moving the slider stores the new position at once.
    slider->setValue(40000);
    EXPECT_EQ(station.config.i32(cfg::kRttyInputVolume), 40000);

    ASSERT_NE(rtty->spectrum(), nullptr) << "the stored switch opens it";
    // Normal reception puts the ticks at levels 68 and 188; REV swaps them.
    EXPECT_EQ(rtty->spectrum()->scalePositions(), (std::pair{68, 188}));
    main->findChild<QToolButton*>("RevButton")->click();
    EXPECT_EQ(rtty->spectrum()->scalePositions(), (std::pair{188, 68})) << "reversed, mark is the upper tone";

    main->selectTransmissionType(0);
    settle();
    // After the window closes, slider moves no longer reach the stored volume.
    slider->setValue(1000);
    EXPECT_EQ(station.config.i32(cfg::kRttyInputVolume), 40000) << "the closed window no longer listens";
}

// Scrolled back, the pane holds still and collects what arrives; it returns to the bottom and
// shows it after 40 s without scrolling, on a click on the status panel, or when the window is
// hidden.
TEST_F(RttyWindowTest, ScrollBackHoldsThePaneUntilItEnds)
{
    TRTTYRXWin* rtty = openRtty(0);
    ASSERT_NE(rtty, nullptr);
    // Feeds text in chunks of 100000 items, ticking the window after each, so the ring is drained
    // between chunks.
    auto receive = [&](const std::string& text) {
        const auto items = text::testgen::baudotItems(text, 7350.0 / 45);
        for (std::size_t at = 0; at < items.size(); at += 100000) {
            station.ring.append(std::span(items).subspan(at, std::min<std::size_t>(100000, items.size() - at)));
            rtty->Timer1Timer();
        }
    };
    std::string lines;
    // Sixty lines, enough for the pane to need a scroll range, which the assertion below checks.
    for (int i = 0; i < 60; ++i)
        lines += "LINE " + std::to_string(i) + "\r\n";
    receive(lines);
    ASSERT_TRUE(rtty->pane()->toPlainText().contains("LINE 59"));
    QScrollBar* bar = rtty->pane()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    auto* panel3 = rtty->findChild<QLabel*>("Panel3");
    ASSERT_NE(panel3, nullptr);

    enum class End { Countdown, Click, Hide };
    for (End how : {End::Countdown, End::Click, End::Hide}) {
        const QString more = QString("MORE %1").arg(int(how));
        // Scrolling to the top and ticking once starts the scroll-back hold. The new line then
        // arrives, and ten more ticks stay within the hold.
        bar->setValue(0);
        rtty->Timer2Timer();
        receive(more.toStdString() + "\r\n");
        for (int i = 0; i < 10; ++i)
            rtty->Timer2Timer();
        EXPECT_FALSE(rtty->pane()->toPlainText().contains(more)) << "the pane holds still";
        EXPECT_TRUE(panel3->text().startsWith("SCROLL BACK (")) << panel3->text().toStdString();
        EXPECT_TRUE(panel3->text().endsWith(" sec. ) Click here to terminate."));
        switch (how) {
        case End::Countdown:
            // A full countdown of kTicks ticks ends the hold. The other two rounds end it by a
            // click on the panel and by hiding the window.
            for (int i = 0; i < text::ScrollBack::kTicks; ++i)
                rtty->Timer2Timer();
            break;
        case End::Click:
            QTest::mouseClick(panel3, Qt::LeftButton);
            break;
        case End::Hide:
            rtty->hide();
            rtty->show();
            break;
        }
        // However the hold ends, the collected line appears, the panel empties and the pane is
        // back at its bottom.
        EXPECT_TRUE(rtty->pane()->toPlainText().contains(more)) << int(how);
        EXPECT_TRUE(panel3->text().isEmpty()) << int(how);
        EXPECT_EQ(bar->value(), bar->maximum()) << int(how);
    }
}

// Adds a store filled with messages of several ages and kinds, and a sorted list of the ids the
// viewer shows.
class MessageViewerTest : public RttyWindowTest {
protected:
    // Messages of several types, transmitters and ages, and a SYNOP bulletin.
    void fillStore()
    {
        text::MessageStore store(home() / "NAVTEX-Database");
        // Ages are taken from the station's time: 0, 5, 2 and 10 back. The deletion tests below
        // treat these as days.
        const double today = station.stationTime();
        store.storeNavtex("KA01", today, {"KA01", "GALE WARNING", "NNNN"});
        store.storeNavtex("KB02", today - 5, {"KB02", "STORM FORECAST", "NNNN"});
        store.storeNavtex("LE03", today - 2, {"LE03", "FORECAST", "NNNN"});
        // A bulletin under the id "@SMR", holding a SYNOP report, which the viewer can decode.
        store.storeBulletin(
            "@SMR", today - 10,
            {"ZCZC SMR", "AAXX 09121",
             "10384 41598 70912 10123 21010 30123 40156 52015 60002 70260 83753 333 10145 80350=", "NNNN"});
    }
    std::vector<std::string> ids(const TRTTYText& v)
    {
        std::vector<std::string> out;
        for (const text::StoredMessage& m : v.view())
            out.push_back(m.id);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MessageViewerTest, SynopViewFiltersSaveAndPrint)
{
    fillStore();
    // A station list for NAVAREA 01 naming the transmitters K and L.
    std::ofstream(home() / "NAVTEX-Database" / "Navtexstations.txt") << "01 K Cullercoats\n01 L Rogaland\n";
    makeMain();
    TRTTYText* viewer = openViewerFromMenu();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(ids(*viewer), (std::vector<std::string>{"@SMR", "KA01", "KB02", "LE03"}));

    // The SYNOP bulletin opens decoded.
    viewer->setSort(TRTTYText::Sort::Id);
    // '@' comes before the letters in ASCII, so after sorting by id the bulletin is entry 0.
    viewer->select(0);
    ASSERT_EQ(viewer->current()->id, "@SMR");
    EXPECT_TRUE(viewer->synopView());
    EXPECT_EQ(viewer->findChild<QToolButton*>("Synopbutton")->text(), "View source");
    const QString decoded = viewer->findChild<QPlainTextEdit*>("SynopText")->toPlainText();
    EXPECT_TRUE(decoded.contains("Station:          10384")) << decoded.toStdString();
    EXPECT_TRUE(decoded.contains("Temperature:      12.3 °C, dew point: -1.0 °C"));

    // Saving writes what is shown; printing gives a PDF.
    const fs::path saved = home() / "synop.txt", pdf = home() / "synop.pdf";
    dialogs->files = {QString::fromStdString(saved.string())};
    // Save writes the decoded view, which is shown at that moment.
    viewer->saveMessage();
    viewer->waitForSave();
    EXPECT_NE(readFile(saved).find("Station:          10384"), std::string::npos);
    viewer->setPrintDialog(printTo(pdf));
    viewer->printMessage();
    EXPECT_EQ(readFile(pdf).substr(0, 4), "%PDF");
    viewer->toggleView();
    EXPECT_FALSE(viewer->synopView());
    EXPECT_EQ(viewer->findChild<QToolButton*>("Synopbutton")->text(), "View SYNOP");
    // A double click in the source view opens a box with the decoded report.
    QTest::mouseDClick(viewer->findChild<QPlainTextEdit*>("MessageText")->viewport(), Qt::LeftButton);
    ASSERT_FALSE(dialogs->asked.isEmpty());
    EXPECT_TRUE(dialogs->asked.back().contains("Station:          10384")) << "a double click decodes into a box";

    // Type, area and station narrow the list; "@" disables the station choice.
    struct Step {
        const char* what;
        int type, station;
        std::vector<std::string> expected;
    };
    auto* stationSelect = viewer->findChild<QComboBox*>("Stationselect");
    // Station index 11 is transmitter K, as the combo's texts below show. Type 5 narrows to KB02;
    // type 2, RTTY, disables the station choice.
    for (const Step& s :
         {Step{"all NAVTEX", 1, 0, {"KA01", "KB02", "LE03"}}, Step{"NAVTEX of K", 1, 11, {"KA01", "KB02"}},
          Step{"warnings B of K", 5, 11, {"KB02"}}, Step{"RTTY", 2, 0, {"@SMR"}}}) {
        viewer->chooseType(s.type);
        // Stations are chosen only while the combo is enabled, so the RTTY step leaves it alone.
        if (stationSelect->isEnabled())
            viewer->chooseStation(s.station);
        EXPECT_EQ(ids(*viewer), s.expected) << s.what;
    }
    EXPECT_FALSE(stationSelect->isEnabled());
    viewer->chooseType(0);
    viewer->chooseStation(0);

    // The NAVAREA names the transmitters of the station list and of the message shown.
    viewer->setSort(TRTTYText::Sort::Id);
    // Index 1 after sorting by id is KA01. Its transmitter K has no name until an area is chosen.
    viewer->select(1);
    ASSERT_EQ(viewer->current()->id, "KA01");
    auto* stationName = viewer->findChild<QLineEdit*>("StationName");
    EXPECT_EQ(stationName->text(), "not known");
    // Area 1 takes its names from the station list. Area 2 has no entries, so K shows an empty
    // name.
    viewer->chooseArea(1);
    EXPECT_EQ(stationSelect->itemText(11), "K - Cullercoats");
    EXPECT_EQ(stationSelect->itemText(12), "L - Rogaland");
    EXPECT_EQ(stationName->text(), "Cullercoats");
    viewer->chooseArea(2);
    EXPECT_EQ(stationSelect->itemText(11), "K - ") << "an area without entries lists empty names";
    EXPECT_EQ(stationName->text(), "");

    // A colour per age since first reception.
    viewer->setSort(TRTTYText::Sort::Id);
    viewer->select(1);
    // KA01, received today, is shown in maroon.
    EXPECT_TRUE(viewer->findChild<QPlainTextEdit*>("MessageText")->styleSheet().contains("maroon"));
}

TEST_F(MessageViewerTest, DeleteWindowRemovesMessagesOlderThanTheChosenDays)
{
    fillStore();
    makeMain();
    TRTTYText* viewer = openViewerFromMenu();
    ASSERT_NE(viewer, nullptr);
    QStringList typesSeen;
    // The scripted delete window records its type list, picks 3 days and confirms.
    viewer->setDeleteDialog([&](TDeletewindow& w) {
        auto* types = w.findChild<QComboBox*>("NavTypedelselect");
        for (int i = 0; i < types->count(); ++i)
            typesSeen << types->itemText(i);
        w.findChild<QComboBox*>("Daysselect")->setCurrentText("3");
        return true;
    });
    // The scripted No to the confirmation keeps all four messages.
    dialogs->answers = {false};
    viewer->deleteGroups();
    EXPECT_EQ(viewer->view().size(), 4u) << "No keeps every message";
    EXPECT_TRUE(dialogs->asked.contains("Really delete the selected messages?"));
    EXPECT_EQ(typesSeen.value(1), "^ - all NAVTEX msgs");
    dialogs->answers = {true};
    // Older than 3 days are KB02 (5) and @SMR (10); KA01 (0) and LE03 (2) remain.
    viewer->deleteGroups();
    EXPECT_EQ(ids(*viewer), (std::vector<std::string>{"KA01", "LE03"}));

    // One message: twice asked when it is young.
    viewer->setSort(TRTTYText::Sort::Id);
    // KA01 is index 0 of the two that remain.
    viewer->select(0);
    dialogs->asked.clear();
    // Two Yes answers: one for the deletion and one for the warning that KA01, at age 0, is
    // younger than 4 days.
    dialogs->answers = {true, true};
    viewer->deleteMessage();
    EXPECT_EQ(dialogs->asked,
              (QStringList{"Delete Message KA01?", "Warning: Message is younger than 4 days. Really delete it?"}));
    EXPECT_EQ(dialogs->formOf("Delete Message KA01?"), (ScriptedDialogs::Form{Answers::YesNo, QuestionIcon::Question}));
    EXPECT_EQ(dialogs->formOf("Warning: Message is younger than 4 days. Really delete it?"),
              (ScriptedDialogs::Form{Answers::YesNo, QuestionIcon::Warning}));
    EXPECT_EQ(ids(*viewer), (std::vector<std::string>{"LE03"}));
}

// A store that refuses writes (another program holds its lock) loses nothing unnoticed: a received
// message stays in the pane and the log says it was not stored; an import warns, and can be
// repeated once the store is free. An import that is no text says so.
TEST_F(MessageViewerTest, MessagesTheStoreRefusesAreReported)
{
    const fs::path wav = home() / "navtex.wav";
    writeWave(wav, text::testgen::navtexAudio(kNavtex));
    const fs::path in = home() / "in.txt";
    std::ofstream(in, std::ios::binary) << "ZCZC KB02\r\nSTORM FORECAST\r\nNNNN\r\n";
    TRTTYRXWin* rtty = openRtty(6);
    ASSERT_NE(rtty, nullptr);
    // The message table file exists once the window has opened its store.
    const fs::path file = home() / "NAVTEX-Database" / "NAVTEX.dbf";
    ASSERT_TRUE(fs::exists(file));
    const std::string lost = "1 message(s) could not be stored in the message store " + file.string();
    const QString importCaption = "Decode/ add messages from Textfile";
    TRTTYText* viewer = nullptr;
    {
        // A second handle with an open transaction holds the table for the whole block. Storing
        // from reception and importing from the viewer both fail while it is held.
        storage::TableDatabase other(file, false);
        storage::Transaction writer(other);
        dialogs->files = {QString::fromStdString(wav.string())};
        main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
        // Reception logs the unstored message with a "+++" prefix; on timeout the log lines are
        // printed.
        ASSERT_TRUE(waitUntil([&] { return log->contains("+++" + lost); }, 60000)) << loggedLines();
        EXPECT_TRUE(rtty->pane()->toPlainText().contains("GALE WARNING GERMAN BIGHT"));

        viewer = openViewerFromMenu();
        ASSERT_NE(viewer, nullptr);
        dialogs->asked.clear();
        dialogs->files = {QString::fromStdString(in.string())};
        viewer->findChild<QToolButton*>("SpeedButton2")->click();
        // The import asks its caption first, then reports the lost message. Nothing has been
        // stored.
        EXPECT_EQ(dialogs->asked, (QStringList{importCaption, QString::fromStdString(lost)}));
        EXPECT_TRUE(ids(*viewer).empty());
    }
    // The block's end released the table, so the same import now stores KB02.
    dialogs->asked.clear();
    dialogs->files = {QString::fromStdString(in.string())};
    viewer->findChild<QToolButton*>("SpeedButton2")->click();
    EXPECT_EQ(dialogs->asked, QStringList{importCaption});
    EXPECT_EQ(ids(*viewer), std::vector<std::string>{"KB02"});

    // A file of another encoding is named as such, not as one in use that a retry would cure.
    const fs::path wide = home() / "utf16.txt";
    // A UTF-16 little-endian byte order mark followed by each ASCII byte and a zero byte. The zero
    // bytes make the import report the file as not plain text.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("ZCZC KC03\r\nGALE\r\nNNNN\r\n"))
        utf16 += std::string{c, '\0'};
    std::ofstream(wide, std::ios::binary) << utf16;
    dialogs->asked.clear();
    dialogs->files = {QString::fromStdString(wide.string())};
    viewer->findChild<QToolButton*>("SpeedButton2")->click();
    EXPECT_EQ(dialogs->asked,
              (QStringList{importCaption, QString::fromStdString(
                                              wide.string() + " is no plain text (it holds NUL bytes, as UTF-16 does): "
                                                              "nothing imported")}));
    EXPECT_EQ(ids(*viewer), std::vector<std::string>{"KB02"});
}

} // namespace
} // namespace tellur::ui::test
