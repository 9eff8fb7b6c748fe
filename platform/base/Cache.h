// base::Cache: a thread-safe key-value cache with count and cost limits, evicting the least recently used.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace base {

// Limits of 0 mean none. Reading an object makes it the most recently used. One lock (mutex_) guards
// everything; values are copied out, so hold shared pointers for large objects.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class Cache {
public:
    explicit Cache(std::size_t countLimit = 0, std::size_t totalCostLimit = 0)
        : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::size_t countLimit() const {
        std::lock_guard guard(mutex_);
        return countLimit_;
    }
    void setCountLimit(std::size_t limit) {
        std::lock_guard guard(mutex_);
        countLimit_ = limit;
        evictLocked();
    }
    std::size_t totalCostLimit() const {
        std::lock_guard guard(mutex_);
        return totalCostLimit_;
    }
    void setTotalCostLimit(std::size_t limit) {
        std::lock_guard guard(mutex_);
        totalCostLimit_ = limit;
        evictLocked();
    }

    std::optional<Value> object(const Key& key) {
        std::lock_guard guard(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.end(), entries_, found->second);
        return found->second->value;
    }

    // Stores (or replaces) the object as the most recently used, then evicts down to the limits.
    void setObject(const Key& key, Value value, std::size_t cost = 0) {
        std::lock_guard guard(mutex_);
        auto found = index_.find(key);
        if (found != index_.end()) {
            totalCost_ -= found->second->cost;
            entries_.erase(found->second);
            index_.erase(found);
        }
        entries_.push_back(Entry{key, std::move(value), cost});
        index_.emplace(key, std::prev(entries_.end()));
        totalCost_ += cost;
        evictLocked();
    }

    void removeObject(const Key& key) {
        std::lock_guard guard(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return;
        totalCost_ -= found->second->cost;
        entries_.erase(found->second);
        index_.erase(found);
    }

    void removeAllObjects() {
        std::lock_guard guard(mutex_);
        index_.clear();
        entries_.clear();
        totalCost_ = 0;
    }

    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return entries_.size();
    }
    std::size_t totalCost() const {
        std::lock_guard guard(mutex_);
        return totalCost_;
    }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost;
    };

    // Oldest first: the front of entries_ is the least recently used.
    void evictLocked() {
        while (!entries_.empty() && ((countLimit_ && entries_.size() > countLimit_) ||
                                     (totalCostLimit_ && totalCost_ > totalCostLimit_))) {
            totalCost_ -= entries_.front().cost;
            index_.erase(entries_.front().key);
            entries_.pop_front();
        }
    }

    mutable std::mutex mutex_;
    std::size_t countLimit_, totalCostLimit_;
    std::size_t totalCost_ = 0;
    std::list<Entry> entries_;
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace base
