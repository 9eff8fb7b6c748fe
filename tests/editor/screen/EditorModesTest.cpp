// The tool strip and tune mode driven by taps: every mode can be picked from the strip; the single
// slider follows its mode's parameter and drives the document and the preview; Apply is one undo step
// and Cancel restores everything; the key commands and the Exposure label.
#include <QKeyEvent>

#include <cmath>

#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ModePickerViewController.h"
#include "platform/ui/DesktopInput.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tools/ui/ZOVSlider.h"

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

    std::shared_ptr<ZOVEditViewController> editor;
    std::shared_ptr<ModePickerViewController> picker;
};

TEST_F(EditorModesTest, EveryRootModeIsReachedFromTheStrip) {
    EXPECT_TRUE(editor->modesPanelShown());
    EXPECT_EQ(picker->currentGroup(), ModePickerViewController::kRootGroup);
    EXPECT_EQ(picker->currentMode(), NoSelection);
    for (ModePickerMode mode : modePickerRootModes()) {
        if (mode == Adjustments) continue;
        tapMode(mode);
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
    tapMode(Adjustments);
    tapMode(Exposure);
    auto slider = editor->slider();
    const base::Point thumb = slider->thumb()->center();
    window->drag(slider->convertPointToView(thumb, nullptr),
                 slider->convertPointToView({thumb.x + slider->bounds().size.width / 4, thumb.y}, nullptr));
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

}  // namespace
