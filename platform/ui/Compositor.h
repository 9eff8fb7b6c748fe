// ui::Compositor: draws a view tree with OpenGL ES from the drawing each view keeps (its layer). A
// layer is painted again only when its view asks (setNeedsDisplay) or when what it shows changes
// size or scale; positions, transforms, opacity, clipping, corner masks and transitions are applied
// when the layers are drawn, so a move, a fade or a transform paints nothing. A GL view's texture is
// drawn as it is when its context is in the compositor's share group, once its drawing has finished. The main thread's compositor
// makes its own context current, on the main thread only, for the length of a frame.
#pragma once

#include <QImage>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/WindowSurface.h"
#include "platform/ui/Image.h"

namespace ui {

class View;

class Compositor {
public:
    // The main thread's compositor, or null when OpenGL ES is not available (the window then paints
    // with the CPU).
    // Made on first use (on the calling thread, which must be the main thread) unless it is being
    // prepared on a worker, which this then waits for.
    static Compositor* main();
    // The compositor a window frame is drawn with: the main one, except while it is being prepared
    // on a worker, when it is null and the frame is painted with the CPU (nothing waits for the GL
    // driver to load).
    static Compositor* forFrame();
    // Makes the main compositor on `queue` (the EGL display, its context and programs; the context is
    // current there only while it is made), so that launching does not wait for the GL driver. Until
    // it is ready frames are painted with the CPU; then `onReady` runs on the main queue. Does nothing
    // once the compositor is made or being made (but `onReady` still comes when it is ready).
    static void prepareInBackground(const base::Queue& queue, std::function<void()> onReady = {});
    static bool isBeingPrepared();
    // The share group of the application's contexts: a context made in it (a GL view's, a renderer's)
    // is shown without copying its pictures through the CPU.
    static const std::shared_ptr<gl::ShareGroup>& applicationShareGroup();

    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Draws `root` and its subviews as they are on screen now, in the root's bounds coordinates, at
    // `scale` pixels per point, into the compositor's frame (transparent where nothing is drawn).
    // A GL view shows its newest drawing that has finished, never waited for; with
    // `newestGLPictures` (a frame read back on request) its newest drawing, waited for on the GPU.
    // False when GL fails.
    bool composite(View& root, double scale, bool newestGLPictures = false);
    // The last frame's size in pixels.
    QSize frameSize() const;
    // The last frame's pixels, read once (premultiplied RGBA, top row first, `scale` per point).
    Image readFrame();
    // Reads the last frame into `pixels`, reusing its memory when the size matches.
    bool readFrameInto(QImage& pixels);
    // Shows the last frame in the window of `surface` (its top left corner at the window's), with
    // black where the frame does not reach; nothing is read back. False when GL refuses (the caller
    // then shows the frame another way).
    bool present(gl::WindowSurface& surface);
    // Waits until the GPU has finished the frame (for measurements).
    void finish();

    // Pixels read back from the GPU for showing them (a frame, a GL view of another share group),
    // counted over the process: a frame shown through a window surface reads none. Whoever reads
    // such pixels counts them.
    static long readBackCount();
    static void countReadBack();

    // Layer textures are kept up to this many bytes: past it, the layers of hidden and off-screen
    // views go first (the least recently shown first) and are painted again when shown.
    void setLayerBudget(std::size_t bytes);
    std::size_t layerBudget() const;
    // The bytes of layer textures kept after the last frame.
    std::size_t layerBytes() const;

    // What the last composite did: layers painted again, textured rectangles drawn, and the frame
    // pixels drawn again (a frame in which little changed keeps the rest of the last one).
    struct Statistics {
        int layersPainted = 0;
        int quadsDrawn = 0;
        int groupsDrawn = 0;
        long pixelsRedrawn = 0;
    };
    const Statistics& statistics() const;

    const std::shared_ptr<gl::Context>& context() const;

private:
    struct State;
    explicit Compositor(std::shared_ptr<gl::Context> context);
    static std::unique_ptr<Compositor> make();
    std::unique_ptr<State> state_;
};

}  // namespace ui
