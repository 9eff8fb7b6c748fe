/*
 * Hands the window the latest finished texture from a stream of frames rendered elsewhere. The
 * mailbox delivers to show, which replaces the current frame and marks the window dirty;
 * compositing then promotes that frame once its write fence has signalled, and otherwise repeats
 * the previous one.
 */
#include "platform/ui/LiveFrameView.h"

#include "platform/gl/Fence.h"
#include "platform/ui/Compositor.h"

namespace ui {

LiveFrameView::LiveFrameView() : LiveFrameView(base::Rect()) {}

LiveFrameView::LiveFrameView(const base::Rect& frame) : GLView(frame) {
    // The view closes the mailbox when it goes (on the main thread, where deliveries run), so a
    // wake-up still queued then delivers nothing.
    mailbox_ = FrameMailbox<Frame>::create([this](Frame frame) { show(std::move(frame)); });
}

LiveFrameView::~LiveFrameView() {
    mailbox_->close();
}

void LiveFrameView::show(Frame frame) {
    if (!frame) return;
    current_ = std::move(frame);
    ++framesShown_;
    markWindowDirty();
}

std::optional<GLView::CompositingTexture> LiveFrameView::textureForCompositing(const gl::ShareGroup*,
                                                                               bool newest) {
    if (!current_) return std::nullopt;
    if (newest || gl::hasSignaled(current_->writeFence())) {
        shown_ = current_;
    } else {
        // The current frame is still being rendered, so another window pass is requested to pick
        // it up later. Before any frame has been promoted, texture 0 is returned with the right
        // size.
        drawWindowAgainSoon();
        if (!shown_) return CompositingTexture{0, current_->width(), current_->height(), nullptr, nullptr};
    }
    // A weak reference keeps this callback from holding the frame. If the frame is gone, nobody
    // else takes the fence, so it is deleted here.
    std::weak_ptr<gl::TextureRing::Frame> weak = shown_;
    CompositingTexture texture{shown_->texture(), shown_->width(), shown_->height(), shown_->writeFence(),
                               [weak](void* fence) {
                                   if (auto frame = weak.lock())
                                       frame->setReadFence(static_cast<GLsync>(fence));
                                   else if (fence)
                                       glDeleteSync(static_cast<GLsync>(fence));
                               }};
    return texture;
}

}  // namespace ui
