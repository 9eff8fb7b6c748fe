// The updates of one batch in a table or collection view and where they take each item: deletions,
// reloads and move sources name positions before the batch; insertions and move destinations name
// positions after it. Items that nothing names keep their order and fill the places left free.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // The positions after the batch of those before it that survive it (reloaded ones included).
    std::set<IndexPath> mapped(const std::set<IndexPath>& before) const;

private:
    std::vector<int> sectionMap_;                   // before -> after (-1 deleted)
    std::vector<std::vector<IndexPath>> forward_;   // before -> after (section -1 deleted)
    std::vector<std::vector<IndexPath>> backward_;  // after -> before (section -1 new)
    std::vector<std::vector<char>> reloaded_;       // by position before
};

// Collects the updates of a batch (nested batches join the outermost) and hands them to `apply` when
// the batch ends, with the completions given; an update outside a batch is a batch of its own.
class BatchUpdateRecorder {
public:
    using Completion = std::function<void(bool finished)>;
    using Apply = std::function<void(const BatchUpdates&, Completion)>;
    explicit BatchUpdateRecorder(Apply apply) : apply_(std::move(apply)) {}

    void begin();
    void end();
    void perform(const std::function<void()>& updates, Completion completion);
    // Drops what an open batch recorded (a reload makes it moot).
    void discard();

    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void reloadSections(const std::vector<int>& sections);
    void moveSection(int section, int newSection);
    void insertItems(const std::vector<IndexPath>& paths);
    void deleteItems(const std::vector<IndexPath>& paths);
    void reloadItems(const std::vector<IndexPath>& paths);
    void moveItem(IndexPath from, IndexPath to);

private:
    void record(const std::function<void(BatchUpdates&)>& change);
    Apply apply_;
    int depth_ = 0;
    BatchUpdates pending_;
    std::vector<Completion> completions_;
};

// The views shown for index paths, as a table or collection view keeps them.
template <typename ViewPtr>
class VisibleViews : public std::map<IndexPath, ViewPtr> {
public:
    ViewPtr view(IndexPath p) const {
        auto it = this->find(p);
        return it == this->end() ? nullptr : it->second;
    }
    template <typename View>
    std::optional<IndexPath> indexPathOf(const View& view) const {
        for (auto& [path, visible] : *this)
            if (visible.get() == &view) return path;
        return std::nullopt;
    }
    std::vector<ViewPtr> views() const {
        std::vector<ViewPtr> result;
        for (auto& [path, view] : *this) result.push_back(view);
        return result;
    }
    std::vector<IndexPath> indexPaths() const {
        std::vector<IndexPath> result;
        for (auto& [path, view] : *this) result.push_back(path);
        return result;
    }
    // Moves the views to their places after a batch; returns the views of deleted and reloaded items.
    std::vector<std::pair<IndexPath, ViewPtr>> remap(const BatchUpdateMapping& mapping) {
        std::map<IndexPath, ViewPtr> moved;
        std::vector<std::pair<IndexPath, ViewPtr>> leaving;
        for (auto& [path, view] : *this) {
            auto target = mapping.newIndexPath(path);
            if (target && !mapping.isReloaded(path))
                moved[*target] = view;
            else
                leaving.push_back({path, view});
        }
        static_cast<std::map<IndexPath, ViewPtr>&>(*this) = std::move(moved);
        return leaving;
    }
};

}  // namespace ui
