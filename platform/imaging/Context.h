// imaging::Context: renders images on the GPU (OpenGL ES 3) in a working format and colour space,
// into bitmaps, GL textures or the current framebuffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Image.h"

namespace gl {
class Context;
class ShareGroup;
}  // namespace gl

namespace imaging {

struct ContextOptions {
    // RGBAh (half float, keeps values beyond 0...1) or RGBA8.
    PixelFormat workingFormat = PixelFormat::RGBAh;
    // The space filters compute in: linear sRGB by default; None switches colour matching off.
    ColorSpace workingColorSpace = ColorSpace::LinearSRGB;
    // The space rendered output is in when a render names none.
    ColorSpace outputColorSpace = ColorSpace::SRGB;
    // Affine transforms that reduce by more than 2 average each output pixel's footprint (else one
    // bilinear sample per pixel, which aliases fine detail).
    bool highQualityDownsampling = false;
    // Small Gaussians as one compute pass with what they blur and the per-pixel kernels that read them
    // (the blur's input and first pass never drawn), where the driver has compute shaders: on a GPU
    // (Automatic), which saves the memory traffic of the passes; always; or never, drawn as separate
    // passes, which a software rasteriser runs faster (Automatic there).
    enum class ComputePasses { Automatic, Always, Never };
    ComputePasses computePasses = ComputePasses::Automatic;
};

class Context {
public:
    // A context that renders in the share group of `glContext`; with none, in the group of the
    // GL context current on the calling thread, else in a private group of its own. Null when no
    // OpenGL ES 3 context can be had.
    static std::shared_ptr<Context> create(ContextOptions options = {},
                                           std::shared_ptr<gl::Context> glContext = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const ContextOptions& options() const { return options_; }
    PixelFormat workingFormat() const { return options_.workingFormat; }
    ColorSpace workingColorSpace() const { return options_.workingColorSpace; }
    ColorSpace outputColorSpace() const { return options_.outputColorSpace; }
    const std::shared_ptr<gl::ShareGroup>& shareGroup() const { return group_; }

    // Renders `rect` of the image (width and height truncated to whole pixels) into a new bitmap,
    // top row first, in `format` (RGBA8, RGBAh or L8) and `colorSpace`. Null for an empty rect, an
    // infinite rect or a failed render.
    std::optional<Bitmap> render(const Image& image, const base::Rect& rect, PixelFormat format,
                                 ColorSpace colorSpace) const;
    std::optional<Bitmap> render(const Image& image, const base::Rect& rect) const {
        return render(image, rect, PixelFormat::RGBA8, options_.outputColorSpace);
    }
    // The same into caller memory of `rowBytes` per row.
    bool render(const Image& image, void* data, std::size_t rowBytes, const base::Rect& rect,
                PixelFormat format, ColorSpace colorSpace) const;

    // Renders `rect` of the image in RGBA8 (premultiplied) and `colorSpace` and hands it to `consume`
    // in strips of up to `stripHeight` full-width rows, top strip first (its first row, the bytes
    // between rows and its row count). The pixels are those render gives (drawn in the same tiles).
    // `consume` runs on a thread of the call's own, one strip at a time, while the calling thread
    // draws and reads back what follows: the last pass is drawn a few strips at a time, and each
    // part is handed over as soon as it is drawn. The rows are a pixel buffer's own, writable until
    // `consume` returns; every strip is consumed before the call returns. False, with no further
    // strips, when the render fails or `consume` returns false.
    using RowConsumer = std::function<bool(std::uint8_t* rows, std::size_t rowBytes, int rowCount)>;
    bool renderRows(const Image& image, const base::Rect& rect, ColorSpace colorSpace, int stripHeight,
                    const RowConsumer& consume) const;

    // Renders `fromRect` of the image into a GL texture (RGBA8 or RGBA16F storage) at (0, 0):
    // texture row 0 is the bottom row of the rectangle unless `flipped`. Needs no current
    // context; uses the current one when it belongs to this context's share group. On the current
    // context the call does not wait for the GPU: another context reads the texture once a fence the
    // caller makes after the call has passed. On a context of its own, the drawing is finished.
    bool renderToTexture(const Image& image, unsigned int texture, int width, int height,
                         const base::Rect& fromRect, ColorSpace colorSpace, bool flipped = false) const;

    // Draws `fromRect` of the image into `inRect` of the framebuffer bound on the current context
    // (source-over onto what is there), in the output colour space.
    bool draw(const Image& image, const base::Rect& inRect, const base::Rect& fromRect) const;
    // Renders on the calling thread's context (one of this share group) the passes that `draw` of the
    // same image and `fromRect` renders before it draws into the framebuffer, and gives their textures
    // back to the group's pool, fenced after those passes. A worker that makes a picture does this so
    // that the thread drawing it later borrows them instead of allocating (new storage is cleared by
    // the driver on the allocating thread's CPU). False without a current context of the group.
    bool prepareToDraw(const Image& image, const base::Rect& fromRect) const;

    // The region of `ofImage` (an image in the graph of `image`) needed to render `rect` of
    // `image`; the null rectangle when it is not needed.
    base::Rect regionOfInterestForImage(const Image& image, const base::Rect& rect,
                                        const Image& ofImage) const;

    // What this context's renders have drawn so far, on every thread: GL passes and the pixels
    // they wrote. The difference over one render is its cost in a form that no GPU changes.
    struct Statistics {
        std::uint64_t passes = 0;
        std::uint64_t pixels = 0;
    };
    Statistics statistics() const { return {passes_.load(), pixels_.load()}; }

    // The largest side a render tile or intermediate may have (the GL limit, or less for tests).
    int maximumTileSize() const { return tileSize_; }
    void setMaximumTileSize(int size);
    // Frees the pooled intermediate textures.
    void clearCaches();
    // Compiles the shaders of the framework's kernels and of every registered kernel filter for the
    // share group, on the calling thread (with its context of the group, else this context's own):
    // what start-up does on a worker, so that a render only links its programs. The number of
    // kernels that compiled.
    int prepareKernels() const;

private:
    Context() = default;
    friend class Renderer;
    ContextOptions options_;
    std::shared_ptr<gl::ShareGroup> group_;
    mutable std::shared_ptr<gl::Context> ownContext_;  // used on threads with no context of the group current
    mutable std::mutex ownContextMutex_;               // one thread at a time renders on ownContext_
    // The driver's limits, learnt in a context of the group at the first render (or at the making,
    // where one of the group is current).
    void learnLimits() const;
    mutable std::once_flag limitsLearnt_;
    mutable int tileSize_ = 4096;
    mutable int maxTextureSize_ = 4096;
    mutable std::atomic<std::uint64_t> passes_{0}, pixels_{0};
};

}  // namespace imaging
