// The editor's buttons whose state the screen sets, pressed through the window on a library photo: while
// one is disabled a tap on it changes nothing (document, base image, history, library, what is shown);
// once the screen enables it, the same tap does its work.
#include <functional>

#include "HistoryTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"

namespace {

using historytest::HistoryTest;

// What a tap could change.
struct Observed {
    FilterSettings settings;
    std::vector<FilterSettings> adjustments;
    bool baseImageChanged = false;
    bool inTuneMode = false;
    bool chooserShown = false;
    bool brushOpen = false;
    bool fullScreen = false;
    bool unsavedChanges = false;
    bool canUndo = false, canRedo = false;
    std::string undoName, redoName;
    std::size_t libraryItems = 0;
    bool libraryItemEdited = false;
    bool operator==(const Observed&) const = default;
};

void PrintTo(const Observed& o, std::ostream* out) {
    *out << "{settings " << o.settings.propertyList().description() << ", " << o.adjustments.size()
         << " recorded adjustments, base image changed " << o.baseImageChanged << ", tune mode " << o.inTuneMode
         << ", chooser " << o.chooserShown << ", brush " << o.brushOpen << ", full screen " << o.fullScreen
         << ", unsaved " << o.unsavedChanges << ", undo " << o.canUndo << " \"" << o.undoName << "\", redo "
         << o.canRedo << " \"" << o.redoName << "\", library items " << o.libraryItems << ", item edited "
         << o.libraryItemEdited << "}";
}

class EditorBarItemsTest;

struct Row {
    const char* name;
    // The user's button.
    std::function<std::shared_ptr<ui::Button>(ZOVEditViewController&)> button;
    // Brings the fresh editor to where the screen disables the button, then on to where it enables it.
    std::function<void(EditorBarItemsTest&)> toDisabled, toEnabled;
    // What a tap on the enabled button did.
    std::function<bool(EditorBarItemsTest&)> acted;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class EditorBarItemsTest : public HistoryTest, public ::testing::WithParamInterface<Row> {
public:
    using HistoryTest::editor;
    using HistoryTest::settle;
    void SetUp() override {
        HistoryTest::SetUp();
        asset = libraryPhoto("bar-items.jpg");
        ASSERT_TRUE(asset);
        editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
    }

    Observed observe() {
        Observed o;
        o.settings = editor->config()->filterSettings();
        o.adjustments = editor->imageAdjustments().adjustmentsArray();
        o.baseImageChanged = editor->baseImageChanged();
        o.inTuneMode = editor->inTuneMode();
        o.chooserShown = editor->selectiveFilterViewController() != nullptr;
        o.brushOpen = editor->filterSplashIsOpen();
        o.fullScreen = editor->fullScreenViewModeActive();
        o.unsavedChanges = editor->haveUnsavedChanges();
        o.canUndo = editor->undoManager().canUndo();
        o.canRedo = editor->undoManager().canRedo();
        o.undoName = editor->undoManager().undoActionName();
        o.redoName = editor->undoManager().redoActionName();
        o.libraryItems = historytest::itemsInLibrary();
        o.libraryItemEdited = historytest::reread(asset)->canRevertToOriginal();
        return o;
    }
    // A tap at the middle of the button where the window shows it.
    void press(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button && button->window()) << "the button is not on screen";
        window->layoutIfNeeded();
        tapCenterOf(*button);
        settle(1);
    }

    // Steps the screens take.
    void enterTuneMode() {
        editor->adjustmentsAction();
        settle(0.6);
        ASSERT_TRUE(editor->inTuneMode());
    }
    void raiseExposure() {
        editor->adjustmentsExposureAction();
        editor->adjustmentSliderMoreAction();
        settle(0.6);
    }
    // One "Adjustments" step in the history, tune mode left.
    void adjustmentsStep() {
        enterTuneMode();
        raiseExposure();
        editor->tuneModeApplyAction();
        settle(0.6);
        ASSERT_TRUE(editor->undoManager().canUndo());
    }
    void undo() {
        editor->undoAction();
        settle(0.6);
        ASSERT_TRUE(editor->undoManager().canRedo());
    }
    double exposure() { return historytest::valueOf(*editor, "Tune.Exposure"); }

    std::shared_ptr<ZOVAsset> asset;
};

const Row kRows[] = {
    // After an Undo, Adjustments with nothing changed: Apply would add an empty step and drop the redo.
    {"TuneApply", [](ZOVEditViewController& e) { return e.tuneApplyButton(); },
     [](EditorBarItemsTest& t) {
         t.adjustmentsStep();
         t.undo();
         t.enterTuneMode();
     },
     [](EditorBarItemsTest& t) { t.raiseExposure(); },
     [](EditorBarItemsTest& t) {
         return !t.editor->inTuneMode() && t.editor->undoManager().undoActionName() == "Adjustments" &&
                !t.editor->undoManager().canRedo() && t.exposure() > 0;
     }},
    // On an untouched photo: Brush would offer to render the unchanged photo into its base image.
    {"TuneBrush", [](ZOVEditViewController& e) { return e.tuneBrushButton(); },
     [](EditorBarItemsTest& t) { t.enterTuneMode(); }, [](EditorBarItemsTest& t) { t.raiseExposure(); },
     [](EditorBarItemsTest& t) { return t.editor->selectiveFilterViewController() != nullptr; }},
    {"TuneReset", [](ZOVEditViewController& e) { return e.resetButton(); },
     [](EditorBarItemsTest& t) {
         t.enterTuneMode();
         t.editor->adjustmentsExposureAction();
         t.settle(0.6);
     },
     [](EditorBarItemsTest& t) { t.raiseExposure(); },
     [](EditorBarItemsTest& t) { return t.editor->inTuneMode() && t.exposure() == 0; }},
    {"Undo", [](ZOVEditViewController& e) { return e.undoButton(); }, [](EditorBarItemsTest&) {},
     [](EditorBarItemsTest& t) { t.adjustmentsStep(); },
     [](EditorBarItemsTest& t) { return t.editor->undoManager().canRedo() && t.exposure() == 0; }},
    {"Redo", [](ZOVEditViewController& e) { return e.redoButton(); }, [](EditorBarItemsTest&) {},
     [](EditorBarItemsTest& t) {
         t.adjustmentsStep();
         t.undo();
     },
     [](EditorBarItemsTest& t) { return !t.editor->undoManager().canRedo() && t.exposure() > 0; }},
};

TEST_P(EditorBarItemsTest, DisabledATapChangesNothingEnabledItActs) {
    const Row& row = GetParam();
    row.toDisabled(*this);
    auto button = row.button(*editor);
    const Observed before = observe();
    press(button);
    // Settings, recorded adjustments, base image, mode, chooser, brush, full screen, Cancel's colour,
    // history and library as they were.
    EXPECT_EQ(observe(), before);

    row.toEnabled(*this);
    press(row.button(*editor));
    EXPECT_TRUE(row.acted(*this)) << "the enabled button did not act";
    EXPECT_EQ(historytest::itemsInLibrary(), before.libraryItems);
}

INSTANTIATE_TEST_SUITE_P(EditorButtons, EditorBarItemsTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Return is the tune mode's Apply: with nothing changed it does nothing, after a change it applies.
// The selective-application chooser (Brush in tune mode) stands over the editor: Return, a tune-mode
// letter and the arrows reach nothing beneath it, and Escape puts it away, leaving tune mode as it was.
TEST_F(EditorBarItemsTest, TheSelectiveChooserKeepsTheKeysFromTheEditorAndEscapePutsItAway) {
    enterTuneMode();
    raiseExposure();
    press(editor->tuneBrushButton());
    ASSERT_TRUE(editor->selectiveFilterViewController());
    const Observed shown = observe();
    for (const char* input : {ui::KeyInput::Return, "x", "s", ui::KeyInput::LeftArrow,
                              ui::KeyInput::RightArrow, ui::KeyInput::UpArrow, ui::KeyInput::DownArrow}) {
        window->handleKey(input, 0);
        settle(0.5);
        EXPECT_EQ(observe(), shown) << input;
    }
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    settle(1);
    EXPECT_FALSE(editor->selectiveFilterViewController());
    EXPECT_TRUE(editor->inTuneMode());
    EXPECT_EQ(observe().settings, shown.settings);
}

TEST_F(EditorBarItemsTest, ReturnAppliesTuneModeOnlyOnceSomethingChanged) {
    adjustmentsStep();
    undo();
    enterTuneMode();
    window->handleKey(ui::KeyInput::Return, 0);
    settle(1);
    EXPECT_TRUE(editor->inTuneMode());
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_TRUE(editor->undoManager().canRedo());
    raiseExposure();
    ASSERT_TRUE(window->handleKey(ui::KeyInput::Return, 0));
    settle(1);
    EXPECT_FALSE(editor->inTuneMode());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments");
}

}  // namespace
