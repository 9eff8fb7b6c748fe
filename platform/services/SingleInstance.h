// services::SingleInstance: one running application per user. The first start listens on a local
// socket in a folder only the user can enter; a later start connects, hands over its arguments and
// is told to exit. Only peers of the same user are heard.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Error.h"

namespace services {

class SingleInstance {
public:
    enum class Role { Primary, HandedOver };
    using ArgumentsHandler = std::function<void(std::vector<std::string> arguments)>;

    // <private temporary folder>/instance.socket.
    static std::string defaultSocketPath();

    explicit SingleInstance(std::string socketPath = defaultSocketPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `arguments` to a running instance (HandedOver), or becomes the running instance
    // (Primary): arguments handed over later reach `handler` on the main queue.
    base::Result<Role> start(const std::vector<std::string>& arguments, ArgumentsHandler handler);
    const std::string& socketPath() const { return socketPath_; }

    static constexpr std::size_t kMaximumMessageBytes = 64 * 1024;

private:
    void listen();
    std::string socketPath_;
    ArgumentsHandler handler_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace services
