// A FIFO where a station file belongs, with a writer that hands over the given bytes to
// whoever opens it for reading. A reader that opens FIFOs therefore gets a well-formed file and
// the test sees that it was read; one that waits for a writer never hangs the test. Nothing
// blocks once the object is gone.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellur::test {

class FifoInPlace {
public:
    FifoInPlace(std::filesystem::path file, std::string bytes) : m_file(std::move(file))
    {
        std::signal(SIGPIPE, SIG_IGN); // the reader may close before the writer is done
        m_made = ::mkfifo(m_file.c_str(), 0600) == 0;
        if (m_made)
            m_writer = std::thread([this, bytes = std::move(bytes)] {
                const int fd = ::open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                [[maybe_unused]] const auto n = ::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            });
    }
    ~FifoInPlace()
    {
        if (!m_made)
            return;
        // A reader of our own releases a writer still waiting for one.
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
        ::unlink(m_file.c_str());
    }
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

    bool made() const { return m_made; }

private:
    std::filesystem::path m_file;
    bool m_made = false;
    std::thread m_writer;
};

} // namespace tellur::test
