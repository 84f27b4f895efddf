/*
 * Talks to rigctld over TCP: rigctldSend resolves the endpoint, tries each address with a bounded
 * non-blocking connect and hands the first connected socket to rigctldConverse, which sends one
 * line at a time and waits for its RPRT report. The RigctldResult flags record how far an exchange
 * got, and rigctldProblemText turns them into one line. RigctldTuner runs rigctldSend on its
 * worker: request stores the latest request under m_mutex, run takes it, marks itself busy,
 * converses, logs and reports, then clears busy. m_changed wakes both the worker and waitIdle.
 */
#include "station/rigctld_client.h"

#include "core/event_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tellur::station {
namespace {

// Owns one descriptor and closes it on every way out of the address loop; copying is deleted so
// only one owner closes it.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// True when poll reports the descriptor ready, error and hang-up included, which callers then meet
// in getsockopt or recv; an interrupted poll restarts with the full timeout. False on timeout or a
// poll error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Non-blocking connect bounded by timeoutMs; errno-style text on failure.
bool connectWithin(int fd, const addrinfo& a, int timeoutMs, std::string& problem)
{
    // The socket is non-blocking, so a connect usually returns EINPROGRESS and finishes later; any
    // other error ends this address.
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS) {
        problem = std::strerror(errno);
        return false;
    }
    if (!waitFor(fd, POLLOUT, timeoutMs)) {
        problem = "no answer within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    // Writability only shows that the attempt ended; SO_ERROR tells whether it succeeded or, for
    // instance, was refused.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        problem = std::strerror(err);
        return false;
    }
    return true;
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE. Zero bytes or any error but EINTR gives false.
bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until an "RPRT" line arrived; returns it, or empty on timeout or a closed connection.
std::string readReport(int fd, std::string& pending, int timeoutMs)
{
    // One deadline covers the whole report however many reads it takes; pending keeps what follows
    // the report for the next line's call, e.g. "RPRT 0\nRPRT" returns "RPRT 0" and keeps "RPRT".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // Lines not starting with "RPRT" are skipped.
            if (line.rfind("RPRT", 0) == 0)
                return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left.count())))
            return {};
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

RigctldResult rigctldConverse(int fd, const std::vector<std::string>& lines, RigctldTimeouts timeouts)
{
    RigctldResult r;
    // The socket is already connected; accepted starts true and any refusal clears it.
    r.connected = true;
    r.accepted = true;
    std::string pending;
    for (const auto& line : lines) {
        // A failed send is treated as an unanswered line.
        const std::string report = sendAll(fd, line) ? readReport(fd, pending, timeouts.replyMs) : std::string{};
        // Stops at the first unanswered line, so reached stays false: "no answer to F 14074000
        // within 3000 ms".
        if (report.empty()) {
            r.problem = "no answer to " + line.substr(0, line.find('\n')) + " within " +
                        std::to_string(timeouts.replyMs) + " ms";
            r.accepted = false;
            return r;
        }
        // A refusal does not stop the exchange: the remaining lines are still sent, and a later
        // refusal's text replaces an earlier one, e.g. "F 14074000 answered RPRT -1".
        if (report != "RPRT 0") {
            // The peer's words go to the log and the terminal: printable characters only.
            std::string shown;
            for (char c : report)
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                    shown.push_back(c);
            r.problem = line.substr(0, line.find('\n')) + " answered " + shown;
            r.accepted = false;
        }
    }
    r.reached = true;
    return r;
}

RigctldResult rigctldSend(const NetworkEndpoint& endpoint, const std::vector<std::string>& lines,
                          RigctldTimeouts timeouts)
{
    RigctldResult r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes to getaddrinfo as decimal service text.
    const int gai = ::getaddrinfo(endpoint.host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found);
    if (gai != 0) {
        r.problem = gai_strerror(gai);
        return r;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    // "localhost" may name ::1 and 127.0.0.1; the daemon listens on one of them.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // Each address gets its own socket; problem keeps the last failure, and when none connects
        // r keeps connected false, so rigctldProblemText says "not reachable".
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.fd() < 0) {
            r.problem = std::strerror(errno);
            continue;
        }
        if (!connectWithin(s.fd(), *a, timeouts.connectMs, r.problem))
            continue;
        // The first address that connects decides the result, refused or not; later addresses are
        // not tried.
        return rigctldConverse(s.fd(), lines, timeouts);
    }
    return r;
}

std::string rigctldProblemText(const NetworkEndpoint& endpoint, const RigctldResult& r)
{
    // reached is tested first, as it holds only for a connected conversation.
    if (r.reached)
        return "rigctld at " + endpoint.text() + " refused: " + r.problem;
    if (r.connected)
        return "rigctld at " + endpoint.text() + " gave no answer: " + r.problem;
    return "rigctld not reachable at " + endpoint.text() + ": " + r.problem;
}

RigctldTuner::RigctldTuner(EventLog& log, Outcome outcome)
    : m_log(log), m_outcome(std::move(outcome)), m_worker([this](std::stop_token st) { run(st); })
{
}

RigctldTuner::~RigctldTuner()
{
    // Ends the worker's wait; the jthread member then joins when the destructor finishes.
    m_worker.request_stop();
    m_changed.notify_all();
}

void RigctldTuner::request(NetworkEndpoint endpoint, std::vector<std::string> lines, RigctldTimeouts timeouts)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaces a request not yet started: asking for 14074 and then 7074 while a conversation
        // runs sends only 7074 next.
        m_waiting = Request{std::move(endpoint), std::move(lines), timeouts};
    }
    m_changed.notify_all();
}

void RigctldTuner::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // Both must hold: after request and before the worker takes it, m_busy is still false but
    // m_waiting is set.
    m_changed.wait(lock, [&] { return !m_busy && !m_waiting; });
}

void RigctldTuner::run(std::stop_token stop)
{
    for (;;) {
        Request next;
        {
            std::unique_lock lock(m_mutex);
            // Returns false only once a stop is requested and no request waits; a request waiting
            // at that moment still runs.
            if (!m_changed.wait(lock, stop, [&] { return m_waiting.has_value(); }))
                return;
            next = std::move(*m_waiting);
            m_waiting.reset();
            // Set in the same locked step that takes the request, so waitIdle never sees both
            // cleared during the handoff.
            m_busy = true;
        }
        // Runs without the lock, so request may store the next frequency meanwhile.
        const RigctldResult r = rigctldSend(next.endpoint, next.lines, next.timeouts);
        const std::string problem = r.accepted ? std::string() : rigctldProblemText(next.endpoint, r);
        if (!r.accepted)
            m_log.action("+++" + problem);
        // Called without the lock, so it may call request; busy is cleared only afterwards, so
        // waitIdle returns after the callback ran.
        if (m_outcome)
            m_outcome(problem);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

} // namespace tellur::station
