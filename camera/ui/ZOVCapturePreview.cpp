#include "camera/ui/ZOVCapturePreview.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "camera/core/ZOVCaptureAdjustments.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVFocusPeakingFilter.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "platform/base/Log.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"

namespace {

// The ring's slots: one on screen, one waiting in the view's mailbox, one being drawn.
constexpr int kCapturePreviewRingSlots = 3;
// Frames of a recording waiting in order for the render queue at most (the synthetic and V4L2 cameras
// keep eight buffers; the rest stay theirs). A frame beyond is dropped: it never overtakes one that
// waits, as a frame of the mailbox would.
constexpr int kRecordedFramesWaitingLimit = 5;
constexpr std::chrono::milliseconds kRecordedFrameDrawInterval{250};

bool takesFrames(ZOVVideoCaptureStatus status) {
    return status == ZOVVideoCaptureStatusStartRequested || status == ZOVVideoCaptureStatusRecording ||
           status == ZOVVideoCaptureStatusStopRequested;
}

}  // namespace

std::shared_ptr<ZOVCapturePreview> ZOVCapturePreview::create(
    const std::shared_ptr<gl::ShareGroup>& group, const std::shared_ptr<ui::LiveFrameView>& view,
    std::shared_ptr<ZOVCaptureEffectManager> effectManager) {
    if (!view) return nullptr;
    // The chain's context is made on the render queue by the first frame, not here on the caller's
    // thread (making one holds it for a quarter of a second and more on a busy machine).
    auto chain = ZOVCaptureFilterChain::createInShareGroup(group, {}, std::move(effectManager));
    if (!chain) {
        base::log("ZOVCapturePreview: no share group for the preview queue's context");
        return nullptr;
    }
    std::shared_ptr<ZOVCapturePreview> preview(new ZOVCapturePreview());
    preview->chain_ = std::move(chain);
    preview->viewMailbox_ = view->mailbox();
    preview->renderQueue_.emplace("com.vund.pixqua.ZOVCaptureViewController.renderQueue");
    std::weak_ptr<ZOVCapturePreview> weak = preview;
    preview->frameMailbox_ = base::FrameMailbox<std::shared_ptr<capture::SampleBuffer>>::create(
        [weak](std::shared_ptr<capture::SampleBuffer> sample) {
            if (auto self = weak.lock()) self->render(sample);
        },
        *preview->renderQueue_);
    ZOVFocusPeakingFilter::registerFilter();
    return preview;
}

ZOVCapturePreview::~ZOVCapturePreview() {
    if (frameMailbox_) frameMailbox_->close();
}

void ZOVCapturePreview::setLayout(const Layout& layout) {
    std::lock_guard lock(mutex_);
    layout_ = layout;
    ++drawingNumber_;
}

void ZOVCapturePreview::setDrawing(const Drawing& drawing) {
    std::lock_guard lock(mutex_);
    drawing_ = drawing;
    ++drawingNumber_;
}

ZOVCapturePreview::Drawing ZOVCapturePreview::drawing() const {
    std::lock_guard lock(mutex_);
    return drawing_;
}

void ZOVCapturePreview::setLiveAdjustments(std::shared_ptr<const ZOVCaptureLiveAdjustments> adjustments) {
    std::lock_guard lock(mutex_);
    liveAdjustments_ = std::move(adjustments);
}

std::uint64_t ZOVCapturePreview::drawingNumber() const {
    std::lock_guard lock(mutex_);
    return drawingNumber_;
}

void ZOVCapturePreview::setVideoRecorder(std::shared_ptr<ZOVVideoRecorder> recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
}

void ZOVCapturePreview::setEffectPickerFeed(std::shared_ptr<base::FrameMailbox<imaging::Image>> feed) {
    std::lock_guard lock(mutex_);
    pickerFeed_ = std::move(feed);
}

capture::Time ZOVCapturePreview::newestFrameReceived() const {
    std::lock_guard lock(mutex_);
    return newestFrameReceived_;
}

capture::Time ZOVCapturePreview::newestFrameRendered() const {
    std::lock_guard lock(mutex_);
    return newestFrameRendered_;
}

base::Rect ZOVCapturePreview::previewRect() const {
    std::lock_guard lock(mutex_);
    return previewRect_;
}

void ZOVCapturePreview::captureOutputDidOutputSampleBuffer(
    capture::Output&, const std::shared_ptr<capture::SampleBuffer>& sampleBuffer, capture::Connection&) {
    postFrame(sampleBuffer);
}

void ZOVCapturePreview::postFrame(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer) {
    if (!sampleBuffer || sampleBuffer->mediaType() != capture::MediaType::Video ||
        !sampleBuffer->imageBuffer())
        return;
    std::shared_ptr<ZOVVideoRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        recorder = recorder_;
        newestFrameReceived_ = sampleBuffer->presentationTimeStamp();
    }
    const ZOVVideoCaptureStatus status = recorder ? recorder->videoCaptureStatus() : ZOVVideoCaptureStatusIdle;
    if (takesFrames(status)) {
        const bool takenBeforeStop = status != ZOVVideoCaptureStatusStopRequested;
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            if (recordedFramesWaiting_ < kRecordedFramesWaitingLimit) {
                ++recordedFramesWaiting_;
                queued = true;
            }
        }
        if (queued) {
            // After any frame the mailbox holds (it was posted first): the render queue is serial.
            std::weak_ptr<ZOVCapturePreview> weak = weak_from_this();
            renderQueue_->async([weak, sampleBuffer, takenBeforeStop] {
                if (auto self = weak.lock()) self->renderRecordedFrame(sampleBuffer, takenBeforeStop);
            });
        } else {
            ++recordedFramesDropped_;
        }
        ++framesReceived_;
        return;
    }
    frameMailbox_->post(sampleBuffer);
    ++framesReceived_;
}

void ZOVCapturePreview::renderRecordedFrame(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer,
                                            bool takenBeforeStop) {
    bool newest;
    {
        std::lock_guard lock(mutex_);
        newest = --recordedFramesWaiting_ == 0;
    }
    // The newest frame is drawn; while the recording runs behind, one now and then, so that the
    // viewfinder keeps moving.
    const auto now = std::chrono::steady_clock::now();
    const bool draw = newest || now - lastRecordedFrameDrawn_ >= kRecordedFrameDrawInterval;
    if (draw) lastRecordedFrameDrawn_ = now;
    render(sampleBuffer, draw, takenBeforeStop);
}

void ZOVCapturePreview::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    frameMailbox_->close();
    // The ring's framebuffers belong to the preview context: delete them there. The block keeps its
    // own handle of the queue, so the queue ends with the block and nobody waits for it.
    gl::renderWork().async(*renderQueue_, [queue = *renderQueue_, ring = ring_, chain = chain_] {
        (void)queue;
        if (!ring) return;
        gl::ScopedCurrent current(chain->glContext().get());
        if (current.ok()) ring->releaseFramebuffers();
    });
}

base::Rect ZOVCapturePreview::previewRectForImageSize(base::Size shown, const Layout& layout) {
    const double s = layout.scale;
    const double drawableWidth = layout.viewSize.width * s;
    const double drawableHeight = layout.viewSize.height * s;
    if (shown.width <= 0 || shown.height <= 0 || drawableWidth <= 0 || drawableHeight <= 0) return {};
    const double fit = std::min(drawableWidth / shown.width, drawableHeight / shown.height);
    const double w = shown.width * fit;
    const double h = shown.height * fit;
    const double x = w < drawableWidth ? std::floor((drawableWidth - w) * 0.5) : 0;
    double y;
    const double gap = s * (layout.functionViewMinY - layout.topPanelMaxY);
    if (h <= gap)
        y = (gap - h) * 0.5 + s * layout.topPanelMaxY;
    else if (h <= s * (layout.bottomPanelMinY - layout.topPanelMaxY))
        y = s * layout.bottomPanelMinY - h;
    else if (h <= s * (layout.bottomPanelMaxY - layout.shutterButtonHeight))
        y = s * (layout.bottomPanelMaxY - layout.shutterButtonHeight) - h;
    else
        y = drawableHeight - h;
    return {x, y, w, h};
}

void ZOVCapturePreview::render(const std::shared_ptr<capture::SampleBuffer>& sampleBuffer, bool draw,
                               bool takenBeforeStop) {
    // A render under way is one the application waits for before it exits.
    gl::renderWork().enter();
    struct LeaveRenderWork {
        ~LeaveRenderWork() { gl::renderWork().leave(); }
    } leaveRenderWork;
    // Done with this frame on every way out, drawn, recorded or not.
    struct MarkRendered {
        ZOVCapturePreview& preview;
        capture::Time time;
        ~MarkRendered() {
            std::lock_guard lock(preview.mutex_);
            preview.newestFrameRendered_ = time;
        }
    } markRendered{*this, sampleBuffer->presentationTimeStamp()};
    Layout layout;
    Drawing drawing;
    std::uint64_t drawingNumber;
    std::shared_ptr<ZOVVideoRecorder> recorder;
    std::shared_ptr<base::FrameMailbox<imaging::Image>> pickerFeed;
    std::shared_ptr<const ZOVCaptureLiveAdjustments> liveAdjustments;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        layout = layout_;
        drawing = drawing_;
        drawingNumber = drawingNumber_;
        recorder = recorder_;
        pickerFeed = pickerFeed_;
        liveAdjustments = liveAdjustments_;
    }
    // One context for the whole frame: the upload, the recorder's render and the drawing.
    gl::ScopedCurrent frameContext(chain_->glContext().get());
    if (!frameContext.ok()) return;
    const int drawableWidth = static_cast<int>(std::lround(layout.viewSize.width * layout.scale));
    const int drawableHeight = static_cast<int>(std::lround(layout.viewSize.height * layout.scale));
    if (drawableWidth < 1 || drawableHeight < 1) return;

    // The effect is left to the picker while it is open; while a recording takes frames they are
    // drawn as recorded (with the effect) and the picker waits.
    const ZOVVideoCaptureStatus status = recorder ? recorder->videoCaptureStatus() : ZOVVideoCaptureStatusIdle;
    const bool recording = takesFrames(status);
    const bool pickerOpen = drawing.filter.effectPickerOpen && pickerFeed && !recording;
    ZOVCaptureFilterSettings settings = drawing.filter;
    if (liveAdjustments) liveAdjustments->copyInto(settings);
    settings.effectPickerOpen = pickerOpen;
    const capture::PixelBuffer& camera = *sampleBuffer->imageBuffer();
    // With nothing to filter, the movie takes the camera's own pixels (a copy, no render), and a
    // frame that is not drawn costs no more.
    const bool recordsPixels = recording && camera.pixelFormat() == capture::PixelFormat::BGRA32 &&
                               chain_->leavesFramesUnchanged(settings, true);
    if (recordsPixels)
        recorder->appendVideoPixelBuffer(camera, sampleBuffer->presentationTimeStamp(), takenBeforeStop);
    if (recordsPixels && !draw) return;
    auto result = chain_->process(camera, settings, true, drawing.previewTransform);
    ++framesFiltered_;
    if (!result.shown) return;
    if (recording && !recordsPixels)
        recorder->appendFilteredImage(result.filtered, *chain_->context(), sampleBuffer->presentationTimeStamp(),
                                      takenBeforeStop);
    if (!draw) return;
    imaging::Image shown = result.shown;
    if (drawing.focusPeaking) {
        ZOVFocusPeakingFilter peaking;
        peaking.setInputImage(shown);
        if (imaging::Image marked = peaking.outputImage()) shown = marked;
    }

    const base::Rect pixels =
        previewRectForImageSize({shown.extent().width(), shown.extent().height()}, layout);
    const base::Rect points(pixels.minX() / layout.scale, pixels.minY() / layout.scale,
                            pixels.width() / layout.scale, pixels.height() / layout.scale);
    bool rectChanged = false;
    {
        std::lock_guard lock(mutex_);
        rectChanged = !(previewRect_ == points);
        previewRect_ = points;
    }
    std::weak_ptr<ZOVCapturePreview> weak = weak_from_this();
    if (rectChanged)
        base::Queue::main().async([weak, points] {
            if (auto self = weak.lock(); self && self->onPreviewRectChange) self->onPreviewRectChange(points);
        });
    if (!firstFrameSeen_) {
        firstFrameSeen_ = true;
        base::Queue::main().async([weak] {
            if (auto self = weak.lock(); self && self->onFirstFrame) self->onFirstFrame();
        });
    }
    if (pickerOpen) {
        // The picker's cells are small: it gets the frame at most at the size it is shown at.
        imaging::Image handed = shown;
        const double fit = std::min(1.0, pixels.width() / std::max(1.0, shown.extent().width()));
        if (fit < 1) handed = handed.transformed(base::AffineTransform::scale(fit, fit));
        if (imaging::Image copy = chain_->textureBackedImage(handed)) {
            pickerFeed->post(std::move(copy));
            ++framesHandedToEffectPicker_;
        }
        return;
    }
    if (!drawing.settingsApplied) return;

    if (!ring_ || ring_->width() != drawableWidth || ring_->height() != drawableHeight) {
        if (ring_) {
            gl::ScopedCurrent current(chain_->glContext().get());
            if (current.ok()) ring_->releaseFramebuffers();
        }
        ring_ = gl::TextureRing::create(drawableWidth, drawableHeight, kCapturePreviewRingSlots);
    }
    base::Rect target = pixels;
    imaging::Image drawn = shown;
    if (drawing.frontFlashActive) {
        drawn = imaging::Image();  // the flash colour alone
    } else if (drawing.frontTorchActive) {
        target = base::Rect(target.minX() + target.width() * 0.1, target.minY() + target.height() * 0.1,
                            target.width() * 0.8, target.height() * 0.8);
    }
    const imaging::Color clear = drawing.frontFlashActive || drawing.frontTorchActive
                                     ? drawing.frontFlashColor
                                     : imaging::Color{0, 0, 0, 1};
    auto frame = chain_->renderFrame(*ring_, drawn, target, clear);
    if (!frame) return;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
    }
    viewMailbox_->post(frame);
    ++framesDrawn_;
    // The render queue is serial: the numbers drawn with only grow.
    drawnDrawingNumber_.store(drawingNumber);
}
