// The SSTV-RX window on a PTC-II simulated on a pseudo-terminal: its command file goes to the
// modem when it opens, the stream reaches the ring, the watchdog recovers a modem that falls
// silent, and the closing command file follows the mode switch's release.
#include "platform/serial_pty_rig.h"
#include "ui_fixture.h"

#include "signal/serial_port_map.h"
#include "sstv/ui/sstv_rx_win.h"

#include <fstream>

namespace tellur::ui::test {
namespace {

using tellur::testing::ringHoldsRamp;
using tellur::testing::SimulatedDevice;

class SstvSerialTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    static int count(const std::string& rx, const std::string& what)
    {
        int n = 0;
        for (auto p = rx.find(what); p != std::string::npos; p = rx.find(what, p + 1))
            ++n;
        return n;
    }

    std::unique_ptr<SimulatedDevice> dev;
};

TEST_F(SstvSerialTest, PtcCommandFilesWatchdogAndRelease)
{
    TELLUR_REQUIRE_SOCAT();
    dev = std::make_unique<SimulatedDevice>(std::vector<std::string>{"ptc2", "--rate", "20000"});
    ASSERT_TRUE(dev->ready());
    ASSERT_TRUE(signal::savePortMap(station.folder, dev->portMap()));
    std::ofstream(station.folder / "PTCSSTVINI.INI") << "SSTVINI\n";
    std::ofstream(station.folder / "PTCSSTVDeINI.INI") << "SSTVDEINI\n";
    StationConfig c;
    c.setLastTransmissionType(1);
    c.setInterfaceType(InterfacePtc2);
    c.setComPort(1);
    c.setI32(cfg::kBaudRate, 9600);
    writeConfig(c);
    makeMain();
    settle();
    auto* win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
    ASSERT_NE(win, nullptr);

    EXPECT_TRUE(dev->receivedSatisfies([](const std::string& rx) {
        const auto ini = rx.find("SSTVINI\r");
        return ini != std::string::npos && rx.find("FAX Tellur\r", ini) != std::string::npos;
    })) << "the window's command file goes before the mode's set-up";
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeSstv);
    ASSERT_TRUE(waitUntil([&] { return station.ring.writeSnapshot() >= 3000; }, 10000));
    EXPECT_TRUE(ringHoldsRamp(station.ring, 3000));

    // More than 10 window ticks without a byte: logged, switched off and on again.
    ASSERT_TRUE(dev->silence());
    EXPECT_TRUE(waitUntil(
        [&] {
            win->Timer1Timer();
            return log->contains("+++watchdog alert (SSTV)");
        },
        10000));
    EXPECT_TRUE(dev->receivedSatisfies([&](const std::string& rx) { return count(rx, "FAX Tellur\r") == 2; }));
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeSstv);

    main->close();
    EXPECT_EQ(station.flags.currentOperatingMode.load(), ModeOff);
    EXPECT_TRUE(dev->receivedSatisfies(
        [](const std::string& rx) { return rx.find("SSTVDEINI\r", rx.rfind("FAX Tellur\r")) != std::string::npos; }));
    EXPECT_TRUE(log->contains("end SSTV reception"));
}

} // namespace
} // namespace tellur::ui::test
