// ZOVCapturePreview: the camera's live preview road. Frames arrive on the capture queue as sample
// buffers, wait in a "latest frame wins" mailbox (a frame arriving while one renders replaces the
// waiting one) for the render queue, run there through the camera's filter chain in a GL context of
// the application's share group, are drawn into a texture ring frame and handed to the screen's
// LiveFrameView through its own mailbox; the compositor shows the texture as it is (no read-back).
//
// Threads: the screen sets the drawing state and the layout on the main thread; the capture queue
// only posts; everything else runs on the render queue. `mutex_` guards the state the two share.
// Reports (the first frame, a new preview rectangle) go to the main queue.
//
// The chain runs once per frame: its result is drawn, handed to the recorder while a recording takes
// frames, and, while the effect picker is open, handed to the picker (the frame as shown, without the
// effect, copied into a texture the picker's context reads) in place of being drawn.
//
// A recording takes every frame the camera gives: while one records, frames wait in order (a few at
// most, so that the camera keeps buffers of its own; one beyond is dropped and counted) instead of in
// the mailbox, each is filtered and written, and only the newest of them is drawn: the preview's
// drawing never sets the movie's rate.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "camera/core/ZOVCaptureFilterChain.h"
#include "platform/base/FrameMailbox.h"
#include "platform/base/Geometry.h"
#include "platform/base/Queue.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/Time.h"
#include "platform/gl/ShareGroup.h"
#include "platform/gl/TextureRing.h"
#include "platform/ui/LiveFrameView.h"

class ZOVCaptureEffectManager;
class ZOVCaptureLiveAdjustments;
class ZOVVideoRecorder;

class ZOVCapturePreview : public capture::SampleBufferDelegate,
                          public std::enable_shared_from_this<ZOVCapturePreview> {
public:
    // The screen's geometry the renderer places the picture by, in points (cached at each layout).
    struct Layout {
        double scale = 1;     // drawable pixels per point
        base::Size viewSize;  // the preview surface
        double topPanelMaxY = 0;
        double functionViewMinY = 0;
        double bottomPanelMinY = 0;
        double bottomPanelMaxY = 0;
        double shutterButtonHeight = 0;
    };
    // What the next frames are drawn with (a copy taken per frame).
    struct Drawing {
        ZOVCaptureFilterSettings filter;
        // The turn into the interface orientation, mirrored for the front camera.
        base::AffineTransform previewTransform;
        bool frontFlashActive = false;  // the whole surface shows the flash colour
        bool frontTorchActive = false;  // the picture is drawn inside a frame of the flash colour
        imaging::Color frontFlashColor{1, 1, 0.8, 1};
        bool focusPeaking = false;
        bool settingsApplied = false;  // nothing is drawn before the stored settings are applied
    };

    // A preview rendering in `group` (the application's share group) for `view`, in a context the
    // render queue makes for the first frame (nothing is drawn when none can be made); null without a
    // group or a view.
    static std::shared_ptr<ZOVCapturePreview> create(const std::shared_ptr<gl::ShareGroup>& group,
                                                     const std::shared_ptr<ui::LiveFrameView>& view,
                                                     std::shared_ptr<ZOVCaptureEffectManager> effectManager);
    ~ZOVCapturePreview() override;
    ZOVCapturePreview(const ZOVCapturePreview&) = delete;
    ZOVCapturePreview& operator=(const ZOVCapturePreview&) = delete;

    // Main thread, before frames flow: told once on the main queue when the first frame arrives, and
    // whenever the rectangle the picture is drawn at changes (points, view coordinates).
    std::function<void()> onFirstFrame;
    std::function<void(const base::Rect&)> onPreviewRectChange;

    // Each layout or drawing set is numbered in turn; the frames drawn after it carry its number.
    void setLayout(const Layout& layout);
    void setDrawing(const Drawing& drawing);
    Drawing drawing() const;
    // The live adjustments each frame is filtered with as they are when it renders (over the drawing's
    // own): a strength that changes reaches the next frame without a new drawing.
    void setLiveAdjustments(std::shared_ptr<const ZOVCaptureLiveAdjustments> adjustments);
    // The number of the layout or drawing set last (zero before the first), and the number of the
    // one the newest frame handed to the view was drawn with: a frame drawn with what was set at a
    // given moment, not merely some frame, has come once the second reaches the first's value then.
    std::uint64_t drawingNumber() const;
    std::uint64_t drawnDrawingNumber() const { return drawnDrawingNumber_.load(); }
    // The recorder that takes each filtered frame while it records (any thread).
    void setVideoRecorder(std::shared_ptr<ZOVVideoRecorder> recorder);
    // Where the open effect picker takes its frames (latest wins); null while no picker is open. While
    // the drawing's filter says the picker is open, frames go there and the view keeps its picture.
    void setEffectPickerFeed(std::shared_ptr<base::FrameMailbox<imaging::Image>> feed);

    // Capture queue: the frame waits for the render queue (audio is ignored here).
    void captureOutputDidOutputSampleBuffer(capture::Output& output,
                                            const std::shared_ptr<capture::SampleBuffer>& sampleBuffer,
                                            capture::Connection& connection) override;
    // Any thread: the same for a frame not from a capture output.
    void postFrame(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer);

    // Main thread: no frame is rendered or shown after this; the GL objects go on the render queue,
    // which the caller never waits for.
    void close();

    const std::shared_ptr<ZOVCaptureFilterChain>& chain() const { return chain_; }
    // Camera frames taken in so far (before any is dropped for a newer one).
    std::uint64_t framesReceived() const { return framesReceived_.load(); }
    // The times of the newest camera frame taken in, and of the newest one the render queue is done
    // with (zero before the first): which frame has come, not just how many.
    capture::Time newestFrameReceived() const;
    capture::Time newestFrameRendered() const;
    // Frames of recordings dropped so far because the render queue was that far behind.
    std::uint64_t recordedFramesDropped() const { return recordedFramesDropped_.load(); }
    // Frames drawn and handed to the view so far.
    std::uint64_t framesDrawn() const { return framesDrawn_.load(); }
    // Frames run through the chain so far (each once: drawn, recorded and handed on from that one run).
    std::uint64_t framesFiltered() const { return framesFiltered_.load(); }
    // Frames handed to the effect picker so far.
    std::uint64_t framesHandedToEffectPicker() const { return framesHandedToEffectPicker_.load(); }
    // The rectangle of the last drawn picture, in points.
    base::Rect previewRect() const;

    // Where a picture of `shown` pixels lands in the drawable (pixels, origin top-left): as large as
    // fits, centred across; between the top panel and the function strip when it fits there, else
    // resting on the bottom panel, else above the shutter, else at the bottom.
    static base::Rect previewRectForImageSize(base::Size shown, const Layout& layout);

private:
    ZOVCapturePreview() = default;
    // `draw`: the frame is drawn (false for a recorded frame a newer one waits behind).
    // `takenBeforeStop`: the frame came while the recording took frames and no stop was asked for.
    void render(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer, bool draw = true,
                bool takenBeforeStop = false);
    void renderRecordedFrame(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer, bool takenBeforeStop);

    std::shared_ptr<ZOVCaptureFilterChain> chain_;
    std::shared_ptr<ui::FrameMailbox<ui::LiveFrameView::Frame>> viewMailbox_;
    std::optional<base::Queue> renderQueue_;
    std::shared_ptr<base::FrameMailbox<std::shared_ptr<capture::SampleBuffer>>> frameMailbox_;

    // guards layout_, drawing_, drawingNumber_, previewRect_, closed_, recorder_, liveAdjustments_,
    // pickerFeed_, recordedFramesWaiting_ and
    // the newest frames' times
    mutable std::mutex mutex_;
    Layout layout_;
    std::shared_ptr<ZOVVideoRecorder> recorder_;
    std::shared_ptr<const ZOVCaptureLiveAdjustments> liveAdjustments_;
    std::shared_ptr<base::FrameMailbox<imaging::Image>> pickerFeed_;
    Drawing drawing_;
    std::uint64_t drawingNumber_ = 0;
    base::Rect previewRect_;
    bool closed_ = false;
    int recordedFramesWaiting_ = 0;  // frames of a recording queued in order for the render queue
    capture::Time newestFrameReceived_, newestFrameRendered_;

    // Render queue only.
    std::shared_ptr<gl::TextureRing> ring_;
    bool firstFrameSeen_ = false;
    std::chrono::steady_clock::time_point lastRecordedFrameDrawn_;

    std::atomic<std::uint64_t> framesReceived_{0};
    std::atomic<std::uint64_t> recordedFramesDropped_{0};
    std::atomic<std::uint64_t> framesDrawn_{0};
    std::atomic<std::uint64_t> drawnDrawingNumber_{0};
    std::atomic<std::uint64_t> framesHandedToEffectPicker_{0};
    std::atomic<std::uint64_t> framesFiltered_{0};
};
