#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRoot(
    const std::shared_ptr<ViewController>& root) {
    auto navigation = std::make_shared<NavigationController>();
    if (root) navigation->setViewControllers({root}, false);
    return navigation;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (presentedViewController()) return presentedViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!navigationBar_) {
        navigationBar_ = std::make_shared<NavigationBar>();
        std::weak_ptr<ViewController> weak = weak_from_this();
        navigationBar_->setBackAction([weak] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->backPressed();
        });
    }
    return navigationBar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = std::make_shared<Toolbar>();
        toolbar_->setHidden(toolbarHidden_);
    }
    return toolbar_;
}

void NavigationController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    root->setBackgroundColor(Color::black());
    root->setClipsToBounds(true);
    container_ = std::make_shared<View>(root->bounds());
    container_->setAutoresizingMask(Autoresizing::FlexibleSize);
    root->addSubview(container_);
    root->addSubview(navigationBar());
    root->addSubview(toolbar());
    setView(root);
    if (auto top = topViewController()) {
        auto view = top->view();
        view->setFrame(root->bounds());
        container_->addSubview(view);
    }
    updateBars();
}

base::Rect NavigationController::contentFrame() {
    auto root = view();
    base::Rect b = root->bounds();
    base::EdgeInsets safe = root->safeAreaInsets();
    double top =
        navigationBarHidden_ || navigationBar_->isTranslucent() ? 0 : safe.top + NavigationBar::kHeight;
    double bottom = toolbarHidden_ || toolbar_->isTranslucent() ? 0 : safe.bottom + Toolbar::kHeight;
    return base::Rect(b.minX(), b.minY() + top, b.width(), std::max(0.0, b.height() - top - bottom));
}

void NavigationController::viewWillLayoutSubviews() {
    auto root = view();
    base::Rect b = root->bounds();
    base::EdgeInsets safe = root->safeAreaInsets();
    navigationBar_->setFrame(base::Rect(b.minX(), b.minY(), b.width(), safe.top + NavigationBar::kHeight));
    navigationBar_->setHidden(navigationBarHidden_);
    toolbar_->setFrame(base::Rect(b.minX(), b.maxY() - safe.bottom - Toolbar::kHeight, b.width(),
                                  safe.bottom + Toolbar::kHeight));
    container_->setFrame(b);
    if (!transitioning_)
        if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildViewControllers() const {
    auto top = topViewController();
    if (top && top->isViewLoaded() && container_ && top->view()->isDescendantOf(container_.get()))
        return {top};
    return {};
}

base::Size NavigationController::presentationContentSize() const {
    base::Size own = preferredContentSize();
    if (own.width > 0 && own.height > 0) return own;
    auto top = topViewController();
    base::Size content = top ? top->presentationContentSize() : base::Size{};
    if (content.width <= 0 || content.height <= 0) return own;
    if (!navigationBarHidden_) content.height += NavigationBar::kHeight;
    return content;
}

std::vector<KeyCommand> NavigationController::keyCommands() const {
    return ViewController::keyCommands();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    toolbar()->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::toolbarItemsChanged(ViewController* controller) {
    if (topViewController().get() == controller) toolbar()->setItems(controller->toolbarItems());
}

void NavigationController::updateBars() {
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& controller : stack_) items.push_back(controller->navigationItem());
    navigationBar()->setItems(items);
    if (auto top = topViewController())
        toolbar()->setItems(top->toolbarItems());
    else
        toolbar()->setItems({});
}

// An animated push or pop changes what the bars show in two halves of the screens' change, so that no frame
// shows two titles or two sets of items drawn into each other, nor a bar's items before their screen is in
// sight: the bar as it was (its picture, laid over it) fades out over the first half, over the new bar's
// fill (its picture without its items); the fill fades out over the second half, and the new items come in
// from under it. A bar shown only after the change comes in over the second half, one hidden by it goes
// over the first. Until the change starts (a custom animator starts it with its flight) the bars show what
// they showed. The pictures take presses: an item under one is not drawn, so a press there goes nowhere
// (the window's rule for what the display does not show yet).
namespace {

bool barInSight(const View& bar) {
    return bar.window() && !bar.isHidden() && bar.alpha() >= 0.01;
}

std::shared_ptr<View> layBarPictureOver(const std::shared_ptr<View>& bar, std::shared_ptr<View> picture) {
    picture->setUserInteractionEnabled(true);
    bar->superview()->insertSubviewAbove(picture, bar);
    return picture;
}

// The bar's picture without what is drawn on it.
std::shared_ptr<View> barFillPicture(View& bar) {
    std::vector<std::shared_ptr<View>> shown;
    for (const auto& item : bar.subviews())
        if (!item->isHidden()) shown.push_back(item);
    for (const auto& item : shown) item->setHidden(true);
    auto picture = bar.snapshotView();
    for (const auto& item : shown) item->setHidden(false);
    return picture;
}

}  // namespace

std::vector<NavigationController::BarChange> NavigationController::picturesOfBars() {
    std::vector<BarChange> changes;
    const std::shared_ptr<View> bars[] = {navigationBar(), toolbar()};
    for (const auto& bar : bars) {
        BarChange change;
        change.bar = bar;
        if (barInSight(*bar)) {
            bar->layoutIfNeeded();  // drawn as the window draws it
            change.before = layBarPictureOver(bar, bar->snapshotView());
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

void NavigationController::coverNewBars(std::vector<BarChange> changes) {
    endBarChange();
    view()->layoutIfNeeded();  // the bars as the new screen has them (shown or hidden, their frames)
    for (auto& change : changes) {
        if (barInSight(*change.bar)) {
            if (change.before) {
                change.backdrop = layBarPictureOver(change.bar, barFillPicture(*change.bar));
            } else {
                change.fadesIn = true;
                View::performWithoutAnimation([&] { change.bar->setAlpha(0); });
            }
        }
        if (change.before || change.backdrop || change.fadesIn) barChanges_.push_back(std::move(change));
    }
}

void NavigationController::startBarChange(double duration) {
    if (barChanges_.empty()) return;
    const double half = std::max(0.0, duration) / 2;
    const auto changes = barChanges_;
    const auto curve = AnimationOptions::withCurve(AnimationCurve::EaseInOut);
    View::animate(half, 0, curve, [&] {
        for (const auto& change : changes)
            if (change.before) change.before->setAlpha(0);
    });
    View::animate(half, half, curve, [&] {
        for (const auto& change : changes) {
            if (change.backdrop) change.backdrop->setAlpha(0);
            if (change.fadesIn) change.bar->setAlpha(1);
        }
    });
}

void NavigationController::endBarChange() {
    for (auto& change : std::exchange(barChanges_, {})) {
        if (change.before) change.before->removeFromSuperview();
        if (change.backdrop) change.backdrop->removeFromSuperview();
        if (change.fadesIn) View::performWithoutAnimation([&] { change.bar->setAlpha(1); });
    }
}

// The bar shows the Back of the screen coming in from the start of its push: pressed while the push runs,
// it is taken once the push ends (once, however often it was pressed meanwhile). Pressed while a pop runs,
// it is the second click of the Back that started it: it is not taken again.
void NavigationController::backPressed() {
    if (!transitioning_) {
        popViewController(true);
        return;
    }
    if (runningOperation_ != NavigationOperation::Push || backPending_) return;
    backPending_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this(), pushed = topViewController();
    queued_.push_back([weak, pushed] {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (!self) return;
        self->backPending_ = false;
        if (auto screen = pushed.lock(); screen && screen == self->topViewController()) self->popViewController(true);
    });
}

void NavigationController::keyPressedDuringTransition(const std::string& input, unsigned modifiers) {
    if (!transitioning_ || runningOperation_ != NavigationOperation::Push || heldKey_) return;
    heldKey_ = HeldKey{input, modifiers};
}

// The key held during the push goes to the window again, in a turn of its own, and so to the screen on
// top then (or, should another push or pop run by then, is held or dropped as any key then).
void NavigationController::takeHeldKey() {
    auto held = std::exchange(heldKey_, std::nullopt);
    if (!held) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    base::Queue::main().async([weak, held = *held] {
        auto self = weak.lock();
        Window* window = self && self->isViewLoaded() ? self->view()->window() : nullptr;
        if (window) window->handleKey(held.input, held.modifiers);
    });
}

void NavigationController::runNext() {
    if (transitioning_ || queued_.empty()) return;
    auto next = std::move(queued_.front());
    queued_.pop_front();
    next();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    if (!controller) return;
    if (transitioning_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        queued_.push_back([weak, controller, animated] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->pushViewController(controller, animated);
        });
        return;
    }
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() ||
        controller->parentViewController()) {
        base::log(
            "NavigationController: pushing a controller that is already in a stack is not supported; "
            "ignored");
        return;
    }
    auto stack = stack_;
    stack.push_back(controller);
    transition(std::move(stack), NavigationOperation::Push, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    if (transitioning_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        queued_.push_back([weak, animated] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->popViewController(animated);
        });
        return nullptr;
    }
    auto popped = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    transition(std::move(stack), NavigationOperation::Pop, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.size() < 2) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    std::vector<std::shared_ptr<ViewController>> stack(stack_.begin(), it + 1);
    if (transitioning_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        queued_.push_back([weak, stack, animated] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->transition(stack, NavigationOperation::Pop, animated);
        });
        return popped;
    }
    transition(std::move(stack), NavigationOperation::Pop, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    // Duplicates keep their last place.
    std::vector<std::shared_ptr<ViewController>> unique;
    for (auto& controller : controllers)
        if (controller && std::find(unique.begin(), unique.end(), controller) == unique.end())
            unique.push_back(controller);
    if (transitioning_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        queued_.push_back([weak, unique, animated] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->setViewControllers(unique, animated);
        });
        return;
    }
    NavigationOperation operation = NavigationOperation::None;
    if (!unique.empty() && !stack_.empty() && unique.back() != stack_.back())
        operation = std::find(stack_.begin(), stack_.end(), unique.back()) != stack_.end()
                        ? NavigationOperation::Pop
                        : NavigationOperation::Push;
    transition(std::move(unique), operation, animated && operation != NavigationOperation::None);
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> newStack,
                                      NavigationOperation operation, bool animated) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto from = topViewController();
    auto to = newStack.empty() ? nullptr : newStack.back();
    std::vector<std::shared_ptr<ViewController>> removed, added;
    for (auto& controller : stack_)
        if (std::find(newStack.begin(), newStack.end(), controller) == newStack.end())
            removed.push_back(controller);
    for (auto& controller : newStack)
        if (std::find(stack_.begin(), stack_.end(), controller) == stack_.end()) added.push_back(controller);

    for (auto& controller : removed) controller->willMoveToParentViewController(nullptr);
    for (auto& controller : added) addChildViewController(controller);
    stack_ = newStack;
    // Children keep the stack's order.
    std::vector<std::shared_ptr<ViewController>> ordered = stack_;
    for (auto& child : children_)
        if (std::find(ordered.begin(), ordered.end(), child) == ordered.end()) ordered.push_back(child);
    children_ = ordered;

    const bool onScreen = isViewLoaded() && (appearanceState() == AppearanceState::Appeared ||
                                             appearanceState() == AppearanceState::Appearing);
    auto finishMoves = [self, removed, added] {
        for (auto& controller : removed) controller->removeFromParentViewController();
        for (auto& controller : added) controller->didMoveToParentViewController(self.get());
    };

    if (!isViewLoaded() || from == to) {
        if (isViewLoaded() && to && from != to) {
            if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
            to->view()->setFrame(contentFrame());
            container_->addSubview(to->view());
        }
        if (from && from != to && from->isViewLoaded() && from->view()->superview() == container_)
            from->view()->removeFromSuperview();
        updateBars();
        finishMoves();
        return;
    }

    if (auto d = delegate()) d->willShowViewController(*self, to, animated && onScreen);
    transitioning_ = true;
    runningOperation_ = operation;
    // Screens on their way in or out take no touches: a touch landing on them now (the second click of
    // the double click that started the push) would act on a screen the user is leaving, or on one
    // before it is in place.
    container_->setUserInteractionEnabled(false);
    const bool barsChange = animated && onScreen && operation != NavigationOperation::None;
    std::vector<BarChange> barsBefore;
    if (barsChange) barsBefore = picturesOfBars();  // before the screens change the bars' looks
    std::shared_ptr<View> toView = to ? to->view() : nullptr;  // loads it (viewDidLoad)
    std::shared_ptr<View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    updateBars();
    base::Rect frame = contentFrame();
    auto complete = [self, from, to, fromView, toView, onScreen, animated, finishMoves](bool) {
        // Released when this completion returns (the context is not touched after it).
        auto finished = std::move(self->activeTransition_);
        self->endBarChange();
        if (fromView && fromView != toView) {
            fromView->removeFromSuperview();
            fromView->setTransform(base::AffineTransform::identity());
            fromView->setAlpha(1);
        }
        if (toView) toView->setFrame(self->contentFrame());
        self->transitioning_ = false;
        self->container_->setUserInteractionEnabled(true);
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        finishMoves();
        if (auto d = self->delegate()) d->didShowViewController(*self, to, animated && onScreen);
        self->takeHeldKey();
        self->runNext();
    };

    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (auto d = delegate(); d && from && to && operation != NavigationOperation::None)
        animator = d->animationControllerForOperation(*self, operation, from, to);
    // A change made without animation (or off screen) shows its result at once: the animator the delegate
    // offered is let go unused, so that no flight hides the new screen's content for its length.
    if (!animated || !onScreen) animator.reset();
    // The delegate has set the bars' looks for the new screen too.
    if (barsChange) coverNewBars(std::move(barsBefore));
    auto context =
        std::make_shared<TransitionContext>(container_, from, to, fromView, toView, animated && onScreen,
                                            [complete, animator](bool didComplete) {
                                                complete(true);
                                                if (animator) animator->animationEnded(didComplete);
                                            });
    if (barsChange) {
        const double duration = animator ? animator->transitionDuration(*context) : kTransitionDuration;
        std::weak_ptr<ViewController> weak = self;
        context->setAlongside([weak, duration] {
            if (auto strong = std::static_pointer_cast<NavigationController>(weak.lock()))
                strong->startBarChange(duration);
        });
    }
    base::Rect offRight = frame.offsetBy(frame.width(), 0), offLeft = frame.offsetBy(-frame.width() * 0.3, 0);
    if (operation == NavigationOperation::Pop)
        context->setFrames(frame, offRight, offLeft, frame);
    else
        context->setFrames(frame, offLeft, offRight, frame);
    if (animator) {
        activeTransition_ = context;
        animator->animateTransition(*context);
        return;
    }
    if (toView) {
        toView->setFrame(frame);
        if (operation == NavigationOperation::Pop && fromView)
            container_->insertSubviewBelow(toView, fromView);
        else
            container_->addSubview(toView);
    }
    if (!animated || !onScreen || operation == NavigationOperation::None || !fromView || !toView) {
        context->completeTransition(true);
        return;
    }
    // The pushed view slides in from the right over the old one, which moves a little left.
    if (operation == NavigationOperation::Push) {
        toView->setFrame(offRight);
        View::animate(
            kTransitionDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseInOut),
            [&] {
                toView->setFrame(frame);
                fromView->setFrame(offLeft);
                context->animateAlongside();
            },
            [context](bool) { context->completeTransition(true); });
    } else {
        toView->setFrame(offLeft);
        View::animate(
            kTransitionDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseInOut),
            [&] {
                toView->setFrame(frame);
                fromView->setFrame(offRight);
                context->animateAlongside();
            },
            [context](bool) { context->completeTransition(true); });
    }
}

}  // namespace ui
