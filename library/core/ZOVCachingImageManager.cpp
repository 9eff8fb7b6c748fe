/*
 * Serves images along two routes, chosen by whether an asset has a library item. Assets with one
 * go to the platform caching manager, which prepares, requests and cancels their images. The
 * others have their thumbnail read by the asset itself, and while such a read is pending its id
 * and asset stay in a mutex-guarded table. The result handler, the cancel call and the destructor
 * meet in that table, so handlers and cancels are called with its lock released.
 */
#include "library/core/ZOVCachingImageManager.h"

#include "library/core/ZOVAsset.h"

namespace {

// Null entries and loose files drop out, so the result can be shorter than the input and its
// positions need not match.
std::vector<photos::AssetPtr> libraryItemsOf(const ZOVCachingImageManager::AssetList& assets) {
    std::vector<photos::AssetPtr> items;
    for (auto& asset : assets)
        if (asset && asset->phAsset()) items.push_back(asset->phAsset());
    return items;
}

}  // namespace

// Held through a shared pointer because result handlers keep a reference too and may run after the
// manager is gone.
struct ZOVCachingImageManager::LooseRequests {
    std::mutex mutex;
    std::unordered_map<photos::ImageRequestID, std::shared_ptr<const ZOVAsset>> pending;
};

ZOVCachingImageManager::ZOVCachingImageManager()
    : manager_(std::make_unique<photos::CachingImageManager>()),
      looseRequests_(std::make_shared<LooseRequests>()) {}

ZOVCachingImageManager::~ZOVCachingImageManager() {
    // The table is emptied under the lock but the cancels run after it is released: a result
    // handler takes the same mutex, so one that ran inside a cancel would deadlock.
    std::unordered_map<photos::ImageRequestID, std::shared_ptr<const ZOVAsset>> pending;
    {
        std::lock_guard lock(looseRequests_->mutex);
        pending.swap(looseRequests_->pending);
    }
    for (const auto& [id, asset] : pending) asset->cancelGetUIImageRequest(id);
}

bool ZOVCachingImageManager::allowsCachingHighQualityImages() const {
    return manager_->allowsCachingHighQualityImages();
}

void ZOVCachingImageManager::setAllowsCachingHighQualityImages(bool allows) {
    manager_->setAllowsCachingHighQualityImages(allows);
}

void ZOVCachingImageManager::startCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                                         photos::ImageContentMode contentMode) {
    // A setting of true made through setAllowsCachingHighQualityImages therefore lasts only until
    // the next start.
    manager_->setAllowsCachingHighQualityImages(false);
    manager_->startCachingImagesForAssets(libraryItemsOf(assets), targetSize, contentMode, {});
}

void ZOVCachingImageManager::stopCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                                        photos::ImageContentMode contentMode) {
    manager_->stopCachingImagesForAssets(libraryItemsOf(assets), targetSize, contentMode, {});
}

void ZOVCachingImageManager::stopCachingImagesForAllAssets() {
    manager_->stopCachingImagesForAllAssets();
}

photos::ImageRequestID ZOVCachingImageManager::requestImageForAsset(
    const ZOVAsset& asset, base::Size targetSize, photos::ImageContentMode contentMode,
    std::function<void(const ui::Image&)> resultHandler) {
    if (!asset.phAsset()) {
        // Kept until it completes, so that a cancel reaches the item's reader.
        struct Kept {
            photos::ImageRequestID id = photos::kInvalidImageRequestID;
            bool completed = false;
        };
        auto requests = looseRequests_;
        auto kept = std::make_shared<Kept>();  // guarded by requests->mutex
        const auto id = asset.requestThumbnailAtSize(
            targetSize, contentMode == photos::ImageContentMode::AspectFill,
            [requests, kept, resultHandler = std::move(resultHandler)](const ui::Image& image) {
                {
                    std::lock_guard lock(requests->mutex);
                    kept->completed = true;
                    // If the image arrives before the id is stored below, kept->id is still the
                    // invalid id and this erases nothing; the completed flag then keeps the
                    // finished request from being added to the table for good.
                    requests->pending.erase(kept->id);
                }
                if (resultHandler) resultHandler(image);
            });
        if (id == photos::kInvalidImageRequestID) return id;
        std::lock_guard lock(requests->mutex);
        kept->id = id;
        // The table owns a reference to the asset, so a later cancel still has an object to call.
        if (!kept->completed) requests->pending.emplace(id, asset.shared_from_this());
        return id;
    }
    photos::ImageRequestOptions options;
    options.deliveryMode = photos::ImageRequestDeliveryMode::Opportunistic;
    return manager_->requestImageForAsset(
        *asset.phAsset(), targetSize, contentMode, options,
        [resultHandler = std::move(resultHandler)](const ui::Image& image, const base::Dictionary&) {
            if (resultHandler) resultHandler(image);
        });
}

void ZOVCachingImageManager::cancelImageRequest(photos::ImageRequestID requestID) {
    std::shared_ptr<const ZOVAsset> loose;
    {
        std::lock_guard lock(looseRequests_->mutex);
        if (auto found = looseRequests_->pending.find(requestID); found != looseRequests_->pending.end()) {
            // The reference is moved out of the table first, so the asset outlives the erase and
            // is cancelled outside the lock.
            loose = found->second;
            looseRequests_->pending.erase(found);
        }
    }
    if (loose)
        loose->cancelGetUIImageRequest(requestID);
    else
        manager_->cancelImageRequest(requestID);
}

ui::Image ZOVCachingImageManager::imageForAsset(const ZOVAsset& asset, base::Size targetSize,
                                                photos::ImageContentMode contentMode) {
    if (!asset.phAsset()) return {};
    return manager_->preparedImageForAsset(*asset.phAsset(), targetSize, contentMode, {})
        .value_or(ui::Image());
}

ui::Image ZOVCachingImageManager::pictureInHandForAsset(const ZOVAsset& asset) {
    if (!asset.phAsset()) return {};
    return photos::ImageManager::pictureInHand(*asset.phAsset()).value_or(ui::Image());
}
