#include "library/core/ZOVAssetsDataManager.h"

#include <algorithm>
#include <set>

#include "library/core/ZOVAsset.h"
#include "platform/base/Queue.h"

std::shared_ptr<ZOVAssetsDataManager> ZOVAssetsDataManager::create() {
    std::shared_ptr<ZOVAssetsDataManager> source(new ZOVAssetsDataManager());
    source->self_ = source;
    return source;
}

ZOVAssetsDataManager::~ZOVAssetsDataManager() = default;

bool ZOVAssetsDataManager::performFetchWithError(std::optional<base::Error>* error) {
    return performFetchWithOptions(std::nullopt, error);
}

bool ZOVAssetsDataManager::performFetchWithOptions(
    const std::optional<ZOVAssetsDataSourceFetchOptions>& options, std::optional<base::Error>*) {
    auto fetchOptions = options.value_or(ZOVAssetsDataSourceFetchOptions{});
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    auto library = collection ? collection->library() : nullptr;
    if (!library) return false;
    photos::FetchOptions platformOptions;
    if (fetchOptions.imagesOnly)
        platformOptions.predicate =
            photos::Predicate::format("mediaType == %d", {int(photos::MediaType::Image)});
    if (!assetCollection_->isCameraRoll()) platformOptions.sortDescriptors = {{"creationDate", true}};
    fetchResult_ = library->fetchAssetsInAssetCollection(*collection, platformOptions);
    fetched_ = true;
    observation_.observe(library, self_);
    return true;
}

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

std::shared_ptr<ZOVAsset> ZOVAssetsDataManager::assetAtIndexPath(ui::IndexPath indexPath) {
    if (indexPath.section != 0 || indexPath.item < 0 || std::size_t(indexPath.item) >= fetchResult_.count())
        return nullptr;
    auto item = fetchResult_.objectAtIndex(std::size_t(indexPath.item));
    return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
}

std::vector<std::shared_ptr<ZOVAsset>> ZOVAssetsDataManager::assetsAtIndexPaths(
    const std::vector<ui::IndexPath>& paths) {
    std::set<std::size_t> positions;
    for (auto& path : paths)
        if (path.section >= 0 && path.item >= 0 && path.section < numberOfSections() &&
            path.item < numberOfAssetsInSection(path.section))
            positions.insert(std::size_t(path.item));
    std::vector<std::shared_ptr<ZOVAsset>> assets;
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

void ZOVAssetsDataManager::photoLibraryDidChange(const photos::Change& change) {
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    if (!collection) return;
    if (auto details = change.changeDetailsForObject(*collection)) {
        if (details->objectWasDeleted)
            if (auto delegate = delegate_.lock()) delegate->dataSourceWasDeleted(*this);
        if (details->objectAfterChanges) {
            assetCollection_ =
                ZOVAssetCollection::assetCollectionWithPHAssetCollection(details->objectAfterChanges);
            if (auto delegate = delegate_.lock()) delegate->dataSourceWasChanged(*this);
        }
    }
    if (!fetched_) return;
    auto details = change.changeDetailsForFetchResult(fetchResult_);
    if (!details) return;
    fetchResult_ = details->fetchResultAfterChanges;
    auto delegate = delegate_.lock();
    if (!details->hasIncrementalChanges) {
        if (delegate) delegate->dataSourceContentWasReloaded(*this);
        return;
    }
    if (!delegate || !delegate->implementsReport()) return;
    auto report = ZOVChangeReport::fromDetails(*details);
    delegate->dataSourceRemovedItems(*this, report.removed, report.inserted, report.changed, report.movedFrom,
                                     report.movedTo);
}
