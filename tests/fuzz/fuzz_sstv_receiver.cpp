// The SSTV receiver (standard or enhanced) over arbitrary ring items: sync detection, mode
// recognition from the sync spacing, line decoding and the window's controls must survive whatever
// the interface delivers. The first bytes pick the settings and the controls pressed between ticks.
#include "core/sample_ring.h"
#include "sstv/enhanced_sstv_receiver.h"
#include "sstv/sstv_receiver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Sink final : tellur::sstv::SstvReceiverSink {
    int rows = 0;
    void rowsChanged(int first, int last) override
    {
        if (first < 0 || last < first)
            __builtin_trap();
        rows += last - first;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur;
    if (size < 6)
        return 0;
    sstv::SstvRxSettings s;
    const bool ptc = data[0] & 1;
    s.interfaceType = ptc ? 1 : 2;
    // The configuration's range, 2000..12520; 0 is the standard 7350.
    s.dataRate = std::clamp(7350.0 + static_cast<std::int8_t>(data[1]) * 41.0, 2000.0, 12520.0);
    s.repeaterFrequencyHz = 1550 + (data[2] % 8) * 100;
    s.repeaterBandwidthHz = 25 + (data[2] >> 3) % 51;
    s.maxMissingSyncs = 10 + data[3] % 31;
    s.savePercentage = 10 + data[4] % 71;
    s.qrmMode = data[0] & 2;
    s.enhanced = data[0] & 4;
    const std::uint8_t controls = data[5];

    static auto ring = std::make_unique<SampleRing>();
    static LevelHistogram hist;
    ring->reset(s.dataRate, hist);
    Sink sink;
    const auto made =
        sstv::makeSstvReceiver(s, *ring, hist, &sink, [] { return sstv::CivilTime{2026, 3, 14, 11, 0, 0}; });
    sstv::SstvReceiver& rx = *made;
    rx.reset();
    rx.setSlantMeasuring(controls & 1);
    data += 6;
    size -= 6;
    // Items are byte pairs; the soundcard delivers 8-bit levels, a serial modem up to 14 bits.
    // Each input runs twice so that timing-driven states (line schedules, missing syncs) are reached.
    int tick = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const std::uint16_t raw = static_cast<std::uint16_t>(data[i] | data[i + 1] << 8);
            ring->append(ptc ? static_cast<std::uint16_t>(raw & 0x3FFF) : static_cast<std::uint16_t>(raw & 0xFF));
            if (i % 1470 != 0)
                continue;
            rx.tick();
            switch (((controls >> 1) + tick++) & 7) {
            case 3:
                if (controls & 0x10)
                    rx.forceStart(data[i] % 25);
                break;
            case 5:
                if (controls & 0x20)
                    rx.shift(data[i] & 1 ? 1 : -1, data[i + 1] % 25);
                break;
            case 6:
                if (controls & 0x40)
                    rx.stopPicture();
                break;
            case 7:
                if (controls & 0x80)
                    rx.detectMode();
                break;
            default:
                break;
            }
        }
        rx.tick();
    }
    if (size >= 2)
        (void)rx.slantValue(data[0], data[1], 300, 200);
    return 0;
}
