// ZOVCaptureStillWriter: turns the photos of one capture into new items of the photo library and
// records bracket membership in the catalog. Photo by photo it decides whether the camera's encoded
// file is stored as delivered, or whether the image is rendered through the camera's filter chain
// (filtered or not), and whether a filtered capture is stored non-destructively: the unfiltered image
// as the item's photo, the filtered one as its adjusted rendition and the live settings as its
// adjustment data. RAW photos become DNG data whose embedded preview is the filtered picture, alone,
// with a processed image in one item, or beside a separate processed item.
//
// Threads: the writer is driven from the main thread. Renders and encodes run on the writer's own
// serial queue (never on the main thread), library writes complete on the library's queue, and the
// catalog record, lastCapturedAsset and the delegate's calls happen on the main queue. Every write
// reports exactly once: the new item, or none with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "library/core/ImageMetadata.h"
#include "platform/base/Error.h"
#include "platform/base/Queue.h"
#include "platform/base/Value.h"
#include "platform/capture/PhotoOutput.h"
#include "platform/imaging/Image.h"
#include "platform/photos/Asset.h"

// Where the camera learns where it is. Called on the main thread when a capture is asked for.
class ZOVCaptureLocationSource {
public:
    virtual ~ZOVCaptureLocationSource() = default;
    // The newest fix and heading; none when the position is not known.
    virtual std::optional<ImageMetadata::LocationInfo> currentLocationInfo() = 0;
};

// What the writer tells the camera screen, on the main queue.
class ZOVCaptureStillWriterDelegate {
public:
    virtual ~ZOVCaptureStillWriterDelegate() = default;
    // After each reported write: the new item, or none with the reason (the processing indicator goes).
    virtual void captureStillWriterDidSaveAsset(const photos::AssetPtr&, const std::optional<base::Error>&) {}
    // Every pair of a capture has been handed to the library (the shutter may be used again).
    virtual void captureStillWriterDidWriteOutputSet() {}
    // Every pair of a capture is in the library or has failed: after the last of their saves has been
    // reported.
    virtual void captureStillWriterDidStoreOutputSet() {}
};

// The state of the camera screen a write depends on; the screen hands a copy before each capture.
struct ZOVCaptureStillWriterState {
    ZOVCameraPreferences preferences;
    // A live effect, an adjustment away from its default, or a crop mode other than the default.
    bool filteringActive = false;
    // 0 off, 1...4 brackets, 5 HDR.
    std::uint64_t exposureBracketingMode = 0;
    // 5: flash bracketing.
    std::uint64_t flashMode = 0;
    ZOVCaptureFilterSettings filterSettings;
    // The capture manager's video orientation: 1 portrait, 2 upside down, 3 and 4 landscape.
    int videoOrientation = 3;
    // The active format's full-resolution still size (width, height) as the sensor delivers it.
    int highResolutionStillWidth = 0, highResolutionStillHeight = 0;
    bool usingFrontFacingCamera = false;
};

class ZOVCaptureStillWriter : public std::enable_shared_from_this<ZOVCaptureStillWriter> {
public:
    using PhotoPtr = std::shared_ptr<capture::CapturePhoto>;
    // Called once: the new item, or none with the reason.
    using Completion = std::function<void(photos::AssetPtr, std::optional<base::Error>)>;

    // Output format values ("Camera.ImageFormat").
    enum OutputFormat : std::uint64_t { kFormatJPEG = 0, kFormatHEIF = 1, kFormatPNG = 2, kFormatTIFF = 3 };
    static constexpr std::uint64_t kExposureBracketingHDR = 5;
    static constexpr std::uint64_t kFlashModeBracketing = 5;
    static constexpr std::uint64_t kBracketTypeExposure = 1, kBracketTypeFlash = 2;
    static constexpr std::uint64_t kWriteModeFilteredOnly = 0, kWriteModeAdjusted = 1, kWriteModeTwoItems = 2;
    static constexpr std::uint64_t kRawModeOff = 0, kRawModeDNGOnly = 1, kRawModeOneItem = 2,
                                   kRawModeTwoItems = 3;
    // The user's choice to record where photos are taken; off until the user turns it on.
    static constexpr const char* kSaveLocationKey = "Camera.SaveLocation";
    static constexpr const char* kSoftwareTag = "Pixqua Pro";

    // A writer rendering through `filterChain` (its imaging context is safe to use from the writer's
    // queue). Null chain: every photo is stored from its encoded data.
    static std::shared_ptr<ZOVCaptureStillWriter> create(std::shared_ptr<ZOVCaptureFilterChain> filterChain);
    ~ZOVCaptureStillWriter();

    void setDelegate(std::weak_ptr<ZOVCaptureStillWriterDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setLocationSource(std::shared_ptr<ZOVCaptureLocationSource> source) {
        locationSource_ = std::move(source);
    }
    // Main thread: the state the next writes use.
    void setState(const ZOVCaptureStillWriterState& state) { state_ = state; }
    const ZOVCaptureStillWriterState& state() const { return state_; }

    // MARK: Writing
    // Pairs processed and RAW photos by delivery order and writes each pair; then tells the delegate.
    void writeCaptureOutputSet(const std::vector<PhotoPtr>& processedPhotos,
                               const std::vector<PhotoPtr>& rawPhotos);
    // One pair (either may be none); skipped for an HDR or flash bracket unless its shots are kept.
    // `stored` runs once the pair's save has been reported (at once when it is skipped), on whichever
    // thread ends it.
    void writeProcessedCapturePhoto(const PhotoPtr& processedPhoto, const PhotoPtr& rawPhoto,
                                    std::function<void()> stored = nullptr);
    void writeAssetWithProcessedPhoto(const PhotoPtr& photo, Completion completion);
    void writeRawAssetWithRawPhoto(const PhotoPtr& rawPhoto, const PhotoPtr& processedPhoto,
                                   Completion completion);
    // The one road into the library for rendered images (none: that part is left out).
    void createAssetWithImage(const imaging::Image& image, const base::Dictionary& properties,
                              Completion completion);
    void createAssetWithImage(const std::optional<imaging::Image>& image, const base::Dictionary& properties,
                              const std::optional<base::Data>& dngData,
                              const std::optional<imaging::Image>& adjustedImage,
                              const base::Dictionary& adjustedProperties, Completion completion);

    // MARK: Output format
    struct OutputType {
        std::optional<std::string> typeIdentifier;
        std::optional<double> compressionQuality;  // none: the writer's default
    };
    static OutputType outputTypeForFormat(std::uint64_t format, double quality);
    OutputType getOutputUTType() const;
    // "JPG", "HEIC", "PNG", "TIFF"; none for an unknown format.
    static std::optional<std::string> pathExtensionForImageOutputFormat(std::uint64_t format);

    // MARK: Brackets
    struct BracketFields {
        std::uint64_t type = 0;
        std::uint64_t index = 0;
        std::optional<std::string> label;
    };
    // "0 eV", "%+.1f eV" below 1 in size, "%+.0f eV" otherwise.
    static std::string bracketLabelForBias(double bias);
    BracketFields bracketFieldsForPhoto(const PhotoPtr& processedPhoto) const;
    // Main queue: the item's catalog record (made when missing) gets the fields and is saved; the
    // catalog's failure, if any.
    static std::optional<base::Error> setBracketType(std::uint64_t type, std::uint64_t index,
                                                     const std::optional<std::string>& label,
                                                     const photos::Asset& asset);

    // MARK: Metadata and adjustments
    // The live settings as an edit document's active settings; none when filtering is not active.
    std::optional<base::Dictionary> currentAdjustmentData() const;
    // The crop rectangle (x, y, width, height, normalised) of the current crop mode in the capture
    // orientation.
    static std::vector<double> cropRectangle(std::uint64_t cropMode, int videoOrientation, double width,
                                             double height);
    // Time stamps, TIFF fields and the software tag; the place and heading only when the user allowed
    // it and a fix is known.
    base::Dictionary metadataWithSupplementaryInformation(
        const std::optional<base::Dictionary>& metadata) const;

    // Main queue: the newest item saved (none after a failed save).
    const photos::AssetPtr& lastCapturedAsset() const { return lastCapturedAsset_; }
    // The writer's queue (tests wait for it to drain).
    base::Queue& queue() { return queue_; }

private:
    explicit ZOVCaptureStillWriter(std::shared_ptr<ZOVCaptureFilterChain> chain);
    // Main queue: remembers the item and tells the delegate.
    void didSaveAsset(const photos::AssetPtr& asset, const std::optional<base::Error>& error);
    // Wraps a completion so that it reports through didSaveAsset first.
    Completion reportingSave(Completion completion);
    imaging::Image unfilteredImage(const capture::PixelBuffer& buffer) const;
    imaging::Image filteredImage(const capture::PixelBuffer& buffer,
                                 const ZOVCaptureStillWriterState& state) const;
    void createAsset(const ZOVCaptureStillWriterState& state, const std::optional<imaging::Image>& image,
                     const base::Dictionary& properties, const std::optional<base::Data>& dngData,
                     const std::optional<imaging::Image>& adjustedImage,
                     const base::Dictionary& adjustedProperties, Completion completion);
    static std::optional<base::Dictionary> adjustmentDataForState(const ZOVCaptureStillWriterState& state);
    void writeEncodedData(const PhotoPtr& photo, const ZOVCaptureStillWriterState& state,
                          Completion completion);

    std::shared_ptr<ZOVCaptureFilterChain> chain_;
    std::weak_ptr<ZOVCaptureStillWriterDelegate> delegate_;
    std::shared_ptr<ZOVCaptureLocationSource> locationSource_;
    ZOVCaptureStillWriterState state_;    // main thread
    photos::AssetPtr lastCapturedAsset_;  // main queue
    base::Queue queue_{"com.vund.pixqua.ZOVCaptureStillWriter"};
};
