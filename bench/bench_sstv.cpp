// SSTV reception speed: a Martin 1 picture's audio through the SSTV demodulator and the
// receiver, as the command-line decoder runs it (the goal is 200 times real time on one core),
// and the enhanced receiver alone on the demodulated items (500 times).
#include "signal/demodulators.h"
#include "signal/tone_generator.h"
#include "sstv/enhanced_sstv_receiver.h"
#include "sstv/sstv_receiver.h"
#include "sstv/sstv_transmitter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tellur;

// Generated once on first use and shared by the decode benchmarks and the item capture.
const std::vector<std::int16_t>& martin1Audio()
{
    static const std::vector<std::int16_t> audio = [] {
        const auto& mode = sstv::kSstvModes[sstv::kMartin1Row];
        storage::RgbPicture pic(mode.columns, mode.rows);
        // A gradient: red rises and green falls across the columns, and blue takes the low 8 bits
        // of the row number.
        for (int y = 0; y < mode.rows; ++y)
            for (int x = 0; x < mode.columns; ++x)
                pic.setPixel(x, y,
                             storage::rgb(static_cast<std::uint8_t>(x * 255 / mode.columns),
                                          static_cast<std::uint8_t>(255 - x * 255 / mode.columns),
                                          static_cast<std::uint8_t>(y)));
        sstv::SstvCodeStream stream(sstv::kMartin1Row, pic, sstv::SstvTxSettings{});
        signal::VectorToneSink sink;
        signal::ToneGenerator gen(sink);
        gen.start();
        gen.appendCodes(stream.allCodes());
        gen.flush();
        // Appends one second (11025 samples) of silence, so ticks go on for a second after the
        // transmission ends.
        sink.samples.insert(sink.samples.end(), 11025, 0);
        return sink.samples;
    }();
    return audio;
}

// The demodulator, ring and receiver are rebuilt in each iteration, so each pass decodes the whole
// picture from scratch.
void decodeAudio(benchmark::State& state, bool enhanced)
{
    const auto& audio = martin1Audio();
    sstv::SstvRxSettings settings;
    settings.enhanced = enhanced;
    for (auto _ : state) {
        signal::SoundcardDemodulator demod;
        demod.select("SSTV");
        auto ring = std::make_unique<SampleRing>();
        LevelHistogram histogram;
        auto rx = sstv::makeSstvReceiver(settings, *ring, histogram);
        // Blocks of 2205 samples (200 ms) with one tick after each, as the command-line decoder
        // drives it; the last block is shorter.
        for (std::size_t i = 0; i < audio.size(); i += 2205) {
            const std::size_t n = std::min<std::size_t>(2205, audio.size() - i);
            demod.process(std::span<const std::int16_t>(audio.data() + i, n), *ring);
            rx->tick();
        }
        // Touching the picture's pixels keeps the decode from being optimised away.
        benchmark::DoNotOptimize(rx->picture().data().data());
    }
    const double seconds = double(audio.size()) / signal::kSoundcardRate;
    // Seconds of audio per iteration as an iteration-invariant rate means seconds × iterations
    // over elapsed time, i.e. how many times faster than real time.
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SstvDecodeMartin1Audio(benchmark::State& state)
{
    decodeAudio(state, false);
}
BENCHMARK(BM_SstvDecodeMartin1Audio)->Unit(benchmark::kMillisecond);

void BM_SstvDecodeMartin1AudioEnhanced(benchmark::State& state)
{
    decodeAudio(state, true);
}
BENCHMARK(BM_SstvDecodeMartin1AudioEnhanced)->Unit(benchmark::kMillisecond);

// The enhanced receiver on the items the demodulator made (VIS, matched syncs, tracking, lines).
void BM_SstvEnhancedReceiverMartin1Items(benchmark::State& state)
{
    // Captured once: after each block, everything the demodulator wrote is copied out. The read
    // index is then moved to the write position, so the next block's walk starts after what was
    // already copied.
    static const std::vector<std::uint16_t> items = [] {
        signal::SoundcardDemodulator demod;
        demod.select("SSTV");
        auto ring = std::make_unique<SampleRing>();
        std::vector<std::uint16_t> out;
        const auto& audio = martin1Audio();
        for (std::size_t i = 0; i < audio.size(); i += 2205) {
            demod.process(
                std::span<const std::int16_t>(audio.data() + i, std::min<std::size_t>(2205, audio.size() - i)), *ring);
            // ringNext steps r toward w, following the ring's wrap-around.
            for (std::int32_t r = ring->readIndex(), w = ring->writeSnapshot(); r != w; r = ringNext(r))
                out.push_back(ring->at(r));
            ring->setReadIndex(ring->writeSnapshot());
        }
        return out;
    }();
    sstv::SstvRxSettings settings;
    settings.enhanced = true;
    for (auto _ : state) {
        auto ring = std::make_unique<SampleRing>();
        LevelHistogram histogram;
        auto rx = sstv::makeSstvReceiver(settings, *ring, histogram);
        // Items are replayed 1470 per tick, 200 ms at 7350 items per second, into a new ring and
        // receiver each iteration.
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            ring->append(std::span(items).subspan(i, std::min<std::size_t>(1470, items.size() - i)));
            rx->tick();
        }
        benchmark::DoNotOptimize(rx->picture().data().data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(items.size()) / 7350.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SstvEnhancedReceiverMartin1Items)->Unit(benchmark::kMillisecond);

void BM_SstvEncodeMartin1(benchmark::State& state)
{
    const auto& mode = sstv::kSstvModes[sstv::kMartin1Row];
    storage::RgbPicture pic(mode.columns, mode.rows);
    std::size_t codes = 0;
    for (auto _ : state) {
        // Only code generation is timed here: no tones are rendered.
        sstv::SstvCodeStream stream(sstv::kMartin1Row, pic, sstv::SstvTxSettings{});
        auto all = stream.allCodes();
        codes = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(codes) / 7350.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SstvEncodeMartin1)->Unit(benchmark::kMillisecond);

} // namespace
