// ui::View: a rectangle in a tree of views that draws itself, lays out its subviews, takes touches
// and gesture recognisers, and animates its geometry, alpha and colour on base::Clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TraitCollection.h"

namespace ui {

class GestureRecognizer;
class ViewController;
class Window;
class View;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// The rectangle an image of `imageSize` occupies in `bounds` for a content mode.
base::Rect contentRect(ContentMode mode, base::Size imageSize, const base::Rect& bounds);

namespace Autoresizing {
enum : unsigned {
    None = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
    FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
    All = FlexibleSize | FlexibleMargins
};
}

// The view's layer style: corners, border, shadow. Changes redraw the view.
class Layer {
public:
    explicit Layer(View& view) : view_(view) {}
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Which corners cornerRadius rounds (1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right).
    unsigned maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(unsigned corners);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    base::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(base::Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    const std::optional<BezierPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<BezierPath> path);
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize) { shouldRasterize_ = rasterize; }
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double scale) { rasterizationScale_ = scale; }
    // Cross-fades the view's next content change over `duration` (a fade transition on the layer).
    void addFadeTransition(double duration, AnimationCurve curve = AnimationCurve::EaseInOut);
    void removeAllAnimations();

private:
    View& view_;
    double cornerRadius_ = 0;
    unsigned maskedCorners_ = 15;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    base::Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<BezierPath> shadowPath_;
    std::string name_;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
};

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const base::Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry (model values; animations change what is drawn, not these).
    base::Rect frame() const;
    virtual void setFrame(const base::Rect& frame);
    base::Rect bounds() const { return bounds_; }
    virtual void setBounds(const base::Rect& bounds);
    base::Point center() const { return center_; }
    void setCenter(base::Point center);
    base::AffineTransform transform() const { return transform_; }
    void setTransform(const base::AffineTransform& transform);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The first view in this tree (depth first, this view included) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Presentation values: what is on screen right now, animations included.
    base::Point presentationCenter() const;
    base::Rect presentationBounds() const;
    base::AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    std::optional<Color> presentationBackgroundColor() const;
    base::Rect presentationFrame() const;

    // Tint: inherited from the superview when not set; the window's default at the root.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    virtual void tintColorDidChange() {}

    // Hierarchy. Subviews are owned; the superview is a weak back link.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(size_t first, size_t second);
    bool isDescendantOf(const View* view) const;
    // The window this view is in (the root of its tree when that is a window).
    Window* window() const;
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Layout.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual base::Size sizeThatFits(base::Size size) const;
    void sizeToFit();
    virtual base::Size intrinsicContentSize() const { return {-1, -1}; }
    // The part of the view not covered by bars and the screen's edges (window coordinates overlap). A
    // part beyond the window's edge is out of view, not covered: an edge's inset is at most the
    // window's, so a screen slid aside (the drawer open, a push under way, a page coming in) lays out
    // as it will show once back in place.
    base::EdgeInsets safeAreaInsets() const;
    TraitCollection traitCollection() const;

    // Drawing. draw() paints the view's own content in its bounds coordinates. The window keeps what
    // a view drew (its layer) and draws it again only after setNeedsDisplay (or a change of what
    // the view's layer shows: background, corners, border, shadow, size, scale).
    virtual void draw(GraphicsContext& context, const base::Rect& rect);
    void setNeedsDisplay();
    // True for a view that draws itself and its subviews with what lies behind it (a blur), which
    // the window then paints on every frame instead of keeping its layer.
    virtual bool drawsWithBackdrop() const { return false; }
    // Draws this view and its subviews as they are on screen now (presentation values), in this
    // view's bounds coordinates.
    void renderContent(GraphicsContext& context);
    // Draws this view in its superview's coordinates (position, transform, alpha applied).
    void renderInSuperview(GraphicsContext& context);
    // The view as it looks now (without its own position and transform), at the screen's scale.
    Image snapshotImage(double scale = 0);
    // A view that shows a snapshot of this one, with this view's frame.
    std::shared_ptr<View> snapshotView();

    // Geometry conversion. A null view means window (root) coordinates.
    base::Point convertPointToView(base::Point point, const View* view) const;
    base::Point convertPointFromView(base::Point point, const View* view) const;
    base::Rect convertRectToView(const base::Rect& rect, const View* view) const;
    base::Rect convertRectFromView(const base::Rect& rect, const View* view) const;
    // A point of the window in this view's coordinates as the view is shown now (its own and its
    // superviews' values on screen, also while they slide or grow into place): where hit testing finds it.
    base::Point convertPointFromWindowAsShown(base::Point point) const;

    // Hit testing: a point lands on a subview where the subview is shown now. Hidden views, views with
    // interaction off and views with alpha below 0.01 are skipped.
    virtual std::shared_ptr<View> hitTest(base::Point point, const Event* event);
    virtual bool pointInside(base::Point point, const Event* event) const;

    // Touches, delivered after hit testing; by default they go on to the superview.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // First responder (keyboard input).
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
    // Text input while first responder; true when handled.
    virtual bool insertText(const std::string& /*text*/) { return false; }
    virtual bool deleteBackward() { return false; }

    // Gesture recognisers.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recogniser on this view or an ancestor begins on touches in this view.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

    // The controller whose root view this is (a weak link set by the controller).
    std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }
    void setViewController(const std::shared_ptr<ViewController>& controller) {
        viewController_ = controller;
    }

    // Animations.
    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = nullptr);
    static void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                                  AnimationOptions options, const std::function<void()>& changes,
                                  std::function<void(bool finished)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& changes);
    // Runs `changes` and shows them with a transition (cross-dissolve, flips, curls).
    static void transitionWithView(const std::shared_ptr<View>& view, double duration,
                                   AnimationOptions options, const std::function<void()>& changes,
                                   std::function<void(bool finished)> completion = nullptr);
    // Replaces `from` by `to` in from's superview with a transition (or, with
    // showHideTransitionViews, hides `from` and shows `to`).
    static void transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                                   double duration, AnimationOptions options,
                                   std::function<void(bool finished)> completion = nullptr);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    bool hasAnimations() const { return !animations_.empty() || transition_.has_value(); }
    // Stops this view's animations where they are (at their model values); their completions run
    // with finished = false. Subviews with recursive.
    void removeAllAnimations(bool recursive = false);

    std::string debugDescription() const;

protected:
    // Draws the background, the border and the layer shadow around draw().
    virtual void drawBackground(GraphicsContext& context, const base::Rect& bounds);
    // Draws the subviews over this view's content (a vibrancy view composites them).
    virtual void renderSubviews(GraphicsContext& context);
    // Whether renderSubviews paints the subviews over what is below as they are (false for a view
    // that blends them in).
    virtual bool paintsSubviewsOver() const { return true; }
    void markWindowDirty();

private:
    friend class Layer;
    friend class Animator;
    friend class Window;
    friend class Compositor;
    void willChange(AnimatableProperty property);
    void applyAnimation(PropertyAnimation animation);

public:
    // Used by the animation machinery.
    AnimatableValue modelValueFor(AnimatableProperty property) const;
    void applyAnimationFor(PropertyAnimation animation);

private:
    AnimatableValue modelValue(AnimatableProperty property) const;
    AnimatableValue presentationValue(AnimatableProperty property) const;
    // Removes finished animations and runs their groups; returns true while any remain.
    bool finishDueAnimations(double now);
    void startTransition(AnimationTransition kind, Image before, AnimationTiming timing,
                         std::shared_ptr<AnimationGroup> group);
    void resizeSubviews(base::Size oldSize);
    void notifyMovedToWindow(Window* oldWindow, Window* newWindow);
    void renderSelfAndSubviews(GraphicsContext& context, bool useTransition);
    // Whether rendering this view (as a subview of the painter's current space) paints every pixel
    // the painter can reach with its opaque background: what was painted before cannot show.
    bool paintsOverAllReachable(const QPainter& painter) const;
    base::Point pointToSuperview(base::Point point) const;
    base::Point pointFromSuperview(base::Point point) const;

    base::Point center_;
    base::Rect bounds_;
    base::AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    std::optional<Color> backgroundColor_;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    int tag_ = 0;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizingMask_ = Autoresizing::None;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    std::optional<Color> tintColor_;
    Layer layer_{*this};

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<ViewController> viewController_;

    std::map<AnimatableProperty, PropertyAnimation> animations_;
    std::optional<TransitionAnimation> transition_;

    // The compositor's cache of this view's drawing (textures of its group), and what makes it stale.
    std::shared_ptr<void> backing_;
    bool contentsDirty_ = true;
    bool laidOutSinceDisplay_ = false;
};

}  // namespace ui
