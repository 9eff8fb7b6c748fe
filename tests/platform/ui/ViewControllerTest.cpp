// View controllers: navigation push and pop with lifecycle order, containment, modal presentation
// and dismissal (default and custom transitions), popovers, traits and key commands.
#include <QKeyEvent>
#include <map>
#include <tuple>

#include "UiTestSupport.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationContainerView.h"
#include "platform/ui/PresentationTurn.h"
#include "platform/ui/TextField.h"

using base::Rect;
using uitest::Log;
using uitest::RecordingController;

namespace {

// A screen that opens layers of its own over its content (a panel, a child screen) while `layer` says so.
class LayeredScreen : public RecordingController {
public:
    using RecordingController::RecordingController;
    // Asked anew at each `contentKeyLayer` call, so a test can open and close the layer without
    // telling the screen. While it is unset the screen reports no layer.
    std::function<std::optional<ContentKeyLayer>()> layer;
    std::optional<ContentKeyLayer> contentKeyLayer() const override { return layer ? layer() : std::nullopt; }
};

// Gives each test one event log that its recording controllers share, so the order of calls
// between controllers can be compared as a single list. The log is held by shared pointer because
// controllers keep a reference to it of their own.
class ViewControllerTest : public uitest::UiTest {
protected:
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
    // Shows `root` in a new key window. The window gets no frame, so a test that needs another
    // idiom configures the screen before calling this. The caller keeps the returned pointer for
    // as long as the screens must stay up.
    std::shared_ptr<ui::Window> showInWindow(const std::shared_ptr<ui::ViewController>& root) {
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

}  // namespace

TEST_F(ViewControllerTest, NavigationPushAndPopCallTheLifecycleInOrder) {
    auto a = make("A");
    auto navigation = ui::NavigationController::withRoot(a);
    auto window = showInWindow(navigation);
    // The root joins its container before its view is loaded, so both parent calls come first.
    // With no animation to wait for, the appearance calls are already complete.
    EXPECT_EQ(*log, (Log{"A.willMoveToParent", "A.didMoveToParent", "A.viewDidLoad", "A.viewWillAppear",
                         "A.viewDidAppear"}));

    log->clear();
    auto b = make("B");
    b->setTitle("Details");
    navigation->pushViewController(b, true);
    // An animated push makes the "will" calls at once and holds back the "did" calls. The clock
    // hasn't moved yet, so the list stops after `B.viewWillAppear`.
    EXPECT_EQ(*log, (Log{"B.willMoveToParent", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_TRUE(navigation->isTransitioning());
    advance(ui::NavigationController::kTransitionDuration);
    // Once the transition time has passed, the covered screen disappears first, then the new one
    // appears, and it is told last that it has its parent.
    EXPECT_EQ(*log, (Log{"B.willMoveToParent", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                         "A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent"}));
    EXPECT_EQ(navigation->topViewController(), b);
    EXPECT_EQ(b->navigationController(), navigation.get());
    EXPECT_EQ(a->view()->superview(), nullptr);  // the covered view leaves the hierarchy
    EXPECT_EQ(navigation->navigationBar()->topItem()->title(), "Details");
    ASSERT_NE(navigation->navigationBar()->backButton(), nullptr);

    log->clear();
    auto popped = navigation->popViewController(true);
    // The pop returns the leaving controller straight away, while its animation has still to run.
    EXPECT_EQ(popped, b);
    advance(ui::NavigationController::kTransitionDuration);
    // The mirror of the push: B is told at the start that it loses its parent and hears that it is
    // done only after both screens' "did" calls.
    EXPECT_EQ(*log, (Log{"B.willMoveToParent(null)", "B.viewWillDisappear", "A.viewWillAppear",
                         "B.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent(null)"}));
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{a}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(navigation->navigationBar()->backButton(), nullptr);
}

TEST_F(ViewControllerTest, NavigationQueuesOperationsDuringATransitionAndPopsToRoot) {
    auto a = make("A"), b = make("B"), c = make("C");
    auto navigation = ui::NavigationController::withRoot(a);
    auto window = showInWindow(navigation);
    navigation->pushViewController(b, true);
    navigation->pushViewController(c, true);  // waits for the first push
    // The second push was asked for while the first is running, so the stack holds only A and B so
    // far; C isn't lost but waits.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    // One second is enough for the running push and the queued one behind it.
    advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(navigation->topViewController(), c);
    // Tapping the back button pops.
    auto back = navigation->navigationBar()->backButton();
    ASSERT_NE(back, nullptr);
    // The button needs its final frame before its centre can be worked out, or the tap would miss
    // it.
    window->layoutIfNeeded();
    window->tap(back->convertPointToView(back->bounds().center(), nullptr));
    advance(1);
    EXPECT_EQ(navigation->topViewController(), b);
    log->clear();
    navigation->popToRootViewController(false);
    EXPECT_EQ(navigation->topViewController(), a);
    // Without animation the whole sequence is in the log as soon as the call returns; the clock
    // isn't advanced here.
    EXPECT_EQ(*log, (Log{"B.willMoveToParent(null)", "B.viewWillDisappear", "A.viewWillAppear",
                         "B.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent(null)"}));
}

TEST_F(ViewControllerTest, ModalPresentationAndDismissalRunCompletionsAfterTheLifecycle) {
    auto root = make("Root");
    auto window = showInWindow(root);
    auto modal = make("Modal");
    log->clear();
    // Counters instead of flags, so that a completion run twice would show as well as one that
    // doesn't run.
    int presentedCount = 0, dismissedCount = 0;
    root->presentViewController(modal, true, [&] {
        ++presentedCount;
        log->push_back("presented");
    });
    // Both links between the two controllers are set at once, before the animation has moved,
    // while the completion waits for its end.
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_TRUE(modal->isBeingPresented());
    EXPECT_EQ(presentedCount, 0);
    advance(1);
    EXPECT_EQ(presentedCount, 1);
    // The completion writes into the same log as the controllers, which proves that it follows the
    // last lifecycle call and doesn't just run at some point.
    EXPECT_EQ(*log, (Log{"Modal.viewDidLoad", "Root.viewWillDisappear", "Modal.viewWillAppear",
                         "Root.viewDidDisappear", "Modal.viewDidAppear", "presented"}));
    EXPECT_EQ(modal->view()->frame(), window->bounds());
    EXPECT_EQ(window->visibleViewController(), modal);

    // A second presentation while one is shown is refused.
    auto other = make("Other");
    root->presentViewController(other, false);
    // The refused controller is left without a presenter, and the modal already shown isn't
    // disturbed.
    EXPECT_EQ(other->presentingViewController(), nullptr);

    log->clear();
    modal->dismissViewController(true, [&] {
        ++dismissedCount;
        log->push_back("dismissed");
    });
    EXPECT_EQ(dismissedCount, 0);
    advance(1);
    EXPECT_EQ(dismissedCount, 1);
    EXPECT_EQ(*log, (Log{"Modal.viewWillDisappear", "Root.viewWillAppear", "Modal.viewDidDisappear",
                         "Root.viewDidAppear", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // After the dismissal the modal's view is out of the window and the presenter's view is
    // visible again; checking only the controller links would miss a blank screen.
    EXPECT_EQ(modal->view()->window(), nullptr);
    EXPECT_FALSE(root->view()->isHidden());
}

TEST_F(ViewControllerTest, OverCurrentContextKeepsThePresenterOnScreen) {
    auto root = make("Root");
    auto window = showInWindow(root);
    auto overlay = make("Overlay");
    overlay->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    log->clear();
    root->presentViewController(overlay, false);
    // No Root entry appears: with this style the presenter stays visible beneath, so it gets no
    // disappearance calls.
    EXPECT_EQ(*log, (Log{"Overlay.viewDidLoad", "Overlay.viewWillAppear", "Overlay.viewDidAppear"}));
    EXPECT_FALSE(root->view()->isHidden());
    overlay->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

namespace {

// Fades the presented view in over 0.2 s and records the context it was given.
class FadeAnimator : public ui::ViewControllerAnimatedTransitioning {
public:
    // Chooses between the two halves of `animateTransition`: fade the incoming view in, or the
    // outgoing one out.
    bool presenting;
    explicit FadeAnimator(bool presenting) : presenting(presenting) {}
    double transitionDuration(ui::ViewControllerContextTransitioning&) override { return 0.2; }
    void animateTransition(ui::ViewControllerContextTransitioning& context) override {
        using Key = ui::ViewControllerContextTransitioning::Key;
        auto container = context.containerView();
        auto shared = std::shared_ptr<ui::ViewControllerContextTransitioning>(&context, [](auto*) {});
        if (presenting) {
            auto view = context.viewForKey(Key::To);
            // An incoming view has to be sized and put in the container by the animator itself.
            // Its alpha goes to 0 before it is added, so it doesn't flash at full strength.
            view->setFrame(context.finalFrameForViewController(*context.viewControllerForKey(Key::To)));
            view->setAlpha(0);
            container->addSubview(view);
            // The completion holds the context by reference only, so whoever runs the transition
            // must keep the context alive until the fade ends. Calling `completeTransition` is
            // what ends the transition; the presentation's own completion waits for it.
            ui::View::animate(
                0.2, [view] { view->setAlpha(1); }, [&context](bool) { context.completeTransition(true); });
        } else {
            // On the way out only the leaving view is faded; it isn't placed again, and the
            // animator doesn't handle the screen beneath.
            auto view = context.viewForKey(Key::From);
            ui::View::animate(
                0.2, [view] { view->setAlpha(0); }, [&context](bool) { context.completeTransition(true); });
        }
        // Counted when the animation starts, so a test can see that the animator was chosen before
        // any time passes.
        ++calls;
    }
    int calls = 0;
};

class FadeDelegate : public ui::ViewControllerTransitioningDelegate {
public:
    // One animator for each direction, handed out again at every request. Tests read their call
    // counts to learn which direction ran and how often.
    std::shared_ptr<FadeAnimator> in = std::make_shared<FadeAnimator>(true);
    std::shared_ptr<FadeAnimator> out = std::make_shared<FadeAnimator>(false);
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ui::ViewController>&, const std::shared_ptr<ui::ViewController>&,
        const std::shared_ptr<ui::ViewController>&) override {
        return in;
    }
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ui::ViewController>&) override {
        return out;
    }
};

}  // namespace

TEST_F(ViewControllerTest, CustomAnimatorsDriveThePresentation) {
    auto root = make("Root");
    auto window = showInWindow(root);
    auto modal = make("Modal");
    auto delegate = std::make_shared<FadeDelegate>();
    modal->setTransitioningDelegate(delegate);
    bool presented = false, dismissed = false;
    root->presentViewController(modal, true, [&] { presented = true; });
    // The animator is called during `presentViewController` itself, before the clock moves.
    EXPECT_EQ(delegate->in->calls, 1);
    advance(0.1);
    EXPECT_FALSE(presented);
    // Half of the 0.2 seconds has passed, so the alpha shown on screen lies strictly between its
    // two ends. The second step of 0.1 completes the fade.
    EXPECT_GT(modal->view()->presentationAlpha(), 0);
    EXPECT_LT(modal->view()->presentationAlpha(), 1);
    advance(0.1);
    EXPECT_TRUE(presented);
    modal->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_EQ(delegate->out->calls, 1);
    advance(0.2);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

namespace {

// A navigation delegate that offers a flight of its own for every push and pop, as the photo screens do:
// it hides the screen that comes in until the flight, 0.3 s, is over.
class FlightDelegate : public ui::NavigationControllerDelegate {
public:
    class Flight : public ui::ViewControllerAnimatedTransitioning {
    public:
        double transitionDuration(ui::ViewControllerContextTransitioning&) override { return 0.3; }
        void animateTransition(ui::ViewControllerContextTransitioning& context) override {
            using Key = ui::ViewControllerContextTransitioning::Key;
            // Counted at the start of a flight, so a change that should not fly can be checked by
            // a count of 0.
            ++flights;
            auto view = context.viewForKey(Key::To);
            view->setFrame(context.finalFrameForViewController(*context.viewControllerForKey(Key::To)));
            // The incoming screen stays hidden until the completion below, so a flight started for
            // an unanimated change would leave the new top screen unseen.
            view->setHidden(true);
            context.containerView()->addSubview(view);
            // The animation block is empty: it serves as a 0.3 second wait. The screen is shown
            // before the transition is declared complete, so there is no moment when it is
            // finished but hidden.
            ui::View::animate(0.3, [] {}, [view, &context](bool) {
                view->setHidden(false);
                context.completeTransition(true);
            });
        }
        int flights = 0;
    };
    // Offers the same flight for every operation and every pair of screens, whether or not the
    // change is animated; ignoring it for an unanimated change is left to the navigation
    // controller.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForOperation(
        ui::NavigationController&, ui::NavigationOperation, const std::shared_ptr<ui::ViewController>&,
        const std::shared_ptr<ui::ViewController>&) override {
        return flight;
    }
    std::shared_ptr<Flight> flight = std::make_shared<Flight>();
};

}  // namespace

// A push or pop made without animation (opening an item by a request, the camera handing back its photo)
// shows the new top screen at once, although the navigation's delegate offers a flight; one made with
// animation flies.
TEST_F(ViewControllerTest, ANavigationChangeMadeWithoutAnimationShowsItsScreenAtOnceWhateverTheDelegateOffers) {
    // One way of changing the stack. `change` gets the navigation controller and a spare screen,
    // which the pops ignore, and `animated` must agree with the flag passed inside it, since it
    // selects the expectations.
    struct Case {
        const char* name;
        std::function<void(ui::NavigationController&, const std::shared_ptr<ui::ViewController>& next)> change;
        bool animated;
    };
    const Case cases[] = {
        {"push", [](ui::NavigationController& n, const auto& next) { n.pushViewController(next, false); }, false},
        {"pop", [](ui::NavigationController& n, const auto&) { n.popViewController(false); }, false},
        {"pop to root", [](ui::NavigationController& n, const auto&) { n.popToRootViewController(false); }, false},
        {"stack set",
         [](ui::NavigationController& n, const auto& next) {
             // Keeps the root and puts `next` in place of the middle screen, so the top changes
             // without a push or a pop being asked for.
             n.setViewControllers({n.viewControllers().front(), next}, false);
         },
         false},
        {"animated push", [](ui::NavigationController& n, const auto& next) { n.pushViewController(next, true); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = make("Root"), middle = make("Middle"), next = make("Next");
        auto navigation = ui::NavigationController::withRoot(root);
        auto window = showInWindow(navigation);
        // The middle screen goes in before the delegate is set, so this step can't add to the
        // flight count. From here a pop leads to the root and a push to `next`.
        navigation->pushViewController(middle, false);
        auto delegate = std::make_shared<FlightDelegate>();
        navigation->setDelegate(delegate);

        c.change(*navigation, next);
        auto top = navigation->topViewController();
        // The new top is in the stack at once in every case, even when its flight has just begun.
        ASSERT_TRUE(top && top != middle);
        if (c.animated) {
            EXPECT_EQ(delegate->flight->flights, 1);
            EXPECT_TRUE(navigation->isTransitioning());
            advance(0.3);
        } else {
            EXPECT_EQ(delegate->flight->flights, 0) << "a flight for a change made without animation";
            EXPECT_FALSE(navigation->isTransitioning());
        }
        // Checked for both kinds of change: the view must be in the window and also not hidden,
        // because the flight hides a view that is already in place.
        EXPECT_TRUE(top->view()->window() && !top->view()->isHidden()) << "the new top screen is not shown";
        EXPECT_FALSE(navigation->isTransitioning());
    }
}

// A dismissal asked for while the screen still comes in (its Close, or a key, pressed on the way), with
// the platform's slide (put in place at once, the screen goes from there) and with a custom animator that
// holds its context to the end (the screen goes once its flight has ended): it goes once, the screen
// beneath is shown again, and the asks made meanwhile add nothing.
TEST_F(ViewControllerTest, ADismissalAskedWhileTheScreenComesInFollowsOnceItIsInPlace) {
    for (const bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "custom animator" : "platform slide");
        auto root = make("Root");
        auto window = showInWindow(root);
        auto modal = make("Modal");
        // Made in both rounds, although only the custom one uses it, so that the slide round can
        // check that its dismissal animator was not called.
        auto delegate = std::make_shared<FadeDelegate>();
        if (custom) modal->setTransitioningDelegate(delegate);
        int presentedCount = 0, dismissedCount = 0;
        root->presentViewController(modal, true, [&] { ++presentedCount; });
        // A tenth of a second is half of the custom fade; the assertion below confirms that the
        // platform's slide is also still running.
        advance(0.1);
        ASSERT_TRUE(modal->isBeingPresented());
        modal->dismissViewController(true, [&] { ++dismissedCount; });
        // The flag turns on as soon as the dismissal is asked for, even though the screen must
        // first finish coming in.
        EXPECT_TRUE(modal->isBeingDismissed()) << "keys would still reach the screen on its way out";
        // Two more asks, one on the screen and one on its presenter. Neither may start a second
        // dismissal, and the completion passed here must not run: `dismissedCount` has to end at
        // 1.
        modal->dismissViewController(true, [&] { ++dismissedCount; });
        root->dismissViewController(true);
        // Only 0.15 seconds have passed since the presentation began, so the custom fade isn't
        // over and the presenter must still have its screen.
        advance(0.05);
        EXPECT_EQ(root->presentedViewController(), modal) << "it went before it was in place";
        advance(1);
        // The waiting dismissal may start from queued work once the presentation has ended, so the
        // queue is drained and the clock moved again before the outcome is checked.
        base::RunLoop::drain();
        advance(1);
        EXPECT_EQ(presentedCount, 1);
        EXPECT_EQ(dismissedCount, 1);
        EXPECT_EQ(delegate->out->calls, custom ? 1 : 0);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_FALSE(modal->isBeingDismissed());
        EXPECT_EQ(modal->view()->window(), nullptr);
        EXPECT_FALSE(root->view()->isHidden()) << "the screen beneath stays hidden";
        EXPECT_EQ(window->visibleViewController(), root);
        // Takes this round's screens out of the window before the next round builds its own.
        window->setRootViewController(nullptr);
    }
}

TEST_F(ViewControllerTest, PopoversPointAtTheSourceOnThePadAndAdaptOnThePhone) {
    // Set before the window is made, so the window has the pad's size. The phone half of the test
    // below switches back and makes a second window.
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Pad, 2);
    auto root = make("Root");
    auto window = showInWindow(root);
    auto source = std::make_shared<ui::View>(Rect(400, 100, 40, 40));
    root->view()->addSubview(source);
    auto content = make("Content");
    content->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    content->setPreferredContentSize({300, 200});
    auto& popover = content->popoverPresentationController();
    popover.setSourceView(source);
    // Up and down are the only choices, so the bubble must lie below or above the source, not
    // beside it.
    popover.setPermittedArrowDirections(ui::PopoverArrowDirection::Up | ui::PopoverArrowDirection::Down);
    log->clear();
    root->presentViewController(content, false);
    EXPECT_EQ(content->presentationStyleInUse(), ui::ModalPresentationStyle::Popover);
    // The source spans 100 to 140 from the top, too little room for a bubble 200 high above it, so
    // it opens below and its arrow points up.
    EXPECT_EQ(popover.arrowDirection(), static_cast<unsigned>(ui::PopoverArrowDirection::Up));
    Rect frame = content->view()->convertRectToView(content->view()->bounds(), nullptr);
    EXPECT_EQ(frame.size, (base::Size{300, 200}));
    // The bubble's content starts at the source's lower edge, 100 + 40 = 140, plus the arrow. Its
    // middle is the source's, 400 + 20 = 420; half its width of 300 fits on either side, so it
    // isn't pushed sideways.
    EXPECT_NEAR(frame.minY(), 140 + ui::PresentationContainerView::kArrowHeight, 1e-9);
    EXPECT_NEAR(frame.midX(), 420, 1e-9);
    EXPECT_EQ(*log, (Log{"Content.viewDidLoad", "Content.viewWillAppear",
                         "Content.viewDidAppear"}));  // presenter stays
    // Nothing behind a popover is dimmed unless it asks to be (a dialog that asks before work goes
    // on); its bubble stays as it is.
    auto container = std::dynamic_pointer_cast<ui::PresentationContainerView>(content->view()->superview());
    ASSERT_TRUE(container);
    root->view()->setBackgroundColor(ui::Color(1, 1, 1));
    content->view()->setBackgroundColor(ui::Color(0, 0, 1));
    // Renders the window afresh for each probe, at scale 1, so that points and pixels are the same
    // numbers.
    auto shownAt = [&](double x, double y) { return window->render(1).orientedPixels().pixelColor(int(x), int(y)); };
    // Pure white here means that no dimming lies over the presenter yet.
    EXPECT_EQ(shownAt(100, 900).red(), 255);
    container->setDims(true);
    // Black at 0.4 leaves 0.6 of the white: 255 × 0.6 = 153. The tolerance of 3 allows for
    // rounding.
    EXPECT_NEAR(shownAt(100, 900).red(), 153, 3) << "white under black at 0.4";
    // The blue at the bubble's centre is exact, so the dimming lies behind the bubble and not over
    // it.
    EXPECT_EQ(shownAt(frame.midX(), frame.midY()), QColor(0, 0, 255));
    // A tap outside the bubble dismisses it.
    window->tap({100, 900});
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    auto phoneRoot = make("PhoneRoot");
    auto phoneWindow = showInWindow(phoneRoot);
    auto sheet = make("Sheet");
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    phoneRoot->presentViewController(sheet, false);
    // The same popover style on a phone is replaced by a full-screen presentation; the style asked
    // for and the one in use may differ.
    EXPECT_EQ(sheet->presentationStyleInUse(), ui::ModalPresentationStyle::FullScreen);
}

TEST_F(ViewControllerTest, KeyCommandsReachTheVisibleControllerFirst) {
    auto a = make("A");
    auto navigation = ui::NavigationController::withRoot(a);
    auto window = showInWindow(navigation);
    std::vector<std::string> fired;
    // The same key is bound on the container and on its screen. Only the screen's action may run:
    // it is asked first, and the key goes no further once taken.
    navigation->addKeyCommand({"n", ui::KeyModifier::Command, "New", [&] { fired.push_back("navigation"); }});
    a->addKeyCommand({"n", ui::KeyModifier::Command, "New", [&] { fired.push_back("A"); }});
    a->addKeyCommand({ui::KeyInput::Escape, 0, "Close", [&] { fired.push_back("A.escape"); }});
    EXPECT_TRUE(window->handleKey("n", ui::KeyModifier::Command));
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    // A key that neither controller has bound is reported as not taken.
    EXPECT_FALSE(window->handleKey("x", 0));
    EXPECT_EQ(fired, (std::vector<std::string>{"A", "A.escape"}));
}

// Every push and pop, with a second Escape, Command-[, Return or Back pressed while it runs (the clock
// held mid-flight): a screen's Escape and Command-[ pop it as the screens' Back keys do, Return on the
// screen beneath pushes the next one as a list's Return opens its row. Each road ends one step from where
// it began, once: a key pressed during a push is taken by the screen pushed once it is in place (never
// twice), one pressed during a pop is dropped.
TEST_F(ViewControllerTest, ASecondBackOrReturnDuringAPushOrPopTakesOneStep) {
    // The four inputs a road is made of. The first three go in as keys; `BackButton` is a mouse
    // click on the bar.
    enum class Press { Escape, CommandBracket, Return, BackButton };
    struct Road {
        const char* name;
        bool pop;  // else a push from the screen beneath
        Press start;
        std::vector<Press> during;  // pressed while the push or pop runs
        const char* endsOn;
    };
    const Road roads[] = {
        // Pushed by Return, left by two presses during the push.
        {"push by Return, Escape twice", false, Press::Return, {Press::Escape, Press::Escape}, "list"},
        {"push by Return, Command-[ twice", false, Press::Return, {Press::CommandBracket, Press::CommandBracket}, "list"},
        {"push by Return, Escape then Back", false, Press::Return, {Press::Escape, Press::BackButton}, "list"},
        {"push by Return, Back then Escape", false, Press::Return, {Press::BackButton, Press::Escape}, "list"},
        {"push by Return, Return twice", false, Press::Return, {Press::Return, Press::Return}, "detail"},
        // Popped by a press, the same or another pressed again during the pop.
        {"pop by Escape, Escape", true, Press::Escape, {Press::Escape}, "list"},
        {"pop by Command-[, Command-[", true, Press::CommandBracket, {Press::CommandBracket}, "list"},
        {"pop by Back, Command-[", true, Press::BackButton, {Press::CommandBracket}, "list"},
        {"pop by Escape, Back", true, Press::Escape, {Press::BackButton}, "list"},
        {"pop by Escape, Return", true, Press::Escape, {Press::Return}, "list"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto home = make("home"), list = make("list");
        // `detailsMade` counts how often the list opened its next screen, and `detailReturns` how
        // many Return presses reached that screen.
        int detailsMade = 0, detailReturns = 0;
        // Lets the test compare screens by name. The detail screen is made inside a command, so it
        // enters its own name there.
        std::map<ui::ViewController*, std::string> names{{home.get(), "home"}, {list.get(), "list"}};
        auto navigation = ui::NavigationController::withRoot(home);
        auto window = showInWindow(navigation);
        auto backKeys = [&](const std::shared_ptr<RecordingController>& screen) {
            // The screen stores this command, so a strong pointer back to the screen would keep
            // both alive for good.
            std::weak_ptr<ui::ViewController> weak = screen;
            auto back = [weak] {
                auto self = weak.lock();
                auto* owner = self ? self->navigationController() : nullptr;
                // Pops only while this screen is on top, so a press that comes after it has been
                // covered or removed does nothing.
                if (owner && owner->topViewController() == self) owner->popViewController(true);
            };
            screen->addKeyCommand({ui::KeyInput::Escape, 0, "Back", back});
            screen->addKeyCommand({"[", ui::KeyModifier::Command, "Back", back});
        };
        backKeys(list);
        std::weak_ptr<ui::NavigationController> weakNavigation = navigation;
        list->addKeyCommand({ui::KeyInput::Return, 0, "Open", [&, weakNavigation] {
                                 auto owner = weakNavigation.lock();
                                 // Without this check a Return handled once the detail is on top
                                 // would push a second one.
                                 if (!owner || owner->topViewController() != list) return;
                                 auto detail = make("detail");
                                 ++detailsMade;
                                 names[detail.get()] = "detail";
                                 backKeys(detail);
                                 // Gives the detail a use for Return, so a Return held over from
                                 // the push has somewhere to land and can be counted.
                                 detail->addKeyCommand({ui::KeyInput::Return, 0, "Zoom", [&] { ++detailReturns; }});
                                 owner->pushViewController(detail, true);
                             }});
        // Every road starts from the stack home, list, with the list settled on top.
        navigation->pushViewController(list, false);
        advance(1);
        auto press = [&](Press which) {
            switch (which) {
                case Press::Escape: window->handleKey(ui::KeyInput::Escape, 0); break;
                case Press::CommandBracket: window->handleKey("[", ui::KeyModifier::Command); break;
                case Press::Return: window->handleKey(ui::KeyInput::Return, 0); break;
                case Press::BackButton: {
                    // A push or pop may just have changed the bar, so it is laid out before the
                    // button's centre is taken.
                    window->layoutIfNeeded();
                    auto back = navigation->navigationBar()->backButton();
                    // A failed assertion leaves only this lambda; the road goes on and is marked
                    // as failed.
                    ASSERT_TRUE(back && back->window()) << "no Back on the bar";
                    const base::Point at = back->convertPointToView(back->bounds().center(), nullptr);
                    // Presses and releases the mouse at the same point, the way a desktop click
                    // arrives.
                    window->mousePressed(at);
                    window->mouseReleased(at);
                    break;
                }
            }
        };
        // A pop needs something to leave: the detail is opened with Return and given a second to
        // settle before the road's own first press.
        if (road.pop) {
            press(Press::Return);
            advance(1);
            ASSERT_EQ(names[navigation->topViewController().get()], "detail");
        }
        press(road.start);
        ASSERT_TRUE(navigation->isTransitioning()) << "the first press started nothing";
        // Half the transition time puts the second presses in the middle of the animation; the
        // assertion after it guards against a change of duration.
        advance(ui::NavigationController::kTransitionDuration / 2);
        ASSERT_TRUE(navigation->isTransitioning()) << "not caught mid-flight";
        for (Press again : road.during) press(again);
        // Twenty steps of 0.25 seconds, each followed by a drain, give five seconds in which held
        // keys, and the pops they start, can run to their end. Small steps matter because one
        // piece of queued work may start the next.
        for (int step = 0; step < 20; ++step) {
            advance(0.25);
            base::RunLoop::drain();
        }
        EXPECT_FALSE(navigation->isTransitioning());
        EXPECT_EQ(names[navigation->topViewController().get()], road.endsOn);
        // Home, list and detail make 3; home and list make 2. With the name of the top screen,
        // this rules out a second pop down to home and a doubled detail.
        EXPECT_EQ(navigation->viewControllers().size(), std::string(road.endsOn) == "detail" ? 3u : 2u);
        // One detail in every road: the push roads make it with their first press, the pop roads
        // while being set up. For "pop by Escape, Return" it shows that the Return was dropped.
        EXPECT_EQ(detailsMade, 1);
        // One Return may be handed on to the detail after a push, so the limit is 1 and not 0.
        EXPECT_LE(detailReturns, 1) << "a key pressed during the push was taken twice";
        // The commands hold this round's local variables by reference, so the stack and the window
        // are emptied, and queued work is run, before those variables go.
        navigation->setViewControllers({});
        window->setRootViewController(nullptr);
        base::RunLoop::drain();
    }
}

TEST_F(ViewControllerTest, DesktopKeyEventsAreReadByKeyCodeWithCtrlAndLettersMatchInEitherCase) {
    using namespace ui::KeyModifier;
    // Each row pairs a Qt event with the input string and modifier flags expected from it. With
    // Ctrl held the event's text is a control character, such as "\x11" for Q, so the key code has
    // to be read instead; Ctrl is expected as `Command`.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        std::string input;
        unsigned flags;
    } cases[] = {
        {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "[", Command},  // X11 gives ESC as the text
        {Qt::Key_BracketRight, Qt::ControlModifier, "\x1d", "]", Command},
        {Qt::Key_Q, Qt::ControlModifier, "\x11", "q", Command},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a", "z", Command | Shift},
        {Qt::Key_S, Qt::NoModifier, "s", "s", None},
        {Qt::Key_S, Qt::ShiftModifier, "S", "s", Shift},
        {Qt::Key_0, Qt::NoModifier, "0", "0", None},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", ui::KeyInput::Escape, None},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        // Letters come out in lower case with or without Shift; Shift is reported only in the
        // flags, which keeps "S" and Shift+S apart.
        EXPECT_EQ(ui::keyInputForEvent(event), c.input) << c.input;
        EXPECT_EQ(ui::keyModifiersForEvent(event), c.flags) << c.input;
    }

    // Commands written in upper case answer the plain letter; Shift stays a modifier of its own.
    auto a = make("A");
    auto navigation = ui::NavigationController::withRoot(a);
    auto window = showInWindow(navigation);
    std::vector<std::string> fired;
    a->addKeyCommand({"[", Command, "Back", [&] { fired.push_back("back"); }});
    // Two commands on the same letter that differ only in Shift, so a match that ignored the
    // modifier would fire the wrong one.
    a->addKeyCommand({"S", None, "Shadows", [&] { fired.push_back("shadows"); }});
    a->addKeyCommand({"S", Shift, "Saturation", [&] { fired.push_back("saturation"); }});
    // These commands belong to the application and not to a screen. They hold `fired` by
    // reference, so they are cleared again before the test ends.
    ui::setApplicationKeyCommands({{"q", Command, "Quit", [&] { fired.push_back("quit"); }}});
    for (const auto& [key, modifiers, text] :
         std::vector<std::tuple<int, Qt::KeyboardModifiers, const char*>>{
             {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
             {Qt::Key_S, Qt::NoModifier, "s"},
             {Qt::Key_S, Qt::ShiftModifier, "S"},
             {Qt::Key_Q, Qt::ControlModifier, "\x11"}})
        EXPECT_TRUE(ui::handleKeyEvent(
            *window, QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text))))
            << text;
    ui::setApplicationKeyCommands({});
    // One entry per event, in order: the first three came from the screen's commands, the last
    // from the application's.
    EXPECT_EQ(fired, (std::vector<std::string>{"back", "shadows", "saturation", "quit"}));
    // With the application's commands gone, the same Ctrl+Q finds no one to take it.
    EXPECT_FALSE(
        ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "\x11")));
}

TEST_F(ViewControllerTest, AFieldBeingTypedInTakesPrintableKeysBeforeKeyCommands) {
    using namespace ui::KeyModifier;
    auto a = make("A");
    auto window = showInWindow(a);
    auto field = std::make_shared<ui::TextField>(Rect(20, 100, 300, 34));
    a->view()->addSubview(field);
    std::vector<std::string> fired;
    // Binds plain keys that are also typed text. `letter` is captured by value, since the loop
    // variable changes with each round; the string literals it points to outlive the commands.
    for (const char* letter : {"f", "2", "s", " "})
        a->addKeyCommand({letter, None, letter, [&fired, letter] { fired.push_back(letter); }});
    a->addKeyCommand({"S", Shift, "Saturation", [&] { fired.push_back("S"); }});
    a->addKeyCommand({"s", Command, "Save", [&] { fired.push_back("save"); }});
    a->addKeyCommand({ui::KeyInput::Escape, None, "Close", [&] { fired.push_back("escape"); }});
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const char* text) {
        return ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text)));
    };
    // Played twice, first into the focused field and later with no field focused, so the same five
    // events can be compared as text and as commands.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } typed[] = {{Qt::Key_F, Qt::NoModifier, "f"},     {Qt::Key_S, Qt::ShiftModifier, "S"},
                 {Qt::Key_Space, Qt::NoModifier, " "}, {Qt::Key_2, Qt::NoModifier, "2"},
                 {Qt::Key_S, Qt::NoModifier, "s"}};

    ASSERT_TRUE(field->becomeFirstResponder());
    for (const auto& key : typed) EXPECT_TRUE(press(key.key, key.modifiers, key.text)) << key.text;
    // The five keys in order: "f", Shift+S as "S", a space, "2" and "s". Here the case comes from
    // the event's text, unlike in command matching.
    EXPECT_EQ(field->text(), "fS 2s");
    EXPECT_TRUE(fired.empty());
    // Commands with Ctrl, and the keys a field has no use for, still reach the controller.
    EXPECT_TRUE(press(Qt::Key_S, Qt::ControlModifier, "\x13"));
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier, "\x1b"));
    EXPECT_EQ(fired, (std::vector<std::string>{"save", "escape"}));
    // The control characters carried by the Ctrl+S and Escape events haven't been inserted either.
    EXPECT_EQ(field->text(), "fS 2s");

    // A field that cannot be typed in, or none being typed in: the letters are commands again.
    fired.clear();
    // The field is still first responder here, so focus alone isn't enough to claim a letter: the
    // field must also be editable.
    field->setEditable(false);
    EXPECT_TRUE(press(Qt::Key_F, Qt::NoModifier, "f"));
    field->resignFirstResponder();
    for (const auto& key : typed) EXPECT_TRUE(press(key.key, key.modifiers, key.text)) << key.text;
    // The first "f" was pressed with the field focused but not editable, the other five with no
    // field focused. Shift+S now runs the Shift command, logged as "S", and not the plain "s" one.
    EXPECT_EQ(fired, (std::vector<std::string>{"f", "f", "S", " ", "2", "s"}));
    EXPECT_EQ(field->text(), "fS 2s");
}

// Every kind of layer the user sees over a screen: the keys it does not take (Return, a letter, the
// arrows, typed text) reach nothing beneath it, not the screen's commands, not its field being typed in;
// Escape closes the innermost thing open, and only that.
TEST_F(ViewControllerTest, KeysStopAtTheInnermostLayerAndEscapeClosesIt) {
    using namespace ui::KeyModifier;
    // One kind of layer. `open` puts it up and returns a probe that tells whether it is still
    // there, since a drawer, a presented screen and a plain view each need their own test for
    // that.
    struct Layer {
        const char* name;
        // Puts the layer over the screen beneath; returns whether it is still open.
        std::function<std::function<bool()>(ui::DrawerController&, LayeredScreen& beneath)> open;
        // What Escape is expected to do. It is false only for the last entry, which has no key
        // that closes it.
        bool escapeCloses = true;
        // Set for the picker alone: its second page closes while the picker itself stays
        // presented, so "closed" and "nothing presented" part ways.
        bool escapeLeavesItPresented = false;  // Escape closed something inside it
    };
    auto escapeDismisses = [](const std::shared_ptr<ui::ViewController>& screen) {
        // The command is stored in the screen it dismisses, so it holds that screen weakly.
        std::weak_ptr<ui::ViewController> weak = screen;
        screen->addKeyCommand({ui::KeyInput::Escape, None, "Cancel", [weak] {
                                   if (auto self = weak.lock()) self->dismissViewController(true);
                               }});
    };
    // What is presented over the screen (a presentation from inside a container goes to the container).
    auto presentedOver = [](ui::ViewController& beneath) {
        std::shared_ptr<ui::ViewController> shown;
        // Climbs from the screen through its parents, here the navigation controller and the
        // drawer, and stops at the first one that presents something. The result is null when none
        // does.
        for (ui::ViewController* at = &beneath; at && !shown; at = at->parentViewController().get())
            shown = at->presentedViewController();
        return shown;
    };
    auto presentedBy = [&](ui::ViewController& beneath) {
        // The probe holds the screen beneath by reference, so it may be used only within the round
        // that opened the layer.
        return [&beneath, &presentedOver] { return presentedOver(beneath) != nullptr; };
    };
    const Layer layers[] = {
        {"the drawer",
         [](ui::DrawerController& drawer, ui::ViewController&) {
             drawer.openDrawerSide(ui::DrawerSide::Left, false);
             // The drawer isn't presented by anyone, so its visible width serves as the sign that
             // it is open.
             return std::function<bool()>([&drawer] { return drawer.visibleLeftDrawerWidth() > 0; });
         }},
        {"an alert",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             // No Escape command is added for the alert, yet its entry expects Escape to close it:
             // that behaviour has to come from the alert itself.
             auto alert = ui::AlertController::create("Delete?", "", ui::AlertControllerStyle::Alert);
             alert->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::Cancel));
             alert->addAction(ui::AlertAction::create("Delete", ui::AlertActionStyle::Destructive));
             beneath.presentViewController(alert, false);
             return std::function<bool()>(presentedBy(beneath));
         }},
        {"a sheet with its Cancel on Escape",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             auto sheet = make("sheet");
             sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
             escapeDismisses(sheet);
             beneath.presentViewController(sheet, false);
             return std::function<bool()>(presentedBy(beneath));
         }},
        {"a popover with a field being typed in",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             auto popover = make("popover");
             popover->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
             escapeDismisses(popover);
             beneath.presentViewController(popover, false);
             // The field is added after the presentation, so it is already in a window when it
             // asks to be first responder. From then on typed text belongs to this field, and the
             // one beneath must stay empty.
             auto field = std::make_shared<ui::TextField>(Rect(10, 10, 200, 34));
             popover->view()->addSubview(field);
             field->becomeFirstResponder();
             return std::function<bool()>(presentedBy(beneath));
         }},
        {"a dialog closed by Command-[ only",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             auto dialog = make("dialog");
             std::weak_ptr<ui::ViewController> weak = dialog;
             // There is no Escape command here either, but the entry still expects Escape to close
             // the dialog: a screen with a Command-[ way out is closed by Escape too. The screen
             // beneath has its own Command-[, which must not fire.
             dialog->addKeyCommand({"[", Command, "Close", [weak] {
                                        if (auto self = weak.lock()) self->dismissViewController(true);
                                    }});
             beneath.presentViewController(dialog, false);
             return std::function<bool()>(presentedBy(beneath));
         }},
        {"a picker's second page (Escape goes back a page)",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             auto first = make("picker");
             // Escape is bound on the first page only. With the second page on top, the key must
             // go back a page and not reach this command, which would dismiss the whole picker.
             escapeDismisses(first);
             auto picker = ui::NavigationController::withRoot(first);
             beneath.presentViewController(picker, false);
             picker->pushViewController(make("page"), false);
             // Open means that the second page is still on the stack. The probe keeps the picker
             // alive, so its page count can be read whatever has happened on screen.
             return std::function<bool()>([picker] { return picker->viewControllers().size() > 1; });
         },
         true, true},
        {"a panel the screen shows over its content",
         [](ui::DrawerController&, LayeredScreen& beneath) {
             // A bare view with no controller: the screen beneath has to declare it as a layer, or
             // keys would go on to the screen's own commands.
             auto panel = std::make_shared<ui::View>(Rect(0, 300, 390, 80));
             beneath.view()->addSubview(panel);
             std::weak_ptr<ui::View> weak = panel;
             // Works out the layer from the view's present state. Once the panel has left its
             // superview the answer is no layer, so nothing has to be reset when it closes.
             beneath.layer = [weak]() -> std::optional<ui::ViewController::ContentKeyLayer> {
                 auto shown = weak.lock();
                 if (!shown || !shown->superview()) return std::nullopt;
                 // The layer names its view, no controller, and its own list of commands; this is
                 // where the panel's Escape comes from.
                 return ui::ViewController::ContentKeyLayer{
                     shown, nullptr, {{ui::KeyInput::Escape, None, "Close Panel", [weak] {
                                           if (auto open = weak.lock()) open->removeFromSuperview();
                                       }}}};
             };
             return std::function<bool()>([weak] { return weak.lock() && weak.lock()->superview(); });
         }},
        {"a child screen shown over its parent's content",
         [&](ui::DrawerController&, LayeredScreen& beneath) {
             auto child = make("child");
             // The usual order of containment: add the child, then its view, then tell it that the
             // move is complete.
             beneath.addChildViewController(child);
             beneath.view()->addSubview(child->view());
             child->didMoveToParentViewController(&beneath);
             std::weak_ptr<ui::ViewController> weak = child;
             child->addKeyCommand({ui::KeyInput::Escape, None, "Close", [weak] {
                                       auto open = weak.lock();
                                       if (!open) return;
                                       // The reverse of the steps that added it: the child is told
                                       // first, then its view leaves, then the link to the parent
                                       // is cut. The cut link is what makes the layer and the
                                       // probe report it as gone.
                                       open->willMoveToParentViewController(nullptr);
                                       open->view()->removeFromSuperview();
                                       open->removeFromParentViewController();
                                   }});
             beneath.layer = [weak]() -> std::optional<ui::ViewController::ContentKeyLayer> {
                 auto shown = weak.lock();
                 if (!shown || !shown->parentViewController()) return std::nullopt;
                 // Here the layer names the child as its controller and brings no commands, so
                 // Escape has to be found among the child's own.
                 return ui::ViewController::ContentKeyLayer{shown->view(), shown, {}};
             };
             return std::function<bool()>(
                 [weak] { return weak.lock() && weak.lock()->parentViewController(); });
         }},
        {"a screen without a way out by keys",
         [&](ui::DrawerController&, ui::ViewController& beneath) {
             // This screen binds nothing at all. It shows that keys stop at a layer even when the
             // layer has no use for them, and that Escape doesn't force it shut.
             beneath.presentViewController(make("still"), false);
             return std::function<bool()>(presentedBy(beneath));
         },
         false},
    };
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.name);
        auto beneath = std::make_shared<LayeredScreen>("beneath", log);
        // The screen sits in a navigation controller inside a drawer, so a presentation asked of
        // it may end up on a container.
        auto drawer = std::make_shared<ui::DrawerController>(ui::NavigationController::withRoot(beneath),
                                                             make("drawer content"));
        auto window = showInWindow(drawer);
        std::vector<std::string> fired;
        // Binds each key that will be pressed without text or with a letter, and Escape as well,
        // so that one slipping through to the screen beneath leaves its name in `fired`.
        for (const char* input : {ui::KeyInput::Return, "a", ui::KeyInput::UpArrow, ui::KeyInput::DownArrow,
                                  ui::KeyInput::LeftArrow, ui::KeyInput::RightArrow, ui::KeyInput::Escape})
            beneath->addKeyCommand({input, None, input, [&fired, input] { fired.push_back(input); }});
        beneath->addKeyCommand({"[", Command, "Back", [&] { fired.push_back("back"); }});
        auto field = std::make_shared<ui::TextField>(Rect(20, 100, 300, 34));
        beneath->view()->addSubview(field);
        // Focused before the layer opens, so that text typed afterwards would land in this field
        // if the layer did not hold it back.
        ASSERT_TRUE(field->becomeFirstResponder());
        const auto isOpen = layer.open(*drawer, *beneath);
        advance(1);
        ASSERT_TRUE(isOpen());
        auto press = [&](int key, const char* text) {
            return ui::handleKeyEvent(
                *window, QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text)));
        };
        // The results aren't checked, because a layer may take a key or ignore it. What counts is
        // that nothing beneath reacts and that the layer stays open.
        for (const auto& [key, text] : std::vector<std::pair<int, const char*>>{{Qt::Key_Return, "\r"},
                                                                                {Qt::Key_A, "a"},
                                                                                {Qt::Key_Up, ""},
                                                                                {Qt::Key_Down, ""},
                                                                                {Qt::Key_Left, ""},
                                                                                {Qt::Key_Right, ""},
                                                                                {Qt::Key_Tab, "\t"}})
            press(key, text);
        advance(1);
        EXPECT_TRUE(isOpen());
        // `fired.front()` is evaluated only when the expectation fails, and then the list has at
        // least one entry.
        EXPECT_TRUE(fired.empty()) << fired.front();
        EXPECT_EQ(field->text(), "");
        press(Qt::Key_Escape, "\x1b");
        advance(1);
        EXPECT_EQ(isOpen(), !layer.escapeCloses);
        EXPECT_TRUE(fired.empty()) << fired.front();
        // Something is still presented in two cases: Escape closes nothing, or it closed only an
        // inner page. The drawer, the panel and the child screen weren't presented to begin with,
        // so they give null here as well.
        EXPECT_EQ(presentedOver(*beneath) != nullptr, !layer.escapeCloses || layer.escapeLeavesItPresented);
        // The commands of this round hold `fired` by reference, so the screens are taken out of
        // the window before it goes.
        window->setRootViewController(nullptr);
        base::RunLoop::drain();
    }
}

TEST_F(ViewControllerTest, RotationTellsControllersTheSizeAndTraits) {
    class SizeRecorder : public ui::ViewController {
    public:
        base::Size size;
        int traitChanges = 0;
        void viewWillTransitionToSize(base::Size s) override {
            size = s;
            // Calls the base class too, so that recording the size doesn't replace what the
            // controller normally does with it.
            ViewController::viewWillTransitionToSize(s);
        }
        void traitCollectionDidChange(const ui::TraitCollection&) override { ++traitChanges; }
    };
    auto root = std::make_shared<SizeRecorder>();
    auto window = showInWindow(root);
    window->setSimulatesDeviceInsets(true);
    // Upright, the inset of 47 is at the top. After the turn to 844 by 390 the same 47 is expected
    // on the left.
    EXPECT_EQ(root->view()->safeAreaInsets().top, 47);
    window->transitionToSize({844, 390});
    EXPECT_EQ(root->size, (base::Size{844, 390}));
    EXPECT_EQ(root->traitCollection().verticalSizeClass, ui::UserInterfaceSizeClass::Compact);
    // The turn changes the traits once. The count starts with the controller's creation, so it
    // also shows that putting the screen up reported no change.
    EXPECT_EQ(root->traitChanges, 1);
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 844, 390));
    EXPECT_EQ(root->view()->safeAreaInsets().left, 47);
}

TEST_F(ViewControllerTest, ScreenIdiomComesFromTheSettings) {
    testsupport::ScopedHome home;
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ui::Screen::kIdiomKey, base::Value("Pad"));
    defaults.setValue(ui::Screen::kDisplayScaleKey, base::Value(40.0));  // out of range: ignored
    ui::Screen::main().configureFromUserDefaults();
    EXPECT_EQ(ui::Screen::main().idiom(), ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(ui::Screen::main().bounds(), Rect(0, 0, 820, 1180));
    // The ignored value leaves the scale at 2, the one the set-up configured, while the idiom
    // stored beside it is still applied.
    EXPECT_EQ(ui::Screen::main().scale(), 2);
    auto window = std::make_shared<ui::Window>();
    EXPECT_EQ(window->windowTraitCollection().horizontalSizeClass, ui::UserInterfaceSizeClass::Regular);
    // With both values removed, reading the settings again gives a phone, so that is the idiom
    // used when none is stored. It also takes the shared screen off the pad idiom.
    defaults.removeValue(ui::Screen::kIdiomKey);
    defaults.removeValue(ui::Screen::kDisplayScaleKey);
    ui::Screen::main().configureFromUserDefaults();
    EXPECT_EQ(ui::Screen::main().idiom(), ui::UserInterfaceIdiom::Phone);
}

// A word asked in turn from a screen (waiting while another presentation is up) goes with its screen
// when the screen leaves, popped or replaced, with that presentation still up: it is dropped at once
// (its `dropped` runs, once) and never presented. A screen only covered by a presentation keeps its word,
// which comes when the presentation ends.
TEST_F(ViewControllerTest, AWordWaitingItsTurnGoesWithItsScreen) {
    // A way for the screen to leave the stack. Both roads are unanimated, so the screen is gone
    // when `leave` returns.
    struct Road {
        const char* name;
        std::function<void(ui::NavigationController&, const std::shared_ptr<ui::ViewController>& root)> leave;
    };
    const Road roads[] = {
        {"popped", [](ui::NavigationController& navigation, auto&) { navigation.popViewController(false); }},
        {"replaced",
         [&](ui::NavigationController& navigation, const std::shared_ptr<ui::ViewController>& root) {
             // The root stays and a new screen takes the other's place, so the screen leaves
             // without being popped.
             navigation.setViewControllers({root, make("Other")}, false);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        auto root = make("Root");
        auto navigation = ui::NavigationController::withRoot(root);
        auto window = showInWindow(navigation);
        auto screen = make("Screen");
        navigation->pushViewController(screen, false);
        auto sheet = make("Sheet");
        // The navigation controller presents the sheet, not the screen, so the sheet stays up when
        // the screen goes. Its style keeps what lies beneath on show.
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        navigation->presentViewController(sheet, false);
        auto word = make("Word");
        int presented = 0, dropped = 0;
        // The sheet is up, so the word can't be shown yet and waits. One of the two callbacks is
        // expected to run: the first if the word is presented, the second if its turn is given up.
        ui::presentViewControllerInTurn(
            screen, word, false, [&] { ++presented; }, [&] { ++dropped; });
        ASSERT_TRUE(ui::waitsItsTurn(*word));

        road.leave(*navigation, root);
        advance(1);
        // Checked while the sheet is still presented: the drop is due to the screen leaving, not
        // to the sheet's end.
        EXPECT_EQ(dropped, 1) << "the word did not go with its screen";
        EXPECT_FALSE(ui::waitsItsTurn(*word));
        EXPECT_EQ(navigation->presentedViewController(), sheet);

        sheet->dismissViewController(false);
        advance(1);
        // The end of the sheet is when a waiting word would come up. One already dropped must not
        // appear then, and its callback must not run a second time.
        EXPECT_EQ(presented, 0);
        EXPECT_EQ(dropped, 1);
        EXPECT_FALSE(word->presentingViewController());
    }

    // Covered by a full-screen presentation (it has disappeared meanwhile), the screen keeps its word.
    auto root = make("Root");
    auto navigation = ui::NavigationController::withRoot(root);
    auto window = showInWindow(navigation);
    auto screen = make("Screen");
    navigation->pushViewController(screen, false);
    auto cover = make("Cover");
    // This time the screen itself presents the cover and stays in the stack beneath it.
    screen->presentViewController(cover, false);
    advance(1);
    auto word = make("Word");
    int presented = 0, dropped = 0;
    ui::presentViewControllerInTurn(
        screen, word, false, [&] { ++presented; }, [&] { ++dropped; });
    // Time passes with the cover up, so a drop triggered by the screen's disappearance would have
    // happened by now.
    advance(1);
    EXPECT_TRUE(ui::waitsItsTurn(*word));
    EXPECT_EQ(dropped, 0);
    // The screen is still in the stack, so the end of the cover gives the word its turn; compare
    // the sheet above, whose end brought nothing.
    cover->dismissViewController(false);
    advance(1);
    EXPECT_EQ(presented, 1) << "the covered screen's word did not come when the cover went";
    EXPECT_EQ(dropped, 0);
}
