// Views that let touches through, cross-fades, shadows, named layer drawing, the top and visible
// controller helpers and bar-button insets.
#include "AppUiTestSupport.h"
#include "app/ui/ControllerUtilities.h"
#include "app/ui/LayerDelegate.h"
#include "app/ui/PassThroughProgressHUD.h"
#include "app/ui/TouchPassThroughView.h"
#include "app/ui/ViewUtilities.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationController.h"

namespace {

// Exercises the view, layer, controller and bar-button helpers against a real window, by sending
// taps, stepping time and reading rendered pixels. The touch tests first put a counting button at
// the back, then lay the view under test over it: a tap that passes through shows up in backTaps.
// The fade tests render before, during or after the animation to see which colour is on screen.
// Other tests replace the fixture's root controller or need no window at all.
class ViewUtilitiesTest : public apptest::AppUiTest {
protected:
    // A button under the whole window area that counts its taps.
    std::shared_ptr<ui::Button> addBackButton() {
        // Subviews added later lie in front, so this has to be called before the view under test
        // is added.
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, root->view()->bounds());
        button->addTarget([this] { ++backTaps; }, ui::ControlEvent::TouchUpInside);
        root->view()->addSubview(button);
        return button;
    }
    int backTaps = 0;
};

}  // namespace

TEST_F(ViewUtilitiesTest, TouchPassThroughViewGivesTouchesToItsSubviewsOrToWhatLiesBehind) {
    addBackButton();
    auto panel = std::make_shared<TouchPassThroughView>(base::Rect(0, 100, 390, 200));
    auto inner = std::make_shared<ui::Button>(ui::ButtonType::Custom, base::Rect(10, 10, 80, 40));
    int innerTaps = 0;
    inner->addTarget([&] { ++innerTaps; }, ui::ControlEvent::TouchUpInside);
    panel->addSubview(inner);
    root->view()->addSubview(panel);

    // The point is in the panel's own coordinates; with the panel at y 100 it is the same spot as
    // the window tap at (200, 200) below. A null result is what lets the search go on to the
    // button behind.
    EXPECT_EQ(panel->hitTest({200, 100}, nullptr), nullptr);
    window->tap({200, 200});  // on the panel, outside its subviews
    // The inner button covers 10 to 90 by 110 to 150 in the window, so this tap is inside it and
    // must not reach the back button as well.
    window->tap({30, 120});   // on the inner button
    EXPECT_EQ(backTaps, 1);
    EXPECT_EQ(innerTaps, 1);
}

TEST_F(ViewUtilitiesTest, PassThroughProgressHUDLetsEveryTouchThrough) {
    addBackButton();
    auto hud = PassThroughProgressHUD::showHUDAddedTo(root->view(), false);
    ASSERT_TRUE(hud);
    hud->setLabelText("Loading...");
    advance(0.5);
    EXPECT_TRUE(hud->isShowing());
    // The bezel is the HUD's visible box, so its centre is the place most likely to catch a touch.
    // It is in the HUD's coordinates and is converted to the window's for the tap.
    base::Point bezelCentre = hud->bezelRect().center();
    EXPECT_FALSE(hud->pointInside(bezelCentre, nullptr));
    EXPECT_EQ(hud->hitTest(bezelCentre, nullptr), nullptr);
    window->tap(hud->convertPointToView(bezelCentre, nullptr));
    EXPECT_EQ(backTaps, 1);
    hud->hide(false);
    advance(0.5);
    EXPECT_FALSE(hud->superview());
}

TEST_F(ViewUtilitiesTest, CrossFadeLaysASnapshotOverTheViewThenFadesAndRemovesIt) {
    auto view = std::make_shared<ui::View>(base::Rect(20, 40, 100, 60));
    view->setBackgroundColor(ui::Color::red());
    root->view()->addSubview(view);
    // Must come before the change, because the snapshot has to hold the old look. It is added
    // inside the view itself, which is why its frame starts at (0, 0) and not at (20, 40).
    ViewUtil::crossFadeCurrentUpdates(view);
    ASSERT_EQ(view->subviews().size(), 1u);
    auto snapshot = view->subviews().front();
    EXPECT_EQ(snapshot->frame(), base::Rect(0, 0, 100, 60));
    view->setBackgroundColor(ui::Color::blue());  // the change that cross-fades

    // At first the old look covers the new one.
    ui::Image before = window->render(1);
    // (70, 70) is the centre of the view, and at scale 1 points and pixels are the same.
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(before, 70, 70), ui::Color::red()));
    // Lands partway through the fade; the wide alpha limits leave room for the timing curve. After
    // the next 0.2 seconds, 0.335 in all, the snapshot must be gone.
    advance(0.01 + 0.125);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_GT(snapshot->presentationAlpha(), 0.05);
    EXPECT_LT(snapshot->presentationAlpha(), 0.95);
    advance(0.2);
    EXPECT_TRUE(view->subviews().empty());
    ui::Image after = window->render(1);
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(after, 70, 70), ui::Color::blue()));
}

TEST_F(ViewUtilitiesTest, FadeAnimationCrossFadesTheNextContentChange) {
    auto view = std::make_shared<ui::View>(base::Rect(0, 0, 100, 100));
    view->setBackgroundColor(ui::Color::red());
    root->view()->addSubview(view);
    ViewUtil::fadeAnimationWithDuration(*view, 0.4);
    view->setBackgroundColor(ui::Color::blue());
    EXPECT_TRUE(view->hasAnimations());
    // Half of the 0.4 seconds: red and blue must both show in the mix. Another 0.3 brings the
    // total to 0.5, past the end.
    advance(0.2);
    ui::Color halfway = apptest::pixelAt(window->render(1), 50, 50);
    EXPECT_GT(halfway.r, 0.2);
    EXPECT_GT(halfway.b, 0.2);
    advance(0.3);
    EXPECT_FALSE(view->hasAnimations());
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(window->render(1), 50, 50), ui::Color::blue()));
}

TEST_F(ViewUtilitiesTest, ShadowWithRadius) {
    ui::View view;
    ViewUtil::setShadowWithRadius(view, 6);
    const ui::Layer& layer = view.layer();
    EXPECT_EQ(layer.shadowColor(), ui::Color::black());
    EXPECT_EQ(layer.shadowOffset(), base::Size(0, 0));
    EXPECT_EQ(layer.shadowOpacity(), 1);
    EXPECT_EQ(layer.shadowRadius(), 6);
    EXPECT_TRUE(layer.shouldRasterize());
    // A rasterized layer is drawn from a bitmap, which stays sharp only at the screen's own scale.
    EXPECT_EQ(layer.rasterizationScale(), ui::Screen::main().scale());
}

namespace {

struct GridView : ui::View, NamedLayerDrawing {
    std::vector<std::string> drawn;
    // Returning false declines the layer, and the delegate then falls back to draw(). Both record
    // their call, so drawn shows which path was taken and in what order.
    bool drawNamedLayer(const std::string& name, ui::Layer&, ui::GraphicsContext&) override {
        if (name != "Grid") return false;
        drawn.push_back("Grid");
        return true;
    }
    void draw(ui::GraphicsContext&, const base::Rect&) override { drawn.push_back("view"); }
};

}  // namespace

TEST_F(ViewUtilitiesTest, LayerDelegateDrawsByLayerNameElseThroughTheView) {
    auto view = std::make_shared<GridView>();
    LayerDelegate delegate(view);
    // The layers belong to other views, so only their names can decide how they are drawn: "Grid"
    // by name, "Marks" through the view.
    ui::View gridLayerOwner, otherLayerOwner;
    gridLayerOwner.layer().setName("Grid");
    otherLayerOwner.layer().setName("Marks");
    ui::ImageRenderer({10, 10}, {1, false, false}).image([&](ui::GraphicsContext& context) {
        delegate.drawLayer(gridLayerOwner.layer(), context);
        delegate.drawLayer(otherLayerOwner.layer(), context);
        EXPECT_EQ(view->drawn, (std::vector<std::string>{"Grid", "view"}));
        std::weak_ptr<GridView> weak = view;
        // This drops the last strong reference. If the delegate held one too, the weak pointer
        // would not expire.
        view.reset();
        EXPECT_TRUE(weak.expired());
        delegate.drawLayer(gridLayerOwner.layer(), context);  // the view is gone: nothing
    });
    EXPECT_FALSE(delegate.view());
}

TEST_F(ViewUtilitiesTest, TopAndVisibleViewControllers) {
    auto first = std::make_shared<ui::ViewController>();
    auto second = std::make_shared<ui::ViewController>();
    auto navigation = ui::NavigationController::withRoot(first);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    navigation->pushViewController(second, false);
    advance(1);

    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*first));  // pushed under another
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*second));
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*navigation));  // presents nothing, on screen
    EXPECT_EQ(WindowUtil::visibleViewController(*window), second);

    auto presented = std::make_shared<ui::ViewController>();
    // Presented from the pushed controller, yet the navigation controller reports it as well.
    second->presentViewController(presented, false);
    advance(1);
    ASSERT_EQ(navigation->presentedViewController(),
              presented);  // full screen: from the top of the containment
    // The navigation controller's visible controller is now the presented one.
    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*second));
    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*navigation));
    EXPECT_EQ(WindowUtil::visibleViewController(*window), presented);
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*presented));

    auto detached = std::make_shared<ui::ViewController>();
    EXPECT_FALSE(ViewControllerUtil::isVisible(*detached));
    EXPECT_FALSE(ViewControllerUtil::isTopViewController(*detached));
    EXPECT_EQ(WindowUtil::getVisibleViewControllerFrom(nullptr), nullptr);
    // With nothing presented or contained, the search ends at the controller it was given, even
    // though that one is in no window.
    EXPECT_EQ(WindowUtil::getVisibleViewControllerFrom(detached), detached);
}

TEST_F(ViewUtilitiesTest, RootOfAWindowThatPresentsNothingIsTop) {
    EXPECT_TRUE(ViewControllerUtil::isTopViewController(*root));
    EXPECT_EQ(WindowUtil::visibleViewController(*window), root);
}

TEST_F(ViewUtilitiesTest, BarButtonInsets) {
    // Only the presence of an image matters here, not what it shows.
    ui::Image icon = ui::ImageRenderer({20, 20}).image([](ui::GraphicsContext& context) {
        context.fillRect({0, 0, 20, 20});
    });
    struct Case {
        const char* name;
        std::string title;
        ui::Image image;
        unsigned imageState;
        base::EdgeInsets expected;
    };
    // An image for the normal state gives 10 on every side, with or without a title. Otherwise the
    // result is 12, 0, 12, 0, as in the last row, where the image is set for the selected state
    // alone.
    const Case cases[] = {
        {"text only", "Done", ui::Image(), ui::ControlState::Normal, {12, 0, 12, 0}},
        {"normal image", "", icon, ui::ControlState::Normal, {10, 10, 10, 10}},
        {"image and title", "Edit", icon, ui::ControlState::Normal, {10, 10, 10, 10}},
        {"image for the selected state only", "Edit", icon, ui::ControlState::Selected, {12, 0, 12, 0}},
    };
    for (const Case& c : cases) {
        ui::Button button(ui::ButtonType::System);
        // Empty titles and null images are not set at all, so each button carries only what its
        // row names.
        if (!c.title.empty()) button.setTitle(c.title);
        if (!c.image.isNull()) button.setImage(c.image, c.imageState);
        ButtonUtil::adjustContentInsetForBarButtonItem(button);
        EXPECT_EQ(button.contentEdgeInsets(), c.expected) << c.name;
    }
}
