#include "session_log.h"
#include "sstv_wave.h"
#include "ui_fixture.h"

#include "app/cli_run.h"
#include "fax_wave.h"

#include "core/schedule.h"
#include "signal/resampler.h"
#include "signal/wave_source.h"
#include "sim/outside_signals.h"

#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/openpics_win.h"
#include "sstv/ui/sstv_rx_win.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

class SstvWindowTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    static StationConfig sstvConfig()
    {
        StationConfig c;
        c.setU8(cfg::kLastTransmissionType, 1);
        c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
        c.setFlag(cfg::kSstvCatalogOpen, true);
        return c;
    }

    TSSTVRXWin* openSstv()
    {
        makeMain();
        settle();
        return qobject_cast<TSSTVRXWin*>(main->receiveWindow());
    }

    void restart()
    {
        main->close();
        main.reset();
    }

    fs::path folder() const { return fs::path(dir.path().toStdString()); }

    // Plays the wave into the window; the files stored until the playback has ended.
    QStringList decodeInWindow(TSSTVRXWin* win, const fs::path& wav)
    {
        QStringList stored;
        const auto c = QObject::connect(win, &TSSTVRXWin::pictureStoredAs, [&](const QString& f) { stored << f; });
        dialogs->files = {QString::fromStdString(wav.string())};
        main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
        EXPECT_TRUE(win->playbackRunning());
        EXPECT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 120000));
        EXPECT_TRUE(waitUntil([&] { return !win->playbackRunning(); }, 60000));
        QObject::disconnect(c);
        return stored;
    }
};

// Editor windows as the catalog sees them: what was opened, and one current picture.
struct FakeEditors : SstvEditors {
    QList<EditorPictureRequest> opened;
    QList<QSize> resized;
    QStringList savedFiles;
    std::optional<Current> picture;
    QList<QWidget*> shown;
    void open(const EditorPictureRequest& r) override { opened << r; }
    std::optional<Current> current() const override { return picture; }
    void saved(const QString& file) override { savedFiles << file; }
    QList<QWidget*> windows() const override { return shown; }
    void resizeAll(int w, int h) override { resized << QSize(w, h); }
};

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RgbPictureProbe {
    storage::RgbPicture picture;
    bool loaded;
    explicit RgbPictureProbe(const fs::path& file) : loaded(picture.load(file)) {}
    int whiteIn(int left, int top, int width, int height) const
    {
        int n = 0;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                n += picture.getPixel(x, y) == 0xFFFFFFu;
        return n;
    }
};

TEST_F(SstvWindowTest, ControlsCarryTheirNamesHintsAndMenus)
{
    writeConfig(sstvConfig());
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), "SSTV-RX Window");
    EXPECT_TRUE(log->contains("begin SSTV reception"));
    struct Row {
        const char* name;
        const char* hint;
    };
    const Row rows[] = {
        {"SSTV_Transmission_Mode", "Select SSTV transmit mode"},
        {"QRMButton", "QRM mode"},
        {"StartButton", "Force picture start"},
        {"ResetButton", "Stop picture"},
        {"Shiftrightbutton", "Shift picture left"},
        {"Shiftleftbutton", "Shift picture right"},
        {"Autorxtotxbutton", "Set TX mode to follow RX mode automatically"},
        {"Clicktosetsynclines", "Double-click to set the number of missing syncs that will stop the picture"},
        {"SpectrumButton", "Toggle spectrum display "},
        {"Scopebutton", "Toggle scope display "},
        {"CatalogButton", "Toggle catalog display "},
        {"Toolbutton", "SSTV-Tools"},
        {"Failbar", nullptr},
        {"ModeDisp", nullptr},
        {"ResolutionDisp", nullptr},
        {"PaintBox1", nullptr},
        {"Slantbutton", "Slant correction"},
        {"CaptionButton0", nullptr},
        {"CaptionButton1", nullptr},
        {"CaptionButton2", nullptr},
        {"FileSaveButton", "Save picture"},
        {"Stackpicturesbutton", nullptr},
        {"LoadClipboardButton", "Load picture from Clipboard"},
        {"Autoopenfromclipboardbutton", "Open pictures from Clipboard automatically"},
        {"Sizetofitbutton", "Stretch or crop pictures to match transmit aspect ratio"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto* w = win->findChild<QWidget*>(r.name);
        if (!w)
            w = win->catalogWindow()->findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr);
        if (r.hint) {
            EXPECT_EQ(w->toolTip(), r.hint);
        }
    }
    EXPECT_EQ(win->findChild<QLabel*>("ModeDisp")->text(), " no signal");
    EXPECT_EQ(win->findChild<QProgressBar*>("Failbar")->maximum(), 15);
    EXPECT_TRUE(win->findChild<QLabel*>("ResolutionDisp")->text().startsWith(' '));
    // QRM mode off: the forced start and stop are not available.
    EXPECT_FALSE(win->findChild<QAbstractButton*>("StartButton")->isEnabled());
    win->findChild<QAbstractButton*>("QRMButton")->click();
    EXPECT_TRUE(win->findChild<QAbstractButton*>("StartButton")->isEnabled());
    EXPECT_TRUE(station.config.flag(cfg::kSstvQrmMode));

    // The transmit-mode list and menu hold the 25 rows; the menu selects by its hot key.
    auto* combo = win->findChild<QComboBox*>("SSTV_Transmission_Mode");
    ASSERT_EQ(combo->count(), 25);
    EXPECT_EQ(combo->currentIndex(), 1);
    auto* menu = win->findChild<QMenu*>("TXMode1");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "TX-&Mode");
    ASSERT_EQ(menu->actions().size(), 25);
    EXPECT_EQ(menu->actions().at(10)->text(), "&A Rob. BW24");
    EXPECT_EQ(menu->actions().at(24)->text(), "&O Repeater");
    menu->actions().at(24)->trigger();
    EXPECT_EQ(combo->currentIndex(), 24);
    EXPECT_EQ(station.config.u8(cfg::kSstvTransmitMode), 24);

    // The missing-syncs dialog asks again with "15" until the value is in 10..40.
    dialogs->texts = {"x", "9", "22"};
    win->ClicktosetsynclinesDblClick();
    EXPECT_EQ(dialogs->asked.count("Enter number of missing syncs to stop picture"), 3);
    EXPECT_EQ(station.config.i32(cfg::kSstvMaxMissingSyncs), 22);
    EXPECT_EQ(win->findChild<QProgressBar*>("Failbar")->maximum(), 22);

    auto* catalog = win->catalogWindow();
    ASSERT_NE(catalog, nullptr);
    EXPECT_TRUE(catalog->isVisible());
    EXPECT_EQ(catalog->windowTitle(), "Catalog");
    const QStringList captions = {"Last Received", "Page 1",        "Page 2",          "Page 3",       "Page 4",
                                  "Page 5",        "Test Pictures", "Beacon pictures", "Last repeated"};
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(catalog->pages()->tabText(p), captions[p]);
    EXPECT_EQ(catalog->grid(sstv::kTestPicturesPage)->count(), 14);

    restart();
    EXPECT_TRUE(log->contains("end SSTV reception"));
}

// The typical road: SSTV chosen, a recording made by `encode sstv` decoded from a wave file, the
// picture stored on "Last Received" and in SSTV-Lastreceived, and shown again after a restart.
TEST_F(SstvWindowTest, DecodesAWaveFileIntoLastReceivedAndKeepsItAcrossRestarts)
{
    const fs::path wav = encodeSstvWave(folder(), "Rob. BW12");
    ASSERT_FALSE(wav.empty());
    writeConfig(sstvConfig());
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    win->tools()->timestampButton()->click(); // "date/time stamp received pictures"
    QStringList stored;
    QObject::connect(win, &TSSTVRXWin::pictureStoredAs, [&](const QString& f) { stored << f; });
    // The main bar follows the file: its name and share, the bar rising to its end.
    auto* progress = main->findChild<QProgressBar*>("WavePlaybackProgress");
    auto* progressLabel = main->findChild<QLabel*>("WavePlaybackLabel");
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(progressLabel, nullptr);
    dialogs->files = {QString::fromStdString(wav.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    EXPECT_TRUE(win->playbackRunning());
    QList<int> shares;
    QStringList progressTexts;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) {
        shares << v;
        progressTexts << progressLabel->text();
    });
    EXPECT_TRUE(main->findChild<QWidget*>("WavePlaybackPanel")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 120000));
    EXPECT_EQ(win->findChild<QLabel*>("ModeDisp")->text(), " no signal");
    const auto* status = win->findChild<QLabel*>("RecordingStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Saved: 20260314 1100 Rob. BW12.PNG") << "named at once, before the file ends";

    const fs::path expected = folder() / "SSTV-Lastreceived" / "20260314 1100 Rob. BW12.PNG";
    EXPECT_EQ(stored.front().toStdString(), expected.string());
    RgbPictureProbe probe(expected);
    EXPECT_TRUE(probe.loaded);
    EXPECT_GT(probe.whiteIn(5, 256 - 20, 200, 18), 20) << "the time stamp at the bottom left";
    EXPECT_EQ(win->catalogWindow()->grid(sstv::kLastReceivedPage)->count(), 1);
    EXPECT_TRUE(waitUntil([&] { return !win->playbackRunning(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return status->text() == "1 picture saved: 20260314 1100 Rob. BW12.PNG"; }, 10000))
        << status->text().toStdString();
    EXPECT_FALSE(main->findChild<QWidget*>("WavePlaybackPanel")->isVisible());
    ASSERT_GE(shares.size(), 3);
    EXPECT_GT(shares.front(), 0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1000);
    EXPECT_TRUE(progressTexts.front().startsWith("Decoding " + QString::fromStdString(wav.filename().string()) + ": "))
        << progressTexts.front().toStdString();
    EXPECT_TRUE(progressTexts.back().endsWith(": 100 %")) << progressTexts.back().toStdString();

    // A second file without a picture says so.
    const fs::path quiet = folder() / "quiet.wav";
    writeWave(quiet, std::vector<std::int16_t>(3 * 11025, 0));
    dialogs->files = {QString::fromStdString(quiet.string())};
    main->findChild<QAction*>("DecodeFromWaveFile1")->trigger();
    EXPECT_TRUE(waitUntil([&] { return status->text() == "no picture found"; }, 30000)) << status->text().toStdString();

    // Restarted, the catalog file brings the picture back; a second session keeps a backup.
    restart();
    const fs::path cat = folder() / "SSTV-Lastreceived" / "CATALOG.CAT";
    ASSERT_TRUE(fs::exists(cat));
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        win = openSstv();
        ASSERT_NE(win, nullptr);
        ASSERT_EQ(win->sstvStation().catalog().page(sstv::kLastReceivedPage).files, std::vector<fs::path>{expected});
        EXPECT_EQ(win->catalogWindow()->grid(sstv::kLastReceivedPage)->count(), 1);
        restart();
    }
    ASSERT_TRUE(fs::exists(folder() / "SSTV-Lastreceived" / "CATALOG.BAK"));

    // A damaged catalog falls back to its backup and says so.
    fs::resize_file(cat, 3);
    win = openSstv();
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(log->contains("+++Failure loading catalog. Trying to restore from backup."));
    EXPECT_FALSE(log->contains("+++Failure loading catalog backup."));
    EXPECT_EQ(win->catalogWindow()->grid(sstv::kLastReceivedPage)->count(), 1);
}

// A machine without sound devices still decodes recordings: a 48 kHz FLAC (as phones and SDR
// programs record) of an SSTV picture made by another program comes out as that picture, and
// the interface stays the soundcard. The recording ends with the picture's last line: the end
// of the file ends the picture.
TEST_F(SstvWindowTest, A48kHzFlacDecodesWithoutASoundDevice)
{
    const fs::path flac = folder() / "martin1-48k.flac";
    {
        const std::vector<std::int16_t> audio = sim::outsideAudio("sstv/sstv_martin1_testcard.flac");
        std::vector<float> in(audio.size());
        std::transform(audio.begin(), audio.end(), in.begin(), [](std::int16_t v) { return float(v) / 32768.0f; });
        signal::Resampler up(11025.0, 48000.0);
        std::vector<std::int16_t> out;
        up.process(in, out);
        up.flush(out);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(flac.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_writef_short(f, out.data(), sf_count_t(out.size()));
        sf_close(f);
    }
    soundDevices = 0;
    writeConfig(sstvConfig());
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(station.interfaceType(), InterfaceSoundCard);
    const QStringList stored = decodeInWindow(win, flac);
    ASSERT_EQ(stored.size(), 1) << dialogs->asked.join('|').toStdString();
    EXPECT_EQ(fs::path(stored.front().toStdString()).filename(), "20260314 1100 Martin 1.PNG");
    storage::RgbPicture picture;
    ASSERT_TRUE(picture.load(stored.front().toStdString()));
    EXPECT_GE(sim::pictureNcc(picture, sim::outsidePicture("pictures/testcard_320x256.png")), 0.9);
    EXPECT_EQ(dialogs->asked, QStringList{"Open wave file for playback"}) << "played without a word";
}

// OK in the configuration dialog applies the new settings without closing what the user has
// open: the received picture and an editor stay, and the window goes on receiving with them.
TEST_F(SstvWindowTest, AConfigurationOkLeavesThePictureAndAnOpenEditorInPlace)
{
    const fs::path wav = encodeSstvWave(folder(), "Rob. BW12");
    ASSERT_FALSE(wav.empty());
    writeConfig(sstvConfig());
    const QPointer<TSSTVRXWin> win = openSstv();
    ASSERT_NE(win, nullptr);
    ASSERT_EQ(decodeInWindow(win, wav).size(), 1);
    const QImage received = win->view().copy();
    win->copyRxPictureAndOpen();
    const QPointer<TBild> editor = win->editorDesk()->currentEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());

    dialogs->edit = [](StationConfig& c) {
        c.setI32(cfg::kSstvMaxMissingSyncs, 33);
        c.setU8(cfg::kEnhancedReception, 1);
    };
    main->openConfigurationDialog();
    ASSERT_TRUE(win && main->receiveWindow() == win.data()) << "the same window";
    EXPECT_FALSE(log->contains("end SSTV reception"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(win->editorDesk()->currentEditor(), editor.data());
    EXPECT_TRUE(win->view() == received) << "the picture stays";
    EXPECT_EQ(win->sstvStation().receiver().maxMissingSyncs(), 33) << "the new settings in force";

    // Reception goes on, with the enhanced receiver now.
    ASSERT_EQ(decodeInWindow(win, wav).size(), 1);
    EXPECT_TRUE(editor && editor->isVisible());
}

std::vector<fs::path> picturesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".PNG")
            files.push_back(e.path());
    return files;
}

// The window, `decode sstv` and an unattended schedule run drive the same session the same way:
// one recording, played into the window faster than real time, decoded by the command line and
// received by a scheduled event, gives the same picture and the same log lines (the event's
// picture that of decoding the recording from the event's start, where its session opens).
TEST_F(SstvWindowTest, WindowAndCommandLineMakeTheSameFilesFromTheSameRecording)
{
    const fs::path encoded = encodeSstvWave(folder(), "Robot 24");
    ASSERT_FALSE(encoded.empty());
    // Silence first, until a schedule run's event has surely started (in the 20 s before it is due).
    const fs::path wav = folder() / "sstv-event.wav";
    std::vector<std::int16_t> audio(40 * 11025, 0);
    {
        std::string error;
        const auto source = signal::WaveSource::open(encoded, error);
        ASSERT_TRUE(source) << error;
        std::vector<std::int16_t> block(4096);
        while (const std::size_t n = source->read(block))
            audio.insert(audio.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        writeWave(wav, audio);
    }
    StationConfig c = sstvConfig();
    c.setCreateEventLog(true);

    const fs::path cliHome = folder() / "cli-station", plainHome = folder() / "plain-station",
                   runHome = folder() / "run-station";
    for (const fs::path& h : {cliHome, plainHome, runHome}) {
        fs::create_directories(h);
        ASSERT_TRUE(saveConfigFile(h / "tellur32.CNJ", c));
    }
    const auto cli =
        tellur::test::runCli(cliHome, "-q decode sstv --timestamp --clock 2026-03-14T11:00 '" + wav.string() + "'");
    ASSERT_EQ(cli.status, 0) << cli.out;
    ScheduleEntry entry;
    entry.setEnabled(true);
    entry.setDateCode(sched::kEveryDay);
    entry.setTimeOfDay(12 * sched::kHour);
    entry.setDuration(30 * sched::kMinute);
    entry.setOperatingType(1); // SSTV
    entry.setTransceiver('1');
    fs::create_directories(runHome / "Schedules");
    ASSERT_TRUE(writeScheduleFile(runHome / "Schedules" / "sstv.tim", {entry}));
    // The event's session hears the recording from the event's start: an unstamped decode of the
    // recording's rest is its like.
    const fs::path rest = folder() / "sstv-from-event.wav";
    ASSERT_EQ(runScheduleFromEvent(runHome, "sstv", wav, audio, "2026-03-14T11:59:30", rest), "");
    const auto plain =
        tellur::test::runCli(plainHome, "-q decode sstv --clock 2026-03-14T12:00 '" + rest.string() + "'");
    ASSERT_EQ(plain.status, 0) << plain.out;

    writeConfig(c);
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    win->tools()->timestampButton()->click();
    const QStringList stored = decodeInWindow(win, wav);
    ASSERT_EQ(stored.size(), 1);

    const fs::path windowFile = stored.front().toStdString();
    EXPECT_EQ(windowFile.filename(), "20260314 1100 Robot 24.PNG");
    const fs::path cliFile = cliHome / "SSTV-Lastreceived" / windowFile.filename();
    ASSERT_TRUE(fs::exists(cliFile));
    EXPECT_TRUE(fileBytes(windowFile) == fileBytes(cliFile)) << "the same picture, byte for byte";
    // Unattended there is no time stamp; the event keeps one picture, the unstamped decode's.
    const auto plainFiles = picturesIn(plainHome / "SSTV-Lastreceived"),
               runFiles = picturesIn(runHome / "SSTV-Lastreceived");
    ASSERT_EQ(plainFiles.size(), 1u);
    ASSERT_EQ(runFiles.size(), 1u);
    EXPECT_EQ(runFiles[0].filename(), plainFiles[0].filename());
    EXPECT_TRUE(fileBytes(runFiles[0]) == fileBytes(plainFiles[0])) << "the same picture, byte for byte";

    restart();
    std::vector<std::string> windowLog;
    for (const auto& e : log->entries())
        windowLog.push_back(e.text);
    const std::vector<std::string> sessionLines{"begin SSTV reception", "end SSTV reception"};
    EXPECT_EQ(sessionLogLines(windowLog, sessionLines), sessionLines);
    for (const fs::path& h : {cliHome, runHome})
        EXPECT_EQ(sessionLogLines(h, sessionLines), sessionLines) << h;
}

// The catalog is the operator's picture desk: pictures open into editors fitted to the transmit
// mode, the clipboard is watched, pictures are dropped onto pages, and the current editor's
// picture is saved and printed on threads of their own.
TEST_F(SstvWindowTest, CatalogOpensSavesPrintsAndTakesDropsAndTheClipboard)
{
    writeConfig(sstvConfig());
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    FakeEditors editors;
    win->setEditors(&editors);
    TCatalog* catalog = win->catalogWindow();
    auto* autoOpen = catalog->findChild<QAbstractButton*>("Autoopenfromclipboardbutton");
    if (autoOpen->isChecked())
        autoOpen->click();

    // A test picture opens at the transmit mode's size under its own name.
    catalog->pages()->setCurrentIndex(sstv::kTestPicturesPage);
    catalog->thumbnailDoubleClicked(0);
    ASSERT_EQ(editors.opened.size(), 1);
    EXPECT_EQ(editors.opened[0].name, "Red Screen");
    EXPECT_EQ(editors.opened[0].fileName, "Copied Test Picture Red Screen.xxx");
    EXPECT_EQ(editors.opened[0].picture.size(), QSize(340, 256));
    EXPECT_EQ(editors.opened[0].picture.pixel(100, 100), qRgb(255, 0, 0));

    // Editors follow the transmit mode's size: P3 resizes them, back to Robot 36 as well, Martin 2 not.
    auto* combo = win->findChild<QComboBox*>("SSTV_Transmission_Mode");
    for (int row : {6, 13, 2})
        win->SSTV_Transmission_ModeChange(row);
    EXPECT_EQ(editors.resized, (QList<QSize>{QSize(640, 496), QSize(340, 256)}));
    EXPECT_EQ(combo->currentIndex(), 2);

    // The clipboard: offered when it holds a picture, opened at once only with the automatic
    // opening on, and never for the program's own copy.
    QImage wide(640, 480, QImage::Format_RGB32);
    wide.fill(Qt::green);
    QApplication::clipboard()->setImage(wide);
    QCoreApplication::processEvents();
    EXPECT_TRUE(catalog->findChild<QAbstractButton*>("LoadClipboardButton")->isEnabled());
    EXPECT_EQ(editors.opened.size(), 1);
    autoOpen->click();
    QApplication::clipboard()->setImage(wide);
    QCoreApplication::processEvents();
    ASSERT_EQ(editors.opened.size(), 2);
    EXPECT_EQ(editors.opened[1].fileName, "Clipboard.000");
    EXPECT_EQ(editors.opened[1].picture.size(), QSize(340, 256)) << "fitted to Martin 2";
    EXPECT_EQ(editors.opened[1].picture.pixel(170, 128), qRgb(0, 255, 0));
    win->copyRxPicture();
    QCoreApplication::processEvents();
    EXPECT_EQ(editors.opened.size(), 2) << "the program's own copy is not opened again";
    win->copyRxPictureAndOpen();
    QCoreApplication::processEvents();
    ASSERT_EQ(editors.opened.size(), 3);
    EXPECT_EQ(editors.opened[2].captionText, "RX-Window");

    // A catalog picture whose file has gone is reported and removed.
    const fs::path pictures = folder() / "SSTV-Pictures";
    fs::create_directories(pictures);
    ASSERT_TRUE(sstv::testPicture(9, 320, 240).save(pictures / "gone.png"));
    ASSERT_TRUE(sstv::testPicture(10, 320, 240).save(pictures / "kept.png"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((pictures / "gone.png").string())),
                   QUrl::fromLocalFile(QString::fromStdString((pictures / "kept.png").string()))});
    EXPECT_FALSE(catalog->dropOnPage(sstv::kLastReceivedPage, files, QPoint(5, 5))) << "only user pages take files";
    ASSERT_TRUE(catalog->dropOnPage(1, files, QPoint(5, 5)));
    EXPECT_EQ(catalog->grid(1)->count(), 2);
    fs::remove(pictures / "gone.png");
    EXPECT_EQ(std::unique_ptr<QMimeData>(catalog->thumbnailMime(1, 0)), nullptr) << "nothing to drag";
    std::unique_ptr<QMimeData> dragged(catalog->thumbnailMime(1, 1));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->text().toStdString(), (pictures / "kept.png").string());
    catalog->pages()->setCurrentIndex(1);
    catalog->thumbnailDoubleClicked(0);
    EXPECT_TRUE(dialogs->asked.contains(
        "This catalog picture is no longer on your hard disk and will be removed from the catalog."));
    EXPECT_EQ(catalog->grid(1)->count(), 1);
    catalog->thumbnailDoubleClicked(0);
    ASSERT_EQ(editors.opened.size(), 4);
    EXPECT_EQ(editors.opened[3].name, "kept.png");
    EXPECT_FALSE(editors.opened[3].needsOwnFile);

    // The received picture dropped on a page is written first, as "Received (n)" in the picture
    // folder, at the cell it was dropped on.
    std::unique_ptr<QMimeData> received(sstvPictureMime(win->view(), "Received.000"));
    ASSERT_TRUE(catalog->dropOnPage(1, *received, QPoint(5, 5)));
    ASSERT_TRUE(catalog->dropOnPage(1, *received, QPoint(5, 5)));
    const auto& page1 = win->sstvStation().catalog().page(1).files;
    ASSERT_EQ(page1.size(), 3u);
    EXPECT_EQ(page1[0], pictures / "Received (1).PNG");
    EXPECT_EQ(page1[1], pictures / "Received (0).PNG");
    EXPECT_EQ(page1[2], pictures / "kept.png");

    // Save and print the current editor's picture.
    editors.picture = SstvEditors::Current{editors.opened[0].picture, "Copied Test Picture Red Screen.xxx", true};
    QStringList saved;
    QObject::connect(catalog, &TCatalog::pictureSaved, [&](const QString& f) { saved << f; });
    const fs::path chosen = folder() / "red.jpg";
    dialogs->files = {QString::fromStdString(chosen.string())};
    catalog->findChild<QAbstractButton*>("FileSaveButton")->click();
    EXPECT_TRUE(dialogs->asked.contains("Save picture..."));
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 30000));
    EXPECT_EQ(editors.savedFiles, QStringList{QString::fromStdString(chosen.string())});
    storage::RgbPicture written;
    ASSERT_TRUE(written.load(chosen));
    EXPECT_EQ(written.width(), 340);
    EXPECT_EQ(std::ifstream(chosen, std::ios::binary).get(), 0xFF) << "written as JPEG by its extension";

    station.printFile = folder() / "printed.pdf";
    catalog->findChild<QAbstractButton*>("PrintButton")->click();
    ASSERT_TRUE(waitUntil([&] { return catalog->threadsRunning() == 0 && fs::exists(station.printFile); }, 30000));
    EXPECT_EQ(fileBytes(station.printFile).substr(0, 5), "%PDF-");

    // Stacking cascades the editors 20 pixels apart.
    QWidget a, b;
    a.resize(360, 300);
    b.resize(360, 300);
    editors.shown = {&a, &b};
    catalog->stackPictures();
    EXPECT_EQ(b.pos() - a.pos(), QPoint(20, 20));

    // "Load pictures..." loads through the catalog.
    catalog->loadPictures();
    TOpenpics* load = catalog->loadWindow();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->windowTitle(), "Load pictures...");
    ASSERT_GE(load->files()->count(), 1);
    load->files()->setCurrentRow(load->files()->count() - 1);
    load->findChild<QPushButton*>("LoadButton")->click();
    EXPECT_EQ(editors.opened.size(), 5);
}

// The tuning aids and the picture geometry: each decoded line reaches the scope, syncs reach
// the spectrum's marker, the picture keeps its proportions, and a slant measured on the
// received picture corrects the data rate.
TEST_F(SstvWindowTest, ScopeSpectrumGeometryAndSlant)
{
    const fs::path wav = encodeSstvWave(folder(), "Rob. BW12");
    ASSERT_FALSE(wav.empty());
    StationConfig c = sstvConfig();
    c.setFlag(cfg::kSstvScopeOpen, true);
    c.setFlag(cfg::kSstvSpectrumOpen, true);
    writeConfig(c);
    TSSTVRXWin* win = openSstv();
    ASSERT_NE(win, nullptr);
    ASSERT_NE(win->scope(), nullptr);
    ASSERT_NE(win->spectrum(), nullptr);
    ASSERT_FALSE(decodeInWindow(win, wav).isEmpty());
    const QImage trace = win->scope()->display();
    // The last line has no sync after it: red (yellow while the syncs come).
    int traced = 0;
    for (int x = 0; x < trace.width(); ++x)
        for (int y = 0; y < 64; ++y)
            traced += trace.pixel(x, y) == qRgb(255, 0, 0) || trace.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_GT(traced, 100) << "the last decoded line's slice";
    win->spectrum()->updateDisplay();
    EXPECT_TRUE(win->spectrum()->syncMarker().visible()) << "the syncs' level lies in the sync range";

    // The picture's height follows the width; 1:1 gives the picture's own width.
    QWidget* box = win->image();
    win->resize(500, win->height());
    EXPECT_TRUE(waitUntil([&] { return box->height() == int(roundHalfEven(box->width() * 0.75)); }, 5000))
        << box->width() << " x " << box->height();
    win->findChild<QAbstractButton*>("CaptionButton1")->click();
    EXPECT_TRUE(waitUntil([&] { return box->width() == 340 && box->height() == 255; }, 5000))
        << box->width() << " x " << box->height();
    auto* alone = win->findChild<QAbstractButton*>("CaptionButton0");
    alone->click();
    EXPECT_FALSE(win->catalogWindow()->isVisible());
    EXPECT_FALSE(win->findChild<QWidget*>("StatusBar1")->isVisible());
    alone->click();
    EXPECT_TRUE(win->catalogWindow()->isVisible());

    // Slant: 10 pixels sideways over 100 rows of Rob. BW12.
    const double rate = station.config.f64(cfg::kDataRate);
    win->tools()->slantbutton()->click();
    ASSERT_TRUE(win->slantMeasuring());
    ASSERT_NE(win->slantWindow(), nullptr);
    EXPECT_FALSE(win->tools()->slantbutton()->isEnabled());
    win->imageClick(QPoint(20, 120));
    win->imageClick(QPoint(10, 20)); // the upper point first whichever was clicked first
    const auto& s = win->sstvStation().receiver().scaledTimings()[sstv::kRobotBw12Row];
    const double expected = 10.0 * double(s[sstv::kPixelTime]) / (100.0 * double(s[sstv::kLineTime]));
    EXPECT_NEAR(win->slantWindow()->slant(), expected, 1e-9);
    EXPECT_FALSE(win->slantMeasuring());
    win->slantWindow()->okButton()->click();
    EXPECT_TRUE(std::any_of(dialogs->asked.begin(), dialogs->asked.end(),
                            [](const QString& t) { return t.startsWith("Data rate will be set to "); }));
    EXPECT_NEAR(station.config.f64(cfg::kDataRate), rate * (1.0 + expected), 1e-6);
}

// The transmit mode at the window's start: a running schedule event's mode first, then the start
// parameter "S", else the stored index (Martin 1 when out of range).
TEST_F(SstvWindowTest, TransmitModeAtStart)
{
    struct Case {
        const char* what;
        QStringList args;
        std::optional<std::uint8_t> scheduled;
        std::uint8_t stored;
        int expected;
    };
    const Case cases[] = {
        {"stored", {}, std::nullopt, 13, 13},
        {"out of range", {}, std::nullopt, 25, 1},
        {"start parameter", {"S:20"}, std::nullopt, 13, 20},
        {"not a number", {"S:x"}, std::nullopt, 13, 13},
        {"schedule event", {"S:20"}, std::uint8_t(3), 13, 3},
        {"schedule event as repeater", {}, std::uint8_t(sstv::kRepeaterRow), 13, sstv::kRepeaterRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationConfig config = sstvConfig();
        config.setU8(cfg::kSstvTransmitMode, c.stored);
        writeConfig(config);
        station.scheduledEvent.reset();
        if (c.scheduled) {
            station.scheduledEvent = RunningEvent{};
            station.scheduledEvent->subMode = *c.scheduled;
        }
        makeMain(c.args);
        settle();
        auto* win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->findChild<QComboBox*>("SSTV_Transmission_Mode")->currentIndex(), c.expected);
        EXPECT_EQ(win->transmitMode(), c.expected);
        restart();
    }
}

} // namespace
} // namespace tellur::ui::test
