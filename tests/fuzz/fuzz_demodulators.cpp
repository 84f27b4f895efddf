// The soundcard demodulators over arbitrary 16-bit PCM: every routine (FM, AM, AM PLL, the RTTY
// back end with AFC and the slicer, standard or enhanced) with the controls a window may move
// between blocks. Items must stay on the routine's scale whatever the audio.
#include "core/sample_ring.h"
#include "signal/demodulators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur;
    if (size < 4)
        return 0;
    static auto ring = std::make_unique<SampleRing>();
    static signal::SoundcardDemodulator demod;
    demod.reset();
    const auto& row = kDemodTable[(data[0] & 0x7F) % kDemodTable.size()];
    demod.setEnhanced(data[0] & 0x80);
    demod.setBaudRate((data[3] >> 2) * 4.0);
    demod.setDataRate(std::clamp(7350.0 + static_cast<std::int8_t>(data[1]) * 41.0, 2000.0, 12520.0));
    if (!demod.select(row.name))
        __builtin_trap();
    demod.setCenterFrequency(data[2] * 20);
    demod.setInvert(data[3] & 1);
    demod.setAfc(data[3] & 2);
    const std::size_t block = 1 + (data[3] >> 2) * 16;

    std::vector<std::int16_t> pcm((size - 4) / 2);
    std::memcpy(pcm.data(), data + 4, pcm.size() * 2);
    const auto before = ring->writeSnapshot();
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        const std::size_t n = std::min(block, pcm.size() - at);
        demod.process(std::span(pcm).subspan(at, n), *ring);
        // A window's controls between capture blocks.
        if (pcm[at] == 0x7F7F)
            demod.setAfc(!demod.afc());
        else if (pcm[at] == 0x7E7E)
            demod.setCenterFrequency(demod.centerFrequency() + 10);
    }
    (void)demod.takeAudioPeak();
    if (demod.receiving()) {
        const std::uint16_t top = demod.fourteenBitItems() ? signal::kAmItemMax : 255;
        for (auto i = before; i != ring->writeSnapshot(); i = ringIndex(i + 1))
            if (ring->at(i) > top)
                __builtin_trap();
    }
    return 0;
}
