// Button menus: the open row with hidden items reports the item the user tapped, grows away from the
// window's nearer edge, closes on a touch outside, lets touches through while it opens, and a double
// tap on the button; the menu button's selected form; the indicator button's bar.
#include "camera/ui/ZOVButtonMenu.h"

#include "CameraUiTestSupport.h"
#include "camera/ui/ZOVIndicatorButton.h"
#include "platform/ui/ImageRenderer.h"

namespace {

using cameratest::CameraUiTest;

// A 24-point square of one colour, drawn as it is.
ui::Image buttonMenuTestSwatch(const ui::Color& color) {
    // At scale 2 the 24-point square is 48 pixels a side. AlwaysOriginal keeps a button's tint
    // from recolouring it, which the pixel comparisons with the table below depend on.
    return ui::ImageRenderer({24, 24}, {.scale = 2})
        .image([&](ui::GraphicsContext& context) {
            context.setFillColor(color);
            context.fillRect(base::Rect(0, 0, 24, 24));
        })
        .withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal);
}

// Item i takes colour i, and makeMenu does not check the index, so a menu here can have at most
// five items.
const ui::Color kButtonMenuTestColors[] = {ui::Color::red(), ui::Color::green(), ui::Color::blue(),
                                           ui::Color::yellow(), ui::Color::magenta()};

// Builds menus in the window and counts the events they send. Both counters belong to the fixture,
// not to a menu, so a test that makes several menus must reset the one it checks.
class ZOVButtonMenuTest : public CameraUiTest {
protected:
    // Items tagged 10, 11, ... in the colours above; `hidden` lists the indices left out of the row.
    std::shared_ptr<ZOVButtonMenu> makeMenu(base::Point origin, std::size_t count,
                                            std::vector<std::size_t> hidden) {
        ZOVButtonMenuItems items;
        for (std::size_t i = 0; i < count; ++i) {
            // A hidden item is still added, only marked not visible, so it keeps its index and its
            // tag. With index 1 hidden, the third item is still item 2 with tag 12, though it is
            // second in the row.
            const bool visible = std::find(hidden.begin(), hidden.end(), i) == hidden.end();
            items.push_back(ZOVButtonMenuItem::buttonMenuItemWithImage(
                buttonMenuTestSwatch(kButtonMenuTestColors[i]), 10 + i, visible, true));
        }
        auto menu = ZOVButtonMenu::create(base::Rect(origin, {44, 44}));
        menu->setItems(items);
        root->view()->addSubview(menu);
        menu->addTarget([this] { ++valueChanges; }, ui::ControlEvent::ValueChanged);
        menu->addTarget([this] { ++repeats; }, ui::ControlEvent::TouchDownRepeat);
        return menu;
    }
    // Taps the button and lets the opening animation run out; 0.1 seconds is too short for that,
    // as a later test relies on. The first assertion guards the dereference in the second. A
    // failure here returns from this helper only, so the caller's next lines still run.
    void openFully(ZOVButtonMenu& menu) {
        tapCentre(*menu.button());
        advance(0.35);
        ASSERT_TRUE(menu.expandedButtonMenu());
        ASSERT_TRUE(menu.expandedButtonMenu()->isFullyExpanded());
    }
    int valueChanges = 0;
    int repeats = 0;
};

// Keeps positions in the row apart from indices in the item list. With item 1 hidden the row shows
// 0, 2, 3 and 4, so a tap at position 1 must select item 2; taking the position for the index
// would select the hidden item.
TEST_F(ZOVButtonMenuTest, WithHiddenItemsTheRowReportsTheItemThatWasTapped) {
    struct Case {
        std::vector<std::size_t> hidden;
        std::size_t selected;
        std::size_t tappedPosition;
        std::size_t expectedItem;
    };
    const Case cases[] = {
        {{}, 0, 2, 2},      // no hidden items: positions and items coincide
        {{1}, 3, 1, 2},     // 0 2 3 4 shown: the second button is item 2
        {{1}, 3, 2, 3},     // the selected item again, after a hidden one
        {{0, 2}, 4, 0, 1},  // 1 3 4 shown
        {{0, 2}, 1, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " tapped " << c.tappedPosition);
        valueChanges = 0;
        auto menu = makeMenu({20, 100}, 5, c.hidden);
        menu->setSelectedItemIndex(c.selected);
        openFully(*menu);
        // Holds the row beyond its closing, so that its missing superview can be checked after the
        // tap.
        auto row = menu->expandedButtonMenu();
        ASSERT_EQ(row->buttons().size(), 5 - c.hidden.size());
        // The row opens at the selected item's own button.
        for (std::size_t k = 0; k < row->buttons().size(); ++k)
            EXPECT_EQ(row->buttons()[k]->backgroundColor() == ui::Color::white(0.5),
                      std::uint64_t(row->buttons()[k]->tag()) == 10 + c.selected)
                << k;
        tapCentre(*row->buttons()[c.tappedPosition]);
        advance(0.35);
        EXPECT_EQ(menu->selectedItemIndex(), c.expectedItem);
        EXPECT_EQ(valueChanges, 1);
        EXPECT_FALSE(menu->isExpanded());
        EXPECT_EQ(row->superview(), nullptr);
        EXPECT_FALSE(menu->button()->isHidden());
        // Each case puts its menu at the same origin; one left behind would lie under the next.
        menu->removeFromSuperview();
    }
}

// Three 44-point buttons make a row 132 long. Near the left or top edge it starts at the button's
// own origin. Near the right or bottom it starts 88 points earlier, two buttons' worth, so its far
// edge stays on the button's: width - 64 - 88 + 132 is width - 20, just where the button ends.
TEST_F(ZOVButtonMenuTest, TheRowGrowsAwayFromTheNearerEdgeOfTheWindow) {
    const double width = window->bounds().width(), height = window->bounds().height();
    struct Case {
        const char* where;
        base::Point origin;
        std::uint64_t orientation;
        base::Rect row;
    };
    const Case cases[] = {
        {"left half", {20, 100}, 0, base::Rect(20, 100, 132, 44)},
        {"right half", {width - 64, 100}, 0, base::Rect(width - 64 - 88, 100, 132, 44)},
        {"top half, vertical", {20, 100}, 1, base::Rect(20, 100, 44, 132)},
        {"bottom half, vertical", {20, height - 80}, 1, base::Rect(20, height - 80 - 88, 44, 132)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto menu = makeMenu(c.origin, 3, {});
        menu->setOrientation(c.orientation);
        openFully(*menu);
        EXPECT_EQ(menu->expandedButtonMenu()->frame(), c.row);
        // Taken before closing, because the menu gives up its row once closed and the superview
        // check still needs it.
        auto row = menu->expandedButtonMenu();
        menu->setExpanded(false);
        advance(0.01);  // a closing without animation completes on the next pass of the main queue
        EXPECT_EQ(menu->expandedButtonMenu(), nullptr);
        EXPECT_EQ(row->superview(), nullptr);
        menu->removeFromSuperview();
    }
}

TEST_F(ZOVButtonMenuTest, ATouchOutsideClosesTheRowWithoutAValueChange) {
    auto menu = makeMenu({20, 100}, 3, {});
    openFully(*menu);
    auto row = menu->expandedButtonMenu();
    // The open row covers x from 20 to 152 and y from 100 to 144, so this point is well outside
    // it.
    window->tap({300, 500});
    EXPECT_FALSE(menu->isExpanded());
    EXPECT_TRUE(menu->button()->isHidden());  // until the row has closed
    advance(0.35);
    EXPECT_EQ(row->superview(), nullptr);
    // The row has shrunk back to the button's own frame before leaving the window, so the button
    // reappears exactly where the row ended.
    EXPECT_EQ(row->frame(), base::Rect(20, 100, 44, 44));
    EXPECT_FALSE(menu->button()->isHidden());
    EXPECT_EQ(valueChanges, 0);
    EXPECT_EQ(menu->selectedItemIndex(), 0u);
}

// The button behind covers x from 64 to 108, the place of the row's second button, and both taps
// land on its centre at 86, 122. The menu is added later and so lies above it: the first tap gets
// through only because the row is still opening.
TEST_F(ZOVButtonMenuTest, ATouchWhileTheRowOpensReachesTheViewsUnderIt) {
    auto behind = ui::Button::create(ui::ButtonType::Custom);
    behind->setFrame(base::Rect(64, 100, 44, 44));
    root->view()->addSubview(behind);
    int behindTaps = 0;
    behind->addTarget([&] { ++behindTaps; }, ui::ControlEvent::TouchUpInside);
    auto menu = makeMenu({20, 100}, 3, {});
    tapCentre(*menu->button());
    advance(0.1);
    ASSERT_TRUE(menu->isExpanded());
    ASSERT_FALSE(menu->expandedButtonMenu()->isFullyExpanded());
    window->tap({86, 122});
    EXPECT_EQ(behindTaps, 1);
    // Brings the time since the opening tap to 0.4 seconds, past the end of the animation.
    advance(0.3);
    window->tap({86, 122});  // now the open row takes it
    EXPECT_EQ(behindTaps, 1);
}

// The pick reports a value change even though the index stays 1, so a listener can't take the
// event to mean that the selection differs.
TEST_F(ZOVButtonMenuTest, PickingTheSelectedItemStillClosesAndReports) {
    auto menu = makeMenu({20, 100}, 3, {});
    menu->setSelectedItemIndex(1);
    openFully(*menu);
    tapCentre(*menu->expandedButtonMenu()->buttons()[1]);
    advance(0.35);
    EXPECT_EQ(valueChanges, 1);
    EXPECT_EQ(menu->selectedItemIndex(), 1u);
    EXPECT_FALSE(menu->isExpanded());
}

TEST_F(ZOVButtonMenuTest, OutOfRangeIndicesAndUnknownTagsLeaveTheSelection) {
    auto menu = makeMenu({20, 100}, 3, {});
    menu->setSelectedItemIndex(2);
    // Three items have indices 0 to 2, so 3 is the first one out of range; it is ignored rather
    // than clamped or reset to 0.
    menu->setSelectedItemIndex(3);
    EXPECT_EQ(menu->selectedItemIndex(), 2u);
    menu->selectItemWithTag(99);
    EXPECT_EQ(menu->selectedItemIndex(), 2u);
    menu->selectItemWithTag(10);
    EXPECT_EQ(menu->selectedItemIndex(), 0u);
    // Selecting from code sends no event, neither for the refused values nor for the tag that did
    // move the selection.
    EXPECT_EQ(valueChanges, 0);
    // The active bar follows whether any item is active.
    EXPECT_FALSE(menu->button()->showActiveIndicator());
    menu->setActiveStateForItemAtIndex(true, 1);
    EXPECT_TRUE(menu->haveActiveItem());
    EXPECT_TRUE(menu->button()->showActiveIndicator());
}

TEST_F(ZOVButtonMenuTest, ADoubleTapOpensAndClosesAtOnceAndReportsARepeatedTouchDown) {
    auto menu = makeMenu({20, 100}, 3, {});
    // Worked out in window coordinates before the first tap, since the menu hides this button
    // while its row is out and both touches must land on the same spot.
    const base::Point centre = menu->button()->convertPointToView({22, 22}, nullptr);
    window->tap(centre);
    advance(0.05);
    ASSERT_TRUE(menu->isExpanded());
    // The finger is held down here to show that the second touch closes the row as it lands,
    // without waiting for the release.
    int finger = window->touchDown(centre);
    advance(0.02);
    EXPECT_FALSE(menu->isExpanded());
    EXPECT_EQ(repeats, 1);
    window->touchUp(finger);
    EXPECT_FALSE(menu->isExpanded());
    // Long enough for a whole opening, so a row reopened late by the release would show up here.
    advance(0.4);
    EXPECT_FALSE(menu->isExpanded());
    EXPECT_EQ(valueChanges, 0);
}

TEST_F(ZOVButtonMenuTest, TheOpenRowShowsTheVisibleItemsInOrderWithTheSelectedOneMarked) {
    auto menu = makeMenu({20, 100}, 5, {1, 3});
    menu->setSelectedItemIndex(2);
    openFully(*menu);
    window->layoutIfNeeded();
    // Pixel coordinates are window points times this scale: a centre at x 86 is read at pixel 172.
    const double scale = 2;
    ui::Image image = window->render(scale);
    cameratest::writeSnapshot(image, "button-menu-expanded");

    const auto& buttons = menu->expandedButtonMenu()->buttons();
    // Item indices by position in the row, with 1 and 3 hidden. The selected item 2 is therefore
    // at position 1, and the expected ground compares shown[k], not k, with 2.
    const std::size_t shown[] = {0, 2, 4};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const base::Rect area = buttons[k]->convertRectToView(buttons[k]->bounds(), nullptr);
        const ui::Color swatch =
            cameratest::pixelAt(image, int(area.midX() * scale), int(area.midY() * scale));
        EXPECT_TRUE(cameratest::colorNear(swatch, kButtonMenuTestColors[shown[k]]))
            << swatch.r << swatch.g << swatch.b;
        // Between the swatch and the button's edge: the selected look (white 0.5) on the selected item
        // only, the row's own background (white 0.15) elsewhere.
        const ui::Color ground =
            cameratest::pixelAt(image, int((area.minX() + 5) * scale), int(area.midY() * scale));
        const double expected = shown[k] == 2 ? 0.5 : 0.15;
        // Allows three steps of an 8-bit channel for rounding, far less than the gap of about 89
        // steps between the two greys.
        EXPECT_NEAR(ground.r, expected, 3.0 / 255);
    }
}

TEST_F(ZOVButtonMenuTest, ANewImageOnASelectedMenuButtonShowsItsSelectedFormAtOnce) {
    auto button = ZOVButtonMenuButton::buttonWithType(ui::ButtonType::System);
    button->setActiveIndicatorColor(ui::Color::blue());
    button->setImage(buttonMenuTestSwatch(ui::Color::red()));
    button->setSelected(true);
    // Set while selected, the new image must go through the same composing as the first; stored as
    // it is, it would show as a plain 24-point green square.
    button->setImage(buttonMenuTestSwatch(ui::Color::green()));
    ui::Image shown = button->currentImage();
    // The selected form adds 3 points on each side of the 24-point image. The reading at 1.5
    // points thus falls in the middle of the white border, and the one at 15 in the centre of the
    // image.
    EXPECT_EQ(shown.size(), (base::Size{30, 30}));
    const double scale = shown.scale();
    // The image in the indicator colour, on white, with rounded corners.
    EXPECT_TRUE(cameratest::colorNear(cameratest::pixelAt(shown, int(15 * scale), int(15 * scale)),
                                      ui::Color::blue()));
    EXPECT_TRUE(cameratest::colorNear(cameratest::pixelAt(shown, int(1.5 * scale), int(15 * scale)),
                                      ui::Color::white()));
    EXPECT_LT(cameratest::pixelAt(shown, 0, 0).a, 0.5);
    button->setSelected(false);
    EXPECT_EQ(button->currentImage().size(), (base::Size{24, 24}));
    EXPECT_FALSE(button->isSelected());  // the platform's own selected state is not used
}

// The bar keeps 1 point from the sides and the bottom and is 4 high: in a 44-point button y is 44
// - 4 - 1 = 39 and the width 44 - 2 = 42.
TEST_F(ZOVButtonMenuTest, TheIndicatorButtonsBarFadesInAndOut) {
    auto button = ZOVIndicatorButton::create(base::Rect(0, 0, 44, 44));
    EXPECT_EQ(button->indicatorView()->frame(), base::Rect(1, 39, 42, 4));
    EXPECT_EQ(button->indicatorView()->alpha(), 0);
    button->setIndicatorOn(true, true);
    EXPECT_TRUE(button->indicatorOn());
    // The alpha property takes its final value at once; only the presentation alpha follows the
    // animation, so the fade is checked on that one, partway at 0.15 seconds and finished by 0.35.
    EXPECT_EQ(button->indicatorView()->alpha(), 1);
    advance(0.15);
    EXPECT_GT(button->indicatorView()->presentationAlpha(), 0.05);
    EXPECT_LT(button->indicatorView()->presentationAlpha(), 0.95);
    advance(0.2);
    EXPECT_EQ(button->indicatorView()->presentationAlpha(), 1);
    // Resizing must lay the bar out again: 60 by 50 gives a width of 58 and a y of 45.
    button->setFrame(base::Rect(0, 0, 60, 50));
    EXPECT_EQ(button->indicatorView()->frame(), base::Rect(1, 45, 58, 4));
}

}  // namespace
