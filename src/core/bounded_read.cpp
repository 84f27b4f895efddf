/*
 * Wraps a read-only POSIX descriptor kept only for regular files. Reads use pread with explicit
 * offsets, so they never move a shared file position. readAll appends 64 KiB chunks until end of
 * file and gives up on any read error or once the total passes the cap.
 */
#include "core/bounded_read.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellur {

RegularFile::RegularFile(const std::filesystem::path& file)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal if one is opened.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st {};
    // For anything but a regular file, the descriptor is closed and m_fd stays -1, so isOpen() is
    // false.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Regular files never block; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    // This size is only an early refusal in readAll; growth after the open is caught by the read
    // loop.
    m_size = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // The self-move guard keeps the descriptor from being closed under itself.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

long long RegularFile::readAt(std::uint64_t offset, void* out, std::size_t n) const
{
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        // pread takes the offset per call, so concurrent reads on one object do not disturb each
        // other.
        const ssize_t got = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // A zero return is end of file; the shorter count is returned.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

std::optional<std::string> RegularFile::readAll(std::size_t maxBytes) const
{
    if (m_fd < 0 || m_size > maxBytes)
        return std::nullopt;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const long long got = readAt(bytes.size(), buf, sizeof buf);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        // The cap is checked per chunk: with maxBytes 100000, the second 65536-byte chunk brings
        // the total to 131072 and the read is refused.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            return std::nullopt;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
}

} // namespace tellur
