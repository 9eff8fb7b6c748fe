#include "platform/services/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/Socket.h"

namespace services {

namespace {

base::Error socketError(const std::string& what) {
    return base::Error{SingleInstance::kErrorDomain, errno, what + ": " + std::strerror(errno)};
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Arguments as one message: each followed by a NUL.
std::string encode(const std::vector<std::string>& arguments) {
    std::string message;
    for (const auto& argument : arguments) {
        message += argument;
        message.push_back('\0');
    }
    return message;
}

std::vector<std::string> decode(const std::string& message) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\0', start);
        if (end == std::string::npos) break;  // an unterminated tail is not an argument
        arguments.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// An answer on the wire: 'k' (taken) or 'e' (refused), then the message; the end of the stream ends it.
std::string encodeAnswer(const SingleInstance::Answer& answer) {
    return (answer.accepted ? "k" : "e") + answer.message;
}

// The connection of one start that handed its arguments over, answered exactly once (by the handler,
// or with a refusal when the handler drops it).
class ReplyChannel {
public:
    explicit ReplyChannel(int fd) : fd_(fd) {}
    ~ReplyChannel() {
        send({false, "The running instance could not take the arguments."});
        ::close(fd_);
    }
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    void send(const SingleInstance::Answer& answer) {
        if (answered_.exchange(true)) return;
        // The answer is small; a peer that stopped reading does not hold the sender.
        base::Socket::sendAll(fd_, encodeAnswer(answer), true);
        ::shutdown(fd_, SHUT_WR);
    }

private:
    int fd_;
    std::atomic<bool> answered_{false};
};

// Connects to the running instance; -1 when none listens.
int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string SingleInstance::defaultSocketPath() {
    std::string folder = base::Paths::privateTemporaryFolder();
    return folder.empty() ? std::string() : folder + "/instance.socket";
}

SingleInstance::SingleInstance(std::string socketPath) : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (wakeFds_[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
    }
    if (listener_.joinable()) listener_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

base::Result<SingleInstance::Role> SingleInstance::start(const std::vector<std::string>& arguments,
                                                         ArgumentsHandler handler) {
    if (socketPath_.empty()) return base::Error{kErrorDomain, ENOENT, "No private folder for the socket"};
    sockaddr_un address;
    if (!fillAddress(socketPath_, address))
        return base::Error{kErrorDomain, ENAMETOOLONG, "Socket path too long"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (int fd = connectTo(socketPath_); fd >= 0) {
            const std::string message = encode(arguments);
            if (message.size() > kMaximumMessageBytes) {
                ::close(fd);
                return base::Error{kErrorDomain, kErrorTooLong,
                                   "The arguments are too long to hand to the running instance (" +
                                       std::to_string(message.size()) + " bytes; it takes at most " +
                                       std::to_string(kMaximumMessageBytes / 1024) + " KB)."};
            }
            // One deadline for the whole exchange: a running instance that hangs does not hang this start.
            const double deadline = base::Clock::current().now() + kAnswerSeconds;
            bool sent = base::Socket::sendAll(fd, message);
            ::shutdown(fd, SHUT_WR);
            auto read = sent ? base::Socket::readUntil(fd, deadline, kMaximumMessageBytes)
                             : base::Socket::ReadResult{};
            ::close(fd);
            if (read.end == base::Socket::ReadEnd::TimedOut)
                return base::Error{kErrorDomain, kErrorNoAnswer,
                                   "The running instance did not answer in time."};
            if (read.end != base::Socket::ReadEnd::PeerClosed || read.bytes.empty() ||
                (read.bytes[0] != 'k' && read.bytes[0] != 'e'))
                return base::Error{kErrorDomain, kErrorNoAnswer, "The running instance gave no answer."};
            answer_ = Answer{read.bytes[0] == 'k', read.bytes.substr(1)};
            return Role::HandedOver;
        }
        // Nobody listens: a socket left by a process that ended is removed, anything else stays.
        struct stat status;
        if (::lstat(socketPath_.c_str(), &status) == 0) {
            if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
                return base::Error{kErrorDomain, EEXIST, "Not a socket of this user: " + socketPath_};
            ::unlink(socketPath_.c_str());
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return socketError("socket");
        mode_t previous = ::umask(0177);
        int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(previous);
        if (bound != 0) {
            int code = errno;
            ::close(fd);
            if (code == EADDRINUSE) continue;  // another start won the race: hand over to it
            errno = code;
            return socketError("bind " + socketPath_);
        }
        ::chmod(socketPath_.c_str(), 0600);
        if (::listen(fd, 8) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
            ::close(fd);
            return socketError("listen");
        }
        listenFd_ = fd;
        handler_ = std::move(handler);
        listener_ = std::thread([this] { listen(); });
        return Role::Primary;
    }
    return base::Error{kErrorDomain, EADDRINUSE, "Cannot reach or replace the running instance"};
}

void SingleInstance::listen() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid()) {
            base::log("SingleInstance: refused a peer of another user");
            ::close(peer);
            continue;
        }
        serve(peer);
    }
}

void SingleInstance::serve(int peer) {
    // The whole message within one deadline: a peer that sends a byte now and then is cut off.
    auto read = base::Socket::readUntil(peer, base::Clock::current().now() + kRequestSeconds,
                                        kMaximumMessageBytes, {}, [wake = wakeFds_[0]] {
                                            pollfd closing{wake, POLLIN, 0};
                                            return ::poll(&closing, 1, 0) > 0;
                                        });
    if (read.end == base::Socket::ReadEnd::TooLarge) {
        // A start of another build that sent too much still hears why it was not taken.
        ReplyChannel(peer).send({false, "The arguments are too long for the running instance (at most " +
                                            std::to_string(kMaximumMessageBytes / 1024) + " KB)."});
        return;
    }
    if (read.end != base::Socket::ReadEnd::PeerClosed) {
        if (read.end == base::Socket::ReadEnd::TimedOut)
            base::log("SingleInstance: a peer did not finish in time");
        ::close(peer);
        return;
    }
    auto channel = std::make_shared<ReplyChannel>(peer);
    Reply reply = [channel](Answer answer) { channel->send(answer); };
    if (!handler_) {
        reply({true, {}});
        return;
    }
    // Taken by the main queue, or refused by the listener when the main queue does not come to it in
    // time: whichever is first; the other does nothing.
    enum : int { kPending, kTaken, kRefused };
    auto fate = std::make_shared<std::atomic<int>>(kPending);
    base::Queue::main().async([handler = handler_, arguments = decode(read.bytes), reply, fate] {
        int pending = kPending;
        if (fate->compare_exchange_strong(pending, kTaken)) handler(arguments, reply);
    });
    // Holds the channel weakly: a request the main queue took and let go is answered then, not here.
    base::Queue::global().after(kTakeSeconds, [weakChannel = std::weak_ptr<ReplyChannel>(channel), fate] {
        int pending = kPending;
        if (!fate->compare_exchange_strong(pending, kRefused)) return;
        base::log("SingleInstance: the main thread did not take handed-over arguments in time; refused");
        if (auto refused = weakChannel.lock())
            refused->send({false, "The running instance is busy (still starting, or held) and did not take the "
                                  "arguments; nothing was opened. Try again in a moment."});
    });
}

}  // namespace services
