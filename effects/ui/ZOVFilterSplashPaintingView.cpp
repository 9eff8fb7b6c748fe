#include "effects/ui/ZOVFilterSplashPaintingView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/core/EasingFunctions.h"
#include "app/ui/ZOVUISkin.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLStatus.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/Fence.h"
#include "platform/gl/GL.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TouchKeeper.h"

namespace {

// A frame of the worker's ring as the window's compositor draws it: the compositor's drawing of it ends at
// the fence it gives back, which the worker's next drawing into the frame waits on.
ui::GLView::CompositingTexture compositingTextureOf(const std::shared_ptr<gl::TextureRing::Frame>& shown) {
    std::weak_ptr<gl::TextureRing::Frame> weak = shown;
    return {shown->texture(), shown->width(), shown->height(), shown->writeFence(), [weak](void* fence) {
                if (auto frame = weak.lock())
                    frame->setReadFence(static_cast<GLsync>(fence));
                else if (fence)
                    glDeleteSync(static_cast<GLsync>(fence));
            }};
}

bool paintingViewIsIdle(const ui::GestureRecognizer* recognizer) {
    if (!recognizer) return true;
    const auto state = recognizer->state();
    return state == ui::GestureRecognizerState::Possible || state == ui::GestureRecognizerState::Ended ||
           state == ui::GestureRecognizerState::Failed;
}

}  // namespace

// The strokes made before the document came, shown over the placeholder as the mask preview shows a
// mask (red where painted; dark where erased) until the document's picture takes their place.
class ZOVFilterSplashPaintingView::WaitingStrokesView : public ui::View {
public:
    struct Path {
        bool erases = false;
        double width = 0;
        std::vector<base::Point> points;
    };
    std::vector<Path> paths;
    void draw(ui::GraphicsContext& context, const base::Rect&) override {
        for (const Path& path : paths) {
            if (path.points.empty()) continue;
            ui::BezierPath line;
            line.moveTo(path.points.front());
            for (std::size_t i = 1; i < path.points.size(); ++i) line.lineTo(path.points[i]);
            line.lineWidth = path.width;
            line.lineCap = ui::LineCap::Round;
            line.lineJoin = ui::LineJoin::Round;
            context.setStrokeColor(path.erases ? ui::Color(0, 0, 0, 0.4) : ui::Color(1, 0, 0, 0.4));
            context.strokePath(line);
        }
    }
};

struct ZOVFilterSplashPaintingView::ZoomAnimation {
    double startTime = 0;
    double fromZoom = 1, toZoom = 1;
    base::Point fromPan, toPan;
};

std::shared_ptr<ZOVFilterSplashPaintingView> ZOVFilterSplashPaintingView::create(
    std::shared_ptr<gl::Context> context) {
    auto view = std::make_shared<ZOVFilterSplashPaintingView>();
    view->setContext(context);
    view->ciContext_ = imaging::Context::create(imaging::ContextOptions{}, context);
    view->attachRecognizers();
    if (context) view->prepareOnWorker();
    return view;
}

ZOVFilterSplashPaintingView::ZOVFilterSplashPaintingView() {
    setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    setMultipleTouchEnabled(true);
}

void ZOVFilterSplashPaintingView::attachRecognizers() {
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    auto forward = [weak](void (ZOVFilterSplashPaintingView::*handler)(ui::GestureRecognizer&)) {
        return [weak, handler](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) (self.get()->*handler)(recognizer);
        };
    };
    tapGestureRecognizer_ =
        std::make_shared<ui::TapGestureRecognizer>(forward(&ZOVFilterSplashPaintingView::doubleTapGesture));
    tapGestureRecognizer_->setNumberOfTapsRequired(2);
    tapGestureRecognizer_->setDelaysTouchesEnded(false);
    addGestureRecognizer(tapGestureRecognizer_);

    panGestureRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
    pinchGestureRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>();
    auto self = std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    panGestureRecognizer_->setDelegate(self);
    pinchGestureRecognizer_->setDelegate(self);
    panToken_ = panGestureRecognizer_->addTarget(forward(&ZOVFilterSplashPaintingView::paintGesture));
    pinchToken_ = pinchGestureRecognizer_->addTarget(forward(&ZOVFilterSplashPaintingView::paintGesture));
    addGestureRecognizer(panGestureRecognizer_);
    addGestureRecognizer(pinchGestureRecognizer_);

    tap2GestureRecognizer_ =
        std::make_shared<ui::TapGestureRecognizer>(forward(&ZOVFilterSplashPaintingView::doubleTap2Gesture));
    tap2GestureRecognizer_->setNumberOfTapsRequired(2);
    tap2GestureRecognizer_->setNumberOfTouchesRequired(2);
    tap2GestureRecognizer_->requireGestureRecognizerToFail(pinchGestureRecognizer_);
    addGestureRecognizer(tap2GestureRecognizer_);
}

void ZOVFilterSplashPaintingView::layoutSubviews() {
    ui::GLView::layoutSubviews();
    // The still covers the view at whatever size it is laid out (it was set before the screen's layout).
    if (stillView_) stillView_->setFrame(bounds());
}

void ZOVFilterSplashPaintingView::didMoveToWindow() {
    // Drawn at the window's scale, as every GL view is (the mask keeps the document's pixels).
    ui::GLView::didMoveToWindow();
}

void ZOVFilterSplashPaintingView::setDocument(std::shared_ptr<FilterSplashDocumentModel> document) {
    stampPendingLines();
    if (document_ != document) {
        prevMaskTexture_.reset();
        forgetPendingHistory();
    }
    document_ = std::move(document);
    drawWholeNext_ = true;
    if (document_) paintStrokesThatWaited();
    setNeedsDisplay();
}

void ZOVFilterSplashPaintingView::setStill(const ui::Image& still) {
    if (stillView_) stillView_->removeFromSuperview();
    stillView_.reset();
    if (still.isNull() || framesPresented_ > 0) return;
    auto shown = std::make_shared<ui::ImageView>(still);
    shown->setContentMode(ui::ContentMode::ScaleAspectFit);
    shown->setFrame(bounds());
    shown->setUserInteractionEnabled(false);
    // Beneath the strokes kept meanwhile.
    insertSubview(shown, 0);
    stillView_ = std::move(shown);
}

void ZOVFilterSplashPaintingView::paintStrokesThatWaited() {
    paintWaitingStrokes();
    // The strokes show over the picture until their stamps come.
    if (waitingStrokesView_ && batchesUnderWay_ == 0 && !recordingStroke_ && waitingStrokes_.empty() &&
        waitingSteps_.empty()) {
        waitingStrokesView_->removeFromSuperview();
        waitingStrokesView_.reset();
    } else if (waitingStrokesView_ || batchesUnderWay_ > 0) {
        showWaitingStrokes();
    }
}

// A stroke made without a document shows at once, over the placeholder.
void ZOVFilterSplashPaintingView::showWaitingStrokes() {
    if (!waitingStrokesView_) {
        waitingStrokesView_ = std::make_shared<WaitingStrokesView>();
        waitingStrokesView_->setFrame(bounds());
        waitingStrokesView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        waitingStrokesView_->setUserInteractionEnabled(false);
        waitingStrokesView_->setOpaque(false);
        addSubview(waitingStrokesView_);
    }
    auto& paths = waitingStrokesView_->paths;
    paths.clear();
    auto add = [&](const WaitingStroke& stroke) {
        paths.push_back({stroke.paintMode == kErase, double(brushSize()), stroke.points});
    };
    for (const WaitingStroke& stroke : strokesShownWhileStamped_) add(stroke);
    for (const WaitingStroke& stroke : waitingStrokes_) add(stroke);
    for (const WaitingStep& step : waitingSteps_)
        if (step.kind == WaitingStep::Stroke) add(step.stroke);
    if (recordingStroke_) add(*recordingStroke_);
    waitingStrokesView_->setNeedsDisplay();
}

bool ZOVFilterSplashPaintingView::strokesWait() const {
    return !document_ || batchesUnderWay_ > 0 || ui::TouchKeeper::playing() || !waitingSteps_.empty() ||
           walksUnderWay_ > 0 || masksUnderWay_ > 0;
}

// The strokes made before the document came, each painted and recorded as the hand made it: from the
// press, in the same segments, one history step each. A stroke still under way goes on from where its
// recorded path ends.
void ZOVFilterSplashPaintingView::paintWaitingStrokes() {
    if (!document_ || batchesUnderWay_ > 0) return;
    std::optional<WaitingStroke> underWay = std::exchange(recordingStroke_, std::nullopt);
    auto finished = std::exchange(waitingStrokes_, {});
    if (finished.empty() && !underWay) return;
    paintKeptStrokes(std::move(finished), std::move(underWay));
}

std::shared_ptr<FilterSplashDocumentWorker> ZOVFilterSplashPaintingView::frameWorker() {
    if (!frameWorker_)
        frameWorker_ = std::make_shared<FilterSplashDocumentWorker>(
            context(), imaging::ContextOptions{}, base::Bundle::main().bundleIdentifier() + ".PaintingView");
    return frameWorker_;
}

std::shared_ptr<FilterSplashDocumentWorker> ZOVFilterSplashPaintingView::worker() {
    if (!historyWorker_)
        historyWorker_ = std::make_shared<FilterSplashDocumentWorker>(
            context(), imaging::ContextOptions{}, base::Bundle::main().bundleIdentifier() + ".MaskHistory");
    return historyWorker_;
}

void ZOVFilterSplashPaintingView::whenKeptStrokesPainted(std::function<void()> then) {
    if (!then) return;
    if (!keptStrokesUnderWay()) {
        then();
        return;
    }
    afterKeptStrokes_.push_back(std::move(then));
}

// The batch is stamped on the worker, into the document's mask, with a brush of the worker's own set as
// this one is: each finished stroke from its press, in the segments its moves would have drawn live, the
// mask before it read back for its step of the history; the one under way as far as it went, the mask
// before it kept for it. Meanwhile new strokes are kept (they show over the picture) and an undo or redo
// waits its turn.
void ZOVFilterSplashPaintingView::paintKeptStrokes(std::vector<WaitingStroke> finished,
                                                   std::optional<WaitingStroke> underWay) {
    if (!document_ || !context()) return;
    std::erase_if(finished, [](const WaitingStroke& stroke) { return stroke.points.empty(); });
    if (underWay && underWay->points.empty()) underWay.reset();
    if (finished.empty() && !underWay) return;
    {
        // The stamps of the live strokes and the copies made here are submitted before the worker draws.
        stampPendingLines();
        gl::ScopedCurrent current(context().get());
        if (!current.ok()) return;
        glFlush();
    }
    if (underWay && !underWay->before)
        underWay->before =
            std::make_shared<std::shared_ptr<GLTexture>>(std::exchange(prevMaskTexture_, nullptr));
    else if (underWay)
        prevMaskTexture_.reset();
    if (underWay) underWayBefore_ = underWay->before;
    ++batchesUnderWay_;
    ++stampPasses_;
    strokesInBatches_ += finished.size();
    for (const WaitingStroke& stroke : finished) strokesShownWhileStamped_.push_back(stroke);
    if (underWay) strokesShownWhileStamped_.push_back(*underWay);
    showWaitingStrokes();

    struct Batch {
        std::vector<WaitingStroke> finished;
        std::optional<WaitingStroke> underWay;
        std::vector<std::shared_ptr<MaskInfo>> snapshots;  // the mask before each finished stroke
        std::array<float, 3> smartColour{};
        std::size_t shown = 0;
    };
    auto batch = std::make_shared<Batch>();
    batch->finished = std::move(finished);
    batch->underWay = std::move(underWay);
    batch->smartColour = renderer_.smartPaintColor();
    batch->shown = batch->finished.size() + (batch->underWay ? 1 : 0);
    // The worker's document shares the pictures and the mask; the hand stays off the mask meanwhile.
    auto taken = std::make_shared<FilterSplashDocumentModel>();
    taken->setBaseImageCIImage(document_->baseImageCIImage());
    taken->setFilteredImageCIImage(document_->filteredImageCIImage());
    taken->setMaskTexture(document_->maskTexture());
    struct Brush {
        unsigned shape;
        float size, feather, opacity;
        bool smart;
    } brush{brushShape(), brushSize(), brushFeather(), brushOpacity(), smartPainting()};
    const ZOVFilterSplashViewGeometry where = geometry();
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    worker()->perform(
        [batch, taken, brush, where](const std::shared_ptr<imaging::Context>&) -> std::string {
            if (!taken->maskTexture()) return "the document has no mask";
            ZOVFilterSplashStrokeRenderer renderer;
            renderer.setupShaderPrograms();
            renderer.setBrushShape(brush.shape);
            renderer.setBrushSize(brush.size);
            renderer.setBrushFeather(brush.feather);
            renderer.setBrushOpacity(brush.opacity);
            renderer.setSmartPainting(brush.smart);
            renderer.setSmartPaintColor(batch->smartColour);
            const double longest = std::max(1.0, double(brush.size) / kBrushSizesPerSegment);
            auto stamp = [&](const WaitingStroke& stroke) -> std::shared_ptr<GLTexture> {
                std::shared_ptr<GLTexture> before = stroke.before ? *stroke.before : nullptr;
                if (!before) {
                    before = taken->maskTexture()->copy();
                    if (brush.smart)
                        renderer.setSmartPaintColorWithLocation(stroke.points.front(), *taken, where);
                }
                renderer.setPaintMode(stroke.paintMode);
                base::Point from = stroke.points.front();
                for (std::size_t i = 1; i < stroke.points.size(); ++i) {
                    const base::Point to = stroke.points[i];
                    const int segments =
                        std::max(1, int(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / longest)));
                    base::Point start = from;
                    for (int k = 1; k <= segments; ++k) {
                        const double t = double(k) / segments;
                        const base::Point end{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
                        renderer.renderLineFromPoint(start, end, *taken, where);
                        start = end;
                    }
                    from = to;
                }
                return before;
            };
            for (const WaitingStroke& stroke : batch->finished) {
                auto before = stamp(stroke);
                batch->snapshots.push_back(before ? FilterSplashDocumentModel::maskInfoForTexture(*before)
                                                  : nullptr);
            }
            if (batch->underWay) *batch->underWay->before = stamp(*batch->underWay);
            batch->smartColour = renderer.smartPaintColor();
            return "";
        },
        [weak, batch, generation = historyGeneration_, document = document_](const std::string& failure) {
            auto self = weak.lock();
            if (!self) return;
            --self->batchesUnderWay_;
            self->strokesInBatches_ -= std::min(self->strokesInBatches_, batch->finished.size());
            auto& shown = self->strokesShownWhileStamped_;
            shown.erase(shown.begin(), shown.begin() + std::ptrdiff_t(std::min(shown.size(), batch->shown)));
            if (!failure.empty())
                base::logf("ZOVFilterSplashPaintingView: kept strokes could not be painted: %s",
                           failure.c_str());
            if (generation == self->historyGeneration_ && document == self->document_) {
                auto& history = document->undoManager();
                for (const auto& snapshot : batch->snapshots) {
                    if (snapshot)
                        history.pushMaskForUndo(snapshot);
                    else
                        base::log(
                            "ZOVFilterSplashPaintingView: a step of the history is lost: the mask could "
                            "not be read back");
                }
                if (batch->underWay) self->renderer_.setSmartPaintColor(batch->smartColour);
                // The stroke under way goes on live from here, its mask before it kept for its step.
                if (batch->underWay && self->underWayBefore_ == batch->underWay->before && self->painting_ &&
                    !self->recordingStroke_)
                    self->prevMaskTexture_ = *batch->underWay->before;
                for (std::size_t i = 0; i < batch->finished.size(); ++i)
                    if (auto owner = self->delegate()) owner->didFinishPaintStrokeInPaintingView(*self);
            }
            // Shown as stamps are: by the next redisplay, of the whole picture.
            self->drawWholeNext_ = true;
            self->setNeedsDisplay();
            self->redisplay({0, 0, int(self->drawableWidth()), int(self->drawableHeight())});
            self->keptStrokesCame();
        },
        keptStrokesGate_);
}

void ZOVFilterSplashPaintingView::keptStrokesCame() {
    historyStepCame();
}

void ZOVFilterSplashPaintingView::runWhatWaitedForTheMask() {
    if (keptStrokesUnderWay()) return;
    for (auto& then : std::exchange(afterKeptStrokes_, {})) then();
}

void ZOVFilterSplashPaintingView::setPaintMode(unsigned mode) {
    if (mode == paintMode_) return;
    paintMode_ = mode;
    renderer_.setPaintMode(mode);
    if (!panGestureRecognizer_) return;
    auto handler = mode == kZoomAndPan ? &ZOVFilterSplashPaintingView::zoomPanGesture
                                       : &ZOVFilterSplashPaintingView::paintGesture;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    auto action = [weak, handler](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) (self.get()->*handler)(recognizer);
    };
    panGestureRecognizer_->removeTarget(panToken_);
    pinchGestureRecognizer_->removeTarget(pinchToken_);
    panToken_ = panGestureRecognizer_->addTarget(action);
    pinchToken_ = pinchGestureRecognizer_->addTarget(action);
}

void ZOVFilterSplashPaintingView::setMaskMode(unsigned mode, bool animate) {
    if (animate) {
        std::weak_ptr<ZOVFilterSplashPaintingView> weak =
            std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
        performFadeAnimation(
            [weak, mode] {
                if (auto self = weak.lock()) self->maskMode_ = mode;
            },
            nullptr, kFadeDuration);
        return;
    }
    maskMode_ = mode;
    setNeedsDisplay();
}

// Geometry.

double ZOVFilterSplashPaintingView::fitToViewScale() const {
    if (!document_) return 1;
    const base::Rect extent = document_->baseImageCIImage().extent();
    if (extent.isEmpty()) return 1;
    return std::min(double(drawableWidth()) / extent.size.width,
                    double(drawableHeight()) / extent.size.height);
}

ZOVFilterSplashViewGeometry ZOVFilterSplashPaintingView::geometry() const {
    return {bounds().size, contentScaleFactor(), zoomScale_, panOffset_};
}

base::Point ZOVFilterSplashPaintingView::maxPanOffsetForZoomScale(double zoom) const {
    const double fit = fitToViewScale();
    if (fit > zoom || !document_) return {0, 0};
    const base::Rect extent = document_->baseImageCIImage().extent();
    const double c = contentScaleFactor();
    return {double(std::max(float(fit * zoom * extent.size.width / c), 0.f) / 2),
            double(std::max(float(fit * zoom * extent.size.height / c), 0.f) / 2)};
}

// Display.

// What the view shows, its pictures first moved by `placement` (from the base picture's pixels): every
// filter after it works at the placement's resolution, so a drawing reduced to the drawable's pixels
// costs what it shows, not what the document holds.
imaging::Image ZOVFilterSplashPaintingView::pictureForMaskMode(const base::AffineTransform& placement) const {
    const bool placed = !placement.isIdentity();
    auto place = [&](const imaging::Image& image) {
        return placed && image ? FilterSplashDocumentModel::placedImage(image, placement) : image;
    };
    if (!document_) return place(placeholder_);
    const imaging::Image& base = document_->baseImageCIImage();
    if (!base) return base;
    if (maskMode_ == kBaseImage) return place(base);
    if (maskMode_ != kMaskPreview) return document_->mergedOutputCIImage(placement);
    const imaging::Image placedBase = place(base);
    const auto& texture = document_->maskTexture();
    if (!texture || texture->width() == 0 || texture->height() == 0) return placedBase;
    const base::Rect baseExtent = base.extent();
    const imaging::Image mask =
        document_->maskCIImage(base::AffineTransform::scale(baseExtent.size.width / texture->width(),
                                                            baseExtent.size.height / texture->height())
                                   .concatenating(placement));
    if (!mask) return placedBase;
    const imaging::Image grey = placedBase.applyingFilter("CIColorControls", {{"inputSaturation", 0.0}});
    const imaging::Image red =
        mask.applyingFilter("CIColorMatrix", {{"inputRVector", imaging::Vector{1, 0, 0, 0}},
                                              {"inputGVector", imaging::Vector{0, 0, 0, 0}},
                                              {"inputBVector", imaging::Vector{0, 0, 0, 0}}});
    return red.applyingFilter("CIMultiplyBlendMode", {{"inputBackgroundImage", grey}});
}

struct ZOVFilterSplashPaintingView::FramePlan {
    ZOVFilterSplashRedisplayRect rect;  // what is redrawn (drawable pixels, origin at the bottom left)
    ui::Color background = ui::Color::black();
    imaging::Image picture;             // drawn from `from` into `destination`
    base::Rect destination, from;
    std::shared_ptr<GLTexture> ring;    // the brush's ring, at `ringPositions` (normalised coordinates)
    std::array<float, 8> ringPositions{};
};

ZOVFilterSplashPaintingView::FramePlan ZOVFilterSplashPaintingView::planFrame(
    const ZOVFilterSplashRedisplayRect& rect) {
    FramePlan plan;
    plan.rect = rect;
    plan.background = backgroundColor().value_or(ui::Color::black());
    const imaging::Image& shown = document_ ? document_->baseImageCIImage() : placeholder_;
    if (shown) {
        const base::Rect extent = shown.extent();
        // Only the part the rectangle shows is drawn: a scissor around the whole render would also clip
        // the renderer's earlier passes.
        const auto part = extent.isEmpty() || extent.isInfinite()
                              ? std::nullopt
                              : ZOVFilterSplashStrokeRenderer::redisplayDrawForRect(
                                    rect, extent.size, {double(drawableWidth()), double(drawableHeight())},
                                    geometry());
        if (part) {
            // A picture shown smaller than it is is reduced first, to the drawable's pixels; one shown larger
            // is drawn at its own size and enlarged by the drawing, the cheaper of the two.
            const base::Rect& source = part->source;
            const double reduction = std::min(1.0, part->destination.size.width / source.size.width);
            plan.picture =
                pictureForMaskMode(base::AffineTransform::translation(-extent.origin.x, -extent.origin.y)
                                       .concatenating(base::AffineTransform::scale(reduction, reduction)));
            plan.destination = part->destination;
            plan.from = base::Rect(source.origin.x * reduction, source.origin.y * reduction,
                                   source.size.width * reduction, source.size.height * reduction);
        }
    }
    if (!painting_ || !document_ || !document_->maskTexture()) return plan;
    const auto& mask = *document_->maskTexture();
    const base::Size view = bounds().size;
    if (view.width <= 0 || view.height <= 0) return plan;
    double side = brushSize();
    const float stamp = ZOVFilterSplashStrokeRenderer::stampSize(
        brushSize(), {double(mask.width()), double(mask.height())}, view, zoomScale_);
    const double maximum = renderer_.maximumRenderedBrushSize();
    if (maximum > 0 && maximum < stamp) side = brushSize() * maximum / stamp;
    const double left = location_.x - side / 2, right = location_.x + side / 2;
    const double top = location_.y - side / 2, bottom = location_.y + side / 2;
    auto ndcX = [&](double x) { return float(2 * x / view.width - 1); };
    auto ndcY = [&](double y) { return float(-(2 * y / view.height - 1)); };
    plan.ring = renderer_.ringTexture();
    plan.ringPositions = {ndcX(left), ndcY(bottom), ndcX(right), ndcY(bottom),
                          ndcX(left), ndcY(top),    ndcX(right), ndcY(top)};
    return plan;
}

void ZOVFilterSplashPaintingView::drawPlan(const FramePlan& plan, const imaging::Context* render) {
    const ZOVFilterSplashRedisplayRect& rect = plan.rect;
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    glClearColor(float(plan.background.r), float(plan.background.g), float(plan.background.b),
                 float(plan.background.a));
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (plan.picture && render) render->draw(plan.picture, plan.destination, plan.from);
    drawRingOfPlan(plan, rect);
}

void ZOVFilterSplashPaintingView::drawRingOfPlan(const FramePlan& plan, const ZOVFilterSplashRedisplayRect& rect) {
    if (!plan.ring) return;
    auto program =
        GLProgramManager::programNamed(ZOVFilterSplashStrokeRenderer::kNoopShader, gl::Context::current());
    if (!program) return;
    const float coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
    program->use();
    if (auto* current = gl::Context::current(); current && current->apiVersion() >= 3) glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, plan.ring->glName());
    glUniform1i(GLint(program->uniformIndex("inputTexture")), 0);
    const GLuint position = program->attributeIndex("position");
    const GLuint coordinate = program->attributeIndex("inputTextureCoordinate");
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(coordinate);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, plan.ringPositions.data());
    glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(coordinate);
    glBindTexture(GL_TEXTURE_2D, 0);
    checkGLError();
}

void ZOVFilterSplashPaintingView::drawInRect(const base::Rect&) {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const base::Size drawable{double(drawableWidth()), double(drawableHeight())};
    ZOVFilterSplashRedisplayRect rect{0, 0, int(drawable.width), int(drawable.height)};
    // The drawable keeps its pixels between drawings; a part is enough unless its size changed.
    if (pendingRect_ && drawable == lastFullDrawable_)
        rect = *pendingRect_;
    else
        lastFullDrawable_ = drawable;
    pendingRect_.reset();
    if (rect.x == 0 && rect.y == 0 && rect.width == int(drawable.width) && rect.height == int(drawable.height))
        drawWholeNext_ = false;
    // Only the latest drawings are kept: the record is for reading right after a stroke, not a history.
    if (redisplayedRects_.size() >= kRecordedRedisplays)
        redisplayedRects_.erase(redisplayedRects_.begin());
    redisplayedRects_.push_back(rect);
    drawPlan(planFrame(rect), ciContext_.get());
}

// The worker's own: a canvas of the drawable's size that keeps its pixels between drawings (a stroke's
// picture is redrawn only around its segments), copied into a frame of the ring for the window with the
// brush's ring over it.
struct ZOVFilterSplashPaintingView::FrameCanvas {
    int width = 0, height = 0;
    GLuint texture = 0, framebuffer = 0;
    std::shared_ptr<gl::TextureRing> ring;
    // With the worker's context current.
    bool prepare(int w, int h) {
        if (framebuffer && w == width && h == height) return true;
        release();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            release();
            return false;
        }
        width = w;
        height = h;
        ring = gl::TextureRing::create(w, h, 4);
        return ring != nullptr;
    }
    void release() {
        if (ring) ring->releaseFramebuffers();
        ring.reset();
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (texture) glDeleteTextures(1, &texture);
        framebuffer = texture = 0;
        width = height = 0;
    }
};

// The view's worker is made now and, while the screen opens, makes what the first drawing and the first
// stroke need (its context, the programs of the group, the brush's and the ring's textures): the main
// thread compiles and uploads none of it.
void ZOVFilterSplashPaintingView::prepareOnWorker() {
    ZOVFilterSplashStrokeRenderer::initialize();
    auto preparation = std::make_shared<ZOVFilterSplashStrokeRenderer::Preparation>(renderer_.preparationRequest());
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    frameWorker()->perform(
        [preparation](const std::shared_ptr<imaging::Context>&) {
            ZOVFilterSplashStrokeRenderer::prepare(*preparation);
            // The ring is drawn once, as the pictures draw it, into a canvas of its own: what the GL
            // implementation builds to draw it is built now, not under the first stroke.
            if (preparation->ring) {
                FrameCanvas scratch;
                if (scratch.prepare(4, 4)) {
                    glBindFramebuffer(GL_FRAMEBUFFER, scratch.framebuffer);
                    glViewport(0, 0, 4, 4);
                    FramePlan plan;
                    plan.ring = preparation->ring;
                    plan.ringPositions = {-1, -1, 1, -1, -1, 1, 1, 1};
                    drawRingOfPlan(plan, {0, 0, 4, 4});
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                }
                scratch.release();
            }
            return std::string();
        },
        [weak, preparation](const std::string& failure) {
            auto self = weak.lock();
            if (!self) return;
            if (!failure.empty())
                base::logf("ZOVFilterSplashPaintingView: the brush could not be prepared: %s", failure.c_str());
            // The brush was set otherwise meanwhile (the screen's remembered brush): its textures are made
            // on the worker too, with the brush as it is now.
            if (failure.empty() && !self->renderer_.adopt(*preparation)) {
                self->prepareOnWorker();
                return;
            }
            self->warmUpStamps();
        });
}

// The first stroke's stamps and the copy of the mask made at its press are drawn once here, into a small
// mask of their own, while the screen opens: what the GL implementation builds to draw them is built now,
// not under the first stroke.
void ZOVFilterSplashPaintingView::warmUpStamps() {
    if (!context()) return;
    gl::ScopedCurrent current(context().get());
    if (!current.ok()) return;
    auto mask = GLTexture::textureWithInternalFormat(FilterSplashDocumentModel::maskInternalTextureFormat(), 8, 8);
    if (!mask) return;
    FilterSplashDocumentModel scratch;
    scratch.setMaskTexture(mask);
    renderer_.renderLineFromPoint({2, 2}, {6, 6}, scratch, {{8, 8}, 1, 1, {}});
    mask->copy();
    glFlush();
}

ZOVFilterSplashPaintingView::~ZOVFilterSplashPaintingView() {
    // The canvas goes with the worker's context, on the worker.
    if (frameWorker_ && canvas_)
        frameWorker_->perform(
            [canvas = canvas_](const std::shared_ptr<imaging::Context>&) {
                canvas->release();
                return std::string();
            },
            [](const std::string&) {});
}

// Latest frame wins: what is asked while the worker draws is drawn next, in one drawing of the rectangle
// around it all.
void ZOVFilterSplashPaintingView::requestFrame(std::optional<ZOVFilterSplashRedisplayRect> rect) {
    if (!context()) return;
    // An empty rectangle: the picture stands, the ring over it changed.
    if (!rect)
        frameWhole_ = true;
    else if (!rect->isEmpty())
        frameRect_ = unitedRect(frameRect_.value_or(ZOVFilterSplashRedisplayRect{}), *rect);
    frameWanted_ = true;
    if (frameUnderWay_) return;
    // Asked after the input at hand, so that what it changes is drawn together.
    frameUnderWay_ = true;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    base::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->sendFrame();
    });
}

void ZOVFilterSplashPaintingView::sendFrame() {
    frameUnderWay_ = false;
    const int width = int(drawableWidth()), height = int(drawableHeight());
    if (!frameWanted_ || !context() || width <= 0 || height <= 0 || width > 16384 || height > 16384) return;
    const base::Size drawable{double(width), double(height)};
    const ZOVFilterSplashRedisplayRect whole{0, 0, width, height};
    const bool drawWhole = frameWhole_ || drawWholeNext_ || drawable != frameDrawable_;
    ZOVFilterSplashRedisplayRect rect = whole;
    if (!drawWhole && !frameRect_) {
        rect = {};
    } else if (!drawWhole) {
        const ZOVFilterSplashRedisplayRect& dirty = *frameRect_;
        const int left = std::max(0, dirty.x), bottom = std::max(0, dirty.y);
        const int right = std::min(width, dirty.x + dirty.width), top = std::min(height, dirty.y + dirty.height);
        rect = {left, bottom, std::max(0, right - left), std::max(0, top - bottom)};
    }
    frameWanted_ = frameWhole_ = false;
    frameRect_.reset();
    if (drawWhole) drawWholeNext_ = false;
    frameDrawable_ = drawable;
    // The worker's drawing waits on the GPU (never on the CPU) for the stamps submitted before it.
    GLsync stamped = nullptr;
    {
        gl::ScopedCurrent current(context().get());
        if (!current.ok()) return;
        stamped = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
    }
    auto plan = std::make_shared<FramePlan>(planFrame(rect));
    if (!canvas_) canvas_ = std::make_shared<FrameCanvas>();
    const std::uint64_t sequence = ++framesSent_;
    frameUnderWay_ = true;
    auto drawn = std::make_shared<std::shared_ptr<gl::TextureRing::Frame>>();
    auto cost = std::make_shared<imaging::Context::Statistics>();
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    frameWorker()->performFenced(
        [canvas = canvas_, plan, stamped, width, height, drawn, cost](const std::shared_ptr<imaging::Context>& render) {
            if (stamped) {
                glWaitSync(stamped, 0, GL_TIMEOUT_IGNORED);
                glDeleteSync(stamped);
            }
            if (!canvas->prepare(width, height)) return std::string("the picture's canvas could not be made");
            glBindFramebuffer(GL_FRAMEBUFFER, canvas->framebuffer);
            glViewport(0, 0, width, height);
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            FramePlan picture = *plan;
            picture.ring.reset();
            drawPlan(picture, render.get());  // the canvas keeps the picture only
            *cost = render->statistics();
            auto frame = canvas->ring->beginFrame();
            if (!frame) return std::string("every frame of the ring is held");
            GLint target = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
            glBindFramebuffer(GL_FRAMEBUFFER, canvas->framebuffer);
            glBindTexture(GL_TEXTURE_2D, frame->texture());
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
            // The brush's ring over the copied picture, wherever it is.
            if (plan->ring) drawRingOfPlan(*plan, {0, 0, width, height});
            canvas->ring->endFrame(*frame);
            *drawn = std::move(frame);
            return std::string();
        },
        [weak, sequence, drawn, rect, cost](const std::string& failure, std::shared_ptr<gl::Fence> finished) {
            auto self = weak.lock();
            if (!self) return;
            self->frameUnderWay_ = false;
            if (cost->passes > 0) self->frameStatistics_ = *cost;
            if (!failure.empty())
                base::logf("ZOVFilterSplashPaintingView: the picture could not be drawn: %s", failure.c_str());
            if (*drawn) {
                self->frame_ = std::move(*drawn);
                ++self->framesPresented_;
                if (self->redisplayedRects_.size() >= kRecordedRedisplays)
                    self->redisplayedRects_.erase(self->redisplayedRects_.begin());
                self->redisplayedRects_.push_back(rect);
                self->markWindowDirty();
                if (auto still = std::exchange(self->stillView_, nullptr)) still->removeFromSuperview();
            }
            std::vector<std::function<void()>> due;
            auto& waiting = self->afterFrames_;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->first <= sequence) {
                    due.push_back(std::move(it->second));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            if (self->frameWanted_) self->sendFrame();
            // What waits for this picture (a fade's start) goes on once its drawing finished: the window
            // shows it from then on.
            ++self->framesFinishing_;
            self->whenDrawn(std::move(finished), [weak, due = std::move(due)] {
                if (auto self = weak.lock()) --self->framesFinishing_;
                for (auto& then : due) then();
            });
        },
        frameGate_);
}

void ZOVFilterSplashPaintingView::whenFramePresented(std::function<void()> then) {
    if (!then) return;
    if (!context()) {
        then();
        return;
    }
    afterFrames_.emplace_back(framesSent_ + 1, std::move(then));
}

void ZOVFilterSplashPaintingView::whenDrawn(std::shared_ptr<gl::Fence> drawn, std::function<void()> then) {
    if (!then) return;
    bool finished = !drawn || !context();
    if (!finished) {
        gl::ScopedCurrent current(context().get());
        finished = !current.ok() || drawn->isSignaled();
    }
    if (finished) {
        then();
        return;
    }
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    base::Queue::main().after(kDrawnPollInterval, [weak, drawn = std::move(drawn), then = std::move(then)]() mutable {
        if (auto self = weak.lock())
            self->whenDrawn(std::move(drawn), std::move(then));
        else
            then();
    });
}

void ZOVFilterSplashPaintingView::setNeedsDisplay() {
    ui::GLView::setNeedsDisplay();
    requestFrame(std::nullopt);
}

void ZOVFilterSplashPaintingView::redisplayRing() {
    ui::GLView::setNeedsDisplay();
    requestFrame(ZOVFilterSplashRedisplayRect{});
}

std::optional<ui::GLView::CompositingTexture> ZOVFilterSplashPaintingView::textureForCompositing(
    const gl::ShareGroup*, bool newest) {
    const base::Size drawable{double(drawableWidth()), double(drawableHeight())};
    // A new size (or none drawn yet): the worker draws the picture whole.
    if (drawable != frameDrawable_ && !frameWanted_) requestFrame(std::nullopt);
    if (!frame_) return CompositingTexture{0, int(drawable.width), int(drawable.height), nullptr, nullptr};
    if (newest || !shownFrame_ || gl::hasSignaled(frame_->writeFence())) {
        shownFrame_ = frame_;
    } else {
        drawWindowAgainSoon();
    }
    return compositingTextureOf(shownFrame_);
}

ZOVFilterSplashRedisplayRect ZOVFilterSplashPaintingView::unitedRect(const ZOVFilterSplashRedisplayRect& a,
                                                                     const ZOVFilterSplashRedisplayRect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const int left = std::min(a.x, b.x), bottom = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), top = std::max(a.y + a.height, b.y + b.height);
    return {left, bottom, right - left, top - bottom};
}

// Latest frame wins: the segments stamped since the last redraw are shown by one redraw of the
// rectangle around them all, at most once a display frame and after the input at hand, so the picture
// never falls behind the finger however many moves come and however long a redraw takes.
void ZOVFilterSplashPaintingView::redisplay(const ZOVFilterSplashRedisplayRect& rect) {
    if (rect.isEmpty()) return;
    dirtyRect_ = unitedRect(dirtyRect_.value_or(ZOVFilterSplashRedisplayRect{}), rect);
    if (redisplayQueued_) return;
    redisplayQueued_ = true;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    auto show = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->redisplayQueued_ = false;
        if (!self->dirtyRect_) return;
        auto rect = std::exchange(self->dirtyRect_, std::nullopt);
        // A new picture (the document that came) is drawn whole, not only the strokes' part of it.
        if (self->drawWholeNext_) rect.reset();
        self->requestFrame(rect);
        self->lastRedisplayTime_ = base::Clock::current().now();
    };
    const double wait = lastRedisplayTime_ + kRedisplayInterval - base::Clock::current().now();
    if (wait > 0)
        base::Queue::main().after(wait, show);
    else
        base::Queue::main().async(show);
}

// Strokes.

// `segments` equal segments from `from` to `to`, each stamped as one move of the finger; the rectangle
// around them all is redrawn with the next redisplay.
void ZOVFilterSplashPaintingView::renderLine(base::Point from, base::Point to, int segments) {
    if (!document_ || !context()) return;
    pendingLines_.push_back({from, to, segments});
    if (pendingLines_.size() > 1) return;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    ui::TouchKeeper::whenPlayed([weak] {
        if (auto self = weak.lock()) self->stampPendingLines();
    });
}

void ZOVFilterSplashPaintingView::stampPendingLines() {
    auto lines = std::exchange(pendingLines_, {});
    if (lines.empty() || !document_ || !context()) return;
    ZOVFilterSplashRedisplayRect rect;
    {
        gl::ScopedCurrent current(context().get());
        if (!current.ok()) return;
        ++stampPasses_;
        for (const PendingLine& line : lines) {
            base::Point start = line.from;
            for (int i = 1; i <= line.segments; ++i) {
                const double t = double(i) / line.segments;
                const base::Point end{line.from.x + (line.to.x - line.from.x) * t,
                                      line.from.y + (line.to.y - line.from.y) * t};
                rect = unitedRect(rect, renderer_.renderLineFromPoint(start, end, *document_, geometry()));
                start = end;
            }
        }
        // The stamps are submitted before another context of the group (the redraw's, the Apply's) reads
        // the mask.
        glFlush();
    }
    redisplay(rect);
}

// A move is stamped along the straight way from the last drawn position, in segments of at most a
// fifteenth of the brush (never shorter than a point). How the hand's movement reaches the view (a move
// every few milliseconds, or many merged into one while the main thread was busy drawing) then changes
// nothing: a stretch of the path receives at least the same stamps whatever the pace of its moves, from
// the press on, at any speed of the hand and of the renderer.
void ZOVFilterSplashPaintingView::continueStroke(base::Point to) {
    if (strokesWait()) {
        // The tool still prepares its pictures, or the mask is busy: the path is kept, to be painted in its
        // turn. A stroke already painted in part goes on from that part.
        if (!recordingStroke_) {
            recordingStroke_ = WaitingStroke{paintMode_, {previousLocation_}, nullptr};
            if (prevMaskTexture_)
                recordingStroke_->before = std::make_shared<std::shared_ptr<GLTexture>>(prevMaskTexture_);
            else if (underWayBefore_)
                recordingStroke_->before = underWayBefore_;
        }
        recordingStroke_->points.push_back(to);
        previousLocation_ = to;
        showWaitingStrokes();
        // What a touch keeper plays is painted as one batch once it has played it.
        if (ui::TouchKeeper::playing() && !flushAfterReplay_) {
            flushAfterReplay_ = true;
            std::weak_ptr<ZOVFilterSplashPaintingView> weak =
                std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
            ui::TouchKeeper::whenPlayed([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->flushAfterReplay_ = false;
                self->historyStepCame();
            });
        }
        return;
    }
    const double distance = std::hypot(to.x - previousLocation_.x, to.y - previousLocation_.y);
    const double longest = std::max(1.0, double(brushSize()) / kBrushSizesPerSegment);
    const int segments = std::max(1, int(std::ceil(distance / longest)));
    renderLine(previousLocation_, to, segments);
    previousLocation_ = to;
}

void ZOVFilterSplashPaintingView::saveMask() {
    stampPendingLines();
    prevMaskTexture_.reset();
    if (!document_ || !document_->maskTexture() || !context()) return;
    gl::ScopedCurrent current(context().get());
    if (current.ok()) prevMaskTexture_ = document_->maskTexture()->copy();
}

void ZOVFilterSplashPaintingView::restoreMask() {
    stampPendingLines();
    if (!prevMaskTexture_ || !document_ || !context()) return;
    gl::ScopedCurrent current(context().get());
    if (current.ok()) document_->setMaskTexture(prevMaskTexture_->copy());
}

void ZOVFilterSplashPaintingView::abandonStroke() {
    stampPendingLines();
    const std::optional<WaitingStroke> kept = std::exchange(recordingStroke_, std::nullopt);
    underWayBefore_.reset();
    // A kept stroke that went on from a painted part puts the mask before it back in its turn.
    if (kept && kept->before && document_) {
        waitingSteps_.push_back({WaitingStep::Abandon, false, *kept});
        prevMaskTexture_.reset();
    }
    if (kept && waitingStrokesView_) showWaitingStrokes();
    setPainting(false);
    // A kept stroke of its own never touched the mask.
    if (!kept) restoreMask();
    setNeedsDisplay();
    prevMaskTexture_.reset();
}

void ZOVFilterSplashPaintingView::endStroke() {
    stampPendingLines();
    setPainting(false);
    auto saved = std::exchange(prevMaskTexture_, nullptr);
    // A stroke whose part a batch still paints ends there: its step comes after that batch.
    if (!recordingStroke_ && !saved && underWayBefore_ && document_)
        recordingStroke_ = WaitingStroke{paintMode_, {previousLocation_}, underWayBefore_};
    underWayBefore_.reset();
    if (recordingStroke_) {
        WaitingStroke kept = *std::exchange(recordingStroke_, std::nullopt);
        if (document_) {
            waitingSteps_.push_back({WaitingStep::Stroke, false, std::move(kept)});
            // Nothing before it to wait for: it is painted now (what a keeper plays, once it has played).
            if (pendingOntoUndo_ == 0 && pendingOntoRedo_ == 0 && walksUnderWay_ == 0 &&
                batchesUnderWay_ == 0 && !ui::TouchKeeper::playing())
                historyStepCame();
        } else {
            waitingStrokes_.push_back(std::move(kept));
        }
    } else if (saved && document_) {
        readBackForHistory(saved, HistoryStack::NewStep);
    }
    if (auto owner = delegate()) owner->didFinishPaintStrokeInPaintingView(*this);
    // The stamps asked for their part; the ring goes.
    redisplayRing();
}

void ZOVFilterSplashPaintingView::setPainting(bool painting) {
    if (painting == painting_) return;
    painting_ = painting;
    if (!painting_ && smartPainting()) tellEndSmartPainting();
}

void ZOVFilterSplashPaintingView::tellEndSmartPainting() {
    if (auto owner = delegate()) owner->paintingViewDidEndSmartPainting(*this);
}

void ZOVFilterSplashPaintingView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    ui::GLView::touchesBegan(touches, event);
    if (touches.empty()) return;
    const base::Point point = touches.front()->locationInView(this);
    if (!touching_ && (paintMode_ == kPaint || paintMode_ == kErase)) {
        underWayBefore_.reset();
        // A stroke that has to wait is kept: its mask before it is copied when it is painted.
        if (strokesWait())
            prevMaskTexture_.reset();
        else
            saveMask();
        setPainting(true);
        location_ = previousLocation_ = point;
    }
    if (event.touchesForView(this).size() != 1) return;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    // The ring shows once the finger has rested a moment.
    base::Queue::main().after(0.2, [weak] {
        if (auto self = weak.lock()) self->redisplayRing();
    });
    if (smartPainting() && document_ && context() && !strokesWait()) {
        std::optional<imaging::Color> colour;
        {
            gl::ScopedCurrent current(context().get());
            if (current.ok())
                colour = renderer_.setSmartPaintColorWithLocation(point, *document_, geometry());
        }
        if (colour)
            if (auto owner = delegate()) owner->paintingViewDidStartSmartPaintingWithColor(*this, *colour);
    }
}

void ZOVFilterSplashPaintingView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    ui::GLView::touchesEnded(touches, event);
    if (touches.size() != 1) return;
    touching_ = false;
    // A touch that never moved draws and records nothing.
    if (painting_) {
        setPainting(false);
        redisplayRing();
    }
}

void ZOVFilterSplashPaintingView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    ui::GLView::touchesCancelled(touches, event);
}

void ZOVFilterSplashPaintingView::updateZoomAndPanFromGesture() {
    const base::Size view = bounds().size;
    zoomScale_ = zoomScaleBase_ * gestureScale_;
    panOffset_.x = panOffsetBase_.x -
                   (gestureScale_ - 1) * (gestureStartPosition_.x - panOffsetBase_.x - view.width / 2) +
                   gesturePanOffset_.x;
    panOffset_.y = panOffsetBase_.y -
                   (gestureScale_ - 1) * (gestureStartPosition_.y - panOffsetBase_.y - view.height / 2) +
                   gesturePanOffset_.y;
    setNeedsDisplay();
}

// The zoom and pan a gesture starts from; with `paints`, one finger starts a stroke.
void ZOVFilterSplashPaintingView::beginGesture(ui::GestureRecognizer& recognizer, bool paints) {
    if (!touching_) {
        touching_ = true;
        if (paints) {
            if (recognizer.numberOfTouches() == 1 && (paintMode_ == kPaint || paintMode_ == kErase))
                setPainting(true);
            firstTouch_ = true;
        }
        gestureStartPosition_ = recognizer.locationInView(this);
        zoomScaleBase_ = zoomScale_;
        panOffsetBase_ = panOffset_;
        gestureScale_ = 1;
        gesturePanOffset_ = {0, 0};
    }
    if (recognizer.numberOfTouches() > 1 && smartPainting()) tellEndSmartPainting();
}

void ZOVFilterSplashPaintingView::paintGesture(ui::GestureRecognizer& recognizer) {
    using State = ui::GestureRecognizerState;
    const bool isPan = &recognizer == panGestureRecognizer_.get();
    const bool isPinch = &recognizer == pinchGestureRecognizer_.get();
    switch (recognizer.state()) {
        case State::Began:
            beginGesture(recognizer, true);
            // The move that began the pan is part of the stroke: when the hand's motion reaches the view
            // as one move (the main thread was busy from the press to the release), it is the whole path.
            if (isPan && painting_ && recognizer.numberOfTouches() == 1) paintTo(recognizer.locationOfTouch(0, this));
            break;
        case State::Changed: {
            if (isPan && recognizer.numberOfTouches() >= 2 && painting_) {
                abandonStroke();
                const base::Point translation = panGestureRecognizer_->translationInView(this);
                panOffsetBase_ = {panOffset_.x - translation.x, panOffset_.y - translation.y};
            }
            if (isPinch) {
                if (painting_) abandonStroke();
                gestureScale_ = pinchGestureRecognizer_->scale();
            }
            if (isPan) {
                if (painting_) {
                    paintTo(recognizer.locationOfTouch(0, this));
                } else {
                    gesturePanOffset_ = panGestureRecognizer_->translationInView(this);
                }
            }
            if (!painting_) updateZoomAndPanFromGesture();
            break;
        }
        case State::Ended:
        case State::Failed:
            if (!paintingViewIsIdle(panGestureRecognizer_.get()) ||
                !paintingViewIsIdle(pinchGestureRecognizer_.get()))
                break;
            touching_ = false;
            if (painting_) endStroke();
            enforceZoomAndPanExtents();
            break;
        case State::Cancelled:
        case State::Possible:
            break;
    }
}

// The finger is at `location` in a stroke: the stroke goes on to it (the first move tells the delegate).
void ZOVFilterSplashPaintingView::paintTo(base::Point location) {
    location_ = location;
    if (firstTouch_) {
        firstTouch_ = false;
        if (auto owner = delegate()) owner->didBeginPaintStrokeInPaintingView(*this);
    }
    if (std::hypot(location_.x - previousLocation_.x, location_.y - previousLocation_.y) > 1) continueStroke(location_);
}

void ZOVFilterSplashPaintingView::zoomPanGesture(ui::GestureRecognizer& recognizer) {
    using State = ui::GestureRecognizerState;
    switch (recognizer.state()) {
        case State::Began:
            beginGesture(recognizer, false);
            break;
        case State::Changed:
            if (&recognizer == pinchGestureRecognizer_.get())
                gestureScale_ = pinchGestureRecognizer_->scale();
            if (&recognizer == panGestureRecognizer_.get())
                gesturePanOffset_ = panGestureRecognizer_->translationInView(this);
            updateZoomAndPanFromGesture();
            break;
        case State::Ended:
        case State::Failed:
            if (paintingViewIsIdle(panGestureRecognizer_.get()) &&
                paintingViewIsIdle(pinchGestureRecognizer_.get())) {
                touching_ = false;
                enforceZoomAndPanExtents();
            }
            if (smartPainting()) tellEndSmartPainting();
            break;
        default:
            break;
    }
}

void ZOVFilterSplashPaintingView::doubleTapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized) return;
    if (paintMode_ == kZoomAndPan) {
        smartZoomAtLocation(recognizer.locationInView(this));
        return;
    }
    if (painting_) {
        setPainting(false);
        redisplayRing();
    }
    if (auto owner = delegate()) owner->didDoubleTapInView(*this);
}

void ZOVFilterSplashPaintingView::doubleTap2Gesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized) return;
    touching_ = false;
    if (painting_) abandonStroke();
    const base::Point location = recognizer.locationInView(this);
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    base::Queue::main().after(0.01, [weak, location] {
        if (auto self = weak.lock()) self->smartZoomAtLocation(location);
    });
}

// Zoom and pan.

void ZOVFilterSplashPaintingView::enforceZoomAndPanExtents() {
    double zoom = zoomScale_;
    base::Point pan = panOffset_;
    if (zoom < 1) {
        zoom = 1;
        pan = {0, 0};
    } else if (zoom > kMaximumZoomScale) {
        pan = {pan.x * kMaximumZoomScale / zoom, pan.y * kMaximumZoomScale / zoom};
        zoom = kMaximumZoomScale;
    } else {
        zoom = double(float(zoom));
    }
    const base::Point limit = maxPanOffsetForZoomScale(zoom);
    if (std::abs(pan.x) > limit.x) pan.x = std::copysign(limit.x, pan.x);
    if (std::abs(pan.y) > limit.y) pan.y = std::copysign(limit.y, pan.y);
    if (zoom != zoomScale_ || pan != panOffset_) animateToZoomScale(zoom, pan);
}

void ZOVFilterSplashPaintingView::smartZoomAtLocation(base::Point location) {
    if (std::abs(zoomScale_ - 1) < 0.1) {
        const base::Point limit = maxPanOffsetForZoomScale(kSmartZoomScale);
        const base::Size view = bounds().size;
        base::Point pan{panOffset_.x - (location.x - view.width / 2) * kSmartZoomScale,
                        panOffset_.y - (location.y - view.height / 2) * kSmartZoomScale};
        pan.x = std::clamp(pan.x, -limit.x, limit.x);
        pan.y = std::clamp(pan.y, -limit.y, limit.y);
        animateToZoomScale(kSmartZoomScale, pan);
    } else {
        animateToZoomScale(1, {0, 0});
    }
}

void ZOVFilterSplashPaintingView::gotoHomePositionAnimated(bool animated) {
    if (animated) {
        animateToZoomScale(1, {0, 0});
        return;
    }
    zoomAnimation_.reset();
    zoomScale_ = 1;
    panOffset_ = {0, 0};
    setNeedsDisplay();
}

void ZOVFilterSplashPaintingView::animateToZoomScale(double zoom, base::Point pan) {
    // Steps on the main queue instead of blocking it: each frame sets the eased zoom and pan and redraws.
    const bool running = zoomAnimation_ != nullptr;
    zoomAnimation_ = std::make_unique<ZoomAnimation>(
        ZoomAnimation{base::Clock::current().now(), zoomScale_, zoom, panOffset_, pan});
    if (!running) stepZoomAnimation();
}

void ZOVFilterSplashPaintingView::stepZoomAnimation() {
    if (!zoomAnimation_) return;
    const ZoomAnimation& a = *zoomAnimation_;
    const double t = base::Clock::current().now() - a.startTime;
    if (float(t) >= float(kZoomAnimationDuration)) {
        zoomScale_ = a.toZoom;
        panOffset_ = a.toPan;
        zoomAnimation_.reset();
        setNeedsDisplay();
        return;
    }
    const double h = easeInOutCosine(float(std::min(4 * t, 1.0)));
    zoomScale_ = a.fromZoom + (a.toZoom - a.fromZoom) * h;
    panOffset_ = {a.fromPan.x + (a.toPan.x - a.fromPan.x) * h, a.fromPan.y + (a.toPan.y - a.fromPan.y) * h};
    setNeedsDisplay();
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    base::Queue::main().after(1.0 / 60, [weak] {
        if (auto self = weak.lock()) self->stepZoomAnimation();
    });
}

// History.

void ZOVFilterSplashPaintingView::pushCurrentMask() {
    if (!document_ || !document_->maskTexture() || !context()) return;
    gl::ScopedCurrent current(context().get());
    if (!current.ok()) return;
    if (auto copy = document_->maskTexture()->copy()) readBackForHistory(copy, HistoryStack::NewStep);
}

void ZOVFilterSplashPaintingView::undoWithAnimation(bool animated) {
    walkHistory(true, animated);
}

void ZOVFilterSplashPaintingView::redoWithAnimation(bool animated) {
    walkHistory(false, animated);
}

std::pair<std::size_t, std::size_t> ZOVFilterSplashPaintingView::historyDepthsWhenTaken() const {
    if (!document_) return {0, 0};
    const auto& history = document_->undoManager();
    std::size_t undos = history.undoStack().size() + std::size_t(pendingOntoUndo_);
    std::size_t redos = history.redoStack().size() + std::size_t(pendingOntoRedo_);
    auto walk = [&](bool undo) {
        std::size_t& from = undo ? undos : redos;
        std::size_t& to = undo ? redos : undos;
        if (from == 0) return;
        --from;
        ++to;
    };
    if (walksUnderWay_ > 0) walk(walkUnderWayUndoes_);
    undos += strokesInBatches_;
    if (strokesInBatches_ > 0) redos = 0;
    for (const WaitingStep& step : waitingSteps_) {
        if (step.kind == WaitingStep::Abandon) continue;
        if (step.kind == WaitingStep::Stroke) {
            ++undos;
            redos = 0;
        } else {
            walk(step.kind == WaitingStep::Undo);
        }
    }
    return {undos, redos};
}

bool ZOVFilterSplashPaintingView::canUndo() const {
    return historyDepthsWhenTaken().first > 0;
}

bool ZOVFilterSplashPaintingView::canRedo() const {
    return historyDepthsWhenTaken().second > 0;
}

bool ZOVFilterSplashPaintingView::historyPending() const {
    return pendingOntoUndo_ > 0 || pendingOntoRedo_ > 0 || walksUnderWay_ > 0 || batchesUnderWay_ > 0 ||
           masksUnderWay_ > 0 || changesAsked_ > 0 || !waitingSteps_.empty();
}

// `mask` is a copy no one draws into: the worker reads it back, and the snapshot goes onto its stack on
// the main queue, in the order the read-backs were asked.
void ZOVFilterSplashPaintingView::readBackForHistory(std::shared_ptr<GLTexture> mask, HistoryStack onto) {
    if (!mask || !document_ || !context()) return;
    {
        // What made the copy is submitted before the worker's context reads it.
        gl::ScopedCurrent current(context().get());
        if (!current.ok()) return;
        glFlush();
    }
    if (!historyWorker_)
        historyWorker_ = std::make_shared<FilterSplashDocumentWorker>(
            context(), imaging::ContextOptions{}, base::Bundle::main().bundleIdentifier() + ".MaskHistory");
    (onto == HistoryStack::Redo ? pendingOntoRedo_ : pendingOntoUndo_) += 1;
    auto snapshot = std::make_shared<std::shared_ptr<MaskInfo>>();
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    historyWorker_->performFenced(
        [mask, snapshot](const std::shared_ptr<imaging::Context>&) -> std::string {
            *snapshot = FilterSplashDocumentModel::maskInfoForTexture(*mask);
            return *snapshot ? "" : "the mask could not be read back";
        },
        // The snapshot is bytes read back: nothing of it is left to finish on the GPU.
        [weak, generation = historyGeneration_, document = document_, onto,
         snapshot](const std::string& failure, std::shared_ptr<gl::Fence>) {
            auto self = weak.lock();
            if (!self || generation != self->historyGeneration_) return;
            (onto == HistoryStack::Redo ? self->pendingOntoRedo_ : self->pendingOntoUndo_) -= 1;
            auto& history = document->undoManager();
            if (!failure.empty())
                base::logf("ZOVFilterSplashPaintingView: a step of the history is lost: %s", failure.c_str());
            else if (onto == HistoryStack::NewStep)
                history.pushMaskForUndo(*snapshot);
            else
                history.pushMaskOnto(onto == HistoryStack::Redo, *snapshot);
            self->historyStepCame();
        },
        historyGate_);
}

// An undo or redo is taken once every snapshot asked before it came (the stacks are then as the user
// left them); asked meanwhile, it waits its turn.
void ZOVFilterSplashPaintingView::walkHistory(bool undo, bool animated) {
    if (historyPending()) {
        waitingSteps_.push_back({undo ? WaitingStep::Undo : WaitingStep::Redo, animated, {}});
        return;
    }
    runWalk(undo, animated);
}

void ZOVFilterSplashPaintingView::runWalk(bool undo, bool animated) {
    ++walksUnderWay_;
    walkUnderWayUndoes_ = undo;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    auto step = [weak, undo, generation = historyGeneration_](std::function<void()> changed) {
        auto self = weak.lock();
        if (!self || generation != self->historyGeneration_) {
            changed();
            return;
        }
        --self->walksUnderWay_;
        self->takeHistoryStep(undo, std::move(changed));
        self->historyStepCame();
    };
    if (animated)
        fadeOver(step, nullptr, kFadeDuration);
    else
        step([] {});
}

// The step's mask is made by the worker from its snapshot; the document takes it on the main queue once its
// upload finished (strokes meanwhile kept), and `changed` runs then. The mask it replaced is read back for
// the other stack after that, so the picture does not wait for the read-back.
void ZOVFilterSplashPaintingView::takeHistoryStep(bool undo, std::function<void()> changed) {
    auto* history = document_ ? &document_->undoManager() : nullptr;
    if (!history || !document_->maskTexture() || !context() || !(undo ? history->canUndo() : history->canRedo())) {
        changed();
        return;
    }
    auto target = undo ? history->undoMaskFromCurrentMask(nullptr) : history->redoMaskFromCurrentMask(nullptr);
    if (!target) {
        changed();
        return;
    }
    (undo ? pendingOntoRedo_ : pendingOntoUndo_) += 1;
    replaceMaskOnWorker(
        [target, like = document_->maskTexture()](FilterSplashDocumentModel&) {
            return FilterSplashDocumentModel::textureWithMaskInfo(*target, *like);
        },
        [undo](ZOVFilterSplashPaintingView& self, std::shared_ptr<GLTexture> replaced) {
            (undo ? self.pendingOntoRedo_ : self.pendingOntoUndo_) -= 1;
            if (replaced)
                self.readBackForHistory(std::move(replaced), undo ? HistoryStack::Redo : HistoryStack::Undo);
            else
                base::log("ZOVFilterSplashPaintingView: a step of the history is lost: the mask was not replaced");
        },
        std::move(changed));
}

void ZOVFilterSplashPaintingView::replaceMaskOnWorker(
    std::function<std::shared_ptr<GLTexture>(FilterSplashDocumentModel& onWorker)> make,
    std::function<void(ZOVFilterSplashPaintingView&, std::shared_ptr<GLTexture> replaced)> taken,
    std::function<void()> changed) {
    if (!document_ || !document_->maskTexture() || !context()) {
        if (taken) taken(*this, nullptr);
        changed();
        runWhatWaitedForTheMask();
        return;
    }
    {
        // What drew into the mask is submitted before the worker's context reads it.
        stampPendingLines();
        gl::ScopedCurrent current(context().get());
        if (current.ok()) glFlush();
    }
    ++masksUnderWay_;
    // The worker's document shares the pictures and the mask; strokes wait meanwhile.
    auto onWorker = std::make_shared<FilterSplashDocumentModel>();
    onWorker->setBaseImageCIImage(document_->baseImageCIImage());
    onWorker->setFilteredImageCIImage(document_->filteredImageCIImage());
    onWorker->setMaskTexture(document_->maskTexture());
    auto made = std::make_shared<std::shared_ptr<GLTexture>>();
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    worker()->performFenced(
        [onWorker, make, made](const std::shared_ptr<imaging::Context>&) {
            *made = make(*onWorker);
            return *made ? std::string() : std::string("the mask could not be made");
        },
        [weak, generation = historyGeneration_, document = document_, made, taken,
         changed = std::move(changed)](const std::string& failure, std::shared_ptr<gl::Fence> drawn) {
            auto self = weak.lock();
            if (!self) {
                changed();
                return;
            }
            self->whenDrawn(std::move(drawn), [weak, generation, document, made, taken, failure, changed] {
                if (auto self = weak.lock()) {
                    --self->masksUnderWay_;
                    // The change the user asked for is made on the document it was asked for, even when the
                    // history was emptied meanwhile; only the history's part of it is then dropped.
                    if (document == self->document_) {
                        std::shared_ptr<GLTexture> replaced;
                        if (!failure.empty()) {
                            base::logf("ZOVFilterSplashPaintingView: the mask could not be changed: %s",
                                       failure.c_str());
                        } else {
                            replaced = document->maskTexture();
                            document->setMaskTexture(*made);
                        }
                        if (taken && generation == self->historyGeneration_) taken(*self, std::move(replaced));
                        self->setNeedsDisplay();
                    }
                    self->historyStepCame();
                }
                changed();
            });
        },
        historyGate_);
}

void ZOVFilterSplashPaintingView::changeMaskWithAnimation(std::function<void(FilterSplashDocumentModel&)> operation,
                                                          std::function<void()> completion) {
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    // Asked from now: Apply and the history wait for it.
    ++changesAsked_;
    fadeOver(
        [weak, operation = std::move(operation), document = document_](std::function<void()> changed) {
            auto self = weak.lock();
            if (self) --self->changesAsked_;
            if (!self || document != self->document_) {
                changed();
                if (self) self->runWhatWaitedForTheMask();
                return;
            }
            self->replaceMaskOnWorker(
                [operation](FilterSplashDocumentModel& onWorker) -> std::shared_ptr<GLTexture> {
                    const auto before = onWorker.maskTexture();
                    operation(onWorker);
                    // An operation that made nothing leaves the mask as it was.
                    return onWorker.maskTexture() != before ? onWorker.maskTexture() : nullptr;
                },
                nullptr, std::move(changed));
        },
        std::move(completion), kFadeDuration);
}

// What waited is taken in order, each in its turn once the snapshots before it came; then a stroke kept
// while it waited and still under way goes on painting.
void ZOVFilterSplashPaintingView::historyStepCame() {
    while (!waitingSteps_.empty() && pendingOntoUndo_ == 0 && pendingOntoRedo_ == 0 && walksUnderWay_ == 0 &&
           batchesUnderWay_ == 0 && masksUnderWay_ == 0 && document_) {
        if (waitingSteps_.front().kind == WaitingStep::Stroke) {
            // The strokes in a row go to the worker as one batch.
            std::vector<WaitingStroke> strokes;
            while (!waitingSteps_.empty() && waitingSteps_.front().kind == WaitingStep::Stroke) {
                strokes.push_back(std::move(waitingSteps_.front().stroke));
                waitingSteps_.pop_front();
            }
            paintKeptStrokes(std::move(strokes), std::nullopt);
            continue;
        }
        const WaitingStep step = std::move(waitingSteps_.front());
        waitingSteps_.pop_front();
        if (step.kind == WaitingStep::Abandon) {
            if (step.stroke.before && *step.stroke.before && context()) {
                gl::ScopedCurrent current(context().get());
                if (current.ok()) document_->setMaskTexture((*step.stroke.before)->copy());
            }
            setNeedsDisplay();
        } else {
            runWalk(step.kind == WaitingStep::Undo, step.animated);
        }
    }
    if (document_ && waitingSteps_.empty() && walksUnderWay_ == 0 && batchesUnderWay_ == 0 && masksUnderWay_ == 0) {
        if (waitingStrokesView_ || recordingStroke_ || !waitingStrokes_.empty()) paintStrokesThatWaited();
    } else if (waitingStrokesView_) {
        showWaitingStrokes();
    }
    if (auto owner = delegate()) owner->paintingViewHistoryDidChange(*this);
    runWhatWaitedForTheMask();
}

// The history under way is dropped; the strokes kept meanwhile are kept still, to be painted.
void ZOVFilterSplashPaintingView::forgetPendingHistory() {
    ++historyGeneration_;
    // The masks on the worker and the operations asked still come (each is counted until it does).
    pendingOntoUndo_ = pendingOntoRedo_ = walksUnderWay_ = 0;
    for (WaitingStep& step : waitingSteps_)
        if (step.kind == WaitingStep::Stroke) waitingStrokes_.push_back(std::move(step.stroke));
    waitingSteps_.clear();
    if (!afterKeptStrokes_.empty()) {
        // What waited goes on after the caller's change, not in the middle of it.
        std::weak_ptr<ZOVFilterSplashPaintingView> weak =
            std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
        base::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->runWhatWaitedForTheMask();
        });
    }
}

void ZOVFilterSplashPaintingView::didReceiveMemoryWarning() {
    if (document_) document_->undoManager().resetUndoStack(true, true);
    prevMaskTexture_.reset();
    forgetPendingHistory();
    if (document_ && !waitingStrokes_.empty()) {
        paintStrokesThatWaited();
        setNeedsDisplay();
    }
}

namespace {

// The picture a painting view showed, held on its texture (no read back) while a change is made under it.
class ShownFrameView final : public ui::GLView {
public:
    ShownFrameView(const base::Rect& frame, std::shared_ptr<gl::TextureRing::Frame> shown)
        : ui::GLView(frame), shown_(std::move(shown)) {}
    std::optional<CompositingTexture> textureForCompositing(const gl::ShareGroup*, bool) override {
        return compositingTextureOf(shown_);
    }

protected:
    void drawInRect(const base::Rect&) override {}

private:
    std::shared_ptr<gl::TextureRing::Frame> shown_;
};

}  // namespace

// The window shows the worker's pictures, not the view's own drawing: what stands for the view is the
// picture last presented, held on its texture, or the still shown until the first one came.
std::shared_ptr<ui::View> ZOVFilterSplashPaintingView::snapshotViewTakingTexture() {
    std::shared_ptr<ui::View> shown;
    if (shownFrame_ && ui::Compositor::forFrame()) {
        shown = std::make_shared<ShownFrameView>(frame(), shownFrame_);
    } else if (auto still = std::dynamic_pointer_cast<ui::ImageView>(stillView_)) {
        auto picture = std::make_shared<ui::ImageView>(still->image());
        picture->setContentMode(still->contentMode());
        picture->setBackgroundColor(backgroundColor());
        shown = picture;
    } else {
        return ui::GLView::snapshotViewTakingTexture();
    }
    shown->setTransform(transform());
    shown->setCenter(center());
    shown->setBounds(base::Rect(0, 0, bounds().size.width, bounds().size.height));
    return shown;
}

void ZOVFilterSplashPaintingView::performFadeAnimation(std::function<void()> change,
                                                       std::function<void()> completion, double duration) {
    fadeOver(
        [change = std::move(change)](std::function<void()> changed) {
            if (change) change();
            changed();
        },
        std::move(completion), duration);
}

void ZOVFilterSplashPaintingView::fadeOver(std::function<void(std::function<void()> changed)> change,
                                           std::function<void()> completion, double duration) {
    std::shared_ptr<ui::View> cover;
    if (frame_ && ui::Compositor::forFrame()) {
        cover = std::make_shared<ShownFrameView>(bounds(), frame_);
    } else if (const ui::Image shown = snapshot(); !shown.isNull()) {
        // A window painted on the CPU shows the view's own drawing.
        cover = std::make_shared<ui::ImageView>(shown);
    }
    if (cover) {
        cover->setFrame(bounds());
        cover->setUserInteractionEnabled(false);
        addSubview(cover);
    }
    std::weak_ptr<ZOVFilterSplashPaintingView> weak =
        std::static_pointer_cast<ZOVFilterSplashPaintingView>(shared_from_this());
    auto fade = [cover, completion, duration] {
        if (!cover) {
            if (completion) completion();
            return;
        }
        ui::View::animate(
            duration, [cover] { cover->setAlpha(0); },
            [cover, completion](bool) {
                cover->removeFromSuperview();
                if (completion) completion();
            });
    };
    base::Queue::main().after(0.01, [weak, change = std::move(change), fade] {
        change([weak, fade] {
            auto self = weak.lock();
            if (!self) {
                fade();
                return;
            }
            // The cover fades once the changed picture is on the window.
            self->whenFramePresented(fade);
            self->setNeedsDisplay();
        });
    });
}
