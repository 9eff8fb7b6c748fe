// The tool strip and tune mode driven by taps: every mode can be picked from the strip; the single
// slider follows its mode's parameter and drives the document and the preview; Apply is one undo step
// and Cancel restores everything; every road out of tune mode ends on the editor's own bar; the key
// commands and the Exposure label; the chooser stays in view and pressable while the photo loads.
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include "decorations/core/ZOVTextOverlayDefinition.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ModePickerViewController.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tests/support/DoubleClicks.h"
#include "tests/support/HeldStep.h"
#include "tests/support/QueueControl.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

namespace {

using namespace ModePickerModes;
using editortest::EditorTest;

class EditorModesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor = present(fileAsset(
            editortest::writeJPEG(file("modes.jpg"), 96, 64, QColor(90, 90, 90), QColor(120, 120, 120))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
        picker = editor->modePickerViewController();
    }
    void tapMode(ModePickerMode mode) {
        tapModeCell(*picker, mode);
        settle(0.6);
    }
    double exposure() {
        return editor->config()->parameterConfigurationNamed("Tune.Exposure")->value().doubleValue();
    }
    // Exposure picked from the strip and its thumb dragged a quarter of the slider up.
    std::shared_ptr<ZOVSlider> dragExposureUp() {
        tapMode(Adjustments);
        tapMode(Exposure);
        auto slider = editor->slider();
        const base::Point thumb = slider->thumb()->center();
        window->drag(
            slider->convertPointToView(thumb, nullptr),
            slider->convertPointToView({thumb.x + slider->bounds().size.width / 4, thumb.y}, nullptr));
        return slider;
    }

    std::shared_ptr<ModePickerViewController> picker;
};

TEST_F(EditorModesTest, EveryRootModeIsReachedFromTheStrip) {
    EXPECT_TRUE(editor->modesPanelShown());
    EXPECT_EQ(picker->currentGroup(), ModePickerViewController::kRootGroup);
    EXPECT_EQ(picker->currentMode(), NoSelection);
    for (ModePickerMode mode : modePickerRootModes()) {
        if (mode == Adjustments) continue;
        tapMode(mode);
        // A tool opened on a picture made on a worker is up once the progress HUD has gone.
        EXPECT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << mode;
        // The editor switched to the tool's mode.
        EXPECT_EQ(editor->currentPickerMode(), mode) << mode;
        EXPECT_FALSE(editor->inTuneMode());
        // The text tool is a screen over the editor: cancel it.
        if (auto text = editor->textOverlaysViewController()) {
            text->cancelAction();
            settle(0.6);
            EXPECT_FALSE(editor->textOverlaysViewController());
            continue;
        }
        // The filter-splash tool is a screen over the editor too: cancel it.
        if (auto splash = editor->filterSplashViewController()) {
            splash->cancelAction();
            settle(0.6);
            EXPECT_FALSE(editor->filterSplashViewController());
            continue;
        }
        // A full-screen tool suspends mode changes until it closes: cancel it.
        if (auto panel = editor->currentModeViewController()) {
            editor->shouldDismissModeViewController(*panel, false);
            settle(0.6);
            EXPECT_FALSE(editor->currentModeViewController()) << mode;
        }
    }
    tapMode(Adjustments);
    EXPECT_TRUE(editor->inTuneMode());
    EXPECT_EQ(picker->currentGroup(), ModePickerViewController::kTuneGroup);
}

// A photo with captions opens the text tool with a still rendered on a worker. Until it comes the editor
// is opening that tool: a press on the strip or a key made meanwhile opens nothing (no other tool under the
// text tool), and the text tool comes over the editor as it was.
TEST_F(EditorModesTest, APickMadeWhileTheTextToolWaitsForItsStillOpensNothing) {
    ZOVTextOverlayDefinition caption;
    caption.text = "HI";
    caption.scale = 0.3;
    editor->config()->parameterConfigurationNamed("Text.TextDefinitions")
        ->setValue(base::Value(base::Array{base::Value(caption.toDictionary())}));
    const struct {
        const char* name;
        std::function<void()> press;
    } roads[] = {
        {"the strip's Stickers", [&] { tapModeCell(*picker, Stickers); }},
        {"the key of tune mode",
         [&] { ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a")); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::HeldStep held;
        editor->setStillRenderGate([&](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        tapModeCell(*picker, Text);
        ASSERT_TRUE(waitFor([&] { return held.holding(); }));
        settle(0.6);
        EXPECT_FALSE(editor->textOverlaysViewController());
        road.press();
        settle(0.6);
        held.letGo();
        ASSERT_TRUE(waitFor([&] {
            return editor->textOverlaysViewController() && !ui::ProgressHUD::HUDForView(editor->view());
        }));
        settle(0.6);
        EXPECT_FALSE(editor->currentModeViewController()) << "a tool opened under the text tool";
        EXPECT_FALSE(editor->inTuneMode());
        EXPECT_EQ(editor->currentPickerMode(), Text);
        editor->setStillRenderGate(nullptr);
        editor->textOverlaysViewController()->cancelAction();
        ASSERT_TRUE(waitFor([&] { return !editor->textOverlaysViewController(); }));
        settle(0.6);
    }
}

TEST_F(EditorModesTest, EveryModeNameFitsItsCellWhole) {
    std::vector<ModePickerMode> modes = modePickerRootModes();
    for (ModePickerMode mode : modePickerTuneModes()) modes.push_back(mode);
    for (ModePickerMode mode : modes) {
        auto cell = std::make_shared<ModePickerCollectionViewCell>();
        cell->setFrame({0, 0, ModePickerViewController::kItemWidth, ModePickerViewController::kItemHeight});
        cell->setInfo(picker->infoForMode(mode));
        cell->layoutIfNeeded();
        const auto& label = *cell->label();
        ASSERT_FALSE(label.text().empty()) << mode;
        const double width = label.bounds().width();
        EXPECT_LE(label.fontForDrawing(width).sizeOfString(label.text()).width, width) << label.text();
    }
}

struct TuneModeCase {
    ModePickerMode mode;
    const char* path;  // the single slider's parameter, or none for a panel mode
    float minimum, maximum, defaultValue;
};

TEST_F(EditorModesTest, EveryTuneModeIsReachedAndTheSliderTakesItsParameter) {
    tapMode(Adjustments);
    ASSERT_TRUE(editor->inTuneMode());
    EXPECT_EQ(picker->currentMode(), Shadows);
    EXPECT_EQ(editor->currentPickerMode(), None);
    const TuneModeCase cases[] = {
        {Shadows, "Tune.Lighting.Shadows", 0, 1, 0},
        {Highlights, "Tune.Lighting.Highlights", 0, 1, 1},
        {Brilvane, nullptr, 0, 0, 0},
        {Exposure, "Tune.Exposure", -2, 2, 0},
        {Dehaze, "Tune.Lighting.Dehaze", 0, 1, 0},
        {FillLight, "Tune.FillLight", 0, 1, 0},
        {Contrast, "Tune.Balance.Contrast", -1, 1, 0},
        {ToneEQ, nullptr, 0, 0, 0},
        {WhiteBalance, nullptr, 0, 0, 0},
        {Saturation, "Tune.Saturation.Master", -1, 1, 0},
        {Vibrance, "Tune.Vibrance", 0, 1, 0},
        {ColorEQ, nullptr, 0, 0, 0},
        {SplitToning, nullptr, 0, 0, 0},
        {Sharpness, "Detail.Sharpness", 0, 1, 0},
        {Clarity, "Detail.Presence.Clarity", -1, 1, 0},
        {Softness, nullptr, 0, 0, 0},
        {Denoise, nullptr, 0, 0, 0},
        {SkinTune, nullptr, 0, 0, 0},
    };
    for (const auto& test : cases) {
        tapMode(test.mode);
        EXPECT_EQ(editor->currentPickerMode(), test.mode);
        auto slider = editor->slider();
        if (!test.path) {
            EXPECT_TRUE(slider->isHidden()) << test.mode << ": a panel mode slides the slider out";
            continue;
        }
        EXPECT_FALSE(slider->isHidden()) << test.mode;
        EXPECT_EQ(editor->sliderTargetConfigForCurrentMode(),
                  std::static_pointer_cast<ConfigurationProtocol>(
                      editor->config()->parameterConfigurationNamed(test.path)));
        EXPECT_FLOAT_EQ(slider->minimumValue(), test.minimum) << test.path;
        EXPECT_FLOAT_EQ(slider->maximumValue(), test.maximum) << test.path;
        EXPECT_FLOAT_EQ(slider->defaultValue(), test.defaultValue) << test.path;
        EXPECT_TRUE(slider->transform().isIdentity());
    }
    EXPECT_EQ(editor->sliderAnimations(), 0);
    EXPECT_FALSE(editor->bottomBarControlContainer()->clipsToBounds());
    EXPECT_FALSE(editor->bottomBarView()->clipsToBounds());
}

TEST_F(EditorModesTest, DraggingTheExposureSliderBrightensTheDocumentAndThePreview) {
    auto view = editor->glkFilteredImageView();
    view->setEnableAsynchronousRendering(false);
    // The mean of the preview as the filter manager renders it for the view (at the view's fit scale).
    // The photo's lighting analysis runs in the background after loading and after changes; the mean is
    // read once two renders in a row agree.
    auto renderedMean = [&] {
        double previous = -2;
        for (int attempt = 0; attempt < 20; ++attempt) {
            settle(0.5);
            editor->filterManager()->waitForLightingPreprocessingCompletion();
            settle(0.1);
            ui::Image preview =
                editor->filteredPhotoUIImageAtScale(view->fitToViewScale(), imaging::ColorSpace::SRGB);
            EXPECT_FALSE(preview.isNull());
            const double mean = editortest::meanLevel(preview);
            if (std::abs(mean - previous) < 0.005) return mean;
            previous = mean;
        }
        return previous;
    };
    const double before = renderedMean();
    ASSERT_GT(before, 0);
    auto slider = dragExposureUp();
    settle(0.3);
    EXPECT_GT(exposure(), 0.3);
    EXPECT_FLOAT_EQ(static_cast<float>(exposure()), slider->value());
    const double after = renderedMean();
    EXPECT_TRUE(picker->infoForMode(Exposure)->hasAdjustments());
    EXPECT_FALSE(view->inModalParameterChange());
    // Stepping the value down below zero darkens it below the original.
    while (slider->value() > -1.0f) editor->adjustmentSliderLessAction();
    EXPECT_LT(exposure(), -0.9);
    const double darker = renderedMean();
    // The neutral picture is measured last, well after loading, so that all three come from the same
    // settled pipeline.
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.0));
    view->setNeedsDisplay();
    const double neutral = renderedMean();
    EXPECT_GT(after, neutral + 0.05) << "neutral " << neutral << " after " << after;
    EXPECT_LT(darker, neutral - 0.05) << "neutral " << neutral << " darker " << darker << " exposure "
                                      << exposure();
}

// A double click on the Exposure thumb, made quickly by the toolkit's event times while the main thread
// was held between its clicks (the first redraws the photo): the exposure goes back to 0.
TEST_F(EditorModesTest, ADoubleClickOnTheExposureThumbResetsItWhileTheMainThreadIsHeld) {
    auto slider = dragExposureUp();
    settle(0.5);
    ASSERT_GT(exposure(), 0.3);
    ASSERT_TRUE(testsupport::heldDoubleClickWhereDrawn(
        *window, slider,
        [&](double seconds) {
            clock.advance(seconds);
            base::RunLoop::drain();
        },
        slider->thumb()->center()));
    settle(0.5);
    EXPECT_EQ(slider->value(), 0.0f);
    EXPECT_EQ(exposure(), 0.0);
}

TEST_F(EditorModesTest, ApplyingTuneModeIsOneUndoStepAndCancelRestoresEverything) {
    tapMode(Adjustments);
    tapMode(Exposure);
    for (int i = 0; i < 4; ++i) editor->adjustmentSliderMoreAction();
    tapMode(Contrast);
    editor->adjustmentSliderLessAction();
    EXPECT_NEAR(exposure(), 0.2, 1e-6);
    EXPECT_TRUE(editor->tuneApplyBarButtonItem()->isEnabled());
    editor->tuneModeApplyAction();
    settle(0.6);
    EXPECT_FALSE(editor->inTuneMode());
    EXPECT_EQ(picker->currentGroup(), ModePickerViewController::kRootGroup);
    EXPECT_TRUE(editor->slider()->isHidden());
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments");
    // Unsaved changes turn Cancel red; undoing them all turns it white again.
    EXPECT_EQ(editor->cancelBarButtonItem()->tintColor(), (ui::Color{0.75, 0.25, 0.25, 1}));
    editor->undoAction();
    settle(0.6);
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_EQ(editor->cancelBarButtonItem()->tintColor(), ui::Color::white());
    EXPECT_FALSE(editor->undoManager().canUndo());
    editor->redoAction();
    settle(0.6);
    EXPECT_NEAR(exposure(), 0.2, 1e-6);

    // Cancel: everything changed in tune mode goes back in one cross-fade, with no undo step.
    tapMode(Adjustments);
    tapMode(Exposure);
    editor->adjustmentSliderMoreAction();
    editor->tuneModeCancelAction();
    settle(0.6);
    EXPECT_NEAR(exposure(), 0.2, 1e-6);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments");
}

TEST_F(EditorModesTest, TheArrowStepStopsAtTheRangeEndAndResetUndoesOnlyTheMode) {
    tapMode(Adjustments);
    tapMode(Highlights);
    editor->adjustmentSliderMoreAction();
    EXPECT_FLOAT_EQ(editor->slider()->value(), 1.0f);
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    editor->adjustmentSliderLessAction();
    tapMode(Shadows);
    editor->adjustmentSliderMoreAction();
    tapMode(Highlights);
    EXPECT_TRUE(editor->resetButton()->isEnabled());
    editor->resetAction();
    settle(0.6);
    auto value = [&](const char* path) {
        return editor->config()->parameterConfigurationNamed(path)->value().doubleValue();
    };
    EXPECT_DOUBLE_EQ(value("Tune.Lighting.Highlights"), 1.0);
    EXPECT_NEAR(value("Tune.Lighting.Shadows"), 0.05, 1e-6);
    EXPECT_FLOAT_EQ(editor->slider()->value(), 1.0f);
}

// Keys as the desktop sends them: plain lower-case letters reach the tune mode's letter commands,
// Shift picks the second command of a letter, and Ctrl+[ (text ESC under X11) cancels.
TEST_F(EditorModesTest, DesktopKeyPressesReachTheTuneModesCommands) {
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const char* text) {
        const bool handled = ui::handleKeyEvent(
            *window, QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text)));
        settle(0.6);
        return handled;
    };
    ASSERT_TRUE(press(Qt::Key_A, Qt::NoModifier, "a"));
    ASSERT_TRUE(editor->inTuneMode());
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        ModePickerMode mode;
    } cases[] = {{Qt::Key_X, Qt::NoModifier, "x", Exposure},
                 {Qt::Key_S, Qt::NoModifier, "s", Shadows},
                 {Qt::Key_S, Qt::ShiftModifier, "S", Saturation},
                 {Qt::Key_C, Qt::ShiftModifier, "C", Clarity},
                 {Qt::Key_H, Qt::NoModifier, "h", Highlights}};
    for (const auto& c : cases) {
        ASSERT_TRUE(press(c.key, c.modifiers, c.text)) << c.text;
        EXPECT_EQ(picker->currentMode(), c.mode) << c.text;
    }
    ASSERT_TRUE(press(Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"));
    EXPECT_FALSE(editor->inTuneMode());
}

TEST_F(EditorModesTest, KeyCommandsFollowTheModeAndExposureShowsElectronVolts) {
    auto titleOf = [&](const std::string& input, unsigned modifiers) {
        for (const auto& command : editor->keyCommands())
            if (command.matches(input, modifiers)) return command.discoverabilityTitle;
        return std::string("(none)");
    };
    EXPECT_EQ(titleOf("a", 0), "Adjustments");
    EXPECT_EQ(titleOf("g", 0), "Geometry");
    EXPECT_EQ(titleOf("z", ui::KeyModifier::Command), "(none)");
    ASSERT_TRUE(window->handleKey("a", 0));
    settle(0.6);
    ASSERT_TRUE(editor->inTuneMode());
    EXPECT_EQ(titleOf("D", 0), "Dehaze");
    EXPECT_EQ(titleOf("S", ui::KeyModifier::Shift), "Saturation");
    EXPECT_EQ(titleOf(ui::KeyInput::LeftArrow, 0), "Shadows -");
    ASSERT_TRUE(window->handleKey("X", 0));
    settle(0.6);
    EXPECT_EQ(picker->currentMode(), Exposure);
    EXPECT_EQ(titleOf("0", 0), "Exposure Reset");
    ASSERT_TRUE(window->handleKey(ui::KeyInput::RightArrow, 0));
    EXPECT_NEAR(exposure(), 0.05, 1e-6);

    const std::pair<float, const char*> labels[] = {
        {0.0f, "+0.00 eV"}, {1.5f, "+1.50 eV"}, {-0.5f, "-0.50 eV"}};
    for (const auto& [value, text] : labels) {
        editor->slider()->setValue(value, false);
        EXPECT_EQ(editor->slider()->popoverText(), text);
    }
    tapMode(Contrast);
    editor->slider()->setValue(0.25f, false);
    EXPECT_EQ(editor->slider()->popoverText(), "25");
}

TEST_F(EditorModesTest, PickingTheCurrentModeAgainChangesNothing) {
    tapMode(Adjustments);
    tapMode(Exposure);
    const base::Rect frame = editor->slider()->frame();
    tapMode(Exposure);
    EXPECT_EQ(editor->currentPickerMode(), Exposure);
    EXPECT_EQ(editor->slider()->frame(), frame);
    EXPECT_EQ(editor->sliderAnimations(), 0);
}

// The mode the user picked stays wholly in the strip through a change of the window's size, whichever
// end of the strip it lies at, and a press where it is drawn reaches it.
TEST_F(EditorModesTest, ThePickedModeStaysWhollyInTheStripAndAnswersAfterAResize) {
    struct Resize {
        base::Size from, to;
    };
    const Resize resizes[] = {{testsupport::kLargeWindow, testsupport::kPortraitWindow},
                              {testsupport::kPortraitWindow, testsupport::kLandscapeWindow},
                              {testsupport::kLandscapeWindow, testsupport::kNarrowWindow}};
    tapMode(Adjustments);
    ASSERT_EQ(picker->currentGroup(), ModePickerViewController::kTuneGroup);
    const std::vector<ModePickerMode>& tune = modePickerTuneModes();
    for (const Resize& resize : resizes) {
        for (ModePickerMode mode : {tune.front(), tune[tune.size() / 2], tune.back()}) {
            SCOPED_TRACE(testsupport::sizeName(resize.from) + " to " + testsupport::sizeName(resize.to) +
                         ", mode " + std::to_string(mode));
            ui::resizeFromDesktop(*window, resize.from);
            settle(0.6);
            tapMode(mode);
            ASSERT_EQ(picker->currentMode(), mode);
            ui::resizeFromDesktop(*window, resize.to);
            settle(0.6);
            auto strip = picker->collectionView();
            auto cell = picker->cellForMode(mode);
            ASSERT_TRUE(cell) << "the picked mode has no cell in view";
            const base::Rect shown = strip->convertRectToView(strip->bounds(), nullptr);
            const base::Rect drawn = cell->convertRectToView(cell->bounds(), nullptr);
            EXPECT_TRUE(shown.insetBy(-0.5, -0.5).contains(drawn))
                << "cell at " << drawn.minX() << ".." << drawn.maxX() << ", strip shows " << shown.minX()
                << ".." << shown.maxX();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell));
            settle(0.6);
            EXPECT_EQ(picker->currentMode(), mode);
            EXPECT_EQ(editor->currentPickerMode(), mode);
        }
    }
}

// The modes bar, wholly shown in a wide window, shows its first modes when the window narrows (away and
// back), not its end: the first mode stands wholly in the bar and a press where it is drawn reaches it.
TEST_F(EditorModesTest, TheModesBarWhollyShownKeepsItsFirstModeWhenTheWindowNarrows) {
    using testsupport::kLandscapeWindow, testsupport::kLargeWindow, testsupport::kNarrowWindow,
        testsupport::kPortraitWindow;
    // Each road ends at a size narrower than the bar.
    const std::vector<std::vector<base::Size>> roads = {{kLargeWindow, kPortraitWindow},
                                                        {kLandscapeWindow, kNarrowWindow},
                                                        {kPortraitWindow, kLargeWindow, kPortraitWindow}};
    for (const auto& road : roads) {
        std::string tour;
        for (base::Size size : road) tour += " " + testsupport::sizeName(size);
        SCOPED_TRACE("through" + tour);
        auto strip = picker->collectionView();
        for (base::Size size : road) {
            ui::resizeFromDesktop(*window, size);
            settle(0.6);
            if (size.width >= kLandscapeWindow.width) {
                ASSERT_LE(strip->contentSize().width, strip->bounds().width()) << "the whole bar is shown";
            }
        }
        ASSERT_GT(strip->contentSize().width, strip->bounds().width()) << "the bar no longer fits";
        auto cell = picker->cellForMode(Adjustments);
        ASSERT_TRUE(cell) << "the first mode has no cell in view";
        const base::Rect shown = strip->convertRectToView(strip->bounds(), nullptr);
        const base::Rect drawn = cell->convertRectToView(cell->bounds(), nullptr);
        EXPECT_TRUE(shown.insetBy(-0.5, -0.5).contains(drawn))
            << "cell at " << drawn.minX() << ".." << drawn.maxX() << ", bar shows " << shown.minX() << ".."
            << shown.maxX();
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell));
        settle(0.6);
        EXPECT_TRUE(editor->inTuneMode());
        editor->exitTuneModeAndApplySettings(false);
        settle(0.6);
        ASSERT_EQ(picker->currentGroup(), ModePickerViewController::kRootGroup);
    }
}

class TuneRoadsTest : public EditorModesTest {
protected:
    void tap(const std::shared_ptr<ui::View>& view) {
        ASSERT_TRUE(view && view->window()) << "the control is not on screen";
        window->layoutIfNeeded();
        tapCenterOf(*view);
    }
    void tapItem(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item);
        window->layoutIfNeeded();
        tap(item->view());
    }
    // Adjustments from the strip, then Exposure raised by two arrow steps.
    void enterTuneModeAndRaiseExposure() {
        tapMode(Adjustments);
        ASSERT_TRUE(editor->inTuneMode());
        expectOneTuneBar();
        tapMode(Exposure);
        ASSERT_TRUE(window->handleKey(ui::KeyInput::RightArrow, 0));
        ASSERT_TRUE(window->handleKey(ui::KeyInput::RightArrow, 0));
        settle(0.3);
        ASSERT_GT(exposure(), 0);
    }
    void expectOneTuneBar() {
        const auto items = editor->navigationBar()->items();
        EXPECT_EQ(std::count(items.begin(), items.end(), editor->tuneModeNavItem()), 1);
        EXPECT_EQ(editor->navigationBar()->topItem(), editor->tuneModeNavItem());
    }
    // The Brush item's chooser, then one of its choices.
    void choose(std::shared_ptr<ui::Button> (ZOVSelectiveFilterViewController::*choice)() const) {
        tap(editor->tuneBrushButton());
        settle(0.5);
        auto chooser = editor->selectiveFilterViewController();
        ASSERT_TRUE(chooser);
        tap(((*chooser).*choice)());
    }
    std::shared_ptr<ZOVGradientViewController> gradientPanel() {
        std::shared_ptr<ZOVGradientViewController> panel;
        EXPECT_TRUE(waitFor([&] {
            panel = std::dynamic_pointer_cast<ZOVGradientViewController>(editor->currentModeViewController());
            return panel && panel->isViewLoaded() && panel->view()->window() &&
                   editor->navigationBar()->topItem() == panel->customNavigationItem();
        }));
        settle(0.5);
        return panel;
    }
};

struct TuneRoad {
    const char* name;
    std::function<void()> leave;
};

// Every road out of tune mode ends on the editor's own bar: Cancel and Save over the root strip, and
// Adjustments entered again shows the tune bar once.
TEST_F(TuneRoadsTest, EveryRoadOutOfTuneModeEndsOnTheEditorsBar) {
    const TuneRoad roads[] = {
        {"Apply", [this] { tap(editor->tuneApplyButton()); }},
        {"Cancel", [this] { tapItem(editor->tuneModeNavItem()->leftBarButtonItems().front()); }},
        {"Whole Photo", [this] { choose(&ZOVSelectiveFilterViewController::flatButton); }},
        {"Brush",
         [this] {
             choose(&ZOVSelectiveFilterViewController::brushButton);
             std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
             ASSERT_TRUE(waitFor([&] {
                 paint = editor->filterSplashPaintViewController();
                 return paint && paint->document() && paint->navigationController() &&
                        !paint->navigationController()->isBeingPresented();
             }));
             settle(0.5);
             tapItem(paint->navigationItem()->rightBarButtonItem());
         }},
        {"Gradient Apply",
         [this] {
             choose(&ZOVSelectiveFilterViewController::gradientButton);
             auto panel = gradientPanel();
             ASSERT_TRUE(panel);
             tapItem(panel->applyBarButtonItem());
         }},
        {"Gradient Cancel, then Cancel",
         [this] {
             choose(&ZOVSelectiveFilterViewController::gradientButton);
             auto panel = gradientPanel();
             ASSERT_TRUE(panel);
             tapItem(panel->cancelBarButtonItem());
             settle(1);
             // Back in tune mode, under the tune bar alone.
             ASSERT_TRUE(editor->inTuneMode());
             EXPECT_FALSE(editor->currentModeViewController());
             expectOneTuneBar();
             tapItem(editor->tuneModeNavItem()->leftBarButtonItems().front());
         }},
    };
    for (const TuneRoad& road : roads) {
        SCOPED_TRACE(road.name);
        enterTuneModeAndRaiseExposure();
        road.leave();
        ASSERT_TRUE(waitFor([&] {
            return !editor->inTuneMode() && !editor->currentModeViewController() && !editor->filterSplashIsOpen();
        }));
        settle(1);
        // The editor's own bar, alone: Cancel and Save, the root strip below it.
        std::vector<std::string> bar;
        for (const auto& item : editor->navigationBar()->items())
            bar.push_back(item == editor->editNavItem() ? "(the editor's)" : item->title());
        EXPECT_EQ(bar, std::vector<std::string>{"(the editor's)"});
        const auto& right = editor->editNavItem()->rightBarButtonItems();
        EXPECT_NE(std::find(right.begin(), right.end(), editor->saveBarButtonItem()), right.end());
        EXPECT_TRUE(editor->saveButton()->window()) << "Save is not on screen";
        EXPECT_EQ(picker->currentGroup(), ModePickerViewController::kRootGroup);
    }
    enterTuneModeAndRaiseExposure();
}

// Right five times, then Left five times: the slider and the document are back where they started,
// and Apply has nothing to apply.
TEST_F(EditorModesTest, ArrowStepsThereAndBackLeaveNothingToApply) {
    const struct {
        ModePickerMode mode;
        const char* path;
    } cases[] = {{Shadows, "Tune.Lighting.Shadows"}, {Exposure, "Tune.Exposure"},
                 {Contrast, "Tune.Balance.Contrast"}, {Highlights, "Tune.Lighting.Highlights"}};
    tapMode(Adjustments);
    ASSERT_TRUE(editor->inTuneMode());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        tapMode(c.mode);
        auto parameter = editor->config()->parameterConfigurationNamed(c.path);
        const double start = parameter->value().doubleValue();
        const float startShown = editor->slider()->value();
        // Highlights starts at its top: Left first, then back.
        const bool down = c.mode == Highlights;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(window->handleKey(down ? ui::KeyInput::LeftArrow : ui::KeyInput::RightArrow, 0));
        settle(0.3);
        EXPECT_NEAR(parameter->value().doubleValue(), start + (down ? -0.25 : 0.25), 1e-6);
        EXPECT_TRUE(editor->tuneApplyBarButtonItem()->isEnabled());
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(window->handleKey(down ? ui::KeyInput::RightArrow : ui::KeyInput::LeftArrow, 0));
        settle(0.3);
        EXPECT_EQ(editor->slider()->value(), startShown);
        EXPECT_EQ(parameter->value().doubleValue(), start);
        EXPECT_FALSE(editor->tuneApplyBarButtonItem()->isEnabled()) << "Apply is enabled with nothing changed";
    }
    // A tap on the disabled Apply leaves tune mode on.
    tapCenterOf(*editor->tuneApplyButton());
    settle(0.6);
    EXPECT_TRUE(editor->inTuneMode());
}

// A photo whose working image is still loading: the "Loading..." indicator is up when the chooser comes,
// and covers none of its choices; Gradient, pressed where it is drawn, opens the gradient tool.
class ChooserWhileLoadingTest : public EditorTest {};

TEST_F(ChooserWhileLoadingTest, TheLoadingIndicatorCoversNoChoiceAndTheChoicesStayPressable) {
    auto editor = present(fileAsset(
        editortest::writeJPEG(file("loading.jpg"), 96, 64, QColor(90, 90, 90), QColor(120, 120, 120))));
    // The preview is shown; the working image's decode waits behind the held workers.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); },
                                        testsupport::kWaitSeconds));
    testsupport::HeldWorkers held;
    ASSERT_TRUE(waitFor([&] { return editor->loadingProgressHUD() != nullptr; }, 3));
    ASSERT_NE(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
    auto picker = editor->modePickerViewController();
    picker->collectionView()->layoutIfNeeded();
    auto cell = picker->cellForMode(Adjustments);
    ASSERT_TRUE(cell);
    tapCenterOf(*cell);
    settle(0.6);
    ASSERT_TRUE(editor->inTuneMode());
    ASSERT_TRUE(window->handleKey("X", 0));
    settle(0.6);
    ASSERT_TRUE(window->handleKey(ui::KeyInput::RightArrow, 0));
    settle(0.3);
    tapCenterOf(*editor->tuneBrushButton());
    settle(0.6);
    auto chooser = editor->selectiveFilterViewController();
    ASSERT_TRUE(chooser);
    auto hud = editor->loadingProgressHUD();
    ASSERT_TRUE(hud && hud->window()) << "the loading indicator is not up";
    window->layoutIfNeeded();
    const base::Rect bezel = hud->convertRectToView(hud->bezelRect(), nullptr);
    for (const auto& choice : {chooser->brushButton(), chooser->gradientButton(), chooser->flatButton()}) {
        const base::Rect drawn = choice->convertRectToView(choice->bounds(), nullptr);
        EXPECT_FALSE(drawn.intersects(bezel)) << choice->titleForState(ui::ControlState::Normal)
                                              << " is under the loading indicator";
    }
    editortest::writeSnapshot(window->render(), "chooser-while-loading");
    auto gradient = chooser->gradientButton();
    tapCenterOf(*gradient);
    EXPECT_FALSE(editor->selectiveFilterViewController()) << "the Gradient press did not reach the chooser";
    held.release();
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<ZOVGradientViewController>(editor->currentModeViewController()) != nullptr;
    }));
    // Once the photo has loaded, the indicator is gone.
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    EXPECT_FALSE(editor->loadingProgressHUD());
}

}  // namespace
