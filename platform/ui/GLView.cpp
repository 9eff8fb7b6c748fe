#include "platform/ui/GLView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/Fence.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

// The view's framebuffer, made in the view's context (framebuffer objects are not shared between
// contexts; the colour texture is a shared object of the group).
namespace {

// The EGL and GL entry points that hand a texture to a context of another share group: an EGL image
// of it, bound to a texture of the other group, and an EGL fence that the other context waits for on
// the GPU. Null when the driver lacks one of them.
struct ImageSharing {
    PFNEGLCREATEIMAGEKHRPROC createImage = nullptr;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage = nullptr;
    PFNEGLCREATESYNCKHRPROC createSync = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroySync = nullptr;
    PFNEGLWAITSYNCKHRPROC waitSync = nullptr;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC targetTexture = nullptr;

    static const ImageSharing* get() {
        static const ImageSharing sharing = [] {
            ImageSharing made;
            EGLDisplay display = gl::Context::display();
            const char* extensions = display != EGL_NO_DISPLAY ? eglQueryString(display, EGL_EXTENSIONS) : nullptr;
            const std::string have = extensions ? extensions : "";
            for (const char* needed : {"EGL_KHR_gl_texture_2D_image", "EGL_KHR_fence_sync", "EGL_KHR_wait_sync"})
                if (have.find(needed) == std::string::npos) return made;
            made.createImage = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
            made.destroyImage = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
            made.createSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
            made.destroySync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
            made.waitSync = reinterpret_cast<PFNEGLWAITSYNCKHRPROC>(eglGetProcAddress("eglWaitSyncKHR"));
            made.targetTexture = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
                eglGetProcAddress("glEGLImageTargetTexture2DOES"));
            return made;
        }();
        const bool complete = sharing.createImage && sharing.destroyImage && sharing.createSync &&
                              sharing.destroySync && sharing.waitSync && sharing.targetTexture;
        return complete ? &sharing : nullptr;
    }
};

}  // namespace

// The view's framebuffer, made in the view's context (framebuffer objects are not shared between
// contexts; the colour texture is a shared object of the group).
struct GLView::Framebuffer {
    std::shared_ptr<gl::Context> context;
    GLuint framebuffer = 0;
    GLuint texture = 0;
    // The picture drawn last, in the texture's first rows and columns, and the texture's own size.
    int width = 0;
    int height = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    bool fits(int w, int h) const { return w <= textureWidth && h <= textureHeight; }
    GLsync fence = nullptr;  // the last drawing's end, for the compositor's context to wait on
    GLsync readFence = nullptr;  // the end of the compositor's last drawing of the texture
    bool shown = false;          // the window has drawn it
    // For a compositor of another share group: the texture as an EGL image, the compositor group's
    // texture bound to it, and an EGL fence of the last drawing.
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    GLuint imported = 0;
    std::weak_ptr<gl::ShareGroup> importedGroup;
    EGLSyncKHR eglFence = EGL_NO_SYNC_KHR;

    ~Framebuffer() {
        if (const ImageSharing* sharing = ImageSharing::get()) {
            if (eglFence != EGL_NO_SYNC_KHR) sharing->destroySync(gl::Context::display(), eglFence);
            if (image != EGL_NO_IMAGE_KHR) sharing->destroyImage(gl::Context::display(), image);
        }
        if (auto group = importedGroup.lock(); group && imported)
            group->releaseObject(gl::ObjectKind::Texture, imported);
        gl::ScopedCurrent current(context.get());
        if (context ? gl::Context::current() != context.get() : !gl::Context::current()) return;
        if (fence) glDeleteSync(fence);
        if (readFence) glDeleteSync(readFence);
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (texture) glDeleteTextures(1, &texture);
    }
};

namespace {

// A texture another GL view drew, shown as it is: drawing adds nothing to it.
class TextureSnapshotView final : public GLView {
public:
    using GLView::GLView;

protected:
    void drawInRect(const base::Rect&) override {}
};

}  // namespace

GLView::GLView() = default;

GLView::GLView(const base::Rect& frame) : View(frame) {}

GLView::~GLView() = default;

void GLView::setContext(std::shared_ptr<gl::Context> context) {
    if (context == context_) return;
    framebuffer_.reset();
    context_ = std::move(context);
    setNeedsDisplay();
}

void GLView::setContentScaleFactor(double scale) {
    scaleChosen_ = true;
    applyContentScale(scale);
}

void GLView::applyContentScale(double scale) {
    if (!(scale > 0) || scale == contentScaleFactor_) return;
    contentScaleFactor_ = scale;
    setNeedsDisplay();
}

void GLView::followWindowScale() {
    // Pixels the window never shows are not drawn: a screen of scale 2 shown in a window of ratio 1
    // would have every frame rendered at four times the pixels shown.
    if (!scaleChosen_ && window()) applyContentScale(std::min(Screen::main().nativeScale(), window()->drawingScale()));
}

std::int64_t GLView::drawableWidth() const {
    return std::lround(bounds().size.width * contentScaleFactor_);
}

std::int64_t GLView::drawableHeight() const {
    return std::lround(bounds().size.height * contentScaleFactor_);
}

void GLView::setNeedsDisplay() {
    contentsStale_ = true;
    View::setNeedsDisplay();
}

void GLView::setFrame(const base::Rect& frame) {
    const base::Size before = bounds().size;
    View::setFrame(frame);
    if (bounds().size != before) setNeedsDisplay();
}

void GLView::setBounds(const base::Rect& bounds) {
    const base::Size before = this->bounds().size;
    View::setBounds(bounds);
    if (this->bounds().size != before) setNeedsDisplay();
}

void GLView::didMoveToWindow() {
    View::didMoveToWindow();
    followWindowScale();
}

std::unique_ptr<GLView::Framebuffer> GLView::makeFramebuffer(const std::shared_ptr<gl::Context>& context,
                                                              int width, int height) {
    auto framebuffer = std::make_unique<Framebuffer>();
    framebuffer->context = context;
    framebuffer->width = framebuffer->textureWidth = width;
    framebuffer->height = framebuffer->textureHeight = height;
    glGenTextures(1, &framebuffer->texture);
    glBindTexture(GL_TEXTURE_2D, framebuffer->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!attachFramebufferObject(*framebuffer)) return nullptr;
    return framebuffer;
}

bool GLView::attachFramebufferObject(Framebuffer& framebuffer) {
    if (framebuffer.framebuffer) return true;
    glGenFramebuffers(1, &framebuffer.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, framebuffer.texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        base::logf("GLView: framebuffer of %dx%d incomplete (0x%04X)", framebuffer.textureWidth,
                   framebuffer.textureHeight, status);
        return false;
    }
    return true;
}

std::shared_ptr<GLView::Drawing> GLView::Drawing::make(int width, int height, const std::function<void()>& draw) {
    gl::Context* current = gl::Context::current();
    if (!current || width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // Made with no context of its own: its objects are the current context's.
    std::unique_ptr<Framebuffer> made = makeFramebuffer(nullptr, width, height);
    if (!made) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        return nullptr;
    }
    glViewport(0, 0, width, height);
    draw();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    // Finished here: the window draws it without waiting for this thread's drawing.
    glFinish();
    std::shared_ptr<Drawing> drawing(new Drawing);
    drawing->group_ = current->shareGroup();
    drawing->width_ = width;
    drawing->height_ = height;
    // The framebuffer object is this context's own (deleted with `made`); the texture goes to the view.
    drawing->texture_ = std::exchange(made->texture, 0);
    return drawing;
}

GLView::Drawing::~Drawing() {
    if (group_ && texture_) group_->releaseObject(gl::ObjectKind::Texture, texture_);
}

bool GLView::showDrawing(const std::shared_ptr<Drawing>& drawing) {
    if (!drawing || !drawing->texture_ || !context_ || drawing->group_ != context_->shareGroup() ||
        context_->shareGroup() != Compositor::applicationShareGroup() || !Compositor::forFrame() ||
        drawing->width_ != drawableWidth() || drawing->height_ != drawableHeight())
        return false;
    auto made = std::make_unique<Framebuffer>();
    made->context = context_;
    made->texture = std::exchange(drawing->texture_, 0);
    made->width = made->textureWidth = drawing->width_;
    made->height = made->textureHeight = drawing->height_;
    // As a new drawing into a framebuffer of its own: the one the window shows stays until it shows this.
    if (framebuffer_ && (framebuffer_->shown || gl::hasSignaled(framebuffer_->fence))) {
        if (front_ && !framebuffer_->shown) spare_ = std::move(front_);
        front_ = std::move(framebuffer_);
    }
    framebuffer_ = std::move(made);
    contentsStale_ = false;
    newestDrawingMade();
    return true;
}

bool GLView::prepareFramebuffer(int width, int height) {
    // The drawing the window shows stays as it is until the next one is complete: that one goes into
    // another texture, which starts with the shown pixels (a view may redraw a part of its drawable).
    // A drawing complete but not shown yet is kept as the one to show in the same way, so that a view
    // drawn again at every frame still shows its drawings as they finish.
    if (framebuffer_ && (framebuffer_->shown || gl::hasSignaled(framebuffer_->fence))) {
        if (front_ && !framebuffer_->shown) spare_ = std::move(front_);
        front_ = std::move(framebuffer_);
    }
    // A texture the drawable fits in is drawn into as it is (its first rows and columns): a window
    // resized back and forth makes no new one (a software renderer clears a new texture's memory on the
    // calling thread, a page fault every 4 KB).
    if (framebuffer_ && framebuffer_->fits(width, height)) {
        framebuffer_->width = width;
        framebuffer_->height = height;
        return attachFramebufferObject(*framebuffer_);
    }
    // Grown past them: one that holds the sizes drawn so far, so that turning back makes none either.
    int textureWidth = width, textureHeight = height;
    for (const auto* kept : {framebuffer_.get(), front_.get(), spare_.get()}) {
        if (!kept) continue;
        textureWidth = std::max(textureWidth, kept->textureWidth);
        textureHeight = std::max(textureHeight, kept->textureHeight);
    }
    framebuffer_.reset();
    // The texture shown before, once the window's drawing of it is over (never waited for).
    if (spare_ && spare_->fits(width, height) && gl::hasSignaled(spare_->readFence)) {
        framebuffer_ = std::move(spare_);
        framebuffer_->shown = false;
        if (!attachFramebufferObject(*framebuffer_)) framebuffer_.reset();
    } else {
        spare_.reset();
        framebuffer_ = makeFramebuffer(context_, textureWidth, textureHeight);
    }
    if (!framebuffer_) return false;
    framebuffer_->width = width;
    framebuffer_->height = height;
    if (front_ && front_->width == width && front_->height == height && attachFramebufferObject(*front_)) {
        glBindFramebuffer(GL_FRAMEBUFFER, front_->framebuffer);
        glBindTexture(GL_TEXTURE_2D, framebuffer_->texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return true;
}

bool GLView::drawInScratchDrawable(const std::shared_ptr<gl::Context>& context, int width, int height,
                                   const std::function<bool()>& draw) {
    if (!context || gl::Context::current() != context.get()) return false;
    GLint previousFramebuffer = 0, previousViewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);
    bool drawn = false;
    if (auto framebuffer = makeFramebuffer(context, width, height)) {
        glViewport(0, 0, width, height);
        drawn = draw();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    return drawn;
}

bool GLView::display() {
    contentsStale_ = false;
    const std::int64_t width = drawableWidth();
    const std::int64_t height = drawableHeight();
    if (!context_ || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    gl::ScopedCurrent current(context_.get());
    if (gl::Context::current() != context_.get()) return false;
    if (!prepareFramebuffer(static_cast<int>(width), static_cast<int>(height))) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_->framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    drawInRect(bounds());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window's compositor draws the texture from its own context once this drawing is done.
    if (framebuffer_->fence) glDeleteSync(framebuffer_->fence);
    framebuffer_->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const bool ownGroup = context_->shareGroup() == Compositor::applicationShareGroup();
    const ImageSharing* sharing = ownGroup ? nullptr : ImageSharing::get();
    if (sharing) {
        if (framebuffer_->eglFence != EGL_NO_SYNC_KHR)
            sharing->destroySync(gl::Context::display(), framebuffer_->eglFence);
        framebuffer_->eglFence = sharing->createSync(gl::Context::display(), EGL_SYNC_FENCE_KHR, nullptr);
    }
    glFlush();
    newestDrawingMade();
    return true;
}

void GLView::newestDrawingMade() {
    snapshotStale_ = true;
    // The compositor shows the texture, shared with its group or through an EGL image of it; without
    // either the view's pixels are painted into its layer.
    const bool ownGroup = context_->shareGroup() == Compositor::applicationShareGroup();
    if ((ownGroup || (ImageSharing::get() != nullptr)) && Compositor::forFrame())
        markWindowDirty();
    else
        View::setNeedsDisplay();
}

const Image& GLView::snapshot() const {
    if (!snapshotStale_ || !framebuffer_) return contents_;
    snapshotStale_ = false;
    gl::ScopedCurrent current(context_.get());
    if (gl::Context::current() != context_.get()) return contents_;
    const int width = framebuffer_->width, height = framebuffer_->height;
    if (!attachFramebufferObject(*framebuffer_)) return contents_;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_->framebuffer);
    // Read straight into the image (its rows are packed: four bytes a pixel) and turned upright in place:
    // no cleared buffer and no second copy of the pixels.
    QImage pixels(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull() || pixels.bytesPerLine() != qsizetype(width) * 4) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return contents_;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bits());
    Compositor::countReadBack();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows run bottom up; the view tree's run top down.
    pixels.mirror(false, true);
    contents_ = Image(std::move(pixels), contentScaleFactor_);
    return contents_;
}

std::shared_ptr<View> GLView::snapshotViewTakingTexture() {
    const auto placed = [this](View& view) {
        view.setTransform(transform());
        view.setCenter(center());
        view.setBounds(base::Rect(0, 0, bounds().size.width, bounds().size.height));
    };
    if (!framebuffer_) {
        // Never drawn: nothing of it is on screen, and the snapshot shows nothing either.
        auto blank = std::make_shared<View>(frame());
        placed(*blank);
        return blank;
    }
    if (!context_ || !Compositor::forFrame()) return snapshotView();
    auto view = std::make_shared<TextureSnapshotView>(frame());
    GLView& taken = *view;
    placed(taken);
    taken.context_ = context_;
    taken.contentScaleFactor_ = contentScaleFactor_;
    taken.framebuffer_ = std::move(framebuffer_);
    taken.front_ = std::move(front_);
    taken.contentsStale_ = false;
    taken.snapshotStale_ = true;
    setNeedsDisplay();
    return view;
}

std::optional<GLView::CompositingTexture> GLView::textureForCompositing(const gl::ShareGroup* group, bool newest) {
    if (!context_) return std::nullopt;
    if (context_->shareGroup().get() == group) {
        if (contentsStale_) display();
        if (!framebuffer_) return std::nullopt;
        Framebuffer* shown = framebuffer_.get();
        // The one shown before is of another size (the view was resized, or drawn at another scale): the
        // newest drawing is shown, waited for on the GPU, never the old size's picture in the new layout.
        const bool resized = front_ && (front_->width != framebuffer_->width || front_->height != framebuffer_->height);
        if (newest || resized || gl::hasSignaled(framebuffer_->fence)) {
            framebuffer_->shown = true;
            if (front_) spare_ = std::move(front_);
        } else {
            drawWindowAgainSoon();
            if (!front_) return CompositingTexture{0, framebuffer_->width, framebuffer_->height, nullptr, nullptr};
            shown = front_.get();
        }
        std::weak_ptr<View> weak = weak_from_this();
        CompositingTexture compositing{shown->texture, shown->width, shown->height, shown->fence,
                                  [weak, name = shown->texture](void* fence) {
                                      auto self = std::static_pointer_cast<GLView>(weak.lock());
                                      Framebuffer* drawn = nullptr;
                                      if (self)
                                          for (auto* made : {self->framebuffer_.get(), self->front_.get()})
                                              if (made && made->texture == name) drawn = made;
                                      if (!drawn) {
                                          if (fence) glDeleteSync(static_cast<GLsync>(fence));
                                          return;
                                      }
                                      if (drawn->readFence) glDeleteSync(drawn->readFence);
                                      drawn->readFence = static_cast<GLsync>(fence);
                                  }};
        compositing.unfinished = shown == framebuffer_.get() && !newest && resized;
        compositing.textureWidth = shown->textureWidth;
        compositing.textureHeight = shown->textureHeight;
        return compositing;
    }
    // Another group: the texture is handed over as an EGL image, bound once to a texture of the group
    // whose context is current (the compositor's, drawing), which waits for the drawing on the GPU.
    const ImageSharing* sharing = ImageSharing::get();
    gl::Context* current = gl::Context::current();
    if (!sharing || !current || current->shareGroup().get() != group) return std::nullopt;
    if (contentsStale_) display();
    if (gl::Context::current() != current || !framebuffer_) return std::nullopt;
    Framebuffer& made = *framebuffer_;
    if (made.importedGroup.lock().get() != group) {
        if (made.image == EGL_NO_IMAGE_KHR) {
            const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
            made.image = sharing->createImage(gl::Context::display(), context_->handle(), EGL_GL_TEXTURE_2D_KHR,
                                              reinterpret_cast<EGLClientBuffer>(static_cast<std::uintptr_t>(made.texture)),
                                              attributes);
            if (made.image == EGL_NO_IMAGE_KHR) return std::nullopt;
        }
        if (auto previous = made.importedGroup.lock(); previous && made.imported)
            previous->releaseObject(gl::ObjectKind::Texture, made.imported);
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint imported = 0;
        glGenTextures(1, &imported);
        glBindTexture(GL_TEXTURE_2D, imported);
        sharing->targetTexture(GL_TEXTURE_2D, made.image);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &imported);
            return std::nullopt;
        }
        made.imported = imported;
        made.importedGroup = current->shareGroup();
    }
    if (made.eglFence != EGL_NO_SYNC_KHR) sharing->waitSync(gl::Context::display(), made.eglFence, 0);
    CompositingTexture compositing{made.imported, made.width, made.height, nullptr, nullptr};
    compositing.textureWidth = made.textureWidth;
    compositing.textureHeight = made.textureHeight;
    return compositing;
}

void GLView::drawWindowAgainSoon() {
    if (redrawQueued_) return;
    redrawQueued_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    base::Queue::main().after(kCompletionPollInterval, [weak] {
        auto self = std::static_pointer_cast<GLView>(weak.lock());
        if (!self) return;
        self->redrawQueued_ = false;
        self->markWindowDirty();
    });
}

void GLView::drawInRect(const base::Rect&) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLView::draw(GraphicsContext& context, const base::Rect& rect) {
    View::draw(context, rect);
    if (contentsStale_) display();
    const Image& contents = snapshot();
    if (!contents.isNull()) context.drawImage(contents, base::Rect{{0, 0}, bounds().size});
}

void GLView::setPreferredFramesPerSecond(int framesPerSecond) {
    if (framesPerSecond <= 0 || framesPerSecond == framesPerSecond_) return;
    framesPerSecond_ = framesPerSecond;
    restartDisplayLink();
}

void GLView::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    restartDisplayLink();
}

void GLView::restartDisplayLink() {
    displayLink_.reset();
    if (paused_) return;
    std::weak_ptr<View> weakSelf = weak_from_this();
    displayLink_ = std::make_unique<DisplayLink>([weakSelf](double) {
        if (auto self = std::static_pointer_cast<GLView>(weakSelf.lock())) self->display();
    });
    displayLink_->setPreferredFramesPerSecond(framesPerSecond_);
}

}  // namespace ui
