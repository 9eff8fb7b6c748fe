// The photo side of the capture back end: the photo settings of each capture, the two capture
// requests, bracket preparation, the photo output's re-creation and the photo callbacks.
#include <algorithm>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/AVCamCaptureManagerSupport.h"
#include "platform/base/Log.h"
#include "platform/imageio/PropertyKeys.h"

using namespace AVCamCaptureManagerSupport;

namespace {

// Splits the 32-bit code into four characters, highest byte first, so that a code of 0x41424344 is
// logged as "ABCD".
std::string pixelFormatName(capture::PixelFormat format) {
    auto code = static_cast<std::uint32_t>(format);
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

}  // namespace

// The photo output's delegate: relays each callback to the manager, which it holds weakly.
class AVCamCaptureManager::PhotoDelegate : public capture::PhotoCaptureDelegate {
public:
    // The manager owns this object through `photoDelegate_`; a strong pointer back would form a
    // cycle and neither would ever be freed.
    explicit PhotoDelegate(std::weak_ptr<AVCamCaptureManager> manager) : manager_(std::move(manager)) {}

    void willCapturePhotoForResolvedSettings(const capture::ResolvedPhotoSettings&) override {
        // The strong pointer keeps the manager alive while the receiver uses the reference it is
        // handed. Once the manager has gone, the callback does nothing.
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate()) delegate->captureManagerWillCapturePhoto(*manager);
    }
    void didCapturePhotoForResolvedSettings(const capture::ResolvedPhotoSettings&) override {
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate()) delegate->captureManagerDidCapturePhoto(*manager);
    }
    void didFinishProcessingPhoto(const std::shared_ptr<capture::CapturePhoto>& photo,
                                  const std::optional<base::Error>& error) override {
        // Photo and error are passed on untouched.
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate())
                delegate->captureManagerDidFinishProcessingPhoto(*manager, photo, error);
    }
    void didFinishCaptureForResolvedSettings(const capture::ResolvedPhotoSettings&,
                                             const std::optional<base::Error>&) override {
        // The end of a capture goes through the manager rather than straight to the receiver,
        // because didFinishCapture first puts the exposure mode back.
        if (auto manager = base::lockReleasingOnMain(manager_)) manager->didFinishCapture();
    }

private:
    std::weak_ptr<AVCamCaptureManager> manager_;
};

// `weak_from_this()` needs a manager that a shared_ptr already owns. Called from the constructor
// it would give an empty pointer, and every photo callback would be dropped.
std::shared_ptr<AVCamCaptureManager::PhotoDelegate> AVCamCaptureManager::makePhotoDelegate() {
    return std::make_shared<PhotoDelegate>(weak_from_this());
}

// MARK: - Photo output

std::shared_ptr<capture::PhotoSettings> AVCamCaptureManager::captureSettings() const {
    // Fetched before the lock below: `photoOutput_` is one of the members `stateMutex_` guards,
    // and that mutex is not recursive.
    auto output = photoOutput();
    AVCamStillImageOutputType type;
    std::optional<double> quality;
    std::optional<std::vector<capture::BracketedStillImageSettings>> brackets;
    std::optional<base::Dictionary> metadata;
    bool rawEnabled;
    capture::FlashMode flash;
    {
        // One lock copies every choice, so the settings describe a single moment even if another
        // thread changes something meanwhile. The queries to the output then run without the lock.
        std::lock_guard lock(stateMutex_);
        type = stillImageOutputType_;
        quality = compressionQuality_;
        brackets = bracketSettings_;
        metadata = additionalMetadata_;
        rawEnabled = enableRawCapture_;
        flash = flashMode_;
    }
    // With no output both lists are empty. The helpers below take an empty list as "not known" and
    // keep the format asked for.
    std::vector<std::string> codecs =
        output ? output->availablePhotoCodecTypes() : std::vector<std::string>{};
    std::vector<capture::PixelFormat> pixelFormats =
        output ? output->availablePhotoPixelFormatTypes() : std::vector<capture::PixelFormat>{};

    // 1. The processed format.
    capture::PhotoFormat processed;
    // Keeps the wanted codec when the output lists it or lists nothing, else takes the first one
    // listed. With HEVC wanted and only JPEG listed, the photo becomes JPEG and the change is
    // logged. `line` must hold two %s: the source path, then the codec chosen.
    auto pickCodec = [&](const char* codec, const char* line) {
        processed.codec = codec;
        if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end() && !codecs.empty()) {
            processed.codec = codecs.front();
            base::logf(line, kSourcePath, codecs.front().c_str());
        }
        // Set after any fallback, so the replacement codec gets the quality too. With none chosen,
        // the format keeps its default.
        if (quality) processed.quality = *quality;
    };
    // The same rule for uncompressed photos; the compression quality plays no part here.
    auto pickPixelFormat = [&](capture::PixelFormat format, const char* line) {
        processed.pixelFormat = format;
        if (std::find(pixelFormats.begin(), pixelFormats.end(), format) == pixelFormats.end() &&
            !pixelFormats.empty()) {
            processed.pixelFormat = pixelFormats.front();
            base::logf(line, kSourcePath, pixelFormatName(pixelFormats.front()).c_str());
        }
    };
    // Each case fills in either the codec or the pixel format, never both. The RAW branch relies
    // on this when it tests `processed.pixelFormat` to choose a preview.
    switch (type) {
        case AVCamStillImageOutputTypeUnknown:
            base::logf(
                "%s: stillImageOutputType is AVCamStillImageOutputTypeUnknown.  Falling back to "
                "AVCamStillImageOutputTypeJPEG",
                kSourcePath);
            // Unknown is the value a new manager starts with, so this case applies until an output
            // type is set.
            processed.codec = capture::kVideoCodecJPEG;
            break;
        case AVCamStillImageOutputTypeJPEG:
            pickCodec(capture::kVideoCodecJPEG, "%s: jpeg codec not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputTypeHEVC:
            pickCodec(capture::kVideoCodecHEVC, "%s: hevc codec not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputTypeBGRA:
            pickPixelFormat(capture::PixelFormat::BGRA32,
                            "%s: kCVPixelFormatType_32BGRA pixel format not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputType420f:
            pickPixelFormat(
                capture::PixelFormat::YCbCr420BiPlanarFullRange,
                "%s: 420YpCbCr8BiPlanarFullRange pixel format not available.  Falling back to %s");
            break;
    }

    // 2. The RAW format.
    std::uint32_t rawFormat = 0;
    // A `rawFormat` of 0 means no RAW, either because there is no output or because it lists no
    // RAW format. Such a capture takes the processed branch even with RAW switched on.
    if (output) {
        auto raws = output->availableRawPhotoPixelFormatTypes();
        if (!raws.empty()) rawFormat = raws.front();
    }
    std::size_t maxBrackets = output ? output->maxBracketedCapturePhotoCount() : 0;
    // Brackets are used whole or not at all: with a limit of 3, three brackets pass, while four
    // give a single photo instead of the first three. Without an output the limit is 0, so nothing
    // is bracketed.
    bool bracketed = brackets && !brackets->empty() && brackets->size() <= maxBrackets;

    std::shared_ptr<capture::PhotoSettings> settings;
    if (rawFormat != 0 && rawEnabled) {
        // 3. RAW beside the processed photo.
        settings = bracketed ? capture::PhotoSettings::photoBracketSettings(rawFormat, processed, *brackets)
                             : capture::PhotoSettings::photoSettingsWithRawPixelFormat(rawFormat, processed);
        // Both are off for single and bracketed RAW alike, whatever the output's own
        // high-resolution switch says; that switch counts only in the processed branch.
        settings->setAutoStillImageStabilizationEnabled(false);
        settings->setHighResolutionPhotoEnabled(false);
        // The preview reuses the processed pixel format when it can, for example BGRA when BGRA is
        // listed. For JPEG or HEVC there is no pixel format to reuse, so the first listed one is
        // taken.
        auto previews = settings->availablePreviewPhotoPixelFormatTypes();
        capture::PhotoFormat preview;
        if (processed.pixelFormat &&
            std::find(previews.begin(), previews.end(), *processed.pixelFormat) != previews.end())
            preview.pixelFormat = processed.pixelFormat;
        else if (!previews.empty())
            preview.pixelFormat = previews.front();
        auto device = currentDevice();
        auto format = device ? device->activeFormat() : std::nullopt;
        // Asks for a preview as large as the camera's largest still. Without a device or an active
        // format, the width and height keep their defaults.
        if (format) {
            preview.width = format->highResolutionStillImageDimensions.width;
            preview.height = format->highResolutionStillImageDimensions.height;
        }
        // With no preview format listed, no preview is requested, yet the dimensions found above
        // still size the thumbnail below.
        if (preview.pixelFormat) settings->setPreviewPhotoFormat(preview);
        auto thumbnails = settings->availableEmbeddedThumbnailPhotoCodecTypes();
        if (!thumbnails.empty()) {
            capture::PhotoFormat thumbnail;
            thumbnail.codec = thumbnails.front();
            thumbnail.width = preview.width;
            thumbnail.height = preview.height;
            settings->setEmbeddedThumbnailPhotoFormat(thumbnail);
        }
    } else {
        // 4. The processed photo alone.
        if (bracketed) {
            // The 0 stands for no RAW format: each bracket gives a processed photo only.
            settings = capture::PhotoSettings::photoBracketSettings(0, processed, *brackets);
        } else {
            settings = capture::PhotoSettings::photoSettings(processed);
            // Asked for on single photos only; bracket settings keep their default.
            settings->setAutoStillImageStabilizationEnabled(true);
        }
        // Follows the output's own switch, so a photo asks for high resolution only when its
        // output was set up for it. Without an output it is off.
        settings->setHighResolutionPhotoEnabled(output && output->isHighResolutionCaptureEnabled());
        auto thumbnails = settings->availableEmbeddedThumbnailPhotoCodecTypes();
        if (!thumbnails.empty()) {
            capture::PhotoFormat thumbnail;
            thumbnail.codec = thumbnails.front();
            settings->setEmbeddedThumbnailPhotoFormat(thumbnail);
        }
        auto previews = settings->availablePreviewPhotoPixelFormatTypes();
        capture::PhotoFormat preview;
        // Here the preview prefers full-range 4:2:0 whatever the processed format is, and no size
        // is given. An empty list means no preview at all.
        if (std::find(previews.begin(), previews.end(), capture::PixelFormat::YCbCr420BiPlanarFullRange) !=
            previews.end()) {
            preview.pixelFormat = capture::PixelFormat::YCbCr420BiPlanarFullRange;
        } else if (!previews.empty()) {
            preview.pixelFormat = previews.front();
            base::logf("%s: 420YpCbCr8BiPlanarFullRange pixel format not available.  Falling back to %s",
                       kSourcePath, pixelFormatName(previews.front()).c_str());
        }
        if (preview.pixelFormat) settings->setPreviewPhotoFormat(preview);
    }

    // 5. Flash: brackets keep the default unless the flash is off.
    if (!(settings->isBracket() && flash != capture::FlashMode::Off) && output) {
        // The wanted mode is set only when the output lists it; otherwise the settings keep their
        // default flash mode.
        auto modes = output->supportedFlashModes();
        if (std::find(modes.begin(), modes.end(), flash) != modes.end()) settings->setFlashMode(flash);
    }
    // 6. Metadata.
    if (metadata) settings->setMetadata(*metadata);
    return settings;
}

void AVCamCaptureManager::captureStillImage() {
    captureStillImage(std::nullopt);
}

// Both public captures end up here. The connection's orientation, the settings and the zoom must
// all be in place before capturePhoto is called; results come back later through PhotoDelegate.
void AVCamCaptureManager::captureStillImage(std::optional<double> exposureBias) {
    auto output = photoOutput();
    if (!output) {
        endCaptureThatCouldNotStart(
            base::Error{capture::kErrorDomain, capture::kErrorSessionNotRunning, "The camera is not ready."});
        return;
    }
    auto connection = stillImageConnection();
    int orientation = videoOrientation();
    // An orientation of 0 means that neither the phone nor the screen has reported one, and the
    // connection then keeps what it had. The cast relies on the manager's values 1 to 4 matching
    // those of VideoOrientation.
    if (connection && connection->isVideoOrientationSupported() && orientation != 0)
        connection->setVideoOrientation(static_cast<capture::VideoOrientation>(orientation));
    auto settings = captureSettings();
    // Merges the bias into the metadata instead of replacing it. With an EXIF dictionary {A: 1}
    // and a bias of 0.7, the photo gets both A and the bias. These are local copies, so the
    // manager's stored metadata does not change and later photos do not inherit the bias.
    if (exposureBias) {
        base::Dictionary metadata = settings->metadata();
        base::Dictionary exif;
        if (auto found = metadata.find(imageio::keys::ExifDictionary);
            found != metadata.end() && found->second.dictionaryValue())
            exif = *found->second.dictionaryValue();
        exif[imageio::keys::ExifExposureBiasValue] = *exposureBias;
        metadata[imageio::keys::ExifDictionary] = base::Value(std::move(exif));
        settings->setMetadata(std::move(metadata));
    }
    auto device = currentDevice();
    // Only a photo that really includes RAW resets the zoom; a processed one keeps it. The log
    // comes before the reset so that it shows the old factor.
    if (settings->rawPhotoPixelFormatType() != 0 && device && device->videoZoomFactor() != 1) {
        base::logf("Attempted to capture RAW photo with videoZoomFactor = %g. It has been reset to 1",
                   device->videoZoomFactor());
        setZoomLevel(1);
    }
    output->capturePhoto(settings, photoDelegate_);
}

// Sets the custom exposure first and takes the photo only when the device reports that exposure
// applied. `exposureMode_` is not written here, so didFinishCapture can return to the remembered
// mode. Every early exit goes through endCaptureThatCouldNotStart, so the receiver still hears an
// end.
void AVCamCaptureManager::captureStillImageUsingShutterSpeed(double seconds, double iso) {
    auto device = videoInputDevice();
    if (!device || !device->isExposureModeSupported(capture::ExposureMode::Custom)) {
        endCaptureThatCouldNotStart(base::Error{capture::kErrorDomain, capture::kErrorUnsupported,
                                                "This camera cannot take a photo at a set shutter speed."});
        return;
    }
    capture::Time duration = capture::Time::exposureDuration(seconds);
    if (!duration.isValid()) {
        base::logf("%s: no exposure time of %g s", kSourcePath, seconds);
        endCaptureThatCouldNotStart(
            base::Error{capture::kErrorDomain, capture::kErrorUnsupported, "The shutter speed is not valid."});
        return;
    }
    // Limits the time to what the active format allows: if its longest exposure is 1/3 s, a
    // request for 1 s becomes 1/3 s. Without an active format the time is used as it is.
    if (auto format = device->activeFormat())
        duration = capture::clamp(duration, format->minExposureDuration, format->maxExposureDuration);
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    // Read before the switch to custom exposure and carried by value through both lambdas, so a
    // later change of the bias does not alter what this photo records.
    const double bias = device->exposureTargetBias();
    auto result = configure(device, [&](capture::Device& d) {
        // The capture starts from the main queue, off the device's thread that reports the exposure.
        d.setExposureModeCustom(duration, float(iso), [weakSelf, bias](capture::Time) {
            // The weak pointer is locked only once on the main queue, so if it turns out to be the
            // last reference, the manager is destroyed on the main thread.
            base::Queue::main().async([weakSelf, bias] {
                if (auto self = weakSelf.lock()) self->captureStillImage(bias);
            });
        });
    });
    // A camera that cannot be locked takes no photo; the capture ends as a failed one, so that the
    // shutter comes back.
    if (!result) endCaptureThatCouldNotStart(result.error());
}

// The photo's failure (the delegate tells the user), then the end of the capture, as the photo
// output reports a photo that failed.
void AVCamCaptureManager::endCaptureThatCouldNotStart(const base::Error& error) {
    base::logf("%s: the photo could not be taken: %s", kSourcePath, error.localizedDescription.c_str());
    // The photo is null here, so receivers must check it or the error before using it.
    if (auto receiver = delegate()) receiver->captureManagerDidFinishProcessingPhoto(*this, nullptr, error);
    didFinishCapture();
}

// Looks at the device's actual mode, not at how the capture was started, so ordinary captures
// leave the exposure alone. The remembered mode is requested before the receiver hears of the end.
void AVCamCaptureManager::didFinishCapture() {
    auto device = currentDevice();
    if (device && device->exposureMode() == capture::ExposureMode::Custom)
        setExposureMode(exposureMode_.load());
    if (auto receiver = delegate()) receiver->captureManagerDidFinishCapture(*this);
}

// Stores the brackets, has the output prepare for settings built from them, and drops them again
// if that preparation fails.
void AVCamCaptureManager::setBracketSettings(
    std::optional<std::vector<capture::BracketedStillImageSettings>> brackets,
    std::function<void(bool prepared, std::optional<base::Error>)> completionHandler) {
    std::uint64_t generation;
    {
        std::lock_guard lock(stateMutex_);
        // Must be stored before captureSettings() is called below, since that reads
        // `bracketSettings_`. The new generation number marks this call's brackets.
        bracketSettings_ = std::move(brackets);
        generation = ++bracketGeneration_;
    }
    auto output = photoOutput();
    if (!output) {
        if (completionHandler) {
            base::logf("%s: No photoOutput set", "setBracketSettings:completionHandler:");
            completionHandler(false, std::nullopt);
        }
        return;
    }
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    // The prepared settings come from captureSettings(), the same method that builds the real
    // capture's settings, so the two agree as long as no choice changes in between.
    output->setPreparedPhotoSettingsArray(
        {captureSettings()},
        [weakSelf, generation, completionHandler](bool prepared, std::optional<base::Error> error) {
            if (auto self = base::lockReleasingOnMain(weakSelf)) {
                // Suppose one call gets generation 5 and a second gets 6. A late failure of the
                // first finds 6, not 5, and leaves the newer brackets alone. The lock ends before
                // `self` is released and before the handler runs, so the handler may call the
                // manager without a deadlock.
                std::lock_guard lock(self->stateMutex_);
                // Brackets set again meanwhile are not this answer's to drop.
                if (!prepared && self->bracketGeneration_ == generation) self->bracketSettings_.reset();
            }
            // Runs even when the manager has gone, so the caller gets its answer either way.
            if (completionHandler) completionHandler(prepared, std::move(error));
        });
}

std::optional<std::vector<capture::BracketedStillImageSettings>> AVCamCaptureManager::bracketSettings()
    const {
    std::lock_guard lock(stateMutex_);
    return bracketSettings_;
}

// Gives 0 without an output, the same limit captureSettings works with.
std::size_t AVCamCaptureManager::maxBracketedCaptureCount() const {
    auto output = photoOutput();
    return output ? output->maxBracketedCapturePhotoCount() : 0;
}

// The switch is made by building a new output, not by changing the one in use. An unchanged value
// returns early and spares the session a reconfiguration.
void AVCamCaptureManager::enableHighResolutionCapture(bool enabled) {
    auto output = photoOutput();
    if (output && output->isHighResolutionCaptureEnabled() != enabled) replacePhotoOutput(enabled);
}

// Always swaps the output when there is one, carrying its high-resolution switch over to the new
// one.
void AVCamCaptureManager::createNewPhotoOutputToWorkAroundiOS10Bug() {
    auto output = photoOutput();
    if (output) replacePhotoOutput(output->isHighResolutionCaptureEnabled());
}

// Main thread only, since it reaches `flashSceneObservation_`. Does nothing without both a session
// and an output to replace.
void AVCamCaptureManager::replacePhotoOutput(bool highResolution) {
    auto old = photoOutput();
    auto current = session();
    if (!old || !current) return;
    auto output = capture::PhotoOutput::create();
    output->setHighResolutionCaptureEnabled(highResolution);
    // Assigning the new observation lets go of the one on the old output, so flash reports come
    // from the new output alone.
    observeFlashScene(output);
    // Removal and addition sit in one begin/commit pair, so the session applies them as one
    // change. Whether the new output fits is asked after the removal, so the old one does not
    // count against it.
    current->beginConfiguration();
    current->removeOutput(old);
    bool added = current->canAddOutput(output);
    if (added) current->addOutput(output);
    current->commitConfiguration();
    {
        std::lock_guard lock(stateMutex_);
        // A refused output leaves the session without one; the manager then has none either.
        photoOutput_ = added ? output : nullptr;
    }
    if (!added) {
        base::logf("%s: the session refused the new photo output", kSourcePath);
        // The refused output is thrown away, so its observation goes too.
        flashSceneObservation_.reset();
        return;
    }
    // Monitoring belongs to the output object, so it has to be started again on each new one.
    startSceneMonitoring(*output);
}

void AVCamCaptureManager::observeFlashScene(const std::shared_ptr<capture::PhotoOutput>& output) {
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    // The manager keeps the observation, so the observer holds the manager only weakly. A flash
    // scene is reported to the receiver as the flash being active.
    flashSceneObservation_ = output->addFlashSceneObserver([weakSelf](bool isFlashScene) {
        if (auto self = base::lockReleasingOnMain(weakSelf))
            if (auto receiver = self->delegate())
                receiver->captureManagerFlashActiveChanged(*self, isFlashScene);
    });
}

// Null without an output; callers must check.
std::shared_ptr<capture::Connection> AVCamCaptureManager::stillImageConnection() const {
    auto output = photoOutput();
    return output ? output->connectionWithMediaType(capture::MediaType::Video) : nullptr;
}

bool AVCamCaptureManager::isRawCaptureAvailable() const {
    auto output = photoOutput();
    return output && !output->availableRawPhotoPixelFormatTypes().empty();
}

// Reads the same codec list as captureSettings, so true means that the HEVC type will not fall
// back to another codec.
bool AVCamCaptureManager::isHVCCaptureSupported() const {
    auto output = photoOutput();
    if (!output) return false;
    auto codecs = output->availablePhotoCodecTypes();
    return std::find(codecs.begin(), codecs.end(), capture::kVideoCodecHEVC) != codecs.end();
}

// False in video mode even with RAW switched on. captureSettings does not look at the camera mode.
bool AVCamCaptureManager::isRawCaptureActive() const {
    return isRawCaptureAvailable() && cameraMode() == 0 && enableRawCapture();
}

bool AVCamCaptureManager::isFlashScene() const {
    auto output = photoOutput();
    return output && output->isFlashScene();
}

// MARK: - Photo-side properties

AVCamStillImageOutputType AVCamCaptureManager::stillImageOutputType() const {
    std::lock_guard lock(stateMutex_);
    return stillImageOutputType_;
}

// Takes effect with the next settings built; a capture already requested keeps its own.
void AVCamCaptureManager::setStillImageOutputType(AVCamStillImageOutputType type) {
    std::lock_guard lock(stateMutex_);
    stillImageOutputType_ = type;
}

std::optional<double> AVCamCaptureManager::compressionQuality() const {
    std::lock_guard lock(stateMutex_);
    return compressionQuality_;
}

// No value leaves the codec's default quality in place. The number is stored without a range
// check.
void AVCamCaptureManager::setCompressionQuality(std::optional<double> quality) {
    std::lock_guard lock(stateMutex_);
    compressionQuality_ = quality;
}

bool AVCamCaptureManager::enableRawCapture() const {
    std::lock_guard lock(stateMutex_);
    return enableRawCapture_;
}

// Stored even when the camera offers no RAW, since captureSettings checks that for each photo.
void AVCamCaptureManager::setEnableRawCapture(bool enabled) {
    std::lock_guard lock(stateMutex_);
    enableRawCapture_ = enabled;
}

std::optional<base::Dictionary> AVCamCaptureManager::additionalMetadata() const {
    std::lock_guard lock(stateMutex_);
    return additionalMetadata_;
}

// Replaces the earlier dictionary whole, without merging; no value means later settings get no
// added metadata.
void AVCamCaptureManager::setAdditionalMetadata(std::optional<base::Dictionary> metadata) {
    std::lock_guard lock(stateMutex_);
    additionalMetadata_ = std::move(metadata);
}
