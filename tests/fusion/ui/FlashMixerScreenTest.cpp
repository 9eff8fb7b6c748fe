// Flash fusion over a library pair: the slider's ends give the no-flash and the flash look, the save
// is an upright new item with the no-flash shot's metadata marked in the catalog, shots given before
// the screen shows, the full-size work and the shots' display copies off the main thread (the newest
// shot of a side wins, a cancelled screen receives none), a cancel that ends the screen once, and the
// failures: a missing shot, a catalog that cannot save.
#include "FusionUiTestSupport.h"

#include <QColor>
#include <optional>
#include <thread>

#include "compose/ui/FusionPreviewView.h"
#include "compose/ui/ZOVFlashMixerActivity.h"
#include "compose/ui/ZOVFlashMixerViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "platform/ui/AlertController.h"
#include "tools/ui/ZOVSlider.h"

using namespace fusiontest;

namespace {

constexpr Region kMiddle{0.3, 0.3, 0.9, 0.9};

class FlashMixerScreenTest : public FusionUiTest {
public:
    void addPair() {
        base::Value metadata = bracketMetadata(0.3);
        noFlash = addItem(flashPairShot(false), metadata);
        flash = addItem(flashPairShot(true), bracketMetadata(std::nullopt));
    }
    void present() {
        activity = std::make_shared<ZOVFlashMixerActivity>();
        activity->setNoFlashImage(noFlash);
        activity->setFlashImage(flash);
        activity->cancelHandler = [this] { ++cancels; };
        activity->completionHandler = [this] { ++completions; };
        activity->prepareWithActivityItems({});
        screen = activity->fusionViewController();
        root->presentViewController(screen, false);
        window->layoutIfNeeded();
    }
    bool ready() {
        return waitFor(
            [&] { return screen->saveButton()->isEnabled() && screen->mixSlider()->alpha() == 1; });
    }
    // Region mean of an image rendered by the screen's own render context.
    std::array<double, 3> shown(const imaging::Image& image, const Region& region) {
        gl::ScopedCurrent current(screen->eaglContext().get());
        auto bitmap = screen->ciContext()->render(image, image.extent());
        EXPECT_TRUE(bitmap);
        return bitmap ? mean(*bitmap, region) : std::array<double, 3>{};
    }
    // A screen of its own, shown, then given the pair: each shot's display copy is asked for at once.
    void presentScreenThenGiveShots() {
        screen = std::make_shared<ZOVFlashMixerViewController>(glContext);
        root->presentViewController(screen, false);
        window->layoutIfNeeded();
        screen->setNoFlashImage(CIImageOrientation::imageWithUIImage(flashPairShot(false)));
        screen->setFlashImage(CIImageOrientation::imageWithUIImage(flashPairShot(true)));
    }
    void mixTo(float value) {
        screen->mixSlider()->setValue(value);
        screen->mixSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }

    std::shared_ptr<ZOVAsset> noFlash, flash;
    std::shared_ptr<ZOVFlashMixerActivity> activity;
    std::shared_ptr<ZOVFlashMixerViewController> screen;
    int cancels = 0, completions = 0;
};

}  // namespace

TEST_F(FlashMixerScreenTest, SliderEndsGiveTheNoFlashAndTheFlashLook) {
    addPair();
    present();
    ASSERT_TRUE(ready());
    const auto noFlashLook = shown(screen->noFlashImage(), kMiddle),
               flashLook = shown(screen->flashImage(), kMiddle);
    mixTo(-1);
    const auto atNoFlash = shown(screen->glkView()->previewImage(), kMiddle);
    mixTo(1);
    const auto atFlash = shown(screen->glkView()->previewImage(), kMiddle);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(atNoFlash[std::size_t(c)], noFlashLook[std::size_t(c)], 0.03) << c;
        EXPECT_NEAR(atFlash[std::size_t(c)], flashLook[std::size_t(c)], 0.03) << c;
    }
    // The flash look is the cool one.
    EXPECT_GT(atFlash[2], atFlash[0]);
    EXPECT_GT(atNoFlash[0], atNoFlash[2]);
    advance(0.5);  // the controls' fade ends
    base::RunLoop::drain();
    snapshot("flash-fusion-flash-end");

    // A repeated tap returns to the mix of the two lightings.
    screen->mixSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchDownRepeat);
    EXPECT_EQ(screen->mixSlider()->value(), 0.0f);
    const auto mixed = shown(screen->glkView()->previewImage(), kMiddle);
    EXPECT_GT(grey(mixed), grey(atNoFlash) + 0.02);
    EXPECT_LT(grey(mixed), grey(atFlash) - 0.02);
}

// Dragged with the pointer to either end, the thumb drags back from there; a tap on an end image away
// from the thumb still jumps to that end.
TEST_F(FlashMixerScreenTest, TheThumbDragsBackFromEitherEnd) {
    addPair();
    present();
    ASSERT_TRUE(ready());
    auto slider = screen->mixSlider();
    auto inWindow = [&](double x) {
        return slider->convertPointToView({x, slider->bounds().height() / 2}, nullptr);
    };
    auto thumbInWindow = [&] {
        window->layoutIfNeeded();
        return inWindow(slider->xForValue(slider->value()));
    };
    const double middle = slider->bounds().width() / 2;
    for (float end : {1.0f, -1.0f}) {
        SCOPED_TRACE(end);
        window->drag(thumbInWindow(), inWindow(end > 0 ? slider->bounds().width() : 0), 12);
        advance(0.5);
        EXPECT_EQ(slider->value(), end);
        window->drag(thumbInWindow(), inWindow(middle), 12);
        advance(0.5);
        EXPECT_NEAR(slider->value(), 0, 0.05);
    }
    window->tap(inWindow(slider->bounds().width() - 4));
    advance(0.5);
    EXPECT_EQ(slider->value(), 1.0f);
}

TEST_F(FlashMixerScreenTest, SaveAddsAnUprightItemWithTheNoFlashMetadata) {
    addPair();
    present();
    ASSERT_TRUE(ready());
    mixTo(1);
    screen->saveAction();
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_FALSE(activity->activityError());
    auto saved = newItems({noFlash, flash});
    ASSERT_EQ(saved.size(), 1u);

    Shown file = shownFile(*saved[0]);
    ASSERT_EQ(file.bitmap.width, 48);
    ASSERT_EQ(file.bitmap.height, 32);
    EXPECT_EQ(file.metadata[keys::Orientation].toInt(1), 1);
    EXPECT_NEAR(file.metadata[keys::ExifDictionary][keys::ExifExposureBiasValue].toDouble(), 0.3, 1e-6);
    // The mark lands where the photos show it; the flash end's cool light fills the rest.
    const auto mark = mean(file.bitmap, {0, 0, 4.0 / 48, 4.0 / 32});
    EXPECT_GT(mark[2], mark[0] + 0.3);
    for (Region corner : {Region{0, 28.0 / 32, 4.0 / 48, 1}, Region{44.0 / 48, 0, 1, 4.0 / 32}}) {
        const auto other = mean(file.bitmap, corner);
        EXPECT_GT(other[2], other[0]);
        EXPECT_LT(other[2] - other[0], 0.3);
    }

    auto record = AssetMap::shared().assetMOForIdentifier(saved[0]->localIdentifier());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bracketType(), 2u);
    EXPECT_EQ(record->bracketIndex(), 255u);
    EXPECT_FALSE(record->bracketLabel());
}

TEST_F(FlashMixerScreenTest, ShotsGivenBeforeTheScreenShowsWaitForItsLayout) {
    auto direct = std::make_shared<ZOVFlashMixerViewController>(glContext);
    direct->setNoFlashImage(CIImageOrientation::imageWithUIImage(flashPairShot(false)));
    direct->setFlashImage(CIImageOrientation::imageWithUIImage(flashPairShot(true)));
    EXPECT_FALSE(direct->preprocessingStarted());
    root->presentViewController(direct, false);
    window->layoutIfNeeded();
    ASSERT_TRUE(waitFor([&] { return direct->preprocessingStarted(); }));
    // Portrait: the no-flash shot above the flash shot while the masks are made.
    const base::Rect glFrame = direct->glkView()->frame();
    if (!direct->preprocessingCompleted()) {
        EXPECT_EQ(direct->baseImageView()->frame().minY(), glFrame.minY());
        EXPECT_NEAR(direct->litImageView()->frame().minY(), glFrame.midY(), 0.5);
    }
    EXPECT_TRUE(waitFor([&] { return direct->saveButton()->isEnabled(); }));
    // The shots' display-size copies were rendered on the screen's worker.
    EXPECT_NE(direct->lastDisplayCopyThread(), std::thread::id());
    EXPECT_NE(direct->lastDisplayCopyThread(), std::this_thread::get_id());
    // The full-size mix is made on the screen's worker and handed over on the main queue.
    std::optional<imaging::Image> full;
    direct->fullResolutionFusedImage([&](imaging::Image image) { full = image; });
    ASSERT_TRUE(waitFor([&] { return full.has_value(); }));
    EXPECT_EQ(full->extent().size, (base::Size{48, 32}));
    EXPECT_NE(direct->lastFullResolutionThread(), std::thread::id());
    EXPECT_NE(direct->lastFullResolutionThread(), std::this_thread::get_id());
}

// A shot replaced while its display copy is rendered on the worker is never shown: the newer one is,
// in the shot view while the masks are made and in the preview.
TEST_F(FlashMixerScreenTest, TheNewestShotOfASideIsTheOneShown) {
    presentScreenThenGiveShots();
    // Replaced before the first copy could come (the main queue has not run since): the flash shot on
    // both sides.
    screen->setNoFlashImage(CIImageOrientation::imageWithUIImage(flashPairShot(true)));
    ASSERT_TRUE(waitFor([&] { return screen->preprocessingStarted(); }));
    EXPECT_NE(screen->lastDisplayCopyThread(), std::this_thread::get_id());
    const QImage base = screen->baseImageView()->image().orientedPixels();
    ASSERT_FALSE(base.isNull());
    const QColor middle = base.pixelColor(base.width() / 2, base.height() / 2);
    EXPECT_GT(middle.blue(), middle.red());  // cool: the flash shot, not the warm first one
    ASSERT_TRUE(waitFor([&] { return screen->saveButton()->isEnabled(); }));
    mixTo(-1);
    const auto atNoFlash = shown(screen->glkView()->previewImage(), kMiddle);
    EXPECT_GT(atNoFlash[2], atNoFlash[0]);
}

// A screen cancelled while its shots' display copies are on the worker never receives them.
TEST_F(FlashMixerScreenTest, ACancelledScreenReceivesNoDisplayCopies) {
    presentScreenThenGiveShots();
    screen->cancelAction();
    // Behind the copies on the worker queue, and handed over after them on the main queue.
    std::optional<imaging::Image> after;
    screen->fullResolutionFusedImage([&](imaging::Image image) { after = image; });
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    EXPECT_NE(screen->lastDisplayCopyThread(), std::thread::id());
    EXPECT_NE(screen->lastDisplayCopyThread(), std::this_thread::get_id());
    EXPECT_FALSE(screen->preprocessingStarted());
    EXPECT_FALSE(screen->baseImageView());
}

// A cancel reaches the activity once and stops the masks' job without waiting for it; a save started
// before it is rendered on the worker, never the main thread, and ends with the cancel: nothing is
// saved and the activity completes no second time.
TEST_F(FlashMixerScreenTest, ACancelEndsTheScreenOnceAndASaveInFlightWithIt) {
    addPair();
    present();
    ASSERT_TRUE(ready());
    screen->saveAction();
    screen->cancelAction();
    screen->cancelAction();
    EXPECT_TRUE(screen->isCancelled());
    EXPECT_EQ(cancels, 1);
    ASSERT_TRUE(waitFor([&] { return screen->lastFullResolutionThread() != std::thread::id(); }));
    EXPECT_NE(screen->lastFullResolutionThread(), std::this_thread::get_id());
    // Behind the save's render on the worker queue, and delivered after it on the main queue.
    std::optional<imaging::Image> after;
    screen->fullResolutionFusedImage([&](imaging::Image image) { after = image; });
    ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
    EXPECT_FALSE(*after);  // a cancelled screen hands over nothing
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(newItems({noFlash, flash}).empty());
}

TEST_F(FlashMixerScreenTest, AMissingShotIsShownAndOnlyCancelRemains) {
    addPair();
    flash = ZOVAsset::assetWithURL((home.path() / "gone.jpg").string());
    present();
    ASSERT_TRUE(waitFor([&] { return screen->presentedViewController() != nullptr; }));
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    alert->performAction(alert->actions().front());
    EXPECT_TRUE(waitFor([&] { return cancels == 1; }));
    EXPECT_EQ(completions, 0);
}

TEST_F(FlashMixerScreenTest, AFailedCatalogSaveIsReported) {
    loadCatalog = false;
    addPair();
    present();
    ASSERT_TRUE(ready());
    screen->saveAction();
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_TRUE(activity->activityError());
}

TEST_F(FlashMixerScreenTest, ReturnSavesOnceReadyAndEscapeCancels) {
    addPair();
    present();
    EXPECT_TRUE(window->handleKey("\r", ui::KeyModifier::None));  // nothing to save yet
    ASSERT_TRUE(ready());
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(window->handleKey("\r", ui::KeyModifier::None));
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    EXPECT_EQ(cancels, 1);
}

// What the screen shows is what it saves: at the mix slider's default and at both its ends, dragged
// there through the window, the view's drawn picture is the saved file scaled to the view.
TEST_F(FlashMixerScreenTest, TheSavedMixIsTheOneShownAtEveryMix) {
    addPair();
    present();
    ASSERT_TRUE(ready());
    // A slider change redraws at once: the view holds the mix of the slider's value when it has moved.
    expectSavedAsShownAlong(
        *screen->mixSlider(), *screen->glkView(), *screen->saveButton(),
        {{"flash-default", std::nullopt, 0}, {"flash-flash-end", 60, 1}, {"flash-no-flash-end", -60, -1}},
        {noFlash, flash}, [] { return true; }, [&] { return completions; },
        [&](std::function<void(imaging::Image)> take) { screen->fullResolutionFusedImage(std::move(take)); });
}

namespace {

// Save, pressed through the window: before the shots are prepared it is disabled and a tap saves nothing;
// once ready the same tap saves one new item.
TEST_F(FlashMixerScreenTest, SaveDoesNothingUntilTheShotsArePreparedAndThenSavesOnce) {
    addPair();
    present();  // the preparation's results wait on the main queue until the test runs it
    ASSERT_FALSE(screen->saveButton()->isEnabled());
    tapOnScreen(*screen->saveButton());
    ASSERT_TRUE(ready());
    base::RunLoop::drain();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(newItems({noFlash, flash}).empty());

    tapOnScreen(*screen->saveButton());
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_EQ(newItems({noFlash, flash}).size(), 1u);
    EXPECT_EQ(cancels, 0);
}

}  // namespace
