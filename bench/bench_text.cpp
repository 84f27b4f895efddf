// Throughput of the text bit decoders over ring items (7350 items per second of signal), and of
// enhanced reception from audio (the enhanced demodulator and decoder together; the goal is 500
// times real time on one core). Real-time factor = signal seconds per second.
#include "../tests/text/signal_gen.h"
#include "signal/demodulators.h"
#include "text/bit_decoders.h"
#include "text/text_receiver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

using namespace tellur::text;

namespace {

std::string sampleText()
{
    std::string t;
    for (int i = 0; i < 20; ++i)
        t += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890\r\n";
    return t;
}

// Items per second and how many times faster than real time (7350 items a second).
void countItems(benchmark::State& state, std::size_t items)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(items) / 7350.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BaudotDecoder(benchmark::State& state)
{
    const auto items = testgen::baudotItems(sampleText(), 7350.0 / 50.0);
    BaudotDecoder dec(BitTiming::from(73500000, 500000), 5);
    ShiftState shift;
    std::string out;
    for (auto _ : state) {
        out.clear();
        dec.process(items, shift, out);
        benchmark::DoNotOptimize(out.data());
    }
    countItems(state, items.size());
}
BENCHMARK(BM_BaudotDecoder);

void BM_FecDecoder(benchmark::State& state)
{
    const auto items = testgen::fecItems("ZCZC KA01\r\n" + sampleText() + "NNNN\r\n");
    FecDecoder dec(BitTiming::from(73500000, 1000000));
    ShiftState shift;
    std::string out;
    for (auto _ : state) {
        dec.reset();
        out.clear();
        dec.process(items, shift, out);
        benchmark::DoNotOptimize(out.data());
    }
    countItems(state, items.size());
}
BENCHMARK(BM_FecDecoder);

// Enhanced reception: 11025 S/s audio (noisy, so the squelch is open and the decoder busy) through
// the enhanced RTTY demodulator into the enhanced decoder, in 200 ms blocks as the station ticks.
void enhancedReception(benchmark::State& state, const std::vector<std::int16_t>& audio, const char* demodName,
                       std::uint8_t type, std::int64_t baudE4, bool recogniseRow = false)
{
    struct Sink final : MessageSink {
        void storeMessage(const FramedMessage&) override {}
    } sink;
    std::vector<std::uint16_t> items;
    for (auto _ : state) {
        tellur::signal::SoundcardDemodulator demod;
        demod.setEnhanced(true);
        demod.select(demodName);
        demod.setCenterFrequency(1360);
        demod.setBaudRate(double(baudE4) / 10000.0);
        demod.controls().setRecogniseRow(recogniseRow);
        auto ring = std::make_unique<tellur::SampleRing>();
        TextReceiver rx(sink);
        rx.setEnhanced(true);
        rx.applyMode(type, baudE4, 5);
        std::int32_t read = 0;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < audio.size(); i += 2205) {
            demod.process(std::span(audio).subspan(i, std::min<std::size_t>(2205, audio.size() - i)), *ring);
            items.clear();
            for (std::int32_t w = ring->writeSnapshot(); read != w; read = tellur::ringNext(read))
                items.push_back(ring->at(read));
            rx.processItems(items, 0);
            chars += rx.consume(0).size();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(audio.size()) / 11025.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

std::vector<std::int16_t> withNoise(std::vector<std::int16_t> audio)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 8000.0); // about -3 dB in 3 kHz
    for (auto& s : audio)
        s = static_cast<std::int16_t>(std::clamp(std::lround(s * 0.25 + noise(rng)), -32768L, 32767L));
    return audio;
}

void BM_EnhancedRttyReception(benchmark::State& state)
{
    static const auto audio = withNoise(testgen::fskAudio(testgen::baudotItems(sampleText(), 11025.0 / 45.45)));
    enhancedReception(state, audio, "RTTY_170", RttyBaudot, 454500);
}
BENCHMARK(BM_EnhancedRttyReception)->Unit(benchmark::kMillisecond);

// The same with speed and shift recognition on: the finder tries four shifts until it has them.
void BM_EnhancedRttyRecognising(benchmark::State& state)
{
    static const auto audio = withNoise(testgen::fskAudio(testgen::baudotItems(sampleText(), 11025.0 / 45.45)));
    enhancedReception(state, audio, "RTTY_170", RttyBaudot, 454500, true);
}
BENCHMARK(BM_EnhancedRttyRecognising)->Unit(benchmark::kMillisecond);

void BM_EnhancedNavtexReception(benchmark::State& state)
{
    static const auto audio = withNoise(testgen::navtexAudio("ZCZC KA01\r\n" + sampleText() + "NNNN\r\n"));
    enhancedReception(state, audio, "RTTY_NAVTEX", RttyFec, 1000000);
}
BENCHMARK(BM_EnhancedNavtexReception)->Unit(benchmark::kMillisecond);

} // namespace
