// A tool's Apply that renders the photo at full size (the effects tool, the gradient mask) renders on a
// worker under the progress HUD: with the worker's stages held, the HUD shows, the main queue keeps
// running, presses on Apply and Save and keys under the HUD do nothing, and once the stages run the
// edit is applied once, with the picture the tool showed.
#include "editor/tools/ToolHostingTestSupport.h"

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"

using toolhostingtest::ToolHostingTest;

namespace {

struct ApplyCase {
    const char* name;
    const char* undoName;
    int stages;            // the renders on the worker, each a step of the recorded adjustments
    const char* undoneTo;  // what Undo names once Apply's step is taken back (none: nothing)
};

class ApplyUnderProgressTest : public ToolHostingTest {
protected:
    void TearDown() override {
        ui::ProgressWork::setGate(nullptr);
        ToolHostingTest::TearDown();
    }
    base::Point centreOf(const std::shared_ptr<ui::View>& view) {
        return view->convertPointToView(view->bounds().center(), nullptr);
    }
};

TEST_F(ApplyUnderProgressTest, AFullSizeApplyRendersOnAWorkerUnderTheHUDAndAppliesOnce) {
    const ApplyCase cases[] = {
        {"effects", "Effect", 1, nullptr},
        {"effects over an exposure change", "Effect", 2, "Adjustments"},
        {"gradient mask", "Gradient Mask", 1, "Adjustments"},
    };
    for (const ApplyCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        // The editor as it opened: Save where the bar shows it.
        window->layoutIfNeeded();
        ASSERT_TRUE(editor->saveButton() && editor->saveButton()->window());
        const base::Point save = centreOf(editor->saveButton());
        if (name == "gradient mask" || name == "effects over an exposure change") {
            editor->enterTuneMode();
            editor->selectModeAsIfTapped(ModePickerModes::Exposure);
            settle(1);
            editor->config()
                ->parameterConfigurationNamed("Tune.Exposure")
                ->setValue(ParameterValue(base::Value(0.5)));
        }
        if (name == "gradient mask") {
            editor->enterGradientMode();
            settle(1);
            editor->config()
                ->parameterConfigurationNamed("Mask.Gradient.Type")
                ->setValue(ParameterValue(base::Value(1)));
        } else {
            if (editor->inTuneMode()) {
                editor->tuneModeApplyAction();
                settle(1);
            }
            editor->selectModeAsIfTapped(ModePickerModes::Effects);
            std::shared_ptr<ZOVEffectsViewController> tool;
            ASSERT_TRUE(waitFor([&] {
                tool =
                    std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
                return tool != nullptr;
            }));
            settle(0.6);
            const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
            for (std::size_t i = 0; i < packs.size(); ++i)
                if (packs[i]->name() == "Graphic") tool->selectItemAtIndex(int(i));
            ASSERT_TRUE(waitFor(
                [&] { return tool->currentEffectPack() && tool->currentEffectPack()->name() == "Graphic"; }));
            const auto& templates = tool->currentEffectPack()->templates();
            for (std::size_t i = 0; i < templates.size(); ++i)
                if (templates[i]->name() == "Negative") tool->selectItemAtIndex(int(i));
            ASSERT_TRUE(tool->selectedEffect());
            settle(0.5);
        }
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel);
        const std::size_t recorded = editor->imageAdjustments().count();
        // What the tool shows is what Apply is to put into the photo.
        const imaging::Bitmap shown = renderOutput();

        testsupport::HeldStep held;
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        auto apply = panel->applyBarButtonItem();
        ASSERT_TRUE(apply && apply->view());
        window->layoutIfNeeded();
        const base::Point applyAt = centreOf(apply->view());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, apply->view()));
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "no render went to the worker";
        // The HUD shows and the main queue runs on.
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view()));
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        // Apply again, Save, Return and Escape under the HUD: nothing.
        window->tap(applyAt);
        window->tap(save);
        window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
        window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        settle(0.5);
        EXPECT_EQ(presenter->saves, 0);
        EXPECT_EQ(editor->currentModeViewController(), panel) << "the tool closed under the HUD";
        EXPECT_TRUE(held.holding());

        int stages = 0;
        while (held.holding()) {
            ++stages;
            held.letGo();
            ASSERT_TRUE(waitFor([&] { return held.holding() || !editor->currentModeViewController(); }));
        }
        EXPECT_EQ(stages, row.stages);
        ui::ProgressWork::setGate(nullptr);
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << "the HUD stays";
        settle(0.5);
        EXPECT_FALSE(editor->currentModeViewController());
        EXPECT_EQ(presenter->saves, 0);
        // Applied once: a step of the recorded adjustments per render, one undo step named for the tool.
        EXPECT_EQ(editor->imageAdjustments().count(), recorded + row.stages);
        EXPECT_EQ(editor->undoManager().undoActionName(), row.undoName);
        EXPECT_TRUE(editor->baseImageChanged());
        EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
        const imaging::Bitmap applied = renderOutput();
        for (const auto& [fx, fy] : {std::pair{0.25, 0.5}, {0.75, 0.5}, {0.5, 0.1}, {0.5, 0.9}}) {
            const int ax = int(fx * applied.width), ay = int(fy * applied.height);
            const int sx = int(fx * shown.width), sy = int(fy * shown.height);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(applied.row(ay)[4 * ax + c], shown.row(sy)[4 * sx + c], 12)
                    << "at " << fx << "," << fy << " channel " << c;
        }
        editor->undoAction();
        settle(0.5);
        if (row.undoneTo)
            EXPECT_EQ(editor->undoManager().undoActionName(), row.undoneTo);
        else
            EXPECT_FALSE(editor->undoManager().canUndo());

        // Back to the photo as it opened for the next case.
        while (editor->undoManager().canUndo()) {
            editor->undoAction();
            settle(0.5);
        }
        if (editor->inTuneMode()) {
            editor->tuneModeCancelAction();
            settle(1);
        }
    }
}

}  // namespace
