// ui::LiveFrameView: shows live pictures (a camera's preview, a brush's strokes, a filter's preview)
// that a worker renders into a texture ring on a context of the application's share group. Frames
// arrive through a "latest frame wins" mailbox with one main-queue wake-up at a time, and the window
// draws the newest frame whose drawing has finished as it is (the one before while the GPU still
// draws it); the frame it replaces goes back to the ring once the window's drawing of it is done.
#pragma once

#include <memory>

#include "platform/gl/TextureRing.h"
#include "platform/ui/FrameMailbox.h"
#include "platform/ui/GLView.h"

namespace ui {

class LiveFrameView : public GLView {
public:
    using Frame = std::shared_ptr<gl::TextureRing::Frame>;

    LiveFrameView();
    explicit LiveFrameView(const base::Rect& frame);
    ~LiveFrameView() override;

    // Where producers post their frames (any thread).
    const std::shared_ptr<FrameMailbox<Frame>>& mailbox() const { return mailbox_; }
    // The frame shown, or null before the first.
    const Frame& currentFrame() const { return current_; }
    // Frames shown since the view was made.
    std::uint64_t framesShown() const { return framesShown_; }

    std::optional<CompositingTexture> textureForCompositing(const gl::ShareGroup* group, bool newest) override;

private:
    void show(Frame frame);

    std::shared_ptr<FrameMailbox<Frame>> mailbox_;
    Frame current_;
    Frame shown_;  // the last frame the window drew complete, kept until a newer one is complete
    std::uint64_t framesShown_ = 0;
};

}  // namespace ui
