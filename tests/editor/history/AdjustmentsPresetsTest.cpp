// The presets list as stored in the user defaults: written whole in list order, read back the same, and
// every stored entry checked on reading so that a damaged or foreign entry is left out.
#include <gtest/gtest.h>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/core/AdjustmentsPresets.h"
#include "support/TestSupport.h"

namespace {

// Saves presets to a defaults file and reads them back, then feeds the reader a hand-made list
// with broken entries. stepsWithExposure makes a valid one-step list from a real document, and
// entry wraps arbitrary values in the stored form, so a test can put something wrong in either
// field. Reading is tolerant by entry: a bad one is dropped and its neighbours keep their order.
ZOVImageAdjustments stepsWithExposure(double exposure) {
    FilterConfigurationSet document;
    document.parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(exposure));
    return ZOVImageAdjustments().adjustmentsAfterApplyingFilterSettings(document.activeFilterSettings());
}

base::Value entry(base::Value title, base::Value steps) {
    return base::Value(base::Dictionary{{"localizedTitle", std::move(title)}, {"imageAdjustments", std::move(steps)}});
}

TEST(AdjustmentsPresets, SavedListReadsBackInOrder) {
    testsupport::TempDir tmp;
    base::UserDefaults defaults((tmp.path() / "defaults.plist").string());
    // Defaults that hold no presets yet load as an empty list.
    EXPECT_TRUE(AdjustmentsPresets::load(defaults).empty());
    // An empty title and a repeated one are both legal: titles are not keys, and only the position
    // tells the two "Bright" entries apart.
    std::vector<ZOVEditPreset> presets{{"Bright", stepsWithExposure(0.5)},
                                       {"", stepsWithExposure(-0.25)},
                                       {"Bright", stepsWithExposure(1.0)}};
    AdjustmentsPresets::save(presets, defaults);
    // A second object on the same path makes the list come from what was stored, not from the
    // first object's memory.
    base::UserDefaults reopened((tmp.path() / "defaults.plist").string());
    auto back = AdjustmentsPresets::load(reopened);
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].localizedTitle, presets[i].localizedTitle);
        EXPECT_EQ(back[i].imageAdjustments.propertyList(), presets[i].imageAdjustments.propertyList());
    }
    // The value is held in a local because the array pointer taken from it must not outlive it.
    const base::Value storedValue = reopened.value("AdjustmentsPresets");
    const base::Array* stored = storedValue.arrayValue();
    ASSERT_TRUE(stored);
    // Just the title and the steps are stored for each preset.
    EXPECT_EQ((*stored)[0].dictionaryValue()->size(), 2u);
}

TEST(AdjustmentsPresets, DamagedOrForeignEntriesAreLeftOut) {
    const base::Value good = stepsWithExposure(0.5).propertyList();
    // This is a well-formed list of steps whose filter is unknown, so only a check of the contents
    // can refuse it.
    const base::Value foreign = base::Value(base::Array{base::Value(base::Dictionary{
        {"Sparkle", base::Value(base::Dictionary{{"Amount", base::Value(1.0)}})}})});
    const base::Value stored = base::Value(base::Array{
        entry(base::Value(std::string("kept")), good),
        entry(base::Value(std::string("steps not a list")), base::Value(std::string("oops"))),
        entry(base::Value(std::string("unknown filter")), foreign),
        base::Value(std::string("not a dictionary")),
        base::Value(base::Dictionary{{"localizedTitle", base::Value(std::string("no steps"))}}),
        entry(base::Value(std::string("also kept")), good),
    });
    auto presets = AdjustmentsPresets::fromPropertyList(stored);
    // The good entries stand first and last, so the reader has to carry on past all four bad ones.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].localizedTitle, "kept");
    EXPECT_EQ(presets[1].localizedTitle, "also kept");
    // A stored value that is not a list at all gives no presets.
    EXPECT_TRUE(AdjustmentsPresets::fromPropertyList(base::Value(std::string("junk"))).empty());
}

}  // namespace
