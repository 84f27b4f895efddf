/*
 * Drives the main window offscreen through StationFixture and checks what a user sees and what the
 * station keeps. Covered are the named controls and menu actions, the operating-type list with
 * external programs, loading and saving named configurations, the start switches, the close query,
 * exception handling and the help files. The scripted dialogs record every question, prompt and
 * opened URL and hand out queued answers and texts. Each test writes its configuration before
 * makeMain, because the window reads it at start; settle() lets a pending type change complete.
 * The file ends with standalone checks of LevelMeter and SingleInstance.
 */
#include "ui_fixture.h"

#include "app/ui/small_windows.h"
#include "core/level_meter.h"
#include "core/program_version.h"
#include "fax/ui/fax_rx_win.h"
#include "platform/single_instance.h"
#include "sstv/ui/sstv_rx_win.h"
#include "text/ui/rtty_rx_win.h"
#include "ui/myform.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSlider>
#include <QStandardItemModel>

#include <QTimer>

#include <filesystem>
#include <fstream>

namespace tellur::ui::test {
namespace {

// Registering the receive windows before start is what lets the FAX, SSTV and RTTY types open a
// window; BareMainWindowTest below leaves this out to show the opposite case.
class MainWindowTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }
};

// One row per control: the control must exist, and a null caption or hint skips only that
// comparison.
struct ControlRow {
    const char* name;
    const char* text; // caption, or nullptr when the control has none to check
    const char* hint; // tooltip, or nullptr
};

TEST_F(MainWindowTest, ControlsCarryTheirNamesCaptionsAndHints)
{
    auto& m = makeMain();
    const ControlRow rows[] = {
        {"Transmission_Type", nullptr, "Select type of operation"},
        {"Schedulebutton", nullptr, "Open date scheduler"},
        {"Frequenzbutton", nullptr, "Open frequency table"},
        {"Audiopanel", nullptr, nullptr},
        {"Gauge1", nullptr, nullptr},
        {"Volumeregler", nullptr, nullptr},
        {"RXSoundbutton", nullptr, "Open audio mixer for adjusting the input volume"},
        {"TXSoundbutton", nullptr, "Open audio mixer for adjusting the output volume"},
        {"TXSoundbutton1", nullptr, "Open audio mixer for adjusting the output volume"},
        {"TXAudiopanel", nullptr, nullptr},
        {"TXVolumeregler", nullptr, nullptr},
        {"WavePlaybackPanel", nullptr, nullptr},
        {"Abortplaybackbutton", "Abort Playback", nullptr},
        {"Timepanel", nullptr, nullptr},
        {"Zeitlabel", nullptr, nullptr},
        {"UTCCharlabel", "UTC", nullptr},
        {"Nextdatelabel", nullptr, nullptr},
        {"NextDatemode", nullptr, nullptr},
        {"PTCErrorPanel", nullptr, nullptr},
        {"Child_Panel", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Controls are found by object name, so renaming a widget in the window breaks this table
        // even when the caption stays the same.
        auto* w = m.findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr);
        if (r.hint) {
            EXPECT_EQ(w->toolTip(), r.hint);
        }
        // A caption is compared only when the widget is a button or a label; a widget of another
        // kind with a caption passes unchecked.
        if (r.text) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_EQ(b->text(), r.text);
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                EXPECT_EQ(l->text(), r.text);
            }
        }
    }
    // The gauge runs to 260 and the input slider to the 16-bit maximum of 65535.
    EXPECT_EQ(m.findChild<QProgressBar*>("Gauge1")->maximum(), 260);
    EXPECT_EQ(m.findChild<QSlider*>("Volumeregler")->maximum(), 65535);
    EXPECT_EQ(m.windowTitle(), "Tellur32");

    // Action texts keep their '&' mnemonic markers exactly as shown, including the two in
    // "&Printer S&etup...".
    const std::pair<const char*, const char*> actions[] = {
        {"PrinterSetup1", "&Printer S&etup..."},
        {"Configuration1", "&Configuration..."},
        {"Saveconfigurationas1", "&Save configuration as..."},
        {"Loadconfiguration1", "&Load configuration..."},
        {"ArrangeWindows1", "&Arrange Windows"},
        {"HideShowDesktop1", "Hide/Show &Desktop"},
        {"OpenFaxPicture1", "Open &Fax picture/movie"},
        {"OpenMessageViewer1", "Open RTTY/NAVTEX message viewer"},
        {"DecodeFromWaveFile1", "Dec&ode from wave file"},
        {"Exit1", "E&xit"},
        {"Helptopics1", "&Help topics"},
        {"About1", "&About"},
        {"UsageInfo1", "&Usage Info"},
    };
    for (const auto& [name, text] : actions) {
        SCOPED_TRACE(name);
        auto* a = m.findChild<QAction*>(name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), text);
    }
    auto* mode = m.findChild<QMenu*>("Mode1");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->title(), "&Mode");
    QStringList items;
    for (QAction* a : mode->actions())
        items << a->text();
    // Each Mode entry is the type list's entry prefixed with "&" and its digit, so the digit
    // becomes the keyboard shortcut.
    EXPECT_EQ(items, QStringList({"&0 none", "&1 SSTV", "&2 FAX", "&3 RTTY"}));
    EXPECT_EQ(m.findChild<QLabel*>("ConfigurationText")->text(), "Current configuration file: Standard");
}

// Eleven program names written at their fixed offsets grow the list from the 4 built-in types to
// 15; the last one, entry 14, is labelled with the hex digit E in the Mode menu.
TEST_F(MainWindowTest, ExternalProgramsExtendTheTypeListWithHexNumbers)
{
    StationConfig c;
    for (int r = 0; r < 11; ++r)
        c.setStr(cfg::kExternalPrograms + std::size_t(r) * cfg::kExternalProgramSize, 20, "Prog" + std::to_string(r));
    writeConfig(c);
    auto& m = makeMain();
    auto* combo = m.findChild<QComboBox*>("Transmission_Type");
    ASSERT_EQ(combo->count(), 15);
    EXPECT_EQ(combo->itemText(14), "Prog10");
    EXPECT_EQ(m.findChild<QMenu*>("Mode1")->actions().at(14)->text(), "&E Prog10");
}

TEST_F(MainWindowTest, ExternalProgramRunsUntilAnotherTypeIsChosen)
{
    // The script only sleeps for 60 s, so it is certainly still running when the test checks for
    // it.
    const std::filesystem::path programs = std::filesystem::path(dir.path().toStdString()) / "External-Programs";
    std::filesystem::create_directories(programs);
    const auto script = programs / "decoder.sh";
    std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
    // owner_all includes the execute bit; without it the program could not be started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    StationConfig c;
    ExternalProgramEntry e;
    e.name = "A decoder with a rather long name";
    e.commandLine = "decoder.sh";
    c.setExternalProgram(0, e);
    writeConfig(c);
    auto& m = makeMain();
    auto* panel = m.findChild<QLabel*>("Child_Panel");

    // Type 4 is the first external program, because 0 to 3 are the built-in types.
    m.selectTransmissionType(4);
    EXPECT_TRUE(m.externalProgramRunning());
    EXPECT_TRUE(m.devices().processes().running()) << "started from the External-Programs folder";
    // The panel shows "Running " followed by the stored name, which was cut off and completed with
    // "...".
    EXPECT_EQ(panel->text(), "Running A decoder with a rat..."); // the name field holds 20 characters
    EXPECT_TRUE(panel->isVisibleTo(&m));

    m.selectTransmissionType(0);
    EXPECT_FALSE(m.externalProgramRunning());
    EXPECT_FALSE(m.devices().processes().running()) << "ended by the next selection";
    EXPECT_FALSE(panel->isVisibleTo(&m));
}

// No writeConfig here, so this is a first start. It asks once for the help language, runs the
// configuration dialog in first-time mode, and writes the configuration file only when the window
// closes.
TEST_F(MainWindowTest, FirstStartWithoutConfigurationAsksForTheHelpLanguageAndSavesAtClose)
{
    auto& m = makeMain();
    EXPECT_EQ(dialogs->firstTimeCalls, 1);
    EXPECT_EQ(dialogs->offeredLanguage, 0) << "English, whose help is there, not the configuration's German";
    EXPECT_EQ(dialogs->configureCalls, std::vector<bool>{true}) << "the configuration dialog in first-time mode";
    EXPECT_TRUE(log->contains("tellur32 launches"));
    EXPECT_TRUE(m.close());
    EXPECT_TRUE(std::filesystem::exists(station.configFile("tellur32")));
    EXPECT_TRUE(log->contains("tellur32 terminates"));
}

TEST_F(MainWindowTest, ConfigurationResetEndsTheProgramWithoutSaving)
{
    writeConfig(StationConfig{});
    auto& m = makeMain();
    EXPECT_TRUE(dialogs->configureCalls.empty()) << "a loaded configuration needs no first-time set-up";
    // Moving the file's time back one hour makes any later write show up, since a save would give
    // the file a new time.
    const auto saved = std::filesystem::last_write_time(station.configFile("tellur32"));
    std::filesystem::last_write_time(station.configFile("tellur32"), saved - std::chrono::hours(1));
    dialogs->confirmReset = true;
    m.openConfigurationDialog();
    EXPECT_EQ(dialogs->configureCalls, std::vector<bool>{false});
    EXPECT_TRUE(m.closeStarted());
    EXPECT_FALSE(m.isVisible());
    // Destroying the window is the last chance for a save, so the file time is compared only after
    // this.
    main.reset();
    EXPECT_EQ(std::filesystem::last_write_time(station.configFile("tellur32")), saved - std::chrono::hours(1))
        << "never saved after a reset";
}

TEST_F(MainWindowTest, ChoosingFaxOpensTheReceiveWindowAndNoneClosesIt)
{
    auto& m = makeMain();
    auto* combo = m.findChild<QComboBox*>("Transmission_Type");
    // The change waits for the main tick, serving events meanwhile; the list is locked then.
    bool enabledWhilePending = true;
    // A zero-time single shot runs while selectTransmissionType serves events and waits for the
    // tick, so it records the combo's state during the pending change.
    QTimer::singleShot(0, &m, [&] { enabledWhilePending = combo->isEnabled(); });
    m.selectTransmissionType(2);
    EXPECT_FALSE(enabledWhilePending) << "no second change while one is pending";
    ASSERT_NE(qobject_cast<TFAXRXWin*>(m.receiveWindow()), nullptr);
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(station.config.u8(cfg::kLastTransmissionType), 2);
    EXPECT_TRUE(m.findChild<QMenu*>("Mode1")->actions().at(2)->isChecked());

    // The same entry again changes nothing.
    TMyform* first = m.receiveWindow();
    m.selectTransmissionType(2);
    EXPECT_FALSE(m.modeChangePending());
    EXPECT_EQ(m.receiveWindow(), first);

    // Going back to 0 takes effect at the next tick, so the test settles before it checks that the
    // window has closed.
    m.selectTransmissionType(0);
    settle();
    EXPECT_EQ(m.receiveWindow(), nullptr);
}

// Index of the first entry whose text is text, -1 when none.
int indexOf(const std::vector<RecordingEventLog::Entry>& entries, const std::string& text, int from = 0)
{
    for (int i = from; i < static_cast<int>(entries.size()); ++i)
        if (entries[std::size_t(i)].text == text)
            return i;
    return -1;
}

// "Load configuration...": the name prompt, the configuration in use saved first, the named one
// loaded with its folders set up and its stored operating type selected; an empty name is the
// standard configuration, a damaged file changes nothing, and Cancel does nothing at all.
TEST_F(MainWindowTest, LoadConfigurationSavesTheOneInUseThenLoadsTheNamedOne)
{
    StationConfig standard;
    standard.setStr(cfg::kCallsign, 15, "DL0STD");
    writeConfig(standard);
    StationConfig contest;
    contest.setStr(cfg::kCallsign, 15, "DL0CON");
    contest.setLastTransmissionType(2); // FAX
    contest.setFlag(cfg::kUseLocalTime, true);
    contest.setFolder(StationFolder::FaxLastReceived, "./Contest-Fax/");
    writeConfig(contest, "Contest");
    auto& m = makeMain();
    // The callsign is changed only in memory, so finding DL0EDT on disk proves that loading saved
    // the configuration in use first.
    station.config.setStr(cfg::kCallsign, 15, "DL0EDT"); // changed while in use

    // Blanks around the answer are dropped, so "  Contest  " loads the file "Contest".
    dialogs->texts = {"  Contest  "};
    m.findChild<QAction*>("Loadconfiguration1")->trigger();
    EXPECT_TRUE(dialogs->asked.contains("Load configuration"));
    EXPECT_EQ(dialogs->prompts.last(), "Load which configuration:\n(leave empty for standard)");
    StationConfig onDisk;
    ASSERT_TRUE(loadConfigFile(station.configFile("tellur32"), onDisk));
    EXPECT_EQ(onDisk.callsign(), "DL0EDT") << "the configuration in use is saved first";
    EXPECT_EQ(station.config.callsign(), "DL0CON");
    EXPECT_EQ(station.configName, "Contest");
    EXPECT_EQ(m.findChild<QLabel*>("ConfigurationText")->text(), "Current configuration file: Contest");
    // Contest sets kUseLocalTime, which changes the clock label from "UTC" to "loc.".
    EXPECT_EQ(m.findChild<QLabel*>("UTCCharlabel")->text(), "loc.");
    EXPECT_NE(qobject_cast<TFAXRXWin*>(m.receiveWindow()), nullptr) << "the type stored in Contest";
    // The folder stored as "./Contest-Fax/" is resolved against the station folder and created on
    // loading.
    EXPECT_TRUE(std::filesystem::is_directory(station.folder / "Contest-Fax"));
    EXPECT_EQ(station.folderField(StationFolder::FaxLastReceived), station.folder / "Contest-Fax");
    const auto entries = log->entries();
    const int saved = indexOf(entries, "Configuration tellur32 saved with success");
    const int loaded = indexOf(entries, "Configuration Contest loaded with success");
    ASSERT_GE(saved, 0);
    ASSERT_GT(loaded, saved);
    // An empty log line directly before the loaded message separates the load from the entries
    // before it.
    EXPECT_EQ(entries[std::size_t(loaded - 1)].text, "");

    // An empty answer: the standard configuration, after Contest was saved in its turn.
    dialogs->texts = {""};
    m.findChild<QAction*>("Loadconfiguration1")->trigger();
    EXPECT_EQ(station.config.callsign(), "DL0EDT");
    EXPECT_EQ(station.configName, "tellur32");
    EXPECT_EQ(m.findChild<QLabel*>("ConfigurationText")->text(), "Current configuration file: Standard");
    EXPECT_TRUE(log->contains("Configuration Contest saved with success"));
    EXPECT_EQ(m.receiveWindow(), nullptr);

    // A file of another program: nothing changes but the log line.
    {
        std::ofstream f(station.configFile("Foreign"), std::ios::binary);
        // The file has exactly StationConfig::kSize bytes, but its content is not a configuration,
        // so loading fails even though the size is right.
        f << std::string(StationConfig::kSize, 'x');
    }
    dialogs->texts = {"Foreign"};
    m.findChild<QAction*>("Loadconfiguration1")->trigger();
    EXPECT_TRUE(log->contains("Failure loading configuration Foreign"));
    EXPECT_EQ(station.config.callsign(), "DL0EDT");
    EXPECT_EQ(station.configName, "tellur32");

    // Cancel: not even the save.
    const std::size_t count = log->entries().size();
    const int prompted = static_cast<int>(dialogs->prompts.size());
    m.findChild<QAction*>("Loadconfiguration1")->trigger();
    EXPECT_EQ(static_cast<int>(dialogs->prompts.size()), prompted + 1);
    EXPECT_EQ(log->entries().size(), count);
}

// "Save configuration as...": the name prompt, the file written under the name with the type in
// use, the name in the caption (" (standard)" for an empty answer); the receive window stays open.
TEST_F(MainWindowTest, SaveConfigurationAsWritesTheNamedFileAndShowsItInTheCaption)
{
    StationConfig c;
    c.setLastTransmissionType(2);
    writeConfig(c);
    auto& m = makeMain();
    settle();
    const QPointer<TMyform> fax = m.receiveWindow();
    ASSERT_NE(qobject_cast<TFAXRXWin*>(fax.data()), nullptr);
    station.config.setStr(cfg::kCallsign, 15, "DL0NEW");

    // " Contest.old " is trimmed and loses its extension, so the file is written as "Contest".
    dialogs->texts = {" Contest.old "};
    m.findChild<QAction*>("Saveconfigurationas1")->trigger();
    EXPECT_EQ(dialogs->asked.last(), "Save configuration as");
    EXPECT_EQ(dialogs->prompts.last(), "Save this configuration as:\n(leave empty for standard)")
        << "asked in the window";
    StationConfig saved;
    ASSERT_TRUE(loadConfigFile(station.configFile("Contest"), saved));
    EXPECT_EQ(saved.callsign(), "DL0NEW");
    EXPECT_EQ(saved.lastTransmissionType(), 2) << "the type in use, not the none selected while saving";
    EXPECT_TRUE(log->contains("Configuration Contest saved with success"));
    EXPECT_EQ(m.windowTitle(), "Tellur32 (Contest)");
    EXPECT_EQ(station.configName, "Contest");
    EXPECT_EQ(m.findChild<QLabel*>("ConfigurationText")->text(), "Current configuration file: Contest");
    // The QPointer would turn null if the window had been deleted and recreated, so this proves it
    // stayed open.
    EXPECT_TRUE(fax && m.receiveWindow() == fax) << "the same window, never closed";

    // Removing the standard file first shows that the empty answer really writes it again.
    std::filesystem::remove(station.configFile("tellur32"));
    dialogs->texts = {""};
    m.findChild<QAction*>("Saveconfigurationas1")->trigger();
    EXPECT_TRUE(std::filesystem::exists(station.configFile("tellur32")));
    EXPECT_EQ(m.windowTitle(), "Tellur32 (standard)");
    EXPECT_EQ(m.findChild<QLabel*>("ConfigurationText")->text(), "Current configuration file: Standard");

    // Cancel writes nothing.
    std::filesystem::remove(station.configFile("tellur32"));
    m.findChild<QAction*>("Saveconfigurationas1")->trigger();
    EXPECT_FALSE(std::filesystem::exists(station.configFile("tellur32")));
    EXPECT_EQ(m.windowTitle(), "Tellur32 (standard)");
}

// However the program ends (here as SIGTERM, SIGINT and SIGHUP end it), the next start takes up
// the configuration and the operating type in use; switch C still names its own.
TEST_F(MainWindowTest, TheNextStartTakesUpTheConfigurationAndTypeInUseAtTheEnd)
{
    writeConfig(StationConfig{});
    StationConfig contest;
    contest.setStr(cfg::kCallsign, 15, "DL0CON");
    writeConfig(contest, "Contest");
    makeMain();
    dialogs->texts = {"Contest"};
    main->findChild<QAction*>("Loadconfiguration1")->trigger();
    ASSERT_EQ(station.configName, "Contest");
    main->selectTransmissionType(2);
    ASSERT_NE(qobject_cast<TFAXRXWin*>(main->receiveWindow()), nullptr);
    main->endSession();
    ASSERT_TRUE(main->closeStarted());
    main.reset();

    makeMain();
    settle();
    EXPECT_EQ(station.configName, "Contest");
    EXPECT_EQ(station.config.callsign(), "DL0CON");
    EXPECT_NE(qobject_cast<TFAXRXWin*>(main->receiveWindow()), nullptr);
    main->close();
    main.reset();

    makeMain({"C:tellur32"});
    EXPECT_EQ(station.configName, "tellur32");
    EXPECT_NE(station.config.callsign(), "DL0CON");
}

// The first things a new user reads: the version the command line prints, a title that fits its
// window, a printer set-up that says where printers are chosen.
TEST_F(MainWindowTest, FirstContactTextsAreWholeAndAgree)
{
    writeConfig(StationConfig{});
    auto& m = makeMain();
    m.findChild<QAction*>("About1")->trigger();
    EXPECT_EQ(dialogs->asked.last(),
              QString("Tellur32 Version %1\nWeather FAX, SSTV, RTTY and NAVTEX station.").arg(kProgramVersion));
    TStartLogoForm logo;
    EXPECT_EQ(logo.findChild<QLabel*>("VersionLabel")->text(), QString("Version ") + kProgramVersion);

    // The first-time window's minimum width must be larger than its title measured in bold, so the
    // title is never cut off.
    TFirsttimeWin first(1);
    QFont bold = first.font();
    bold.setBold(true);
    EXPECT_GT(first.minimumWidth(), QFontMetrics(bold).horizontalAdvance(first.windowTitle()))
        << first.windowTitle().toStdString();

    m.findChild<QAction*>("PrinterSetup1")->trigger();
    EXPECT_TRUE(dialogs->asked.last().contains("Each Print command opens the print dialog"))
        << dialogs->asked.last().toStdString();
}

// A station whose program registers no receive windows.
class BareMainWindowTest : public StationFixture {};

// RTTY is stored, but no windows are registered, so no window opens. Types 1 to 3 are disabled in
// both the list and the menu, each with a tooltip explaining why, and selecting 3 anyway leaves no
// window and no crash.
TEST_F(BareMainWindowTest, TypesWithoutAWindowAreDisabledAndNeverCrash)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 3); // stored "RTTY"
    writeConfig(c);
    auto& m = makeMain();
    settle();
    EXPECT_EQ(m.receiveWindow(), nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(m.findChild<QComboBox*>("Transmission_Type")->model());
    ASSERT_NE(model, nullptr);
    for (int i : {1, 2, 3}) {
        EXPECT_FALSE(model->item(i)->isEnabled());
        EXPECT_FALSE(model->item(i)->toolTip().isEmpty());
        EXPECT_FALSE(m.findChild<QMenu*>("Mode1")->actions().at(i)->isEnabled());
    }
    m.selectTransmissionType(3);
    settle();
    EXPECT_EQ(m.receiveWindow(), nullptr);
}

// With windows registered, the stored RTTY opens its window at start, and every later selection
// replaces it with the window of its own type.
TEST_F(MainWindowTest, EveryReceiveTypeOpensItsWindowFromTheStoredChoiceOn)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 3); // stored "RTTY"
    writeConfig(c);
    auto& m = makeMain();
    settle();
    EXPECT_NE(qobject_cast<TRTTYRXWin*>(m.receiveWindow()), nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(m.findChild<QComboBox*>("Transmission_Type")->model());
    ASSERT_NE(model, nullptr);
    for (int i : {1, 2, 3}) {
        EXPECT_TRUE(model->item(i)->isEnabled());
        EXPECT_TRUE(m.findChild<QMenu*>("Mode1")->actions().at(i)->isEnabled());
    }
    m.selectTransmissionType(1);
    settle();
    EXPECT_NE(qobject_cast<TSSTVRXWin*>(m.receiveWindow()), nullptr);
    m.selectTransmissionType(2);
    settle();
    EXPECT_NE(qobject_cast<TFAXRXWin*>(m.receiveWindow()), nullptr);
}

TEST_F(MainWindowTest, SwitchMSelectsTheTypeAtStart)
{
    // The switch "m:2" overrides the stored type and opens the FAX window.
    auto& m = makeMain({"m:2"});
    settle();
    EXPECT_NE(qobject_cast<TFAXRXWin*>(m.receiveWindow()), nullptr);
}

TEST_F(MainWindowTest, CloseQueryAsksUntilTheUserAgreesAndThenSavesEverything)
{
    StationConfig c;
    c.setFlag(cfg::kCloseQuery, true);
    c.setU8(cfg::kLastTransmissionType, 2);
    writeConfig(c);
    auto& m = makeMain();
    settle();
    ASSERT_NE(m.receiveWindow(), nullptr);

    // Answers are used in order: the first No refuses the close and leaves the window,
    // closeStarted and the receive window as they were.
    dialogs->answers = {false};
    EXPECT_FALSE(m.close());
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(m.closeStarted());
    EXPECT_NE(m.receiveWindow(), nullptr) << "No leaves the station as it was";
    EXPECT_EQ(dialogs->asked.count("Do you really want to quit Tellur32?"), 1);

    // After the second question is answered Yes, the receive window is closed and the
    // configuration is saved with type 2.
    dialogs->answers = {true};
    EXPECT_TRUE(m.close());
    EXPECT_EQ(dialogs->asked.count("Do you really want to quit Tellur32?"), 2);
    EXPECT_EQ(m.receiveWindow(), nullptr);
    StationConfig saved;
    ASSERT_TRUE(loadConfigFile(station.configFile("tellur32"), saved));
    EXPECT_EQ(saved.u8(cfg::kLastTransmissionType), 2) << "the type in use is restored at the next start";
    EXPECT_TRUE(log->contains("tellur32 terminates"));
}

TEST_F(MainWindowTest, CloseWithoutQueryDoesNotAsk)
{
    writeConfig(StationConfig{});
    auto& m = makeMain();
    EXPECT_TRUE(m.close());
    EXPECT_TRUE(dialogs->asked.filter("quit").isEmpty());
}

// arg is the command-line switch, and minutes is the time after which the program is expected to
// quit.
struct QuitCase {
    const char* arg;
    int minutes;
};

class QuitSwitchTest : public MainWindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitSwitchTest, QuitsAfterTheGivenMinutesOfStationTime)
{
    writeConfig(StationConfig{});
    // The station clock is the fixture's now, so setting it moves time for ScheduletimerTimer
    // without any real waiting.
    const std::int64_t start = now.utcMillis();
    auto& m = makeMain({GetParam().arg});
    settle();
    const int minutes = GetParam().minutes;
    // One minute before the deadline the window stays open, and the clock label shows "1".
    now.set(start + std::int64_t(minutes - 1) * 60000);
    m.ScheduletimerTimer();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.findChild<QLabel*>("UTCCharlabel")->text(), "1");
    // One second past the deadline the next timer tick closes the window and saves the
    // configuration.
    now.set(start + std::int64_t(minutes) * 60000 + 1000);
    m.ScheduletimerTimer();
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(std::filesystem::exists(station.configFile("tellur32")));
}

// Only "Q=90" changes the time; "q=30", "Q=abc" and a bare "q" all give the 60 minutes.
INSTANTIATE_TEST_SUITE_P(Values, QuitSwitchTest,
                         ::testing::Values(QuitCase{"q=30", 60}, QuitCase{"Q=abc", 60}, QuitCase{"Q=90", 90},
                                           QuitCase{"q", 60}));

TEST_F(MainWindowTest, ExceptionsAreLoggedThenEndTheProgramOrRebootWhenConfigured)
{
    StationConfig c;
    writeConfig(c);
    auto& m = makeMain();

    // With the second argument true the exception is only logged: the terminated counter stays at
    // 0.
    m.handleException("disk gone", true);
    EXPECT_TRUE(log->contains("+++Exception occurred: disk gone"));
    EXPECT_EQ(terminated, 0) << "input/output exceptions never end the program";

    m.handleException("boom", false);
    EXPECT_TRUE(log->contains("+++Tellur32 will be terminated."));
    EXPECT_EQ(terminated, 1);

    // With both reboot flags set, a fatal exception increments the reboot counter rather than the
    // terminated counter.
    station.config.setFlag(cfg::kRebootAfterException, true);
    station.config.setFlag(cfg::kRestartAfterReboot, true);
    m.handleException("again", false);
    EXPECT_EQ(rebooted, 1);
    EXPECT_TRUE(log->contains("+++Trying to reboot computer, then restart Tellur32..."));
}

TEST_F(MainWindowTest, ExceptionDuringStartUpTerminatesEvenWithRebootConfigured)
{
    StationConfig c;
    c.setFlag(cfg::kRebootAfterException, true);
    writeConfig(c);
    // The exception here comes during start-up, which ends the program even though
    // kRebootAfterException is set.
    auto& m = makeMain({}, false);
    m.handleException("bad configuration", false);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(rebooted, 0);
    EXPECT_TRUE(log->contains("+++Tellur32 will be terminated."));
}

TEST_F(MainWindowTest, UsageInfoIsOfferedOnceAtATime)
{
    auto& m = makeMain();
    auto* action = m.findChild<QAction*>("UsageInfo1");
    // While the usage window is open the action stays disabled, so only one copy can be open;
    // closing it enables the action again.
    action->trigger();
    EXPECT_FALSE(action->isEnabled());
    auto* usage = m.findChild<QWidget*>("TUsageWin");
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->windowTitle(), "Usage Window");
    auto labels = usage->findChildren<QLabel*>();
    QStringList texts;
    for (auto* l : labels)
        texts << l->text();
    EXPECT_TRUE(texts.contains("Total Address Space:"));
    EXPECT_TRUE(texts.contains("Overhead:"));
    usage->findChild<QAbstractButton*>("CloseButton")->click();
    EXPECT_TRUE(action->isEnabled());
}

TEST(LevelMeter, ColourThresholdsAndRunningMean)
{
    // 174 and below is dark red, 175 to 205 is green, and 206 and above is red.
    EXPECT_EQ(LevelMeter::colourFor(174), LevelMeter::Colour::DarkRed);
    EXPECT_EQ(LevelMeter::colourFor(175), LevelMeter::Colour::Green);
    EXPECT_EQ(LevelMeter::colourFor(205), LevelMeter::Colour::Green);
    EXPECT_EQ(LevelMeter::colourFor(206), LevelMeter::Colour::Red);

    LevelMeter meter;
    // A steady peak giving c = 210 settles at v = 210 after ten ticks.
    int v = 0;
    for (int i = 0; i < 10; ++i)
        v = meter.push(210LL * 51 * 10000);
    EXPECT_EQ(v, 210);
    EXPECT_EQ(meter.push(0), 199); // sum 1890, mean 189: sqrt(189/210)*210 = 199.2
}

TEST(SingleInstance, SecondStartRaisesTheFirstAndGivesUp)
{
    QTemporaryDir dir;
    // The instance is keyed by name and folder together; the second one in the same folder fails
    // and makes the first emit raiseRequested.
    platform::SingleInstance first("PREVINST:Tellur32", dir.path());
    ASSERT_TRUE(first.acquire());
    int raised = 0;
    QObject::connect(&first, &platform::SingleInstance::raiseRequested, [&] { ++raised; });
    platform::SingleInstance second("PREVINST:Tellur32", dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }, 5000));

    QTemporaryDir other;
    platform::SingleInstance elsewhere("PREVINST:Tellur32", other.path());
    EXPECT_TRUE(elsewhere.acquire()) << "another station folder is another station";
}

class HelpTest : public StationFixture {
protected:
    // The English start page lives in dataFolder/help and is the fallback for every language.
    QString english() const { return QString::fromStdString((dataFolder / "help" / "TLEng.html").string()); }
    void triggerHelpTopics(THauptformular& m) { m.findChild<QAction*>("Helptopics1")->trigger(); }
};

TEST_F(HelpTest, HelpTopicsOpensTheEnglishStartPageInTheBrowser)
{
    writeConfig(StationConfig{});
    auto& m = makeMain();
    ASSERT_TRUE(QFileInfo::exists(english())) << "the English help ships with the program";
    triggerHelpTopics(m);
    ASSERT_EQ(dialogs->opened.size(), 1);
    EXPECT_EQ(dialogs->opened.front(), QUrl::fromLocalFile(english()));
    EXPECT_TRUE(dialogs->asked.isEmpty()) << dialogs->asked.join("|").toStdString();
}

TEST_F(HelpTest, WithoutABrowserHelpTopicsSaysWhereTheHelpIs)
{
    writeConfig(StationConfig{});
    auto& m = makeMain();
    // With no browser, the only output is one message whose last line is the path of the English
    // page.
    dialogs->browser = false;
    triggerHelpTopics(m);
    EXPECT_TRUE(dialogs->opened.isEmpty());
    ASSERT_EQ(dialogs->asked.size(), 1);
    EXPECT_TRUE(dialogs->asked.front().endsWith("\n" + english())) << dialogs->asked.front().toStdString();
}

TEST_F(HelpTest, EveryWindowHasAPageThatShowsItsScreenshot)
{
    struct WindowPage {
        const char* page;
        const char* screenshot;
    };
    const WindowPage pages[] = {
        {"main-window", "main_window"},
        {"fax-rx-window", "fax_rx_window"},
        {"fax-tools", "fax_tools"},
        {"spectrum", "spectrum"},
        {"configuration", "configuration_dialog"},
        {"movies-and-palettes", "received_pictures"},
        {"movies-and-palettes", "movie_window"},
        {"movies-and-palettes", "palette_editor"},
        {"movies-and-palettes", "noaa_colorisation"},
        {"sstv-rx-window", "sstv_rx_window"},
        {"picture-catalog", "catalog"},
        {"transmitting-sstv", "sstv_editor_text"},
        {"transmitting-sstv", "sstv_repeater_active"},
        {"rtty-navtex-window", "navtex_window"},
        {"message-viewer", "message_viewer_synop"},
        {"date-scheduler", "date_scheduler"},
        {"radio-control", "frequency_table"},
    };
    const QString start = english();
    QFile startFile(start);
    ASSERT_TRUE(startFile.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(startFile.readAll());
    // For each pair the page must exist under help/TLEng, be linked from the start page, embed its
    // screenshot, and the picture must exist in docs/screenshots.
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QFile page(QFileInfo(start).path() + "/TLEng/" + p.page + ".html");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(contents.contains(QString("href=\"TLEng/") + p.page + ".html\"")) << "listed on the start page";
        EXPECT_TRUE(
            QString::fromUtf8(page.readAll()).contains(QString("src=\"../screenshots/") + p.screenshot + ".png\""));
        EXPECT_TRUE(
            std::filesystem::exists(dataFolder / "docs" / "screenshots" / (std::string(p.screenshot) + ".png")));
    }
}

TEST_F(HelpTest, FirstStartOpensTheFirstStepsAndSeedsTheNewStation)
{
    // On the first start the getting-started page opens, and the shipped station files such as
    // ports.conf are copied into the new station folder.
    makeMain();
    ASSERT_EQ(dialogs->opened.size(), 1);
    const QString page = dialogs->opened.front().toLocalFile();
    EXPECT_TRUE(page.endsWith("/help/TLEng/getting-started.html")) << page.toStdString();
    EXPECT_TRUE(QFileInfo::exists(page));
    EXPECT_TRUE(std::filesystem::exists(station.folder / "ports.conf")) << "the shipped station files were copied";
}

TEST_F(HelpTest, EveryLanguageWithoutItsFileFallsBackToEnglishWithTheMessage)
{
    const char* files[] = {"TLDeu", "TLEsp", "TLFra", "TLJpn", "TLIT", "TLRus"};
    writeConfig(StationConfig{});
    auto& m = makeMain();
    // Languages 1 to 6 map to the files in the array order. A missing file gives the message,
    // resets kHelpLanguage to 0 and keeps English for Help topics.
    for (int lang = 1; lang <= 6; ++lang) {
        SCOPED_TRACE(lang);
        dialogs->asked.clear();
        dialogs->opened.clear();
        dialogs->edit = [lang](StationConfig& c) { c.setI32(cfg::kHelpLanguage, lang); };
        m.openConfigurationDialog(); // the language chosen there is applied after OK
        const QString expected =
            QString::fromStdString((dataFolder / "help").string()) + "/" + files[lang - 1] + ".html";
        ASSERT_EQ(dialogs->asked.size(), 1);
        EXPECT_EQ(
            dialogs->asked.front(),
            "The help file '" + expected +
                "' for the language you selected is not on your computer.\r\n"
                "Go to the Tellur32 internet home page to download the desired help file, if available.\r\n"
                "You can select the help language in the configuration window, tab sheet \"Configuration/help\".\r\n"
                "As long as the selected help file is not present, Tellur32 will use the English help, instead.");
        EXPECT_EQ(m.helpFile(), english());
        EXPECT_EQ(station.config.i32(cfg::kHelpLanguage), 0);
        triggerHelpTopics(m);
        EXPECT_EQ(dialogs->opened.value(0), QUrl::fromLocalFile(english()));
    }
}

TEST_F(HelpTest, AHelpFileInTheStationFolderServesItsLanguage)
{
    StationConfig c;
    c.setI32(cfg::kHelpLanguage, 1);
    writeConfig(c);
    std::filesystem::create_directories(station.folder / "help");
    // A help file in the station folder serves its language: no message appears, helpFile points
    // there, and language 1 is kept.
    std::ofstream(station.folder / "help" / "TLDeu.html") << "<html><body>Hilfe</body></html>\n";
    auto& m = makeMain();
    m.openConfigurationDialog();
    EXPECT_TRUE(dialogs->asked.isEmpty()) << dialogs->asked.join("|").toStdString();
    EXPECT_EQ(m.helpFile(), QString::fromStdString((station.folder / "help" / "TLDeu.html").string()));
    EXPECT_EQ(station.config.i32(cfg::kHelpLanguage), 1);
}

TEST_F(HelpTest, WithoutAnyHelpInstalledTheUserIsToldAndNoBrowserStarts)
{
    // dataFolder is pointed at a folder that does not exist before the window starts, so no help
    // can be found at all.
    dataFolder = std::filesystem::path(dir.path().toStdString()) / "no-data";
    writeConfig(StationConfig{});
    auto& m = makeMain();
    triggerHelpTopics(m);
    EXPECT_TRUE(dialogs->opened.isEmpty());
    ASSERT_EQ(dialogs->asked.size(), 1);
    EXPECT_TRUE(dialogs->asked.front().startsWith("No help file is installed in "))
        << dialogs->asked.front().toStdString();
}

} // namespace
} // namespace tellur::ui::test
