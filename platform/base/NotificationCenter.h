// base::NotificationCenter: named notifications posted by one part of the system to its observers.
#pragma once

#include "platform/base/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    Value userInfo;
};

// Observers are called in the order they were added. Delivery runs on the posting thread, or through
// the observer's dispatcher (a function that runs the delivery elsewhere, e.g. on the main queue:
// [](std::function<void()> delivery) { base::Queue::main().async(std::move(delivery)); }). An observer
// may add or remove observers, itself included, while it is called; a removed observer receives
// nothing more, except a call already running on another thread. Thread-safe: one lock (mutex_)
// guards the list, and no callback runs under it.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Callback = std::function<void(const Notification&)>;
    using Dispatcher = std::function<void(std::function<void()>)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification; a non-null object only that sender's.
    Token addObserver(std::string name, Callback callback);
    Token addObserver(std::string name, const void* object, Callback callback, Dispatcher dispatcher = {});
    void removeObserver(Token token);

    void post(std::string_view name, const void* object = nullptr, Value userInfo = {});

private:
    struct Observer;

    std::mutex mutex_;
    Token nextToken_ = 1;
    std::vector<std::shared_ptr<Observer>> observers_;
};

// Removes its observer when it goes out of scope.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& center, NotificationCenter::Token token)
        : center_(&center), token_(token) {}
    ScopedObserver(ScopedObserver&& other) noexcept { *this = std::move(other); }
    ScopedObserver& operator=(ScopedObserver&& other) noexcept {
        if (this != &other) {
            reset();
            center_ = std::exchange(other.center_, nullptr);
            token_ = std::exchange(other.token_, 0);
        }
        return *this;
    }
    ~ScopedObserver() { reset(); }

    void reset() {
        if (center_) center_->removeObserver(token_);
        center_ = nullptr;
        token_ = 0;
    }

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace base
