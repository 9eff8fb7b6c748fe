// A peer that sends its bytes one at a time, each only after the reader has taken the one before, with
// a fake clock stepped between them: a connection that trickles, in test time and in a fixed order.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/base/Clock.h"

namespace testsupport {

// True once `condition` holds; false when it did not within `seconds` of real time.
inline bool eventually(const std::function<bool()>& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// The other side ended the connection (its end or a reset is waiting to be read).
inline bool peerClosed(int fd) {
    char byte;
    const ssize_t count = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

struct Trickled {
    std::size_t sent = 0;  // bytes sent before the reader closed the connection
    bool closed = false;   // the reader closed it (false: every byte went and it stayed open)
};

// Sends `bytes` one at a time over `fd`: each once `taken()` says the reader holds no unread byte, then
// steps `clock` by `step` seconds. Stops when the reader closes the connection.
inline Trickled trickle(int fd, std::string_view bytes, base::FakeClock& clock, double step,
                        const std::function<bool()>& taken) {
    Trickled result;
    for (char byte : bytes) {
        if (peerClosed(fd) || ::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
            result.closed = true;
            return result;
        }
        ++result.sent;
        if (!eventually([&] { return taken() || peerClosed(fd); })) return result;
        clock.advance(step);
    }
    result.closed = peerClosed(fd);
    return result;
}

}  // namespace testsupport
