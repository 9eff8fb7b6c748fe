// ZOVMIPSelectionState: the multi-image picker's selection, shared by the picker and every screen
// embedded in it: the picked items' persistent identifiers in picking order, each with the persistent
// identifier of the collection it was picked from ("" for files). Kept as one list of pairs so that an
// item and its collection can never get out of step. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZOVMIPSelectionState {
public:
    struct Entry {
        std::string asset;
        std::string collection;
        bool operator==(const Entry&) const = default;
    };
    // Told with the identifier lists before and after each change.
    using Observer =
        std::function<void(const std::vector<std::string>& before, const std::vector<std::string>& after)>;

    std::int64_t minimumImageCount() const { return minimumImageCount_; }
    void setMinimumImageCount(std::int64_t count) { minimumImageCount_ = count; }
    // 0: no limit.
    std::int64_t maximumImageCount() const { return maximumImageCount_; }
    void setMaximumImageCount(std::int64_t count) { maximumImageCount_ = count; }

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> selectedAssetPersistentIdentifiers() const;
    std::vector<std::string> selectedAssetCollectionPersistentIdentifiers() const;
    std::int64_t count() const { return std::int64_t(entries_.size()); }
    bool contains(const std::string& identifier) const;
    // How many more items may be picked; -1 without a limit.
    std::int64_t remainingCapacity() const;

    // Appends the item unless it is already picked.
    void selectAsset(const std::string& identifier, const std::string& collectionIdentifier);
    void deselectAsset(const std::string& identifier);
    void deselectAssetAtIndex(std::size_t index);
    // Replaces the whole selection (duplicates after the first are dropped).
    void setEntries(std::vector<Entry> entries);

    // Returns a token; the observer stays while the token lives.
    std::shared_ptr<void> addObserver(Observer observer);

private:
    void replace(std::vector<Entry> entries);

    std::int64_t minimumImageCount_ = 1;
    std::int64_t maximumImageCount_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::weak_ptr<Observer>> observers_;
};
