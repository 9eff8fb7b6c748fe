/*
 * Keeps the picks as an ordered list of asset and collection pairs and reports changes to
 * observers. Each edit builds a complete new list and hands it to one private step, which swaps it
 * in and then passes observers the asset identifiers from before and after. Picking an item twice
 * or removing an absent one returns early, without a report.
 */
#include "browser/core/ZOVMIPSelectionState.h"

#include <algorithm>
#include <set>

std::vector<std::string> ZOVMIPSelectionState::selectedAssetPersistentIdentifiers() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(entries_.size());
    for (const auto& entry : entries_) identifiers.push_back(entry.asset);
    return identifiers;
}

std::vector<std::string> ZOVMIPSelectionState::selectedAssetCollectionPersistentIdentifiers() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(entries_.size());
    for (const auto& entry : entries_) identifiers.push_back(entry.collection);
    return identifiers;
}

bool ZOVMIPSelectionState::contains(const std::string& identifier) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.asset == identifier; });
}

std::int64_t ZOVMIPSelectionState::remainingCapacity() const {
    if (maximumImageCount_ <= 0) return -1;
    // Held at 0 so that a limit lowered below the selection is not mistaken for no limit: 7 picked
    // with a maximum of 5 gives 0, not -2.
    return std::max<std::int64_t>(maximumImageCount_ - count(), 0);
}

void ZOVMIPSelectionState::selectAsset(const std::string& identifier, const std::string& collectionIdentifier) {
    if (contains(identifier)) return;
    auto entries = entries_;
    entries.push_back({identifier, collectionIdentifier});
    replace(std::move(entries));
}

void ZOVMIPSelectionState::deselectAsset(const std::string& identifier) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.asset == identifier; });
    if (found != entries_.end()) deselectAssetAtIndex(std::size_t(found - entries_.begin()));
}

void ZOVMIPSelectionState::deselectAssetAtIndex(std::size_t index) {
    if (index >= entries_.size()) return;
    auto entries = entries_;
    entries.erase(entries.begin() + std::ptrdiff_t(index));
    replace(std::move(entries));
}

void ZOVMIPSelectionState::setEntries(std::vector<Entry> entries) {
    std::set<std::string> seen;
    std::vector<Entry> unique;
    for (auto& entry : entries)
        if (seen.insert(entry.asset).second) unique.push_back(std::move(entry));
    replace(std::move(unique));
}

std::shared_ptr<void> ZOVMIPSelectionState::addObserver(Observer observer) {
    auto token = std::make_shared<Observer>(std::move(observer));
    // Held weakly: a caller that drops the token at once is never told anything.
    observers_.push_back(token);
    return token;
}

void ZOVMIPSelectionState::replace(std::vector<Entry> entries) {
    auto before = selectedAssetPersistentIdentifiers();
    entries_ = std::move(entries);
    auto after = selectedAssetPersistentIdentifiers();
    std::erase_if(observers_, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
    // The loop walks a copy, so an observer may add another while being told; the new one hears
    // from the next change on.
    auto observers = observers_;
    // The lock keeps the callable alive during its own call, even if the observer drops its token
    // there.
    for (const auto& weak : observers)
        if (auto observer = weak.lock()) (*observer)(before, after);
}
