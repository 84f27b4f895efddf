/*
 * Tests the transmission type controller and the command line switches. The fake devices, process
 * runner and host all append short strings to one shared log. Each test compares the joined log
 * with an expected sequence, so the order of the controller's calls is part of what is checked.
 * Host::waitUntil drives the controller's carryOutRequest until the condition holds, so
 * Fixture::build must point the host at the current controller.
 */
#include "core/command_switches.h"
#include "core/station_config.h"
#include "core/transmission_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tellur;

namespace {

// Every device call succeeds or reports the device as absent. Only the DSP download logs anything,
// recording the file name plus V or A from the vireo flag, and it returns downloadOk.
class NoDevices final : public ModeSwitchDevices {
public:
    std::vector<std::string>& log;
    bool downloadOk = true;
    explicit NoDevices(std::vector<std::string>& l) : log(l) {}
    void stopSerialReader() override {}
    void startSerialReader(int) override {}
    bool serialPortOpen() const override { return false; }
    void closeSerialPort() override {}
    bool reopenSerialPort(int, std::optional<int>) override { return true; }
    bool testSerialPort(int) override { return true; }
    void selectDemodulator(std::string_view) override {}
    bool mixerAvailable() const override { return false; }
    int mixerRecordingLines() const override { return 0; }
    void selectMixerLine(int) override {}
    bool ptc2Release() override { return true; }
    bool ptc2Initialise(std::string_view) override { return true; }
    bool hariFaxInitialise(std::string_view) override { return true; }
    bool easyDspDownload(const std::filesystem::path& f, bool vireo) override
    {
        log.push_back("dsp " + f.filename().string() + (vireo ? " V" : " A"));
        return downloadOk;
    }
};

// Logs the command, the folder, and whether the run is detached. Setting startable to false makes
// every start fail.
class Runner final : public ProcessRunner {
public:
    std::vector<std::string>& log;
    bool startable = true;
    explicit Runner(std::vector<std::string>& l) : log(l) {}
    bool run(const std::string& cmd, const std::filesystem::path& folder, bool detached) override
    {
        log.push_back("run " + cmd + " @" + folder.string() + (detached ? " detached" : " wait"));
        return startable;
    }
    void terminate() override { log.push_back("terminate"); }
    bool running() const override { return false; }
};

// The main window: its message loop runs the main tick, which carries the request out.
class Host final : public TransmissionTypeHost {
public:
    std::vector<std::string>& log;
    TransmissionTypeController* controller = nullptr;
    explicit Host(std::vector<std::string>& l) : log(l) {}
    void setModeControlsEnabled(bool on) override { log.push_back(on ? "enable" : "disable"); }
    void checkModeMenuItem(int i) override { log.push_back("check " + std::to_string(i)); }
    void setChildPanelCaption(std::string_view c) override { log.push_back("panel '" + std::string(c) + "'"); }
    void closeReceiveWindow() override { log.push_back("close window"); }
    void openReceiveWindow(ReceiveWindowKind k) override { log.push_back("open window " + std::to_string(k)); }
    // Runs the pending request inside the wait, just as the main tick would, until done() reports
    // true.
    void waitUntil(const std::function<bool()>& done) override
    {
        while (!done())
            controller->carryOutRequest();
    }
    void showMessage(std::string_view t) override { log.push_back("message " + std::string(t)); }
};

// Joins the entries with "; " so a whole call sequence can be compared as one string.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : "; ") + x;
    return s;
}

struct Fixture {
    std::vector<std::string> log;
    StationConfig config;
    NoDevices devices{log};
    Runner runner{log};
    Host host{log};
    std::unique_ptr<TransmissionTypeController> ctl;
    Fixture()
    {
        // Row 0 holds the name, "V", the DSP file and a command with a full path. Row 1 has no
        // folder and a bare command.
        config.setExternalProgram(0, {"Decoder", "V", "MYDSP", "/opt/dec/run.sh --fast"});
        config.setExternalProgram(1, {"Analyser", "", "", "spec"});
        build();
    }
    // Rebuilding replaces the controller, so host.controller is reset here to stay in step with
    // it.
    void build()
    {
        ctl = std::make_unique<TransmissionTypeController>(config, devices, runner, host, "/station");
        host.controller = ctl.get();
    }
};

} // namespace

// The list holds the four built-in entries, "none" through "RTTY", followed by the filled program
// rows in row order (0, then 10), so gaps are skipped. Menu captions use a hex digit, which reads
// back in either case: 14 becomes "&E" and "&b" reads as 11.
TEST(TransmissionType, ListAndMenuCaptions)
{
    StationConfig c;
    c.setExternalProgram(0, {"Prog A", "", "", "a"});
    c.setExternalProgram(10, {"Prog K", "", "", "k"});
    auto list = buildTransmissionTypeList(c);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].text, "none");
    EXPECT_EQ(list[3].text, "RTTY");
    EXPECT_EQ(list[4].programRow, 0);
    EXPECT_EQ(list[5].programRow, 10);
    EXPECT_EQ(modeMenuCaption(0, "none"), "&0 none");
    EXPECT_EQ(modeMenuCaption(14, "Prog K"), "&E Prog K");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(indexFromMenuCaption(modeMenuCaption(i, "x")), i);
    EXPECT_EQ(indexFromMenuCaption("&b lower"), 11);
    EXPECT_EQ(indexFromMenuCaption("no amp"), std::nullopt);
    EXPECT_EQ(runningCaption("Short"), "Running Short...");
    EXPECT_EQ(runningCaption("A very long program name here"), "Running A very long program ...");
    // Long names are cut so the whole caption is exactly 31 characters.
    EXPECT_EQ(runningCaption("A very long program name here").size(), 31u);
}

// A change disables the controls, opens the window for that index, re-enables them, ticks the menu
// item, and stores the index in the config.
TEST(TransmissionType, ChangeOpensWindowsAndStoresTheIndex)
{
    Fixture f;
    f.ctl->change(2);
    EXPECT_EQ(joined(f.log), "disable; open window 2; enable; check 2");
    EXPECT_EQ(f.config.lastTransmissionType(), 2);
    f.log.clear();
    f.ctl->change(2); // the same entry twice does nothing
    EXPECT_TRUE(f.log.empty());
    f.ctl->change(-1); // negative becomes "none"
    EXPECT_EQ(joined(f.log), "disable; close window; enable; check 0");
    EXPECT_FALSE(f.ctl->changeRequested());
}

// Index 5 is program row 1, which comes after the four built-in entries. The next change
// terminates it and clears the panel caption before opening the new window.
TEST(TransmissionType, ExternalProgramsStartDetachedAndStopOnTheNextChange)
{
    Fixture f;
    f.config.setInterfaceType(InterfaceSoundCard);
    f.ctl->change(5); // "Analyser": no folder, so the External-Programs folder
    EXPECT_EQ(joined(f.log),
              "disable; panel 'Running Analyser...'; run spec @/station/External-Programs detached; enable; check 5");
    EXPECT_TRUE(f.ctl->externalProgramRunning());
    f.log.clear();
    f.ctl->change(1);
    EXPECT_EQ(joined(f.log), "disable; terminate; panel ''; open window 1; enable; check 1");
    EXPECT_FALSE(f.ctl->externalProgramRunning());
}

// With EasyDSP, ".LOD" is added to the row's DSP name and downloaded with the V flag before the
// run. The command's path splits into the folder /opt/dec and "run.sh --fast", and a failed start
// shows the not-found message.
TEST(TransmissionType, EasyDspDownloadsFirstAndReportsAMissingProgram)
{
    Fixture f;
    f.config.setInterfaceType(InterfaceEasyDsp);
    f.runner.startable = false;
    f.ctl->change(4);
    EXPECT_EQ(joined(f.log),
              "disable; panel 'Running Decoder...'; dsp MYDSP.LOD V; run run.sh --fast @/opt/dec detached; "
              "message " +
                  externalProgramNotFoundText("Decoder") + "; enable; check 4");
    f.log.clear();
    f.devices.downloadOk = false;
    f.ctl->change(0);
    f.log.clear();
    f.ctl->change(4); // a failed download starts nothing
    EXPECT_EQ(joined(f.log), "disable; panel 'Running Decoder...'; dsp MYDSP.LOD V; enable; check 4");
}

// switchAndStart leaves the controls alone and does not wait; it closes the window, starts the
// program, then ticks the menu item.
TEST(TransmissionType, SchedulerSwitchesWithoutWaiting)
{
    Fixture f;
    f.config.setInterfaceType(InterfaceSoundCard);
    f.ctl->change(3);
    f.log.clear();
    f.ctl->switchAndStart(5);
    EXPECT_EQ(joined(f.log),
              "close window; panel 'Running Analyser...'; run spec @/station/External-Programs detached; check 5");
    EXPECT_EQ(f.ctl->indexInForce(), 5);
}

// Letters match in either case. value is upper-cased while raw keeps the original text, and
// "--home" with its argument is not read as switch H. A switch with no value gives an empty value,
// and for M no list index.
TEST(CommandSwitches, LetterValueRule)
{
    CommandSwitches s({"c:Contest", "q=30", "M", "x", "--home", "/tmp/h", "T=/home/me/Pic.png", "d"});
    EXPECT_EQ(s.get('C')->value, "CONTEST");
    EXPECT_EQ(s.get('c')->raw, "Contest");
    EXPECT_EQ(s.quitMinutes(), 60);
    EXPECT_EQ(s.get('M')->value, "");
    EXPECT_EQ(s.listIndex(), std::nullopt);
    EXPECT_TRUE(s.has('X'));
    EXPECT_EQ(s.get('T')->raw, "/home/me/Pic.png");
    EXPECT_EQ(s.get('D')->value, "");
    EXPECT_FALSE(s.has('U'));
    EXPECT_FALSE(s.has('H')); // "--home" is an option, not switch H
    EXPECT_EQ(CommandSwitches({"Q 90"}).quitMinutes(), 90);
    EXPECT_EQ(CommandSwitches({"m=7"}).listIndex(), 7);
    EXPECT_EQ(CommandSwitches({"qq"}).quitMinutes(), 60);
}
