/*
 * Presents a photo or video through one interface, whether it comes from the photo library, a
 * catalog record or a file on disk. Each constructor builds a matching source object, and the
 * instance methods largely forward to it, so behaviour that depends on the origin lives in the
 * source. The static functions do work that needs no instance: classifying paths, preparing images
 * for editing, decoding animations and importing files. Construction also triggers a clean-up of
 * the private temporary folder, which runs once per process and must come before anything new is
 * put there.
 */
#include "library/core/ZOVAsset.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "engine/core/GLStatus.h"
#include "library/core/AssetHelpers.h"
#include "library/core/AssetMO.h"
#include "library/core/LibraryQueries.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/Formatters.h"
#include "library/core/ZOVAssetSource.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/ImageOrientation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRawFolderName = "RawAssetResourceData2";

// Replaces each "%" followed by two hex digits with the byte they stand for, so "a%20b" becomes "a
// b". A "%" without two hex digits after it is kept as it is, so "100%" passes through unchanged.
// Multi-byte characters come out right because their bytes are appended one by one.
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

// A file URL ("file:///a/b") or an absolute path to a path; empty for anything else.
std::string pathFromURL(const std::string& url) {
    if (url.starts_with("file://")) {
        std::string rest = url.substr(7);
        if (rest.starts_with("localhost/")) rest = rest.substr(9);
        return rest.starts_with("/") ? percentDecode(rest) : std::string();
    }
    // A plain path is not percent-decoded, because a "%" in it is part of the file's real name.
    return url.starts_with("/") ? url : std::string();
}

// Process-wide, so the clean-up runs once however many assets are created and from whichever
// threads.
std::once_flag gInitialized;

// Editing-image limits: the GPU cap with downsampling, the software limit without.
constexpr int kEditingGPUSideLimit = 4096;
constexpr int kEditingSideLimit = 16384;

}  // namespace

// The length of one pass in seconds, without regard to the loop count; zero when there are no
// frames.
double ZOVAnimatedImage::duration() const {
    double total = 0;
    for (double delay : delays) total += delay;
    return total;
}

// ---- Construction ----

void ZOVAsset::initializeClass() {
    // Returning early because there is no folder still counts as the one run, so the clean-up is
    // not tried again later. Threads arriving during the run wait until it has finished.
    std::call_once(gInitialized, [] {
        std::error_code error;
        auto folder = base::Paths::makePrivateTemporaryFolder();
        if (!folder) return;  // nothing of ours to clean, and never a folder of someone else's
        auto temporary = fs::path(*folder);
        fs::remove_all(temporary / kRawFolderName, error);
        // Export folders of an earlier run that were never handed back.
        for (auto it = fs::directory_iterator(temporary, error); !error && it != fs::end(it);
             it.increment(error))
            if (it->path().filename().string().starts_with(zovasset::kExportFolderPrefix))
                fs::remove_all(it->path(), error);
    });
}

// The constructors do not check their argument; the factory functions below do so for null
// pointers and empty paths, and return null in place of an asset.
ZOVAsset::ZOVAsset(photos::AssetPtr asset) : source_(makeLibraryAssetSource(std::move(asset))) {
    initializeClass();
}
ZOVAsset::ZOVAsset(std::shared_ptr<AssetMO> record) : source_(makeCatalogAssetSource(std::move(record))) {
    initializeClass();
}
ZOVAsset::ZOVAsset(std::string path) : source_(makeFileAssetSource(std::move(path))) {
    initializeClass();
}

std::shared_ptr<ZOVAsset> ZOVAsset::assetWithPHAsset(photos::AssetPtr asset) {
    return asset ? std::make_shared<ZOVAsset>(std::move(asset)) : nullptr;
}
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithAssetMO(std::shared_ptr<AssetMO> record) {
    return record ? std::make_shared<ZOVAsset>(std::move(record)) : nullptr;
}
// Accepts a file URL or an absolute path; anything else gives null. Whether the file exists is not
// checked here.
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithURL(const std::string& url) {
    std::string path = pathFromURL(url);
    return path.empty() ? nullptr : std::make_shared<ZOVAsset>(std::move(path));
}
// The library is asked first, and only an identifier it does not know is tried as a file URL. A
// bare path such as "/a/b.jpg" gives null here, although assetWithURL would take it.
std::shared_ptr<ZOVAsset> ZOVAsset::assetWithPersistentIdentifier(const std::string& identifier) {
    if (auto asset = PHAssetPixquaPro::assetForLocalIdentifier(identifier)) return assetWithPHAsset(asset);
    if (identifier.starts_with("file://")) return assetWithURL(identifier);
    return nullptr;
}

std::string ZOVAsset::rawAssetResourceDataDirectoryPath() {
    // The clean-up removes this very folder, so it has to run before the folder is created.
    // Otherwise the first asset constructed later would delete files already stored in it.
    initializeClass();
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) {
        base::logf("%s", temporary.error().localizedDescription.c_str());
        return {};
    }
    auto folder = (fs::path(*temporary) / kRawFolderName).string();
    // Callers must check for an empty result, which stands for either failure, since no error is
    // returned beside the log line.
    if (!base::Paths::createFolder(folder)) {
        base::logf("Cannot create the folder %s", folder.c_str());
        return {};
    }
    return folder;
}

const photos::AssetPtr& ZOVAsset::phAsset() const {
    return source_->phAsset();
}
std::shared_ptr<AssetMO> ZOVAsset::assetMO() {
    return source_->assetMO();
}
const std::string& ZOVAsset::url() const {
    return source_->path();
}

// ---- Identity ----

std::optional<std::string> ZOVAsset::persistentIdentifier() const {
    return source_->persistentIdentifier();
}

// Two assets are equal when both have the same persistent identifier. One without an identifier
// equals nothing, not even itself.
bool ZOVAsset::isEqual(const ZOVAsset& other) const {
    auto mine = persistentIdentifier();
    return mine && mine == other.persistentIdentifier();
}

// Hashes the same identifier that isEqual compares, so equal assets have equal hashes. Assets
// without an identifier share the hash of the empty string yet remain unequal.
std::size_t ZOVAsset::hash() const {
    return std::hash<std::string>()(persistentIdentifier().value_or(""));
}

std::string ZOVAsset::description() const {
    return source_->description();
}

// ---- Kinds and properties ----

bool ZOVAsset::isRawPath(const std::string& path) {
    return PHAssetResourcePixquaPro::isRawExtension(zovasset::upperExtension(path));
}

// Decides by extension alone: video first, then the listed still formats, then RAW. The
// comparisons are against uppercase names, so a new entry must be uppercase too.
std::uint64_t ZOVAsset::assetTypeForPath(const std::string& path) {
    auto extension = zovasset::upperExtension(path);
    if (extension == "MOV" || extension == "MP4") return kAssetTypeVideo;
    static const char* stills[] = {"JPEG", "JPG",  "TIFF", "TIF", "PNG", "GIF",
                                   "BMP",  "BMPF", "ICO",  "CUR", "XBM", "HEIC", "AVIF"};
    for (auto still : stills)
        if (extension == still) return kAssetTypeImage;
    return isRawPath(path) ? kAssetTypeImage : kAssetTypeUnknown;
}

std::uint64_t ZOVAsset::assetType() const {
    return source_->assetType();
}
std::uint64_t ZOVAsset::mediaSubtypes() const {
    return source_->mediaSubtypes();
}
bool ZOVAsset::isVideoLooping() const {
    return source_->isVideoLooping();
}
bool ZOVAsset::isRawPhoto() const {
    return source_->isRawPhoto();
}
std::optional<base::Date> ZOVAsset::creationDate() const {
    return source_->creationDate();
}

// Empty when the source knows no offset, which keeps an unknown zone distinct from an offset of
// zero.
std::string ZOVAsset::creationTimeZone() const {
    auto offset = source_->creationTimeZoneOffset();
    return offset ? base::timeZoneForOffset(*offset) : std::string();
}
std::optional<base::Date> ZOVAsset::modificationDate() const {
    return source_->modificationDate();
}
std::optional<photos::Location> ZOVAsset::location() const {
    return source_->location();
}
base::Size ZOVAsset::dimensions() const {
    return source_->dimensions();
}
base::Size ZOVAsset::nativePixelDimensions() const {
    return source_->nativePixelDimensions();
}
double ZOVAsset::duration() const {
    return source_->duration();
}
std::optional<std::string> ZOVAsset::originalFilename() {
    return source_->originalFilename();
}
std::optional<std::string> ZOVAsset::bracketingInfoLabelText() {
    return source_->bracketingInfoLabelText();
}
bool ZOVAsset::isEditable() const {
    return source_->isEditable();
}
bool ZOVAsset::canDelete() const {
    return source_->canDelete();
}
bool ZOVAsset::edited() const {
    return source_->edited();
}

// ---- Images ----

int ZOVAsset::exifOrientationForImageOrientation(int orientation) {
    // A raw value that matches no orientation gives 0, which lies outside the EXIF range of 1 to
    // 8, so callers can tell it from a real orientation.
    auto known = ui::imageOrientationFromRawValue(orientation);
    return known ? ui::exifOrientationFromImageOrientation(*known) : 0;
}

ui::Image ZOVAsset::thumbnailAtSize(base::Size size, bool square) const {
    return source_->thumbnail(size, square);
}

// The returned number identifies the request within this asset's source.
std::int32_t ZOVAsset::requestThumbnailAtSize(base::Size size, bool square,
                                              std::function<void(const ui::Image&)> completion) const {
    return source_->requestThumbnail(size, square, std::move(completion));
}

ui::Image ZOVAsset::displaySizeUIImageUnadjusted(bool unadjusted) const {
    return source_->displaySizeImage(unadjusted);
}

std::int32_t ZOVAsset::getUIImageWithOptions(std::uint64_t options,
                                             std::function<void(const ui::Image&)> completion) const {
    return source_->requestImage(options, std::move(completion));
}

// Takes the number getUIImageWithOptions returned, and must be called on the same asset, because
// the request went to that asset's source.
void ZOVAsset::cancelGetUIImageRequest(std::int32_t requestID) const {
    source_->cancelImageRequest(requestID);
}

void ZOVAsset::getCIImageWithOptions(std::uint64_t options,
                                     std::function<void(const imaging::Image&)> completion) const {
    source_->requestFilterImage(options, std::move(completion));
}

std::shared_ptr<imageio::RawFilter> ZOVAsset::rawFilter() const {
    return source_->rawFilter();
}

// Tries a RAW development first, then an ordinary decode, rotation and, if needed, reduction. A
// null image means failure. The three output pointers may each be null; fullResolution is written
// only once an image has been obtained, so callers should initialise it themselves.
imaging::Image ZOVAsset::imageForEditingWithImageData(const std::optional<base::Data>& data,
                                                      const std::optional<std::string>& path,
                                                      int exifOrientation, bool downsampleForGPU,
                                                      bool* wasDownsampled, base::Size* fullResolution,
                                                      std::shared_ptr<imageio::RawFilter>* rawFilterOut) {
    if (wasDownsampled) *wasDownsampled = false;
    // Passing a pointer for the filter is what requests RAW development. With a null pointer, or
    // when no filter can be made, the input goes through the ordinary decode below.
    if (rawFilterOut) {
        imaging::Image developed;
        *rawFilterOut = zovasset::developingRawFilter(data, path, &developed);
        if (*rawFilterOut) {
            // RAW images are edited at full size: the filter develops each picture at the scale it is
            // drawn at, over a working image of the photo's full size.
            if (fullResolution) *fullResolution = developed.extent().size;
            // This path applies neither exifOrientation nor the size limits, and wasDownsampled
            // stays false.
            return developed;
        }
    }

    // When both are given, the data in memory is decoded first and the path is not read at this
    // point.
    if (!data && !path) return {};
    // The stored pixels; the orientation is the caller's. A file is read as its decoder needs it, not
    // held whole beside a copy.
    auto source =
        data ? imageio::ImageSource::createWithData(*data) : imageio::ImageSource::createWithURL(*path);
    if (!source) return {};
    auto decoded = (*source)->imageAtIndex(0);
    if (!decoded || decoded->empty()) return {};
    imageio::Bitmap pixels = std::move(*decoded);
    // Orientation 1 means the pixels are already upright, and values outside 1 to 8 are ignored,
    // so only 2 to 8 cost a transformed copy.
    if (exifOrientation >= 2 && exifOrientation <= 8)
        pixels = imageio::applyOrientation(pixels, exifOrientation);
    imaging::Image image = zovasset::imageFromBitmap(std::move(pixels));
    if (image.isNull()) return {};
    base::Size size = image.extent().size;
    // Measured after the rotation and before any reduction, so a 4000 by 3000 photo with
    // orientation 6 reports 3000 by 4000.
    if (fullResolution) *fullResolution = size;

    int maxWidth = kEditingSideLimit, maxHeight = kEditingSideLimit;
    if (downsampleForGPU) {
        int textureLimit = maxGLTextureSize();
        // A texture limit of zero or less counts as unknown and leaves the cap at 4096. A limit of
        // 2048 lowers the side to 2048, while one of 16384 still gives 4096.
        int side = textureLimit > 0 ? std::min(kEditingGPUSideLimit, textureLimit) : kEditingGPUSideLimit;
        maxWidth = maxHeight = side;
    }
    // Both sides must fit. An image exactly at the limit is returned unscaled.
    if (size.width <= maxWidth && size.height <= maxHeight) return image;
    if (wasDownsampled) *wasDownsampled = true;
    if (size.width <= kEditingSideLimit && size.height <= kEditingSideLimit) {
        // The smaller ratio makes both sides fit and keeps the proportions. With a side of 4096,
        // an 8192 by 6144 image has ratios of 0.5 and about 0.67, so 0.5 is used and the result is
        // 4096 by 3072.
        double scale = std::min(maxWidth / size.width, maxHeight / size.height);
        return image.transformed(base::AffineTransform::scale(scale, scale));
    }
    // Too large to scale as one image: the image source's reduced decode.
    if (path) source = imageio::ImageSource::createWithURL(*path);
    if (!source) return {};
    // The thumbnail size bounds the longer side, so one number is enough for both limits. Asking
    // for it always to be made from the image keeps a small preview embedded in the file from
    // being returned instead.
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageIfAbsent, true},
                             {imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, std::min(maxWidth, maxHeight)}};
    auto thumbnail = (*source)->thumbnailAtIndex(0, base::Value(options));
    return thumbnail ? zovasset::imageFromBitmap(std::move(*thumbnail)) : imaging::Image();
}

// Returns null for anything but GIF data, judged by the bytes and not by a file name, and also for
// a GIF that yields no frames.
std::shared_ptr<ZOVAnimatedImage> ZOVAsset::animatedImageWithData(const base::Data& data) {
    if (imageio::typeOfData(data.data(), data.size()) != imageio::types::GIF) return nullptr;
    photos::ImageManager::willDecode();
    // One pass over the file for all frames (the image source decodes the whole animation per frame).
    auto decoded = imageio::codec::gifDecode(data.data(), data.size(), true);
    if (!decoded || decoded->frames.empty()) return nullptr;
    auto animation = std::make_shared<ZOVAnimatedImage>();
    animation->loopCount = decoded->loopCount;
    // Frames and delays are appended together, so the two lists have equal length and an index in
    // one fits the other. A delay of 0.01 seconds becomes 0.1, while 0.02 is kept.
    for (const auto& frame : decoded->frames) {
        animation->frames.push_back(imageio::uiImageFromBitmap(frame.bitmap));
        // Very short delays play at a tenth of a second, as browsers do.
        animation->delays.push_back(frame.delayTime < 0.011 ? 0.1 : frame.delayTime);
    }
    return animation;
}

std::shared_ptr<ZOVAnimatedImage> ZOVAsset::animatedImage() const {
    return source_->animatedImage();
}

// ---- Metadata, data and video ----

void ZOVAsset::getMetadata(std::function<void(std::optional<base::Dictionary>)> completion) const {
    source_->getMetadata(std::move(completion));
}

// Removes the whole export folder around the file, so the caller must be done with everything in
// it.
void ZOVAsset::finishedWithExportedFile(const std::string& path) {
    auto folder = fs::path(path).parent_path();
    // This check and the next guard the recursive removal: the folder must carry the export prefix
    // and lie directly in the private temporary folder. A file written to a destination of the
    // caller's own choosing is therefore left alone.
    if (!folder.filename().string().starts_with(zovasset::kExportFolderPrefix)) return;
    if (folder.parent_path() != fs::path(base::Paths::privateTemporaryFolder())) return;
    std::error_code error;
    fs::remove_all(folder, error);
}

void ZOVAsset::writeAssetDataToFile(
    const std::optional<std::string>& destination, std::function<void(double)> progressHandler,
    std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion) const {
    source_->writeData(destination, std::move(progressHandler), std::move(completion));
}

// The returned number is what cancelRequestPlayerItem expects, again on the same asset.
std::int32_t ZOVAsset::requestPlayerItemWithResultHandler(
    std::function<void(std::shared_ptr<media::PlayerItem>)> completion,
    std::function<void(double, const std::optional<base::Error>&, bool&)> progressHandler) const {
    return source_->requestPlayerItem(std::move(completion), std::move(progressHandler));
}

void ZOVAsset::cancelRequestPlayerItem(std::int32_t requestID) const {
    source_->cancelPlayerItemRequest(requestID);
}

// On success the completion gets the new item's local identifier and no error. It may be empty, in
// which case the outcome is not reported.
void ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(
    const std::string& url,
    std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion) {
    std::string path = pathFromURL(url);
    base::Data data;
    if (!path.empty())
        if (auto read = base::File::read(path, imageio::ImageSource::kMaxFileSize)) data = std::move(*read);
    // A bad URL, a failed or oversized read and an empty file all end here. The completion then
    // runs before this function returns, on the caller's thread, whereas the library's answer
    // arrives on the photo library's queue.
    if (data.empty()) {
        if (completion)
            completion(std::nullopt, base::Error{"NSCocoaErrorDomain", 260, "The file could not be read"});
        return;
    }
    auto extension = fs::path(path).extension().string();
    // The extension comes with its dot, so ".jpg" becomes "jpg"; a file without an extension
    // passes an empty string.
    if (!extension.empty()) extension.erase(0, 1);
    // The completion is captured by value because the callback can run after this function has
    // returned.
    PHPhotoLibraryExtensions::createAssetWithImageData(
        data, extension, [completion](std::optional<base::Error> failure, photos::AssetPtr asset) {
            if (completion)
                completion(asset ? std::optional<std::string>(asset->localIdentifier()) : std::nullopt,
                           failure);
        });
}
