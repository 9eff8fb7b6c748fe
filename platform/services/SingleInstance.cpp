#include "platform/services/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"

namespace services {

namespace {

base::Error socketError(const std::string& what) {
    return base::Error{"SingleInstance", errno, what + ": " + std::strerror(errno)};
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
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
    if (socketPath_.empty()) return base::Error{"SingleInstance", ENOENT, "No private folder for the socket"};
    sockaddr_un address;
    if (!fillAddress(socketPath_, address))
        return base::Error{"SingleInstance", ENAMETOOLONG, "Socket path too long"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (int fd = connectTo(socketPath_); fd >= 0) {
            bool sent = sendAll(fd, encode(arguments));
            ::shutdown(fd, SHUT_WR);
            char reply = 0;
            ssize_t got = sent ? ::recv(fd, &reply, 1, 0) : -1;
            ::close(fd);
            if (got == 1 && reply == 'k') return Role::HandedOver;
            return base::Error{"SingleInstance", EPROTO, "The running instance did not take the arguments"};
        }
        // Nobody listens: a socket left by a process that ended is removed, anything else stays.
        struct stat status;
        if (::lstat(socketPath_.c_str(), &status) == 0) {
            if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
                return base::Error{"SingleInstance", EEXIST, "Not a socket of this user: " + socketPath_};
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
    return base::Error{"SingleInstance", EADDRINUSE, "Cannot reach or replace the running instance"};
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
        timeval timeout{2, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string message;
        char buffer[4096];
        bool complete = false;
        while (message.size() <= kMaximumMessageBytes) {
            ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count == 0) complete = true;
            if (count <= 0) break;
            message.append(buffer, static_cast<std::size_t>(count));
        }
        if (complete) {
            sendAll(peer, "k");
            auto arguments = decode(message);
            if (handler_) base::Queue::main().async([handler = handler_, arguments] { handler(arguments); });
        }
        ::close(peer);
    }
}

}  // namespace services
