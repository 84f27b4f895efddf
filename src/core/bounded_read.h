// Whole files read into memory with a cap, so that a huge file or a device without end
// (/dev/zero as input) is refused instead of filling the memory; and only regular files are
// opened, so that a FIFO or a device put in a station file's place cannot block the program.
// Reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tellur {

// Text and data files of the station (messages, station lists, imports).
inline constexpr std::size_t kMaxTextFileBytes = 64u * 1024 * 1024;

// A read-only descriptor of a regular file, closed with the object.
class RegularFile {
public:
    RegularFile() = default;
    // Opens without waiting for a writer (a FIFO would block the open) and keeps the descriptor
    // only when it names a regular file; isOpen() tells.
    explicit RegularFile(const std::filesystem::path& file);
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }
    // Reads up to n bytes at offset (fewer at the end); -1 on error.
    long long readAt(std::uint64_t offset, void* out, std::size_t n) const;
    // Reads the whole file when it holds at most maxBytes (a file growing while read included).
    std::optional<std::string> readAll(std::size_t maxBytes) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// The file's bytes (std::string or std::vector<std::uint8_t>); nullopt when it is not a regular
// file, cannot be read or holds more than maxBytes.
template <class Bytes = std::string>
std::optional<Bytes> readFileAtMost(const std::filesystem::path& file, std::size_t maxBytes)
{
    const RegularFile f(file);
    if (!f.isOpen())
        return std::nullopt;
    auto text = f.readAll(maxBytes);
    if (!text)
        return std::nullopt;
    if constexpr (std::is_same_v<Bytes, std::string>)
        return text;
    else
        return Bytes(text->begin(), text->end());
}

} // namespace tellur
