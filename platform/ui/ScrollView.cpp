/*
 * Scrolls by moving the origin of its own bounds: drags, wheel notches and animations all end in
 * setBounds, which updates the indicators and then tells the delegate. A release or an animated
 * request becomes a Motion, of which there is one at a time; a display link steps it against the
 * clock until finishMotion reports the end. Zooming puts a scale transform on the view the
 * delegate names and sizes the content to match. The flags dragging_ and zooming_ and a set
 * motion_ mean that something is steering the offset, and the correction after a resize then
 * stands back.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/GestureRecognizers.h"

namespace ui {

namespace {

constexpr double kAnimatedScrollDuration = 0.3;
constexpr double kBounceTimeConstant = 0.08;  // seconds: the return from beyond an edge
constexpr double kPagingTimeConstant = 0.07;  // seconds: settling on a page
constexpr double kRestDistance = 0.25;        // points: close enough to stop
// Seconds. A longer slow-down is cut to this, and stepMotion stretches its curve so that it still
// ends on the target.
constexpr double kMaximumDecelerationTime = 4;
// A slower release settles on the nearest page instead.
constexpr double kPagingVelocity = 300;  // points per second that turn the page
constexpr double kIndicatorThickness = 3;
constexpr double kIndicatorMargin = 3;
// Applies before the knob shrinks beyond an edge, where it may get as short as twice its
// thickness.
constexpr double kIndicatorMinimumLength = 36;
constexpr double kIndicatorFadeDelay = 0.5;
constexpr double kZoomAnimationDuration = 0.35;

double easeInOut(double t) {
    return curveValue(AnimationCurve::EaseInOut, std::clamp(t, 0.0, 1.0));
}

// How far a drag beyond the edge shows: it follows the finger less the further it goes.
double rubberBand(double overshoot, double dimension) {
    // The result approaches the dimension but does not reach it. In a view 800 points high a drag
    // 100 points too far shows as 800 * (1 - 1 / 1.06875), about 51.5 points. handlePan holds the
    // inverse of this formula, so the two must change together.
    if (dimension <= 0) return 0;
    double sign = overshoot < 0 ? -1 : 1;
    double x = std::fabs(overshoot);
    return sign * (1 - 1 / (x * 0.55 / dimension + 1)) * dimension;
}

}  // namespace

// The scroll view's own recognisers may run together (a pan continues into a pinch).
class ScrollRecognizerDelegate : public GestureRecognizerDelegate {
public:
    explicit ScrollRecognizerDelegate(ScrollView& view) : view_(view) {}
    // The pair may be asked about in either order, so both are matched; other recognisers get no
    // permission here.
    bool shouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override {
        auto pinch = view_.pinchGestureRecognizer();
        GestureRecognizer* pan = &view_.panGestureRecognizer();
        return (&a == pan && &b == pinch) || (&a == pinch && &b == pan);
    }

private:
    ScrollView& view_;
};

ScrollView::ScrollView() : ScrollView(base::Rect(0, 0, 0, 0)) {}

ScrollView::ScrollView(const base::Rect& frame) : View(frame) {
    setUp();
}

ScrollView::~ScrollView() = default;

// Runs inside the constructor, where shared_from_this does not work yet, so the recognisers and
// indicators are only created here and are attached in didMoveToWindow.
void ScrollView::setUp() {
    setClipsToBounds(true);
    recognizerDelegate_ = std::make_shared<ScrollRecognizerDelegate>(*this);
    pan_ = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
    pan_->setDelegate(recognizerDelegate_);
    pinch_ = std::make_shared<PinchGestureRecognizer>(
        [this](GestureRecognizer& g) { handlePinch(static_cast<PinchGestureRecognizer&>(g)); });
    pinch_->setDelegate(recognizerDelegate_);
    auto makeIndicator = [] {
        auto indicator = std::make_shared<View>(base::Rect(0, 0, kIndicatorThickness, kIndicatorThickness));
        indicator->setBackgroundColor(Color::white(0.5, 0.8));
        indicator->layer().setCornerRadius(kIndicatorThickness / 2);
        // Starts transparent; showIndicators and hideIndicatorsSoon drive the alpha, while
        // updateIndicators separately hides a knob that has nothing to show.
        indicator->setAlpha(0);
        // A touch on the knob has to reach the content below it.
        indicator->setUserInteractionEnabled(false);
        return indicator;
    };
    verticalIndicator_ = makeIndicator();
    horizontalIndicator_ = makeIndicator();
}

// Can run more than once as the view changes windows, so each part is attached only if it is not
// already. The indicators are added as a pair, so checking one is enough.
void ScrollView::didMoveToWindow() {
    // Recognisers attach through the view's shared pointer, which exists once it is in a tree.
    if (pan_->view().get() != this) addGestureRecognizer(pan_);
    if (pinch_->view().get() != this) addGestureRecognizer(pinch_);
    if (verticalIndicator_->superview().get() != this) {
        addSubview(verticalIndicator_);
        addSubview(horizontalIndicator_);
    }
    // The safe area may differ in the new window.
    checkAdjustedInset();
}

void ScrollView::setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) {
    delegate_ = delegate;
}

// ---- Content geometry ----

void ScrollView::setContentSize(base::Size size) {
    // applyZoom calls this on every step, so an equal size returns before asking for layout. The
    // offset is left alone here even if the content shrinks; callers that need it in range clamp
    // it themselves.
    if (size == contentSize_) return;
    contentSize_ = size;
    updateIndicators();
    setNeedsLayout();
}

void ScrollView::setContentInset(const base::EdgeInsets& insets) {
    if (insets == contentInset_) return;
    contentInset_ = insets;
    checkAdjustedInset();
    setNeedsLayout();
}

void ScrollView::setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior behavior) {
    adjustment_ = behavior;
    checkAdjustedInset();
}

// Adds the safe area to the caller's insets on the axes the behaviour selects. A top inset of 10
// with a safe area of 47 gives 57, so the content rests at an offset of -57.
base::EdgeInsets ScrollView::adjustedContentInset() const {
    base::EdgeInsets insets = contentInset_;
    if (adjustment_ == ScrollViewContentInsetAdjustmentBehavior::Never) return insets;
    base::EdgeInsets safe = safeAreaInsets();
    bool vertical = false, horizontal = false;
    switch (adjustment_) {
        case ScrollViewContentInsetAdjustmentBehavior::Always:
            vertical = horizontal = true;
            break;
        case ScrollViewContentInsetAdjustmentBehavior::Automatic:
            vertical = true;
            // The vertical axis takes the safe area even when the content is short; the horizontal
            // one only when it scrolls.
            horizontal = scrollsHorizontally();
            break;
        case ScrollViewContentInsetAdjustmentBehavior::ScrollableAxes:
            vertical = scrollsVertically();
            horizontal = scrollsHorizontally();
            break;
        case ScrollViewContentInsetAdjustmentBehavior::Never:
            break;
    }
    if (vertical) {
        insets.top += safe.top;
        insets.bottom += safe.bottom;
    }
    if (horizontal) {
        insets.left += safe.left;
        insets.right += safe.right;
    }
    return insets;
}

void ScrollView::checkAdjustedInset() {
    base::EdgeInsets now = adjustedContentInset();
    // Compared with the last reported value, so this can be called after anything that might
    // matter. The new value is stored before the delegate is told, so a delegate that changes the
    // insets in reply does not receive the same report again.
    if (now == lastAdjustedInset_) return;
    lastAdjustedInset_ = now;
    if (auto d = delegate()) d->scrollViewDidChangeAdjustedContentInset(*this);
}

// Uses the caller's insets, not the adjusted ones: adjustedContentInset calls this method, so
// using its result here would recurse without end.
bool ScrollView::scrollsHorizontally() const {
    return alwaysBounceHorizontal_ ||
           contentSize_.width + contentInset_.left + contentInset_.right > bounds().width();
}

bool ScrollView::scrollsVertically() const {
    return alwaysBounceVertical_ ||
           contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height();
}

base::Point ScrollView::minimumContentOffset() const {
    base::EdgeInsets inset = adjustedContentInset();
    return {-inset.left, -inset.top};
}

base::Point ScrollView::maximumContentOffset() const {
    base::EdgeInsets inset = adjustedContentInset();
    base::Point minimum = minimumContentOffset();
    // Content shorter than the view gets its maximum raised to the minimum, which pins it to the
    // top left. With a view of 800, insets of 57 and 34 and content of 600, the sum is -166 and
    // the maximum becomes -57; content of 2000 gives 1234. This also keeps low at or below high,
    // which std::clamp requires.
    return {std::max(minimum.x, contentSize_.width + inset.right - bounds().width()),
            std::max(minimum.y, contentSize_.height + inset.bottom - bounds().height())};
}

base::Point ScrollView::clampedOffset(base::Point offset) const {
    base::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

// Neither clamps nor stops a running motion, since stepMotion and handlePan move the content
// through it, also beyond the edges.
void ScrollView::setContentOffset(base::Point offset) {
    base::Rect b = bounds();
    setBounds(base::Rect(offset, b.size));
}

void ScrollView::setContentOffset(base::Point offset, bool animated) {
    // A new request replaces the motion under way, and the delegate gets no end report for the old
    // one. An offset that is already reached is set at once, without an animation or its end
    // report.
    stopScrolling();
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    Motion motion{Motion::Kind::Animation, contentOffset(), offset};
    motion.duration = kAnimatedScrollDuration;
    startMotion(motion);
}

void ScrollView::setBounds(const base::Rect& newBounds) {
    base::Rect old = bounds();
    View::setBounds(newBounds);
    base::Rect now = bounds();
    // Ends the recursion when a delegate sets the same offset again from within
    // scrollViewDidScroll.
    if (now == old) return;
    setNeedsLayout();
    if (now.size != old.size) {
        // Only noted here; the offset is corrected in the next layoutSubviews, when the content
        // may have been laid out for the new size.
        sizeChanged_ = true;
        checkAdjustedInset();
    }
    updateIndicators();
    // The delegate comes last, so it finds the adjusted inset, the indicators and
    // contentOffsetDidChange already up to date.
    if (now.origin != old.origin) {
        contentOffsetDidChange();
        if (auto d = delegate()) d->scrollViewDidScroll(*this);
    }
}

void ScrollView::setFrame(const base::Rect& frame) {
    const base::Size before = bounds().size;
    View::setFrame(frame);
    // Compared here as well, so that the correction does not depend on View::setFrame going
    // through setBounds.
    if (bounds().size != before) sizeChanged_ = true;
    // A move alone can change how far the view reaches into the safe area.
    checkAdjustedInset();
}

void ScrollView::keepOffsetWithinTheContent() {
    // Drags, motions and pinches may hold the offset beyond an edge on purpose, and clamping would
    // cut them short. Otherwise, when a view over 2000 points of content grows from 800 to 1000,
    // an offset of 1200 comes back to 1000.
    if (isDragging() || motion_ || zooming_ || zoomable()) return;
    // Pages side by side are placed along the width by their owners at each size.
    const base::Point offset = contentOffset(), clamped = clampedOffset(offset);
    const base::Point kept{pagingEnabled_ ? offset.x : clamped.x, clamped.y};
    if (kept != offset) setContentOffset(kept);
}

void ScrollView::scrollRectToVisible(const base::Rect& rect, bool animated) {
    base::Rect visible = bounds();
    base::Point offset = visible.origin;
    // Moves as little as possible. With 0 to 800 visible, a rect from 900 to 1000 needs an offset
    // of 200. For a rect larger than the view, std::min picks its near edge, so its beginning
    // shows and not its end.
    if (rect.minX() < visible.minX())
        offset.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        offset.x = std::min(rect.minX(), rect.maxX() - visible.width());
    if (rect.minY() < visible.minY())
        offset.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        offset.y = std::min(rect.minY(), rect.maxY() - visible.height());
    setContentOffset(clampedOffset(offset), animated);
}

bool ScrollView::scrollToTop() {
    if (!scrollsToTop_) return false;
    if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return false;
    // The horizontal offset is kept. The top is the minimum offset, which is negative when there
    // is a top inset; a view already there returns false.
    base::Point target{contentOffset().x, minimumContentOffset().y};
    if (target == contentOffset()) return false;
    setContentOffset(target, true);
    if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
    return true;
}

// Turns off the drag only: pinching and offsets set in code still work, and scrollByWheel checks
// the flag itself.
void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
    // The rate must stay below 1, because the slow-down divides by 1 - rate and by the logarithm
    // of the rate, both zero at 1.
    decelerationRate_ = std::clamp(rate, 0.5, 0.9999);
}

// ---- Indicators ----

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    showsVertical_ = shows;
    updateIndicators();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    showsHorizontal_ = shows;
    updateIndicators();
}

void ScrollView::setIndicatorStyle(ScrollViewIndicatorStyle style) {
    indicatorStyle_ = style;
    Color color = style == ScrollViewIndicatorStyle::Black   ? Color::black().withAlpha(0.5)
                  : style == ScrollViewIndicatorStyle::White ? Color::white(1, 0.6)
                                                             : Color::white(0.5, 0.8);
    verticalIndicator_->setBackgroundColor(color);
    horizontalIndicator_->setBackgroundColor(color);
}

void ScrollView::setScrollIndicatorInsets(const base::EdgeInsets& insets) {
    indicatorInsets_ = insets;
    updateIndicators();
}

void ScrollView::updateIndicators() {
    base::Rect b = bounds();
    base::EdgeInsets inset = adjustedContentInset();
    // One axis: the knob's length is the visible share of the content; it shrinks beyond the edges.
    // Positions and lengths are along the axis; frameFor makes the knob's frame from them.
    auto place = [&](View& indicator, bool shows, double viewStart, double viewLength, double content,
                     double insetStart, double insetEnd, double indicatorStart, double indicatorEnd,
                     auto frameFor) {
        // With 800 points of view over 2000 of content and no insets, the track is 794 and the
        // knob 794 * 800 / 2000 = 317.6 long. At offset 600 the position is 0.5, so the knob
        // starts at 600 + 3 + 0.5 * (794 - 317.6) = 841.2. The offset is part of the start because
        // the knobs are subviews and would otherwise scroll away with the content.
        double track =
            viewLength - insetStart - insetEnd - indicatorStart - indicatorEnd - 2 * kIndicatorMargin;
        double total = content + insetStart + insetEnd;
        bool show = shows && total > viewLength && track > 0;
        indicator.setHidden(!show);
        if (!show) return;
        // Positive here, since the knob is hidden unless the total exceeds the view's length; the
        // division below relies on it.
        double range = total - viewLength;
        double position = (viewStart + insetStart) / range;
        double length = std::max(kIndicatorMinimumLength, track * viewLength / total);
        // Turns the position back into points past the edge: 30 points above the top shorten the
        // knob by 30.
        double over = position < 0 ? -position * range : (position > 1 ? (position - 1) * range : 0);
        length = std::max(kIndicatorThickness * 2, length - over);
        double start = viewStart + insetStart + indicatorStart + kIndicatorMargin +
                       std::clamp(position, 0.0, 1.0) * (track - length);
        indicator.setFrame(frameFor(start, length));
    };
    place(*verticalIndicator_, showsVertical_, b.minY(), b.height(), contentSize_.height, inset.top,
          inset.bottom, indicatorInsets_.top, indicatorInsets_.bottom, [&](double y, double length) {
              return base::Rect(b.maxX() - kIndicatorMargin - kIndicatorThickness - indicatorInsets_.right, y,
                                kIndicatorThickness, length);
          });
    place(*horizontalIndicator_, showsHorizontal_, b.minX(), b.width(), contentSize_.width, inset.left,
          inset.right, indicatorInsets_.left, indicatorInsets_.right, [&](double x, double length) {
              return base::Rect(x,
                                b.maxY() - kIndicatorMargin - kIndicatorThickness - indicatorInsets_.bottom,
                                length, kIndicatorThickness);
          });
}

void ScrollView::showIndicators() {
    // A pending or running fade would otherwise take the indicators away during the new scroll.
    hideIndicators_.cancel();
    verticalIndicator_->removeAllAnimations();
    horizontalIndicator_->removeAllAnimations();
    verticalIndicator_->setAlpha(1);
    horizontalIndicator_->setAlpha(1);
}

void ScrollView::hideIndicatorsSoon() {
    // Each call starts the delay afresh, so the fade follows the last movement.
    hideIndicators_.cancel();
    // The delayed block must not keep the view alive. The pointer is to the base class, hence the
    // cast when it is locked.
    std::weak_ptr<View> weak = weak_from_this();
    hideIndicators_ = base::Queue::main().after(kIndicatorFadeDelay, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        View::animate(0.25, [&] {
            self->verticalIndicator_->setAlpha(0);
            self->horizontalIndicator_->setAlpha(0);
        });
    });
}

void ScrollView::flashScrollIndicators() {
    updateIndicators();
    showIndicators();
    hideIndicatorsSoon();
}

void ScrollView::keepIndicatorsOnTop() {
    if (verticalIndicator_->superview().get() != this) return;
    const auto& children = subviews();
    size_t n = children.size();
    // Layout runs often, so nothing is reordered when the two are already last. The size test
    // comes first because n - 2 would wrap around for fewer children.
    if (n >= 2 && children[n - 2] == verticalIndicator_ && children[n - 1] == horizontalIndicator_) return;
    bringSubviewToFront(verticalIndicator_);
    bringSubviewToFront(horizontalIndicator_);
}

void ScrollView::layoutSubviews() {
    // The offset is corrected before the indicators are placed from it. Layouts without a size
    // change leave the offset as it is.
    if (takeSizeChange()) keepOffsetWithinTheContent();
    updateIndicators();
    keepIndicatorsOnTop();
}

// ---- Dragging ----

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer == pan_.get()) {
        // A drag across the only axis this view scrolls along is left to the views around it.
        base::Point t = pan_->translationInView(this);
        // An exact diagonal counts as vertical.
        bool horizontalDrag = std::fabs(t.x) > std::fabs(t.y);
        bool h = scrollsHorizontally(), v = scrollsVertically();
        if (!h && !v) return false;
        if (horizontalDrag && !h) return false;
        if (!horizontalDrag && !v) return false;
        return true;
    }
    // Without something to zoom the pinch does not begin, which leaves the touches to other
    // recognisers.
    if (&recognizer == pinch_.get()) return zoomable();
    return View::gestureRecognizerShouldBegin(recognizer);
}

base::Point ScrollView::rubberBanded(base::Point offset) const {
    base::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    base::Point result = offset;
    // An axis that may not bounce, or does not scroll at all, stops at its edge instead of
    // stretching.
    auto band = [&](double value, double low, double high, double dimension, bool allowed) {
        if (value < low) return allowed ? low + rubberBand(value - low, dimension) : low;
        if (value > high) return allowed ? high + rubberBand(value - high, dimension) : high;
        return value;
    };
    result.x = band(offset.x, lo.x, hi.x, bounds().width(), bounces_ && scrollsHorizontally());
    result.y = band(offset.y, lo.y, hi.y, bounds().height(), bounces_ && scrollsVertically());
    return result;
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    // Delegate calls below may drop the last outside reference to the view; this one keeps it
    // alive until the method returns.
    auto keep = shared_from_this();
    auto d = delegate();
    switch (pan.state()) {
        case GestureRecognizerState::Began: {
            stopScrolling();  // a touch that catches a deceleration stops it where it is
            tracking_ = true;
            dragging_ = true;
            lockedAxis_ = 0;
            base::Point t = pan.translationInView(this);
            // 1 keeps the drag horizontal, 2 vertical, and 0 leaves both axes free. The choice
            // holds for the whole drag.
            if (directionalLock_) lockedAxis_ = std::fabs(t.x) > std::fabs(t.y) ? 1 : 2;
            // Starting from zero and falling through applies the distance covered before
            // recognition in the first step.
            lastTranslation_ = {0, 0};
            // pageOffset counts pages from here, so a release can turn one page at most.
            dragStartOffset_ = contentOffset();
            showIndicators();
            if (d) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        }
        case GestureRecognizerState::Changed: {
            // The pinch sets the offset now. The translation is still recorded, so the content
            // does not jump by the missed distance when the pinch ends and the drag goes on.
            if (zooming_) {
                lastTranslation_ = pan.translationInView(this);
                return;
            }
            base::Point t = pan.translationInView(this);
            double dx = t.x - lastTranslation_.x, dy = t.y - lastTranslation_.y;
            lastTranslation_ = t;
            if (!scrollsHorizontally() || lockedAxis_ == 2) dx = 0;
            if (!scrollsVertically() || lockedAxis_ == 1) dy = 0;
            // Track the unbanded position so that the finger's way back is symmetrical.
            base::Point lo = minimumContentOffset(), hi = maximumContentOffset();
            base::Point offset = contentOffset();
            auto unband = [](double shown, double low, double high, double dimension) {
                // Inverse of rubberBand for the part beyond the edge.
                auto inverse = [dimension](double s) {
                    double sign = s < 0 ? -1 : 1;
                    // The cap keeps the divisor below from reaching zero. Going back, 51.5 points
                    // shown in a view of 800 give about 100 points of finger travel.
                    double x = std::min(std::fabs(s), dimension * 0.999);
                    return sign * (dimension / (1 - x / dimension) - dimension) / 0.55;
                };
                if (shown < low) return low + inverse(shown - low);
                if (shown > high) return high + inverse(shown - high);
                return shown;
            };
            base::Point raw{bounces_ ? unband(offset.x, lo.x, hi.x, bounds().width()) : offset.x,
                            bounces_ ? unband(offset.y, lo.y, hi.y, bounds().height()) : offset.y};
            // The offset falls as the finger moves right or down, which takes the content along
            // with it.
            raw.x -= dx;
            raw.y -= dy;
            setContentOffset(rubberBanded(raw));
            return;
        }
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            tracking_ = false;
            // A gesture that ends without having begun a drag has nothing to settle.
            if (!dragging_) return;
            base::Point v = pan.velocityInView(this);
            base::Point velocity{-v.x, -v.y};  // the content moves against the finger
            if (!scrollsHorizontally() || lockedAxis_ == 2 || zooming_) velocity.x = 0;
            if (!scrollsVertically() || lockedAxis_ == 1 || zooming_) velocity.y = 0;
            // A cancelled drag throws nothing, but still goes on to settle on a page or return
            // from beyond an edge.
            if (pan.state() == GestureRecognizerState::Cancelled) velocity = {0, 0};
            // The target passes through three hands: the natural resting place, then
            // targetContentOffsetForRelease, then the delegate. It is clamped after each of the
            // last two, so neither can send the content out of range. Both get the velocity in
            // points per millisecond, 1500 a second being 1.5.
            base::Point target = restingOffsetForRelease(velocity);
            target =
                clampedOffset(targetContentOffsetForRelease(target, {velocity.x / 1000, velocity.y / 1000}));
            if (d) {
                d->scrollViewWillEndDragging(*this, {velocity.x / 1000, velocity.y / 1000}, target);
                target = clampedOffset(target);
            }
            dragging_ = false;
            bool willDecelerate =
                std::hypot(target.x - contentOffset().x, target.y - contentOffset().y) > kRestDistance;
            if (d) d->scrollViewDidEndDragging(*this, willDecelerate);
            if (!willDecelerate) {
                // Too close to animate, so the last fraction of a point is set directly and no
                // deceleration is reported.
                setContentOffset(target);
                hideIndicatorsSoon();
                return;
            }
            if (d) d->scrollViewWillBeginDecelerating(*this);
            Motion motion{Motion::Kind::Deceleration, contentOffset(), target};
            base::Point here = contentOffset();
            bool outside = clampedOffset(here) != here;
            // Pages and the return from an edge use short fixed time constants. A free throw
            // derives its own from the rate, the share of speed kept per millisecond: 0.998 gives
            // -0.001 / ln(0.998), about 0.5 seconds.
            if (pagingEnabled_)
                motion.timeConstant = kPagingTimeConstant;
            else if (outside && clampedOffset(here) == target)
                motion.timeConstant = kBounceTimeConstant;
            else
                motion.timeConstant = -0.001 / std::log(decelerationRate_);
            double distance = std::hypot(target.x - here.x, target.y - here.y);
            // An exponential approach is within kRestDistance of its end after timeConstant *
            // ln(distance / kRestDistance). With 0.5 seconds, 500 points take about 3.8 seconds,
            // while 1000 would take 4.1 and are cut to 4.
            motion.duration = std::clamp(motion.timeConstant * std::log(distance / kRestDistance), 0.05,
                                         kMaximumDecelerationTime);
            startMotion(motion);
            return;
        }
        default:
            return;
    }
}

base::Point ScrollView::restingOffsetForRelease(base::Point velocity) {
    base::Point here = contentOffset();
    if (pagingEnabled_) return pageOffset(here, velocity);
    // Where the exponential slow-down would stop: v * r / (1 - r) per millisecond.
    double factor = decelerationRate_ / (1 - decelerationRate_) / 1000;
    // At a rate of 0.998 the factor is 0.499, so 1000 points per second carry the content 499
    // points further, unless an edge comes first.
    base::Point projected{here.x + velocity.x * factor, here.y + velocity.y * factor};
    return clampedOffset(projected);
}

base::Point ScrollView::pageOffset(base::Point offset, base::Point velocity) const {
    base::Size page = bounds().size;
    base::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // With pages of 400 and a drag begun at 400, a slow release at 700 rounds 1.75 up to page 2
    // and rests at 800. A release at -500 points per second goes to page 0 instead, wherever the
    // finger let go.
    auto axis = [](double value, double start, double v, double size, double low, double high) {
        if (size <= 0) return std::clamp(value, low, high);
        double startPage = std::round(start / size);
        double nearest = std::round(value / size);
        if (v > kPagingVelocity)
            nearest = startPage + 1;
        else if (v < -kPagingVelocity)
            nearest = startPage - 1;
        nearest = std::clamp(nearest, startPage - 1, startPage + 1);
        // Rounds up so that a partial last page can be reached: a maximum of 1000 gives page 3,
        // and 1200 is then clamped to 1000. The half point stops a maximum of 800.3 from counting
        // as another page.
        double lastPage = std::max(0.0, std::ceil((high - 0.5) / size));
        // A leading inset makes low negative and allows page -1, which the final clamp turns into
        // the inset's edge.
        nearest = std::clamp(nearest, std::min(0.0, std::floor(low / size)), lastPage);
        return std::clamp(nearest * size, low, high);
    };
    return {scrollsHorizontally() ? axis(offset.x, dragStartOffset_.x, velocity.x, page.width, lo.x, hi.x)
                                  : std::clamp(offset.x, lo.x, hi.x),
            scrollsVertically() ? axis(offset.y, dragStartOffset_.y, velocity.y, page.height, lo.y, hi.y)
                                : std::clamp(offset.y, lo.y, hi.y)};
}

// ---- Motion on the clock ----

void ScrollView::startMotion(Motion motion) {
    // Taken from the same clock that stepMotion reads, since progress is the difference between
    // the two.
    motion.start = base::Clock::current().now();
    motion_ = motion;
    showIndicators();
    if (!displayLink_) {
        // The view owns the link, so a strong pointer in its callback would keep both alive. The
        // link is made once and then paused and resumed.
        std::weak_ptr<View> weak = weak_from_this();
        displayLink_ = std::make_unique<base::DisplayLink>([weak](double) {
            if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->stepMotion();
        });
    } else {
        displayLink_->setPaused(false);
    }
}

void ScrollView::stepMotion() {
    if (!motion_) {
        if (displayLink_) displayLink_->setPaused(true);
        return;
    }
    auto keep = shared_from_this();
    // Copied because the delegate calls made while moving may stop or replace the motion.
    Motion m = *motion_;
    double t = base::Clock::current().now() - m.start;
    bool done = t >= m.duration;
    // The exponential curve is divided by its value at the end, so it arrives at exactly 1 instead
    // of just short of it. With a time constant of 0.5 and a duration of 2, progress after 0.5
    // seconds is 0.632 / 0.982, about 0.64. Motions without a time constant ease in and out.
    double progress;
    if (done)
        progress = 1;
    else if (m.timeConstant > 0)
        progress = (1 - std::exp(-t / m.timeConstant)) / (1 - std::exp(-m.duration / m.timeConstant));
    else
        progress = easeInOut(m.duration > 0 ? t / m.duration : 1);
    base::Point offset{m.from.x + (m.to.x - m.from.x) * progress, m.from.y + (m.to.y - m.from.y) * progress};
    if (m.zooms) {
        // Scales are interpolated by ratio, so the zoom looks even: halfway from 1 to 4 is 2, not
        // 2.5.
        double scale = m.fromScale * std::pow(m.toScale / m.fromScale, progress);
        applyZoom(scale, offset);
    } else {
        setContentOffset(offset);
    }
    if (done) finishMotion(m.zooms);
}

void ScrollView::finishMotion(bool zoomed) {
    if (!motion_) return;
    Motion m = *motion_;
    // Cleared before the delegate hears of the end, so that it can start another motion from its
    // callback.
    motion_.reset();
    if (displayLink_) displayLink_->setPaused(true);
    hideIndicatorsSoon();
    auto d = delegate();
    if (zoomed) {
        if (d) d->scrollViewDidEndZooming(*this, d->viewForZoomingInScrollView(*this).get(), zoomScale_);
        return;
    }
    if (!d) return;
    if (m.kind == Motion::Kind::Deceleration)
        d->scrollViewDidEndDecelerating(*this);
    else if (m.kind == Motion::Kind::Animation)
        d->scrollViewDidEndScrollingAnimation(*this);
}

// Leaves the content where it is and sends no end report. The indicators stay as they are, so
// fading them is up to the caller.
void ScrollView::stopScrolling() {
    if (!motion_) return;
    motion_.reset();
    if (displayLink_) displayLink_->setPaused(true);
}

// ---- Zoom ----

bool ScrollView::zoomable() const {
    auto d = delegate();
    // Equal limits leave no room to zoom, so such a view counts as a plain scrolling one.
    if (!d || maximumZoomScale_ <= minimumZoomScale_) return false;
    return d->viewForZoomingInScrollView(const_cast<ScrollView&>(*this)) != nullptr;
}

void ScrollView::setMinimumZoomScale(double scale) {
    // The floor keeps scales positive, as they are divided by and raised to powers. The other
    // limit is pulled along so that the range stays ordered for std::clamp; the current zoom does
    // not change.
    minimumZoomScale_ = std::max(1e-4, scale);
    if (maximumZoomScale_ < minimumZoomScale_) maximumZoomScale_ = minimumZoomScale_;
}

void ScrollView::setMaximumZoomScale(double scale) {
    maximumZoomScale_ = std::max(1e-4, scale);
    if (minimumZoomScale_ > maximumZoomScale_) minimumZoomScale_ = maximumZoomScale_;
}

void ScrollView::applyZoom(double scale, base::Point offset) {
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) return;
    zoomScale_ = scale;
    // The bounds are not affected by the transform, so this is the size at scale 1 however far the
    // view is zoomed.
    base::Size size = view->bounds().size;
    view->setTransform(base::AffineTransform::scale(scale, scale));
    // The transform scales about the centre, so the centre moves to keep the top left corner at
    // the content's origin. A view of 300 by 200 at scale 2 gets its centre at (300, 200) in
    // content of 600 by 400.
    view->setCenter({size.width * scale / 2, size.height * scale / 2});
    setContentSize({size.width * scale, size.height * scale});
    // Comes after the content size, which the clamp depends on. During a pinch the offset is not
    // clamped, so the content stays under the fingers even past an edge.
    setContentOffset(zooming_ ? offset : clampedOffset(offset));
    d->scrollViewDidZoom(*this);
}

// zoomPoint is in the zoomed view's coordinates at scale 1, viewPoint is measured from the scroll
// view's corner. To show point 100 at 50 with scale 3, the offset is 250.
base::Point ScrollView::offsetKeeping(base::Point zoomPoint, base::Point viewPoint, double scale) const {
    return {zoomPoint.x * scale - viewPoint.x, zoomPoint.y * scale - viewPoint.y};
}

void ScrollView::setZoomScale(double scale, bool animated) {
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) return;
    scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    // The point at the centre of the view stays there.
    base::Rect b = bounds();
    // Divided by the present scale to get the point at scale 1. In a view 400 wide at offset 200
    // and scale 1 the centre is 400; at scale 2 the offset becomes 800 - 200 = 600.
    base::Point centre{b.midX() / zoomScale_, b.midY() / zoomScale_};
    base::Point offset = offsetKeeping(centre, {b.width() / 2, b.height() / 2}, scale);
    if (!animated) {
        stopScrolling();
        applyZoom(scale, offset);
        d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
        return;
    }
    // Clamp the end offset against the content size at the end scale.
    base::Size size = view->bounds().size;
    base::Size saved = contentSize_;
    // The field is set directly and put back, because setContentSize would ask for layout and move
    // the indicators for a size not shown yet.
    contentSize_ = {size.width * scale, size.height * scale};
    base::Point target = clampedOffset(offset);
    contentSize_ = saved;
    Motion motion{Motion::Kind::Animation, contentOffset(), target};
    motion.zooms = true;
    motion.fromScale = zoomScale_;
    motion.toScale = scale;
    motion.duration = kZoomAnimationDuration;
    d->scrollViewWillBeginZooming(*this, view.get());
    stopScrolling();
    startMotion(motion);
}

void ScrollView::zoomToRect(const base::Rect& rect, bool animated) {
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view || rect.isNull()) return;
    base::Rect b = bounds();
    double scale = zoomScale_;
    // The smaller ratio makes the whole rect fit: 100 by 100 in a view of 400 by 800 gives 4, not
    // 8. A rect without area keeps the present scale and is only centred.
    if (rect.width() > 0 && rect.height() > 0)
        scale = std::min(b.width() / rect.width(), b.height() / rect.height());
    scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    base::Size size = view->bounds().size;
    base::Point offset = offsetKeeping(rect.center(), {b.width() / 2, b.height() / 2}, scale);
    base::Size saved = contentSize_;
    contentSize_ = {size.width * scale, size.height * scale};
    offset = clampedOffset(offset);
    contentSize_ = saved;
    stopScrolling();
    if (!animated) {
        applyZoom(scale, offset);
        d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
        return;
    }
    d->scrollViewWillBeginZooming(*this, view.get());
    Motion motion{Motion::Kind::Animation, contentOffset(), offset};
    motion.zooms = true;
    motion.fromScale = zoomScale_;
    motion.toScale = scale;
    motion.duration = kZoomAnimationDuration;
    startMotion(motion);
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch) {
    auto keep = shared_from_this();
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) return;
    base::Point location = pinch.locationInView(this);
    // Locations in the view include the offset, so it is taken off to get the distance from the
    // visible corner.
    base::Point onScreen{location.x - contentOffset().x, location.y - contentOffset().y};
    switch (pinch.state()) {
        case GestureRecognizerState::Began:
            stopScrolling();
            zooming_ = true;
            pinchStartScale_ = zoomScale_;
            // The content point under the fingers at scale 1; later steps keep this point under
            // them.
            pinchZoomPoint_ = {location.x / zoomScale_, location.y / zoomScale_};
            d->scrollViewWillBeginZooming(*this, view.get());
            [[fallthrough]];
        case GestureRecognizerState::Changed: {
            // Calculated from the scale at the start of the pinch, so the steps do not build on
            // each other's results.
            double scale = pinchStartScale_ * pinch.scale();
            // With a maximum of 4, fingers asking for 8 get 4 * 2^0.35, about 5.1.
            if (bouncesZoom_) {
                // Beyond the range the scale follows the fingers less and less.
                if (scale > maximumZoomScale_)
                    scale = maximumZoomScale_ * std::pow(scale / maximumZoomScale_, 0.35);
                else if (scale < minimumZoomScale_)
                    scale = minimumZoomScale_ * std::pow(scale / minimumZoomScale_, 0.35);
            } else {
                scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
            }
            // The finger position is read anew each time, so moving both fingers also drags the
            // content.
            applyZoom(scale, offsetKeeping(pinchZoomPoint_, onScreen, scale));
            return;
        }
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            // Cleared before the closing motion, so that applyZoom clamps the offset again.
            zooming_ = false;
            double target = std::clamp(zoomScale_, minimumZoomScale_, maximumZoomScale_);
            base::Point offset = offsetKeeping(pinchZoomPoint_, onScreen, target);
            base::Size size = view->bounds().size;
            base::Size saved = contentSize_;
            contentSize_ = {size.width * target, size.height * target};
            offset = clampedOffset(offset);
            contentSize_ = saved;
            // Scale and offset are both within range already, so the end is reported here;
            // otherwise finishMotion reports it after the bounce.
            if (target == zoomScale_ && offset == contentOffset()) {
                d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
                hideIndicatorsSoon();
                return;
            }
            Motion motion{Motion::Kind::Bounce, contentOffset(), offset};
            motion.zooms = true;
            motion.fromScale = zoomScale_;
            motion.toScale = target;
            motion.duration = kZoomAnimationDuration;
            startMotion(motion);
            return;
        }
        default:
            return;
    }
}

// ---- Wheel ----

bool ScrollView::scrollByWheel(double notches, bool horizontal) {
    bool h = scrollsHorizontally(), v = scrollsVertically();
    // A vertical wheel scrolls a view that only scrolls sideways.
    if (!horizontal && !v && h) horizontal = true;
    // False means that this view does not scroll along the wheel's axis. When it does but is
    // disabled or being dragged or pinched, it returns true without moving.
    if (horizontal ? !h : !v) return false;
    if (!scrollEnabled_ || dragging_ || zooming_) return true;
    // Quick notches add up because each starts from where the running animation is going. With
    // pages of 400, a second notch during the animation from 0 to 400 goes on to 800.
    base::Point offset = motion_ && motion_->kind == Motion::Kind::Animation && !motion_->zooms
                             ? motion_->to
                             : contentOffset();
    if (pagingEnabled_) {
        // One page per notch, whatever the wheel's resolution.
        double page = horizontal ? bounds().width() : bounds().height();
        double& value = horizontal ? offset.x : offset.y;
        // Only the direction counts here; a positive notch goes back, as it does in the unpaged
        // case below.
        double steps = notches > 0 ? -1 : 1;
        value = (std::round(value / page) + steps) * page;
        setContentOffset(clampedOffset(offset), true);
        return true;
    }
    stopScrolling();
    double delta = -notches * kWheelPointsPerNotch;
    if (horizontal)
        offset.x += delta;
    else
        offset.y += delta;
    // Clamped, so unlike a drag the wheel stops at the edge without stretching past it.
    setContentOffset(clampedOffset(offset));
    flashScrollIndicators();
    return true;
}

}  // namespace ui
