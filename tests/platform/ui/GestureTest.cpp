// Gesture recognisers on synthetic touches: taps that wait for double taps, simultaneous pinch
// and rotation, failure requirements, long presses on the clock, and touch delivery to views.
#include <algorithm>
#include <cmath>
#include <thread>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TouchKeeper.h"
#include "support/DoubleClicks.h"
#include "support/SyntheticFingers.h"

using base::Point;
using base::Rect;
using ui::GestureRecognizer;
using ui::GestureRecognizerState;

namespace {

class GestureTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        target = std::make_shared<TouchView>(Rect(0, 0, 390, 844));
        window->addSubview(target);
        window->makeKeyAndVisible();
    }

    // Records the touches a view receives.
    class TouchView : public ui::View {
    public:
        using View::View;
        std::vector<std::string> events;
        void touchesBegan(const ui::TouchSet&, const ui::Event&) override { events.push_back("began"); }
        void touchesMoved(const ui::TouchSet&, const ui::Event&) override { events.push_back("moved"); }
        void touchesEnded(const ui::TouchSet&, const ui::Event&) override { events.push_back("ended"); }
        void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {
            events.push_back("cancelled");
        }
    };

    // Two fingers around a centre, at a distance and an angle.
    void twoFingers(int a, int b, Point center, double distance, double angle, ui::TouchPhase phase) {
        double dx = std::cos(angle) * distance / 2, dy = std::sin(angle) * distance / 2;
        window->sendTouches(
            {{a, phase, {center.x - dx, center.y - dy}}, {b, phase, {center.x + dx, center.y + dy}}});
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<TouchView> target;
};

class Simultaneous : public ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
};

}  // namespace

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    std::vector<std::string> recognized;
    auto single = std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == ui::kGestureRecognized) recognized.push_back("single");
    });
    auto twice = std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == ui::kGestureRecognized) recognized.push_back("double");
    });
    twice->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(twice);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(twice);

    window->tap({100, 100});
    EXPECT_TRUE(recognized.empty());                                 // the single tap waits
    EXPECT_EQ(target->events, (std::vector<std::string>{"began"}));  // the end is held back too
    advance(ui::TapGestureRecognizer::kMaximumTapInterval + 0.01);
    EXPECT_EQ(recognized, std::vector<std::string>{"single"});
    EXPECT_EQ(target->events, (std::vector<std::string>{"began", "cancelled"}));

    recognized.clear();
    advance(1);
    window->tap({100, 100});
    advance(0.1);
    window->tap({102, 101});
    EXPECT_EQ(recognized, std::vector<std::string>{"double"});
    advance(1);
    EXPECT_EQ(recognized, std::vector<std::string>{"double"});     // the single tap failed
    EXPECT_EQ(single->state(), GestureRecognizerState::Possible);  // both are reset
    EXPECT_EQ(twice->state(), GestureRecognizerState::Possible);
}

TEST_F(GestureTest, PinchAndRotationRecognizeTogetherOnlyWhenAllowed) {
    for (bool together : {true, false}) {
        std::vector<GestureRecognizerState> pinchStates, rotationStates;
        auto pinch = std::make_shared<ui::PinchGestureRecognizer>(
            [&](GestureRecognizer& g) { pinchStates.push_back(g.state()); });
        auto rotation = std::make_shared<ui::RotationGestureRecognizer>(
            [&](GestureRecognizer& g) { rotationStates.push_back(g.state()); });
        auto delegate = std::make_shared<Simultaneous>();
        if (together) pinch->setDelegate(delegate);
        target->addGestureRecognizer(pinch);
        target->addGestureRecognizer(rotation);

        Point c{200, 400};
        twoFingers(1, 2, c, 100, 0, ui::TouchPhase::Began);
        for (int step = 1; step <= 5; ++step) {
            advance(1.0 / 60);
            twoFingers(1, 2, c, 100 + 20 * step, 0.1 * step, ui::TouchPhase::Moved);
        }
        EXPECT_NEAR(pinch->scale(), 2.0, 1e-9);
        twoFingers(1, 2, c, 200, 0.5, ui::TouchPhase::Ended);

        ASSERT_FALSE(pinchStates.empty());
        EXPECT_EQ(pinchStates.front(), GestureRecognizerState::Began);
        EXPECT_EQ(pinchStates.back(), GestureRecognizerState::Ended);
        if (together) {
            ASSERT_FALSE(rotationStates.empty());
            EXPECT_EQ(rotationStates.front(), GestureRecognizerState::Began);
            EXPECT_EQ(rotationStates.back(), GestureRecognizerState::Ended);
        } else {
            EXPECT_TRUE(rotationStates.empty()) << "the pinch began first and excludes the rotation";
        }
        target->removeGestureRecognizer(pinch);
        target->removeGestureRecognizer(rotation);
        advance(1);
    }
}

TEST_F(GestureTest, PanRequiringLongPressToFailWaitsForIt) {
    std::vector<GestureRecognizerState> panStates, pressStates;
    auto pan = std::make_shared<ui::PanGestureRecognizer>(
        [&](GestureRecognizer& g) { panStates.push_back(g.state()); });
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { pressStates.push_back(g.state()); });
    press->setAllowableMovement(30);
    pan->requireGestureRecognizerToFail(press);
    target->addGestureRecognizer(pan);
    target->addGestureRecognizer(press);

    // Moving 20 points: the pan would begin, but the long press may still happen.
    int finger = window->touchDown({100, 100});
    advance(0.05);
    window->touchMove(finger, {120, 100});
    EXPECT_TRUE(panStates.empty());
    // Moving beyond the press's allowance fails it: the pan begins with the whole translation.
    advance(0.05);
    window->touchMove(finger, {140, 100});
    ASSERT_EQ(panStates.size(), 1u);
    EXPECT_EQ(panStates[0], GestureRecognizerState::Began);
    EXPECT_DOUBLE_EQ(pan->translationInView(target.get()).x, 40);
    window->touchUp(finger);
    EXPECT_EQ(panStates.back(), GestureRecognizerState::Ended);
    EXPECT_TRUE(pressStates.empty());

    // Holding still past the press duration: the press wins and the pan fails.
    panStates.clear();
    finger = window->touchDown({100, 300});
    advance(0.6);
    EXPECT_EQ(pressStates, std::vector<GestureRecognizerState>{GestureRecognizerState::Began});
    window->touchMove(finger, {160, 300});
    window->touchUp(finger);
    EXPECT_TRUE(panStates.empty());
    EXPECT_EQ(pressStates.back(), GestureRecognizerState::Ended);
}

TEST_F(GestureTest, PanTranslationVelocityAndReset) {
    std::vector<Point> translations;
    std::shared_ptr<ui::PanGestureRecognizer> pan;
    pan = std::make_shared<ui::PanGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Began || g.state() == GestureRecognizerState::Changed) {
            translations.push_back(pan->translationInView(nullptr));
            pan->setTranslation({0, 0}, nullptr);  // incremental, as views that drag do
        }
    });
    target->addGestureRecognizer(pan);
    int finger = window->touchDown({0, 0});
    for (int i = 1; i <= 4; ++i) {
        advance(0.1);
        window->touchMove(finger, {0, 20.0 * i});
    }
    ASSERT_EQ(translations.size(), 4u);  // began, then three changes
    for (auto& t : translations) EXPECT_DOUBLE_EQ(t.y, 20);
    EXPECT_NEAR(pan->velocityInView(nullptr).y, 200, 1);
    window->touchUp(finger);
}

TEST_F(GestureTest, RecognizedTapCancelsTheViewsTouchesAndButtonsKeepTheirTaps) {
    int taps = 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    target->addGestureRecognizer(tap);
    window->tap({10, 10});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(target->events, (std::vector<std::string>{"began", "cancelled"}));

    tap->setCancelsTouchesInView(false);
    target->events.clear();
    window->tap({10, 10});
    EXPECT_EQ(target->events, (std::vector<std::string>{"began", "ended"}));

    // A button inside the view gets its touch-up-inside; the view's single tap does not fire.
    auto button = ui::Button::create();
    button->setFrame(Rect(100, 100, 80, 44));
    int pressed = 0;
    button->addTarget([&] { ++pressed; }, ui::ControlEvent::TouchUpInside);
    target->addSubview(button);
    taps = 0;
    window->tap({140, 120});
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(taps, 0);
}

TEST_F(GestureTest, WheelAndMouseMapToTouches) {
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    auto rotation = std::make_shared<ui::RotationGestureRecognizer>();
    pinch->setDelegate(std::make_shared<Simultaneous>());
    std::vector<double> scales, rotations;
    pinch->addTarget([&](GestureRecognizer&) { scales.push_back(pinch->scale()); });
    rotation->addTarget([&](GestureRecognizer&) { rotations.push_back(rotation->rotation()); });
    target->addGestureRecognizer(pinch);
    target->addGestureRecognizer(rotation);
    for (int i = 0; i < 3; ++i) window->wheel({200, 400}, 1, false);
    ASSERT_FALSE(scales.empty());
    EXPECT_NEAR(scales.back(), std::pow(1.1, 3), 1e-9);
    advance(0.5);  // a pause ends the synthetic pinch
    EXPECT_EQ(pinch->state(), GestureRecognizerState::Possible);
    EXPECT_FALSE(window->hasActiveTouches());
    for (int i = 0; i < 4; ++i) window->wheel({200, 400}, 1, true);
    ASSERT_FALSE(rotations.empty());
    EXPECT_NEAR(rotations.back(), 20 * M_PI / 180, 1e-9);
    advance(0.5);

    target->events.clear();
    window->mousePressed({10, 10});
    window->mouseMoved({20, 10});
    window->mouseReleased({30, 10});
    EXPECT_EQ(target->events, (std::vector<std::string>{"began", "moved", "moved", "ended"}));
}

// The fingers the window makes up for the wheel, Ctrl with the wheel and a touchpad pinch reach the pinch
// and rotation recognisers under them and nothing else: a button under one finger is not pressed, a view
// under the other gets no touches, and no tap (one finger or two) or drag is recognised; a click made
// afterwards presses the button as ever.
TEST_F(GestureTest, MadeUpFingersReachOnlyPinchAndRotation) {
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    auto rotation = std::make_shared<ui::RotationGestureRecognizer>();
    pinch->setDelegate(std::make_shared<Simultaneous>());
    int pinched = 0, turned = 0, taps = 0, twoFingerTaps = 0, pans = 0, presses = 0;
    pinch->addTarget([&](GestureRecognizer&) { ++pinched; });
    rotation->addTarget([&](GestureRecognizer&) { ++turned; });
    auto twoFingerTap =
        std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer&) { ++twoFingerTaps; });
    twoFingerTap->setNumberOfTouchesRequired(2);
    target->addGestureRecognizer(pinch);
    target->addGestureRecognizer(rotation);
    target->addGestureRecognizer(twoFingerTap);
    // The fingers stand 50 points either side of the pointer at (200, 400).
    auto button = ui::Button::create();
    button->setFrame(Rect(120, 378, 60, 44));
    button->addTarget([&] { ++presses; }, ui::ControlEvent::TouchDown | ui::ControlEvent::TouchUpInside);
    target->addSubview(button);
    auto cell = std::make_shared<TouchView>(Rect(220, 378, 60, 44));
    cell->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    cell->addGestureRecognizer(
        std::make_shared<ui::PanGestureRecognizer>([&](GestureRecognizer&) { ++pans; }));
    target->addSubview(cell);

    for (const auto& fingers : testsupport::kSyntheticFingers) {
        SCOPED_TRACE(fingers.name);
        pinched = turned = 0;
        testsupport::makeSyntheticFingers(*window, {200, 400}, fingers.kind, [&](double s) { advance(s); });
        EXPECT_GT(fingers.kind == testsupport::SyntheticFingers::CtrlWheel ? turned : pinched, 0)
            << "the gesture was not made";
        EXPECT_FALSE(window->hasActiveTouches());
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(taps, 0);
        EXPECT_EQ(twoFingerTaps, 0);
        EXPECT_EQ(pans, 0);
        EXPECT_TRUE(cell->events.empty());
        EXPECT_TRUE(target->events.empty());
    }
    window->tap({150, 400});
    EXPECT_EQ(presses, 2);  // its touch down and its touch up inside
}

namespace {

// The main thread held as a slow first tap holds it: the test's clock moves on while the main thread
// waits, and what falls due meanwhile waits in the main queue, to run late.
class HeldMainThreadGestureTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        target = std::make_shared<ui::View>(Rect(0, 0, 390, 844));
        window->addSubview(target);
        window->makeKeyAndVisible();
    }
    // The main thread held until the clock has moved on `seconds` (moved by another thread, which hands
    // what falls due to the main queue instead of running it).
    void holdMainThreadWhileTimePasses(double seconds) {
        std::thread mover([this, seconds] { clock.advance(seconds); });
        mover.join();
    }
    // A tap the user made at `madeAt` (the toolkit's milliseconds), released 40 ms later.
    void tapMadeAt(std::uint64_t madeAt) {
        window->setToolkitInputTime(madeAt);
        const int finger = window->touchDown({100, 100});
        window->setToolkitInputTime(madeAt + 40);
        window->touchUp(finger);
        window->setToolkitInputTime(0);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> target;
};

}  // namespace

// A double tap whose first tap is followed by the main thread held past the pause a double tap allows
// (what fell due meanwhile, the pause's end among it, runs before the second tap is handled): the taps
// are counted by when the user made them, so a quick second tap still makes the double tap, and a slow
// one does not.
TEST_F(HeldMainThreadGestureTest, ADoubleTapIsTimedByWhenTheUserMadeItsTaps) {
    const struct Case {
        const char* name;
        std::uint64_t secondAfter;  // milliseconds after the first tap, as the user made them
        bool isDouble;
    } cases[] = {{"a quick second tap", 110, true}, {"a slow second tap", 600, false}};
    std::uint64_t time = 50'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int doubles = 0, singles = 0;
        auto single = std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
        auto twice = std::make_shared<ui::TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
        twice->setNumberOfTapsRequired(2);
        single->requireGestureRecognizerToFail(twice);
        target->addGestureRecognizer(single);
        target->addGestureRecognizer(twice);
        tapMadeAt(time);
        holdMainThreadWhileTimePasses(0.7);
        base::RunLoop::drain();  // what fell due while it was held runs first, late
        tapMadeAt(time + c.secondAfter);
        EXPECT_EQ(doubles, c.isDouble ? 1 : 0);
        EXPECT_EQ(singles > 0, !c.isDouble);
        target->removeGestureRecognizer(single);
        target->removeGestureRecognizer(twice);
        time += 10'000;
    }
}

// Touches made while a keeper keeps them reach the view that is there once it hands them over: a whole
// drag kept, then one pressed while kept and finished after the hand-over, each at the points where it
// was made; a discarded keeper's touches reach nothing, and new touches go to the views again.
TEST_F(GestureTest, AKeeperPlaysItsTouchesToTheViewInPlaceOnceItHandsThemOver) {
    std::vector<Point> pressedAt;
    class Placed : public TouchView {
    public:
        using TouchView::TouchView;
        std::vector<Point>* pressedAt = nullptr;
        void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override {
            TouchView::touchesBegan(touches, event);
            pressedAt->push_back(touches.front()->locationInView(this));
        }
    };
    auto keeper = ui::TouchKeeper::keepTouchesOf(*window);
    window->drag({100, 100}, {200, 100}, 4);
    const int held = window->touchDown({50, 300});
    window->touchMove(held, {60, 300});
    base::RunLoop::drain();
    EXPECT_TRUE(target->events.empty()) << "a kept touch reached the view under it";
    // The view meant for the touches arrives over the old one, 20 points down.
    auto placed = std::make_shared<Placed>(Rect(0, 20, 390, 824));
    placed->pressedAt = &pressedAt;
    window->addSubview(placed);
    keeper->handOver(placed);
    base::RunLoop::drain();
    // The kept drag whole, then the press still down and its move.
    const auto& events = placed->events;
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), "began");
    EXPECT_EQ(std::count(events.begin(), events.end(), "began"), 2);
    EXPECT_EQ(events[events.size() - 3], "ended");
    EXPECT_EQ(events[events.size() - 2], "began");
    EXPECT_EQ(events.back(), "moved");
    ASSERT_EQ(pressedAt.size(), 2u);
    EXPECT_EQ(pressedAt[0], (Point{100, 80}));
    EXPECT_EQ(pressedAt[1], (Point{50, 280}));
    window->touchMove(held, {70, 300});
    window->touchUp(held);
    base::RunLoop::drain();
    EXPECT_EQ(placed->events.back(), "ended");
    EXPECT_TRUE(target->events.empty());
    EXPECT_FALSE(window->touchKeeper());

    // Discarded: nothing is played; the next touch goes to the view under it.
    placed->events.clear();
    auto dropped = ui::TouchKeeper::keepTouchesOf(*window);
    window->tap({100, 100});
    dropped->discard();
    base::RunLoop::drain();
    EXPECT_TRUE(placed->events.empty());
    window->tap({100, 100});
    EXPECT_EQ(placed->events, (std::vector<std::string>{"began", "ended"}));
}

// A keeper plays only what was aimed at the view it was meant for. While it keeps: a tap on a button of the
// screen shown then, a tap where a button of the arriving screen will be, and a drag begun over the shown
// screen's content. Once handed over, neither button acts (the shown one is dropped, the arrived one was
// never seen) and the drag reaches the view meant for, whole.
TEST_F(GestureTest, AKeeperPlaysOnlyTheTouchesAimedAtTheViewMeantForThem) {
    int shownPressed = 0, arrivedPressed = 0;
    auto shownButton = ui::Button::create();
    shownButton->setFrame(Rect(0, 0, 80, 44));
    shownButton->addTarget([&] { ++shownPressed; }, ui::ControlEvent::TouchUpInside);
    window->addSubview(shownButton);
    auto keeper = ui::TouchKeeper::keepTouchesOf(*window);
    window->tap({40, 22});
    window->tap({350, 22});
    window->drag({100, 400}, {300, 400}, 6);
    base::RunLoop::drain();
    EXPECT_EQ(shownPressed, 0);
    // The new screen: its painting under its bar, whose buttons sit at both ends.
    shownButton->removeFromSuperview();
    auto arrived = std::make_shared<ui::View>(Rect(0, 0, 390, 844));
    auto painting = std::make_shared<TouchView>(Rect(0, 44, 390, 800));
    arrived->addSubview(painting);
    for (double x : {0.0, 310.0}) {
        auto button = ui::Button::create();
        button->setFrame(Rect(x, 0, 80, 44));
        button->addTarget([&] { ++arrivedPressed; }, ui::ControlEvent::TouchUpInside);
        arrived->addSubview(button);
    }
    window->addSubview(arrived);
    keeper->handOver(painting);
    base::RunLoop::drain();
    EXPECT_EQ(shownPressed, 0) << "a tap kept for another view acted on the button shown then";
    EXPECT_EQ(arrivedPressed, 0) << "a kept tap was pressed on a button that arrived later";
    ASSERT_FALSE(painting->events.empty()) << "the drag did not reach the view meant for it";
    EXPECT_EQ(painting->events.front(), "began");
    EXPECT_EQ(painting->events.back(), "ended");
    EXPECT_EQ(std::count(painting->events.begin(), painting->events.end(), "began"), 1);
    EXPECT_TRUE(target->events.empty());
}

// What a hand-over guards belongs to its window alone. Another window, made where a closed one stood in
// memory and pressed on its button at once (the same moment by the clock, as a fixture's fresh clock
// gives), is not the screen the kept touches were played to: its button takes the press. The window that
// handed over still guards its arrived button.
TEST_F(GestureTest, AHandOverGuardsTheButtonsOfItsOwnWindowOnly) {
    auto pressedOn = [](ui::Window& on, int& presses) {
        auto button = ui::Button::create();
        button->setFrame(Rect(0, 0, 80, 44));
        button->addTarget([&presses] { ++presses; }, ui::ControlEvent::TouchUpInside);
        on.addSubview(button);
        on.tap({40, 22});
        base::RunLoop::drain();
    };
    auto handOverOn = [](ui::Window& on) {
        auto painting = std::make_shared<ui::View>(Rect(0, 44, 390, 800));
        on.addSubview(painting);
        ui::TouchKeeper::keepTouchesOf(on)->handOver(painting);
        base::RunLoop::drain();
    };
    int guarded = 0;
    handOverOn(*window);
    pressedOn(*window, guarded);
    EXPECT_EQ(guarded, 0) << "a press on a button that arrived with the hand-over acted";

    const ui::View* closedAt = window.get();
    target.reset();
    window.reset();
    auto later = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
    later->makeKeyAndVisible();
    SCOPED_TRACE(later.get() == closedAt ? "made where the closed window stood" : "made elsewhere");
    int pressed = 0;
    pressedOn(*later, pressed);
    EXPECT_EQ(pressed, 1) << "the closed window's hand-over took the press of another window";
}

// A screen pushed over the one shown arrives on the display as its flight's last picture, not as its
// views; the keeper hands its touches over once the push ends, and the main thread may be busy before the
// next frame draws the views. A stroke made in that gap on the view the touches were handed to (the
// painting, which the user sees as the picture) reaches it, as the keeper's own would; one on a control
// of the arrived screen still goes nowhere; once a frame shows the view, presses are judged by it.
TEST_F(GestureTest, AStrokeOnTheHandedOverViewBeforeAFrameDrawsItReachesIt) {
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    window->render();  // the screen before; the arriving one is still a picture on the display
    auto keeper = ui::TouchKeeper::keepTouchesOf(*window);
    auto painting = std::make_shared<TouchView>(Rect(0, 44, 390, 700));
    window->addSubview(painting);
    int barPresses = 0;
    auto apply = ui::Button::create();
    apply->setFrame(Rect(0, 0, 80, 44));
    apply->addTarget([&barPresses] { ++barPresses; }, ui::ControlEvent::TouchUpInside);
    window->addSubview(apply);
    keeper->handOver(painting);
    base::RunLoop::drain();

    auto strokeMadeAt = [&](std::uint64_t madeAt) {
        window->setToolkitInputTime(madeAt);
        const int finger = window->touchDown({100, 300});
        window->setToolkitInputTime(madeAt + 16);
        window->touchMove(finger, {200, 300});
        window->setToolkitInputTime(madeAt + 32);
        window->touchUp(finger);
        window->setToolkitInputTime(0);
        base::RunLoop::drain();
    };
    strokeMadeAt(toolkitClock());
    EXPECT_EQ(painting->events, (std::vector<std::string>{"began", "moved", "ended"}))
        << "a stroke made before a frame drew the handed-over view went nowhere";
    testsupport::clickMadeAt(*window, {40, 22}, toolkitClock());
    base::RunLoop::drain();
    EXPECT_EQ(barPresses, 0) << "a control of the arrived screen took a press before a frame showed it";
    EXPECT_TRUE(target->events.empty());

    window->render();
    painting->events.clear();
    strokeMadeAt(toolkitClock());
    EXPECT_EQ(painting->events, (std::vector<std::string>{"began", "moved", "ended"}));
}

// A keeper taking the touches while a screen prepares (its spinner over the one shown) hands over only what
// was pressed while the display showed the view meant for on its way: a stroke made while the frame on the
// display still showed the screen before, before or after the arrival began in the model, reaches nothing;
// one made once a frame drew the arrival reaches the view.
TEST_F(GestureTest, AKeptStrokeReachesTheViewOnlyWhenPressedWhileTheDisplayShowedItArriving) {
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    window->render();  // the screen before, its spinner up
    auto keeper = ui::TouchKeeper::keepTouchesOf(*window, false);
    auto painting = std::make_shared<TouchView>(Rect(0, 44, 390, 700));
    auto strokeAt = [&](double y) {
        window->setToolkitInputTime(toolkitClock());
        const int finger = window->touchDown({100, y});
        window->touchMove(finger, {200, y});
        window->touchUp(finger);
        window->setToolkitInputTime(0);
        base::RunLoop::drain();
        advance(0.05);
    };
    strokeAt(100);  // the screen before shown, nothing on its way
    keeper->arriving();
    window->addSubview(painting);
    strokeAt(200);  // on its way in the model, no frame has drawn it
    window->render();
    advance(0.05);
    strokeAt(300);  // the display shows it arriving
    keeper->handOver(painting);
    base::RunLoop::drain();
    EXPECT_EQ(std::count(painting->events.begin(), painting->events.end(), "began"), 1)
        << "only the stroke made once a frame drew the arriving view is played";
    ASSERT_FALSE(painting->events.empty());
    EXPECT_EQ(painting->events.back(), "ended");
    EXPECT_TRUE(target->events.empty());
}

// A see-through spinner (one that lets presses through) drawn over a view and gone before the press is
// handled did not stand between the user and the view: the press reaches the view. One that took presses
// covered it on the display, and the press goes nowhere.
TEST_F(GestureTest, APressThroughASpinnerGoneSinceReachesTheViewUnderIt) {
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    for (const bool seeThrough : {true, false}) {
        SCOPED_TRACE(seeThrough ? "see-through spinner" : "spinner taking presses");
        // The screen, its painting, and the spinner over the screen.
        auto screen = std::make_shared<ui::View>(Rect(0, 44, 390, 700));
        auto painting = std::make_shared<TouchView>(Rect(0, 0, 390, 700));
        screen->addSubview(painting);
        window->addSubview(screen);
        auto hud = ui::ProgressHUD::showHUDAddedTo(screen, false);
        hud->setPassesTouchesThrough(seeThrough);
        window->layoutIfNeeded();
        window->render();
        advance(0.05);
        const std::uint64_t madeAt = toolkitClock();
        hud->hide(false);
        hud->removeFromSuperview();
        window->setToolkitInputTime(madeAt);
        const int finger = window->touchDown({195, 372});
        window->touchMove(finger, {250, 372});
        window->touchUp(finger);
        window->setToolkitInputTime(0);
        base::RunLoop::drain();
        if (seeThrough)
            EXPECT_EQ(painting->events, (std::vector<std::string>{"began", "moved", "ended"}));
        else
            EXPECT_TRUE(painting->events.empty()) << "a press under a spinner that took it reached the view";
        screen->removeFromSuperview();
        window->render();
        advance(0.05);
    }
}
