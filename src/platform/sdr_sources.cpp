/*
 * Opens the live IQ streams: an rtl_tcp server reached over TCP, and a SoapySDR device.
 * RtlTcpSource holds a connected socket, sends the server five-byte commands and turns the
 * unsigned 8-bit byte pairs it receives into complex samples. SoapyDevice wraps SoapySDR::Device
 * as an SdrDevice, and SdrDeviceSource turns any SdrDevice into an IqSource. Both read() loops
 * wait about a tenth of a second per pass, so a stop() from another thread is seen on the next
 * pass. openLiveIqSource picks one of the two from a parsed source text.
 */
#include "platform/sdr_sources.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tellur::platform {

namespace {

// This is the longest poll() wait in one pass of RtlTcpSource::read().
constexpr int kPollMs = 100;
// This is the longest wait, in microseconds, of one device read in SdrDeviceSource::read().
constexpr long kDeviceWaitUs = 100000;

// --- rtl_tcp ------------------------------------------------------------------------------

constexpr std::size_t kRtlGreetingBytes = 12; // "RTL0", tuner type, gain count
// These are rtl_tcp command codes; each goes out as this byte followed by a 32-bit value.
enum RtlCommand : std::uint8_t {
    kSetFrequency = 0x01,
    kSetSampleRate = 0x02,
    kSetGainMode = 0x03, // 0 automatic, 1 manual
    kSetGain = 0x04,     // tenths of a dB
    kSetPpm = 0x05,
};

class RtlTcpSource final : public signal::IqSource {
public:
    // The source takes over a connected socket, which the destructor closes.
    RtlTcpSource(int fd, std::string name, const SdrSettings& settings)
        : m_fd(fd), m_name(std::move(name)), m_rate(settings.sampleRate), m_centerHz(settings.centerHz)
    {
    }
    ~RtlTcpSource() override { ::close(m_fd); }

    bool command(std::uint8_t cmd, std::uint32_t value)
    {
        // The value is sent big-endian, so for kSetFrequency 14000000 Hz (0x00D59F80) goes out as
        // 01 00 D5 9F 80.
        const std::uint8_t bytes[5] = {cmd, std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                       std::uint8_t(value >> 8), std::uint8_t(value)};
        // MSG_NOSIGNAL makes a send on a closed connection fail instead of raising SIGPIPE, and a
        // short send also counts as failure.
        return ::send(m_fd, bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
    }

    double sampleRate() const override { return m_rate; }
    double centerHz() const override { return m_centerHz.load(); }
    signal::IqState state() const override { return m_state.load(); }
    // The message is handed out only once the state is Failed.
    std::string error() const override { return m_state.load() == signal::IqState::Failed ? m_error : std::string(); }
    bool live() const override { return true; }
    void stop() override { m_stopped.store(true); }
    bool setCenterHz(double hz) override
    {
        // The reported centre changes only when the command went out; a failed send leaves it as
        // it was.
        if (!command(kSetFrequency, static_cast<std::uint32_t>(std::lround(hz))))
            return false;
        m_centerHz.store(hz);
        return true;
    }

    std::size_t read(std::span<std::complex<float>> out) override
    {
        // Once the state is Ended or Failed, every later call returns 0 at once.
        while (m_state.load() == signal::IqState::Running) {
            if (m_stopped.load()) {
                m_state.store(signal::IqState::Ended);
                break;
            }
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or a poll error just goes round again, and that is where a stop() is
            // noticed.
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            // There are two bytes per complex sample, so one recv yields at most out.size()
            // samples.
            m_bytes.resize(out.size() * 2);
            // An odd byte left from the last read pairs with the first byte of this one.
            const std::size_t have = m_odd ? 1 : 0;
            if (m_odd)
                m_bytes[0] = m_oddByte;
            const ssize_t got = ::recv(m_fd, m_bytes.data() + have, m_bytes.size() - have, 0);
            if (got <= 0) {
                // Interrupted or would-block reads are retried; any other error, or 0 when the
                // peer closes, fails the stream.
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                m_error = "rtl_tcp server " + m_name +
                          (got == 0 ? " closed the connection" : std::string(": ") + std::strerror(errno));
                m_state.store(signal::IqState::Failed);
                break;
            }
            const std::size_t total = have + static_cast<std::size_t>(got);
            // For example, no carried byte and 4097 bytes received give 2048 samples with one byte
            // carried over.
            const std::size_t n = total / 2;
            m_odd = total % 2 != 0;
            if (m_odd)
                m_oddByte = m_bytes[total - 1];
            for (std::size_t i = 0; i < n; ++i)
                out[i] = {(float(m_bytes[2 * i]) - 127.5f) / 127.5f, (float(m_bytes[2 * i + 1]) - 127.5f) / 127.5f};
            // When only one byte is in hand no sample is complete, so the loop reads again.
            if (n > 0)
                return n;
        }
        return 0;
    }

private:
    int m_fd;
    std::string m_name;
    double m_rate;
    std::atomic<double> m_centerHz;
    std::atomic<signal::IqState> m_state{signal::IqState::Running};
    std::atomic<bool> m_stopped{false};
    std::string m_error;
    std::vector<std::uint8_t> m_bytes;
    // An odd byte count leaves half an IQ pair, which is kept here for the next read.
    bool m_odd = false;
    std::uint8_t m_oddByte = 0;
};

// Reads exactly n bytes, and each wait for more data gets timeoutMs afresh, so a slow trickle can
// take longer in total. Returns false on a timeout, a socket error or a closed connection.
bool receiveAll(int fd, std::uint8_t* out, std::size_t n, int timeoutMs)
{
    std::size_t have = 0;
    while (have < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t got = ::recv(fd, out + have, n - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

// --- SoapySDR -----------------------------------------------------------------------------

class SoapyDevice final : public SdrDevice {
public:
    explicit SoapyDevice(SoapySDR::Device* device) : m_device(device) {}
    ~SoapyDevice() override
    {
        // The stream exists only if start() reached setupStream; it is deactivated and closed
        // before the device is released.
        if (m_stream) {
            m_device->deactivateStream(m_stream);
            m_device->closeStream(m_stream);
        }
        SoapySDR::Device::unmake(m_device);
    }

    bool start(const SdrSettings& s, std::string& error) override
    {
        try {
            // The order is rate, then frequency, then correction only when it is nonzero and
            // supported, then gain mode (automatic exactly when no gain is given), and last a
            // fixed gain.
            m_device->setSampleRate(SOAPY_SDR_RX, 0, s.sampleRate);
            m_device->setFrequency(SOAPY_SDR_RX, 0, s.centerHz);
            if (s.ppm != 0 && m_device->hasFrequencyCorrection(SOAPY_SDR_RX, 0))
                m_device->setFrequencyCorrection(SOAPY_SDR_RX, 0, s.ppm);
            if (m_device->hasGainMode(SOAPY_SDR_RX, 0))
                m_device->setGainMode(SOAPY_SDR_RX, 0, !s.gainDb.has_value());
            if (s.gainDb)
                m_device->setGain(SOAPY_SDR_RX, 0, *s.gainDb);
            // CF32 writes interleaved float pairs, which have the layout of std::complex<float>,
            // straight into the caller's buffer.
            m_stream = m_device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
            if (const int r = m_device->activateStream(m_stream); r != 0) {
                error = std::string("the SDR's stream does not start: ") + SoapySDR::errToStr(r);
                return false;
            }
        } catch (const std::exception& e) {
            error = std::string("the SDR refused its settings: ") + e.what();
            return false;
        }
        return true;
    }

    long read(std::complex<float>* out, std::size_t n, long timeoutUs, std::string& error) override
    {
        // There is one channel, so there is one buffer pointer; flags and time are outputs the
        // call requires and nothing reads them.
        void* buffers[] = {out};
        int flags = 0;
        long long timeNs = 0;
        const int r = m_device->readStream(m_stream, buffers, n, flags, timeNs, timeoutUs);
        if (r >= 0)
            return r;
        // Overflows lose samples but the device is still there.
        if (r == SOAPY_SDR_TIMEOUT || r == SOAPY_SDR_OVERFLOW)
            return 0;
        error = std::string("the SDR stopped delivering: ") + SoapySDR::errToStr(r);
        return -1;
    }

    bool tune(double centerHz) override
    {
        try {
            m_device->setFrequency(SOAPY_SDR_RX, 0, centerHz);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    SoapySDR::Device* m_device;
    SoapySDR::Stream* m_stream = nullptr;
};

// SoapySDR's own notes would break the one-line errors; its failures come back as exceptions.
void quietSoapy()
{
    // This is called before each make and enumerate and sets SoapySDR's global log level.
    SoapySDR::setLogLevel(SOAPY_SDR_CRITICAL);
}

} // namespace

std::unique_ptr<signal::IqSource> openRtlTcpSource(const std::string& host, std::uint16_t port,
                                                   const SdrSettings& settings, std::string& error)
{
    const std::string name = host + ":" + std::to_string(port);
    addrinfo hints{};
    // AF_UNSPEC allows IPv4 or IPv6 addresses, and each address is tried in turn until one
    // connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "rtl_tcp server " + name + ": unknown host";
        return nullptr;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        // errno here comes from the last failed socket or connect call.
        error = "rtl_tcp server " + name + " does not answer (" + std::strerror(errno) + ")";
        return nullptr;
    }
    std::uint8_t greeting[kRtlGreetingBytes];
    // Waits up to 5 s for the 12-byte greeting, but only its first four bytes are checked.
    if (!receiveAll(fd, greeting, sizeof greeting, 5000) || std::memcmp(greeting, "RTL0", 4) != 0) {
        ::close(fd);
        error = "rtl_tcp server " + name + ": no rtl_tcp greeting (is it an rtl_tcp server?)";
        return nullptr;
    }
    auto src = std::make_unique<RtlTcpSource>(fd, name, settings);
    // The commands are sent in this order and stop at the first failed send. Gain mode is 1
    // (manual) when a gain is given, and a negative correction is sent as two's complement, so -3
    // ppm becomes 0xFFFFFFFD.
    bool ok = src->command(kSetSampleRate, static_cast<std::uint32_t>(std::lround(settings.sampleRate))) &&
              src->command(kSetFrequency, static_cast<std::uint32_t>(std::lround(settings.centerHz))) &&
              src->command(kSetGainMode, settings.gainDb ? 1 : 0) &&
              src->command(kSetPpm, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(settings.ppm))));
    if (ok && settings.gainDb)
        ok = src->command(kSetGain,
                          static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(*settings.gainDb * 10))));
    if (!ok) {
        error = "rtl_tcp server " + name + " closed the connection";
        // src is freed on this return, and its destructor closes the socket.
        return nullptr;
    }
    return src;
}

std::unique_ptr<SdrDevice> openSoapyDevice(const std::string& args, std::string& error)
{
    quietSoapy();
    try {
        SoapySDR::Device* device = SoapySDR::Device::make(args);
        if (device)
            return std::make_unique<SoapyDevice>(device);
    } catch (const std::exception&) {
        // no module, or no device of it: said below
    }
    // Enumerating again tells a machine with no usable device apart from arguments that match none
    // of the devices found.
    error = soapyDevices().empty() ? std::string(kNoSoapyDeviceText)
                                   : "no SDR device matches \"" + args + "\" (--list-devices lists them)";
    return nullptr;
}

std::vector<std::string> soapyDevices()
{
    quietSoapy();
    std::vector<std::string> lines;
    for (const auto& kwargs : SoapySDR::Device::enumerate()) {
        std::string line;
        for (const auto& [k, v] : kwargs)
            line += (line.empty() ? "" : ", ") + k + "=" + v;
        lines.push_back(line);
    }
    return lines;
}

SdrDeviceSource::SdrDeviceSource(std::unique_ptr<SdrDevice> device, const SdrSettings& settings)
    : m_device(std::move(device)), m_settings(settings), m_centerHz(settings.centerHz)
{
}

std::unique_ptr<SdrDeviceSource> SdrDeviceSource::open(std::unique_ptr<SdrDevice> device, const SdrSettings& settings,
                                                       std::string& error)
{
    // The device is started before it is wrapped; if the start fails, the device is destroyed and
    // the error it gave is kept.
    if (!device->start(settings, error))
        return nullptr;
    return std::unique_ptr<SdrDeviceSource>(new SdrDeviceSource(std::move(device), settings));
}

std::size_t SdrDeviceSource::read(std::span<std::complex<float>> out)
{
    while (m_state.load() == signal::IqState::Running) {
        if (m_stopped.load()) {
            m_state.store(signal::IqState::Ended);
            break;
        }
        std::string error;
        // Each call waits at most kDeviceWaitUs, so stop() is seen within about 0.1 s; a return of
        // 0 just loops again.
        const long got = m_device->read(out.data(), out.size(), kDeviceWaitUs, error);
        if (got > 0)
            return static_cast<std::size_t>(got);
        if (got < 0) {
            {
                // The reason is stored before the state turns Failed, so a caller that sees Failed
                // finds the reason already set.
                std::lock_guard lock(m_errorMutex);
                m_error = error;
            }
            m_state.store(signal::IqState::Failed);
        }
    }
    return 0;
}

std::string SdrDeviceSource::error() const
{
    // Unlike RtlTcpSource, this returns the text whatever the state; the text stays empty until a
    // failure.
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

bool SdrDeviceSource::setCenterHz(double hz)
{
    if (!m_device->tune(hz))
        return false;
    // The centre moves only when the device accepted the new frequency.
    m_centerHz.store(hz);
    return true;
}

std::unique_ptr<signal::IqSource> openLiveIqSource(const IqSourceText& source, const SdrSettings& settings,
                                                   std::string& error)
{
    switch (source.kind) {
    case IqSourceText::Kind::Soapy: {
        auto device = openSoapyDevice(source.target, error);
        if (!device)
            return nullptr;
        return SdrDeviceSource::open(std::move(device), settings, error);
    }
    case IqSourceText::Kind::RtlTcp:
        return openRtlTcpSource(source.target, source.port, settings, error);
    // A recording falls through to the error after the switch.
    case IqSourceText::Kind::Recording:
        break;
    }
    error = "\"" + source.target + "\" is no live SDR source";
    return nullptr;
}

} // namespace tellur::platform
