// The dial: its drag mapping (edge included), value label, colours, range and drawing, and the eased
// animation timer behind its reset swing.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "PanelTestSupport.h"
#include "app/core/EasingFunctions.h"
#include "platform/ui/Label.h"
#include "tools/ui/AnimationTimer.h"
#include "tools/ui/ZOVDial.h"

namespace {

using paneltest::PanelTest;

// Keeps the stepped values in the order they arrive, so a test can compare the last one with the
// timer's end value.
class RecordingTimerDelegate : public AnimationTimerDelegate {
public:
    void animationTimerDidFireWithValue(AnimationTimer&, double value) override { values.push_back(value); }
    std::vector<double> values;
};

class DialTest : public PanelTest {
protected:
    // Every dial shares the one `events` list, so it holds the order across event kinds and across
    // the dials of a test. The handlers capture the fixture, which therefore has to outlive the
    // dial's last event.
    std::shared_ptr<ZOVDial> addDial(base::Rect frame) {
        auto dial = ZOVDial::create(frame);
        root->view()->addSubview(dial);
        for (unsigned event : {ui::ControlEvent::TouchDown, ui::ControlEvent::ValueChanged,
                               ui::ControlEvent::TouchUpInside, ui::ControlEvent::TouchUpOutside,
                               ui::ControlEvent::TouchDownRepeat})
            dial->addTarget([this, event]() { events.push_back(event); }, event);
        return dial;
    }
    int count(unsigned event) const { return int(std::count(events.begin(), events.end(), event)); }
    std::vector<unsigned> events;
};

TEST_F(DialTest, DragMapsAQuarterOfTheWindowOrTheDistanceToTheEdgeToOneUnit) {
    // Touch-down at x = 300 of a 375 pt window: 75 pt to the right edge, 93.75 pt (a quarter) to the left.
    struct Case {
        double toX, expected;
    } cases[] = {{337.5, 0.5}, {375, 1}, {253.125, -0.5}, {206.25, -1}, {100, -1}};
    // The travel is divided by the smaller of the two distances and then clamped. Going to 337.5
    // is 37.5 / 75 = 0.5, going to 253.125 is -46.875 / 93.75 = -0.5, and going to 100 would be
    // -200 / 93.75, about -2.13, which is cut to -1.
    for (const Case& c : cases) {
        auto dial = addDial({270, 300, 60, 60});
        // Each case's dial is a new control: pressed at a hand's pace, not as a double click's second press.
        advance(0.5);
        const int finger = window->touchDown({300, 330});
        window->touchMove(finger, {c.toX, 330});
        EXPECT_NEAR(dial->value(), c.expected, 1e-6) << "to x " << c.toX;
        window->touchUp(finger);
        dial->removeFromSuperview();
    }
}

TEST_F(DialTest, EveryMoveSendsValueChangedBetweenTouchDownAndTouchUp) {
    auto dial = addDial({270, 300, 60, 60});
    // Four moves cover the 20 pt, so four value events are due, and the final value is 20 pt over
    // the 75 pt left to the right edge.
    window->drag({300, 330}, {320, 330}, 4);
    EXPECT_EQ(count(ui::ControlEvent::TouchDown), 1);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 4);
    // The sum leaves open which of the two release events ends the press, but there must be
    // exactly one.
    EXPECT_EQ(count(ui::ControlEvent::TouchUpInside) + count(ui::ControlEvent::TouchUpOutside), 1);
    EXPECT_EQ(events.front(), unsigned(ui::ControlEvent::TouchDown));
    EXPECT_FALSE(dial->touchesActive());
    EXPECT_NEAR(dial->value(), 20.0 / 75, 1e-6);
}

TEST_F(DialTest, ATouchDownOnTheWindowEdgeChangesNothing) {
    // The distance to the edge is 0 there: no value, no division by zero, no value event.
    auto dial = addDial({345, 300, 60, 60});
    // Starting away from 0 means that a reset to the middle would show up as well as a wrong drag
    // value.
    dial->setValue(0.25);
    const int finger = window->touchDown({375, 330});
    // The dial's centre lies at x = 375, exactly on the window edge, so this 5 pt move would
    // otherwise be divided by 0.
    window->touchMove(finger, {380, 330});
    EXPECT_DOUBLE_EQ(dial->value(), 0.25);
    EXPECT_EQ(count(ui::ControlEvent::ValueChanged), 0);
    window->touchUp(finger);
    EXPECT_EQ(ZOVDial::dragDivisor(5, 375, 375, 375), 0);
}

TEST_F(DialTest, ValueLabelShowsHundredthsAndTheDirectionsLeft) {
    // At an end of the range the arrow that points past it becomes a space, so the text keeps its
    // length on that side. 0.004 is 0.4 hundredths and rounds to a plain 0 without a sign, while
    // 0.125 is 12.5 and rounds up to +13.
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0, "\u2190 0 \u2192"},   {1, "\u2190 +100  "},  {-1, "  -100 \u2192"},
                 {0.004, "\u2190 0 \u2192"}, {-0.25, "\u2190 -25 \u2192"}, {0.125, "\u2190 +13 \u2192"}};
    for (const Case& c : cases) EXPECT_EQ(ZOVDial::popupTextForValue(c.value, -1, 1), c.text) << c.value;

    auto dial = addDial({100, 300, 60, 60});
    const int finger = window->touchDown({130, 330});
    ASSERT_TRUE(dial->popupView());
    advance(0.3);
    EXPECT_EQ(dial->popupView()->text(), "\u2190 0 \u2192");
    // The dial's top is at y = 300, so the label has to end above it, clear of the finger.
    EXPECT_LT(dial->popupView()->frame().maxY(), 300);
    window->touchUp(finger);
    // No time passes between the unanimated reset and the check, so the label has to be gone by
    // the time the call returns.
    dial->resetAnimated(false);
    EXPECT_FALSE(dial->popupView());
}

TEST_F(DialTest, ThumbGreyStandsOutAgainstTheRing) {
    auto dial = addDial({100, 300, 60, 60});
    // The thumb lies halfway from the ring's grey to the farther extreme: 0.3 goes halfway to
    // white, 0.65, and 0.8 halfway to black, 0.4. The second pair also leaves the normal ring at
    // 0.8, which the last check of this test relies on.
    for (auto [ring, thumb] : {std::pair{0.3, 0.65}, std::pair{0.8, 0.4}}) {
        dial->setRingColor(ui::Color::white(ring), ui::ControlState::Normal);
        EXPECT_NEAR(dial->thumbColorForCurrentState().r, thumb, 1e-6) << ring;
    }
    dial->setRingColor(ui::Color::red(), ui::ControlState::Selected);
    dial->setSelected(true);
    EXPECT_EQ(dial->ringColorForCurrentState(), ui::Color::red());
    // Clearing the colour of the selected state makes a selected dial fall back to the normal one,
    // the 0.8 grey set last in the loop.
    dial->setRingColor(std::nullopt, ui::ControlState::Selected);
    EXPECT_EQ(dial->ringColorForCurrentState(), ui::Color::white(0.8));
}

TEST_F(DialTest, RangeClampsWithoutEvents) {
    auto dial = addDial({100, 300, 60, 60});
    dial->setValue(-0.5);
    // Raising the minimum has to pull the current -0.5 up to 0 at once, without waiting for the
    // next setValue.
    dial->setMinimumValue(0);
    EXPECT_EQ(dial->value(), 0);
    dial->setValue(3);
    EXPECT_EQ(dial->value(), 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(DialTest, AnimatedValueSwingsOverAQuarterSecondWithoutEvents) {
    auto dial = addDial({100, 300, 60, 60});
    // The animated call only starts the swing: the value is still 0 until the clock moves.
    dial->setValue(0.8, true);
    EXPECT_EQ(dial->value(), 0);
    // This is half of the quarter second. The wide bounds around 0.4 keep the test independent of
    // the exact moment of the last step.
    advance(0.125);
    EXPECT_GT(dial->value(), 0.2);
    EXPECT_LT(dial->value(), 0.6);
    advance(0.2);
    EXPECT_NEAR(dial->value(), 0.8, 1e-6);
    // The dial lets go of its timer once the swing has ended, here after 0.325 s in all.
    EXPECT_FALSE(dial->animationTimer());
    EXPECT_TRUE(events.empty());
}

TEST_F(DialTest, ArcIsGreenClockwiseAboveTheMiddleAndRedBelow) {
    auto dial = addDial({0, 100, 100, 100});
    dial->setTrackStyle(ZOVDial::kTrackPlain);  // a solid arc (the default is dotted)
    root->view()->setBackgroundColor(ui::Color::black());
    // Renders the window anew on each call, so a check sees the value set just before it.
    // Coordinates are window points, cut to whole pixels at scale 1.
    auto pixel = [&](double x, double y) {
        return window->render(1).qimage().pixelColor(int(x), int(y));
    };
    // Ring radius 46 around (50, 150): the point at 45 degrees right of the top and its mirror.
    const double r = 46 / std::sqrt(2.0);
    // r is about 32.5, so the two samples are the pixels (82, 117) and (17, 117). Above the middle
    // only the right one may be lit by the arc, and below it only the left one.
    dial->setValue(0.5);
    EXPECT_GT(pixel(50 + r, 150 - r).green(), 150);
    EXPECT_LT(pixel(50 - r, 150 - r).red(), 150);
    dial->setValue(-0.5);
    EXPECT_GT(pixel(50 - r, 150 - r).red(), 150);
    EXPECT_LT(pixel(50 + r, 150 - r).green(), 150);
    dial->setValue(0.0005);  // too close to the middle for an arc
    EXPECT_LT(pixel(50 + r, 150 - r).green(), 150);
}

TEST_F(DialTest, AnimationTimerEasesByItsCurve) {
    struct Case {
        long curve;
        double expected;
    } cases[] = {{0, easeInOutCosine(0.5f)}, {1, std::pow(0.5, 5)}, {2, easeOutQuintic(0.5f)}, {7, 0.5}};
    // The timer runs for 1 s from 10 to 20, so half time gives 10 + 10 * the eased half: 10.3125
    // for curve 1, whose factor is 0.5 to the fifth. Curve 7 shows the linear result, 15.
    for (const Case& c : cases) {
        auto delegate = std::make_shared<RecordingTimerDelegate>();
        auto timer = AnimationTimer::animationTimerWithAnimationTime(1, 10, 20, delegate);
        timer->setAnimationCurve(c.curve);
        timer->start();
        EXPECT_EQ(timer->currentValue(), 10);
        advance(0.5);
        ASSERT_FALSE(delegate->values.empty());
        // The regular steps need not fall on 0.5 s, so one is made by hand while the fake clock
        // stands there.
        timer->timerFireMethod();  // a step at exactly half time
        EXPECT_NEAR(timer->currentValue(), 10 + 10 * c.expected, 1e-4) << "curve " << c.curve;
        // At 1.1 s the timer is past its end. The last delivered value must be exactly 20, without
        // overshoot.
        advance(0.6);
        EXPECT_EQ(delegate->values.back(), 20);
        EXPECT_FALSE(timer->isRunning());
    }
}

TEST_F(DialTest, AnimationTimerEndsWhenItsDelegateIsGone) {
    auto delegate = std::make_shared<RecordingTimerDelegate>();
    auto timer = AnimationTimer::animationTimerWithAnimationTime(0.25, 0, 1, delegate);
    timer->start();
    // Drops the test's own reference in mid-run. The recorded values are then out of reach, so the
    // timer itself is asked for its end value.
    delegate.reset();
    advance(0.3);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->currentValue(), 1);
}

}  // namespace
