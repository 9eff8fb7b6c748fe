// The filtered image view: headless renders equal the filter manager's output, the render region follows
// zoom and pan, the view geometry's corner cases, coalesced background renders, animations and fades.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "EditModelUiTestSupport.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "platform/gl/Context.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/Window.h"
#include "support/HeldStep.h"
#include "support/PixelCompare.h"

namespace {

// `swapped`: red and blue exchanged, a picture told apart from the other at a glance.
imaging::Image photo(int width, int height, bool swapped = false) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            p[0] = std::uint8_t(30 + 200 * x / width);
            p[1] = std::uint8_t(40 + 180 * y / height);
            p[2] = std::uint8_t((x / 10 + y / 10) % 2 ? 200 : 60);
            p[3] = 255;
            if (swapped) std::swap(p[0], p[2]);
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

int maximumDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    return worst;
}

class FilteredImageViewTest : public editmodeltest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        glContext = gl::Context::create();
        ASSERT_TRUE(glContext);
        manager = ZOVFilterManager::createWithEaglContext(glContext);
        ASSERT_TRUE(manager);
    }
    // A view of `points` with content scale 2 showing an input of `input` pixels.
    std::shared_ptr<ZOVGLKFilteredImageView> makeView(base::Size points, base::Size input) {
        manager->setInputImage(photo(int(input.width), int(input.height)));
        auto view = ZOVGLKFilteredImageView::create({{0, 0}, points});
        view->setContext(glContext);
        view->setContentScaleFactor(2);
        view->setFilterManager(manager);
        return view;
    }

    // Sizes `view` to `points` and draws it: in that draw the main thread draws the picture shown before
    // (`before`) at its new place and renders nothing more.
    ::testing::AssertionResult drawsThePictureInHandAt(ZOVGLKFilteredImageView& view, base::Size points,
                                                       const QImage& before) {
        const imaging::Context::Statistics drawnBefore = manager->ciContext()->statistics();
        view.setFrame({{0, 0}, points});
        if (!view.display()) return ::testing::AssertionFailure() << "not drawn";
        // Drawing the picture in hand reads its pixels and writes the drawable's.
        const std::uint64_t drawingPixels =
            std::uint64_t(points.width * 2 * points.height * 2 + before.width() * before.height());
        const std::uint64_t drawn = manager->ciContext()->statistics().pixels - drawnBefore.pixels;
        if (drawn > drawingPixels)
            return ::testing::AssertionFailure()
                   << "the main thread rendered " << drawn << " pixels, more than the " << drawingPixels
                   << " of drawing the picture in hand";
        const QImage interim = view.snapshot().qimage();
        if (interim.size() != QSize(int(points.width * 2), int(points.height * 2)))
            return ::testing::AssertionFailure() << "a drawable of another size";
        // The picture in hand fills the new place: scaled, it is the picture shown before.
        const QImage scaledBack =
            interim.scaled(before.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference =
            testsupport::meanDifference(scaledBack.convertToFormat(QImage::Format_RGBA8888),
                                        before.convertToFormat(QImage::Format_RGBA8888));
        if (difference > 12)
            return ::testing::AssertionFailure() << "not the picture in hand: mean difference " << difference;
        return ::testing::AssertionSuccess();
    }
    // The view of `points` shows the filter manager's whole output.
    ::testing::AssertionResult showsTheOutput(ZOVGLKFilteredImageView& view, base::Size points) {
        const QImage shown = view.snapshot().qimage();
        if (shown.size() != QSize(int(points.width * 2), int(points.height * 2)))
            return ::testing::AssertionFailure() << "a drawable of another size";
        const imaging::Image output = manager->outputImage();
        auto expected = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                     imaging::ColorSpace::SRGB);
        if (!expected) return ::testing::AssertionFailure() << "the output did not render";
        const int difference = maximumDifference(shown, imaging::qimageFromBitmap(*expected));
        if (difference > 2) return ::testing::AssertionFailure() << "differs by up to " << difference;
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<ZOVFilterManager> manager;
};

TEST_F(FilteredImageViewTest, HeadlessRenderEqualsTheFilterManagersOutput) {
    auto view = makeView({100, 50}, {200, 100});
    manager->config()
        .parameterConfigurationNamed("Tune.Exposure")
        ->setValue(ParameterValue(base::Value(0.5)));
    ASSERT_TRUE(view->display());
    EXPECT_DOUBLE_EQ(view->fitToViewScale(), 1);
    EXPECT_EQ(manager->renderROI(), base::Rect(0, 0, 200, 100));
    EXPECT_EQ(manager->renderScale(), 1);
    const QImage shown = view->snapshot().qimage();

    manager->setRenderROI({});
    const imaging::Image output = manager->outputImage();
    auto expected = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                 imaging::ColorSpace::SRGB);
    ASSERT_TRUE(expected);
    const QImage reference = imaging::qimageFromBitmap(*expected);
    EXPECT_LE(maximumDifference(shown, reference), 2);
    if (const auto folder = testsupport::snapshotDir(); !folder.empty()) {
        EXPECT_TRUE(shown.save(QString::fromStdString((folder / "filtered-image-view.png").string())));
    }
}

TEST_F(FilteredImageViewTest, RenderRegionIsTheVisiblePartAtDisplayResolution) {
    auto view = makeView({100, 50}, {400, 200});  // fit 0.5
    view->setZoomScale(2);                        // one image pixel per drawable pixel: the middle half shows
    view->updateRenderROIRenderScaleDrawScaleImageRect();
    EXPECT_EQ(manager->renderROI(), base::Rect(100, 50, 200, 100));
    EXPECT_EQ(manager->renderScale(), 1);
    EXPECT_EQ(view->drawScaleImageRect(), base::Rect(0, 0, 200, 100));
    view->setPanOffset({25, 0});  // the image moved right by 25 points: its left part shows
    view->updateRenderROIRenderScaleDrawScaleImageRect();
    EXPECT_EQ(manager->renderROI(), base::Rect(50, 50, 200, 100));
    view->setZoomScale(1);
    view->setPanOffset({0, 0});
    view->updateRenderROIRenderScaleDrawScaleImageRect();
    EXPECT_EQ(manager->renderROI(), base::Rect(0, 0, 400, 200));
    EXPECT_DOUBLE_EQ(manager->renderScale(), 0.5);
}

TEST_F(FilteredImageViewTest, GeometryCornerCases) {
    {
        auto view = makeView({200, 100}, {100, 100});  // a square image in a 2:1 drawable
        EXPECT_DOUBLE_EQ(view->fitToViewScale(), 2) << "the drawable's height over the image's";
        EXPECT_DOUBLE_EQ(view->maxZoomScale(), 3);
        const base::Rect shown = view->imageDisplayRect();
        EXPECT_EQ(view->convertPointFromViewToFilteredImage(shown.origin), base::Point(0, 99));
        EXPECT_EQ(view->convertPointFromViewToFilteredImage({shown.minX(), shown.maxY()}),
                  base::Point(0, -1));
    }
    {
        auto view = makeView({100, 100}, {20, 200});  // a 1:10 strip in a square
        EXPECT_NEAR(view->maxZoomScale(), 10, 1e-6);
    }
}

TEST_F(FilteredImageViewTest, ChangesDuringABackgroundRenderCauseExactlyOneMore) {
    auto view = makeView({100, 50}, {200, 100});
    view->filterParametersDidChange();
    EXPECT_TRUE(view->backgroundFilterRunning());
    for (int i = 0; i < 5; ++i) view->filterParametersDidChange();
    EXPECT_EQ(view->backgroundRenderCount(), 1);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !view->backgroundFilterRunning(); }, 20));
    EXPECT_FALSE(view->snapshot().isNull()) << "the finished render is shown at once";
    advance(0.02);  // the follow-up starts 10 ms later (after the geometry it caches is made)
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return view->backgroundRenderCount() == 2; }, 20));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !view->backgroundFilterRunning(); }, 20));
    advance(0.1);
    EXPECT_EQ(view->backgroundRenderCount(), 2);
}

TEST_F(FilteredImageViewTest, AnimatedZoomEndsInAFullRedrawAndFadesOutsideAWindowRunAtOnce) {
    auto view = makeView({100, 50}, {200, 100});
    view->display();
    view->animateToZoomScale(2, {10, 0});
    EXPECT_EQ(view->zoomScale(), 2) << "the model takes the target at once";
    EXPECT_TRUE(view->zoomPanInProgress());
    EXPECT_TRUE(view->zoomPanImageView());
    advance(0.4);
    EXPECT_FALSE(view->zoomPanInProgress());
    EXPECT_FALSE(view->animationInProgress());
    EXPECT_FALSE(view->zoomPanImageView());

    std::vector<std::string> calls;
    view->performFadeAnimationWithDuration(
        0.3, [&] { calls.push_back("change"); }, [&] { calls.push_back("completion"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"change", "completion"}));
}

TEST_F(FilteredImageViewTest, PinchBelowFitShowsHalfTheOvershootAndSpringsBack) {
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 400, 300));
    auto view = makeView({400, 300}, {400, 300});
    window->addSubview(view);
    EXPECT_FALSE(view->gestureRecognizerShouldBegin(*view->panRecognizer())) << "no pan at zoom 1";
    EXPECT_TRUE(view->gestureRecognizerShouldBegin(*view->pinchRecognizer()));
    for (int step = 0; step < 4; ++step) window->pinchGesture({200, 150}, 0.9, false);
    ASSERT_TRUE(view->zoomPanInProgress());
    const double raw = view->pinchRecognizer()->scale();
    ASSERT_LT(raw, 1);
    EXPECT_NEAR(view->zoomScale(), 1 - (1 - raw) / 2, 1e-6);
    EXPECT_TRUE(view->zoomPanImageView()) << "the gesture moves a snapshot";
    window->endSyntheticGesture();
    EXPECT_TRUE(view->animationInProgress());
    EXPECT_EQ(view->zoomScale(), 1);
    advance(0.4);
    EXPECT_FALSE(view->zoomPanInProgress());
    EXPECT_FALSE(view->zoomPanImageView());
}

TEST_F(FilteredImageViewTest, WithoutInputOnlyTheBackgroundIsDrawn) {
    auto view = ZOVGLKFilteredImageView::create({{0, 0}, {20, 10}});
    view->setContext(glContext);
    view->setFilterManager(manager);
    view->setBackgroundColor(ui::Color(0, 0.5, 1));
    ASSERT_TRUE(view->display());
    const QColor colour = view->snapshot().qimage().pixelColor(5, 5);
    EXPECT_EQ(colour.red(), 0);
    EXPECT_NEAR(colour.green(), 128, 1);
    EXPECT_EQ(colour.blue(), 255);
}

}  // namespace

namespace {

// A background render made at a tool's tiny zoom (0.01: the picture two pixels wide) is held and lands
// after the zoom went back to 1: after a newer draw, or before any. Either way the view ends showing the
// picture at its own scale, never the tiny render enlarged.
TEST_F(FilteredImageViewTest, ARenderMadeForAnOlderStateNeverReplacesANewerOne) {
    struct Case {
        const char* name;
        bool redrawnBeforeItLands;
        int renders;  // background renders in all: a render for a geometry the view has left is made again
    };
    const Case cases[] = {{"lands after the newer draw", true, 1}, {"lands before any redraw", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView({100, 50}, {200, 100});  // fit 1
        view->setZoomScale(0.01);
        ASSERT_TRUE(view->display());
        std::function<void()> held;
        view->setBackgroundRenderGate([&](std::function<void()> proceed) { held = std::move(proceed); });
        view->filterParametersDidChange();
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return bool(held); }, 20));
        view->setBackgroundRenderGate(nullptr);
        view->setZoomScale(1);
        if (c.redrawnBeforeItLands) {
            ASSERT_TRUE(view->display());
        }
        held();
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] { return view->backgroundRenderCount() == c.renders && !view->backgroundFilterRunning(); }, 20));
        EXPECT_EQ(manager->renderScale(), 1);
        const QImage shown = view->snapshot().qimage();

        manager->setRenderROI({});
        manager->setRenderScale(1);
        const imaging::Image output = manager->outputImage();
        auto expected = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                     imaging::ColorSpace::SRGB);
        ASSERT_TRUE(expected);
        EXPECT_LE(maximumDifference(shown, imaging::qimageFromBitmap(*expected)), 2);
    }
}

// Lets each background step of the view go as it is held, until none runs.
::testing::AssertionResult letGoUntilIdle(ZOVGLKFilteredImageView& view, testsupport::HeldStep& held) {
    for (;;) {
        if (!base::RunLoop::runUntil([&] { return held.holding() || !view.backgroundFilterRunning(); }, 20))
            return ::testing::AssertionFailure() << "a background step neither came nor ended";
        if (!held.holding()) return ::testing::AssertionSuccess();
        held.letGo();
    }
}

// A new size of the view (the window grown or shrunk) shows the picture in hand at its new place in the
// same draw, and the main thread renders nothing else for it: the geometry the chain caches at the new
// scale and the chain itself are rendered in the background, and the picture for the new size is shown
// when it comes. A size left while its render is under way never delivers: only the last one's does.
TEST_F(FilteredImageViewTest, ANewSizeShowsThePictureInHandAtOnceAndRendersTheNewSizeInTheBackground) {
    struct Case {
        const char* name;
        std::vector<base::Size> sizes;  // taken one after another while the first one's render is held
    };
    const Case cases[] = {{"grown", {{200, 100}}},
                          {"shrunk", {{60, 30}}},
                          {"grown, then shrunk while held", {{200, 100}, {60, 30}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView({100, 50}, {400, 200});
        ASSERT_TRUE(view->display());
        const QImage before = view->snapshot().qimage();
        testsupport::HeldStep held;
        view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.hold(std::move(proceed)); });

        for (base::Size size : c.sizes) {
            EXPECT_TRUE(drawsThePictureInHandAt(*view, size, before));
            ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, 20))
                << "the render for the new size is under way";
        }

        ASSERT_TRUE(letGoUntilIdle(*view, held));
        base::RunLoop::drain();
        EXPECT_EQ(view->backgroundRenderCount(), 1) << "only the last size's picture is rendered";
        EXPECT_TRUE(showsTheOutput(*view, c.sizes.back())) << "the render for the new size is shown";
    }
}

// A new input larger than the display (the working image that follows a photo's preview) is rendered in
// the background: each frame until it comes, at the old size or a new one, draws the picture in hand at
// its place and the main thread renders nothing more; the new picture is drawn when it comes. An input of
// the display's size (the picture Show Original shows) is drawn in the frame that shows it.
TEST_F(FilteredImageViewTest, ANewInputLargerThanTheDisplayIsRenderedInTheBackgroundBehindThePictureInHand) {
    const ui::Screen& screen = ui::Screen::main();
    const double displaySide =
        std::max(screen.bounds().size.width, screen.bounds().size.height) * screen.scale();
    const base::Size large{std::ceil(displaySide / 2) * 2 + 200, std::ceil(displaySide / 2) + 100};
    struct Case {
        const char* name;
        base::Size input;
        std::vector<base::Size> sizes;  // the view's sizes, a frame each, before any render comes
        bool inBackground;
    };
    const Case cases[] = {{"larger than the display, drawn at the same size", large, {{100, 50}}, true},
                          {"larger than the display, resized twice", large, {{200, 100}, {60, 30}}, true},
                          {"the display's size, resized", {400, 200}, {{200, 100}}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView({100, 50}, {400, 200});
        ASSERT_TRUE(view->display());
        const QImage before = view->snapshot().qimage();
        testsupport::HeldStep held;
        view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        manager->setInputImage(photo(int(c.input.width), int(c.input.height), true));
        view->inputImageDidChange();

        for (base::Size size : c.sizes) {
            if (!c.inBackground) {
                view->setFrame({{0, 0}, size});
                ASSERT_TRUE(view->display());
                continue;
            }
            EXPECT_TRUE(drawsThePictureInHandAt(*view, size, before));
            ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, 20))
                << "the new input is rendered in the background";
        }

        if (c.inBackground) {
            ASSERT_TRUE(letGoUntilIdle(*view, held));
            base::RunLoop::drain();
            EXPECT_TRUE(view->drawnState() == view->currentState()) << "the new input's picture is drawn";
        } else {
            EXPECT_EQ(view->backgroundRenderCount(), 0) << "drawn in the frame, with no background render";
        }
        EXPECT_TRUE(showsTheOutput(*view, c.sizes.back())) << "the new input's picture is shown";
    }
}

}  // namespace
