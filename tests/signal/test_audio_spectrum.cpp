#include "signal/audio_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace tellur::signal;

namespace {

std::vector<std::int16_t> tone(double hz, int samples)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        s[std::size_t(i)] = std::int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * hz * i / 11025.0)));
    return s;
}

} // namespace

// What the waterfall draws: the newest block of the audio, its strongest column where the tone
// lies on a 0..3000 Hz scale of 600 columns, and nothing but the floor far from it.
TEST(AudioSpectrum, TheTapsNewestBlockShowsATonesColumn)
{
    AudioTap tap;
    std::vector<float> block(kSpectrumSize, 1.0f);
    EXPECT_EQ(tap.latest(block), 0);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));

    std::int64_t written = 0;
    for (double hz : {1275.0, 1745.0, 2300.0}) {
        SCOPED_TRACE(hz);
        tap.write(tone(400.0, 3000)); // older audio the block must not hold
        tap.write(tone(hz, kSpectrumSize));
        written += 3000 + kSpectrumSize;
        EXPECT_EQ(tap.latest(block), written);
        std::vector<double> power;
        powerSpectrum(block, power);
        ASSERT_EQ(power.size(), std::size_t(kSpectrumSize / 2 + 1));
        const std::vector<float> columns = spectrumColumns(power, 600, 3000.0);
        ASSERT_EQ(columns.size(), 600u);
        const auto strongest = int(std::max_element(columns.begin(), columns.end()) - columns.begin());
        EXPECT_NEAR(strongest * 5.0, hz, 10.0);
        EXPECT_LT(columns[80], columns[std::size_t(strongest)] - 40.0f) << "400 Hz is gone";
    }
}
