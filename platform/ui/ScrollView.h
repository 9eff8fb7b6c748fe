// ui::ScrollView: shows a content area larger than itself through its bounds origin (the content
// offset). Dragging scrolls with rubber-banding at the edges, a released drag decelerates (or goes to
// the nearest page when paging) on base::Clock, a pinch zooms the delegate's view between the minimum
// and maximum scale, and the mouse wheel scrolls. The delegate hears of it in the phone's order.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/base/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

// Every call is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // `velocity` in points per millisecond; the delegate may change where the scroll comes to rest.
    virtual void scrollViewWillEndDragging(ScrollView&, base::Point /*velocity*/,
                                           base::Point& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    // After setContentOffset(animated) or scrollRectToVisible(animated) ends.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The view that zooms; none turns zooming off.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    virtual void scrollViewDidChangeAdjustedContentInset(ScrollView&) {}
};

enum class ScrollViewContentInsetAdjustmentBehavior {
    Automatic,       // top and bottom always; left and right when the content scrolls sideways
    ScrollableAxes,  // the axes along which the content scrolls
    Never,
    Always
};

enum class ScrollViewIndicatorStyle { Default, Black, White };

// Deceleration per millisecond.
struct ScrollViewDecelerationRate {
    static constexpr double Normal = 0.998;
    static constexpr double Fast = 0.99;
};

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const base::Rect& frame);
    ~ScrollView() override;

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate);

    // ---- Content ----
    base::Size contentSize() const { return contentSize_; }
    void setContentSize(base::Size size);
    base::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(base::Point offset);
    // Animated: eases to the offset over 0.3 s, then scrollViewDidEndScrollingAnimation.
    void setContentOffset(base::Point offset, bool animated);
    base::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const base::EdgeInsets& insets);
    ScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
    void setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior behavior);
    // The content inset plus the safe area on the axes the adjustment behaviour names.
    base::EdgeInsets adjustedContentInset() const;
    // The range the offset rests in: from -inset to content + inset - bounds (never below the start).
    base::Point minimumContentOffset() const;
    base::Point maximumContentOffset() const;
    // Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(const base::Rect& rect, bool animated);
    // Scrolls to the top (the status-bar tap), asking the delegate first; true when it scrolled.
    bool scrollToTop();

    // ---- Behaviour ----
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool enabled) { directionalLock_ = enabled; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }

    // ---- Scroll indicators ----
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle style);
    base::EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const base::EdgeInsets& insets);
    // Shows the indicators briefly.
    void flashScrollIndicators();
    // The indicator views (shown while scrolling); frames are in content coordinates.
    std::shared_ptr<View> verticalScrollIndicator() const { return verticalIndicator_; }
    std::shared_ptr<View> horizontalScrollIndicator() const { return horizontalIndicator_; }

    // ---- State ----
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return motion_ && motion_->kind == Motion::Kind::Deceleration; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return motion_ && motion_->zooms && !zooming_; }
    PanGestureRecognizer& panGestureRecognizer() { return *pan_; }
    // Present while zooming is possible (a delegate view and a scale range).
    PinchGestureRecognizer* pinchGestureRecognizer() { return zoomable() ? pinch_.get() : nullptr; }

    // ---- Zoom ----
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale);
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool bounces) { bouncesZoom_ = bounces; }
    // Zooms so that `rect` (in the zooming view's coordinates) fills the view as far as the scale
    // range allows, centred.
    void zoomToRect(const base::Rect& rect, bool animated);
    // True when the delegate gives a view for zooming and the scale range is not a single value.
    bool zoomable() const;

    // ---- Desktop input ----
    // Scrolls by wheel notches (positive: towards the start). Pages with paging on. Returns false
    // when the content does not scroll along that axis (the wheel then goes to an outer view).
    bool scrollByWheel(double notches, bool horizontal);
    static constexpr double kWheelPointsPerNotch = 48;

    void setBounds(const base::Rect& bounds) override;
    void setFrame(const base::Rect& frame) override;
    void layoutSubviews() override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void didMoveToWindow() override;

protected:
    // Called when the offset changed, before the delegate hears of it (tables and collections tile
    // here through setNeedsLayout).
    virtual void contentOffsetDidChange() {}
    // Stops a running deceleration or animated scroll where it is (no end callbacks).
    void stopScrolling();
    // Whether the content scrolls along an axis (content larger than the view, or always bounce).
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    base::Point clampedOffset(base::Point offset) const;
    // Where a released drag comes to rest, given where it would (velocity in points per millisecond);
    // asked before the delegate.
    virtual base::Point targetContentOffsetForRelease(base::Point proposed, base::Point /*velocity*/) {
        return proposed;
    }
    // Brings the indicators above the content (subclasses call this after adding subviews).
    void keepIndicatorsOnTop();
    // Whether the view's size changed since this was last asked (the layout after a resize asks).
    bool takeSizeChange() { return std::exchange(sizeChanged_, false); }
    // After a size change: an offset the new size leaves past the content's end (a list scrolled to its
    // end, then made taller; a row scrolled to its end, then widened) is brought back to it, unless the
    // user moves or zooms the content.
    void keepOffsetWithinTheContent();

private:
    struct Motion {
        enum class Kind { Deceleration, Animation, Bounce } kind;
        base::Point from, to;
        double fromScale = 1, toScale = 1;
        bool zooms = false;
        double start = 0, duration = 0;
        double timeConstant = 0;  // exponential approach (deceleration); 0 eases in and out
    };
    void setUp();
    void handlePan(PanGestureRecognizer& pan);
    void handlePinch(PinchGestureRecognizer& pinch);
    void startMotion(Motion motion);
    void stepMotion();
    void finishMotion(bool zoomed);
    base::Point restingOffsetForRelease(base::Point velocityPerSecond);
    base::Point pageOffset(base::Point offset, base::Point velocityPerSecond) const;
    base::Point rubberBanded(base::Point offset) const;
    void applyZoom(double scale, base::Point offset);
    base::Point offsetKeeping(base::Point zoomPoint, base::Point viewPoint, double scale) const;
    void updateIndicators();
    void showIndicators();
    void hideIndicatorsSoon();
    void checkAdjustedInset();

    std::weak_ptr<ScrollViewDelegate> delegate_;
    base::Size contentSize_;
    base::EdgeInsets contentInset_;
    base::EdgeInsets lastAdjustedInset_;
    ScrollViewContentInsetAdjustmentBehavior adjustment_ =
        ScrollViewContentInsetAdjustmentBehavior::Automatic;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool directionalLock_ = false;
    double decelerationRate_ = ScrollViewDecelerationRate::Normal;
    bool scrollsToTop_ = true;
    bool delaysContentTouches_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    base::EdgeInsets indicatorInsets_;

    bool tracking_ = false;
    bool dragging_ = false;
    bool zooming_ = false;
    int lockedAxis_ = 0;  // 1 horizontal, 2 vertical while directional lock holds
    base::Point dragStartOffset_;
    base::Point lastTranslation_;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    double zoomScale_ = 1;
    bool bouncesZoom_ = true;
    double pinchStartScale_ = 1;
    base::Point pinchZoomPoint_;  // the zooming view's point under the fingers

    std::optional<Motion> motion_;
    bool sizeChanged_ = false;
    std::unique_ptr<base::DisplayLink> displayLink_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<GestureRecognizerDelegate> recognizerDelegate_;
    std::shared_ptr<View> verticalIndicator_, horizontalIndicator_;
    base::AfterHandle hideIndicators_;
    bool notifying_ = false;
};

}  // namespace ui
