/*
 * Opens the command-line tool's audio source behind the AudioInput interface: a capture device,
 * raw 16-bit PCM on standard input, or a WAVE file. driveReceiver then pulls samples with read(),
 * feeds each chunk through the soundcard demodulator into the ring, and calls the tick callback
 * once per kTickSamples block or at the end of input. For file and standard input it can pace
 * itself to real time. SIGINT and SIGTERM only set two shared atomics; the standard-input reader,
 * the device reader and the drive loop check them to stop, and exitStatusAfter turns the recorded
 * signal into the exit status. Device capture needs a Qt application, which ensureQtApplication
 * creates on demand.
 */
#include "app/cli/audio_input.h"

#include "app/cli/cli.h"

#include "core/event_log.h"
#include "platform/audio_devices.h"
#include "signal/resampler.h"
#include "signal/wave_source.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <signal.h>

namespace tellur::cli {

// Creates a QCoreApplication only if none exists. argc and argv are static because the application
// keeps referring to them; the application itself is never deleted.
void ensureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tellur32-cli";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

namespace {

// Written only by onInterrupt, read by the readers and the drive loop; atomics let the handler and
// the audio thread share them.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};

// Only stores the signal number and raises the flag; all reaction happens in the code that polls
// them.
extern "C" void onInterrupt(int sig)
{
    g_signal.store(sig);
    g_interrupted.store(true);
}

} // namespace

// Without SA_RESTART a blocked read of standard input returns at once.
void catchTerminationSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    // Installing a handler replaces the default termination, so the process lives on and the loops
    // end on their own.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool inputInterrupted()
{
    return g_interrupted.load();
}

int interruptingSignal()
{
    return g_signal.load();
}

namespace {

// Wraps a WaveSource. A header repair is reported once at construction; non-finite samples are
// reported once, at the end of the file.
class FileInput final : public AudioInput {
public:
    FileInput(std::unique_ptr<signal::WaveSource> src, std::string name)
        : m_src(std::move(src)), m_name(std::move(name))
    {
        if (!m_src->headerRepair().empty())
            std::fprintf(stderr, "tellur32-cli: %s: %s\n", terminalText(m_name).c_str(), m_src->headerRepair().c_str());
    }
    std::size_t read(std::span<std::int16_t> out) override
    {
        const std::size_t n = m_src->read(out);
        // Reported the first time read returns 0, if any samples were non-finite; m_told keeps it
        // from repeating.
        if (n == 0 && !m_told && m_src->nonFiniteSamples() > 0) {
            m_told = true;
            std::fprintf(
                stderr,
                "tellur32-cli: %lld samples of %s were not numbers (NaN or infinite) and were read as silence\n",
                static_cast<long long>(m_src->nonFiniteSamples()), terminalText(m_name).c_str());
        }
        return n;
    }

private:
    std::unique_ptr<signal::WaveSource> m_src;
    std::string m_name;
    bool m_told = false;
};

// Reads little-endian 16-bit samples from standard input and resamples them from rate to the
// soundcard rate, unless the resampler is a passthrough.
class StdinInput final : public AudioInput {
public:
    explicit StdinInput(int rate) : m_resampler(rate, signal::kSoundcardRate) {}
    std::size_t read(std::span<std::int16_t> out) override
    {
        // Fills until out can be served in full, input ends, or a signal arrives; a short return
        // therefore comes only at end of input or on interrupt.
        while (m_pending.size() - m_pos < out.size() && !m_eof && !g_interrupted.load())
            fill();
        std::size_t n = std::min(out.size(), m_pending.size() - m_pos);
        std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(m_pos), n, out.begin());
        m_pos += n;
        // Consumed samples are erased only once more than 65536 have piled up, so the front erase
        // is not paid on every read.
        if (m_pos > 65536) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_pos = 0;
        }
        return n;
    }

private:
    void fill()
    {
        unsigned char bytes[8192];
        // Reading starts past the carried byte, which is then put in front. With one byte carried:
        // up to 8191 bytes go to bytes+1, the carry goes to bytes[0], and got grows by 1.
        std::size_t got = std::fread(bytes + m_carry.size(), 1, sizeof bytes - m_carry.size(), stdin);
        std::copy(m_carry.begin(), m_carry.end(), bytes);
        got += m_carry.size();
        m_carry.clear();
        // A read that returns nothing (at end of file or on error), or a single leftover byte at
        // end of file, ends input. The odd byte is dropped, and the resampler's held samples are
        // flushed.
        if (got == 0 || (got < 2 && std::feof(stdin))) {
            m_eof = true;
            m_resampler.flush(m_pending);
            return;
        }
        // E.g. got 7 makes whole 6, and byte 6 is carried.
        std::size_t whole = got / 2 * 2;
        if (got != whole)
            m_carry.push_back(bytes[whole]); // an odd byte waits for its partner
        if (m_resampler.passthrough()) {
            for (std::size_t i = 0; i < whole; i += 2)
                m_pending.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        } else {
            std::vector<float> f;
            f.reserve(whole / 2);
            for (std::size_t i = 0; i < whole; i += 2)
                f.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)) / 32768.0f);
            m_resampler.process(f, m_pending);
        }
    }

    signal::Resampler m_resampler;
    std::vector<std::int16_t> m_pending;
    std::size_t m_pos = 0;
    std::vector<unsigned char> m_carry;
    bool m_eof = false;
};

// Blocks from the capture device's audio thread into a queue the reader drains. A device that
// stops delivering (its sound server died, a USB card was pulled) is said once on standard error;
// capture is then reopened every kRestartWait until blocks come back, so a live decode keeps
// what it has and goes on when the device (or a restarted sound server) returns.
class DeviceInput final : public AudioInput {
public:
    // A device delivers a block every 46 ms: this much silence means it is gone.
    static constexpr auto kSilenceLimit = std::chrono::seconds(2);
    static constexpr auto kRestartWait = std::chrono::seconds(2);

    // m_log is declared before m_capture, so it is already constructed when passed here.
    DeviceInput() : m_capture(m_log) {}
    // Capture is stopped in the destructor body, before any member is destroyed.
    ~DeviceInput() override { m_capture.stop(); }

    bool start(const std::string& device, std::string& error)
    {
        m_device = device;
        const bool ok = startCapture();
        if (!ok) {
            auto entries = m_log.entries();
            // The error is the last message the capture logged, or a generic one if it logged
            // none.
            error = entries.empty() ? "cannot open audio device " + device : entries.back().text;
        }
        return ok;
    }

    std::size_t read(std::span<std::int16_t> out) override
    {
        std::unique_lock lock(m_mutex);
        auto since = std::chrono::steady_clock::now();
        // Waits in 100 ms steps so an interrupt is noticed within about 100 ms even when no block
        // arrives.
        while (m_queue.empty()) {
            if (g_interrupted.load())
                return 0;
            m_ready.wait_for(lock, std::chrono::milliseconds(100));
            if (!m_queue.empty())
                break;
            const auto now = std::chrono::steady_clock::now();
            // The first 2 s of silence lead to the report; after that, each further kRestartWait
            // without blocks leads to another reopen.
            if (now - since < (m_gone ? kRestartWait : kSilenceLimit))
                continue;
            if (!m_gone) {
                m_gone = true;
                std::fprintf(stderr,
                             "tellur32-cli: audio device %s delivers nothing (sound server gone?): "
                             "what was received is kept; waiting for it to return\n",
                             shownName().c_str());
            }
            // The capture callback takes the same mutex, so it is released while events run and
            // capture reopens.
            lock.unlock();
            // Qt's device list follows the server on this (the main) thread's events, which
            // nothing else serves while the input waits.
            QCoreApplication::processEvents();
            m_capture.reopen();
            lock.lock();
            // The silence timer restarts after each reopen attempt.
            since = std::chrono::steady_clock::now();
        }
        if (m_gone) {
            m_gone = false;
            std::fprintf(stderr, "tellur32-cli: audio device %s is back: reception goes on\n", shownName().c_str());
        }
        // Returns what is queued, up to out.size(); this can be fewer samples than asked for.
        std::size_t n = std::min(out.size(), m_queue.size());
        std::copy_n(m_queue.begin(), n, out.begin());
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    // Live input is never paced by driveReceiver.
    bool live() const override { return true; }

private:
    bool startCapture()
    {
        // Runs on the audio thread: it appends under the mutex and wakes a waiting read().
        return m_capture.start(m_device, [this](std::span<const std::int16_t> block) {
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), block.begin(), block.end());
            m_ready.notify_one();
        });
    }
    std::string shownName() const { return m_device.empty() ? std::string(platform::kAutoAudioDevice) : m_device; }

    RecordingEventLog m_log;
    platform::AudioCapture m_capture;
    std::string m_device;
    bool m_gone = false; // read() only
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::int16_t> m_queue;
};

} // namespace

// Removes the options it recognises from args. A bad --rate (not a number, trailing text such as
// "44100x" with used 5 of 6, or out of range) always ends in the same message and
// invalid_argument("--rate"), since stoi's exceptions and the manual out_of_range are all
// logic_errors.
void takeAudioInputOptions(std::vector<std::string>& args, AudioInputOptions& opts)
{
    std::string rate;
    if (takeOption(args, "--rate", rate)) {
        try {
            std::size_t used = 0;
            opts.rate = std::stoi(rate, &used);
            if (used != rate.size() || opts.rate < signal::kMinSampleRate || opts.rate > signal::kMaxSampleRate)
                throw std::out_of_range(rate);
        } catch (const std::logic_error&) {
            std::fprintf(stderr, "tellur32-cli: --rate must be a sample rate between %d and %d\n",
                         signal::kMinSampleRate, signal::kMaxSampleRate);
            throw std::invalid_argument("--rate");
        }
    }
    takeOption(args, "--device", opts.device);
    // Flags can only switch these on; a value already true stays true.
    opts.realtime = takeFlag(args, "--realtime") || opts.realtime;
    opts.listDevices = takeFlag(args, "--list-devices") || opts.listDevices;
    const bool enhanced = takeFlag(args, "--enhanced");
    const bool specified = takeFlag(args, "--specified");
    if (enhanced && specified) {
        std::fprintf(stderr, "tellur32-cli: --enhanced and --specified exclude each other\n");
        throw std::invalid_argument("--enhanced");
    }
    // With neither flag, opts.enhanced keeps its earlier value.
    if (enhanced || specified)
        opts.enhanced = enhanced;
}

int listAudioDevices()
{
    ensureQtApplication();
    // The automatic device comes first, then each named input.
    std::printf("%s\n", platform::kAutoAudioDevice);
    for (const auto& name : platform::audioInputNames())
        std::printf("%s\n", name.c_str());
    return kExitOk;
}

std::unique_ptr<AudioInput> AudioInput::open(const AudioInputOptions& opts, std::string& error)
{
    // A device wins over the source; "-" means standard input, anything else a WAVE file.
    if (!opts.device.empty()) {
        ensureQtApplication();
        catchTerminationSignals();
        auto in = std::make_unique<DeviceInput>();
        if (!in->start(opts.device, error))
            return nullptr;
        return in;
    }
    if (opts.source == "-") {
        try {
            // An exception from constructing StdinInput becomes the error text.
            return std::make_unique<StdinInput>(opts.rate);
        } catch (const std::exception& e) {
            error = e.what();
            return nullptr;
        }
    }
    auto src = signal::WaveSource::open(opts.source, error);
    if (!src)
        return nullptr;
    return std::make_unique<FileInput>(std::move(src), opts.source);
}

std::unique_ptr<AudioInput> openAudioInput(const AudioInputOptions& in, const CommonOptions& opts, std::string& error)
{
    // A channelInput callback, when set, supplies the input instead of opts.
    if (opts.channelInput)
        return opts.channelInput();
    return AudioInput::open(in, error);
}

DriveResult driveReceiver(AudioInput& input, signal::SoundcardDemodulator& demod, SampleRing& ring, bool realtime,
                          const TickFn& tick)
{
    DriveResult r;
    catchTerminationSignals();
    // buf holds one tick's worth; read() fills it from fillCount on.
    std::vector<std::int16_t> buf(kTickSamples);
    std::size_t fillCount = 0;
    const auto start = std::chrono::steady_clock::now();
    setJsonPosition(0);
    for (;;) {
        std::size_t n = input.read(std::span(buf).subspan(fillCount));
        if (n > 0) {
            // Each chunk reaches the demodulator as soon as it is read; only the tick waits for a
            // full block.
            demod.process(std::span<const std::int16_t>(buf).subspan(fillCount, n), ring);
            fillCount += n;
            r.samples += static_cast<std::int64_t>(n);
        }
        bool end = n == 0;
        // Ticks when the block is full, when input ends on a partial block, or at end of input
        // with no tick yet, so even empty input ticks once.
        if (fillCount == buf.size() || (end && fillCount > 0) || (end && r.ticks == 0)) {
            fillCount = 0;
            ++r.ticks;
            if (realtime && !input.live())
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(r.samples * 1000000 / signal::kSoundcardRate));
            // E.g. 2205 samples give 200 ms.
            const std::int64_t elapsedMs = r.samples * 1000 / signal::kSoundcardRate;
            setJsonPosition(elapsedMs);
            if (!tick(elapsedMs)) {
                r.stoppedByTick = true;
                break;
            }
        }
        // An interrupt is checked after each read, so a partly filled block is not ticked unless
        // read returned 0.
        if (end || g_interrupted.load())
            break;
    }
    r.signal = g_signal.load();
    return r;
}

int exitStatusAfter(const DriveResult& drive, int status)
{
    // A caught signal gives the shell convention 128 + number, e.g. SIGINT (2) gives 130.
    return drive.signal != 0 ? 128 + drive.signal : status;
}

} // namespace tellur::cli
