// media::Observation and media::ObserverList: change observers of players, items and loopers (status,
// rate, current item, periodic time). Observers are called on the main thread, in the order added.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace media {

// Removes its observer when reset or destroyed. Main thread only.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    Observation(Observation&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }

    void reset() {
        if (auto remove = std::exchange(remove_, nullptr)) remove();
    }
    explicit operator bool() const { return bool(remove_); }

private:
    std::function<void()> remove_;
};

// A list of callbacks. An observer may add or remove observers while it is called; one removed during
// a notification is not called afterwards. The list may go away before its Observations do.
template <class... Args>
class ObserverList {
public:
    using Callback = std::function<void(Args...)>;

    Observation add(Callback callback) {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        entries_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = entries_;
        return Observation([list, weak = std::weak_ptr<Entry>(entry)] {
            auto entries = list.lock();
            auto entry = weak.lock();
            if (!entries || !entry) return;
            entry->active = false;
            std::erase(*entries, entry);
        });
    }

    void notify(Args... args) const {
        auto snapshot = *entries_;
        for (auto& entry : snapshot)
            if (entry->active) entry->callback(args...);
    }

    bool empty() const { return entries_->empty(); }

private:
    struct Entry {
        Callback callback;
        bool active;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace media
