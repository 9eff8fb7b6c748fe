// A ZOVAsset backed by a photo-library item: everything through the library's image and resource
// managers; its catalog record is looked up lazily.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "library/core/AssetHelpers.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/LibraryQueries.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "library/core/ZOVAssetSource.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawFilter.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/ImageOrientation.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

namespace {

// Image data of a library item, delivered synchronously; empty when the request failed.
struct ItemData {
    base::Data data;
    std::string type;
};
// The handler writes into a local by reference, which works only because the request is
// synchronous: it has to run before the call returns. A request that delivers nothing leaves the
// data empty, and that is what callers test for.
ItemData requestItemData(const photos::Asset& asset, photos::ImageRequestVersion version, bool network) {
    photos::ImageRequestOptions options;
    options.version = version;
    options.synchronous = true;
    options.networkAccessAllowed = network;
    ItemData result;
    photos::ImageManager::defaultManager().requestImageDataForAsset(
        asset, options,
        [&](const base::Data& data, const std::string& type, ui::ImageOrientation, const base::Dictionary&) {
            result = {data, type};
        });
    return result;
}

photos::ImageManager& manager() {
    return photos::ImageManager::defaultManager();
}

// After construction only record_ changes, and it has its own mutex, so the const methods read
// asset_ without locking. Callbacks that may run after their method has returned capture copies of
// the completion or the asset, not this object, so a source can be released while a request is
// still running. Keep that when adding a request.
class LibraryAssetSource final : public ZOVAssetSource {
public:
    explicit LibraryAssetSource(photos::AssetPtr asset) : asset_(std::move(asset)) {}

    const photos::AssetPtr& phAsset() const override { return asset_; }
    // Looked up once found; a missing record is asked for again next time.
    std::shared_ptr<AssetMO> assetMO() override {
        // The lock is held across the lookup, so threads asking at the same time do not each
        // search for a record that the first of them finds.
        std::lock_guard lock(recordMutex_);
        if (!record_) record_ = AssetMap::shared().assetMOForAsset(*asset_);
        return record_;
    }

    std::optional<std::string> persistentIdentifier() const override { return asset_->localIdentifier(); }
    std::string description() const override { return "<PHAsset " + asset_->localIdentifier() + ">"; }

    // Media that is neither image nor video, audio for instance, counts as unknown.
    std::uint64_t assetType() const override {
        if (asset_->mediaType() == photos::MediaType::Image) return ZOVAsset::kAssetTypeImage;
        if (asset_->mediaType() == photos::MediaType::Video) return ZOVAsset::kAssetTypeVideo;
        return ZOVAsset::kAssetTypeUnknown;
    }
    std::uint64_t mediaSubtypes() const override { return asset_->mediaSubtypes(); }
    bool isVideoLooping() const override {
        return asset_->playbackStyle() == photos::PlaybackStyle::VideoLooping;
    }
    bool isRawPhoto() const override { return PHAssetPixquaPro::isRawPhoto(*asset_); }
    std::optional<base::Date> creationDate() const override { return asset_->creationDate(); }
    std::optional<int> creationTimeZoneOffset() const override { return asset_->creationTimeZoneOffset(); }
    std::optional<base::Date> modificationDate() const override { return asset_->modificationDate(); }
    std::optional<photos::Location> location() const override { return asset_->location(); }
    base::Size dimensions() const override {
        return {double(asset_->pixelWidth()), double(asset_->pixelHeight())};
    }
    // Prefers the native size the RAW decoder reports over the size the library lists. With no
    // library, no file, an item that is not RAW, a decoder that cannot be made or a side of zero,
    // it falls back to dimensions(). The file asked for is the current version, while rawFilter()
    // opens the original.
    base::Size nativePixelDimensions() const override {
        // A RAW's file is read as every reader of it reads it (once for all of them).
        auto library = asset_->library();
        auto file = library ? library->fileForVersion(*asset_, photos::ImageRequestVersion::Current) : std::nullopt;
        if (file && PHAssetPixquaPro::isRawPhoto(*asset_))
            if (auto filter = imageio::RawFilter::createWithURL(*file); filter && *filter) {
                base::Size size{double((*filter)->nativeWidth()), double((*filter)->nativeHeight())};
                if (size.width > 0 && size.height > 0) return size;
            }
        return dimensions();
    }
    double duration() const override { return asset_->duration(); }
    std::optional<std::string> originalFilename() override {
        return PHAssetPixquaPro::originalFilename(*asset_);
    }
    std::optional<std::string> bracketingInfoLabelText() override {
        // The HDR subtype settles the label without touching the catalog. For the rest the label
        // comes from the record, read inside onRecordContext because managed objects belong to the
        // context they were loaded in.
        if (asset_->mediaSubtypes() & photos::kMediaSubtypePhotoHDR) return "HDR";
        auto record = assetMO();
        return zovasset::onRecordContext(record, [&] { return record->bracketLabel(); });
    }
    bool isEditable() const override {
        return asset_->canPerformEditOperation(photos::AssetEditOperation::Content);
    }
    bool canDelete() const override {
        return asset_->canPerformEditOperation(photos::AssetEditOperation::Delete);
    }
    // An item counts as edited when adjustment data is stored beside it. The resource list is
    // fetched on each call, so an edit made meanwhile shows up; getMetadata() picks its version by
    // this answer.
    bool edited() const override {
        for (auto& resource : photos::AssetResource::assetResourcesForAsset(*asset_))
            if (resource.type() == photos::ResourceType::AdjustmentData) return true;
        return false;
    }

    ui::Image thumbnail(base::Size size, bool square) const override {
        ui::Image result;
        // The result is captured by reference, so this request must stay synchronous. If no image
        // is delivered, the default-constructed one is returned.
        requestThumbnailOn(true, size, square, [&](const ui::Image& image) { result = image; });
        return result;
    }
    std::int32_t requestThumbnail(base::Size size, bool square, ImageCompletion completion) const override {
        // The wrapper is needed because requestThumbnailOn calls its callback without testing it,
        // and calling an empty std::function throws.
        return requestThumbnailOn(false, size, square, [completion](const ui::Image& image) {
            if (completion) completion(image);
        });
    }

    ui::Image displaySizeImage(bool unadjusted) const override {
        photos::ImageRequestOptions options;
        options.deliveryMode = photos::ImageRequestDeliveryMode::FastFormat;
        options.resizeMode = photos::ImageRequestResizeMode::Exact;
        options.version =
            unadjusted ? photos::ImageRequestVersion::Unadjusted : photos::ImageRequestVersion::Current;
        // Blocks the calling thread until the picture is there; the callback below fills a local
        // variable and must not run later than this call.
        options.synchronous = true;
        ui::Image result;
        manager().requestImageForAsset(
            *asset_, zovasset::screenPixels(), photos::ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { result = image; });
        return result;
    }

    // Each option bit changes one part of the request: kUnadjusted the version, kSynchronous the
    // delivery, kDisplaySize the format and target size. With none of them set, the current
    // version is asked for at full size and high quality.
    std::int32_t requestImage(std::uint64_t options, ImageCompletion completion) const override {
        photos::ImageRequestOptions request;
        request.deliveryMode = photos::ImageRequestDeliveryMode::HighQualityFormat;
        request.resizeMode = photos::ImageRequestResizeMode::Exact;
        request.version = (options & ZOVAsset::kUnadjusted) ? photos::ImageRequestVersion::Unadjusted
                                                            : photos::ImageRequestVersion::Current;
        // Burst items are always asked for synchronously.
        request.synchronous = (options & ZOVAsset::kSynchronous) || asset_->representsBurst() ||
                              !asset_->burstIdentifier().empty();
        request.networkAccessAllowed = true;
        base::Size target = photos::kImageManagerMaximumSize;
        if (options & ZOVAsset::kDisplaySize) {
            // A picture for the screen, as the display-size image is (a RAW's is its half-size develop).
            request.deliveryMode = photos::ImageRequestDeliveryMode::FastFormat;
            auto& screen = ui::Screen::main();
            // The longer screen side in points, turned into pixels and used for both sides, so the
            // picture suits the screen in either rotation. A screen of 390 x 844 points at scale 3
            // gives 844 * 3 = 2532, a target of 2532 x 2532, inside which AspectFit keeps the
            // proportions.
            double side = std::max(screen.bounds().size.width, screen.bounds().size.height) * screen.scale();
            target = {side, side};
        }
        return manager().requestImageForAsset(*asset_, target, photos::ImageContentMode::AspectFit, request,
                                              [completion](const ui::Image& image, const base::Dictionary&) {
                                                  if (completion) completion(image);
                                              });
    }
    // The invalid ID is skipped, so a caller may pass on its stored ID without checking whether a
    // request was ever started.
    void cancelImageRequest(std::int32_t requestID) const override {
        if (requestID != photos::kInvalidImageRequestID) manager().cancelImageRequest(requestID);
    }

    // The unadjusted version at the GPU-limited size, whatever the options say but the synchronous bit.
    void requestFilterImage(std::uint64_t options, FilterImageCompletion completion) const override {
        photos::ImageRequestOptions request;
        request.version = photos::ImageRequestVersion::Unadjusted;
        request.synchronous = (options & ZOVAsset::kSynchronous) != 0;
        request.networkAccessAllowed = true;
        manager().requestImageDataForAsset(
            *asset_, request,
            [completion](const base::Data& data, const std::string&, ui::ImageOrientation orientation,
                         const base::Dictionary& info) {
                // A degraded result is only a preliminary one. It is dropped without calling the
                // completion, which would otherwise take the preview for the picture to filter.
                if (auto degraded = info.find(photos::kResultIsDegradedKey);
                    degraded != info.end() && degraded->second.toBool(false))
                    return;
                // Stays empty when no data came, and the completion is still called with it, so a
                // failed request is reported as an empty image. The orientation is converted
                // because the platform numbers orientations from 0 (up) while EXIF starts at 1.
                imaging::Image image;
                if (!data.empty())
                    image = ZOVAsset::imageForEditingWithImageData(
                        data, std::nullopt, ui::exifOrientationFromImageOrientation(orientation), true,
                        nullptr, nullptr, nullptr);
                if (completion) completion(image);
            });
    }

    // Null when the item is not RAW, has no library or has no file for its original. The RAW test
    // comes first, so no file is requested for ordinary photos.
    std::shared_ptr<imageio::RawFilter> rawFilter() const override {
        if (!isRawPhoto()) return nullptr;
        // The original's file, read once for every reader of it (the picture shown while it loads too).
        auto library = asset_->library();
        auto file = library ? library->fileForVersion(*asset_, photos::ImageRequestVersion::Original) : std::nullopt;
        return file ? zovasset::developingRawFilter(std::nullopt, *file) : nullptr;
    }

    // The playback style is tested before any data is requested, so still images cost nothing
    // here. The data request blocks the caller and has network access off: an item whose data
    // would have to be downloaded gives null.
    std::shared_ptr<ZOVAnimatedImage> animatedImage() const override {
        if (asset_->playbackStyle() != photos::PlaybackStyle::ImageAnimated) return nullptr;
        auto item = requestItemData(*asset_, photos::ImageRequestVersion::Current, false);
        return item.data.empty() ? nullptr : ZOVAsset::animatedImageWithData(item.data);
    }

    // The original's properties, or the edited version's for an edited item: read from the version's
    // file as far as its headers go (the whole file is never needed for them), on a background queue.
    void getMetadata(MetadataCompletion completion) const override {
        // Decided on the calling thread, before the work is queued, and captured together with a
        // copy of the asset pointer that keeps the item alive until the task has run.
        const auto version =
            edited() ? photos::ImageRequestVersion::Current : photos::ImageRequestVersion::Original;
        base::Queue::global().async([asset = asset_, version, completion] {
            // Stays unset if any step below fails: no library, no file, no readable image source,
            // or properties that are not a dictionary. The completion is called in each of these
            // cases, on the background queue.
            std::optional<base::Dictionary> properties;
            auto library = asset->library();
            auto file = library ? library->fileForVersion(*asset, version) : std::nullopt;
            if (file)
                if (auto source = imageio::ImageSource::createWithURL(*file))
                    if (auto found = (*source)->propertiesAtIndex(0); found && found->isDictionary())
                        properties = *found->dictionaryValue();
            if (completion) completion(properties);
        });
    }

    // The full-size rendition when there is one (the first met), else the last photo or video. The file
    // is named as the item is; a rendition keeps its own extension.
    void writeData(const std::optional<std::string>& destination, std::function<void(double)> progressHandler,
                   ExportCompletion completion) const override {
        // The two are chosen differently: the first rendition is kept, while each further photo or
        // video replaces the original. For the resources Photo, Video, FullSizePhoto,
        // FullSizeVideo this gives FullSizePhoto and Video, and the rendition is the one written.
        std::optional<photos::AssetResource> rendition, original;
        for (auto& resource : photos::AssetResource::assetResourcesForAsset(*asset_)) {
            if (!rendition && (resource.type() == photos::ResourceType::FullSizePhoto ||
                               resource.type() == photos::ResourceType::FullSizeVideo))
                rendition = resource;
            if (resource.type() == photos::ResourceType::Photo || resource.type() == photos::ResourceType::Video)
                original = resource;
        }
        const auto& chosen = rendition ? rendition : original;
        // With nothing to export, the completion gets neither a path nor an error, so a receiver
        // must not take a missing error for success.
        if (!chosen) {
            if (completion) completion(std::nullopt, std::nullopt);
            return;
        }
        // An original whose name said another kind than its bytes are keeps its name with the
        // extension of the kind it is stored as.
        std::string ownName =
            rendition ? chosen->originalFilename() : PHAssetResourcePixquaPro::filenameOfStoredKind(*chosen);
        // A rendition takes the item's stem and keeps its own extension, since its format may
        // differ from the original's: for IMG_0012.HEIC with a rendition FullSizeRender.jpg the
        // name becomes IMG_0012.jpg. If the item has no name, the rendition's own name stays.
        if (rendition)
            if (auto own = PHAssetPixquaPro::originalFilename(*asset_))
                ownName = fs::path(*own).stem().string() + fs::path(rendition->originalFilename()).extension().string();
        // A name that cannot be made safe is replaced by "Export", which has no extension.
        auto name = base::Paths::safeFileName(ownName).value_or("Export");
        std::optional<base::Error> failure;
        auto target = zovasset::exportTarget(destination, name, failure);
        if (!target) {
            // Reported with the error alone when there is no folder to name the file in.
            if (completion) {
                // The path passed here only tells where the file would have been; nothing was
                // written to it. The folder is made just for this report, so it is skipped when
                // there is no completion.
                auto temporary = base::Paths::makePrivateTemporaryFolder();
                completion(temporary ? std::optional<std::string>((fs::path(*temporary) / name).string())
                                     : std::nullopt,
                           failure);
            }
            return;
        }
        photos::AssetResourceRequestOptions options;
        options.networkAccessAllowed = true;
        options.progressHandler = progressHandler;
        // The target is copied into the callback because the write may finish after this method
        // has returned. A failed write passes the path along with the error, so success has to be
        // judged by the error.
        photos::ResourceManager::defaultManager().writeDataForAssetResource(
            *chosen, *target, options, [target = *target, completion](std::optional<base::Error> error) {
                if (completion) completion(target, error);
            });
    }

    std::int32_t requestPlayerItem(PlayerItemCompletion completion,
                                   PlayerItemProgress progress) const override {
        photos::VideoRequestOptions options;
        options.networkAccessAllowed = true;
        // The wrapper drops the info dictionary and tolerates a missing progress handler. It
        // passes stop on as the same variable it received, not a local copy.
        options.progressHandler = [progress](double fraction, const std::optional<base::Error>& error,
                                             bool& stop, const base::Dictionary&) {
            if (progress) progress(fraction, error, stop);
        };
        return manager().requestPlayerItemForVideo(
            *asset_, options, [completion](std::shared_ptr<media::PlayerItem> item, const base::Dictionary&) {
                if (completion) completion(item);
            });
    }
    // Player item requests are started by the same image manager, so their IDs are cancelled in
    // the same way as those of images.
    void cancelPlayerItemRequest(std::int32_t requestID) const override { cancelImageRequest(requestID); }

private:
    // Shared by both thumbnail methods, so they differ only in whether the caller waits. For a
    // 4000 x 3000 item and a size of 200 x 200, AspectFit gives 200 x 150, while AspectFill, used
    // for square thumbnails, scales the picture to cover the whole square.
    std::int32_t requestThumbnailOn(bool synchronous, base::Size size, bool square,
                                    std::function<void(const ui::Image&)> completion) const {
        photos::ImageRequestOptions options;
        options.deliveryMode = photos::ImageRequestDeliveryMode::HighQualityFormat;
        options.resizeMode = photos::ImageRequestResizeMode::Exact;
        options.synchronous = synchronous;
        return manager().requestImageForAsset(
            *asset_, size,
            square ? photos::ImageContentMode::AspectFill : photos::ImageContentMode::AspectFit, options,
            [completion = std::move(completion)](const ui::Image& image, const base::Dictionary&) {
                completion(image);
            });
    }

    // Must not be null: the methods dereference it without a test.
    photos::AssetPtr asset_;
    std::mutex recordMutex_;  // guards record_
    // Null until a lookup succeeds, then kept for the life of this object.
    std::shared_ptr<AssetMO> record_;
};

}  // namespace

// The class is local to this file, so other code gets its instances here and sees them only
// through the ZOVAssetSource interface.
std::shared_ptr<ZOVAssetSource> makeLibraryAssetSource(photos::AssetPtr asset) {
    return std::make_shared<LibraryAssetSource>(std::move(asset));
}
