// Plain audio start and stop tones of FAX (300 or 675 Hz start, 450 Hz stop), as other programs
// send them instead of the alternating start and stop of real stations. They lie far outside the
// FM routine's band, so the enhanced FAX routine looks for them in the audio beside it and every
// item it writes carries what was heard in its bits 8 and 9 (8-bit items leave them free).
//
// A tone is heard in a 40 ms block when its bin holds at least kToneShare of the block's power:
// noise alone puts about 1/220 of it there, so it never does; the receiver asks for the tone over
// more than a second before it believes it, which speech does not hold.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tellur::signal {

enum class AudioTone : std::uint8_t { None = 0, Hz300 = 1, Hz450 = 2, Hz675 = 3 };

inline constexpr int kAudioToneShift = 8;
inline constexpr std::uint16_t kAudioToneMask = 0x300;
inline constexpr std::array<int, 4> kAudioToneHz{0, 300, 450, 675};

inline AudioTone audioToneOf(std::uint16_t item)
{
    return AudioTone((item & kAudioToneMask) >> kAudioToneShift);
}
inline int audioToneHz(AudioTone t)
{
    return kAudioToneHz[static_cast<std::size_t>(t)];
}
inline std::uint16_t audioToneBits(AudioTone t)
{
    return static_cast<std::uint16_t>(unsigned(t) << kAudioToneShift);
}

class AudioToneDetector {
public:
    static constexpr int kBlock = 441; // 40 ms at 11025 S/s: 300, 450 and 675 Hz fall on bins
    static constexpr double kToneShare = 0.3;

    void feed(std::span<const std::int16_t> samples);
    // The tone of the last whole block.
    AudioTone tone() const { return m_tone; }
    void reset() { *this = {}; }

private:
    std::array<double, 3> m_s1{}, m_s2{};
    double m_energy = 0;
    int m_count = 0;
    AudioTone m_tone = AudioTone::None;
};

} // namespace tellur::signal
