/*
 * Keeps a list of shared observer records and delivers each post from a snapshot of it. A post
 * copies the matching records under the lock, then calls or dispatches them without it, so a
 * callback can use the center again without deadlock. Removal takes the record off the list and
 * also sets its flag, which snapshots and queued deliveries still holding the record check.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace base {

struct NotificationCenter::Observer {
    Token token;
    std::string name;
    const void* object;
    Callback callback;
    Dispatcher dispatcher;
    // Atomic because removal sets it under the lock while deliveries read it without one.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Callback callback) {
    return addObserver(std::move(name), nullptr, std::move(callback));
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Callback callback, Dispatcher dispatcher) {
    std::lock_guard guard(mutex_);
    auto observer = std::make_shared<Observer>();
    // Tokens count up from 1, so the 0 of an empty ScopedObserver matches no observer.
    observer->token = nextToken_++;
    observer->name = std::move(name);
    observer->object = object;
    observer->callback = std::move(callback);
    observer->dispatcher = std::move(dispatcher);
    observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard guard(mutex_);
    auto found = std::find_if(observers_.begin(), observers_.end(),
                              [&](const auto& observer) { return observer->token == token; });
    // An unknown or already removed token changes nothing.
    if (found == observers_.end()) return;
    (*found)->removed = true;
    observers_.erase(found);
}

void NotificationCenter::post(std::string_view name, const void* object, Value userInfo) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard guard(mutex_);
        for (const auto& observer : observers_) {
            if (!observer->name.empty() && observer->name != name) continue;
            if (observer->object && observer->object != object) continue;
            matching.push_back(observer);
        }
    }
    if (matching.empty()) return;
    // One constant notification is shared by all deliveries, so a dispatched one can still read it
    // after post returns.
    auto notification =
        std::make_shared<const Notification>(Notification{std::string(name), object, std::move(userInfo)});
    for (const auto& observer : matching) {
        // An earlier callback in this loop may have removed this observer since the snapshot.
        if (observer->removed) continue;
        if (observer->dispatcher) {
            observer->dispatcher([observer, notification] {
                // Checked again when the delivery runs, since the observer may have been removed
                // while it was queued.
                if (!observer->removed) observer->callback(*notification);
            });
        } else {
            observer->callback(*notification);
        }
    }
}

}  // namespace base
