/*
 * Implements the view tree: geometry, hierarchy, layout, painting, coordinate conversion, touch
 * routing and property animation. A view stores model values, which setters change at once; a
 * running animation overlays them with presentation values, which painting and hit testing read.
 * The animatable setters call willChange() before they write, so an animation block can capture
 * the value on screen as its start, and runAnimationBlock() later pairs it with the new model
 * value. Visible changes end in markWindowDirty(), which climbs to the window and asks for a
 * picture. Painting then descends from renderContent() through renderInSuperview() for each
 * subview.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/base/Queue.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A point of the superview in the view's coordinates through its presentation values: where the point is
// on the view as it is on screen now.
base::Point presentationPointFromSuperview(const View& view, base::Point p) {
    // Undoes the steps of renderInSuperview() in reverse: centre, transform, then the offset to
    // the middle of the bounds. With centre (100, 100), bounds origin (0, 50), size 40 x 40 and no
    // transform, the point (110, 90) becomes (10 + 20, -10 + 50 + 20) = (30, 60).
    const base::Point centre = view.presentationCenter();
    const base::Rect bounds = view.presentationBounds();
    const base::Point mapped = view.presentationTransform().inverted().apply(base::Point{p.x - centre.x, p.y - centre.y});
    return {mapped.x + bounds.origin.x + bounds.size.width / 2, mapped.y + bounds.origin.y + bounds.size.height / 2};
}


// Slack in seconds for comparing times, so that a tick rounded to just before an animation's end
// still finishes it.
constexpr double kTimeEpsilon = 1e-9;
// A switch for the whole process: while it is false, animation blocks apply their changes directly
// and transitions are skipped.
bool animationsEnabled = true;

// Draws a snapshot image filling `rect`.
class SnapshotView : public View {
public:
    SnapshotView(const base::Rect& frame, Image image) : View(frame), image_(std::move(image)) {}
    void draw(GraphicsContext& context, const base::Rect&) override { context.drawImage(image_, bounds()); }

private:
    Image image_;
};

}  // namespace

base::Rect contentRect(ContentMode mode, base::Size size, const base::Rect& bounds) {
    const double w = size.width, h = size.height;
    const double bw = bounds.width(), bh = bounds.height();
    const double x = bounds.minX(), y = bounds.minY();
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return bounds;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An empty content size has no aspect ratio and would divide by zero below, so it
            // fills the bounds.
            if (w <= 0 || h <= 0) return bounds;
            // For content of 200 x 100 in bounds of 100 x 100, fit takes min(0.5, 1) and gives 100
            // x 50 placed 25 down; fill takes max, 1, and gives 200 x 100 starting 50 left of the
            // bounds.
            double k =
                mode == ContentMode::ScaleAspectFit ? std::min(bw / w, bh / h) : std::max(bw / w, bh / h);
            return {x + (bw - w * k) / 2, y + (bh - h * k) / 2, w * k, h * k};
        }
        case ContentMode::Center:
            return {x + (bw - w) / 2, y + (bh - h) / 2, w, h};
        case ContentMode::Top:
            return {x + (bw - w) / 2, y, w, h};
        case ContentMode::Bottom:
            return {x + (bw - w) / 2, y + bh - h, w, h};
        case ContentMode::Left:
            return {x, y + (bh - h) / 2, w, h};
        case ContentMode::Right:
            return {x + bw - w, y + (bh - h) / 2, w, h};
        case ContentMode::TopLeft:
            return {x, y, w, h};
        case ContentMode::TopRight:
            return {x + bw - w, y, w, h};
        case ContentMode::BottomLeft:
            return {x, y + bh - h, w, h};
        case ContentMode::BottomRight:
            return {x + bw - w, y + bh - h, w, h};
    }
    return bounds;
}

// ---- Layer ----

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    view_.setNeedsDisplay();
}
void Layer::setMaskedCorners(unsigned corners) {
    maskedCorners_ = corners & 15u;
    view_.setNeedsDisplay();
}
void Layer::setBorderWidth(double width) {
    borderWidth_ = std::max(0.0, width);
    view_.setNeedsDisplay();
}
void Layer::setBorderColor(const Color& color) {
    borderColor_ = color;
    view_.setNeedsDisplay();
}
void Layer::setShadowColor(const Color& color) {
    shadowColor_ = color;
    view_.setNeedsDisplay();
}
void Layer::setShadowOpacity(double opacity) {
    shadowOpacity_ = std::clamp(opacity, 0.0, 1.0);
    view_.setNeedsDisplay();
}
void Layer::setShadowOffset(base::Size offset) {
    shadowOffset_ = offset;
    view_.setNeedsDisplay();
}
void Layer::setShadowRadius(double radius) {
    shadowRadius_ = std::max(0.0, radius);
    view_.setNeedsDisplay();
}
void Layer::setShadowPath(std::optional<BezierPath> path) {
    // Layouts set the same path again and again: only a new outline paints the view again.
    auto sameOutline = [](const BezierPath& a, const BezierPath& b) {
        return a.usesEvenOddFillRule == b.usesEvenOddFillRule && a.qpath() == b.qpath();
    };
    // Two absent paths also count as the same. The second test dereferences both only after the
    // first has shown that they are both present or both absent.
    if (path.has_value() == shadowPath_.has_value() && (!path || sameOutline(*path, *shadowPath_))) return;
    shadowPath_ = std::move(path);
    view_.setNeedsDisplay();
}
bool Layer::masksToBounds() const {
    // The layer has no flag of its own: this and the setter below use the view's clipsToBounds, so
    // the two cannot disagree.
    return view_.clipsToBounds();
}
void Layer::setMasksToBounds(bool masks) {
    view_.setClipsToBounds(masks);
}

void Layer::addFadeTransition(double duration, AnimationCurve curve) {
    AnimationTiming timing;
    timing.begin = base::Clock::current().now();
    timing.duration = std::max(0.0, duration);
    timing.curve = curve;
    auto group = std::make_shared<AnimationGroup>();
    // The transition is the group's one animation. The snapshot below is taken during this call,
    // so the fade must be added before the contents are changed.
    group->pending = 1;
    view_.startTransition(AnimationTransition::CrossDissolve, view_.snapshotImage(), timing, group);
}

void Layer::removeAllAnimations() {
    view_.removeAllAnimations();
}

// ---- View: geometry ----

View::View() = default;

View::View(const base::Rect& frame) {
    base::Rect r = frame.standardized();
    bounds_ = base::Rect(0, 0, r.size.width, r.size.height);
    center_ = r.center();
}

View::~View() {
    // Completions of animations still running learn that they did not finish.
    for (auto& [property, animation] : animations_)
        if (animation.group) animation.group->animationEnded(false);
    animations_.clear();
    if (transition_ && transition_->group) transition_->group->animationEnded(false);
}

base::Rect View::frame() const {
    // The frame is computed, not stored: the bounds size is centred on the origin, transformed,
    // then moved to the centre. A 100 x 50 view scaled by 2 with its centre at (100, 100) has the
    // frame (0, 50, 200, 100). The bounds origin, the scroll offset, plays no part.
    base::Size size = bounds_.size;
    base::Rect local(-size.width / 2, -size.height / 2, size.width, size.height);
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

base::Rect View::presentationFrame() const {
    base::Rect b = presentationBounds();
    base::Rect local(-b.size.width / 2, -b.size.height / 2, b.size.width, b.size.height);
    base::Point c = presentationCenter();
    return presentationTransform().apply(local).offsetBy(c.x, c.y);
}

void View::setFrame(const base::Rect& frame) {
    base::Rect r = frame.standardized();
    if (r.isNull()) return;
    setCenter(r.center());
    if (transform_.isIdentity()) {
        setBounds(base::Rect(bounds_.origin, r.size));
    } else {
        // With a transform, the size is the frame's size undone by the transform's scale.
        double sx = std::hypot(transform_.a, transform_.b), sy = std::hypot(transform_.c, transform_.d);
        setBounds(base::Rect(bounds_.origin, {sx > 0 ? r.size.width / sx : r.size.width,
                                              sy > 0 ? r.size.height / sy : r.size.height}));
    }
}

void View::setBounds(const base::Rect& bounds) {
    base::Rect b = bounds.standardized();
    if (b == bounds_) return;
    base::Size oldSize = bounds_.size;
    // Must come before the assignment, because it captures the value shown so far as the
    // animation's start.
    willChange(AnimatableProperty::Bounds);
    bounds_ = b;
    // A change of the origin alone is scrolling: nothing is laid out again, only repainted. A new
    // size first moves the subviews by their masks, then marks this view and its superview for
    // layout.
    if (oldSize != b.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
        if (auto parent = superview()) parent->setNeedsLayout();
    }
    markWindowDirty();
}

void View::setCenter(base::Point center) {
    if (center == center_) return;
    willChange(AnimatableProperty::Center);
    center_ = center;
    markWindowDirty();
}

void View::setTransform(const base::AffineTransform& transform) {
    if (transform == transform_) return;
    willChange(AnimatableProperty::Transform);
    transform_ = transform;
    markWindowDirty();
}

void View::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    willChange(AnimatableProperty::Alpha);
    alpha_ = alpha;
    markWindowDirty();
}

void View::setHidden(bool hidden) {
    // Hiding does not go through willChange(), so it takes effect at once even inside an animation
    // block.
    if (hidden == hidden_) return;
    hidden_ = hidden;
    markWindowDirty();
}

void View::setClipsToBounds(bool clips) {
    if (clips != clipsToBounds_) contentsDirty_ = true;
    clipsToBounds_ = clips;
    markWindowDirty();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (color == backgroundColor_) return;
    willChange(AnimatableProperty::BackgroundColor);
    backgroundColor_ = color;
    contentsDirty_ = true;
    markWindowDirty();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // The search starts with the view itself and goes depth first, so with duplicate tags the
    // first in that order is returned.
    if (tag_ == tag) return shared_from_this();
    for (auto& subview : subviews_)
        if (auto found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

Color View::tintColor() const {
    if (tintColor_) return *tintColor_;
    if (auto parent = superview()) return parent->tintColor();
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    std::function<void(View&)> notify = [&](View& view) {
        view.tintColorDidChange();
        view.setNeedsDisplay();
        // A subview with a tint of its own shields its whole subtree, since tintColor() stops
        // climbing there.
        for (auto& subview : view.subviews_)
            if (!subview->tintColor_) notify(*subview);
    };
    notify(*this);
}

// ---- Hierarchy ----

Window* View::window() const {
    // Climbs to the root on each call, as no window is cached; the result is null when the root is
    // not a Window.
    const View* view = this;
    while (auto parent = view->superview()) view = parent.get();
    return dynamic_cast<Window*>(const_cast<View*>(view));
}

void View::notifyMovedToWindow(Window* oldWindow, Window* newWindow) {
    if (oldWindow == newWindow) return;
    contentsDirty_ = true;
    // The view hears of the move before its subviews do, and of its completion after them, so in
    // didMoveToWindow() the subtree has already been told.
    willMoveToWindow(newWindow);
    for (auto& subview : subviews_) subview->notifyMovedToWindow(oldWindow, newWindow);
    didMoveToWindow();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // Adding a view to itself or to one of its own descendants would make a cycle, and the loops
    // that climb to the root would never end.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    // Subviews a view added in its own constructor could not be linked to it then (it was not owned
    // yet, so it had no weak reference to give): they are linked now that it is. Unlinked, they would
    // find no window, and what they change would never be drawn.
    for (auto& child : view->subviews_)
        if (child->superview_.expired()) child->superview_ = view;
    // Both windows are read before any link changes; afterwards the old one could no longer be
    // found from the view.
    Window* oldWindow = view->window();
    Window* newWindow = window();
    auto keep = view;  // it may lose its last owner while moving
    // Already a subview, also one added in this view's own constructor (not linked to it yet): only its
    // place changes. Listed twice, it would be drawn twice and resized twice for one change of size.
    if (auto it = std::find(subviews_.begin(), subviews_.end(), view); it != subviews_.end()) {
        size_t current = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts places before the removal, so it drops by one when the view stood ahead
        // of it. In A, B, C, moving A to index 2 gives B, A, C.
        if (index > current) --index;
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                         view);
        markWindowDirty();
        return;
    }
    view->willMoveToSuperview(this);
    // The view is unlinked by hand here. removeFromSuperview() would also give up its first
    // responder status, end its animations and report a stay outside any window between the two
    // parents.
    if (auto old = view->superview()) {
        old->willRemoveSubview(view.get());
        auto& siblings = old->subviews_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
        old->markWindowDirty();
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = weak_from_this();
    // Views that inherit their tint take the new superview's.
    std::function<void(View&)> retint = [&](View& moved) {
        if (moved.tintColor_) return;
        moved.tintColorDidChange();
        for (auto& subview : moved.subviews_) retint(*subview);
    };
    retint(*view);
    view->notifyMovedToWindow(oldWindow, newWindow);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    markWindowDirty();
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view on top; insertSubviewBelow() puts it at the back in that
    // case.
    insertSubview(view,
                  it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The superview's list may hold the last reference, and the notifications below still need the
    // view alive.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    // This has to happen while the view is still linked, because both calls look for the first
    // responder through the window.
    if (oldWindow && isFirstResponder()) resignFirstResponder();
    removeAllAnimations(true);
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    superview_.reset();
    notifyMovedToWindow(oldWindow, nullptr);
    didMoveToSuperview();
    parent->markWindowDirty();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
    markWindowDirty();
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
    markWindowDirty();
}

void View::exchangeSubviews(size_t first, size_t second) {
    if (first >= subviews_.size() || second >= subviews_.size()) return;
    std::swap(subviews_[first], subviews_[second]);
    markWindowDirty();
}

bool View::isDescendantOf(const View* view) const {
    if (!view) return false;
    for (const View* current = this; current;) {
        // The comparison starts with the view itself, so a view counts as its own descendant;
        // insertSubview() and the hit checks of other classes build on that.
        if (current == view) return true;
        auto parent = current->superview();
        current = parent.get();
    }
    return false;
}

// ---- Layout ----

void View::setNeedsLayout() {
    needsLayout_ = true;
    laidOutSinceDisplay_ = true;
    markWindowDirty();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the layout runs, so a setNeedsLayout() made by layout code is not lost
        // but stays for the next pass.
        needsLayout_ = false;
        auto controller = viewController();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    // Subviews may be added or removed by layout code: iterate over a copy.
    auto children = subviews_;
    // Subviews are visited even when this view needed no layout, since each has its own flag and
    // setNeedsLayout() does not mark the ancestors.
    for (auto& subview : children) subview->layoutIfNeeded();
}

base::Size View::sizeThatFits(base::Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    base::Size size = sizeThatFits(bounds_.size);
    base::Rect f = frame();
    // The frame's top left corner is kept, so the centre moves when the size changes.
    setFrame(base::Rect(f.origin, size));
}

void View::resizeSubviews(base::Size oldSize) {
    if (!autoresizesSubviews_) return;
    const double dw = bounds_.size.width - oldSize.width, dh = bounds_.size.height - oldSize.height;
    for (auto& subview : subviews_) {
        unsigned mask = subview->autoresizingMask_;
        // Without flexible parts the subview keeps its centre and size, and so its distance to the
        // left and top edges.
        if (mask == Autoresizing::None) continue;
        // The place the subview takes without its transform: a transform (a view sliding in or out) is
        // kept as it is, not folded into the new place.
        const base::Size size = subview->bounds_.size;
        const base::Rect f(subview->center_.x - size.width / 2, subview->center_.y - size.height / 2, size.width,
                           size.height);
        auto distribute = [](double delta, double total, bool flexLead, double lead, bool flexSize,
                             double size, bool flexTrail, double trail, double& outLead, double& outSize) {
            outLead = lead;
            outSize = size;
            // The change is shared among the flexible parts in proportion to their lengths. When a
            // superview grows from 100 to 140 around lead 10, size 30 and trail 60, with lead and
            // size flexible, the sum is 40: lead becomes 20 and size 60, and the trail stays 60.
            double sum = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
            int count = int(flexLead) + int(flexSize) + int(flexTrail);
            if (count == 0) return;
            auto share = [&](bool flex, double value) {
                if (!flex) return 0.0;
                // When the flexible parts add up to nothing there is no proportion to follow, so
                // they share the change evenly.
                return sum > 0 ? delta * value / sum : delta / count;
            };
            outLead = lead + share(flexLead, lead);
            outSize = size + share(flexSize, size);
            (void)total;
        };
        double x, w, y, h;
        distribute(dw, oldSize.width, mask & Autoresizing::FlexibleLeftMargin, f.minX(),
                   mask & Autoresizing::FlexibleWidth, f.width(), mask & Autoresizing::FlexibleRightMargin,
                   oldSize.width - f.maxX(), x, w);
        distribute(dh, oldSize.height, mask & Autoresizing::FlexibleTopMargin, f.minY(),
                   mask & Autoresizing::FlexibleHeight, f.height(), mask & Autoresizing::FlexibleBottomMargin,
                   oldSize.height - f.maxY(), y, h);
        const base::Rect place(x, y, std::max(0.0, w), std::max(0.0, h));
        // The setters are used rather than the fields, so that the move joins an animation block
        // and setBounds() resizes the subview's own children in turn.
        subview->setCenter(place.center());
        subview->setBounds(base::Rect(subview->bounds_.origin, place.size));
    }
}

base::EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    // Outside a window there is nothing to keep clear of.
    if (!w) return {};
    base::EdgeInsets windowInsets = w->windowSafeAreaInsets();
    base::Rect inWindow = convertRectToView(bounds_, nullptr);
    base::Rect windowBounds = w->bounds();
    // How far the window's inset on an edge reaches into the view, standing `distance` inside that edge.
    auto reach = [](double windowInset, double distance) {
        // With a window inset of 44, a view starting 20 below the edge keeps 24 and one starting
        // 60 below keeps 0. One that starts 10 above the edge would give 54, which is held to 44.
        return std::clamp(windowInset - distance, 0.0, windowInset);
    };
    base::EdgeInsets insets;
    insets.top = reach(windowInsets.top, inWindow.minY() - windowBounds.minY());
    insets.left = reach(windowInsets.left, inWindow.minX() - windowBounds.minX());
    insets.bottom = reach(windowInsets.bottom, windowBounds.maxY() - inWindow.maxY());
    insets.right = reach(windowInsets.right, windowBounds.maxX() - inWindow.maxX());
    return insets;
}

TraitCollection View::traitCollection() const {
    if (Window* w = window()) return w->windowTraitCollection();
    // A view in no window describes itself by the main screen, so code that asks before the view
    // is shown gets usable values.
    TraitCollection traits;
    traits.userInterfaceIdiom = Screen::main().idiom();
    traits.displayScale = Screen::main().scale();
    if (traits.userInterfaceIdiom == UserInterfaceIdiom::Pad)
        traits.horizontalSizeClass = UserInterfaceSizeClass::Regular;
    return traits;
}

// ---- Drawing ----

void View::draw(GraphicsContext&, const base::Rect&) {}

void View::markWindowDirty() {
    if (Window* w = window()) w->setNeedsRender();
}

void View::setNeedsDisplay() {
    contentsDirty_ = true;
    markWindowDirty();
}

void View::drawBackground(GraphicsContext& context, const base::Rect& bounds) {
    const double radius = layer_.cornerRadius();
    auto shape = [&]() {
        return radius > 0 ? BezierPath::roundedRect(bounds, layer_.maskedCorners(), radius)
                          : BezierPath::rect(bounds);
    };
    // The layer shadow follows the shadow path, else the background's shape.
    auto background = presentationBackgroundColor();
    // Without a shadow path the background casts the shadow, so a view with no background or a
    // clear one casts none.
    if (layer_.shadowOpacity() > 0 && (layer_.shadowPath() || (background && !background->isClear()))) {
        context.saveGState();
        // The blur handed to the context is twice the layer's radius, so a radius of 4 becomes 8.
        // The opacity multiplies the alpha that the shadow colour already has.
        context.setShadow(layer_.shadowOffset(), layer_.shadowRadius() * 2,
                          layer_.shadowColor().withAlpha(layer_.shadowColor().a * layer_.shadowOpacity()));
        context.drawShadowOnly(layer_.shadowPath() ? *layer_.shadowPath() : shape());
        context.restoreGState();
    }
    if (background && !background->isClear()) {
        context.setFillColor(*background);
        if (radius > 0)
            context.fillPath(shape());
        else
            context.fillRect(bounds);
    }
}

// With useTransition false the running transition is ignored. The transition branches call back in
// that way to paint the live contents, which otherwise would recurse without end.
void View::renderSelfAndSubviews(GraphicsContext& context, bool useTransition) {
    base::Rect b = presentationBounds();
    if (useTransition && transition_) {
        double now = Animator::shared().presentationTime();
        // Clamped because the progress is used as an opacity and as an angle, and both need it
        // within 0 to 1.
        double p = std::clamp(transition_->timing.progress(now), 0.0, 1.0);
        base::Rect local(b.origin, b.size);
        QPainter& painter = context.painter();
        switch (transition_->kind) {
            case AnimationTransition::FlipFromLeft:
            case AnimationTransition::FlipFromRight:
            case AnimationTransition::FlipFromTop:
            case AnimationTransition::FlipFromBottom: {
                bool vertical = transition_->kind == AnimationTransition::FlipFromTop ||
                                transition_->kind == AnimationTransition::FlipFromBottom;
                // The width or height follows |cos(p * pi)|: 1 at the start, 0.71 at p = 0.25, 0
                // at half way and 1 again at the end. The picture changes from old to new at half
                // way, when the view is edge on.
                double squash = std::fabs(std::cos(p * M_PI));
                context.saveGState();
                context.translate(local.midX(), local.midY());
                // The floor of 0.001 keeps the matrix invertible when the cosine reaches 0.
                context.scaleBy(vertical ? 1 : std::max(squash, 0.001),
                                vertical ? std::max(squash, 0.001) : 1);
                context.translate(-local.midX(), -local.midY());
                if (p < 0.5)
                    context.drawImage(transition_->before, local);
                else
                    renderSelfAndSubviews(context, false);
                context.restoreGState();
                return;
            }
            default: {
                double opacity = painter.opacity();
                // At p = 0.25 the live contents are painted at a quarter of the opacity and the
                // old picture over them at three quarters. Subviews multiply the painter's opacity
                // with their own, so the factor reaches them too.
                painter.setOpacity(opacity * p);
                renderSelfAndSubviews(context, false);
                painter.setOpacity(opacity * (1 - p));
                context.drawImage(transition_->before, local);
                // No state was saved in this branch, so the opacity has to be put back by hand for
                // whatever is painted next.
                painter.setOpacity(opacity);
                return;
            }
        }
    }
    // A subview that paints all the picture over (a screen's opaque view filling the window) hides
    // this view's background, shadow and content: they are not painted.
    bool covered = false;
    if (!clipsToBounds_ && paintsSubviewsOver())
        for (const auto& subview : subviews_)
            if ((covered = subview->paintsOverAllReachable(context.painter()))) break;
    // A covered view still goes through the steps below for its subviews and its border; only its
    // background, shadow and own drawing are left out.
    if (!covered) drawBackground(context, b);
    const bool clip = clipsToBounds_;
    if (clip) {
        context.saveGState();
        if (layer_.cornerRadius() > 0)
            context.clipToPath(BezierPath::roundedRect(b, layer_.maskedCorners(), layer_.cornerRadius()));
        else
            context.clipToRect(b);
    }
    if (!covered) {
        // A subclass may leave a colour, clip or transform set in draw(); the saved state keeps
        // that from reaching the subviews.
        context.saveGState();
        draw(context, b);
        context.restoreGState();
    }
    renderSubviews(context);
    if (clip) context.restoreGState();
    // Painted after the clip is lifted and after the subviews, so the border lies on top of them.
    if (layer_.borderWidth() > 0 && !layer_.borderColor().isClear()) {
        double w = layer_.borderWidth();
        // A stroke is centred on its path, so the path is moved in by half the width. For a border
        // of 4 on a radius of 10 it is inset by 2 with radius 8, and the outer edge meets the
        // bounds.
        BezierPath border = BezierPath::roundedRect(b.insetBy(w / 2, w / 2), layer_.maskedCorners(),
                                                    std::max(0.0, layer_.cornerRadius() - w / 2));
        border.lineWidth = w;
        context.saveGState();
        context.setStrokeColor(layer_.borderColor());
        context.strokePath(border);
        context.restoreGState();
    }
}

// Answers true only when the opaque background surely reaches each pixel the painter can touch. A
// wrong true would leave holes, while a false costs no more than some extra painting, so doubtful
// cases return false.
bool View::paintsOverAllReachable(const QPainter& painter) const {
    if (hidden_ || transition_ || presentationAlpha() < 1 || layer_.cornerRadius() > 0) return false;
    const auto background = presentationBackgroundColor();
    if (!background || background->a < 1 || painter.opacity() < 1) return false;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return false;
    if (!presentationTransform().isIdentity()) return false;
    const QTransform& toDevice = painter.transform();
    // Up to TxScale the painter only moves and scales, so a mapped rectangle is filled exactly.
    // Under rotation mapRect() would give a bounding box with uncovered corners.
    if (toDevice.type() > QTransform::TxScale || !painter.device()) return false;
    QRectF reachable(0, 0, painter.device()->width(), painter.device()->height());
    // The clip is in the painter's own coordinates and must be mapped to device pixels before it
    // can narrow the reachable area.
    if (painter.hasClipping()) reachable &= toDevice.mapRect(painter.clipBoundingRect());
    const base::Point c = presentationCenter();
    const base::Size size = presentationBounds().size;
    // The painter still stands in the superview's coordinates here, so the filled area is placed
    // by the centre and the size, without the bounds origin.
    const QRectF filled =
        toDevice.mapRect(QRectF(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height));
    return filled.contains(reachable);
}

void View::renderSubviews(GraphicsContext& context) {
    // A copy, because drawing code may add or remove subviews, which would invalidate the
    // iteration.
    auto children = subviews_;
    for (auto& subview : children) subview->renderInSuperview(context);
}

void View::renderContent(GraphicsContext& context) {
    Animator::FrameInstant instant;  // the whole picture at one instant
    renderSelfAndSubviews(context, true);
}

void View::renderInSuperview(GraphicsContext& context) {
    if (hidden_) return;
    double a = presentationAlpha();
    if (a <= 0) return;
    base::Point c = presentationCenter();
    base::Rect b = presentationBounds();
    base::AffineTransform t = presentationTransform();
    context.saveGState();
    // The context goes to the centre, is transformed about it, and is then moved back by the
    // middle of the bounds. A bounds origin of (0, 50) thus shifts the contents up by 50, which is
    // how scrolling shows.
    context.translate(c.x, c.y);
    if (!t.isIdentity()) context.concat(t);
    context.translate(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    QPainter& painter = context.painter();
    // Faded one by one, overlapping subviews would show through each other. A view without
    // subviews avoids the extra image and fades through the painter directly.
    if (a < 1 && !subviews_.empty()) {
        // Group opacity: the view and its subviews fade as one picture.
        double scale = context.scale() * std::max(1e-3, std::sqrt(std::fabs(t.a * t.d - t.b * t.c)));
        Image image = ImageRenderer(b.size, {scale, false, false}).image([&](GraphicsContext& inner) {
            inner.translate(-b.origin.x, -b.origin.y);
            renderContent(inner);
        });
        painter.setOpacity(painter.opacity() * a);
        context.drawImage(image, b);
    } else {
        painter.setOpacity(painter.opacity() * a);
        renderContent(context);
    }
    context.restoreGState();
}

Image View::snapshotImage(double scale) {
    if (scale <= 0) scale = Screen::main().scale();
    // The picture shows the view as it is on screen now, animations included, but without its own
    // transform and alpha, which are applied by renderInSuperview().
    base::Rect b = presentationBounds();
    return ImageRenderer(b.size, {scale, false, false}).image([&](GraphicsContext& context) {
        context.translate(-b.origin.x, -b.origin.y);
        renderContent(context);
    });
}

std::shared_ptr<View> View::snapshotView() {
    auto view = std::make_shared<SnapshotView>(frame(), snapshotImage());
    // The frame given to the constructor already includes the transform, so the centre and the
    // untransformed size are set again to place the copy where the original is.
    view->setTransform(transform_);
    view->setCenter(center_);
    view->setBounds(base::Rect(0, 0, bounds_.size.width, bounds_.size.height));
    return view;
}

// ---- Coordinates ----

base::Point View::pointToSuperview(base::Point p) const {
    // Uses the model values, so during an animation the result is where the view will end up.
    // pointFromSuperview() is its exact counterpart, applying the steps in reverse.
    base::Point local{p.x - (bounds_.origin.x + bounds_.size.width / 2),
                      p.y - (bounds_.origin.y + bounds_.size.height / 2)};
    base::Point mapped = transform_.apply(local);
    return {mapped.x + center_.x, mapped.y + center_.y};
}

base::Point View::pointFromSuperview(base::Point p) const {
    base::Point local{p.x - center_.x, p.y - center_.y};
    base::Point mapped = transform_.inverted().apply(local);
    return {mapped.x + bounds_.origin.x + bounds_.size.width / 2,
            mapped.y + bounds_.origin.y + bounds_.size.height / 2};
}

base::Point View::convertPointToView(base::Point point, const View* view) const {
    // Up to the root (window coordinates), then down into the target.
    base::Point p = point;
    for (const View* current = this; current;) {
        // When the target is an ancestor the climb ends there, which saves going to the root and
        // down again.
        if (current == view) return p;
        auto parent = current->superview();
        if (!parent) break;
        p = current->pointToSuperview(p);
        current = parent.get();
    }
    if (!view) return p;
    return view->convertPointFromView(p, nullptr);
}

base::Point View::convertPointFromView(base::Point point, const View* view) const {
    base::Point rootPoint = view ? view->convertPointToView(point, nullptr) : point;
    std::vector<const View*> chain;
    // The chain runs from this view up to the root, so the conversion has to walk it backwards,
    // from the outermost view inwards.
    for (const View* current = this; current;) {
        chain.push_back(current);
        auto parent = current->superview();
        current = parent.get();
    }
    base::Point p = rootPoint;
    // chain.back() is the root; its coordinates are the window's.
    for (size_t i = chain.size() - 1; i-- > 0;) p = chain[i]->pointFromSuperview(p);
    return p;
}

// Like convertPointFromView() from the window, but through the presentation values, so that a
// point meets a moving view where it is drawn at this moment.
base::Point View::convertPointFromWindowAsShown(base::Point point) const {
    std::vector<const View*> chain;
    for (const View* current = this; current;) {
        chain.push_back(current);
        auto parent = current->superview();
        current = parent.get();
    }
    // chain.back() is the root; its coordinates are the window's.
    for (size_t i = chain.size() - 1; i-- > 0;) point = presentationPointFromSuperview(*chain[i], point);
    return point;
}

base::Rect View::convertRectToView(const base::Rect& rect, const View* view) const {
    base::Rect r = rect.standardized();
    // All four corners are converted because a transform may rotate the rectangle; the result is
    // the upright box around them, which can be larger than the shape itself.
    base::Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (auto corner : corners) {
        base::Point p = convertPointToView(corner, view);
        minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x),
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

base::Rect View::convertRectFromView(const base::Rect& rect, const View* view) const {
    base::Rect r = rect.standardized();
    base::Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // As in convertRectToView(), a rotation on the way makes the result the box around the
    // converted corners.
    for (auto corner : corners) {
        base::Point p = convertPointFromView(corner, view);
        minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x),
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// ---- Hit testing and touches ----

std::shared_ptr<View> View::hitTest(base::Point point, const Event* event) {
    // The alpha tested is the model's, so a view fading in takes touches from the start and one
    // fading out to 0 takes none from then on.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // The subviews are not asked after this test fails, so a part of a subview that sticks out of
    // its superview gets no touches, even when it is visible.
    if (!pointInside(point, event)) return nullptr;
    auto children = subviews_;
    // Subviews are painted from first to last, so the search goes backwards to meet the topmost
    // first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // A touch lands on what is on screen, also while a view slides or grows into its place.
        base::Point local = presentationPointFromSuperview(**it, point);
        if (auto hit = (*it)->hitTest(local, event)) return hit;
    }
    return shared_from_this();
}

bool View::pointInside(base::Point point, const Event*) const {
    // The far edges are excluded, so a point on the edge shared by two adjacent views belongs to
    // one of them: with bounds from 0 to 100, x = 0 is inside and x = 100 is not.
    return point.x >= bounds_.minX() && point.x < bounds_.maxX() && point.y >= bounds_.minY() &&
           point.y < bounds_.maxY();
}

void View::touchesBegan(const TouchSet& touches, const Event& event) {
    // An unhandled touch climbs from view to view until an override keeps it, or ends at the root.
    // The other three phases go the same way, so a class that overrides one of them usually needs
    // them all.
    if (auto parent = superview()) parent->touchesBegan(touches, event);
}
void View::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto parent = superview()) parent->touchesMoved(touches, event);
}
void View::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto parent = superview()) parent->touchesEnded(touches, event);
}
void View::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto parent = superview()) parent->touchesCancelled(touches, event);
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    Window* w = window();
    if (!w) return false;
    return w->makeFirstResponder(shared_from_this());
}

bool View::resignFirstResponder() {
    Window* w = window();
    // Having nothing to give up counts as success.
    if (!w || !isFirstResponder()) return true;
    return w->makeFirstResponder(nullptr);
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder().get() == this;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser serves one view at a time, so adding it here takes it from its former view. The
    // check after this keeps a second add from listing it twice.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->attachToView(weak_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    recognizer->attachToView({});
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) {
    return true;
}

// ---- Animations ----

AnimatableValue View::modelValue(AnimatableProperty property) const {
    switch (property) {
        case AnimatableProperty::Center:
            return center_;
        case AnimatableProperty::Bounds:
            return bounds_;
        case AnimatableProperty::Transform:
            return transform_;
        case AnimatableProperty::Alpha:
            return alpha_;
        case AnimatableProperty::BackgroundColor:
            // A missing background is treated as clear, so that a fade from or to no colour has
            // two colours to blend.
            return backgroundColor_.value_or(Color::clear());
    }
    return 0.0;
}

AnimatableValue View::presentationValue(AnimatableProperty property) const {
    auto it = animations_.find(property);
    if (it == animations_.end()) return modelValue(property);
    const PropertyAnimation& animation = it->second;
    double now = Animator::shared().presentationTime();
    // The model already holds the target value, so it takes over once the time is up, even before
    // finishDueAnimations() has removed the entry.
    if (now >= animation.timing.end() - kTimeEpsilon) return modelValue(property);
    return interpolate(animation.from, animation.to, animation.timing.progress(now));
}

base::Point View::presentationCenter() const {
    return std::get<base::Point>(presentationValue(AnimatableProperty::Center));
}
base::Rect View::presentationBounds() const {
    return std::get<base::Rect>(presentationValue(AnimatableProperty::Bounds));
}
base::AffineTransform View::presentationTransform() const {
    return std::get<base::AffineTransform>(presentationValue(AnimatableProperty::Transform));
}
double View::presentationAlpha() const {
    return std::get<double>(presentationValue(AnimatableProperty::Alpha));
}
std::optional<Color> View::presentationBackgroundColor() const {
    // Without an animation the stored optional is returned as it is, so "no background" is not
    // turned into a clear colour.
    if (!animations_.count(AnimatableProperty::BackgroundColor)) return backgroundColor_;
    return std::get<Color>(presentationValue(AnimatableProperty::BackgroundColor));
}

void View::willChange(AnimatableProperty property) {
    Animator::BlockParameters* block = Animator::shared().currentBlock();
    if (!block || block->disabled || !animationsEnabled) {
        // A change outside an animation block ends the running animation of that property.
        auto it = animations_.find(property);
        if (it != animations_.end()) {
            auto group = it->second.group;
            // The entry is erased before the group is told, because a completion may run there and
            // start a new animation of the same property.
            animations_.erase(it);
            if (group) group->animationEnded(false);
        }
        return;
    }
    for (auto& [weak, captured] : block->captured)
        if (captured == property && weak.lock().get() == this) return;
    block->captured.emplace_back(weak_from_this(), property);
    // The value on screen is captured, not the model's, so an animation that interrupts another
    // goes on from where the view is seen.
    block->capturedFrom.push_back(presentationValue(property));
}

void View::applyAnimation(PropertyAnimation animation) {
    // A property has at most one animation. The new one replaces the old, whose group learns that
    // it did not finish.
    auto it = animations_.find(animation.property);
    if (it != animations_.end()) {
        auto group = it->second.group;
        animations_.erase(it);
        if (group) group->animationEnded(false);
    }
    animations_.emplace(animation.property, std::move(animation));
    Animator::shared().registerView(shared_from_this());
    markWindowDirty();
}

void View::startTransition(AnimationTransition kind, Image before, AnimationTiming timing,
                           std::shared_ptr<AnimationGroup> group) {
    if (transition_ && transition_->group) {
        auto old = transition_->group;
        transition_.reset();
        old->animationEnded(false);
    }
    transition_ = TransitionAnimation{kind, std::move(before), timing, std::move(group)};
    // registerView() needs a shared pointer, which a view does not have before it is owned, for
    // example in its constructor.
    if (weak_from_this().expired()) return;
    Animator::shared().registerView(shared_from_this());
    Animator::shared().scheduleTickAt(timing.end());
    markWindowDirty();
}

bool View::finishDueAnimations(double now) {
    // Groups are gathered first and told last, because a completion may start or remove animations
    // and so change the map being walked.
    std::vector<std::shared_ptr<AnimationGroup>> ended;
    for (auto it = animations_.begin(); it != animations_.end();) {
        if (now >= it->second.timing.end() - kTimeEpsilon) {
            ended.push_back(it->second.group);
            it = animations_.erase(it);
        } else {
            ++it;
        }
    }
    if (transition_ && now >= transition_->timing.end() - kTimeEpsilon) {
        ended.push_back(transition_->group);
        transition_.reset();
    }
    if (!ended.empty()) markWindowDirty();
    for (auto& group : ended)
        if (group) group->animationEnded(true);
    // True while something is still running, which includes an animation that a completion has
    // just started.
    return hasAnimations();
}

void View::removeAllAnimations(bool recursive) {
    std::vector<std::shared_ptr<AnimationGroup>> ended;
    // With the entries gone the view shows its model values at once. As above, the groups are told
    // only after the containers are cleared.
    for (auto& [property, animation] : animations_) ended.push_back(animation.group);
    animations_.clear();
    if (transition_) {
        ended.push_back(transition_->group);
        transition_.reset();
    }
    if (!ended.empty()) markWindowDirty();
    for (auto& group : ended)
        if (group) group->animationEnded(false);
    if (recursive) {
        auto children = subviews_;
        for (auto& subview : children) subview->removeAllAnimations(true);
    }
}

namespace {

void runAnimationBlock(AnimationTiming timing, AnimationOptions options, const std::function<void()>& changes,
                       std::function<void(bool)> completion) {
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    Animator::BlockParameters parameters;
    parameters.timing = timing;
    parameters.group = group;
    parameters.beginFromCurrentState = options.beginFromCurrentState;
    // No duration and no delay means the changes apply directly. With a delay the block stays
    // animated, so that the change waits for its time.
    parameters.disabled =
        !animationsEnabled || (timing.duration <= 0 && timing.begin <= base::Clock::current().now());
    Animator::shared().pushBlock(std::move(parameters));
    if (changes) changes();
    Animator::BlockParameters block = Animator::shared().popBlock();

    std::vector<std::pair<std::shared_ptr<View>, PropertyAnimation>> started;
    for (size_t i = 0; i < block.captured.size(); ++i) {
        auto view = block.captured[i].first.lock();
        // The block holds views weakly, so one that was destroyed while the changes ran is passed
        // over.
        if (!view) continue;
        AnimatableProperty property = block.captured[i].second;
        // The target is read only now, after the changes have run, so it is the last value the
        // block set.
        PropertyAnimation animation{property, block.capturedFrom[i], view->modelValueFor(property), timing,
                                    group};
        // A property that came back to its starting value would hold the completion back for
        // nothing visible.
        if (animation.from == animation.to) continue;
        started.emplace_back(view, std::move(animation));
    }
    // With three animations the count starts at 4, and the animationEnded(true) below settles the
    // extra one. Without it, an animation that ended while others were still being applied could
    // complete the group early.
    group->pending = static_cast<int>(started.size()) + 1;  // +1 keeps it open while starting
    for (auto& [view, animation] : started) view->applyAnimationFor(std::move(animation));
    if (!started.empty()) Animator::shared().scheduleTickAt(timing.end());
    if (started.empty()) {
        // Nothing to animate: the completion still runs once, after this turn.
        base::Queue::main().async([group] { group->animationEnded(true); });
    } else {
        group->animationEnded(true);
    }
}

}  // namespace

// Lets runAnimationBlock(), which is no member, read model values; applyAnimationFor() does the
// same for starting an animation.
AnimatableValue View::modelValueFor(AnimatableProperty property) const {
    return modelValue(property);
}
void View::applyAnimationFor(PropertyAnimation animation) {
    applyAnimation(std::move(animation));
}

void View::animate(double duration, double delay, AnimationOptions options,
                   const std::function<void()>& changes, std::function<void(bool)> completion) {
    AnimationTiming timing;
    // The start is fixed before the changes run, so all the properties of one block share the same
    // time line. A negative delay counts as none.
    timing.begin = base::Clock::current().now() + std::max(0.0, delay);
    timing.duration = std::max(0.0, duration);
    timing.curve = options.curve;
    timing.repeat = options.repeat;
    timing.autoreverse = options.autoreverse;
    runAnimationBlock(timing, options, changes, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptions{}, changes, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                             AnimationOptions options, const std::function<void()>& changes,
                             std::function<void(bool)> completion) {
    AnimationTiming timing;
    timing.begin = base::Clock::current().now() + std::max(0.0, delay);
    timing.duration = std::max(0.0, duration);
    // With a spring the damping ratio and the initial velocity shape the movement, and
    // options.curve is not passed on.
    timing.spring = true;
    timing.dampingRatio = dampingRatio;
    timing.initialVelocity = initialVelocity;
    timing.repeat = options.repeat;
    timing.autoreverse = options.autoreverse;
    runAnimationBlock(timing, options, changes, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    Animator::BlockParameters parameters;
    // A disabled block makes willChange() capture nothing and end the running animations of the
    // properties that are changed.
    parameters.disabled = true;
    Animator::shared().pushBlock(std::move(parameters));
    if (changes) changes();
    Animator::shared().popBlock();
}

bool View::areAnimationsEnabled() {
    return animationsEnabled;
}
void View::setAnimationsEnabled(bool enabled) {
    animationsEnabled = enabled;
}

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
                              const std::function<void()>& changes, std::function<void(bool)> completion) {
    if (!view) {
        if (changes) changes();
        if (completion) completion(true);
        return;
    }
    // Taken before the changes run, since this is the old picture that the transition shows.
    Image before = view->snapshotImage();
    // Allowed to animate, the changes move underneath the transition; otherwise the live contents
    // have their final state from its first frame. The completion belongs to the transition, so it
    // is not passed to animate().
    if (options.allowAnimatedContent)
        animate(duration, 0, options, changes);
    else
        performWithoutAnimation(changes);
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    group->pending = 1;
    if (duration <= 0 || !animationsEnabled || options.transition == AnimationTransition::None) {
        // The completion is queued rather than called, so it runs after this function has
        // returned, as it would with a real transition.
        base::Queue::main().async([group] { group->animationEnded(true); });
        return;
    }
    AnimationTiming timing;
    timing.begin = base::Clock::current().now();
    timing.duration = duration;
    timing.curve = options.curve;
    view->startTransition(options.transition, std::move(before), timing, group);
}

void View::transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                              double duration, AnimationOptions options,
                              std::function<void(bool)> completion) {
    if (!from || !to) return;
    auto container = from->superview();
    auto swap = [from, to, options, container] {
        // In this mode both views stay in the hierarchy and just trade visibility.
        if (options.showHideTransitionViews) {
            from->setHidden(true);
            to->setHidden(false);
            return;
        }
        if (!container) return;
        auto& siblings = container->subviews_;
        auto it = std::find(siblings.begin(), siblings.end(), from);
        size_t index = it == siblings.end() ? siblings.size() : static_cast<size_t>(it - siblings.begin());
        // The new view is inserted at the old one's place before that one is removed, so it takes
        // over the same position in the painting order.
        container->insertSubview(to, index);
        from->removeFromSuperview();
    };
    if (!container) {
        swap();
        if (completion) completion(true);
        return;
    }
    // The superview is what transitions, so its whole picture flips or dissolves, including other
    // subviews it has.
    transitionWithView(container, duration, options, swap, std::move(completion));
}

std::string View::debugDescription() const {
    base::Rect f = frame();
    return base::format("<View %p; frame = (%g %g; %g %g)%s; alpha = %g>", static_cast<const void*>(this),
                        f.origin.x, f.origin.y, f.size.width, f.size.height, hidden_ ? "; hidden" : "",
                        alpha_);
}

}  // namespace ui
