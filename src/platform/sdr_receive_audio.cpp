/*
 * Turns an IQ stream into the 16-bit receive blocks of one SDR channel. openSdrSource is the
 * default opener and picks a live device or a recording from the settings. start() opens the
 * stream through the opener, keeps its rate and centre as the span, builds the channel at the dial
 * frequency and starts the reader thread that runs run(). run() reads IQ blocks, mixes them down
 * to audio, packs the audio into kBlockSamples-long blocks for the consumer and paces recordings
 * against the steady clock. stop() stops the source before joining, and only then frees the
 * channel and source that run() uses by reference.
 */
#include "platform/sdr_receive_audio.h"

#include "platform/sdr_sources.h"
#include "signal/iq_file_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tellur::platform {
namespace {

// About 30 ms of a 250 kS/s stream: short enough for a prompt stop, long enough to keep the
// channel's per-block work small.
constexpr std::size_t kIqBlock = 8192;

std::int16_t pcm(float v)
{
    // Full scale 1.0 becomes 32767 and overdrive is clamped: 1.5 rounds to 49151 and is held at
    // 32767, and -1.5 is held at -32768.
    return static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
}

// A device without a centre of its own is tuned so that the channel lies a quarter of the
// stream away from it, clear of the DC spike most SDRs have at their centre.
double deviceCenterHz(const SdrReceiveSettings& s)
{
    // A centre given in the settings wins, and only zero means none. At 250000 S/s the derived
    // centre is the dial plus half of kAudioHighHz plus 62500 Hz.
    if (s.centerHz != 0)
        return double(s.centerHz);
    return double(s.dialHz) + signal::SdrChannel::kAudioHighHz / 2 + s.sampleRate / 4.0;
}

} // namespace

std::unique_ptr<signal::IqSource> openSdrSource(const SdrReceiveSettings& s, std::string& error)
{
    const SdrSettings device{double(s.sampleRate), deviceCenterHz(s), s.gainDb, s.ppm};
    const auto source = parseIqSourceText(s.source);
    // An empty optional means the text could not be parsed; a text that parses but is not live is
    // taken as a recording path further down.
    if (!source) {
        error = "\"" + s.source + "\" is not rtl_tcp:HOST:PORT";
        return nullptr;
    }
    if (source->live())
        return openLiveIqSource(*source, device, error);
    if (s.source.empty()) {
        error = "no SDR source is set (Interface page)";
        return nullptr;
    }
    signal::IqFileOptions file;
    file.path = s.source;
    // An unknown format name falls back to WAV.
    file.format = signal::iqFileFormatNamed(s.iqFormat).value_or(signal::IqFileFormat::Wav);
    file.sampleRate = s.sampleRate;
    // The centre the user gives stands in for one the recording lacks; it does not overrule it.
    if (auto opened = signal::IqFileSource::open(file, error); opened || s.centerHz == 0)
        return opened;
    // This line is reached only when the open without a centre failed and the settings give one.
    file.centerHz = double(s.centerHz);
    return signal::IqFileSource::open(file, error);
}

SdrReceiveAudio::SdrReceiveAudio(EventLog& log, SdrReceiveSettings settings, IqSourceOpener open)
    : m_log(log), m_settings(std::move(settings)), m_open(std::move(open)), m_dialHz(m_settings.dialHz)
{
}

SdrReceiveAudio::~SdrReceiveAudio()
{
    stop();
}

void SdrReceiveAudio::fail(const std::string& text)
{
    const std::string line = "+++SDR: " + text;
    m_log.forcedAction(line);
    m_log.error(line);
}

bool SdrReceiveAudio::start(BlockConsumer consumer)
{
    // Restarting is allowed because any running reader is stopped and its source freed first.
    stop();
    std::string error;
    m_source = m_open(m_settings, error);
    if (!m_source) {
        fail(error.empty() ? "\"" + m_settings.source + "\" cannot be opened" : error);
        return false;
    }
    // The span is kept even when the channel below cannot be built, so tuneSdr() goes on checking
    // against this stream.
    m_span = Span{m_source->sampleRate(), m_source->centerHz()};
    try {
        m_channel = std::make_unique<signal::SdrChannel>(m_span->rate, m_span->centerHz, double(m_dialHz.load()));
    } catch (const std::invalid_argument&) {
        fail(signal::SdrChannel::outsideSpanText(m_span->rate, m_span->centerHz, double(m_dialHz.load())));
        m_source.reset();
        return false;
    }
    // This is cleared before the thread starts, so running() is true from here on; run() sets it
    // again when the stream ends.
    m_over = false;
    m_reader = std::jthread([this, consumer = std::move(consumer)](std::stop_token stop) { run(stop, consumer); });
    return true;
}

void SdrReceiveAudio::stop()
{
    if (m_reader.joinable()) {
        m_reader.request_stop();
        // The stop token only ends run() between reads, and the source's own stop() ends a read
        // that is still waiting inside it.
        m_source->stop();
        m_reader.join();
    }
    m_reader = {};
    // These are freed only after the join, because run() holds plain references to both.
    m_channel.reset();
    m_source.reset();
}

std::string SdrReceiveAudio::tuneSdr(std::int64_t dialHz)
{
    // Before any start there is no span, so any frequency is accepted and only stored for the next
    // start.
    if (m_span && !signal::SdrChannel::inSpan(m_span->rate, m_span->centerHz, double(dialHz)))
        return signal::SdrChannel::outsideSpanText(m_span->rate, m_span->centerHz, double(dialHz));
    m_dialHz = dialHz;
    // The running channel moves too, and while stopped only m_dialHz carries the frequency.
    if (m_channel)
        m_channel->retune(double(dialHz));
    return {};
}

void SdrReceiveAudio::run(std::stop_token stop, BlockConsumer consumer)
{
    signal::IqSource& source = *m_source;
    signal::SdrChannel& channel = *m_channel;
    std::vector<std::complex<float>> iq(kIqBlock);
    std::vector<float> audio;
    std::vector<std::int16_t> block;
    block.reserve(kBlockSamples);

    // A recording has no pace of its own; it is played as it was made, the replay speed faster.
    const bool paced = !source.live();
    // At 250000 S/s and a replay speed of 2, each 8192-sample block is due about 16.4 ms after the
    // one before.
    const double samplesPerSecond = source.sampleRate() * m_settings.replaySpeed;
    const auto begin = std::chrono::steady_clock::now();
    double samplesRead = 0;
    std::mutex pauseMutex;
    std::condition_variable_any pauseWake;

    while (!stop.stop_requested()) {
        const std::size_t n = source.read(iq);
        // Zero means the source has ended or failed, and the report after the loop tells which.
        if (n == 0)
            break;
        audio.clear();
        channel.process(iq.data(), n, audio);
        for (float v : audio) {
            block.push_back(pcm(v));
            // Audio is regrouped across IQ blocks, and leftover samples wait in block for the next
            // read.
            if (block.size() == kBlockSamples) {
                consumer(block);
                block.clear();
            }
        }
        if (paced) {
            samplesRead += double(n);
            // Deadlines are counted from the start and not from the last wait, so oversleeps do
            // not add up.
            const auto due = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(samplesRead / samplesPerSecond));
            std::unique_lock lock(pauseMutex);
            // The predicate never holds, so the wait lasts until the deadline or ends early on a
            // stop request; the local mutex exists only for the condition variable.
            pauseWake.wait_until(lock, stop, due, [] { return false; });
        }
    }
    // A requested stop is not reported; only an end the source reached by itself is.
    if (!stop.stop_requested()) {
        if (source.state() == signal::IqState::Failed)
            fail(source.error().empty() ? "the stream stopped" : source.error());
        else
            m_log.forcedAction("SDR: the recording has ended");
    }
    // This makes running() false when the stream ends by itself while the thread is still
    // joinable.
    m_over = true;
}

} // namespace tellur::platform
