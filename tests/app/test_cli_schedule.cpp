// tellur32-cli schedule list|next on a station folder: the editor's lines, the next event on a
// given station clock, and the refusals of a file that is no schedule.
#include "cli_run.h"

#include "core/schedule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace tellur {
namespace {

namespace fs = std::filesystem;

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
    ScheduleEntry off = daily(6, 0, "Morning");
    off.setEnabled(false);
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "wx.tim", {daily(12, 30, "Noon chart"), off}));

    const test::CliResult list = test::runCli(home, "schedule list wx", "2>/dev/null");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "+ everyday 1230 Noon chart\n              1  20 FAX      HF-Fax   \n"
                        "- everyday 0600 Morning\n              1  20 FAX      HF-Fax   \n");

    const test::CliResult next = test::runCli(home, "schedule next wx --clock 2026-03-14T13:00", "2>/dev/null");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "15-Mar 12:30 FAX Noon chart\n");
    const test::CliResult json = test::runCli(home, "--json schedule next wx --clock 2026-03-14T12:00", "2>/dev/null");
    EXPECT_NE(json.out.find("\"event\":\"schedule-next\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"start\":\"2026-03-14T12:30:00\""), std::string::npos) << json.out;

    // The configuration's schedule is the default one.
    ASSERT_EQ(test::runCli(home, "config set scheduleFile wx").status, 0);
    EXPECT_EQ(test::runCli(home, "schedule list", "2>/dev/null").out, list.out);

    {
        std::ofstream bad(home / "Schedules" / "bad.tim", std::ios::binary);
        bad << std::string(600, 'x'); // ends inside the second entry
    }
    const struct {
        const char* args;
        int status;
    } refusals[] = {{"schedule list bad", 1}, {"schedule next missing", 1}, {"schedule list wx extra", 2},
                    {"schedule next wx --clock noon", 2}, {"schedule frobnicate", 2}};
    for (const auto& r : refusals) {
        const test::CliResult res = test::runCli(home, r.args);
        EXPECT_EQ(res.status, r.status) << r.args << ": " << res.out;
        EXPECT_EQ(std::count(res.out.begin(), res.out.end(), '\n'), 1) << r.args << ": " << res.out;
    }
    fs::remove_all(home);
}

} // namespace
} // namespace tellur
