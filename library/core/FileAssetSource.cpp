// A ZOVAsset backed by a file handed to the application: kinds by extension, pixels and properties
// through the image I/O layer, work on a background queue unless asked to be synchronous, and request
// identifiers that cancel honours.
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "engine/core/CIImageUtil.h"
#include "library/core/ZOVAssetSource.h"
#include "platform/base/File.h"
#include "platform/base/Queue.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/RequestRegistry.h"
#include "platform/ui/ImageOrientation.h"

namespace fs = std::filesystem;

namespace {

std::string percentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        if (std::isalnum(c) ||
            std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos) {
            encoded.push_back(char(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 15]);
        }
    }
    return encoded;
}

// The pending requests of every file item: an identifier given by one item object can be cancelled
// through another for the same file.
photos::RequestRegistry& fileRequests() {
    static photos::RequestRegistry& registry = *new photos::RequestRegistry;  // work may run until exit
    return registry;
}

// Runs the work of one request on the calling thread (synchronous) or on a background queue, and hands
// its result over unless the request was cancelled first.
template <typename Work, typename Deliver>
std::int32_t runRequest(bool synchronous, Work work, Deliver deliver) {
    auto& requests = fileRequests();
    std::int32_t requestID = requests.begin();
    auto run = [&requests, requestID, work = std::move(work), deliver = std::move(deliver)] {
        if (!requests.isPending(requestID)) return;
        auto result = work();
        requests.complete(requestID, [&] { deliver(result); });
    };
    if (synchronous) {
        // The caller's thread reads it: a RAW's develop goes as long as the caller's reader does.
        run();
    } else {
        base::Queue::global().async([&requests, requestID, run = std::move(run)] {
            // A picture for a screen: a RAW's develop stops once the request is cancelled, or at the exit.
            imageio::RawFilter::Reader reader([&requests, requestID] { return !requests.isPending(requestID); });
            run();
        });
    }
    return requestID;
}

// The stored size and orientation of the file's first image, without decoding pixels.
struct StoredImage {
    double width = 0, height = 0;  // upright
};
std::optional<StoredImage> storedImage(const imageio::ImageSource& source) {
    auto properties = source.propertiesAtIndex(0);
    if (!properties) return std::nullopt;
    double width = (*properties)[imageio::keys::PixelWidth].toDouble();
    double height = (*properties)[imageio::keys::PixelHeight].toDouble();
    if (width <= 0 || height <= 0) return std::nullopt;
    auto orientation = ui::imageOrientationFromExifOrUp((*properties)[imageio::keys::Orientation].toInt(1));
    if (ui::orientationSwapsAxes(orientation)) std::swap(width, height);
    return StoredImage{width, height};
}

class FileAssetSource final : public ZOVAssetSource {
public:
    explicit FileAssetSource(std::string path) : path_(std::move(path)) {}

    const std::string& path() const override { return path_; }

    std::optional<std::string> persistentIdentifier() const override {
        return "file://" + percentEncodePath(path_);
    }
    std::string description() const override { return *persistentIdentifier(); }

    std::uint64_t assetType() const override { return ZOVAsset::assetTypeForPath(path_); }
    bool isRawPhoto() const override { return ZOVAsset::isRawPath(path_); }
    base::Size dimensions() const override {
        auto source = imageio::ImageSource::createWithURL(path_);
        auto stored = source ? storedImage(**source) : std::nullopt;
        return stored ? base::Size{stored->width, stored->height} : base::Size{0, 0};
    }
    base::Size nativePixelDimensions() const override {
        if (auto filter = imageio::RawFilter::createWithURL(path_); filter && *filter) {
            base::Size size{double((*filter)->nativeWidth()), double((*filter)->nativeHeight())};
            if (size.width > 0 && size.height > 0) return size;
        }
        return dimensions();
    }
    double duration() const override {
        auto movie = media::Movie::open(path_);
        return movie ? (*movie)->duration() : 0;
    }
    std::optional<std::string> originalFilename() override { return fs::path(path_).filename().string(); }

    ui::Image thumbnail(base::Size size, bool square) const override { return fileImage(size, square); }
    // The flag has no effect on files.
    ui::Image displaySizeImage(bool) const override {
        return fileImage(zovasset::screenPixels(), false, true);
    }

    std::int32_t requestImage(std::uint64_t options, ImageCompletion completion) const override {
        auto self = std::static_pointer_cast<const FileAssetSource>(shared_from_this());
        return runRequest((options & ZOVAsset::kSynchronous) != 0,
                          [self, options] {
                              return (options & ZOVAsset::kDisplaySize)
                                         ? self->displaySizeImage(false)
                                         : self->fileImage(photos::kImageManagerMaximumSize, false);
                          },
                          [completion](const ui::Image& image) {
                              if (completion) completion(image);
                          });
    }
    std::int32_t requestThumbnail(base::Size size, bool square, ImageCompletion completion) const override {
        auto self = std::static_pointer_cast<const FileAssetSource>(shared_from_this());
        return runRequest(
            false, [self, size, square] { return self->fileImage(size, square); },
            [completion](const ui::Image& image) {
                if (completion) completion(image);
            });
    }
    void cancelImageRequest(std::int32_t requestID) const override { fileRequests().cancel(requestID); }

    // The oriented file image, neither rendered nor reduced.
    void requestFilterImage(std::uint64_t options, FilterImageCompletion completion) const override {
        std::string path = path_;
        runRequest((options & ZOVAsset::kSynchronous) != 0,
                   [path] {
                       return CIImageUtil::imageWithContentsOfURLApplyingOrientation(path);
                   },
                   [completion](const imaging::Image& image) {
                       if (completion) completion(image);
                   });
    }

    std::shared_ptr<imageio::RawFilter> rawFilter() const override {
        return isRawPhoto() ? zovasset::developingRawFilter(std::nullopt, path_) : nullptr;
    }

    std::shared_ptr<ZOVAnimatedImage> animatedImage() const override {
        if (zovasset::upperExtension(path_) != "GIF") return nullptr;
        auto data = base::File::read(path_, imageio::ImageSource::kMaxFileSize);
        return data ? ZOVAsset::animatedImageWithData(*data) : nullptr;
    }

    void getMetadata(MetadataCompletion completion) const override {
        std::string path = path_;
        base::Queue::global().async([path, completion] {
            std::optional<base::Dictionary> properties;
            if (auto source = imageio::ImageSource::createWithURL(path))
                if (auto found = (*source)->propertiesAtIndex(0); found && found->isDictionary())
                    properties = *found->dictionaryValue();
            if (completion) completion(properties);
        });
    }

    // A copy of the file; never over a file that is there (or appears meanwhile).
    void writeData(const std::optional<std::string>& destination, std::function<void(double)>,
                   ExportCompletion completion) const override {
        std::string source = path_;
        base::Queue::global().async([source, destination, completion] {
            std::optional<base::Error> failure;
            auto target = zovasset::exportTarget(destination, fs::path(source).filename().string(), failure);
            if (!target) {
                if (completion) completion(std::nullopt, failure);
                return;
            }
            base::File::WriteOptions options;
            options.exclusive = true;
            auto copied = base::File::copy(source, *target, options);
            if (completion) completion(target, copied ? std::nullopt : std::optional(copied.error()));
        });
    }

    std::int32_t requestPlayerItem(PlayerItemCompletion completion, PlayerItemProgress) const override {
        std::string path = path_;
        return runRequest(
            false,
            [path] {
                auto item = media::PlayerItem::itemWithPath(path);
                return item ? *item : std::shared_ptr<media::PlayerItem>();
            },
            [completion](const std::shared_ptr<media::PlayerItem>& item) {
                if (completion) completion(item);
            });
    }
    void cancelPlayerItemRequest(std::int32_t requestID) const override { fileRequests().cancel(requestID); }

private:
    // The upright file image, centre-cropped to a square when asked, scaled to fit `fit` (never enlarged).
    // Decoded no larger than needed; a picture `forScreen` no larger than the image I/O layer decodes
    // those at (a RAW's half-size develop).
    ui::Image fileImage(base::Size fit, bool square, bool forScreen = false) const {
        photos::ImageManager::willDecode();
        auto source = imageio::ImageSource::createWithURL(path_);
        if (!source) return {};
        auto stored = storedImage(**source);
        if (!stored) return {};
        int maxSide = 0;
        if (fit.width > 0 && fit.height > 0) {
            double side = std::min(stored->width, stored->height);
            auto shown = square ? photos::ImageManager::deliveredSize(side, side, fit,
                                                                      photos::ImageContentMode::AspectFit)
                                : photos::ImageManager::deliveredSize(stored->width, stored->height, fit,
                                                                      photos::ImageContentMode::AspectFit);
            double scale = square ? shown.width / side : shown.width / stored->width;
            maxSide = int(std::ceil(std::max(stored->width, stored->height) * scale));
        }
        if (forScreen) maxSide = (*source)->displayPictureSide(maxSide);
        // Upright, and in sRGB as every picture of a file is shown.
        base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                                 {imageio::keys::SourceCreateThumbnailWithTransform, true}};
        if (maxSide > 0) options[imageio::keys::SourceThumbnailMaxPixelSize] = maxSide;
        auto bitmap = (*source)->thumbnailAtIndex(0, base::Value(options));
        if (!bitmap || bitmap->empty()) return {};
        QImage pixels = imageio::uiImageFromBitmap(std::move(*bitmap))
                            .qimage()
                            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (square) {
            int side = std::min(pixels.width(), pixels.height());
            pixels = pixels.copy((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
        }
        auto size = photos::ImageManager::deliveredSize(pixels.width(), pixels.height(), fit,
                                                        photos::ImageContentMode::AspectFit);
        if (int(size.width) != pixels.width() || int(size.height) != pixels.height())
            pixels = pixels.scaled(int(size.width), int(size.height), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
        return ui::Image(std::move(pixels));
    }

    std::string path_;
};

}  // namespace

std::shared_ptr<ZOVAssetSource> makeFileAssetSource(std::string path) {
    return std::make_shared<FileAssetSource>(std::move(path));
}
