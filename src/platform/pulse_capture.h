// Capture straight from the PulseAudio server (its simple API): 11025 S/s 16-bit mono in
// 512-sample blocks, read on a thread of its own. Qt 6.4's PulseAudio backend tries once to
// reconnect after its server went away and never again, so a capture that has to outlive a
// restart of the sound server opens its stream here instead.
//
// start() and stop() from one controlling thread; the consumer runs on the reading thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

struct pa_simple;

namespace tellur::platform {

class PulseCapture {
public:
    using BlockConsumer = std::function<void(std::span<const std::int16_t> block)>;

    PulseCapture() = default;
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Records the named source ("" for the server's default); false with the server's reason
    // when there is no server to answer or the source is not there.
    bool start(const std::string& source, BlockConsumer consumer, std::string& error);
    // When it returns the consumer is not called any more.
    void stop();
    // False once the stream has failed (the server went away again) or was stopped.
    bool running() const { return m_stream != nullptr && !m_failed.load(); }

private:
    pa_simple* m_stream = nullptr;
    std::atomic<bool> m_failed{false};
    std::jthread m_reader;
};

} // namespace tellur::platform
