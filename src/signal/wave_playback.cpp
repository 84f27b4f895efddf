#include "signal/wave_playback.h"

#include "signal/wave_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tellur::signal {

std::string playbackProgressText(const std::string& name, std::int64_t done, std::int64_t total, double elapsedSeconds)
{
    const double fraction = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    std::string text = name + ": " + std::to_string(int(fraction * 100.0)) + " %";
    if (elapsedSeconds >= 1.0 && fraction > 0.0 && fraction < 1.0) {
        const long left = std::lround(elapsedSeconds * (1.0 - fraction) / fraction);
        char buf[32];
        std::snprintf(buf, sizeof buf, ", %ld:%02ld left", left / 60, left % 60);
        text += buf;
    }
    return text;
}

WavePlayback::WavePlayback(SoundcardDemodulator& demod, SampleRing& ring, CaptureControl& capture,
                           WavePlaybackHooks hooks)
    : m_demod(demod), m_ring(ring), m_capture(capture), m_hooks(std::move(hooks))
{
    if (!m_hooks.pause)
        m_hooks.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

WavePlayback::~WavePlayback()
{
    abort();
    wait();
}

bool WavePlayback::start(const std::filesystem::path& file)
{
    bool expected = false;
    if (!m_playing.compare_exchange_strong(expected, true))
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the previous playback has finished its body already
    m_thread = std::jthread([this, file](std::stop_token stop) {
        run(file, stop);
        m_playing.store(false);
    });
    return true;
}

void WavePlayback::abort()
{
    if (m_thread.joinable())
        m_thread.request_stop();
}

void WavePlayback::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

int WavePlayback::run(const std::filesystem::path& file, std::stop_token stop)
{
    if (!m_capture.capturing())
        return 0;
    if (m_hooks.showPanel)
        m_hooks.showPanel();
    m_capture.stopLiveCapture();

    int blocks = 0;
    std::string error;
    // Any recording the reader takes is converted to the capture format, as the command line does.
    if (auto src = WaveSource::open(file, error)) {
        if (!src->headerRepair().empty() && m_hooks.message)
            m_hooks.message(file.filename().string() + ": " + src->headerRepair());
        const WaveFormat& format = src->format();
        const std::int64_t total = format.sampleRate > 0 ? format.frames * kSoundcardRate / format.sampleRate : 0;
        std::int64_t done = 0;
        std::vector<std::int16_t> block(kBlockBytes / 2);
        while (!stop.stop_requested()) {
            std::size_t n = src->read(block);
            if (n == 0)
                break;
            // A short last block is passed on cut to the samples read.
            m_demod.process(std::span<const std::int16_t>(block).first(n), m_ring);
            ++blocks;
            done += std::int64_t(n);
            if (m_hooks.progress && blocks % kProgressBlocks == 0)
                m_hooks.progress(done, total);
            m_hooks.pause(kPause);
        }
        if (m_hooks.progress && !stop.stop_requested())
            m_hooks.progress(done, done); // the resampler's count may differ from the header's by a few
    } else if (m_hooks.message) {
        // Nothing would show why the decoder stayed silent.
        m_hooks.message(std::string(kUnreadableSoundFileText) + error);
    }
    // The panel was shown before the file was opened, so it is hidden whatever the file held.
    if (m_hooks.hidePanel)
        m_hooks.hidePanel();
    m_capture.resumeLiveCapture();
    return blocks;
}

} // namespace tellur::signal
