// The receive sessions' devices in the GUI: the station's mode switch, soundcard and serial
// interface, and the station's ring, histogram and run flags.
// GUI thread; the receive window owns it beside its session.
#pragma once

#include "signal/receive_devices.h"

namespace tellur::ui {

class StationDevices;
struct StationContext;

class StationReceiveDevices final : public signal::ReceiveDevices {
public:
    StationReceiveDevices(StationContext& station, StationDevices& devices) : m_station(station), m_devices(devices) {}

    SampleRing& ring() override;
    LevelHistogram& histogram() override;
    double dataRate() const override;
    signal::SoundcardDemodulator* demodulator() override;
    int operatingMode() const override;
    bool setOperatingMode(int mode) override;
    void stopRingWriters() override;
    void resetRing() override;
    bool fourteenBitItems() const override;

    bool ptcCommands(const std::vector<std::string>& commands) override;
    void runPtcCommandFile(const std::string& name) override;
    bool watchSerialDevice(int mode) override;
    void writeSerialByte(std::uint8_t byte) override;
    bool serialPortOpen() const override;
    std::atomic<std::int32_t>& serialWatchdog() override;

private:
    StationContext& m_station;
    StationDevices& m_devices;
};

} // namespace tellur::ui
