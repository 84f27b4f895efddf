/*
 * Tests SerialTransmit and SerialCodeSink against a fake serial port. SerialTransmit switches the
 * modem port between transmitting and idle. The start handshake reopens the port with hardware
 * flow control. The end sends an end byte that depends on the interface and on whether the
 * transmission was aborted. Keying raises and lowers RTS and DTR, either on the port or through a
 * LineControl put in its place. SerialCodeSink writes code bytes in chunks and counts failed
 * writes.
 */
#include "serial_fakes.h"
#include "signal/serial_transmit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tellur;
using namespace tellur::signal;
using namespace tellur::signal::testing;

namespace {
// Only the interface and port number are set; every other field keeps its default.
SerialDeviceSettings settings(InterfaceType type, int port)
{
    SerialDeviceSettings s;
    s.interfaceType = type;
    s.comPort = port;
    return s;
}
} // namespace

TEST(SerialTransmit, BeginAndEndHandshake)
{
    FakeSerialPort port;
    SerialTransmit tx(port);
    tx.setSettings(settings(InterfaceType::Ptc2, 2));

    // On a closed port the start handshake reports failure.
    EXPECT_FALSE(tx.transmission(true, false)); // port closed
    port.open();
    port.clearTrace();
    EXPECT_TRUE(tx.transmission(true, false));
    EXPECT_EQ(port.flowControl(), FlowControl::Hardware);
    // Start: pending output is cleared, the port is reopened, and hardware flow control is
    // switched on.
    EXPECT_EQ(port.trace(), (std::vector<std::string>{"clear out", "close", "open 1 9600", "flow hw"}));

    port.clearTrace();
    // A normal end turns flow control off, writes 0xFE and clears input last.
    EXPECT_TRUE(tx.transmission(false, false));
    EXPECT_EQ(port.flowControl(), FlowControl::None);
    EXPECT_EQ(port.written(), "\xfe");
    EXPECT_EQ(port.trace().back(), "clear in");
    const auto endTrace = port.trace();
    EXPECT_EQ(std::count(endTrace.begin(), endTrace.end(), "clear out"), 0)
        << "the last tones still on their way are not thrown away";

    port.clearTrace();
    // An abort clears output first, then writes 0xFD followed by 250 bytes of value 120.
    EXPECT_TRUE(tx.transmission(false, true));
    EXPECT_EQ(port.trace().front(), "clear out") << "an abort drops them";
    std::string want(251, static_cast<char>(120));
    want[0] = '\xfd';
    EXPECT_EQ(port.written(), want);

    // CTS off: not ready, but the switch to hardware handshake still happens.
    port.ctsLine = false;
    // With CTS low the call fails, yet hardware flow control is left on.
    EXPECT_FALSE(tx.transmission(true, false));
    EXPECT_EQ(port.flowControl(), FlowControl::Hardware);

    // Lines put in place of the port's (a pseudo-terminal has none) decide readiness and PTT.
    struct Lines final : LineControl {
        bool ctsOn = true;
        std::vector<std::string> seen;
        void setRts(bool on) override { seen.push_back(on ? "rts 1" : "rts 0"); }
        void setDtr(bool on) override { seen.push_back(on ? "dtr 1" : "dtr 0"); }
        bool cts() const override { return ctsOn; }
    } lines;
    tx.setLineControl(&lines);
    // The port's own CTS is still low here, so the result comes only from the supplied lines.
    EXPECT_TRUE(tx.transmission(true, false)) << "the port's own CTS is off, the fake's on";
    lines.ctsOn = false;
    EXPECT_FALSE(tx.transmission(true, false));
    // Switching to the sound card interface makes keying drive the supplied lines instead of the
    // port.
    tx.setSettings(settings(InterfaceType::SoundCard, 2));
    tx.keying(true);
    tx.keying(false);
    EXPECT_EQ(lines.seen, (std::vector<std::string>{"rts 1", "dtr 1", "rts 0", "dtr 0"}));
    // Clearing the line control makes the port's own CTS decide again.
    tx.setLineControl(nullptr);
    port.ctsLine = true;
    tx.setSettings(settings(InterfaceType::Ptc2, 2));
    port.open();
    EXPECT_TRUE(tx.transmission(true, false)) << "back on the port's own lines";
}

TEST(SerialTransmit, OtherInterfacesSendNoEndByteAndSoundcardNeedsNoHandshake)
{
    FakeSerialPort port;
    port.open();
    SerialTransmit tx(port);
    tx.setSettings(settings(InterfaceType::HariFax, 1));
    EXPECT_TRUE(tx.transmission(false, true));
    // HariFax sends no end byte, even for an abort.
    EXPECT_EQ(port.written(), "");

    // For the sound card and EasyDSP, transmission always succeeds without touching the port.
    for (auto s : {settings(InterfaceType::SoundCard, 1), settings(InterfaceType::EasyDsp, 0)}) {
        FakeSerialPort idle;
        SerialTransmit t(idle);
        t.setSettings(s);
        EXPECT_TRUE(t.transmission(true, false));
        EXPECT_TRUE(idle.trace().empty());
    }
}

TEST(SerialTransmit, KeyingDrivesRtsAndDtrOfTheSoundcardPort)
{
    FakeSerialPort port;
    SerialTransmit tx(port);
    tx.setSettings(settings(InterfaceType::SoundCard, 4));
    tx.keying(true);
    tx.keying(false);
    // Keying on the sound card port opens it at 9600, raises then lowers RTS and DTR, and closes
    // it.
    EXPECT_EQ(port.trace(), (std::vector<std::string>{"open 4 9600", "rts 1", "dtr 1", "rts 0", "dtr 0", "close"}));

    FakeSerialPort none;
    SerialTransmit noPort(none);
    // Port number 0 means no port, so keying does nothing.
    noPort.setSettings(settings(InterfaceType::SoundCard, 0));
    noPort.keying(true);
    EXPECT_TRUE(none.trace().empty());
}

TEST(SerialTransmit, CodeSinkWritesInChunksAndCountsFailures)
{
    FakeSerialPort port;
    port.traceLines = false;
    SerialCodeSink sink(port);
    // 10000 bytes of room means 25000 codes go out as 10000, 10000 and 5000, which gives three
    // writes.
    EXPECT_EQ(sink.freeRoom(), 10000u);
    std::vector<std::uint8_t> codes(25000, 164);
    sink.write(codes);
    EXPECT_EQ(port.written().size(), 25000u);
    auto trace = port.trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](auto& t) { return t.rfind("write", 0) == 0; }), 3);
    EXPECT_EQ(sink.failedWrites(), 0u);

    port.close();
    port.available = false;
    sink.write(codes);
    // With the port unavailable, each of the three chunks counts as one failure.
    EXPECT_EQ(sink.failedWrites(), 3u);
}
