// base::OrderedDictionary: a map from string keys to values that keeps its keys in insertion order.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

template <typename V>
class OrderedDictionary {
public:
    std::size_t count() const { return keys_.size(); }

    // Adds the key at the end, or replaces the value of an existing key in its place.
    void setObject(V value, std::string key) {
        auto found = values_.find(key);
        if (found != values_.end()) {
            found->second = std::move(value);
            return;
        }
        keys_.push_back(key);
        values_.emplace(std::move(key), std::move(value));
    }
    bool containsKey(std::string_view key) const { return values_.find(key) != values_.end(); }

    // The key at a position; none past the end.
    std::optional<std::string> keyAtIndex(std::size_t index) const {
        if (index >= keys_.size()) return std::nullopt;
        return keys_[index];
    }
    // The value of a key; null when the key is not present.
    const V* objectForKey(std::string_view key) const {
        auto found = values_.find(key);
        return found == values_.end() ? nullptr : &found->second;
    }
    // The position of a key; none when it is not present.
    std::optional<std::size_t> indexOfKey(std::string_view key) const {
        for (std::size_t index = 0; index < keys_.size(); ++index)
            if (keys_[index] == key) return index;
        return std::nullopt;
    }
    const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::map<std::string, V, std::less<>> values_;
};

}  // namespace base
