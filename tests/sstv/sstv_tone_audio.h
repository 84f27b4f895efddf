// SSTV codes as the soundcard's tone output plays them, for receivers fed as from the soundcard.
#pragma once

#include "signal/tone_generator.h"

#include <cstdint>
#include <vector>

namespace sstvtest {

// At 11025 S/s.
inline std::vector<std::int16_t> toneAudio(const std::vector<std::uint8_t>& codes)
{
    tellur::signal::VectorToneSink sink;
    tellur::signal::ToneGenerator gen(sink);
    gen.start();
    gen.appendCodes(codes);
    gen.flush();
    return sink.samples;
}

} // namespace sstvtest
