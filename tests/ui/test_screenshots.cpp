// Takes the documentation screenshots when TELLUR_SCREENSHOT_DIR is set (tools/screenshots.sh);
// otherwise it only checks that the windows render.
#include "fake_picture.h"
#include "fax_wave.h"
#include "sstv_wave.h"
#include "transmit_loop.h"
#include "ui_fixture.h"

#include "app/ui/schedule_windows.h"
#include "core/schedule.h"
#include "core/sdr_receive_settings.h"
#include "fax/movie_tools.h"
#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_movie.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/fax_rx_win.h"
#include "fax/ui/fax_transmission.h"
#include "fax/ui/palette_window.h"
#include "settings/fax_mode_table.h"
#include "settings/text_window_fields.h"
#include "settings/ui/configuration_dialog.h"
#include "sstv/sstv_modes.h"
#include "sstv/text_style.h"
#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/editor_tools_win.h"
#include "sstv/ui/sstv_rx_win.h"
#include "sstv/ui/sstv_transmission.h"
#include "station/schedule_names.h"
#include "station/ui/frequency_table.h"
#include "storage/table_database.h"
#include "text/message_store.h"
#include "text/signal_gen.h"
#include "text/ui/rtty_rx_win.h"
#include "text/ui/rtty_text.h"
#include "ui/picture_information_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

namespace tellur::ui::test {
namespace {

// Drives the station's windows through scripted scenarios and saves each one as a picture. Every
// test builds and saves a configuration, then starts the main window through the fixture. It feeds
// the window prepared audio, files or databases, waits for the state it needs and calls shoot.
// shoot processes pending events and grabs the widget, checking that the grab is non-null and
// wider than 100 pixels. It writes name.png into TELLUR_SCREENSHOT_DIR only when that variable is
// non-empty. beforeStart installs the receive windows, so receiveWindow() yields the window for
// the saved transmission type, and the transmitting tests return early when no loopback input is
// found.
class Screenshots : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    void shoot(QWidget* w, const QString& name)
    {
        ASSERT_NE(w, nullptr) << name.toStdString();
        // Flushes pending layout and paint events so the grab shows the widget's latest state
        // rather than one from before the last changes.
        QApplication::processEvents();
        const QPixmap p = w->grab();
        EXPECT_FALSE(p.isNull());
        // A grab of 100 pixels or less in width counts as a window that did not lay out properly.
        EXPECT_GT(p.width(), 100);
        const QString dirName = qEnvironmentVariable("TELLUR_SCREENSHOT_DIR");
        // With the variable unset or empty nothing is written, and the test then only asserts that
        // the widget renders.
        if (!dirName.isEmpty()) {
            // mkpath also succeeds when the folder already exists, so every shot of every test can
            // target the same folder.
            QDir().mkpath(dirName);
            EXPECT_TRUE(p.save(QDir(dirName).filePath(name + ".png")));
        }
    }
};

TEST_F(Screenshots, MainWindowAndFaxReception)
{
    StationConfig c;
    // Transmission type 2 is stored so the main window opens with the fax receive window, which
    // the cast below asserts.
    c.setU8(cfg::kLastTransmissionType, 2);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setFlag(cfg::kFaxToolsVisible, true);
    // The configuration is saved under the tellur32 name before makeMain, so the main window reads
    // these values when it is built.
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    auto& m = makeMain();
    settle();
    // One schedule timer tick is run by hand instead of waiting for the real timer.
    m.ScheduletimerTimer();
    auto* fax = qobject_cast<TFAXRXWin*>(m.receiveWindow());
    ASSERT_NE(fax, nullptr);
    shoot(&m, "main_window");

    const std::filesystem::path wav = std::filesystem::path(dir.path().toStdString()) / "chart.wav";
    writeWave(wav, hfFaxAudio(300));
    // The scripted dialogs answer the next file prompt with this wave, so decodeWaveFile opens it
    // without showing a real dialog.
    dialogs->files = {QString::fromStdString(wav.string())};
    fax->decodeWaveFile();
    // The spectrum button is clicked only when no spectrum exists; it acts as a toggle, so an
    // unconditional click could close an open one.
    if (!fax->spectrum())
        fax->findChild<QAbstractButton*>("SpectrumButton")->click();
    // Waits up to 120000 ms for more than 200 decoded lines, so the chart has visible content
    // before the shots.
    ASSERT_TRUE(waitUntil([&] { return fax->receiver().lineCount() > 200; }, 120000));
    fax->findChild<QWidget*>("ScrollBox")->setFocus();
    QTest::qWait(1200); // the scroll timer follows the newest line once a second
    shoot(&m, "main_window_receiving");
    shoot(fax, "fax_rx_window");
    shoot(fax->tools(), "fax_tools");
    shoot(fax->spectrum(), "spectrum");
    // Playback is aborted so decoding does not go on after the test ends.
    fax->abortPlayback();
}

TEST_F(Screenshots, DateSchedulerWindows)
{
    StationConfig c;
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setFlag(cfg::kSchedulerActive, true);
    c.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, "weather");
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    // Builds an every-day entry starting at h:m, with time and duration in the scheduler's own
    // units; for example 11, 30 gives 11 * kHour + 30 * kMinute.
    auto entry = [](int h, int m, int minutes, int type, int sub, const char* what, const char* freq) {
        ScheduleEntry e = ScheduleEntry::fresh(0);
        e.setDateCode(sched::kEveryDay);
        e.setTimeOfDay(h * sched::kHour + m * sched::kMinute);
        e.setDuration(minutes * sched::kMinute);
        e.setOperatingType(type);
        e.setSubMode(sub);
        e.setText(sched::kDescription, sched::kNameCapacity, what);
        e.setText(sched::kFrequency, sched::kFrequencyCapacity, freq);
        return e;
    };
    ScheduleEntry chart = entry(11, 30, 20, 2, 0, "DWD surface analysis", "7880.0");
    // This entry saves and prints its chart, and the SSTV entry below transmits a file, so the
    // list shows several flag combinations.
    chart.setFlag(sched::kSave, true);
    chart.setFlag(sched::kPrint, true);
    ScheduleEntry sstv = entry(14, 0, 0, 1, 1, "SSTV net picture", "14230.0");
    sstv.setFlag(sched::kTransmit, true);
    sstv.setText(sched::kFileName, sched::kPathCapacity, "/home/op/pictures/qsl.png");
    ScheduleEntry off = entry(18, 0, 15, 3, 3, "Press broadcast", "10100.8");
    // This entry is saved disabled, giving the list one inactive row.
    off.setEnabled(false);
    const std::filesystem::path schedules = std::filesystem::path(dir.path().toStdString()) / "Schedules";
    std::filesystem::create_directories(schedules);
    // weather.tim gets four entries with the NAVTEX one first; the configuration names the
    // schedule file weather, so this is the file the scheduler uses.
    ASSERT_TRUE(writeScheduleFile(schedules / "weather.tim",
                                  {entry(11, 5, 10, 3, 6, "NAVTEX Pinneberg", "518.0"), chart, sstv, off}));
    // A second file gives the scheduler window a list with two entries to choose from.
    ASSERT_TRUE(writeScheduleFile(schedules / "contest.tim", {sstv}));
    auto& m = makeMain();
    settle();
    shoot(&m, "main_window_next");

    m.SchedulebuttonClick();
    TSchedulewin* win = m.scheduleWindow();
    ASSERT_NE(win, nullptr);
    shoot(win, "date_scheduler");
    win->list()->setCurrentRow(1); // weather.tim
    win->EditButtonClick();
    ASSERT_NE(win->editor(), nullptr);
    win->editor()->list()->setCurrentRow(1);
    // A fixed size keeps the editor picture the same from run to run.
    win->editor()->resize(640, 180);
    shoot(win->editor(), "schedule_editor");
    // The date editor is built directly from a context holding the test's dialogs and the station
    // folder; names reads the station's schedule names each time it is called.
    SchedulerWindowContext context;
    context.dialogs = dialogs.get();
    context.configFolder = station.folder;
    context.names = [this] { return station::scheduleNames(station.config); };
    TTermlistentrywin date(context, chart);
    shoot(&date, "date_editor");
    win->editor()->CloseButtonClick();

    // The scheduler runs again from the window; the NAVTEX entry is due.
    win->RunButtonClick();
    // The fake clock moves forward by 5 * 60000 ms, five minutes, to reach the NAVTEX entry.
    now.advance(5 * 60000);
    // The check is repeated up to ten times, stopping as soon as an event runs; the assert below
    // fails if none starts.
    for (int i = 0; i < 10 && !m.scheduler().eventRunning(); ++i)
        m.runSchedulerCheck();
    ASSERT_TRUE(m.scheduler().eventRunning());
    win->close();
    shoot(&m, "main_window_active");
}

// A chart-like picture: isobar rings drifting with n over a light ground and a grid.
storage::TDI8Bitmap chartPicture(int n, int w = 640, int h = 420)
{
    storage::TDI8Bitmap p(w, h);
    // The ring centre moves right by 5% of the width per step: with w 640, n = 0 puts it at 192
    // and n = 5 at 352.
    const double cx = w * (0.3 + 0.05 * n), cy = h * 0.55;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The vertical offset is stretched by 1.3, so the rings come out as ellipses squashed
            // vertically.
            const double d = std::hypot(x - cx, (y - cy) * 1.3);
            // A pixel lies on a ring when its distance plus 6n falls in the first 2.5 units of
            // each 36-unit band; the 6n term pushes the rings outward from frame to frame.
            const bool ring = std::fmod(d + 6.0 * n, 36.0) < 2.5;
            const bool grid = x % 80 < 2 || y % 70 < 2;
            const bool land = std::sin(x / 57.0) + std::cos(y / 41.0) > 1.1;
            // Rings and grid lines get 15, land areas 190 and the rest 240.
            p.setPixel(x, y, std::uint8_t(ring || grid ? 15 : land ? 190 : 240));
        }
    // Every pixel has been set, so the whole bitmap is marked written before it is returned.
    p.markAllWritten();
    return p;
}

// Two satellite channels side by side: visible (bright clouds) left, infrared right.
storage::TDI8Bitmap noaaPicture(int w = 800, int h = 400)
{
    storage::TDI8Bitmap p(w, h);
    // Only the left half is looped over; each step writes the visible value at x and the infrared
    // value at x + half, so both halves come from the same cloud field.
    const int half = w / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < half; ++x) {
            const double cloud = 0.5 + 0.25 * std::sin(x / 23.0 + y / 31.0) + 0.25 * std::cos(x / 11.0 - y / 17.0);
            const double sea = (std::sin(x / 90.0) + std::cos(y / 70.0)) > 0.6 ? 0.35 : 0.15;
            // Squaring the cloud value darkens thin cloud, and max keeps the sea level as a floor:
            // a cloud value of 0.5 gives 0.25, above a sea value of 0.15 but below 0.35.
            const double v = std::max(cloud * cloud, sea);
            // clamp keeps the scaled value within 0..255 before the conversion to uint8_t.
            p.setPixel(x, y, std::uint8_t(std::clamp(v * 255.0, 0.0, 255.0)));
            // The infrared value maps cloud linearly from 0..1 onto 0.3..0.9 of full scale; a
            // cloud value of 0.5 gives 0.6 * 255 = 153.
            p.setPixel(x + half, y, std::uint8_t(std::clamp((0.3 + 0.6 * cloud) * 255.0, 0.0, 255.0)));
        }
    p.markAllWritten();
    return p;
}

TEST_F(Screenshots, MovieAndPictureTools)
{
    const std::filesystem::path home(dir.path().toStdString());
    const std::filesystem::path charts = home / "FAX-Lastreceived" / "HF-Fax";
    std::filesystem::create_directories(charts);
    std::filesystem::create_directories(home / "Movies");
    for (int n = 0; n < 6; ++n) {
        auto chart = chartPicture(n);
        // For n = 3, minutes is 645, and 645 / 60 * 100 + 645 % 60 = 1000 + 45 gives "1045"; n = 0
        // gives "1000".
        const int minutes = 10 * 60 + 15 * n; // a chart every quarter of an hour from 10:00
        const std::string hhmm = std::to_string(minutes / 60 * 100 + minutes % 60);
        ASSERT_TRUE(chart.save(charts / ("HF-Fax_20260314_" + hhmm + ".png")));
        // Each chart is also appended to the same D2.avi, which the movie window opens later.
        ASSERT_TRUE(fax::automovieAppend(chart, home / "Movies" / "D2.avi", 8, 1, 48));
    }
    auto& m = makeMain();
    // Emitting the signal opens the received pictures window as the menu would, and the window is
    // then found as a child of the main window.
    Q_EMIT m.openReceivedPicturesRequested();
    auto* pics = m.findChild<TFAXOpenPics*>();
    ASSERT_NE(pics, nullptr);
    pics->setFolder(charts);
    // Row 3 is selected so the info button below has a picture to describe.
    pics->fileList()->setCurrentRow(3);
    shoot(pics, "received_pictures");
    pics->InfoButtonClick();
    auto* info = pics->findChild<PictureInformationWindow*>();
    ASSERT_NE(info, nullptr);
    shoot(info, "picture_information");
    info->close();

    TFAXMovie* movie =
        TFAXMovie::open(station, *dialogs, QString::fromStdString((home / "Movies" / "D2.avi").string()), &m);
    // Pausing first and then stepping twice leaves a still frame other than the first.
    movie->PauseButtonClick();
    movie->NextButtonClick();
    movie->NextButtonClick();
    shoot(movie, "movie_window");
    movie->close();

    const auto noaa = home / "NOAA19_20260314_1012.png";
    ASSERT_TRUE(noaaPicture().save(noaa));
    FakePictureWindow picture(noaa);
    TPalettewindow editor(station, *dialogs, picture);
    editor.findChild<QSlider*>("positionbar")->setValue(150);
    editor.findChild<QSlider*>("Bandwidthbar")->setValue(60);
    auto* modifier = editor.findChild<QComboBox*>("Modifier");
    modifier->setCurrentIndex(1); // red: an exponential ramp
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to switch the
    // editor to the chosen channel before the ramp button is pressed.
    Q_EMIT modifier->activated(1);
    editor.findChild<QAbstractButton*>("Expbutton")->click();
    modifier->setCurrentIndex(3); // blue: a logarithmic one
    Q_EMIT modifier->activated(3);
    editor.findChild<QAbstractButton*>("Logbutton")->click();
    // Index 0 is chosen again before the shot, with activated again emitted by hand.
    modifier->setCurrentIndex(0);
    Q_EMIT modifier->activated(0);
    editor.show();
    shoot(&editor, "palette_editor");
    TNoaacolwin noaaWin(station);
    noaaWin.show();
    shoot(&noaaWin, "noaa_colorisation");
}

TEST_F(Screenshots, ConfigurationDialog)
{
    ConfigurationEnvironment env;
    env.soundOutputDevices = {"Built-in Audio Analog Stereo"};
    env.mixerDevices = {"default (PulseAudio)", "HDA Intel PCH"};
    env.mixerInputLines = [](int device) {
        return device == 0 ? QStringList{"Capture"} : QStringList{"Mic", "Line", "Internal Mic"};
    };
    env.palettes = {"Standard", "Automatic", "WARM.pal", "GEOSAT.sch"};
    // The SSTV mode names are copied from the mode table with explicit sizes, since the names are
    // not read as null-terminated strings.
    for (const auto& row : sstv::kSstvModes)
        env.sstvModeNames << QString::fromUtf8(row.name.data(), static_cast<int>(row.name.size()));
    env.stationFolder = station.folder; // the Misc. page's web view and navigation group is editable
    StationConfig c;
    c.setI32(cfg::kMixerDevice, 1);
    c.setI32(cfg::kFmInputLine, 1);
    c.setI32(cfg::kAmInputLine, 1);
    TConfiguration dialog(c, env, false);
    dialog.activate();
    dialog.show();
    shoot(&dialog, "configuration_dialog");
    // One picture of every page, named after it.
    auto* pages = dialog.findChild<QTabWidget*>("PageControl1");
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QString name = pages->tabText(i).toLower();
        // The tab text becomes a file name: it is lowercased, each run of other characters becomes
        // one underscore and trailing underscores are dropped, so "Misc." becomes "misc_", then
        // "misc", giving config_misc.
        name.replace(QRegularExpression("[^a-z0-9]+"), "_");
        while (name.endsWith('_'))
            name.chop(1);
        shoot(&dialog, "config_" + name);
    }
    // The Misc. page is found by its text rather than a fixed index, and the assert fails if no
    // tab carries that text.
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == "Misc.")
            pages->setCurrentIndex(i);
    ASSERT_EQ(pages->tabText(pages->currentIndex()), "Misc.");
    // The flag is changed on the same configuration the dialog was built from, and activate is
    // called again before the next shot.
    c.setU8(tellur::cfg::kEnhancedReception, 1);
    dialog.activate();
    shoot(&dialog, "configuration_dialog_misc");

    // The Interface tab with the SDR as receive audio.
    SdrReceiveSettings sdr;
    sdr.receive = true;
    sdr.source = "rtl_tcp:192.168.1.20:1234";
    sdr.gainDb = 29.7;
    sdr.ppm = 1.5;
    sdr.centerHz = 500000;
    sdr.dialHz = 517000;
    // The SDR settings are saved into the station folder before the second dialog is built, and
    // that dialog is given the folder through env.stationFolder.
    ASSERT_TRUE(saveSdrSettings(station.folder, sdr));
    env.stationFolder = station.folder;
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    TConfiguration sdrDialog(c, env, false);
    sdrDialog.activate();
    sdrDialog.show();
    shoot(&sdrDialog, "config_interface_sdr");
}

// The name prompt of "Load configuration...", as the real input dialog shows it.
TEST_F(Screenshots, LoadConfigurationPrompt)
{
    // Only the text prompt is routed to the real StationDialogs implementation; all other prompts
    // stay scripted.
    struct PromptingDialogs final : ScriptedDialogs {
        std::optional<QString> inputText(QWidget* p, const QString& t, const QString& l, const QString& i) override
        {
            return StationDialogs::inputText(p, t, l, i);
        }
    };
    // The dialogs are replaced before makeMain so the main window is built with them.
    dialogs = std::make_shared<PromptingDialogs>();
    writeConfig(StationConfig{});
    auto& m = makeMain();
    bool shot = false;
    // The prompt is modal and trigger does not return while it is open, so a 10 ms timer polls for
    // it from inside the nested event loop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // shot stops a second grab if another tick arrives before the dialog has closed.
        if (!prompt || shot)
            return;
        shot = true;
        prompt->setTextValue("Contest");
        QApplication::processEvents();
        // The grab has no window frame: its caption, the question, is drawn above the dialog.
        const QPixmap body = prompt->grab();
        // The drawn title bar is one text line plus 10 pixels high; the width is the larger of the
        // dialog's width and the title text plus a 20 pixel margin.
        const int bar = prompt->fontMetrics().height() + 10;
        QPixmap framed(std::max(body.width(), prompt->fontMetrics().horizontalAdvance(prompt->windowTitle()) + 20),
                       body.height() + bar);
        framed.fill(prompt->palette().color(QPalette::Window));
        QPainter p(&framed);
        p.fillRect(0, 0, framed.width(), bar, QColor("#3c5a82"));
        p.setPen(Qt::white);
        p.drawText(QRect(8, 0, framed.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, prompt->windowTitle());
        p.drawPixmap(0, bar, body);
        p.end();
        QLabel picture;
        picture.setPixmap(framed);
        picture.resize(framed.size());
        shoot(&picture, "load_configuration");
        // Rejecting closes the prompt, so trigger returns and the test can go on.
        prompt->reject();
    });
    watch.start(10);
    m.findChild<QAction*>("Loadconfiguration1")->trigger();
    // Fails if the prompt never appeared while the action ran.
    EXPECT_TRUE(shot);
}

// The help's start page as a text browser shows it; every picture it names must load.
TEST_F(Screenshots, HelpStartPage)
{
    const QString start = QString::fromStdString((dataFolder / "help" / "TLEng.html").string());
    QFile css(QString::fromStdString((dataFolder / "help" / "TLEng" / "style.css").string()));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    QTextBrowser browser;
    // The style sheet becomes the document's default before setSource, so the page is laid out
    // with it.
    browser.document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
    browser.resize(1300, 700);
    browser.setSource(QUrl::fromLocalFile(start));
    EXPECT_TRUE(browser.toPlainText().contains("Getting started"));
    const QString html = browser.document()->toHtml();
    const QRegularExpression img("<img src=\"([^\"]+)\"");
    int pictures = 0;
    // pictures counts each img tag as the loop advances; each src is resolved against the page
    // URL, so relative paths point into the help folder.
    for (auto it = img.globalMatch(html); it.hasNext(); ++pictures) {
        const QUrl url = browser.source().resolved(QUrl(it.next().captured(1)));
        EXPECT_FALSE(QPixmap(url.toLocalFile()).isNull()) << url.toString().toStdString();
    }
    // A page with no pictures fails, so the check above cannot pass vacuously.
    EXPECT_GT(pictures, 0);
    browser.show();
    shoot(&browser, "help_start_page");
}

TEST_F(Screenshots, FrequencyTable)
{
    {
        // The list lives only in this block, so it is destroyed before the main window opens.
        storage::FrequencyList list(station.folder);
        for (const storage::FrequencyEntry& e :
             std::vector<storage::FrequencyEntry>{{0, "3853", "1", "Weather fax, night"},
                                                  {0, "7880", "1", "Weather fax, day"},
                                                  {0, "14230", "2", "SSTV calling"},
                                                  {0, "10100.8", "1", "Weather reports RTTY 50 Bd"},
                                                  {0, "518", "3", "NAVTEX"},
                                                  {0, "8040", "1", "Weather fax, North Sea"}})
            list.append(e);
    }
    auto& m = makeMain();
    m.findChild<QAbstractButton*>("Frequenzbutton")->click();
    auto* table = m.findChild<TFrequencytable*>();
    ASSERT_NE(table, nullptr);
    table->resize(560, 330);
    // A typed direct frequency shows the entry field in use.
    table->findChild<QLineEdit*>("DirectFreq")->setText("4583");
    shoot(table, "frequency_table");
}

TEST_F(Screenshots, SstvReceptionAndCatalog)
{
    const std::filesystem::path folder = dir.path().toStdString();
    // Encodes a Martin 1 picture into a wave file; an empty path means the encoding failed.
    const auto wav = encodeSstvWave(folder, "Martin 1", 12);
    ASSERT_FALSE(wav.empty());
    // A few pictures on "Last Received" already, so the catalog shows thumbnails.
    {
        NullEventLog quiet;
        sstv::CatalogSettings cs;
        cs.lastReceivedFolder = folder / "SSTV-Lastreceived";
        sstv::Catalog catalog(cs, quiet);
        // Seven test pictures are added, each with a timestamp minute of 10 + i.
        for (int i : {9, 10, 3, 5, 12, 1, 13})
            catalog.addLastReceived(sstv::testPicture(i, 340, 256), sstv::CivilTime{2026, 3, 14, 10, 10 + i, 0},
                                    std::string(sstv::testPictureName(i)));
        ASSERT_TRUE(catalog.save());
    }
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 1);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setFlag(cfg::kSstvCatalogOpen, true);
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    auto& m = makeMain();
    settle();
    auto* sstvWin = qobject_cast<TSSTVRXWin*>(m.receiveWindow());
    ASSERT_NE(sstvWin, nullptr);
    dialogs->files = {QString::fromStdString(wav.string())};
    sstvWin->decodeWaveFile();
    // Waits until the receiver is past row 150, so part of the picture is visible in the shot.
    ASSERT_TRUE(waitUntil([&] { return sstvWin->sstvStation().receiver().currentRow() > 150; }, 120000));
    shoot(sstvWin, "sstv_rx_window");
    shoot(sstvWin->catalogWindow(), "catalog");
    sstvWin->abortPlayback();
}

TEST_F(Screenshots, NavtexReceptionMessageViewerAndDeleteWindow)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 3);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    // RTTY mode row 6 is stored; with transmission type 3 the receive window is the RTTY one, as
    // the cast below asserts.
    text::setCurrentRttyModeRow(c, 6);
    c.setFlag(cfg::kRttySpectrumOpen, true);
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    const std::filesystem::path home(dir.path().toStdString());
    {
        text::MessageStore store(home / "NAVTEX-Database");
        // A bulletin stamped just before the station time gives the viewer a message to show
        // later.
        store.storeBulletin(
            "@SMR", station.stationTime() - 1,
            {"ZCZC SMRO01 YRBK", "AAXX 09121",
             "10384 41598 70912 10123 21010 30123 40156 52015 60002 70260 83753 333 10145 80350=", "NNNN"});
    }
    auto& m = makeMain();
    settle();
    auto* rtty = qobject_cast<TRTTYRXWin*>(m.receiveWindow());
    ASSERT_NE(rtty, nullptr);
    const std::filesystem::path wav = home / "navtex.wav";
    writeWave(wav, text::testgen::navtexAudio("ZCZC KA01\r\n141020 UTC MAR 26\r\nGERMAN BIGHT GALE WARNING\r\n"
                                              "WIND NW 8, LATER VEERING N 9. SEA 4 M.\r\nNNNN\r\n"
                                              "ZCZC LE02\r\nWEATHER FORECAST FOR THE NORTH SEA\r\n"
                                              "SW 4 TO 5, INCREASING 6. VISIBILITY GOOD.\r\nNNNN\r\n"));
    QStringList stored;
    // Each stored message id is collected, and the waits below count them: one before the spectrum
    // shot, two before the waterfall.
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });
    m.findChild<QToolButton*>("WaterfallButton")->click();
    ASSERT_NE(rtty->waterfall(), nullptr);
    dialogs->files = {QString::fromStdString(wav.string())};
    rtty->decodeWaveFile();
    // The tuning display while the signal is on: the levels gather at the "Mark" and "Space" ticks.
    ASSERT_TRUE(waitUntil([&] { return stored.size() >= 1; }, 120000));
    ASSERT_NE(rtty->spectrum(), nullptr);
    // The display is refreshed by hand so the shot shows the current levels.
    rtty->spectrum()->updateDisplay();
    shoot(rtty->spectrum(), "rtty_spectrum");
    ASSERT_TRUE(waitUntil([&] { return stored.size() >= 2; }, 120000));
    // The waterfall: the two tones under their marks.
    shoot(rtty->waterfall(), "waterfall");
    // The window's tool bar sits in the main window's tool area: shown above the window.
    QWidget* toolBar = m.findChild<QWidget*>("ToolBar1");
    ASSERT_NE(toolBar, nullptr);
    QWidget composite;
    // The composite is as wide as the window and as tall as tool bar and window together; the tool
    // bar grab is painted at the top and the window just below it.
    composite.resize(rtty->width(), toolBar->height() + rtty->height());
    composite.show();
    QApplication::processEvents();
    QPixmap both(composite.size());
    both.fill(composite.palette().color(QPalette::Window));
    {
        QPainter p(&both);
        p.drawPixmap(0, 0, toolBar->grab());
        p.drawPixmap(0, toolBar->height(), rtty->grab());
    }
    QLabel shown;
    shown.setPixmap(both);
    shown.resize(both.size());
    shoot(&shown, "navtex_window");

    m.findChild<QAbstractButton*>("OpenButton")->click();
    TRTTYText* viewer = TRTTYText::instance();
    ASSERT_NE(viewer, nullptr);
    viewer->setSort(TRTTYText::Sort::Id);
    // Sorting by id and selecting row 0 must land on a SYNOP message, as the assert after it
    // requires.
    viewer->select(0);
    ASSERT_TRUE(viewer->synopView());
    viewer->resize(860, 620);
    shoot(viewer, "message_viewer_synop");

    QStringList types, stations;
    for (const std::string& t : text::messageTypeEntries())
        types << QString::fromStdString(t);
    stations << "All Stations";
    TDeletewindow del(types, stations, viewer);
    del.show();
    shoot(&del, "delete_window");
}

// A received chart in a picture window, then the same chart going out: the receive window and
// the picture window while transmitting (this part needs the PulseAudio loopback, which paces the
// transmission in real time).
TEST_F(Screenshots, FaxPictureWindowAndTransmission)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::path(dir.path().toStdString());
    const fs::path wav = home / "chart.wav";
    writeWave(wav, hfFaxAudio(700));
    // The command line tool decodes the chart in a separate process with the display variables
    // removed, writing its output under home; a non-zero exit status fails the test.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(TELLUR_CLI_PATH) +
                            " --home '" + home.string() + "' decode fax --out '" + home.string() + "' '" +
                            wav.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QString chart;
    // The last .png met in the directory walk is kept; if there are several, the walk order
    // decides which one.
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().extension() == ".png")
            chart = QString::fromStdString(e.path().string());
    ASSERT_FALSE(chart.isEmpty());

    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 2);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setStr(cfg::kHandle, 50, "Harbour station");
    c.setFlag(cfg::kFaxSpectrumOpen, false);
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    auto& m = makeMain();
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(m.receiveWindow());
    ASSERT_NE(fax, nullptr);
    // One timer tick is run by hand before the picture window opens.
    fax->Timer1Timer();
    TFAXBild* bild = TFAXBild::open(m, chart);
    ASSERT_NE(bild, nullptr);
    bild->zoomChange(9); // 1 : 2
    shoot(bild, "fax_picture_window");
    // A narrow view: the tool bar wraps rather than widening the window.
    bild->zoomChange(13); // 1 : 4
    shoot(bild, "fax_picture_window_narrow");
    bild->zoomChange(9);

    // Without a loopback input the test ends here, after the picture window shots.
    if (loopbackInput().empty())
        return;
    bild->findChild<QAbstractButton*>("TXButton")->click();
    ASSERT_TRUE(fax->transmission().running());
    // Waits for the transmitter to leave phase 0, then 1.5 s more so the transmission has visibly
    // progressed.
    ASSERT_TRUE(waitUntil([&] { return fax->transmission().transmitter()->phase() >= 1; }, 30000));
    QTest::qWait(1500);
    fax->resize(fax->width(), 260);
    shoot(fax, "fax_rx_transmitting");
    shoot(bild, "fax_picture_transmitting");
    shoot(&m, "main_window_transmitting");
}

// The picture editor with a quick text placed, the quick-text editor, and the SSTV window while
// the picture goes out through the loopback.
TEST_F(Screenshots, SstvEditorAndTransmission)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 1);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setStr(cfg::kCurrentCall, cfg::kCurrentTextCapacity, "G4XYZ");
    c.setStr(cfg::kCurrentHandle, cfg::kCurrentTextCapacity, "Peter");
    c.setI32(cfg::kCurrentQso, 12);
    c.setFlag(cfg::kSstvCatalogOpen, true);
    c.setFlag(cfg::kSstvSpectrumOpen, false);
    c.setU8(cfg::kSstvTransmitMode, sstv::kMartin1Row);
    sstv::QuickText q{"Greeting", "^C de ^O|Hello ^H!|QSO ^N", {}};
    q.style.fontSize = 22;
    q.style.foreground = 14; // yellow
    // The quick text is stored in slot 5, the same slot the editor applies below.
    sstv::writeQuickText(c, 5, q);
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    auto& m = makeMain();
    settle();
    auto* win = qobject_cast<TSSTVRXWin*>(m.receiveWindow());
    ASSERT_NE(win, nullptr);
    win->Timer1Timer();
    win->catalogWindow()->pages()->setCurrentIndex(sstv::kTestPicturesPage);
    // Double-clicking thumbnail 9 on the test pictures page opens it in an editor, which
    // currentEditor then returns.
    win->catalogWindow()->thumbnailDoubleClicked(9);
    TBild* bild = win->editorDesk()->currentEditor();
    ASSERT_NE(bild, nullptr);
    // The text tool is on while the text is placed and switched off again after the editor shots.
    win->editorDesk()->setTextTool(true);
    bild->quickText(5);
    bild->setTextPosition({30, 150});
    bild->placeText();
    shoot(bild, "sstv_editor_text");
    TQuicktextform* quick = win->editorDesk()->quickTextEditor();
    quick->show();
    shoot(quick, "sstv_quick_text_editor");
    quick->close();
    win->editorDesk()->setTextTool(false);

    if (loopbackInput().empty())
        return;
    win->findChild<QAbstractButton*>("TXButton")->click();
    ASSERT_TRUE(win->transmission()->running());
    // Waits for 60 sent rows; the transmission is then aborted and the test waits for it to stop,
    // so nothing keeps sending after the test.
    ASSERT_TRUE(waitUntil([&] { return win->transmission()->rowsSent() >= 60; }, 120000));
    shoot(win, "sstv_rx_transmitting");
    shoot(bild, "sstv_editor_transmitting");
    win->transmission()->abort();
    ASSERT_TRUE(waitUntil([&] { return !win->transmission()->running(); }, 30000));
}

// The repeater panel once an access tone has activated the repeater (the Morse answer goes out
// at once on the "Other" interface without a port).
TEST_F(Screenshots, SstvRepeaterActive)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 1);
    c.setI32(cfg::kInterfaceType, InterfaceOther);
    c.setComPort(0);
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setFlag(cfg::kSstvCatalogOpen, false);
    c.setFlag(cfg::kSstvSpectrumOpen, false);
    c.setU8(cfg::kSstvTransmitMode, sstv::kRepeaterRow);
    c.setI32(cfg::kRepeaterActiveAfter1750, 30);
    c.setI32(cfg::kRepeaterBeaconInterval, 0);
    ASSERT_TRUE(saveConfigFile(station.configFile("tellur32"), c));
    auto& m = makeMain();
    settle();
    auto* win = qobject_cast<TSSTVRXWin*>(m.receiveWindow());
    ASSERT_NE(win, nullptr);
    win->Timer1Timer();
    // The signal is 3675 samples of a constant non-zero value followed by 2940 silent ones, 6615
    // samples in all.
    std::vector<std::uint16_t> tone(3675, 137);
    tone.resize(tone.size() + 2940, 0);
    // The samples go into the ring in chunks of 1470, followed each time by a receive tick, a
    // schedule tick and 200 ms of fake time: 6615 samples give five chunks, the last one 735
    // samples long.
    for (std::size_t i = 0; i < tone.size(); i += 1470) {
        station.ring.append(
            std::span<const std::uint16_t>(tone.data() + i, std::min<std::size_t>(1470, tone.size() - i)));
        win->Timer1Timer();
        m.ScheduletimerTimer();
        now.advance(200);
    }
    // The wait needs both the Morse answer to have finished and the activation line to be in the
    // log.
    ASSERT_TRUE(
        waitUntil([&] { return !win->transmission()->running() && log->contains("1750 Hz tone activation"); }, 30000));
    // One more tick of each timer runs before the repeater's state is checked and shot.
    win->Timer1Timer();
    m.ScheduletimerTimer();
    ASSERT_TRUE(win->repeater().active());
    shoot(win, "sstv_repeater_active");
}

} // namespace
} // namespace tellur::ui::test
