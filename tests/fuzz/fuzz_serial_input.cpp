// Whatever arrives from a serial device or sits in a DSP program file or ports.conf: framing,
// prompt matching, DSP line rules and the port map must take any bytes.
#include "signal/easydsp_program.h"
#include "signal/serial_framing.h"
#include "signal/serial_port_map.h"
#include "signal/serial_wait.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    static auto ring = std::make_unique<tellur::SampleRing>();
    // The check after processing expects any nonempty input to bring this back to zero.
    std::atomic<std::int32_t> watchdog{5};
    tellur::signal::SerialFraming framing;
    // The first byte's low bit selects 14-bit framing.
    framing.setFourteenBit(size > 0 && (data[0] & 1));
    auto before = ring->writeSnapshot();
    framing.process(std::span(data, size), *ring, watchdog);
    if (size > 0 && watchdog.load() != 0)
        std::abort();
    // The ring is static and keeps earlier inputs, so only the items after the snapshot are
    // checked; each one must fit in 14 bits, 16383 at most.
    for (auto i = before; i != ring->writeSnapshot(); i = tellur::ringIndex(i + 1))
        if (ring->at(i) > 16383)
            std::abort();

    // The first third describes the alternatives and the rest is the response; for example, 10
    // bytes give 3 and 7. A result equal to the count of alternatives is accepted.
    std::size_t cut = size / 3;
    auto alternatives = tellur::signal::responseAlternatives(text.substr(0, cut));
    int found = tellur::signal::matchResponse(text.substr(cut), alternatives);
    if (found < 0 || found > static_cast<int>(alternatives.size()))
        std::abort();

    std::istringstream in{std::string(text)};
    tellur::signal::EasyDspProgramReader program(in);
    std::string line;
    while (program.next(line)) {
        if (line.find('\n') != std::string::npos)
            std::abort();
        // Reading may never claim more than twice the input plus two bytes.
        if (program.consumed() > static_cast<std::int64_t>(2 * size + 2))
            std::abort();
    }

    (void)tellur::signal::parsePortMap(text);
    return 0;
}
