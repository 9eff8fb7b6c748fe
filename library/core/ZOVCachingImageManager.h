// ZOVCachingImageManager: prepares, stops preparing and requests images of ZOVAsset items through the
// photo library's caching image manager (items without a library item are skipped).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/Image.h"

class ZOVAsset;

class ZOVCachingImageManager {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;

    ZOVCachingImageManager();
    // Cancels the loose files' requests still pending.
    ~ZOVCachingImageManager();

    bool allowsCachingHighQualityImages() const;
    void setAllowsCachingHighQualityImages(bool allows);
    // Always switches high-quality caching off first.
    void startCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                     photos::ImageContentMode contentMode);
    void stopCachingImagesForAssets(const AssetList& assets, base::Size targetSize,
                                    photos::ImageContentMode contentMode);
    void stopCachingImagesForAllAssets();
    // Opportunistic: a degraded image may come first, then the final one; the handler gets each image
    // (a null one when none can be made), on a worker. An item without a library item (a loose file)
    // gets its thumbnail (square for AspectFill) read on a worker, once. 0 for an item without pictures
    // (no call then).
    photos::ImageRequestID requestImageForAsset(const ZOVAsset& asset, base::Size targetSize,
                                                photos::ImageContentMode contentMode,
                                                std::function<void(const ui::Image&)> resultHandler);
    void cancelImageRequest(photos::ImageRequestID requestID);
    // The image prepared for the item at that size (`startCachingImagesForAssets`), null while none is:
    // never decodes (asked on the main thread).
    ui::Image imageForAsset(const ZOVAsset& asset, base::Size targetSize,
                            photos::ImageContentMode contentMode);
    // The largest small picture of the item made lately anywhere in the application (the grid's
    // thumbnail, another screen's), null while none is: never decodes (asked on the main thread).
    static ui::Image pictureInHandForAsset(const ZOVAsset& asset);

    photos::CachingImageManager& manager() { return *manager_; }

private:
    struct LooseRequests;

    std::unique_ptr<photos::CachingImageManager> manager_;
    std::shared_ptr<LooseRequests> looseRequests_;  // the pending requests of items without a library item
};
