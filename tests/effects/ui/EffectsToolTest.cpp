// The effects tool driven in the editor, headless: opened from the mode strip, a pack and an effect picked
// (the preview changes as the effect's own render does), the strength slider on every kind of mapping,
// the gradient mask, the texture panel, the on-image overlay, Apply as one undo step and Cancel.
#include "editor/tools/ToolHostingTestSupport.h"

#include "decorations/ContentTestSupport.h"

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editor/ui/ModePickerViewController.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/SegmentedControl.h"
#include "support/SyntheticFingers.h"
#include "support/WindowGestures.h"
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"

using toolhostingtest::ToolHostingTest;

namespace {

double meanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    if (a.width != b.width || a.height != b.height) return 1000;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x) sum += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
    return sum / (a.width * a.height * 4.0);
}

int maximumDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    if (a.width != b.width || a.height != b.height) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x)
            worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return worst;
}

class EffectsToolTest : public ToolHostingTest {
protected:
    // Taps the Effects cell of the mode strip.
    std::shared_ptr<ZOVEffectsViewController> openFromModeStrip() {
        auto picker = editor->modePickerViewController();
        auto strip = picker->collectionView();
        bool tapped = false;
        for (int i = 0; i < strip->numberOfItemsInSection(0) && !tapped; ++i) {
            strip->scrollToItemAtIndexPath({0, i}, ui::CollectionViewScrollPosition::CenteredHorizontally,
                                           false);
            strip->layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<ModePickerCollectionViewCell>(
                strip->cellForItemAtIndexPath({0, i}));
            if (cell && cell->info() && cell->info()->mode() == ModePickerModes::Effects) {
                picker->didSelectItemAtIndexPath(*strip, {0, i});
                tapped = true;
            }
        }
        if (!tapped) editor->effectsAction();
        std::shared_ptr<ZOVEffectsViewController> tool;
        waitFor([&] {
            tool = std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
            return tool != nullptr;
        });
        settle(0.6);
        return tool;
    }

    void openPack(ZOVEffectsViewController& tool, const std::string& name) {
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (packs[i]->name() == name) tool.selectItemAtIndex(int(i));
        ASSERT_TRUE(
            waitFor([&] { return tool.currentEffectPack() && tool.currentEffectPack()->name() == name; }));
    }

    void pickEffect(ZOVEffectsViewController& tool, const std::string& name) {
        const auto& templates = tool.currentEffectPack()->templates();
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (templates[i]->name() == name) tool.selectItemAtIndex(int(i));
        ASSERT_TRUE(tool.selectedEffect()) << name;
        settle(0.5);
    }

    // Where the strip draws its thumbnails, by pixels: the runs of lit columns along the middle row of
    // the thumbnails, as window x ranges.
    std::vector<std::pair<int, int>> drawnThumbnails(ZOVEffectsViewController& tool) {
        window->layoutIfNeeded();
        const QImage pixels = window->render(1).orientedPixels().convertToFormat(QImage::Format_RGBA8888);
        auto strip = tool.collectionView();
        const base::Rect inWindow = strip->convertRectToView(strip->bounds(), nullptr);
        const int row = int(inWindow.minY() + 8 + 32);
        std::vector<std::pair<int, int>> runs;
        int start = -1, lastLit = -100;
        for (int x = 0; x <= pixels.width(); ++x) {
            const QColor c = x < pixels.width() ? pixels.pixelColor(x, row) : QColor(0, 0, 0);
            const bool lit = std::max({c.red(), c.green(), c.blue()}) > 40;
            if (lit) {
                if (start < 0 || x - lastLit > 4) {
                    if (start >= 0 && lastLit - start >= 40) runs.push_back({start, lastLit});
                    start = x;
                }
                lastLit = x;
            }
        }
        if (start >= 0 && lastLit - start >= 40) runs.push_back({start, lastLit});
        return runs;
    }
    // A tap of the pointer in the middle of a drawn thumbnail.
    void tapDrawn(const std::pair<int, int>& run, ZOVEffectsViewController& tool) {
        auto strip = tool.collectionView();
        const base::Rect inWindow = strip->convertRectToView(strip->bounds(), nullptr);
        window->tap({(run.first + run.second) / 2.0, inWindow.minY() + 8 + 32});
    }

    ParameterValue value(const std::string& path) {
        auto parameter = editor->filterManager()->config().parameterConfigurationNamed(path);
        return parameter ? parameter->value() : ParameterValue();
    }
};

TEST_F(EffectsToolTest, PickingAnEffectPreviewsItsOwnRenderAndApplyIsOneUndoStepThatTheSavedPhotoShows) {
    const FilterSettings before = editor->config()->filterSettings();
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->numberOfEffectEntities(), ZOVEffectTemplatesManager::sharedManager().packs().size());
    const imaging::Bitmap plain = renderOutput();
    openPack(*tool, "Graphic");
    EXPECT_EQ(tool->numberOfEffectEntities(), tool->currentEffectPack()->templates().size());
    pickEffect(*tool, "Negative");
    EXPECT_EQ(value("Effect.Name").plain()->toString(), "Invert");
    EXPECT_TRUE(tool->applyBarButtonItem()->isEnabled());
    // The preview is the photo inverted: each channel of a pixel sums with the plain one to 255.
    const imaging::Bitmap preview = renderOutput();
    ASSERT_EQ(preview.width, plain.width);
    int far = 0;
    for (int y = 0; y < plain.height; y += 7)
        for (int x = 0; x < plain.width; x += 7)
            for (int c = 0; c < 3; ++c)
                far += std::abs(int(plain.row(y)[x * 4 + c]) + int(preview.row(y)[x * 4 + c]) - 255) > 6;
    EXPECT_EQ(far, 0);
    // Thumbnails of the shown cells arrive from their queue.
    window->layoutIfNeeded();
    EXPECT_TRUE(waitFor([&] { return !tool->cachedThumbnail("Negative").isNull(); }));

    tool->doneButtonAction();
    ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
    settle(0.4);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Effect");
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults()) << "the effect is in the base image";
    EXPECT_TRUE(editor->baseImageChanged());
    // The base image is the inverted photo: its left half was warm (200, 120, 60).
    const imaging::Bitmap applied = renderOutput();
    const std::uint8_t* left = applied.row(applied.height / 2) + (applied.width / 4) * 4;
    EXPECT_NEAR(left[0], 55, 12);
    EXPECT_NEAR(left[2], 195, 12);
    // The saved photo shows the effect.
    bool saved = false;
    editor->saveCurrentImageWithCompletionBlock([&](auto, auto, bool) { saved = true; });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    // The photo opened from a file is saved as a new item of the library.
    QImage written;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(home.path() / "Library" / "Originals"))
        if (entry.is_regular_file()) written = QImage(QString::fromStdString(entry.path().string()));
    ASSERT_FALSE(written.isNull());
    const QColor savedLeft = written.pixelColor(written.width() / 4, written.height() / 2);
    EXPECT_NEAR(savedLeft.red(), 55, 14);
    EXPECT_NEAR(savedLeft.blue(), 195, 14);
    // One undo brings the photo and its document back.
    editor->undoAction();
    settle(0.5);
    EXPECT_EQ(editor->config()->filterSettings(), before);
    const imaging::Bitmap undone = renderOutput();
    const std::uint8_t* back = undone.row(undone.height / 2) + (undone.width / 4) * 4;
    EXPECT_NEAR(back[0], 200, 12);
}

// A tap lands on the thumbnail drawn under it, from the first entry on: on a pack, then on an effect.
TEST_F(EffectsToolTest, ATapOpensTheThumbnailDrawnUnderIt) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
    ASSERT_GE(packs.size(), 2u);
    auto runs = drawnThumbnails(*tool);
    ASSERT_GE(runs.size(), 2u);
    // Each thumbnail is drawn in the middle of its cell.
    for (int i = 0; i < 2; ++i) {
        auto cell = tool->collectionView()->cellForItemAtIndexPath({0, i});
        ASSERT_TRUE(cell);
        const base::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
        EXPECT_NEAR((runs[i].first + runs[i].second) / 2.0, frame.midX(), 2) << "pack " << i;
    }
    tapDrawn(runs[0], *tool);
    ASSERT_TRUE(waitFor([&] { return tool->currentEffectPack() != nullptr; }));
    EXPECT_EQ(tool->currentEffectPack()->name(), packs[0]->name());
    const auto& templates = tool->currentEffectPack()->templates();
    ASSERT_GE(templates.size(), 2u);
    ASSERT_TRUE(waitFor([&] {
        return !tool->cachedThumbnail(templates[0]->name()).isNull() &&
               !tool->cachedThumbnail(templates[1]->name()).isNull();
    }));
    settle(0.5);  // the strip's cross-fade into the pack
    runs = drawnThumbnails(*tool);
    ASSERT_GE(runs.size(), 2u);
    tapDrawn(runs[1], *tool);
    ASSERT_TRUE(waitFor([&] { return tool->selectedEffect() != nullptr; }));
    EXPECT_EQ(tool->selectedEffect()->name(), templates[1]->name());
}

// The wheel, Ctrl with the wheel and a touchpad pinch over each thumbnail of the effect strip, on the list
// of packs and inside a pack: the fingers the window makes up for them open no pack and pick no effect.
TEST_F(EffectsToolTest, MadeUpFingersOpenNoPackAndPickNoEffect) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    const auto overEveryThumbnail = [&](const std::function<std::string()>& acted) {
        for (const auto& fingers : testsupport::kSyntheticFingers) {
            auto cells = tool->collectionView()->visibleCells();
            ASSERT_FALSE(cells.empty());
            for (const auto& cell : cells) {
                SCOPED_TRACE(fingers.name);
                if (!cell->window()) continue;
                testsupport::makeSyntheticFingers(*window,
                                                  cell->convertPointToView(cell->bounds().center(), nullptr),
                                                  fingers.kind, [&](double s) { settle(s); });
                settle(0.3);
                const std::string what = acted();
                ASSERT_TRUE(what.empty()) << what;
            }
        }
    };
    overEveryThumbnail([&]() -> std::string { return tool->currentEffectPack() ? "opened a pack" : ""; });
    const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
    ASSERT_FALSE(packs.empty());
    openPack(*tool, packs.front()->name());
    settle(0.5);
    overEveryThumbnail([&]() -> std::string {
        if (!tool->currentEffectPack()) return "closed the pack";
        return tool->selectedEffect() ? "picked " + tool->selectedEffect()->name() : "";
    });
}

TEST_F(EffectsToolTest, CancelRestoresTheDocumentAndThePhotoExactly) {
    editor->config()
        ->parameterConfigurationNamed("Tune.Exposure")
        ->setValue(ParameterValue(base::Value(0.4)));
    const FilterSettings before = editor->config()->filterSettings();
    const imaging::Bitmap shown = renderOutput();
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Creative");
    pickEffect(*tool, "Twirl");
    tool->textureRotateAction();
    tool->cancelButtonAction();
    ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
    settle(0.4);
    EXPECT_EQ(editor->config()->filterSettings(), before);
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_EQ(meanDifference(renderOutput(), shown), 0.0);
}

// Every kind of mapping: a path in "Effect", a path outside "Effect" and "Mask", and none (the gradient
// mask's strength); the document holds the slider's value after the preview is rebuilt, too.
TEST_F(EffectsToolTest, TheStrengthSliderMovesTheMappedParameter) {
    struct Case {
        const char* pack;
        const char* effect;
        const char* path;
        float minimum, maximum;
    };
    const Case cases[] = {
        {"Creative", "Kaleidoscope", "Effect.Amount", 0.1f, 1.0f},
        {"Graphic", "Paper Print", "Texturize.Amount", 0.0f, 1.0f},
        {"Film", "Warm Print", "ColorCube.Amount", 0.0f, 1.0f},
        {"Creative", "Warhol", "Mask.Gradient.Amount", 0.0f, 1.0f},
    };
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        if (!tool->currentEffectPack() || tool->currentEffectPack()->name() != c.pack) {
            tool->navigateUpToPacks();
            settle(0.4);
            openPack(*tool, c.pack);
        }
        pickEffect(*tool, c.effect);
        EXPECT_FLOAT_EQ(tool->strengthSlider()->minimumValue(), c.minimum);
        EXPECT_FLOAT_EQ(tool->strengthSlider()->maximumValue(), c.maximum);
        // After the preview's rebuild the document holds what the slider shows.
        EXPECT_FLOAT_EQ(value(c.path).floatValue(-1), tool->strengthSlider()->value());
        tool->strengthSlider()->setValue(0.45f);
        tool->sliderChanged();
        EXPECT_FLOAT_EQ(value(c.path).floatValue(-1), 0.45f);
    }
}

TEST_F(EffectsToolTest, GradientTypesInvertTextureAndTheParameterOverlay) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Graphic");
    pickEffect(*tool, "Paper Print");
    EXPECT_FALSE(tool->textureControlsView()->isHidden());
    // The paper print maps ScaleX and ScaleY: the parameter overlay is up.
    EXPECT_TRUE(std::dynamic_pointer_cast<FIOverlayViewFilterParameters>(tool->overlayView()));

    tool->showGradientControls(true);
    settle(0.4);
    const std::vector<std::function<bool()>> overlays = {
        [&] {
            return std::dynamic_pointer_cast<FIOverlayViewFilterParameters>(tool->overlayView()) != nullptr;
        },
        [&] {
            return std::dynamic_pointer_cast<FIOverlayViewLinearGradient>(tool->overlayView()) != nullptr;
        },
        [&] {
            return std::dynamic_pointer_cast<FIOverlayViewLinearGradientMirrored>(tool->overlayView()) !=
                   nullptr;
        },
        [&] {
            return std::dynamic_pointer_cast<FIOverlayViewCircularGradient>(tool->overlayView()) != nullptr;
        },
        [&] {
            return std::dynamic_pointer_cast<FIOverlayViewEllipticalGradient>(tool->overlayView()) != nullptr;
        }};
    for (int type = 0; type < 5; ++type) {
        tool->gradientTypeSegmentedControl()->setSelectedSegmentIndex(type);
        tool->gradientTypeChanged();
        settle(0.4);
        EXPECT_EQ(value("Mask.Gradient.Type").doubleValue(-1), type);
        EXPECT_TRUE(overlays[type]()) << "type " << type;
        EXPECT_EQ(tool->gradientInvertButton()->isHidden(), type == 0);
    }
    tool->invertButtonClicked();
    settle(0.4);
    EXPECT_TRUE(value("Mask.Gradient.Invert").boolValue());
    // Closing the panel sets no gradient; reopening brings the type back.
    tool->showGradientControls(false);
    settle(0.5);
    EXPECT_EQ(value("Mask.Gradient.Type").doubleValue(-1), 0);
    tool->showGradientControls(true);
    settle(0.4);
    EXPECT_EQ(value("Mask.Gradient.Type").doubleValue(-1), 4);
    tool->showGradientControls(false);
    settle(0.5);

    // Rotate four times round; flips toggle.
    for (double expected : {M_PI / 2, M_PI, 3 * M_PI / 2, 0.0}) {
        tool->textureRotateAction();
        settle(0.35);
        EXPECT_NEAR(std::fmod(value("Texturize.Angle").doubleValue(), 2 * M_PI), expected, 1e-5);
    }
    tool->textureFlipHorzAction();
    tool->textureFlipVertAction();
    settle(0.35);
    EXPECT_TRUE(value("Texturize.FlipHorz").boolValue());
    EXPECT_TRUE(value("Texturize.FlipVert").boolValue());
    // The tint: a monochrome effect colours its texture only with a tint other than 0.
    tool->textureColorAction();
    tool->textureColorSlider()->setValue(0.3f);
    tool->textureColorSliderValueChangedAction();
    EXPECT_FLOAT_EQ(value("Texturize.HueShift").floatValue(), 0.3f);
    EXPECT_TRUE(value("Texturize.Colorize").boolValue());

    // The overlay's gestures write through the tool to the mapped paths.
    tool->setValue(ParameterValue(base::Value(0.7)), "Scale", "Texturize");
    EXPECT_NEAR(value("Texturize.Scale").doubleValue(), 0.7, 1e-6);
    EXPECT_NEAR(tool->valueOfParameter("Scale", "Texturize").doubleValue(), 0.7, 1e-6);
}

// The gradients button and the tint button are toggles: pressed where they are drawn, each is drawn
// otherwise while it is on, and as before once pressed again.
TEST_F(EffectsToolTest, TheGradientAndTintTogglesShowWhetherTheyAreOn) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Graphic");
    pickEffect(*tool, "Paper Print");
    const auto drawnPixels = [&](const ui::View& control) {
        window->layoutIfNeeded();
        const QImage pixels = window->render(1).orientedPixels().convertToFormat(QImage::Format_RGBA8888);
        const base::Rect rect = control.convertRectToView(control.bounds(), nullptr);
        return pixels.copy(int(rect.minX()), int(rect.minY()), int(rect.size.width), int(rect.size.height));
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())}) > 24)
                    ++count;
            }
        return count;
    };
    for (const auto& [name, button] : {std::pair{"gradients", tool->gradientsButton()},
                                       std::pair{"tint", tool->textureColorButton()}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(button->isEnabled());
        const QImage off = drawnPixels(*button);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
        settle(0.5);
        EXPECT_TRUE(button->isSelected());
        const QImage on = drawnPixels(*button);
        EXPECT_GT(differing(off, on), 20) << "drawn alike on and off";
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
        settle(0.5);
        EXPECT_FALSE(button->isSelected());
        EXPECT_LE(differing(off, drawnPixels(*button)), 2) << "not drawn as before once off again";
    }
}

// The tint button of an effect whose texture cannot be tinted is disabled, is drawn so (unlike the
// same button enabled) and a tap where it is drawn changes nothing: picked fresh, and picked while the
// tint row of a tintable effect was open (the row closes and its tint goes).
TEST_F(EffectsToolTest, TheTintButtonOfAnEffectThatCannotBeTintedLooksDisabledAndDoesNothing) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    auto button = tool->textureColorButton();
    const auto buttonPixels = [&] {
        window->layoutIfNeeded();
        const QImage pixels = window->render(1).orientedPixels().convertToFormat(QImage::Format_RGBA8888);
        const base::Rect rect = button->convertRectToView(button->bounds(), nullptr);
        return pixels.copy(int(rect.minX()), int(rect.minY()), int(rect.size.width), int(rect.size.height));
    };
    struct Case {
        const char* pack;
        const char* effect;
        bool tintRowOpenBefore;
    };
    const Case cases[] = {
        {"Film", "Warm Print", false}, {"Monochrome", "Selenium", false}, {"Film", "Warm Print", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + (c.tintRowOpenBefore ? " after a tinted Paper Print" : ""));
        if (c.tintRowOpenBefore) {
            openPack(*tool, "Graphic");
            pickEffect(*tool, "Paper Print");
            ASSERT_TRUE(button->isEnabled());
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
            settle(0.5);
            ASSERT_TRUE(button->isSelected());
            tool->textureColorSlider()->setValue(0.3f);
            tool->textureColorSliderValueChangedAction();
            ASSERT_FLOAT_EQ(value("Texturize.HueShift").floatValue(), 0.3f);
            tool->navigateUpToPacks();
            settle(0.5);
        }
        openPack(*tool, c.pack);
        pickEffect(*tool, c.effect);
        settle(0.5);
        ASSERT_FALSE(tool->textureControlsView()->isHidden()) << "the texture panel is not shown";
        ASSERT_FALSE(button->isEnabled());
        EXPECT_FALSE(button->isSelected());
        EXPECT_FLOAT_EQ(value("Texturize.HueShift").floatValue(0), 0);
        // Drawn otherwise than the same button enabled.
        const QImage disabled = buttonPixels();
        button->setEnabled(true);
        const QImage enabled = buttonPixels();
        button->setEnabled(false);
        EXPECT_GT(testsupport::differingPixels(disabled, enabled,
                                               {0, 0, double(disabled.width()), double(disabled.height())},
                                               double(disabled.width())),
                  20)
            << "drawn as if enabled";
        // A tap where it is drawn: no tint row, no tint.
        const double panelHeight = tool->textureControlsView()->frame().height();
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        settle(0.5);
        EXPECT_FALSE(button->isSelected());
        EXPECT_DOUBLE_EQ(tool->textureControlsView()->frame().height(), panelHeight);
        EXPECT_FLOAT_EQ(value("Texturize.HueShift").floatValue(0), 0);
        EXPECT_FALSE(value("Texturize.Colorize").boolValue());
        tool->navigateUpToPacks();
        settle(0.5);
    }
}

TEST_F(EffectsToolTest, TheOverlayMovesLocationScaleAndAngleOfAGestureEffect) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Creative");
    pickEffect(*tool, "Twirl");
    auto overlay = std::dynamic_pointer_cast<FIOverlayViewFilterParameters>(tool->overlayView());
    ASSERT_TRUE(overlay);
    const auto& map = *overlay->adjustableFilterParameterMap();
    EXPECT_EQ(map.at("Location"), "Effect.Location");
    EXPECT_EQ(map.at("Scale"), "Effect.Scale");
    EXPECT_EQ(map.at("Angle"), "Effect.Angle");
    const imaging::Bitmap before = renderOutput();
    tool->setValue(ParameterValue::vector({0.45, 0.5}), "Location", "Effect");
    tool->setValue(ParameterValue(base::Value(0.8)), "Scale", "Effect");
    tool->setValue(ParameterValue(base::Value(1.0)), "Angle", "Effect");
    EXPECT_NEAR(value("Effect.Scale").doubleValue(), 0.8, 1e-6);
    EXPECT_NEAR(value("Effect.Angle").doubleValue(), 1.0, 1e-6);
    EXPECT_GT(meanDifference(renderOutput(), before), 1.0);
    // Going back up drops the effect but keeps its "Effect" values.
    tool->navigateUpToPacks();
    settle(0.5);
    EXPECT_FALSE(tool->selectedEffect());
    EXPECT_EQ(value("Effect.Name").plain()->toString(), "");
    EXPECT_NEAR(value("Effect.Scale").doubleValue(), 0.8, 1e-6);
    EXPECT_FALSE(tool->overlayView());
}

TEST_F(EffectsToolTest, AShortShowOriginalLastsThreeTenthsAndTappingAgainDrawsANewSeed) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Creative");
    pickEffect(*tool, "Collage");
    const double seed = value("Effect.Seed").doubleValue(-1);
    settle(0.37);
    pickEffect(*tool, "Collage");
    EXPECT_NE(value("Effect.Seed").doubleValue(-1), seed) << "a second tap re-rolls the random effect";
    EXPECT_EQ(tool->selectedEffect()->name(), "Collage");

    // (settle(t) moves the fake clock by t / 2.)
    tool->showOriginalTouchDownAction();
    settle(0.1);
    tool->showOriginalTouchUpAction();
    EXPECT_TRUE(editor->filterManager()->config().allPararametersAreDefaults()) << "the unedited image shows";
    settle(0.4);
    EXPECT_TRUE(tool->showOriginalActive()) << "0.25 s after the touch went down";
    settle(0.2);
    EXPECT_FALSE(tool->showOriginalActive());
    EXPECT_EQ(value("Effect.Name").plain()->toString(), "Collage");
}

// The screen with an effect picked: the strip at the bottom, the lower control panel on top of it, the
// gradient panel above that and the texture panel under the navigation bar, all inside the screen.
TEST_F(EffectsToolTest, ThePanelsStandAroundThePhoto) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    openPack(*tool, "Graphic");
    pickEffect(*tool, "Paper Print");
    tool->showGradientControls(true);
    settle(0.8);
    window->layoutIfNeeded();
    EXPECT_TRUE(waitFor([&] { return !tool->cachedThumbnail("Paper Print").isNull(); }));
    const ui::Image screen = window->render(1);
    if (!testsupport::snapshotDir().empty()) {
        std::filesystem::create_directories(testsupport::snapshotDir() / "effects");
        screen.writePNG((testsupport::snapshotDir() / "effects" / "effects-tool.png").string());
    }
    auto root = editor->view();
    const base::Rect strip = tool->view()->convertRectToView(tool->view()->bounds(), root.get());
    const base::Rect lower =
        tool->lowerControlPanel()->convertRectToView(tool->lowerControlPanel()->bounds(), root.get());
    const base::Rect gradient =
        tool->gradientControlsView()->convertRectToView(tool->gradientControlsView()->bounds(), root.get());
    const base::Rect texture =
        tool->textureControlsView()->convertRectToView(tool->textureControlsView()->bounds(), root.get());
    for (const auto& panel :
         {tool->lowerControlPanel(), tool->gradientControlsView(), tool->textureControlsView()})
        EXPECT_FALSE(panel->isHidden());
    EXPECT_NEAR(lower.maxY(), strip.minY(), 0.5);
    EXPECT_NEAR(gradient.maxY(), lower.minY(), 0.5);
    EXPECT_GT(texture.minY(), 0);
    EXPECT_LT(texture.maxY(), gradient.minY());
    EXPECT_EQ(lower.width(), root->bounds().width());
    // The strength slider is drawn in the lower panel: its row is not the photo's flat colour.
    const QImage pixels = screen.orientedPixels().convertToFormat(QImage::Format_RGBA8888);
    const QColor photoLeft =
        pixels.pixelColor(int(root->bounds().width() / 4), int((texture.maxY() + gradient.minY()) / 2));
    const QColor panelRow = pixels.pixelColor(int(root->bounds().width() / 4), int(lower.midY()));
    EXPECT_NE(photoLeft, panelRow);
}

// Every shipped effect picked in the tool changes the preview; the previews are written as a contact sheet
// under $PIXQUA_SNAPSHOT_DIR/effects.
TEST_F(EffectsToolTest, EveryShippedEffectThroughTheTool) {
    auto tool = openFromModeStrip();
    ASSERT_TRUE(tool);
    base::Dictionary exif{{"DateTimeOriginal", base::Value("2018:07:14 10:20:30")}};
    editor->filterManager()->setMetadata(base::Dictionary{{"{Exif}", base::Value(exif)}});
    const imaging::Bitmap plain = renderOutput();
    std::vector<ui::Image> sheet;
    std::vector<std::string> unchanged;
    for (const auto& pack : ZOVEffectTemplatesManager::sharedManager().packs()) {
        if (tool->currentEffectPack()) {
            tool->navigateUpToPacks();
            settle(0.4);
        }
        openPack(*tool, pack->name());
        for (const auto& effect : pack->templates()) {
            pickEffect(*tool, effect->name());
            // Gesture effects move off the photo's centre line, where a symmetric distortion hides.
            const auto& mapping = effect->userParameterMapping();
            if (mapping && mapping->count("Location")) {
                const std::string path = mapping->at("Location").toString();
                const std::size_t dot = path.find('.');
                tool->setValue(ParameterValue::vector({0.35, 0.4}), path.substr(dot + 1),
                               path.substr(0, dot));
            }
            const imaging::Bitmap shown = renderOutput();
            // Looks change the whole photo; distortions, flares and stamps a part of it strongly.
            if (meanDifference(shown, plain) < 0.5 && maximumDifference(shown, plain) < 48)
                unchanged.push_back(effect->name());
            sheet.push_back(ui::Image(imaging::qimageFromBitmap(shown).copy()));
        }
    }
    EXPECT_TRUE(unchanged.empty()) << ::testing::PrintToString(unchanged);
    if (!testsupport::snapshotDir().empty()) {
        std::filesystem::create_directories(testsupport::snapshotDir() / "effects");
        contenttest::writeContactSheet("effects/effects-through-the-tool", sheet, 160, 8);
    }
}

}  // namespace
