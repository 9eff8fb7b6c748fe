// The filter-splash screen with a recording editor: picking an effect opens the paint screen on a document
// of the photo with and without it; Apply hands back the photo at its own size with the effect where the
// mask is set and the mask (white where the effect shows); Cancel and an Apply before any pick answer once
// with a cancel; a painted mask survives a history reset and a second pick; the full-resolution pictures
// reach the document on the main queue. Snapshots under $PIXQUA_SNAPSHOT_DIR/effects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>

#include "editmodel/core/ParameterImage.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Bitmap.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/BarInk.h"
#include "support/DoubleClicks.h"
#include "support/HeldStep.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "tests/effects/ui/FilterSplashUiTestSupport.h"

namespace {

using filtersplashtest::RecordingEditor;

class FilterSplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        filtersplashtest::ensureApplication();
        ZOVDevelopFilter::registerFilter();  // Brighten
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 1);
        ASSERT_TRUE(gl.setUp());
        glContext = gl.glContext;
        context = gl.context;
        splash =
            std::make_shared<ZOVFilterSplashViewController>(glContext, context, imaging::ColorSpace::SRGB);
        splash->setDelegate(editor);
        splash->setDataSource(editor);
        navigation = ui::NavigationController::withRoot(splash);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->transitionToSize({320, 520});
        window->layoutIfNeeded();
        settle(0.5);
    }
    void TearDown() override {
        heldPictures.letGo();
        gl::finishRenderWork(30);
        base::RunLoop::drain();
        window.reset();
        navigation.reset();
        splash.reset();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
        context.reset();
        gl.tearDown();
    }
    void settle(double seconds = 0.6) {
        for (double t = 0; t < seconds; t += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
    }
    // Picks an effect and waits until its paint screen is shown and the full-size pictures arrived.
    std::shared_ptr<ZOVFilterSplashPaintViewController> pick(const std::string& effectId) {
        splash->effectPickerDidPickEffect(*splash->effectPickerVC(), effectId);
        // The pick's pictures are made on a worker; the paint screen is pushed when they come.
        for (int i = 0; i < 3000 && splash->isPickUnderWay(); ++i) {
            base::RunLoop::runUntil([&] { return !splash->isPickUnderWay(); }, 0.02);
            clock.advance(0.02);
        }
        settle(0.8);
        for (int i = 0; i < 3000 && splash->isLoadingFullResolution(); ++i) {
            base::RunLoop::runUntil([&] { return !splash->isLoadingFullResolution(); }, 0.02);
            clock.advance(0.02);
        }
        settle(0.8);
        return splash->filterSplashPaintVC();
    }
    // Waits for the tool's one answer (Apply's is made on a worker).
    bool answered() {
        auto done = [&] { return editor->completions + editor->cancels > 0; };
        for (int i = 0; i < 3000 && !done(); ++i) {
            base::RunLoop::runUntil(done, 0.02);
            clock.advance(0.02);
        }
        return done();
    }
    // Runs a mask operation as the panel does.
    void operate(ZOVFilterSplashPaintViewController& paint, const std::string& operation) {
        auto panel = std::make_shared<MaskOperationViewController>();
        paint.maskOperationControllerDidSelectOperation(*panel, operation);
        settle(0.6);
    }
    std::array<float, 4> pixel(const imaging::Image& image, int x, int yFromTop) {
        gl::ScopedCurrent current(glContext.get());
        const base::Rect extent = image.extent();
        auto bitmap = context->render(image, extent, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        if (!bitmap) return {-1, -1, -1, -1};
        return bitmap->pixel(x, yFromTop);
    }
    void writeSnapshot(const std::string& name) { filtersplashtest::writeSnapshot(*window, name); }

    base::ScopedFakeClock clock;
    filtersplashtest::GL gl;
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
    std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
    // A step of a pick's pictures a test holds (let go at the latest as the test ends).
    testsupport::HeldStep heldPictures;
};

}  // namespace

TEST_F(FilterSplashScreenTest, ApplyBeforeAnyPickAnswersOnceWithACancel) {
    EXPECT_EQ(splash->title(), "Choose Splash Effect");
    EXPECT_FLOAT_EQ(splash->effetctStrength(), 1);
    writeSnapshot("filter-splash-chooser");
    splash->closeWithApply(true);
    settle(0.2);
    splash->closeWithApply(false);
    settle(0.2);
    EXPECT_EQ(editor->cancels, 1);
    EXPECT_EQ(editor->completions, 0);
}

// Brighten shows where the mask is set; Noir (inverse) is removed where it is set. Either way the output has
// the photo's own size and the mask handed back is white where the effect shows.
TEST_F(FilterSplashScreenTest, ApplyHandsBackThePhotoWithTheEffectThroughThePaintedMask) {
    struct Case {
        std::string effect;
        bool inverse;
    };
    for (const Case& c : {Case{"Brighten", false}, Case{"Noir", true}}) {
        SCOPED_TRACE(c.effect);
        auto paint = pick(c.effect);
        ASSERT_TRUE(paint);
        ASSERT_EQ(navigation->topViewController(), paint);
        EXPECT_EQ(paint->maskMode(), c.inverse ? 2u : 1u);
        EXPECT_EQ(splash->document()->invertMaskWhenMerging(), c.inverse);
        EXPECT_EQ(editor->fullImageRequests, 1);
        // A centred disc painted in: the effect's colour at the centre, the photo's in the corners.
        operate(*paint, MaskOperation::kGradientCircular);
        writeSnapshot("filter-splash-paint-" + c.effect);
        splash->applyAction();
        ASSERT_TRUE(answered());
        ASSERT_EQ(editor->completions, 1);
        EXPECT_EQ(editor->cancels, 0);
        EXPECT_EQ(editor->output.extent(), editor->photo.extent());
        ZOVFilterSplashEffectManager manager(context, imaging::ColorSpace::SRGB);
        imaging::Image effect;
        {
            gl::ScopedCurrent current(glContext.get());
            effect = manager.imageWithEffect(editor->photo, c.effect);
        }
        const auto centre = pixel(editor->output, 140, 100), corner = pixel(editor->output, 3, 3);
        const auto withEffect = pixel(effect, 140, 100), photoCorner = pixel(editor->photo, 3, 3);
        const auto& shownAtCentre = c.inverse ? pixel(editor->photo, 140, 100) : withEffect;
        const auto& shownAtCorner = c.inverse ? pixel(effect, 3, 3) : photoCorner;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(centre[std::size_t(i)], shownAtCentre[std::size_t(i)], 0.03) << i;
            EXPECT_NEAR(corner[std::size_t(i)], shownAtCorner[std::size_t(i)], 0.03) << i;
        }
        // The mask: white where the effect shows.
        ASSERT_FALSE(editor->mask.isNull());
        const auto maskCentre = editor->mask.pixel(editor->mask.width / 2, editor->mask.height / 2);
        const auto maskCorner = editor->mask.pixel(2, 2);
        EXPECT_GT(c.inverse ? maskCorner[0] : maskCentre[0], 0.95f);
        EXPECT_LT(c.inverse ? maskCentre[0] : maskCorner[0], 0.05f);
        TearDown();
        editor = std::make_shared<RecordingEditor>();
        SetUp();
    }
}

TEST_F(FilterSplashScreenTest, APaintedMaskSurvivesAHistoryResetAndAnotherPick) {
    auto paint = pick("Brighten");
    ASSERT_TRUE(paint);
    // The full-size pictures reached the document (fitted into 4096 pixels), the mask kept at 0.
    EXPECT_EQ(splash->document()->baseImageCIImage().extent().size.width, 4096);
    operate(*paint, MaskOperation::kFill);
    paint->didReceiveMemoryWarning();
    EXPECT_FALSE(splash->document()->undoManager().canUndo());
    EXPECT_TRUE(splash->maskPainted());
    navigation->popViewController(false);
    settle(0.5);
    auto second = pick("Noir");
    ASSERT_TRUE(second);
    ASSERT_NE(second, paint);
    imaging::Bitmap mask;
    {
        gl::ScopedCurrent current(glContext.get());
        mask = ZOVFilterSplashViewController::maskBitmap(*splash->document(), false);
    }
    ASSERT_FALSE(mask.isNull());
    EXPECT_GT(mask.pixel(mask.width / 2, mask.height / 2)[0], 0.95f);
    EXPECT_GT(mask.pixel(1, 1)[0], 0.95f);
    splash->cancelAction();
    splash->applyAction();
    settle(0.3);
    EXPECT_EQ(editor->cancels, 1);
    EXPECT_EQ(editor->completions, 0);
}

// Taps on the tiles while a pick's pictures are being made (the worker held by the test's gate) do nothing
// more: one paint screen is pushed, for the first pick, and its back button leads to the picker.
TEST_F(FilterSplashScreenTest, ATileTappedWhileItsPaintScreenIsOnItsWayOpensNoOther) {
    // The first pick's render is held; any other goes through.
    auto first = std::make_shared<std::atomic<bool>>(true);
    splash->setPictureGate([this, first](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
        if (step == FilterSplashDocumentWorker::Step::Render && first->exchange(false))
            heldPictures.hold(std::move(go));
        else
            go();
    });
    auto holding = [&] { return heldPictures.holding(); };
    auto letGo = [&] { heldPictures.letGo(); };
    splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Noir");
    ASSERT_TRUE(base::RunLoop::runUntil(holding, testsupport::kWaitSeconds));
    EXPECT_TRUE(splash->isPickUnderWay());
    splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Noir");
    splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Brighten");
    settle(0.3);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "a paint screen was pushed before its pictures came";
    letGo();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !splash->isPickUnderWay(); }, testsupport::kWaitSeconds));
    // Whatever the worker still had to make is made and handed over.
    ASSERT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
    settle(0.8);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), splash->filterSplashPaintVC());
    EXPECT_EQ(splash->pickedEffectId(), "Noir");
    ASSERT_TRUE(splash->filterSplashPaintVC()->document());
    EXPECT_TRUE(splash->filterSplashPaintVC()->document()->baseImageCIImage());
    // Back lands on the picker.
    navigation->popViewController(false);
    settle(0.5);
    EXPECT_EQ(navigation->topViewController(), splash);
    splash->setPictureGate(nullptr);
}

// The push from the chooser to the painting screen and the pop back, stepped through by the test's clock:
// in every frame the navigation bar shows one screen's title and items only, the chooser's until the
// painting screen is about half in sight and the painting screen's from then on; the same on the way back.
TEST_F(FilterSplashScreenTest, EachFrameOfThePushToThePaintingScreenAndBackShowsOneScreensBar) {
    auto first = std::make_shared<std::atomic<bool>>(true);
    splash->setPictureGate([this, first](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
        if (step == FilterSplashDocumentWorker::Step::Render && first->exchange(false))
            heldPictures.hold(std::move(go));
        else
            go();
    });
    auto bar = navigation->navigationBar();
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    // How much of the window a screen covers, as drawn: its alpha times the part of the width it lies over
    // (it flies in fading, or slides in).
    const auto shownShare = [&](const ui::View& screen) {
        const auto place = screen.superview();
        if (!place) return 0.0;
        const base::Rect at = place->convertRectToView(screen.presentationFrame(), nullptr);
        const double width = window->bounds().width();
        return screen.presentationAlpha() * std::clamp((width - std::max(0.0, at.minX())) / width, 0.0, 1.0);
    };
    // The bar's frames until the change ends, with how far the painting screen is in sight in each.
    std::vector<QImage> frames;
    std::vector<double> paintInSight;
    const auto recordTheChange = [&] {
        frames.clear();
        paintInSight.clear();
        for (int step = 0; step < 200 && navigation->isTransitioning(); ++step) {
            window->layoutIfNeeded();
            paint = splash->filterSplashPaintVC();
            paintInSight.push_back(paint && paint->isViewLoaded() ? shownShare(*paint->view()) : 0);
            frames.push_back(testsupport::windowPictureOf(*window, *bar));
            clock.advance(0.02);
            base::RunLoop::drain();
        }
        return !navigation->isTransitioning() && frames.size() > 5;
    };
    splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Noir");
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return heldPictures.holding(); }, testsupport::kWaitSeconds));
    window->layoutIfNeeded();
    const QImage chooserBar = testsupport::windowPictureOf(*window, *bar);
    heldPictures.letGo();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return navigation->isTransitioning(); }, testsupport::kWaitSeconds));
    ASSERT_TRUE(recordTheChange()) << "the push was not seen on its way";
    ASSERT_EQ(navigation->topViewController(), splash->filterSplashPaintVC());
    settle(0.8);
    window->layoutIfNeeded();
    const QImage paintBar = testsupport::windowPictureOf(*window, *bar);
    EXPECT_TRUE(testsupport::eachFrameShowsOneBar(chooserBar, paintBar, frames, paintInSight)) << "the push";

    navigation->popViewController(true);
    ASSERT_TRUE(navigation->isTransitioning());
    ASSERT_TRUE(recordTheChange()) << "the pop was not seen on its way";
    ASSERT_EQ(navigation->topViewController(), splash);
    settle(0.8);
    window->layoutIfNeeded();
    std::vector<double> chooserInSight;
    for (double alpha : paintInSight) chooserInSight.push_back(1 - alpha);
    EXPECT_TRUE(testsupport::eachFrameShowsOneBar(paintBar, testsupport::windowPictureOf(*window, *bar), frames,
                                                  chooserInSight))
        << "the pop";
    splash->setPictureGate(nullptr);
}

// Apply's work (the mask read back and encoded, the output rendered at the photo's size) is done on a
// worker, held here by the test before it starts: meanwhile the main thread answers, a HUD covers the whole
// tool, a tap on Back goes nowhere, Escape takes nothing back, and the window resized draws its frames
// without drawing the painting again. Let go, the tool answers once with the
// picture the screen showed, rendered already, its mask with its PNG form made, and nothing after it.
TEST_F(FilterSplashScreenTest, ApplyIsMadeOnAWorkerBehindItsHUDAndAnsweredOnceWithTheShownPicture) {
    auto paint = pick("Brighten");
    ASSERT_TRUE(paint);
    operate(*paint, MaskOperation::kGradientCircular);
    splash->setApplyGate([this](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
        if (step == FilterSplashDocumentWorker::Step::Render)
            heldPictures.hold(std::move(go));
        else
            go();
    });
    auto apply = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(apply && apply->view());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, apply->view()));
    for (int i = 0; i < 3000 && !heldPictures.holding(); ++i) {
        base::RunLoop::runUntil([&] { return heldPictures.holding(); }, 0.02);
        clock.advance(0.02);
    }
    ASSERT_TRUE(heldPictures.holding()) << "Apply's work did not reach the worker";
    EXPECT_TRUE(splash->isApplyUnderWay());

    // The main thread answers while the work is held.
    bool pinged = false;
    base::Queue::main().async([&] { pinged = true; });
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return pinged; }, testsupport::kWaitSeconds));
    settle(0.5);
    auto hud = ui::ProgressHUD::HUDForView(navigation->view());
    ASSERT_TRUE(hud && hud->isShowing()) << "no HUD over the tool";
    auto back = navigation->navigationBar();
    ASSERT_TRUE(back);
    window->tap(back->convertPointToView({20, back->bounds().midY()}, nullptr));
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    settle(0.5);
    EXPECT_EQ(navigation->topViewController(), paint) << "Back was pressed under the HUD";
    EXPECT_EQ(editor->cancels + editor->completions, 0) << "the tool answered before its work was done";
    // The window resized under the HUD draws its frames; the painting draws nothing of the document again.
    auto painting = paint->contentView();
    ASSERT_TRUE(painting && painting->renderContext());
    const auto drawn = painting->renderContext()->statistics();
    for (base::Size size : {base::Size{380, 600}, base::Size{320, 520}}) {
        window->transitionToSize(size);
        window->layoutIfNeeded();
        EXPECT_FALSE(window->render().isNull()) << "no frame was drawn";
        settle(0.1);
    }
    EXPECT_EQ(painting->renderContext()->statistics().pixels, drawn.pixels)
        << "the painting was drawn again on the main thread during Apply";

    // The picture the screen shows, at the photo's size.
    imaging::Image shown;
    {
        gl::ScopedCurrent current(glContext.get());
        const imaging::Image merged = splash->document()->mergedOutputCIImage();
        shown = CIImageUtil::imageByScalingToSize(merged, editor->photo.extent().size);
    }
    heldPictures.letGo();
    ASSERT_TRUE(answered());
    EXPECT_EQ(editor->completions, 1);
    EXPECT_EQ(editor->cancels, 0);
    EXPECT_FALSE(splash->isApplyUnderWay());
    EXPECT_TRUE(editor->output.bitmap()) << "the output was left to render on the main thread";
    ASSERT_EQ(editor->output.extent(), editor->photo.extent());
    for (int gy = 1; gy < 4; ++gy)
        for (int gx = 1; gx < 4; ++gx) {
            const int x = gx * 300 / 4, y = gy * 200 / 4;
            const auto made = pixel(editor->output, x, y), seen = pixel(shown, x, y);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(made[i], seen[i], 0.03) << x << "," << y << " " << i;
        }
    ASSERT_FALSE(editor->mask.isNull());
    EXPECT_GT(editor->mask.pixel(editor->mask.width / 2, editor->mask.height / 2)[0], 0.95f);
    // The mask as the editor's document keeps it came with its PNG form, encoded on the worker.
    auto maskImage = std::dynamic_pointer_cast<const BitmapParameterImage>(splash->appliedMaskImage());
    ASSERT_TRUE(maskImage);
    EXPECT_TRUE(maskImage->hasPreparedPNGRepresentation())
        << "the mask's PNG form was left to the main thread";
    auto decoded = BitmapParameterImage::imageWithPNGData(maskImage->pngRepresentation());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), editor->mask.width);
    EXPECT_EQ(decoded->height(), editor->mask.height);
    EXPECT_EQ(
        decoded->pixels()[4 * (std::size_t(decoded->height() / 2) * decoded->width() + decoded->width() / 2)],
        editor->mask.row(editor->mask.height / 2)[4 * (editor->mask.width / 2)]);
    // Nothing after the one answer.
    splash->cancelAction();
    splash->applyAction();
    settle(0.3);
    EXPECT_EQ(editor->completions, 1);
    EXPECT_EQ(editor->cancels, 0);
    splash->setApplyGate(nullptr);
}

// The paint screen's Back, then a click at its place, with the display followed: made once the chooser's
// Cancel had shown there long enough to be aimed at, it is Cancel's own click and closes the tool; made at a
// double click's pace, it is Back's repeat and presses nothing.
TEST_F(FilterSplashScreenTest, TheChoosersCancelClickedRightAfterBackAtItsPlaceIsTakenOnceItShowed) {
    const struct Case {
        const char* name;
        double pressAfter;  // the second press, after Back's release
        int cancels;
    } cases[] = {{"Back double clicked", 0.08, 0},
                 // The bar's items come in over the second half of the pop (0.35 s): drawn whole by then.
                 {"Cancel clicked once it showed", 0.4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->cancels = 0;
        ASSERT_TRUE(pick("Brighten"));
        ASSERT_EQ(navigation->topViewController(), splash->filterSplashPaintVC());
        window->setRendersReachDisplay(true);
        // Each step of the clock ends with a frame on the display.
        const auto step = [&](double seconds) {
            for (double gone = 0; gone < seconds - 1e-9; gone += 0.01) {
                clock.advance(0.01);
                base::RunLoop::drain();
                window->layoutIfNeeded();
                window->render();
            }
        };
        step(0.1);
        auto back = navigation->navigationBar()->backButton();
        ASSERT_TRUE(back && back->window());
        const base::Point at = testsupport::middleOf(back);
        ASSERT_TRUE(testsupport::tapReaches(*window, back, at));
        window->mousePressed(at);
        step(testsupport::kClickHold);
        window->mouseReleased(at);
        step(c.pressAfter);
        window->mousePressed(at);
        step(testsupport::kClickHold);
        window->mouseReleased(at);
        step(0.5);
        window->setRendersReachDisplay(false);
        EXPECT_EQ(navigation->topViewController(), splash) << "Back did not go back to the chooser";
        EXPECT_EQ(editor->cancels, c.cancels);
        settle(1);
    }
}
