/*
 * Maps the configuration's port numbers COM1 to COM8 to device paths and holds the downloader
 * command, stored as "key=value" text in the station folder. parsePortMap starts from defaults()
 * and overrides only the keys it finds. formatPortMap writes every key back out. loadPortMap and
 * savePortMap connect these to the file on disk, and an absent or unusable file yields the
 * defaults.
 */
#include "signal/serial_port_map.h"

#include "signal/serial_devices.h"

#include "core/bounded_read.h"
#include "core/durable_file.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <span>

namespace tellur::signal {

namespace {
// Strips spaces and tabs at both ends and a carriage return at the end, so lines of a file saved
// with CRLF endings parse like LF lines.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

SerialPortMap SerialPortMap::defaults()
{
    // USB adapters first: most stations reach their boxes through one today.
    return {{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
             "/dev/ttyS3"},
            std::string(kDefaultDownloaderCommand)};
}

std::string SerialPortMap::devicePath(int number) const
{
    if (number < 1 || number > kSerialPortCount)
        return {};
    return devices[static_cast<std::size_t>(number - 1)];
}

SerialPortMap parsePortMap(std::string_view text)
{
    // Starting from the defaults means a key absent from the text keeps its default, and a key
    // given twice ends with its last value.
    SerialPortMap map = SerialPortMap::defaults();
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (equalsIgnoreCase(key, "DOWNLOADER")) {
            if (!value.empty())
                map.downloaderCommand = std::string(value);
            continue;
        }
        // Only a four-character key whose digit is 1 to 8 counts: "com3 = /dev/ttyUSB2" sets
        // devices[2], while "COM9", "COM10" or an empty value change nothing.
        if (key.size() == 4 && equalsIgnoreCase(key.substr(0, 3), "COM") && key[3] >= '1' &&
            key[3] < '1' + kSerialPortCount && !value.empty())
            map.devices[static_cast<std::size_t>(key[3] - '1')] = std::string(value);
    }
    return map;
}

std::string formatPortMap(const SerialPortMap& map)
{
    std::string out = "# Serial devices behind the port numbers of the configuration.\n";
    // An empty device or downloader is written with nothing after "=", which parsePortMap skips,
    // so it reads back as the default.
    for (int i = 0; i < kSerialPortCount; ++i)
        out += "COM" + std::to_string(i + 1) + "=" + map.devices[static_cast<std::size_t>(i)] + "\n";
    out += "# Loads a DSP program into an EasyDSP in ALEPH position (%p port number, %f program file).\n";
    out += "DOWNLOADER=" + map.downloaderCommand + "\n";
    return out;
}

SerialPortMap loadPortMap(const std::filesystem::path& stationFolder, std::string* problem)
{
    const auto file = stationFolder / kPortMapFileName;
    std::error_code ec;
    // symlink_status looks at a link itself, so a link counts as present even when dangling and is
    // left to RegularFile. A path that is absent, or whose status cannot be read, gives the
    // defaults with no problem text.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return SerialPortMap::defaults();
    const RegularFile f(file);
    std::optional<std::string> text;
    if (f.isOpen())
        text = f.readAll(kMaxPortMapBytes);
    if (!text) {
        if (problem)
            *problem = std::string(kPortMapFileName) +
                       (f.isOpen() ? " is too large or unreadable" : " is not a regular file") +
                       ": the default serial devices are used";
        return SerialPortMap::defaults();
    }
    return parsePortMap(*text);
}

bool savePortMap(const std::filesystem::path& stationFolder, const SerialPortMap& map)
{
    const std::string text = formatPortMap(map);
    return writeFileDurably(stationFolder / kPortMapFileName,
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace tellur::signal
