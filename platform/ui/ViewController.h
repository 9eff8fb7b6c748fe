// ui::ViewController: manages one view and its lifecycle (load, appear, disappear, layout, traits,
// size changes), child controllers, modal presentation and dismissal (full screen, over the current
// context, form sheet, popover) with custom transitions, its navigation item and key commands.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/View.h"

namespace ui {

class TabBarController;
class TabBarItem;
class NavigationController;
class NavigationItem;
class BarButtonItem;
class PresentationContainerView;
class ViewController;

enum class ModalPresentationStyle {
    FullScreen,
    PageSheet,
    FormSheet,
    CurrentContext,
    Custom,
    OverFullScreen,
    OverCurrentContext,
    Popover,
    Automatic,
    None
};
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

namespace PopoverArrowDirection {
enum : unsigned { Up = 1, Down = 2, Left = 4, Right = 8, Any = 15, Unknown = ~0u };
}

class PopoverPresentationController;

class PopoverPresentationControllerDelegate {
public:
    virtual ~PopoverPresentationControllerDelegate() = default;
    // The style to use in a compact width; none keeps the default (full screen). Return
    // ModalPresentationStyle::None to keep the popover on a phone.
    virtual std::optional<ModalPresentationStyle> adaptivePresentationStyle(PopoverPresentationController&,
                                                                            const TraitCollection&) {
        return std::nullopt;
    }
    virtual void prepareForPopoverPresentation(PopoverPresentationController&) {}
    virtual bool popoverPresentationControllerShouldDismissPopover(PopoverPresentationController&) {
        return true;
    }
    virtual void popoverPresentationControllerDidDismissPopover(PopoverPresentationController&) {}
};

// Where a popover points: a source view and rectangle, or a bar button item.
class PopoverPresentationController {
public:
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    // In the source view's coordinates; null means the source view's bounds.
    base::Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const base::Rect& rect) { sourceRect_ = rect; }
    std::shared_ptr<BarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<BarButtonItem>& item) { barButtonItem_ = item; }
    unsigned permittedArrowDirections() const { return permittedArrowDirections_; }
    void setPermittedArrowDirections(unsigned directions) { permittedArrowDirections_ = directions; }
    // The direction chosen when presented (Unknown before).
    unsigned arrowDirection() const { return arrowDirection_; }
    std::shared_ptr<PopoverPresentationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PopoverPresentationControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    // Views that keep receiving touches while the popover shows.
    std::vector<std::weak_ptr<View>> passthroughViews;

    // The source rectangle in window coordinates (the bar button's view for a bar item).
    base::Rect sourceRectInWindow() const;
    void setArrowDirection(unsigned direction) { arrowDirection_ = direction; }

private:
    std::weak_ptr<View> sourceView_;
    base::Rect sourceRect_ = base::Rect::null();
    std::weak_ptr<BarButtonItem> barButtonItem_;
    unsigned permittedArrowDirections_ = PopoverArrowDirection::Any;
    unsigned arrowDirection_ = PopoverArrowDirection::Unknown;
    std::weak_ptr<PopoverPresentationControllerDelegate> delegate_;
    std::optional<Color> backgroundColor_;
};

// The context a custom transition animator works in.
class ViewControllerContextTransitioning {
public:
    enum class Key { From, To };
    virtual ~ViewControllerContextTransitioning() = default;
    virtual std::shared_ptr<View> containerView() const = 0;
    virtual std::shared_ptr<ViewController> viewControllerForKey(Key key) const = 0;
    // The view to animate: the presented view when presenting, nothing for a presenter that stays.
    virtual std::shared_ptr<View> viewForKey(Key key) const = 0;
    virtual base::Rect initialFrameForViewController(const ViewController& controller) const = 0;
    virtual base::Rect finalFrameForViewController(const ViewController& controller) const = 0;
    virtual bool isAnimated() const = 0;
    // Must be called once when the animation is over.
    virtual void completeTransition(bool didComplete) = 0;
    virtual bool transitionWasCancelled() const = 0;
    // Called by the animator as the animation that changes the screens starts: what goes with them (the
    // bars' change) starts with it and runs over the animator's duration. Does nothing a second time.
    virtual void animateAlongside() {}
};

class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(ViewControllerContextTransitioning& context) = 0;
    virtual void animateTransition(ViewControllerContextTransitioning& context) = 0;
    virtual void animationEnded(bool /*transitionCompleted*/) {}
};

class ViewControllerTransitioningDelegate {
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ViewController>& /*presented*/,
        const std::shared_ptr<ViewController>& /*presenting*/,
        const std::shared_ptr<ViewController>& /*source*/) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ViewController>& /*dismissed*/) {
        return nullptr;
    }
};

// Runs a transition: creates the context, calls the animator (or the default animation) and
// reports the end once.
class TransitionContext : public ViewControllerContextTransitioning {
public:
    TransitionContext(std::shared_ptr<View> container, std::shared_ptr<ViewController> from,
                      std::shared_ptr<ViewController> to, std::shared_ptr<View> fromView,
                      std::shared_ptr<View> toView, bool animated, std::function<void(bool)> onComplete);
    std::shared_ptr<View> containerView() const override { return container_; }
    std::shared_ptr<ViewController> viewControllerForKey(Key key) const override {
        return key == Key::From ? from_ : to_;
    }
    std::shared_ptr<View> viewForKey(Key key) const override {
        return key == Key::From ? fromView_ : toView_;
    }
    base::Rect initialFrameForViewController(const ViewController& controller) const override;
    base::Rect finalFrameForViewController(const ViewController& controller) const override;
    bool isAnimated() const override { return animated_; }
    void completeTransition(bool didComplete) override;
    bool transitionWasCancelled() const override { return cancelled_; }
    void setFrames(base::Rect fromInitial, base::Rect fromFinal, base::Rect toInitial, base::Rect toFinal);
    void setAlongside(std::function<void()> animations) { alongside_ = std::move(animations); }
    void animateAlongside() override {
        if (auto animations = std::exchange(alongside_, nullptr)) animations();
    }

private:
    std::function<void()> alongside_;
    std::shared_ptr<View> container_;
    std::shared_ptr<ViewController> from_, to_;
    std::shared_ptr<View> fromView_, toView_;
    bool animated_;
    std::function<void(bool)> onComplete_;
    bool completed_ = false;
    bool cancelled_ = false;
    base::Rect fromInitial_, fromFinal_, toInitial_, toFinal_;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first access (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& view);
    void loadViewIfNeeded() { view(); }
    // Creates the view; the default is a plain view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void traitCollectionDidChange(const TraitCollection& /*previous*/) {}
    // The window is about to take `size` (a rotation); children hear of it first from their parent.
    virtual void viewWillTransitionToSize(base::Size size);
    virtual void didReceiveMemoryWarning() {}
    TraitCollection traitCollection() const;

    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    AppearanceState appearanceState() const { return appearanceState_; }
    // Calls viewWillAppear/viewWillDisappear (once per change) and forwards to the children
    // shown in this controller's view.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The view is loaded and in a window.
    bool isVisible() const;

    // Title (shared with the navigation item).
    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    std::shared_ptr<NavigationItem> navigationItem();
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
    base::Size preferredContentSize() const { return preferredContentSize_; }
    virtual void setPreferredContentSize(base::Size size) { preferredContentSize_ = size; }
    // The size a form sheet or a popover gives this controller: its preferred size (a container
    // without one of its own takes its content's).
    virtual base::Size presentationContentSize() const { return preferredContentSize_; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    virtual bool shouldAutorotate() const { return true; }
    base::EdgeInsets additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }
    void setAdditionalSafeAreaInsets(const base::EdgeInsets& insets);
    bool definesPresentationContext() const { return definesPresentationContext_; }
    void setDefinesPresentationContext(bool defines) { definesPresentationContext_ = defines; }

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    // Adds a child (calls willMoveToParentViewController); the caller adds its view and then calls
    // didMoveToParentViewController.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Removes this controller from its parent (calls didMoveToParentViewController(nullptr)); the
    // caller calls willMoveToParentViewController(nullptr) first.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // The nearest navigation controller above (itself excluded).
    NavigationController* navigationController() const;
    // The nearest tab bar controller above (itself excluded).
    TabBarController* tabBarController() const;
    // The item that stands for this controller in a tab bar (made on first access, titled as the
    // controller).
    std::shared_ptr<TabBarItem> tabBarItem();

    // Presentation.
    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }
    std::shared_ptr<ViewControllerTransitioningDelegate> transitioningDelegate() const {
        return transitioningDelegate_.lock();
    }
    void setTransitioningDelegate(const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate) {
        transitioningDelegate_ = delegate;
    }
    // Made on first access; used when the style is Popover.
    PopoverPresentationController& popoverPresentationController();
    bool hasPopoverPresentationController() const { return popover_ != nullptr; }
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }

    // Presents `controller` over this one. Ignored (and logged) while this controller already
    // presents another or is not in a window's hierarchy.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents, or else this controller from its presenter. Asked while
    // the presentation still runs (a Close or a key pressed as the screen comes in), the screen is put in
    // place first (at once, or at the end of a custom animator's flight); asked again meanwhile or while
    // the dismissal runs, it is not repeated.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return beingPresented_; }
    // Being dismissed, or to be once its presentation has ended.
    bool isBeingDismissed() const { return beingDismissed_ || dismissalAfterPresentation_ != nullptr; }
    // The style actually used for the current presentation (after adaptation).
    ModalPresentationStyle presentationStyleInUse() const { return styleInUse_; }
    // The view that hosts this controller's view while it is presented.
    std::shared_ptr<View> presentationContainerView() const { return container_; }

    // Keyboard shortcuts offered while this controller is visible.
    virtual std::vector<KeyCommand> keyCommands() const { return keyCommands_; }
    void addKeyCommand(KeyCommand command) { keyCommands_.push_back(std::move(command)); }
    // A layer this screen opens over its own content without presenting it (a panel or a picker shown
    // in its view): while it is open keys stop there as at a presented screen. Its commands and those of
    // its controller, if it has one (a child shown as the layer), are the only ones of the screen that
    // run (its Escape closes it); what they do not take reaches nothing beneath.
    struct ContentKeyLayer {
        std::shared_ptr<View> view;
        std::shared_ptr<ViewController> controller;
        std::vector<KeyCommand> keyCommands;
    };
    // The layer open over the content now, from when it is asked to show until it is asked to go.
    virtual std::optional<ContentKeyLayer> contentKeyLayer() const { return std::nullopt; }

    // The child controllers whose views are shown now (a navigation controller: its top one).
    virtual std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const;

protected:
    std::shared_ptr<ViewController> self() { return shared_from_this(); }

private:
    friend class NavigationController;
    friend class Window;
    friend class PresentationContainerView;
    void dismissPresented(bool animated, std::function<void()> completion);
    // The dismissal itself, whatever state the presentation is in.
    void dismissPresentedNow(bool animated, std::function<void()> completion);
    base::Rect presentedFrame(const std::shared_ptr<ViewController>& presented, ModalPresentationStyle style,
                              PresentationContainerView& container);
    void forwardAppearance(bool begin, bool appearing, bool animated);

    std::shared_ptr<View> view_;
    AppearanceState appearanceState_ = AppearanceState::Disappeared;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    bool hidesBottomBarWhenPushed_ = false;
    base::Size preferredContentSize_;
    base::EdgeInsets additionalSafeAreaInsets_;
    bool definesPresentationContext_ = false;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::weak_ptr<ViewControllerTransitioningDelegate> transitioningDelegate_;
    std::unique_ptr<PopoverPresentationController> popover_;
    bool modalInPresentation_ = false;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    // Presented by a custom animator, whose flight runs to its end.
    bool presentedByAnimator_ = false;
    // The dismissal asked for while a custom animator still presented this controller, run once it has.
    std::function<void()> dismissalAfterPresentation_;
    ModalPresentationStyle styleInUse_ = ModalPresentationStyle::FullScreen;
    std::shared_ptr<View> container_;
    std::vector<KeyCommand> keyCommands_;
    std::shared_ptr<TransitionContext> activeTransition_;
    bool hidPresenterView_ = false;
};

}  // namespace ui
