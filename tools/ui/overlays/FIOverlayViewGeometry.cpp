/*
 * Edits a crop rectangle with one finger. cropRect_ holds it as fractions of the displayed image,
 * and it is converted to view coordinates for drawing and hit testing. A touch-down records the
 * finger's location, the rectangle and the handle; moves work out a new rectangle from that
 * record, fit it to the chosen ratio and report it; the end of the touch releases the handle or,
 * for a tap, toggles the preview. target_ keeps the wanted centre and area apart from the fitted
 * result. updateCropLayers then brings the dimming and the guides in line with the new state.
 */
#include "tools/ui/overlays/FIOverlayViewGeometry.h"

#include "common/GeometryHelpers.h"
#include "tools/core/overlays/OverlayValueRules.h"

using namespace cropgeometry;

// The dimming: the display rectangle with the crop rectangle cut out, filled with the superview's
// background colour. Its alpha is the dimming's strength (0.5, or 1.0 in preview).
class FIOverlayViewGeometry::DarkenView : public ui::View {
public:
    explicit DarkenView(std::weak_ptr<FIOverlayViewGeometry> owner) : owner_(std::move(owner)) {
        setOpaque(false);
        // Touches must fall through to the overlay, which does the handle hit testing itself.
        setUserInteractionEnabled(false);
    }
    void draw(ui::GraphicsContext& context, const base::Rect& /*rect*/) override {
        auto owner = owner_.lock();
        if (!owner || !overlayrules::isUsableDisplayRect(owner->displayRect())) return;
        ui::Color fill = ui::Color::black();
        if (auto super = owner->superview(); super && super->backgroundColor()) fill = *super->backgroundColor();
        // The fill is made opaque because the view's own alpha sets the dimming; a translucent
        // background colour would otherwise weaken it, and the preview at 1.0 would not cover the
        // picture.
        context.setFillColor(fill.withAlpha(1));
        context.fillPath(owner->darkenPath());
    }

private:
    // Weak, because the overlay owns this view through darkenView_; a strong pointer back would
    // keep both alive for good.
    std::weak_ptr<FIOverlayViewGeometry> owner_;
};

FIOverlayViewGeometry::FIOverlayViewGeometry(const base::Rect& frame) : FIOverlayView(frame) {}

// The subviews are made here and not in the constructor, since shared_from_this() needs an object
// that a shared_ptr already owns. The dimming is added first so that the guides lie above it.
void FIOverlayViewGeometry::didInitialize() {
    darkenView_ = std::make_shared<DarkenView>(std::static_pointer_cast<FIOverlayViewGeometry>(shared_from_this()));
    darkenView_->setAlpha(darkenAlpha());
    addSubview(darkenView_);
    cropGuideView_ = FICropGuideView::create();
    cropGuideView_->setGuideType(guideType_);
    cropGuideView_->setHandleRadius(handleRadius_);
    addSubview(cropGuideView_);
    updateCropLayers();
}

// Gives a zero size when there is no provider or it knows no size.
base::Size FIOverlayViewGeometry::originalImageSize() const {
    auto provider = dataProvider();
    if (!provider) return {};
    return provider->originalImageSizeForOverlayView(*this).value_or(base::Size{});
}

void FIOverlayViewGeometry::setCropRect(const base::Rect& rect) {
    // The same rectangle on a picture of another size (turned a quarter) is a new target: its centre in
    // pixels moved.
    const base::Size image = originalImageSize();
    // Both must match to skip the work. The rectangle (0, 0, 0.5, 0.5) has its centre at (100, 75)
    // on a 400 × 300 picture, but at (75, 100) once that picture is 300 × 400.
    if (rect == cropRect_ && image == targetImageSize_) return;
    cropRect_ = rect;
    target_ = cropTargetForRect(rect, image);
    targetImageSize_ = image;
    updateCropLayers();
}

void FIOverlayViewGeometry::setCropRatio(base::Size ratio) {
    if (ratio == cropRatio_) return;
    cropRatio_ = ratio;
    const bool golden = isGoldenLandscape(ratio) || isGoldenPortrait(ratio);
    // The guide is told only when golden changes to not golden or back; going from 16:10 to 10:16
    // leaves its flag as it is.
    if (golden != cropGuideView_->usingGoldenRatio()) {
        cropGuideView_->setUsingGoldenRatio(golden);
        cropGuideView_->setNeedsLayout();
    }
    // The fit starts from target_, which is not reassigned here, so trying several ratios in turn
    // keeps referring to the area the user chose and not to the previous fit.
    cropRect_ = constrainCropRect(cropRect_, cropRatio_, 5, originalImageSize(), target_);
    reportCropRect();
    updateCropLayers();
}

void FIOverlayViewGeometry::setGuideType(std::int32_t type) {
    if (type == guideType_) return;
    guideType_ = type;
    cropGuideView_->setGuideType(type);
}

void FIOverlayViewGeometry::setHandleRadius(double radius) {
    if (radius == handleRadius_) return;
    handleRadius_ = radius;
    cropGuideView_->setHandleRadius(radius);
    updateCropLayers();
}

double FIOverlayViewGeometry::darkenAlpha() const {
    return cropPreview_ ? 1.0 : 0.5;
}

void FIOverlayViewGeometry::setCropPreview(bool preview, bool animated) {
    if (preview == cropPreview_) return;
    cropPreview_ = preview;
    auto changes = [this] {
        darkenView_->setAlpha(darkenAlpha());
        cropGuideView_->setAlpha(cropPreview_ ? 0 : 1);
    };
    if (animated)
        ui::View::animate(kPreviewDuration, changes);
    else
        changes();
}

// An orientation outside 0 to 3 is left alone, as 3 - orientation would leave the range too. The
// change is made without animation so that the guide flips at once.
void FIOverlayViewGeometry::mirrorGuideOrientation() {
    const std::int64_t orientation = cropGuideView_->goldenRatioOrientation();
    if (orientation < 0 || orientation > 3) return;
    ui::View::performWithoutAnimation([&] { cropGuideView_->setGoldenRatioOrientation(3 - orientation); });
}

base::Rect FIOverlayViewGeometry::cropRectInView() const {
    return cropgeometry::cropRectInView(cropRect_, displayRect());
}

// A finger inside the rectangle takes the move handle even if it turns out to be a tap, so that
// handle counts only after a real move. Other handles count from touch-down.
bool FIOverlayViewGeometry::adjustingCropRect() const {
    const std::int64_t handle = activeHandle();
    if (handle == kNoHandle) return false;
    if (handle == kMoveHandle) return touchesMoved_;
    return true;
}

std::array<base::Point, 5> FIOverlayViewGeometry::getCropHandlePoints() const {
    return cropHandlePoints(cropRectInView(), usingGoldenCropRatioLandscape() || usingGoldenCropRatioPortrait());
}

std::int64_t FIOverlayViewGeometry::cropHandleHitTestPoint(base::Point point) const {
    return cropHandleHitTest(getCropHandlePoints(), cropRectInView(), point);
}

// The two outlines run in opposite directions, so the crop rectangle is a hole under the non-zero
// winding rule as well: inside it the outer outline's turn and the inner one's cancel to 0.
// Reversing either one would fill the hole under that rule.
ui::BezierPath FIOverlayViewGeometry::darkenPath() const {
    const base::Rect outer = displayRect().insetBy(-1, -1);
    const base::Rect inner = cropRectInView();
    ui::BezierPath path;
    path.moveTo({outer.minX(), outer.minY()});
    path.lineTo({outer.maxX(), outer.minY()});
    path.lineTo({outer.maxX(), outer.maxY()});
    path.lineTo({outer.minX(), outer.maxY()});
    path.close();
    path.moveTo({inner.minX(), inner.minY()});
    path.lineTo({inner.minX(), inner.maxY()});
    path.lineTo({inner.maxX(), inner.maxY()});
    path.lineTo({inner.maxX(), inner.minY()});
    path.close();
    return path;
}

void FIOverlayViewGeometry::didChangeFilter(const std::string& filter, const std::string& parameter,
                                            const ParameterValue& /*value*/) {
    checkActivatedOrChangedFilter(filter, parameter);
}

void FIOverlayViewGeometry::didSelectFilter(const std::string& filter, const std::string& parameter) {
    checkActivatedOrChangedFilter(filter, parameter);
}

// A notification about the crop rectangle only refreshes the layers; cropRect_ is not read from
// the reported value.
void FIOverlayViewGeometry::checkActivatedOrChangedFilter(const std::string& filter, const std::string& parameter) {
    if (filter == "Geometry" && parameter == "CropRectangle") updateCropLayers();
}

void FIOverlayViewGeometry::layoutSubviews() {
    FIOverlayView::layoutSubviews();
    updateCropLayers();
}

void FIOverlayViewGeometry::updateCropLayers() {
    // Layout or a new image size can arrive before didInitialize has made the subviews.
    // darkenView_ is created before the guide view, so this one test covers both.
    if (!cropGuideView_) return;
    const bool usable = overlayrules::isUsableDisplayRect(displayRect());
    cropGuideView_->setHidden(!usable);
    if (usable) cropGuideView_->setFrame(cropRectInView());
    // The dimming covers the whole bounds, so darkenPath can be filled in the overlay's
    // coordinates without conversion.
    darkenView_->setFrame(bounds());
    darkenView_->setNeedsDisplay();
    setNeedsDisplay();
}

// The vector's order is x, y, width, height, in fractions of the image. Without a provider the
// change stays local.
void FIOverlayViewGeometry::reportCropRect() {
    if (auto provider = dataProvider())
        provider->setValue(ParameterValue::vector({cropRect_.origin.x, cropRect_.origin.y, cropRect_.size.width,
                                                   cropRect_.size.height}),
                           "CropRectangle", "Geometry");
}

namespace {

// The touch set holds the fingers this event is about, while the event's set for the view also
// includes resting ones. With one finger moving and another held still the counts are 1 and 2, so
// this is false.
bool singleTouch(const ui::TouchSet& touches, const ui::Event& event, const ui::View* view) {
    return touches.size() == 1 && event.touchesForView(view).size() <= 1;
}

}  // namespace

void FIOverlayViewGeometry::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    checkActivatedOrChangedFilter("Geometry", "CropRectangle");
    if (singleTouch(touches, event, this) && overlayrules::isUsableDisplayRect(displayRect())) {
        touchDownLocation_ = touches.front()->locationInView(this);
        // The rectangle is recorded before any move, because touchesMoved applies the whole
        // distance since touch-down to it.
        referenceCropRectInView_ = cropRectInView();
        setActiveHandle(cropHandleHitTestPoint(touchDownLocation_));
        touchesMoved_ = false;
        updateCropLayers();
        // The golden button acts on touch-down; touchesMoved then ignores its handle, so sliding
        // off the button does not change the crop.
        if (activeHandle() == kGoldenButtonHandle) rotateGuideOrientationAnimated(true);
    }
    FIOverlayView::touchesBegan(touches, event);
}

void FIOverlayViewGeometry::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    checkActivatedOrChangedFilter("Geometry", "CropRectangle");
    const std::int64_t handle = activeHandle();
    const base::Rect display = displayRect();
    if (!singleTouch(touches, event, this) || handle == kNoHandle || handle == kGoldenButtonHandle ||
        !overlayrules::isUsableDisplayRect(display)) {
        FIOverlayView::touchesMoved(touches, event);
        return;
    }
    touchesMoved_ = true;
    const base::Point location = touches.front()->locationInView(this);
    // Measured from the touch-down and not from the previous event, so rounding or clamping in one
    // step does not add up over a long drag.
    const base::Point delta{location.x - touchDownLocation_.x, location.y - touchDownLocation_.y};
    const base::Rect moved = draggedCropRectInView(handle, delta, referenceCropRectInView_, cropRectInView(), display);
    cropRect_ = normalizedCropRect(moved, display);
    const base::Size image = originalImageSize();
    const CropTarget dragged = cropTargetForRect(cropRect_, image);
    // The target is taken from the dragged rectangle before the ratio is applied. A move changes
    // its centre alone, so the area survives; a corner drag sets both.
    target_.center = dragged.center;
    if (handle != kMoveHandle) {
        target_.area = dragged.area;
        // A free ratio keeps the dragged rectangle as it is. Moving the whole rectangle skips the
        // fit too.
        if (!isFreeRatio(cropRatio_))
            cropRect_ = constrainCropRect(cropRect_, cropRatio_, anchorForHandle(handle), image, target_);
    }
    reportCropRect();
    updateCropLayers();
}

void FIOverlayViewGeometry::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (singleTouch(touches, event, this)) {
        const std::int64_t handle = activeHandle();
        const base::Point location = touches.front()->locationInView(this);
        // The distance test matters for a finger that began outside every handle: touchesMoved
        // returns early for it and leaves touchesMoved_ false. A shift of 4.9 points is still a
        // tap, one of 5 is not. Corners and the golden button do not toggle the preview.
        if (!touchesMoved_ && distanceBetweenPoints(location, touchDownLocation_) < kTapTolerance &&
            (handle == kNoHandle || handle == kMoveHandle))
            setCropPreview(!cropPreview_, true);
        if (handle != kNoHandle) {
            setActiveHandle(kNoHandle);
            updateCropLayers();
            return;
        }
    }
    FIOverlayView::touchesEnded(touches, event);
}

// A cancelled drag keeps the last rectangle, which has already been reported; only the handle is
// released, and the preview is not toggled.
void FIOverlayViewGeometry::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    if (activeHandle() != kNoHandle) {
        setActiveHandle(kNoHandle);
        updateCropLayers();
        return;
    }
    FIOverlayView::touchesCancelled(touches, event);
}
