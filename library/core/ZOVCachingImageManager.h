// ZOVCachingImageManager: prepares, stops preparing and requests images of ZOVAsset items through the
// photo library's caching image manager (items without a library item are skipped).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/Image.h"

class ZOVAsset;

class ZOVCachingImageManager {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;

    ZOVCachingImageManager();

    bool allowsCachingHighQualityImages() const;
    void setAllowsCachingHighQualityImages(bool allows);
    // Always switches high-quality caching off first.
    void startCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                     photos::ImageContentMode contentMode);
    void stopCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                    photos::ImageContentMode contentMode);
    void stopCachingImagesForAllAssets();
    // Opportunistic: a degraded image may come first, then the final one; the handler gets each image
    // (a null one when none can be made). 0 for an item without a library item (no call then).
    photos::ImageRequestID requestImageForAsset(const ZOVAsset& asset, base::Size targetSize,
                                                photos::ImageContentMode contentMode,
                                                std::function<void(const ui::Image&)> resultHandler);
    void cancelImageRequest(photos::ImageRequestID requestID);
    // The image prepared for the item at that size (`startCachingImagesForAssets`), null while none is:
    // never decodes (asked on the main thread).
    ui::Image imageForAsset(const ZOVAsset& asset, base::Size targetSize,
                            photos::ImageContentMode contentMode);

    photos::CachingImageManager& manager() { return *manager_; }

private:
    std::unique_ptr<photos::CachingImageManager> manager_;
};
