// The RTTY (Baudot) and NAVTEX (FEC) bit decoders, standard or enhanced, behind the text receiver,
// over arbitrary ring items, with the framing they feed. Item bytes are runs (top bit the level,
// the rest the run length) so that bit streams with real timing are cheap to reach; a header bit
// switches to raw items, as a serial interface may deliver them.
#include "text/message_framing.h"
#include "text/text_receiver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Sink final : tellur::text::MessageSink {
    void storeMessage(const tellur::text::FramedMessage& m) override
    {
        if (m.lines.empty())
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::text;
    if (size < 4)
        return 0;
    // The ring rate and the row's values within what a loaded configuration may hold.
    const std::int64_t rateE4 = static_cast<std::int64_t>(
        std::clamp(7350.0 + static_cast<std::int8_t>(data[0]) * 41.0, 2000.0, 12520.0) * 10000);
    const std::uint8_t type = data[1] & 1;
    static constexpr std::int64_t kCommon[] = {454545, 500000, 750000, 1000000}; // 45.45, 50, 75, 100 Bd
    const std::int64_t baudE4 = (data[1] & 2)      ? 0                           // an unset row
                                : (data[2] & 0x80) ? kCommon[data[2] & 3]
                                                   : 200000 + (data[2] % 128) * 7000;
    const int bits = 5 + (data[1] >> 2) % 4;
    const bool raw = data[1] & 0x40;
    const bool ptcChars = data[1] & 0x80;
    const std::uint8_t splitEvery = static_cast<std::uint8_t>(1 + data[3] % 64);

    Sink sink;
    TextReceiver rx(sink, rateE4);
    rx.setEnhanced(data[3] & 0x80);
    rx.applyMode(type, baudE4, bits);
    std::vector<std::uint16_t> items;
    double now = 46000.5;
    for (std::size_t i = 4; i < size; ++i) {
        if (ptcChars && (data[i] & 0x7F) == 0x7F) {
            rx.addDecoded(std::string(1, static_cast<char>(data[i - 1])));
            continue;
        }
        if (raw) {
            items.push_back(data[i]);
        } else {
            const std::uint16_t level = (data[i] & 0x80) ? 255 : 0;
            items.insert(items.end(), 1 + (data[i] & 0x7F), level);
        }
        // Blocks of varying length, as ticks find them.
        if (items.size() >= splitEvery * 16u) {
            rx.processItems(items, now);
            items.clear();
            (void)rx.consume(now);
            now += 1.0 / 86400.0;
        }
    }
    rx.processItems(items, now);
    (void)rx.consume(now);
    (void)rx.running();
    rx.framing().closeMessage();
    return 0;
}
