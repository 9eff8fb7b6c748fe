// photos::ImageManager: images, image data and player items of library items, by target size,
// content mode, delivery mode, resize mode and version, with cancellation; CachingImageManager keeps
// prepared images; ResourceManager writes one stored resource to a file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
    // FastFormat asks for a picture for the screen: it may be smaller than the target where the image
    // I/O layer decodes such pictures smaller (a RAW's is its half-size develop).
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

    ImageManager();
    // Cancels the manager's pending requests: none of them delivers once it is gone.
    virtual ~ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;
    static ImageManager& defaultManager();
    // Said before any picture is decoded to be shown, here or by another reader (a loose file), so that
    // the photo library's fault hook sees each decode on the thread that makes it.
    static void willDecode();

    // Asynchronous requests deliver on a background queue; opportunistic ones first deliver a small,
    // degraded image (info kResultIsDegradedKey true), then the final one. A failed request delivers
    // a null image with kResultErrorKey. Every request delivers its final result exactly once, unless
    // it is cancelled first.
    ImageRequestID requestImageForAsset(const Asset& asset, base::Size targetSize,
                                        ImageContentMode contentMode, const ImageRequestOptions& options,
                                        ImageHandler handler);
    ImageRequestID requestImageDataForAsset(const Asset& asset, const ImageRequestOptions& options,
                                            DataHandler handler);
    ImageRequestID requestPlayerItemForVideo(const Asset& asset, const VideoRequestOptions& options,
                                             PlayerItemHandler handler);
    // True when the request was still pending: it delivers nothing once this returns. False when it
    // had already completed (or was never made by this manager).
    bool cancelImageRequest(ImageRequestID requestID);

    // The largest small picture of the item (a thumbnail's size at most) that any manager of this process
    // has made lately, of that version and of the item as it is now; nothing when none is kept. Never
    // reads a file (fit for the main thread): what shows the item at once while a better one is made.
    static std::optional<ui::Image> pictureInHand(const Asset& asset,
                                                  ImageRequestVersion version = ImageRequestVersion::Current);
    // The longest side of the small pictures kept in hand.
    static constexpr int kPictureInHandSide = 640;
    // A picture of the item as it is now, in that version, that the caller made from the pixels it has just
    // stored (the camera's shot): kept with the small pictures in hand (reduced to their side, turned
    // upright as its orientation says), so that the item shows at once, before any of its files is read.
    static void keepPictureInHand(const Asset& asset, const ui::Image& picture,
                                  ImageRequestVersion version = ImageRequestVersion::Current);
    // The picture to keep in hand for a still the caller encoded itself and is about to store (the camera's
    // own JPEG): its bytes decoded, in memory, at the side kept, as the stored file will be decoded
    // (upright, in sRGB); null when they do not decode. Reads no file; made on the caller's thread.
    static ui::Image pictureInHandOfData(const base::Data& encoded);

    // The pixel size an image of `pixelWidth` x `pixelHeight` is delivered at for a target (never larger
    // than the image).
    static base::Size deliveredSize(double pixelWidth, double pixelHeight, base::Size targetSize,
                                    ImageContentMode contentMode);

protected:
    // What queued work holds instead of the manager: its pending requests and, for a caching
    // manager, the prepared images.
    struct State;
    std::shared_ptr<State> state_;
};

class CachingImageManager : public ImageManager {
public:
    CachingImageManager();
    // Queued preparations hold the cache weakly: they end without effect once the manager is gone.
    ~CachingImageManager() override;

    void startCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size targetSize,
                                     ImageContentMode contentMode, const ImageRequestOptions& options);
    void stopCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size targetSize,
                                    ImageContentMode contentMode, const ImageRequestOptions& options);
    void stopCachingImagesForAllAssets();
    bool allowsCachingHighQualityImages() const { return allowsHighQuality_; }
    void setAllowsCachingHighQualityImages(bool allows) { allowsHighQuality_ = allows; }
    std::size_t cachedImageCount();
    // The image prepared for such a request once its preparation has ended, else nothing: never reads
    // a file (fit for the main thread).
    std::optional<ui::Image> preparedImageForAsset(const Asset& asset, base::Size targetSize,
                                                   ImageContentMode contentMode,
                                                   const ImageRequestOptions& options);

private:
    bool allowsHighQuality_ = true;
};

struct AssetResourceRequestOptions {
    bool networkAccessAllowed = false;
    std::function<void(double progress)> progressHandler;
};

class ResourceManager {
public:
    static ResourceManager& defaultManager();
    // Writes the resource's bytes to a new file. A file at the destination, even one that appears while
    // the bytes are written, is an error (kErrorFile) and is left as it was. The completion runs on a
    // background queue.
    void writeDataForAssetResource(const AssetResource& resource, const std::string& fileURL,
                                   const AssetResourceRequestOptions& options,
                                   std::function<void(std::optional<base::Error>)> completion);
    // The bytes of a resource (adjustment data as a property list).
    base::Result<base::Data> dataForAssetResource(const AssetResource& resource);
};

}  // namespace photos
