// The map view: camera (centre and scale), drawing, annotation views, selection and gestures.
#include "platform/maps/MapView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"

namespace maps {

namespace {

// Water is the view's background colour, so drawBaseMap paints only the land over it and then
// strokes the outlines on top.
const ui::Color kWaterColor(0.66, 0.80, 0.91, 1);
const ui::Color kLandColor(0.95, 0.93, 0.88, 1);
const ui::Color kOutlineColor(0.62, 0.58, 0.52, 1);
constexpr double kMinimumMapPointsPerPoint = 0.25;  // closer than the finest tiles is pointless

// The callout: title and subtitle over a white rounded card, the accessory control on the right.
class CalloutView : public ui::View {
public:
    // The labels are measured before anything is placed, because the card's size follows from
    // them. With a title 80 wide, a subtitle 100 wide and an accessory 30 wide, the text takes 100
    // and the card is 100 + 38 + 20 = 158 by 48. The accessory's centre is then at x = 133, which
    // leaves 10 points to the card's right edge.
    CalloutView(const Annotation& annotation, const std::shared_ptr<ui::Control>& accessory) {
        setBackgroundColor(ui::Color::white());
        layer().setCornerRadius(8);
        layer().setShadowOpacity(0.3);
        layer().setShadowRadius(4);
        layer().setShadowOffset({0, 1});
        auto title = std::make_shared<ui::Label>();
        title->setFont(ui::Font::systemFont(15, ui::FontWeight::Semibold));
        title->setTextColor(ui::Color::black());  // on the white card, whatever the labels' default
        title->setText(annotation.title().value_or(""));
        title->sizeToFit();
        auto subtitle = std::make_shared<ui::Label>();
        subtitle->setFont(ui::Font::systemFont(12));
        subtitle->setTextColor(ui::Color::darkGray());
        subtitle->setText(annotation.subtitle().value_or(""));
        subtitle->sizeToFit();
        // A missing subtitle and an empty one count the same: the card is 32 high and the subtitle
        // label is not added.
        bool hasSubtitle = !subtitle->text().empty();
        double textWidth = std::max(title->bounds().size.width, subtitle->bounds().size.width);
        double accessoryWidth = accessory ? accessory->bounds().size.width + 8 : 0;
        double height = hasSubtitle ? 48 : 32;
        setBounds({0, 0, textWidth + accessoryWidth + 20, height});
        title->setFrame({10, hasSubtitle ? 6.0 : 7.0, textWidth, title->bounds().size.height});
        addSubview(title);
        if (hasSubtitle) {
            subtitle->setFrame({10, 26, textWidth, subtitle->bounds().size.height});
            addSubview(subtitle);
        }
        if (accessory) {
            accessory->setCenter({10 + textWidth + 8 + accessory->bounds().size.width / 2, height / 2});
            addSubview(accessory);
        }
    }
};

}  // namespace

MapView::MapView() { setUp(); }

MapView::MapView(const base::Rect& frame) : ui::View(frame) { setUp(); }

MapView::~MapView() = default;

// Both constructors come through here. The gesture handlers hold a bare `this`, so they must not
// run after the view is gone.
void MapView::setUp() {
    setClipsToBounds(true);
    setBackgroundColor(kWaterColor);
    auto pan = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        auto& gesture = static_cast<ui::PanGestureRecognizer&>(recognizer);
        // Each step is worked out from the centre saved at Began, not from the last step, so
        // clamping in setCamera does not add up over a drag. The offset is subtracted to make the
        // map follow the finger: 10 points to the right at 100 map points per point moves the
        // centre 1000 map points west.
        if (gesture.state() == ui::GestureRecognizerState::Began) panCenter_ = center_;
        base::Point moved = gesture.translationInView(this);
        setCamera({panCenter_.x - moved.x * mapPointsPerPoint_, panCenter_.y - moved.y * mapPointsPerPoint_},
                  mapPointsPerPoint_);
        // setCamera does not tell the delegate itself, so a drag is reported once, when it ends,
        // and not at each step.
        if (gesture.state() == ui::GestureRecognizerState::Ended) regionChanged(false);
    });
    addGestureRecognizer(pan);
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        auto& gesture = static_cast<ui::PinchGestureRecognizer&>(recognizer);
        // The place under the fingers (or the pointer, for the wheel) stays under them as the scale changes.
        const base::Point location = gesture.locationInView(this);
        // The anchor is a map point taken at the starting scale. It has to be saved before the
        // camera changes, since mapPointForPoint reads the current camera.
        if (gesture.state() == ui::GestureRecognizerState::Began) {
            pinchStartScale_ = mapPointsPerPoint_;
            pinchAnchor_ = mapPointForPoint(location);
        }
        if (gesture.scale() > 0 && pinchStartScale_ > 0) {
            // A gesture scale of 2 halves the map points per point. The camera is set twice
            // because the first call may clamp the scale, and the centre must be derived from the
            // scale that was really applied.
            setCamera(center_, pinchStartScale_ / gesture.scale());
            const base::Size size = bounds().size;
            // Solves for the centre that puts the anchor at `location`. In a view 400 wide with
            // the fingers at x = 300 and a scale of 1000, the centre lies 100 * 1000 map points
            // west of the anchor.
            setCamera({pinchAnchor_.x - (location.x - size.width / 2) * mapPointsPerPoint_,
                       pinchAnchor_.y - (location.y - size.height / 2) * mapPointsPerPoint_},
                      mapPointsPerPoint_);
        }
        if (gesture.state() == ui::GestureRecognizerState::Ended) regionChanged(false);
    });
    addGestureRecognizer(pinch);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::kGestureRecognized) tapped(recognizer.locationInView(this));
    });
    addGestureRecognizer(tap);
}

// The result is not wrapped. Near the antimeridian minX can be negative or maxX can pass
// kMapSizeWorld, and code that compares it with map points in 0..kMapSizeWorld has to allow for
// copies one world away.
MapRect MapView::visibleMapRect() const {
    base::Size size = bounds().size;
    return {{center_.x - size.width / 2 * mapPointsPerPoint_, center_.y - size.height / 2 * mapPointsPerPoint_},
            {size.width * mapPointsPerPoint_, size.height * mapPointsPerPoint_}};
}

// The only place that changes center_ and mapPointsPerPoint_ after construction, so their limits
// hold everywhere else. A scale that is not finite and positive, or a centre that is not finite,
// leaves the old value in place. The delegate is not told here; callers use regionChanged for
// that.
void MapView::setCamera(MapPoint center, double mapPointsPerPoint) {
    base::Size size = bounds().size;
    // Zoomed out as far as the whole world across the smaller side (places on every continent in
    // view at once); never closer than the finest scale.
    double smallest = std::min(size.width, size.height);
    // A smaller side of 320 points gives 268435456 / 320 = 838860.8 map points per point as the
    // widest scale. Without a size yet there is no upper limit, and the requested scale stands in
    // for it.
    double widest = smallest > 0 ? kMapSizeWorld / smallest : mapPointsPerPoint;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    if (std::isfinite(mapPointsPerPoint) && mapPointsPerPoint > 0)
        mapPointsPerPoint_ = std::clamp(mapPointsPerPoint, kMinimumMapPointsPerPoint, std::max(widest, kMinimumMapPointsPerPoint));
    // This runs after the scale is settled, because the vertical limits depend on the new half
    // height.
    if (std::isfinite(center.x) && std::isfinite(center.y)) {
        double halfHeight = size.height / 2 * mapPointsPerPoint_;
        // std::fmod keeps the sign of its input, so one call is not enough for a centre west of
        // zero: -100 stays -100, then becomes kMapSizeWorld - 100. The outer call brings values
        // that were already positive back below kMapSizeWorld.
        center_.x = std::fmod(std::fmod(center.x, kMapSizeWorld) + kMapSizeWorld, kMapSizeWorld);
        // The world does not repeat north and south, so the view is kept within its edges. A view
        // as tall as the world or taller is centred on it instead, which also keeps the clamp's
        // bounds in order.
        center_.y = halfHeight * 2 >= kMapSizeWorld ? kMapSizeWorld / 2
                                                    : std::clamp(center.y, halfHeight, kMapSizeWorld - halfHeight);
    }
    updateAnnotationViews();
    setNeedsLayout();
    setNeedsDisplay();
}

void MapView::regionChanged(bool animated) {
    if (auto delegate = delegate_.lock()) delegate->regionDidChangeAnimated(*this, animated);
}

void MapView::setVisibleMapRect(const MapRect& rect, bool animated) { setVisibleMapRect(rect, {}, animated); }

// Works out the scale from the area left inside the padding, then shifts the centre so the
// rectangle sits in the middle of that area. In a view 400 wide with 100 of left padding, a
// rectangle 300000 wide gets a scale of 1000, if its height needs no more, and its middle lands at
// x = 250.
void MapView::setVisibleMapRect(const MapRect& rect, const base::EdgeInsets& padding, bool animated) {
    if (rect.isNull()) return;
    base::Size size = bounds().size;
    double width = size.width - padding.left - padding.right;
    double height = size.height - padding.top - padding.bottom;
    double scale = mapPointsPerPoint_;
    // The larger ratio wins so that the whole rectangle fits in both directions. Padding that uses
    // up the view leaves the current scale.
    if (width > 0 && height > 0)
        scale = std::max(rect.size.width / width, rect.size.height / height);
    // The padding moves the rectangle's centre off the view's centre.
    MapPoint center{rect.midX() - (padding.left - padding.right) / 2 * scale,
                    rect.midY() - (padding.top - padding.bottom) / 2 * scale};
    // A rectangle of zero size gives a scale of 0, and the current scale is kept for it.
    setCamera(center, scale > 0 ? scale : mapPointsPerPoint_);
    regionChanged(animated);
}

CoordinateRegion MapView::region() const { return regionForMapRect(visibleMapRect()); }

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    setVisibleMapRect(mapRectForRegion(regionThatFits(region)), animated);
}

// Grows the shorter direction to the view's shape: a 1000 by 1000 rectangle in a 400 by 200 view
// needs a scale of 5 and becomes 2000 by 1000. With an empty view or rectangle the region comes
// back unchanged. The camera's scale limits are not applied here.
CoordinateRegion MapView::regionThatFits(const CoordinateRegion& region) const {
    MapRect rect = mapRectForRegion(region);
    base::Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0 || rect.isEmpty()) return region;
    double scale = std::max(rect.size.width / size.width, rect.size.height / size.height);
    MapRect fitted{{rect.midX() - size.width * scale / 2, rect.midY() - size.height * scale / 2},
                   {size.width * scale, size.height * scale}};
    CoordinateRegion result = regionForMapRect(fitted);
    // Mercator stretches latitude unevenly, so the middle of the map rectangle need not be the
    // requested centre; the caller's own centre is put back.
    result.center = region.center;
    return result;
}

Coordinate MapView::centerCoordinate() const { return coordinateForMapPoint(center_); }

void MapView::setCenterCoordinate(Coordinate coordinate, bool animated) {
    setCamera(mapPointForCoordinate(coordinate), mapPointsPerPoint_);
    regionChanged(animated);
}

base::Point MapView::pointForMapPoint(MapPoint point) const {
    MapRect visible = visibleMapRect();
    // The nearest copy of the point across the antimeridian.
    double dx = point.x - visible.origin.x;
    // With the left edge 1000 map points short of the antimeridian and a point at x = 500, dx is
    // 1500 - kMapSizeWorld. Adding one world turns it into 1500, just inside the view instead of
    // far to the west.
    if (dx < -kMapSizeWorld / 2) dx += kMapSizeWorld;
    if (dx > visible.size.width + kMapSizeWorld / 2) dx -= kMapSizeWorld;
    return {dx / mapPointsPerPoint_, (point.y - visible.origin.y) / mapPointsPerPoint_};
}

// The inverse of pointForMapPoint, but without wrapping: x can fall outside 0..kMapSizeWorld near
// the antimeridian. setCamera wraps any centre derived from it.
MapPoint MapView::mapPointForPoint(base::Point point) const {
    MapRect visible = visibleMapRect();
    return {visible.origin.x + point.x * mapPointsPerPoint_, visible.origin.y + point.y * mapPointsPerPoint_};
}

base::Point MapView::convertCoordinateToPoint(Coordinate coordinate, const ui::View* toView) const {
    return convertPointToView(pointForMapPoint(mapPointForCoordinate(coordinate)), toView);
}

Coordinate MapView::convertPointToCoordinate(base::Point point, const ui::View* fromView) const {
    return coordinateForMapPoint(mapPointForPoint(convertPointFromView(point, fromView)));
}

void MapView::addAnnotation(const std::shared_ptr<Annotation>& annotation) { addAnnotations({annotation}); }

// Nulls and objects already on the map are skipped. Identity is the pointer, so two separate
// annotations at the same place both stay. Views are updated once for the whole batch.
void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations) {
    for (const auto& annotation : annotations)
        if (annotation && !containsAnnotation(annotation.get())) annotations_.push_back(annotation);
    updateAnnotationViews();
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& annotation) { removeAnnotations({annotation}); }

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations) {
    for (const auto& annotation : annotations) {
        if (!annotation) continue;
        // Deselecting comes first, while the view is still in views_, so that it can be unmarked
        // and the delegate told.
        if (selected_ == annotation) deselectAnnotation(annotation, false);
        annotations_.erase(std::remove(annotations_.begin(), annotations_.end(), annotation), annotations_.end());
        if (auto found = views_.find(annotation.get()); found != views_.end()) {
            // This copy keeps the view alive once its entry in views_ is erased.
            auto view = found->second;
            views_.erase(found);
            view->removeFromSuperview();
            // A view without a reuse identifier cannot be asked for again, so it is dropped.
            // Others are parted from their annotation before they wait in the pool.
            if (!view->reuseIdentifier().empty()) {
                view->setAnnotation(nullptr);
                view->prepareForReuse();
                reusable_[view->reuseIdentifier()].push_back(view);
            }
        }
    }
}

// Passes a copy, because removeAnnotations erases from annotations_ while it walks its argument.
void MapView::removeAllAnnotations() { removeAnnotations(std::vector<std::shared_ptr<Annotation>>(annotations_)); }

bool MapView::containsAnnotation(const Annotation* annotation) const {
    return std::any_of(annotations_.begin(), annotations_.end(), [&](const auto& a) { return a.get() == annotation; });
}

// Searches annotations_ and not the views, so it works without a view size and also finds
// annotations that are off screen. Each call walks the whole list.
std::vector<std::shared_ptr<Annotation>> MapView::annotationsInMapRect(const MapRect& rect) const {
    std::vector<std::shared_ptr<Annotation>> found;
    if (rect.isEmpty()) return found;
    for (const auto& annotation : annotations_)
        if (rect.containsPoint(mapPointForCoordinate(annotation->coordinate()))) found.push_back(annotation);
    return found;
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const Annotation* annotation) const {
    auto found = views_.find(annotation);
    return found == views_.end() ? nullptr : found->second;
}

// The view leaves the pool and the map keeps no hold on it until the delegate returns it from
// viewForAnnotation, where updateAnnotationViews gives it its new annotation.
std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
    auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty()) return nullptr;
    auto view = found->second.back();
    found->second.pop_back();
    return view;
}

// The centre offset is in view points, so it stays the same size on screen at every zoom.
void MapView::placeView(AnnotationView& view, const Annotation& annotation) {
    base::Point point = pointForMapPoint(mapPointForCoordinate(annotation.coordinate()));
    view.setCenter({point.x + view.centerOffset().x, point.y + view.centerOffset().y});
}

// Does nothing for an annotation without a view; one that moved into sight gets its view at the
// next updateAnnotationViews.
void MapView::refreshAnnotationPosition(const Annotation* annotation) {
    if (auto view = viewForAnnotation(annotation)) placeView(*view, *annotation);
}

void MapView::refreshCallout(const Annotation* annotation) {
    if (!callout_ || !selected_ || selected_.get() != annotation) return;
    if (auto view = viewForAnnotation(annotation)) showCallout(*view);
}

// Brings views_ in line with the camera: it drops views that left the area, moves those that stay
// and makes those that are new. setCamera calls it on every change, so it runs at each step of a
// gesture.
void MapView::updateAnnotationViews() {
    base::Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0) return;  // never shown: no views
    MapRect visible = visibleMapRect();
    // A margin so that views appear before their point scrolls in.
    MapRect area = visible.insetBy(-visible.size.width / 4, -visible.size.height / 4);
    std::vector<std::shared_ptr<AnnotationView>> added;
    for (const auto& annotation : annotations_) {
        MapPoint point = mapPointForCoordinate(annotation->coordinate());
        // Annotation points lie within one world while the area can reach past either end of it,
        // so the copies one world east and west are tried too.
        bool inside = area.containsPoint(point) || area.containsPoint({point.x + kMapSizeWorld, point.y}) ||
                      area.containsPoint({point.x - kMapSizeWorld, point.y});
        auto existing = views_.find(annotation.get());
        if (!inside) {
            // The selected annotation keeps its view off screen, so its callout still has
            // something to hang on. layoutSubviews goes on moving it.
            if (existing != views_.end() && annotation != selected_) {
                auto view = existing->second;
                views_.erase(existing);
                view->removeFromSuperview();
                if (!view->reuseIdentifier().empty()) reusable_[view->reuseIdentifier()].push_back(view);
            }
            continue;
        }
        if (existing != views_.end()) {
            placeView(*existing->second, *annotation);
            continue;
        }
        std::shared_ptr<AnnotationView> view;
        // The delegate is asked while annotations_ is being walked, so its viewForAnnotation must
        // not add or remove annotations.
        if (auto delegate = delegate_.lock()) view = delegate->viewForAnnotation(*this, annotation);
        if (!view) view = std::make_shared<PinAnnotationView>(annotation, "");
        if (view->annotation() != annotation) view->setAnnotation(annotation);
        // A view from the pool may still carry the transform it last had, which would affect where
        // it is shown.
        view->setTransform(base::AffineTransform::identity());
        views_[annotation.get()] = view;
        addSubview(view);
        placeView(*view, *annotation);
        added.push_back(view);
    }
    // New views were added above the callout, so it has to be raised again.
    if (callout_) bringSubviewToFront(callout_);
    // Reported after the loop, when all new views are in place, in one call for the batch.
    if (!added.empty())
        if (auto delegate = delegate_.lock()) delegate->didAddAnnotationViews(*this, added);
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated) {
    if (!annotation || selected_ == annotation) return;
    if (selected_) deselectAnnotation(selected_, animated);
    // Set before the delegate is called, so that it already sees the new selection and can change
    // it.
    selected_ = annotation;
    auto view = viewForAnnotation(annotation.get());
    // An annotation without a view still becomes the selection, but there is nothing to mark,
    // report or attach a callout to.
    if (!view) return;
    view->setSelected(true, animated);
    if (auto delegate = delegate_.lock()) delegate->didSelectAnnotationView(*this, *view);
    // The delegate may have deselected it again (or filled its subtitle) meanwhile.
    if (selected_ == annotation && view->canShowCallout()) showCallout(*view);
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated) {
    if (!annotation || selected_ != annotation) return;
    selected_ = nullptr;
    hideCallout();
    if (auto view = viewForAnnotation(annotation.get())) {
        view->setSelected(false, animated);
        if (auto delegate = delegate_.lock()) delegate->didDeselectAnnotationView(*this, *view);
    }
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const {
    if (!selected_) return {};
    return {selected_};
}

// Replaces any callout on screen, so there is one at most. The view must have an annotation, since
// its title and subtitle are read from it.
void MapView::showCallout(AnnotationView& view) {
    hideCallout();
    auto accessory = view.rightCalloutAccessoryView();
    if (accessory) {
        // The same accessory can serve many callouts. Without clearing its targets, each showing
        // would add another and one tap would be reported several times.
        accessory->removeAllTargets();
        // Held weakly, because a strong pointer in the accessory's handler could keep the view
        // alive through its own control.
        std::weak_ptr<AnnotationView> weakView = std::static_pointer_cast<AnnotationView>(view.shared_from_this());
        accessory->addTarget(
            [this, weakView](ui::Control& control, unsigned) {
                if (auto annotationView = weakView.lock())
                    if (auto delegate = delegate_.lock()) delegate->calloutAccessoryControlTapped(*this, *annotationView, control);
            },
            ui::ControlEvent::TouchUpInside);
    }
    callout_ = std::make_shared<CalloutView>(*view.annotation(), accessory);
    base::Rect frame = view.frame();
    // Centred above the view with a gap of 4 points: for a view at y = 100 and a callout 48 high,
    // the centre is at 72 and the lower edge at 96. layoutSubviews repeats this sum, so change
    // both together.
    callout_->setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y - callout_->bounds().size.height / 2 - 4});
    addSubview(callout_);
}

void MapView::hideCallout() {
    if (callout_) callout_->removeFromSuperview();
    callout_ = nullptr;
}

void MapView::tapped(base::Point point) {
    // The topmost annotation view under the finger.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        // Subviews are walked from the last, which is the topmost. The callout is not an
        // AnnotationView and is passed over.
        auto view = std::dynamic_pointer_cast<AnnotationView>(*it);
        if (!view || view->isHidden() || !view->frame().contains(point)) continue;
        // Selecting can add the callout to the subviews and so invalidate the iterator; the loop
        // must end right after it.
        if (view->annotation()) selectAnnotation(view->annotation(), true);
        return;
    }
    if (selected_) deselectAnnotation(selected_, true);
}

// The overlay must not be null, since draw uses it unchecked. Later overlays are drawn over
// earlier ones.
void MapView::addOverlay(const std::shared_ptr<Overlay>& overlay) {
    overlays_.push_back(overlay);
    setNeedsDisplay();
}

void MapView::removeOverlay(const std::shared_ptr<Overlay>& overlay) {
    overlays_.erase(std::remove(overlays_.begin(), overlays_.end(), overlay), overlays_.end());
    setNeedsDisplay();
}

void MapView::setTileCache(std::shared_ptr<TileCache> cache) {
    tileCache_ = std::move(cache);
    // Images and request marks belong to the old cache. Marks left behind would stop the new cache
    // from being asked for the same keys.
    tiles_.clear();
    tilesRequested_.clear();
    setNeedsDisplay();
}

// The size decides the widest scale and the vertical limits, so the same camera is applied again
// to be clamped anew. This also creates the first annotation views once the view has a size.
void MapView::setBounds(const base::Rect& bounds) {
    ui::View::setBounds(bounds);
    setCamera(center_, mapPointsPerPoint_);
}

void MapView::setFrame(const base::Rect& frame) {
    ui::View::setFrame(frame);
    setCamera(center_, mapPointsPerPoint_);
}

void MapView::layoutSubviews() {
    // Views are placed before the callout, whose position is read from the selected view's frame.
    // Each view in views_ must have an annotation.
    for (const auto& [annotation, view] : views_) placeView(*view, *view->annotation());
    if (callout_ && selected_)
        if (auto view = viewForAnnotation(selected_.get())) {
            base::Rect frame = view->frame();
            callout_->setCenter(
                {frame.origin.x + frame.size.width / 2, frame.origin.y - callout_->bounds().size.height / 2 - 4});
        }
}

void MapView::drawBaseMap(ui::GraphicsContext& context) {
    const BaseMap& baseMap = BaseMap::shared();
    MapRect visible = visibleMapRect();
    QPainter& painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The world repeats east and west; draw each copy that is in view.
    // One copy more on each side for the shapes that reach past the antimeridian.
    int first = int(std::floor(visible.minX() / kMapSizeWorld)) - 1, last = int(std::floor(visible.maxX() / kMapSizeWorld)) + 1;
    // A view that lies within one world draws copies -1, 0 and 1.
    for (int copy = first; copy <= last; ++copy) {
        double offsetX = copy * kMapSizeWorld;
        // Shifts every point of a copy by the same offset. pointForMapPoint would pick the nearest
        // copy for each point by itself and tear shapes apart.
        auto toView = [&](MapPoint p) {
            return QPointF((p.x + offsetX - visible.origin.x) / mapPointsPerPoint_, (p.y - visible.origin.y) / mapPointsPerPoint_);
        };
        QPainterPath land;
        // All rings go into one path, so with this rule a ring inside another cuts a hole,
        // whichever way it is wound.
        land.setFillRule(Qt::OddEvenFill);
        for (const auto& ring : baseMap.landRings()) {
            if (ring.empty()) continue;
            land.moveTo(toView(ring.front()));
            for (std::size_t i = 1; i < ring.size(); ++i) land.lineTo(toView(ring[i]));
            land.closeSubpath();
        }
        painter.fillPath(land, kLandColor.qcolor());
        QPainterPath outlines;
        for (const auto& line : baseMap.outlines()) {
            if (line.empty()) continue;
            outlines.moveTo(toView(line.front()));
            for (std::size_t i = 1; i < line.size(); ++i) outlines.lineTo(toView(line[i]));
        }
        QPen pen(kOutlineColor.qcolor());
        // The points are already in view coordinates, so the line is equally thin at every zoom.
        pen.setWidthF(0.75);
        painter.strokePath(outlines, pen);
    }
    painter.restore();
}

void MapView::drawTiles(ui::GraphicsContext& context) {
    if (!tileCache_) return;
    MapRect visible = visibleMapRect();
    // The scale is taken per pixel, so denser screens get finer tiles: 4 map points per point at 2
    // pixels per point asks for 2 per pixel.
    int zoom = tileZoomForScale(mapPointsPerPoint_ / std::max(1.0, context.scale()), tileCache_->maximumZoom());
    double side = kMapSizeWorld / double(1 << zoom);
    int count = 1 << zoom;
    // Columns may run below 0 or past count - 1 where the world repeats. The small subtraction
    // leaves out a tile that only begins at the view's far edge.
    int x0 = int(std::floor(visible.minX() / side)), x1 = int(std::floor((visible.maxX() - 1e-6) / side));
    // Rows are cut to the world, which does not repeat north and south.
    int y0 = std::max(0, int(std::floor(visible.minY() / side)));
    int y1 = std::min(count - 1, int(std::floor((visible.maxY() - 1e-6) / side)));
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // The key wraps while the rectangle below uses the plain x, so the tile is drawn in
            // its own copy of the world. With 8 columns, x = -1 becomes column 7, since % alone
            // would give -1.
            TileKey key{zoom, ((x % count) + count) % count, y};
            base::Rect rect{(x * side - visible.origin.x) / mapPointsPerPoint_, (y * side - visible.origin.y) / mapPointsPerPoint_,
                            side / mapPointsPerPoint_, side / mapPointsPerPoint_};
            // A null image records a tile that failed to load: the base map stays visible there
            // and the tile is not asked for at every redraw.
            if (auto found = tiles_.find(key); found != tiles_.end()) {
                if (!found->second.isNull()) context.drawImage(found->second, rect);
                continue;
            }
            if (tilesRequested_[key]) continue;
            // Marked before the call, so that redraws while the answer is pending do not ask
            // again.
            tilesRequested_[key] = true;
            tileCache_->tileData(key, [weakSelf, key](std::optional<base::Data> data) {
                // The view may be gone by the time the data comes. No lock guards tiles_, so the
                // callback must run on the thread that draws.
                auto self = std::static_pointer_cast<MapView>(weakSelf.lock());
                if (!self) return;
                QImage image;
                if (data) image.loadFromData(data->data(), int(data->size()));
                // Missing or unreadable data is stored as a null image. An answer for a zoom
                // already left is stored too, and goes at the next draw.
                self->tiles_[key] = image.isNull() ? ui::Image() : ui::Image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
                self->setNeedsDisplay();
            });
        }
    // Only the tiles of the current zoom are kept.
    for (auto it = tiles_.begin(); it != tiles_.end();) it = it->first.zoom == zoom ? std::next(it) : tiles_.erase(it);
    // The tile server's credit, bottom right, whenever its tiles are shown.
    base::Size size = bounds().size;
    ui::TextAttributes credit{ui::Font::systemFont(10), ui::Color::white(0.2, 1), ui::TextAlignment::Right};
    context.setFillColor(ui::Color::white(1, 0.7));
    context.fillRect({size.width - 170, size.height - 15, 170, 15});
    context.drawText(tileAttribution(), {size.width - 168, size.height - 14, 164, 13}, credit);
    // Marks go together with the images of other zooms; otherwise a tile dropped above could not
    // be requested on returning to its zoom.
    for (auto it = tilesRequested_.begin(); it != tilesRequested_.end();)
        it = it->first.zoom == zoom ? std::next(it) : tilesRequested_.erase(it);
}

// Back to front: base map, tiles, overlays. The tiles cover the base map where they have loaded,
// and it shows through where they have not.
void MapView::draw(ui::GraphicsContext& context, const base::Rect& rect) {
    ui::View::draw(context, rect);
    drawBaseMap(context);
    drawTiles(context);
    auto toView = [this](MapPoint p) { return pointForMapPoint(p); };
    for (const auto& overlay : overlays_)
        if (overlay->boundingMapRect().intersects(visibleMapRect())) overlay->draw(context, toView);
}

}  // namespace maps
