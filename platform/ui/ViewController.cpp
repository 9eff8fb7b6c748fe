/*
 * Loads controllers' views, keeps the parent and child tree, sends appearance calls and runs modal
 * presentations and dismissals. A presentation picks a presenter, links the two controllers, puts
 * a container view in the window and hands a TransitionContext to a custom animator or to the
 * built-in animation. Both ways end in completeTransition, whose callback clears the transition
 * flags, ends the appearance calls and runs the completion. A dismissal takes the same path
 * backwards and then lets requests from the waiting list through. The list is shared by all
 * controllers and, like the flags, is used without locks, so everything here belongs on the main
 * thread.
 */
#include "platform/ui/ViewController.h"

#include <utility>
#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationContainerView.h"
#include "platform/ui/PresentationTurn.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Seconds for the built-in slide and fade, the same coming in and going out; the flip has its own
// length.
constexpr double kPresentationDuration = 0.35;

// For these styles the presenter gets disappearance calls and its view is hidden once the
// presentation ends. Under other styles it stays on show and gets no appearance calls at all, so
// presenting and dismissing must both ask this about the same style.
bool removesPresenterView(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;
}

// For these styles the container covers only the presenter's own rectangle instead of the whole
// window.
bool isContextStyle(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::CurrentContext ||
           style == ModalPresentationStyle::OverCurrentContext;
}

// The controller that presents what `from` presents in `requested` style: full-screen styles present
// from the top of the containment, context styles from the nearest controller that defines the
// presentation context.
std::shared_ptr<ViewController> presenterFor(std::shared_ptr<ViewController> presenter,
                                             ModalPresentationStyle requested) {
    // Both walks stop at a controller without a parent, so a context style with no defining
    // controller above it ends at the root, as a full-screen style does. The result is null only
    // if the argument was.
    if (isContextStyle(requested)) {
        while (!presenter->definesPresentationContext() && presenter->parentViewController())
            presenter = presenter->parentViewController();
    } else {
        while (presenter->parentViewController()) presenter = presenter->parentViewController();
    }
    return presenter;
}

// The presentations asked for in turn that wait, in the order asked (main thread only).
struct WaitingPresentation {
    // Weak, so that a waiting request does not keep its screen alive; a lock that fails is how the
    // list learns that the screen has gone.
    std::weak_ptr<ViewController> from;
    // Strong, because until its turn comes the list may be the only owner of the controller.
    std::shared_ptr<ViewController> controller;
    bool animated;
    std::function<void()> completion;
    // Runs in place of the completion when the request leaves the list without being presented; it
    // may be empty.
    std::function<void()> dropped;
};
// Returns the one list by reference, so callers change it in place. Adding or erasing moves the
// entries, so no reference to an entry may be held across a callback that could do either.
std::vector<WaitingPresentation>& waitingPresentations() {
    static std::vector<WaitingPresentation> waiting;
    return waiting;
}

// True from the moment a presentation is accepted until its dismissal has finished, both
// animations included, because presented_ is reset only at the end of the dismissal.
bool presenterBusy(const ViewController& presenter) {
    return presenter.presentedViewController() != nullptr;
}

// Presents each waiting one whose turn has come; one whose presenter is busy, or behind another of the
// same presenter, waits on. Those whose screen has gone or left its window are dropped.
void presentWaitingInTurn() {
    auto& waiting = waitingPresentations();
    std::vector<std::shared_ptr<ViewController>> passed;  // presenters with one waiting before
    for (std::size_t index = 0; index < waiting.size();) {
        auto from = waiting[index].from.lock();
        // isViewLoaded is asked first because view() would load the view just to find that it is
        // in no window.
        if (!from || !from->isViewLoaded() || !from->view()->window()) {
            // Moved out before the erase, which destroys the entry, and called after it, so that
            // the callback sees a list without this request. Starting again from index 0 still
            // ends, since each restart has removed one entry.
            auto dropped = std::move(waiting[index].dropped);
            waiting.erase(waiting.begin() + std::ptrdiff_t(index));
            if (dropped) dropped();
            // What it ran may have changed the list: look at it afresh.
            index = 0;
            passed.clear();
            continue;
        }
        // Worked out again on each pass, since the containment may have changed while the request
        // waited.
        auto presenter = presenterFor(from, waiting[index].controller->modalPresentationStyle());
        // With A and B both waiting on a free presenter P, A is presented and P is noted in
        // passed, so B stays for the next dismissal. A busy presenter is noted too, which keeps
        // its later requests in order behind the first.
        if (presenterBusy(*presenter) || std::find(passed.begin(), passed.end(), presenter) != passed.end()) {
            passed.push_back(presenter);
            ++index;
            continue;
        }
        // Taken off the list before presenting, because presenting runs controller code that may
        // look at or change the list. The index stays put, as the next entry has moved into this
        // slot.
        WaitingPresentation taken = std::move(waiting[index]);
        waiting.erase(waiting.begin() + std::ptrdiff_t(index));
        from->presentViewController(taken.controller, taken.animated, std::move(taken.completion));
        passed.push_back(presenter);
    }
}

// A waiting one whose screen has gone, or has left its window other than under a presentation (popped,
// or another screen took its place), goes with its screen now rather than at the end of some later
// presentation: `dropped` runs once. One whose screen is only covered by a presentation waits on.
void dropWaitingWhoseScreenWent() {
    auto& waiting = waitingPresentations();
    for (std::size_t index = 0; index < waiting.size();) {
        auto from = waiting[index].from.lock();
        // A screen out of its window counts as gone only if its presenter is free. If the
        // presenter is busy, the presentation may be what took the view out, and it can come back
        // on dismissal. The null test comes first, so presenterFor is never given a null
        // controller.
        const bool went =
            !from ||
            ((!from->isViewLoaded() || !from->view()->window()) &&
             !presenterBusy(*presenterFor(from, waiting[index].controller->modalPresentationStyle())));
        if (!went) {
            ++index;
            continue;
        }
        auto dropped = std::move(waiting[index].dropped);
        waiting.erase(waiting.begin() + std::ptrdiff_t(index));
        if (dropped) dropped();
        index = 0;  // what it ran may have changed the list
    }
}

}  // namespace

// Presents at once when the presenter is free and nobody waits for it, and otherwise joins the end
// of the list. A screen that is not in a window cannot present, so its request is dropped straight
// away instead of being queued. With a null controller on either side neither callback runs.
void presentViewControllerInTurn(const std::shared_ptr<ViewController>& from,
                                 const std::shared_ptr<ViewController>& controller, bool animated,
                                 std::function<void()> completion, std::function<void()> dropped) {
    if (!from || !controller) return;
    if (!from->isViewLoaded() || !from->view()->window()) {
        if (dropped) dropped();
        return;
    }
    auto presenter = presenterFor(from, controller->modalPresentationStyle());
    // A free presenter is not enough. A dismissal frees it first and lets the waiting ones in on
    // the next main queue turn, and a request made between the two must not overtake them.
    const bool othersWait =
        std::any_of(waitingPresentations().begin(), waitingPresentations().end(), [&](const auto& waiting) {
            auto waitingFrom = waiting.from.lock();
            return waitingFrom &&
                   presenterFor(waitingFrom, waiting.controller->modalPresentationStyle()) == presenter;
        });
    if (!presenterBusy(*presenter) && !othersWait) {
        from->presentViewController(controller, animated, std::move(completion));
        return;
    }
    waitingPresentations().push_back({from, controller, animated, std::move(completion), std::move(dropped)});
}

// The controllers still waiting that were asked for from this screen, in the order asked. The
// result holds strong references of its own, so it stays good when the list changes.
std::vector<std::shared_ptr<ViewController>> waitingTheirTurnFrom(const ViewController& from) {
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& waiting : waitingPresentations())
        if (waiting.from.lock().get() == &from) controllers.push_back(waiting.controller);
    return controllers;
}

// Compares addresses, and turns false as the controller's turn comes, because its entry is erased
// before it is presented.
bool waitsItsTurn(const ViewController& controller) {
    return std::any_of(waitingPresentations().begin(), waitingPresentations().end(),
                       [&](const auto& waiting) { return waiting.controller.get() == &controller; });
}

// ---- Popover source ----

base::Rect PopoverPresentationController::sourceRectInWindow() const {
    // A bar button item wins over the source view, but only while it has a view; otherwise the
    // source view is tried. With neither, the null rectangle tells presentedFrame to aim at the
    // middle of the container.
    if (auto item = barButtonItem()) {
        if (auto view = item->view()) return view->convertRectToView(view->bounds(), nullptr);
    }
    auto view = sourceView();
    if (!view) return base::Rect::null();
    // A null source rectangle means the whole source view. Otherwise it is in the source view's
    // own coordinates.
    base::Rect rect = sourceRect_.isNull() ? view->bounds() : sourceRect_;
    return view->convertRectToView(rect, nullptr);
}

// ---- Transition context ----

TransitionContext::TransitionContext(std::shared_ptr<View> container, std::shared_ptr<ViewController> from,
                                     std::shared_ptr<ViewController> to, std::shared_ptr<View> fromView,
                                     std::shared_ptr<View> toView, bool animated,
                                     std::function<void(bool)> onComplete)
    : container_(std::move(container)),
      from_(std::move(from)),
      to_(std::move(to)),
      fromView_(std::move(fromView)),
      toView_(std::move(toView)),
      animated_(animated),
      onComplete_(std::move(onComplete)) {}

// Must be called before the context reaches an animator, which reads its start and end positions
// from these four rectangles.
void TransitionContext::setFrames(base::Rect fromInitial, base::Rect fromFinal, base::Rect toInitial,
                                  base::Rect toFinal) {
    fromInitial_ = fromInitial;
    fromFinal_ = fromFinal;
    toInitial_ = toInitial;
    toFinal_ = toFinal;
}

// Any controller other than the one being left gets the incoming side's rectangle, even one that
// takes no part in the transition.
base::Rect TransitionContext::initialFrameForViewController(const ViewController& controller) const {
    if (from_.get() == &controller) return fromInitial_;
    return toInitial_;
}

base::Rect TransitionContext::finalFrameForViewController(const ViewController& controller) const {
    if (from_.get() == &controller) return fromFinal_;
    return toFinal_;
}

// Only the first call counts. dismissPresented relies on this: it completes a running built-in
// presentation early, and the animation's own end handler then calls again without effect.
void TransitionContext::completeTransition(bool didComplete) {
    if (completed_) return;
    completed_ = true;
    cancelled_ = !didComplete;
    // The callback is moved to a local first. It clears activeTransition_, which may release the
    // last owner of this context while the call is running, so no member may be touched after it.
    if (auto done = std::move(onComplete_)) done(didComplete);
}

// ---- ViewController ----

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

// Loads the view on first use. view_ is set before viewDidLoad runs, so calls to view() from there
// return the view instead of loading again. The controller must already be owned by a shared_ptr,
// because shared_from_this throws otherwise; a constructor must not call this.
std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        // Covers a loadView that leaves view_ empty, so that callers always get a view.
        if (!view_) view_ = std::make_shared<View>(Screen::main().bounds());
        view_->setViewController(shared_from_this());
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    view_ = view;
    // Uses weak_from_this because this may run while no shared_ptr owns the controller yet; the
    // link is then null instead of an exception being thrown.
    if (view_) view_->setViewController(weak_from_this().lock());
}

// Assigns view_ directly and leaves the controller link and viewDidLoad to view(). An override
// that called view() before setting a view would recurse without end.
void ViewController::loadView() {
    auto view = std::make_shared<View>(Screen::main().bounds());
    view->setAutoresizingMask(Autoresizing::FlexibleSize);
    view_ = view;
}

// Goes down the whole tree, through children and presented controllers alike.
void ViewController::viewWillTransitionToSize(base::Size size) {
    for (auto& child : children_) child->viewWillTransitionToSize(size);
    if (presented_) presented_->viewWillTransitionToSize(size);
}

// Asking for traits does not load the view; before it exists only the idiom is filled in, from the
// main screen.
TraitCollection ViewController::traitCollection() const {
    if (view_) return view_->traitCollection();
    TraitCollection traits;
    traits.userInterfaceIdiom = Screen::main().idiom();
    return traits;
}

// Being in a window is all that counts. A presenter whose view is hidden under a full-screen
// presentation still answers true.
bool ViewController::isVisible() const {
    return view_ && view_->window() != nullptr;
}

// title_ is stored first, since navigationItem() may create the item from it. The tab bar item is
// updated only if it exists; one created later starts with title_.
void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem()->setTitle(title);
    if (tabBarItem_) tabBarItem_->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>(title_);
    }
    return navigationItem_;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto* navigation = navigationController()) navigation->toolbarItemsChanged(this);
}

void ViewController::setAdditionalSafeAreaInsets(const base::EdgeInsets& insets) {
    additionalSafeAreaInsets_ = insets;
    // Only a loaded view is marked; a view loaded later starts out needing layout.
    if (view_) view_->setNeedsLayout();
}

// Children whose loaded view sits somewhere inside this controller's view. Neither view is loaded
// by asking, and the returned copy lets appearance callbacks add or remove children while the
// caller walks it.
std::vector<std::shared_ptr<ViewController>> ViewController::visibleChildViewControllers() const {
    std::vector<std::shared_ptr<ViewController>> visible;
    for (auto& child : children_)
        if (child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get()))
            visible.push_back(child);
    return visible;
}

// Starts an appearance change and passes it on to the visible children, parent first. A repeated
// call in the same direction is ignored, so viewWillAppear and viewWillDisappear are not doubled,
// while a change of direction midway is accepted: Disappearing may turn straight to Appearing.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearanceState_ == AppearanceState::Appearing || appearanceState_ == AppearanceState::Appeared)
            return;
        // Loads the view if needed, so that viewDidLoad comes before viewWillAppear and the
        // children it adds are there to be told below.
        view();
        appearanceState_ = AppearanceState::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearanceState_ == AppearanceState::Disappearing ||
            appearanceState_ == AppearanceState::Disappeared)
            return;
        appearanceState_ = AppearanceState::Disappearing;
        viewWillDisappear(animated);
    }
    if (shouldAutomaticallyForwardAppearanceMethods())
        for (auto& child : visibleChildViewControllers())
            child->beginAppearanceTransition(appearing, animated);
}

// Finishes the change begun by beginAppearanceTransition; without one under way it does nothing,
// so an extra call does no harm. The did callbacks are always passed false, whether or not the
// change was animated.
void ViewController::endAppearanceTransition() {
    if (appearanceState_ == AppearanceState::Appearing) {
        appearanceState_ = AppearanceState::Appeared;
        viewDidAppear(false);
    } else if (appearanceState_ == AppearanceState::Disappearing) {
        appearanceState_ = AppearanceState::Disappeared;
        viewDidDisappear(false);
        // A word waiting its turn from this screen goes with it once its view has left the window.
        if (!waitingPresentations().empty()) base::Queue::main().async([] { dropWaitingWhoseScreenWent(); });
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        // Iterates over a copy because the callbacks may change children_. Children are picked by
        // their own state and not by visibility, since the view of a disappearing child may
        // already be out of the tree.
        auto children = children_;
        for (auto& child : children)
            if (child->appearanceState_ == AppearanceState::Appearing ||
                child->appearanceState_ == AppearanceState::Disappearing)
                child->endAppearanceTransition();
    }
}

// Takes ownership of the child and removes it from a former parent first, so a controller is never
// in two child lists. Null, the controller itself and an existing child are ignored. The child's
// view is not added to any view here; that is up to the caller.
void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parentViewController().get() == this) return;
    if (child->parentViewController()) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    auto parent = parentViewController();
    if (!parent) return;
    // The parent's list may hold the last reference to this controller, and erasing it would
    // destroy the object in the middle of this method.
    auto keep = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    // Called after both links are cut, so the callback already finds no parent. The view stays
    // where it is in the view tree.
    didMoveToParentViewController(nullptr);
}

// Finds the nearest tab bar controller among the ancestors; a tab bar controller does not find
// itself. The pointer does not own its target.
TabBarController* ViewController::tabBarController() const {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController())
        if (auto* tabs = dynamic_cast<TabBarController*>(parent.get())) return tabs;
    return nullptr;
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, Image());
    return tabBarItem_;
}

// Starts at the parent too, so a navigation controller asked directly gives only one that encloses
// it.
NavigationController* ViewController::navigationController() const {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController())
        if (auto* navigation = dynamic_cast<NavigationController*>(parent.get())) return navigation;
    return nullptr;
}

// Created on first use, so a caller can set the source and arrow directions before presenting.
PopoverPresentationController& ViewController::popoverPresentationController() {
    if (!popover_) popover_ = std::make_unique<PopoverPresentationController>();
    return *popover_;
}

// Works out where the presented view ends up, in the container's coordinates: sheets are centred,
// popovers sit by their source and other styles fill the container. For a popover it also records
// the arrow direction and gives the container the bubble geometry, so it is more than a query.
base::Rect ViewController::presentedFrame(const std::shared_ptr<ViewController>& presented,
                                          ModalPresentationStyle style,
                                          PresentationContainerView& container) {
    base::Rect bounds = container.bounds();
    if (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet) {
        base::Size size = presented->presentationContentSize();
        if (size.width <= 0 || size.height <= 0) size = {540, 620};
        // Keeps at least 20 points free on each side. In a 600 by 500 container the default 540 by
        // 620 becomes 540 by 460, placed at x 300 - 270 = 30 and y 250 - 230 = 20.
        size.width = std::min(size.width, bounds.width() - 40);
        size.height = std::min(size.height, bounds.height() - 40);
        return {bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height};
    }
    if (style == ModalPresentationStyle::Popover) {
        auto& popover = presented->popoverPresentationController();
        base::Size size = presented->presentationContentSize();
        if (size.width <= 0 || size.height <= 0) size = {320, 400};
        // The source rectangle is in window coordinates, which the null view stands for, while the
        // frame is needed in the container's.
        base::Rect source = container.convertRectFromView(popover.sourceRectInWindow(), nullptr);
        // Without a source the popover points at an empty rectangle in the middle of the
        // container.
        if (source.isNull()) source = base::Rect(bounds.midX(), bounds.midY(), 0, 0);
        base::EdgeInsets safe = container.safeAreaInsets();
        base::Rect area = bounds.inset(safe);
        unsigned direction = PopoverArrowDirection::Unknown;
        base::Point tip;
        base::Rect bubble = PresentationContainerView::popoverFrame(
            size, source, area, popover.permittedArrowDirections(), direction, tip);
        popover.setArrowDirection(direction);
        // The popover's own colour comes first, then the presented view's background, then a fixed
        // colour, so the bubble and arrow normally match the content.
        Color fill = popover.backgroundColor().value_or(
            presented->view()->backgroundColor().value_or(Color(0.17, 0.17, 0.18)));
        container.setPopoverGeometry(bubble, direction, tip, fill);
        return bubble;
    }
    return bounds;
}

// Checks the request, settles the style, builds the container and runs the transition. A refused
// request returns before any state has changed and does not run the completion.
void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller) return;
    if (controller->presentingViewController() || controller->parentViewController() ||
        controller.get() == this) {
        base::log("ViewController: the controller to present is already presented or a child; ignored");
        return;
    }
    ModalPresentationStyle requested = controller->modalPresentationStyle();
    // Full-screen styles present from the top of the containment; context styles from the nearest
    // controller that defines the presentation context.
    std::shared_ptr<ViewController> presenter = presenterFor(shared_from_this(), requested);
    if (presenter->presented_) {
        base::log("ViewController: attempt to present while a presentation is in progress; ignored");
        return;
    }
    // The loaded check keeps view() from loading the presenter's view merely to learn that it has
    // no window.
    Window* window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window) {
        base::log(
            "ViewController: attempt to present from a controller whose view is not in a window; ignored");
        return;
    }

    TraitCollection traits = window->windowTraitCollection();
    const bool compact = traits.horizontalSizeClass == UserInterfaceSizeClass::Compact;
    ModalPresentationStyle style = requested;
    if (style == ModalPresentationStyle::Automatic)
        style = compact ? ModalPresentationStyle::FullScreen : ModalPresentationStyle::FormSheet;
    if (style == ModalPresentationStyle::Popover) {
        auto& popover = controller->popoverPresentationController();
        // The delegate is told before the frame is worked out, so it can still set the source view
        // or rectangle here.
        if (auto delegate = popover.delegate()) delegate->prepareForPopoverPresentation(popover);
        if (compact) {
            auto delegate = popover.delegate();
            // In a compact width no answer means full screen, None keeps the popover and any other
            // style replaces it. An answer of FormSheet then still turns into FullScreen by the
            // sheet rule that follows.
            std::optional<ModalPresentationStyle> adapted =
                delegate ? delegate->adaptivePresentationStyle(popover, traits) : std::nullopt;
            if (!adapted)
                style = ModalPresentationStyle::FullScreen;
            else if (*adapted != ModalPresentationStyle::None)
                style = *adapted;
        }
    }
    if (compact && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet))
        style = ModalPresentationStyle::FullScreen;

    // Set before any view is loaded or callback runs: from here the presenter is busy, so a
    // presentation attempted from viewDidLoad or viewWillAppear is refused instead of overlapping
    // this one.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    // The settled style is kept because dismissal has to undo this one and not the requested one,
    // and the window's size class may have changed by then.
    controller->styleInUse_ = style;
    controller->beingPresented_ = true;

    base::Rect hostFrame = window->bounds();
    if (isContextStyle(style))
        hostFrame = presenter->view()->convertRectToView(presenter->view()->bounds(), nullptr);
    auto container = std::make_shared<PresentationContainerView>(style, hostFrame);
    container->setPresentedController(controller);
    container->addSubview(container->dimmingView());
    controller->container_ = container;
    // The container goes into the window before the frame is computed, since converting the
    // popover source and reading the safe area depend on its place there.
    window->addSubview(container);

    // Loads the view first, so that sizes and colours set in viewDidLoad count in the frame
    // computed next.
    std::shared_ptr<View> toView = controller->view();
    base::Rect finalFrame = presenter->presentedFrame(controller, style, *container);
    if (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet) {
        toView->layer().setCornerRadius(10);
        toView->setClipsToBounds(true);
    } else if (style == ModalPresentationStyle::Popover) {
        toView->layer().setCornerRadius(PresentationContainerView::kBubbleCornerRadius);
        toView->setClipsToBounds(true);
    }
    const bool hidesPresenter = removesPresenterView(style);
    // The presenter hears that it will disappear before the new screen hears that it will appear;
    // finish ends the two in the same order.
    if (hidesPresenter) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> weakPresenter = presenter;
    // Runs once, from completeTransition. It holds the presented controller strongly until then,
    // but the presenter only weakly. The flags are cleared before the completion runs, so a
    // dismissal asked for from the completion goes ahead at once instead of being put off.
    auto finish = [weakPresenter, controller, hidesPresenter, completion](bool) {
        auto presenting = weakPresenter.lock();
        controller->beingPresented_ = false;
        controller->presentedByAnimator_ = false;
        controller->activeTransition_.reset();
        if (presenting && hidesPresenter) {
            // The presenter's view is hidden and not removed, so it keeps its place in the window.
            // hidPresenterView_ records this for the dismissal, which shows the view again only if
            // it was hidden here.
            presenting->view()->setHidden(true);
            controller->hidPresenterView_ = true;
        }
        if (presenting && hidesPresenter) presenting->endAppearanceTransition();
        controller->endAppearanceTransition();
        if (completion) completion();
        // A dismissal asked for meanwhile, on the next turn: the presentation's animator ends its
        // transition first.
        if (controller->dismissalAfterPresentation_) {
            std::weak_ptr<ViewController> weakPresented = controller;
            base::Queue::main().async([weakPresented] {
                auto presented = weakPresented.lock();
                if (!presented) return;
                // Emptied before the call so that it runs once; if another dismissal got there
                // first it has already been cleared.
                if (auto dismissal = std::exchange(presented->dismissalAfterPresentation_, nullptr))
                    dismissal();
            });
        }
    };
    // A custom animator is told when its transition has ended, after the presentation is complete.
    auto customAnimator = std::make_shared<std::shared_ptr<ViewControllerAnimatedTransitioning>>();
    // The callback holds a shared box for the animator because the animator is chosen only after
    // the context exists. Emptying the box when done also lets go of the animator.
    auto context = std::make_shared<TransitionContext>(container, presenter, controller, nullptr, toView, animated,
                                                       [finish, customAnimator](bool didComplete) {
                                                           finish(didComplete);
                                                           if (auto animator = std::exchange(*customAnimator, nullptr))
                                                               animator->animationEnded(didComplete);
                                                       });
    base::Rect startFrame = finalFrame;
    if (controller->modalTransitionStyle() == ModalTransitionStyle::CoverVertical &&
        style != ModalPresentationStyle::Popover)
        startFrame = finalFrame.offsetBy(0, container->bounds().height() - finalFrame.minY());
    context->setFrames(presenter->view()->frame(), presenter->view()->frame(), startFrame, finalFrame);
    // Keeps the context alive during a custom animation, as the animator is given only a
    // reference, and gives dismissPresented a way to end a built-in one early.
    controller->activeTransition_ = context;

    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    // The delegate is asked only for animated presentations; otherwise the view goes straight to
    // its final frame.
    if (auto delegate = controller->transitioningDelegate(); delegate && animated)
        animator = delegate->animationControllerForPresented(controller, presenter, shared_from_this());
    if (animator) {
        *customAnimator = animator;
        // Tells dismissPresented not to cut this transition short but to wait for the animator to
        // finish.
        controller->presentedByAnimator_ = true;
        // The incoming view has not been added to the container on this path; the animator does
        // that and must call completeTransition, or the controller stays marked as being
        // presented.
        animator->animateTransition(*context);
        if (auto active = controller->activeTransition_) (void)active;
        return;
    }
    container->addSubview(toView);
    if (!animated) {
        toView->setFrame(finalFrame);
        // Without animation the appearance callbacks and the completion have all run before this
        // method returns.
        context->completeTransition(true);
        return;
    }
    std::weak_ptr<TransitionContext> weakContext = context;
    // Holds the context strongly, so the end handler can still call it after an early completion
    // has cleared activeTransition_.
    auto done = [context](bool) { context->completeTransition(true); };
    switch (controller->modalTransitionStyle()) {
        case ModalTransitionStyle::CoverVertical:
            if (style != ModalPresentationStyle::Popover) {
                toView->setFrame(startFrame);
                container->dimmingView()->setAlpha(0);
                View::animate(
                    kPresentationDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseOut),
                    [&] {
                        toView->setFrame(finalFrame);
                        container->dimmingView()->setAlpha(1);
                    },
                    done);
                break;
            }
            // A popover does not slide; it fades in like the styles below.
            [[fallthrough]];
        case ModalTransitionStyle::CrossDissolve:
        case ModalTransitionStyle::PartialCurl:
            toView->setFrame(finalFrame);
            // Fades the container as a whole, so the dimming and the content come in together.
            container->setAlpha(0);
            View::animate(
                kPresentationDuration, [&] { container->setAlpha(1); }, done);
            break;
        case ModalTransitionStyle::FlipHorizontal: {
            toView->setFrame(finalFrame);
            // Hidden until the transition block shows it, so the flip has a before and an after.
            // The whole window turns, not just the container.
            toView->setHidden(true);
            auto windowView = window->shared_from_this();
            View::transitionWithView(
                windowView, 0.5, AnimationOptions::withTransition(AnimationTransition::FlipFromRight),
                [toView] { toView->setHidden(false); }, done);
            break;
        }
    }
}

// A controller that presents something dismisses that; any other dismisses the presentation it is
// part of. For a page inside a navigation controller presented by P, the walk goes from the page
// to the navigation controller, finds its presenter P and asks P to dismiss. With nothing to
// dismiss the completion runs at once.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // The controller that presents: this one, or the presenter of this one (or of its container).
    std::shared_ptr<ViewController> root = shared_from_this();
    if (!root->presented_) {
        while (!root->presenting_.lock() && root->parentViewController()) root = root->parentViewController();
    }
    std::shared_ptr<ViewController> presenter = root->presented_ ? root : root->presentingViewController();
    if (!presenter || !presenter->presented_) {
        if (completion) completion();
        return;
    }
    presenter->dismissPresented(animated, std::move(completion));
}

// Decides when the dismissal may start, and leaves the work to dismissPresentedNow. A request made
// while a dismissal is already running returns without running its completion.
void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto presented = presented_;
    if (!presented) {
        if (completion) completion();
        return;
    }
    if (presented->beingDismissed_) return;
    // The screen is still coming in. Run together, the two transitions worked on the same views, a custom
    // animator's context went while it still animated, and the presentation's end hid the screen beneath
    // after the dismissal had shown it again. The platform's own slide or fade ends at once, in place, and
    // the screen goes from there; a custom animator's flight runs to its end, and the screen goes then, once.
    if (presented->beingPresented_ && !presented->presentedByAnimator_) {
        // Runs the presentation's finish right here, which clears beingPresented_, so the next
        // test fails and the dismissal starts in this call. The presentation's completion runs too
        // and may itself dismiss, which is why dismissPresentedNow checks the state again.
        if (auto context = presented->activeTransition_) context->completeTransition(true);
    }
    if (presented->beingPresented_) {
        // Only the first request made during the animator's flight is kept; later ones change
        // neither its animation nor its completion.
        if (!presented->dismissalAfterPresentation_) {
            // Weak, because the closure is stored in the presented controller, which the presenter
            // owns; a strong pointer would make a cycle.
            std::weak_ptr<ViewController> weakSelf = shared_from_this();
            presented->dismissalAfterPresentation_ = [weakSelf, animated,
                                                      completion = std::move(completion)] {
                if (auto self = weakSelf.lock()) self->dismissPresented(animated, completion);
            };
        }
        return;
    }
    dismissPresentedNow(animated, std::move(completion));
}

void ViewController::dismissPresentedNow(bool animated, std::function<void()> completion) {
    auto presented = presented_;
    if (!presented || presented->beingDismissed_) return;
    // A put-off request is void now, since this call does its work; left in place it could fire a
    // second time.
    presented->dismissalAfterPresentation_ = nullptr;
    // Anything the presented controller presents goes first, without animation.
    if (presented->presented_) presented->dismissPresentedNow(false, nullptr);

    auto self = shared_from_this();
    presented->beingDismissed_ = true;
    // Uses the style settled on when presenting, so the presenter gets appearance calls here
    // exactly when it got disappearance calls then.
    const bool restoresPresenter = removesPresenterView(presented->styleInUse_);
    auto container = std::dynamic_pointer_cast<PresentationContainerView>(presented->container_);
    auto fromView = presented->view();
    // Shown before the animation starts, so the screen beneath is visible as the presented one
    // moves away.
    if (restoresPresenter && presented->hidPresenterView_) view()->setHidden(false);
    presented->beginAppearanceTransition(false, animated);
    if (restoresPresenter) beginAppearanceTransition(true, animated);

    // Holds both controllers strongly, so they survive until the links are cut even if nobody else
    // keeps them. The presenter's link is cleared before the completion runs, which leaves the
    // completion free to present something new.
    auto finish = [self, presented, container, restoresPresenter, completion](bool) {
        if (container) container->removeFromSuperview();
        // The view is taken out of its own superview as well, so it stays neither in the discarded
        // container nor where an animator may have put it.
        presented->view()->removeFromSuperview();
        presented->container_.reset();
        presented->presenting_.reset();
        presented->activeTransition_.reset();
        presented->hidPresenterView_ = false;
        self->presented_.reset();
        presented->beingDismissed_ = false;
        // Comes after the views are removed, so viewDidDisappear finds the view already out of the
        // window. The leaving screen is told before the returning one.
        presented->endAppearanceTransition();
        if (restoresPresenter) self->endAppearanceTransition();
        if (completion) completion();
        // What waited for this presentation to end comes on the next turn, after what the completion
        // presented itself.
        if (!waitingPresentations().empty()) base::Queue::main().async([] { presentWaitingInTurn(); });
    };
    auto customAnimator = std::make_shared<std::shared_ptr<ViewControllerAnimatedTransitioning>>();
    auto context = std::make_shared<TransitionContext>(container, presented, self, fromView, nullptr, animated,
                                                       [finish, customAnimator](bool didComplete) {
                                                           finish(didComplete);
                                                           if (auto animator = std::exchange(*customAnimator, nullptr))
                                                               animator->animationEnded(didComplete);
                                                       });
    base::Rect frame = fromView->frame();
    // The same shift as when presenting: it brings the view's top edge to the container's bottom
    // edge. Without a container the view stays where it is.
    base::Rect offscreen = container ? frame.offsetBy(0, container->bounds().height() - frame.minY()) : frame;
    context->setFrames(
        frame, presented->modalTransitionStyle() == ModalTransitionStyle::CoverVertical ? offscreen : frame,
        view()->frame(), view()->frame());
    // Owns the context for the length of a custom animation, as on the way in; finish lets it go.
    presented->activeTransition_ = context;

    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (auto delegate = presented->transitioningDelegate(); delegate && animated)
        animator = delegate->animationControllerForDismissed(presented);
    if (animator) {
        *customAnimator = animator;
        // The presented view is still in place; the animator moves it and must call
        // completeTransition, since the removal of the views and the clearing of beingDismissed_
        // wait for that.
        animator->animateTransition(*context);
        return;
    }
    if (!animated || !container) {
        // Finishes within this call, which the recursion above needs: whatever the presented
        // controller had on top of it is gone before its own dismissal begins.
        context->completeTransition(true);
        return;
    }
    auto done = [context](bool) { context->completeTransition(true); };
    // Mirrors the way in: a cover slides down while the dimming fades, and a popover fades
    // instead. A flip is not turned back; like the dissolve and the curl it leaves by fading the
    // container.
    if (presented->modalTransitionStyle() == ModalTransitionStyle::CoverVertical &&
        presented->styleInUse_ != ModalPresentationStyle::Popover) {
        View::animate(
            kPresentationDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseIn),
            [&] {
                fromView->setFrame(offscreen);
                container->dimmingView()->setAlpha(0);
            },
            done);
    } else {
        View::animate(
            kPresentationDuration, [&] { container->setAlpha(0); }, done);
    }
}

}  // namespace ui
