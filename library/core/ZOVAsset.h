// ZOVAsset: one library item as the whole system sees it, backed by a library item, a catalog record or
// a file; identity, kinds, properties, image requests, metadata, file export and video. Each backing is
// one ZOVAssetSource implementation that answers every operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/imaging/Image.h"
#include "platform/media/Movie.h"
#include "platform/photos/Asset.h"
#include "platform/photos/ContentEditing.h"
#include "platform/ui/Image.h"

class AssetMO;
class ZOVAssetSource;
namespace imageio {
class RawFilter;
}

// The frames of an animated GIF with how long each shows and how often the sequence repeats.
struct ZOVAnimatedImage {
    std::vector<ui::Image> frames;
    std::vector<double> delays;  // seconds, one for each frame
    int loopCount = 0;           // 0: forever
    double duration() const;
};

class ZOVAsset : public std::enable_shared_from_this<ZOVAsset> {
public:
    // Option bits of the image requests.
    enum ImageOptions : std::uint64_t { kDisplaySize = 1, kUnadjusted = 2, kSynchronous = 4 };
    enum AssetType : std::uint64_t { kAssetTypeUnknown = 0, kAssetTypeImage = 1, kAssetTypeVideo = 2 };

    static std::shared_ptr<ZOVAsset> assetWithPHAsset(photos::AssetPtr asset);
    static std::shared_ptr<ZOVAsset> assetWithAssetMO(std::shared_ptr<AssetMO> record);
    // A file URL ("file:///...") or an absolute path; null for empty input.
    static std::shared_ptr<ZOVAsset> assetWithURL(const std::string& url);
    static std::shared_ptr<ZOVAsset> assetWithPersistentIdentifier(const std::string& identifier);

    // The working folder for RAW resource files, created when missing; empty when it cannot be made.
    // Emptied once per process run, on the class's first use.
    static std::string rawAssetResourceDataDirectoryPath();

    const photos::AssetPtr& phAsset() const;
    // The catalog record: the backing one, or the library item's record (looked up when first found).
    std::shared_ptr<AssetMO> assetMO();
    // The backing file's path (empty unless file-backed).
    const std::string& url() const;
    std::uint64_t contentEditingRequestId() const { return contentEditingRequestId_; }
    void setContentEditingRequestId(std::uint64_t id) { contentEditingRequestId_ = id; }
    const photos::ContentEditingInputPtr& contentEditingInput() const { return contentEditingInput_; }
    void setContentEditingInput(photos::ContentEditingInputPtr input) {
        contentEditingInput_ = std::move(input);
    }

    std::optional<std::string> persistentIdentifier() const;
    bool isEqual(const ZOVAsset& other) const;
    bool operator==(const ZOVAsset& other) const { return isEqual(other); }
    std::size_t hash() const;
    std::string description() const;

    std::uint64_t assetType() const;
    std::uint64_t mediaSubtypes() const;
    bool isVideoLooping() const;
    bool isRawPhoto() const;
    std::optional<base::Date> creationDate() const;
    // The zone the creation date is shown in, as a time zone identifier ("GMT+02:00"; empty: the
    // machine's zone), so that every screen shows the capture's own time of day.
    std::string creationTimeZone() const;
    std::optional<base::Date> modificationDate() const;
    std::optional<photos::Location> location() const;
    base::Size dimensions() const;
    // The developed size of a RAW item (its RAW filter's output); otherwise the oriented pixel size.
    base::Size nativePixelDimensions() const;
    double duration() const;
    std::optional<std::string> originalFilename();
    std::optional<std::string> bracketingInfoLabelText();
    bool isEditable() const;
    bool canDelete() const;
    bool edited() const;
    bool canRevertToOriginal() const { return edited(); }
    bool isEditedVersion() const { return edited(); }
    void setThumbnail(const ui::Image&) {}
    void setAspectRatioThumbnail(const ui::Image&) {}

    // Images.
    ui::Image thumbnailAtSize(base::Size size, bool square) const;
    // `thumbnailAtSize` made on a worker: `completion` runs there once (the null image when there is
    // none) unless `cancelGetUIImageRequest` ends the request first. 0 (and no call) for an item without
    // pictures.
    std::int32_t requestThumbnailAtSize(base::Size size, bool square,
                                        std::function<void(const ui::Image&)> completion) const;
    ui::Image displaySizeUIImageUnadjusted(bool unadjusted) const;
    ui::Image displaySizeUIImage() const { return displaySizeUIImageUnadjusted(false); }
    ui::Image displaySizeUIImageUnadjusted() const { return displaySizeUIImageUnadjusted(true); }
    ui::Image debugQuickLookObject() const { return thumbnailAtSize({300, 300}, false); }
    // The request's identifier (0 for a catalog item, whose completion is never called). A cancelled
    // request never calls its completion.
    std::int32_t getUIImageWithOptions(std::uint64_t options,
                                       std::function<void(const ui::Image&)> completion) const;
    void cancelGetUIImageRequest(std::int32_t requestID) const;
    // The image-filter image: for library items the unadjusted version at the GPU-limited size,
    // for files the oriented file image. The completion gets the null image on failure.
    void getCIImageWithOptions(std::uint64_t options,
                               std::function<void(const imaging::Image&)> completion) const;
    // The RAW filter of a RAW item when it develops; null otherwise. Synchronous.
    std::shared_ptr<imageio::RawFilter> rawFilter() const;
    // The decoder for editing: the image from `data`, else from the file at `path`. With
    // `rawFilterOut` given, RAW data is developed through a RAW filter handed back there (and never
    // reduced); other images get `exifOrientation` applied and, when larger than the limits (the GL
    // limits capped at 4096 with `downsampleForGPU`, else 16384), are scaled down to fit them.
    // `fullResolution` gets the size before any reduction. Null when nothing decodes.
    static imaging::Image imageForEditingWithImageData(const std::optional<base::Data>& data,
                                                       const std::optional<std::string>& path,
                                                       int exifOrientation, bool downsampleForGPU,
                                                       bool* wasDownsampled, base::Size* fullResolution,
                                                       std::shared_ptr<imageio::RawFilter>* rawFilterOut);
    // The frames of an animated GIF item; null for anything else. Synchronous.
    std::shared_ptr<ZOVAnimatedImage> animatedImage() const;
    // An animated image of GIF data; null when the data is no GIF.
    static std::shared_ptr<ZOVAnimatedImage> animatedImageWithData(const base::Data& data);

    // Metadata, data and video.
    void getMetadata(std::function<void(std::optional<base::Dictionary>)> completion) const;
    // Without a destination the file goes into a new folder of the private temporary folder; hand the
    // file to finishedWithExportedFile() once it has been consumed, which removes that folder.
    void writeAssetDataToFile(
        const std::optional<std::string>& destination, std::function<void(double)> progressHandler,
        std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion) const;
    static void finishedWithExportedFile(const std::string& path);
    // The request's identifier (0 for a catalog item, which never calls back); cancel honours it.
    std::int32_t requestPlayerItemWithResultHandler(
        std::function<void(std::shared_ptr<media::PlayerItem>)> completion,
        std::function<void(double, const std::optional<base::Error>&, bool&)> progressHandler) const;
    void cancelRequestPlayerItem(std::int32_t requestID) const;
    static void createNewPhotoLibraryAssetWithImageAtURL(
        const std::string& url,
        std::function<void(std::optional<std::string>, std::optional<base::Error>)> completion);

    // Editing and revert. The settings are the edit document's settings dictionary; an empty one means
    // stored settings without adjustments, none that no settings are known.
    using LoaderResult =
        std::function<void(const imaging::Image& image, bool wasDownsampled,
                           std::shared_ptr<imageio::RawFilter> rawFilter, base::Size fullResolution)>;
    using FullResolutionLoader = std::function<void(LoaderResult result, bool downsampleForGPU)>;
    using EditingInputCompletion =
        std::function<void(const ui::Image& displayImage, std::optional<base::Dictionary> settings,
                           FullResolutionLoader loader, bool cancelled, std::optional<base::Error> error)>;
    using EditingProgress = std::function<void(double fraction, bool& stop)>;
    using CommitCompletion = std::function<void(std::optional<std::string> persistentIdentifier,
                                                std::optional<base::Error> error)>;
    using ResultCompletion = std::function<void(bool success, std::optional<base::Error> error)>;

    // The held input's settings, else the catalog copy (the library's own settings first when the item
    // carries them), else none.
    std::optional<base::Dictionary> adjustmentData();
    // Stores the catalog copy of a library item (creating its record); other backings ignore it.
    void setAdjustmentData(const std::optional<base::Dictionary>& settings);
    // The completion is called exactly once: where the library delivers the input, on the main queue
    // for items without content editing, or at once (all empty) for items without a library item.
    void requestContentEditingInputWithCompletionHandler(EditingInputCompletion completion,
                                                         EditingProgress progressHandler);
    void cancelContentEditingInputRequest();
    // Commits the rendered file with the settings as an edit of the item (the original stays), or saves
    // it as a new item when no editing input is held. The completion is called exactly once, on the
    // main queue, with the item's identifier or the error; none and none for an item without a library
    // item (at once).
    void setEditedImageWithURL(const std::string& url, const base::Dictionary& adjustmentData,
                               CommitCompletion completion);
    // Reverts the library item to its original and clears the catalog copy; blocks the caller.
    bool revertToOriginal();
    // The save error ("Pixqua", 0, "The photo could not be saved").
    static base::Error saveError();

    // Live photos: the completions are called exactly once ((NO, none) when the item is no live photo).
    void removeVideoFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                       EditingProgress progressHandler);
    void exportImageFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                       EditingProgress progressHandler);
    void exportVideoFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                       std::function<void(double)> progressHandler);

    // The EXIF orientation for an image orientation number (0..7); 0 for anything else.
    static int exifOrientationForImageOrientation(int orientation);
    // The file classification by extension.
    static std::uint64_t assetTypeForPath(const std::string& path);
    static bool isRawPath(const std::string& path);

    explicit ZOVAsset(photos::AssetPtr asset);
    explicit ZOVAsset(std::shared_ptr<AssetMO> record);
    explicit ZOVAsset(std::string path);

private:
    static void initializeClass();

    std::shared_ptr<ZOVAssetSource> source_;
    std::uint64_t contentEditingRequestId_ = 0;
    photos::ContentEditingInputPtr contentEditingInput_;
};

struct ZOVAssetHash {
    std::size_t operator()(const ZOVAsset& asset) const { return asset.hash(); }
};
