// ui::NavigationController: a stack of controllers under a navigation bar (and an optional
// toolbar), with animated push and pop, its delegate and custom animators.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

enum class NavigationOperation { None, Push, Pop };

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, const std::shared_ptr<ViewController>&,
                                        bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, const std::shared_ptr<ViewController>&,
                                       bool /*animated*/) {}
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForOperation(
        NavigationController&, NavigationOperation, const std::shared_ptr<ViewController>& /*from*/,
        const std::shared_ptr<ViewController>& /*to*/) {
        return nullptr;
    }
};

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    NavigationController();
    static std::shared_ptr<NavigationController> withRoot(const std::shared_ptr<ViewController>& root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& controller, bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<Toolbar> toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& delegate) { delegate_ = delegate; }
    bool isTransitioning() const { return transitioning_; }
    // A key command of its screens pressed while it pushes or pops (the window hands it here): the first
    // one pressed during a push is taken by the screen on top once the push ends; any other (a second
    // press, one during a pop, which is the repeat of the press that started it) is dropped. Never
    // queued twice.
    void keyPressedDuringTransition(const std::string& input, unsigned modifiers);

    // The area children are laid out in (between the bars).
    base::Rect contentFrame();
    void toolbarItemsChanged(ViewController* controller);

    void loadView() override;
    void viewWillLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;
    std::vector<KeyCommand> keyCommands() const override;
    // Without a size of its own: its top screen's, with the navigation bar over it when shown.
    base::Size presentationContentSize() const override;

private:
    void transition(std::vector<std::shared_ptr<ViewController>> newStack, NavigationOperation operation,
                    bool animated);
    void updateBars();
    // An animated push or pop changes what the bars show in two halves (see the .cpp).
    struct BarChange {
        std::shared_ptr<View> bar;
        std::shared_ptr<View> before;    // the bar as it was, laid over it (null: it was not shown)
        std::shared_ptr<View> backdrop;  // the new bar's fill without its items, between them
        bool fadesIn = false;            // not shown before: the bar itself comes in
    };
    std::vector<BarChange> picturesOfBars();
    void coverNewBars(std::vector<BarChange> changes);
    void startBarChange(double duration);
    void endBarChange();
    void runNext();
    void takeHeldKey();
    void backPressed();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> navigationBar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> container_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    bool transitioning_ = false;
    NavigationOperation runningOperation_ = NavigationOperation::None;
    bool backPending_ = false;  // Back pressed during a push, taken once it ends
    struct HeldKey {
        std::string input;
        unsigned modifiers = 0;
    };
    std::optional<HeldKey> heldKey_;  // a key pressed during a push, taken once it ends
    std::deque<std::function<void()>> queued_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    // The context a custom animator works in, kept until the animator completes it.
    std::shared_ptr<TransitionContext> activeTransition_;
    std::vector<BarChange> barChanges_;
};

}  // namespace ui
