// SDR channels out of one 250 kS/s IQ stream on one core: the mix-down and decimation alone, and
// with each channel's soundcard demodulator behind it (what listen runs per channel besides the
// decoder's tick). items_per_second counts IQ samples; 250000 / items_per_second is the share of
// one core the channels need in real time.
#include "core/sample_ring.h"
#include "signal/demodulators.h"
#include "signal/resampler.h"
#include "signal/sdr_channel.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace tellur;
using namespace tellur::signal;

namespace {

constexpr double kRate = 250000;
constexpr double kCenter = 504000;
constexpr std::size_t kBlock = 16384; // what listen's reader hands over

std::vector<std::complex<float>> noiseBlock()
{
    std::mt19937 rng(1);
    std::normal_distribution<float> n(0.0f, 0.1f);
    std::vector<std::complex<float>> iq(kBlock);
    for (auto& v : iq)
        v = {n(rng), n(rng)};
    return iq;
}

void channels(benchmark::State& state, bool demodulate)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto iq = noiseBlock();
    std::vector<std::unique_ptr<SdrChannel>> chans;
    std::vector<std::unique_ptr<SoundcardDemodulator>> demods;
    std::vector<std::unique_ptr<SampleRing>> rings;
    for (std::size_t i = 0; i < count; ++i) {
        chans.push_back(std::make_unique<SdrChannel>(kRate, kCenter, 400000 + 25000.0 * double(i)));
        demods.push_back(std::make_unique<SoundcardDemodulator>());
        demods.back()->select(i % 2 ? "FMFAX" : "RTTY_NAVTEX");
        rings.push_back(std::make_unique<SampleRing>());
    }
    std::vector<float> audio;
    std::vector<std::int16_t> pcm;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            audio.clear();
            chans[i]->process(iq.data(), iq.size(), audio);
            if (!demodulate)
                continue;
            pcm.resize(audio.size());
            for (std::size_t k = 0; k < audio.size(); ++k)
                pcm[k] = Resampler::toPcm16(audio[k]);
            demods[i]->process(pcm, *rings[i]);
        }
        benchmark::DoNotOptimize(audio.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
    state.counters["core_share"] = benchmark::Counter(double(state.iterations()) * double(kBlock) / kRate,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(channels, mix_down, false)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channels, with_demodulator, true)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
