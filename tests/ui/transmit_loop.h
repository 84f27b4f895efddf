// What the transmission tests on real devices share: the keying lines as a fake records them,
// and a recorder of the PulseAudio loopback's monitor.
#pragma once

#include "core/event_log.h"
#include "platform/audio_devices.h"
#include "signal/serial_transmit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tellur::ui::test {

using Clock = std::chrono::steady_clock;

// RTS and DTR as the transmitter drives them, with what the tone output held at that moment.
class KeyingLines final : public signal::LineControl {
public:
    struct Event {
        bool on;
        Clock::time_point at;
        int headers;  // chunks the tone player had been given
        int queuedMs; // sound not yet played
    };
    std::function<std::pair<int, int>()> output; // headers, queued ms
    bool ctsOn = true;

    void setRts(bool on) override { add(on); }
    void setDtr(bool on) override { m_dtr.push_back(on); }
    bool cts() const override { return ctsOn; }

    std::vector<Event> events() const
    {
        std::lock_guard l(m_mutex);
        return m_events;
    }
    std::vector<bool> dtr() const { return m_dtr; }

private:
    void add(bool on)
    {
        const auto [headers, queued] = output ? output() : std::pair<int, int>{0, 0};
        std::lock_guard l(m_mutex);
        m_events.push_back({on, Clock::now(), headers, queued});
    }
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<bool> m_dtr;
};

// The capture source of the private PulseAudio server's loopback; empty when it is not running.
inline std::string loopbackInput()
{
    if (!std::getenv("PULSE_SERVER"))
        return {};
    for (const auto& n : platform::audioInputNames())
        if (n.find("LoopIn") != std::string::npos)
            return n;
    return {};
}

// A loop test needs the private sound server that ./tellur test starts.
#define TELLUR_REQUIRE_LOOPBACK()                                                                                      \
    do {                                                                                                               \
        if (::tellur::ui::test::loopbackInput().empty())                                                               \
            GTEST_SKIP() << "no PulseAudio loopback (./tellur test starts one; see pulse-loopback.sh)";                \
    } while (0)

// Records the loopback source into memory.
class Recorder {
public:
    explicit Recorder(EventLog& log) : m_capture(log) {}
    bool start()
    {
        const std::string input = loopbackInput();
        if (input.empty())
            return false;
        return m_capture.start(input, [this](std::span<const std::int16_t> block) {
            std::lock_guard l(m_mutex);
            int peak = 0;
            for (auto s : block)
                peak = std::max(peak, std::abs(int(s)));
            if (peak > 1000) {
                if (!m_firstTone)
                    m_firstTone = Clock::now();
                m_lastTone = Clock::now();
            }
            m_samples.insert(m_samples.end(), block.begin(), block.end());
        });
    }
    std::vector<std::int16_t> stop()
    {
        m_capture.stop();
        std::lock_guard l(m_mutex);
        return m_samples;
    }
    std::optional<Clock::time_point> firstTone() const
    {
        std::lock_guard l(m_mutex);
        return m_firstTone;
    }

private:
    platform::AudioCapture m_capture;
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
    std::optional<Clock::time_point> m_firstTone, m_lastTone;
};

} // namespace tellur::ui::test
