/*
 * Drives the FAX receive window as a user would: its controls, menus and tool window, the spectrum
 * window, and the path from a wave file through the receiver to a saved picture. openFax writes a
 * FAX configuration with autosave and a received-pictures folder, lets prepare adjust it, then
 * starts the main window and returns its receive window. The decoding tests write generated fax
 * audio and start playback from the menu or with decodeWaveFile. They poll with waitUntil until
 * pictureSaved fires or playback ends, and answer questions with scripted dialog answers queued
 * beforehand.
 */
#include "fax_wave.h"
#include "ui_fixture.h"

#include "fax/fax_receiver.h"
#include "fax/ui/fax_rx_win.h"
#include "fax/ui/fax_tools.h"
#include "signal/ui/spectrum_win.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tellur::ui::test {
namespace {

class FaxWindowTest : public StationFixture {
protected:
    // Without the installed receive windows, receiveWindow() would not hold a TFAXRXWin and
    // openFax would return null.
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    // The configuration is taken by value and these fixed settings go on top of it. prepare runs
    // after them, so an override can still change any of them before the configuration is written.
    TFAXRXWin* openFax(StationConfig c = StationConfig{})
    {
        c.setU8(cfg::kLastTransmissionType, 2);
        c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
        c.setFlag(cfg::kFaxAutoSave, true);
        c.setFolder(StationFolder::FaxLastReceived, "./FAX-Lastreceived/");
        // The @ becomes the mode name, as the decode test's file name starting with HF-Fax_ shows.
        c.setStr(6228, 30, "@_yyyymmdd_hhnn"); // FAX file name format
        prepare(c);
        writeConfig(c);
        makeMain();
        settle();
        return qobject_cast<TFAXRXWin*>(main->receiveWindow());
    }
    // Hook for derived fixtures; by default it does nothing.
    virtual void prepare(StationConfig&) {}
};

// A null text or hint skips that check; the widget is looked up in every row.
struct Row {
    const char* name;
    const char* text;
    const char* hint;
};

TEST_F(FaxWindowTest, ControlsCarryTheirNamesCaptionsAndHints)
{
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    const Row rows[] = {
        {"FAX_Transmission_Mode", nullptr, "Select FAX-mode"},
        {"zoom", nullptr, "Select Zoom factor"},
        {"ZoomLabel", "Zoom:", nullptr},
        {"SpectrumButton", nullptr, "Toggle spectrum display "},
        {"Toolbutton", nullptr, "Fax-Tools"},
        {"OpenButton", nullptr, "Load a picture"},
        {"SaveButton", nullptr, nullptr},
        {"LPMDisp", "120", nullptr},
        {"IOCDisp", "576", nullptr},
        {"IOCSpin", nullptr, nullptr},
        {"SpinButton1", nullptr, nullptr},
        {"ModeDisp", " waiting", nullptr},
        {"Panel3", "", nullptr},
        {"Image", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* w = fax->findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr);
        if (r.hint) {
            EXPECT_EQ(w->toolTip(), r.hint);
        }
        if (r.text) {
            // The text is compared only when the widget is a QLabel; other kinds of widget pass
            // this check silently.
            if (auto* l = qobject_cast<QLabel*>(w)) {
                EXPECT_EQ(l->text(), r.text);
            }
        }
    }
    // The receive buttons sit in the main window's tool area.
    const Row buttons[] = {
        {"StartButton", nullptr, "Receive continuously"},
        {"AutoButton", nullptr, "Automatic Picture Reception"},
        {"StopButton", nullptr, "Disable reception"},
    };
    // The tool area must exist, although the buttons are searched for anywhere below the main
    // window.
    ASSERT_NE(main->findChild<QWidget*>("ChildMousePalette"), nullptr);
    for (const auto& r : buttons) {
        SCOPED_TRACE(r.name);
        auto* b = main->findChild<QAbstractButton*>(r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), r.hint);
    }
    EXPECT_TRUE(main->findChild<QAbstractButton*>("AutoButton")->isChecked()) << "automatic reception at start";

    QStringList zooms;
    auto* zoom = fax->findChild<QComboBox*>("zoom");
    for (int i = 0; i < zoom->count(); ++i)
        zooms << zoom->itemText(i);
    // Eighteen steps, from "100%" down to "1 : 6".
    EXPECT_EQ(zooms.size(), 18);
    EXPECT_EQ(zooms.front(), "100%");
    EXPECT_EQ(zooms.back(), "1 : 6");

    auto* faxMenu = fax->findChild<QMenu*>("FAX1");
    ASSERT_NE(faxMenu, nullptr);
    EXPECT_EQ(faxMenu->title(), "F&AX");
    QStringList lpm;
    for (QAction* a : fax->findChild<QMenu*>("LPM1")->actions())
        lpm << a->text();
    // Each entry carries an accelerator digit 0 to 5 before its LPM value.
    EXPECT_EQ(lpm, QStringList({"&0 60", "&1 90", "&2 120", "&3 180", "&4 240", "&5 360"}));
    const auto types = fax->findChild<QMenu*>("Type1")->actions();
    ASSERT_EQ(types.size(), 16);
    EXPECT_EQ(types[0]->text(), "&0 HF-Fax");
    // Past row 9 the accelerators go on in letters, so row 11 carries "&b".
    EXPECT_EQ(types[11]->text(), "&b H288_120");
    EXPECT_FALSE(types[12]->isEnabled()) << "a blank row cannot be chosen";
    for (const char* name : {"Run1", "Auto1", "Stop1", "Spectrum1"})
        EXPECT_NE(fax->findChild<QAction*>(name), nullptr) << name;

    TFAXToolWin* tools = fax->tools();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->windowTitle(), "FAX-Tools");
    const Row toolRows[] = {
        {"TimestampButton", nullptr, "date/time stamp received pictures"},
        {"AutolpmButton", nullptr, "Automatic LPM recognition"},
        {"Autoprintbutton", nullptr, "print received pictures automatically"},
        {"Autosavebutton", nullptr, "save received pictures automatically"},
        {"Squelchthreshold", nullptr, "APT squelch threshold"},
        {"Slantbutton", nullptr, "Slant correction"},
        {"SpeedButton6", nullptr, "clear RX window"},
        {"Squelchval", nullptr, nullptr},
    };
    for (const auto& r : toolRows) {
        SCOPED_TRACE(r.name);
        auto* w = tools->findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr);
        if (r.hint) {
            EXPECT_EQ(w->toolTip(), r.hint);
        }
    }
    EXPECT_EQ(tools->findChild<QSlider*>("Squelchthreshold")->maximum(), 50);
}

TEST_F(FaxWindowTest, DrumSpeedSpinStepsCyclically)
{
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    auto* lpm = fax->findChild<QLabel*>("LPMDisp");
    // Starts at the top of the 60…360 list so that Up has to wrap around to 60 and Down wraps back
    // to 360.
    fax->receiver().setLpm(360, true);
    fax->SpinButton1UpClick();
    EXPECT_EQ(lpm->text(), "60");
    fax->SpinButton1DownClick();
    EXPECT_EQ(lpm->text(), "360");
}

TEST_F(FaxWindowTest, CommandLineRowAndZoomList)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 2);
    writeConfig(c);
    // The command-line argument "S:3" picks row 3; the configuration sets only the transmission
    // type.
    makeMain({"S:3"});
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(main->receiveWindow());
    ASSERT_NE(fax, nullptr);
    EXPECT_EQ(fax->currentRow(), 3);
    fax->zoomChange(9);
    EXPECT_FLOAT_EQ(fax->zoom(), 2.0f);
    // At a factor of 2 the shown width is half the picture width, rounded up; for example a
    // 1001-pixel line shows as 501.
    EXPECT_EQ(fax->image()->width(), (fax->receiver().picture().width() + 1) / 2);
    // Zoom index 0 fits the picture to the window, which swaps the zoom list for the Zoom window.
    fax->zoomChange(0);
    EXPECT_NE(fax->findChild<QWidget*>("TZoomwindow"), nullptr) << "fit mode offers the Zoom window";
    EXPECT_FALSE(fax->findChild<QComboBox*>("zoom")->isVisible());
}

TEST_F(FaxWindowTest, SpectrumOpensWithItsUpdateThreadAndClosesCleanly)
{
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    auto* button = fax->findChild<QAbstractButton*>("SpectrumButton");
    // Brings the spectrum window to a known closed state, whatever the start-up configuration did.
    if (fax->spectrum())
        button->click(); // opened at the start as the configuration asked
    ASSERT_EQ(fax->spectrum(), nullptr);
    // The configuration flag follows every open and close, so the next start reopens the spectrum
    // window only if it was left open.
    EXPECT_FALSE(station.config.flag(cfg::kFaxSpectrumOpen));
    button->click();
    ASSERT_NE(fax->spectrum(), nullptr);
    EXPECT_TRUE(station.config.flag(cfg::kFaxSpectrumOpen));
    EXPECT_EQ(fax->spectrum()->windowTitle(), "Spectrum");
    // Gives the spectrum window's update thread time to run before the window closes.
    QTest::qWait(400); // a few updates from its thread
    button->click();
    EXPECT_EQ(fax->spectrum(), nullptr);
    EXPECT_FALSE(station.config.flag(cfg::kFaxSpectrumOpen));
}

// A stored position with a 0 coordinate (the default 514, 0 among them) is applied.
TEST_F(FaxWindowTest, SpectrumTakesItsStoredPositionZeroCoordinatesIncluded)
{
    struct Case {
        int left, top;
    };
    // Each case builds a new spectrum window that takes its position from the configuration when
    // it is constructed, including coordinates of 0.
    for (const auto c : {Case{514, 0}, Case{0, 37}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        station.config.setI32(cfg::kSpectrumWindowLeft, c.left);
        station.config.setI32(cfg::kSpectrumWindowTop, c.top);
        auto* spectrum = new TSpectrum(station, TSpectrum::Kind::FaxHistogram, false, true);
        EXPECT_EQ(spectrum->pos(), QPoint(c.left, c.top));
        delete spectrum;
    }
}

// The typical road: FAX chosen, a recording decoded from a wave file, the chart saved under the
// templated name when its stop tone ends it.
TEST_F(FaxWindowTest, DecodesAWaveFileAndSavesThePictureUnderItsTemplatedName)
{
    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "chart.wav";
    writeWave(wav, hfFaxAudio(40));
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    QStringList saved;
    // Records each saved file name the window reports.
    QObject::connect(fax, &TFAXRXWin::pictureSaved, [&](const QString& f) { saved << f; });

    dialogs->files = {QString::fromStdString(wav.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    // Playback starts as soon as the menu action runs and shows the playback panel.
    EXPECT_TRUE(fax->playbackRunning());
    EXPECT_TRUE(main->findChild<QWidget*>("WavePlaybackPanel")->isVisibleTo(main.get()));

    // The window keeps ticking while the file plays: the picture grows over many ticks.
    std::set<int> lineCounts;
    QElapsedTimer clock;
    clock.start();
    qint64 lastPrint = -1000;
    // waitUntil calls this repeatedly and stops once a picture has been saved. Each call records
    // the current line count, and many distinct counts show that the picture grew over time rather
    // than appearing at once. The trace prints only when TELLUR_TRACE is set, at most once a
    // second.
    auto probe = [&] {
        lineCounts.insert(fax->receiver().lineCount());
        if (clock.elapsed() - lastPrint > 1000 && qEnvironmentVariableIsSet("TELLUR_TRACE")) {
            lastPrint = clock.elapsed();
            std::printf("t=%lld state=%d lines=%d playing=%d\n", lastPrint, int(fax->receiver().state()),
                        fax->receiver().lineCount(), int(fax->playbackRunning()));
        }
        return !saved.isEmpty();
    };
    ASSERT_TRUE(waitUntil(probe, 120000));
    Q_UNUSED(lastPrint);
    EXPECT_GT(lineCounts.size(), 5u);
    auto* panel = main->findChild<QWidget*>("WavePlaybackPanel");
    // The panel goes away only after playback has ended, which comes after the save.
    EXPECT_TRUE(waitUntil([&] { return !fax->playbackRunning() && !panel->isVisibleTo(main.get()); }, 30000))
        << "the panel goes when the file has been played";

    const QFileInfo file(saved.front());
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.fileName().startsWith("HF-Fax_20260314_1100")) << file.fileName().toStdString();
    EXPECT_EQ(file.dir().dirName(), "HF-Fax");
    // The relative "./FAX-Lastreceived/" folder is resolved against the station's directory.
    EXPECT_EQ(file.dir().absolutePath(), QDir(dir.path()).absoluteFilePath("FAX-Lastreceived/HF-Fax"))
        << "below the station folder";
    EXPECT_TRUE(log->contains("begin FAX reception"));

    // A configuration OK leaves the chart in the same window, which receives with the new
    // settings; an edited row is selected anew.
    const auto& chart = fax->receiver().picture();
    // Copies the chart's pixels. The any_of check below makes sure the chart is not uniform, so
    // the later equality shows the chart really stayed.
    const std::vector<std::uint8_t> shown(chart.pixels(),
                                          chart.pixels() + std::size_t(chart.width()) * std::size_t(chart.height()));
    ASSERT_TRUE(std::any_of(shown.begin(), shown.end(), [&](std::uint8_t v) { return v != shown.front(); }));
    // With no edit callback, the configuration dialog is simply accepted unchanged.
    main->openConfigurationDialog();
    ASSERT_EQ(main->receiveWindow(), fax) << "the same window";
    EXPECT_FALSE(log->contains("end FAX reception"));
    const auto& after = fax->receiver().picture();
    EXPECT_TRUE(after.width() == chart.width() && after.height() == chart.height() &&
                std::equal(shown.begin(), shown.end(), after.pixels()))
        << "the chart stays";
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeFaxFm) << "receiving again";
    // The edit sets the current FAX row's LPM to 90 inside the dialog; after OK the receiver must
    // run at 90.
    dialogs->edit = [](StationConfig& c) {
        auto row = fax::readFaxModeRow(c, fax::currentFaxModeRow(c));
        row.lpm = 90;
        fax::writeFaxModeRow(c, fax::currentFaxModeRow(c), row);
    };
    main->openConfigurationDialog();
    ASSERT_EQ(main->receiveWindow(), fax);
    EXPECT_EQ(fax->receiver().lpm(), 90);
}

// With enhanced reception the status panel shows what the receiver found, and the measured
// rate error can be stored as the data rate, as the slant correction stores its own.
TEST_F(FaxWindowTest, EnhancedReceptionShowsItsFindingsAndStoresTheMeasuredRate)
{
    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "chart.wav";
    writeWave(wav, hfFaxAudio(40));
    StationConfig c;
    c.setU8(cfg::kEnhancedReception, 1);
    TFAXRXWin* fax = openFax(c);
    ASSERT_NE(fax, nullptr);
    auto* found = fax->findChild<QLabel*>("FoundDisp");
    auto* store = fax->findChild<QPushButton*>("StoreRateButton");
    ASSERT_NE(found, nullptr);
    ASSERT_NE(store, nullptr);
    // The label stays hidden until the receiver has found something.
    EXPECT_FALSE(found->isVisibleTo(fax));
    QStringList saved;
    QObject::connect(fax, &TFAXRXWin::pictureSaved, [&](const QString& f) { saved << f; });
    dialogs->files = {QString::fromStdString(wav.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 120000));
    EXPECT_TRUE(found->isVisibleTo(fax));
    EXPECT_TRUE(found->text().startsWith("start: alternating 300 Hz, phase: ")) << found->text().toStdString();
    // The store button appears only when the phasing signal gave a rate measurement.
    ASSERT_TRUE(store->isVisibleTo(fax)) << "the phasing measured the rate";
    // Clears the earlier questions so the last entry is the one asked by Store.
    dialogs->asked.clear();
    store->click();
    ASSERT_FALSE(dialogs->asked.isEmpty());
    EXPECT_TRUE(dialogs->asked.back().startsWith("Data rate will be set to ")) << dialogs->asked.back().toStdString();
}

// A picture started by hand has no stop tone to end it: the end of the file ends it as Stop
// would, and the question offers Yes to Enter.
TEST_F(FaxWindowTest, EndOfTheFileEndsAPictureStartedByHandAsStopWould)
{
    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "cut.wav";
    std::vector<std::int16_t> audio = hfFaxAudio(400);
    // Thirty seconds at 11025 samples a second; the recording stops before the picture's stop
    // tone.
    audio.resize(30 * 11025); // ends inside the picture
    writeWave(wav, audio);
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    QStringList saved;
    QObject::connect(fax, &TFAXRXWin::pictureSaved, [&](const QString& f) { saved << f; });
    // Reception is started by hand, without a start tone from the recording.
    fax->StartButtonClick();
    dialogs->answers = {true}; // "Save received picture?"
    dialogs->files = {QString::fromStdString(wav.string())};
    fax->decodeWaveFile();
    ASSERT_TRUE(waitUntil([&] { return !fax->playbackRunning(); }, 120000));
    EXPECT_TRUE(waitUntil([&] { return fax->receiver().state() == tellur::fax::ReceptionState::Waiting; }, 10000))
        << fax->receiver().lineCount() << " lines";
    // keptByDefault lists the questions whose default answer keeps the picture, so Enter would
    // answer Yes.
    EXPECT_EQ(dialogs->keptByDefault, QStringList{"Save received picture?"});
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 10000));
    // The window's status names what the file gave once its picture is saved.
    const auto* status = fax->findChild<QLabel*>("RecordingStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(waitUntil([&] { return status->text().startsWith("1 picture"); }, 10000));
    EXPECT_EQ(status->text(), "1 picture saved: " + QFileInfo(saved.front()).fileName());
    // The tooltip gives the full path in the platform's separators.
    EXPECT_EQ(status->toolTip(), QDir::toNativeSeparators(saved.front()));
}

// The real box: Enter keeps the picture, Escape does not.
TEST_F(FaxWindowTest, SaveQuestionKeepsThePictureOnEnter)
{
    struct Case {
        Qt::Key key;
        bool yes;
    };
    for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
        SCOPED_TRACE(c.key);
        bool yesIsDefault = false;
        // keepQuestion shows a real modal box and waits, so this timer fires inside the box's
        // event loop. It checks every 20 ms for the active box and stops once it has found one. It
        // notes whether Yes is the default button, then sends the key.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answer.stop();
                yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
                QTest::keyClick(box, c.key);
            }
        });
        answer.start(20);
        StationDialogs real;
        // Return gives true and Escape gives false; in both cases Yes must be the default button.
        EXPECT_EQ(real.keepQuestion(nullptr, "Confirm", "Save received picture?"), c.yes);
        EXPECT_TRUE(yesIsDefault);
    }
}

TEST_F(FaxWindowTest, EveryRecordingTypeIsOfferedAndPlayed)
{
    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "stereo.wav";
    // 2000 silent samples in stereo at 22050 Hz, a format different from the generated fax audio.
    writeWave(wav, std::vector<std::int16_t>(2000, 0), 22050, 2);
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    dialogs->files = {QString::fromStdString(wav.string())};
    fax->decodeWaveFile();
    EXPECT_EQ(dialogs->filters.last(), "Sound files (*.wav *.flac *.ogg);;All files (*)");
    EXPECT_TRUE(waitUntil([&] { return !fax->playbackRunning(); }, 10000));
    EXPECT_TRUE(
        waitUntil([&] { return !main->findChild<QWidget*>("WavePlaybackPanel")->isVisibleTo(main.get()); }, 10000));
    // Only the file dialog's title is recorded: the recording played without any further question.
    EXPECT_EQ(dialogs->asked, QStringList{"Open wave file for playback"}) << "played without a word";
}

TEST_F(FaxWindowTest, ClosingDuringReceptionSavesConfigurationPictureAndStopsThreads)
{
    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "long.wav";
    // The 400-line recording keeps playing long after 30 lines, so the window closes in the middle
    // of reception.
    writeWave(wav, hfFaxAudio(400));
    TFAXRXWin* fax = openFax();
    ASSERT_NE(fax, nullptr);
    QPointer<TFAXRXWin> guard(fax);
    dialogs->files = {QString::fromStdString(wav.string())};
    fax->decodeWaveFile();
    ASSERT_TRUE(fax->playbackRunning());
    ASSERT_TRUE(waitUntil([&] { return fax->receiver().lineCount() > 30; }, 120000));
    ASSERT_TRUE(fax->playbackRunning()) << "the file is long enough to still be playing";

    if (qEnvironmentVariableIsSet("TELLUR_TRACE"))
        std::printf("close: state=%d lines=%d\n", int(fax->receiver().state()), fax->receiver().lineCount());
    // Answers Yes to the save question that closing during reception asks.
    dialogs->answers = {true}; // "Save received picture?"
    EXPECT_TRUE(main->close());
    // The QPointer turns null once the receive window has been destroyed.
    EXPECT_TRUE(guard.isNull()) << "the receive window is gone";
    EXPECT_TRUE(dialogs->asked.contains("Save received picture?"));
    EXPECT_TRUE(std::filesystem::exists(station.configFile("tellur32")));
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(dir.path().toStdString()) / "FAX-Lastreceived" / "HF-Fax"));
    EXPECT_TRUE(log->contains("end FAX reception"));
    // Once reception has ended, the station shows no operating mode (-1).
    EXPECT_EQ(station.flags.currentOperatingMode.load(), -1);
}

} // namespace
} // namespace tellur::ui::test
