#include "app/cli/cli_receive_devices.h"

#include "core/demodulator_table.h"
#include "core/operating_mode.h"

namespace tellur::cli {

CliReceiveDevices::CliReceiveDevices(signal::SoundcardDemodulator& demod, SampleRing& ring, LevelHistogram& histogram,
                                     double dataRate)
    : m_demod(demod), m_ring(ring), m_histogram(histogram), m_dataRate(signal::dataRateOrDefault(dataRate)),
      m_mode(ModeOff)
{
    // As in the station: the demodulator keeps its level statistics in the ring's histogram.
    m_demod.attachLevelHistogram(&m_histogram);
    m_demod.setDataRate(m_dataRate);
}

bool CliReceiveDevices::setOperatingMode(int mode)
{
    const DemodRow* row = mode == ModeOff ? nullptr : demodForMode(mode);
    m_demod.select(row ? row->name : std::string_view());
    m_mode = mode;
    return true;
}

} // namespace tellur::cli
