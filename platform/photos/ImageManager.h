// photos::ImageManager: images, image data and player items of library items, by target size,
// content mode, delivery mode, resize mode and version, with cancellation; CachingImageManager keeps
// prepared images; ResourceManager writes one stored resource to a file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/media/Movie.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Types.h"
#include "platform/ui/Image.h"

namespace photos {

// Asks for the image at full size.
inline constexpr base::Size kImageManagerMaximumSize{-1, -1};

struct ImageRequestOptions {
    ImageRequestVersion version = ImageRequestVersion::Current;
    ImageRequestDeliveryMode deliveryMode = ImageRequestDeliveryMode::Opportunistic;
    ImageRequestResizeMode resizeMode = ImageRequestResizeMode::Fast;
    // Delivers before the request returns, on the calling thread (one result, never degraded).
    bool synchronous = false;
    bool networkAccessAllowed = false;  // every item of a local library is on this machine
    std::function<void(double progress, const std::optional<base::Error>& error, bool& stop,
                       const base::Dictionary& info)>
        progressHandler;
};

struct VideoRequestOptions {
    ImageRequestVersion version = ImageRequestVersion::Current;
    bool networkAccessAllowed = false;
    std::function<void(double progress, const std::optional<base::Error>& error, bool& stop,
                       const base::Dictionary& info)>
        progressHandler;
};

class ImageManager {
public:
    using ImageHandler = std::function<void(const ui::Image& image, const base::Dictionary& info)>;
    using DataHandler = std::function<void(const base::Data& data, const std::string& uniformTypeIdentifier,
                                           ui::ImageOrientation orientation, const base::Dictionary& info)>;
    using PlayerItemHandler =
        std::function<void(std::shared_ptr<media::PlayerItem> item, const base::Dictionary& info)>;

    ImageManager() = default;
    virtual ~ImageManager() = default;
    static ImageManager& defaultManager();

    // Asynchronous requests deliver on a background queue; opportunistic ones first deliver a small,
    // degraded image (info kResultIsDegradedKey true), then the final one. A failed request delivers
    // a null image with kResultErrorKey.
    ImageRequestID requestImageForAsset(const Asset& asset, base::Size targetSize,
                                        ImageContentMode contentMode, const ImageRequestOptions& options,
                                        ImageHandler handler);
    ImageRequestID requestImageDataForAsset(const Asset& asset, const ImageRequestOptions& options,
                                            DataHandler handler);
    ImageRequestID requestPlayerItemForVideo(const Asset& asset, const VideoRequestOptions& options,
                                             PlayerItemHandler handler);
    // A cancelled request delivers nothing more.
    void cancelImageRequest(ImageRequestID requestID);

    // The pixel size an image of `pixelWidth` x `pixelHeight` is delivered at for a target (never larger
    // than the image).
    static base::Size deliveredSize(double pixelWidth, double pixelHeight, base::Size targetSize,
                                    ImageContentMode contentMode);

protected:
    // The cached image for a request, if a caching manager holds one.
    virtual std::optional<ui::Image> cachedImage(const Asset&, base::Size, ImageContentMode,
                                                 const ImageRequestOptions&) {
        return std::nullopt;
    }
    static ui::Image renderImage(const Asset& asset, base::Size targetSize, ImageContentMode contentMode,
                                 ImageRequestVersion version, int maxSide = 0);
    // A new request identifier, registered as active until finished or cancelled.
    ImageRequestID beginRequest();
    bool isActive(ImageRequestID requestID);
    void finish(ImageRequestID requestID);

private:
    std::mutex mutex_;  // guards active_
    std::set<ImageRequestID> active_;
};

class CachingImageManager : public ImageManager {
public:
    void startCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size targetSize,
                                     ImageContentMode contentMode, const ImageRequestOptions& options);
    void stopCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size targetSize,
                                    ImageContentMode contentMode, const ImageRequestOptions& options);
    void stopCachingImagesForAllAssets();
    bool allowsCachingHighQualityImages() const { return allowsHighQuality_; }
    void setAllowsCachingHighQualityImages(bool allows) { allowsHighQuality_ = allows; }
    std::size_t cachedImageCount();

protected:
    std::optional<ui::Image> cachedImage(const Asset& asset, base::Size targetSize,
                                         ImageContentMode contentMode,
                                         const ImageRequestOptions& options) override;

private:
    static std::string cacheKey(const Asset& asset, base::Size targetSize, ImageContentMode contentMode,
                                const ImageRequestOptions& options);
    std::mutex cacheMutex_;                                  // guards cache_
    std::map<std::string, std::optional<ui::Image>> cache_;  // nullopt: being prepared
    bool allowsHighQuality_ = true;
};

struct AssetResourceRequestOptions {
    bool networkAccessAllowed = false;
    std::function<void(double progress)> progressHandler;
};

class ResourceManager {
public:
    static ResourceManager& defaultManager();
    // Writes the resource's bytes to a new file; an existing file at the destination is an error.
    // The completion runs on a background queue.
    void writeDataForAssetResource(const AssetResource& resource, const std::string& fileURL,
                                   const AssetResourceRequestOptions& options,
                                   std::function<void(std::optional<base::Error>)> completion);
    // The bytes of a resource (adjustment data as a property list).
    base::Result<base::Data> dataForAssetResource(const AssetResource& resource);
};

// EXIF orientation (1..8) to the image orientation; anything else is Up.
ui::ImageOrientation imageOrientationFromExif(int exifOrientation);

}  // namespace photos
