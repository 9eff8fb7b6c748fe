#include "platform/photos/ImageManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Queue.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawFilter.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/RequestRegistry.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/StoredPictures.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/ui/ImageOrientation.h"

namespace photos {
namespace fs = std::filesystem;

namespace {
base::Error requestError(ErrorCode code, const std::string& message) {
    return base::Error{kErrorDomain, code, message};
}

base::Dictionary resultInfo(ImageRequestID requestID, bool degraded) {
    return base::Dictionary{{kResultRequestIDKey, requestID}, {kResultIsDegradedKey, degraded}};
}

QImage frameImage(const std::string& path) {
    auto movie = media::Movie::open(path);
    if (!movie) return {};
    auto frame = (*movie)->frameAtTime(0);
    if (!frame) return {};
    QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                 QImage::Format_RGBA8888);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string itemKey(const Asset& asset, ImageRequestVersion version) {
    double modified = asset.modificationDate() ? asset.modificationDate()->secondsSinceReferenceDate : 0;
    return base::format("%s|%.3f|%d", asset.localIdentifier().c_str(), modified, int(version));
}

// The small pictures made lately, of any manager: the largest of each item (up to a thumbnail's side),
// the least lately made or asked for going first beyond a budget. A RAW's picture is a develop of
// seconds; one made for the grid shows the item in the viewer at once while the viewer's is made.
class PicturesInHand {
public:
    static constexpr int kMaxSide = ImageManager::kPictureInHandSide;
    static constexpr std::size_t kBudgetBytes = std::size_t(48) << 20;

    static PicturesInHand& shared() {
        static PicturesInHand& pictures = *new PicturesInHand;  // renders may run until exit
        return pictures;
    }

    void keep(const std::string& key, const QImage& pixels) {
        if (pixels.isNull() || std::max(pixels.width(), pixels.height()) > kMaxSide) return;
        std::lock_guard lock(mutex_);
        auto& entry = entries_[key];
        entry.used = ++clock_;
        if (!entry.image.isNull() && entry.image.qimage().width() >= pixels.width()) return;
        bytes_ -= entry.bytes;
        entry.image = ui::Image(pixels);
        entry.bytes = std::size_t(pixels.sizeInBytes());
        bytes_ += entry.bytes;
        while (bytes_ > kBudgetBytes && entries_.size() > 1) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](auto& a, auto& b) { return a.second.used < b.second.used; });
            bytes_ -= oldest->second.bytes;
            entries_.erase(oldest);
        }
    }

    std::optional<ui::Image> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        found->second.used = ++clock_;
        return found->second.image;
    }

private:
    struct Entry {
        ui::Image image;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    std::mutex mutex_;  // guards the members below
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};

// Whether two longer sides of a RAW's pictures come of the same develop (half size, or full).
bool sameDevelop(int longSide, int a, int b) {
    const auto halfSize = [longSide](int side) { return side > 0 && longSide / 2 >= side; };
    return halfSize(a) == halfSize(b);
}

// A RAW's picture kept from an earlier start, when it is large enough for the request: scaled as a
// decode at that size would be. Any kept picture at all is held in hand for the screens that show the
// item while a better one is made.
ui::Image storedPicture(const Asset& asset, const std::string& stored, base::Size target, ImageContentMode mode,
                        ImageRequestVersion version, int maxSide) {
    QImage pixels = detail::storedpictures::find(stored);
    if (pixels.isNull()) return {};
    PicturesInHand::shared().keep(itemKey(asset, version), pixels);
    const int longSide = std::max(pixels.width(), pixels.height());
    const int photoSide = std::max(asset.pixelWidth(), asset.pixelHeight());
    int wanted = maxSide;
    if (wanted == 0) {
        auto size = ImageManager::deliveredSize(asset.pixelWidth(), asset.pixelHeight(), target, mode);
        wanted = int(std::max(size.width, size.height));
    }
    if (wanted <= 0 || (wanted > longSide && longSide < photoSide)) return {};
    if (maxSide > 0) {
        if (longSide > maxSide)
            pixels = pixels.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        auto size = ImageManager::deliveredSize(pixels.width(), pixels.height(), target, mode);
        if (int(size.width) != pixels.width() || int(size.height) != pixels.height())
            pixels = pixels.scaled(int(size.width), int(size.height), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    return ui::Image(std::move(pixels));
}

// A still's file is read (as far as its image goes) once per render; a request that renders twice
// (a degraded picture, then the final one) passes `opened`, which keeps the first read for the second.
// A picture asked for in the fast format is one for the screen: no larger than the image I/O layer
// decodes those at (a RAW's half-size develop). A RAW's small picture is kept across starts
// (detail::storedpictures): one kept that is large enough is the request's picture, with no develop.
ui::Image renderImage(const Asset& asset, base::Size target, ImageContentMode mode,
                      ImageRequestVersion version, int maxSide = 0,
                      std::shared_ptr<imageio::ImageSource>* opened = nullptr, bool forScreen = false) {
    auto library = asset.library();
    if (!library) return {};
    auto file = library->fileForVersion(asset, version);
    if (!file) return {};
    QImage pixels;
    if (asset.mediaType() == MediaType::Video) {
        ImageManager::willDecode();
        pixels = frameImage(*file);
    } else {
        // One read of the file for its size and its pixels.
        const bool reopened = opened && *opened;
        auto source = reopened ? *opened : detail::openImageFile(*file);
        if (!source) return {};
        // Only a RAW has a kept picture: the file is looked at for it once its source says what it is.
        std::optional<std::string> stored;
        if (!reopened && source->type() == imageio::types::CameraRaw) {
            stored = detail::storedpictures::pathFor(asset, version, *file);
            if (stored && !forScreen)
                if (auto image = storedPicture(asset, *stored, target, mode, version, maxSide); !image.isNull())
                    return image;
        }
        if (opened) *opened = source;
        ImageManager::willDecode();
        auto info = detail::imageFileInfo(*source);
        int side = maxSide;
        if (side == 0 && info) {
            auto size = ImageManager::deliveredSize(info->width, info->height, target, mode);
            side = int(std::max(size.width, size.height));
        }
        if (forScreen && maxSide == 0) side = source->displayPictureSide(side);
        pixels = detail::decodeImage(*source, side);
        // The RAW's small picture for the next start, of the develop just made (never one more).
        if (stored && info && !pixels.isNull() && source->type() == imageio::types::CameraRaw &&
            !detail::storedpictures::isKept(*stored)) {
            const int longSide = std::max(info->width, info->height);
            const int storedSide = std::min(detail::storedpictures::kSide, longSide);
            const int decodedSide = std::max(pixels.width(), pixels.height());
            if (decodedSide == storedSide)
                detail::storedpictures::keep(*stored, pixels);
            else if (sameDevelop(longSide, side, storedSide))
                detail::storedpictures::keep(*stored, detail::decodeImage(*source, storedSide));
        }
    }
    if (pixels.isNull()) return {};
    if (maxSide == 0) {
        auto size = ImageManager::deliveredSize(pixels.width(), pixels.height(), target, mode);
        if (int(size.width) != pixels.width() || int(size.height) != pixels.height())
            pixels = pixels.scaled(int(size.width), int(size.height), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    PicturesInHand::shared().keep(itemKey(asset, version), pixels);
    return ui::Image(std::move(pixels));
}

std::string cacheKey(const Asset& asset, base::Size size, ImageContentMode mode,
                     const ImageRequestOptions& options) {
    double modified = asset.modificationDate() ? asset.modificationDate()->secondsSinceReferenceDate : 0;
    return base::format("%s|%.3f|%.0fx%.0f|%d|%d", asset.localIdentifier().c_str(), modified, size.width,
                        size.height, int(mode), int(options.version));
}

// The prepared images of a caching manager, by request; an entry without an image is being prepared.
class ImageCache {
public:
    // False when the key is there already (prepared or being prepared).
    bool reserve(const std::string& key) {
        std::lock_guard lock(mutex_);
        return entries_.emplace(key, std::nullopt).second;
    }
    bool contains(const std::string& key) {
        std::lock_guard lock(mutex_);
        return entries_.count(key) > 0;
    }
    // Stores a prepared image unless its entry was removed meanwhile.
    void fill(const std::string& key, ui::Image image) {
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end()) found->second = std::move(image);
    }
    std::optional<ui::Image> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        return found == entries_.end() ? std::nullopt : found->second;
    }
    void remove(const std::string& key) {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    std::size_t preparedCount() {
        std::lock_guard lock(mutex_);
        return std::size_t(std::count_if(entries_.begin(), entries_.end(),
                                         [](auto& entry) { return entry.second.has_value(); }));
    }

private:
    std::mutex mutex_;  // guards entries_
    std::map<std::string, std::optional<ui::Image>> entries_;
};

}  // namespace

base::Data detail::adjustmentPropertyList(const std::string& formatIdentifier,
                                          const std::string& formatVersion, const base::Data& bytes) {
    base::Dictionary plist{{"adjustmentData", bytes},
                           {"adjustmentFormatIdentifier", formatIdentifier},
                           {"adjustmentFormatVersion", formatVersion}};
    auto written = base::PropertyList::write(base::Value(std::move(plist)), base::PropertyList::Format::XML);
    return written ? std::move(*written) : base::Data();
}

// ---- Requests ----

struct ImageManager::State {
    RequestRegistry requests;
    std::shared_ptr<ImageCache> cache;  // a caching manager's prepared images; null otherwise

    std::optional<ui::Image> cachedImage(const Asset& asset, base::Size size, ImageContentMode mode,
                                         const ImageRequestOptions& options) const {
        return cache ? cache->find(cacheKey(asset, size, mode, options)) : std::nullopt;
    }
};

ImageManager::ImageManager() : state_(std::make_shared<State>()) {}

ImageManager::~ImageManager() {
    state_->requests.cancelAll();
}

void ImageManager::willDecode() {
    detail::fault("decoding");
}

ImageManager& ImageManager::defaultManager() {
    static ImageManager& manager = *new ImageManager;  // lives until exit: requests may run then
    return manager;
}

base::Size ImageManager::deliveredSize(double width, double height, base::Size target,
                                       ImageContentMode mode) {
    if (width <= 0 || height <= 0) return {0, 0};
    if (target.width <= 0 || target.height <= 0) return {width, height};
    double fitScale = std::min(target.width / width, target.height / height);
    double fillScale = std::max(target.width / width, target.height / height);
    double scale = std::min(1.0, mode == ImageContentMode::AspectFit ? fitScale : fillScale);
    return {std::max(1.0, std::round(width * scale)), std::max(1.0, std::round(height * scale))};
}

std::optional<ui::Image> ImageManager::pictureInHand(const Asset& asset, ImageRequestVersion version) {
    return PicturesInHand::shared().find(itemKey(asset, version));
}

void ImageManager::keepPictureInHand(const Asset& asset, const ui::Image& picture, ImageRequestVersion version) {
    if (picture.isNull()) return;
    QImage pixels = picture.orientedPixels();
    if (std::max(pixels.width(), pixels.height()) > kPictureInHandSide)
        pixels = pixels.scaled(kPictureInHandSide, kPictureInHandSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Held as a decode holds its pictures.
    pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    PicturesInHand::shared().keep(itemKey(asset, version), pixels);
}

ui::Image ImageManager::pictureInHandOfData(const base::Data& encoded) {
    // The caller's own bytes, not a stored item's file: no decode of the library's to be told of.
    QImage pixels = detail::decodeImageData(encoded, kPictureInHandSide);
    return pixels.isNull() ? ui::Image() : ui::Image(std::move(pixels));
}

bool ImageManager::cancelImageRequest(ImageRequestID requestID) {
    return state_->requests.cancel(requestID);
}

ImageRequestID ImageManager::requestImageForAsset(const Asset& asset, base::Size targetSize,
                                                  ImageContentMode contentMode,
                                                  const ImageRequestOptions& options, ImageHandler handler) {
    auto state = state_;
    ImageRequestID requestID = state->requests.begin();
    // `stopped` answers whether what read the picture has gone (a RAW's develop then stops): a
    // picture missing then is a cancel, not a failure.
    auto deliverFinal = [state, requestID, targetSize, contentMode, options, handler](
                            const Asset& item, std::shared_ptr<imageio::ImageSource>* opened,
                            const std::function<bool()>& stopped) {
        auto info = resultInfo(requestID, false);
        ui::Image image;
        if (auto cached = state->cachedImage(item, targetSize, contentMode, options))
            image = *cached;
        else
            image = renderImage(item, targetSize, contentMode, options.version, 0, opened,
                                options.deliveryMode == ImageRequestDeliveryMode::FastFormat);
        if (image.isNull() && stopped && stopped())
            info[kResultCancelledKey] = true;
        else if (image.isNull())
            info[kResultErrorKey] = "the image cannot be read";
        if (options.progressHandler) {
            bool stop = false;
            options.progressHandler(1.0, std::nullopt, stop, info);
        }
        state->requests.complete(requestID, [&] {
            if (handler) handler(image, info);
        });
    };
    if (options.synchronous) {
        // The caller's thread reads it: a RAW's develop goes as long as the caller's reader does.
        deliverFinal(asset, nullptr, nullptr);
        return requestID;
    }
    auto item = std::make_shared<const Asset>(asset);
    base::Queue::global().async(
        [state, item, requestID, targetSize, contentMode, options, handler, deliverFinal] {
            if (!state->requests.isPending(requestID)) return;
            // A picture for a screen: a RAW's develop stops once the request is cancelled, or at the exit.
            const std::function<bool()> gone = [state, requestID] { return !state->requests.isPending(requestID); };
            imageio::RawFilter::Reader reader(gone);
            const std::function<bool()> stopped = [gone] { return gone() || imageio::RawFilter::developsStopped(); };
            bool cached = state->cachedImage(*item, targetSize, contentMode, options).has_value();
            std::shared_ptr<imageio::ImageSource> opened;  // the file's read, for both deliveries
            if (options.deliveryMode == ImageRequestDeliveryMode::Opportunistic && !cached) {
                auto full = deliveredSize(double(item->pixelWidth()), double(item->pixelHeight()), targetSize,
                                          contentMode);
                int finalSide = int(std::max(full.width, full.height));
                int degradedSide = std::max(32, finalSide / 4);
                if (finalSide == 0 || degradedSide < finalSide) {
                    auto degraded = renderImage(*item, targetSize, contentMode, options.version,
                                                finalSide ? degradedSide : 128, &opened);
                    if (!degraded.isNull())
                        state->requests.deliver(requestID, [&] {
                            if (handler) handler(degraded, resultInfo(requestID, true));
                        });
                }
            }
            if (state->requests.isPending(requestID)) deliverFinal(*item, &opened, stopped);
        });
    return requestID;
}

ImageRequestID ImageManager::requestImageDataForAsset(const Asset& asset, const ImageRequestOptions& options,
                                                      DataHandler handler) {
    auto state = state_;
    ImageRequestID requestID = state->requests.begin();
    auto item = std::make_shared<const Asset>(asset);
    auto work = [state, item, requestID, options, handler] {
        if (!state->requests.isPending(requestID)) return;
        auto info = resultInfo(requestID, false);
        base::Data data;
        std::string uti;
        ui::ImageOrientation orientation = ui::ImageOrientation::Up;
        auto library = item->library();
        auto file = library ? library->fileForVersion(*item, options.version) : std::nullopt;
        if (file) {
            if (auto bytes = base::File::read(*file)) data = std::move(*bytes);
            std::string extension = fs::path(*file).extension().string();
            uti = uniformTypeIdentifierForExtension(extension.empty() ? "" : extension.substr(1));
            if (auto fileInfo = detail::imageFileInfo(*file))
                orientation = ui::imageOrientationFromExifOrUp(fileInfo->exifOrientation);
        }
        if (data.empty()) info[kResultErrorKey] = "the image data cannot be read";
        state->requests.complete(requestID, [&] {
            if (handler) handler(data, uti, orientation, info);
        });
    };
    if (options.synchronous)
        work();
    else
        base::Queue::global().async(work);
    return requestID;
}

ImageRequestID ImageManager::requestPlayerItemForVideo(const Asset& asset, const VideoRequestOptions& options,
                                                       PlayerItemHandler handler) {
    auto state = state_;
    ImageRequestID requestID = state->requests.begin();
    auto item = std::make_shared<const Asset>(asset);
    base::Queue::global().async([state, item, requestID, options, handler] {
        if (!state->requests.isPending(requestID)) return;
        base::Dictionary info{{kResultRequestIDKey, requestID}};
        std::shared_ptr<media::PlayerItem> player;
        auto library = item->library();
        auto file = item->mediaType() == MediaType::Video && library
                        ? library->fileForVersion(*item, options.version)
                        : std::nullopt;
        if (file) {
            if (auto made = media::PlayerItem::itemWithPath(*file))
                player = *made;
            else
                info[kResultErrorKey] = made.error().localizedDescription;
        } else {
            info[kResultErrorKey] = "the item has no video";
        }
        if (options.progressHandler) {
            bool stop = false;
            options.progressHandler(1.0, std::nullopt, stop, info);
        }
        state->requests.complete(requestID, [&] {
            if (handler) handler(player, info);
        });
    });
    return requestID;
}

// ---- Caching ----

CachingImageManager::CachingImageManager() {
    state_->cache = std::make_shared<ImageCache>();
}

CachingImageManager::~CachingImageManager() = default;

void CachingImageManager::startCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size size,
                                                      ImageContentMode mode,
                                                      const ImageRequestOptions& options) {
    for (auto& asset : assets) {
        if (!asset) continue;
        auto key = cacheKey(*asset, size, mode, options);
        if (!state_->cache->reserve(key)) continue;
        std::weak_ptr<ImageCache> weakCache = state_->cache;
        base::Queue::global(base::Queue::Priority::Low).async([weakCache, asset, key, size, mode, options] {
            // Nothing to do once the manager is gone or the entry was stopped.
            if (auto cache = weakCache.lock(); !cache || !cache->contains(key)) return;
            // A RAW's develop stops once the entry is stopped, or at the exit.
            imageio::RawFilter::Reader reader([weakCache, key] {
                auto cache = weakCache.lock();
                return !cache || !cache->contains(key);
            });
            auto image = renderImage(*asset, size, mode, options.version);
            if (auto cache = weakCache.lock(); cache && !image.isNull()) cache->fill(key, std::move(image));
        });
    }
}

void CachingImageManager::stopCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size size,
                                                     ImageContentMode mode,
                                                     const ImageRequestOptions& options) {
    for (auto& asset : assets)
        if (asset) state_->cache->remove(cacheKey(*asset, size, mode, options));
}

void CachingImageManager::stopCachingImagesForAllAssets() {
    state_->cache->clear();
}

std::size_t CachingImageManager::cachedImageCount() {
    return state_->cache->preparedCount();
}

std::optional<ui::Image> CachingImageManager::preparedImageForAsset(const Asset& asset, base::Size targetSize,
                                                                    ImageContentMode contentMode,
                                                                    const ImageRequestOptions& options) {
    return state_->cachedImage(asset, targetSize, contentMode, options);
}

// ---- Resources ----

ResourceManager& ResourceManager::defaultManager() {
    static ResourceManager& manager = *new ResourceManager;
    return manager;
}

base::Result<base::Data> ResourceManager::dataForAssetResource(const AssetResource& resource) {
    if (!resource.filePath().empty()) return base::File::read(resource.filePath());
    if (resource.inlineData()) return *resource.inlineData();
    return requestError(kErrorNotFound, "the resource has no data");
}

void ResourceManager::writeDataForAssetResource(const AssetResource& resource, const std::string& fileURL,
                                                const AssetResourceRequestOptions& options,
                                                std::function<void(std::optional<base::Error>)> completion) {
    base::Queue::global().async([this, resource, fileURL, options, completion] {
        std::optional<base::Error> failure;
        if (auto data = dataForAssetResource(resource); !data) {
            failure = data.error();
        } else if (auto written = base::File::writeExclusively(fileURL, *data); !written) {
            // Created exclusively: a file that is there, or appears meanwhile, is never replaced.
            failure = written.error().domain == base::File::kErrorDomain && written.error().code == EEXIST
                          ? requestError(kErrorFile, "a file already exists at the destination")
                          : written.error();
        }
        if (options.progressHandler) options.progressHandler(1.0);
        if (completion) completion(failure);
    });
}

}  // namespace photos
