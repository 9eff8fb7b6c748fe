// Popovers over a host view and full-screen overlay screens: placement, taps, fades, drawing.
#include <cmath>
#include <vector>

#include "AppUiTestSupport.h"
#include "app/ui/PopoverController.h"
#include "app/ui/ZOVPopoverViewController.h"

namespace {

// Checks the popover controller in two ways: its placement arithmetic directly as a static
// function, and its behaviour on screen through a fixture with a host view, a content screen and a
// delegate that record what they are told. Tests present from an anchor rectangle, send taps in
// host coordinates, and step the clock with advance() to look at a fade before, during and after
// it. The recorders' logs build up within a test, so expected counts include earlier steps. The
// last test drives a full-screen overlay through the same kind of timed checks, using only the
// base fixture's root screen.
struct RecordingContent : ui::ViewController {
    // The 200 by 100 size is what the expected bubble frames are built on, and the opaque colour
    // lets a test see it move from the content to the bubble.
    void loadView() override {
        auto view = std::make_shared<ui::View>(base::Rect(0, 0, 200, 100));
        view->setBackgroundColor(ui::Color(0.2, 0.4, 0.8));
        setView(view);
    }
    void viewWillAppear(bool animated) override {
        events.push_back(animated ? "willAppear(animated)" : "willAppear");
    }
    void viewDidAppear(bool animated) override {
        events.push_back(animated ? "didAppear(animated)" : "didAppear");
    }
    // Each entry carries the animated flag in its text, so one comparison checks the order, the
    // number and the flag of the calls.
    std::vector<std::string> events;
};

struct RecordingDelegate : PopoverControllerDelegate {
    bool shouldDismiss = true;
    // Counts the vetoed questions too, which tells a tap that never reached the delegate from one
    // the delegate refused.
    int asked = 0;
    std::vector<double> toldAtAlpha;  // the container's on-screen alpha when told
    std::shared_ptr<PopoverContainerView> container;
    bool popoverControllerShouldDismissPopover(PopoverController&) override {
        ++asked;
        return shouldDismiss;
    }
    // Reads the container through the popover, so the popover must still hold it when it reports
    // the dismissal.
    void popoverControllerDidDismissPopover(PopoverController& popover) override {
        toldAtAlpha.push_back(popover.containerView()->presentationAlpha());
    }
};

class PopoverControllerTest : public apptest::AppUiTest {
protected:
    // The base SetUp must run first, because the host is added to the root view it provides. The
    // host is 320 wide, the same width the placement cases use.
    void SetUp() override {
        AppUiTest::SetUp();
        host = std::make_shared<ui::View>(base::Rect(0, 0, 320, 480));
        host->setBackgroundColor(ui::Color::white());
        root->view()->addSubview(host);
        content = std::make_shared<RecordingContent>();
        popover = std::make_shared<PopoverController>(content);
        delegate = std::make_shared<RecordingDelegate>();
        popover->setDelegate(delegate);
    }
    std::shared_ptr<ui::View> host;
    std::shared_ptr<RecordingContent> content;
    std::shared_ptr<PopoverController> popover;
    std::shared_ptr<RecordingDelegate> delegate;
    const base::Rect anchor{140, 300, 40, 30};  // bubble at (60, 190, 200, 100)
};

}  // namespace

TEST(PopoverPlacement, BubbleSitsAboveTheAnchorInsideTheHost) {
    struct Case {
        const char* name;
        base::Rect anchor;
        base::Size content;
        double hostWidth;
        base::Rect expected;
    };
    // The bubble is centred on the anchor and ends 10 points above it: 140 + 40/2 - 200/2 = 60 and
    // 300 - 100 - 10 = 190. On the right x is held to 320 - 200 - 2 = 118. For the 330 wide
    // content that limit would be -12, so the left limit of 1 has to be applied last.
    const Case cases[] = {
        {"centred on the anchor", {140, 300, 40, 30}, {200, 100}, 320, {60, 190, 200, 100}},
        {"near the right edge: 2 points from it", {280, 400, 40, 20}, {200, 100}, 320, {118, 290, 200, 100}},
        {"far right: the same", {600, 400, 40, 20}, {200, 100}, 320, {118, 290, 200, 100}},
        {"near the left edge: 1 point from it", {0, 400, 10, 10}, {200, 100}, 320, {1, 290, 200, 100}},
        {"wider than the host: the left margin wins", {100, 400, 10, 10}, {330, 60}, 320, {1, 330, 330, 60}},
        {"anchor above the content's height: y goes negative",
         {150, 20, 20, 20},
         {200, 100},
         320,
         {60, -90, 200, 100}},
        {"limits in single precision",
         {150.05, 300, 20.1, 30},
         {200, 100},
         320,
         {static_cast<double>(static_cast<float>(160.1 - 100)), 190, 200, 100}},
    };
    for (const Case& c : cases) {
        base::Rect frame = PopoverController::contentFrameForAnchor(c.anchor, c.content, c.hostWidth);
        EXPECT_EQ(frame, c.expected) << c.name << ": " << frame.description();
    }
}

TEST_F(PopoverControllerTest, PresentingBuildsTheContainerAndTellsTheContentAtOnce) {
    popover->presentPopoverFromRect(anchor, host, true);
    auto container = popover->containerView();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->superview(), host);
    EXPECT_EQ(container->frame(), host->bounds());
    EXPECT_EQ(container->autoresizingMask(), ui::Autoresizing::All);
    EXPECT_EQ(container->backgroundColor(), ui::Color::black().withAlpha(0.5));
    EXPECT_EQ(container->arrowRadius(), 10);
    EXPECT_EQ(container->myBorderColor(), ui::Color::gray());
    EXPECT_EQ(container->anchorRect(), anchor);
    // The bubble takes the content's colour; the content itself becomes clear.
    EXPECT_EQ(container->myBackgroundColor(), ui::Color(0.2, 0.4, 0.8));
    EXPECT_EQ(content->view()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(content->view()->superview(), container);
    EXPECT_EQ(content->view()->frame(), base::Rect(60, 190, 200, 100));
    // Both appearance calls come before the fade ends; the content is nobody's child.
    EXPECT_EQ(content->events, (std::vector<std::string>{"willAppear(animated)", "didAppear(animated)"}));
    // The controller calls the appearance methods on the content itself, since there is no parent
    // screen to pass them on.
    EXPECT_FALSE(content->parentViewController());

    // The bounds are wide so that the test asks only that the fade is under way, not which curve
    // it follows. By 0.325 seconds in total it must be over.
    advance(0.125);
    EXPECT_GT(container->presentationAlpha(), 0.05);
    EXPECT_LT(container->presentationAlpha(), 0.95);
    advance(0.2);
    EXPECT_EQ(container->presentationAlpha(), 1);
}

TEST_F(PopoverControllerTest, TapsInsideNeverCloseTapsOutsideCloseUnlessTheDelegateObjects) {
    popover->presentPopoverFromRect(anchor, host, false);
    auto container = popover->containerView();

    // The bubble covers x 60 to 260 and y 190 to 290, so this point hits the content.
    tapIn(*host, {160, 240});  // inside the bubble
    advance(1);
    EXPECT_EQ(container->superview(), host);
    EXPECT_EQ(delegate->asked, 0);

    // Both taps land on the backdrop. Each one asks the delegate again, so a refusal holds for
    // that tap only.
    delegate->shouldDismiss = false;
    tapIn(*host, {20, 20});
    tapIn(*host, {300, 460});
    advance(1);
    EXPECT_EQ(container->superview(), host);
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_TRUE(delegate->toldAtAlpha.empty());

    delegate->shouldDismiss = true;
    tapIn(*host, {20, 20});
    ASSERT_EQ(delegate->toldAtAlpha.size(), 1u);
    EXPECT_GT(delegate->toldAtAlpha.front(), 0.9);  // told while the fade has just begun
    // The container stays in the host until the fade ends, although the delegate has already been
    // told.
    EXPECT_EQ(container->superview(), host);
    advance(0.3);
    EXPECT_FALSE(container->superview());
    // The two events are the appearance calls made when presenting.
    EXPECT_EQ(content->events.size(), 2u);  // the content hears nothing of the dismissal
}

TEST_F(PopoverControllerTest, DismissingWithoutAnimationRemovesAtOnce) {
    popover->presentPopoverFromRect(anchor, host, true);
    auto container = popover->containerView();
    // No time passes after the animated presentation, so this also covers removal while the fade
    // in is still starting. Dismissal from code does not tell the delegate, unlike a tap outside.
    popover->dismissPopoverAnimated(false);
    EXPECT_FALSE(container->superview());
    EXPECT_TRUE(delegate->toldAtAlpha.empty());
}

TEST_F(PopoverControllerTest, PresentingAgainReplacesTheEarlierContainer) {
    popover->presentPopoverFromRect(anchor, host, false);
    auto first = popover->containerView();
    popover->presentPopoverFromRect(base::Rect(10, 400, 20, 20), host, false);
    EXPECT_FALSE(first->superview());
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_EQ(host->subviews().front(), popover->containerView());
}

TEST_F(PopoverControllerTest, AContainerLeftByAReleasedPopoverClosesOnATap) {
    popover->presentPopoverFromRect(anchor, host, false);
    // The host's subview list still holds the container, so the tap has to be handled without the
    // controller. No time is advanced afterwards: the container goes at once, without a fade.
    popover.reset();
    tapIn(*host, {20, 20});
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(PopoverControllerTest, DrawsADimmedBackdropAndABubbleWithAnArrowAtTheAnchor) {
    popover->presentPopoverFromRect(anchor, host, false);
    // At scale 1 a pixel position equals a point position, so the sample points below can be read
    // against the bubble frame (60, 190, 200, 100).
    ui::Image image = window->render(1);
    apptest::writeSnapshot(image, "app_ui_popover_bubble");
    const ui::Color bubble(0.2, 0.4, 0.8);
    // The white host under black at alpha 0.5 gives 0.5 in each channel.
    const ui::Color dimmedWhite(0.5, 0.5, 0.5);
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 10, 10), dimmedWhite)) << "backdrop";
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 160, 240), bubble)) << "bubble";
    // The arrow: under the bubble's bottom edge (y 290), pointing down at the anchor's top (y 300).
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 160, 294), bubble, 0.05)) << "arrow body";
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 160, 291), bubble, 0.05))
        << "arrow joins the bubble";
    // This is 20 points left of the arrow's centre at x 160, at the same height as the arrow body
    // sample.
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 140, 294), dimmedWhite)) << "beside the arrow";
    // Rounded corners: the bubble's very corner shows the backdrop.
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(image, 60, 190), dimmedWhite, 0.1)) << "corner";
}

// ---- Overlay screens ----

namespace {

struct Overlay : ZOVPopoverViewController {};

}  // namespace

TEST_F(PopoverControllerTest, OverlayZoomsAndFadesInAsAChildAndFadesOut) {
    auto overlay = std::make_shared<Overlay>();
    overlay->presentFromViewController(root);
    const auto& children = root->childViewControllers();
    EXPECT_NE(std::find(children.begin(), children.end(), overlay), children.end());
    EXPECT_EQ(overlay->view()->superview(), root->view());
    EXPECT_EQ(overlay->view()->bounds(), root->view()->bounds());
    // Checked before any time passes: the overlay starts transparent and enlarged to 1.2, then
    // shrinks to its natural size as it fades in.
    EXPECT_LT(overlay->view()->presentationAlpha(), 0.01);
    EXPECT_NEAR(overlay->view()->presentationTransform().a, 1.2, 1e-6);

    advance(0.15);
    double alpha = overlay->view()->presentationAlpha();
    EXPECT_GT(alpha, 0.05);
    EXPECT_LT(alpha, 0.95);
    advance(0.15);
    EXPECT_EQ(overlay->view()->presentationAlpha(), 1);
    EXPECT_TRUE(overlay->view()->presentationTransform().isIdentity());
    EXPECT_EQ(overlay->view()->frame(), root->view()->bounds());

    overlay->dismissAnimated();
    advance(0.2);
    // At 0.2 seconds the fade out is still running and the overlay must remain a child. By 0.35
    // seconds both the view and the parent link are gone, so the root keeps no leftover child.
    EXPECT_EQ(overlay->parentViewController(), root);
    advance(0.15);
    EXPECT_FALSE(overlay->view()->superview());
    EXPECT_FALSE(overlay->parentViewController());
    EXPECT_TRUE(root->childViewControllers().empty());
}
