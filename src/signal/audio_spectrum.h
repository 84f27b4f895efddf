// The receive audio as a spectrum: the power spectrum of Hann-windowed blocks of 1024 samples
// (about 93 ms, 10.8 Hz a bin), used by the enhanced RTTY routine's signal finder and the
// waterfall; and the audio tap, the newest block of what the soundcard routine was given, for
// a display on another thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace tellur::signal {

inline constexpr int kSpectrumSize = 1024;

// Power of bins 0..kSpectrumSize/2 of one block of kSpectrumSize samples, Hann-windowed.
void powerSpectrum(std::span<const float> block, std::vector<double>& power);

// Levels in dB (10 log10 of the power, -inf as -200) of width columns spread evenly over
// 0..maxHz, each column the strongest bin it covers.
std::vector<float> spectrumColumns(std::span<const double> power, int width, double maxHz);

// Written by the routine's thread (capture or playback), read by the display's.
class AudioTap {
public:
    void write(std::span<const std::int16_t> samples);
    // The newest kSpectrumSize samples into out (zeros before any arrived); returns the count of
    // samples written so far, so that a reader sees whether anything new came.
    std::int64_t latest(std::span<float> out) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_ring = std::vector<std::int16_t>(kSpectrumSize, 0);
    std::int64_t m_count = 0;
};

} // namespace tellur::signal
