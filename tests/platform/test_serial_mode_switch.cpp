// The mode switch driving the real serial devices: the adapter, QSerialPort and the simulators
// on pseudo-terminals, as the receive windows use them.
#include "core/config_file.h"
#include "core/mode_switch.h"
#include "core/station_config.h"
#include "platform/qt_serial_port.h"
#include "serial_pty_rig.h"
#include "signal/serial_mode_devices.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tellur;
using namespace tellur::signal;
using namespace tellur::platform;
using tellur::testing::eventually;
using tellur::testing::ringHoldsRamp;
using tellur::testing::SimulatedDevice;
using tellur::testing::ticksUntilAlert;

namespace {

// Process runner whose every run fails and which never reports a process running.
class NoProcesses final : public ProcessRunner {
public:
    bool run(const std::string&, const std::filesystem::path&, bool) override { return false; }
    void terminate() override {}
    bool running() const override { return false; }
};

// Everything the mode switch needs on real pseudo-terminals; the port maps come from the simulated
// device, so port numbers lead to its terminals.
struct Station {
    Station(const SimulatedDevice& dev, signal::InterfaceType type, int baud = 9600)
        : port(dev.portMap()), pulse(dev.portMap()), folder(dev.devicePath().parent_path())
    {
        // Interface type, port number and baud rate go in at the offsets the config is read from.
        config.setI32(0, static_cast<std::int32_t>(type));
        config.setU8(4, 1); // COM1
        config.setI32(8, baud);
        // The station folder is the simulator's directory, so files the devices look for are made
        // beside its terminals.
        serial.setStationFolder(folder);
    }

    // Members are built in declaration order, so serial and modeSwitch, which take references to
    // the members above them, come last.
    StationConfig config;
    RunFlags flags;
    std::unique_ptr<SampleRing> ring = std::make_unique<SampleRing>();
    QtSerialPort port;
    QtSerialPort pulse;
    SteadySerialClock clock;
    // The waiter uses the clock declared just above it.
    SerialWaiter waiter{clock};
    RecordingEventLog log;
    ScriptedSerialDeviceUi ui;
    NoProcesses processes;
    std::filesystem::path folder;
    SerialModeDevices serial{config, flags, *ring, port, pulse, waiter, log, ui};
    ModeSwitch modeSwitch{config, flags, serial, processes, log, folder};
};

} // namespace

// The simulated PTC-II streams at the given rate once the mode switch has set it up.
TEST(SerialModeSwitch, PtcFaxReceptionWatchdogAndRecovery)
{
    TELLUR_REQUIRE_SOCAT();
    SimulatedDevice dev({"ptc2", "--rate", "20000"});
    ASSERT_TRUE(dev.ready());
    Station st(dev, signal::InterfaceType::Ptc2);

    // Switching to FM fax must send the fax command lines the test looks for and start the reader.
    ASSERT_TRUE(st.modeSwitch.setOperatingMode(ModeFaxFm));
    EXPECT_TRUE(dev.receivedSatisfies(
        [](const std::string& rx) { return rx.find("FAX D 800\rFAX Tellur\r") != std::string::npos; }));
    EXPECT_TRUE(st.serial.readerRunning());
    // The station was configured at 9600 baud; the set-up leaves the port at 57600.
    EXPECT_EQ(st.port.baudRate(), 57600);
    // At least 3000 samples must reach the ring, and they must hold the simulator's ramp.
    ASSERT_TRUE(eventually([&] { return st.ring->writeSnapshot() >= 3000; }));
    EXPECT_TRUE(ringHoldsRamp(*st.ring, 3000));
    // While data flows, the watchdog falls to 0.
    EXPECT_TRUE(eventually([&] { return st.flags.serialWatchdog.load() == 0; }));

    // Once the simulator goes silent, the watchdog takes at least 11 ticks to raise its alert.
    ASSERT_TRUE(dev.silence());
    EXPECT_GE(ticksUntilAlert(st.flags.serialWatchdog), 11);

    // The window's recovery: off (the modem is released with 0xFF) and on again.
    EXPECT_TRUE(st.modeSwitch.setOperatingMode(ModeOff));
    // Switching off stops the reader.
    EXPECT_FALSE(st.serial.readerRunning());
    // The release bytes go out on a port closed right after the write, which a loaded
    // pseudo-terminal may drop; their content is checked on a recording port elsewhere.
    EXPECT_FALSE(st.port.isOpen());

    // A transmission: the modem is set to FAX again, no reader runs, and the handshake finds
    // no CTS on a pseudo-terminal; an aborted end still sends the abort sequence.
    ASSERT_TRUE(st.modeSwitch.setOperatingMode(ModeTransmit));
    // Transmit mode starts no reader, and the start of a transmission fails because the handshake
    // waits for CTS in vain.
    EXPECT_FALSE(st.serial.readerRunning());
    EXPECT_FALSE(st.serial.transmit().transmission(true, false));
    // The failed start leaves the port open for the end of the transmission.
    EXPECT_TRUE(st.port.isOpen());
    st.serial.transmit().transmission(false, true);
    // The expected tail is the fax line followed by 251 equal bytes, of which the first, at index
    // 11 right after the 11-character line, is replaced.
    std::string abort = "FAX Tellur\r" + std::string(251, '\x78');
    abort[11] = '\xfd';
    EXPECT_TRUE(dev.receivedSatisfies([&](const std::string& rx) { return rx.ends_with(abort); }));
}

// The simulator withholds its answer to FAX D 800, so the PTC set-up fails.
TEST(SerialModeSwitch, PtcFailuresLeaveStatusMessages)
{
    TELLUR_REQUIRE_SOCAT();
    SimulatedDevice dev({"ptc2", "--no-answer", "FAX_D_800"});
    ASSERT_TRUE(dev.ready());
    {
        Station st(dev, signal::InterfaceType::Ptc2);
        EXPECT_FALSE(st.modeSwitch.setOperatingMode(ModeFaxFm));
        // The failure leaves a status message, keeps the requested mode as current, and still
        // starts the reader.
        EXPECT_EQ(st.flags.interfaceStatusMessage, "PTC could not be set to FM mode. Please wait, will retry...");
        EXPECT_EQ(st.flags.currentOperatingMode.load(), ModeFaxFm);
        EXPECT_TRUE(st.serial.readerRunning()); // reads nothing while the port is closed
    }
    {
        Station st(dev, signal::InterfaceType::Ptc2);
        // COM7, found at index 6 of the port map, is pointed at a path that does not exist.
        st.config.setU8(4, 7);
        auto map = dev.portMap();
        map.devices[6] = "/nonexistent/ttyUSB9";
        st.port.setPortMap(map);
        EXPECT_FALSE(st.modeSwitch.setOperatingMode(ModeFaxAm));
        // A port that cannot open is logged as a port alert and reported in the status message.
        EXPECT_TRUE(st.log.contains("+++port alert (COM7)"));
        EXPECT_EQ(st.flags.interfaceStatusMessage,
                  "Communication port Com7 not available! Please check configuration settings.");
    }
}

// HariFax at 115200 baud, switched to SSTV.
TEST(SerialModeSwitch, HariFaxSstv)
{
    TELLUR_REQUIRE_SOCAT();
    SimulatedDevice dev({"harifax", "--rate", "20000"});
    ASSERT_TRUE(dev.ready());
    Station st(dev, signal::InterfaceType::HariFax, 115200);
    ASSERT_TRUE(st.modeSwitch.setOperatingMode(ModeSstv));
    // The device must receive exactly this two-byte command and nothing else.
    EXPECT_TRUE(dev.receivedSatisfies([](const std::string& rx) { return rx == "\xff\x40"; }));
    ASSERT_TRUE(eventually([&] { return st.ring->writeSnapshot() >= 1000; }));
    EXPECT_TRUE(ringHoldsRamp(*st.ring, 1000));
    ASSERT_TRUE(dev.silence());
    EXPECT_GE(ticksUntilAlert(st.flags.serialWatchdog), 11);
}

// EasyDSP with a Vireo: FM fax downloads FMFAX95.LOD from the station's demodulator folder before
// streaming.
TEST(SerialModeSwitch, EasyDspVireoDownloadsTheModesProgram)
{
    TELLUR_REQUIRE_SOCAT();
    SimulatedDevice dev({"vireo", "--rate", "20000"});
    ASSERT_TRUE(dev.ready());
    Station st(dev, signal::InterfaceType::EasyDsp, 115200);
    auto lod = folderPath(st.config, StationFolder::Demodulators, st.folder) / "FMFAX95.LOD";
    std::filesystem::create_directories(lod.parent_path());
    // The expected string shows the file sent with line ends and trailing spaces stripped, the
    // text upper-cased, the _SYMBOL section left out, and a fixed opening in front.
    std::ofstream(lod, std::ios::binary)
        << "start line\r\n_DATA P 0000\r\n0A 0B 0C\r\n_SYMBOL P\r\nsym 0001\r\n_END 0100  \r\n";
    ASSERT_TRUE(st.modeSwitch.setOperatingMode(ModeFaxFm));
    EXPECT_TRUE(dev.receivedSatisfies([](const std::string& rx) {
        return rx == "_END 7F80START LINE_DATA P 00000A 0B 0C_END 0100";
    })) << dev.received();
    // The download keeps the configured 115200 baud.
    EXPECT_EQ(st.port.baudRate(), 115200);
    ASSERT_TRUE(eventually([&] { return st.ring->writeSnapshot() >= 500; }));
    EXPECT_TRUE(ringHoldsRamp(*st.ring, 500));
}
