// ui::View: geometry, hierarchy, coordinate conversion, hit testing and autoresizing.
#include <cmath>

#include "UiTestSupport.h"
#include "platform/ui/View.h"

using base::Point;
using base::Rect;
using ui::View;

namespace {

class ViewTest : public uitest::UiTest {};

void expectNear(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

}  // namespace

TEST_F(ViewTest, FrameFollowsCenterBoundsAndTransform) {
    auto view = std::make_shared<View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(view->center(), (Point{60, 45}));
    EXPECT_EQ(view->bounds(), Rect(0, 0, 100, 50));
    view->setTransform(base::AffineTransform::scale(2, 2));
    EXPECT_EQ(view->frame(), Rect(-40, -5, 200, 100));
    EXPECT_EQ(view->bounds(), Rect(0, 0, 100, 50));  // bounds are untouched by the transform
    view->setTransform(base::AffineTransform::rotation(M_PI / 2));
    Rect rotated = view->frame();
    EXPECT_NEAR(rotated.width(), 50, 1e-9);
    EXPECT_NEAR(rotated.height(), 100, 1e-9);
    EXPECT_NEAR(rotated.midX(), 60, 1e-9);
}

TEST_F(ViewTest, ConvertsPointsThroughScrolledAndTransformedAncestors) {
    auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
    auto scrolled = std::make_shared<View>(Rect(100, 100, 200, 200));
    scrolled->setBounds(Rect(0, 50, 200, 200));  // content scrolled up by 50
    auto child = std::make_shared<View>(Rect(10, 60, 40, 40));
    root->addSubview(scrolled);
    scrolled->addSubview(child);
    expectNear(child->convertPointToView({0, 0}, root.get()), {110, 110});
    expectNear(root->convertPointToView({110, 110}, child.get()), {0, 0});

    scrolled->setTransform(base::AffineTransform::scale(2, 2));  // about its centre (200, 200)
    expectNear(child->convertPointToView({0, 0}, root.get()), {20, 20});
    expectNear(child->convertPointFromView({20, 20}, root.get()), {0, 0});
    Rect inRoot = child->convertRectToView(child->bounds(), nullptr);
    EXPECT_NEAR(inRoot.width(), 80, 1e-9);
    // Round trip between siblings in different branches.
    auto other = std::make_shared<View>(Rect(300, 0, 50, 50));
    root->addSubview(other);
    Point p = child->convertPointToView({5, 7}, other.get());
    expectNear(other->convertPointToView(p, child.get()), {5, 7});
}

TEST_F(ViewTest, HitTestingFollowsTransformsAndSkipsHiddenViews) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto rotated = std::make_shared<View>(Rect(100, 100, 100, 20));
    rotated->setTransform(
        base::AffineTransform::rotation(M_PI / 2));  // now 20 wide, 100 tall around (150, 110)
    auto back = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto front = std::make_shared<View>(Rect(0, 0, 300, 300));
    root->addSubview(back);
    root->addSubview(rotated);
    root->addSubview(front);
    front->setHidden(true);

    // Inside the rotated shape (not inside its untransformed rectangle).
    EXPECT_EQ(root->hitTest({150, 150}, nullptr), rotated);
    // Inside the untransformed rectangle but outside the rotated one: falls through to `back`.
    EXPECT_EQ(root->hitTest({110, 110}, nullptr), back);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::shared_ptr<View> expected;
    };
    std::vector<Case> cases = {
        {"visible front wins", [&] { front->setHidden(false); }, front},
        {"transparent front is skipped", [&] { front->setAlpha(0.005); }, rotated},
        {"front without interaction is skipped",
         [&] {
             front->setAlpha(1);
             front->setUserInteractionEnabled(false);
         },
         rotated},
        {"hidden parent hides the child", [&] { rotated->setHidden(true); }, back},
    };
    for (auto& c : cases) {
        c.change();
        EXPECT_EQ(root->hitTest({150, 150}, nullptr), c.expected) << c.name;
    }
    // Outside the root: nothing, even when a subview sticks out.
    auto outside = std::make_shared<View>(Rect(280, 280, 100, 100));
    root->addSubview(outside);
    EXPECT_EQ(root->hitTest({350, 350}, nullptr), nullptr);
}

TEST_F(ViewTest, PointInsideOverrideLetsTouchesPassThrough) {
    // A container that takes no touches itself, only through its subviews.
    class PassThrough : public View {
    public:
        using View::View;
        std::shared_ptr<View> hitTest(Point point, const ui::Event* event) override {
            auto hit = View::hitTest(point, event);
            return hit.get() == this ? nullptr : hit;
        }
    };
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto overlay = std::make_shared<PassThrough>(Rect(0, 0, 200, 200));
    auto button = std::make_shared<View>(Rect(10, 10, 20, 20));
    root->addSubview(overlay);
    overlay->addSubview(button);
    EXPECT_EQ(root->hitTest({15, 15}, nullptr), button);
    EXPECT_EQ(root->hitTest({100, 100}, nullptr), root);
}

TEST_F(ViewTest, HierarchyKeepsOrderAndOwnership) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(c);
    root->sendSubviewToBack(b);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
    // Moving a view to another parent removes it from the first.
    auto other = std::make_shared<View>();
    other->addSubview(a);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(a->superview(), other);
    // A view cannot become its own ancestor's child.
    a->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    std::weak_ptr<View> weak = b;
    b.reset();
    root.reset();
    EXPECT_TRUE(weak.expired());  // children are owned by the parent only
}

TEST_F(ViewTest, AutoresizingDistributesSizeChanges) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto stretchy = std::make_shared<View>(Rect(10, 10, 180, 80));
    stretchy->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    auto pinnedRight = std::make_shared<View>(Rect(170, 10, 20, 20));
    pinnedRight->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    auto fixed = std::make_shared<View>(Rect(10, 10, 20, 20));
    root->addSubview(stretchy);
    root->addSubview(pinnedRight);
    root->addSubview(fixed);
    root->setFrame(Rect(0, 0, 300, 150));
    EXPECT_EQ(stretchy->frame(), Rect(10, 10, 280, 130));
    EXPECT_EQ(pinnedRight->frame(), Rect(270, 10, 20, 20));
    EXPECT_EQ(fixed->frame(), Rect(10, 10, 20, 20));
}

// A subview moved by a transform (sliding out of its superview) keeps its place and its transform when the
// superview resizes, however often: the transform's offset is not folded into its place.
TEST_F(ViewTest, AutoresizingKeepsATransformedSubviewsPlace) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 45));
    auto sliding = std::make_shared<View>(Rect(0, 0, 200, 45));
    sliding->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    root->addSubview(sliding);
    sliding->setTransform(base::AffineTransform::translation(0, 45));
    for (int round = 0; round < 3; ++round) {
        root->setFrame(Rect(0, 0, 200, 112));
        root->setFrame(Rect(0, 0, 240, 45));
        root->setFrame(Rect(0, 0, 200, 45));
    }
    sliding->setTransform(base::AffineTransform::identity());
    EXPECT_EQ(sliding->frame(), Rect(0, 0, 200, 45));
    // Resized while moved, it takes the new width about the same place.
    sliding->setTransform(base::AffineTransform::translation(0, -45));
    root->setFrame(Rect(0, 0, 260, 45));
    EXPECT_EQ(sliding->transform(), base::AffineTransform::translation(0, -45));
    sliding->setTransform(base::AffineTransform::identity());
    EXPECT_EQ(sliding->frame(), Rect(0, 0, 260, 45));
}

TEST_F(ViewTest, SnapshotDrawsBackgroundsCornersAndSubviews) {
    auto view = std::make_shared<View>(Rect(0, 0, 20, 20));
    view->setBackgroundColor(ui::Color::red());
    view->layer().setCornerRadius(10);
    auto inner = std::make_shared<View>(Rect(5, 5, 10, 10));
    inner->setBackgroundColor(ui::Color::blue());
    view->addSubview(inner);
    QImage pixels = view->snapshotImage(1).qimage();
    ASSERT_EQ(pixels.width(), 20);
    EXPECT_EQ(qAlpha(pixels.pixel(0, 0)), 0);  // rounded corner left out
    EXPECT_EQ(QColor(pixels.pixel(10, 2)).red(), 255);
    EXPECT_EQ(QColor(pixels.pixel(10, 10)).blue(), 255);
    // Half-transparent parents fade their subviews as one group.
    view->setAlpha(0.5);
    auto root = std::make_shared<View>(Rect(0, 0, 20, 20));
    root->addSubview(view);
    QImage faded = root->snapshotImage(1).qimage();
    EXPECT_NEAR(qAlpha(faded.pixel(10, 10)), 128, 2);
}

TEST_F(ViewTest, ShadowShowsUnlessAnOpaqueSubviewPaintsThePictureOver) {
    struct Case {
        const char* name;
        Rect childFrame;
        double childBackgroundAlpha, childAlpha;
        bool childHidden, shadowShows;
    };
    const Case cases[] = {
        {"inset child", Rect(10, 10, 20, 20), 1, 1, false, true},
        {"covering child with a translucent background", Rect(0, 0, 40, 40), 0.5, 1, false, true},
        {"covering half-faded child", Rect(0, 0, 40, 40), 1, 0.5, false, true},
        {"covering hidden child", Rect(0, 0, 40, 40), 1, 1, true, true},
        {"covering opaque child", Rect(0, 0, 40, 40), 1, 1, false, false},
        {"opaque child larger than the picture", Rect(-10, -10, 60, 60), 1, 1, false, false},
    };
    for (const Case& c : cases) {
        // A white picture; in it a view with a clear background whose shadow follows its path (as
        // the drawer's centre has), and in that view the child.
        auto picture = [&](double shadowOpacity) {
            auto root = std::make_shared<View>(Rect(0, 0, 40, 40));
            root->setBackgroundColor(ui::Color::white());
            auto shadowed = std::make_shared<View>(Rect(0, 0, 40, 40));
            shadowed->layer().setShadowColor(ui::Color::black());
            shadowed->layer().setShadowOpacity(shadowOpacity);
            shadowed->layer().setShadowRadius(4);
            shadowed->layer().setShadowOffset({0, 0});
            shadowed->layer().setShadowPath(ui::BezierPath::rect(Rect(0, 0, 40, 40)));
            auto child = std::make_shared<View>(c.childFrame);
            child->setBackgroundColor(ui::Color::blue().withAlpha(c.childBackgroundAlpha));
            child->setAlpha(c.childAlpha);
            child->setHidden(c.childHidden);
            shadowed->addSubview(child);
            root->addSubview(shadowed);
            return root->snapshotImage(2).qimage();
        };
        // Painted or left out, the picture is what the shadow under the child gives.
        EXPECT_EQ(picture(1) != picture(0), c.shadowShows) << c.name;
    }
}
