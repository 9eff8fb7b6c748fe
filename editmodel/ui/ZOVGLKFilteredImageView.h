// ZOVGLKFilteredImageView: the OpenGL ES view of a filter manager's output: only the visible part rendered at
// display resolution, background renders after parameter changes (coalesced), zoom and pan by gestures shown
// through a snapshot, cross-fades, and view points mapped onto image pixels.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "editmodel/core/FilterSettings.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Queue.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/GLView.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"

class ZOVGLKFilteredImageView : public ui::GLView, public ZOVFilteredImageViewProtocol {
public:
    static constexpr double kZoomAnimationDuration = 0.35;
    static constexpr double kMomentumDuration = 0.5;
    static constexpr double kFollowUpDelay = 0.01;

    // Views are shared (queued work holds them weakly): make them with create().
    static std::shared_ptr<ZOVGLKFilteredImageView> create(const base::Rect& frame);
    explicit ZOVGLKFilteredImageView(const base::Rect& frame);
    ~ZOVGLKFilteredImageView() override;

    // ZOVFilteredImageViewProtocol
    void animateToZoomScale(double zoomScale, base::Point panOffset) override;
    void performFadeAnimationWithDuration(double duration, const std::function<void()>& changeBlock,
                                          std::function<void()> completionBlock) override;
    void stopFadeAnimation() override;
    void filterParametersDidChange() override;
    void inputImageDidChange() override;
    base::Point convertPointFromViewToFilteredImage(base::Point point) const override;
    const std::shared_ptr<ZOVFilterManager>& filterManager() const override { return filterManager_; }
    void setFilterManager(std::shared_ptr<ZOVFilterManager> filterManager) override {
        filterManager_ = std::move(filterManager);
    }
    double zoomScale() const override { return zoomScale_; }
    void setZoomScale(double zoomScale) override { zoomScale_ = zoomScale; }
    double fitToViewScale() const override;
    bool inModalParameterChange() const override { return inModalParameterChange_; }
    void setInModalParameterChange(bool inChange) override;
    bool enableSubsampling() const override { return enableSubsampling_; }
    void setEnableSubsampling(bool enable) override;
    bool enableAsynchronousRendering() const override { return enableAsynchronousRendering_; }
    void setEnableAsynchronousRendering(bool enable) override { enableAsynchronousRendering_ = enable; }
    bool enablePanAndZoom() const override { return enablePanAndZoom_; }
    void setEnablePanAndZoom(bool enable) override;
    bool zoomPanInProgress() const override { return zoomPanInProgress_; }
    base::Point panOffset() const override { return panOffset_; }
    void setPanOffset(base::Point panOffset) override { panOffset_ = panOffset; }
    base::Rect imageDisplayRect() const override;
    std::int64_t drawableWidth() const override { return GLView::drawableWidth(); }
    std::int64_t drawableHeight() const override { return GLView::drawableHeight(); }
    std::shared_ptr<ui::GestureRecognizer> doubletapRecognizer() const override {
        return doubletapRecognizer_;
    }

    // Geometry.
    double minZoomScale() const { return 1.0; }
    double maxZoomScale() const;
    base::Point maxPanOffsetForZoomScale(float zoomScale) const;
    base::Size filteredImageSize() const;
    base::Rect filteredImageRect() const { return {{0, 0}, filteredImageSize()}; }

    // Draws a small picture with `context` current on the calling thread, as the view's first draw of a
    // photo draws one (an sRGB half-float texture matched through the working space into an RGBA8
    // framebuffer): the driver makes the code of that draw's programs and state for that context here,
    // not at the first draw of a view on it. What the application's warm-up does on its worker before it
    // hands the context out. False when `context` is not current on the calling thread.
    static bool prepareContextForFirstDraw(const std::shared_ptr<gl::Context>& context);
    // The thread that prepared `context` so, if any (tests and diagnostics).
    static std::optional<std::thread::id> firstDrawPreparedOn(gl::Context& context);

    // Rendering.
    std::shared_ptr<imaging::Context> ciContext() const;
    imaging::ColorSpace renderColorSpace() const { return imaging::ColorSpace::SRGB; }
    void updateRenderROIRenderScaleDrawScaleImageRect();
    const base::Rect& drawScaleImageRect() const { return drawScaleImageRect_; }
    void asyncRefilter();
    // The filter manager's input is a picture still to be drawn (a tool's display picture, made of the
    // whole result): it is rendered on the background queue into the manager's intermediate storage and
    // becomes the manager's input when it comes, unless the input was changed since. Until then frames
    // draw the picture in hand and no render of the chain starts; settings changed meanwhile are drawn
    // with the rendered input. `rendered` runs on the main queue once the input is in place.
    void renderInputInBackground(std::function<void(ZOVGLKFilteredImageView&)> rendered = nullptr);
    bool inputRenderPending() const { return inputRenderPending_; }
    bool backgroundFilterRunning() const { return backgroundFilterRunning_; }
    // A render is running or asked for the turn after this frame.
    bool backgroundFilterDue() const { return backgroundFilterRunning_ || refilterAfterFrame_; }
    double lastRenderTime() const { return lastRenderTime_; }
    double downsampledRenderScale() const { return downsampledRenderScale_; }
    const imaging::Image& lastRenderedImage() const { return lastRenderedImage_; }
    // The whole picture as last drawn (a texture; kept when the input changes until a whole picture of the
    // new one is drawn), or none before the first.
    const imaging::Image& shownPicture() const { return shownPicture_; }
    // The picture a frame draws while the chain's RAW develop is on its way: the last render, else (the
    // whole photo shown) the picture standing in for a new input; none when neither is in hand.
    const imaging::Image& pictureWhileDeveloping() const;
    // What the picture last drawn was made of: the filter manager, its input (picture or RAW decoder) and its
    // document's settings as they stood when its render began. Those who read the drawn pixels wait for the
    // state they set by these.
    struct DrawnState {
        const ZOVFilterManager* manager = nullptr;
        imaging::Image input;
        const void* rawFilter = nullptr;
        FilterSettings settings;
        bool operator==(const DrawnState&) const = default;
    };
    const DrawnState& drawnState() const { return drawnState_; }
    // The filter manager's state now, in the same terms.
    DrawnState currentState() const;
    // The number of background renders started (for the tests of coalescing).
    int backgroundRenderCount() const { return backgroundRenderCount_; }
    // A gate that holds a finished background render or RAW develop on its way to the screen (tests hold
    // it to land the render after a newer draw): called on the main queue with the way on, which may be
    // taken from any thread.
    void setBackgroundRenderGate(std::function<void(std::function<void()> proceed)> gate) {
        backgroundRenderGate_ = std::move(gate);
    }
    // Reads `picture` (a texture the view holds: the picture shown, the one standing in) into pixels on
    // the background queue, with its context, and hands them to `read` on the main queue once, while the
    // view lives (null pixels when the read failed or there is no picture). Never held at the gate.
    void readPictureInBackground(const imaging::Image& picture, imaging::ColorSpace colorSpace,
                                 std::function<void(const ui::Image&)> read);
    // The colour the drawable is cleared to: the view's background colour (opaque black at first).
    ui::Color clearColor() const;

    // Zoom and pan.
    void animateToZoomScale(double zoomScale, base::Point panOffset, double duration,
                            const char* animationKey);
    void bounceBackPanAndZoomForLocation(base::Point location);
    void showZoomPanAnimationView();
    void removeZoomPanAnimationView();
    bool animationInProgress() const { return animationInProgress_; }
    const std::shared_ptr<ui::ImageView>& zoomPanImageView() const { return zoomPanImageView_; }
    void gestureAction(ui::GestureRecognizer& recognizer);
    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return panRecognizer_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinchRecognizer_; }
    bool snapshotIsShown() const { return snapshotView_ != nullptr; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

protected:
    void drawInRect(const base::Rect& rect) override;

private:
    class RecognizerDelegate;
    void sharedInit();
    void drawBackgroundInRect(const base::Rect& rect);
    void removeFadeAnimationLayer();
    base::AffineTransform overlayTransform(double zoomScale, base::Point panOffset) const;
    void freezeAnimation();
    base::Point clampedPan(base::Point pan, float zoomScale) const;
    void afterDelay(std::function<void(ZOVGLKFilteredImageView&)> block) const;
    void ensureBackgroundQueue();
    // RAW mode: develops what the next chain takes on the background queue, then refilters.
    void developRawInBackground();
    // Renders the planned geometry cache on the background queue, gives it to the filter manager (unless
    // the view has left its scale, region or input since), then refilters.
    void renderGeometryCacheInBackground(ZOVFilterManager::PlannedGeometryCache plan);
    // Runs `render` with the background queue's render context current there, and hands its texture and
    // the time it was done to `deliver` on the main queue (while the view lives).
    // What a frame that shows a render is drawn with: the drawable's size, the render's place on it and
    // the background's colour.
    struct FrameToDraw {
        int width = 0;
        int height = 0;
        base::Rect drawRect;
        ui::Color clear;
    };
    using BackgroundDelivery = std::function<void(ZOVGLKFilteredImageView&, const imaging::Image&,
                                                  double finishedAt, const std::shared_ptr<ui::GLView::Drawing>&)>;
    // Whether a delivery waits at the test's gate (renders and develops) or not (reads of a picture in hand).
    enum class Gate { Passed, Bypassed };
    // With `frame`, the frame that shows the texture is drawn there too, and handed over with it.
    void renderInBackground(std::function<imaging::Image(const imaging::Context&)> render,
                            BackgroundDelivery deliver, std::optional<FrameToDraw> frame = std::nullopt,
                            Gate gate = Gate::Passed);
    static std::shared_ptr<ui::GLView::Drawing> drawFrame(const imaging::Context& context,
                                                          const imaging::Image& texture, const FrameToDraw& frame);
    void refilterAfterThisFrame();
    static void deliverOnMainQueue(std::weak_ptr<View> weakSelf,
                                   std::function<void(ZOVGLKFilteredImageView&)> deliver, Gate gate = Gate::Passed);

    std::shared_ptr<ZOVFilterManager> filterManager_;
    double downsampledRenderScale_ = 1.0;
    double lastRenderTime_ = 0;
    double asyncRenderStartTime_ = 0;
    bool pendingFilterParametersDidChange_ = false;
    base::Rect drawScaleImageRect_;
    imaging::Image lastRenderedImage_;
    imaging::Image shownPicture_;
    // The whole picture on screen when the input last changed: drawn while the new input's RAW develop or
    // whole-photo render is made (else nothing would be), until the new picture is drawn. None for a new
    // photo.
    imaging::Image standInPicture_;
    bool shownPictureOfThisPhoto_ = false;  // shownPicture_ is of the photo now in the view
    bool fullFrameRender_ = false;
    double zoomScaleBase_ = 0;
    base::Point panOffsetBase_;
    base::Point pinchLocation_;
    bool animationInProgress_ = false;
    bool zoomPanInProgress_ = false;
    std::shared_ptr<ui::View> zoomPanCoverView_;
    std::shared_ptr<ui::ImageView> zoomPanImageView_;
    std::shared_ptr<ui::View> snapshotView_;
    std::shared_ptr<ui::TapGestureRecognizer> doubletapRecognizer_;
    std::shared_ptr<ui::TapGestureRecognizer> doubletapRecognizer2_;
    std::shared_ptr<ui::PanGestureRecognizer> panRecognizer_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchRecognizer_;
    std::shared_ptr<RecognizerDelegate> recognizerDelegate_;
    std::unique_ptr<base::Queue> backgroundQueue_;
    bool backgroundFilterRunning_ = false;
    bool refilterAfterFrame_ = false;  // a render for a new size waits for the frame that shows it
    bool inputRenderPending_ = false;  // the manager's input is being rendered on the background queue
    // The background queue's GL context (made by its first render there, never on the main thread), its
    // render context and the options that was made with.
    struct BackgroundRenderState {
        std::shared_ptr<gl::Context> glContext;
        std::shared_ptr<imaging::Context> ciContext;
        std::optional<imaging::ContextOptions> options;
    };
    std::shared_ptr<BackgroundRenderState> background_ = std::make_shared<BackgroundRenderState>();
    bool enableSubsampling_ = false;
    bool enableAsynchronousRendering_ = true;
    double zoomScale_ = 1.0;
    bool enablePanAndZoom_ = true;
    bool inModalParameterChange_ = false;
    base::Point panOffset_;
    imaging::Image asyncOutputImage_;
    std::optional<base::AffineTransform> animationTarget_;  // the running zoom animation's end
    const char* animationKey_ = nullptr;
    int animationGeneration_ = 0;
    int backgroundRenderCount_ = 0;
    std::uint64_t inputGeneration_ = 0;
    // What a render is made for: the region, scale and place on the drawable of the state it started in.
    struct RenderGeometry {
        base::Rect region;
        double scale = 0;
        base::Rect drawRect;
        bool operator==(const RenderGeometry&) const = default;
    };
    RenderGeometry renderGeometry_;
    RenderGeometry drawnGeometry_;  // what the picture in lastRenderedImage_ was rendered for
    // Every render from the chain takes the next stamp; the picture on screen is of `shownStamp_`. A
    // background render that lands after a newer picture was drawn, or for a geometry the view has left,
    // is dropped.
    std::uint64_t renderStamp_ = 0;
    std::uint64_t shownStamp_ = 0;
    std::uint64_t asyncOutputStamp_ = 0;
    std::function<void(std::function<void()>)> backgroundRenderGate_;
    void takeBackgroundRender(const imaging::Image& texture, double elapsed, std::uint64_t generation,
                              std::uint64_t stamp, const RenderGeometry& geometry, const DrawnState& state,
                              const FrameToDraw& frame, const std::shared_ptr<ui::GLView::Drawing>& drawn);
    // The bookkeeping of a picture of the chain drawn to the screen (none when `texture` is null), made
    // of `state`.
    void pictureDrawn(const imaging::Image& texture, const DrawnState& state);
    DrawnState drawnState_;
    DrawnState asyncOutputState_;  // the state the background render in asyncOutputImage_ was made of

    // RAW mode without the develop the chain needs: building the chain would develop on this thread.
    bool rawDevelopPending() const;
    // The chain built in a frame would render the whole photo there: its geometry cache is not in hand
    // and the photo is larger than the display.
    bool wholePhotoRenderDue();
    // Draws `texture` where the photo goes; a picture `inHand` (not a render of the state now) where
    // pictureInHandRect puts it.
    void drawTexture(const imaging::Image& texture, bool inHand = false);
    // Where `texture`, a whole picture in hand, is drawn on the drawable.
    base::Rect pictureInHandRect(const imaging::Image& texture) const;
};
