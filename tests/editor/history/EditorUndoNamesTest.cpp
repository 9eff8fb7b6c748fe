// The names of the editor's undo steps: each step keeps its own name on both stacks through any number of
// undos and redos, whatever kind of step lies below it (a step of the settings alone, or one that puts a
// base image back), in the names Undo and Redo would take and in the message each press shows; and each
// press puts back the photo of its level (the mirror undone and done again, the flattened base image).
#include <QImage>
#include <QKeyEvent>
#include <algorithm>
#include <functional>
#include <vector>

#include "HistoryTestSupport.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/ProgressHUD.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

namespace {

using historytest::valueOf;

class EditorUndoNamesTest : public historytest::HistoryTest {
protected:
    void applyVignette(ZOVEditViewController& editor) {
        editor.vignetteAction();
        // The tool's picture is made on a worker: the panel comes with it.
        ASSERT_TRUE(waitFor([&] { return editor.currentModeViewController() != nullptr; }));
        settle(1);
        auto tool = std::dynamic_pointer_cast<VignetteViewController>(editor.currentModeViewController());
        ASSERT_TRUE(tool);
        tool->vignetteMoreAction();
        tool->vignetteMoreAction();
        tool->doneButtonAction();
        settle(2);
        ASSERT_FALSE(editor.currentModeViewController());
    }
    void applyMirror(ZOVEditViewController& editor) {
        editor.geometryAction();
        settle(1);
        auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor.currentModeViewController());
        ASSERT_TRUE(tool);
        tapCenterOf(*tool->mirrorButton());
        settle(1);
        tool->doneButtonAction();
        settle(2);  // Apply's two animations take 0.6 s
        ASSERT_FALSE(editor.currentModeViewController());
    }
    // Tune mode with the exposure raised, then "Whole Photo": the tune changes and the flatten into the base
    // image are two steps.
    void flattenExposure(ZOVEditViewController& editor) {
        editor.enterTuneMode();
        settle();
        ASSERT_TRUE(editor.inTuneMode());
        editor.config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.4));
        editor.tuneModeSelectiveApplyAction();
        settle();
        auto chooser = editor.selectiveFilterViewController();
        ASSERT_TRUE(chooser);
        tapCenterOf(*chooser->flatButton());
        // The render runs on a worker under the progress HUD: done once tune mode has ended and the HUD gone.
        ASSERT_TRUE(
            waitFor([&] { return !editor.inTuneMode() && !ui::ProgressHUD::HUDForView(editor.view()); }));
    }
    // Whether the rendered photo shows its warm half on the left (the photo's own side) rather than the
    // right (mirrored).
    bool warmOnTheLeft(ZOVEditViewController& editor) {
        editor.filterManager()->waitForLightingPreprocessingCompletion();
        settle(0.1);
        const QImage pixels = editor.filteredPhotoUIImageAtScale(1.0, imaging::ColorSpace::SRGB)
                                  .qimage()
                                  .convertToFormat(QImage::Format_RGBA8888);
        EXPECT_FALSE(pixels.isNull());
        auto warmth = [&](int from, int to) {  // red over blue, summed over columns [from, to)
            double sum = 0;
            for (int y = pixels.height() / 4; y < pixels.height() * 3 / 4; ++y) {
                const uchar* row = pixels.constScanLine(y);
                for (int x = from; x < to; ++x) sum += row[4 * x] - row[4 * x + 2];
            }
            return sum;
        };
        return warmth(0, pixels.width() / 4) > warmth(pixels.width() * 3 / 4, pixels.width());
    }
};

TEST_F(EditorUndoNamesTest, EveryStepKeepsItsNameAndItsPictureThroughUndoAndRedo) {
    auto editor = present(fileAsset(
        editortest::writeJPEG(file("halves.jpg"), 96, 64, QColor(200, 120, 60), QColor(40, 90, 170))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);

    // The history, bottom first: each kind of step over a step of another or the same kind.
    struct Level {
        const char* name;  // of the step that leads to this level
        bool vignette, mirrored, exposed, baseImageChanged, warmLeft;
    };
    const std::vector<Level> levels = {
        {"", false, false, false, false, true},                   // the photo as opened
        {"Vignette", true, false, false, false, true},            // settings over nothing
        {"Geometry", true, true, false, false, false},            // settings over settings
        {"Adjustments", true, true, true, false, false},          // settings over settings
        {"Flatten Adjustments", false, false, false, true, false},  // base image over settings
        {"Geometry", false, true, false, true, true},             // settings over base image
    };
    applyVignette(*editor);
    applyMirror(*editor);
    flattenExposure(*editor);
    applyMirror(*editor);
    const std::size_t top = levels.size() - 1;

    auto check = [&](std::size_t at) {
        SCOPED_TRACE("at level " + std::to_string(at));
        const Level& level = levels[at];
        auto& undo = editor->undoManager();
        EXPECT_EQ(undo.undoActionName(), at > 0 ? levels[at].name : "");
        EXPECT_EQ(undo.redoActionName(), at < top ? levels[at + 1].name : "");
        EXPECT_EQ(editor->undoButton()->isEnabled(), at > 0);
        EXPECT_EQ(editor->redoButton()->isEnabled(), at < top);
        EXPECT_EQ(valueOf(*editor, "Vignette.Amount") != 0, level.vignette);
        EXPECT_EQ(editor->config()->parameterConfigurationNamed("Geometry.Mirror")->value().boolValue(),
                  level.mirrored);
        EXPECT_EQ(valueOf(*editor, "Tune.Exposure") != 0, level.exposed);
        EXPECT_EQ(editor->baseImageChanged(), level.baseImageChanged);
        EXPECT_EQ(warmOnTheLeft(*editor), level.warmLeft);
    };
    std::size_t at = top;
    check(at);
    // A press of Undo or Redo through the window: the message names the step it takes.
    auto press = [&](bool isUndo) {
        const std::string expected = isUndo ? std::string("Undo ") + levels[at].name
                                            : std::string("Redo ") + levels[at + 1].name;
        tapCenterOf(isUndo ? *editor->undoButton() : *editor->redoButton());
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        EXPECT_EQ(hud ? hud->label()->text() : std::string("(no message)"), expected);
        settle(1);
        // A base image's step reads its picture back on a worker.
        ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
        settle(0.5);
        at = isUndo ? at - 1 : at + 1;
        check(at);
    };
    // Down the history, each step undone, done again and undone; then all redone.
    while (at > 0) {
        SCOPED_TRACE("down from level " + std::to_string(at));
        press(true);
        press(false);
        press(true);
    }
    while (at < top) {
        SCOPED_TRACE("up from level " + std::to_string(at));
        press(false);
    }
}

// Undo or Redo pressed twice with no pause between the presses (by the keys or the buttons), and the
// buttons 60 ms apart: each press takes back one step, the message it shows names that step, and the
// document and the picture end at the level two steps away.
TEST_F(EditorUndoNamesTest, QuickPressesEachTakeBackTheirOwnStepAndNameIt) {
    auto editor = present(fileAsset(
        editortest::writeJPEG(file("halves.jpg"), 96, 64, QColor(200, 120, 60), QColor(40, 90, 170))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    applyVignette(*editor);
    applyMirror(*editor);

    auto key = [&](bool isUndo) {
        const Qt::KeyboardModifiers modifiers =
            isUndo ? Qt::ControlModifier : Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, Qt::Key_Z, modifiers, "\x1a")));
    };
    auto button = [&](bool isUndo) { tapCenterOf(isUndo ? *editor->undoButton() : *editor->redoButton()); };
    const struct {
        const char* name;
        std::function<void(bool)> press;
        double gap;  // seconds between the two presses
    } ways[] = {{"keys", key, 0}, {"buttons", button, 0}, {"buttons 60 ms apart", button, 0.06}};
    auto message = [&] {
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        return hud ? hud->label()->text() : std::string("(no message)");
    };
    // The level: 0 the photo as opened, 1 with the vignette, 2 mirrored too.
    auto expectLevel = [&](int level) {
        EXPECT_EQ(valueOf(*editor, "Vignette.Amount") != 0, level >= 1);
        EXPECT_EQ(editor->config()->parameterConfigurationNamed("Geometry.Mirror")->value().boolValue(), level == 2);
        EXPECT_EQ(editor->undoManager().canUndo(), level > 0);
        EXPECT_EQ(editor->undoManager().canRedo(), level < 2);
        EXPECT_EQ(warmOnTheLeft(*editor), level < 2);
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        window->layoutIfNeeded();
        for (const bool isUndo : {true, false}) {
            std::vector<std::string> messages;
            way.press(isUndo);
            messages.push_back(message());
            if (way.gap > 0) {
                clock.advance(way.gap);
                base::RunLoop::drain();
            }
            way.press(isUndo);
            messages.push_back(message());
            settle(1);
            const std::vector<std::string> expected =
                isUndo ? std::vector<std::string>{"Undo Geometry", "Undo Vignette"}
                       : std::vector<std::string>{"Redo Vignette", "Redo Geometry"};
            EXPECT_EQ(messages, expected);
            expectLevel(isUndo ? 0 : 2);
        }
    }
}

// Undo then Redo (and Redo then Undo) with no pause between the presses, by the keys, or a button then
// the key: the second key is taken although the first step is still on its way, and the photo ends at
// the level it started from, with the message naming the second step.
TEST_F(EditorUndoNamesTest, UndoThenRedoAtOnceEachTakeTheirStep) {
    auto editor = present(fileAsset(
        editortest::writeJPEG(file("halves.jpg"), 96, 64, QColor(200, 120, 60), QColor(40, 90, 170))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    applyVignette(*editor);
    applyMirror(*editor);
    auto key = [&](bool isUndo) {
        const Qt::KeyboardModifiers modifiers =
            isUndo ? Qt::ControlModifier : Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, Qt::Key_Z, modifiers, "\x1a")))
            << (isUndo ? "Undo" : "Redo") << " was not taken";
    };
    auto button = [&](bool isUndo) { tapCenterOf(isUndo ? *editor->undoButton() : *editor->redoButton()); };
    auto message = [&] {
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        return hud ? hud->label()->text() : std::string("(no message)");
    };
    const struct {
        const char* name;
        std::function<void(bool)> first, second;
    } ways[] = {{"keys", key, key}, {"button, then key", button, key}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        window->layoutIfNeeded();
        // From the top (two steps): Undo and Redo end mirrored; then from one step down, Redo and Undo.
        way.first(true);
        way.second(false);
        EXPECT_EQ(message(), "Redo Geometry");
        settle(1);
        EXPECT_TRUE(editor->config()->parameterConfigurationNamed("Geometry.Mirror")->value().boolValue())
            << "the redo was lost";
        EXPECT_EQ(editor->undoManager().undoActionName(), "Geometry");
        EXPECT_FALSE(editor->undoManager().canRedo());
        way.first(true);
        settle(1);
        way.first(false);
        way.second(true);
        EXPECT_EQ(message(), "Undo Geometry");
        settle(1);
        EXPECT_FALSE(editor->config()->parameterConfigurationNamed("Geometry.Mirror")->value().boolValue())
            << "the undo was lost";
        EXPECT_EQ(editor->undoManager().redoActionName(), "Geometry");
        way.first(false);  // back to the top for the next way
        settle(1);
        ASSERT_EQ(editor->undoManager().undoActionName(), "Geometry");
    }
}

}  // namespace
