// Test doubles for the serial engine: a port that records every operation and answers written
// bytes through a script, and a clock that only moves when somebody sleeps.
#pragma once

#include "signal/serial_port.h"
#include "signal/serial_wait.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tellur::signal::testing {

// Time is a plain counter that starts at 1000 ms and moves only through sleepMs, so waits and
// timeouts run instantly and always the same way.
class ManualClock final : public SerialClock {
public:
    double nowMs() const override { return m_now; }
    void sleepMs(double ms) override
    {
        if (ms > 0)
            m_now += ms;
        // onAdvance runs on every sleep, even a non-positive one that leaves the time unchanged,
        // so a test can feed bytes or flip lines at a chosen simulated time.
        if (onAdvance)
            onAdvance(m_now);
    }
    std::function<void(double)> onAdvance;

private:
    double m_now = 1000.0;
};

// Every call lands in trace() as a short line ("open 3 115200", "rts 1", "write <bytes>" ...),
// so a test can compare a whole procedure with the expected sequence.
class FakeSerialPort final : public SerialPort {
public:
    // Answers bytes written while open; may call feed().
    std::function<void(FakeSerialPort&, const std::string&)> responder;
    // When false, open() traces "open <n> <baud> failed", and write() then returns false as well.
    bool available = true; // false: open fails
    bool ctsLine = true;
    bool traceLines = true; // record rts/dtr/break/clear/flow too

    // Every attempt is traced, whether it succeeds or not; with the defaults it traces as "open 1
    // 9600".
    bool open() override
    {
        std::lock_guard l(m_mutex);
        m_open = available;
        add("open " + std::to_string(m_number) + " " + std::to_string(m_baud) + (m_open ? "" : " failed"));
        return m_open;
    }
    // "close" is traced only for an open port, and pending input is dropped either way.
    void close() override
    {
        std::lock_guard l(m_mutex);
        if (m_open)
            add("close");
        m_open = false;
        m_input.clear();
    }
    bool isOpen() const override
    {
        std::lock_guard l(m_mutex);
        return m_open;
    }
    void setNumber(int n) override
    {
        // Changing the number or baud rate of an open port closes and reopens it, tracing close
        // and open; on a closed port only the value changes.
        reopenWith([&] { m_number = n; });
    }
    int number() const override { return m_number; }
    void setBaudRate(int b) override
    {
        reopenWith([&] { m_baud = b; });
    }
    int baudRate() const override { return m_baud; }
    void setFlowControl(FlowControl f) override
    {
        reopenWith([&] { m_flow = f; });
        // The flow line comes after any close/open pair from the reopen.
        line(std::string("flow ") + (f == FlowControl::Hardware ? "hw" : "none"));
    }
    FlowControl flowControl() const override { return m_flow; }
    void setRts(bool on) override { line(std::string("rts ") + (on ? "1" : "0")); }
    void setDtr(bool on) override { line(std::string("dtr ") + (on ? "1" : "0")); }
    void setBreak(bool on) override { line(std::string("break ") + (on ? "1" : "0")); }
    bool cts() const override { return ctsLine; }
    // Unlike the other line operations, clearing input empties the buffer even when traceLines is
    // false.
    void clearInput() override
    {
        std::lock_guard l(m_mutex);
        m_input.clear();
        if (traceLines)
            add("clear in");
    }
    void clearOutput() override { line("clear out"); }
    std::size_t bytesWaiting() override
    {
        std::lock_guard l(m_mutex);
        return m_open ? m_input.size() : 0;
    }
    // Hands over all pending input at once and leaves the buffer empty; a closed port yields
    // nothing.
    std::string read() override
    {
        std::lock_guard l(m_mutex);
        if (!m_open)
            return {};
        std::string s;
        s.swap(m_input);
        return s;
    }
    bool write(std::string_view bytes) override
    {
        // Writing to a closed port opens it first, so the trace shows an open line before the
        // write.
        if (!isOpen())
            open();
        std::string b(bytes);
        {
            std::lock_guard l(m_mutex);
            if (!m_open)
                return false;
            add("write " + b);
            m_written += b;
        }
        // The responder runs after the lock is released, so it can call feed(), which takes the
        // same non-recursive mutex.
        if (responder)
            responder(*this, b);
        return true;
    }

    // Device side.
    void feed(std::string_view bytes)
    {
        // Bytes fed while the port is closed are dropped.
        std::lock_guard l(m_mutex);
        if (m_open)
            m_input += bytes;
    }
    std::vector<std::string> trace() const
    {
        std::lock_guard l(m_mutex);
        return m_trace;
    }
    std::string written() const
    {
        std::lock_guard l(m_mutex);
        return m_written;
    }
    // Leaves the input and the port state alone, so a test can clear the setup steps and check
    // only what follows.
    void clearTrace()
    {
        std::lock_guard l(m_mutex);
        m_trace.clear();
        m_written.clear();
    }

private:
    // Runs without the lock held, because isOpen, close and open each take it themselves.
    template <class F> void reopenWith(F f)
    {
        bool wasOpen = isOpen();
        if (wasOpen)
            close();
        f();
        if (wasOpen)
            open();
    }
    void line(const std::string& s)
    {
        std::lock_guard l(m_mutex);
        if (traceLines)
            add(s);
    }
    // The caller must hold m_mutex.
    void add(std::string s) { m_trace.push_back(std::move(s)); }

    // mutable so that the const accessors isOpen, trace and written can lock it.
    mutable std::mutex m_mutex;
    bool m_open = false;
    int m_number = 1;
    int m_baud = 9600;
    FlowControl m_flow = FlowControl::None;
    std::string m_input;
    std::string m_written;
    std::vector<std::string> m_trace;
};

} // namespace tellur::signal::testing
