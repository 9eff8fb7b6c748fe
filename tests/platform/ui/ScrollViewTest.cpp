// Scroll view: drags that end on a page or decelerate to rest under the fake clock, the delegate's
// order of calls, zoom limits and zoom to a rectangle, pinch bounce, and the mouse wheel.
#include <cmath>

#include "ScrollTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "support/ShownControls.h"

using base::Point;
using base::Rect;
using base::Size;

namespace {

// Notes what the scroll view reports in two ways: the begin and end calls go into a log that keeps
// their order, while scroll and zoom steps are only counted, as their number depends on how time
// is cut up.
class RecordingScrollDelegate : public ui::ScrollViewDelegate {
public:
    void scrollViewDidScroll(ui::ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ui::ScrollView&, Point velocity, Point& target) override {
        log.push_back("willEndDragging");
        endVelocity = velocity;
        // The scroll view's own proposal is kept before it may be replaced, so a test can compare
        // it with where the scrolling ends. Writing to target is how the delegate picks another
        // resting place.
        proposedTarget = target;
        if (overrideTarget) target = *overrideTarget;
    }
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override {
        log.push_back("didEndScrollingAnimation");
    }
    // Null until a test sets zoomView. The same wheel turn zooms in the test that sets a view and
    // scrolls in the one that does not.
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return zoomView; }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override {
        log.push_back("willBeginZooming");
    }
    void scrollViewDidZoom(ui::ScrollView&) override { ++zooms; }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override {
        log.push_back("didEndZooming");
        endScale = scale;
    }

    uitest::Log log;
    int scrolls = 0, zooms = 0;
    Point endVelocity, proposedTarget;
    std::optional<Point> overrideTarget;
    std::shared_ptr<ui::View> zoomView;
    double endScale = 0;
};

class ScrollViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before any window is made.
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
        // At the window's origin, so a touch position in the window is also a position in the
        // visible part of the scroll view. Its 300 by 400 size is what the pages and limits in the
        // tests are worked out from.
        scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 300, 400));
        delegate = std::make_shared<RecordingScrollDelegate>();
        scroll->setDelegate(delegate);
        window->addSubview(scroll);
    }
    // The whole drag takes steps * dt seconds on the fake clock: 4 steps of 0.01 make a flick of
    // 0.04 seconds.
    void drag(Point from, Point to, int steps, double dt) {
        uitest::timedDrag(*window, clock, from, to, steps, dt);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<RecordingScrollDelegate> delegate;
};

}  // namespace

TEST_F(ScrollViewTest, PagingDragsEndOnAPage) {
    struct Case {
        const char* name;
        double startPage;
        double dx;  // finger movement (negative: towards later pages)
        int steps;
        double dt;  // seconds per step: small is a flick, large a slow drag
        double endPage;
    };
    // Distance and speed are varied separately. 60 points in 0.6 seconds is 100 points per second
    // and falls back; the same 60 points in 0.03 seconds is 2000 per second and turns the page.
    // The slow drag of 200 points turns it by distance, being more than half of 300.
    const Case cases[] = {
        {"short slow drag stays", 0, -60, 6, 0.1, 0},
        {"short flick turns the page", 0, -60, 3, 0.01, 1},
        {"long slow drag past half turns", 0, -200, 10, 0.1, 1},
        {"flick back from page two", 2, 60, 3, 0.01, 1},
        {"long flick still turns one page", 1, -280, 4, 0.01, 2},
        {"flick at the last page stays", 4, -80, 3, 0.01, 4},
        {"flick before the first page stays", 0, 80, 3, 0.01, 0},
    };
    // Five pages as wide as the view, numbered 0 to 4, so the cases starting on 0 and 4 test both
    // ends.
    scroll->setContentSize({1500, 400});
    scroll->setPagingEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({c.startPage * 300, 0});
        delegate->log.clear();
        drag({150, 200}, {150 + c.dx, 200}, c.steps, c.dt);
        advance(2);
        // Compared exactly: the view has to come to rest on the page itself and not just near it.
        EXPECT_DOUBLE_EQ(scroll->contentOffset().x, c.endPage * 300);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_FALSE(scroll->isDragging());
        advance(1);
    }
}

TEST_F(ScrollViewTest, FlickDeceleratesToTheAnnouncedRestInTheDelegateOrder) {
    scroll->setContentSize({300, 4000});
    // 200 points in 0.04 seconds is 5000 points per second, or 5 per millisecond, well above what
    // the velocity check below asks for.
    drag({150, 350}, {150, 150}, 4, 0.01);  // fast upward flick
    ASSERT_TRUE(scroll->isDecelerating());
    // Read before the clock moves again, so it is the offset at the moment the finger lifted.
    double whenReleased = scroll->contentOffset().y;
    Point target = delegate->proposedTarget;
    EXPECT_GT(target.y, whenReleased + 100);  // it keeps going
    // The upper limit catches a wrong unit: this flick is about 5 in points per millisecond but
    // would be about 5000 in points per second.
    EXPECT_LT(delegate->endVelocity.y, 0 + 100);
    EXPECT_GT(delegate->endVelocity.y, 1);  // points per millisecond, content moving down the page
    advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    // The target given to the delegate at release is a promise: the deceleration has to end
    // exactly there.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, target.y);
    EXPECT_EQ(delegate->log,
              (uitest::Log{"willBeginDragging", "willEndDragging", "didEndDragging(decelerate)",
                           "willBeginDecelerating", "didEndDecelerating"}));
    // The drag itself has four moves, so a higher count needs scrolling to be reported during the
    // deceleration too.
    EXPECT_GT(delegate->scrolls, 5);
}

TEST_F(ScrollViewTest, DelegateChosenTargetAndEdgesHold) {
    scroll->setContentSize({300, 4000});
    // A value that is no natural stopping point, so ending on it can only come from the delegate's
    // choice.
    delegate->overrideTarget = Point{0, 777};
    drag({150, 350}, {150, 150}, 4, 0.01);
    advance(5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 777);

    // A flick towards the end stops at the end; a pull beyond the start bounces back to it.
    delegate->overrideTarget.reset();
    // The last offset is 4000 - 400 = 3600. Starting 100 points before it, a flick of 380 points
    // would go well past the end.
    scroll->setContentOffset({0, 3500});
    advance(1);
    drag({150, 390}, {150, 10}, 4, 0.01);
    advance(5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 3600);
    scroll->setContentOffset({0, 0});
    // Pulls down by 200 points from the very start. The two checks after it run before the clock
    // moves on, so they see the stretched offset and not the bounce back.
    drag({150, 20}, {150, 220}, 10, 0.1);
    EXPECT_LT(scroll->contentOffset().y, -20);  // rubber band: follows the finger, less than it
    EXPECT_GT(scroll->contentOffset().y, -200);
    advance(2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, AdjustedContentInsetAddsTheSafeAreaPerBehaviour) {
    window->setWindowSafeAreaInsets({47, 10, 34, 10});
    // The view now fills the window, so the whole safe area applies to it.
    scroll->setFrame(Rect(0, 0, 390, 844));
    scroll->setContentInset({5, 0, 5, 0});
    scroll->setContentSize({390, 2000});
    using Behaviour = ui::ScrollViewContentInsetAdjustmentBehavior;
    // The insets are in the order top, left, bottom, right. The top is 47 + 5 = 52 and the bottom
    // 34 + 5 = 39. The content is as wide as the view, so the 10 points at the sides are added
    // under Always alone.
    struct Case {
        Behaviour behaviour;
        base::EdgeInsets expected;
    } cases[] = {
        {Behaviour::Automatic, {52, 0, 39, 0}},  // vertical always; no sideways scrolling
        {Behaviour::ScrollableAxes, {52, 0, 39, 0}},
        {Behaviour::Always, {52, 10, 39, 10}},
        {Behaviour::Never, {5, 0, 5, 0}},
    };
    for (const auto& c : cases) {
        scroll->setContentInsetAdjustmentBehavior(c.behaviour);
        EXPECT_EQ(scroll->adjustedContentInset(), c.expected);
    }
    scroll->setContentInsetAdjustmentBehavior(Behaviour::Automatic);
    EXPECT_EQ(scroll->minimumContentOffset().y, -52);
    // The last offset shows the content's end above the bottom inset: 2000 + 39 - 844 = 1195. The
    // first is the top inset taken negative.
    EXPECT_EQ(scroll->maximumContentOffset().y, 2000 + 39 - 844);
}

TEST_F(ScrollViewTest, ZoomScaleStaysInRangeAndZoomToRectCentresTheRect) {
    auto image = std::make_shared<ui::View>(Rect(0, 0, 600, 800));
    scroll->addSubview(image);
    delegate->zoomView = image;
    scroll->setContentSize({600, 800});
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(4);

    struct ScaleCase {
        // 10 is held to the maximum of 4 and 0.1 to the minimum of 0.5. The content size and the
        // view's frame have to follow the scale actually used: at 0.5 the content is 300 by 400.
        double asked, expected;
    } scales[] = {{10, 4}, {0.1, 0.5}, {2, 2}, {0.5, 0.5}};
    for (auto c : scales) {
        scroll->setZoomScale(c.asked);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.expected);
        EXPECT_DOUBLE_EQ(scroll->contentSize().width, 600 * c.expected);
        EXPECT_EQ(image->frame(), Rect(0, 0, 600 * c.expected, 800 * c.expected));
    }

    // The rectangles are in unzoomed content coordinates, and the scale is the smaller of 300 /
    // width and 400 / height, held to the limits. The 10 by 10 one asks for 30 and gets 4; its
    // centre at (1220, 1620) less half the view gives (1070, 1420). In the last case the scale is
    // 3 and centring asks for y = 2250 - 200 = 2050, which is cut to 2000.
    struct RectCase {
        const char* name;
        Rect rect;
        double scale;
        Point offset;
    } rects[] = {
        {"fills the view", Rect(150, 200, 150, 200), 2, {300, 400}},
        {"limited by the maximum", Rect(300, 400, 10, 10), 4, {300 * 4 + 20 - 150, 400 * 4 + 20 - 200}},
        {"limited by the minimum and the edges", Rect(0, 0, 6000, 8000), 0.5, {0, 0}},
        {"clamped at the far edge", Rect(500, 700, 100, 100), 3, {1800 - 300, 2400 - 400}},
    };
    for (const auto& c : rects) {
        SCOPED_TRACE(c.name);
        scroll->zoomToRect(c.rect, false);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.scale);
        EXPECT_NEAR(scroll->contentOffset().x, c.offset.x, 1e-9);
        EXPECT_NEAR(scroll->contentOffset().y, c.offset.y, 1e-9);
    }

    // Animated: the delegate hears begin, zooms along the way and the end at the final scale.
    scroll->setZoomScale(1);
    // Cleared after the scale is put back to 1, so that the log holds just the calls of the
    // animated zoom.
    delegate->log.clear();
    scroll->zoomToRect(Rect(150, 200, 150, 200), true);
    advance(1);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(delegate->log, (uitest::Log{"willBeginZooming", "didEndZooming"}));
    EXPECT_DOUBLE_EQ(delegate->endScale, 2);
}

TEST_F(ScrollViewTest, PinchBeyondTheMaximumBouncesBackAndWheelPinchZooms) {
    auto image = std::make_shared<ui::View>(Rect(0, 0, 300, 400));
    scroll->addSubview(image);
    delegate->zoomView = image;
    scroll->setContentSize({300, 400});
    scroll->setMaximumZoomScale(3);
    // The two factors multiply, 2 * 4 = 8. The first call leaves the pinch open and the second one
    // ends it.
    window->pinchGesture({150, 200}, 2, false);
    window->pinchGesture({150, 200}, 4, true);  // 8x the finger distance
    // Past the limit the zoom goes on but gives way less and less to the fingers. Both checks run
    // before the clock moves, while the view is still beyond its maximum.
    EXPECT_GT(scroll->zoomScale(), 3);
    EXPECT_LT(scroll->zoomScale(), 8);
    advance(1);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(delegate->log.back(), "didEndZooming");

    // The wheel over a zooming scroll view pinches it.
    scroll->setZoomScale(1);
    window->wheel({150, 200}, 2, false);
    advance(1);
    // 1.21 is 1.1 * 1.1: two notches, with a tenth more zoom for each.
    EXPECT_NEAR(scroll->zoomScale(), 1.21, 0.01);
}

TEST_F(ScrollViewTest, WheelScrollsViewsThatDoNotZoom) {
    scroll->setContentSize({300, 1000});
    window->wheel({150, 200}, -2, false);  // down two notches
    // Checked without moving the clock: without paging the wheel takes effect at once.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 2 * ui::ScrollView::kWheelPointsPerNotch);
    window->wheel({150, 200}, 100, false);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);  // stops at the start
    // A view that only scrolls sideways takes the vertical wheel; with paging one notch is a page.
    scroll->setContentSize({1500, 400});
    scroll->setPagingEnabled(true);
    window->wheel({150, 200}, -1, false);
    // A part of a notch turns a page as well. Both turns come with no time between them and have
    // to add up to two pages of 300, so the second must not be lost while the first is under way.
    window->wheel({150, 200}, -0.25, false);
    advance(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 600);
    // No pinch began: nothing else took the touches.
    EXPECT_FALSE(window->hasActiveTouches());
}

namespace {

// A row of buttons scrolled by the wheel to its end and then widened shows no blank past its last
// button: widened past all it holds, it shows them from the first, which a tap where it is drawn
// reaches; widened less, it ends at its last button.
TEST_F(ScrollViewTest, ARowScrolledToItsEndAndWidenedShowsItsButtonsUpToItsEdges) {
    struct Case {
        const char* name;
        double width;
        int firstShown;
    };
    // The content is 360 wide. At 390 all of it fits and button 0 is the first shown. At 300 the
    // offset ends at 60, just the width of button 0, so button 1 is the first.
    const Case cases[] = {{"wider than its content", 390, 0}, {"still narrower", 300, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed at y = 500, below the fixture's scroll view, which ends at 400, so that the wheel
        // and the taps go to the row.
        auto row = std::make_shared<ui::ScrollView>(Rect(0, 500, 200, 40));
        std::vector<std::shared_ptr<ui::Button>> buttons;
        // Given its full size up front, because the buttons' handlers keep a reference to it; the
        // index is copied into each handler.
        std::vector<int> presses(6);
        for (int i = 0; i < 6; ++i) {
            auto button = ui::Button::create(ui::ButtonType::Custom);
            button->setFrame({60.0 * i, 0, 60, 40});
            button->setBackgroundColor(ui::Color(0.1 * i, 0.5, 0.2, 1));
            button->addTarget([&presses, i] { ++presses[i]; }, ui::ControlEvent::TouchUpInside);
            row->addSubview(button);
            buttons.push_back(button);
        }
        row->setContentSize({360, 40});
        window->addSubview(row);
        window->layoutIfNeeded();
        // More notches than the row needs: the offset has to stop at 360 - 200 = 160 however many
        // arrive.
        for (int notch = 0; notch < 20; ++notch) window->wheel({100, 520}, -1, false, true);
        advance(1);
        ASSERT_DOUBLE_EQ(row->contentOffset().x, 160) << "the wheel takes the row to its end";

        row->setFrame({0, 500, c.width, 40});
        window->layoutIfNeeded();
        // The offset of 160 from before would now leave a blank on the right, so it has to come
        // down to the new maximum, or to 0 when the row is wider than its content.
        EXPECT_DOUBLE_EQ(row->contentOffset().x, std::max(0.0, 360 - c.width));
        // Converted to window coordinates. The row starts at x = 0, so its width is also its right
        // edge there.
        const Rect last = buttons.back()->convertRectToView(buttons.back()->bounds(), nullptr);
        EXPECT_LE(last.maxX(), c.width + 0.5) << "the last button stands in the row";
        const Rect first = buttons[c.firstShown]->convertRectToView(buttons[c.firstShown]->bounds(), nullptr);
        // Asked before the tap, so that a covered or misplaced button shows up as such and not
        // just as a missing press.
        ASSERT_TRUE(testsupport::tapReaches(*window, buttons[c.firstShown], first.center()));
        window->tap(first.center());
        EXPECT_EQ(presses[c.firstShown], 1);
        // Both cases use the same place in the same window, so the row is taken out before the
        // next one is added.
        row->removeFromSuperview();
    }
}

}  // namespace
