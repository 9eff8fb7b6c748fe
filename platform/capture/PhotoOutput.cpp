/*
 * Takes still photos from a session's camera, hands them to a delegate and encodes them as files.
 * capturePhoto checks the request and settles sizes, flash, orientation and photo count on the
 * calling thread, then takes the exposures and builds the photos on the output's queue. The
 * encoding waits until a photo is asked for its file data. Flash-scene monitoring runs beside
 * this: it follows the camera's ISO and tells observers when the answer changes, by the same flash
 * rule as a capture. State keeps the monitoring data under one mutex; callbacks hold it weakly.
 */
#include "platform/capture/PhotoOutput.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/capture/detail/DeviceAccess.h"
#include "platform/capture/detail/PhotoEncoding.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace capture {

using detail::DeviceAccess;

namespace {

std::atomic<std::int64_t> nextSettingsID{1};

base::Error photoError(ErrorCode code, const std::string& message) {
    return base::Error{kErrorDomain, code, message};
}

// The orientation number a photo taken with the connection's video orientation is shown with.
int exifOrientation(VideoOrientation orientation) {
    // Exif's numbers, for pixels stored as a landscape-right camera gives them: 1 needs no turn, 3
    // a half turn, 6 a quarter turn clockwise and 8 one anticlockwise.
    switch (orientation) {
        case VideoOrientation::Portrait:
            return 6;
        case VideoOrientation::PortraitUpsideDown:
            return 8;
        case VideoOrientation::LandscapeLeft:
            return 3;
        case VideoOrientation::LandscapeRight:
            return 1;
    }
    return 1;
}

// Merges `extra` into `into`, dictionary by dictionary.
void mergeMetadata(base::Dictionary& into, const base::Dictionary& extra) {
    for (const auto& [key, value] : extra) {
        auto found = into.find(key);
        // Only when both sides hold a dictionary is the merge recursive: {A: {x: 1, y: 2}} with
        // {A: {y: 3}} gives {A: {x: 1, y: 3}}. Otherwise the value of `extra` replaces what was
        // there.
        const base::Dictionary* extraSection = value.dictionaryValue();
        if (found != into.end() && extraSection && found->second.dictionaryValue())
            mergeMetadata(*found->second.dictionaryValue(), *extraSection);
        else
            into[key] = value;
    }
}

}  // namespace

// PhotoSettings.

PhotoSettings::PhotoSettings() : uniqueID_(nextSettingsID++) {}

std::shared_ptr<PhotoSettings> PhotoSettings::photoSettings(PhotoFormat format) {
    auto settings = std::shared_ptr<PhotoSettings>(new PhotoSettings());
    if (format.isEmpty()) format.codec = kVideoCodecJPEG;
    settings->format_ = std::move(format);
    return settings;
}

std::shared_ptr<PhotoSettings> PhotoSettings::photoSettingsWithRawPixelFormat(std::uint32_t rawPixelFormat,
                                                                              PhotoFormat processedFormat) {
    auto settings = std::shared_ptr<PhotoSettings>(new PhotoSettings());
    settings->rawPixelFormat_ = rawPixelFormat;
    // JPEG is filled in only when no RAW is asked for either. A RAW request with an empty
    // processed format stays empty, which capturePhoto reads as RAW alone.
    if (processedFormat.isEmpty() && rawPixelFormat == 0) processedFormat.codec = kVideoCodecJPEG;
    settings->format_ = std::move(processedFormat);
    return settings;
}

std::shared_ptr<PhotoSettings> PhotoSettings::photoBracketSettings(
    std::uint32_t rawPixelFormat, PhotoFormat processedFormat,
    std::vector<BracketedStillImageSettings> bracketedSettings) {
    auto settings = photoSettingsWithRawPixelFormat(rawPixelFormat, std::move(processedFormat));
    settings->bracketedSettings_ = std::move(bracketedSettings);
    return settings;
}

std::vector<PixelFormat> PhotoSettings::availablePreviewPhotoPixelFormatTypes() const {
    return {PixelFormat::BGRA32, PixelFormat::YCbCr420BiPlanarFullRange};
}

std::vector<std::string> PhotoSettings::availableEmbeddedThumbnailPhotoCodecTypes() const {
    return {kVideoCodecJPEG};
}

// CapturePhoto.

base::Data CapturePhoto::fileDataRepresentation() const {
    return fileDataRepresentationWithReplacementMetadata(contents_.metadata,
                                                         contents_.embeddedThumbnailPhotoFormat, nullptr);
}

base::Data CapturePhoto::fileDataRepresentationWithReplacementMetadata(
    const base::Dictionary& metadata, const std::optional<PhotoFormat>& thumbnailFormat,
    const std::shared_ptr<PixelBuffer>& thumbnail) const {
    if (contents_.raw) {
        if (!contents_.rawMosaic) return {};
        std::shared_ptr<PixelBuffer> preview = thumbnail ? thumbnail : contents_.previewPixelBuffer;
        // The preview is the caller's thumbnail, else the one made at capture, else one scaled
        // here from the processed image if a thumbnail format is given.
        if (!preview && thumbnailFormat && contents_.processedImage)
            preview = detail::scaledBGRA(*contents_.processedImage, thumbnailFormat->width.value_or(0),
                                         thumbnailFormat->height.value_or(0));
        auto encoded = detail::encodeRaw(*contents_.rawMosaic, metadata, preview.get());
        // A failed encoding is logged and comes back as empty data, the same as a photo with
        // nothing to encode.
        if (!encoded.ok()) base::logf("Capture: %s", encoded.error().localizedDescription.c_str());
        return encoded.ok() ? std::move(*encoded) : base::Data{};
    }
    const std::shared_ptr<PixelBuffer>& image =
        contents_.processedImage ? contents_.processedImage : contents_.pixelBuffer;
    if (!image) return {};
    auto encoded = detail::encodeProcessed(*image, contents_.codec, contents_.quality, metadata);
    if (!encoded.ok()) base::logf("Capture: %s", encoded.error().localizedDescription.c_str());
    return encoded.ok() ? std::move(*encoded) : base::Data{};
}

PhotoCaptureDelegate::~PhotoCaptureDelegate() = default;

// PhotoOutput.

struct PhotoOutput::State {
    base::Queue queue{"capture.photo"};

    mutable std::mutex mutex;  // guards the fields below
    bool highResolution = false;
    std::shared_ptr<PhotoSettings> sceneMonitoring;
    // The last value worked out for observers, kept to tell a change from a repeat.
    bool flashScene = false;
    std::weak_ptr<Device> observedDevice;
    std::vector<Observation> deviceObservations;
    std::vector<std::shared_ptr<std::pair<std::function<void(bool)>, std::atomic<bool>>>> flashSceneObservers;
};

std::shared_ptr<PhotoOutput> PhotoOutput::create() {
    return std::shared_ptr<PhotoOutput>(new PhotoOutput());
}

PhotoOutput::PhotoOutput() : state_(std::make_shared<State>()) {}

PhotoOutput::~PhotoOutput() = default;

bool PhotoOutput::isHighResolutionCaptureEnabled() const {
    std::lock_guard lock(state_->mutex);
    return state_->highResolution;
}

void PhotoOutput::setHighResolutionCaptureEnabled(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->highResolution = enabled;
}

namespace {

std::shared_ptr<Device> cameraOf(const Output& output) {
    auto session = output.session();
    return session ? session->videoDevice() : nullptr;
}

}  // namespace

std::vector<std::string> PhotoOutput::availablePhotoCodecTypes() const {
    if (!cameraOf(*this)) return {};
    std::vector<std::string> codecs{kVideoCodecJPEG};
    if (detail::canEncodeHEVC()) codecs.push_back(kVideoCodecHEVC);
    return codecs;
}

std::vector<PixelFormat> PhotoOutput::availablePhotoPixelFormatTypes() const {
    if (!cameraOf(*this)) return {};
    return {PixelFormat::BGRA32, PixelFormat::YCbCr420BiPlanarFullRange};
}

// At most one entry, the active format's RAW type. refusal() compares a request with the same
// value, so a change of active format can make an earlier answer out of date.
std::vector<std::uint32_t> PhotoOutput::availableRawPhotoPixelFormatTypes() const {
    auto device = cameraOf(*this);
    if (!device) return {};
    auto format = device->activeFormat();
    if (!format || !format->rawPixelFormat) return {};
    return {std::uint32_t(*format->rawPixelFormat)};
}

std::vector<FlashMode> PhotoOutput::supportedFlashModes() const {
    auto device = cameraOf(*this);
    if (device && device->hasFlash()) return {FlashMode::Off, FlashMode::On, FlashMode::Auto};
    return {FlashMode::Off};
}

std::size_t PhotoOutput::maxBracketedCapturePhotoCount() const {
    auto device = cameraOf(*this);
    return device ? device->driver()->description().maxBracketedCapturePhotoCount : 0;
}

namespace {

// Whether the flash would fire: asked for, or (auto) the scene is so dark that the ISO climbs.
bool flashWouldFire(const Device& device, FlashMode mode) {
    if (!device.hasFlash() || mode == FlashMode::Off) return false;
    if (mode == FlashMode::On) return true;
    auto format = device.activeFormat();
    // Auto fires above a quarter of the format's highest ISO: with 3200, above 800. Without a
    // usable maximum 1600 stands in, so above 400; exactly 400 does not fire.
    float maxISO = format && format->maxISO > 0 ? format->maxISO : 1600.0f;
    return device.ISO() > 0.25f * maxISO;
}

}  // namespace

// Worked out afresh from the camera's present ISO, not read from State::flashScene, so it can be
// ahead of what observers were last told.
bool PhotoOutput::isFlashScene() const {
    auto device = cameraOf(*this);
    std::shared_ptr<PhotoSettings> monitoring;
    {
        std::lock_guard lock(state_->mutex);
        monitoring = state_->sceneMonitoring;
    }
    if (!device || !monitoring) return false;
    return flashWouldFire(*device, monitoring->flashMode());
}

namespace {

void recomputeFlashScene(const std::shared_ptr<PhotoOutput::State>& state,
                         const std::shared_ptr<Device>& device) {
    std::vector<std::function<void(bool)>> notify;
    bool scene;
    {
        // Compare and store happen under one lock, so two threads that see the same change tell
        // the observers once.
        std::lock_guard lock(state->mutex);
        scene =
            state->sceneMonitoring && device && flashWouldFire(*device, state->sceneMonitoring->flashMode());
        if (scene == state->flashScene) return;
        state->flashScene = scene;
        for (const auto& observer : state->flashSceneObservers)
            if (observer->second) notify.push_back(observer->first);
    }
    // Called without the mutex, so a callback may use the output's own methods, which lock it.
    for (const auto& callback : notify) callback(scene);
}

// Follows the ISO of the session's camera so that flash-scene observers hear changes.
void watchCamera(const std::shared_ptr<PhotoOutput::State>& state, const std::shared_ptr<Device>& device) {
    {
        std::lock_guard lock(state->mutex);
        // Keeps the present subscription instead of adding a second. Null also equals null here,
        // so nothing is done when there was no camera and still is none.
        if (state->observedDevice.lock() == device) return;
        state->observedDevice = device;
        state->deviceObservations.clear();
    }
    if (!device) return;
    // The device holds this callback and State holds its Observation; weak pointers keep the
    // subscription from prolonging the life of either.
    std::weak_ptr<PhotoOutput::State> weakState = state;
    std::weak_ptr<Device> weakDevice = device;
    auto observation =
        device->addObserver(DeviceProperty::ISO, [weakState, weakDevice](const DevicePropertyChange&) {
            auto state = weakState.lock();
            auto device = weakDevice.lock();
            if (state && device) recomputeFlashScene(state, device);
        });
    // The mutex is taken again only now: recomputeFlashScene locks it, so addObserver above runs
    // without it held.
    std::lock_guard lock(state->mutex);
    state->deviceObservations.push_back(std::move(observation));
}

}  // namespace

// The settings are stored first because recomputeFlashScene reads them. Calling it here tells
// observers at once if the new flash mode changes the answer; null settings make it false.
void PhotoOutput::setPhotoSettingsForSceneMonitoring(std::shared_ptr<PhotoSettings> settings) {
    {
        std::lock_guard lock(state_->mutex);
        state_->sceneMonitoring = std::move(settings);
    }
    auto device = cameraOf(*this);
    watchCamera(state_, device);
    recomputeFlashScene(state_, device);
}

// The observer hears changes only, not the value at the time it is added; isFlashScene() gives
// that.
Observation PhotoOutput::addFlashSceneObserver(std::function<void(bool isFlashScene)> observer) {
    auto entry = std::make_shared<std::pair<std::function<void(bool)>, std::atomic<bool>>>();
    entry->first = std::move(observer);
    entry->second = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->flashSceneObservers.push_back(entry);
    }
    watchCamera(state_, cameraOf(*this));
    std::weak_ptr<State> weak = state_;
    return Observation([weak, entry] {
        entry->second = false;
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            std::erase(state->flashSceneObservers, entry);
        }
    });
}

namespace {

// What a request asks that the camera cannot do; none when it can be carried out.
std::optional<base::Error> refusal(const PhotoSettings& settings, const Device& device,
                                   std::size_t maxBracket) {
    // Checks run in the order RAW, bracket, codec, and the first failure is the one reported. 0
    // means no RAW is asked for.
    if (settings.rawPhotoPixelFormatType() != 0) {
        auto format = device.activeFormat();
        if (!format || !format->rawPixelFormat ||
            std::uint32_t(*format->rawPixelFormat) != settings.rawPhotoPixelFormatType())
            return photoError(kErrorUnsupported, "The camera \"" + device.localizedName() +
                                                     "\" gives no RAW photos of that format.");
    }
    // A bracket of exactly the limit passes: with 4, four exposures are accepted and five refused.
    if (settings.bracketedSettings().size() > maxBracket)
        return photoError(kErrorUnsupported, "The camera takes at most " + std::to_string(maxBracket) +
                                                 " exposures in one bracket.");
    // No codec at all passes, as for RAW alone or an uncompressed pixel format; HEVC passes only
    // if it can be encoded here.
    if (settings.format().codec && *settings.format().codec != kVideoCodecJPEG &&
        !(*settings.format().codec == kVideoCodecHEVC && detail::canEncodeHEVC()))
        return photoError(kErrorUnsupported,
                          "The codec \"" + *settings.format().codec + "\" is not available.");
    return std::nullopt;
}

}  // namespace

void PhotoOutput::capturePhoto(std::shared_ptr<PhotoSettings> settings,
                               std::shared_ptr<PhotoCaptureDelegate> delegate) {
    // Without a delegate there is nobody to tell, so this returns silently; the refusals below
    // reach the delegate through the queue.
    if (!settings || !delegate) return;
    auto session = this->session();
    auto device = session ? session->videoDevice() : nullptr;
    auto connection = connectionWithMediaType(MediaType::Video);
    std::optional<base::Error> error;
    if (!session || !device || !session->isRunning())
        error = photoError(kErrorSessionNotRunning, "The camera is not running.");
    else
        error = refusal(*settings, *device, maxBracketedCapturePhotoCount());

    ResolvedPhotoSettings resolved;
    resolved.uniqueID = settings->uniqueID();
    std::optional<Format> format = device ? device->activeFormat() : std::nullopt;
    bool highResolution = settings->isHighResolutionPhotoEnabled() || isHighResolutionCaptureEnabled() ||
                          (session && session->sessionPreset() == SessionPreset::Photo);
    Dimensions still =
        format ? (highResolution ? format->highResolutionStillImageDimensions : format->videoDimensions)
               : Dimensions{};
    bool raw = settings->rawPhotoPixelFormatType() != 0;
    bool processed = !settings->format().isEmpty();
    // A request without bracketed settings still takes one exposure: 0 becomes 1, while a bracket
    // of 3 stays 3.
    std::size_t exposures = std::max<std::size_t>(1, settings->bracketedSettings().size());
    // Zero dimensions tell the delegate that no photo of that kind is asked for.
    resolved.photoDimensions = processed ? still : Dimensions{};
    resolved.rawPhotoDimensions = raw ? still : Dimensions{};
    // Brackets go without flash, whatever their flash mode.
    bool flash = !settings->isBracket() && device && flashWouldFire(*device, settings->flashMode());
    resolved.isFlashEnabled = flash;
    resolved.isStillImageStabilizationEnabled = false;
    // A bracket of 3 with both RAW and processed photos gives 3 * (1 + 1) = 6.
    resolved.expectedPhotoCount = exposures * ((raw ? 1 : 0) + (processed ? 1 : 0));
    if (auto preview = settings->previewPhotoFormat(); preview && preview->width && preview->height)
        resolved.previewDimensions = {*preview->width, *preview->height};
    // Read now, so a change of orientation before the queue gets to the capture does not affect
    // the photo.
    VideoOrientation orientation =
        connection ? connection->videoOrientation() : VideoOrientation::LandscapeRight;

    // Captures settings as a shared pointer, not a copy, and reads it again on the queue, so the
    // caller must leave it unchanged until the final delegate call.
    state_->queue.async(
        [settings, delegate, device, resolved, error, still, raw, processed, exposures, flash, orientation] {
            // A refused request still gets its finishing call, so the delegate can rely on that to
            // clean up, but no willBegin or willCapture call.
            if (error) {
                delegate->didFinishProcessingPhoto(nullptr, error);
                delegate->didFinishCaptureForResolvedSettings(resolved, error);
                return;
            }
            delegate->willBeginCaptureForResolvedSettings(resolved);
            delegate->willCapturePhotoForResolvedSettings(resolved);
            // Takes the whole bracket before processing its frames, so that scaling and metadata
            // work do not widen the gap between exposures. Failures are stored and do not stop the
            // later ones.
            std::vector<base::Result<StillFrame>> stills;
            for (std::size_t i = 0; i < exposures; ++i) {
                StillRequest request;
                request.dimensions = still;
                request.raw = raw;
                request.flash = flash;
                // Fields left empty keep the device's own exposure: an automatic step sets only
                // the bias, a manual one only time and ISO.
                if (settings->isBracket()) {
                    const auto& bracket = settings->bracketedSettings()[i];
                    if (bracket.kind == BracketedStillImageSettings::Kind::AutoExposure)
                        request.exposureBias = bracket.exposureTargetBias;
                    else {
                        request.exposureTime = bracket.exposureDuration.seconds();
                        request.iso = bracket.ISO;
                    }
                }
                stills.push_back(DeviceAccess::captureStill(*device, request));
            }
            delegate->didCapturePhotoForResolvedSettings(resolved);
            std::optional<base::Error> finalError;
            std::size_t photoCount = 0;
            for (std::size_t i = 0; i < stills.size(); ++i) {
                if (!stills[i].ok()) {
                    // Overwritten by each failure, so the final call reports the last one, even if
                    // other exposures succeeded.
                    finalError = stills[i].error();
                    delegate->didFinishProcessingPhoto(nullptr, stills[i].error());
                    continue;
                }
                StillFrame& frame = stills[i].value();
                base::Dictionary metadata =
                    detail::photoMetadata(frame, device->manufacturer(), device->modelID(),
                                          exifOrientation(orientation), base::Clock::current().wallTime());
                // Merged second, so the request's own entries win over those made from the frame.
                mergeMetadata(metadata, settings->metadata());
                CapturePhoto::Contents contents;
                contents.timestamp = Time::fromSeconds(base::Clock::current().now(), 1000000);
                contents.metadata = metadata;
                contents.resolvedSettings = resolved;
                // Counts exposures from 1, including failed ones, while photoCount counts photos
                // delivered. If the second of three fails and the others give both RAW and
                // processed photos, sequenceCount runs 1, 1, 3, 3 and photoCount 1, 2, 3, 4.
                contents.sequenceCount = i + 1;
                if (settings->isBracket()) contents.bracketSettings = settings->bracketedSettings()[i];
                contents.embeddedThumbnailPhotoFormat = settings->embeddedThumbnailPhotoFormat();
                if (auto preview = settings->previewPhotoFormat(); preview && frame.processed) {
                    auto scaled = detail::scaledBGRA(*frame.processed, preview->width.value_or(0),
                                                     preview->height.value_or(0));
                    if (preview->pixelFormat == PixelFormat::YCbCr420BiPlanarFullRange)
                        scaled = detail::toBiPlanar(*scaled);
                    contents.previewPixelBuffer = scaled;
                }
                contents.processedImage = frame.processed;
                // RAW goes first, from a copy, because `contents` is still needed for the
                // processed photo; a frame without a mosaic gives no RAW photo.
                if (raw && frame.raw) {
                    CapturePhoto::Contents rawContents = contents;
                    rawContents.raw = true;
                    rawContents.rawMosaic = frame.raw;
                    rawContents.photoCount = ++photoCount;
                    delegate->didFinishProcessingPhoto(std::make_shared<CapturePhoto>(std::move(rawContents)),
                                                       std::nullopt);
                }
                if (processed) {
                    const PhotoFormat& format = settings->format();
                    // With neither pixel format pixelBuffer stays empty, and the photo's file is
                    // encoded from processedImage.
                    if (format.pixelFormat == PixelFormat::BGRA32)
                        contents.pixelBuffer = frame.processed;
                    else if (format.pixelFormat == PixelFormat::YCbCr420BiPlanarFullRange)
                        contents.pixelBuffer = detail::toBiPlanar(*frame.processed);
                    contents.codec = format.codec.value_or(kVideoCodecJPEG);
                    contents.quality = format.quality;
                    contents.photoCount = ++photoCount;
                    delegate->didFinishProcessingPhoto(std::make_shared<CapturePhoto>(std::move(contents)),
                                                       std::nullopt);
                }
            }
            delegate->didFinishCaptureForResolvedSettings(resolved, finalError);
        });
}

void PhotoOutput::setPreparedPhotoSettingsArray(
    std::vector<std::shared_ptr<PhotoSettings>> settings,
    std::function<void(bool prepared, std::optional<base::Error>)> completion) {
    auto device = cameraOf(*this);
    std::size_t maxBracket = maxBracketedCapturePhotoCount();
    // Null entries are skipped, and the first refusal found is the one passed on.
    std::optional<base::Error> error;
    if (!device)
        error = photoError(kErrorSessionNotRunning, "The photo output has no camera.");
    else
        for (const auto& each : settings)
            if (each && !error) error = refusal(*each, *device, maxBracket);
    // Prepared means only that the requests passed the checks; no camera control is touched.
    state_->queue.async([completion = std::move(completion), error] {
        if (completion) completion(!error, error);
    });
}

}  // namespace capture
