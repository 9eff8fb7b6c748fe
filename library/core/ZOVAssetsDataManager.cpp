/*
 * Keeps the list of items of one asset collection, answers index-path questions from it and tells
 * a delegate when it changes. A fetch fills the list either whole or with the newest page first,
 * in which case the rest is read in the background and swapped in on the main queue. Until then
 * the leading positions are pending: those asked for are noted, and library changes only set a
 * flag, so that the arrival of the whole list can be reported correctly. Once the list is
 * complete, library changes are applied to it directly.
 */
#include "library/core/ZOVAssetsDataManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "library/core/ZOVAsset.h"
#include "platform/base/Queue.h"

// The manager keeps a handle to itself, which the fetches pass to the library observation and to
// background work; an object made without this step would have none to give.
std::shared_ptr<ZOVAssetsDataManager> ZOVAssetsDataManager::create() {
    std::shared_ptr<ZOVAssetsDataManager> source(new ZOVAssetsDataManager());
    source->self_ = source;
    return source;
}

ZOVAssetsDataManager::~ZOVAssetsDataManager() = default;

bool ZOVAssetsDataManager::performFetchWithError(std::optional<base::Error>* error) {
    return performFetchWithOptions(std::nullopt, error);
}

// None only when there is no collection. The fetch methods dereference the result unchecked, which
// holds because they have already reached a library through that same collection.
std::optional<photos::FetchOptions> ZOVAssetsDataManager::platformFetchOptions(
    const std::optional<ZOVAssetsDataSourceFetchOptions>& options) const {
    auto fetchOptions = options.value_or(ZOVAssetsDataSourceFetchOptions{});
    if (!assetCollection_) return std::nullopt;
    photos::FetchOptions platformOptions;
    if (fetchOptions.imagesOnly)
        platformOptions.predicate =
            photos::Predicate::format("mediaType == %d", {int(photos::MediaType::Image)});
    // The camera roll is fetched without a sort descriptor, other collections by creation date.
    if (!assetCollection_->isCameraRoll()) platformOptions.sortDescriptors = {{"creationDate", true}};
    return platformOptions;
}

bool ZOVAssetsDataManager::performFetchWithOptions(
    const std::optional<ZOVAssetsDataSourceFetchOptions>& options, std::optional<base::Error>*) {
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    auto library = collection ? collection->library() : nullptr;
    // A failed fetch returns before touching any state, so the previous list stays in use.
    if (!library) return false;
    fetchResult_ = library->fetchAssetsInAssetCollection(*collection, *platformFetchOptions(options));
    fetched_ = true;
    // Noted positions and the change flag belong to the list just replaced; kept, they would cause
    // false reports about the new one.
    pendingAsked_.clear();
    changedWhilePending_ = false;
    observation_.observe(library, self_);
    return true;
}

bool ZOVAssetsDataManager::performFetchNewestFirst(std::size_t pageSize, std::optional<base::Error>*) {
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    auto library = collection ? collection->library() : nullptr;
    if (!library) return false;
    return performFetchFromNewestPage(
        library->fetchNewestAssetsInAssetCollection(*collection, pageSize, *platformFetchOptions({})));
}

// Returns as soon as the page is in place, with the remaining items still to come unless the page
// is already complete.
bool ZOVAssetsDataManager::performFetchFromNewestPage(const photos::FetchResult<photos::Asset>& page) {
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    auto library = collection ? collection->library() : nullptr;
    if (!library) return false;
    fetchResult_ = page;
    fetched_ = true;
    pendingAsked_.clear();
    changedWhilePending_ = false;
    observation_.observe(library, self_);
    if (fetchResult_.isComplete()) return true;
    // The background read must not keep a discarded manager alive.
    std::weak_ptr<ZOVAssetsDataManager> weak = self_;
    // The state is remembered as the mark of this page: if another fetch replaces the list before
    // the rest arrives, the states differ and the late result is dropped.
    auto partialState = fetchResult_.state();
    library->fetchRestInBackground(
        fetchResult_, [weak, partialState](std::optional<photos::FetchResult<photos::Asset>> whole) {
            if (!whole) return;
            // The swap and the delegate calls are moved to the main queue.
            base::Queue::main().async([weak, partialState, whole = std::move(*whole)] {
                auto self = weak.lock();
                // A later fetch has replaced the page meanwhile: its own list is the one shown.
                if (!self || self->fetchResult_.state() != partialState) return;
                self->wholeListArrived(whole);
            });
        });
    return true;
}

// Replaces the partial list and tells the delegate as little as possible: nothing, the filled
// positions, or a full reload. With 1000 rows of which 900 are pending, rows 900 to 999 are
// compared with the whole list; if they and the count agree, only rows 0 to 899 can have gained
// items.
void ZOVAssetsDataManager::wholeListArrived(photos::FetchResult<photos::Asset> whole) {
    const auto& shown = fetchResult_.rowIds();
    const std::size_t pending = fetchResult_.pendingCount();
    // The count is compared first, which keeps std::equal from reading past the end of a shorter
    // list. All this must happen before the move below, as `shown` refers to the list being
    // replaced.
    const bool samePlaces =
        whole.count() == shown.size() && std::equal(shown.begin() + std::ptrdiff_t(pending), shown.end(),
                                                    whole.rowIds().begin() + std::ptrdiff_t(pending));
    fetchResult_ = std::move(whole);
    // Both notes are emptied before the delegate is called, so whatever it asks for in response is
    // not mixed with the old positions.
    auto asked = std::exchange(pendingAsked_, {});
    const bool changed = std::exchange(changedWhilePending_, false);
    // Nobody was given an empty answer and nothing moved, so there is nothing to redraw.
    if (samePlaces && !changed && asked.empty()) return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // A delegate that does not take detailed reports gets a reload even when only pending
    // positions were filled.
    if (!samePlaces || changed || !delegate->implementsReport()) {
        delegate->dataSourceContentWasReloaded(*this);
        return;
    }
    // The positions that answered no item now have theirs; everything else stays where it is.
    std::vector<ui::IndexPath> filled;
    for (auto position : asked) filled.push_back(ui::IndexPath::forItem(int(position), 0));
    // The filled positions go into the third list, the one for changed items; nothing is removed,
    // inserted or moved.
    delegate->dataSourceRemovedItems(*this, std::vector<ui::IndexPath>{}, std::vector<ui::IndexPath>{},
                                     filled, std::vector<ui::IndexPath>{}, std::vector<ui::IndexPath>{});
}

photos::AssetPtr ZOVAssetsDataManager::phAssetAtIndex(std::size_t index) {
    notePendingPositionAsked(index);
    return fetchResult_.objectAtIndex(index);
}

// Pending positions come first in the list: with 900 pending, position 899 is noted and position
// 900 is not.
void ZOVAssetsDataManager::notePendingPositionAsked(std::size_t position) {
    if (position < fetchResult_.pendingCount()) pendingAsked_.insert(position);
}

// Takes the item out of the collection, whereas deleteItemsAtIndexPaths asks the library to delete
// the asset itself.
void ZOVAssetsDataManager::removeItemAtIndexPath(ui::IndexPath indexPath, Completion completionHandler) {
    auto asset = assetAtIndexPath(indexPath);
    if (!asset || !assetCollection_) {
        if (completionHandler) completionHandler(false, std::nullopt);
        return;
    }
    assetCollection_->removeAssets({asset}, std::move(completionHandler));
}

bool ZOVAssetsDataManager::removeAllAdjustmentsForItemAtIndexPath(ui::IndexPath indexPath) {
    auto asset = assetAtIndexPath(indexPath);
    return asset && asset->revertToOriginal();
}

// One invalid path or one refusal makes the whole answer false; an empty list gives true.
bool ZOVAssetsDataManager::canDeleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& paths) {
    for (auto& path : paths) {
        auto asset = assetAtIndexPath(path);
        if (!asset || !assetCollection_ || !assetCollection_->canDeleteAssets({asset})) return false;
    }
    return true;
}

void ZOVAssetsDataManager::deleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& paths,
                                                   Completion completionHandler) {
    std::vector<photos::AssetPtr> items;
    for (auto& asset : assetsAtIndexPaths(paths))
        if (asset->phAsset()) items.push_back(asset->phAsset());
    // The observed library is preferred; before a fetch has set one, the first item's own library
    // is used. Without either, the completion reports failure.
    auto library = observation_.library();
    if (!library && !items.empty()) library = items.front()->library();
    if (!library) {
        if (completionHandler) completionHandler(false, std::nullopt);
        return;
    }
    library->performChanges([items](photos::Changes& changes) { changes.deleteAssets(items); },
                            std::move(completionHandler));
}

std::int64_t ZOVAssetsDataManager::numberOfAssetsInSection(std::int64_t section) {
    return section == 0 ? assetCount() : 0;
}

// Null for a path outside the list and also for a position whose item has not arrived; the latter
// is noted so that it can be reported once filled.
std::shared_ptr<ZOVAsset> ZOVAssetsDataManager::assetAtIndexPath(ui::IndexPath indexPath) {
    if (indexPath.section != 0 || indexPath.item < 0 || std::size_t(indexPath.item) >= fetchResult_.count())
        return nullptr;
    notePendingPositionAsked(std::size_t(indexPath.item));
    auto item = fetchResult_.objectAtIndex(std::size_t(indexPath.item));
    return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
}

std::vector<std::shared_ptr<ZOVAsset>> ZOVAssetsDataManager::assetsAtIndexPaths(
    const std::vector<ui::IndexPath>& paths) {
    // The set drops duplicates and sorts: items 5, 2, 5 come back as 2, 5. Invalid paths and
    // positions without an item are skipped, so results cannot be matched to the paths by index.
    std::set<std::size_t> positions;
    for (auto& path : paths)
        if (path.section >= 0 && path.item >= 0 && path.section < numberOfSections() &&
            path.item < numberOfAssetsInSection(path.section))
            positions.insert(std::size_t(path.item));
    std::vector<std::shared_ptr<ZOVAsset>> assets;
    for (auto position : positions) notePendingPositionAsked(position);
    for (auto position : positions)
        if (auto item = fetchResult_.objectAtIndex(position))
            assets.push_back(ZOVAsset::assetWithPHAsset(item));
    return assets;
}

std::optional<ui::IndexPath> ZOVAssetsDataManager::indexPathForAsset(const ZOVAsset& asset) {
    if (!asset.persistentIdentifier() || !asset.phAsset()) return std::nullopt;
    auto position = fetchResult_.indexOfObject(*asset.phAsset());
    if (!position) return std::nullopt;
    return ui::IndexPath::forItem(int(*position), 0);
}

bool ZOVAssetsDataManager::canRemoveItems() {
    return assetCollection_ && assetCollection_->canRemoveContent();
}

// Handles the collection first and its list of items second, as one change can affect both.
void ZOVAssetsDataManager::photoLibraryDidChange(const photos::Change& change) {
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    if (!collection) return;
    if (auto details = change.changeDetailsForObject(*collection)) {
        if (details->objectWasDeleted)
            if (auto delegate = delegate_.lock()) delegate->dataSourceWasDeleted(*this);
        if (details->objectAfterChanges) {
            // The collection object is replaced by its state after the change, so later fetches
            // and permission checks use the current one.
            assetCollection_ =
                ZOVAssetCollection::assetCollectionWithPHAssetCollection(details->objectAfterChanges);
            if (auto delegate = delegate_.lock()) delegate->dataSourceWasChanged(*this);
        }
    }
    if (!fetched_) return;
    if (!fetchResult_.isComplete()) {
        // The whole list, read after this change was made, includes it and comes with a reload.
        changedWhilePending_ = true;
        return;
    }
    auto details = change.changeDetailsForFetchResult(fetchResult_);
    if (!details) return;
    // The list is replaced before the delegate hears of it, so counts and items it asks for during
    // the call already match the report.
    fetchResult_ = details->fetchResultAfterChanges;
    auto delegate = delegate_.lock();
    // Without incremental details there are no positions to report, so the delegate is told to
    // reload.
    if (!details->hasIncrementalChanges) {
        if (delegate) delegate->dataSourceContentWasReloaded(*this);
        return;
    }
    if (!delegate || !delegate->implementsReport()) return;
    auto report = ZOVChangeReport::fromDetails(*details);
    delegate->dataSourceRemovedItems(*this, report.removed, report.inserted, report.changed, report.movedFrom,
                                     report.movedTo);
}
