// capture::PhotoOutput: stills from the session's camera: a processed photo (JPEG, HEIF or a pixel
// buffer), a RAW photo (DNG of the Bayer mosaic) when the camera gives one, exposure brackets, flash,
// and the scene monitoring that says whether the flash would fire.
//
// A capture reports to its delegate on the output's own serial queue, in this order: willBeginCapture,
// willCapturePhoto, didCapturePhoto (once per exposure), didFinishProcessingPhoto (once per photo: a
// bracket gives one per exposure, RAW and processed come separately), didFinishCapture (exactly once).
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/capture/Observation.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/capture/Session.h"
#include "platform/capture/Time.h"
#include "platform/capture/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// Codec types.
inline constexpr const char* kVideoCodecJPEG = "jpeg";
inline constexpr const char* kVideoCodecHEVC = "hvc1";

// The format of a processed photo, a preview or an embedded thumbnail: a codec (with a quality) or
// an uncompressed pixel format, and for previews and thumbnails a size.
struct PhotoFormat {
    std::optional<std::string> codec;
    std::optional<double> quality;  // 0 ... 1, for the codecs
    std::optional<PixelFormat> pixelFormat;
    std::optional<int> width, height;
    bool isEmpty() const { return !codec && !pixelFormat; }

    static PhotoFormat withCodec(std::string codec, std::optional<double> quality = std::nullopt) {
        PhotoFormat format;
        format.codec = std::move(codec);
        format.quality = quality;
        return format;
    }
    static PhotoFormat withPixelFormat(PixelFormat pixelFormat, std::optional<int> width = std::nullopt,
                                       std::optional<int> height = std::nullopt) {
        PhotoFormat format;
        format.pixelFormat = pixelFormat;
        format.width = width;
        format.height = height;
        return format;
    }
};

// One exposure of a bracket: an automatic exposure with a bias, or a manual one.
struct BracketedStillImageSettings {
    enum class Kind { AutoExposure, ManualExposure };
    Kind kind = Kind::AutoExposure;
    float exposureTargetBias = 0;  // EV, automatic
    Time exposureDuration;         // manual
    float ISO = 0;                 // manual

    static BracketedStillImageSettings autoExposure(float bias) {
        return {Kind::AutoExposure, bias, Time(), 0};
    }
    static BracketedStillImageSettings manualExposure(Time duration, float iso) {
        return {Kind::ManualExposure, 0, duration, iso};
    }
};

// What one capture asks for. Photo settings and bracket settings are one class: bracket settings have
// a non-empty bracketedSettings().
class PhotoSettings {
public:
    // Processed photo only; an empty format means JPEG.
    static std::shared_ptr<PhotoSettings> photoSettings(PhotoFormat format = {});
    // RAW (rawPixelFormat 0 for none) with an optional processed photo (empty format: none).
    static std::shared_ptr<PhotoSettings> photoSettingsWithRawPixelFormat(std::uint32_t rawPixelFormat,
                                                                          PhotoFormat processedFormat);
    static std::shared_ptr<PhotoSettings> photoBracketSettings(
        std::uint32_t rawPixelFormat, PhotoFormat processedFormat,
        std::vector<BracketedStillImageSettings> bracketedSettings);

    std::int64_t uniqueID() const { return uniqueID_; }
    const PhotoFormat& format() const { return format_; }
    std::uint32_t rawPhotoPixelFormatType() const { return rawPixelFormat_; }
    bool isBracket() const { return !bracketedSettings_.empty(); }
    const std::vector<BracketedStillImageSettings>& bracketedSettings() const { return bracketedSettings_; }

    FlashMode flashMode() const { return flashMode_; }  // Off unless set
    void setFlashMode(FlashMode mode) { flashMode_ = mode; }
    bool isAutoStillImageStabilizationEnabled() const { return stabilization_; }
    void setAutoStillImageStabilizationEnabled(bool enabled) { stabilization_ = enabled; }
    bool isHighResolutionPhotoEnabled() const { return highResolution_; }
    void setHighResolutionPhotoEnabled(bool enabled) { highResolution_ = enabled; }

    // Preview pixel buffer delivered with each photo: pixel format and size.
    std::vector<PixelFormat> availablePreviewPhotoPixelFormatTypes() const;
    const std::optional<PhotoFormat>& previewPhotoFormat() const { return previewFormat_; }
    void setPreviewPhotoFormat(std::optional<PhotoFormat> format) { previewFormat_ = std::move(format); }
    // Thumbnail embedded in the photo's file.
    std::vector<std::string> availableEmbeddedThumbnailPhotoCodecTypes() const;
    const std::optional<PhotoFormat>& embeddedThumbnailPhotoFormat() const { return thumbnailFormat_; }
    void setEmbeddedThumbnailPhotoFormat(std::optional<PhotoFormat> format) {
        thumbnailFormat_ = std::move(format);
    }

    // Metadata merged into the photos' metadata (as a property dictionary: "{Exif}", "{GPS}", ...).
    const base::Dictionary& metadata() const { return metadata_; }
    void setMetadata(base::Dictionary metadata) { metadata_ = std::move(metadata); }

private:
    PhotoSettings();
    std::int64_t uniqueID_ = 0;
    PhotoFormat format_;
    std::uint32_t rawPixelFormat_ = 0;
    std::vector<BracketedStillImageSettings> bracketedSettings_;
    FlashMode flashMode_ = FlashMode::Off;
    bool stabilization_ = false;
    bool highResolution_ = false;
    std::optional<PhotoFormat> previewFormat_;
    std::optional<PhotoFormat> thumbnailFormat_;
    base::Dictionary metadata_;
};

// The settings as the output will carry them out.
struct ResolvedPhotoSettings {
    std::int64_t uniqueID = 0;
    Dimensions photoDimensions;
    Dimensions rawPhotoDimensions;
    Dimensions previewDimensions;
    bool isFlashEnabled = false;
    bool isStillImageStabilizationEnabled = false;
    std::size_t expectedPhotoCount = 0;
};

// One delivered photo.
class CapturePhoto {
public:
    // What the output puts into a photo.
    struct Contents {
        Time timestamp;
        bool raw = false;
        std::shared_ptr<PixelBuffer> pixelBuffer;         // asked-for uncompressed pixels
        std::shared_ptr<PixelBuffer> previewPixelBuffer;  // the preview, when asked for
        base::Dictionary metadata;
        ResolvedPhotoSettings resolvedSettings;
        std::size_t photoCount = 1, sequenceCount = 1;
        std::optional<BracketedStillImageSettings> bracketSettings;
        std::optional<PhotoFormat> embeddedThumbnailPhotoFormat;
        // For encoding: the processed picture (BGRA) with its codec and quality, or the RAW mosaic.
        std::shared_ptr<PixelBuffer> processedImage;
        std::string codec = kVideoCodecJPEG;
        std::optional<double> quality;
        std::optional<RawMosaic> rawMosaic;
    };
    explicit CapturePhoto(Contents contents) : contents_(std::move(contents)) {}

    Time timestamp() const { return contents_.timestamp; }
    bool isRawPhoto() const { return contents_.raw; }
    // Uncompressed pixels of a processed photo asked for with a pixel format; null otherwise.
    const std::shared_ptr<PixelBuffer>& pixelBuffer() const { return contents_.pixelBuffer; }
    const std::shared_ptr<PixelBuffer>& previewPixelBuffer() const { return contents_.previewPixelBuffer; }
    // The photo's property dictionary: orientation, "{TIFF}" (the camera's own make and model),
    // "{Exif}" (exposure time, ISO, bias, flash, focal length), and the settings' metadata.
    const base::Dictionary& metadata() const { return contents_.metadata; }
    const ResolvedPhotoSettings& resolvedSettings() const { return contents_.resolvedSettings; }
    std::size_t photoCount() const { return contents_.photoCount; }  // counts from 1 within the capture
    // The exposure's place in its bracket, from 1 (for a single shot, 1).
    std::size_t sequenceCount() const { return contents_.sequenceCount; }
    const std::optional<BracketedStillImageSettings>& bracketSettings() const {
        return contents_.bracketSettings;
    }
    const std::optional<PhotoFormat>& embeddedThumbnailPhotoFormat() const {
        return contents_.embeddedThumbnailPhotoFormat;
    }

    // The photo as a file: JPEG or HEIF for a codec, DNG for RAW, a JPEG of the pixels for a pixel
    // buffer photo. Empty when it cannot be encoded.
    base::Data fileDataRepresentation() const;
    // The same with other metadata and another embedded thumbnail (a BGRA pixel buffer); for RAW photos
    // this is the DNG with that preview.
    base::Data fileDataRepresentationWithReplacementMetadata(
        const base::Dictionary& metadata, const std::optional<PhotoFormat>& thumbnailFormat,
        const std::shared_ptr<PixelBuffer>& thumbnail) const;

private:
    Contents contents_;
};

class PhotoCaptureDelegate {
public:
    virtual ~PhotoCaptureDelegate();
    virtual void willBeginCaptureForResolvedSettings(const ResolvedPhotoSettings&) {}
    virtual void willCapturePhotoForResolvedSettings(const ResolvedPhotoSettings&) {}
    virtual void didCapturePhotoForResolvedSettings(const ResolvedPhotoSettings&) {}
    // The photo, or (with no photo) the error that ended one.
    virtual void didFinishProcessingPhoto(const std::shared_ptr<CapturePhoto>& photo,
                                          const std::optional<base::Error>& error) = 0;
    virtual void didFinishCaptureForResolvedSettings(const ResolvedPhotoSettings& settings,
                                                     const std::optional<base::Error>& error) = 0;
};

class PhotoOutput : public Output {
public:
    static std::shared_ptr<PhotoOutput> create();
    ~PhotoOutput() override;

    bool isHighResolutionCaptureEnabled() const;
    void setHighResolutionCaptureEnabled(bool enabled);

    // What the output offers with the session's current camera (empty without one).
    std::vector<std::string> availablePhotoCodecTypes() const;        // "jpeg", and "hvc1" with an encoder
    std::vector<PixelFormat> availablePhotoPixelFormatTypes() const;  // BGRA32, 420f
    std::vector<std::uint32_t> availableRawPhotoPixelFormatTypes() const;  // the camera's Bayer format
    std::vector<FlashMode> supportedFlashModes() const;
    std::size_t maxBracketedCapturePhotoCount() const;

    // Whether the flash would fire for the scene (with the scene-monitoring flash mode); observers hear
    // changes on the camera's thread.
    bool isFlashScene() const;
    void setPhotoSettingsForSceneMonitoring(std::shared_ptr<PhotoSettings> settings);
    Observation addFlashSceneObserver(std::function<void(bool isFlashScene)> observer);

    // Takes the photos the settings ask for. Without a running session with a camera, the delegate
    // hears didFinishProcessingPhoto and didFinishCapture with kErrorSessionNotRunning.
    void capturePhoto(std::shared_ptr<PhotoSettings> settings,
                      std::shared_ptr<PhotoCaptureDelegate> delegate);

    // Prepares for captures with these settings; the completion (on the output's queue) says whether
    // they can be carried out: a bracket longer than maxBracketedCapturePhotoCount, or a RAW format the
    // camera lacks, cannot.
    void setPreparedPhotoSettingsArray(
        std::vector<std::shared_ptr<PhotoSettings>> settings,
        std::function<void(bool prepared, std::optional<base::Error>)> completion);

    // The video orientation of the output's connection at capture decides the photos' orientation.

protected:
    bool acceptsMediaType(MediaType type) const override { return type == MediaType::Video; }

public:
    struct State;  // defined with the implementation

private:
    PhotoOutput();
    std::shared_ptr<State> state_;
};

}  // namespace capture
