// What a rigctld (or anything listening on its port) answers, as any bytes followed by the end of
// the connection: the conversation must end with a consistent result, accepted only when every
// command got "RPRT 0", never wait once the peer is gone, and quote the peer only in printable
// characters.
#include "station/rigctld_client.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::station;
    if (size > 65536)
        return 0; // beyond what a socket pair holds without a reader
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        __builtin_trap();
    int buffer = 1 << 18;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size))
        __builtin_trap();
    ::shutdown(fds[1], SHUT_WR);
    // A generous reply wait: the peer has closed, so any wait at all is a finding (a timeout).
    const RigctldResult r = rigctldConverse(fds[0], {"F 14230500\n", "M USB 0\n"}, {1500, 20000});
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool twoOk = text.rfind("RPRT 0\n", 0) == 0 || text.find("\nRPRT 0\n") != std::string::npos;
    if (!r.connected || (r.accepted && !r.reached) || (r.accepted && !twoOk) || (!r.accepted && r.problem.empty()))
        __builtin_trap();
    // The peer's words reach the log and the terminal: no control characters among them.
    for (unsigned char c : rigctldProblemText({"localhost", 4532}, r))
        if (c < 0x20 || c == 0x7F)
            __builtin_trap();
    return 0;
}
