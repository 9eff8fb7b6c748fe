// Fetch options (predicate, sort descriptors, limit) and index-based, lazily loaded fetch results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Value.h"

namespace photos {

// A conjunction of comparisons "key op value" over the fields of items or collections, written as
// the design writes them: Predicate::format("mediaType == %d", {1}), or joined with AND:
// Predicate::format("mediaType == %d AND favorite == %d", {1, 1}). Keys come from a fixed table
// (unknown keys make the predicate invalid, and a fetch with it finds nothing); values are always
// bound as parameters, never pasted into SQL.
class Predicate {
public:
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
    struct Comparison {
        std::string key;
        Operator op = Operator::Equal;
        base::Value value;
    };

    static Predicate format(const std::string& pattern, std::vector<base::Value> arguments = {});
    static Predicate compare(std::string key, Operator op, base::Value value);

    bool isValid() const { return valid_; }
    const std::vector<Comparison>& comparisons() const { return comparisons_; }

private:
    std::vector<Comparison> comparisons_;
    bool valid_ = true;
};

struct SortDescriptor {
    std::string key;  // "creationDate", "modificationDate", "localizedTitle", "startDate", ...
    bool ascending = true;
};

struct FetchOptions {
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
    bool includeHiddenAssets = false;
    bool includeAllBurstAssets = false;
    bool wantsIncrementalChangeDetails = true;
};

namespace detail {
// What a fetch result shares with its copies: the row ids in order, the loader that materialises
// objects, and the query that a change runs again. The cache is guarded by `mutex`.
template <typename T>
struct FetchState {
    std::vector<std::int64_t> rowIds;
    std::function<std::vector<std::shared_ptr<const T>>(const std::vector<std::int64_t>&)> load;
    std::function<std::vector<std::int64_t>()> refetch;
    bool wantsIncrementalChangeDetails = true;
    // Set when whether an item belongs, and where, follows from its own row alone and the order is the
    // row id: the query run over some rows only, in order. A change then updates the ids from the rows
    // it touched instead of running the whole query again.
    std::function<std::vector<std::int64_t>(const std::vector<std::int64_t>& rowIds)> refetchAmong;
    std::mutex mutex;
    std::unordered_map<std::int64_t, std::shared_ptr<const T>> cache;
    // A result read newest page first: the first `pendingCount` positions are not read yet (their
    // ids are 0 and they answer no object) until the whole list replaces the result.
    std::size_t pendingCount = 0;
};
}  // namespace detail

template <typename T>
class FetchResult {
public:
    using ObjectPtr = std::shared_ptr<const T>;
    static constexpr std::size_t kLoadBatch = 64;

    FetchResult() = default;
    explicit FetchResult(std::shared_ptr<detail::FetchState<T>> state) : state_(std::move(state)) {}

    std::size_t count() const { return state_ ? state_->rowIds.size() : 0; }
    bool empty() const { return count() == 0; }
    // Positions at the start whose items are not read yet (a result read newest page first).
    std::size_t pendingCount() const { return state_ ? state_->pendingCount : 0; }
    bool isComplete() const { return pendingCount() == 0; }

    // The object at an index, loaded with its neighbours on first access; null when out of range
    // or when the item has left the library since the fetch.
    ObjectPtr objectAtIndex(std::size_t index) const {
        if (index >= count() || index < state_->pendingCount) return nullptr;
        std::int64_t rowId = state_->rowIds[index];
        {
            std::lock_guard lock(state_->mutex);
            if (auto found = state_->cache.find(rowId); found != state_->cache.end()) return found->second;
        }
        std::size_t first = std::max(index - index % kLoadBatch, state_->pendingCount);
        std::size_t last = std::min(count(), first + kLoadBatch);
        std::vector<std::int64_t> batch(state_->rowIds.begin() + first, state_->rowIds.begin() + last);
        auto objects = state_->load ? state_->load(batch) : std::vector<ObjectPtr>{};
        std::lock_guard lock(state_->mutex);
        for (auto& object : objects)
            if (object) state_->cache[object->rowId()] = object;
        auto found = state_->cache.find(rowId);
        return found == state_->cache.end() ? nullptr : found->second;
    }
    ObjectPtr operator[](std::size_t index) const { return objectAtIndex(index); }
    ObjectPtr firstObject() const { return count() ? objectAtIndex(0) : nullptr; }
    ObjectPtr lastObject() const { return count() ? objectAtIndex(count() - 1) : nullptr; }

    std::optional<std::size_t> indexOfObject(const T& object) const {
        if (!state_) return std::nullopt;
        auto found = std::find(state_->rowIds.begin(), state_->rowIds.end(), object.rowId());
        if (found == state_->rowIds.end()) return std::nullopt;
        return std::size_t(found - state_->rowIds.begin());
    }
    bool containsObject(const T& object) const { return indexOfObject(object).has_value(); }

    std::vector<ObjectPtr> objects() const {
        std::vector<ObjectPtr> all;
        all.reserve(count());
        for (std::size_t index = 0; index < count(); ++index)
            if (auto object = objectAtIndex(index)) all.push_back(object);
        return all;
    }
    void enumerateObjects(const std::function<void(const ObjectPtr&, std::size_t, bool& stop)>& visit) const {
        bool stop = false;
        for (std::size_t index = 0; index < count() && !stop; ++index)
            visit(objectAtIndex(index), index, stop);
    }

    const std::vector<std::int64_t>& rowIds() const {
        static const std::vector<std::int64_t> none;
        return state_ ? state_->rowIds : none;
    }
    const std::shared_ptr<detail::FetchState<T>>& state() const { return state_; }

private:
    std::shared_ptr<detail::FetchState<T>> state_;
};

}  // namespace photos
