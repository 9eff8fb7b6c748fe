// The editor's side panel double clicked as a desktop user does: the operation rows (Repeat Last Image
// Adjustments, Reset All, Revert to Original: each hides the panel as it acts), a preset row (applies and
// hides the panel), a preset row while editing (asks for a name), the list's Edit and Done (each gives way to
// the other at its place) and Add (asks for a name), and the editor's Menu button that brings the panel in.
// Only the first click acts: one undo step, one question, one change of the editing mode; and afterwards the
// panel shows or hides as the editor holds it, and every control shown answers where it is drawn.
#include "HistoryTestSupport.h"
#include "editor/ui/ZOVEditOperationsViewController.h"
#include "editor/ui/ZOVEditPanelViewController.h"
#include "editor/ui/ZOVEditPresetsViewController.h"
#include "support/DoubleClicks.h"

namespace sidepaneldoubleclick {

using historytest::listOf;
using historytest::step;
using historytest::valueOf;

enum class Target {
    RepeatLast,     // "Repeat Last Image Adjustments"
    ResetAll,       // "Reset All"
    Revert,         // "Revert to Original"
    Preset,         // a preset's row
    PresetEditing,  // a preset's row in editing mode
    Edit,           // the list's Edit, which gives way to Done
    Done,           // the list's Done, which gives way to Edit
    Add,            // the list's Add
    Menu,           // the editor's Menu button
};

struct Case {
    const char* name;
    Target target;
};

class SidePanelDoubleClickTest : public historytest::HistoryTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        editor.reset();  // the editor goes with its container
        historytest::HistoryTest::TearDown();
    }
    std::shared_ptr<ZOVEditPanelViewController> panel() { return editor->editPanelViewController(); }
    std::shared_ptr<ZOVEditPresetsViewController> presets() { return panel()->presetsViewController(); }
    // The Menu button pressed where drawn, then the panel's slide-in.
    void openMenu() {
        window->layoutIfNeeded();
        tapCenterOf(*editor->menuButton());
        settle(0.5);
        window->layoutIfNeeded();
        ASSERT_TRUE(container->isMenuVisible());
    }
    std::shared_ptr<ui::View> operationRow(const std::string& title) {
        auto table = panel()->operationsViewController()->tableView();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, row});
            if (cell && cell->textLabel()->text() == title) return cell;
        }
        return nullptr;
    }
    void doubleClick(const std::shared_ptr<ui::View>& view, std::optional<base::Point> at = std::nullopt) {
        ASSERT_TRUE(testsupport::doubleClickWhereDrawn(
            *window, view,
            [&](double seconds) {
                clock.advance(seconds);
                base::RunLoop::drain();
            },
            at));
    }
    int undoSteps() {
        int steps = 0;
        for (; editor->undoManager().canUndo() && steps < 10; ++steps) editor->undoManager().undo();
        return steps;
    }
    std::shared_ptr<ui::AlertController> alert() { return historytest::presentedAlert(container); }
    std::shared_ptr<ZOVEditViewController> editor;
};

TEST_P(SidePanelDoubleClickTest, OnlyTheFirstClickActsAndThePanelShowsWhatTheEditorHolds) {
    const Case& c = GetParam();
    std::shared_ptr<ZOVAsset> item;
    std::size_t itemsBefore = 0;
    if (c.target == Target::RepeatLast)
        base::UserDefaults::standard().setValue("LastImageAdjustments",
                                                listOf({step({{"Tune.Exposure", 0.2}})}).propertyList());
    if (c.target == Target::Preset || c.target == Target::PresetEditing || c.target == Target::Edit ||
        c.target == Target::Done)
        AdjustmentsPresets::save({{"Bright", listOf({step({{"Tune.Exposure", 0.5}})})}});
    if (c.target == Target::Revert) {
        item = libraryPhoto("edited.jpg");
        ASSERT_TRUE(item);
        editor = present(item);
        ASSERT_TRUE(waitForWorkingImage(editor));
        commitEdit(item, "edited-render.jpg", step({{"Tune.Exposure", 0.5}}).dictionary());
        itemsBefore = historytest::itemsInLibrary();
    } else {
        editor = openFile(std::string(c.name) + ".jpg");
    }
    ASSERT_TRUE(editor);
    if (c.target == Target::ResetAll || c.target == Target::Add)
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.3));
    settle(0.5);
    editor->undoManager().removeAllActions();  // what the set-up recorded

    if (c.target != Target::Menu) openMenu();
    if (c.target == Target::Done || c.target == Target::PresetEditing) {
        window->layoutIfNeeded();
        tapCenterOf(*presets()->editBarButtonItem()->view());
        settle(0.5);
        ASSERT_TRUE(presets()->tableView()->isEditing());
    }
    window->layoutIfNeeded();

    std::shared_ptr<ui::View> target;
    switch (c.target) {
        case Target::RepeatLast:
            target = operationRow("Repeat Last Image Adjustments");
            break;
        case Target::ResetAll:
            target = operationRow("Reset All");
            break;
        case Target::Revert:
            target = operationRow("Revert to Original");
            break;
        case Target::Preset:
        case Target::PresetEditing:
            target = presets()->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
            break;
        case Target::Edit:
            target = presets()->editBarButtonItem()->view();
            break;
        case Target::Done:
            target = presets()->doneBarButtonItem()->view();
            break;
        case Target::Add:
            target = presets()->addBarButtonItem()->view();
            break;
        case Target::Menu:
            target = editor->menuButton();
            break;
    }
    ASSERT_TRUE(target) << "nothing to press";
    // A row that sends the panel away is clicked at its right end, which stays under the pointer longest
    // as the panel slides out.
    if (std::dynamic_pointer_cast<ui::TableViewCell>(target) && c.target != Target::PresetEditing)
        doubleClick(target, base::Point{target->bounds().maxX() - 12, target->bounds().midY()});
    else
        doubleClick(target);
    if (c.target == Target::Revert) {
        ASSERT_TRUE(
            waitFor([&] { return editor->loadingState() != ZOVEditViewController::kWorkingImageLoaded; }));
        ASSERT_TRUE(waitForWorkingImage(editor));
    }
    settle(1);

    // What the first click did, once.
    const bool menuStays = c.target == Target::PresetEditing || c.target == Target::Edit ||
                           c.target == Target::Done || c.target == Target::Add || c.target == Target::Menu;
    EXPECT_EQ(container->isMenuVisible(), menuStays);
    switch (c.target) {
        case Target::RepeatLast:
            EXPECT_NEAR(valueOf(*editor, "Tune.Exposure"), 0.2, 1e-6);
            EXPECT_EQ(undoSteps(), 1);
            break;
        case Target::ResetAll:
            EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
            EXPECT_EQ(editor->undoManager().undoActionName(), "Reset all");
            EXPECT_EQ(undoSteps(), 1);
            break;
        case Target::Revert: {
            EXPECT_EQ(historytest::itemsInLibrary(), itemsBefore);
            auto stored = historytest::reread(item);
            ASSERT_TRUE(stored);
            EXPECT_FALSE(stored->canRevertToOriginal());
            EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
            EXPECT_FALSE(editor->haveUnsavedChanges());
            EXPECT_EQ(undoSteps(), 0);
            break;
        }
        case Target::Preset:
            EXPECT_EQ(editor->undoManager().undoActionName(), "Apply preset \"Bright\"");
            EXPECT_EQ(undoSteps(), 1);
            break;
        case Target::PresetEditing:
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), "Edit Preset Name");
            EXPECT_TRUE(presets()->tableView()->isEditing());
            EXPECT_EQ(undoSteps(), 0);
            break;
        case Target::Edit:
        case Target::Done: {
            const bool editing = c.target == Target::Edit;
            EXPECT_EQ(presets()->tableView()->isEditing(), editing)
                << "the second click pressed what the first brought";
            EXPECT_EQ(presets()->navigationBar()->topItem()->rightBarButtonItem(),
                      editing ? presets()->doneBarButtonItem() : presets()->editBarButtonItem());
            break;
        }
        case Target::Add:
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), "Add Adjustments Preset");
            EXPECT_TRUE(presets()->presets().empty());
            break;
        case Target::Menu:
            EXPECT_EQ(undoSteps(), 0);
            break;
    }
    if (auto shown = alert()) {
        // One question: answering it leaves nothing else asking.
        shown->performAction(historytest::actionTitled(*shown, "Cancel"));
        settle(0.5);
        EXPECT_FALSE(alert()) << "a second question came";
    }
    // The editor as the user goes on with it: the panel put away (Escape), every control answering.
    if (container->isMenuVisible()) {
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(0.5);
        ASSERT_FALSE(container->isMenuVisible());
    }
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
}

INSTANTIATE_TEST_SUITE_P(SidePanel, SidePanelDoubleClickTest,
                         ::testing::Values(Case{"RepeatLast", Target::RepeatLast},
                                           Case{"ResetAll", Target::ResetAll}, Case{"Revert", Target::Revert},
                                           Case{"Preset", Target::Preset},
                                           Case{"PresetWhileEditing", Target::PresetEditing},
                                           Case{"Edit", Target::Edit}, Case{"Done", Target::Done},
                                           Case{"Add", Target::Add}, Case{"Menu", Target::Menu}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace sidepaneldoubleclick
