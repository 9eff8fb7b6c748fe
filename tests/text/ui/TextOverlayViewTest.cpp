// The caption view: its anchored place (placing and re-deriving agree, anchors keep their edge as the
// text grows), its size rules, snapping, and the moves, turns and resizes by touches and by handles,
// including gestures that are cancelled half-way.
#include <gtest/gtest.h>

#include <cmath>

#include "decorations/ui/ZOVTextOverlayView.h"
#include "platform/ui/FontFaces.h"
#include "text/ui/TextUiTestSupport.h"

namespace {

constexpr base::Rect kImageRect{20, 40, 300, 200};

class FixedImageRect : public ZOVTextOverlayViewDataSource, public ZOVTextOverlayViewDelegate {
public:
    base::Rect imageRectForOverlayView(ZOVTextOverlayView&) override { return rect; }
    void textOverlayViewDidUpdateLayout(ZOVTextOverlayView&) override { ++layouts; }
    void willCloseTextOverlayView(ZOVTextOverlayView& view) override {
        closing.push_back(view.superview() ? "will (in superview)" : "will (removed)");
    }
    void didCloseTextOverlayView(ZOVTextOverlayView& view) override {
        closing.push_back(view.superview() ? "did (in superview)" : "did (removed)");
    }
    base::Rect rect = kImageRect;
    int layouts = 0;
    std::vector<std::string> closing;
};

class TextOverlayViewTest : public texttest::HostedViewTest {
protected:
    std::shared_ptr<ZOVTextOverlayView> make(const std::string& text, base::Point position = {0, 0},
                                             std::int64_t horizontal = 0, std::int64_t vertical = 0,
                                             double angle = 0, double scale = 0.05) {
        auto view = ZOVTextOverlayView::initWithDataSource(
            source, source, text, std::string("DejaVuSans-Book"), scale, std::nullopt, position, horizontal,
            vertical, angle);
        host->view()->addSubview(view);
        return view;
    }
    base::Point windowPoint(const ui::View& view, base::Point point) const {
        return view.convertPointToView(point, nullptr);
    }
    // A finger on a point of the view dragged by (dx, dy) in the superview, in small steps.
    void dragFrom(base::Point start, double dx, double dy, bool cancel = false) {
        const int finger = window->touchDown(start);
        for (int i = 1; i <= 10; ++i) {
            advance(0.016);
            window->touchMove(finger, {start.x + dx * i / 10, start.y + dy * i / 10});
        }
        if (cancel)
            window->touchCancel(finger);
        else
            window->touchUp(finger);
    }

    std::shared_ptr<FixedImageRect> source = std::make_shared<FixedImageRect>();
};

TEST_F(TextOverlayViewTest, PlacingFromTheDerivedPositionKeepsTheCentreForEveryAnchorAndTurn) {
    struct Case {
        base::Point centre;
        double angle;
        std::int64_t horizontal, vertical;  // the anchors the centre should choose
    };
    const base::Rect r = kImageRect;
    const Case cases[] = {
        {{r.midX(), r.midY()}, 0, 0, 0},
        {{r.minX() + 10, r.minY() + 10}, 0, -1, -1},
        {{r.maxX() - 5, r.maxY() - 5}, 0, 1, 1},
        {{r.minX() + 30, r.maxY() - 20}, 0.6, -1, 1},
        {{r.maxX() - 40, r.midY() + 3}, 1.2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        auto view = make("Anchored", {0, 0}, 0, 0, c.angle);
        view->setCenter(c.centre);
        view->updatePositioningProperties();
        EXPECT_EQ(view->horizontalPositioning(), c.horizontal);
        EXPECT_EQ(view->verticalPositioning(), c.vertical);
        view->setCenter({0, 0});
        view->setPosition(view->position());
        EXPECT_NEAR(view->center().x, c.centre.x, 1e-9);
        EXPECT_NEAR(view->center().y, c.centre.y, 1e-9);
        view->removeFromSuperview();
    }
}

TEST_F(TextOverlayViewTest, AGrowingTextKeepsItsAnchoredEdge) {
    for (std::int64_t anchor : {-1, 0, 1}) {
        SCOPED_TRACE(anchor);
        auto view = make("Hi", {0.05, 0.05}, anchor, anchor);
        const base::Size before = view->imageView()->image().size();
        const base::Point centre = view->center();
        view->setText("Hi there, a much longer caption");
        const base::Size after = view->imageView()->image().size();
        ASSERT_GT(after.width, before.width);
        // The text's edge on the anchored side stays put: left edge for -1, right for +1, centre for 0.
        const double grown = (after.width - before.width) / 2;
        const double expected = anchor == -1 ? centre.x + grown : anchor == 1 ? centre.x - grown : centre.x;
        EXPECT_NEAR(view->center().x, expected, 1e-9);
        view->removeFromSuperview();
    }
}

TEST_F(TextOverlayViewTest, EqualGapsChooseTheFarEdgeAndTheMiddleOnlyWhenStrictlyNearest) {
    auto view = make("X");
    // Centred horizontally on the image: the middle is nearest.
    view->setCenter({kImageRect.midX(), kImageRect.minY() + 60});
    view->updatePositioningProperties();
    EXPECT_EQ(view->horizontalPositioning(), 0);
    // A box as wide as the image: both edges and the middle are equally near; equal gaps give +1.
    source->rect = {kImageRect.origin, {view->contentRect().size.width, kImageRect.size.height}};
    view->setCenter({source->rect.midX(), source->rect.midY()});
    view->updatePositioningProperties();
    EXPECT_EQ(view->horizontalPositioning(), 1);
    EXPECT_EQ(view->verticalPositioning(), 0);
}

TEST_F(TextOverlayViewTest, SizeIsTheTextPlusMarginsAndNeverBelowAHundredPoints) {
    auto empty = make("");
    EXPECT_TRUE(empty->imageView()->image().isNull());
    EXPECT_EQ(empty->bounds().size, base::Size(100, 100));

    const double diagonal = std::hypot(kImageRect.size.width, kImageRect.size.height);
    auto big = make("Wide caption text", {0, 0}, 0, 0, 0, 0.2);
    const QImage glyphs = ui::FontFaces::textImage("Wide caption text", "DejaVuSans-Book", 0.2 * diagonal,
                                                   ui::Screen::main().scale());
    const double scale = ui::Screen::main().scale();
    EXPECT_NEAR(big->bounds().size.width, std::max(glyphs.width() / scale + 44, 100.0), 1e-9);
    EXPECT_NEAR(big->bounds().size.height, std::max(glyphs.height() / scale + 44, 100.0), 1e-9);
    EXPECT_EQ(big->contentRect(), big->bounds().insetBy(16, 16));
}

TEST_F(TextOverlayViewTest, AnglesSnapToZeroAndQuarterTurnsWithinTwoDegrees) {
    const std::pair<double, double> cases[] = {
        {0.0349, 0},  {0.0350, 0.0350}, {M_PI_2 + 0.03, M_PI_2}, {-M_PI_2 - 0.03, -M_PI_2},
        {M_PI, M_PI}, {-0.02, 0},
    };
    for (const auto& [angle, snapped] : cases)
        EXPECT_EQ(ZOVTextOverlayView::snappedAngle(angle), snapped) << angle;
}

TEST_F(TextOverlayViewTest, DraggingPastTheBorderStopsTheCentreOnTheImageEdgeAndReanchors) {
    auto view = make("Move me");
    view->setSelected(true);
    dragFrom(windowPoint(*view, view->bounds().center()), 900, -700);
    EXPECT_DOUBLE_EQ(view->center().x, kImageRect.maxX());
    EXPECT_DOUBLE_EQ(view->center().y, kImageRect.minY());
    EXPECT_EQ(view->horizontalPositioning(), 1);
    EXPECT_EQ(view->verticalPositioning(), -1);
    EXPECT_GT(source->layouts, 0);
    // Not selected: the same drag moves nothing.
    view->setSelected(false);
    const base::Point kept = view->center();
    dragFrom(windowPoint(*view, view->bounds().center()), -100, 60);
    EXPECT_EQ(view->center(), kept);
}

TEST_F(TextOverlayViewTest, HandlesResizeAndTurnAndPinchIsCappedAtAQuarterOfTheDiagonal) {
    auto view = make("Handle");
    view->setSelected(true);
    const base::Point centre = view->center();
    const base::Point c = windowPoint(*view->superview(), centre);
    // A handle grabbed and pulled 12 points straight out (where the pan begins and records its
    // distance and angle), then taken round the centre to `angle` at `stretch` times that distance.
    auto pullHandle = [&](const ui::View& handle, double stretch, double angle) {
        const base::Point grip = windowPoint(handle, handle.bounds().center());
        const double length = std::hypot(grip.x - c.x, grip.y - c.y);
        const base::Point unit{(grip.x - c.x) / length, (grip.y - c.y) / length};
        const double begun = length + 12;
        const int finger = window->touchDown(grip);
        advance(0.016);
        window->touchMove(finger, {c.x + unit.x * begun, c.y + unit.y * begun});
        for (int i = 1; i <= 12; ++i) {
            const double a = angle * i / 12, r = begun * (1 + (stretch - 1) * i / 12);
            const base::Point u{unit.x * std::cos(a) - unit.y * std::sin(a),
                                unit.x * std::sin(a) + unit.y * std::cos(a)};
            advance(0.016);
            window->touchMove(finger, {c.x + u.x * r, c.y + u.y * r});
        }
        window->touchUp(finger);
    };
    // Resize: twice the distance from the centre doubles the font scale, and the centre stays.
    pullHandle(*view->resizeHandleButton(), 2, 0);
    EXPECT_NEAR(view->fontScale(), 0.1, 1e-6);
    EXPECT_EQ(view->center(), centre);
    EXPECT_FALSE(view->isDraggingResizeButton());
    // Turn: a quarter turn round the centre (snapped exactly).
    pullHandle(*view->rotateHandleButton(), 1, M_PI_2);
    EXPECT_DOUBLE_EQ(view->rotationAngle(), M_PI_2);
    EXPECT_NEAR(view->fontScale(), 0.1, 1e-6);
    EXPECT_EQ(view->center(), centre);

    // Two fingers spread far past the cap, on a caption wide enough to hold both.
    view->removeFromSuperview();
    auto wide = make("A wide caption to pinch");
    wide->setSelected(true);
    const base::Point middle = windowPoint(*wide, wide->bounds().center());
    for (int i = 0; i < 8; ++i) {
        window->pinchGesture(middle, 1.5, false);
        advance(0.016);
    }
    window->pinchGesture(middle, 1.5, true);
    EXPECT_DOUBLE_EQ(wide->fontScale(), ZOVTextOverlayView::kMaximumFontScale);
}

TEST_F(TextOverlayViewTest, ACancelledHandleDragLeavesNoHandleGrabbedForTheNextMove) {
    auto view = make("Cancel");
    view->setSelected(true);
    const auto& resize = view->resizeHandleButton();
    dragFrom(windowPoint(*resize, resize->bounds().center()), 40, 40, /*cancel=*/true);
    EXPECT_FALSE(view->isDraggingResizeButton());
    EXPECT_FALSE(view->isDraggingRotateButton());
    // The next drag on the body moves the caption and leaves its size alone.
    const double scale = view->fontScale();
    const base::Point before = view->center();
    dragFrom(windowPoint(*view, view->bounds().center()), -30, 20);
    EXPECT_DOUBLE_EQ(view->fontScale(), scale);
    EXPECT_NEAR(view->center().x, before.x - 30, 1e-6);
    EXPECT_NEAR(view->center().y, before.y + 20, 1e-6);

    // A handle touched and let go without a drag does not turn the next move into a resize either.
    window->tap(windowPoint(*resize, resize->bounds().center()));
    EXPECT_FALSE(view->isDraggingResizeButton());
}

TEST_F(TextOverlayViewTest, CloseTellsTheDelegateBeforeAndAfterTheShrink) {
    auto view = make("Bye");
    view->setSelected(true);
    const auto& close = view->closeHandleButton();
    window->tap(windowPoint(*close, close->bounds().center()));
    EXPECT_EQ(source->closing, (std::vector<std::string>{"will (in superview)"}));
    advance(ZOVTextOverlayView::kCloseAnimationDuration / 2);
    base::RunLoop::drain();
    EXPECT_EQ(source->closing.size(), 1u);
    advance(ZOVTextOverlayView::kCloseAnimationDuration);
    base::RunLoop::drain();
    EXPECT_EQ(source->closing, (std::vector<std::string>{"will (in superview)", "did (removed)"}));
}

}  // namespace
