/*
 * Turns a camera frame and a snapshot of the screen's settings into a filtered image graph, then
 * renders that graph for the preview or into memory. A frame is wrapped as an image, by texture
 * upload when live and by copy otherwise, and passes through the filter steps under one lock,
 * since they share filter objects whose inputs are set anew for each image. Rendering happens
 * afterwards and without that lock, in an imaging context made either at creation or at first use.
 * The thread of that first use matters: its queue is remembered, and a chain let go on the main
 * thread is deleted there.
 */
#include "camera/core/ZOVCaptureFilterChain.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVFocusPeakingFilter.h"
#include "common/GeometryHelpers.h"
#include "common/UIDeviceHardware.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/base/Log.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/Texture.h"

namespace {

// The one phone model whose presence filter was held to 2048 pixels a side.
constexpr unsigned kCaptureFilterChainLimitedPresencePlatformType = 9;
// Only a longer side triggers the limit: a 4032 x 3024 image is reduced on that model, a 2048 x
// 1536 one is left alone.
constexpr double kCaptureFilterChainLimitedPresenceSide = 2048;

// Width : height of the area each crop mode keeps.
double captureFilterChainCropAspect(std::uint64_t cropMode) {
    // The ratios are width over height with the long side first, so they fit frames in the
    // sensor's landscape orientation. The 0 for an unknown mode tells cropRectForMode to keep the
    // whole extent.
    switch (cropMode) {
        case ZOVCaptureCropModeSquare: return 1.0;
        case ZOVCaptureCropModeFourByThree: return 4.0 / 3.0;
        case ZOVCaptureCropModeThreeByTwo: return 3.0 / 2.0;
        case ZOVCaptureCropModeSixteenByNine: return 16.0 / 9.0;
        default: return 0;
    }
}

// Copies rows of 8-bit four-channel pixels swapping the first and third byte of each: BGRA to RGBA
// and back.
void captureFilterChainSwapRedAndBlue(const std::uint8_t* source, std::uint8_t* target, int width) {
    // memcpy reads and writes each pixel as one word without needing aligned rows. Green and alpha
    // stay put while the outer colour bytes trade places: on a little-endian processor bytes 10 20
    // 30 FF load as 0xFF302010, become 0xFF102030 and are stored as 30 20 10 FF. Swapping twice
    // restores the pixel, so one function serves both directions.
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + 4 * x, 4);
        pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
        std::memcpy(target + 4 * x, &pixel, 4);
    }
}

// Keeps a live frame's texture for as long as images read it; it goes back to the group's pool.
struct CaptureFilterChainFrameTexture : imaging::TextureOwner {
    // Shares ownership of the texture: the image source carries this object as its owner, so the
    // texture cannot be reused while an image graph may still sample it.
    explicit CaptureFilterChainFrameTexture(std::shared_ptr<imaging::Texture> texture)
        : texture(std::move(texture)) {}
    std::shared_ptr<imaging::Texture> texture;
};

}  // namespace

// Both factories build through here, so every chain has an effect manager and carries release as
// its deleter. The constructor is private, which rules out make_shared.
std::shared_ptr<ZOVCaptureFilterChain> ZOVCaptureFilterChain::withEffectManager(
    std::shared_ptr<ZOVCaptureEffectManager> effectManager) {
    std::shared_ptr<ZOVCaptureFilterChain> chain(new ZOVCaptureFilterChain(), &ZOVCaptureFilterChain::release);
    chain->effectManager_ = effectManager ? std::move(effectManager) : std::make_shared<ZOVCaptureEffectManager>();
    return chain;
}

// Runs when the last shared pointer goes. A chain whose contexts were never made has no
// contextQueue_ and is deleted on the spot, as is one let go on any thread other than the main
// one.
void ZOVCaptureFilterChain::release(ZOVCaptureFilterChain* chain) {
    // Its GL objects and context go on the queue that made them: let go on the main thread (a screen's
    // close), the chain is deleted there, behind that queue's last render.
    if (chain->contextQueue_ && base::Queue::isMain() && !(*chain->contextQueue_ == base::Queue::main())) {
        // Copied out first, because the chain that holds the original is destroyed by the queued
        // block.
        const base::Queue queue = *chain->contextQueue_;
        gl::renderWork().async(queue, [queue, chain] {
            (void)queue;
            delete chain;
        });
        return;
    }
    delete chain;
}

void ZOVCaptureFilterChain::makeFilters() {
    // A filter's first making reads and compile-checks its kernels (in a GL context when the thread has
    // none current): done by the first image's thread (the preview queue), never the one making the chain.
    if (developFilter_) return;
    developFilter_ = std::make_shared<ZOVDevelopFilter>();
    presenceFilter_ = std::make_shared<ZOVPresenceFilter>();
    sharpenFilter_ = std::make_shared<ZOVSharpenFilter>();
    denoiseFilter_ = std::make_shared<ZOVDenoiseFilter>();
    // Made by name, so it may come back null; applyVignette checks for that and passes its input
    // through.
    vignetteFilter_ = imaging::Filter::create("CIVignetteEffect");
}

// The caller's context is used as given, and the calling queue is recorded as the one on which the
// chain must later be deleted. The imaging context is made first, so a failure returns null before
// any chain exists.
std::shared_ptr<ZOVCaptureFilterChain> ZOVCaptureFilterChain::create(
    std::shared_ptr<gl::Context> glContext, imaging::ContextOptions options,
    std::shared_ptr<ZOVCaptureEffectManager> effectManager) {
    ZOVFocusPeakingFilter::registerFilter();
    auto context = imaging::Context::create(options, glContext);
    if (!context) return nullptr;
    auto chain = withEffectManager(std::move(effectManager));
    chain->glContext_ = std::move(glContext);
    chain->context_ = std::move(context);
    chain->contextQueue_ = base::Queue::current();
    // Spends the flag with an empty call, so that makeContexts, which each accessor runs, finds
    // its work done and leaves the contexts set above alone.
    std::call_once(chain->contextsMade_, [] {});
    return chain;
}

// Only stores the group and the options; makeContexts uses them when context() or glContext() is
// first called, on whichever thread that happens.
std::shared_ptr<ZOVCaptureFilterChain> ZOVCaptureFilterChain::createInShareGroup(
    std::shared_ptr<gl::ShareGroup> group, imaging::ContextOptions options,
    std::shared_ptr<ZOVCaptureEffectManager> effectManager) {
    if (!group) return nullptr;
    ZOVFocusPeakingFilter::registerFilter();
    auto chain = withEffectManager(std::move(effectManager));
    chain->group_ = std::move(group);
    chain->options_ = options;
    return chain;
}

// Const because the accessors are; the members it fills are mutable. call_once makes concurrent
// first callers wait for the one doing the work. A normal return spends the flag even after a
// failure, so the contexts then stay null for the chain's life and callers have to test them.
void ZOVCaptureFilterChain::makeContexts() const {
    std::call_once(contextsMade_, [this] {
        if (!group_) return;
        auto glContext = gl::Context::create(group_);
        if (!glContext) {
            base::log("ZOVCaptureFilterChain: no OpenGL ES context could be made");
            return;
        }
        // Current while the imaging context is made, which then needs no context of its own.
        gl::ScopedCurrent current(glContext.get());
        if (!current.ok()) return;
        context_ = imaging::Context::create(options_, glContext);
        // The GL context is kept only if the imaging context was made, so here the two are set
        // together or not at all.
        if (context_) glContext_ = std::move(glContext);
        contextQueue_ = base::Queue::current();
    });
}

ZOVCaptureFilterChain::~ZOVCaptureFilterChain() = default;

// Needs no GL context and touches no member, so it works on any thread. It is also what process
// falls back on when a live upload is not possible.
imaging::Image ZOVCaptureFilterChain::imageFromPixelBuffer(const capture::PixelBuffer& buffer) {
    if (buffer.pixelFormat() != capture::PixelFormat::BGRA32 || buffer.width() <= 0 || buffer.height() <= 0)
        return {};
    const int width = buffer.width(), height = buffer.height();
    // Guards the row loop below: the data must hold every row at full stride, and a stride must
    // hold a row of four-byte pixels. A 1920 pixel wide frame needs at least 7680 bytes per row.
    if (buffer.dataSize() < buffer.bytesPerRow() * static_cast<std::size_t>(height) ||
        buffer.bytesPerRow() < static_cast<std::size_t>(width) * 4)
        return {};
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8,
                                                       imaging::ColorSpace::SRGB);
    for (int y = 0; y < height; ++y)
        captureFilterChainSwapRedAndBlue(buffer.baseAddress() + buffer.bytesPerRow() * static_cast<std::size_t>(y),
                                         bitmap.row(y), width);
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// Each early return gives the null image, upon which process copies the frame instead, so a failed
// upload costs time but not the frame.
imaging::Image ZOVCaptureFilterChain::liveImageFromPixelBuffer(const capture::PixelBuffer& buffer) {
    if (buffer.pixelFormat() != capture::PixelFormat::BGRA32 || buffer.width() <= 0 || buffer.height() <= 0)
        return {};
    const int width = buffer.width(), height = buffer.height();
    // The stride must also be a multiple of four here, since GL takes the row length in whole
    // pixels.
    if (buffer.dataSize() < buffer.bytesPerRow() * static_cast<std::size_t>(height) ||
        buffer.bytesPerRow() % 4 != 0 || buffer.bytesPerRow() < static_cast<std::size_t>(width) * 4)
        return {};
    const std::shared_ptr<gl::Context>& glContext = this->glContext();
    gl::ScopedCurrent current(glContext.get());
    // A chain without a GL context of its own can still upload if the thread already has one
    // current.
    if ((glContext && !current.ok()) || !gl::Context::current()) return {};
    auto texture = imaging::Texture::borrow(width, height, GL_RGBA8);
    if (!texture) return {};
    glBindTexture(GL_TEXTURE_2D, texture->name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Lets GL skip the padding at the end of each row: a stride of 7744 bytes gives 1936 pixels,
    // of which a 1920 wide frame uses the first 1920.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(buffer.bytesPerRow() / 4));
    // Bytes B, G, R, A land in the texture's red, green, blue and alpha; the sampler swaps them back.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.baseAddress());
    // The row length is state of the context, not of the texture; left set, it would skew later
    // uploads that expect tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        base::logf("ZOVCaptureFilterChain: OpenGL error 0x%04X uploading a frame", error);
        return {};
    }
    imaging::TextureSource source;
    source.name = texture->name();
    source.width = width;
    source.height = height;
    source.flipped = true;  // texture row 0 is the frame's top row
    source.colorSpace = imaging::ColorSpace::SRGB;
    // Comes after the name has been read, because the move leaves the local pointer empty.
    source.owner = std::make_shared<CaptureFilterChainFrameTexture>(std::move(texture));
    return imaging::Image::fromTexture(std::move(source));
}

imaging::Image ZOVCaptureFilterChain::textureBackedImage(const imaging::Image& image) {
    if (!image) return {};
    const std::shared_ptr<gl::Context>& glContext = this->glContext();
    gl::ScopedCurrent current(glContext.get());
    if ((glContext && !current.ok()) || !gl::Context::current()) return {};
    return CIImageFromGLTexture::initTextureBackedFromImage(image, *context(), imaging::ColorSpace::SRGB);
}

// Trims only the side that is too long, half from each edge. For 4000 x 3000, r is 1.333: mode
// 16:9 takes 3000 * 0.5 * (1 - 0.75) = 375 from top and bottom, leaving 4000 x 2250, while the
// square mode takes 500 from left and right, leaving 3000 x 3000.
base::Rect ZOVCaptureFilterChain::cropRectForMode(const base::Rect& extent, std::uint64_t cropMode) {
    const double k = captureFilterChainCropAspect(cropMode);
    const double width = extent.size.width, height = extent.size.height;
    // Written as negated comparisons so that NaN is caught along with zero and negative values,
    // before the divisions below.
    if (!(k > 0) || !(width > 0) || !(height > 0)) return extent;
    const double r = width / height;
    if (r > k) return extent.insetBy(width * 0.5 * (1 - k / r), 0);
    return extent.insetBy(0, height * 0.5 * (1 - r / k));
}

imaging::Image ZOVCaptureFilterChain::imageAtFieldAspect(const imaging::Image& image, double aspect) {
    if (!image || !(aspect > 0)) return image;
    const double width = image.extent().size.width, height = image.extent().size.height;
    if (!(width > 0) || !(height > 0)) return image;
    const double r = width / height;
    // Half a percent of tolerance keeps rounding in the stream's dimensions from causing a crop of
    // a pixel or so. For 4:3, ratios within about 0.0067 of 1.3333 count as equal.
    if (std::abs(r - aspect) <= aspect * 0.005) return image;
    // The middle of the frame at the still's shape, in the frame's own proportions (a round thing
    // stays round): a stream of another shape holds the still's field and more around it.
    const base::Rect field = aspectFitSizeInRect(image.extent(), {aspect, 1});
    // A 1920 x 1080 frame at aspect 4:3 keeps its middle 1440 x 1080, moved so that its extent
    // starts at (0, 0) again.
    return CIImageUtil::imageTransformedToOrigin(image.cropped(field));
}

// Any value other than 1 and 2, an unknown one included, is treated as turned.
double ZOVCaptureFilterChain::scanlinesAngleForDeviceOrientation(std::int64_t deviceOrientation) {
    return (deviceOrientation == 1 || deviceOrientation == 2) ? 0.0 : std::numbers::pi / 2;
}

// Takes no lock itself: filteredImageFromImage locks the mutex, which is not recursive.
imaging::Image ZOVCaptureFilterChain::filteredImageFromPixelBuffer(const capture::PixelBuffer& buffer,
                                                                   const ZOVCaptureFilterSettings& settings,
                                                                   bool isLivePreview) {
    imaging::Image image = imageFromPixelBuffer(buffer);
    if (!image) return {};
    return filteredImageFromImage(image, settings, isLivePreview);
}

// Call with mutex_ held and after makeFilters, as it sets inputs on the shared filter. The one
// skin tune value drives three inputs, soft light at half strength: 0.8 gives brightening and
// smoothing of 0.8 and soft light of 0.4.
imaging::Image ZOVCaptureFilterChain::applyPresence(const imaging::Image& input,
                                                    const ZOVCaptureFilterSettings& settings) {
    imaging::Image image = input;
    const base::Size size = image.extent().size;
    if (UIDeviceHardware::platformType() == kCaptureFilterChainLimitedPresencePlatformType &&
        (size.width > kCaptureFilterChainLimitedPresenceSide || size.height > kCaptureFilterChainLimitedPresenceSide))
        image = CIImageUtil::imageByScalingToFitSize(
            image, {kCaptureFilterChainLimitedPresenceSide, kCaptureFilterChainLimitedPresenceSide});
    imaging::Filter& presence = *presenceFilter_;
    presence.setValue("inputImage", image);
    presence.setValue("inputClarity", settings.clarityIntensity);
    presence.setValue("inputSkinBrightening", settings.skinTuneIntensity);
    presence.setValue("inputSkinSmoothing", settings.skinTuneIntensity);
    presence.setValue("inputSoftLight", settings.skinTuneIntensity * 0.5);
    imaging::Image output = presence.outputImage();
    // Clears the input so that the filter, which lives as long as the chain, does not hold on to
    // this frame and its pooled texture until the next one.
    presence.setValue("inputImage", imaging::Parameter());
    return output ? output : image;
}

// Call with mutex_ held. The filter only darkens towards the edges, so a negative intensity
// inverts the image, darkens by the absolute value and inverts back, which lightens the corners
// instead.
imaging::Image ZOVCaptureFilterChain::applyVignette(const imaging::Image& input, double intensity) {
    if (!vignetteFilter_) return input;
    const bool lighten = intensity < 0;
    imaging::Image image = lighten ? input.applyingFilter("CIColorInvert") : input;
    const base::Rect extent = image.extent();
    imaging::Filter& vignette = *vignetteFilter_;
    vignette.setValue("inputImage", image);
    vignette.setValue("inputCenter", imaging::Vector{extent.midX(), extent.midY()});
    vignette.setValue("inputIntensity", std::abs(intensity));
    // Half the mean of the two sides: 4000 x 3000 gives 1750. Scaling with the extent keeps the
    // look alike between a small preview frame and a large still.
    vignette.setValue("inputRadius", (extent.size.width + extent.size.height) * 0.25);
    imaging::Image output = vignette.outputImage();
    vignette.setValue("inputImage", imaging::Parameter());
    // Returns the untouched input and not image, which may be the inverted one.
    if (!output) return input;
    return lighten ? output.applyingFilter("CIColorInvert") : output;
}

// The order of the steps defines the look, and both preview and stills come through here. A step
// whose filter gives no output is skipped and the image carries on from the step before.
imaging::Image ZOVCaptureFilterChain::filteredImageFromImage(const imaging::Image& input,
                                                             const ZOVCaptureFilterSettings& settings,
                                                             bool isLivePreview) {
    if (!input) return {};
    // Held to the end, because every step sets inputs on shared filters and reads the output
    // straight after; two callers interleaving would mix their frames.
    std::lock_guard lock(mutex_);
    makeFilters();
    ++imagesFiltered_;
    imaging::Image image = input;

    // The crop is done only when the chosen mode differs from the camera's default, whose shape
    // the frames are taken to have already. Moving the kept area to the origin gives the later
    // steps an extent starting at (0, 0).
    if (settings.currentCropMode != settings.defaultCropModeForCurrentCamera) {
        const base::Rect kept = cropRectForMode(image.extent(), settings.currentCropMode);
        image = CIImageUtil::imageTransformedToOrigin(image.cropped(kept));
    }

    // From here on the filters work on values encoded in the output space; the match back at the
    // end must name the same space or the colours would shift.
    image = image.colorMatchedFromWorkingSpace(settings.outputColorSpace);

    // The develop inputs rarely change between frames, so they are set only when they differ from
    // what the filter holds. Defaults go in first, as a key dropped from the map would otherwise
    // keep its old value.
    if (settings.developInputs != developInputs_) {
        developFilter_->setDefaults();
        for (const auto& [key, value] : settings.developInputs) developFilter_->setValue(key, value);
        developInputs_ = settings.developInputs;
    }
    // The downcast is unchecked and relies on makeFilters putting a ZOVDevelopFilter in this
    // member.
    if (static_cast<const ZOVDevelopFilter&>(*developFilter_).isActive()) {
        developFilter_->setValue("inputImage", image);
        if (imaging::Image developed = developFilter_->outputImage()) image = developed;
        developFilter_->setValue("inputImage", imaging::Parameter());
    }

    if (settings.skinTuneIntensity > 0 || settings.clarityIntensity != 0) image = applyPresence(image, settings);

    if (settings.vignetteIntensity != 0) image = applyVignette(image, settings.vignetteIntensity);

    // The angle is passed with the call because the effect manager is shared with the picker,
    // whose own angle must not change. The manager takes its lock while this one is held, so
    // nothing may take the two in the opposite order.
    if (!settings.effectFilterId.empty() && settings.effectFilterId != ZOVCaptureEffectManager::kNoEffect &&
        !settings.effectPickerOpen) {
        imaging::Image withEffect = effectManager_->imageWithEffect(
            image, settings.effectFilterId, scanlinesAngleForDeviceOrientation(settings.deviceOrientation));
        if (withEffect) image = withEffect;
    }

    if (!isLivePreview && settings.denoiseIntensity > 0) {
        denoiseFilter_->setValue("inputImage", image);
        denoiseFilter_->setValue("inputLumaSigma", settings.denoiseIntensity);
        denoiseFilter_->setValue("inputColorSigma", settings.denoiseIntensity);
        if (imaging::Image denoised = denoiseFilter_->outputImage()) image = denoised;
        denoiseFilter_->setValue("inputImage", imaging::Parameter());
    }

    if (settings.sharpnessIntensity > 0) {
        sharpenFilter_->setValue("inputImage", image);
        sharpenFilter_->setValue("inputAmount", settings.sharpnessIntensity);
        if (imaging::Image sharpened = sharpenFilter_->outputImage()) image = sharpened;
        sharpenFilter_->setValue("inputImage", imaging::Parameter());
    }

    return image.colorMatchedToWorkingSpace(settings.outputColorSpace);
}

// The steps of filteredImageFromImage, none of which applies.
bool ZOVCaptureFilterChain::leavesFramesUnchanged(const ZOVCaptureFilterSettings& settings, bool isLivePreview) {
    // Each test here mirrors a condition in filteredImageFromImage. A step added or changed there
    // must be matched here, or a recording would take the camera's pixels without it. The lock is
    // needed because the develop filter and its record of inputs are used, and may be updated.
    std::lock_guard lock(mutex_);
    if (settings.currentCropMode != settings.defaultCropModeForCurrentCamera) return false;
    makeFilters();
    // Brings the develop filter up to date just as filtering does, since isActive answers for the
    // inputs it holds. Recording them in developInputs_ spares the next image from setting them
    // again.
    if (settings.developInputs != developInputs_) {
        developFilter_->setDefaults();
        for (const auto& [key, value] : settings.developInputs) developFilter_->setValue(key, value);
        developInputs_ = settings.developInputs;
    }
    if (static_cast<const ZOVDevelopFilter&>(*developFilter_).isActive()) return false;
    // The signs matter: clarity and vignette act when negative too, while skin tune, noise
    // reduction and sharpness count as off at zero and below.
    if (settings.skinTuneIntensity > 0 || settings.clarityIntensity != 0 || settings.vignetteIntensity != 0)
        return false;
    if (!settings.effectFilterId.empty() && settings.effectFilterId != ZOVCaptureEffectManager::kNoEffect &&
        !settings.effectPickerOpen)
        return false;
    if (!isLivePreview && settings.denoiseIntensity > 0) return false;
    return settings.sharpnessIntensity <= 0;
}

ZOVCaptureFilterChain::Result ZOVCaptureFilterChain::process(const capture::PixelBuffer& frame,
                                                             const ZOVCaptureFilterSettings& settings,
                                                             bool isLivePreview,
                                                             const base::AffineTransform& previewTransform) {
    // Returned with both images null if the frame cannot be wrapped, so callers test filtered or
    // shown before drawing.
    Result result;
    // A live frame without a GL context of the chain's own (a chain made for stills) is copied.
    imaging::Image image = isLivePreview && glContext() ? liveImageFromPixelBuffer(frame) : imaging::Image();
    if (!image) image = imageFromPixelBuffer(frame);
    if (!image) return result;
    // Done before the chain so that crop modes act on the still's field. A 1920 x 1080 stream of a
    // 4:3 camera becomes 1440 x 1080, and a 16:9 crop of that is 1440 x 810, not the whole stream
    // frame.
    if (isLivePreview) image = imageAtFieldAspect(image, settings.liveFieldAspect);
    result.filtered = filteredImageFromImage(image, settings, isLivePreview);
    if (!result.filtered) return result;
    // A turn or mirror can move the extent off the origin: 1440 x 1080 turned a quarter about (0,
    // 0) may span x from -1080 to 0, so it is moved back.
    result.shown = previewTransform.isIdentity()
                       ? result.filtered
                       : CIImageUtil::imageTransformedToOrigin(result.filtered.transformed(previewTransform));
    return result;
}

// Everything that can fail for want of a context is checked before beginFrame, so no slot of the
// ring is taken and then abandoned.
std::shared_ptr<gl::TextureRing::Frame> ZOVCaptureFilterChain::renderFrame(gl::TextureRing& ring,
                                                                           const imaging::Image& image,
                                                                           const base::Rect& inRect,
                                                                           const imaging::Color& clearColor) {
    const std::shared_ptr<gl::Context>& glContext = this->glContext();
    gl::ScopedCurrent current(glContext.get());
    if (glContext && !current.ok()) return nullptr;
    if (!gl::Context::current() || !context()) return nullptr;
    std::shared_ptr<gl::TextureRing::Frame> frame = ring.beginFrame();
    if (!frame) return nullptr;
    glDisable(GL_BLEND);
    glClearColor(static_cast<float>(clearColor.red), static_cast<float>(clearColor.green),
                 static_cast<float>(clearColor.blue), static_cast<float>(clearColor.alpha));
    glClear(GL_COLOR_BUFFER_BIT);
    if (image && !inRect.isEmpty()) {
        // Ring pixels count from the bottom row.
        const base::Rect target(inRect.minX(), ring.height() - inRect.maxY(), inRect.width(), inRect.height());
        context()->draw(image, target, image.extent());
    }
    // Ends the frame even when nothing was drawn over the clear, so each frame begun here is also
    // ended.
    ring.endFrame(*frame);
    return frame;
}

std::optional<imaging::Bitmap> ZOVCaptureFilterChain::renderBitmap(const imaging::Image& image,
                                                                   imaging::ColorSpace colorSpace) const {
    // On a chain made in a share group, this call to context() makes the contexts on the calling
    // thread if it is the first.
    if (!image || !context()) return std::nullopt;
    return context()->render(image, image.extent(), imaging::PixelFormat::RGBA8, colorSpace);
}

// Renders to RGBA first and then swaps the bytes row by row into the new buffer, using the
// buffer's own stride, which may be wider than the row.
std::shared_ptr<capture::PixelBuffer> ZOVCaptureFilterChain::pixelBufferWithImage(const imaging::Image& image,
                                                                                  imaging::ColorSpace colorSpace) const {
    std::optional<imaging::Bitmap> bitmap = renderBitmap(image, colorSpace);
    if (!bitmap || bitmap->isNull()) return nullptr;
    auto buffer = capture::PixelBuffer::create(bitmap->width, bitmap->height, capture::PixelFormat::BGRA32);
    for (int y = 0; y < bitmap->height; ++y)
        captureFilterChainSwapRedAndBlue(bitmap->row(y),
                                         buffer->baseAddress() + buffer->bytesPerRow() * static_cast<std::size_t>(y),
                                         bitmap->width);
    return buffer;
}
