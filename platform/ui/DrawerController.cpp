/*
 * Slides a centre container sideways over a drawer container; the left edge of the centre
 * container is the measure of how much of the drawer shows. Calls and finished gestures end in
 * settle, which moves the centre, sends the drawer's appearance transitions and records the result
 * in openSide_. Each settle and each new pan raises settleGeneration_, so that the finish of an
 * older settle can tell it has been replaced. The containers exist only after loadView, so opening
 * and closing call view() first.
 */
#include "platform/ui/DrawerController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

namespace ui {

// Passes the recognizers' touch questions on to the controller. The owner is held weakly because
// the controller itself owns this delegate; once the owner is gone, touches are refused.
class DrawerController::GestureDelegate : public GestureRecognizerDelegate {
public:
    explicit GestureDelegate(std::weak_ptr<ViewController> owner) : owner_(std::move(owner)) {}
    bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override {
        auto owner = std::static_pointer_cast<DrawerController>(owner_.lock());
        return owner && owner->shouldReceive(recognizer, touch);
    }
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return false; }

private:
    std::weak_ptr<ViewController> owner_;
};

DrawerController::DrawerController(std::shared_ptr<ViewController> center,
                                   std::shared_ptr<ViewController> leftDrawer)
    : center_(std::move(center)), drawer_(std::move(leftDrawer)) {}

DrawerController::~DrawerController() = default;

void DrawerController::setMaximumLeftDrawerWidth(double width) {
    maximumWidth_ = std::max(0.0, width);
    if (isViewLoaded()) {
        // An open drawer's centre is moved to the new edge at once, without animation, so that no
        // gap or overlap is left.
        if (openSide_ == DrawerSide::Left) moveCenterTo(maximumWidth_);
        view()->setNeedsLayout();
    }
}

void DrawerController::setAnimationVelocity(double velocity) {
    // Zero and negative values fall back to the default, which keeps the divisor in settle above
    // zero.
    velocity_ = velocity > 0 ? velocity : 840;
}

double DrawerController::visibleLeftDrawerWidth() const {
    return centerContainer_ ? std::max(0.0, centerContainer_->frame().minX()) : 0;
}

void DrawerController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::black());
    drawerContainer_ = std::make_shared<View>(base::Rect(0, 0, maximumWidth_, root->bounds().height()));
    drawerContainer_->setHidden(true);
    // Added before the centre container, so it lies beneath it and is uncovered as the centre
    // slides away.
    root->addSubview(drawerContainer_);
    centerContainer_ = std::make_shared<View>(root->bounds());
    centerContainer_->layer().setShadowColor(Color::black());
    // The centre casts its shadow on the drawer only while the drawer shows (showDrawerContainer): a
    // shadow of the window's size is painted again at every new size of the window.
    centerContainer_->layer().setShadowOpacity(0);
    centerContainer_->layer().setShadowRadius(6);
    centerContainer_->layer().setShadowOffset({0, 0});
    root->addSubview(centerContainer_);
    setView(root);

    // The delegate and both recognizer callbacks rely on weak_from_this, so the controller must
    // already be owned by a shared_ptr when its view loads.
    gestureDelegate_ = std::make_shared<GestureDelegate>(weak_from_this());
    pan_ = std::make_shared<PanGestureRecognizer>([weak = weak_from_this()](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<DrawerController>(weak.lock()))
            self->handlePan(static_cast<PanGestureRecognizer&>(recognizer));
    });
    pan_->setDelegate(gestureDelegate_);
    root->addGestureRecognizer(pan_);
    tap_ = std::make_shared<TapGestureRecognizer>([weak = weak_from_this()](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<DrawerController>(weak.lock())) self->handleTap(recognizer);
    });
    tap_->setDelegate(gestureDelegate_);
    root->addGestureRecognizer(tap_);

    if (drawer_) {
        // The drawer's view is made when the drawer is first shown (showDrawerContainer).
        addChildViewController(drawer_);
        drawer_->didMoveToParentViewController(this);
    }
    // Until now the centre was only stored. Emptying center_ first means the call finds no old
    // centre to take out, and it must follow setView, since without a loaded view it would just
    // store the centre again.
    auto center = std::move(center_);
    setCenterViewController(std::move(center));
}

// Before the view is loaded the centre is only kept for loadView. Afterwards the old centre is
// taken out fully before the new one goes in; a null centre leaves the container empty.
void DrawerController::setCenterViewController(std::shared_ptr<ViewController> center) {
    if (!isViewLoaded()) {
        center_ = std::move(center);
        return;
    }
    // Appearance transitions are sent to the centres by hand only while this controller is itself
    // on screen.
    const bool shown = appearanceState() == AppearanceState::Appeared;
    if (center_ && center_ != center) {
        center_->willMoveToParentViewController(nullptr);
        if (shown) center_->beginAppearanceTransition(false, false);
        center_->view()->removeFromSuperview();
        if (shown) center_->endAppearanceTransition();
        center_->removeFromParentViewController();
    }
    center_ = std::move(center);
    if (!center_) return;
    addChildViewController(center_);
    center_->view()->setFrame(centerContainer_->bounds());
    center_->view()->setAutoresizingMask(Autoresizing::FlexibleSize);
    if (shown) center_->beginAppearanceTransition(true, false);
    centerContainer_->addSubview(center_->view());
    if (shown) center_->endAppearanceTransition();
    center_->didMoveToParentViewController(this);
}

void DrawerController::viewDidLayoutSubviews() {
    base::Rect b = view()->bounds();
    drawerContainer_->setFrame(base::Rect(0, 0, maximumWidth_, b.height()));
    // The installed flag is checked first because asking for view() would build the drawer's
    // screen before it is needed.
    if (drawer_ && drawerViewInstalled_) drawer_->view()->setFrame(drawerContainer_->bounds());
    // Keeps the left edge and changes only the size, so an open drawer stays open when the window
    // is resized. During an animation the frame is left alone so as not to disturb the slide.
    if (!centerContainer_->hasAnimations())
        centerContainer_->setFrame(base::Rect(centerContainer_->frame().minX(), 0, b.width(), b.height()));
    centerContainer_->layer().setShadowPath(BezierPath::rect(centerContainer_->bounds()));
}

std::vector<std::shared_ptr<ViewController>> DrawerController::visibleChildViewControllers() const {
    std::vector<std::shared_ptr<ViewController>> visible;
    if (center_) visible.push_back(center_);
    // The drawer counts as visible as soon as its container is unhidden, which covers a pan or an
    // opening still under way. The container is null before loadView.
    if (drawer_ && drawerContainer_ && !drawerContainer_->isHidden()) visible.push_back(drawer_);
    return visible;
}

// ---- Opening and closing ----

void DrawerController::openDrawerSide(DrawerSide side, bool animated, Completion completion) {
    if (side == DrawerSide::None) return closeDrawer(animated, std::move(completion));
    view();
    if (!drawer_) {
        // With no drawer there is nothing to open, and the caller is told so at once with false.
        if (completion) completion(false);
        return;
    }
    settle(true, 0, animated, std::move(completion));
}

void DrawerController::closeDrawer(bool animated, Completion completion) {
    view();
    settle(false, 0, animated, std::move(completion));
}

void DrawerController::toggleDrawerSide(DrawerSide side, bool animated, Completion completion) {
    if (side == DrawerSide::None) return;
    // openSide_ changes only when a settle finishes, so a toggle during a first opening still sees
    // None and carries on opening.
    if (openSide_ == side)
        closeDrawer(animated, std::move(completion));
    else
        openDrawerSide(side, animated, std::move(completion));
}

void DrawerController::moveCenterTo(double x) {
    base::Rect frame = centerContainer_->frame();
    centerContainer_->setFrame(base::Rect(x, frame.minY(), frame.width(), frame.height()));
}

// Called at the start of a pan and of each opening settle; repeated calls are harmless, as the
// view is installed only once.
void DrawerController::showDrawerContainer() {
    // A launch does not make the screen of a drawer it does not show.
    if (drawer_ && !drawerViewInstalled_) {
        drawerViewInstalled_ = true;
        drawer_->view()->setFrame(drawerContainer_->bounds());
        drawerContainer_->addSubview(drawer_->view());
    }
    drawerContainer_->setHidden(false);
    centerContainer_->layer().setShadowOpacity(kCenterShadowOpacity);
}

void DrawerController::beginDrawerAppearance(bool appearing, bool animated) {
    // The same condition guards the end of the transition in settle's finish: the drawer gets
    // transitions from here only while this controller has appeared.
    if (!drawer_ || appearanceState() != AppearanceState::Appeared) return;
    drawer_->beginAppearanceTransition(appearing, animated);
}

// Brings the centre to the fully open or closed position. `speed` can only shorten the move: the
// larger of it and velocity_ is used, so 0 means the set velocity. The completion gets false when
// a newer settle or pan takes over.
void DrawerController::settle(bool open, double speed, bool animated, Completion completion) {
    const double target = open ? maximumWidth_ : 0;
    // A settle replaces any running one; the replaced one reports that it did not finish.
    const int generation = ++settleGeneration_;
    // Must follow the raise of the generation: a finish set off by removing its animation then
    // finds itself outdated and leaves the state to this settle.
    centerContainer_->removeAllAnimations();
    const double x = centerContainer_->frame().minX();
    if (open) showDrawerContainer();
    if (open || x > 0) beginDrawerAppearance(open, animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Commits the new state only if this settle is still the latest and the controller is alive.
    // Until then openSide_ keeps the last settled side, which a cancelled pan returns to.
    auto finish = [weak, open, generation, completion](bool finished) {
        auto self = std::static_pointer_cast<DrawerController>(weak.lock());
        if (!self || generation != self->settleGeneration_) {
            if (completion) completion(false);
            return;
        }
        self->openSide_ = open ? DrawerSide::Left : DrawerSide::None;
        self->moving_ = false;
        // While the drawer is open, touches on the centre belong to the closing gestures.
        self->centerContainer_->setUserInteractionEnabled(!open);
        // The container is hidden only after the slide has ended, since the drawer remains in
        // sight while the centre covers it.
        if (!open) {
            self->drawerContainer_->setHidden(true);
            self->centerContainer_->layer().setShadowOpacity(0);
        }
        if (self->drawer_ && self->appearanceState() == AppearanceState::Appeared)
            self->drawer_->endAppearanceTransition();
        if (completion) completion(finished);
    };
    const double distance = std::fabs(target - x);
    // With a width of 280 and a velocity of 840, a full opening takes 280 / 840, about 0.33
    // seconds. A pan released at 140 with a speed of 1400 covers the rest in 140 / 1400 = 0.1
    // seconds.
    const double duration = distance / std::max(speed, velocity_);
    // With no animation or no distance the finish runs right here, so the completion is called
    // before settle returns.
    if (!animated || distance == 0) {
        moveCenterTo(target);
        finish(true);
        return;
    }
    moving_ = true;
    View::animate(
        duration, 0, AnimationOptions::withCurve(AnimationCurve::EaseOut), [&] { moveCenterTo(target); },
        finish);
}

// ---- Gestures ----

base::Rect DrawerController::navigationBarFrame() const {
    // Only a navigation controller as the centre has a bar to report. In other cases the rect is
    // empty, which shouldReceive reads as no bar.
    auto* navigation = dynamic_cast<NavigationController*>(center_.get());
    if (!navigation || navigation->isNavigationBarHidden() || !centerContainer_) return {};
    auto bar = navigation->navigationBar();
    if (!bar || !bar->superview()) return {};
    // Converted to the root view's coordinates, the ones shouldReceive uses for the touch.
    return bar->convertRectToView(bar->bounds(), centerContainer_->superview().get());
}

// Sorts the touch into zones and lets it through if the mask for the current state allows one of
// them. With the centre at 280, a touch at x 290 is in the bezel, one at 310 is past it, and one
// at 100 is in the drawer. A drawer showing even partly counts as open, so the close mask applies
// to it.
bool DrawerController::shouldReceive(GestureRecognizer& recognizer, const Touch& touch) {
    base::Point point = touch.locationInView(view().get());
    const bool open = visibleLeftDrawerWidth() > 0;
    base::Rect center = centerContainer_->frame();
    base::Rect bar = navigationBarFrame();
    const bool inBar = !bar.isEmpty() && bar.contains(point);
    const bool inCenter = center.contains(point) && !inBar;
    // Unlike inCenter, the bezel also includes its stretch of the navigation bar, so a bezel pan
    // may start there.
    const bool inBezel = center.contains(point) && point.x - center.minX() <= kBezelRange;
    const bool inDrawer = open && !center.contains(point) && drawerContainer_->frame().contains(point);
    // Kept as a lambda so that the callback is asked only if the mask has Custom and no earlier
    // zone has accepted the touch.
    auto custom = [&] {
        return gestureShouldRecognizeTouch && gestureShouldRecognizeTouch(*this, recognizer, touch);
    };
    if (&recognizer == tap_.get()) {
        // Taps only ever close, so with the drawer shut they are left to the centre's content.
        if (!open) return false;
        return (inBar && (closeMask_ & CloseDrawerGesture::TapNavigationBar)) ||
               (inCenter && (closeMask_ & CloseDrawerGesture::TapCenterView)) ||
               ((closeMask_ & CloseDrawerGesture::Custom) && custom());
    }
    if (open)
        return (inBar && (closeMask_ & CloseDrawerGesture::PanningNavigationBar)) ||
               (inCenter && (closeMask_ & CloseDrawerGesture::PanningCenterView)) ||
               (inBezel && (closeMask_ & CloseDrawerGesture::BezelPanningCenterView)) ||
               (inDrawer && (closeMask_ & CloseDrawerGesture::PanningDrawerView)) ||
               ((closeMask_ & CloseDrawerGesture::Custom) && custom());
    if (!drawer_) return false;
    return (inBar && (openMask_ & OpenDrawerGesture::PanningNavigationBar)) ||
           (inCenter && (openMask_ & OpenDrawerGesture::PanningCenterView)) ||
           (inBezel && (openMask_ & OpenDrawerGesture::BezelPanningCenterView)) ||
           ((openMask_ & OpenDrawerGesture::Custom) && custom());
}

void DrawerController::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureRecognizerState::Began:
            // Outdates a running settle before its animation is removed, so its finish reports
            // false and cannot overwrite the state of this pan.
            ++settleGeneration_;
            moving_ = true;
            centerContainer_->removeAllAnimations();
            // The pan is measured from where the centre stands now, so an open or half-open drawer
            // can be grabbed without a jump.
            panStartX_ = centerContainer_->frame().minX();
            showDrawerContainer();
            [[fallthrough]];
        case GestureRecognizerState::Changed: {
            // The centre never goes left of its closed position.
            double x = std::max(0.0, panStartX_ + pan.translationInView(view().get()).x);
            if (x > maximumWidth_) {
                // Beyond its width the drawer stretches with growing resistance, or not at all.
                double over = x - maximumWidth_;
                // With a width of 280, a finger 140 beyond it gives 140 / 1.5, about 93, so the
                // centre stands near 373. The extra approaches but never reaches 280. The floor of
                // 1 avoids dividing by zero when the width is 0.
                x = stretch_ ? maximumWidth_ + over / (1 + over / std::max(1.0, maximumWidth_))
                             : maximumWidth_;
            }
            // Waits until the drawer really shows: a pan that stays at 0 sends no transition, and
            // once one has begun the drawer is no longer Disappeared, so later changes do not
            // repeat it.
            if (x > 0 && drawer_ && drawer_->appearanceState() == AppearanceState::Disappeared)
                beginDrawerAppearance(true, true);
            moveCenterTo(x);
            break;
        }
        case GestureRecognizerState::Ended: {
            // Faster than the animation velocity: settle the way the finger went; else by position.
            double velocity = pan.velocityInView(view().get()).x;
            double x = centerContainer_->frame().minX();
            // With a velocity of 840 and a width of 280, a release at 1000 opens even from x 50,
            // and one at -1000 closes from anywhere. At 300 the position decides: 150 is past the
            // middle at 140 and opens, while exactly 140 closes.
            bool open = velocity > velocity_ ? true : velocity < -velocity_ ? false : x > maximumWidth_ / 2;
            // The finger's speed is passed on without its sign, so a fast flick settles at least
            // as fast as it moved.
            settle(open, std::fabs(velocity), true, nullptr);
            break;
        }
        case GestureRecognizerState::Cancelled:
        case GestureRecognizerState::Failed:
            // A pan that was cut short goes back to the last settled side, because panning leaves
            // openSide_ unchanged.
            settle(openSide_ == DrawerSide::Left, 0, true, nullptr);
            break;
        default:
            break;
    }
}

void DrawerController::handleTap(GestureRecognizer& tap) {
    // Visibility is checked again because the drawer may have closed between the touch and the end
    // of the tap.
    if (tap.state() == GestureRecognizerState::Ended && visibleLeftDrawerWidth() > 0) closeDrawer(true);
}

std::vector<KeyCommand> DrawerController::keyCommands() const {
    std::vector<KeyCommand> commands = ViewController::keyCommands();
    // Escape closes the drawer from when it begins to show (the window gives it no other key then).
    if (openSide_ == DrawerSide::None && !(visibleLeftDrawerWidth() > 0)) return commands;
    // The command list may outlive the controller, so the action holds it weakly and does nothing
    // once it is gone.
    std::weak_ptr<const ViewController> weak = weak_from_this();
    commands.push_back({KeyInput::Escape, KeyModifier::None, "Close", [weak] {
                            // This method is const, so its weak reference is too; the const is
                            // cast away because closing changes the controller.
                            auto self = std::const_pointer_cast<DrawerController>(
                                std::static_pointer_cast<const DrawerController>(weak.lock()));
                            if (self) self->closeDrawer(true);
                        }});
    return commands;
}

}  // namespace ui
