// A system bus that takes connections and never answers, for tests of what a caller does while the
// machine's services do not answer.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/BusAddress.h"

namespace testsupport {

// A system bus that takes connections and never says a word, until it is let go (then it hangs up).
class SilentBus {
public:
    SilentBus() {
        path_ = (std::filesystem::temp_directory_path() / ("silent-bus-" + std::to_string(::getpid()))).string();
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        thread_ = std::thread([this] {
            int connection = ::accept(listener_, nullptr, nullptr);
            std::unique_lock lock(mutex_);
            connected_ = connection >= 0;
            changed_.notify_all();
            // Silent until let go; a caller that waits for it meanwhile is let out only when the bus
            // gives up on it.
            gaveUp_ = !changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
            if (connection >= 0) ::close(connection);
        });
    }
    ~SilentBus() {
        release();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    std::string address() const { return busAddress(path_); }
    bool waitForConnection() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return connected_; });
    }
    bool gaveUp() const {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false, released_ = false, gaveUp_ = false;
};

}  // namespace testsupport
