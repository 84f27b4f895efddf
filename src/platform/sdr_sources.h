// The live IQ sources: an rtl_tcp server (the common way to share an RTL-SDR over a network)
// and any SDR with a SoapySDR module. Both are IqSources for the SDR channels.
//
// Each source is owned by the reader thread that calls read(); stop() may be called from any
// thread and ends a blocked read within a tenth of a second.
#pragma once

#include "core/sdr_receive_settings.h"
#include "signal/iq_source.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tellur::platform {

// How a live SDR is set up.
struct SdrSettings {
    double sampleRate = 250000;     // complex samples per second
    double centerHz = 0;            // the tuned frequency
    std::optional<double> gainDb{}; // none: the device's automatic gain
    double ppm = 0;                 // frequency correction
};

// "rtl_tcp:HOST:PORT": connects, checks the server's "RTL0" greeting, sets rate, frequency,
// gain and correction, then streams unsigned 8-bit IQ. nullptr with one line in error when the
// server cannot be reached or is no rtl_tcp server.
std::unique_ptr<signal::IqSource> openRtlTcpSource(const std::string& host, std::uint16_t port,
                                                   const SdrSettings& settings, std::string& error);

// The live source a parsed source text names (soapy or rtl_tcp), set up as settings say; nullptr
// with one line in error when it does not open. A recording is no live source.
std::unique_ptr<signal::IqSource> openLiveIqSource(const IqSourceText& source, const SdrSettings& settings,
                                                   std::string& error);

// An SDR device as the SoapySDR source sees it; the real one wraps SoapySDR::Device, tests give a fake.
class SdrDevice {
public:
    virtual ~SdrDevice() = default;
    // Sets rate, frequency, gain and correction and starts the stream; false with one line in error.
    virtual bool start(const SdrSettings& settings, std::string& error) = 0;
    // Up to n samples into out; 0 when none came within timeoutUs; -1 with one line in error
    // when the device failed (unplugged, driver error).
    virtual long read(std::complex<float>* out, std::size_t n, long timeoutUs, std::string& error) = 0;
    virtual bool tune(double centerHz) = 0;
};

// The SDR the SoapySDR arguments ("driver=rtlsdr", "serial=...") choose; nullptr with one line
// in error when no module or device answers.
std::unique_ptr<SdrDevice> openSoapyDevice(const std::string& args, std::string& error);
// The devices SoapySDR finds, one line each ("driver=rtlsdr, label=..."); empty without any.
std::vector<std::string> soapyDevices();
// The one line for a machine without any SDR device SoapySDR can use.
inline constexpr const char* kNoSoapyDeviceText =
    "no SDR device found: is it plugged in and its SoapySDR module installed (e.g. soapysdr-module-rtlsdr)?";

// An SdrDevice as an IqSource. A device that fails mid-run ends the stream as Failed with the
// device's reason; what was read before stays delivered.
class SdrDeviceSource final : public signal::IqSource {
public:
    // nullptr with one line in error when the device does not start.
    static std::unique_ptr<SdrDeviceSource> open(std::unique_ptr<SdrDevice> device, const SdrSettings& settings,
                                                 std::string& error);

    double sampleRate() const override { return m_settings.sampleRate; }
    double centerHz() const override { return m_centerHz.load(); }
    std::size_t read(std::span<std::complex<float>> out) override;
    signal::IqState state() const override { return m_state.load(); }
    std::string error() const override;
    bool setCenterHz(double hz) override;
    bool live() const override { return true; }
    void stop() override { m_stopped.store(true); }

private:
    SdrDeviceSource(std::unique_ptr<SdrDevice> device, const SdrSettings& settings);

    std::unique_ptr<SdrDevice> m_device;
    SdrSettings m_settings;
    std::atomic<double> m_centerHz;
    std::atomic<signal::IqState> m_state{signal::IqState::Running};
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_errorMutex;
    std::string m_error;
};

} // namespace tellur::platform
