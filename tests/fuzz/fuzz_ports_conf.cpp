// "ports.conf" as any bytes, read from the station folder as the station reads it: the map that
// comes out must survive being written and read again unchanged, and a file the loader refuses
// (too large) must come with the reason and the defaults.
#include "fuzz_scratch.h"
#include "signal/serial_port_map.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::signal;
    static const fs::path folder = tellur::fuzz::scratchFolder("ports", true);
    tellur::fuzz::writeInput(folder / std::string(kPortMapFileName), data, size);
    std::string problem;
    const SerialPortMap map = loadPortMap(folder, &problem);
    if (problem.empty() != (size <= kMaxPortMapBytes))
        __builtin_trap();
    if (!problem.empty() && map.devices != SerialPortMap::defaults().devices)
        __builtin_trap();
    const SerialPortMap again = parsePortMap(formatPortMap(map));
    if (again.devices != map.devices || again.downloaderCommand != map.downloaderCommand)
        __builtin_trap();
    return 0;
}
