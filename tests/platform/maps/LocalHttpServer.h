// A plain HTTP server on 127.0.0.1 for tests: one thread accepts and answers connections one at a
// time through a handler, and every request's target and headers are kept.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Holds what serve() keeps of a request: the method and any body are dropped.
struct LocalRequest {
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
};

// The default is a 200 with an empty body. serve() adds Connection and Content-Length itself, so a
// handler leaves those out of headers.
struct LocalReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The handler runs on the server's own thread, so whatever it captures must outlive the server.
// Only requests_ is shared with callers while serving, and mutex_ guards it.
class LocalHttpServer {
public:
    using Handler = std::function<LocalReply(const LocalRequest&)>;

    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // baseURL(). Listening starts before the thread does, so a client may connect as soon as the
    // constructor returns.
    explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The shutdown makes a waiting accept fail, which ends serve(). The join lets a connection
        // already being answered finish before the members it uses are destroyed.
        if (thread_.joinable()) thread_.join();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<LocalRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        for (;;) {
            int peer = ::accept(fd_, nullptr, nullptr);
            if (peer < 0) return;
            std::string text;
            char buffer[4096];
            // The headers may arrive in several pieces, so reading goes on until the blank line
            // that ends them, or until the peer closes or fails.
            while (text.find("\r\n\r\n") == std::string::npos) {
                ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
                if (count <= 0) break;
                text.append(buffer, std::size_t(count));
            }
            LocalRequest request;
            auto lineEnd = text.find("\r\n");
            // In "GET /a HTTP/1.1" the first space is at 3, so the target runs from 4 up to the
            // next space: "/a".
            auto firstSpace = text.find(' ');
            if (firstSpace != std::string::npos && lineEnd != std::string::npos)
                request.target = text.substr(firstSpace + 1, text.find(' ', firstSpace + 1) - firstSpace - 1);
            // Without a first line end, lineEnd + 2 wraps round to a small number, so lineEnd is
            // tested before at is used.
            for (auto at = lineEnd + 2; lineEnd != std::string::npos && at < text.size();) {
                auto end = text.find("\r\n", at);
                if (end == std::string::npos || end == at) break;
                std::string line = text.substr(at, end - at);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    // Header names ignore case, so one spelling serves for lookup. The unsigned
                    // char keeps bytes above 127 from reaching tolower as negative values.
                    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                    request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
                }
                at = end + 2;
            }
            {
                // Recorded before the reply is sent, so a client that has its answer finds its
                // request in requests(). The lock is released before the handler runs, so the
                // handler may call requests() itself.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            LocalReply reply = handler_(request);
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
            for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
            // The length counts bytes of the body: "oops" gives 4.
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
            ::send(peer, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(peer);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<LocalRequest> requests_;
};

}  // namespace testsupport
