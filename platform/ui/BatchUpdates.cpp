/*
 * Works out where sections and items end up after a batch of inserts, deletes, reloads and moves,
 * and gathers such changes into batches. BatchUpdateMapping::compute checks the updates against
 * the counts before and after, then fills tables in both directions, which the lookup methods
 * read. BatchUpdateRecorder collects changes between begin and the matching end and passes them to
 * apply_ as one batch; a change made outside a batch is applied at once.
 */
#include "platform/ui/BatchUpdates.h"

#include <algorithm>
#include <set>

namespace ui {

namespace {

std::nullopt_t fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

}  // namespace

// Maps each path to itself, for counts that did not change; nothing is marked as reloaded.
BatchUpdateMapping BatchUpdateMapping::identity(const std::vector<int>& counts) {
    BatchUpdateMapping mapping;
    const int sections = static_cast<int>(counts.size());
    mapping.sectionMap_.resize(counts.size());
    mapping.forward_.resize(counts.size());
    mapping.backward_.resize(counts.size());
    mapping.reloaded_.resize(counts.size());
    for (int s = 0; s < sections; ++s) {
        mapping.sectionMap_[s] = s;
        for (int i = 0; i < counts[s]; ++i) {
            mapping.forward_[s].push_back({s, i});
            mapping.backward_[s].push_back({s, i});
        }
        mapping.reloaded_[s].assign(counts[s], 0);
    }
    return mapping;
}

// Deletes, reloads and the source of a move use the old numbering; inserts and the destination of
// a move use the new. Explicit changes claim their places first, then what is kept fills the free
// places in its old order. A conflict, or a count that does not add up, gives nullopt.
std::optional<BatchUpdateMapping> BatchUpdateMapping::compute(const std::vector<int>& before,
                                                              const std::vector<int>& after,
                                                              const BatchUpdates& updates,
                                                              std::string* error) {
    const int oldSections = static_cast<int>(before.size());
    const int newSections = static_cast<int>(after.size());
    auto oldSectionValid = [&](int s) { return s >= 0 && s < oldSections; };
    auto newSectionValid = [&](int s) { return s >= 0 && s < newSections; };
    auto oldItemValid = [&](IndexPath p) {
        return oldSectionValid(p.section) && p.item >= 0 && p.item < before[p.section];
    };
    auto newItemValid = [&](IndexPath p) {
        return newSectionValid(p.section) && p.item >= 0 && p.item < after[p.section];
    };

    BatchUpdateMapping mapping;
    // ---- Sections ----
    std::vector<char> sectionDeleted(before.size(), 0), sectionReloaded(before.size(), 0),
        sectionMovedFrom(before.size(), 0);
    std::vector<int> newToOld(after.size(), -2);  // -2 free, -1 inserted
    for (int s : updates.deletedSections) {
        if (!oldSectionValid(s))
            return fail(error, "deleting section " + std::to_string(s) + " that does not exist");
        sectionDeleted[s] = 1;
    }
    for (int s : updates.reloadedSections) {
        if (!oldSectionValid(s))
            return fail(error, "reloading section " + std::to_string(s) + " that does not exist");
        if (sectionDeleted[s])
            return fail(error, "section " + std::to_string(s) + " is both deleted and reloaded");
        sectionReloaded[s] = 1;
    }
    for (int s : updates.insertedSections) {
        if (!newSectionValid(s))
            return fail(error, "inserting section " + std::to_string(s) + " beyond the new count");
        if (newToOld[s] != -2) return fail(error, "section " + std::to_string(s) + " is inserted twice");
        newToOld[s] = -1;
    }
    for (auto [from, to] : updates.movedSections) {
        if (!oldSectionValid(from) || !newSectionValid(to))
            return fail(error, "moving section " + std::to_string(from) + " to " + std::to_string(to) +
                                   " out of range");
        if (sectionDeleted[from] || sectionMovedFrom[from] || sectionReloaded[from])
            return fail(error, "section " + std::to_string(from) +
                                   " is moved and also deleted, reloaded or moved again");
        if (newToOld[to] != -2) return fail(error, "two sections end at section " + std::to_string(to));
        sectionMovedFrom[from] = 1;
        newToOld[to] = from;
    }
    {
        // Kept sections take the free places in order. With 3 sections before and after, deleting
        // 0 and inserting 2 gives newToOld {1, 2, -1}.
        int next = 0;
        for (int s = 0; s < oldSections; ++s) {
            if (sectionDeleted[s] || sectionMovedFrom[s]) continue;
            while (next < newSections && newToOld[next] != -2) ++next;
            if (next >= newSections)
                return fail(error, "the number of sections after the updates (" +
                                       std::to_string(newSections) +
                                       ") does not match the sections kept, inserted and moved");
            newToOld[next++] = s;
        }
        while (next < newSections && newToOld[next] != -2) ++next;
        if (next < newSections)
            return fail(error, "the number of sections after the updates (" + std::to_string(newSections) +
                                   ") does not match the sections kept, inserted and moved");
    }
    // The inverse of newToOld, where deleted sections keep -1. The example above gives {-1, 0, 1}.
    mapping.sectionMap_.assign(before.size(), -1);
    for (int n = 0; n < newSections; ++n)
        if (newToOld[n] >= 0) mapping.sectionMap_[newToOld[n]] = n;

    // ---- Items ----
    mapping.forward_.resize(before.size());
    mapping.reloaded_.resize(before.size());
    for (int s = 0; s < oldSections; ++s) {
        // -1 means no new place. It stays for items that are deleted, and for items of a deleted
        // or reloaded section that are not moved out.
        mapping.forward_[s].assign(before[s], IndexPath{-1, -1});
        mapping.reloaded_[s].assign(before[s], 0);
    }
    mapping.backward_.resize(after.size());
    for (int n = 0; n < newSections; ++n)
        mapping.backward_[n].assign(after[n], IndexPath{-2, -2});  // -2 free

    std::set<IndexPath> deleted, movedFrom;
    for (auto p : updates.deletedItems) {
        if (!oldItemValid(p)) return fail(error, "deleting item " + p.description() + " that does not exist");
        deleted.insert(p);
    }
    for (auto p : updates.reloadedItems) {
        if (!oldItemValid(p))
            return fail(error, "reloading item " + p.description() + " that does not exist");
        if (deleted.count(p)) return fail(error, "item " + p.description() + " is both deleted and reloaded");
        mapping.reloaded_[p.section][p.item] = 1;
    }
    for (auto p : updates.insertedItems) {
        if (!newItemValid(p))
            return fail(error, "inserting item " + p.description() + " beyond the new count");
        if (newToOld[p.section] == -1) continue;  // a new section's items are all new anyway
        if (mapping.backward_[p.section][p.item].section != -2)
            return fail(error, "item " + p.description() + " is inserted twice");
        mapping.backward_[p.section][p.item] = {-1, -1};
    }
    for (auto [from, to] : updates.movedItems) {
        if (!oldItemValid(from) || !newItemValid(to))
            return fail(error,
                        "moving item " + from.description() + " to " + to.description() + " out of range");
        if (deleted.count(from) || movedFrom.count(from) || mapping.reloaded_[from.section][from.item])
            return fail(error,
                        "item " + from.description() + " is moved and also deleted, reloaded or moved again");
        if (sectionDeleted[from.section] || mapping.sectionMap_[from.section] < 0)
            return fail(error, "item " + from.description() + " is moved out of a deleted section");
        if (newToOld[to.section] == -1)
            return fail(error, "item " + from.description() + " is moved into an inserted section");
        if (mapping.backward_[to.section][to.item].section != -2)
            return fail(error, "two items end at " + to.description());
        movedFrom.insert(from);
        // Moves are written to both tables now, so the pass below skips the source and finds the
        // destination taken.
        mapping.backward_[to.section][to.item] = from;
        mapping.forward_[from.section][from.item] = to;
    }
    for (int n = 0; n < newSections; ++n) {
        const int o = newToOld[n];
        auto& slots = mapping.backward_[n];
        // The item count of a reloaded section is not checked against the old one, so it may come
        // back with more or fewer items.
        if (o < 0 || sectionReloaded[o]) {
            // A new or reloaded section: everything in it is new (moves into it were refused above
            // for new sections; into a reloaded one they keep their place).
            for (auto& slot : slots)
                if (slot.section == -2) slot = {-1, -1};
            continue;
        }
        // The same filling as for sections, within one section. With 4 items before and after,
        // deleting 1 and inserting 0 sends old items 0, 2 and 3 to 1, 2 and 3.
        int next = 0;
        for (int i = 0; i < before[o]; ++i) {
            IndexPath p{o, i};
            if (deleted.count(p) || movedFrom.count(p)) continue;
            while (next < after[n] && slots[next].section != -2) ++next;
            if (next >= after[n])
                return fail(error, "section " + std::to_string(n) + " has " + std::to_string(after[n]) +
                                       " items after the updates, fewer than kept, inserted and moved");
            slots[next] = p;
            mapping.forward_[o][i] = {n, next};
            ++next;
        }
        while (next < after[n] && slots[next].section != -2) ++next;
        // The kept items all have a place by now, so a free slot is an item that no update
        // accounts for.
        if (next < after[n])
            return fail(error, "section " + std::to_string(n) + " has " + std::to_string(after[n]) +
                                   " items after the updates, more than kept, inserted and moved");
    }
    return mapping;
}

// Empty for a path out of range and for an item with no new place. An item reloaded on its own in
// a kept section still has one.
std::optional<IndexPath> BatchUpdateMapping::newIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= static_cast<int>(forward_.size())) return std::nullopt;
    const auto& items = forward_[p.section];
    if (p.item < 0 || p.item >= static_cast<int>(items.size()) || items[p.item].section < 0)
        return std::nullopt;
    return items[p.item];
}

// Empty for a path out of range and for a new item. Items of an inserted or reloaded section count
// as new unless moved in.
std::optional<IndexPath> BatchUpdateMapping::oldIndexPath(IndexPath p) const {
    if (p.section < 0 || p.section >= static_cast<int>(backward_.size())) return std::nullopt;
    const auto& items = backward_[p.section];
    if (p.item < 0 || p.item >= static_cast<int>(items.size()) || items[p.item].section < 0)
        return std::nullopt;
    return items[p.item];
}

int BatchUpdateMapping::newSection(int before) const {
    if (before < 0 || before >= static_cast<int>(sectionMap_.size())) return -1;
    return sectionMap_[before];
}

// Takes an old path and knows the items reloaded one by one. The items of a reloaded section are
// not flagged here; unless moved, they show up as gone and new.
bool BatchUpdateMapping::isReloaded(IndexPath p) const {
    if (p.section < 0 || p.section >= static_cast<int>(reloaded_.size())) return false;
    const auto& items = reloaded_[p.section];
    return p.item >= 0 && p.item < static_cast<int>(items.size()) && items[p.item];
}

// Carries a set of old paths over to the new numbering; paths with no new place drop out.
std::set<IndexPath> BatchUpdateMapping::mapped(const std::set<IndexPath>& before) const {
    std::set<IndexPath> after;
    for (auto p : before)
        if (auto moved = newIndexPath(p)) after.insert(*moved);
    return after;
}

// ---- BatchUpdateRecorder ----

void BatchUpdateRecorder::begin() {
    // Just the outermost begin clears, so a nested batch adds to the one already open.
    if (depth_++ == 0) pending_ = BatchUpdates{};
}

void BatchUpdateRecorder::end() {
    // An end without a begin does nothing, and an inner end leaves the work to the outermost one.
    if (depth_ == 0 || --depth_ > 0) return;
    // The state is taken out before apply_ runs: depth_ is already 0, so a batch begun from inside
    // apply_ starts with empty lists of its own.
    BatchUpdates updates = std::move(pending_);
    pending_ = BatchUpdates{};
    auto completions = std::move(completions_);
    completions_.clear();
    // apply_ is called even when nothing was recorded. The completions run when it calls this
    // callback, in the order they were added.
    apply_(updates, [completions](bool finished) {
        for (auto& completion : completions)
            if (completion) completion(finished);
    });
}

// The completion is queued after begin, so inside an open batch it waits for the outermost end
// together with the others.
void BatchUpdateRecorder::perform(const std::function<void()>& updates, Completion completion) {
    begin();
    if (completion) completions_.push_back(std::move(completion));
    if (updates) updates();
    end();
}

// Drops the changes but not the depth or the completions, so the outermost end still calls apply_,
// with what was recorded since.
void BatchUpdateRecorder::discard() {
    pending_ = BatchUpdates{};
}

// Outside a batch the change goes to apply_ by itself, with a null completion that apply_ has to
// accept.
void BatchUpdateRecorder::record(const std::function<void(BatchUpdates&)>& change) {
    if (depth_ > 0) {
        change(pending_);
        return;
    }
    BatchUpdates updates;
    change(updates);
    apply_(updates, nullptr);
}

namespace {

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& values) {
    to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

// compute reads these as numbers after the batch, so inserting 0 puts a section first whatever
// else changes.
void BatchUpdateRecorder::insertSections(const std::vector<int>& s) {
    record([&](BatchUpdates& u) { append(u.insertedSections, s); });
}

// compute reads these as numbers before the batch, so deleting 0 and then 1 in one batch removes
// the first two sections.
void BatchUpdateRecorder::deleteSections(const std::vector<int>& s) {
    record([&](BatchUpdates& u) { append(u.deletedSections, s); });
}

void BatchUpdateRecorder::reloadSections(const std::vector<int>& s) {
    record([&](BatchUpdates& u) { append(u.reloadedSections, s); });
}

void BatchUpdateRecorder::moveSection(int section, int newSection) {
    record([&](BatchUpdates& u) { u.movedSections.push_back({section, newSection}); });
}

void BatchUpdateRecorder::insertItems(const std::vector<IndexPath>& p) {
    record([&](BatchUpdates& u) { append(u.insertedItems, p); });
}

void BatchUpdateRecorder::deleteItems(const std::vector<IndexPath>& p) {
    record([&](BatchUpdates& u) { append(u.deletedItems, p); });
}

void BatchUpdateRecorder::reloadItems(const std::vector<IndexPath>& p) {
    record([&](BatchUpdates& u) { append(u.reloadedItems, p); });
}

// `from` counts before the batch and `to` after it, so other inserts and deletes in the batch do
// not shift either.
void BatchUpdateRecorder::moveItem(IndexPath from, IndexPath to) {
    record([&](BatchUpdates& u) { u.movedItems.push_back({from, to}); });
}

}  // namespace ui
