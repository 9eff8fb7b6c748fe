// ZOVCaptureFilterChain: the camera's filter chain, shared by the live preview and the still capture so
// that a photo looks like its preview: crop to the chosen crop mode, colour-match into the output
// space, develop, presence (clarity and skin tune), vignette, the live effect, noise reduction (stills
// only) and sharpening, then back into the working space. The result keeps the sensor's orientation;
// the preview turns it when drawing.
//
// The chain owns its filter objects; every call takes a snapshot of the screen's settings
// (ZOVCaptureFilterSettings) and builds its image graph under the chain's lock, so a still and a
// preview frame never see each other's inputs. Renders run outside the lock in the chain's imaging
// context, which lives in the share group of the GL context the chain was made with (the preview
// queue's context of the application's group): the same imaging engine and kernels as the editor.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/Queue.h"
#include "platform/gl/TextureRing.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Image.h"

namespace capture {
class PixelBuffer;
}
namespace gl {
class Context;
class ShareGroup;
}
class ZOVCaptureEffectManager;

// Crop modes (width : height of the kept area).
enum ZOVCaptureCropMode : std::uint64_t {
    ZOVCaptureCropModeSquare = 0,        // 1:1
    ZOVCaptureCropModeFourByThree = 1,   // 4:3
    ZOVCaptureCropModeThreeByTwo = 2,    // 3:2
    ZOVCaptureCropModeSixteenByNine = 3  // 16:9
};

// What the chain reads of the camera screen, copied for each frame or still.
struct ZOVCaptureFilterSettings {
    std::uint64_t currentCropMode = ZOVCaptureCropModeFourByThree;
    std::uint64_t defaultCropModeForCurrentCamera = ZOVCaptureCropModeFourByThree;
    imaging::ColorSpace outputColorSpace = imaging::ColorSpace::SRGB;
    // The develop filter's inputs by key ("inputExposure", ...); keys not given stay at identity.
    std::map<std::string, imaging::Parameter> developInputs;
    double skinTuneIntensity = 0;
    double clarityIntensity = 0;
    double vignetteIntensity = 0;  // negative: lighter corners
    double denoiseIntensity = 0;   // stills only
    double sharpnessIntensity = 0;
    std::string effectFilterId = "None";
    // An effect picker is open and not closing: the chain applies no effect (the picker shows them).
    bool effectPickerOpen = false;
    // The capture manager's device orientation (1 portrait, 2 upside down, 3 and 4 landscape): the
    // live effects' scan lines run across the picture as it is held.
    std::int64_t deviceOrientation = 1;
    // Width : height of the stills. A camera that streams at another shape takes its stills from the
    // middle of its field: the live frames are cut to this shape, never stretched, so that the
    // viewfinder (and each crop of it) holds what the photo will, in its proportions; 0 shows the
    // frames as they come.
    double liveFieldAspect = 0;
};

class ZOVCaptureFilterChain {
public:
    // A chain rendering in the share group of `glContext` (the preview queue's context; null: the
    // group of the context current on the calling thread, else a private one). The effect manager is
    // shared with the effect picker; null makes one. Null when no imaging context can be had.
    static std::shared_ptr<ZOVCaptureFilterChain> create(
        std::shared_ptr<gl::Context> glContext, imaging::ContextOptions options = {},
        std::shared_ptr<ZOVCaptureEffectManager> effectManager = nullptr);
    // A chain rendering in a context of `group` that it makes where it is first used (the preview
    // queue), never where it is made: no GL work (nor a filter's kernels) until then; let go on the
    // main thread, it ends on that queue. Null without a group.
    static std::shared_ptr<ZOVCaptureFilterChain> createInShareGroup(
        std::shared_ptr<gl::ShareGroup> group, imaging::ContextOptions options = {},
        std::shared_ptr<ZOVCaptureEffectManager> effectManager = nullptr);
    ~ZOVCaptureFilterChain();
    ZOVCaptureFilterChain(const ZOVCaptureFilterChain&) = delete;
    ZOVCaptureFilterChain& operator=(const ZOVCaptureFilterChain&) = delete;

    // Made on the calling thread at the first call of a chain made in a share group; null when they
    // cannot be made.
    const std::shared_ptr<imaging::Context>& context() const {
        makeContexts();
        return context_;
    }
    const std::shared_ptr<gl::Context>& glContext() const {
        makeContexts();
        return glContext_;
    }
    const std::shared_ptr<ZOVCaptureEffectManager>& effectManager() const { return effectManager_; }

    // A 32-bit BGRA frame (top row first) as an sRGB image with extent (0, 0, width, height); the null
    // image for another pixel format or an empty buffer. The pixels are copied: the buffer may go
    // back to its pool at once.
    static imaging::Image imageFromPixelBuffer(const capture::PixelBuffer& buffer);
    // The same frame without a copy on the processor: its BGRA rows go into a texture of the chain's
    // GL context as they come and are read back red for blue by the sampler. Preview queue (the chain's
    // GL context is made current for the upload); the null image when it cannot be uploaded.
    imaging::Image liveImageFromPixelBuffer(const capture::PixelBuffer& buffer);
    // A copy of `image` in a texture of the chain's group, for another context of the group to read (it
    // waits on the GPU for the copy): the frame the effect picker shows. Preview queue.
    imaging::Image textureBackedImage(const imaging::Image& image);

    // The chain over a frame or an image (any thread; the graph is built under the chain's lock).
    // Null for a frame that cannot be wrapped.
    imaging::Image filteredImageFromPixelBuffer(const capture::PixelBuffer& buffer,
                                                const ZOVCaptureFilterSettings& settings, bool isLivePreview);
    imaging::Image filteredImageFromImage(const imaging::Image& image, const ZOVCaptureFilterSettings& settings,
                                          bool isLivePreview);

    // True when the chain would give a frame's own pixels back (no crop, adjustment or effect to
    // apply): a recording then takes the camera's pixels as they are, without a render.
    bool leavesFramesUnchanged(const ZOVCaptureFilterSettings& settings, bool isLivePreview);

    // One frame through the chain, ready to draw: `filtered` in the sensor's orientation, `shown`
    // under `previewTransform` (the turn into the interface orientation, mirrored for the front
    // camera) and moved to the origin.
    struct Result {
        imaging::Image filtered;
        imaging::Image shown;
    };
    // Live frames (isLivePreview) are uploaded as they come (liveImageFromPixelBuffer) and shown at
    // the still's field (`liveFieldAspect`); stills copied.
    Result process(const capture::PixelBuffer& frame, const ZOVCaptureFilterSettings& settings,
                   bool isLivePreview, const base::AffineTransform& previewTransform = {});

    // Preview queue: renders `image` into the next free frame of `ring` (its framebuffer bound): the
    // frame is cleared to `clearColor` (premultiplied RGBA) and the image's whole extent drawn into
    // `inRect` (ring pixels, origin at the top left); a null image draws nothing over the clear. Makes
    // the chain's GL context current for the call and puts back what was current. Null when every
    // slot is held, the context cannot be made current or the render fails.
    std::shared_ptr<gl::TextureRing::Frame> renderFrame(gl::TextureRing& ring, const imaging::Image& image,
                                                        const base::Rect& inRect,
                                                        const imaging::Color& clearColor = {0, 0, 0, 1});
    // A new 32-bit BGRA buffer of the image's extent size with the image rendered into it in
    // `colorSpace` (the RAW writer's processed preview, the video writer); null when it cannot be drawn.
    std::shared_ptr<capture::PixelBuffer> pixelBufferWithImage(
        const imaging::Image& image, imaging::ColorSpace colorSpace = imaging::ColorSpace::SRGB) const;
    // The whole extent of `image` as an 8-bit RGBA bitmap in `colorSpace` (stills, tests).
    std::optional<imaging::Bitmap> renderBitmap(const imaging::Image& image,
                                                imaging::ColorSpace colorSpace = imaging::ColorSpace::SRGB) const;

    // How many images the chain has filtered so far (a preview frame, a still).
    std::uint64_t imagesFiltered() const { return imagesFiltered_.load(); }

    // The rectangle a crop mode keeps of an extent (centred); the extent itself for an unknown mode.
    static base::Rect cropRectForMode(const base::Rect& extent, std::uint64_t cropMode);
    // The middle of `image` at width : height `aspect`, unscaled, its origin at (0, 0): the part of a
    // frame that the still takes, in the frame's own proportions. The image itself for no aspect, or
    // one already of that shape.
    static imaging::Image imageAtFieldAspect(const imaging::Image& image, double aspect);
    // The angle of the live effects' scan lines for a device orientation: 0 held upright, pi/2 turned.
    static double scanlinesAngleForDeviceOrientation(std::int64_t deviceOrientation);

private:
    ZOVCaptureFilterChain() = default;
    static std::shared_ptr<ZOVCaptureFilterChain> withEffectManager(std::shared_ptr<ZOVCaptureEffectManager> effectManager);
    void makeContexts() const;
    void makeFilters();  // under mutex_
    static void release(ZOVCaptureFilterChain* chain);
    imaging::Image applyPresence(const imaging::Image& image, const ZOVCaptureFilterSettings& settings);
    imaging::Image applyVignette(const imaging::Image& image, double intensity);

    std::shared_ptr<gl::ShareGroup> group_;  // of a chain whose contexts are made at first use
    imaging::ContextOptions options_;
    mutable std::once_flag contextsMade_;
    mutable std::shared_ptr<gl::Context> glContext_;
    mutable std::shared_ptr<imaging::Context> context_;
    mutable std::optional<base::Queue> contextQueue_;  // where the contexts were made
    std::shared_ptr<ZOVCaptureEffectManager> effectManager_;
    std::mutex mutex_;  // guards the filter objects below (made at the first image)
    std::shared_ptr<imaging::Filter> developFilter_, presenceFilter_, sharpenFilter_, denoiseFilter_,
        vignetteFilter_;
    std::map<std::string, imaging::Parameter> developInputs_;  // what developFilter_ holds now
    std::atomic<std::uint64_t> imagesFiltered_{0};
};
