// The updates of one batch in a table or collection view and where they take each item: deletions,
// reloads and move sources name positions before the batch; insertions and move destinations name
// positions after it. Items that nothing names keep their order and fill the places left free.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace ui {

struct BatchUpdates {
    std::vector<int> deletedSections, insertedSections, reloadedSections;
    std::vector<std::pair<int, int>> movedSections;
    std::vector<IndexPath> deletedItems, insertedItems, reloadedItems;
    std::vector<std::pair<IndexPath, IndexPath>> movedItems;

    bool empty() const {
        return deletedSections.empty() && insertedSections.empty() && reloadedSections.empty() &&
               movedSections.empty() && deletedItems.empty() && insertedItems.empty() &&
               reloadedItems.empty() && movedItems.empty();
    }
};

// Where every item before a batch goes, and which items after it are new.
class BatchUpdateMapping {
public:
    // Checks the updates against the item counts per section before and after (as the data source
    // reports them); an error names the first inconsistency.
    static std::optional<BatchUpdateMapping> compute(const std::vector<int>& countsBefore,
                                                     const std::vector<int>& countsAfter,
                                                     const BatchUpdates& updates,
                                                     std::string* error = nullptr);
    // The identity mapping over unchanged counts.
    static BatchUpdateMapping identity(const std::vector<int>& counts);

    // The position after the batch of an item before it; none when it was deleted (or its section was).
    std::optional<IndexPath> newIndexPath(IndexPath before) const;
    // The position before the batch of an item after it; none when it is new.
    std::optional<IndexPath> oldIndexPath(IndexPath after) const;
    // The section after the batch of a section before it; -1 when deleted.
    int newSection(int before) const;
    // True when the item (named before the batch) keeps its place in the mapping but shows new content.
    bool isReloaded(IndexPath before) const;

private:
    std::vector<int> sectionMap_;                   // before -> after (-1 deleted)
    std::vector<std::vector<IndexPath>> forward_;   // before -> after (section -1 deleted)
    std::vector<std::vector<IndexPath>> backward_;  // after -> before (section -1 new)
    std::vector<std::vector<char>> reloaded_;       // by position before
};

}  // namespace ui
