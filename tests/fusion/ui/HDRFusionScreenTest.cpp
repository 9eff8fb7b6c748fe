// HDR fusion over library items: loading and ordering by exposure bias, the fused preview's shadows
// and highlights, brightness and contrast, collapsed refilters, the save as a new upright item marked
// in the catalog, and the failures: a missing photo, the wrong count, a catalog that cannot save.
#include "FusionUiTestSupport.h"

#include "compose/ui/FusionPreviewView.h"
#include "compose/ui/ZOVHDRFusionActivity.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"
#include "support/DoubleClicks.h"
#include "tools/ui/ZOVSlider.h"

using namespace fusiontest;

namespace {

constexpr Region kShadows{0.1, 0.3, 0.45, 0.9};
constexpr Region kHighlights{0.6, 0.1, 0.9, 0.9};

class HDRFusionScreenTest : public FusionUiTest {
public:
    // Three brackets given in the order +2, -2, 0 EV (gains 4, 0.5 and 1).
    void addBrackets(bool withBiases = true) {
        const double gains[] = {4, 0.5, 1}, biases[] = {2, -2, 0};
        for (int i = 0; i < 3; ++i)
            assets.push_back(
                addItem(sceneShot(gains[i]),
                        bracketMetadata(withBiases ? std::optional<double>(biases[i]) : std::nullopt)));
    }
    // The activity over the items, its screen presented.
    void present(const ZOVFusionActivity::AssetList& items) {
        activity = std::make_shared<ZOVHDRFusionActivity>();
        activity->setImageAssetsToFuse(items);
        activity->setEaglContext(glContext);
        activity->cancelHandler = [this] { ++cancels; };
        activity->completionHandler = [this] { ++completions; };
        activity->prepareWithActivityItems({});
        screen = activity->fusionViewController();
        root->presentViewController(screen, false);
        window->layoutIfNeeded();
    }
    // The same, true once the first preview is fused and the progress gone.
    bool presentAndFuse(const ZOVFusionActivity::AssetList& items) {
        present(items);
        return waitFor([&] {
            auto hud = ui::ProgressHUD::HUDForView(screen->glkView());
            return screen->previewJobCount() > 0 && !screen->isProcessing() && !(hud && hud->isShowing());
        });
    }
    double previewGrey(const Region& region) { return grey(mean(render(screen->previewImage()), region)); }
    void moveSlider(ZOVSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    bool settled() {
        return waitFor([&] { return !screen->isProcessing(); });
    }

    ZOVFusionActivity::AssetList assets;
    std::shared_ptr<ZOVHDRFusionActivity> activity;
    std::shared_ptr<ZOVHDRFusionViewController> screen;
    int cancels = 0, completions = 0;
};

}  // namespace

TEST_F(HDRFusionScreenTest, ShadowsComeFromTheBrightShotAndHighlightsFromTheDarkOne) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    // Ordered by exposure bias, darkest first, whatever the selection's order.
    ASSERT_EQ(screen->images().size(), 3u);
    double shadows[3], highlights[3];
    for (int i = 0; i < 3; ++i) {
        const imaging::Bitmap shot = render(screen->images()[std::size_t(i)]);
        shadows[i] = grey(mean(shot, kShadows));
        highlights[i] = grey(mean(shot, kHighlights));
    }
    EXPECT_LT(shadows[0], shadows[1]);
    EXPECT_LT(shadows[1], shadows[2]);

    // The preview is fused at the view's pixel size.
    const imaging::Image preview = screen->previewImage();
    EXPECT_FALSE(preview.isSameImage(screen->images()[1]));
    EXPECT_NEAR(preview.extent().size.width, double(screen->glkView()->drawableWidth()), 1.0);
    const double fusedShadows = previewGrey(kShadows), fusedHighlights = previewGrey(kHighlights);
    // Shadows nearer the bright shot's than the dark one's, highlights the other way round.
    EXPECT_LT(std::abs(fusedShadows - shadows[2]), std::abs(fusedShadows - shadows[0]));
    EXPECT_GT(fusedShadows, shadows[1]);
    EXPECT_LT(std::abs(fusedHighlights - highlights[0]), std::abs(fusedHighlights - highlights[2]));
    EXPECT_LT(fusedHighlights, highlights[1]);
    snapshot("hdr-fusion-preview");
}

TEST_F(HDRFusionScreenTest, ShotsWithoutExposureBiasKeepTheGivenOrder) {
    addBrackets(false);
    ASSERT_TRUE(presentAndFuse(assets));
    // Given as gains 4, 0.5, 1: the brightest stays first.
    const double first = grey(mean(render(screen->images()[0]), kShadows));
    const double second = grey(mean(render(screen->images()[1]), kShadows));
    EXPECT_GT(first, second);
}

TEST_F(HDRFusionScreenTest, BrightnessAndContrastMoveTheResult) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    const double shadows = previewGrey(kShadows), highlights = previewGrey(kHighlights);
    EXPECT_EQ(screen->brightnessSlider()->popoverText(), "50");

    struct Case {
        const char* name;
        float brightness, contrast;
        std::function<void(double shadows, double highlights)> check;
    };
    const Case cases[] = {
        {"brightness 0 is black", 0, 0,
         [](double s, double h) {
             EXPECT_LT(s, 0.01);
             EXPECT_LT(h, 0.01);
         }},
        {"brightness 2 doubles", 2, 0,
         [&](double s, double h) {
             EXPECT_NEAR(s, std::min(1.0, 2 * shadows), 0.03);
             EXPECT_GT(h, highlights + 0.1);
         }},
        {"contrast +1 spreads", 1, 1,
         [&](double s, double h) {
             EXPECT_LT(s, shadows - 0.01);
             EXPECT_GT(h, highlights + 0.01);
         }},
        {"contrast -1 gathers", 1, -1,
         [&](double s, double h) {
             EXPECT_GT(s, shadows + 0.01);
             EXPECT_LT(h, highlights - 0.01);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        moveSlider(*screen->brightnessSlider(), test.brightness);
        moveSlider(*screen->contrastSlider(), test.contrast);
        EXPECT_EQ(screen->brightnessSlider()->popoverText(), test.brightness == 2   ? "100"
                                                             : test.brightness == 0 ? "0"
                                                                                    : "50");
        ASSERT_TRUE(settled());
        test.check(previewGrey(kShadows), previewGrey(kHighlights));
    }
    EXPECT_EQ(screen->brightnessSlider()->popoverText(), "50");

    // A repeated tap resets a slider to its default and fuses again.
    moveSlider(*screen->brightnessSlider(), 2);
    ASSERT_TRUE(settled());
    screen->brightnessSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchDownRepeat);
    EXPECT_EQ(screen->brightnessSlider()->value(), 1.0f);
    moveSlider(*screen->contrastSlider(), 0);
    ASSERT_TRUE(settled());
    EXPECT_NEAR(previewGrey(kShadows), shadows, 0.01);
}

// A double click on the thumb of either slider, made quickly by the toolkit's event times while the main
// thread was held between its clicks (the first starts a fusion): each slider goes back to its default.
TEST_F(HDRFusionScreenTest, ADoubleClickOnEitherSliderResetsItWhileTheMainThreadIsHeld) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    const std::pair<const char*, std::shared_ptr<ZOVSlider>> sliders[] = {
        {"brightness", screen->brightnessSlider()}, {"contrast", screen->contrastSlider()}};
    for (const auto& [name, slider] : sliders) {
        SCOPED_TRACE(name);
        moveSlider(*slider,
                   slider->minimumValue() + (slider->maximumValue() - slider->minimumValue()) * 0.9f);
        ASSERT_TRUE(settled());
        ASSERT_NE(slider->value(), slider->defaultValue());
        ASSERT_TRUE(testsupport::heldDoubleClickWhereDrawn(
            *window, slider,
            [&](double seconds) {
                clock.advance(seconds);
                base::RunLoop::drain();
            },
            base::Point{slider->xForValue(slider->value()), slider->bounds().midY()}));
        EXPECT_EQ(slider->value(), slider->defaultValue());
        ASSERT_TRUE(settled());
    }
}

TEST_F(HDRFusionScreenTest, SliderMovesDuringAFusionCollapseIntoOneMore) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    const std::size_t before = screen->previewJobCount();
    for (float value : {0.2f, 0.4f, 0.6f, 0.8f}) moveSlider(*screen->brightnessSlider(), value);
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->previewJobCount(), before + 2);
    // The last move is the one shown.
    const double last = previewGrey(kShadows);
    moveSlider(*screen->brightnessSlider(), 0.8f);
    ASSERT_TRUE(settled());
    EXPECT_NEAR(previewGrey(kShadows), last, 0.005);
}

TEST_F(HDRFusionScreenTest, SaveAddsAnUprightItemMarkedAsHDR) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    moveSlider(*screen->brightnessSlider(), 1.2f);
    // Saved while that fusion runs: the save renders after it, with its values.
    screen->saveAction();
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_FALSE(activity->activityError());
    auto saved = newItems(assets);
    ASSERT_EQ(saved.size(), 1u);

    // Orientation up, and the pixels upright: the mark in the scene's top left corner stays there.
    Shown shown = shownFile(*saved[0]);
    ASSERT_EQ(shown.bitmap.width, 48);
    ASSERT_EQ(shown.bitmap.height, 32);
    EXPECT_EQ(shown.metadata[keys::Orientation].toInt(1), 1);
    EXPECT_EQ(shown.metadata[keys::TIFFDictionary][keys::TIFFSoftware], base::Value("Pixqua Pro"));
    const auto mark = mean(shown.bitmap, {0, 0, 4.0 / 48, 4.0 / 32});
    EXPECT_GT(mark[2], mark[0] + 0.15);
    for (Region corner : {Region{0, 28.0 / 32, 4.0 / 48, 1}, Region{44.0 / 48, 0, 1, 4.0 / 32}}) {
        const auto other = mean(shown.bitmap, corner);
        EXPECT_LT(std::abs(other[2] - other[0]), 0.05);
    }
    // The fused look, brightened: shadows well above the middle shot's.
    EXPECT_GT(grey(mean(shown.bitmap, kShadows)), 0.1);

    auto record = AssetMap::shared().assetMOForIdentifier(saved[0]->localIdentifier());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bracketType(), 1u);
    EXPECT_EQ(record->bracketIndex(), 255u);
    EXPECT_FALSE(record->bracketLabel());
    EXPECT_EQ(cancels, 0);
}

TEST_F(HDRFusionScreenTest, ALoadingFailureIsShownAndItsOKCancels) {
    struct Case {
        const char* name;
        std::function<ZOVFusionActivity::AssetList(HDRFusionScreenTest&)> items;
    };
    const Case cases[] = {
        {"a missing photo",
         [](HDRFusionScreenTest& t) {
             t.addBrackets();
             auto items = t.assets;
             items[1] = ZOVAsset::assetWithURL((t.home.path() / "gone.jpg").string());
             return items;
         }},
        {"two photos",
         [](HDRFusionScreenTest& t) {
             t.addBrackets();
             return ZOVFusionActivity::AssetList(t.assets.begin(), t.assets.begin() + 2);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        assets.clear();
        present(test.items(*this));
        ASSERT_TRUE(waitFor([&] { return screen->presentedViewController() != nullptr; }));
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_TRUE(screen->loadingError());
        EXPECT_FALSE(screen->saveButton()->isEnabled());
        EXPECT_EQ(screen->previewJobCount(), 0u);
        // OK cancels the screen through its owner.
        alert->performAction(alert->actions().front());
        EXPECT_TRUE(waitFor([&] { return cancels == 1; }));
        cancels = 0;
        root->dismissViewController(false);
        base::RunLoop::drain();
    }
}

TEST_F(HDRFusionScreenTest, AFailedCatalogSaveIsReported) {
    loadCatalog = false;
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    screen->saveAction();
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_TRUE(activity->activityError());
}

TEST_F(HDRFusionScreenTest, ImagesGivenDirectlyShowTheMiddleShotUntilFused) {
    auto screen = std::make_shared<ZOVHDRFusionViewController>();
    screen->setEaglContext(glContext);
    std::vector<imaging::Image> shots;
    for (double gain : {0.5, 1.0, 4.0})
        shots.push_back(CIImageOrientation::imageWithUIImage(sceneShot(gain)));
    root->presentViewController(screen, false);
    window->layoutIfNeeded();
    // Given after the screen is up (as the camera and a slow library do): the preview starts at once.
    screen->setImages(shots);
    EXPECT_TRUE(screen->previewImage().isSameImage(shots[1]));
    EXPECT_TRUE(waitFor([&] { return screen->previewJobCount() == 1 && !screen->isProcessing(); }));
    EXPECT_FALSE(screen->previewImage().isSameImage(shots[1]));
    // The full-size graph for an owner that renders it itself.
    imaging::Image full;
    screen->fullResolutionFusedImage([&](imaging::Image image) { full = image; });
    ASSERT_TRUE(waitFor([&] { return bool(full); }));
    EXPECT_EQ(full.extent().size, (base::Size{48, 32}));
}

TEST_F(HDRFusionScreenTest, ReturnSavesAndEscapeCancels) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    EXPECT_TRUE(window->handleKey("\r", ui::KeyModifier::None));
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_EQ(newItems(assets).size(), 1u);
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    EXPECT_EQ(cancels, 1);
}

// What the screen shows is what it saves: at the brightness slider's default and at both its ends,
// dragged there through the window, the view's drawn picture is the saved file scaled to the view.
TEST_F(HDRFusionScreenTest, TheSavedFusionIsTheOneShownAtEveryBrightness) {
    addBrackets();
    ASSERT_TRUE(presentAndFuse(assets));
    // Shown: the preview fused with the slider's value (no fusion runs or waits), handed to the view.
    expectSavedAsShownAlong(
        *screen->brightnessSlider(), *screen->glkView(), *screen->saveButton(),
        {{"hdr-default", std::nullopt, 1}, {"hdr-brightest", 60, 2}, {"hdr-darkest", -60, 0}}, assets,
        [&] {
            return !screen->isProcessing() && screen->glkView()->previewImage().isSameImage(screen->previewImage());
        },
        [&] { return completions; },
        [&](std::function<void(imaging::Image)> take) { screen->fullResolutionFusedImage(std::move(take)); });
}

namespace {

// Save, pressed through the window: before the three shots are loaded it is disabled and a tap saves
// nothing; once they are the same tap saves one new item.
TEST_F(HDRFusionScreenTest, SaveDoesNothingUntilTheShotsAreLoadedAndThenSavesOnce) {
    addBrackets();
    present(assets);  // the loaded shots wait on the main queue until the test runs it
    ASSERT_FALSE(screen->saveButton()->isEnabled());
    tapOnScreen(*screen->saveButton());
    ASSERT_TRUE(waitFor([&] {
        auto hud = ui::ProgressHUD::HUDForView(screen->glkView());
        return screen->saveButton()->isEnabled() && screen->previewJobCount() > 0 && !screen->isProcessing() &&
               !(hud && hud->isShowing());
    }));
    base::RunLoop::drain();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(newItems(assets).empty());

    tapOnScreen(*screen->saveButton());
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_EQ(newItems(assets).size(), 1u);
    EXPECT_EQ(cancels, 0);
}

}  // namespace
