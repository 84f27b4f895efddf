// The receive sessions' devices on the command line: the soundcard demodulator alone, writing
// the ring from the input loop, so nothing else writes it and no serial interface is there.
// The command-line loop's thread.
#pragma once

#include "core/sample_ring.h"
#include "signal/demodulators.h"
#include "signal/receive_devices.h"

namespace tellur::cli {

class CliReceiveDevices final : public signal::ReceiveDevices {
public:
    // dataRate: the configuration's; below 1 (unset) the default.
    CliReceiveDevices(signal::SoundcardDemodulator& demod, SampleRing& ring, LevelHistogram& histogram,
                      double dataRate);

    SampleRing& ring() override { return m_ring; }
    LevelHistogram& histogram() override { return m_histogram; }
    double dataRate() const override { return m_dataRate; }
    signal::SoundcardDemodulator* demodulator() override { return &m_demod; }
    int operatingMode() const override { return m_mode; }
    bool setOperatingMode(int mode) override;
    void stopRingWriters() override {}
    void resetRing() override { m_ring.reset(m_dataRate, m_histogram); }

private:
    signal::SoundcardDemodulator& m_demod;
    SampleRing& m_ring;
    LevelHistogram& m_histogram;
    double m_dataRate;
    int m_mode;
};

} // namespace tellur::cli
