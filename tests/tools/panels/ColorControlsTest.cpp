// The colour swatch, the triangle button, the hue/saturation picker and its controller, the dial
// slider and the animated slider range.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "PanelTestSupport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "tools/ui/UISliderAnimateRangeValueChange.h"
#include "tools/ui/ZOVColorSwatchView.h"
#include "tools/ui/ZOVDialSlider.h"
#include "tools/ui/ZOVHueSatPickerViewController.h"
#include "tools/ui/ZOVTriangleButton.h"

namespace {

using paneltest::PanelTest;
using ColorControlsTest = PanelTest;

// Exercises the colour controls through their setters and through touches in a test window, then
// reads back their values, frames, layers and rendered pixels. Colours are compared here within a
// thousandth per channel, while alpha must be exactly 1. Counters on targets and delegates show
// how many events a gesture sends, and advance() moves the clock so that an animated change can be
// checked before and after it ends.
void expectColor(const ui::Color& actual, const ui::Color& expected, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-3) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-3) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-3) << what;
    EXPECT_EQ(actual.a, 1) << what;
}

TEST_F(ColorControlsTest, SwatchShowsHueSaturationAndLuminance) {
    ZOVColorSwatchView swatch({0, 0, 60, 30});
    EXPECT_EQ(swatch.layer().borderWidth(), 2);
    EXPECT_EQ(swatch.layer().borderColor(), ui::Color::darkGray());
    EXPECT_EQ(swatch.layer().cornerRadius(), 5);
    // Hue runs from 0 to 1, so a third is green. Without saturation the hue has no effect and the
    // luminance is the grey level; full saturation at luminance 0.5 gives the pure colour.
    struct Case {
        double h, s, l;
        ui::Color expected;
    } cases[] = {{0, 0, 0.25, ui::Color::white(0.25)}, {0, 1, 0.5, ui::Color::red()}, {1.0 / 3, 1, 0.5, ui::Color::green()}};
    for (const Case& c : cases) {
        swatch.setHue(c.h, c.s, c.l);
        // The colour is dereferenced next, so a missing one has to stop the test here.
        ASSERT_TRUE(swatch.backgroundColor());
        expectColor(*swatch.backgroundColor(), c.expected, "hsl " + std::to_string(c.h));
    }
}

TEST_F(ColorControlsTest, TriangleButtonPaintsOneHalfAndTurnsItsTitle) {
    auto button = std::make_shared<ZOVTriangleButton>(base::Rect{0, 0, 100, 60});
    button->setTitle("Hi", ui::ControlState::Normal);
    EXPECT_EQ(button->corner(), 1u);
    button->setCorner(2);
    button->setTriangleColor(ui::Color::red());
    // Corner 2: the right angle at the bottom right, so only the lower-right half is inside.
    EXPECT_TRUE(button->trianglePath().contains({90, 50}));
    // The edge runs from (100, 0) to (0, 60), where x / 100 + y / 60 is 1. The first point gives
    // 0.9 + 0.83, which is inside; this one gives 0.1 + 0.17, which is outside.
    EXPECT_FALSE(button->trianglePath().contains({10, 10}));
    EXPECT_NEAR(ZOVTriangleButton::titleRotationForCorner(2), -std::numbers::pi / 4, 1e-12);
    root->view()->addSubview(button);
    window->layoutIfNeeded();
    const base::Point center = button->titleLabel()->center();
    // The title moves from the button's centre towards the filled corner by 0.15 of each side: 15
    // of 100 across and 9 of 60 down.
    EXPECT_NEAR(center.x, 50 + 15, 1e-6);
    EXPECT_NEAR(center.y, 30 + 9, 1e-6);

    // Setting the corner it already has must not ask for another layout pass.
    const int requests = button->layoutPassesRequested();
    button->setCorner(2);
    EXPECT_EQ(button->layoutPassesRequested(), requests);

    const QImage picture = window->render(1).qimage();
    // One sample well inside the triangle and one in the opposite corner, both away from the
    // slanted edge where the colours blend. The limits leave room for small rendering differences.
    EXPECT_GT(picture.pixelColor(95, 55).red(), 200);
    EXPECT_LT(picture.pixelColor(5, 5).red(), 50);
}

TEST_F(ColorControlsTest, PickerGradientRunsThroughHueAcrossAndSaturationDown) {
    const std::vector<std::uint8_t> pixels = ZOVHueSatPickerView::gradientPixels();
    // Four bytes to a pixel, with the rows stored one after another. The pointer looks into the
    // vector above and is valid as long as that lives.
    auto at = [&](int column, int row) { return pixels.data() + (row * ZOVHueSatPickerView::kGradientWidth + column) * 4; };
    // Row 0 has no saturation, so its first and its 64th column are the same grey whatever their
    // hue; by row 15 the first column has become pure red.
    EXPECT_EQ(std::vector<int>(at(0, 0), at(0, 0) + 4), (std::vector<int>{128, 128, 128, 255}));
    EXPECT_EQ(std::vector<int>(at(0, 15), at(0, 15) + 4), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<int>(at(63, 0), at(63, 0) + 4), (std::vector<int>{128, 128, 128, 255}));
}

TEST_F(ColorControlsTest, PickerTouchesClampToTheFieldAndEachSendsValueChanged) {
    auto picker = ZOVHueSatPickerView::create({10, 200, 210, 110});
    root->view()->addSubview(picker);
    int changes = 0;
    picker->addTarget([&]() { ++changes; }, ui::ControlEvent::ValueChanged);
    // The field is the control inset by 5: 200 x 100.
    auto field = picker->colorGradientImageView();
    EXPECT_EQ(field->frame(), base::Rect(5, 5, 200, 100));
    auto at = [&](double x, double y) { return field->convertPointToView({x, y}, window.get()); };
    window->drag(at(100, 50), at(1, 1), 3);
    // The touch down and the three moves each send one event, and the lift sends none.
    EXPECT_EQ(changes, 4);
    EXPECT_NEAR(picker->hue(), 1.0 / 200, 1e-6);
    EXPECT_NEAR(picker->saturation(), 1.0 / 100, 1e-6);
    // The finger leaves the field to the right and below, and both values stop at 1.
    window->drag(at(100, 50), at(300, 200), 2);
    EXPECT_EQ(picker->hue(), 1);
    EXPECT_EQ(picker->saturation(), 1);
    // Begins in the 5-point border, inside the control but outside the field. The touch still
    // counts, and its negative position is clamped to 0.
    window->drag(at(-3, -3), at(-20, -40), 1);
    EXPECT_EQ(picker->hue(), 0);
    EXPECT_EQ(picker->saturation(), 0);

    changes = 0;
    picker->setHue(0.5);
    picker->setSaturation(1.2);  // stored as it is: the cross stands below the field
    // Setting values from code sends no event, so an owner can update the picker without hearing
    // its own change back.
    EXPECT_EQ(changes, 0);
    EXPECT_DOUBLE_EQ(picker->currentColorIndicatorImageView()->center().x, 100);
    EXPECT_DOUBLE_EQ(picker->currentColorIndicatorImageView()->center().y, 120);
    picker->setFrame({10, 200, 310, 60});
    window->layoutIfNeeded();
    // The inset of 5 on each side stays: 310 - 10 = 300 and 60 - 10 = 50. The cross is placed
    // again from the stored hue, 0.5 x 300 = 150.
    EXPECT_EQ(picker->colorGradientImageView()->frame(), base::Rect(5, 5, 300, 50));
    EXPECT_DOUBLE_EQ(picker->currentColorIndicatorImageView()->center().x, 150);
}

class RecordingPickerDelegate : public ZOVHueSatPickerDelegate {
public:
    void hueSatPickerValueChanged(ZOVHueSatPickerViewController&) override { ++picks; }
    void hueSatPickerViewShouldClose(ZOVHueSatPickerViewController&) override { ++closeRequests; }
    int picks = 0, closeRequests = 0;
};

TEST_F(ColorControlsTest, PickerControllerReportsPicksAndTouchesOutsideTheStrip) {
    auto controller = std::make_shared<ZOVHueSatPickerViewController>();
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    controller->setDelegate(delegate);
    root->addChildViewController(controller);
    auto view = controller->view();
    view->setFrame({0, 0, 375, 500});
    root->view()->addSubview(view);
    window->layoutIfNeeded();
    // The strip takes the bottom 100 points of the 500 and the full width.
    EXPECT_EQ(controller->pickerView()->frame(), base::Rect(0, 400, 375, 100));
    window->drag({100, 450}, {150, 450}, 2);
    // One pick for the touch down and one for each of the two moves.
    EXPECT_EQ(delegate->picks, 3);
    EXPECT_EQ(delegate->closeRequests, 0);
    // The tap lands 200 points above the strip, which asks the delegate to close.
    window->tap({100, 200});
    EXPECT_EQ(delegate->closeRequests, 1);
    EXPECT_TRUE(view->superview());  // the controller leaves closing to its owner
}

TEST_F(ColorControlsTest, DialSliderTicksTurnsAndClamps) {
    EXPECT_EQ(ZOVDialSlider::tickCountForDiameter(240), 62);
    auto slider = ZOVDialSlider::create({50, 300, 240, 60});
    root->view()->addSubview(slider);
    window->layoutIfNeeded();
    // The disc is as wide as the slider and shares its bottom edge: 60 - 240 = -180. Most of it
    // therefore lies above the control's own 60 points.
    EXPECT_EQ(slider->dialImageLayer()->frame(), base::Rect(0, -180, 240, 240));
    // A layout pass at an unchanged size must reuse the drawn disc.
    const int redraws = slider->discRedrawCount();
    slider->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(slider->discRedrawCount(), redraws);

    int changes = 0;
    slider->addTarget([&]() { ++changes; }, ui::ControlEvent::ValueChanged);
    // Moving 500 points to the left brings the value to 0.5 and the disc to a quarter turn, since
    // the rotation is the value times pi. The next drag starts from there, goes 800 points and is
    // stopped at 1, half a turn.
    window->drag({280, 330}, {-220, 330}, 10);
    EXPECT_NEAR(slider->value(), 0.5, 1e-6);
    EXPECT_NEAR(slider->discRotation(), std::numbers::pi / 2, 1e-6);
    EXPECT_GT(changes, 0);
    window->drag({280, 330}, {-520, 330}, 10);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_NEAR(slider->discRotation(), std::numbers::pi, 1e-6);
}

TEST_F(ColorControlsTest, AnimatedRangeChangeKeepsTheThumbOnANormalisedScale) {
    auto slider = std::make_shared<ui::Slider>(base::Rect{0, 0, 200, 31});
    slider->setValue(0.5);
    UISliderAnimateRangeValueChange::setValue(slider, 5, 0, 10, true);
    // While the thumb moves, the slider runs from 0 to 1 and shows 5 as (5 - 0) / 10 = 0.5. The
    // real range and value are put in when the animation ends, so code that reads the slider
    // earlier gets the fraction.
    EXPECT_EQ(slider->maximumValue(), 1);
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
    advance(0.3);
    EXPECT_EQ(slider->maximumValue(), 10);
    EXPECT_DOUBLE_EQ(slider->value(), 5);

    UISliderAnimateRangeValueChange::setValue(slider, 2, 0, 10, true);
    EXPECT_FLOAT_EQ(slider->value(), 0.2f);
    advance(0.3);
    EXPECT_DOUBLE_EQ(slider->value(), 2);

    // An empty old range: the thumb starts at the beginning instead of at a division by zero.
    UISliderAnimateRangeValueChange::setValue(slider, 3, 3, 3, false);
    UISliderAnimateRangeValueChange::setValue(slider, 4, 0, 8, true);
    EXPECT_FALSE(std::isnan(slider->value()));
    // The target is 4 on a range of 0 to 8, so the normalised value is 4 / 8.
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
    advance(0.3);
    EXPECT_DOUBLE_EQ(slider->value(), 4);
}

}  // namespace
