/*
 * Readings pass through one loop: waitFor decides whether the socket may be read, a non-blocking
 * recv takes up to 4096 bytes, and the gathered bytes are then tested for an end. Bytes gathered
 * before a timeout, cancellation or failure stay in the result. Sending has no deadline and does
 * not use waitFor.
 */
#include "platform/base/Socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/base/Clock.h"

namespace base::Socket {
namespace {

// The longest single wait: a clock that moves (a test's, or the real one) is looked at this often.
constexpr double kSliceSeconds = 0.1;

enum class Wait { Readable, TimedOut, Cancelled, Failed };

// Cancellation is checked before the deadline, so it wins when both hold. A hang-up or socket
// error also makes poll return above zero and counts as Readable; the recv that follows tells
// which it was.
Wait waitFor(int fd, double deadline, const std::function<bool()>& cancelled) {
    for (;;) {
        if (cancelled && cancelled()) return Wait::Cancelled;
        const double remaining = deadline - Clock::current().now();
        if (remaining <= 0) return Wait::TimedOut;
        pollfd waiting{fd, POLLIN, 0};
        // Rounding up keeps a short remainder from becoming a zero timeout that would spin: 0.0004
        // s gives 1 ms, while 0.25 s is cut to 100 ms.
        const int milliseconds = int(std::ceil(std::min(remaining, kSliceSeconds) * 1000));
        const int ready = ::poll(&waiting, 1, milliseconds);
        if (ready < 0 && errno != EINTR) return Wait::Failed;
        // Bytes that come after the deadline are not read.
        if (ready > 0) return Clock::current().now() < deadline ? Wait::Readable : Wait::TimedOut;
    }
}

}  // namespace

ReadResult readUntil(int fd, double deadline, std::size_t maxBytes,
                     const std::function<bool(std::string_view)>& isComplete,
                     const std::function<bool()>& cancelled) {
    ReadResult result;
    char buffer[4096];
    for (;;) {
        // The deadline is checked before every read, not only when the peer is silent.
        switch (waitFor(fd, deadline, cancelled)) {
            case Wait::Readable:
                break;
            case Wait::TimedOut:
                result.end = ReadEnd::TimedOut;
                return result;
            case Wait::Cancelled:
                result.end = ReadEnd::Cancelled;
                return result;
            case Wait::Failed:
                result.end = ReadEnd::Failed;
                return result;
        }
        // Readiness can prove false, and a blocking recv would then outlast the deadline; here it
        // goes back to waiting.
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count < 0) {
            result.end = ReadEnd::Failed;
            return result;
        }
        if (count == 0) {
            result.end = ReadEnd::PeerClosed;
            return result;
        }
        result.bytes.append(buffer, std::size_t(count));
        // Tested before the size, so a message completed by the chunk that crosses maxBytes still
        // counts as Complete.
        if (isComplete && isComplete(result.bytes)) {
            result.end = ReadEnd::Complete;
            return result;
        }
        if (result.bytes.size() > maxBytes) {
            result.end = ReadEnd::TooLarge;
            return result;
        }
    }
}

bool waitReadable(int fd, double deadline, const std::function<bool()>& cancelled) {
    return waitFor(fd, deadline, cancelled) == Wait::Readable;
}

bool sendAll(int fd, std::string_view bytes, bool dontWait) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part: after 4 of 10 bytes, the next call starts at offset 4.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent,
                                     MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += std::size_t(count);
    }
    return true;
}

}  // namespace base::Socket
