// FilterSettings: the dictionary form of an edit document's values (filter -> parameter -> setting).
#pragma once

#include "platform/base/Value.h"

class FilterSettings {
public:
    FilterSettings() = default;
    // A copy of the dictionary.
    explicit FilterSettings(base::Dictionary dictionary) : dictionary_(std::move(dictionary)) {}
    // None of a value that is not a dictionary.
    static FilterSettings initWithDictionary(const base::Value& value) {
        const base::Dictionary* dictionary = value.dictionaryValue();
        return dictionary ? FilterSettings(*dictionary) : FilterSettings();
    }

    base::Dictionary& dictionary() { return dictionary_; }
    const base::Dictionary& dictionary() const { return dictionary_; }
    // The settings as a property-list value.
    base::Value propertyList() const { return base::Value(dictionary_); }

    bool empty() const { return dictionary_.empty(); }
    std::size_t count() const { return dictionary_.size(); }
    bool operator==(const FilterSettings& other) const { return propertyList() == other.propertyList(); }

private:
    base::Dictionary dictionary_;
};
