// The date scheduler in the main window on a virtual clock: an everyday entry a minute ahead
// starts on the main tick's check, opens its receive window with its sub-mode, runs its
// commands, suppresses configuration saving, and at its end restores the operating type and
// keeps the received text. A FAX event does the same headless, from the command line.
#include "app/cli_run.h"
#include "fax_wave.h"
#include "sstv_wave.h"
#include "text/signal_gen.h"
#include "ui_fixture.h"

#include "app/ui/schedule_windows.h"
#include "core/schedule.h"
#include "fax/ui/fax_rx_win.h"
#include "signal/wave_source.h"
#include "sstv/sstv_modes.h"
#include "sstv/ui/sstv_rx_win.h"
#include "station/schedule_names.h"
#include "text/ui/rtty_rx_win.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so byte-for-byte picture comparisons see no line-end
// translation; a file that cannot be opened gives an empty string.
std::string readFileText(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The lines a scheduled event leaves in the action log, in order: no empty lines, no device
// alerts (a window and the command line meet different sound devices).
std::vector<std::string> eventLines(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    // Latches on the first line containing "saved with success", and that line is kept too; e.g.
    // {"a", "x saved with success", "", "+++alert", "START"} gives {"x saved with success",
    // "START"}.
    bool in = false;
    for (const std::string& l : log) {
        in = in || l.find("saved with success") != std::string::npos;
        // rfind at position 0 only matches a "+++" prefix, so an alert text in the middle of a
        // line still counts as an event line.
        if (in && !l.empty() && l.rfind("+++", 0) != 0)
            out.push_back(l);
    }
    return out;
}

// A configuration whose scheduler runs the named schedule; "" runs none.
StationConfig schedulingConfig(const std::string& schedule)
{
    // Sound card interface and last operating type 0, so the station comes back to type 0 after an
    // event; the scheduler flag is set only when a name is given.
    StationConfig c;
    c.setLastTransmissionType(0);
    c.setInterfaceType(InterfaceSoundCard);
    c.setFlag(cfg::kSchedulerActive, !schedule.empty());
    c.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, schedule);
    return c;
}

// An enabled everyday entry on transceiver 1 (operating type 1 SSTV, 2 FAX, 3 RTTY).
ScheduleEntry everydayEntry(int operatingType, int hour, int minute, int minutes)
{
    // The time of day and duration are built from the scheduler's units; e.g. 11:01 for 5 minutes
    // is 11 * kHour + 1 * kMinute, lasting 5 * kMinute.
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(sched::kEveryDay);
    e.setTimeOfDay(hour * sched::kHour + minute * sched::kMinute);
    e.setDuration(minutes * sched::kMinute);
    e.setOperatingType(operatingType);
    // The transceiver is stored as the character '1', not the number 1.
    e.setTransceiver('1');
    return e;
}

// Drives the main window's scheduler by calling its check directly and moving the fixture's clock,
// so no test waits for real timer ticks.
class SchedulerTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }
    // The fixture's temporary folder as a filesystem path; the station reads its configuration,
    // Schedules and received-picture folders under it.
    fs::path home() const { return fs::path(dir.path().toStdString()); }
    // Looks a label up by object name; a missing label would be dereferenced as null, so each name
    // must exist in the main window.
    QString label(const char* name) const { return main->findChild<QLabel*>(name)->text(); }
    // Main-tick checks until the condition holds (the settle count may hold it back a few).
    bool checkUntil(const std::function<bool()>& done)
    {
        // Checks the condition before each call and stops as soon as it holds, at most 10 calls;
        // the caller asserts on the final result.
        for (int i = 0; i < 10 && !done(); ++i)
            main->runSchedulerCheck();
        // Evaluated once more so a condition that became true on the tenth call still counts.
        return done();
    }
};

TEST_F(SchedulerTest, AnEverydayEntryRunsItsEventAndRestoresTheStation)
{
    writeConfig(schedulingConfig("wx"));
    // RTTY at 11:01 for 5 minutes; the labels below show the station clock starts about 40 s
    // before that.
    ScheduleEntry e = everydayEntry(3, 11, 1, 5);
    e.setSubMode(0); // "Baudot 45 / 170"
    e.setText(sched::kDescription, sched::kNameCapacity, "Press broadcast");
    e.setText(sched::kCommandBefore, sched::kPathCapacity, "/usr/bin/touch " + (home() / "before").string());
    // The trailing "@" stands for the latest saved picture; with none yet, the command still has
    // to create "after".
    e.setText(sched::kCommandAfter, sched::kPathCapacity, "/usr/bin/touch " + (home() / "after").string() + "@");
    fs::create_directories(home() / "Schedules");
    // The scheduler reads the schedule "wx" from the station's Schedules folder as "wx.tim".
    ASSERT_TRUE(writeScheduleFile(home() / "Schedules" / "wx.tim", {e}));

    makeMain();
    settle();
    ASSERT_TRUE(main->scheduler().active());
    EXPECT_EQ(label("NextDateheading"), "Next:");
    EXPECT_EQ(label("Nextdatelabel"), "14-Mar 11:01");
    EXPECT_EQ(label("NextDatemode"), "RTTY");
    EXPECT_EQ(main->configurationText(), "Next: Press broadcast");
    // The clock is not advanced here, so repeated checks alone must not start an event that is
    // still ahead.
    for (int i = 0; i < 8; ++i)
        main->runSchedulerCheck();
    EXPECT_FALSE(main->scheduler().eventRunning()) << "40 s ahead is not yet due";

    // 45 s moves the clock from about 40 s before 11:01 to just past it.
    now.advance(45000);
    ASSERT_TRUE(checkUntil([&] { return main->scheduler().eventRunning(); }));
    auto* rtty = qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    ASSERT_NE(rtty, nullptr);
    // The entry's sub-mode 0 replaces whatever row the configuration remembers for RTTY.
    EXPECT_EQ(rtty->currentRow(), 0) << "the entry's sub-mode, not the stored row";
    EXPECT_FALSE(main->findChild<QComboBox*>("Transmission_Type")->isEnabled());
    auto* button = main->findChild<QToolButton*>("Schedulebutton");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Abort active date");
    EXPECT_EQ(label("NextDateheading"), "Active: 00:05 RTTY");
    EXPECT_TRUE(fs::exists(home() / "before"));
    EXPECT_TRUE(log->contains("******* SCHEDULE EVENT STARTS *******"));

    // Saving is suppressed while the event runs.
    const auto stamp = fs::last_write_time(home() / "tellur32.CNJ");
    station.config.setI32(cfg::kMainWindowLeft, 77);
    main->saveConfiguration();
    EXPECT_EQ(fs::last_write_time(home() / "tellur32.CNJ"), stamp);

    // Feeds the text as Baudot items straight into the station's ring, the same input the window's
    // timer reads.
    station.ring.append(text::testgen::baudotItems("RYRY PRESS\r\n", 7350.0 / 45));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each tick lets the window read and decode from the ring; the loop polls until the
            // text shows in the pane or the limit passes.
            rtty->Timer1Timer();
            return rtty->pane()->toPlainText().contains("RYRY PRESS");
        },
        10000));

    // Six minutes passes the entry's five-minute end.
    now.advance(6 * 60000);
    ASSERT_TRUE(checkUntil([&] { return !main->scheduler().eventRunning(); }));
    EXPECT_EQ(main->receiveWindow(), nullptr);
    EXPECT_TRUE(main->findChild<QComboBox*>("Transmission_Type")->isEnabled());
    // Index 0 is the configuration's last transmission type, brought back at the event's end.
    EXPECT_EQ(main->findChild<QComboBox*>("Transmission_Type")->currentIndex(), 0);
    EXPECT_FALSE(station.scheduledEvent.has_value());
    EXPECT_TRUE(fs::exists(home() / "after")) << "\"@\" is the latest saved picture: none yet";
    EXPECT_TRUE(log->contains("******* SCHEDULE EVENT TERMINATES *******"));
    // An everyday entry moves on to the same time on the next day.
    EXPECT_EQ(label("Nextdatelabel"), "15-Mar 11:01");
    EXPECT_EQ(button->toolTip(), "Open date scheduler");
    bool kept = false;
    // Capture.txt is skipped, so only a file the event's end wrote can satisfy the check.
    for (const auto& f : fs::directory_iterator(home() / "Textmessages-Lastreceived"))
        if (f.path().filename() != "Capture.txt")
            kept = kept || readFileText(f.path()).find("RYRY PRESS") != std::string::npos;
    EXPECT_TRUE(kept) << "the window's text is saved at the end of the event";
}

// A FAX event receives a recording through the playback path of its window, keeps the picture
// as its entry says, runs its command after with "@" for that picture, ends with the picture and
// brings the station back: operating type and configuration. `schedule run` replays the same
// recording from the same station time and gives the same picture, command and log lines.
TEST_F(SchedulerTest, AFaxEventInTheWindowAndHeadlessGivesTheSamePictureAndLog)
{
    // Both stations replay this one recording, so their pictures can be compared byte for byte.
    const std::vector<std::int16_t> recording = hfFaxAudio(40, 35.0); // the chart begins 35 s in
    const fs::path wav = home() / "chart.wav";
    writeWave(wav, recording);
    // Builds a complete station in a folder: the main configuration and a "night" one that differs
    // only in JPEG quality, so the test can tell which is loaded.
    auto stationFolder = [&](const fs::path& folder) {
        fs::create_directories(folder);
        StationConfig c = schedulingConfig("wx");
        c.setCreateEventLog(true);
        c.setFlag(cfg::kFaxSpectrumOpen, false);
        // ASSERT inside a void lambda only leaves the lambda; the caller goes on even after a
        // failure.
        ASSERT_TRUE(saveConfigFile(folder / "tellur32.CNJ", c));
        c.setU8(cfg::kJpegQuality, 77); // the event's own configuration
        ASSERT_TRUE(saveConfigFile(folder / "night.CNJ", c));
        // FAX at 11:01 for 10 minutes, keeping the picture, loading "night" at its start and
        // copying "@" afterwards into the same folder.
        ScheduleEntry e = everydayEntry(2, 11, 1, 10);
        e.setSubMode(0); // HF-Fax
        e.setFlag(sched::kSave, true);
        e.setText(sched::kDescription, sched::kNameCapacity, "Chart");
        e.setText(sched::kConfigName, sched::kNameCapacity, "night");
        e.setText(sched::kCommandAfter, sched::kPathCapacity, "/bin/cp @ " + (folder / "copied.png").string());
        fs::create_directories(folder / "Schedules");
        ASSERT_TRUE(writeScheduleFile(folder / "Schedules" / "wx.tim", {e}));
    };
    // The headless station gets its own subfolder, so its pictures, log and copy never mix with
    // the window's.
    const fs::path cliHome = home() / "headless";
    stationFolder(home());
    stationFolder(cliHome);

    // Headless: the recording replayed as if received from 11:00:30 on.
    const auto run = tellur::test::runCli(
        cliHome, "--json schedule run wx --input '" + wav.string() + "' --clock 2026-03-14T11:00:30", "2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    // The prefix ends at the minute, so the next two characters are the seconds of the start.
    const std::string startEvent = "\"event\":\"schedule-start\",\"time\":\"2026-03-14T11:00:";
    const auto startAt = run.out.find(startEvent);
    ASSERT_NE(startAt, std::string::npos) << run.out;
    for (const char* event : {"\"description\":\"Chart\"", "\"event\":\"picture\"", "\"event\":\"schedule-end\""})
        EXPECT_NE(run.out.find(event), std::string::npos) << event << "\n" << run.out;
    // The scheduler checks every 3.2 s from 0.2 s on: the start falls on a whole second here.
    const int openedAfter = std::stoi(run.out.substr(startAt + startEvent.size(), 2)) - 30;
    // Must be positive so the slice below starts inside the recording.
    ASSERT_GT(openedAfter, 0);

    // The window: the event starts as the clock comes near; the same recording from the moment
    // the headless station opened is played into it.
    const fs::path fromOpening = home() / "from-opening.wav";
    // Drops openedAfter seconds' worth of samples at 11025 per second, so the window hears the
    // recording from where the headless event began.
    writeWave(fromOpening, std::vector<std::int16_t>(recording.begin() + openedAfter * 11025, recording.end()));
    makeMain();
    settle();
    ASSERT_TRUE(main->scheduler().active());
    // 50 s after the fixture's 11:00 start; the checks below must open the event before 11:01.
    now.advance(50000); // 11:00:50, ten seconds before the start
    ASSERT_TRUE(checkUntil([&] { return main->scheduler().eventRunning(); }));
    auto* fax = qobject_cast<TFAXRXWin*>(main->receiveWindow());
    ASSERT_NE(fax, nullptr);
    EXPECT_EQ(fax->currentRow(), 0);
    // The event loaded its own configuration, shown by the name and the quality 77 only "night"
    // carries.
    EXPECT_EQ(station.configName, "night");
    EXPECT_EQ(station.config.u8(cfg::kJpegQuality), 77);

    // 11:01:20, so the picture's name gets minute 1101, as headless.
    now.advance(30000); // the chart arrives during minute 11:01, as it does headless
    QStringList saved;
    // Connected before decoding starts, so the signal cannot be missed.
    QObject::connect(fax, &TFAXRXWin::pictureSaved, [&](const QString& f) { saved << f; });
    // Answers the file dialog that decodeWaveFile opens.
    dialogs->files = {QString::fromStdString(fromOpening.string())};
    fax->decodeWaveFile();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 120000));
    EXPECT_EQ(main->scheduler().runningEnd(), 0.0) << "the picture ends the event";
    // Playback must finish first; then the main checks see the ended event and restore the
    // station.
    ASSERT_TRUE(waitUntil([&] { return !fax->playbackRunning(); }, 60000));
    ASSERT_TRUE(checkUntil([&] { return !main->scheduler().eventRunning(); }));
    const fs::path picture = saved.front().toStdString();
    EXPECT_EQ(picture.parent_path(), home() / "FAX-Lastreceived" / "wx") << "the schedule's folder";
    // The name is the sub-mode name with the date and the hour and minute of reception.
    EXPECT_EQ(picture.filename(), "HF-Fax_20260314_1101.png");
    EXPECT_EQ(readFileText(home() / "copied.png"), readFileText(picture)) << "\"@\" is the saved picture";
    EXPECT_EQ(main->receiveWindow(), nullptr);
    EXPECT_EQ(main->indexInForce(), 0);
    EXPECT_EQ(station.configName, "tellur32");
    // 50 is the quality of tellur32.CNJ, which was saved before the event's own value was set.
    EXPECT_EQ(station.config.u8(cfg::kJpegQuality), 50);
    std::vector<std::string> windowLog;
    // Only the texts are kept, in the same form eventLines takes for the headless log.
    for (const auto& e : log->entries())
        windowLog.push_back(e.text);
    const std::vector<std::string> windowLines = eventLines(windowLog);
    for (const char* line : {"******* SCHEDULE EVENT STARTS *******", "Configuration night loaded with success",
                             "begin FAX reception", "end FAX reception", "Configuration tellur32 loaded with success",
                             "******* SCHEDULE EVENT TERMINATES *******"})
        EXPECT_NE(std::find(windowLines.begin(), windowLines.end(), line), windowLines.end()) << line;

    // The same picture, command and log lines headless.
    const fs::path headlessPicture = cliHome / "FAX-Lastreceived" / "wx" / picture.filename();
    ASSERT_TRUE(fs::exists(headlessPicture)) << run.out;
    EXPECT_TRUE(readFileText(headlessPicture) == readFileText(picture)) << "the same picture, byte for byte";
    EXPECT_EQ(readFileText(cliHome / "copied.png"), readFileText(headlessPicture));
    std::vector<std::string> headlessLog;
    // Each action log line has a time stamp ending in " UTC:  "; the text after those 7 characters
    // is kept, and lines without it are kept whole.
    std::istringstream actions(readFileText(cliHome / "Logfiles" / "Action-log.txt"));
    for (std::string l; std::getline(actions, l);) {
        // Lines may end in CRLF; the '\r' is dropped so texts compare equal to the window's.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        const auto text = l.find(" UTC:  ");
        headlessLog.push_back(text == std::string::npos ? l : l.substr(text + 7));
    }
    // A replay leaves its schedule file as it was, and says so.
    std::vector<std::string> replayLines = windowLines;
    // Only the replay adds this last line; otherwise both logs must match line for line and in
    // order.
    replayLines.push_back("Replay: " + (cliHome / "Schedules" / "wx.tim").string() + " is not rewritten");
    EXPECT_EQ(eventLines(headlessLog), replayLines);
    // The replay leaves the stored next start at 0.0 in the schedule file.
    EXPECT_EQ(readScheduleFile(cliHome / "Schedules" / "wx.tim").entries.at(0).nextStart(), 0.0);
}

// An SSTV picture's name has blanks: "cp @ DIR" after the event copies the picture, headless
// and in the window.
TEST_F(SchedulerTest, TheCommandAfterGetsAnSstvPictureNameWithBlanksAsOneArgument)
{
    // An empty path means the SSTV encoder produced no file, so nothing below could work.
    const fs::path sstv = encodeSstvWave(home(), "Rob. BW12");
    ASSERT_FALSE(sstv.empty());
    // 20 seconds of silence at 11025 samples per second before the picture.
    std::vector<std::int16_t> audio(20 * 11025, 0); // the event starts before the picture
    {
        std::string error;
        const auto source = signal::WaveSource::open(sstv, error);
        ASSERT_TRUE(source) << error;
        std::vector<std::int16_t> block(4096);
        // read returns how many samples it filled, and 0 ends the loop; only those n are appended.
        while (const std::size_t n = source->read(block))
            audio.insert(audio.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
    }
    // 5 seconds of trailing silence after the picture.
    audio.insert(audio.end(), 5 * 11025, 0);
    writeWave(home() / "event.wav", audio);
    // One SSTV entry at 11:01 for 10 minutes whose command after copies "@" into the folder's
    // "copied" directory.
    auto stationFolder = [&](const fs::path& folder) {
        fs::create_directories(folder / "copied");
        ASSERT_TRUE(saveConfigFile(folder / "tellur32.CNJ", schedulingConfig("sstv")));
        ScheduleEntry e = everydayEntry(1, 11, 1, 10);
        e.setText(sched::kCommandAfter, sched::kPathCapacity, "/bin/cp @ " + (folder / "copied").string());
        fs::create_directories(folder / "Schedules");
        ASSERT_TRUE(writeScheduleFile(folder / "Schedules" / "sstv.tim", {e}));
    };
    // The one picture received, and its copy beside it under the same name.
    auto copied = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(folder / "copied"))
            if (readFileText(f.path()) == readFileText(folder / "SSTV-Lastreceived" / f.path().filename()))
                names.push_back(f.path().filename().string());
        return names;
    };

    const fs::path cliHome = home() / "headless";
    // Only the headless folder exists at first; the window's station is built after the run.
    stationFolder(cliHome);
    const auto run = tellur::test::runCli(cliHome,
                                          "--json schedule run sstv --input '" + (home() / "event.wav").string() +
                                              "' --clock 2026-03-14T11:00:30",
                                          "2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("\"event\":\"picture\""), std::string::npos) << run.out;
    const std::vector<std::string> headless = copied(cliHome);
    ASSERT_EQ(headless.size(), 1u) << run.out;
    // The leading blank shows the picture name really contains blanks.
    EXPECT_NE(headless[0].find(" Rob. BW12"), std::string::npos) << headless[0];

    // The window station is set up only now, after the headless run has used its own subfolder.
    stationFolder(home());
    makeMain();
    settle();
    now.advance(50000);
    ASSERT_TRUE(checkUntil([&] { return main->scheduler().eventRunning(); }));
    auto* win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
    ASSERT_NE(win, nullptr);
    QStringList stored;
    QObject::connect(win, &TSSTVRXWin::pictureStoredAs, [&](const QString& f) { stored << f; });
    // The window decodes the plain SSTV file, not the padded event recording the headless run
    // used.
    dialogs->files = {QString::fromStdString(sstv.string())};
    win->decodeWaveFile();
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 120000));
    ASSERT_TRUE(waitUntil([&] { return !win->playbackRunning(); }, 60000));
    // Aborting still runs the command after, as the copy check below shows.
    main->SchedulebuttonClick(); // aborts the event
    ASSERT_TRUE(checkUntil([&] { return !main->scheduler().eventRunning(); }));
    // Exactly one copy, named as the picture the window stored.
    EXPECT_EQ(copied(home()), std::vector<std::string>{fs::path(stored.front().toStdString()).filename().string()});
}

// An "APT off" event's FAX window receives at once, with its entry's row, and goes on without
// start or stop tones; it asks nobody whether to keep the picture.
TEST_F(SchedulerTest, AnAptOffEventReceivesAtOnceInTheFaxWindow)
{
    StationConfig c;
    // Last type 2 opens the FAX window at start.
    c.setLastTransmissionType(2);
    c.setInterfaceType(InterfaceSoundCard);
    c.setFlag(cfg::kFaxSpectrumOpen, false);
    writeConfig(c);
    RunningEvent event;
    event.subMode = 1;
    event.aptOff = true;
    event.save = true;
    // Set before the main window is built, so the FAX window opens as part of a running event.
    station.scheduledEvent = event;
    makeMain({"S:3"});
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(main->receiveWindow());
    ASSERT_NE(fax, nullptr);
    // The event's subMode 1 wins over the row given on the command line.
    EXPECT_EQ(fax->currentRow(), 1) << "the entry's row, not the command line's";
    EXPECT_EQ(fax->receiver().state(), fax::ReceptionState::Waiting);
    // One tick is enough to leave Waiting for Running with APT off.
    fax->Timer1Timer();
    EXPECT_EQ(fax->receiver().state(), fax::ReceptionState::Running) << "Start pressed at the first tick";
    EXPECT_FALSE(fax->station().stopAsksToSave());
}

// The date editor as a user fills it in; the fields are set by their names.
struct EntryForm {
    // Defaults: everyday at 12:30 for 20 minutes, type 2 sub-mode 1, saving on and transmit off;
    // designated initializers in the tests follow this field order.
    QString description = {};
    QString repetition = "everyday";
    QString date = {};
    QString time = "1230";
    QString duration = "20";
    int type = 2, subMode = 1;
    bool save = true, transmit = false;
};

bool fillIn(TTermlistentrywin& w, const EntryForm& f)
{
    w.findChild<QLineEdit*>("Description")->setText(f.description);
    w.findChild<QComboBox*>("Repetition")->setCurrentText(f.repetition);
    // An empty date leaves the editor's date field as it was.
    if (!f.date.isEmpty())
        w.findChild<QLineEdit*>("DateEdit")->setText(f.date);
    w.findChild<QLineEdit*>("TimeEdit")->setText(f.time);
    w.findChild<QLineEdit*>("DurationEdit")->setText(f.duration);
    w.findChild<QComboBox*>("TypeBox")->setCurrentIndex(f.type);
    w.findChild<QComboBox*>("SubModeBox")->setCurrentIndex(f.subMode);
    w.findChild<QCheckBox*>("TransmitBox")->setChecked(f.transmit);
    w.findChild<QCheckBox*>("SaveBox")->setChecked(f.save);
    // The OK result tells whether the editor accepted the fields; on refusal it shows a message
    // through the dialogs.
    return w.OKButtonClick();
}

// Wires the scheduler windows to this main window's scheduler and station; the lambdas keep a
// reference to station, which must outlive the windows.
SchedulerWindowContext contextFor(THauptformular& main, StationContext& station, Dialogs& dialogs)
{
    SchedulerWindowContext c;
    c.scheduler = &main.scheduler();
    c.config = &station.config;
    c.dialogs = &dialogs;
    c.schedulesFolder = station.folderField(StationFolder::Schedules);
    c.configFolder = station.folder;
    // Asked each time, so clock changes made by a test show in new entries.
    c.now = [&station] { return station.stationTime(); };
    c.names = [&station] {
        ScheduleNames n;
        // Fixed name lists; sub-mode rows in these tests index into them.
        n.types = {"none", "SSTV", "FAX", "RTTY"};
        n.faxModes = {"HF-Fax", "Meteosat"};
        n.sstvModes = {"Wraase 180", "Martin 1"};
        n.rttyModes = {"Baudot 45 / 170"};
        return n;
    };
    return c;
}

TEST_F(SchedulerTest, TheSchedulerWindowsCreateEditMergeRunAndDeleteSchedules)
{
    makeMain();
    settle();
    main->SchedulebuttonClick();
    TSchedulewin* win = main->scheduleWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), "Date scheduler");
    EXPECT_FALSE(win->findChild<QPushButton*>("DeleteButton")->isEnabled()) << "nothing to delete yet";
    EXPECT_FALSE(win->findChild<QPushButton*>("RunButton")->isEnabled());
    EXPECT_EQ(win->findChild<QPushButton*>("MergeButton")->toolTip(),
              "merges (combines) two or more schedules into a new one");
    EntryForm form;
    form.description = "Noon chart";
    // Every entry the editor adds is filled from form, captured by reference, so changing form
    // later changes the next entry.
    win->setEditEntry([&](ScheduleEntry& e) {
        TTermlistentrywin w(contextFor(*main, station, *dialogs), e);
        // A refused form leaves e untouched and reports failure to the editor.
        if (!fillIn(w, form))
            return false;
        e = w.entry();
        return true;
    });

    // New: the name is asked, the file made and the editor opened in place of the window.
    dialogs->texts = {"/elsewhere/night.tim"};
    win->NewButtonClick();
    TTermlisteditwin* editor = win->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Schedule editor - night");
    EXPECT_FALSE(win->isVisible());
    editor->AddButtonClick();
    ASSERT_EQ(editor->list()->count(), 1);
    EXPECT_EQ(editor->list()->item(0)->text().toStdString(),
              "everyday 1230 Noon chart\n            1  20 FAX      Geostati Sav. ")
        << "the station's own FAX row 1";
    editor->toggleEntry(0);
    EXPECT_FALSE(editor->entries()[0].enabled());
    // Re-enables everything before Close, so the file saved on close holds an enabled entry.
    editor->setAllEnabled(true);
    editor->CloseButtonClick();
    EXPECT_TRUE(win->isVisible());
    const fs::path schedules = home() / "Schedules";
    ASSERT_EQ(readScheduleFile(schedules / "night.tim").entries.size(), 1u);
    EXPECT_TRUE(readScheduleFile(schedules / "night.tim").entries[0].save());

    // The name "night" now exists, so New is refused with a message.
    dialogs->texts = {"night"};
    win->NewButtonClick();
    EXPECT_EQ(dialogs->asked.back(),
              "A schedule with the name you've selected already exists.\r\nPlease use another name.");
    dialogs->texts = {"day"};
    win->NewButtonClick();
    form.description = "Evening";
    form.time = "1900";
    win->editor()->AddButtonClick();
    win->editor()->CloseButtonClick();

    // Merge wants two; then the selected files' entries, in list order, go into "day_night.tim".
    win->list()->clearSelection();
    win->MergeButtonClick();
    EXPECT_EQ(dialogs->asked.back(),
              "Select two or more schedules to be merged from the list first,\r\nthen click the merge button.");
    // With both files selected, their entries are merged in list order: day's "Evening" comes
    // before night's entry.
    win->list()->selectAll();
    win->MergeButtonClick();
    const ScheduleFile merged = readScheduleFile(schedules / "day_night.tim");
    ASSERT_EQ(merged.entries.size(), 2u);
    EXPECT_EQ(merged.entries[0].description(), "Evening");
    EXPECT_EQ(win->list()->currentItem()->text(), "day_night.tim");

    // Run and Stop.
    win->list()->setCurrentRow(2); // night.tim
    win->RunButtonClick();
    EXPECT_TRUE(main->scheduler().active());
    EXPECT_EQ(main->scheduler().scheduleName(), "night");
    EXPECT_EQ(win->findChild<QPushButton*>("RunButton")->text(), "Stop");
    EXPECT_EQ(label("NextDateheading"), "Next:");
    // The clock is at 11:00, so 12:30 falls on the same day.
    EXPECT_EQ(label("Nextdatelabel"), "14-Mar 12:30");
    win->RunButtonClick();
    EXPECT_FALSE(main->scheduler().active());
    EXPECT_EQ(win->findChild<QPushButton*>("RunButton")->text(), "Run");
    EXPECT_TRUE(main->findChild<QLabel*>("Nextdatelabel")->isHidden());

    // Delete asks first.
    win->list()->setCurrentRow(0);
    win->DeleteButtonClick();
    EXPECT_TRUE(fs::exists(schedules / "day.tim")) << "answered No";
    dialogs->answers = {true};
    win->DeleteButtonClick();
    EXPECT_EQ(dialogs->asked.back(), "Do you really want to delete\r\nday.tim?");
    // The question is asked with OK/Abort buttons and the question icon.
    EXPECT_EQ(dialogs->forms.back().second, (ScriptedDialogs::Form{Answers::OkAbort, QuestionIcon::Question}));
    EXPECT_FALSE(fs::exists(schedules / "day.tim"));
    EXPECT_EQ(win->list()->count(), 2);

    // The automovie formats go into the configuration.
    win->AutomovieButtonClick();
    EXPECT_EQ(win->findChild<QLabel*>("ListLabel")->text(), "Automovie picture formats:");
    // Leading blanks and empty lines are dropped and each entry is cut to its slot, so "
    // METEOSAT11X" is stored as "METEOSAT11" and the third slot stays empty.
    win->findChild<QPlainTextEdit*>("Automovielist")->setPlainText("DWD\n  METEOSAT11X\n\n");
    win->AutomovieButtonClick();
    EXPECT_EQ(win->findChild<QLabel*>("ListLabel")->text(), "Schedules:");
    EXPECT_EQ(station.config.str(cfg::kMovieFormats, cfg::kMovieFormatCapacity), "DWD");
    EXPECT_EQ(station.config.str(cfg::kMovieFormats + cfg::kMovieFormatSize, cfg::kMovieFormatCapacity), "METEOSAT11");
    EXPECT_EQ(station.config.str(cfg::kMovieFormats + 2 * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity), "");
}

// "Load configuration..." of a configuration that names another schedule: that schedule runs
// from then on, and neither file receives the other's entries, at the load or at close.
TEST_F(SchedulerTest, LoadingAnotherConfigurationRunsItsScheduleAndKeepsBothFiles)
{
    // Three configurations: the main one runs "night", "day" runs "day" and "idle" runs no
    // schedule.
    writeConfig(schedulingConfig("night"));
    writeConfig(schedulingConfig("day"), "day");
    writeConfig(schedulingConfig(""), "idle");
    auto entry = [](int hour, const std::string& description) {
        // RTTY on the hour for 5 minutes; only the description tells entries apart.
        ScheduleEntry e = everydayEntry(3, hour, 0, 5);
        e.setText(sched::kDescription, sched::kNameCapacity, description);
        return e;
    };
    const fs::path schedules = home() / "Schedules";
    fs::create_directories(schedules);
    ASSERT_TRUE(writeScheduleFile(schedules / "night.tim", {entry(22, "night chart")}));
    ASSERT_TRUE(writeScheduleFile(schedules / "day.tim",
                                  {entry(12, "noon chart"), entry(14, "afternoon chart"), entry(16, "tea chart")}));
    // Reads a schedule file from disk each time, so any rewrite by a load would show.
    auto descriptions = [&](const char* file) {
        std::vector<std::string> out;
        for (const ScheduleEntry& e : readScheduleFile(schedules / file).entries)
            out.push_back(e.description());
        return out;
    };

    makeMain();
    settle();
    ASSERT_EQ(main->configurationText(), "Next: night chart");
    const struct {
        const char* answer;
        bool active;
        std::string schedule;
        QString text;
    } loads[] = {{"day", true, "day", "Next: noon chart"},
                 {"idle", false, "", "Current configuration file: idle"},
                 {"", true, "night", "Next: night chart"},
                 {"day", true, "day", "Next: noon chart"}};
    // After each load, both schedule files must still hold exactly their own entries.
    for (const auto& l : loads) {
        dialogs->texts = {l.answer};
        main->findChild<QAction*>("Loadconfiguration1")->trigger();
        EXPECT_EQ(main->scheduler().active(), l.active) << l.answer;
        EXPECT_EQ(main->scheduler().scheduleName(), l.schedule) << l.answer;
        EXPECT_EQ(main->configurationText(), l.text) << l.answer;
        EXPECT_EQ(descriptions("night.tim"), std::vector<std::string>{"night chart"}) << l.answer;
        EXPECT_EQ(descriptions("day.tim"), (std::vector<std::string>{"noon chart", "afternoon chart", "tea chart"}))
            << l.answer;
    }
    // Closing saves the configuration; the files must still be unchanged after that.
    main->close();
    EXPECT_EQ(descriptions("night.tim"), std::vector<std::string>{"night chart"});
    EXPECT_EQ(descriptions("day.tim"), (std::vector<std::string>{"noon chart", "afternoon chart", "tea chart"}));
}

// A schedule stopped during its running event (by "Stop", or by "Edit" on it) stays stopped when
// the event ends and after a restart: the end brings back the configuration saved at the
// event's start, but not its schedule switch.
TEST_F(SchedulerTest, AScheduleStoppedDuringAnEventStaysStoppedAfterARestart)
{
    // Two ways to stop the running schedule, each in its own round of the loop.
    const struct {
        const char* how;
        std::function<void(TSchedulewin&)> stop;
    } stops[] = {{"Stop", [](TSchedulewin& w) { w.RunButtonClick(); }}, {"Edit", [](TSchedulewin& w) {
                                                                             w.EditButtonClick();
                                                                             ASSERT_NE(w.editor(), nullptr);
                                                                             w.editor()->CloseButtonClick();
                                                                         }}};
    for (const auto& s : stops) {
        SCOPED_TRACE(s.how);
        // Each round starts again at 11:00, since the previous round advanced the clock.
        now.set(millisFromDateTime({.year = 2026, .month = 3, .day = 14, .hour = 11}));
        writeConfig(schedulingConfig("wx"));
        const ScheduleEntry e = everydayEntry(3, 11, 1, 5);
        fs::create_directories(home() / "Schedules");
        ASSERT_TRUE(writeScheduleFile(home() / "Schedules" / "wx.tim", {e}));

        makeMain();
        settle();
        now.advance(45000);
        ASSERT_TRUE(checkUntil([&] { return main->scheduler().eventRunning(); }));
        // Parented to the main window, so Qt deletes it with main at the reset below.
        auto* win = new TSchedulewin(contextFor(*main, station, *dialogs), main.get());
        win->list()->setCurrentRow(0);
        s.stop(*win);
        EXPECT_FALSE(main->scheduler().active());
        now.advance(6 * 60000);
        ASSERT_TRUE(checkUntil([&] { return !main->scheduler().eventRunning(); }));
        EXPECT_FALSE(main->scheduler().active()) << "the event's end";
        // Closing and destroying main, then building it again from the saved files, is the
        // restart.
        main->close();
        main.reset();

        makeMain();
        settle();
        EXPECT_FALSE(main->scheduler().active()) << "the restart";
        // The configuration saved at the end keeps the scheduler switched off.
        EXPECT_FALSE(station.config.flag(cfg::kSchedulerActive));
        main->close();
        main.reset();
    }
}

// "Run" on an empty schedule: the load deletes the file, and the list no longer offers it.
TEST_F(SchedulerTest, RunOnAnEmptyScheduleDropsItFromTheList)
{
    const fs::path schedules = home() / "Schedules";
    fs::create_directories(schedules);
    {
        // An empty file: the ofstream is closed at once, leaving zero bytes.
        std::ofstream empty(schedules / "blank.tim");
    }
    ScheduleEntry e = ScheduleEntry::fresh(46095.5);
    ASSERT_TRUE(writeScheduleFile(schedules / "wx.tim", {e}));
    makeMain();
    settle();
    auto* win = new TSchedulewin(contextFor(*main, station, *dialogs), main.get());
    // The list is sorted by name, so blank.tim is row 0.
    ASSERT_EQ(win->list()->count(), 2);
    win->list()->setCurrentRow(0);
    ASSERT_EQ(win->list()->currentItem()->text(), "blank.tim");
    // Loading an empty schedule deletes its file and the scheduler stays off.
    win->RunButtonClick();
    EXPECT_FALSE(main->scheduler().active());
    EXPECT_FALSE(fs::exists(schedules / "blank.tim"));
    ASSERT_EQ(win->list()->count(), 1);
    EXPECT_EQ(win->list()->item(0)->text(), "wx.tim");
    EXPECT_EQ(win->findChild<QPushButton*>("RunButton")->text(), "Run");
}

TEST_F(SchedulerTest, TheDateEditorOffersTheRepeaterAmongTheSstvModes)
{
    makeMain();
    SchedulerWindowContext c = contextFor(*main, station, *dialogs);
    // Real names from the station configuration, so the SSTV list holds every mode.
    c.names = [this] { return station::scheduleNames(station.config); };
    TTermlistentrywin w(c, ScheduleEntry::fresh(station.stationTime()));
    auto* sub = w.findChild<QComboBox*>("SubModeBox");
    // Choosing type 1 (SSTV) refills the sub-mode box with the SSTV modes.
    w.findChild<QComboBox*>("TypeBox")->setCurrentIndex(1);
    ASSERT_EQ(sub->count(), sstv::kSstvModeCount);
    EXPECT_EQ(sub->itemText(sstv::kRepeaterRow), "Repeater");
    // Fields not named keep EntryForm's defaults.
    ASSERT_TRUE(fillIn(w, {.type = 1, .subMode = sstv::kRepeaterRow, .save = false}));
    EXPECT_EQ(w.entry().subMode(), sstv::kRepeaterRow);
}

TEST_F(SchedulerTest, TheDateEditorChecksItsFieldsAndKeepsItsSwitchesConsistent)
{
    makeMain();
    const SchedulerWindowContext c = contextFor(*main, station, *dialogs);
    TTermlistentrywin w(c, ScheduleEntry::fresh(station.stationTime()));
    // A new entry takes the station's current time, 11:00.
    EXPECT_EQ(w.findChild<QLineEdit*>("TimeEdit")->text(), "1100") << "a new entry starts now";
    const struct {
        EntryForm form;
        const char* message; // empty: accepted
    } cases[] = {
        {{.repetition = "once", .date = "20261340"}, "Invalid date, try again!"},
        {{.repetition = "once", .date = "20260230"}, "Invalid date, try again!"},
        {{.time = "2575"}, "Invalid time, try again!"},
        {{.time = "12"}, "Invalid time, try again!"},
        {{.repetition = "once", .date = "20261224", .time = "0730"}, ""},
    };
    // One editor is reused for every case; the valid case comes last, so the entry holds its date
    // and time afterwards.
    for (const auto& k : cases) {
        dialogs->asked.clear();
        const bool ok = fillIn(w, k.form);
        EXPECT_EQ(ok, std::string(k.message).empty()) << k.message;
        if (!ok) {
            EXPECT_EQ(dialogs->asked.value(0), k.message);
        }
    }
    EXPECT_EQ(w.entry().dateCode(), daysFromDateTime({.year = 2026, .month = 12, .day = 24}));
    // "0730" is 7.5 hours.
    EXPECT_NEAR(w.entry().timeOfDay(), 7.5 * sched::kHour, 1e-9);

    // Duration and overlap that are no numbers give 5 and 0; hourly keeps only the minutes.
    w.findChild<QLineEdit*>("OverlapEdit")->setText("soon");
    // Hourly keeps only the minutes of 1745; "x" as duration gives 5 minutes and "soon" as overlap
    // gives 0.
    ASSERT_TRUE(fillIn(w, {.repetition = "hourly", .time = "1745", .duration = "x"}));
    EXPECT_TRUE(w.entry().hourly());
    EXPECT_NEAR(w.entry().timeOfDay(), 45 * sched::kMinute, 1e-9);
    EXPECT_NEAR(w.entry().duration(), 5 * sched::kMinute, 1e-9);
    EXPECT_EQ(w.entry().overlap(), 0.0);

    // Transmit clears and locks the reception switches; RTTY names no file; "none" cannot transmit.
    auto* save = w.findChild<QCheckBox*>("SaveBox");
    auto* transmit = w.findChild<QCheckBox*>("TransmitBox");
    auto* file = w.findChild<QLineEdit*>("FileNameEdit");
    auto* type = w.findChild<QComboBox*>("TypeBox");
    // FAX allows saving, so it shows that Transmit turns Save off and locks it.
    type->setCurrentIndex(2);
    save->setChecked(true);
    transmit->setChecked(true);
    EXPECT_FALSE(save->isChecked());
    EXPECT_FALSE(save->isEnabled());
    transmit->setChecked(false);
    EXPECT_TRUE(save->isEnabled()) << "FAX reception saves";
    file->setText("/pics/a.png");
    // Switching to RTTY empties and locks the file name and locks Save.
    type->setCurrentIndex(3);
    EXPECT_TRUE(file->text().isEmpty());
    EXPECT_FALSE(file->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(w.findChild<QComboBox*>("SubModeBox")->itemText(0), "Baudot 45 / 170");
    transmit->setChecked(true);
    // Type 0 is "none", which clears and locks Transmit.
    type->setCurrentIndex(0);
    EXPECT_FALSE(transmit->isChecked());
    EXPECT_FALSE(transmit->isEnabled());
    EXPECT_EQ(w.findChild<QLineEdit*>("AfterEdit")->toolTip(),
              "You can use '@' as a placeholder for the latest saved picture in the command line string");
}

} // namespace
} // namespace tellur::ui::test
