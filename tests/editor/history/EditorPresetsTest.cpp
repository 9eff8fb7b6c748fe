// Presets end to end: stored from an edited photo, kept across list reloads (renamed, moved, replaced,
// deleted), and applied to a photo as one undo step on top of its own settings.
#include "../screen/EditorTestSupport.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/core/AdjustmentsPresets.h"
#include "editor/ui/ZOVEditPresets.h"
#include "editor/ui/ZOVEditUndoHistory.h"

namespace {

using editortest::EditorTest;

// Each change made through a ZOVEditPresetsList is checked by opening its defaults file again with
// a separate UserDefaults, so the tests judge what was stored and not the list's own memory. The
// first test takes adjustments from an edited photo through the list, loads them into a second
// list and applies them to the editor, then undoes that. The second runs a chain of list changes
// in which the stored titles after one step are the starting point of the next.
class EditorPresetsTest : public EditorTest {
protected:
    std::vector<std::string> storedTitles() {
        base::UserDefaults reread(defaultsPath());
        std::vector<std::string> titles;
        for (const auto& preset : AdjustmentsPresets::load(reread)) titles.push_back(preset.localizedTitle);
        return titles;
    }
    std::string defaultsPath() const { return file("defaults.plist").string(); }
};

double presetsValueOf(ZOVEditViewController& editor, const char* path) {
    return editor.config()->parameterConfigurationNamed(path)->value().doubleValue();
}

TEST_F(EditorPresetsTest, PresetStoredFromOnePhotoAppliesOnTopOfAnotherAsOneUndoStep) {
    base::UserDefaults defaults(defaultsPath());
    ZOVEditPresetsList list(defaults);
    list.loadPresets();
    EXPECT_TRUE(list.presets().empty());

    auto editor = present(fileAsset(editortest::writeJPEG(file("a.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    // With every parameter at its default there is nothing to store; the exposure of 0.6 set next
    // is what makes a preset possible.
    EXPECT_FALSE(ZOVEditPresets::canCreatePreset(*editor));
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.6));
    ASSERT_TRUE(ZOVEditPresets::canCreatePreset(*editor));
    list.addPreset("Bright", ZOVEditPresets::currentImageAdjustments(*editor));

    // The same name again replaces the adjustments in place.
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.4));
    const auto existing = list.indexOfPresetNamed("Bright");
    ASSERT_TRUE(existing);
    list.replaceAdjustments(*existing, ZOVEditPresets::currentImageAdjustments(*editor));
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Bright"});

    // Another photo: its own vibrance stays, the preset's exposure comes on top; undo takes it back.
    editor->config()->resetToDefaults();
    editor->config()->parameterConfigurationNamed("Tune.Vibrance")->setValue(base::Value(0.3));
    base::RunLoop::drain();
    ZOVEditPresetsList reopened(defaults);
    reopened.loadPresets();
    ASSERT_EQ(reopened.presets().size(), 1u);
    ASSERT_TRUE(ZOVEditPresets::applyPreset(*editor, "Bright", reopened.presets()[0].imageAdjustments));
    settle();
    // 0.4 and not 0.6: the second list loaded the replaced adjustments. Vibrance keeps 0.3 because
    // the preset was taken while only exposure was changed.
    EXPECT_NEAR(presetsValueOf(*editor, "Tune.Exposure"), 0.4, 1e-6);
    EXPECT_NEAR(presetsValueOf(*editor, "Tune.Vibrance"), 0.3, 1e-6);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Apply preset \"Bright\"");
    editor->undoManager().undo();
    settle();
    // The restore can still be running after undo() returns, so the values are read only once it
    // has ended.
    ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
    EXPECT_NEAR(presetsValueOf(*editor, "Tune.Exposure"), 0.0, 1e-6);
    EXPECT_NEAR(presetsValueOf(*editor, "Tune.Vibrance"), 0.3, 1e-6);
}

TEST_F(EditorPresetsTest, ListChangesAreWrittenThroughInOrder) {
    base::UserDefaults defaults(defaultsPath());
    ZOVEditPresetsList list(defaults);
    // The list takes presets with empty adjustments; here only titles and their order matter.
    const ZOVImageAdjustments none;
    for (const char* name : {"A", "B", "C"}) list.addPreset(name, none);
    struct Step {
        const char* what;
        std::function<bool()> change;
        std::vector<std::string> stored;
    };
    // The order of the rows matters. In move(0, 2) the second number is the place in the finished
    // list: A, B, C becomes B, C, A. Renaming B to C then leaves two equal titles, so titles are
    // not unique and changes go by index. In the last row two presets remain, so 5 and 9 are both
    // past the end, and move is tried only if remove has refused.
    const Step steps[] = {
        {"move first to last", [&] { return list.move(0, 2); }, {"B", "C", "A"}},
        {"rename to an existing name", [&] { return list.rename(0, "C"); }, {"C", "C", "A"}},
        {"delete the middle", [&] { return list.remove(1); }, {"C", "A"}},
        {"out of range is refused", [&] { return !list.remove(5) && !list.move(0, 9); }, {"C", "A"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(step.change());
        EXPECT_EQ(storedTitles(), step.stored);
    }
}

}  // namespace
