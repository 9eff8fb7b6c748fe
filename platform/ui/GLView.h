// ui::GLView: a view whose content is drawn with OpenGL ES into a framebuffer of its size times its
// content scale, and shown in the view tree; redrawn on request or by a display link (the screen's
// frames, at the preferred rate).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/base/Timer.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace gl {
class Context;
class ShareGroup;
}  // namespace gl

namespace ui {

class DisplayLink;

class GLView : public View {
public:
    GLView();
    explicit GLView(const base::Rect& frame);
    ~GLView() override;

    // The GL context the view draws with; the owner gives it one of the application's share group.
    const std::shared_ptr<gl::Context>& context() const { return context_; }
    void setContext(std::shared_ptr<gl::Context> context);

    // Drawable pixels per point: once the view is in a window, the screen's native scale, but never more
    // than the window is drawn at (`Window::drawingScale`), unless the owner sets one.
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double scale);
    // Takes the window's scale again (the window tells its GL views when it is drawn at another).
    void followWindowScale();
    // The drawable's size in pixels: the bounds' size times the content scale, rounded.
    std::int64_t drawableWidth() const;
    std::int64_t drawableHeight() const;

    // Marks the GL content stale: it is drawn again at the view's next draw (or display()).
    void setNeedsDisplay();
    // Draws now: makes the context current, binds the view's framebuffer (drawable size, origin at the
    // bottom left), calls drawInRect and fences the texture for the window, which draws it as it is.
    // The framebuffer's texture is kept while the drawable fits in it (drawn into from its first row and
    // column), so a window resized back and forth makes no new one.
    // False without a context or when the drawable is empty or cannot be made.
    bool display();
    // The last drawn pixels at the drawable's size (content scale as the image's scale), read back
    // from the texture when asked; null before the first draw.
    const Image& snapshot() const;

    // A view showing what this view shows now, made without a read back: it takes the drawn texture
    // over (this view draws its next picture into a new one, and is drawn again). A blank view when
    // nothing has been drawn yet; where the window is painted on the CPU, the snapshot view every view
    // makes. A view whose pictures are drawn elsewhere (a worker's) holds the one the window shows.
    virtual std::shared_ptr<View> snapshotViewTakingTexture();

    // A picture drawn for a view on another thread (a worker with a context of the view's share group
    // current), finished there: a texture of the drawable's size, rows bottom up. The view shows it with
    // showDrawing(); one never shown gives its texture back to the group.
    class Drawing {
    public:
        // Calls `draw` with a new texture of `width` x `height` pixels bound as a view's framebuffer (the
        // viewport set to it) on the calling thread's current context, and finishes the drawing there.
        // Null without a current context or when the framebuffer cannot be made.
        static std::shared_ptr<Drawing> make(int width, int height, const std::function<void()>& draw);
        ~Drawing();
        Drawing(const Drawing&) = delete;
        Drawing& operator=(const Drawing&) = delete;
        int width() const { return width_; }
        int height() const { return height_; }

    private:
        friend class GLView;
        Drawing() = default;
        std::shared_ptr<gl::ShareGroup> group_;
        unsigned texture_ = 0;
        int width_ = 0;
        int height_ = 0;
    };
    // Makes `drawing` the view's newest drawing without drawing on this thread, as display() would leave
    // it, and has the window show it at its next frame (the one shown stays until then). The view takes
    // its texture over. False, and nothing changed, when it is not of the drawable's size now, or the
    // view's context is not of its share group or not the window's (the caller then draws).
    bool showDrawing(const std::shared_ptr<Drawing>& drawing);

    // The texture the window's compositor draws (rows bottom up) and the fence of its last drawing,
    // drawn first when stale; nothing before a draw or when the view's context is not of `group`.
    // Latest frame wins: a frame shows the newest drawing whose commands have finished (polled, never
    // waited for); while a newer one is still being drawn by the GPU (behind a worker's long render),
    // the one before it, and the window is drawn again shortly. A texture of name 0: nothing drawn has
    // finished yet (the view's background only). `newest`: the newest drawing, whose fence the
    // compositor waits for (a frame read back for whoever asked for it); so is the first drawing at a
    // new drawable size (see `unfinished`).
    struct CompositingTexture {
        unsigned name = 0;
        int width = 0;
        int height = 0;
        void* fence = nullptr;
        // Told the fence of the compositor's drawing of the texture (for a producer that reuses it).
        std::function<void(void* fence)> drawn;
        // The texture's own size when it is larger than the picture, which is then its first `width`
        // columns and `height` rows (0: the picture's size).
        int textureWidth = 0;
        int textureHeight = 0;
        // A drawing whose fence the compositor waits for on the GPU though it did not ask for the newest
        // (the first of a new size: a picture of the old size would show the old layout).
        bool unfinished = false;
    };
    virtual std::optional<CompositingTexture> textureForCompositing(const gl::ShareGroup* group, bool newest);
    // How often the window looks again for a picture still being drawn (seconds): once a display frame.
    static constexpr double kCompletionPollInterval = 1.0 / 60;

    // Display link: while not paused, display() runs preferredFramesPerSecond times a second on the
    // main queue: on the screen's frames while a window is shown, else timed by base::Clock. Paused
    // by default (draws on request only).
    void setPreferredFramesPerSecond(int framesPerSecond);
    int preferredFramesPerSecond() const { return framesPerSecond_; }
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    void setFrame(const base::Rect& frame) override;
    void setBounds(const base::Rect& bounds) override;
    void didMoveToWindow() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

protected:
    // Draws the content with the view's context current and its framebuffer bound; `rect` is the
    // view's bounds in points.
    virtual void drawInRect(const base::Rect& rect);

    // Calls `draw` with a drawable of `width` x `height` pixels, made as a view's is, bound on `context`
    // (current on the calling thread) and the viewport set to it; then deletes the drawable and restores
    // the framebuffer binding and the viewport. For a worker that draws once as a view will, so that the
    // driver makes that draw's code for the context ahead. False when `context` is not current here or
    // the drawable cannot be made, else what `draw` returns.
    static bool drawInScratchDrawable(const std::shared_ptr<gl::Context>& context, int width, int height,
                                      const std::function<bool()>& draw);

    // The window is drawn again shortly (once a frame), for a picture still being drawn.
    void drawWindowAgainSoon();

private:
    struct Framebuffer;
    static std::unique_ptr<Framebuffer> makeFramebuffer(const std::shared_ptr<gl::Context>& context, int width,
                                                        int height);
    bool prepareFramebuffer(int width, int height);
    // A drawing handed over by showDrawing() has its texture only: its framebuffer object is made in the
    // view's context (current) when the view draws into or reads from it.
    static bool attachFramebufferObject(Framebuffer& framebuffer);
    // Tells the window (or the view's layer) that the newest drawing is to be shown.
    void newestDrawingMade();
    void restartDisplayLink();
    void applyContentScale(double scale);

    std::shared_ptr<gl::Context> context_;
    std::unique_ptr<Framebuffer> framebuffer_;  // the newest drawing
    // While the newest drawing is not shown yet: the one the window shows, kept as it is until then.
    std::unique_ptr<Framebuffer> front_;
    // The last one shown before, drawn into next when the window's drawing of it is over.
    std::unique_ptr<Framebuffer> spare_;
    bool redrawQueued_ = false;
    double contentScaleFactor_ = 1;
    bool scaleChosen_ = false;  // set by the owner: the window's scale is not followed
    bool contentsStale_ = true;
    mutable bool snapshotStale_ = false;
    mutable Image contents_;
    int framesPerSecond_ = 30;
    bool paused_ = true;
    std::unique_ptr<DisplayLink> displayLink_;
};

}  // namespace ui
