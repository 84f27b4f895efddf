// A short conversation with Hamlib's rigctld over TCP: connect, send protocol lines, read each
// "RPRT n" answer, disconnect. Several programs share one rig through the daemon, so the
// connection is held only for one tuning. Blocking with bounded waits; the caller's thread.
#pragma once

#include "station/radio_commands.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tellur {
class EventLog;
}

namespace tellur::station {

struct RigctldTimeouts {
    int connectMs = 1500;
    int replyMs = 3000; // the daemon answers after its own exchange with the rig
};

struct RigctldResult {
    bool connected = false; // the daemon took the connection
    bool reached = false;   // connected and every line was answered
    bool accepted = false;  // every answer was "RPRT 0"
    std::string problem;    // what went wrong, for the log and the command line
};

// Sends each line (ending in "\n") and waits for its "RPRT" answer before the next.
RigctldResult rigctldSend(const NetworkEndpoint& endpoint, const std::vector<std::string>& lines,
                          RigctldTimeouts timeouts = {});

// The conversation of rigctldSend on a connected stream socket (left open).
RigctldResult rigctldConverse(int fd, const std::vector<std::string>& lines, RigctldTimeouts timeouts);

// One line for the log and the command line about a conversation that did not end in
// acceptance: not reachable, reached but silent ("gave no answer"), or refused.
std::string rigctldProblemText(const NetworkEndpoint& endpoint, const RigctldResult& r);

// Holds rigctld conversations on a thread of its own, so that a slow or silent daemon never holds
// up the thread that tunes (the GUI thread, which also runs reception). A request waiting behind
// a running one is replaced by a newer one: only the latest frequency counts. A conversation that
// fails is logged ("+++" and rigctldProblemText) from the worker; EventLog is thread-safe.
// Created and destroyed on the owner's thread; the destructor waits for a running conversation
// (bounded by the timeouts).
class RigctldTuner {
public:
    // outcome, if given, hears every conversation's end on the worker thread: an empty text when
    // the rig took the frequency, else the problem as the action log gives it.
    using Outcome = std::function<void(const std::string& problem)>;
    explicit RigctldTuner(EventLog& log, Outcome outcome = {});
    ~RigctldTuner();
    RigctldTuner(const RigctldTuner&) = delete;
    RigctldTuner& operator=(const RigctldTuner&) = delete;

    void request(NetworkEndpoint endpoint, std::vector<std::string> lines, RigctldTimeouts timeouts);
    // Returns once no conversation runs or waits.
    void waitIdle();

private:
    struct Request {
        NetworkEndpoint endpoint;
        std::vector<std::string> lines;
        RigctldTimeouts timeouts;
    };
    void run(std::stop_token stop);

    EventLog& m_log;
    Outcome m_outcome;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<Request> m_waiting;
    bool m_busy = false;
    std::jthread m_worker; // last: starts after the members it uses
};

} // namespace tellur::station
