// The photo library's enumerations: media types and subtypes, resources, collections, requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace photos {

enum class MediaType : int { Unknown = 0, Image = 1, Video = 2, Audio = 3 };

// Bits of Asset::mediaSubtypes().
enum MediaSubtype : std::uint64_t {
    kMediaSubtypeNone = 0,
    kMediaSubtypePhotoPanorama = 1 << 0,
    kMediaSubtypePhotoHDR = 1 << 1,
    kMediaSubtypePhotoScreenshot = 1 << 2,
    kMediaSubtypePhotoLive = 1 << 3,
    kMediaSubtypePhotoDepthEffect = 1 << 4,
    kMediaSubtypeVideoStreamed = 1 << 16,
    kMediaSubtypeVideoHighFrameRate = 1 << 17,
    kMediaSubtypeVideoTimelapse = 1 << 18,
};

enum class PlaybackStyle : int {
    Unsupported = 0,
    Image = 1,
    ImageAnimated = 2,
    LivePhoto = 3,
    Video = 4,
    VideoLooping = 5,
};

// Bits of Asset::sourceType().
enum SourceType : std::uint64_t {
    kSourceTypeNone = 0,
    kSourceTypeUserLibrary = 1 << 0,
    kSourceTypeCloudShared = 1 << 1,
    kSourceTypeiTunesSynced = 1 << 2,
};

enum class ResourceType : int {
    Photo = 1,
    Video = 2,
    Audio = 3,
    AlternatePhoto = 4,
    FullSizePhoto = 5,
    FullSizeVideo = 6,
    AdjustmentData = 7,
    AdjustmentBasePhoto = 8,
    PairedVideo = 9,
    FullSizePairedVideo = 10,
    AdjustmentBasePairedVideo = 11,
};

enum class AssetEditOperation : int { Delete = 1, Content = 2, Properties = 3 };

enum class AssetCollectionType : int { Album = 1, SmartAlbum = 2, Moment = 3 };

enum class AssetCollectionSubtype : int {
    AlbumRegular = 2,
    AlbumSyncedEvent = 3,
    AlbumSyncedFaces = 4,
    AlbumSyncedAlbum = 5,
    AlbumImported = 6,
    AlbumMyPhotoStream = 100,
    AlbumCloudShared = 101,
    SmartAlbumGeneric = 200,
    SmartAlbumPanoramas = 201,
    SmartAlbumVideos = 202,
    SmartAlbumFavorites = 203,
    SmartAlbumTimelapses = 204,
    SmartAlbumAllHidden = 205,
    SmartAlbumRecentlyAdded = 206,
    SmartAlbumBursts = 207,
    SmartAlbumSlomoVideos = 208,
    SmartAlbumUserLibrary = 209,
    SmartAlbumSelfPortraits = 210,
    SmartAlbumScreenshots = 211,
    SmartAlbumDepthEffect = 212,
    SmartAlbumLivePhotos = 213,
    SmartAlbumAnimated = 214,
    SmartAlbumLongExposures = 215,
    Any = 0x7fffffff,
};

enum class CollectionEditOperation : int {
    DeleteContent = 1,
    RemoveContent = 2,
    AddContent = 3,
    CreateContent = 4,
    RearrangeContent = 5,
    Delete = 6,
    Rename = 7,
};

enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

enum class ImageContentMode : int { AspectFit = 0, AspectFill = 1 };
enum class ImageRequestDeliveryMode : int { Opportunistic = 0, HighQualityFormat = 1, FastFormat = 2 };
enum class ImageRequestResizeMode : int { None = 0, Fast = 1, Exact = 2 };
enum class ImageRequestVersion : int { Current = 0, Unadjusted = 1, Original = 2 };

// Identifies one queued image, data, video or editing-input request; 0 is never handed out.
using ImageRequestID = std::int32_t;
inline constexpr ImageRequestID kInvalidImageRequestID = 0;

struct Location {
    double latitude = 0, longitude = 0, altitude = 0;
    bool operator==(const Location&) const = default;
};

// The adjustment data an edit stores beside its rendered image.
struct AdjustmentData {
    std::string formatIdentifier;
    std::string formatVersion;
    base::Data data;
    bool operator==(const AdjustmentData&) const = default;
};

// Error domain of the layer and its codes.
inline constexpr const char* kErrorDomain = "photos";
enum ErrorCode : std::int64_t {
    kErrorNotAuthorized = 1,
    kErrorInvalidRequest = 2,
    kErrorFile = 3,
    kErrorIndex = 4,
    kErrorNotFound = 5,
    kErrorCancelled = 6,
    kErrorUnsupported = 7,
    kErrorLibraryInUse = 8,      // another instance holds the library open
    kErrorReadOnly = 9,          // the library is open read-only (its reason says why); nothing was changed
    kErrorInvalidResource = 10,  // a file that is not a readable image or video of a size we take
};

// Keys of the information dictionary handed to image, data and editing-input handlers.
inline constexpr const char* kResultIsDegradedKey = "resultIsDegraded";
inline constexpr const char* kResultCancelledKey = "cancelled";
inline constexpr const char* kResultErrorKey = "error";
inline constexpr const char* kResultRequestIDKey = "requestID";

}  // namespace photos
