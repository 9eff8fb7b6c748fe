#include "library/core/ZOVAsset.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cctype>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/core/GLStatus.h"
#include "library/core/AssetHelpers.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/LibraryQueries.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRawFolderName = "RawAssetResourceData2";
constexpr const char* kExportFolderPrefix = "ZOVAssetExport-";

std::string upperExtension(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

std::string percentDecode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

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

// A file URL ("file:///a/b") or an absolute path to a path; empty for anything else.
std::string pathFromURL(const std::string& url) {
    if (url.starts_with("file://")) {
        std::string rest = url.substr(7);
        if (rest.starts_with("localhost/")) rest = rest.substr(9);
        return rest.starts_with("/") ? percentDecode(rest) : std::string();
    }
    return url.starts_with("/") ? url : std::string();
}

template <typename F>
auto onRecordContext(const std::shared_ptr<AssetMO>& record, F read) -> decltype(read()) {
    decltype(read()) result{};
    auto context = record ? record->managedObjectContext() : nullptr;
    if (context)
        context->performBlockAndWait([&] { result = read(); });
    else if (record)
        result = read();
    return result;
}

std::once_flag gInitialized;

base::Size screenPixels() {
    auto& screen = ui::Screen::main();
    auto size = screen.bounds().size;
    return {size.width * screen.scale(), size.height * screen.scale()};
}

ui::Image scaledToFit(const QImage& pixels, base::Size fit) {
    if (pixels.isNull()) return {};
    auto size = photos::ImageManager::deliveredSize(pixels.width(), pixels.height(), fit,
                                                    photos::ImageContentMode::AspectFit);
    if (int(size.width) == pixels.width() && int(size.height) == pixels.height()) return ui::Image(pixels);
    return ui::Image(
        pixels.scaled(int(size.width), int(size.height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Editing-image limits: the GPU cap with downsampling, the software limit without.
constexpr int kEditingGPUSideLimit = 4096;
constexpr int kEditingSideLimit = 16384;

std::optional<base::Data> readFile(const std::string& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error || size > imageio::ImageSource::kMaxFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    base::Data data(size);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) return std::nullopt;
    return data;
}

// Image data of a library item, delivered synchronously; empty when the request failed.
struct ItemData {
    base::Data data;
    std::string type;
    ui::ImageOrientation orientation = ui::ImageOrientation::Up;
};
ItemData requestItemData(const photos::Asset& asset, photos::ImageRequestVersion version, bool network) {
    photos::ImageRequestOptions options;
    options.version = version;
    options.synchronous = true;
    options.networkAccessAllowed = network;
    ItemData result;
    photos::ImageManager::defaultManager().requestImageDataForAsset(
        asset, options,
        [&](const base::Data& data, const std::string& type, ui::ImageOrientation orientation,
            const base::Dictionary&) {
            result = {data, type, orientation};
        });
    return result;
}

// A RAW filter that develops: created from the data (else the file) and with pixels to give.
std::shared_ptr<imageio::RawFilter> developingRawFilter(const std::optional<base::Data>& data,
                                                        const std::optional<std::string>& path,
                                                        imaging::Image* output = nullptr) {
    if (!data && !path) return nullptr;
    auto filter = data ? imageio::RawFilter::createWithData(*data) : imageio::RawFilter::createWithURL(*path);
    if (!filter || !*filter) return nullptr;
    imaging::Image image = imageio::rawFilterOutputImage(**filter);
    if (image.isNull()) return nullptr;
    if (output) *output = image;
    return *filter;
}

imaging::Image imageFromBitmap(const imageio::Bitmap& bitmap) {
    if (bitmap.empty()) return {};
    QImage pixels(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width * 4,
                  QImage::Format_RGBA8888);
    return imaging::Image::fromBitmap(imaging::bitmapFromQImage(pixels));
}

// The stored pixels of encoded data (orientation not applied): the image I/O layer, else Qt.
imageio::Bitmap decodeStoredPixels(const base::Data& data) {
    if (auto source = imageio::ImageSource::createWithData(data))
        if (auto bitmap = (*source)->imageAtIndex(0)) return std::move(*bitmap);
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() ||
        !imageio::checkDimensions(std::uint64_t(image.width()), std::uint64_t(image.height())))
        return {};
    return imageio::bitmapFromUIImage(ui::Image(std::move(image)));
}

}  // namespace

double ZOVAnimatedImage::duration() const {
    double total = 0;
    for (double delay : delays) total += delay;
    return total;
}

// ---- Construction ----

void ZOVAsset::initializeClass() {
    std::call_once(gInitialized, [] {
        std::error_code error;
        auto temporary = fs::path(base::Paths::privateTemporaryFolder());
        fs::remove_all(temporary / kRawFolderName, error);
        // Export folders of an earlier run that were never handed back.
        for (auto it = fs::directory_iterator(temporary, error); !error && it != fs::end(it);
             it.increment(error))
            if (it->path().filename().string().starts_with(kExportFolderPrefix))
                fs::remove_all(it->path(), error);
    });
}

ZOVAsset::ZOVAsset(photos::AssetPtr asset) : phAsset_(std::move(asset)) {
    initializeClass();
}
ZOVAsset::ZOVAsset(std::shared_ptr<AssetMO> record) : assetMO_(std::move(record)) {
    initializeClass();
}
ZOVAsset::ZOVAsset(std::string path) : path_(std::move(path)) {
    initializeClass();
}

std::shared_ptr<ZOVAsset> ZOVAsset::assetWithPHAsset(photos::AssetPtr asset) {
    return asset ? std::make_shared<ZOVAsset>(std::move(asset)) : nullptr;
}
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithAssetMO(std::shared_ptr<AssetMO> record) {
    return record ? std::make_shared<ZOVAsset>(std::move(record)) : nullptr;
}
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithURL(const std::string& url) {
    std::string path = pathFromURL(url);
    return path.empty() ? nullptr : std::make_shared<ZOVAsset>(std::move(path));
}
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithPersistentIdentifier(const std::string& identifier) {
    if (auto asset = PHAssetPixquaPro::assetForLocalIdentifier(identifier)) return assetWithPHAsset(asset);
    if (identifier.starts_with("file://")) return assetWithURL(identifier);
    return nullptr;
}

std::string ZOVAsset::rawAssetResourceDataDirectoryPath() {
    initializeClass();
    auto folder = (fs::path(base::Paths::privateTemporaryFolder()) / kRawFolderName).string();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        base::logf("%s", error.message().c_str());
        return {};
    }
    return folder;
}

std::shared_ptr<AssetMO> ZOVAsset::assetMO() {
    if (!assetMO_ && phAsset_) assetMO_ = AssetMap::shared().assetMOForAsset(*phAsset_);
    return assetMO_;
}

// ---- Identity ----

std::optional<std::string> ZOVAsset::persistentIdentifier() const {
    if (phAsset_) return phAsset_->localIdentifier();
    if (assetMO_)
        return onRecordContext(assetMO_,
                               [&] { return std::optional<std::string>(assetMO_->persistentID()); });
    if (!path_.empty()) return "file://" + percentEncodePath(path_);
    return std::nullopt;
}

bool ZOVAsset::isEqual(const ZOVAsset& other) const {
    auto mine = persistentIdentifier();
    return mine && mine == other.persistentIdentifier();
}

std::size_t ZOVAsset::hash() const {
    return std::hash<std::string>()(persistentIdentifier().value_or(""));
}

std::string ZOVAsset::description() const {
    if (phAsset_) return "<PHAsset " + phAsset_->localIdentifier() + ">";
    if (assetMO_) return "<AssetMO " + persistentIdentifier().value_or("") + ">";
    if (!path_.empty()) return *persistentIdentifier();
    return "<ZOVAsset>";
}

// ---- Kinds and properties ----

bool ZOVAsset::isRawPath(const std::string& path) {
    return PHAssetResourcePixquaPro::isRawExtension(upperExtension(path));
}

std::uint64_t ZOVAsset::assetTypeForPath(const std::string& path) {
    auto extension = upperExtension(path);
    if (extension == "MOV" || extension == "MP4") return kAssetTypeVideo;
    static const char* stills[] = {"JPEG", "JPG",  "TIFF", "TIF", "PNG", "GIF",
                                   "BMP",  "BMPF", "ICO",  "CUR", "XBM", "HEIC"};
    for (auto still : stills)
        if (extension == still) return kAssetTypeImage;
    return isRawPath(path) ? kAssetTypeImage : kAssetTypeUnknown;
}

std::uint64_t ZOVAsset::assetType() const {
    if (phAsset_) {
        if (phAsset_->mediaType() == photos::MediaType::Image) return kAssetTypeImage;
        if (phAsset_->mediaType() == photos::MediaType::Video) return kAssetTypeVideo;
        return kAssetTypeUnknown;
    }
    if (assetMO_) return kAssetTypeUnknown;
    return path_.empty() ? kAssetTypeUnknown : assetTypeForPath(path_);
}

std::uint64_t ZOVAsset::mediaSubtypes() const {
    return phAsset_ ? phAsset_->mediaSubtypes() : 0;
}
bool ZOVAsset::isVideoLooping() const {
    return phAsset_ && phAsset_->playbackStyle() == photos::PlaybackStyle::VideoLooping;
}

bool ZOVAsset::isRawPhoto() const {
    if (phAsset_) return PHAssetPixquaPro::isRawPhoto(*phAsset_);
    if (assetMO_) return false;
    return !path_.empty() && isRawPath(path_);
}

std::optional<base::Date> ZOVAsset::creationDate() const {
    return phAsset_ ? phAsset_->creationDate() : std::nullopt;
}
std::optional<base::Date> ZOVAsset::modificationDate() const {
    return phAsset_ ? phAsset_->modificationDate() : std::nullopt;
}
std::optional<photos::Location> ZOVAsset::location() const {
    return phAsset_ ? phAsset_->location() : std::nullopt;
}

base::Size ZOVAsset::dimensions() const {
    if (phAsset_) return {double(phAsset_->pixelWidth()), double(phAsset_->pixelHeight())};
    if (assetMO_ || path_.empty()) return {0, 0};
    auto info = photos::detail::imageFileInfo(path_);
    return info ? base::Size{double(info->width), double(info->height)} : base::Size{0, 0};
}

base::Size ZOVAsset::nativePixelDimensions() const {
    if (phAsset_) {
        auto item = requestItemData(*phAsset_, photos::ImageRequestVersion::Current, false);
        if (!item.data.empty())
            if (auto filter = imageio::RawFilter::createWithData(item.data); filter && *filter) {
                base::Size size{double((*filter)->nativeWidth()), double((*filter)->nativeHeight())};
                if (size.width > 0 && size.height > 0) return size;
            }
        return dimensions();
    }
    if (assetMO_ || path_.empty()) return {0, 0};
    if (auto filter = imageio::RawFilter::createWithURL(path_); filter && *filter) {
        base::Size size{double((*filter)->nativeWidth()), double((*filter)->nativeHeight())};
        if (size.width > 0 && size.height > 0) return size;
    }
    return dimensions();
}

double ZOVAsset::duration() const {
    if (phAsset_) return phAsset_->duration();
    if (assetMO_ || path_.empty()) return 0;
    auto movie = media::Movie::open(path_);
    return movie ? (*movie)->duration() : 0;
}

std::optional<std::string> ZOVAsset::originalFilename() {
    if (phAsset_) return PHAssetPixquaPro::originalFilename(*phAsset_);
    if (assetMO_) return onRecordContext(assetMO_, [&] { return assetMO_->originalFilename(); });
    if (!path_.empty()) return fs::path(path_).filename().string();
    return std::nullopt;
}

std::optional<std::string> ZOVAsset::bracketingInfoLabelText() {
    if (phAsset_ && (phAsset_->mediaSubtypes() & photos::kMediaSubtypePhotoHDR)) return "HDR";
    if (phAsset_ || assetMO_) {
        auto record = assetMO();
        return onRecordContext(record, [&] { return record->bracketLabel(); });
    }
    return std::nullopt;
}

bool ZOVAsset::isEditable() const {
    if (phAsset_) return phAsset_->canPerformEditOperation(photos::AssetEditOperation::Content);
    return assetMO_ != nullptr;
}

bool ZOVAsset::canDelete() const {
    return phAsset_ && phAsset_->canPerformEditOperation(photos::AssetEditOperation::Delete);
}

bool ZOVAsset::edited() const {
    if (!phAsset_) return false;
    for (auto& resource : photos::AssetResource::assetResourcesForAsset(*phAsset_))
        if (resource.type() == photos::ResourceType::AdjustmentData) return true;
    return false;
}

// ---- Images ----

int ZOVAsset::exifOrientationForImageOrientation(int orientation) {
    static const int table[] = {1, 3, 8, 6, 2, 4, 5, 7};
    return orientation >= 0 && orientation <= 7 ? table[orientation] : 0;
}

ui::Image ZOVAsset::fileImage(base::Size fit, bool square) const {
    QImage pixels = photos::detail::decodeImageFile(path_);
    if (pixels.isNull()) return {};
    if (square) {
        int side = std::min(pixels.width(), pixels.height());
        pixels = pixels.copy((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side);
    }
    return scaledToFit(pixels, fit);
}

ui::Image ZOVAsset::thumbnailAtSize(base::Size size, bool square) const {
    if (phAsset_) {
        photos::ImageRequestOptions options;
        options.deliveryMode = photos::ImageRequestDeliveryMode::HighQualityFormat;
        options.resizeMode = photos::ImageRequestResizeMode::Exact;
        options.synchronous = true;
        ui::Image result;
        photos::ImageManager::defaultManager().requestImageForAsset(
            *phAsset_, size,
            square ? photos::ImageContentMode::AspectFill : photos::ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { result = image; });
        return result;
    }
    if (assetMO_ || path_.empty()) return {};
    return fileImage(size, square);
}

ui::Image ZOVAsset::displaySizeUIImageUnadjusted(bool unadjusted) const {
    base::Size target = screenPixels();
    if (phAsset_) {
        photos::ImageRequestOptions options;
        options.deliveryMode = photos::ImageRequestDeliveryMode::FastFormat;
        options.resizeMode = photos::ImageRequestResizeMode::Exact;
        options.version =
            unadjusted ? photos::ImageRequestVersion::Unadjusted : photos::ImageRequestVersion::Current;
        options.synchronous = true;
        ui::Image result;
        photos::ImageManager::defaultManager().requestImageForAsset(
            *phAsset_, target, photos::ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { result = image; });
        return result;
    }
    if (assetMO_ || path_.empty()) return {};
    return fileImage(target, false);
}

std::int32_t ZOVAsset::getUIImageWithOptions(std::uint64_t options,
                                             std::function<void(const ui::Image&)> completion) const {
    if (phAsset_) {
        photos::ImageRequestOptions request;
        request.deliveryMode = photos::ImageRequestDeliveryMode::HighQualityFormat;
        request.resizeMode = photos::ImageRequestResizeMode::Exact;
        request.version = (options & kUnadjusted) ? photos::ImageRequestVersion::Unadjusted
                                                  : photos::ImageRequestVersion::Current;
        request.synchronous =
            (options & kSynchronous) || phAsset_->representsBurst() || !phAsset_->burstIdentifier().empty();
        request.networkAccessAllowed = true;
        base::Size target = photos::kImageManagerMaximumSize;
        if (options & kDisplaySize) {
            auto& screen = ui::Screen::main();
            double side = std::max(screen.bounds().size.width, screen.bounds().size.height) * screen.scale();
            target = {side, side};
        }
        return photos::ImageManager::defaultManager().requestImageForAsset(
            *phAsset_, target, photos::ImageContentMode::AspectFit, request,
            [completion](const ui::Image& image, const base::Dictionary&) {
                if (completion) completion(image);
            });
    }
    if (assetMO_ || path_.empty()) return 0;
    auto self = shared_from_this();
    auto work = [self, options, completion] {
        ui::Image image = (options & kDisplaySize) ? self->displaySizeUIImage()
                                                   : self->fileImage(photos::kImageManagerMaximumSize, false);
        if (completion) completion(image);
    };
    if (options & kSynchronous)
        work();
    else
        base::Queue::global().async(work);
    return 1;
}

void ZOVAsset::cancelGetUIImageRequest(std::int32_t requestID) const {
    if (phAsset_ && requestID != 0) photos::ImageManager::defaultManager().cancelImageRequest(requestID);
}

imaging::Image ZOVAsset::orientedFileImage() const {
    QImage pixels = photos::detail::decodeImageFile(path_);
    if (pixels.isNull()) return {};
    return imaging::Image::fromBitmap(imaging::bitmapFromQImage(pixels));
}

void ZOVAsset::getCIImageWithOptions(std::uint64_t options,
                                     std::function<void(const imaging::Image&)> completion) const {
    if (phAsset_) {
        // Always the unadjusted version, reduced to what the GPU takes.
        photos::ImageRequestOptions request;
        request.version = photos::ImageRequestVersion::Unadjusted;
        request.synchronous = (options & kSynchronous) != 0;
        request.networkAccessAllowed = true;
        photos::ImageManager::defaultManager().requestImageDataForAsset(
            *phAsset_, request,
            [completion](const base::Data& data, const std::string&, ui::ImageOrientation orientation,
                         const base::Dictionary& info) {
                if (auto degraded = info.find(photos::kResultIsDegradedKey);
                    degraded != info.end() && degraded->second.toBool(false))
                    return;
                imaging::Image image;
                if (!data.empty())
                    image = imageForEditingWithImageData(data, std::nullopt,
                                                         exifOrientationForImageOrientation(int(orientation)),
                                                         true, nullptr, nullptr, nullptr);
                if (completion) completion(image);
            });
        return;
    }
    if (assetMO_ || path_.empty()) {
        if (completion) completion({});
        return;
    }
    auto self = shared_from_this();
    auto work = [self, completion] {
        imaging::Image image = self->orientedFileImage();
        if (completion) completion(image);
    };
    if (options & kSynchronous)
        work();
    else
        base::Queue::global().async(work);
}

std::shared_ptr<imageio::RawFilter> ZOVAsset::rawFilter() const {
    if (!isRawPhoto()) return nullptr;
    if (phAsset_) {
        auto item = requestItemData(*phAsset_, photos::ImageRequestVersion::Original, true);
        return item.data.empty() ? nullptr : developingRawFilter(item.data, std::nullopt);
    }
    if (assetMO_ || path_.empty()) return nullptr;
    return developingRawFilter(std::nullopt, path_);
}

imaging::Image ZOVAsset::imageForEditingWithImageData(const std::optional<base::Data>& data,
                                                      const std::optional<std::string>& path,
                                                      int exifOrientation, bool downsampleForGPU,
                                                      bool* wasDownsampled, base::Size* fullResolution,
                                                      std::shared_ptr<imageio::RawFilter>* rawFilterOut) {
    if (wasDownsampled) *wasDownsampled = false;
    if (rawFilterOut) {
        imaging::Image developed;
        *rawFilterOut = developingRawFilter(data, path, &developed);
        if (*rawFilterOut) {
            // RAW images are edited at full size.
            if (fullResolution) *fullResolution = developed.extent().size;
            return developed;
        }
    }

    std::optional<base::Data> encoded = data;
    if (!encoded && path) encoded = readFile(*path);
    if (!encoded || encoded->empty()) return {};
    imageio::Bitmap pixels = decodeStoredPixels(*encoded);
    if (pixels.empty()) return {};
    if (exifOrientation >= 2 && exifOrientation <= 8)
        pixels = imageio::applyOrientation(pixels, exifOrientation);
    imaging::Image image = imageFromBitmap(pixels);
    if (image.isNull()) return {};
    base::Size size = image.extent().size;
    if (fullResolution) *fullResolution = size;

    int maxWidth = kEditingSideLimit, maxHeight = kEditingSideLimit;
    if (downsampleForGPU) {
        int textureLimit = maxGLTextureSize();
        int side = textureLimit > 0 ? std::min(kEditingGPUSideLimit, textureLimit) : kEditingGPUSideLimit;
        maxWidth = maxHeight = side;
    }
    if (size.width <= maxWidth && size.height <= maxHeight) return image;
    if (wasDownsampled) *wasDownsampled = true;
    if (size.width <= kEditingSideLimit && size.height <= kEditingSideLimit) {
        double scale = std::min(maxWidth / size.width, maxHeight / size.height);
        return image.transformed(base::AffineTransform::scale(scale, scale));
    }
    // Too large to scale as one image: the image source's reduced decode.
    auto source =
        path ? imageio::ImageSource::createWithURL(*path) : imageio::ImageSource::createWithData(*encoded);
    if (!source) return {};
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageIfAbsent, true},
                             {imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, std::min(maxWidth, maxHeight)}};
    auto thumbnail = (*source)->thumbnailAtIndex(0, base::Value(options));
    return thumbnail ? imageFromBitmap(*thumbnail) : imaging::Image();
}

std::shared_ptr<ZOVAnimatedImage> ZOVAsset::animatedImageWithData(const base::Data& data) {
    if (imageio::typeOfData(data.data(), data.size()) != imageio::types::GIF) return nullptr;
    // One pass over the file for all frames (the image source decodes the whole animation per frame).
    auto decoded = imageio::codec::gifDecode(data.data(), data.size(), true);
    if (!decoded || decoded->frames.empty()) return nullptr;
    auto animation = std::make_shared<ZOVAnimatedImage>();
    animation->loopCount = decoded->loopCount;
    for (const auto& frame : decoded->frames) {
        animation->frames.push_back(imageio::uiImageFromBitmap(frame.bitmap));
        // Very short delays play at a tenth of a second, as browsers do.
        animation->delays.push_back(frame.delayTime < 0.011 ? 0.1 : frame.delayTime);
    }
    return animation;
}

std::shared_ptr<ZOVAnimatedImage> ZOVAsset::animatedImage() const {
    if (phAsset_) {
        if (phAsset_->playbackStyle() != photos::PlaybackStyle::ImageAnimated) return nullptr;
        auto item = requestItemData(*phAsset_, photos::ImageRequestVersion::Current, false);
        return item.data.empty() ? nullptr : animatedImageWithData(item.data);
    }
    if (assetMO_ || path_.empty() || upperExtension(path_) != "GIF") return nullptr;
    auto data = readFile(path_);
    return data ? animatedImageWithData(*data) : nullptr;
}

// ---- Metadata, data and video ----

void ZOVAsset::getMetadata(std::function<void(std::optional<base::Dictionary>)> completion) const {
    auto propertiesOf = [](const base::Data& data) -> std::optional<base::Dictionary> {
        if (data.empty()) return std::nullopt;
        auto source = imageio::ImageSource::createWithData(data);
        if (!source) return std::nullopt;
        auto properties = (*source)->propertiesAtIndex(0);
        if (!properties || !properties->isDictionary()) return std::nullopt;
        return *properties->dictionaryValue();
    };
    if (phAsset_) {
        photos::ImageRequestOptions options;
        options.version =
            edited() ? photos::ImageRequestVersion::Current : photos::ImageRequestVersion::Original;
        photos::ImageManager::defaultManager().requestImageDataForAsset(
            *phAsset_, options,
            [completion, propertiesOf](const base::Data& data, const std::string&, ui::ImageOrientation,
                                       const base::Dictionary&) {
                if (completion) completion(propertiesOf(data));
            });
        return;
    }
    if (assetMO_ || path_.empty()) {
        if (completion) completion(std::nullopt);
        return;
    }
    std::string path = path_;
    base::Queue::global().async([path, completion, propertiesOf] {
        std::optional<base::Dictionary> properties;
        if (auto source = imageio::ImageSource::createWithURL(path))
            properties = propertiesOf((*source)->data());
        if (completion) completion(properties);
    });
}

namespace {
// A new folder for one exported file; empty when it cannot be made (the error is set).
std::string newExportFolder(std::optional<base::Error>& failure) {
    auto folder =
        fs::path(base::Paths::privateTemporaryFolder()) / (kExportFolderPrefix + photos::newUUIDString());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        failure = base::Error{"NSCocoaErrorDomain", error.value(), error.message()};
        return {};
    }
    return folder.string();
}
}  // namespace

void ZOVAsset::finishedWithExportedFile(const std::string& path) {
    auto folder = fs::path(path).parent_path();
    if (!folder.filename().string().starts_with(kExportFolderPrefix)) return;
    if (folder.parent_path() != fs::path(base::Paths::privateTemporaryFolder())) return;
    std::error_code error;
    fs::remove_all(folder, error);
}

void ZOVAsset::writeAssetDataToFile(
    const std::optional<std::string>& destination, std::function<void(double)> progressHandler,
    std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion) const {
    if (phAsset_) {
        std::optional<photos::AssetResource> chosen;
        for (auto& resource : photos::AssetResource::assetResourcesForAsset(*phAsset_)) {
            if (resource.type() == photos::ResourceType::FullSizePhoto ||
                resource.type() == photos::ResourceType::FullSizeVideo) {
                chosen = resource;
                break;
            }
            if (resource.type() == photos::ResourceType::Photo ||
                resource.type() == photos::ResourceType::Video)
                chosen = resource;
        }
        if (!chosen) {
            if (completion) completion(std::nullopt, std::nullopt);
            return;
        }
        std::string target;
        if (destination) {
            target = *destination;
        } else {
            std::optional<base::Error> failure;
            auto folder = newExportFolder(failure);
            auto name = base::Paths::safeFileName(chosen->originalFilename()).value_or("Export");
            target =
                (fs::path(folder.empty() ? base::Paths::privateTemporaryFolder() : folder) / name).string();
            if (folder.empty()) {
                if (completion) completion(target, failure);
                return;
            }
        }
        photos::AssetResourceRequestOptions options;
        options.networkAccessAllowed = true;
        options.progressHandler = progressHandler;
        photos::ResourceManager::defaultManager().writeDataForAssetResource(
            *chosen, target, options, [target, completion](std::optional<base::Error> error) {
                if (completion) completion(target, error);
            });
        return;
    }
    if (assetMO_ || path_.empty()) {
        if (completion) completion(std::nullopt, std::nullopt);
        return;
    }
    std::string source = path_;
    base::Queue::global().async([source, destination, completion] {
        std::string target;
        if (destination) {
            target = *destination;
        } else {
            std::optional<base::Error> failure;
            auto folder = newExportFolder(failure);
            if (folder.empty()) {
                if (completion) completion(std::nullopt, failure);
                return;
            }
            target = (fs::path(folder) / fs::path(source).filename()).string();
        }
        std::error_code error;
        fs::copy_file(source, target, fs::copy_options::none, error);
        std::optional<base::Error> failure;
        if (error) failure = base::Error{"NSCocoaErrorDomain", error.value(), error.message()};
        if (completion) completion(target, failure);
    });
}

std::int32_t ZOVAsset::requestPlayerItemWithResultHandler(
    std::function<void(std::shared_ptr<media::PlayerItem>)> completion,
    std::function<void(double, const std::optional<base::Error>&, bool&)> progressHandler) const {
    if (phAsset_) {
        photos::VideoRequestOptions options;
        options.networkAccessAllowed = true;
        options.progressHandler = [progressHandler](double progress, const std::optional<base::Error>& error,
                                                    bool& stop, const base::Dictionary&) {
            if (progressHandler) progressHandler(progress, error, stop);
        };
        return photos::ImageManager::defaultManager().requestPlayerItemForVideo(
            *phAsset_, options,
            [completion](std::shared_ptr<media::PlayerItem> item, const base::Dictionary&) {
                if (completion) completion(item);
            });
    }
    if (assetMO_ || path_.empty()) return 0;
    std::string path = path_;
    base::Queue::global().async([path, completion] {
        auto item = media::PlayerItem::itemWithPath(path);
        if (completion) completion(item ? *item : nullptr);
    });
    return 1;
}

void ZOVAsset::cancelRequestPlayerItem(std::int32_t requestID) const {
    if (phAsset_ && requestID != 0) photos::ImageManager::defaultManager().cancelImageRequest(requestID);
}

void ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(
    const std::string& url,
    std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion) {
    std::string path = pathFromURL(url);
    std::error_code error;
    auto size = path.empty() ? 0 : fs::file_size(path, error);
    base::Data data;
    if (!path.empty() && !error) {
        data.resize(size);
        FILE* file = std::fopen(path.c_str(), "rb");
        bool read = file && std::fread(data.data(), 1, data.size(), file) == data.size();
        if (file) std::fclose(file);
        if (!read) data.clear();
    }
    if (data.empty()) {
        if (completion)
            completion(std::nullopt, base::Error{"NSCocoaErrorDomain", 260, "The file could not be read"});
        return;
    }
    auto extension = fs::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    PHPhotoLibraryExtensions::createAssetWithImageData(
        data, extension, [completion](std::optional<base::Error> failure, photos::AssetPtr asset) {
            if (completion)
                completion(asset ? std::optional<std::string>(asset->localIdentifier()) : std::nullopt,
                           failure);
        });
}
