#include "platform/pulse_capture.h"

#include "platform/audio_devices.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace tellur::platform {

PulseCapture::~PulseCapture()
{
    stop();
}

bool PulseCapture::start(const std::string& source, BlockConsumer consumer, std::string& error)
{
    stop();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 11025, 1};
    // One block per fragment, so that blocks arrive as steadily as from the Qt device.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = AudioCapture::kBlockSamples * 2;
    int code = 0;
    m_stream = pa_simple_new(nullptr, "Tellur32", PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(),
                             "capture", &spec, nullptr, &attr, &code);
    if (!m_stream) {
        error = pa_strerror(code);
        return false;
    }
    m_failed.store(false);
    m_reader = std::jthread([this, consumer = std::move(consumer)](std::stop_token stop) {
        std::vector<std::int16_t> block(AudioCapture::kBlockSamples);
        while (!stop.stop_requested()) {
            int err = 0;
            if (pa_simple_read(m_stream, block.data(), block.size() * sizeof(std::int16_t), &err) < 0) {
                m_failed.store(true);
                return;
            }
            consumer(block);
        }
    });
    return true;
}

void PulseCapture::stop()
{
    if (m_reader.joinable()) {
        // A read ends within one block while the server lives, at once when it is gone.
        m_reader.request_stop();
        m_reader.join();
    }
    if (m_stream) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
}

} // namespace tellur::platform
