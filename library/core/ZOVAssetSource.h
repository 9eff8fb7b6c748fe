// ZOVAssetSource: what a ZOVAsset answers from, one implementation per backing (library item, catalog
// record, file). The defaults are the answers of a backing that lacks the information: nothing, zero,
// false, no image; a request it cannot serve returns 0 and never calls back, unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/core/ZOVAsset.h"
#include "platform/imageio/Bitmap.h"

class ZOVAssetSource : public std::enable_shared_from_this<ZOVAssetSource> {
public:
    using ImageCompletion = std::function<void(const ui::Image&)>;
    using FilterImageCompletion = std::function<void(const imaging::Image&)>;
    using MetadataCompletion = std::function<void(std::optional<base::Dictionary>)>;
    using ExportCompletion = std::function<void(std::optional<std::string>, std::optional<base::Error>)>;
    using PlayerItemCompletion = std::function<void(std::shared_ptr<media::PlayerItem>)>;
    using PlayerItemProgress = std::function<void(double, const std::optional<base::Error>&, bool&)>;

    virtual ~ZOVAssetSource() = default;

    // The backing objects (null or empty for the other backings).
    virtual const photos::AssetPtr& phAsset() const;
    virtual std::shared_ptr<AssetMO> assetMO() { return nullptr; }
    virtual const std::string& path() const;

    // Identity.
    virtual std::optional<std::string> persistentIdentifier() const = 0;
    virtual std::string description() const = 0;

    // Kinds and properties.
    virtual std::uint64_t assetType() const { return ZOVAsset::kAssetTypeUnknown; }
    virtual std::uint64_t mediaSubtypes() const { return 0; }
    virtual bool isVideoLooping() const { return false; }
    virtual bool isRawPhoto() const { return false; }
    virtual std::optional<base::Date> creationDate() const { return std::nullopt; }
    // Seconds east of UTC of the capture's own clock; none: the machine's zone.
    virtual std::optional<int> creationTimeZoneOffset() const { return std::nullopt; }
    virtual std::optional<base::Date> modificationDate() const { return std::nullopt; }
    virtual std::optional<photos::Location> location() const { return std::nullopt; }
    virtual base::Size dimensions() const { return {0, 0}; }
    virtual base::Size nativePixelDimensions() const { return dimensions(); }
    virtual double duration() const { return 0; }
    virtual std::optional<std::string> originalFilename() { return std::nullopt; }
    virtual std::optional<std::string> bracketingInfoLabelText() { return std::nullopt; }
    virtual bool isEditable() const { return false; }
    virtual bool canDelete() const { return false; }
    virtual bool edited() const { return false; }

    // Images (see ZOVAsset for the options). The request identifiers are real: cancel honours them.
    virtual ui::Image thumbnail(base::Size, bool /*square*/) const { return {}; }
    virtual ui::Image displaySizeImage(bool /*unadjusted*/) const { return {}; }
    virtual std::int32_t requestImage(std::uint64_t /*options*/, ImageCompletion) const { return 0; }
    // `thumbnail` made on a worker: the completion runs there once (the null image when there is none)
    // unless the request is cancelled first. 0 (and no call) when the item has no pictures.
    virtual std::int32_t requestThumbnail(base::Size, bool /*square*/, ImageCompletion) const { return 0; }
    virtual void cancelImageRequest(std::int32_t) const {}
    // Always calls back (the null image when there is none).
    virtual void requestFilterImage(std::uint64_t /*options*/, FilterImageCompletion completion) const {
        if (completion) completion({});
    }
    virtual std::shared_ptr<imageio::RawFilter> rawFilter() const { return nullptr; }
    virtual std::shared_ptr<ZOVAnimatedImage> animatedImage() const { return nullptr; }

    // Metadata, data and video. The metadata and export completions are always called.
    virtual void getMetadata(MetadataCompletion completion) const {
        if (completion) completion(std::nullopt);
    }
    virtual void writeData(const std::optional<std::string>& /*destination*/, std::function<void(double)>,
                           ExportCompletion completion) const {
        if (completion) completion(std::nullopt, std::nullopt);
    }
    virtual std::int32_t requestPlayerItem(PlayerItemCompletion, PlayerItemProgress) const { return 0; }
    virtual void cancelPlayerItemRequest(std::int32_t) const {}
};

std::shared_ptr<ZOVAssetSource> makeLibraryAssetSource(photos::AssetPtr asset);
std::shared_ptr<ZOVAssetSource> makeCatalogAssetSource(std::shared_ptr<AssetMO> record);
std::shared_ptr<ZOVAssetSource> makeFileAssetSource(std::string path);

// Helpers the sources share.
namespace zovasset {

// The main screen's bounds in pixels.
base::Size screenPixels();
// A RAW filter that develops: made from the data (else the file) and with pixels to give; its
// working image (`imageio::rawFilterWorkingImage`) through `output` when given. Null otherwise.
std::shared_ptr<imageio::RawFilter> developingRawFilter(const std::optional<base::Data>& data,
                                                        const std::optional<std::string>& path,
                                                        imaging::Image* output = nullptr);
// Where an export goes: the destination when given, else a file of that name in a new folder of the
// private temporary folder. None when the folder cannot be made (`failure` is set then).
std::optional<std::string> exportTarget(const std::optional<std::string>& destination,
                                        const std::string& name, std::optional<base::Error>& failure);
inline constexpr const char* kExportFolderPrefix = "ZOVAssetExport-";
// Pixels of the image I/O layer as an image-filter image; null for an empty bitmap.
imaging::Image imageFromBitmap(const imageio::Bitmap& bitmap);
// The same, taking the decoded pixels over without a copy where they need no conversion.
imaging::Image imageFromBitmap(imageio::Bitmap&& bitmap);
// The upper-cased extension without its dot.
std::string upperExtension(const std::string& path);

// Reads a catalog record's attributes on its context's queue (waiting for it).
template <typename Record, typename F>
auto onRecordContext(const std::shared_ptr<Record>& record, F read) -> decltype(read()) {
    decltype(read()) result{};
    if (!record) return result;
    if (auto context = record->managedObjectContext())
        context->performBlockAndWait([&] { result = read(); });
    else
        result = read();
    return result;
}

}  // namespace zovasset
