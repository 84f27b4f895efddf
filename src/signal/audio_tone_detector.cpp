/*
 * Listens for the three FAX audio tones with one Goertzel filter each, fed sample by sample
 * alongside the block's energy. Every kBlock samples the strongest tone over the threshold becomes
 * tone(), and the filters restart. A block may span calls to feed.
 */
#include "signal/audio_tone_detector.h"

#include "signal/demodulators.h"

#include <cmath>
#include <numbers>

namespace tellur::signal {

namespace {

const std::array<double, 3>& goertzelCoefficients()
{
    // Built once on first use; entry k serves kAudioToneHz[k + 1], as None has no filter.
    static const std::array<double, 3> c = [] {
        std::array<double, 3> r{};
        for (std::size_t k = 0; k < r.size(); ++k)
            r[k] = 2.0 * std::cos(2.0 * std::numbers::pi * kAudioToneHz[k + 1] / kSoundcardRate);
        return r;
    }();
    return c;
}

} // namespace

void AudioToneDetector::feed(std::span<const std::int16_t> samples)
{
    const auto& c = goertzelCoefficients();
    for (const std::int16_t s : samples) {
        const double x = s;
        m_energy += x * x;
        for (std::size_t k = 0; k < c.size(); ++k) {
            const double v = x + c[k] * m_s1[k] - m_s2[k];
            m_s2[k] = m_s1[k];
            m_s1[k] = v;
        }
        if (++m_count < kBlock)
            continue;
        m_tone = AudioTone::None;
        // A steady tone on its bin gives Goertzel power kBlock × energy / 2, so this asks for
        // kToneShare of that.
        double best = kToneShare * kBlock * m_energy / 2.0;
        for (std::size_t k = 0; k < c.size(); ++k) {
            const double power = m_s1[k] * m_s1[k] + m_s2[k] * m_s2[k] - c[k] * m_s1[k] * m_s2[k];
            if (m_energy > 0 && power > best) {
                best = power;
                m_tone = AudioTone(k + 1);
            }
        }
        // Clearing here keeps each 441-sample block independent of the one before.
        m_s1 = {};
        m_s2 = {};
        m_energy = 0;
        m_count = 0;
    }
}

} // namespace tellur::signal
