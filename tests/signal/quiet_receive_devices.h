// The devices of a receive session that only decides: a ring and nothing else.
#pragma once

#include "signal/demodulators.h"
#include "signal/receive_devices.h"

#include <memory>

namespace tellur::signal {

struct QuietReceiveDevices final : ReceiveDevices {
    std::unique_ptr<SampleRing> ringItems = std::make_unique<SampleRing>();
    LevelHistogram levels;
    int mode = 0;
    SampleRing& ring() override { return *ringItems; }
    LevelHistogram& histogram() override { return levels; }
    double dataRate() const override { return kDefaultDataRate; }
    SoundcardDemodulator* demodulator() override { return nullptr; }
    int operatingMode() const override { return mode; }
    bool setOperatingMode(int m) override
    {
        mode = m;
        return true;
    }
    void stopRingWriters() override {}
    void resetRing() override {}
};

} // namespace tellur::signal
