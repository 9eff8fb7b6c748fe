/*
 * Shows a menu controller in a blurred container that slides in from one edge over a content
 * controller. loadView() stacks the content, a tap catcher and the container, and the other steps
 * rely on those views existing. Calls and drags both end in show() or hide(), which move the
 * container with placeMenu(), while shownFraction() reads the position back from its frame.
 * visible_ holds the state being aimed for and changes when a transition starts, not when it ends.
 * Each transition or drag raises generation_, which makes the completions of earlier ones stale.
 */
#include "platform/ui/FrostedSideMenuController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

// How close to the menu's edge, in points, a touch must land to open a hidden menu by dragging.
constexpr double kEdgeRange = 20;
// A pan that ends faster than this (points per second) settles the way it went.
constexpr double kSettleVelocity = 500;

// Hands the recogniser's question to a callable, so the decision can be made in loadView() with
// the controller's own state.
class MenuPanDelegate : public GestureRecognizerDelegate {
public:
    explicit MenuPanDelegate(std::function<bool(const Touch&)> receive) : receive_(std::move(receive)) {}
    bool shouldReceiveTouch(GestureRecognizer&, const Touch& touch) override { return receive_(touch); }

private:
    std::function<bool(const Touch&)> receive_;
};

bool horizontal(SideMenuDirection direction) {
    return direction == SideMenuDirection::Left || direction == SideMenuDirection::Right;
}

}  // namespace

FrostedSideMenuController::FrostedSideMenuController(std::shared_ptr<ViewController> content,
                                                     std::shared_ptr<ViewController> menu)
    : content_(std::move(content)), menu_(std::move(menu)) {}

FrostedSideMenuController::~FrostedSideMenuController() = default;

void FrostedSideMenuController::setLiveBlurBackgroundStyle(BlurEffectStyle style) {
    // Kept as well as applied: before the view is loaded there is no container, and loadView()
    // reads the stored style when it makes one.
    blurStyle_ = style;
    if (menuContainer_) menuContainer_->setEffect(VisualEffect::blur(style));
}

void FrostedSideMenuController::setBlurTintColor(std::optional<Color> color) {
    blurTint_ = color;
    if (menuContainer_) menuContainer_->setTintColorOverride(color);
}

const std::shared_ptr<PanGestureRecognizer>& FrostedSideMenuController::panGestureRecognizer() {
    // Loading the view is what creates the recogniser; without this the reference would be to a
    // null pointer before the first load.
    view();
    return pan_;
}

void FrostedSideMenuController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::black());
    setView(root);
    if (content_) {
        addChildViewController(content_);
        content_->view()->setFrame(root->bounds());
        content_->view()->setAutoresizingMask(Autoresizing::FlexibleSize);
        root->addSubview(content_->view());
        content_->didMoveToParentViewController(this);
    }
    tapCatcher_ = std::make_shared<View>(root->bounds());
    tapCatcher_->setAutoresizingMask(Autoresizing::FlexibleSize);
    tapCatcher_->setHidden(true);
    // The handlers are owned by views that the controller owns, so a strong pointer in them would
    // form a cycle and keep the controller alive. The controller itself must be held by a
    // shared_ptr, or this pointer is empty and the gestures do nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    tapCatcher_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
        auto self = std::static_pointer_cast<FrostedSideMenuController>(weak.lock());
        if (self && tap.state() == GestureRecognizerState::Ended) self->hideMenuViewController();
    }));
    // Added after the content and before the menu container, so that it covers the content but not
    // the menu.
    root->addSubview(tapCatcher_);
    menuContainer_ = std::make_shared<VisualEffectView>(VisualEffect::blur(blurStyle_), menuFrame(false));
    menuContainer_->setTintColorOverride(blurTint_);
    menuContainer_->setHidden(true);
    root->addSubview(menuContainer_);
    if (menu_) {
        addChildViewController(menu_);
        menu_->view()->setFrame(menuContainer_->contentView()->bounds());
        menu_->view()->setAutoresizingMask(Autoresizing::FlexibleSize);
        menuContainer_->contentView()->addSubview(menu_->view());
        menu_->didMoveToParentViewController(this);
    }
    pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<FrostedSideMenuController>(weak.lock()))
            self->handlePan(static_cast<PanGestureRecognizer&>(recognizer));
    });
    auto delegate = std::make_shared<MenuPanDelegate>([this, weak](const Touch& touch) {
        auto self = weak.lock();  // `this` is alive while `self` is
        if (!self) return false;
        // With the menu open a drag may start anywhere. With it closed, only near the edge it
        // comes from: for Right in a view 400 wide, from x = 380 on.
        if (visible_) return true;
        if (!panToOpen_) return false;
        base::Point point = touch.locationInView(view().get());
        base::Rect b = view()->bounds();
        switch (direction_) {
            case SideMenuDirection::Left:
                return point.x - b.minX() <= kEdgeRange;
            case SideMenuDirection::Right:
                return b.maxX() - point.x <= kEdgeRange;
            case SideMenuDirection::Top:
                return point.y - b.minY() <= kEdgeRange;
            case SideMenuDirection::Bottom:
                return b.maxY() - point.y <= kEdgeRange;
        }
        return false;
    });
    pan_->setDelegate(delegate);
    // The recogniser holds its delegate weakly; the controller keeps it with the view.
    root->addGestureRecognizer(pan_);
    panDelegate_ = delegate;
}

void FrostedSideMenuController::viewDidLayoutSubviews() {
    // Puts the menu back at its resting place for the new bounds. A running slide is left alone,
    // since setting the frame here would disturb it.
    if (!menuContainer_->hasAnimations()) placeMenu(visible_ ? 1 : 0);
}

std::vector<std::shared_ptr<ViewController>> FrostedSideMenuController::visibleChildViewControllers() const {
    std::vector<std::shared_ptr<ViewController>> visible;
    if (content_) visible.push_back(content_);
    // The menu counts from the moment its container is unhidden, so it is included during a drag
    // and until a closing slide has finished.
    if (menu_ && menuContainer_ && !menuContainer_->isHidden()) visible.push_back(menu_);
    return visible;
}

// The container's frame at either end of its travel; only the position along the sliding axis
// differs. For Right in 400 x 800 with a limited size of 300 x 0, the shown frame is at x = 100
// and the hidden one at x = 400, both 300 x 800, because a limited height that is not positive
// means full height.
base::Rect FrostedSideMenuController::menuFrame(bool shown) const {
    // view() is not const because it may load the view; the check before it means that no load
    // starts from here.
    base::Rect b = isViewLoaded() ? const_cast<FrostedSideMenuController*>(this)->view()->bounds()
                                  : Screen::main().bounds();
    if (horizontal(direction_)) {
        double width = limitSize_ ? std::min(menuSize_.width, b.width()) : b.width();
        double height =
            limitSize_ && menuSize_.height > 0 ? std::min(menuSize_.height, b.height()) : b.height();
        double x = direction_ == SideMenuDirection::Left ? (shown ? 0 : -width)
                                                         : (shown ? b.width() - width : b.width());
        return {x, 0, width, height};
    }
    double height = limitSize_ && menuSize_.height > 0 ? std::min(menuSize_.height, b.height()) : b.height();
    double width = limitSize_ ? std::min(menuSize_.width, b.width()) : b.width();
    double y = direction_ == SideMenuDirection::Top ? (shown ? 0 : -height)
                                                    : (shown ? b.height() - height : b.height());
    return {0, y, width, height};
}

double FrostedSideMenuController::shownFraction() const {
    base::Rect shown = menuFrame(true), hidden = menuFrame(false), now = menuContainer_->frame();
    // For Right and Bottom both differences are negative and the signs cancel, so one formula
    // serves all directions. For Left with a width of 300, a container at x = -120 has moved 180
    // of 300, which is 0.6. A menu without extent has no travel and counts as shown, which avoids
    // dividing by zero.
    double span = horizontal(direction_) ? shown.minX() - hidden.minX() : shown.minY() - hidden.minY();
    double moved = horizontal(direction_) ? now.minX() - hidden.minX() : now.minY() - hidden.minY();
    return span == 0 ? 1 : std::clamp(moved / span, 0.0, 1.0);
}

// Interpolates between the two frames, 0 being hidden and 1 shown; the inverse of shownFraction().
// The size is the same at every fraction, so the menu slides without being laid out at another
// size.
void FrostedSideMenuController::placeMenu(double fraction) {
    base::Rect shown = menuFrame(true), hidden = menuFrame(false);
    menuContainer_->setFrame(base::Rect(hidden.minX() + (shown.minX() - hidden.minX()) * fraction,
                                        hidden.minY() + (shown.minY() - hidden.minY()) * fraction,
                                        shown.width(), shown.height()));
}

void FrostedSideMenuController::presentMenuViewController() {
    // Loads the view first, since show() uses the container without checking it.
    view();
    if (visible_) return;
    show(true);
}

void FrostedSideMenuController::hideMenuViewController(std::function<void()> completion) {
    view();
    // Also true while a closing slide is still running, so a second call runs its completion at
    // once and does not wait for that slide.
    if (!visible_) {
        if (completion) completion();
        return;
    }
    hide(true, std::move(completion));
}

void FrostedSideMenuController::show(bool animated) {
    const int generation = ++generation_;
    menuContainer_->removeAllAnimations();
    // A hidden container starts from 0 whatever its frame says; otherwise the slide continues from
    // where the menu stands.
    const double from = menuContainer_->isHidden() ? 0 : shownFraction();
    visible_ = true;
    if (willShowMenu) willShowMenu(*this);
    menuContainer_->setHidden(false);
    tapCatcher_->setHidden(false);
    // The menu is told of its appearance only when this controller is itself on screen. The answer
    // is captured once, so that the completion decides on the same value as the start.
    const bool forward = menu_ && appearanceState() == AppearanceState::Appeared;
    if (forward) menu_->beginAppearanceTransition(true, animated);
    placeMenu(from);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto done = [weak, generation, forward](bool) {
        auto self = std::static_pointer_cast<FrostedSideMenuController>(weak.lock());
        // If a later show, hide or drag has taken over, this completion must not report the menu
        // as shown.
        if (!self || generation != self->generation_) return;
        if (forward) self->menu_->endAppearanceTransition();
        if (self->didShowMenu) self->didShowMenu(*self);
    };
    if (!animated || duration_ == 0) {
        placeMenu(1);
        done(true);
        return;
    }
    View::animate(
        duration_ * (1 - from), 0, AnimationOptions::withCurve(AnimationCurve::EaseOut),
        [&] { placeMenu(1); }, done);
}

void FrostedSideMenuController::hide(bool animated, std::function<void()> completion) {
    const int generation = ++generation_;
    menuContainer_->removeAllAnimations();
    const double from = shownFraction();
    visible_ = false;
    if (willHideMenu) willHideMenu(*this);
    const bool forward = menu_ && appearanceState() == AppearanceState::Appeared;
    if (forward) menu_->beginAppearanceTransition(false, animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto done = [weak, generation, forward, completion](bool) {
        auto self = std::static_pointer_cast<FrostedSideMenuController>(weak.lock());
        // The views are hidden only here, so the menu stays visible while it slides out. The
        // generation check keeps a stale completion from hiding a menu that has been opened or
        // grabbed again.
        if (self && generation == self->generation_) {
            self->menuContainer_->setHidden(true);
            self->tapCatcher_->setHidden(true);
            if (forward) self->menu_->endAppearanceTransition();
            if (self->didHideMenu) self->didHideMenu(*self);
        }
        // Outside the check on purpose of the caller's contract: it runs even when the transition
        // was superseded or the controller is gone, so a caller waiting for it is not left
        // hanging.
        if (completion) completion();
    };
    if (!animated || duration_ == 0) {
        placeMenu(0);
        done(true);
        return;
    }
    View::animate(
        duration_ * from, 0, AnimationOptions::withCurve(AnimationCurve::EaseOut), [&] { placeMenu(0); },
        done);
}

void FrostedSideMenuController::handlePan(PanGestureRecognizer& pan) {
    base::Rect shown = menuFrame(true);
    // Dragging by the menu's own extent covers the whole travel, so the menu follows the finger.
    // The lower bound of 1 keeps the division below valid for an empty menu.
    const double extent = std::max(1.0, horizontal(direction_) ? shown.width() : shown.height());
    // Movement towards showing the menu is positive.
    auto towardShowing = [&](base::Point p) {
        switch (direction_) {
            case SideMenuDirection::Left:
                return p.x;
            case SideMenuDirection::Right:
                return -p.x;
            case SideMenuDirection::Top:
                return p.y;
            case SideMenuDirection::Bottom:
                return -p.y;
        }
        return 0.0;
    };
    switch (pan.state()) {
        case GestureRecognizerState::Began:
            // Raised before the animations are removed, so that a completion of the interrupted
            // slide finds itself stale and cannot hide the views under the finger.
            ++generation_;
            menuContainer_->removeAllAnimations();
            panStartFraction_ = menuContainer_->isHidden() ? 0 : shownFraction();
            menuContainer_->setHidden(false);
            tapCatcher_->setHidden(false);
            // The movement made before the gesture was recognised is applied at once.
            [[fallthrough]];
        case GestureRecognizerState::Changed:
            // The translation counts from the start of the gesture, so it is added to the starting
            // fraction and not to the current one. Left, 300 wide, started closed and dragged 120
            // to the right gives 0.4.
            placeMenu(std::clamp(
                panStartFraction_ + towardShowing(pan.translationInView(view().get())) / extent, 0.0, 1.0));
            break;
        case GestureRecognizerState::Ended: {
            double velocity = towardShowing(pan.velocityInView(view().get()));
            // A fast release wins over position: 600 towards opening opens the menu even at 0.1.
            // At 500 or slower, it opens only when more than half is showing.
            bool open = velocity > kSettleVelocity    ? true
                        : velocity < -kSettleVelocity ? false
                                                      : shownFraction() > 0.5;
            // Calls show() and hide() directly because the public methods return early on
            // visible_, which a drag does not change. A closed menu dragged out a little and
            // released still has to slide back and be hidden.
            if (open)
                show(true);
            else
                hide(true, nullptr);
            break;
        }
        case GestureRecognizerState::Cancelled:
        case GestureRecognizerState::Failed:
            // The drag left visible_ untouched, so it still tells which state to return to.
            if (visible_)
                show(true);
            else
                hide(true, nullptr);
            break;
        default:
            break;
    }
}

}  // namespace ui
