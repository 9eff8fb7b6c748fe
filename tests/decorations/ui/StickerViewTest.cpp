// The sticker view: its size from the asked picture diagonal (and the minimum view that must not make a
// small sticker grow), and its handles and one- and two-finger gestures driven by synthetic touches
// through a window: moving, pinching, turning, the resize handle, mirror, close, and a cancelled drag.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <numbers>

#include "decorations/ui/ZOVStickerView.h"
#include "platform/base/Clock.h"
#include "platform/ui/UiTestSupport.h"

namespace {

// The template's path leads nowhere, so its picture can only come from setImage. The solid red
// fill has a green of 30, which keeps it apart from the bright outline that the selection test
// looks for.
ZOVStickerTemplatePtr stickerOfSize(int width, int height) {
    auto sticker = ZOVStickerTemplate::templateWithDictionary({{"name", base::Value("box")}}, "/nonexistent");
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(220, 30, 30));
    sticker->setImage(ui::Image(pixels));
    return sticker;
}

// Answers the view's question before a close with whatever the test put in mayClose, and counts
// the closes reported afterwards. An empty mayClose, the default, gives no answer, and the close
// then goes ahead; false keeps the sticker in place.
class Recorder : public ZOVStickerViewDelegate {
public:
    std::optional<bool> shouldCloseStickerView(ZOVStickerView&) override { return mayClose; }
    void didCloseStickerView(ZOVStickerView&) override { ++closed; }
    std::optional<bool> mayClose;
    int closed = 0;
};

class StickerViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 400, 700));
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The layer covers the whole window from its origin, so the tests use one set of numbers
        // both for sticker centres in the layer and for touch points in the window.
        layer = std::make_shared<ui::View>(window->bounds());
        root->view()->addSubview(layer);
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    // The centre is in the layer's coordinates and the diagonal is that of the picture, not of the
    // view around it. The layer holds the view too, so a test that places several stickers has to
    // remove each one itself.
    std::shared_ptr<ZOVStickerView> place(ZOVStickerTemplatePtr sticker, base::Point centre,
                                          double diagonal) {
        auto view = ZOVStickerView::initWithStickerTemplate(std::move(sticker), "Shapes", centre, diagonal);
        view->setDelegate(recorder);
        layer->addSubview(view);
        return view;
    }
    // Two fingers from a pair of points to another pair, in `steps` moves.
    void twoFingers(base::Point a0, base::Point b0, base::Point a1, base::Point b1, int steps = 8) {
        // The two numbers only have to differ from each other and stay the same from Began to
        // Ended, so that the window can follow each finger.
        const int a = 101, b = 102;
        window->sendTouches({{a, ui::TouchPhase::Began, a0}, {b, ui::TouchPhase::Began, b0}});
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            // t ends at exactly 1, so the last move already reaches the end points and lifting the
            // fingers adds no movement. A finger going from x 200 to 230 in 8 steps moves 3.75
            // points each time.
            const double t = double(i) / steps;
            auto mix = [t](base::Point p, base::Point q) {
                return base::Point{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
            };
            window->sendTouches(
                {{a, ui::TouchPhase::Moved, mix(a0, a1)}, {b, ui::TouchPhase::Moved, mix(b0, b1)}});
        }
        window->sendTouches({{a, ui::TouchPhase::Ended, a1}, {b, ui::TouchPhase::Ended, b1}});
        advance(0.5);
    }
    // The centre of a handle button in window coordinates.
    base::Point handleCentre(const ZOVStickerView& view, const ui::Button& handle) {
        const base::Rect frame = handle.frame();
        // Only the part of the handle inside the view's bounds counts, so the touch point lies
        // within the view even where a handle reaches over its edge.
        const base::Rect visible = frame.intersection(view.bounds());
        return view.convertPointToView({visible.midX(), visible.midY()}, nullptr);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> layer;
    // Googletest builds a new fixture for each test, so the count of closes starts at zero every
    // time.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(StickerViewTest, TheViewHoldsThePictureAtTheAskedDiagonalInsideItsHandles) {
    // The view is the picture plus 16 points on each side, with neither side under 100. A 400x300
    // picture has a diagonal of 500, so it keeps its size and the view is 432x332. The 200x30 one
    // would need a view 62 high, which is raised to 100, while its width stays 232.
    struct Case {
        int width, height;
        double diagonal;
        base::Size view, picture;
    } cases[] = {
        {400, 300, 500, {432, 332}, {400, 300}},
        {120, 90, 150, {152, 122}, {120, 90}},
        // Raised to the minimum view, the picture still has the asked diagonal: it does not grow.
        {100, 100, 50, {100, 100}, {50 / std::numbers::sqrt2, 50 / std::numbers::sqrt2}},
        {200, 30, 202.24, {232, 100}, {200, 30}},
    };
    for (const Case& c : cases) {
        auto view = place(stickerOfSize(c.width, c.height), {200, 300}, c.diagonal);
        EXPECT_NEAR(view->bounds().size.width, c.view.width, 0.1) << c.width << "x" << c.height;
        EXPECT_NEAR(view->bounds().size.height, c.view.height, 0.1) << c.width << "x" << c.height;
        EXPECT_NEAR(view->center().x, 200, 1e-9);
        EXPECT_NEAR(view->center().y, 300, 1e-9);
        EXPECT_NEAR(view->stickerSize().width, c.picture.width, 0.1) << c.width << "x" << c.height;
        EXPECT_NEAR(view->stickerSize().height, c.picture.height, 0.1) << c.width << "x" << c.height;
        // The inset holds for raised views too: a 100x100 view has a 68x68 content rectangle,
        // though the picture asked for at diagonal 50 is only about 35.4 points wide.
        EXPECT_EQ(view->contentRect(), view->bounds().insetBy(16, 16));
        EXPECT_TRUE(view->selected());
        view->removeFromSuperview();
    }
    // With no picture there is nothing to scale to the diagonal of 80. The view takes the minimum
    // 100x100 about its centre, hence the origin at 50,50, and the sticker size is empty.
    auto missing =
        place(ZOVStickerTemplate::templateWithDictionary({{"name", base::Value("gone")}}, "/nonexistent"),
              {100, 100}, 80);
    EXPECT_EQ(missing->frame(), base::Rect(50, 50, 100, 100));
    EXPECT_EQ(missing->stickerSize(), base::Size());
}

TEST_F(StickerViewTest, OneFingerMovesAndTwoFingersPinchAndTurnAboutTheCentre) {
    auto view = place(stickerOfSize(120, 90), {200, 300}, 150);
    window->drag({200, 300}, {260, 380}, 10);
    advance(0.5);
    EXPECT_NEAR(view->center().x, 260, 1.5);
    EXPECT_NEAR(view->center().y, 380, 1.5);
    const base::Size before = view->bounds().size;

    // A pinch to half the finger distance halves the view, but not below 100 points.
    twoFingers({200, 380}, {320, 380}, {230, 380}, {290, 380});
    // The view was 152x122, so half would be 76x61, and both sides stop at 100. The picture must
    // still be 4:3 inside this now square view, which the ratio below checks.
    EXPECT_NEAR(view->bounds().size.width, std::max(100.0, before.width * 0.5), 2);
    EXPECT_NEAR(view->bounds().size.height, 100, 1e-9);
    const base::Size picture = view->stickerSize();
    EXPECT_NEAR(picture.width / picture.height, 120.0 / 90.0, 0.02);  // undistorted
    EXPECT_NEAR(view->center().x, 260, 1.5);

    // Two fingers turning a quarter of a turn clockwise about the centre.
    view->setRotationAngle(0.2);
    // Each finger moves in a straight line, not on an arc: they start and end 70 points apart but
    // come to about 49.5 halfway. The gesture therefore pinches in and out while it turns, and
    // only the angle is checked afterwards.
    twoFingers({225, 380}, {295, 380}, {260, 345}, {260, 415}, 12);
    EXPECT_NEAR(view->rotationAngle(), 0.2 + std::numbers::pi / 2, 0.03);
    const base::AffineTransform t = view->transform();
    // The angle is read back from the matrix as well, so the stored angle and the transform really
    // applied cannot drift apart unnoticed.
    EXPECT_NEAR(std::atan2(t.b, t.a), 0.2 + std::numbers::pi / 2, 0.03);
    EXPECT_FALSE(view->isDraggingResizeButton());
}

TEST_F(StickerViewTest, TheResizeHandleResizesAndTurnsAboutTheCentre) {
    auto view = place(stickerOfSize(120, 90), {200, 300}, 150);
    const base::Point c{200, 300};
    // A drag on the resize handle: the first moves take the finger past the pan's start, where the
    // distance and direction from the centre are taken; then `path` leads on from there.
    auto dragHandle = [&](const std::function<base::Point(base::Point start, double t)>& path) {
        const base::Point grip = handleCentre(*view, *view->resizeHandleButton());
        // The unit vector points from the centre to the grip. Moving along it changes the finger's
        // distance but not its direction, so passing the pan's start adds no turn.
        const base::Point unit{(grip.x - c.x) / std::hypot(grip.x - c.x, grip.y - c.y),
                               (grip.y - c.y) / std::hypot(grip.x - c.x, grip.y - c.y)};
        const int finger = window->touchDown(grip);
        base::Point start = grip;
        advance(0.016);
        start = {grip.x + unit.x * 11, grip.y + unit.y * 11};  // just past the pan's 10-point start
        window->touchMove(finger, start);
        for (int i = 1; i <= 16; ++i) {
            advance(0.016);
            window->touchMove(finger, path(start, i / 16.0));
        }
        window->touchUp(finger);
        advance(0.5);
    };
    const base::Rect startBounds = view->bounds();
    // At t = 1 the finger is twice as far from the centre as at the start point, in the same
    // direction, so 152x122 becomes 304x244 with no turn. If the distance were taken at the grip,
    // 11 points nearer, the factor would come out above 2.
    dragHandle([&](base::Point s, double t) {
        return base::Point{s.x + (s.x - c.x) * t, s.y + (s.y - c.y) * t};
    });
    EXPECT_FALSE(view->isDraggingResizeButton());
    EXPECT_NEAR(view->bounds().size.width, 2 * startBounds.size.width, 1);
    EXPECT_NEAR(view->bounds().size.height, 2 * startBounds.size.height, 1);
    EXPECT_NEAR(view->rotationAngle(), 0, 1e-3);
    EXPECT_NEAR(view->center().x, 200, 1e-6);

    // A quarter turn around the centre at the same distance.
    const base::Size grown = view->bounds().size;
    // Rotates the start point about the centre. At a quarter turn an offset (dx, dy) becomes (-dy,
    // dx), which is clockwise with y pointing down. The distance never changes, so the size must
    // stay as the first drag left it.
    dragHandle([&](base::Point s, double t) {
        const double a = t * std::numbers::pi / 2;
        const base::Point d{s.x - c.x, s.y - c.y};
        return base::Point{c.x + d.x * std::cos(a) - d.y * std::sin(a),
                           c.y + d.x * std::sin(a) + d.y * std::cos(a)};
    });
    EXPECT_NEAR(view->rotationAngle(), std::numbers::pi / 2, 1e-3);
    const base::AffineTransform t = view->transform();
    EXPECT_NEAR(std::atan2(t.b, t.a), std::numbers::pi / 2, 1e-3);
    EXPECT_NEAR(view->bounds().size.width, grown.width, 0.5);
}

TEST_F(StickerViewTest, ACancelledResizeDragEndsTheResizeMode) {
    auto view = place(stickerOfSize(120, 90), {200, 300}, 150);
    const base::Point grip = handleCentre(*view, *view->resizeHandleButton());
    const int finger = window->touchDown(grip);
    for (int i = 1; i <= 6; ++i) {
        advance(0.016);
        // The first move is about 8.5 points long, still short of the pan's 10-point start; the
        // second, at about 17, passes it.
        window->touchMove(finger, {grip.x + 6 * i, grip.y + 6 * i});
    }
    // Checked before the cancel, since the flag being false afterwards proves nothing unless the
    // resize had really begun.
    EXPECT_TRUE(view->isDraggingResizeButton());
    window->touchCancel(finger);
    advance(0.5);
    EXPECT_FALSE(view->isDraggingResizeButton());
    // The next drag of the sticker moves it instead of resizing it.
    const base::Size size = view->bounds().size;
    const base::Point centre = view->center();
    window->drag(centre, {centre.x - 40, centre.y}, 8);
    advance(0.5);
    EXPECT_NEAR(view->center().x, centre.x - 40, 1.5);
    EXPECT_EQ(view->bounds().size, size);
}

TEST_F(StickerViewTest, MirrorFlipsOnlyThePictureAndCloseAsksTheDelegate) {
    auto view = place(stickerOfSize(120, 90), {200, 300}, 150);
    const base::Rect bounds = view->bounds();
    window->tap(handleCentre(*view, *view->mirrorHandleButton()));
    advance(0.5);
    EXPECT_TRUE(view->mirror());
    // The flip sits on the image view alone. The sticker's own transform stays the identity, so
    // the handles keep their places and the same button can be tapped again to flip back.
    EXPECT_EQ(view->imageView()->transform(), base::AffineTransform::scale(-1, 1));
    EXPECT_EQ(view->transform(), base::AffineTransform::identity());
    window->tap(handleCentre(*view, *view->mirrorHandleButton()));
    advance(0.5);
    EXPECT_FALSE(view->mirror());
    EXPECT_EQ(view->imageView()->transform(), base::AffineTransform::identity());
    EXPECT_EQ(view->bounds(), bounds);

    recorder->mayClose = false;
    window->tap(handleCentre(*view, *view->closeHandleButton()));
    advance(0.5);
    EXPECT_EQ(view->superview(), layer);
    // A refused close must not even start an animation, besides leaving the view in its layer.
    EXPECT_FALSE(view->hasAnimations());
    recorder->mayClose.reset();
    window->tap(handleCentre(*view, *view->closeHandleButton()));
    advance(0.5);
    EXPECT_EQ(view->superview(), nullptr);
    // One report for two taps: the refused close was not reported, and the accepted one was
    // reported once.
    EXPECT_EQ(recorder->closed, 1);
}

TEST_F(StickerViewTest, UnselectedStickersHideTheirHandlesAndOutline) {
    auto view = place(stickerOfSize(120, 90), {200, 300}, 150);
    // Looks for a bright outline pixel in a snapshot at scale 2. Pixel column 152 is the middle of
    // a view 152 points wide, and rows 28 to 36 cover 14 to 18 points, which leaves room for the
    // line's width about y = 16. Green above 200 rules out the red picture.
    auto lit = [&] {
        const QImage pixels = view->snapshotImage(2).qimage().convertToFormat(QImage::Format_RGBA8888);
        // Along the middle of the top edge of the content rectangle (y = 16 points).
        for (int y = 28; y <= 36; ++y) {
            const QColor outline = pixels.pixelColor(int(view->bounds().size.width), y);
            if (outline.alpha() > 100 && outline.red() > 200 && outline.green() > 200) return true;
        }
        return false;
    };
    EXPECT_TRUE(lit());
    view->setSelected(false);
    EXPECT_TRUE(view->closeHandleButton()->isHidden());
    EXPECT_TRUE(view->resizeHandleButton()->isHidden());
    EXPECT_FALSE(lit());
    view->setRotationAngle(0.5);
    const base::AffineTransform turned = view->transform();
    view->setRotationAngle(0.5);  // the same angle leaves a transform alone
    EXPECT_EQ(view->transform(), turned);
}

}  // namespace
