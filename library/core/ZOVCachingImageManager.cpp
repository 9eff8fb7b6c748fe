#include "library/core/ZOVCachingImageManager.h"

#include "library/core/ZOVAsset.h"

namespace {

std::vector<photos::AssetPtr> libraryItemsOf(const ZOVCachingImageManager::AssetList& assets) {
    std::vector<photos::AssetPtr> items;
    for (auto& asset : assets)
        if (asset && asset->phAsset()) items.push_back(asset->phAsset());
    return items;
}

}  // namespace

ZOVCachingImageManager::ZOVCachingImageManager()
    : manager_(std::make_unique<photos::CachingImageManager>()) {}

bool ZOVCachingImageManager::allowsCachingHighQualityImages() const {
    return manager_->allowsCachingHighQualityImages();
}

void ZOVCachingImageManager::setAllowsCachingHighQualityImages(bool allows) {
    manager_->setAllowsCachingHighQualityImages(allows);
}

void ZOVCachingImageManager::startCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                                         photos::ImageContentMode contentMode) {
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
    if (!asset.phAsset()) return photos::kInvalidImageRequestID;
    photos::ImageRequestOptions options;
    options.deliveryMode = photos::ImageRequestDeliveryMode::Opportunistic;
    return manager_->requestImageForAsset(
        *asset.phAsset(), targetSize, contentMode, options,
        [resultHandler = std::move(resultHandler)](const ui::Image& image, const base::Dictionary&) {
            if (resultHandler) resultHandler(image);
        });
}

void ZOVCachingImageManager::cancelImageRequest(photos::ImageRequestID requestID) {
    manager_->cancelImageRequest(requestID);
}

ui::Image ZOVCachingImageManager::imageForAsset(const ZOVAsset& asset, base::Size targetSize,
                                                photos::ImageContentMode contentMode) {
    if (!asset.phAsset()) return {};
    return manager_->preparedImageForAsset(*asset.phAsset(), targetSize, contentMode, {})
        .value_or(ui::Image());
}
