// SdrChannel: one receiver inside a wide IQ stream. It mixes the channel's dial frequency down,
// filters and decimates to the soundcard rate (11025 S/s) and gives the upper sideband as a
// transceiver's audio output: a signal at RF f is heard at f - dial Hz (0 to 3000 Hz). The level
// follows the signal's peaks slowly (seconds), so steady FSK keeps a steady level.
//
//   SdrChannel ch(250000.0, 504000.0, 517000.0);   // throws std::invalid_argument outside the span
//   std::vector<float> audio;
//   ch.process(iq.data(), iq.size(), audio);       // appends audio, full scale ±1
//
// Owned by one thread (the channel's); retune() may be called from any other thread and takes
// effect at the next block. Filters come from liquid-dsp.
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tellur::signal {

class SdrChannel {
public:
    static constexpr double kAudioRate = 11025.0;
    // The audio passband above the dial frequency.
    static constexpr double kAudioLowHz = 0.0;
    static constexpr double kAudioHighHz = 3000.0;
    // The level the audio is kept at (peaks, full scale 1).
    static constexpr float kAudioPeak = 0.5f;

    // Throws std::invalid_argument (with the frequencies named) when the channel lies outside
    // the stream's span.
    SdrChannel(double streamRate, double streamCenterHz, double dialHz);
    ~SdrChannel();
    SdrChannel(const SdrChannel&) = delete;
    SdrChannel& operator=(const SdrChannel&) = delete;

    // True when dial .. dial + 3000 Hz lies inside the stream's span (its rate, less the edges
    // its own anti-alias filter spoils).
    static bool inSpan(double streamRate, double streamCenterHz, double dialHz);
    // "518.000 kHz is outside the stream (379.000 .. 629.000 kHz)": the one line for a refusal.
    static std::string outsideSpanText(double streamRate, double streamCenterHz, double dialHz);

    // Appends the audio of n stream samples to audioOut (about n * 11025 / rate values).
    void process(const std::complex<float>* in, std::size_t n, std::vector<float>& audioOut);

    // Moves the channel; false (and nothing changes) outside the span.
    bool retune(double dialHz);
    double dialHz() const { return m_dialHz.load(); }

    double streamRate() const { return m_streamRate; }
    double streamCenterHz() const { return m_streamCenterHz; }

private:
    struct Dsp;
    void applyTuning();

    double m_streamRate;
    double m_streamCenterHz;
    std::atomic<double> m_dialHz;
    double m_appliedDialHz = 0;
    std::unique_ptr<Dsp> m_dsp;
};

} // namespace tellur::signal
