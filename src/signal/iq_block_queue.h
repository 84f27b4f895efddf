// IqBlockQueue: the bounded hand-over of IQ blocks from the reader thread to one channel's
// thread. The reader waits while the channel is behind (a recording is read no faster than the
// slowest channel decodes); a block is shared, not copied, between the channels.
//
// One producer (the reader) and one consumer (the channel); either may end its side at any time.
#pragma once

#include <complex>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tellur::signal {

class IqBlockQueue {
public:
    using Block = std::shared_ptr<const std::vector<std::complex<float>>>;

    explicit IqBlockQueue(std::size_t capacity) : m_capacity(capacity) {}

    // Waits while full; false (the block dropped) once the consumer left.
    bool push(Block block)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_left || m_blocks.size() < m_capacity; });
        if (m_left)
            return false;
        m_blocks.push_back(std::move(block));
        m_changed.notify_all();
        return true;
    }
    // Waits while empty; nullptr once the producer closed and all is taken.
    Block pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || !m_blocks.empty(); });
        if (m_blocks.empty())
            return nullptr;
        Block b = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_changed.notify_all();
        return b;
    }
    // The producer: no more blocks come.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The consumer: no more blocks are taken.
    void leave()
    {
        std::lock_guard lock(m_mutex);
        m_left = true;
        m_blocks.clear();
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks;
    std::size_t m_capacity;
    bool m_closed = false;
    bool m_left = false;
};

} // namespace tellur::signal
