// The side panel opened with the Menu button: its operation rows follow the photo's state and each does
// its job (Reset all as one undo step, Revert to Original leaving the library with the original); the
// presets list adds, asks before replacing, renames, moves and deletes, writing the store through, and a
// tapped preset applies on top of the photo's settings as one undo step.
#include "HistoryTestSupport.h"
#include "editor/ui/ZOVEditPanelViewController.h"
#include "editor/ui/ZOVEditUndoHistory.h"

namespace {

using historytest::listOf;
using historytest::step;
using historytest::valueOf;

// Runs an opened editor and its slide-in menu inside a test window and checks what each action
// leaves in the panel's tables, the editor's settings and undo manager, the stored presets and the
// photo library. A typical test opens a photo, sets a parameter, opens the menu, taps or calls a
// controller, waits with settle and then asserts. Taps go to the centre of a view, so the menu has
// to be open and laid out before a row is pressed. The helpers look rows and alert actions up by
// title, which keeps the tests independent of their position. Presets and the last adjustments are
// kept outside the editor, so the tests that depend on them set them up before opening a photo.
class EditorSidePanelTest : public historytest::HistoryTest {
protected:
    std::shared_ptr<ZOVEditPanelViewController> panel(ZOVEditViewController& editor) {
        return editor.editPanelViewController();
    }
    // The Menu button, then the menu's slide-in.
    void openMenu(ZOVEditViewController& editor) {
        editor.menuButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(0.5);
        // Layout is brought up to date here so that callers can read cells and tap their centres
        // at the final positions.
        window->layoutIfNeeded();
    }
    // Titles are read from the cells themselves, so the result is what the table shows. A row
    // without a cell still adds an entry, which makes a comparison fail with a readable text and
    // keeps the row count right.
    std::vector<std::string> rowTitles(ZOVEditViewController& editor) {
        auto table = panel(editor)->operationsViewController()->tableView();
        std::vector<std::string> titles;
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, row});
            titles.push_back(cell ? cell->textLabel()->text() : std::string("(no cell)"));
        }
        return titles;
    }
    // The row is found by its shown title because its index changes with the photo's state. The
    // menu must already be open. A missing title is recorded as a failure without stopping the
    // test, so later expectations may fail as well.
    void tapOperation(ZOVEditViewController& editor, const std::string& title) {
        auto table = panel(editor)->operationsViewController()->tableView();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, row});
            if (cell && cell->textLabel()->text() == title) {
                tapCenterOf(*cell);
                // Stop at once: the tapped operation can close the menu and change the rows being
                // walked.
                return;
            }
        }
        ADD_FAILURE() << "no row " << title;
    }
    // The stored presets as (title, exposure of the last step).
    static std::vector<std::pair<std::string, double>> storedPresets() {
        std::vector<std::pair<std::string, double>> presets;
        for (const auto& preset : AdjustmentsPresets::load()) {
            const auto& steps = preset.imageAdjustments.adjustmentsArray();
            FilterConfigurationSet document;
            // Only the last step is applied, onto a fresh set. A preset without steps leaves that
            // set untouched, and its exposure then reads as the default.
            if (!steps.empty()) document.applySettings(steps.back());
            presets.emplace_back(preset.localizedTitle,
                                 document.parameterConfigurationNamed("Tune.Exposure")->value().doubleValue());
        }
        return presets;
    }
    std::shared_ptr<ui::AlertController> alert() { return historytest::presentedAlert(container); }
    void answer(const std::string& action, const std::string& text = {}) {
        auto shown = alert();
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(shown);
        // Empty text means the field is left alone, so alerts without any text field can be
        // answered too.
        if (!text.empty()) shown->textFields().front()->setText(text);
        shown->performAction(historytest::actionTitled(*shown, action));
        // Gives the alert time to go before the caller looks for the next one.
        settle(0.5);
    }
};

TEST_F(EditorSidePanelTest, OperationRowsFollowThePhotoState) {
    using Rows = std::vector<std::string>;
    struct Case {
        const char* name;
        bool lastStored;
        // May be null, for a photo that is opened and left as it is.
        std::function<void(ZOVEditViewController&)> prepare;
        Rows rows;
    };
    // The first call selects the shadows adjustment and the second raises it. The untouched case
    // makes only the first call and expects no reset row, so selecting alone must not count as a
    // change.
    auto shadowsUp = [](ZOVEditViewController& editor) {
        editor.adjustmentsAction();
        editor.adjustmentSliderMoreAction();
    };
    const Case cases[] = {
        {"fresh", false, nullptr, {}},
        {"last adjustments stored", true, nullptr, {"Repeat Last Image Adjustments"}},
        {"adjusted",
         false,
         [](ZOVEditViewController& editor) {
             editor.config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.3));
         },
         {"Reset All"}},
        {"shadows selected, untouched", false, [](ZOVEditViewController& editor) { editor.adjustmentsAction(); }, {}},
        {"shadows adjusted", true, shadowsUp, {"Repeat Last Image Adjustments", "Reset Shadows", "Reset All"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored defaults outlive a case. Without this, the last adjustments stored for the second
        // case would add a Repeat row to the third.
        historytest::clearStoredEditorDefaults();
        if (c.lastStored)
            base::UserDefaults::standard().setValue("LastImageAdjustments",
                                                    listOf({step({{"Tune.Exposure", 0.2}})}).propertyList());
        auto editor = openFile(std::string(c.name) + ".jpg");
        if (c.prepare) c.prepare(*editor);
        settle(0.6);
        openMenu(*editor);
        EXPECT_TRUE(container->isMenuVisible());
        EXPECT_EQ(rowTitles(*editor), c.rows);
        // The panel gives the operations 44 points a row: three rows make 132, and no rows make 0,
        // which leaves no gap above the presets.
        EXPECT_DOUBLE_EQ(panel(*editor)->operationsViewVerticalConstraint(), 44.0 * c.rows.size());
        // Each title is drawn whole, shrunk to its row's width where it is longer.
        auto table = panel(*editor)->operationsViewController()->tableView();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath{0, row});
            ASSERT_TRUE(cell);
            // The label has no dependable width until its cell is laid out.
            cell->layoutIfNeeded();
            const ui::Label& label = *cell->textLabel();
            const double width = label.bounds().width();
            // A label of zero width would make the fit check below meaningless.
            ASSERT_GT(width, 0) << label.text();
            // The font is the one chosen for drawing at this width, so a long title passes when it
            // has been shrunk enough and fails when it would be cut.
            EXPECT_LE(label.fontForDrawing(width).sizeOfString(label.text()).width, width) << label.text();
        }
    }
}

// Without a render into the base image, Reset All is one undo step, from the Reset sheet and from the panel.
TEST_F(EditorSidePanelTest, ResetAllIsOneUndoStepFromTheSheetAndFromThePanel) {
    struct Case {
        const char* name;
        std::function<void(ZOVEditViewController&)> reset;
        // The two routes name their undo step differently, and the panel's step name also differs
        // in case from its row title, "Reset All".
        const char* stepName;
    };
    const Case cases[] = {
        {"sheet",
         [&](ZOVEditViewController& editor) {
             editor.resetAction();
             // The sheet has to be up before answer looks for it.
             settle(0.5);
             answer("Reset All Adjustments");
         },
         "Reset All Adjustments"},
        {"panel",
         [&](ZOVEditViewController& editor) {
             openMenu(editor);
             tapOperation(editor, "Reset All");
         },
         "Reset all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openFile(std::string(c.name) + ".jpg");
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.3));
        c.reset(*editor);
        settle(0.6);
        // For the panel route this shows that the operation closes the menu itself; the sheet
        // route never opened it.
        EXPECT_FALSE(container->isMenuVisible());
        EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
        EXPECT_EQ(editor->undoManager().undoActionName(), c.stepName);
        editor->undoAction();
        settle(0.5);
        // A single undo brings the 0.3 back, so the reset was not split over several steps.
        EXPECT_NEAR(valueOf(*editor, "Tune.Exposure"), 0.3, 1e-6);
    }
}

TEST_F(EditorSidePanelTest, RevertToOriginalFromThePanelLeavesTheLibraryWithTheOriginal) {
    auto asset = libraryPhoto("kept.jpg");
    ASSERT_TRUE(asset);
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    commitEdit(asset, "kept-edit.jpg", step({{"Tune.Exposure", 0.5}}).dictionary());
    // Counted after the edit is committed, so an equal count at the end means the revert neither
    // added nor removed an item.
    const std::size_t items = historytest::itemsInLibrary();
    // An unsaved change on top: the revert must not write it back.
    editor->config()->parameterConfigurationNamed("Tune.Vibrance")->setValue(base::Value(0.7));

    openMenu(*editor);
    // Each row has its own cause: the unsaved vibrance brings Reset All, and the edit committed to
    // the library brings Revert to Original.
    EXPECT_EQ(rowTitles(*editor), (std::vector<std::string>{"Reset All", "Revert to Original"}));
    tapOperation(*editor, "Revert to Original");
    // The revert loads the photo again. Waiting for the loaded state to end comes first, since the
    // old picture's state would otherwise satisfy the next wait at once.
    ASSERT_TRUE(waitFor([&] { return editor->loadingState() != ZOVEditViewController::kWorkingImageLoaded; }));
    ASSERT_TRUE(waitForWorkingImage(editor));
    // Leaves time for a late write to the library to show before the checks.
    settle(1);

    EXPECT_FALSE(container->isMenuVisible());
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    // The revert is not an undo step: the history is empty after it.
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->haveUnsavedChanges());
    // What the library holds: the one item, unedited, with no adjustments of ours.
    EXPECT_EQ(historytest::itemsInLibrary(), items);
    // The asset is fetched anew, so the checks see what the library holds now and not the state of
    // the object in hand.
    auto stored = historytest::reread(asset);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->canRevertToOriginal());
    EXPECT_FALSE(stored->adjustmentData());
}

// Escape closes the side panel opened with Menu (pressed where drawn), leaving the editor open with its
// edit; a second opening closes the same way.
TEST_F(EditorSidePanelTest, EscapeClosesTheSidePanelAndLeavesTheEditorOpen) {
    auto asset = libraryPhoto("keys.jpg");
    ASSERT_TRUE(asset);
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    // An unsaved edit, so that losing it, or being asked about it, would show in the checks below.
    editor->config()->parameterConfigurationNamed("Tune.Vibrance")->setValue(base::Value(0.7));
    settle(0.3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "second opening" : "first opening");
        window->layoutIfNeeded();
        tapCenterOf(*editor->menuButton());
        settle(0.5);
        ASSERT_TRUE(container->isMenuVisible());
        // True means that the key was taken by a handler in the window.
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settle(0.5);
        EXPECT_FALSE(container->isMenuVisible());
        // Escape must stop at the menu: no request to leave the editor and no question put on top
        // of it.
        EXPECT_EQ(presenter->exitRequests, 0);
        EXPECT_EQ(container->presentedViewController(), nullptr);
        EXPECT_TRUE(editor->haveUnsavedChanges());
    }
}

// One photo and one preset list run through the whole test, so every block starts from the list
// the block before it left.
TEST_F(EditorSidePanelTest, PresetsAreAddedReplacedRenamedMovedAndDeleted) {
    using Stored = std::vector<std::pair<std::string, double>>;
    auto editor = openFile("presets.jpg");
    auto presets = panel(*editor)->presetsViewController();
    // The exposure marks which adjustments a preset took: 0.6 for the first two presets, 0.2 for
    // the replacement.
    auto setExposure = [&](double value) {
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(value));
    };

    // Nothing to store on an untouched photo; an empty list shows the instructions.
    openMenu(*editor);
    EXPECT_FALSE(presets->addBarButtonItem()->isEnabled());
    EXPECT_FALSE(presets->editBarButtonItem()->isEnabled());
    EXPECT_FALSE(presets->instructionsLabel()->isHidden());
    container->hideMenuViewController();
    settle(0.5);

    setExposure(0.6);
    openMenu(*editor);
    ASSERT_TRUE(presets->addBarButtonItem()->isEnabled());
    presets->addBarButtonItem()->trigger();
    settle(0.5);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Add Adjustments Preset");
    EXPECT_EQ(alert()->message(), "Enter a name for the preset");
    EXPECT_EQ(historytest::actionTitles(*alert()), (std::vector<std::string>{"Cancel", "OK"}));
    answer("OK", "Bright");
    // A name not yet in use is stored straight away, without a question.
    presets->addOrModifyPresetWithName("Warm");
    EXPECT_EQ(storedPresets(), (Stored{{"Bright", 0.6}, {"Warm", 0.6}}));
    EXPECT_TRUE(presets->editBarButtonItem()->isEnabled());
    EXPECT_TRUE(presets->instructionsLabel()->isHidden());
    EXPECT_EQ(presets->tableView()->numberOfRowsInSection(0), 2);

    // The same name asks first; Cancel keeps the old adjustments, OK replaces them in place.
    setExposure(0.2);
    presets->addOrModifyPresetWithName("Bright");
    settle(0.5);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Modify Adjustments Preset");
    EXPECT_EQ(alert()->message(),
              "A preset with this name already exists.  Do you want to replace it with the current adjustments?");
    answer("Cancel");
    EXPECT_EQ(storedPresets(), (Stored{{"Bright", 0.6}, {"Warm", 0.6}}));
    presets->addOrModifyPresetWithName("Bright");
    settle(0.5);
    answer("OK");
    // The replaced preset keeps its place in front of "Warm"; only its exposure goes from 0.6 to
    // 0.2.
    EXPECT_EQ(storedPresets(), (Stored{{"Bright", 0.2}, {"Warm", 0.6}}));

    // Editing: a selected row is renamed (to a name in use: both stay), rows move, the last delete
    // leaves editing mode.
    presets->editAction();
    EXPECT_TRUE(presets->tableView()->isEditing());
    EXPECT_EQ(presets->navigationBar()->topItem()->rightBarButtonItem(), presets->doneBarButtonItem());
    presets->didSelectRowAtIndexPath(*presets->tableView(), ui::IndexPath{0, 1});
    settle(0.5);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Edit Preset Name");
    // The field starts with the current name, which the answer then overwrites.
    EXPECT_EQ(alert()->textFields().front()->text(), "Warm");
    answer("Rename", "Bright");
    // Unlike adding, renaming to a used name asks nothing and merges nothing. Titles are therefore
    // not unique, and only the exposures tell the two entries apart.
    EXPECT_EQ(storedPresets(), (Stored{{"Bright", 0.2}, {"Bright", 0.6}}));
    // Moves the second row to the top, so the 0.6 entry now comes before the 0.2 one, in the store
    // as well.
    presets->moveRowAtIndexPath(*presets->tableView(), ui::IndexPath{0, 1}, ui::IndexPath{0, 0});
    EXPECT_EQ(storedPresets(), (Stored{{"Bright", 0.6}, {"Bright", 0.2}}));
    for (int left = 2; left > 0; --left) {
        // The first row is deleted each time, leaving one stored preset after the first pass and
        // none after the second.
        presets->commitEditingStyle(*presets->tableView(), ui::TableViewCellEditingStyle::Delete, ui::IndexPath{0, 0});
        settle(0.5);
        EXPECT_EQ(storedPresets().size(), static_cast<std::size_t>(left - 1));
    }
    EXPECT_FALSE(presets->tableView()->isEditing());
    EXPECT_EQ(presets->navigationBar()->topItem()->rightBarButtonItem(), presets->editBarButtonItem());
    EXPECT_FALSE(presets->editBarButtonItem()->isEnabled());
    // Adding is possible (the photo is adjusted): the instructions come back.
    EXPECT_FALSE(presets->instructionsLabel()->isHidden());
}

TEST_F(EditorSidePanelTest, ATappedPresetAppliesOnTopOfThePhotoAsOneUndoStep) {
    // Saved before the editor opens, so the list has its row when the menu is first shown. The two
    // steps touch different parameters, which lets the checks tell them apart.
    AdjustmentsPresets::save({{"Two steps", listOf({step({{"Tune.Exposure", 0.5}}), step({{"Tune.Vibrance", 0.3}})})}});
    auto editor = openFile("apply.jpg");
    editor->config()->parameterConfigurationNamed("Tune.Balance.Contrast")->setValue(base::Value(0.2));
    openMenu(*editor);
    auto presets = panel(*editor)->presetsViewController();
    EXPECT_TRUE(presets->editBarButtonItem()->isEnabled());
    EXPECT_TRUE(presets->instructionsLabel()->isHidden());
    auto cell = presets->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Two steps");
    tapCenterOf(*cell);
    settle(0.6);

    EXPECT_FALSE(container->isMenuVisible());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Apply preset \"Two steps\"");
    // The first step went onto the photo's own contrast and into the base image; the last stays live.
    ASSERT_TRUE(editor->baseImageChanged());
    // Of the preset's two steps only the first is recorded as rendered. Its settings hold the
    // photo's contrast of 0.2 together with the step's exposure of 0.5.
    ASSERT_EQ(editor->imageAdjustments().count(), 1u);
    FilterConfigurationSet rendered;
    rendered.applySettings(editor->imageAdjustments().filterSettingsAtIndex(0));
    EXPECT_NEAR(rendered.parameterConfigurationNamed("Tune.Balance.Contrast")->value().doubleValue(), 0.2, 1e-6);
    EXPECT_NEAR(rendered.parameterConfigurationNamed("Tune.Exposure")->value().doubleValue(), 0.5, 1e-6);
    EXPECT_NEAR(valueOf(*editor, "Tune.Vibrance"), 0.3, 1e-6);
    // The contrast is now part of the base image, so its live value returns to 0; leaving it at
    // 0.2 would apply it twice.
    EXPECT_NEAR(valueOf(*editor, "Tune.Balance.Contrast"), 0.0, 1e-6);

    // A preset made now takes the rendered step and the live settings.
    openMenu(*editor);
    presets->addOrModifyPresetWithName("Again");
    const auto stored = AdjustmentsPresets::load();
    ASSERT_EQ(stored.size(), 2u);
    // One recorded step plus the live vibrance of 0.3 makes two. The new preset is added at the
    // end, hence index 1.
    EXPECT_EQ(stored[1].imageAdjustments.count(), 2u);

    // Storing a preset adds no undo step, so this one undo takes back the applied preset itself.
    editor->undoAction();
    settle(0.5);
    // The step's base image is read back on a worker.
    ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
    EXPECT_FALSE(editor->baseImageChanged());
    EXPECT_EQ(editor->imageAdjustments().count(), 0u);
    // The undo restores both sides: the recorded step is gone, and the contrast is a live setting
    // again.
    EXPECT_NEAR(valueOf(*editor, "Tune.Balance.Contrast"), 0.2, 1e-6);
    EXPECT_NEAR(valueOf(*editor, "Tune.Vibrance"), 0.0, 1e-6);
}

}  // namespace

namespace {

// The presets list's Add and Edit, pressed through the window: disabled (untouched photo, empty list) a tap
// asks nothing, starts no editing and stores nothing; enabled, Add asks for a name and Edit starts editing.
TEST_F(EditorSidePanelTest, PresetsAddAndEditDoNothingWhileDisabledAndActOnceEnabled) {
    // For each button: how to get it, what it needs beyond an adjusted photo to become enabled,
    // and how to tell that it acted.
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ui::BarButtonItem>(ZOVEditPresetsViewController&)> item;
        std::function<void(ZOVEditPresetsViewController&)> enable;
        std::function<bool(ZOVEditPresetsViewController&)> acted;
    };
    const Row rows[] = {
        {"Add", [](auto& p) { return p.addBarButtonItem(); }, [](auto&) {},
         [this](auto&) { return alert() && alert()->title() == "Add Adjustments Preset"; }},
        {"Edit", [](auto& p) { return p.editBarButtonItem(); },
         [this](auto& p) {
             // Edit needs a preset in the list, while Add is enabled by the adjusted photo alone.
             p.addOrModifyPresetWithName("Bright");
             settle(0.3);
         },
         [](auto& p) { return p.tableView()->isEditing(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both halves of a row count on an empty store: Edit must start disabled, and the disabled
        // tap must leave nothing stored.
        AdjustmentsPresets::save({});
        auto editor = openFile(std::string("presets-") + row.name + ".jpg");
        auto presets = panel(*editor)->presetsViewController();
        auto press = [&] {
            window->layoutIfNeeded();
            auto view = row.item(*presets)->view();
            // A tap on an item that is off screen would do nothing, and the disabled half would
            // then pass for the wrong reason.
            ASSERT_TRUE(view && view->window()) << "the item is not on screen";
            tapCenterOf(*view);
            settle(0.5);
        };
        openMenu(*editor);
        EXPECT_FALSE(row.item(*presets)->isEnabled());
        press();
        EXPECT_FALSE(alert());
        EXPECT_FALSE(presets->tableView()->isEditing());
        EXPECT_TRUE(storedPresets().empty());
        EXPECT_FALSE(editor->undoManager().canUndo());

        container->hideMenuViewController();
        settle(0.5);
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.6));
        openMenu(*editor);
        row.enable(*presets);
        ASSERT_TRUE(row.item(*presets)->isEnabled());
        press();
        EXPECT_TRUE(row.acted(*presets)) << "the enabled item did not act";
        // Add leaves an alert and Edit leaves the list in editing mode, so each cleanup runs only
        // where it applies.
        if (alert()) answer("Cancel");
        if (presets->tableView()->isEditing()) presets->editAction();
        container->hideMenuViewController();
        settle(0.5);
    }
}

}  // namespace
