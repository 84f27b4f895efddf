// The date scheduler in the main window on a virtual clock: an everyday entry a minute ahead
// starts on the main tick's check, opens its receive window with its sub-mode, runs its
// commands, suppresses configuration saving, and at its end restores the operating type and
// keeps the received text.
#include "text/signal_gen.h"
#include "ui_fixture.h"

#include "core/schedule.h"
#include "text/ui/rtty_rx_win.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

std::string readFileText(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SchedulerTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }
    fs::path home() const { return fs::path(dir.path().toStdString()); }
    QString label(const char* name) const { return main->findChild<QLabel*>(name)->text(); }
    // Main-tick checks until the condition holds (the settle count may hold it back a few).
    bool checkUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 10 && !done(); ++i)
            main->runSchedulerCheck();
        return done();
    }
};

TEST_F(SchedulerTest, AnEverydayEntryRunsItsEventAndRestoresTheStation)
{
    StationConfig c;
    c.setLastTransmissionType(0);
    c.setInterfaceType(InterfaceSoundCard);
    c.setFlag(cfg::kSchedulerActive, true);
    c.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, "wx");
    writeConfig(c);
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(sched::kEveryDay);
    e.setTimeOfDay(11 * sched::kHour + 1 * sched::kMinute);
    e.setDuration(5 * sched::kMinute);
    e.setOperatingType(3); // RTTY
    e.setSubMode(0);       // "Baudot 45 / 170"
    e.setTransceiver('1');
    e.setText(sched::kDescription, sched::kNameCapacity, "Press broadcast");
    e.setText(sched::kCommandBefore, sched::kPathCapacity, "/usr/bin/touch " + (home() / "before").string());
    e.setText(sched::kCommandAfter, sched::kPathCapacity, "/usr/bin/touch " + (home() / "after").string() + "@");
    fs::create_directories(home() / "Schedules");
    ASSERT_TRUE(writeScheduleFile(home() / "Schedules" / "wx.tim", {e}));

    makeMain();
    settle();
    ASSERT_TRUE(main->scheduler().active());
    EXPECT_EQ(label("NextDateheading"), "Next:");
    EXPECT_EQ(label("Nextdatelabel"), "14-Mar 11:01");
    EXPECT_EQ(label("NextDatemode"), "RTTY");
    EXPECT_EQ(main->configurationText(), "Next: Press broadcast");
    for (int i = 0; i < 8; ++i)
        main->runSchedulerCheck();
    EXPECT_FALSE(main->scheduler().eventRunning()) << "40 s ahead is not yet due";

    now.advance(45000);
    ASSERT_TRUE(checkUntil([&] { return main->scheduler().eventRunning(); }));
    auto* rtty = qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    ASSERT_NE(rtty, nullptr);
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

    station.ring.append(text::testgen::baudotItems("RYRY PRESS\r\n", 7350.0 / 45));
    ASSERT_TRUE(waitUntil([&] {
        rtty->Timer1Timer();
        return rtty->pane()->toPlainText().contains("RYRY PRESS");
    }, 10000));

    now.advance(6 * 60000);
    ASSERT_TRUE(checkUntil([&] { return !main->scheduler().eventRunning(); }));
    EXPECT_EQ(main->receiveWindow(), nullptr);
    EXPECT_TRUE(main->findChild<QComboBox*>("Transmission_Type")->isEnabled());
    EXPECT_EQ(main->findChild<QComboBox*>("Transmission_Type")->currentIndex(), 0);
    EXPECT_FALSE(station.scheduledEvent.has_value());
    EXPECT_TRUE(fs::exists(home() / "after")) << "\"@\" is the latest saved picture: none yet";
    EXPECT_TRUE(log->contains("******* SCHEDULE EVENT TERMINATES *******"));
    EXPECT_EQ(label("Nextdatelabel"), "15-Mar 11:01");
    EXPECT_EQ(button->toolTip(), "Open date scheduler");
    bool kept = false;
    for (const auto& f : fs::directory_iterator(home() / "Textmessages-Lastreceived"))
        if (f.path().filename() != "Capture.txt")
            kept = kept || readFileText(f.path()).find("RYRY PRESS") != std::string::npos;
    EXPECT_TRUE(kept) << "the window's text is saved at the end of the event";
}

} // namespace
} // namespace tellur::ui::test
