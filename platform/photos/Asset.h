// photos::Asset: one item of the photo library as it stood when it was fetched (immutable), and
// photos::AssetResource: one stored file of an item.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/photos/Types.h"

namespace photos {

class PhotoLibrary;

// The stored fields of an item (one row of the index).
struct AssetRecord {
    std::int64_t rowId = 0;
    std::string localIdentifier;  // "<UUID>/L0/001"
    MediaType mediaType = MediaType::Unknown;
    std::uint64_t mediaSubtypes = 0;
    PlaybackStyle playbackStyle = PlaybackStyle::Unsupported;
    std::uint64_t sourceType = kSourceTypeUserLibrary;
    std::optional<base::Date> creationDate, modificationDate;
    // Seconds east of UTC of the clock the capture date was read from (the Exif offset, or the
    // machine's zone at that moment for a wall time without one): every screen shows the capture's
    // own time of day. None: shown in the machine's zone.
    std::optional<int> creationTimeZoneOffset;
    base::Date addedDate;
    std::optional<Location> location;
    bool favorite = false, hidden = false;
    bool selfPortrait = false;  // taken with a front camera
    std::string burstIdentifier;
    bool representsBurst = false;
    std::int64_t pixelWidth = 0, pixelHeight = 0;
    double duration = 0;
    bool hasAdjustments = false;
};

class Asset {
public:
    Asset(AssetRecord record, std::weak_ptr<PhotoLibrary> library)
        : record_(std::move(record)), library_(std::move(library)) {}

    const std::string& localIdentifier() const { return record_.localIdentifier; }
    MediaType mediaType() const { return record_.mediaType; }
    std::uint64_t mediaSubtypes() const { return record_.mediaSubtypes; }
    PlaybackStyle playbackStyle() const { return record_.playbackStyle; }
    std::uint64_t sourceType() const { return record_.sourceType; }
    const std::optional<base::Date>& creationDate() const { return record_.creationDate; }
    const std::optional<int>& creationTimeZoneOffset() const { return record_.creationTimeZoneOffset; }
    const std::optional<base::Date>& modificationDate() const { return record_.modificationDate; }
    const std::optional<Location>& location() const { return record_.location; }
    bool isFavorite() const { return record_.favorite; }
    bool isHidden() const { return record_.hidden; }
    const std::string& burstIdentifier() const { return record_.burstIdentifier; }
    bool representsBurst() const { return record_.representsBurst; }
    std::int64_t pixelWidth() const { return record_.pixelWidth; }
    std::int64_t pixelHeight() const { return record_.pixelHeight; }
    double duration() const { return record_.duration; }
    bool hasAdjustments() const { return record_.hasAdjustments; }
    // Every item of a local library may be deleted, edited and changed.
    bool canPerformEditOperation(AssetEditOperation operation) const;

    const AssetRecord& record() const { return record_; }
    std::int64_t rowId() const { return record_.rowId; }
    std::shared_ptr<PhotoLibrary> library() const { return library_.lock(); }

    bool operator==(const Asset& other) const { return localIdentifier() == other.localIdentifier(); }

private:
    AssetRecord record_;
    std::weak_ptr<PhotoLibrary> library_;
};

using AssetPtr = std::shared_ptr<const Asset>;

class AssetResource {
public:
    AssetResource() = default;
    AssetResource(ResourceType type, std::string uniformTypeIdentifier, std::string originalFilename,
                  std::string assetLocalIdentifier, std::string filePath)
        : type_(type),
          uniformTypeIdentifier_(std::move(uniformTypeIdentifier)),
          originalFilename_(std::move(originalFilename)),
          assetLocalIdentifier_(std::move(assetLocalIdentifier)),
          filePath_(std::move(filePath)) {}

    // The item's resources in stored order: originals first, then the current edit's files.
    static std::vector<AssetResource> assetResourcesForAsset(const Asset& asset);

    ResourceType type() const { return type_; }
    const std::string& uniformTypeIdentifier() const { return uniformTypeIdentifier_; }
    const std::string& originalFilename() const { return originalFilename_; }
    const std::string& assetLocalIdentifier() const { return assetLocalIdentifier_; }
    // Where the library keeps the bytes (empty for data kept in the index).
    const std::string& filePath() const { return filePath_; }
    // The bytes of a resource kept in the index (adjustment data, as a property list).
    const std::optional<base::Data>& inlineData() const { return inlineData_; }
    void setInlineData(base::Data data) { inlineData_ = std::move(data); }

private:
    ResourceType type_ = ResourceType::Photo;
    std::string uniformTypeIdentifier_, originalFilename_, assetLocalIdentifier_, filePath_;
    std::optional<base::Data> inlineData_;
};

// A new random UUID in upper-case text form.
std::string newUUIDString();

// Type identifiers by file extension ("JPG" -> "public.jpeg"); empty when unknown.
std::string uniformTypeIdentifierForExtension(const std::string& extension);
// The extensions of the picture files the library reads, lower case ("jpg", "bmp", "dng").
std::vector<std::string> imageFileExtensions();
// The preferred extension of a type identifier, upper case ("public.jpeg" -> "JPEG"); empty when unknown.
std::string preferredExtensionForUniformTypeIdentifier(const std::string& uti);
// The extension the library names a file of that type with: the preferred one, "JPEG" shortened to
// "JPG" and "TIFF" to "TIF" ("JPG", "TIF", "PNG", "HEIC", "MOV"); empty when unknown.
std::string fileExtensionForUniformTypeIdentifier(const std::string& uti);

}  // namespace photos
