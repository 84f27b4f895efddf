// IqSource: a stream of complex baseband samples (I + jQ) around a centre frequency, from an SDR,
// an rtl_tcp server or an IQ recording. The one input of the SDR channels (SdrChannel).
//
// Owned by one reader thread: read() may block until samples arrive. state() and error() may be
// read from any thread once read() returned 0. A source never throws after it was opened.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>

namespace tellur::signal {

enum class IqState {
    Running, // samples flow (read() blocks until some are there)
    Ended,   // a recording reached its end, or the run was asked to stop
    Failed,  // the device or server went away or a read failed: error() says why
};

class IqSource {
public:
    virtual ~IqSource() = default;

    // Complex samples per second.
    virtual double sampleRate() const = 0;
    // The RF frequency at 0 Hz of the baseband, in Hz.
    virtual double centerHz() const = 0;

    // Up to out.size() samples, full scale about ±1; blocks until at least one is there. 0 when
    // the stream is over: state() is then Ended or Failed.
    virtual std::size_t read(std::span<std::complex<float>> out) = 0;

    virtual IqState state() const = 0;
    // One line for the user when state() is Failed; empty otherwise.
    virtual std::string error() const = 0;

    // Live sources (devices, servers) retune their centre; recordings cannot and return false.
    virtual bool setCenterHz(double hz)
    {
        (void)hz;
        return false;
    }
    // True for devices and servers (they pace themselves); false for recordings.
    virtual bool live() const { return false; }
    // Ends a blocked or later read() from another thread: the stream then reports Ended.
    virtual void stop() = 0;
};

} // namespace tellur::signal
