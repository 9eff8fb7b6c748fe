// The value slider: clamping and detent snapping, the active stretch from the default to the thumb, end
// images, drags and the events they send, the popover's text and place, reset, the caption, a range
// without width, and the theme's track tint for sliders made after launch.
#include <cmath>
#include <map>

#include "app/ui/AppearanceRegistry.h"
#include "app/ui/ZOVUISkin.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// Puts a bare slider in the window instead of an editor. The inherited container stays null, so
// the base class's teardown finds its weak reference already expired and skips the wait for an
// editor to go. Tests speak in the slider's own coordinates and convert to the window's just
// before a touch. Each event the slider sends is counted by its code, which lets a test also
// demand that an event did not come.
class ValueSliderTest : public editortest::EditorTest {
protected:
    void SetUp() override {
        // Must come first: it creates the Qt application and configures the screen, which the
        // window and views below build on.
        EditorTest::SetUp();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The frame fixes the numbers used throughout: 300 wide, and 36 high, so y = 18 is the
        // middle of the slider's height.
        slider = ZOVSlider::create({{45, 400}, {300, 36}});
        root->view()->addSubview(slider);
        slider->layoutIfNeeded();
        slider->addTarget([this](ui::Control&, unsigned event) { ++events[event]; },
                          ui::ControlEvent::AllEvents);
    }
    // A null target view means window coordinates, which is what the window's touch calls take.
    base::Point inWindow(base::Point point) { return slider->convertPointToView(point, nullptr); }
    base::Point thumbCenter() { return slider->thumb()->center(); }
    // An event that never arrived reads as 0, because the map adds a zero entry for an unknown
    // key.
    int count(unsigned event) { return events[event]; }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ZOVSlider> slider;
    std::map<unsigned, int> events;
};

ui::Image square(QColor colour) {
    QImage image(24, 24, QImage::Format_RGBA8888);
    image.fill(colour);
    return ui::Image(image);
}

TEST_F(ValueSliderTest, ValuesAreClampedAndTheSameValueCostsNothing) {
    // The slider starts with a range of 0 to 1, so 5 is stored as 1.
    slider->setValue(5.0f);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    // A track whose size changed asks its superview for one more pass; let the layout settle first.
    slider->layoutIfNeeded();
    slider->layoutIfNeeded();
    // The pass count is taken once layout is quiet. Storing 1 over 1 must then schedule no further
    // pass, or the count would rise in the next layout call.
    const int passes = slider->layoutPassCount();
    slider->setValue(1.0f);
    slider->layoutIfNeeded();
    EXPECT_EQ(slider->layoutPassCount(), passes);
    // The arguments are value, minimum, maximum and default. Against the range -1 to 2, the value
    // -3 becomes -1 and the default 4 becomes 2.
    slider->setValue(-3.0f, -1.0f, 2.0f, 4.0f, false);
    EXPECT_FLOAT_EQ(slider->value(), -1.0f);
    EXPECT_FLOAT_EQ(slider->defaultValue(), 2.0f);
    // Narrowing the range to -1 to 0.5 leaves the default at 2, outside it. Raising the minimum to
    // 0 then pulls the value up from -1 to 0.
    slider->setMaximumValue(0.5f);
    EXPECT_FLOAT_EQ(slider->defaultValue(), 2.0f) << "only the value follows a new range";
    slider->setMinimumValue(0.0f);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    // Values set from code are silent, even when clamping alters them; a ValueChanged here would
    // look like a user's drag to a listener.
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 0);
}

TEST_F(ValueSliderTest, ValuesSnapToNearDetentsOnlyWhenSetPlainly) {
    slider->setDetents(std::vector<double>{0.25, 0.75});
    // The cases bracket the snapping distance: 0.27 is 0.02 from a detent and snaps, while 0.30 is
    // 0.05 away and stays as given.
    const std::pair<float, float> cases[] = {{0.27f, 0.25f}, {0.30f, 0.30f}, {0.74f, 0.75f}, {0.5f, 0.5f}};
    for (const auto& [given, stored] : cases) {
        slider->setValue(given);
        EXPECT_FLOAT_EQ(slider->value(), stored) << given;
    }
    // The same 0.27 that snapped above is kept exactly once the extra argument is passed, and so
    // is 0.73 in the long form, though it too is 0.02 from a detent.
    slider->setValue(0.27f, false);
    EXPECT_FLOAT_EQ(slider->value(), 0.27f);
    slider->setValue(0.73f, 0.0f, 1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(slider->value(), 0.73f);
    slider->layoutIfNeeded();
    EXPECT_FALSE(slider->detentsImageView()->isHidden());
    EXPECT_FALSE(slider->detentsImageView()->image().isNull());
}

TEST_F(ValueSliderTest, TheActiveStretchRunsFromTheDefaultToTheThumb) {
    slider->setValue(0.5f, -1.0f, 1.0f, 0.0f, false);
    // The default sits at 0, so this x is the fixed end of the stretch: its left edge for 0.5 and
    // its right edge for -0.5.
    const double middle = slider->xForValue(0.0);
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().minX(), middle);
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().maxX(), slider->xForValue(0.5));
    EXPECT_DOUBLE_EQ(thumbCenter().x, slider->xForValue(0.5));
    slider->setValue(-0.5f, false);
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().minX(), slider->xForValue(-0.5));
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().maxX(), middle);
    // An explicit range replaces the default and the thumb as the two ends: the value is still
    // -0.5, yet the stretch now starts at -0.25.
    slider->setSelectedRange(-0.25f, 0.75f, false);
    slider->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().minX(), slider->xForValue(-0.25));
    EXPECT_DOUBLE_EQ(slider->activeTrack()->frame().maxX(), slider->xForValue(0.75));
    // The inactive track spans the bounds; the thumb stays inside them at both ends.
    EXPECT_EQ(slider->inactiveTrack()->frame().size.width, 300);
    // At the minimum the thumb's centre lies half a thumb in from the edge, so its outer side just
    // touches the bounds.
    EXPECT_DOUBLE_EQ(slider->xForValue(-1.0), slider->thumbSize() / 2);
    EXPECT_DOUBLE_EQ(slider->valueForX(slider->xForValue(0.3)), 0.3);
}

TEST_F(ValueSliderTest, ATapOnTheMinimumImageJumpsThereWithoutADrag) {
    slider->setMinimumValueImage(square(Qt::white));
    slider->setValue(0.6f);
    slider->layoutIfNeeded();
    // x = 10 falls on the minimum image, well away from the thumb at 0.6, so the touch is taken as
    // a tap on the image and not as a grab.
    window->tap(inWindow({10, 18}));
    settle(0.5);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 1);
    EXPECT_FALSE(slider->thumbIsTracking());
    // Either outcome is accepted: no popover was ever made, or one was made and has faded out by
    // now.
    EXPECT_TRUE(!slider->popover() || slider->popover()->alpha() == 0);
}

// At the slow end the thumb lies partly over the minimum image: a touch on any part of it grabs it.
TEST_F(ValueSliderTest, TheThumbAtAnEndIsGrabbedAlsoWhereItLiesOverTheEndsImage) {
    slider->setMinimumValueImage(square(Qt::white));
    slider->setMaximumValueImage(square(Qt::white));
    for (float end : {0.0f, 1.0f}) {
        SCOPED_TRACE(end);
        events.clear();
        slider->setValue(end);
        slider->layoutIfNeeded();
        const base::Rect thumb = slider->thumb()->frame();
        // The outer half of the thumb, the one towards the end's image.
        const base::Point outer{end == 0 ? thumb.minX() + 3 : thumb.maxX() - 3, thumb.midY()};
        const int finger = window->touchDown(inWindow(outer));
        EXPECT_TRUE(slider->thumbIsTracking()) << "the thumb's outer half does not take the finger";
        // The finger moves 60 inwards, a fifth of the slider's width. The wide tolerance below
        // accepts 0.1 to 0.9, so the test does not depend on the thumb's size or on where in it
        // the finger landed.
        window->touchMove(finger, inWindow({outer.x + (end == 0 ? 60 : -60), outer.y}));
        window->touchUp(finger);
        settle(0.5);
        EXPECT_NEAR(slider->value(), 0.5, 0.4);
        EXPECT_NE(slider->value(), end) << "the drag did not move the thumb";
    }
}

TEST_F(ValueSliderTest, DragsOnTheThumbMoveItAndReportEveryMove) {
    slider->setValue(0.5f);
    slider->layoutIfNeeded();
    const base::Point start = thumbCenter();
    const int id = window->touchDown(inWindow(start));
    EXPECT_TRUE(slider->thumbIsTracking());
    ASSERT_TRUE(slider->popover());
    // Four moves of 40 add up to 160, more than the 150 between the middle and the edge. The last
    // one therefore overshoots and is clamped to 1, but still has to send its event.
    for (int step = 1; step <= 4; ++step) window->touchMove(id, inWindow({start.x + 40.0 * step, start.y}));
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 4) << "an event for every move, also at the end";
    EXPECT_EQ(slider->popover()->label()->text(), "100");
    window->touchUp(id);
    settle(0.5);
    EXPECT_EQ(count(ui::ControlEvent::TouchUpInside), 1);
    EXPECT_FALSE(slider->thumbIsTracking());
    EXPECT_DOUBLE_EQ(slider->popover()->alpha(), 0);

    // Beside the thumb: the popover shows, nothing moves.
    events.clear();
    // The thumb is at the far right after the drag, so x = 60 is on the track only. The popover is
    // checked before the finger lifts, since lifting it lets the popover fade.
    const int beside = window->touchDown(inWindow({60, 18}));
    window->touchMove(beside, inWindow({120, 18}));
    settle(0.3);
    EXPECT_DOUBLE_EQ(slider->popover()->alpha(), 1);
    window->touchUp(beside);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 0);
    EXPECT_EQ(count(ui::ControlEvent::TouchUpInside), 1);
}

TEST_F(ValueSliderTest, ThePopoverTextAndPlace) {
    // The text is the value times 100 as a whole number, so 0.004 gives 0.4 and shows "0". An
    // empty label adds no prefix, whereas "Amount" puts "Amount = " in front.
    const std::tuple<float, const char*, const char*> texts[] = {{0.004f, "", "0"},
                                                                 {-1.0f, "", "-100"},
                                                                 {0.5f, "", "50"},
                                                                 {-0.25f, "", "-25"},
                                                                 {0.3f, "Amount", "Amount = 30"}};
    // Without this the negative cases would be clamped to 0 and show "0".
    slider->setMinimumValue(-1.0f);
    for (const auto& [value, label, text] : texts) {
        slider->setValueLabel(std::string(label));
        slider->setValue(value, false);
        EXPECT_EQ(slider->popoverText(), text);
    }
    slider->setValueLabel(std::nullopt);
    EXPECT_EQ(slider->preferredPopoverSize(), (base::Size{40, 32}));
    // Near the window's left edge the popover is pinned to the slider's left and its arrow moves left.
    slider->setFrame({{0, 400}, {300, 36}});
    slider->setValue(-1.0f, false);
    slider->showPopover();
    const int id = window->touchDown(inWindow(thumbCenter()));
    auto popover = slider->popover();
    ASSERT_TRUE(popover);
    EXPECT_DOUBLE_EQ(popover->frame().minX(), 0);
    EXPECT_LT(popover->arrowPosition(), 0.5);
    // The popover's bottom edge stays 5 above the slider's top: 400 - 5 = 395.
    EXPECT_DOUBLE_EQ(popover->frame().maxY(), slider->frame().minY() - 5);
    window->touchUp(id);
}

TEST_F(ValueSliderTest, ResetSendsACancelAndNoValueChange) {
    slider->setValue(0.2f, 0.0f, 1.0f, 0.5f, false);
    slider->resetToDefaultValueAnimated(true);
    settle(0.5);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    // A reset is told apart from a drag by its event: listeners get one TouchCancel, and those
    // that wait for ValueChanged hear nothing.
    EXPECT_EQ(count(ui::ControlEvent::TouchCancel), 1);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 0);
}

TEST_F(ValueSliderTest, TheCaptionHidesAndShowsAgain) {
    slider->setLabelText(std::string("Strength"));
    ASSERT_TRUE(slider->label());
    EXPECT_FALSE(slider->label()->isHidden());
    slider->setLabelText(std::nullopt);
    EXPECT_TRUE(slider->label()->isHidden());
    // An empty string is still a caption and shows the label again; only the absence of a string
    // hides it.
    slider->setLabelText(std::string(""));
    EXPECT_FALSE(slider->label()->isHidden());
}

TEST_F(ValueSliderTest, ARangeWithoutWidthShowsItsOneValue) {
    // Minimum and maximum are both 0.4, so any mapping that divides by the width of the range
    // would divide by zero. The finite checks catch a NaN or infinity before it reaches a frame.
    slider->setValue(0.4f, 0.4f, 0.4f, 0.4f, false);
    slider->setDetents(std::vector<double>{0.4});
    slider->layoutIfNeeded();
    EXPECT_FLOAT_EQ(slider->value(), 0.4f);
    EXPECT_TRUE(std::isfinite(slider->xForValue(0.4)));
    EXPECT_FLOAT_EQ(static_cast<float>(slider->valueForX(200)), 0.4f);
    EXPECT_TRUE(std::isfinite(thumbCenter().x));
    EXPECT_TRUE(std::isfinite(slider->activeTrack()->frame().size.width));
    const int id = window->touchDown(inWindow(thumbCenter()));
    // A drag of 50 has nowhere to go: every x maps back to 0.4.
    window->touchMove(id, inWindow({thumbCenter().x + 50, 18}));
    window->touchUp(id);
    EXPECT_FLOAT_EQ(slider->value(), 0.4f);
    EXPECT_EQ(slider->popoverText(), "40");
}

TEST_F(ValueSliderTest, SlidersMadeAfterTheThemeIsAppliedDrawTheirActiveStretchInTheSelectionColour) {
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    skin.applyAppearanceCustomizations();
    auto themed = ZOVSlider::create({{45, 300}, {300, 36}});
    // Resetting the shared registry straight after creation keeps the theme out of later sliders.
    // It also shows that the tint was taken when the slider was made, because it is still there
    // afterwards.
    AppearanceRegistry::shared().reset();
    EXPECT_EQ(themed->activeTrackTintColor(), skin.selectionColor());
    EXPECT_NE(slider->activeTrackTintColor(), skin.selectionColor());  // made before: left alone
    // A default of 0 and a value of 1 stretch the active part along nearly the whole slider, which
    // leaves plenty of it to sample.
    themed->setValue(1.0f, 0.0f, 1.0f, 0.0f, false);
    root->view()->addSubview(themed);
    window->layoutIfNeeded();
    ui::Image picture = window->render();
    const double scale = picture.scale();
    int selectionPixels = 0;
    // Samples stop at x = 300, short of the thumb at the right end. The steps of 4 give 60
    // columns, so a single pixel row of the track in the right colour could already yield 60 hits,
    // against the 40 that must be exceeded.
    for (double x = 60; x < 300; x += 4)
        for (double y = 300; y < 336; y += 0.5) {
            QColor pixel = picture.orientedPixels().pixelColor(int(x * scale), int(y * scale));
            const ui::Color wanted = skin.selectionColor();
            // The tolerance of 0.06 per channel, about 15 of 255 levels, allows for rounding and
            // blending in the rendered picture.
            if (std::abs(pixel.redF() - wanted.r) < 0.06 && std::abs(pixel.greenF() - wanted.g) < 0.06 &&
                std::abs(pixel.blueF() - wanted.b) < 0.06)
                ++selectionPixels;
        }
    EXPECT_GT(selectionPixels, 40);
}

}  // namespace

// The thumb and the tracks know the slider as their superview, so points convert through it.
TEST_F(ValueSliderTest, TheThumbConvertsItsPointsThroughTheSlider) {
    slider->setValue(0.5f);
    slider->layoutIfNeeded();
    auto thumb = slider->thumb();
    // This link is what the conversion climbs. Without it, a point in the thumb would never gain
    // the slider's offset.
    ASSERT_EQ(thumb->superview().get(), slider.get());
    const base::Point inSlider = thumbCenter();
    // The same spot is reached by two routes, from the middle of the thumb's bounds and from its
    // centre in the slider, and both must meet at one window point.
    const base::Point viaThumb =
        thumb->convertPointToView({thumb->bounds().size.width / 2, thumb->bounds().size.height / 2}, nullptr);
    const base::Point expected = inWindow(inSlider);
    EXPECT_NEAR(viaThumb.x, expected.x, 1e-6);
    EXPECT_NEAR(viaThumb.y, expected.y, 1e-6);
    EXPECT_GT(viaThumb.x, 45.0);  // not the slider's own coordinates
}
