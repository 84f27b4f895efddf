// The receive audio of an SDR: one channel cut from a wide IQ stream (a SoapySDR device, an
// rtl_tcp server or an IQ recording) and handed on as the sound card's capture hands on its
// audio, 11025 S/s 16-bit in 512-sample blocks, so the receive windows cannot tell them apart.
// Frequency control moves the channel like a transceiver's dial (upper sideband).
//
// start(), stop() and retune() on one controlling thread (the GUI thread); the stream is read,
// mixed down and handed on on a thread of its own, where the consumer is called. A recording is
// played at the pace it was made (times the replay speed); devices pace themselves.
#pragma once

#include "core/event_log.h"
#include "core/sdr_receive_settings.h"
#include "signal/iq_source.h"
#include "signal/sdr_channel.h"
#include "station/frequency_control.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace tellur::platform {

// Opens the stream the settings name; null with one line for the user when it cannot.
using IqSourceOpener =
    std::function<std::unique_ptr<signal::IqSource>(const SdrReceiveSettings& settings, std::string& error)>;
std::unique_ptr<signal::IqSource> openSdrSource(const SdrReceiveSettings& settings, std::string& error);

class SdrReceiveAudio final : public station::SdrTuner {
public:
    using BlockConsumer = std::function<void(std::span<const std::int16_t> block)>;
    static constexpr int kBlockSamples = 512;

    SdrReceiveAudio(EventLog& log, SdrReceiveSettings settings, IqSourceOpener open = openSdrSource);
    ~SdrReceiveAudio() override;
    SdrReceiveAudio(const SdrReceiveAudio&) = delete;
    SdrReceiveAudio& operator=(const SdrReceiveAudio&) = delete;

    // Opens the stream and the channel at the dial frequency and starts handing on blocks.
    // False, with one "+++" line in the log, when the stream cannot be opened or the dial lies
    // outside it. A stream that ends or fails later says so once in the log; what was handed on
    // stays where it went.
    bool start(BlockConsumer consumer);
    // When it returns the consumer is not called any more.
    void stop();
    // True from start() until stop() or the end of the stream.
    bool running() const { return m_reader.joinable() && !m_over.load(); }

    // Moves the channel to dialHz (also while stopped: the next start opens it there). Empty
    // when done; the one line of the refusal when the frequency lies outside the last stream
    // opened (nothing changes then).
    std::string tuneSdr(std::int64_t dialHz) override;
    std::int64_t dialHz() const { return m_dialHz.load(); }

private:
    void run(std::stop_token stop, BlockConsumer consumer);
    void fail(const std::string& text);

    EventLog& m_log;
    SdrReceiveSettings m_settings;
    IqSourceOpener m_open;
    std::atomic<std::int64_t> m_dialHz;
    // Rate and centre of the stream last opened: where the channel may go.
    struct Span {
        double rate = 0;
        double centerHz = 0;
    };
    std::optional<Span> m_span;
    std::unique_ptr<signal::IqSource> m_source;
    std::unique_ptr<signal::SdrChannel> m_channel;
    std::atomic<bool> m_over{false};
    std::jthread m_reader;
};

} // namespace tellur::platform
