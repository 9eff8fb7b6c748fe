// White Balance opened at each moment of a photo's opening shows what the photo is once it is loaded: a
// RAW's panel has the kelvin presets and the as-shot values of the photo, and a preset pressed where it is
// drawn sets the kelvin temperature; a JPEG's panel keeps the relative sliders. Cancel then leaves the
// photo as it was opened. The working image is held on its way to the editor so that the panel opens
// while "Loading..." shows.
#include <gtest/gtest.h>

#include <string>

#include "EditorTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "platform/imageio/RawFilter.h"
#include "platform/ui/NavigationBar.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"

namespace {

using editortest::EditorTest;

class WhiteBalanceWhileLoadingTest : public EditorTest {
protected:
    std::shared_ptr<ZOVWhiteBalanceViewController> openWhiteBalance() {
        auto picker = editor->modePickerViewController();
        tapModeCell(*picker, ModePickerModes::Adjustments);
        settle(0.6);
        EXPECT_TRUE(editor->inTuneMode());
        tapModeCell(*picker, ModePickerModes::WhiteBalance);
        settle(0.6);
        return std::dynamic_pointer_cast<ZOVWhiteBalanceViewController>(editor->currentModeViewController());
    }
    double documentValue(const char* name) {
        auto group = editor->filterManager()->config().whiteBalanceParameterConfiguration();
        auto parameter = group ? group->subparameterWithName(name) : nullptr;
        return parameter ? parameter->value().doubleValue() : -1;
    }

    testsupport::HeldStep heldLoad;
};

TEST_F(WhiteBalanceWhileLoadingTest, APanelOpenedAtAnyMomentShowsWhatThePhotoIsOnceLoaded) {
    struct Case {
        const char* name;
        bool raw;
        bool openWhileLoading;
    };
    const Case cases[] = {{"RAW, opened while it loads", true, true},
                          {"RAW, opened once loaded", true, false},
                          {"JPEG, opened while it loads", false, true},
                          {"JPEG, opened once loaded", false, false}};
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "photo-" + std::to_string(count++);
        const std::string path = c.raw ? editortest::writeDNG(file(name + ".dng"), 96, 64)
                                       : editortest::writeJPEG(file(name + ".jpg"), 96, 64);
        editor = present(fileAsset(path), [&](ZOVEditViewController& opening) {
            opening.setWorkingImageGate([&](std::function<void()> go) { heldLoad.hold(std::move(go)); });
        });
        ASSERT_TRUE(waitFor([&] { return heldLoad.holding(); })) << "the load did not reach the gate";
        ASSERT_TRUE(waitFor([&] { return editor->loadingState() == ZOVEditViewController::kPreviewShown; }));
        settle(0.6);
        std::shared_ptr<ZOVWhiteBalanceViewController> panel;
        if (c.openWhileLoading) {
            panel = openWhiteBalance();
            ASSERT_TRUE(panel);
            ASSERT_NE(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
        }
        heldLoad.letGo();
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
        if (!c.openWhileLoading) panel = openWhiteBalance();
        ASSERT_TRUE(panel);
        ASSERT_EQ(editor->currentModeViewController(), panel);
        ASSERT_EQ(editor->isRawMode(), c.raw);

        EXPECT_EQ(panel->absoluteMode(), c.raw);
        EXPECT_EQ(panel->presetsView()->isHidden(), !c.raw);
        // The photo's own settings as it loaded are no change of the user's.
        EXPECT_FALSE(editor->tuneApplyBarButtonItem()->isEnabled());
        if (c.raw) {
            // The sliders stand at the photo's as-shot values, which are the As Shot preset and the
            // sliders' defaults; the temperature reads in kelvin.
            const double asShotTemperature = editor->inputRawFilter()->asShotTemperature();
            const double asShotTint = editor->inputRawFilter()->asShotTint();
            EXPECT_NEAR(documentValue("AbsoluteTemperature"), asShotTemperature, 1e-6);
            EXPECT_NEAR(panel->whiteBalancePresets()[0][0], asShotTemperature, 1e-6);
            EXPECT_NEAR(panel->whiteBalancePresets()[0][1], asShotTint, 1e-6);
            EXPECT_NEAR(panel->temperatureSlider()->defaultValue(),
                        ZOVWhiteBalanceViewController::absoluteTemperatureToSliderValue(asShotTemperature),
                        1e-5);
            EXPECT_NEAR(panel->temperatureSlider()->value(),
                        ZOVWhiteBalanceViewController::absoluteTemperatureToSliderValue(asShotTemperature),
                        1e-5);
            EXPECT_NEAR(panel->tintSlider()->value(),
                        ZOVWhiteBalanceViewController::absoluteTintToSliderValue(asShotTint), 1e-5);
            // Daylight pressed where it is drawn: 5200 K.
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, panel->presetButtons()[1]));
            settle(0.6);
            EXPECT_NEAR(documentValue("AbsoluteTemperature"), 5200, 1e-6);
            EXPECT_TRUE(panel->presetButtons()[1]->isSelected());
            EXPECT_NEAR(panel->temperatureSlider()->value(),
                        ZOVWhiteBalanceViewController::absoluteTemperatureToSliderValue(5200), 1e-5);
        } else {
            EXPECT_FLOAT_EQ(panel->temperatureSlider()->defaultValue(), 0);
            EXPECT_FLOAT_EQ(panel->temperatureSlider()->value(), 0);
        }
        // Cancel takes back what was done in the panel, and only that: the photo is as it was opened.
        auto cancel = editor->tuneModeNavItem()->leftBarButtonItem();
        ASSERT_TRUE(cancel);
        window->layoutIfNeeded();
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cancel->view()));
        settle(1);
        EXPECT_FALSE(editor->inTuneMode());
        EXPECT_FALSE(editor->haveUnsavedChanges());
        if (c.raw) {
            EXPECT_NEAR(documentValue("AbsoluteTemperature"), editor->inputRawFilter()->asShotTemperature(),
                        1e-6);
        }
        editor.reset();
        window.reset();
        container.reset();
        settle(1);
    }
}

}  // namespace
