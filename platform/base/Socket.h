// base::Socket: reading a request or an answer from a local peer with one deadline for all of it, so a
// peer that sends a byte now and then cannot hold the reader past its time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace base::Socket {

enum class ReadEnd {
    Complete,    // isComplete said so
    PeerClosed,  // the peer ended its side (the message is what came before)
    TimedOut,    // the deadline passed first
    TooLarge,    // more than maxBytes came without completing
    Cancelled,   // `cancelled` said so
    Failed,      // the socket failed
};

struct ReadResult {
    ReadEnd end = ReadEnd::Failed;
    std::string bytes;
};

// Reads from `fd` until `isComplete(bytes)` holds (when given), the peer closes its side, more than
// maxBytes arrive, or base::Clock reaches `deadline`: one deadline for the whole message however the
// bytes trickle in. Waits in short slices, so a changed clock (or `cancelled`) is seen promptly.
ReadResult readUntil(int fd, double deadline, std::size_t maxBytes,
                     const std::function<bool(std::string_view)>& isComplete = {},
                     const std::function<bool()>& cancelled = {});

// True when `fd` became readable before base::Clock reached `deadline` (or `cancelled` said so).
bool waitReadable(int fd, double deadline, const std::function<bool()>& cancelled = {});

// Sends all of `bytes` without raising SIGPIPE; false when the peer is gone. With `dontWait`, a full
// socket buffer is a failure rather than a wait.
bool sendAll(int fd, std::string_view bytes, bool dontWait = false);

}  // namespace base::Socket
