#include "editmodel/ui/ZOVGLKFilteredImageView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "common/GeometryHelpers.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/GLStatus.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/Screen.h"

namespace {

double mediaTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool sameOptions(const imaging::ContextOptions& a, const imaging::ContextOptions& b) {
    return a.workingFormat == b.workingFormat && a.workingColorSpace == b.workingColorSpace &&
           a.outputColorSpace == b.outputColorSpace;
}

double roundHalfAway(double value) {
    return std::round(value);
}

}  // namespace

// Pan and pinch recognise together and with anything but taps.
class ZOVGLKFilteredImageView::RecognizerDelegate : public ui::GestureRecognizerDelegate {
public:
    explicit RecognizerDelegate(ZOVGLKFilteredImageView* view) : view_(view) {}
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override {
        return view_->gestureRecognizerShouldBegin(recognizer);
    }
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                       ui::GestureRecognizer& other) override {
        return !dynamic_cast<ui::TapGestureRecognizer*>(&recognizer) &&
               !dynamic_cast<ui::TapGestureRecognizer*>(&other);
    }

private:
    ZOVGLKFilteredImageView* view_;  // owns this delegate
};

std::shared_ptr<ZOVGLKFilteredImageView> ZOVGLKFilteredImageView::create(const base::Rect& frame) {
    auto view = std::make_shared<ZOVGLKFilteredImageView>(frame);
    view->sharedInit();
    return view;
}

ZOVGLKFilteredImageView::ZOVGLKFilteredImageView(const base::Rect& frame) : GLView(frame) {}

ZOVGLKFilteredImageView::~ZOVGLKFilteredImageView() {
    // A develop or render under way finishes on its queue and delivers to no one: the view goes now. The
    // queue's contexts go there after it.
    if (backgroundQueue_) {
        backgroundQueue_->async([background = std::move(background_)] {});
        base::Queue::releaseWithoutWaiting(std::move(*backgroundQueue_));
    }
}

void ZOVGLKFilteredImageView::sharedInit() {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    setBackgroundColor(ui::Color::black());
    recognizerDelegate_ = std::make_shared<RecognizerDelegate>(this);
    std::weak_ptr<View> weakSelf = weak_from_this();
    const auto action = [weakSelf](ui::GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakSelf.lock()))
            self->gestureAction(recognizer);
    };
    doubletapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>(action);
    doubletapRecognizer_->setNumberOfTapsRequired(2);
    doubletapRecognizer2_ = std::make_shared<ui::TapGestureRecognizer>(action);
    doubletapRecognizer2_->setNumberOfTapsRequired(2);
    doubletapRecognizer2_->setNumberOfTouchesRequired(2);
    panRecognizer_ = std::make_shared<ui::PanGestureRecognizer>(action);
    panRecognizer_->setDelegate(recognizerDelegate_);
    pinchRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>(action);
    pinchRecognizer_->setDelegate(recognizerDelegate_);
    addGestureRecognizer(doubletapRecognizer_);
    addGestureRecognizer(doubletapRecognizer2_);
    addGestureRecognizer(panRecognizer_);
    addGestureRecognizer(pinchRecognizer_);
}

ui::Color ZOVGLKFilteredImageView::clearColor() const {
    return backgroundColor().value_or(ui::Color::black());
}

void ZOVGLKFilteredImageView::afterDelay(std::function<void(ZOVGLKFilteredImageView&)> block) const {
    std::weak_ptr<const View> weakSelf = weak_from_this();
    base::Queue::main().after(kFollowUpDelay, [weakSelf, block = std::move(block)] {
        if (auto self = std::const_pointer_cast<View>(weakSelf.lock()))
            block(static_cast<ZOVGLKFilteredImageView&>(*self));
    });
}

// ---- Geometry ----------------------------------------------------------------------------------------

base::Size ZOVGLKFilteredImageView::filteredImageSize() const {
    return filterManager_ ? filterManager_->outputImageSize() : base::Size{};
}

double ZOVGLKFilteredImageView::fitToViewScale() const {
    const base::Size size = filteredImageSize();
    if (!(size.width > 0) || !(size.height > 0)) return 1;
    const float dw = float(drawableWidth()), dh = float(drawableHeight());
    return std::min(dw / float(size.width), dh / float(size.height));
}

double ZOVGLKFilteredImageView::maxZoomScale() const {
    const base::Size size = filteredImageSize();
    const double fit = fitToViewScale();
    if (!(size.width > 0) || !(size.height > 0) || !(fit > 0)) return 3;
    const double dw = double(drawableWidth()), dh = double(drawableHeight());
    double s = 3 * fit;
    if (size.width * s < dw) s = dw / size.width;
    if (size.height * s < dh) s = dh / size.height;
    return s / fit;
}

base::Point ZOVGLKFilteredImageView::maxPanOffsetForZoomScale(float zoomScale) const {
    const base::Size size = filteredImageSize();
    const float fit = float(fitToViewScale()), c = float(contentScaleFactor());
    const base::Size b = bounds().size;
    const float x = std::max(float(size.width) * fit * zoomScale / c - float(b.width), 0.0f) * 0.5f;
    const float y = std::max(float(size.height) * fit * zoomScale / c - float(b.height), 0.0f) * 0.5f;
    return {x, y};
}

base::Rect ZOVGLKFilteredImageView::imageDisplayRect() const {
    const base::Size size =
        scaleSize(filteredImageSize(), fitToViewScale() * zoomScale_ / contentScaleFactor());
    const base::Point m = maxPanOffsetForZoomScale(float(zoomScale_));
    const base::Size b = bounds().size;
    return {{std::max(b.width - size.width, 0.0) * 0.5 + (panOffset_.x - m.x),
             std::max(b.height - size.height, 0.0) * 0.5 + (panOffset_.y - m.y)},
            size};
}

base::Point ZOVGLKFilteredImageView::convertPointFromViewToFilteredImage(base::Point point) const {
    const base::Rect r = imageDisplayRect();
    const double k = zoomScale_ * fitToViewScale() / contentScaleFactor();
    const double H = filteredImageSize().height;
    return {(point.x - r.origin.x) / k, (H - 1) - (point.y - r.origin.y) / k};
}

base::Point ZOVGLKFilteredImageView::clampedPan(base::Point pan, float zoomScale) const {
    const base::Point m = maxPanOffsetForZoomScale(zoomScale);
    return {std::clamp(pan.x, -m.x, m.x), std::clamp(pan.y, -m.y, m.y)};
}

// ---- The first draw on a context ---------------------------------------------------------------------

namespace {
// Kept with a context: the thread that prepared it for the first draw, once one has.
struct FirstDrawPrepared {
    std::mutex mutex;
    std::optional<std::thread::id> thread;  // guarded by mutex

    static std::shared_ptr<FirstDrawPrepared> of(gl::Context& context) {
        return std::static_pointer_cast<FirstDrawPrepared>(context.attachment(
            "editor.firstDrawPrepared", [] { return std::make_shared<FirstDrawPrepared>(); }));
    }
};
}  // namespace

bool ZOVGLKFilteredImageView::prepareContextForFirstDraw(const std::shared_ptr<gl::Context>& glContext) {
    if (!glContext || gl::Context::current() != glContext.get()) return false;
    auto context = imaging::Context::create(ZOVFilterManager::standardContextOptions(), glContext);
    if (!context) return false;
    // Odd sizes, as a photo's and a view's are: the driver's code differs for power-of-two textures.
    constexpr int kPictureWidth = 9, kPictureHeight = 7, kViewWidth = 11, kViewHeight = 13;
    imaging::Bitmap pixels = imaging::Bitmap::allocate(
        kPictureWidth, kPictureHeight, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    const imaging::Image picture = CIImageFromGLTexture::initTextureBackedFromImage(
        imaging::Image::fromBitmap(std::move(pixels)), *context, imaging::ColorSpace::SRGB);
    if (!picture) return false;
    const bool drawn = drawInScratchDrawable(glContext, kViewWidth, kViewHeight, [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return context->draw(picture, base::Rect(1, 2, kPictureWidth, kPictureHeight), picture.extent());
    });
    glFlush();
    if (drawn) {
        auto prepared = FirstDrawPrepared::of(*glContext);
        std::lock_guard lock(prepared->mutex);
        prepared->thread = std::this_thread::get_id();
    }
    return drawn;
}

std::optional<std::thread::id> ZOVGLKFilteredImageView::firstDrawPreparedOn(gl::Context& context) {
    auto prepared = FirstDrawPrepared::of(context);
    std::lock_guard lock(prepared->mutex);
    return prepared->thread;
}

// ---- Render region and drawing -----------------------------------------------------------------------

std::shared_ptr<imaging::Context> ZOVGLKFilteredImageView::ciContext() const {
    return filterManager_ ? filterManager_->ciContext() : nullptr;
}

void ZOVGLKFilteredImageView::updateRenderROIRenderScaleDrawScaleImageRect() {
    if (!filterManager_) return;
    const base::Size size = filteredImageSize();
    const double s = fitToViewScale() * zoomScale_;
    const double c = contentScaleFactor();
    base::Rect r = scaleRect(base::Rect{{0, 0}, size}, s);
    const double dx = roundHalfAway((double(drawableWidth()) - r.size.width) * 0.5 + panOffset_.x * c);
    const double dy = roundHalfAway((double(drawableHeight()) - r.size.height) * 0.5 - panOffset_.y * c);
    r = r.offsetBy(dx, dy);
    r = r.intersection(scaleRect(base::Rect{{0, 0}, bounds().size}, c));
    if (r.isEmpty() || !(s > 0)) {
        drawScaleImageRect_ = {};
        renderGeometry_ = {};
        return;
    }
    const base::Rect region = scaleRect(r.offsetBy(-dx, -dy), 1 / s).integral();
    drawScaleImageRect_ = r.integral();
    filterManager_->setRenderROI(region);
    filterManager_->setRenderScale(std::min(s, 1.0));
    if (inModalParameterChange_ && enableSubsampling_)
        filterManager_->setRenderScale(filterManager_->renderScale() * downsampledRenderScale_);
    renderGeometry_ = {region, filterManager_->renderScale(), drawScaleImageRect_};
}

void ZOVGLKFilteredImageView::drawBackgroundInRect(const base::Rect&) {
    const ui::Color color = clearColor();
    glClearColor(float(color.r), float(color.g), float(color.b), float(color.a));
    glClear(GL_COLOR_BUFFER_BIT);
    checkGLError();
}

void ZOVGLKFilteredImageView::drawInRect(const base::Rect& rect) {
    drawBackgroundInRect(rect);
    if (!filterManager_) return;
    updateRenderROIRenderScaleDrawScaleImageRect();
    const double start = mediaTime();
    const bool fromBackground = !asyncOutputImage_.isNull();
    imaging::Image image = asyncOutputImage_;
    if (!fromBackground && (inputRenderPending_ || filterManager_->overlayImagePending())) {
        // The input, or the stickers and frame, are on their way from a worker: the picture in hand stays
        // until they come (a render now would leave them out).
        drawTexture(pictureWhileDeveloping(), true);
        return;
    }
    if (!fromBackground && rawDevelopPending()) {
        // A RAW chain without its develop would develop here, on the main thread: the develop is made
        // on the background queue instead (from the frame after this one), and the picture in hand stays
        // until it arrives.
        if (!backgroundFilterRunning_) refilterAfterThisFrame();
        drawTexture(pictureWhileDeveloping(), true);
        return;
    }
    if (!fromBackground && enableAsynchronousRendering_ && fullFrameRender_ && zoomScale_ == 1.0 &&
        !zoomPanInProgress_ && !lastRenderedImage_.isNull() && drawnGeometry_ != renderGeometry_ &&
        drawnState_ == currentState()) {
        // The same picture at a new size (the window resized): the picture in hand is drawn to its new
        // place at once, so the frame of the new size is shown without a render, and the picture for
        // the new size is rendered in the background and drawn when it comes.
        drawTexture(lastRenderedImage_, true);
        refilterAfterThisFrame();
        return;
    }
    if (!fromBackground && enableAsynchronousRendering_ && zoomScale_ == 1.0 && !zoomPanInProgress_ &&
        wholePhotoRenderDue()) {
        // The chain would render the whole photo here, on the main thread (a new input, or a new size
        // or state of a photo larger than the display): the picture in hand is drawn at its new place,
        // and the photo is rendered in the background and drawn when it comes.
        drawTexture(fullFrameRender_ && !lastRenderedImage_.isNull() ? lastRenderedImage_ : standInPicture_, true);
        if (!backgroundFilterRunning_) refilterAfterThisFrame();
        return;
    }
    shownStamp_ = fromBackground ? asyncOutputStamp_ : ++renderStamp_;
    if (!fromBackground) {
        filterManager_->setGeometryCachingEnabled(true);
        image = filterManager_->outputImage();
        filterManager_->setGeometryCachingEnabled(false);
    }
    const std::shared_ptr<imaging::Context> context = ciContext();
    imaging::Image texture;
    if (!image.isNull() && context && !drawScaleImageRect_.isEmpty()) {
        // The view's framebuffer stays bound on this context while the texture is rendered and drawn.
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        texture = CIImageFromGLTexture::textureBackedImageFromImage(image, *context, renderColorSpace());
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        drawTexture(texture);
    }
    if (!fromBackground) lastRenderTime_ = mediaTime() - start;
    if (fromBackground)
        pictureDrawn(texture, asyncOutputState_);
    else
        pictureDrawn(texture, texture.isNull() ? DrawnState{} : currentState());
    asyncOutputImage_ = {};
    asyncOutputState_ = {};
}

void ZOVGLKFilteredImageView::pictureDrawn(const imaging::Image& texture, const DrawnState& state) {
    if (enableSubsampling_ && inModalParameterChange_ && lastRenderTime_ > 0.05)
        downsampledRenderScale_ = std::max(float(downsampledRenderScale_) * 0.5f, 0.5f);
    if (!texture.isNull()) {
        drawnState_ = state;
        drawnGeometry_ = renderGeometry_;
    }
    lastRenderedImage_ = texture;
    if (!texture.isNull()) standInPicture_ = {};
    fullFrameRender_ = zoomScale_ == 1.0;
    if (fullFrameRender_ && !texture.isNull()) {
        shownPicture_ = texture;
        shownPictureOfThisPhoto_ = true;
    }
}

ZOVGLKFilteredImageView::DrawnState ZOVGLKFilteredImageView::currentState() const {
    if (!filterManager_) return {};
    return {filterManager_.get(), filterManager_->inputImage(), filterManager_->inputRawFilter().get(),
            filterManager_->config().filterSettings()};
}

void ZOVGLKFilteredImageView::inputImageDidChange() {
    // The last whole picture stays until the new one is drawn (a RAW develop or a whole-photo render takes
    // seconds), also when a zoomed part of it was drawn last (a tool that zoomed the photo out of sight
    // under its own preview, then applied); a new photo, whose input is none at first, keeps nothing of
    // the last one.
    if (!lastRenderedImage_.isNull() && fullFrameRender_)
        standInPicture_ = lastRenderedImage_;
    else if (!fullFrameRender_ && shownPictureOfThisPhoto_)
        standInPicture_ = shownPicture_;  // a zoomed part was drawn last: the whole picture before it
    if (!filterManager_ || filterManager_->inputImage().isNull()) {
        standInPicture_ = {};
        shownPictureOfThisPhoto_ = false;
    }
    lastRenderedImage_ = {};
    ++inputGeneration_;  // a RAW develop or input render of the previous input never delivers
    inputRenderPending_ = false;
}

void ZOVGLKFilteredImageView::drawTexture(const imaging::Image& texture, bool inHand) {
    const std::shared_ptr<imaging::Context> context = ciContext();
    if (texture.isNull() || !context || drawScaleImageRect_.isEmpty()) return;
    glViewport(0, 0, GLsizei(drawableWidth()), GLsizei(drawableHeight()));
    context->draw(texture, inHand ? pictureInHandRect(texture) : drawScaleImageRect_, texture.extent());
}

// The whole photo is drawn where the photo now goes; a picture in hand of another shape (the photo before
// a frame or crop changed its size) keeps its own shape, fitted to the view, until the new one comes:
// drawn into the new shape it would show stretched.
base::Rect ZOVGLKFilteredImageView::pictureInHandRect(const imaging::Image& texture) const {
    const base::Rect target = drawScaleImageRect_;
    const base::Size own = texture.extent().size;
    if (zoomScale_ != 1.0 || !(own.width > 0) || !(own.height > 0)) return target;
    // Within two pixels of the target's shape either way: the same picture (its size rounded).
    if (std::abs(target.width() * own.height / own.width - target.height()) <= 2 &&
        std::abs(target.height() * own.width / own.height - target.width()) <= 2)
        return target;
    const double dw = double(drawableWidth()), dh = double(drawableHeight());
    const double s = std::min(dw / own.width, dh / own.height);
    const double w = std::round(own.width * s), h = std::round(own.height * s);
    return base::Rect(std::round((dw - w) * 0.5), std::round((dh - h) * 0.5), w, h);
}

const imaging::Image& ZOVGLKFilteredImageView::pictureWhileDeveloping() const {
    static const imaging::Image none;
    if (!lastRenderedImage_.isNull()) return lastRenderedImage_;
    return zoomScale_ == 1.0 ? standInPicture_ : none;
}

bool ZOVGLKFilteredImageView::wholePhotoRenderDue() {
    if (filterManager_->hasGeometryCache()) return false;
    // A photo of the display's size (the library's display-size picture, Show Original's) renders in
    // the frame: its picture is wanted at once, and costs no more than a frame.
    const ui::Screen& screen = ui::Screen::main();
    const double displaySide =
        std::max(screen.bounds().size.width, screen.bounds().size.height) * screen.scale();
    const base::Size size = filteredImageSize();
    if (std::max(size.width, size.height) <= displaySide) return false;
    return filterManager_->plannedGeometryCache().has_value();
}

bool ZOVGLKFilteredImageView::rawDevelopPending() const {
    return filterManager_ && filterManager_->isRawMode() &&
           !filterManager_->hasRawDevelop(filterManager_->rawDevelopForChain());
}

void ZOVGLKFilteredImageView::setInModalParameterChange(bool inChange) {
    inModalParameterChange_ = inChange;
    if (!inChange) downsampledRenderScale_ = 1.0;
}

void ZOVGLKFilteredImageView::setEnableSubsampling(bool enable) {
    enableSubsampling_ = enable;
    if (!enable && downsampledRenderScale_ < 1) {
        downsampledRenderScale_ = 1.0;
        setNeedsDisplay();
    }
}

void ZOVGLKFilteredImageView::setEnablePanAndZoom(bool enable) {
    enablePanAndZoom_ = enable;
    doubletapRecognizer_->setEnabled(enable);
}

// ---- Background render -------------------------------------------------------------------------------

void ZOVGLKFilteredImageView::filterParametersDidChange() {
    stopFadeAnimation();
    asyncRefilter();
}

void ZOVGLKFilteredImageView::asyncRefilter() {
    if (inputRenderPending_) return;  // drawn with the input when it comes
    // Drawn with the stickers and frame when they come (their drawing's end asks for it).
    if (filterManager_ && filterManager_->overlayImagePending()) return;
    if (backgroundFilterRunning_) {
        pendingFilterParametersDidChange_ = true;
        return;
    }
    if (!filterManager_) return;
    asyncRenderStartTime_ = mediaTime();
    updateRenderROIRenderScaleDrawScaleImageRect();
    // RAW mode: the decoder's develop (full-size CPU work and a GPU round trip) is made on the background
    // queue first, never by the chain built here.
    if (rawDevelopPending()) {
        developRawInBackground();
        return;
    }
    // A new scale or region (the window resized) drops the geometry cache: it is rendered on the background
    // queue too, never by the chain built here, and the chain is built on it when it comes.
    if (auto plan = filterManager_->plannedGeometryCache()) {
        renderGeometryCacheInBackground(std::move(*plan));
        return;
    }
    backgroundFilterRunning_ = true;
    ++backgroundRenderCount_;
    const std::uint64_t stamp = ++renderStamp_;
    const RenderGeometry geometry = renderGeometry_;
    filterManager_->setGeometryCachingEnabled(true);
    const imaging::Image image = filterManager_->outputImageUsingCIContext(ciContext());
    filterManager_->setGeometryCachingEnabled(false);
    const imaging::ColorSpace colorSpace = renderColorSpace();
    const double startTime = asyncRenderStartTime_;
    const std::uint64_t generation = inputGeneration_;
    DrawnState state = currentState();
    // The frame that shows the render is drawn there too, as drawInRect would draw it now: the main thread
    // then only puts the finished frame in place.
    const FrameToDraw frame{int(drawableWidth()), int(drawableHeight()), geometry.drawRect, clearColor()};
    renderInBackground(
        [image, colorSpace](const imaging::Context& context) {
            return CIImageFromGLTexture::textureBackedImageFromImage(image, context, colorSpace);
        },
        [startTime, generation, stamp, geometry, frame, state = std::move(state)](
            ZOVGLKFilteredImageView& view, const imaging::Image& texture, double finishedAt,
            const std::shared_ptr<ui::GLView::Drawing>& drawn) {
            view.takeBackgroundRender(texture, finishedAt - startTime, generation, stamp, geometry, state,
                                      frame, drawn);
        },
        frame);
}

// The render for a new size starts once the frame that shows the picture in hand at its new place has
// gone to the display. A software renderer draws every context's work on one set of threads, in the order
// it was given: a render of the whole photo started within this frame would hold the frame behind it.
void ZOVGLKFilteredImageView::refilterAfterThisFrame() {
    if (refilterAfterFrame_) return;
    refilterAfterFrame_ = true;
    std::weak_ptr<View> weakSelf = weak_from_this();
    base::Queue::main().async([weakSelf] {
        auto self = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakSelf.lock());
        if (!self) return;
        self->refilterAfterFrame_ = false;
        self->asyncRefilter();
    });
}

void ZOVGLKFilteredImageView::renderInputInBackground(
    std::function<void(ZOVGLKFilteredImageView&)> rendered) {
    const imaging::Image recipe = filterManager_ ? filterManager_->inputImage() : imaging::Image();
    const auto storage = filterManager_ ? filterManager_->intermediateStorageFor(recipe) : std::nullopt;
    if (!storage) {
        // Kept as it is (none, or too large for a texture): the chain draws it as any input.
        if (rendered) rendered(*this);
        return;
    }
    inputRenderPending_ = true;
    const std::uint64_t generation = inputGeneration_;
    const ZOVFilterManager* manager = filterManager_.get();
    renderInBackground(
        [recipe, storage = *storage](const imaging::Context& context) {
            return CIImageFromGLTexture::textureBackedImageFromImage(recipe, context, storage.colorSpace,
                                                                     storage.format);
        },
        [generation, manager, recipe, rendered = std::move(rendered)](
            ZOVGLKFilteredImageView& view, const imaging::Image& texture, double,
            const std::shared_ptr<ui::GLView::Drawing>&) {
            // An input replaced since (the tool closed, another photo) is not touched.
            if (generation != view.inputGeneration_ || view.filterManager_.get() != manager ||
                !(view.filterManager_->inputImage() == recipe))
                return;
            // A render that failed leaves the recipe, which the chain then draws as it is.
            if (!texture.isNull()) view.filterManager_->setInputImage(texture);
            view.inputImageDidChange();
            view.setNeedsDisplay();
            if (rendered) rendered(view);
        });
}

void ZOVGLKFilteredImageView::renderGeometryCacheInBackground(ZOVFilterManager::PlannedGeometryCache plan) {
    backgroundFilterRunning_ = true;
    const std::uint64_t generation = inputGeneration_;
    const imaging::Image image = plan.image;
    const unsigned format = plan.format;
    const imaging::ColorSpace colorSpace = plan.colorSpace;
    renderInBackground(
        [image, format, colorSpace](const imaging::Context& context) {
            return CIImageFromGLTexture::textureBackedImageFromImage(image, context, colorSpace, format);
        },
        [plan = std::move(plan), generation](ZOVGLKFilteredImageView& view, const imaging::Image& texture,
                                             double, const std::shared_ptr<ui::GLView::Drawing>&) {
            view.backgroundFilterRunning_ = false;
            // A cache planned for a scale, region or input the view has since left is not taken: the
            // refilter plans the latest one instead.
            if (generation == view.inputGeneration_ && view.filterManager_)
                view.filterManager_->adoptGeometryCache(plan, texture);
            view.pendingFilterParametersDidChange_ = false;
            view.asyncRefilter();
        });
}

void ZOVGLKFilteredImageView::readPictureInBackground(const imaging::Image& picture, imaging::ColorSpace colorSpace,
                                                      std::function<void(const ui::Image&)> read) {
    if (picture.isNull() || !filterManager_) {
        read(ui::Image());
        return;
    }
    auto pixels = std::make_shared<ui::Image>();
    renderInBackground(
        [picture, colorSpace, pixels](const imaging::Context& context) {
            *pixels = CIImageUtil::createUIImageWithContext(picture, context, colorSpace, imaging::PixelFormat::RGBA8)
                          .value_or(ui::Image());
            return imaging::Image();
        },
        [pixels, read = std::move(read)](ZOVGLKFilteredImageView&, const imaging::Image&, double,
                                         const std::shared_ptr<ui::GLView::Drawing>&) { read(*pixels); },
        std::nullopt, Gate::Bypassed);
}

void ZOVGLKFilteredImageView::renderInBackground(std::function<imaging::Image(const imaging::Context&)> render,
                                                 BackgroundDelivery deliver, std::optional<FrameToDraw> frame,
                                                 Gate gate) {
    const std::shared_ptr<gl::Context>& shared =
        filterManager_->eaglContext() ? filterManager_->eaglContext() : context();
    ensureBackgroundQueue();
    const imaging::ContextOptions options = filterManager_->contextOptions();
    std::weak_ptr<View> weakSelf = weak_from_this();
    // The background queue owns its GL and render contexts (held by `background`, touched only there).
    gl::renderWork().async(
        *backgroundQueue_, [weakSelf, options, render = std::move(render), deliver = std::move(deliver), frame, gate,
                            background = background_, group = shared ? shared->shareGroup() : nullptr] {
            if (!background->glContext && group) background->glContext = group->createContext();
            const std::shared_ptr<gl::Context>& glContext = background->glContext;
            imaging::Image texture;
            std::shared_ptr<ui::GLView::Drawing> drawn;
            if (glContext && glContext->makeCurrent()) {
                if (!background->ciContext || !background->options ||
                    !sameOptions(*background->options, options)) {
                    background->options = options;
                    background->ciContext = imaging::Context::create(options, glContext);
                }
                if (background->ciContext) texture = render(*background->ciContext);
                if (frame && !texture.isNull() && !frame->drawRect.isEmpty())
                    drawn = drawFrame(*background->ciContext, texture, *frame);
                // The drawing is finished here, before the texture is handed over: the main thread then
                // draws it without waiting for this render (its driver may wait on the CPU for a fence).
                glFinish();
                gl::Context::clearCurrent();
            }
            const double finishedAt = mediaTime();
            deliverOnMainQueue(
                weakSelf,
                [deliver, texture, finishedAt, drawn](ZOVGLKFilteredImageView& view) {
                    deliver(view, texture, finishedAt, drawn);
                },
                gate);
        });
}

// Hands a finished background step to the view on the main queue, without blocking the background queue
// (the main queue never waits on it), through the test's gate when one is set.
void ZOVGLKFilteredImageView::deliverOnMainQueue(std::weak_ptr<View> weakSelf,
                                                 std::function<void(ZOVGLKFilteredImageView&)> deliver, Gate gate) {
    base::Queue::main().async([weakSelf, deliver = std::move(deliver), gate] {
        auto self = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakSelf.lock());
        if (!self) return;
        if (!self->backgroundRenderGate_ || gate == Gate::Bypassed) {
            deliver(*self);
            return;
        }
        self->backgroundRenderGate_([weakSelf, deliver] {
            base::Queue::main().async([weakSelf, deliver] {
                if (auto view = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakSelf.lock()))
                    deliver(*view);
            });
        });
    });
}

std::shared_ptr<ui::GLView::Drawing> ZOVGLKFilteredImageView::drawFrame(const imaging::Context& context,
                                                                       const imaging::Image& texture,
                                                                       const FrameToDraw& frame) {
    return ui::GLView::Drawing::make(frame.width, frame.height, [&] {
        glClearColor(float(frame.clear.r), float(frame.clear.g), float(frame.clear.b), float(frame.clear.a));
        glClear(GL_COLOR_BUFFER_BIT);
        context.draw(texture, frame.drawRect, texture.extent());
    });
}

void ZOVGLKFilteredImageView::takeBackgroundRender(const imaging::Image& texture, double elapsed,
                                                   std::uint64_t generation, std::uint64_t stamp,
                                                   const RenderGeometry& geometry, const DrawnState& state,
                                                   const FrameToDraw& frame,
                                                   const std::shared_ptr<ui::GLView::Drawing>& drawn) {
    lastRenderTime_ = elapsed;
    backgroundFilterRunning_ = false;
    // A render of an input since replaced never delivers: the latest input is rendered instead.
    if (generation != inputGeneration_) {
        pendingFilterParametersDidChange_ = false;
        asyncRefilter();
        return;
    }
    // A render made for an older state never replaces a newer picture: one drawn since it started has
    // the latest document already.
    if (stamp < shownStamp_) {
        if (pendingFilterParametersDidChange_) {
            pendingFilterParametersDidChange_ = false;
            afterDelay([](ZOVGLKFilteredImageView& view) { view.filterParametersDidChange(); });
        }
        return;
    }
    // Nor does one made for a zoom, pan or size the view has left (a tool's zoom set while it ran): the
    // render is made again for the view as it stands, unless a zoom or pan is under way, whose end draws.
    updateRenderROIRenderScaleDrawScaleImageRect();
    if (geometry != renderGeometry_) {
        pendingFilterParametersDidChange_ = false;
        if (!zoomPanInProgress_) asyncRefilter();
        return;
    }
    // The frame drawn with the render on the background queue is put in place as it is, when the view
    // still stands as it was drawn for; else the frame is drawn here.
    if (drawn && frame.width == drawableWidth() && frame.height == drawableHeight() &&
        frame.clear == clearColor() && showDrawing(drawn)) {
        shownStamp_ = stamp;
        pictureDrawn(texture, state);
    } else {
        asyncOutputImage_ = texture;
        asyncOutputStamp_ = stamp;
        asyncOutputState_ = state;
        display();
    }
    if (pendingFilterParametersDidChange_) {
        pendingFilterParametersDidChange_ = false;
        afterDelay([](ZOVGLKFilteredImageView& view) { view.filterParametersDidChange(); });
    }
}

void ZOVGLKFilteredImageView::ensureBackgroundQueue() {
    if (!backgroundQueue_)
        backgroundQueue_ = std::make_unique<base::Queue>(base::Bundle::main().bundleIdentifier() +
                                                         ".FilteredImageManager.BackgroundRender");
}

void ZOVGLKFilteredImageView::developRawInBackground() {
    ensureBackgroundQueue();
    backgroundFilterRunning_ = true;
    const ZOVFilterManager::RawDevelop develop = filterManager_->rawDevelopForChain();
    auto job = filterManager_->rawDevelopJob(develop);
    const std::uint64_t generation = inputGeneration_;
    std::weak_ptr<View> weakSelf = weak_from_this();
    gl::renderWork().async(*backgroundQueue_, [weakSelf, job, develop, generation] {
        const imaging::Image developed = job();
        deliverOnMainQueue(weakSelf, [developed, develop, generation](ZOVGLKFilteredImageView& view) {
            view.backgroundFilterRunning_ = false;
            // A develop of an input since replaced never delivers. One of parameters that have moved on
            // is handed over but no chain takes it: the refilter develops the latest instead.
            if (generation == view.inputGeneration_ && view.filterManager_)
                view.filterManager_->setRawDevelop(develop, developed);
            view.pendingFilterParametersDidChange_ = false;
            view.asyncRefilter();
        });
    });
}

// ---- Zoom and pan ------------------------------------------------------------------------------------

base::AffineTransform ZOVGLKFilteredImageView::overlayTransform(double zoomScale,
                                                                base::Point panOffset) const {
    return base::AffineTransform::scale(zoomScale, zoomScale)
        .concatenating(base::AffineTransform::translation(panOffset.x, panOffset.y));
}

void ZOVGLKFilteredImageView::showZoomPanAnimationView() {
    const base::Rect frame{{0, 0}, bounds().size};
    if (!zoomPanCoverView_) {
        zoomPanCoverView_ = std::make_shared<ui::View>(frame);
        zoomPanCoverView_->setBackgroundColor(clearColor());
        addSubview(zoomPanCoverView_);
    }
    if (!zoomPanImageView_) {
        zoomPanImageView_ = std::make_shared<ui::ImageView>(frame);
        zoomPanImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
        zoomPanImageView_->setBackgroundColor(clearColor());
        addSubview(zoomPanImageView_);
    }
    const std::shared_ptr<imaging::Context> context = ciContext();
    if (!filterManager_ || !context) return;
    imaging::Image source;
    if (!lastRenderedImage_.isNull() && fullFrameRender_) {
        source = lastRenderedImage_;
    } else {
        filterManager_->setRenderROI({});
        filterManager_->setRenderScale(fitToViewScale());
        // A RAW chain is built only with its develop in hand (made off this thread); else the picture
        // in hand stands in.
        source = rawDevelopPending() ? lastRenderedImage_ : filterManager_->outputImage();
    }
    if (source.isNull()) return;
    if (auto picture = CIImageUtil::createUIImageWithContext(source, *context, renderColorSpace(),
                                                             imaging::PixelFormat::RGBA8))
        zoomPanImageView_->setImage(*picture);
}

void ZOVGLKFilteredImageView::removeZoomPanAnimationView() {
    if (zoomPanCoverView_) zoomPanCoverView_->removeFromSuperview();
    if (zoomPanImageView_) zoomPanImageView_->removeFromSuperview();
    zoomPanCoverView_.reset();
    zoomPanImageView_.reset();
    setNeedsDisplay();
}

void ZOVGLKFilteredImageView::animateToZoomScale(double zoomScale, base::Point panOffset) {
    animateToZoomScale(zoomScale, panOffset, kZoomAnimationDuration, "Zoom");
}

void ZOVGLKFilteredImageView::animateToZoomScale(double zoomScale, base::Point panOffset, double duration,
                                                 const char* animationKey) {
    if (zoomScale == zoomScale_ && panOffset == panOffset_) {
        removeZoomPanAnimationView();
        return;
    }
    stopFadeAnimation();
    showZoomPanAnimationView();
    const auto imageView = zoomPanImageView_;
    if (animationInProgress_) {
        // From where the running animation stands now.
        const base::AffineTransform present = imageView->presentationTransform();
        ++animationGeneration_;
        imageView->removeAllAnimations();
        imageView->setTransform(present);
    } else {
        animationInProgress_ = true;
        zoomPanInProgress_ = true;
        imageView->setTransform(overlayTransform(zoomScale_, panOffset_));
    }
    const int generation = ++animationGeneration_;
    animationKey_ = animationKey;
    animationTarget_ = overlayTransform(zoomScale, panOffset);
    const ui::AnimationCurve curve = std::string_view(animationKey) == "Momentum"
                                         ? ui::AnimationCurve::EaseOut
                                         : ui::AnimationCurve::EaseInOut;
    std::weak_ptr<View> weakSelf = weak_from_this();
    const base::AffineTransform target = *animationTarget_;
    ui::View::animate(
        duration, 0, ui::AnimationOptions::withCurve(curve),
        [imageView, target] { imageView->setTransform(target); },
        [weakSelf, generation](bool finished) {
            auto self = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakSelf.lock());
            if (!self || generation != self->animationGeneration_) return;
            self->animationInProgress_ = false;
            self->animationKey_ = nullptr;
            if (finished) {
                self->zoomPanInProgress_ = false;
                self->removeZoomPanAnimationView();
            }
        });
    zoomScale_ = zoomScale;
    panOffset_ = panOffset;
}

// Stops a running zoom or momentum animation where it stands; its present transform becomes the model.
void ZOVGLKFilteredImageView::freezeAnimation() {
    if (!animationInProgress_ || !zoomPanImageView_) return;
    const base::AffineTransform present = zoomPanImageView_->presentationTransform();
    ++animationGeneration_;
    zoomPanImageView_->removeAllAnimations();
    zoomPanImageView_->setTransform(present);
    zoomScale_ = present.a;
    panOffset_ = {present.tx, present.ty};
    animationInProgress_ = false;
    animationKey_ = nullptr;
}

void ZOVGLKFilteredImageView::bounceBackPanAndZoomForLocation(base::Point location) {
    if (animationInProgress_) return;
    const float z = float(std::clamp(zoomScale_, minZoomScale(), maxZoomScale()));
    base::Point p = panOffset_;
    const base::Size b = bounds().size;
    if (double(z) != zoomScale_) {
        const double k = double(z) / zoomScale_ - 1;
        p.x -= (location.x - panOffset_.x - b.width * 0.5) * k;
        p.y -= (location.y - panOffset_.y - b.height * 0.5) * k;
    }
    p = clampedPan(p, z);
    if (double(z) == zoomScale_ && p == panOffset_)
        removeZoomPanAnimationView();
    else
        animateToZoomScale(z, p);
}

bool ZOVGLKFilteredImageView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    if (&recognizer == panRecognizer_.get()) return zoomScale_ != 1.0;
    return true;
}

void ZOVGLKFilteredImageView::gestureAction(ui::GestureRecognizer& recognizer) {
    if (!enablePanAndZoom_) return;
    using State = ui::GestureRecognizerState;
    const State state = recognizer.state();
    const bool isPinch = &recognizer == pinchRecognizer_.get();
    const bool isPan = &recognizer == panRecognizer_.get();
    const bool isDoubleTap =
        &recognizer == doubletapRecognizer_.get() || &recognizer == doubletapRecognizer2_.get();
    const base::Size b = bounds().size;

    if ((state == State::Began || state == State::Changed) && animationKey_ &&
        std::string_view(animationKey_) == "Momentum")
        freezeAnimation();

    if (state == State::Began && (isPinch || isPan)) {
        if (animationKey_ && std::string_view(animationKey_) == "Zoom") {
            freezeAnimation();
        } else {
            zoomPanInProgress_ = true;
            showZoomPanAnimationView();
            if (zoomPanImageView_) zoomPanImageView_->setTransform(overlayTransform(zoomScale_, panOffset_));
        }
        if (isPinch) zoomScaleBase_ = zoomScale_;
        if (isPan) panOffsetBase_ = panOffset_;
        return;
    }

    if (state == State::Changed && (isPinch || isPan)) {
        if (isPinch && recognizer.numberOfTouches() == 2) {
            double z = pinchRecognizer_->scale() * zoomScaleBase_;
            const double limit = z < minZoomScale()   ? minZoomScale()
                                 : z > maxZoomScale() ? maxZoomScale()
                                                      : z;
            if (limit != z) z = float(limit + (z - limit) * 0.5f);
            const double old = zoomScale_;
            zoomScale_ = z;
            pinchLocation_ = recognizer.locationInView(this);
            const double k = z / old - 1;
            const base::Point d{(pinchLocation_.x - panOffset_.x - b.width * 0.5) * k,
                                (pinchLocation_.y - panOffset_.y - b.height * 0.5) * k};
            panOffsetBase_ = {panOffsetBase_.x - d.x, panOffsetBase_.y - d.y};
            panOffset_ = {panOffset_.x - d.x, panOffset_.y - d.y};
        } else if (isPan) {
            const base::Point t = panRecognizer_->translationInView(zoomPanImageView_.get());
            panOffset_ = {panOffsetBase_.x + t.x * zoomScale_, panOffsetBase_.y + t.y * zoomScale_};
        }
        const base::Point m = maxPanOffsetForZoomScale(float(zoomScale_));
        base::Point p = panOffset_;
        if (pinchRecognizer_->state() != State::Changed) {
            if (m.x == 0) p.x = 0;
            if (m.y == 0) p.y = 0;
        }
        const auto band = [](double value, double limit, double extent) {
            if (value > limit) return value - (value - limit) * (value - limit) / (2 * extent);
            if (value < -limit) return value + (-limit - value) * (-limit - value) / (2 * extent);
            return value;
        };
        panOffset_ = {band(p.x, m.x, b.width), band(p.y, m.y, b.height)};
        if (zoomPanImageView_) zoomPanImageView_->setTransform(overlayTransform(zoomScale_, panOffset_));
        return;
    }

    if (state == State::Ended) {
        if (isDoubleTap) {
            const double distance = std::abs(zoomScale_ - 1);
            if (animationKey_ && std::string_view(animationKey_) == "Zoom") freezeAnimation();
            if (distance < 0.1) {
                const double M = maxZoomScale();
                const base::Point tap = recognizer.locationInView(this);
                base::Point t{panOffset_.x - M * (tap.x - b.width * 0.5),
                              panOffset_.y - M * (tap.y - b.height * 0.5)};
                const base::Point m = maxPanOffsetForZoomScale(float(M));
                if (std::abs(t.x) > m.x) t.x = t.x == 0 ? 0 : t.x * m.x / std::abs(t.x);
                if (std::abs(t.y) > m.y) t.y = t.y == 0 ? 0 : t.y * m.y / std::abs(t.y);
                afterDelay([M, t](ZOVGLKFilteredImageView& view) { view.animateToZoomScale(M, t); });
            } else {
                afterDelay([](ZOVGLKFilteredImageView& view) { view.animateToZoomScale(1.0, {0, 0}); });
            }
        } else if (isPan) {
            if (animationInProgress_) return;
            const float z = float(std::clamp(double(float(zoomScale_)), minZoomScale(), maxZoomScale()));
            const base::Point v = scalePoint(panRecognizer_->velocityInView(this), z);
            base::Point t{panOffset_.x + v.x * 0.05, panOffset_.y + v.y * 0.05};
            if (double(z) != zoomScale_) {
                const double k = double(z) / zoomScale_ - 1;
                t.x -= (pinchLocation_.x - panOffset_.x - b.width * 0.5) * k;
                t.y -= (pinchLocation_.y - panOffset_.y - b.height * 0.5) * k;
            }
            animateToZoomScale(z, clampedPan(t, z), kMomentumDuration, "Momentum");
        } else if (isPinch) {
            bounceBackPanAndZoomForLocation(recognizer.locationInView(this));
        }
        return;
    }

    if (state == State::Cancelled) {
        zoomPanInProgress_ = false;
        setNeedsDisplay();
    }
}

// ---- Layout and cross-fade ---------------------------------------------------------------------------

void ZOVGLKFilteredImageView::layoutSubviews() {
    GLView::layoutSubviews();
    if (zoomPanInProgress_) return;
    afterDelay([](ZOVGLKFilteredImageView& view) {
        const base::Point clamped = view.clampedPan(view.panOffset_, float(view.zoomScale_));
        if (clamped == view.panOffset_) return;
        view.panOffset_ = clamped;
        view.setNeedsDisplay();
    });
}

void ZOVGLKFilteredImageView::didMoveToWindow() {
    GLView::didMoveToWindow();
}

void ZOVGLKFilteredImageView::removeFadeAnimationLayer() {
    if (snapshotView_) snapshotView_->removeFromSuperview();
    snapshotView_.reset();
}

void ZOVGLKFilteredImageView::stopFadeAnimation() {
    removeFadeAnimationLayer();
}

void ZOVGLKFilteredImageView::performFadeAnimationWithDuration(double duration,
                                                               const std::function<void()>& changeBlock,
                                                               std::function<void()> completionBlock) {
    if (!window()) {
        changeBlock();
        setNeedsDisplay();
        if (completionBlock) completionBlock();
        return;
    }
    // What is on screen now, without reading it back: the snapshot takes the drawn texture over.
    auto snapshot = snapshotViewTakingTexture();
    snapshot->setFrame({{0, 0}, bounds().size});
    snapshot->setUserInteractionEnabled(false);
    removeFadeAnimationLayer();
    addSubview(snapshot);
    snapshotView_ = snapshot;
    changeBlock();
    std::weak_ptr<ui::View> weakSnapshot = snapshot;
    afterDelay([duration, weakSnapshot, completionBlock](ZOVGLKFilteredImageView& view) {
        view.setNeedsDisplay();
        auto fading = weakSnapshot.lock();
        std::weak_ptr<View> weakView = view.weak_from_this();
        ui::View::animate(
            duration,
            [fading] {
                if (fading) fading->setAlpha(0);
            },
            [weakView, weakSnapshot, completionBlock](bool) {
                if (auto snapshot = weakSnapshot.lock()) snapshot->removeFromSuperview();
                if (auto self = std::static_pointer_cast<ZOVGLKFilteredImageView>(weakView.lock()))
                    if (self->snapshotView_ && self->snapshotView_ == weakSnapshot.lock())
                        self->snapshotView_.reset();
                if (completionBlock) completionBlock();
            });
    });
}
