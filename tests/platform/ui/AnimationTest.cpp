// Animations on the fake clock: model values at once, interpolated presentation values, one
// completion per block, interruption, delays, springs, repeats and transitions.
#include "UiTestSupport.h"
#include "platform/ui/View.h"

using base::Rect;
using ui::View;

namespace {

class AnimationTest : public uitest::UiTest {};

// Records how often a completion ran and with which flag. The count and the list grow together, so
// comparing the list with a single value also proves that the completion ran once.
struct Completions {
    int count = 0;
    std::vector<bool> finished;
    // The returned function holds a plain pointer to this object, which therefore has to stay in
    // place until the animation has completed or been stopped.
    std::function<void(bool)> callback() {
        return [this](bool done) {
            ++count;
            finished.push_back(done);
        };
    }
};

}  // namespace

TEST_F(AnimationTest, EndsInFinalStateWithOneCompletion) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    view->setBackgroundColor(ui::Color::black());
    Completions completions;
    View::animate(
        1.0, 0, ui::AnimationOptions::withCurve(ui::AnimationCurve::Linear),
        [&] {
            view->setFrame(Rect(100, 0, 100, 100));
            view->setAlpha(0.2);
            view->setBackgroundColor(ui::Color::white());
        },
        completions.callback());
    // The model is final at once; what is drawn moves over the second.
    EXPECT_EQ(view->frame(), Rect(100, 0, 100, 100));
    // The centre is still that of the old frame. It travels from 50 to 150, so half the time on a
    // linear curve gives 100.
    EXPECT_DOUBLE_EQ(view->presentationCenter().x, 50);
    advance(0.5);
    EXPECT_NEAR(view->presentationCenter().x, 100, 1e-9);
    // Half-way from 1 to 0.2 is 0.6; the red channel, going from 0 for black to 1 for white, is at
    // 0.5.
    EXPECT_NEAR(view->presentationAlpha(), 0.6, 1e-9);
    EXPECT_NEAR(view->presentationBackgroundColor()->r, 0.5, 1e-9);
    EXPECT_EQ(completions.count, 0);
    advance(0.5);
    EXPECT_EQ(completions.count, 1);
    EXPECT_EQ(completions.finished, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(view->presentationCenter().x, 150);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.2);
    EXPECT_FALSE(view->hasAnimations());
    // Lets more time pass to show that the completion does not come a second time.
    advance(5);
    EXPECT_EQ(completions.count, 1);
}

TEST_F(AnimationTest, InterruptionsReportUnfinishedOnce) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    // The view needs a parent so that it can be taken out of the tree further down.
    parent->addSubview(view);
    Completions first, second, third;
    View::animate(
        1.0, [&] { view->setAlpha(0); }, first.callback());
    advance(0.25);
    // A new animation of the same property replaces the running one.
    View::animate(
        1.0, [&] { view->setAlpha(1); }, second.callback());
    // Already reported, without the clock moving: replacing the animation completes the old one
    // within the call.
    EXPECT_EQ(first.finished, std::vector<bool>{false});
    // It starts from where the view is on screen, not from the old target.
    double start = view->presentationAlpha();
    // Only a range is checked, since this animation names no curve. A quarter of a second in, the
    // alpha has left 1 but is less than half-way to 0.
    EXPECT_GT(start, 0.5);
    EXPECT_LT(start, 1.0);
    // Setting the value outside an animation stops it; removal from the tree stops the rest.
    View::animate(
        1.0,
        [&] {
            view->setCenter({50, 50});
        },
        third.callback());
    // Ends only the alpha animation; the one moving the centre goes on until the view is removed.
    view->setAlpha(0.3);
    EXPECT_EQ(second.finished, std::vector<bool>{false});
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.3);
    view->removeFromSuperview();
    EXPECT_EQ(third.finished, std::vector<bool>{false});
    advance(2);
    // After two more seconds the total is still three, so no animation that was stopped reports
    // again at its original end.
    EXPECT_EQ(first.count + second.count + third.count, 3);
}

TEST_F(AnimationTest, BlocksWithoutChangesStillCompleteOnce) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    Completions completions;
    View::animate(
        0.3, [&] { view->setAlpha(1); }, completions.callback());  // already 1
    EXPECT_EQ(completions.count, 0);                               // never synchronously
    // The clock is not moved: with nothing to animate, the completion only waits for the run loop
    // and not for the 0.3 seconds.
    base::RunLoop::drain();
    EXPECT_EQ(completions.finished, std::vector<bool>{true});
}

TEST_F(AnimationTest, DelayHoldsTheStartValueAndCurvesShapeProgress) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    Completions completions;
    View::animate(
        1.0, 0.5, ui::AnimationOptions::withCurve(ui::AnimationCurve::EaseIn), [&] { view->setAlpha(0); },
        completions.callback());
    // Still within the delay of 0.5, so the drawn alpha has not begun to move.
    advance(0.4);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1.0);
    // One second has passed in all; less the delay of 0.5, that is half of the animation's own
    // second.
    advance(0.6);  // half-way through the animation proper
    double easeIn = view->presentationAlpha();
    EXPECT_GT(easeIn, 0.5);  // ease-in is slow at first, so less than half the way
    advance(0.5);
    EXPECT_EQ(completions.finished, std::vector<bool>{true});

    for (auto curve : {ui::AnimationCurve::EaseInOut, ui::AnimationCurve::EaseOut, ui::AnimationCurve::Linear,
                       ui::AnimationCurve::EaseIn}) {
        EXPECT_DOUBLE_EQ(ui::curveValue(curve, 0), 0);
        EXPECT_NEAR(ui::curveValue(curve, 1), 1, 1e-9);
        double previous = 0;
        // Checks that the curve never runs backwards, apart from rounding. Adding 0.05 repeatedly
        // may not land exactly on 1, which is why the end point has its own check above.
        for (double t = 0.05; t <= 1; t += 0.05) {
            double value = ui::curveValue(curve, t);
            EXPECT_GE(value, previous - 1e-9);
            previous = value;
        }
    }
    EXPECT_NEAR(ui::curveValue(ui::AnimationCurve::EaseInOut, 0.5), 0.5, 1e-6);
}

TEST_F(AnimationTest, SpringOvershootsAndSettlesOnTarget) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    Completions completions;
    View::animateWithSpring(
        1.0, 0, 0.3, 0, {},
        [&] {
            view->setCenter({100, 0});
        },
        completions.callback());
    double maximum = 0;
    // Samples twenty steps of 0.05, the whole second, because the overshoot lies between the start
    // and the end and would not show in the final value.
    for (int i = 0; i < 20; ++i) {
        advance(0.05);
        maximum = std::max(maximum, view->presentationCenter().x);
    }
    // The twenty steps may add up to slightly less than one second, so a small further step makes
    // sure the end is passed.
    advance(0.01);
    EXPECT_GT(maximum, 100);  // an underdamped spring overshoots
    EXPECT_EQ(completions.finished, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(view->presentationCenter().x, 100);
}

TEST_F(AnimationTest, RepeatingAnimationsRunUntilRemoved) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    Completions completions;
    ui::AnimationOptions options;
    options.repeat = true;
    options.autoreverse = true;
    options.curve = ui::AnimationCurve::Linear;
    View::animate(
        1.0, 0, options, [&] { view->setAlpha(0); }, completions.callback());
    // The first second takes the alpha from 1 to 0 and the next brings it back, so at 1.5 it is
    // half-way up again.
    advance(1.5);  // on the way back
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    advance(10);
    EXPECT_EQ(completions.count, 0);
    // Stopping is the only thing that completes this animation. It reports unfinished, and the
    // view is drawn with its model value of 0.
    view->removeAllAnimations();
    EXPECT_EQ(completions.finished, std::vector<bool>{false});
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);
}

TEST_F(AnimationTest, TransitionsSwapViewsAndCompleteOnce) {
    auto container = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto from = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto to = std::make_shared<View>(Rect(0, 0, 100, 100));
    from->setBackgroundColor(ui::Color::red());
    to->setBackgroundColor(ui::Color::blue());
    container->addSubview(from);
    Completions completions;
    View::transitionFromView(from, to, 0.5,
                             ui::AnimationOptions::withTransition(ui::AnimationTransition::CrossDissolve),
                             completions.callback());
    // The tree changes at once, before any time passes; only the drawing still blends the two
    // views.
    EXPECT_EQ(container->subviews(), (std::vector<std::shared_ptr<View>>{to}));
    advance(0.25);
    // At scale 1 a pixel matches a point, so (50, 50) is the middle of the container.
    QImage middle = container->snapshotImage(1).qimage();
    QColor mixed(middle.pixel(50, 50));
    // Loose bounds on both channels are enough to prove a blend: the blue view alone has no red,
    // as the last check shows.
    EXPECT_GT(mixed.red(), 60);
    EXPECT_GT(mixed.blue(), 60);
    advance(0.25);
    EXPECT_EQ(completions.finished, std::vector<bool>{true});
    QColor after(container->snapshotImage(1).qimage().pixel(50, 50));
    EXPECT_EQ(after.blue(), 255);
    EXPECT_EQ(after.red(), 0);
}
