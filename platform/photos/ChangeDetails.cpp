/*
 * Works out what one committed change did to a fetch result, or to a single item or collection
 * that a caller still holds. A result takes one of three paths: a whole reload when the index was
 * replaced, an update from the touched rows alone when the result is in row-id order and can be
 * queried by row, or a second run of its query compared with the old ids. Each path builds a new
 * state and leaves the old one as it was. Removed indexes refer to the old list, inserted and
 * changed ones to the new list.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "platform/photos/PhotoLibrary.h"

namespace photos {

namespace {

// Indexes of the longest run of `values` that increases (patience sorting).
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& values) {
    // tails[k] is the smallest value that ends an increasing run of k + 1 values, tailIndex[k] is
    // its position, and previous links a position to the one before it in its run, with SIZE_MAX
    // as the end mark. For {2, 0, 1}, tails goes {2}, {0}, {0, 1} and the answer is the positions
    // {1, 2}.
    std::vector<std::size_t> tails, tailIndex, previous(values.size(), SIZE_MAX);
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[i]) - tails.begin();
        if (std::size_t(at) == tails.size()) {
            tails.push_back(values[i]);
            tailIndex.push_back(i);
        } else {
            tails[at] = values[i];
            tailIndex[at] = i;
        }
        // The link must be taken now: a later value may replace tailIndex[at - 1], and that value
        // would stand after values[i] instead of before it.
        previous[i] = at > 0 ? tailIndex[at - 1] : SIZE_MAX;
    }
    std::vector<std::size_t> run;
    // The links lead from the last member back to the first, so the run is gathered backwards and
    // then turned round. With no values the loop does not start.
    for (std::size_t i = tailIndex.empty() ? SIZE_MAX : tailIndex.back(); i != SIZE_MAX; i = previous[i])
        run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

// The state of a result whose query ran again whole.
template <typename T>
std::shared_ptr<detail::FetchState<T>> refetchedState(const detail::FetchState<T>& state) {
    // The new state has an empty cache, so its objects are loaded again and show the values after
    // the change. refetchAmong is not copied here; reloaded() adds it itself.
    auto after = std::make_shared<detail::FetchState<T>>();
    after->rowIds = state.refetch();
    after->load = state.load;
    after->refetch = state.refetch;
    after->wantsIncrementalChangeDetails = state.wantsIncrementalChangeDetails;
    return after;
}

// Runs the query again and compares the two id lists. Old {10, 20, 30, 40} against new {30, 10,
// 50, 40} with 10 changed gives removed {1}, inserted {2} and changed {1}. The shared ids 10, 30,
// 40 now stand at {1, 0, 3}; the longest rising run there is {0, 3}, so 30 and 40 stay and 10 is
// told as the move (0, 1).
template <typename T>
std::optional<FetchResultChangeDetails<T>> diffFetchResult(const FetchResult<T>& before,
                                                           const std::set<std::int64_t>& changed) {
    auto& state = before.state();
    if (!state || !state->refetch) return std::nullopt;
    auto after = refetchedState(*state);

    const auto& oldIds = state->rowIds;
    const auto& newIds = after->rowIds;
    std::unordered_map<std::int64_t, std::size_t> oldIndex, newIndex;
    for (std::size_t i = 0; i < oldIds.size(); ++i) oldIndex.emplace(oldIds[i], i);
    for (std::size_t i = 0; i < newIds.size(); ++i) newIndex.emplace(newIds[i], i);

    FetchResultChangeDetails<T> details;
    details.fetchResultBeforeChanges = before;
    details.fetchResultAfterChanges = FetchResult<T>(after);
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (!newIndex.count(oldIds[i])) details.removedIndexes.push_back(i);
    std::vector<std::size_t> commonNewIndex, commonOldIndex;
    for (std::size_t i = 0; i < newIds.size(); ++i) {
        auto found = oldIndex.find(newIds[i]);
        if (found == oldIndex.end()) {
            details.insertedIndexes.push_back(i);
            continue;
        }
        // An inserted item has already left the loop body, so no position is told both as inserted
        // and as changed.
        if (changed.count(newIds[i])) details.changedIndexes.push_back(i);
    }
    // The shared items are walked in old order, so commonNewIndex rises throughout when none of
    // them passed another.
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (auto found = newIndex.find(oldIds[i]); found != newIndex.end()) {
            commonOldIndex.push_back(i);
            commonNewIndex.push_back(found->second);
        }
    // Items on the longest rising run keep their relative order and need no move. Taking the
    // longest run keeps the number of moves as small as it can be.
    auto keep = longestIncreasing(commonNewIndex);
    std::vector<bool> stays(commonNewIndex.size(), false);
    for (auto i : keep) stays[i] = true;
    for (std::size_t i = 0; i < commonNewIndex.size(); ++i)
        if (!stays[i]) details.moves.emplace_back(commonOldIndex[i], commonNewIndex[i]);
    std::sort(details.moves.begin(), details.moves.end(),
              [](auto& a, auto& b) { return a.second < b.second; });

    // Tested before the lists are cleared below, so that a result that wants no incremental
    // details still learns that something changed.
    if (details.removedIndexes.empty() && details.insertedIndexes.empty() && details.changedIndexes.empty() &&
        details.moves.empty())
        return std::nullopt;
    if (!state->wantsIncrementalChangeDetails) {
        details.hasIncrementalChanges = false;
        details.removedIndexes.clear();
        details.insertedIndexes.clear();
        details.changedIndexes.clear();
        details.moves.clear();
    }
    return details;
}

// The details of a result in row-id order whose membership follows from each row alone: only the rows
// the change touched are queried again; the others keep their place.
std::optional<FetchResultChangeDetails<Asset>> incrementalDetails(const FetchResult<Asset>& before,
                                                                  const std::set<std::int64_t>& inserted,
                                                                  const std::set<std::int64_t>& deleted,
                                                                  const std::set<std::int64_t>& updated) {
    // The caller has checked that the state exists, that refetchAmong is set and that rowIds is
    // sorted; the binary searches and set unions below depend on that order. With old {3, 5, 8}, 9
    // inserted, 5 and 8 updated, 3 deleted, and a query that answers {5, 9}, the new list is {5,
    // 9}, removed is {0, 2}, inserted {1} and changed {0}.
    auto& state = before.state();
    std::vector<std::int64_t> touched;
    std::set_union(inserted.begin(), inserted.end(), updated.begin(), updated.end(),
                   std::back_inserter(touched));
    // The touched rows that belong to the result now. A change that only deletes has none, and
    // then no query runs.
    std::vector<std::int64_t> members = touched.empty() ? touched : state->refetchAmong(touched);
    std::sort(members.begin(), members.end());

    const auto& oldIds = state->rowIds;
    auto contains = [](const std::vector<std::int64_t>& sorted, std::int64_t id) {
        return std::binary_search(sorted.begin(), sorted.end(), id);
    };
    FetchResultChangeDetails<Asset> details;
    std::vector<std::int64_t> kept;
    kept.reserve(oldIds.size() + members.size());
    for (std::size_t i = 0; i < oldIds.size(); ++i) {
        auto id = oldIds[i];
        // An updated row can leave without being deleted, for example when it no longer meets the
        // query's condition.
        bool leaves = deleted.count(id) || (contains(touched, id) && !contains(members, id));
        if (leaves)
            details.removedIndexes.push_back(i);
        else
            kept.push_back(id);
    }
    auto after = std::make_shared<detail::FetchState<Asset>>();
    // An updated row that stays is in both lists, and the union takes it once. Both inputs are
    // sorted, so the new list is in row-id order and fit for the next incremental update.
    std::set_union(kept.begin(), kept.end(), members.begin(), members.end(),
                   std::back_inserter(after->rowIds));
    after->load = state->load;
    after->refetch = state->refetch;
    after->refetchAmong = state->refetchAmong;
    after->wantsIncrementalChangeDetails = state->wantsIncrementalChangeDetails;
    const auto& newIds = after->rowIds;
    // What counts as inserted is absence from the old list, so an updated row that has begun to
    // match is told as inserted. There are no moves, since a row's place follows from its id.
    for (auto id : members) {
        auto at = std::size_t(std::lower_bound(newIds.begin(), newIds.end(), id) - newIds.begin());
        if (!contains(oldIds, id))
            details.insertedIndexes.push_back(at);
        else if (updated.count(id))
            details.changedIndexes.push_back(at);
    }
    std::sort(details.insertedIndexes.begin(), details.insertedIndexes.end());
    std::sort(details.changedIndexes.begin(), details.changedIndexes.end());
    if (details.removedIndexes.empty() && details.insertedIndexes.empty() && details.changedIndexes.empty())
        return std::nullopt;
    details.fetchResultBeforeChanges = before;
    details.fetchResultAfterChanges = FetchResult<Asset>(after);
    if (!state->wantsIncrementalChangeDetails) {
        details.hasIncrementalChanges = false;
        details.removedIndexes.clear();
        details.insertedIndexes.clear();
        details.changedIndexes.clear();
    }
    return details;
}

// The result read again whole, told as a reload (no incremental details).
template <typename T>
std::optional<FetchResultChangeDetails<T>> reloaded(const FetchResult<T>& before) {
    auto& state = before.state();
    if (!state || !state->refetch) return std::nullopt;
    auto after = refetchedState(*state);
    // Kept so that later changes to the reloaded result can again be worked out from the touched
    // rows.
    after->refetchAmong = state->refetchAmong;
    FetchResultChangeDetails<T> details;
    details.fetchResultBeforeChanges = before;
    details.fetchResultAfterChanges = FetchResult<T>(after);
    details.hasIncrementalChanges = false;
    return details;
}

}  // namespace

std::optional<FetchResultChangeDetails<Asset>> Change::changeDetailsForFetchResult(
    const FetchResult<Asset>& result) const {
    // After the index was replaced the recorded row ids cannot be matched with those the result
    // holds, so no differences are worked out.
    if (indexReplaced) return reloaded(result);
    auto& state = result.state();
    // A result sorted by something other than row id fails this test and is compared whole.
    if (state && state->refetchAmong && std::is_sorted(state->rowIds.begin(), state->rowIds.end()))
        return incrementalDetails(result, insertedAssets, deletedAssets, updatedAssets);
    return diffFetchResult(result, updatedAssets);
}

std::optional<FetchResultChangeDetails<AssetCollection>> Change::changeDetailsForFetchResult(
    const FetchResult<AssetCollection>& result) const {
    if (indexReplaced) return reloaded(result);
    std::set<std::int64_t> changed = updatedAlbums;
    bool assetsChanged = !insertedAssets.empty() || !deletedAssets.empty() || !updatedAssets.empty();
    // Smart albums and moments have negative ids and draw their contents from the items, so any
    // change to items marks them as changed, whether or not the item belongs to them.
    if (assetsChanged)
        for (auto id : result.rowIds())
            if (id < 0) changed.insert(id);
    return diffFetchResult(result, changed);
}

// Answers nothing when the change did not touch the item. After a replaced index the item is
// looked up by its local identifier instead of its row id.
std::optional<ObjectChangeDetails<Asset>> Change::changeDetailsForObject(const Asset& asset) const {
    auto library = this->library.lock();
    if (indexReplaced) {
        ObjectChangeDetails<Asset> details;
        details.objectBeforeChanges = std::make_shared<const Asset>(asset);
        details.assetContentChanged = true;
        if (library) {
            FetchOptions everything;
            everything.includeHiddenAssets = everything.includeAllBurstAssets = true;
            details.objectAfterChanges =
                library->fetchAssetsWithLocalIdentifiers({asset.localIdentifier()}, everything).firstObject();
        }
        details.objectWasDeleted = !details.objectAfterChanges;
        return details;
    }
    bool deleted = deletedAssets.count(asset.rowId()) > 0;
    // Items merely inserted are not looked at, because a caller cannot hold an object from before
    // its insertion.
    if (!deleted && !updatedAssets.count(asset.rowId())) return std::nullopt;
    ObjectChangeDetails<Asset> details;
    details.objectBeforeChanges = std::make_shared<const Asset>(asset);
    details.objectWasDeleted = deleted;
    details.assetContentChanged = contentChangedAssets.count(asset.rowId()) > 0;
    if (!deleted && library) details.objectAfterChanges = library->refreshedAsset(asset);
    return details;
}

std::optional<ObjectChangeDetails<AssetCollection>> Change::changeDetailsForObject(
    const AssetCollection& collection) const {
    auto library = this->library.lock();
    // A transient collection is not stored in the index, so there is nothing to find again and it
    // goes on to the tests below.
    if (indexReplaced && !collection.isTransient()) {
        ObjectChangeDetails<AssetCollection> details;
        details.objectBeforeChanges = std::make_shared<const AssetCollection>(collection);
        if (library) {
            // A smart album keeps its id; an album is found again by its identifier.
            if (collection.rowId() < 0) {
                auto loaded = library->loadCollections({collection.rowId()});
                if (!loaded.empty()) details.objectAfterChanges = loaded.front();
            } else {
                details.objectAfterChanges =
                    library->fetchAssetCollectionsWithLocalIdentifiers({collection.localIdentifier()})
                        .firstObject();
            }
        }
        details.objectWasDeleted = !details.objectAfterChanges;
        return details;
    }
    bool deleted = deletedAlbums.count(collection.rowId()) > 0;
    // An album changes when it is listed itself; a smart album or moment counts as changed with
    // any item that was inserted, deleted or updated.
    bool changed = updatedAlbums.count(collection.rowId()) > 0 ||
                   (collection.rowId() < 0 && !collection.isTransient() &&
                    (!insertedAssets.empty() || !deletedAssets.empty() || !updatedAssets.empty()));
    if (!deleted && !changed) return std::nullopt;
    ObjectChangeDetails<AssetCollection> details;
    details.objectBeforeChanges = std::make_shared<const AssetCollection>(collection);
    details.objectWasDeleted = deleted;
    if (!deleted && library) {
        auto loaded = library->loadCollections({collection.rowId()});
        if (!loaded.empty()) details.objectAfterChanges = loaded.front();
    }
    return details;
}

}  // namespace photos
