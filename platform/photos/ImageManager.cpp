#include "platform/photos/ImageManager.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/base/Format.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"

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

}  // namespace

base::Data detail::adjustmentPropertyList(const std::string& formatIdentifier,
                                          const std::string& formatVersion, const base::Data& bytes) {
    auto escape = [](const std::string& text) {
        std::string escaped;
        for (char c : text) {
            if (c == '&')
                escaped += "&amp;";
            else if (c == '<')
                escaped += "&lt;";
            else if (c == '>')
                escaped += "&gt;";
            else
                escaped.push_back(c);
        }
        return escaped;
    };
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
        encoded.push_back(alphabet[(chunk >> 18) & 63]);
        encoded.push_back(alphabet[(chunk >> 12) & 63]);
        encoded.push_back(i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=');
        encoded.push_back(i + 2 < bytes.size() ? alphabet[chunk & 63] : '=');
    }
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>adjustmentData</key>\n\t<data>" +
        encoded + "</data>\n\t<key>adjustmentFormatIdentifier</key>\n\t<string>" + escape(formatIdentifier) +
        "</string>\n\t<key>adjustmentFormatVersion</key>\n\t<string>" + escape(formatVersion) +
        "</string>\n</dict>\n</plist>\n";
    return base::Data(text.begin(), text.end());
}

ui::ImageOrientation imageOrientationFromExif(int exifOrientation) {
    switch (exifOrientation) {
        case 2:
            return ui::ImageOrientation::UpMirrored;
        case 3:
            return ui::ImageOrientation::Down;
        case 4:
            return ui::ImageOrientation::DownMirrored;
        case 5:
            return ui::ImageOrientation::LeftMirrored;
        case 6:
            return ui::ImageOrientation::Right;
        case 7:
            return ui::ImageOrientation::RightMirrored;
        case 8:
            return ui::ImageOrientation::Left;
        default:
            return ui::ImageOrientation::Up;
    }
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

ui::Image ImageManager::renderImage(const Asset& asset, base::Size target, ImageContentMode mode,
                                    ImageRequestVersion version, int maxSide) {
    auto library = asset.library();
    if (!library) return {};
    auto file = library->fileForVersion(asset, version);
    if (!file) return {};
    QImage pixels;
    if (asset.mediaType() == MediaType::Video) {
        pixels = frameImage(*file);
    } else {
        auto info = detail::imageFileInfo(*file);
        int side = maxSide;
        if (side == 0 && info) {
            auto size = deliveredSize(info->width, info->height, target, mode);
            side = int(std::max(size.width, size.height));
        }
        pixels = detail::decodeImageFile(*file, side);
    }
    if (pixels.isNull()) return {};
    if (maxSide == 0) {
        auto size = deliveredSize(pixels.width(), pixels.height(), target, mode);
        if (int(size.width) != pixels.width() || int(size.height) != pixels.height())
            pixels = pixels.scaled(int(size.width), int(size.height), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    return ui::Image(std::move(pixels));
}

ImageRequestID ImageManager::beginRequest() {
    ImageRequestID requestID = PhotoLibrary::nextRequestID();
    std::lock_guard lock(mutex_);
    active_.insert(requestID);
    return requestID;
}

bool ImageManager::isActive(ImageRequestID requestID) {
    std::lock_guard lock(mutex_);
    return active_.count(requestID) > 0;
}

void ImageManager::finish(ImageRequestID requestID) {
    std::lock_guard lock(mutex_);
    active_.erase(requestID);
}

void ImageManager::cancelImageRequest(ImageRequestID requestID) {
    finish(requestID);
}

ImageRequestID ImageManager::requestImageForAsset(const Asset& asset, base::Size targetSize,
                                                  ImageContentMode contentMode,
                                                  const ImageRequestOptions& options, ImageHandler handler) {
    ImageRequestID requestID = beginRequest();
    auto deliverFinal = [this, requestID, targetSize, contentMode, options, handler](const Asset& item) {
        auto info = resultInfo(requestID, false);
        ui::Image image;
        if (auto cached = cachedImage(item, targetSize, contentMode, options))
            image = *cached;
        else
            image = renderImage(item, targetSize, contentMode, options.version);
        if (image.isNull()) info[kResultErrorKey] = "the image cannot be read";
        if (options.progressHandler) {
            bool stop = false;
            options.progressHandler(1.0, std::nullopt, stop, info);
        }
        if (!isActive(requestID)) return;
        finish(requestID);
        if (handler) handler(image, info);
    };
    if (options.synchronous) {
        deliverFinal(asset);
        return requestID;
    }
    auto item = std::make_shared<const Asset>(asset);
    base::Queue::global().async(
        [this, item, requestID, targetSize, contentMode, options, handler, deliverFinal] {
            if (!isActive(requestID)) return;
            bool cached = cachedImage(*item, targetSize, contentMode, options).has_value();
            if (options.deliveryMode == ImageRequestDeliveryMode::Opportunistic && !cached) {
                auto full = deliveredSize(double(item->pixelWidth()), double(item->pixelHeight()), targetSize,
                                          contentMode);
                int finalSide = int(std::max(full.width, full.height));
                int degradedSide = std::max(32, finalSide / 4);
                if (finalSide == 0 || degradedSide < finalSide) {
                    auto degraded = renderImage(*item, targetSize, contentMode, options.version,
                                                finalSide ? degradedSide : 128);
                    if (!degraded.isNull() && isActive(requestID) && handler)
                        handler(degraded, resultInfo(requestID, true));
                }
            }
            deliverFinal(*item);
        });
    return requestID;
}

ImageRequestID ImageManager::requestImageDataForAsset(const Asset& asset, const ImageRequestOptions& options,
                                                      DataHandler handler) {
    ImageRequestID requestID = beginRequest();
    auto item = std::make_shared<const Asset>(asset);
    auto work = [this, item, requestID, options, handler] {
        auto info = resultInfo(requestID, false);
        base::Data data;
        std::string uti;
        ui::ImageOrientation orientation = ui::ImageOrientation::Up;
        auto library = item->library();
        auto file = library ? library->fileForVersion(*item, options.version) : std::nullopt;
        if (file) {
            if (auto bytes = detail::readFile(*file)) data = std::move(*bytes);
            std::string extension = fs::path(*file).extension().string();
            uti = uniformTypeIdentifierForExtension(extension.empty() ? "" : extension.substr(1));
            if (auto fileInfo = detail::imageFileInfo(*file))
                orientation = imageOrientationFromExif(fileInfo->exifOrientation);
        }
        if (data.empty()) info[kResultErrorKey] = "the image data cannot be read";
        if (!isActive(requestID)) return;
        finish(requestID);
        if (handler) handler(data, uti, orientation, info);
    };
    if (options.synchronous)
        work();
    else
        base::Queue::global().async(work);
    return requestID;
}

ImageRequestID ImageManager::requestPlayerItemForVideo(const Asset& asset, const VideoRequestOptions& options,
                                                       PlayerItemHandler handler) {
    ImageRequestID requestID = beginRequest();
    auto item = std::make_shared<const Asset>(asset);
    base::Queue::global().async([this, item, requestID, options, handler] {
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
        if (!isActive(requestID)) return;
        finish(requestID);
        if (handler) handler(player, info);
    });
    return requestID;
}

// ---- Caching ----

std::string CachingImageManager::cacheKey(const Asset& asset, base::Size size, ImageContentMode mode,
                                          const ImageRequestOptions& options) {
    double modified = asset.modificationDate() ? asset.modificationDate()->secondsSinceReferenceDate : 0;
    return base::format("%s|%.3f|%.0fx%.0f|%d|%d", asset.localIdentifier().c_str(), modified, size.width,
                        size.height, int(mode), int(options.version));
}

std::optional<ui::Image> CachingImageManager::cachedImage(const Asset& asset, base::Size size,
                                                          ImageContentMode mode,
                                                          const ImageRequestOptions& options) {
    std::lock_guard lock(cacheMutex_);
    auto found = cache_.find(cacheKey(asset, size, mode, options));
    if (found == cache_.end() || !found->second) return std::nullopt;
    return found->second;
}

void CachingImageManager::startCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size size,
                                                      ImageContentMode mode,
                                                      const ImageRequestOptions& options) {
    for (auto& asset : assets) {
        if (!asset) continue;
        auto key = cacheKey(*asset, size, mode, options);
        {
            std::lock_guard lock(cacheMutex_);
            if (cache_.count(key)) continue;
            cache_[key] = std::nullopt;
        }
        base::Queue::global(base::Queue::Priority::Low).async([this, asset, key, size, mode, options] {
            {
                std::lock_guard lock(cacheMutex_);
                if (!cache_.count(key)) return;  // stopped meanwhile
            }
            auto image = renderImage(*asset, size, mode, options.version);
            std::lock_guard lock(cacheMutex_);
            if (auto found = cache_.find(key); found != cache_.end() && !image.isNull())
                found->second = image;
        });
    }
}

void CachingImageManager::stopCachingImagesForAssets(const std::vector<AssetPtr>& assets, base::Size size,
                                                     ImageContentMode mode,
                                                     const ImageRequestOptions& options) {
    std::lock_guard lock(cacheMutex_);
    for (auto& asset : assets)
        if (asset) cache_.erase(cacheKey(*asset, size, mode, options));
}

void CachingImageManager::stopCachingImagesForAllAssets() {
    std::lock_guard lock(cacheMutex_);
    cache_.clear();
}

std::size_t CachingImageManager::cachedImageCount() {
    std::lock_guard lock(cacheMutex_);
    return std::size_t(
        std::count_if(cache_.begin(), cache_.end(), [](auto& entry) { return entry.second.has_value(); }));
}

// ---- Resources ----

ResourceManager& ResourceManager::defaultManager() {
    static ResourceManager& manager = *new ResourceManager;
    return manager;
}

base::Result<base::Data> ResourceManager::dataForAssetResource(const AssetResource& resource) {
    if (!resource.filePath().empty()) return detail::readFile(resource.filePath());
    if (resource.inlineData()) return *resource.inlineData();
    return requestError(kErrorNotFound, "the resource has no data");
}

void ResourceManager::writeDataForAssetResource(const AssetResource& resource, const std::string& fileURL,
                                                const AssetResourceRequestOptions& options,
                                                std::function<void(std::optional<base::Error>)> completion) {
    base::Queue::global().async([this, resource, fileURL, options, completion] {
        std::optional<base::Error> failure;
        std::error_code error;
        if (fs::exists(fileURL, error)) {
            failure = requestError(kErrorFile, "a file already exists at the destination");
        } else if (auto data = dataForAssetResource(resource); !data) {
            failure = data.error();
        } else if (auto written = detail::writeFileDurably(fileURL, *data); !written) {
            failure = written.error();
        }
        if (options.progressHandler) options.progressHandler(1.0);
        if (completion) completion(failure);
    });
}

}  // namespace photos
