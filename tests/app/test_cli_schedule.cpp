// tellur32-cli schedule list|next|run on a station folder: the editor's lines, the next event on
// a given station clock, the refusals of a file that is no schedule, and a text event run
// headless from a recording.
#include "cli_run.h"
#include "text/signal_gen.h"
#include "ui/fax_wave.h"

#include "core/schedule.h"
#include "sstv/sstv_modes.h"
#include "storage/di8_bitmap.h"
#include "storage/rgb_picture.h"
#include "text/message_store.h"

#include <QLockFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tellur {
namespace {

namespace fs = std::filesystem;

// Builds an enabled entry that runs every day at h:m for 20 minutes, with operating type 2 on
// transceiver '1'. The listings show type 2 as FAX. The description is written into a field
// bounded by kNameCapacity. For example, 12:30 is stored as 12 * kHour + 30 * kMinute.
ScheduleEntry daily(int h, int m, const std::string& description)
{
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(sched::kEveryDay);
    e.setTimeOfDay(h * sched::kHour + m * sched::kMinute);
    e.setDuration(20 * sched::kMinute);
    e.setOperatingType(2);
    e.setTransceiver('1');
    e.setText(sched::kDescription, sched::kNameCapacity, description);
    return e;
}

TEST(CliSchedule, ListsEntriesAndFindsTheNextEvent)
{
    const fs::path home = fs::temp_directory_path() / ("tellur-cli-schedule-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(test::runCli(home, "config get scheduleFile").status, 0); // creates the station folder
    // This entry is stored disabled, so "next" has to skip it even though 06:00 falls earlier in
    // the day.
    ScheduleEntry off = daily(6, 0, "Morning");
    off.setEnabled(false);
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "wx.tim", {daily(12, 30, "Noon chart"), off}));

    const test::CliResult list = test::runCli(home, "schedule list wx", "2>/dev/null");
    EXPECT_EQ(list.status, 0);
    // Each entry takes two lines: '+' or '-' for enabled or disabled, the date code, the time as
    // HHMM and the description, then the transceiver, the 20-minute duration, the type and its
    // sub-mode. The entries keep their file order; 12:30 is listed before 06:00.
    EXPECT_EQ(list.out, "+ everyday 1230 Noon chart\n              1  20 FAX      HF-Fax   \n"
                        "- everyday 0600 Morning\n              1  20 FAX      HF-Fax   \n");

    // At 13:00 on 14 March today's 12:30 has passed. The 06:00 entry is disabled, so the next
    // event is 15-Mar 12:30.
    const test::CliResult next = test::runCli(home, "schedule next wx --clock 2026-03-14T13:00", "2>/dev/null");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "15-Mar 12:30 FAX Noon chart\n");
    // At 12:00 the same day the 12:30 start is still ahead, so the JSON start stays on 2026-03-14.
    const test::CliResult json = test::runCli(home, "--json schedule next wx --clock 2026-03-14T12:00", "2>/dev/null");
    EXPECT_NE(json.out.find("\"event\":\"schedule-next\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"start\":\"2026-03-14T12:30:00\""), std::string::npos) << json.out;

    // The configuration's schedule is the default one.
    ASSERT_EQ(test::runCli(home, "config set scheduleFile wx").status, 0);
    // Without a schedule name, list falls back to the configured scheduleFile and prints the same
    // lines as "schedule list wx".
    EXPECT_EQ(test::runCli(home, "schedule list", "2>/dev/null").out, list.out);

    {
        std::ofstream bad(home / "Schedules" / "bad.tim", std::ios::binary);
        bad << std::string(600, 'x'); // ends inside the second entry
    }
    // An unreadable or missing schedule fails with status 1. An extra argument, an unparsable
    // clock or an unknown subcommand is a usage error with status 2. Every refusal prints exactly
    // one line.
    const struct {
        const char* args;
        int status;
    } refusals[] = {{"schedule list bad", 1},
                    {"schedule next missing", 1},
                    {"schedule list wx extra", 2},
                    {"schedule next wx --clock noon", 2},
                    {"schedule frobnicate", 2}};
    for (const auto& r : refusals) {
        const test::CliResult res = test::runCli(home, r.args);
        EXPECT_EQ(res.status, r.status) << r.args << ": " << res.out;
        EXPECT_EQ(std::count(res.out.begin(), res.out.end(), '\n'), 1) << r.args << ": " << res.out;
    }
    fs::remove_all(home);
}

// An RTTY event replayed from a recording: the station opens the entry's row when the event
// starts, stores the bulletin, keeps the text when the input ends the event, and reports it all.
TEST(CliSchedule, RunReceivesAnRttyEventFromARecording)
{
    const fs::path home = fs::temp_directory_path() / ("tellur-cli-run-" + std::to_string(::getpid()));
    fs::remove_all(home);
    // Turns on the action log, so the run's steps can be checked in Logfiles/Action-log.txt.
    ASSERT_EQ(test::runCli(home, "config set CreateEventLog 1").status, 0);
    ScheduleEntry e = daily(12, 0, "Press");
    e.setOperatingType(3); // RTTY
    e.setSubMode(0);       // "Baudot 45 / 170"
    e.setDuration(30 * sched::kMinute);
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "press.tim", {e}));
    // Silence while the station settles and the event starts (in the 20 s before 12:00: an entry
    // without overlap starts then or not at all), then the bulletin.
    std::vector<std::int16_t> audio(20 * 11025, 0);
    // 11025.0 / 45 is the number of samples per Baudot bit at 45 baud in an
    // 11025-sample-per-second recording, about 245. The header line carries "ZCZC ABC12", and the
    // store is expected to keep the bulletin as "@ABC".
    const auto bulletin = text::testgen::fskAudio(
        text::testgen::baudotItems("RYRYRY\r\nZCZC ABC12\r\nPRESS BULLETIN\r\nNNNN\r\n", 11025.0 / 45));
    audio.insert(audio.end(), bulletin.begin(), bulletin.end());
    audio.insert(audio.end(), 2 * 11025, 0);
    // With a --clock of 11:59:30, the 20 s of silence cover 11:59:30 to 11:59:50. That lies inside
    // the window before the 12:00 start, and the bulletin follows.
    ui::test::writeWave(home / "press.wav", audio);

    const test::CliResult run = test::runCli(
        home, "--json schedule run press --input '" + (home / "press.wav").string() + "' --clock 2026-03-14T11:59:30",
        "2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    // Returns the position of a fragment in the JSON output. The EXPECT_LT checks compare these
    // positions to prove the order of the events.
    const auto at = [&](const char* what) { return run.out.find(what); };
    ASSERT_NE(at("\"event\":\"schedule-start\""), std::string::npos) << run.out;
    EXPECT_NE(at("\"description\":\"Press\""), std::string::npos);
    ASSERT_NE(at("\"event\":\"message\""), std::string::npos) << run.out;
    EXPECT_NE(at("\"id\":\"@ABC\""), std::string::npos) << run.out;
    ASSERT_NE(at("\"event\":\"schedule-end\""), std::string::npos);
    EXPECT_LT(at("\"event\":\"schedule-start\""), at("\"event\":\"message\""));
    // One position an event: a key given twice is no JSON a parser keeps.
    std::istringstream events(run.out);
    for (std::string line; std::getline(events, line);) {
        std::size_t positions = 0;
        // Counts the occurrences of "t": in one JSON line; more than one means the same key was
        // written twice.
        for (auto p = line.find("\"t\":"); p != std::string::npos; p = line.find("\"t\":", p + 1))
            ++positions;
        EXPECT_LE(positions, 1u) << line;
    }
    EXPECT_LT(at("\"event\":\"message\""), at("\"event\":\"schedule-end\""));

    // The bulletin is stored in the message database under the NAVTEX-Database folder, with the id
    // the run reported.
    EXPECT_TRUE(text::MessageStore(home / "NAVTEX-Database").find("@ABC").has_value());
    bool kept = false;
    for (const auto& f : fs::directory_iterator(home / "Textmessages-Lastreceived")) {
        std::ifstream in(f.path());
        std::stringstream ss;
        ss << in.rdbuf();
        // Capture.txt is left out, so only another file counts: one that kept the text when the
        // event ended.
        kept = kept || (f.path().filename() != "Capture.txt" && ss.str().find("PRESS BULLETIN") != std::string::npos);
    }
    EXPECT_TRUE(kept) << "the pane is kept at the end of the event";
    std::ifstream log(home / "Logfiles" / "Action-log.txt");
    std::stringstream actions;
    actions << log.rdbuf();
    // Each step of the event must appear in the action log, from its start through reception and
    // the table rebuild to its end.
    for (const char* line : {"******* SCHEDULE EVENT STARTS *******", "begin RTTY reception",
                             "Navtex.dbf pack & Close result: The table was successfully rebuilt.",
                             "end RTTY reception", "******* SCHEDULE EVENT TERMINATES *******"})
        EXPECT_NE(actions.str().find(line), std::string::npos) << line;

    // Refusals: a clock without a recording, a recording that is not there, a schedule that is
    // none, a network option without [ADDR:]PORT, and a station that is running.
    {
        std::ofstream bad(home / "Schedules" / "bad.tim", std::ios::binary);
        bad << std::string(600, 'x');
    }
    const std::string wav = " --input '" + (home / "press.wav").string() + "'";
    const struct {
        std::string args;
        int status;
    } refusals[] = {{"schedule run press --clock 2026-03-14T12:00", 2},
                    {"schedule run press --input /nonexistent.wav", 1},
                    {"schedule run bad" + wav, 1},
                    {"schedule run press" + wav + " --device Auto", 2},
                    {"schedule run press" + wav + " --web port", 2},
                    {"schedule run press" + wav + " --nmea-tcp 1.2.3.4:", 2}};
    for (const auto& r : refusals) {
        const test::CliResult res = test::runCli(home, r.args);
        EXPECT_EQ(res.status, r.status) << r.args << ": " << res.out;
    }
    // Holding the station's lock file stands for a running station. tryLock(0) takes it without
    // waiting.
    QLockFile running(QString::fromStdString((home / "tellur32.lock").string()));
    ASSERT_TRUE(running.tryLock(0));
    const test::CliResult locked = test::runCli(home, "schedule run press" + wav);
    EXPECT_EQ(locked.status, 1) << locked.out;
    EXPECT_NE(locked.out.find("is running"), std::string::npos) << locked.out;
    // The lock is released before the folder is removed.
    running.unlock();
    fs::remove_all(home);
}

// A replay acts on nothing outside its run. A reboot entry does not reboot, and a one-time entry
// the replay's clock has passed (the machine's has not) is neither written out of its file nor,
// as the last entry, deleted with it; an empty schedule file stays. The run says what it left
// undone, in the action log and as an event. A live run deletes the empty file.
TEST(CliSchedule, AReplayNeverRebootsNorRewritesOrDeletesScheduleFiles)
{
    const fs::path home = fs::temp_directory_path() / ("tellur-cli-replay-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(test::runCli(home, "config set CreateEventLog 1").status, 0);
    // A reboot would be asked of this systemctl, which only leaves a mark.
    fs::create_directories(home / "bin");
    {
        std::ofstream fake(home / "bin" / "systemctl");
        fake << "#!/bin/sh\ntouch '" << (home / "rebooted").string() << "'\n";
    }
    // owner_all gives the script the execute bit it needs to run.
    fs::permissions(home / "bin" / "systemctl", fs::perms::owner_all);
    // The old PATH is kept so it can be restored at the end; an unset PATH falls back to the usual
    // directories.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((home / "bin").string() + ":" + path).c_str(), 1);

    ScheduleEntry reboot = daily(12, 0, "Restart");
    reboot.setOperatingType(0);
    reboot.setFlag(sched::kReboot, true);
    ScheduleEntry once = daily(12, 30, "Once");
    // The one-time entry is dated 2099-03-13, the day before the replay clock of 2099-03-14. The
    // replay therefore sees it as passed, while the machine's real clock has not reached it.
    once.setDateCode(daysFromDateTime({.year = 2099, .month = 3, .day = 13}));
    const fs::path schedules = home / "Schedules";
    ASSERT_TRUE(writeScheduleFile(schedules / "boot.tim", {reboot, once}));
    ASSERT_TRUE(writeScheduleFile(schedules / "once.tim", {once}));
    {
        std::ofstream empty(schedules / "empty.tim");
    }
    // 30 s of silence from 11:59:30 reaches 12:00, when the reboot entry in boot.tim starts.
    ui::test::writeWave(home / "quiet.wav", std::vector<std::int16_t>(30 * 11025, 0));
    auto bytes = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };

    // boot.tim would reboot and drop its passed one-time entry. once.tim would lose its last entry
    // and be deleted. The empty file ends with status 1 and would also be deleted. Each case lists
    // the JSON actions and action-log lines it should report instead.
    const struct {
        const char* schedule;
        int status;
        std::vector<std::string> events;
        std::vector<std::string> lines;
    } replays[] = {
        {"boot",
         0,
         {"\"action\":\"reboot\"", "\"action\":\"rewrite\""},
         {"Replay: the computer is not rebooted",
          "Replay: " + (schedules / "boot.tim").string() + " is not rewritten"}},
        {"once", 0, {"\"action\":\"delete\""}, {"Replay: " + (schedules / "once.tim").string() + " is not deleted"}},
        {"empty", 1, {"\"action\":\"delete\""}, {"Replay: " + (schedules / "empty.tim").string() + " is not deleted"}},
    };
    for (const auto& r : replays) {
        SCOPED_TRACE(r.schedule);
        const fs::path file = schedules / (std::string(r.schedule) + ".tim");
        // A byte snapshot taken before the run, compared afterwards to prove the replay left the
        // file untouched.
        const std::string before = bytes(file);
        const test::CliResult run = test::runCli(home,
                                                 std::string("--json schedule run ") + r.schedule + " --input '" +
                                                     (home / "quiet.wav").string() + "' --clock 2099-03-14T11:59:30",
                                                 "2>/dev/null");
        EXPECT_EQ(run.status, r.status) << run.out;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(bytes(file), before);
        EXPECT_NE(run.out.find("\"event\":\"replay-skipped\""), std::string::npos) << run.out;
        for (const std::string& e : r.events)
            EXPECT_NE(run.out.find(e), std::string::npos) << e << "\n" << run.out;
        const std::string actions = bytes(home / "Logfiles" / "Action-log.txt");
        for (const std::string& l : r.lines)
            EXPECT_NE(actions.find(l), std::string::npos) << l << "\n" << actions;
    }
    // Neither the marker file nor the scheduler's reboot line may appear after all three replays.
    EXPECT_FALSE(fs::exists(home / "rebooted"));
    EXPECT_EQ(bytes(home / "Logfiles" / "Action-log.txt").find("Scheduler is going to try to reboot"),
              std::string::npos);

    // Without --input and --clock the run is live, so the empty schedule file really is deleted,
    // even though the run still ends with status 1.
    const test::CliResult live = test::runCli(home, "schedule run empty");
    EXPECT_EQ(live.status, 1) << live.out;
    EXPECT_NE(live.out.find("(deleted)"), std::string::npos) << live.out;
    EXPECT_FALSE(fs::exists(schedules / "empty.tim"));
    ::setenv("PATH", path.c_str(), 1);
    fs::remove_all(home);
}

// A FAX transmit entry sends its picture ("@": the one saved last; none yet ends the event at
// once with the missing-file line) and the event ends when the picture has gone out. Here the
// audio goes into a wave file, which the FAX decoder reads back.
// A fresh station folder that logs its actions and has a call sign to transmit with.
fs::path transmittingStation(const std::string& name)
{
    // Only EXPECT is used here, because gtest's ASSERT macros can only be used in functions that
    // return void.
    const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    EXPECT_EQ(test::runCli(home, "config set CreateEventLog 1").status, 0);
    EXPECT_EQ(test::runCli(home, "config set Callsign DL0TST").status, 0);
    return home;
}

TEST(CliSchedule, RunTransmitsAFaxEntry)
{
    const fs::path home = transmittingStation("tellur-cli-tx");
    // Stripes 150 pixels wide: x / 150 % 2 gives 0 for x 0 to 149, which paints 255, and 1 for x
    // 150 to 299, which paints 0. The pattern repeats across the 600 columns.
    storage::TDI8Bitmap chart(600, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 600; ++x)
            chart.setPixel(x, y, std::uint8_t(x / 150 % 2 ? 0 : 255));
    ASSERT_TRUE(chart.save(home / "chart.png"));
    ScheduleEntry sent = daily(12, 0, "Send chart");
    sent.setFlag(sched::kTransmit, true);
    sent.setText(sched::kFileName, sched::kPathCapacity, (home / "chart.png").string());
    ScheduleEntry latest = daily(12, 0, "Send the latest");
    latest.setFlag(sched::kTransmit, true);
    latest.setText(sched::kFileName, sched::kPathCapacity, "@");
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "tx.tim", {sent}));
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "latest.tim", {latest}));
    ui::test::writeWave(home / "quiet.wav", std::vector<std::int16_t>(40 * 11025, 0));
    // The same replay options serve both schedules. --tx-file sends the transmit audio into
    // tx.wav, which the decode below reads back.
    const std::string replay = " --input '" + (home / "quiet.wav").string() +
                               "' --clock 2026-03-14T11:59:30 --tx-file '" + (home / "tx.wav").string() + "'";

    const test::CliResult run = test::runCli(home, "--json schedule run tx" + replay, "2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\"event\":\"transmission\""), std::string::npos) << run.out;
    ASSERT_NE(run.out.find("\"event\":\"schedule-end\""), std::string::npos) << run.out;
    // Decoding tx.wav with the FAX decoder proves the transmitted audio carries a picture.
    const test::CliResult back = test::runCli(
        home, "--json decode fax --out '" + (home / "back").string() + "' '" + (home / "tx.wav").string() + "'",
        "2>/dev/null");
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_NE(back.out.find("\"event\":\"picture\""), std::string::npos) << "the transmission decodes: " << back.out;

    // With no picture saved yet, "@" resolves to nothing: no transmission is reported, yet the
    // event still ends.
    const test::CliResult none = test::runCli(home, "--json schedule run latest" + replay, "2>/dev/null");
    ASSERT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(none.out.find("\"event\":\"transmission\""), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("\"event\":\"schedule-end\""), std::string::npos) << none.out;
    std::ifstream log(home / "Logfiles" / "Action-log.txt");
    std::stringstream actions;
    actions << log.rdbuf();
    EXPECT_NE(actions.str().find("begin transmission of " + (home / "chart.png").string() + ", Mode: HF-Fax"),
              std::string::npos);
    EXPECT_NE(actions.str().find("end picture transmission"), std::string::npos);
    // The parentheses are empty because "@" had no saved picture to name.
    EXPECT_NE(actions.str().find("+++Error: File to transmit () not found."), std::string::npos) << actions.str();
    fs::remove_all(home);
}

// An SSTV transmit entry sends its picture in the entry's transmit mode (Scottie 1 here) and
// ends; the wave file decodes in that mode.
TEST(CliSchedule, RunTransmitsAnSstvEntry)
{
    const fs::path home = transmittingStation("tellur-cli-sstv-tx");
    storage::RgbPicture card(320, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x)
            card.setPixel(x, y, x < 160 ? 0xFF0000u : 0x00FF00u);
    ASSERT_TRUE(card.save(home / "card.png"));
    const auto scottie = sstv::findMode("Scottie 1");
    ASSERT_TRUE(scottie);
    ScheduleEntry sent = daily(12, 0, "Send card");
    sent.setOperatingType(1); // SSTV
    // The mode found by name is stored as the entry's sub-mode, which sets the transmit mode.
    sent.setSubMode(*scottie);
    sent.setFlag(sched::kTransmit, true);
    sent.setText(sched::kFileName, sched::kPathCapacity, (home / "card.png").string());
    // A copy of the entry that points at a picture that does not exist, to check the not-found
    // line.
    ScheduleEntry missing = sent;
    missing.setText(sched::kFileName, sched::kPathCapacity, (home / "gone.png").string());
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "sstv.tim", {sent}));
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "gone.tim", {missing}));
    ui::test::writeWave(home / "quiet.wav", std::vector<std::int16_t>(40 * 11025, 0));
    const std::string replay = " --input '" + (home / "quiet.wav").string() +
                               "' --clock 2026-03-14T11:59:30 --tx-file '" + (home / "tx.wav").string() + "'";

    const test::CliResult run = test::runCli(home, "--json schedule run sstv" + replay, "2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\"event\":\"transmission\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"mode\":\"Scottie 1\""), std::string::npos) << run.out;
    ASSERT_NE(run.out.find("\"event\":\"schedule-end\""), std::string::npos) << run.out;
    const test::CliResult back = test::runCli(
        home, "--json decode sstv --out '" + (home / "back").string() + "' '" + (home / "tx.wav").string() + "'",
        "2>/dev/null");
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_NE(back.out.find("\"event\":\"picture\""), std::string::npos) << "the transmission decodes: " << back.out;
    EXPECT_NE(back.out.find("Scottie 1"), std::string::npos) << back.out;

    const test::CliResult none = test::runCli(home, "--json schedule run gone" + replay, "2>/dev/null");
    ASSERT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(none.out.find("\"event\":\"transmission\""), std::string::npos) << none.out;
    std::ifstream log(home / "Logfiles" / "Action-log.txt");
    std::stringstream actions;
    actions << log.rdbuf();
    EXPECT_NE(actions.str().find("begin transmission of " + (home / "card.png").string() + ", Mode: Scottie 1"),
              std::string::npos)
        << actions.str();
    EXPECT_NE(actions.str().find("end picture transmission"), std::string::npos);
    EXPECT_NE(actions.str().find("+++Error: File to transmit (" + (home / "gone.png").string() + ") not found."),
              std::string::npos)
        << actions.str();
    fs::remove_all(home);
}

// The transmission lines of the action log, without their time stamps.
std::vector<std::string> transmissionLines(const fs::path& home)
{
    std::vector<std::string> out;
    std::istringstream in(test::readAll(home / "Logfiles" / "Action-log.txt"));
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return, so lines from a CRLF log compare equal to the expected
        // strings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (const char* start : {"begin transmission of ", "end picture transmission", "+++ error while initiating"})
            if (const auto at = line.find(start); at != std::string::npos)
                out.push_back(line.substr(at));
    }
    return out;
}

// `encode` and a transmit entry of `schedule run` send a picture through the same transmit
// session: the same audio, byte for byte, between the same log lines.
TEST(CliSchedule, EncodeAndAScheduledTransmissionSendThePictureAlike)
{
    struct Case {
        const char* name;
        int operatingType;
        int subMode;
        const char* encode; // the encode command for the same row
        const char* mode;
    };
    const auto scottie = sstv::findMode("Scottie 1");
    ASSERT_TRUE(scottie);
    // The Repeater row of the SSTV table transmits in Martin 1, so its log line and JSON mode say
    // Martin 1.
    const Case cases[] = {
        {"FAX", 2, 0, "encode fax --fax-mode 0", "HF-Fax"},
        {"SSTV", 1, *scottie, "encode sstv --sstv-mode 'Scottie 1'", "Scottie 1"},
        {"SSTV in the Repeater row", 1, sstv::kRepeaterRow, "encode sstv --sstv-mode Repeater", "Martin 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = transmittingStation("tellur-cli-alike");
        storage::RgbPicture card(320, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x)
                card.setPixel(x, y, (x / 40 + y / 32) % 2 ? 0xFF0000u : 0x20C020u);
        ASSERT_TRUE(card.save(home / "card.png"));
        ScheduleEntry sent = daily(12, 0, "Send card");
        sent.setOperatingType(c.operatingType);
        sent.setSubMode(c.subMode);
        sent.setFlag(sched::kTransmit, true);
        sent.setText(sched::kFileName, sched::kPathCapacity, (home / "card.png").string());
        ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "tx.tim", {sent}));
        ui::test::writeWave(home / "quiet.wav", std::vector<std::int16_t>(40 * 11025, 0));

        const auto encoded = test::runCli(home, std::string(c.encode) + " '" + (home / "card.png").string() + "' '" +
                                                    (home / "encoded.wav").string() + "'");
        ASSERT_EQ(encoded.status, 0) << encoded.out;
        const auto encodeLines = transmissionLines(home);
        // The encode command's log is removed, so the scheduled run's transmission lines are read
        // on their own.
        fs::remove(home / "Logfiles" / "Action-log.txt");
        const auto run =
            test::runCli(home,
                         "--json schedule run tx --input '" + (home / "quiet.wav").string() +
                             "' --clock 2026-03-14T11:59:30 --tx-file '" + (home / "scheduled.wav").string() + "'",
                         "2>/dev/null");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(std::string("\"mode\":\"") + c.mode + "\""), std::string::npos) << run.out;

        const std::vector<std::string> expected{
            "begin transmission of " + (home / "card.png").string() + ", Mode: " + c.mode, "end picture transmission"};
        EXPECT_EQ(encodeLines, expected);
        EXPECT_EQ(transmissionLines(home), expected);
        const std::string audio = test::readAll(home / "encoded.wav");
        // The size check keeps two empty or near-empty files from passing the comparison below.
        EXPECT_GT(audio.size(), 100000u);
        // Comparing inside EXPECT_TRUE prints only the message on failure rather than both audio
        // files.
        EXPECT_TRUE(audio == test::readAll(home / "scheduled.wav")) << "the same samples";
        fs::remove_all(home);
    }
}

} // namespace
} // namespace tellur
