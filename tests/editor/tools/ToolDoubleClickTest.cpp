// A double click on every bar button of the editor that replaces itself or its bar when pressed (tune
// mode's Apply and Cancel, each full-screen tool's Apply and Cancel, the editor's Save and Cancel), and
// Return pressed twice in each full-screen tool: only the first press acts, whatever it brought to the
// same place, and the bar shown afterwards is that of the state the editor is in. And Return in Frames,
// then a click made where its Apply is still drawn, handled only once a frame of the editor's bar has
// been presented: the click was the user's on Apply, and presses nothing of the editor's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolHostingTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "support/DoubleClicks.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace {

// Where the double click is made, in the state the case sets up.
enum class Road {
    TuneApply,
    TuneCancel,
    ToolApply,
    ToolCancel,
    ToolReturnTwice,
    ToolReturnThenLateClick,
    Save,
    CancelUnchanged,
    CancelChanged
};

struct Case {
    std::string name;
    Road road;
    ModePickerMode mode = ModePickerModes::None;  // the full-screen tool of ToolApply and ToolCancel
};

std::vector<Case> cases() {
    std::vector<Case> all = {{"TuneApply", Road::TuneApply},     {"TuneCancel", Road::TuneCancel},
                             {"Save", Road::Save},               {"CancelUnchanged", Road::CancelUnchanged},
                             {"CancelChanged", Road::CancelChanged}};
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (!row.tool || row.mode == ModePickerModes::None || !row.factory) continue;
        const std::string name = row.analyticsName ? row.analyticsName : std::to_string(row.mode);
        all.push_back({name + "Apply", Road::ToolApply, row.mode});
        all.push_back({name + "Cancel", Road::ToolCancel, row.mode});
        all.push_back({name + "ReturnTwice", Road::ToolReturnTwice, row.mode});
        if (row.mode == ModePickerModes::Frames)
            all.push_back(
                {name + "ReturnThenAClickWhereApplyIsDrawn", Road::ToolReturnThenLateClick, row.mode});
    }
    return all;
}

class ToolDoubleClickTest : public toolhostingtest::ToolHostingTest, public ::testing::WithParamInterface<Case> {
protected:
    // The clock moved by `seconds`, running what falls due on the main queue.
    void step(double seconds) {
        clock.advance(seconds);
        base::RunLoop::drain();
    }
    void doubleClick(const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(testsupport::doubleClickWhereDrawn(*window, control, [&](double seconds) { step(seconds); }));
    }
    std::shared_ptr<ui::View> barButton(bool right) {
        auto top = editor->navigationBar()->topItem();
        auto item = right ? top->rightBarButtonItem() : top->leftBarButtonItem();
        return item ? item->view() : nullptr;
    }
    // An edit the user made before: the Save button is lit, and Cancel asks first.
    void changeExposure() {
        editor->selectModeAsIfTapped(ModePickerModes::Adjustments);
        settle(1);
        editor->selectModeAsIfTapped(ModePickerModes::Exposure);
        settle(1);
        testsupport::dragSlider(*window, *editor->slider(), 1.0);
        settle(0.5);
    }
    int undoSteps() {
        int steps = 0;
        for (; editor->undoManager().canUndo() && steps < 10; ++steps) editor->undoManager().undo();
        return steps;
    }
};

TEST_P(ToolDoubleClickTest, OnlyTheFirstClickActsAndTheBarShowsTheStateTheEditorIsIn) {
    const Case& c = GetParam();
    int expectedSaves = 0, expectedExits = 0, expectedSteps = 0, toolSteps = -1;
    bool expectAlert = false;
    switch (c.road) {
        case Road::TuneApply:
            changeExposure();
            ASSERT_TRUE(editor->tuneApplyButton()->isEnabled());
            doubleClick(editor->tuneApplyButton());
            expectedSteps = 1;
            break;
        case Road::TuneCancel:
            changeExposure();
            doubleClick(barButton(false));
            break;
        case Road::ToolApply:
        case Road::ToolCancel:
        case Road::ToolReturnTwice:
        case Road::ToolReturnThenLateClick: {
            changeExposure();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->tuneApplyButton()));
            settle(1);
            editor->selectModeAsIfTapped(c.mode);
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
            settle(1);
            // The effects tool applies a chosen effect: the first of its first pack.
            if (auto effects = std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
                effects && c.road != Road::ToolCancel) {
                effects->selectItemAtIndex(0);
                ASSERT_TRUE(waitFor([&] { return effects->currentEffectPack() != nullptr; }));
                effects->selectItemAtIndex(0);
                ASSERT_TRUE(effects->selectedEffect());
                settle(0.5);
            }
            if (c.road == Road::ToolReturnTwice) {
                window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
                testsupport::inSteps(0.05, [&](double seconds) { step(seconds); });
                window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
            } else if (c.road == Road::ToolReturnThenLateClick) {
                const testsupport::ToolkitClock toolkitClock;
                window->setToolkitClock(toolkitClock);
                window->setRendersReachDisplay(true);
                const base::Point apply = testsupport::middleOf(barButton(true));
                window->render();  // the tool and its Apply on the display
                window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
                testsupport::inSteps(0.12, [&](double seconds) { step(seconds); });
                const std::uint64_t madeAt = toolkitClock();  // the click, where Apply is drawn
                ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
                settle(1);
                window->render();  // the editor's bar, presented after the click was made
                step(0.1);
                ASSERT_TRUE(testsupport::tapReaches(*window, editor->saveButton(), apply))
                    << "Save is not there";
                testsupport::clickMadeAt(*window, apply, madeAt);
                settle(1);
                EXPECT_TRUE(editor->haveUnsavedChanges()) << "the click saved the edit";
            } else {
                doubleClick(barButton(c.road == Road::ToolApply));
            }
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
            // The tune step, and the tool's own when Apply changed anything: never a second one.
            toolSteps = c.road == Road::ToolCancel ? 1 : 2;
            expectedSteps = -1;
            break;
        }
        case Road::Save:
            // The photo is a loose file: Save writes it to the library and the editor stays open on it.
            changeExposure();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->tuneApplyButton()));
            settle(1);
            ASSERT_TRUE(editor->haveUnsavedChanges());
            doubleClick(editor->saveButton());
            ASSERT_TRUE(waitFor([&] { return !editor->haveUnsavedChanges(); }));
            expectedSteps = -1;
            break;
        case Road::CancelUnchanged:
            doubleClick(editor->cancelBarButtonItem()->view());
            ASSERT_TRUE(waitFor([&] { return presenter->exits > 0; }));
            expectedExits = 1;
            expectedSteps = -1;
            break;
        case Road::CancelChanged:
            changeExposure();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->tuneApplyButton()));
            settle(1);
            doubleClick(editor->cancelBarButtonItem()->view());
            expectAlert = true;
            expectedSteps = -1;
            break;
    }
    settle(2);  // past the closing animations and the progress shown while a tool applies
    EXPECT_EQ(presenter->saves, expectedSaves);
    EXPECT_EQ(presenter->exits, expectedExits);
    EXPECT_EQ(alertShown(), expectAlert);
    if (expectedExits == 0) {
        // The bar is the editor's own, and every control it shows answers where it is drawn.
        EXPECT_FALSE(editor->inTuneMode());
        EXPECT_FALSE(editor->currentModeViewController());
        EXPECT_EQ(editor->navigationBar()->topItem(), editor->editNavItem());
        if (!expectAlert) {
            EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        }
    }
    if (expectedSteps >= 0) {
        EXPECT_EQ(undoSteps(), expectedSteps);
    }
    if (toolSteps > 0) {
        const int steps = undoSteps();
        EXPECT_GE(steps, 1);
        EXPECT_LE(steps, toolSteps);
    }
}

INSTANTIATE_TEST_SUITE_P(EditorBarButtons, ToolDoubleClickTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
