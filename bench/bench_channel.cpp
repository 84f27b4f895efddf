// Speed of the channel simulator, which the sensitivity sweep runs for every point and seed.
// items_per_second is audio samples per second; divide by 11025 for the real-time factor.
#include "sim/channel_simulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace tellur::sim;

namespace {

// Builds ten seconds of a sine whose frequency term moves between 1100 and 1900 Hz (1500 ± 400,
// following a slow inner sine of n·1e-3). Its amplitude of 8000 stays well inside the int16 range.
std::vector<std::int16_t> tenSeconds()
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(10 * kSampleRate));
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] =
            static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * (1500 + 400 * std::sin(double(n) * 1e-3)) *
                                                      double(n) / kSampleRate));
    return s;
}

void run(benchmark::State& state, Channel ch)
{
    // The input is built once, outside the timed loop, so only passChannel is measured.
    const auto audio = tenSeconds();
    for (auto _ : state) {
        auto out = passChannel(audio, ch);
        benchmark::DoNotOptimize(out.data());
        // ch is a copy, so bumping its seed gives each iteration a different random channel
        // without touching the captured argument.
        ++ch.seed;
    }
    // Items are audio samples: iterations times the 10·kSampleRate samples of one pass.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.size()));
}

// Starts from a default Channel and overrides only SNR, optional fading, frequency offset and
// clock error.
Channel with(double snr, std::optional<Fading> fading = std::nullopt, double offset = 0, double ppm = 0)
{
    Channel ch;
    ch.snrDb = snr;
    ch.fading = fading;
    ch.offsetHz = offset;
    ch.clockPpm = ppm;
    return ch;
}

} // namespace

BENCHMARK_CAPTURE(run, awgn, with(0));
BENCHMARK_CAPTURE(run, moderate_fading, with(0, kModerateFading));
BENCHMARK_CAPTURE(run, poor_fading, with(0, kPoorFading));
BENCHMARK_CAPTURE(run, flutter, with(0, kFlutterFading));
// No fading, with a 40 Hz offset and a 300 ppm clock error.
BENCHMARK_CAPTURE(run, offset_and_clock, with(0, std::nullopt, 40, 300));
