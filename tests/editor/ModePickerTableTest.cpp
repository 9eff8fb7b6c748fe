// The editor's mode table: ids, groups and strip orders, the document paths each mode resolves to, and
// which document changes mark a mode as active.
#include <gtest/gtest.h>

#include <set>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/core/ModePickerModeInfo.h"
#include "platform/base/Log.h"

namespace {

using namespace ModePickerModes;

// Checks the static mode table against its strip lists and against live documents. infoFor turns a
// table row into a ModePickerModeInfo and points it at the caller's document; the mode has to be
// in the table, because the row is used straight after the lookup. The info then resolves the
// row's parameter paths in that document, and whether a mode is active, or what a reset puts back,
// is read from those parameters. Changes made through the document are therefore seen by infos
// created later for the same document.
ModePickerModeInfoPtr infoFor(ModePickerMode mode, const FilterConfigurationSet& document) {
    const auto* row = modePickerModeDefinition(mode);
    EXPECT_NE(row, nullptr) << mode;
    auto info = ModePickerModeInfo::modeInfoWithMode(row->mode, row->displayName, row->imageName,
                                                     row->filterParameterPaths);
    info->setFilterConfiguration(&document);
    return info;
}

TEST(ModePickerTable, EveryIdFromOneTo27IsInExactlyOneGroupInStripOrder) {
    EXPECT_EQ(modePickerRootModes(), (std::vector<ModePickerMode>{1, 23, 21, 20, 22, 27, 26, 25, 24}));
    EXPECT_EQ(modePickerTuneModes(),
              (std::vector<ModePickerMode>{2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19}));
    // A multiset keeps duplicates, so the count of 1 below fails both for an id left out and for
    // one listed twice. The 9 root and 18 tune modes make up the 27 ids.
    std::multiset<ModePickerMode> grouped(modePickerRootModes().begin(), modePickerRootModes().end());
    grouped.insert(modePickerTuneModes().begin(), modePickerTuneModes().end());
    std::vector<ModePickerMode> tableOrder;
    for (const auto& row : modePickerModeDefinitions()) tableOrder.push_back(row.mode);
    // The table order is not the strip order: mode 27 follows 24 here but stands between 22 and 26
    // in the root strip.
    EXPECT_EQ(tableOrder, (std::vector<ModePickerMode>{1, 23, 21, 20, 22, 26, 25, 24, 27, 2,  3,  4,  5, 16,
                                                       6, 7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19}));
    for (ModePickerMode id = 1; id <= 27; ++id) EXPECT_EQ(grouped.count(id), 1u) << id;
    // Ids just outside either end, 0 and 28, give null instead of a neighbouring row.
    EXPECT_EQ(modePickerModeDefinition(0), nullptr);
    EXPECT_EQ(modePickerModeDefinition(28), nullptr);
    EXPECT_STREQ(modePickerModeDefinition(Dehaze)->displayName, "Dehaze");
    EXPECT_STREQ(modePickerModeDefinition(Exposure)->imageName, "ModeIconBrightness");
}

TEST(ModePickerTable, EveryPathResolvesInANewDocument) {
    FilterConfigurationSet document;
    std::vector<std::string> logged;
    // Logged lines are collected because a path that does not resolve is expected to be reported
    // in the log, besides being missing from the configs.
    base::setLogObserver([&](std::string_view line) { logged.emplace_back(line); });
    for (const auto& row : modePickerModeDefinitions()) {
        auto info = infoFor(row.mode, document);
        // A mode without paths has no config list at all, as opposed to an empty one.
        if (row.filterParameterPaths.empty()) {
            EXPECT_FALSE(info->filterParameterConfigs().has_value()) << row.mode;
            continue;
        }
        ASSERT_TRUE(info->filterParameterConfigs().has_value());
        EXPECT_EQ(info->filterParameterConfigs()->size(), row.filterParameterPaths.size()) << row.mode;
    }
    // The observer refers to the local vector, so it is removed before that goes out of scope.
    base::setLogObserver(nullptr);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(logged.empty()) << logged.front();
    const auto& colorEQ = modePickerModeDefinition(ColorEQ)->filterParameterPaths;
    // Three groups of eight colours: Saturation at 0 to 7, Hue at 8 to 15, Brightness at 16 to 23.
    // The checks below pin both ends of the first group and the start of the second.
    ASSERT_EQ(colorEQ.size(), 24u);
    EXPECT_EQ(colorEQ.front(), "Tune.Saturation.Red");
    EXPECT_EQ(colorEQ[7], "Tune.Saturation.Magenta");
    EXPECT_EQ(colorEQ[8], "Tune.Hue.Red");
    EXPECT_EQ(colorEQ.back(), "Tune.Brightness.Magenta");
}

TEST(ModePickerTable, NoDocumentOrAnUnknownPathLeavesFewerConfigs) {
    auto info = ModePickerModeInfo::modeInfoWithMode(99, "Test", "", {"Tune.Exposure", "Tune.NoSuchThing"});
    // Before a document is set there is nothing to resolve against, so the list is absent and the
    // mode counts as unadjusted.
    EXPECT_FALSE(info->filterParameterConfigs().has_value());
    EXPECT_FALSE(info->hasAdjustments());
    FilterConfigurationSet document;
    // The unknown path is deliberate, so its log output is kept off the test's stderr.
    base::setLogToStderr(false);
    info->setFilterConfiguration(&document);
    base::setLogToStderr(true);
    ASSERT_TRUE(info->filterParameterConfigs().has_value());
    // The unknown path is dropped and the known one kept; one bad path does not empty the list.
    EXPECT_EQ(info->filterParameterConfigs()->size(), 1u);
    info->setFilterConfiguration(nullptr);
    EXPECT_FALSE(info->filterParameterConfigs().has_value());
}

struct ActiveCase {
    const char* changedPath;
    double value;
    std::set<ModePickerMode> active;  // the modes marked active by the change
};

TEST(ModePickerTable, ActiveMarksFollowTheParametersAwayFromTheirDefaults) {
    // The Adjustments root mode lights up together with the tune mode that owns the parameter,
    // whereas a Vignette change marks its own root mode only.
    const ActiveCase cases[] = {
        {"Tune.Balance.Contrast", 0.5, {Adjustments, Contrast}},
        {"Tune.Balance.Darks", 0.3, {Adjustments, ToneEQ}},
        {"Tune.Hue.Cyan", 0.2, {Adjustments, ColorEQ}},
        {"Tune.Exposure", 1.0, {Adjustments, Exposure}},
        {"Detail.Presence.SoftLight", 0.4, {Adjustments, Softness}},
        {"Vignette.Amount", 0.5, {Vignette}},
    };
    for (const auto& test : cases) {
        // A new document for each case keeps one change from marking modes in the next.
        FilterConfigurationSet document;
        document.parameterConfigurationNamed(test.changedPath)->setValue(base::Value(test.value));
        for (const auto& row : modePickerModeDefinitions()) {
            auto info = infoFor(row.mode, document);
            // Compared in both directions for every row, so a mode that lights up wrongly fails
            // just like one that stays dark.
            EXPECT_EQ(info->hasAdjustments(), test.active.count(row.mode) == 1)
                << test.changedPath << " mode " << row.mode;
        }
    }
}

TEST(ModePickerTable, ResettingAModePutsOnlyItsParametersBack) {
    FilterConfigurationSet document;
    document.parameterConfigurationNamed("Tune.Balance.Darks")->setValue(base::Value(0.3));
    document.parameterConfigurationNamed("Tune.Balance.Contrast")->setValue(base::Value(0.5));
    // Darks and Contrast both lie under Tune.Balance but belong to different modes, so resetting
    // ToneEQ must not clear the whole group.
    infoFor(ToneEQ, document)->resetAdjustments();
    EXPECT_FALSE(infoFor(ToneEQ, document)->hasAdjustments());
    EXPECT_TRUE(infoFor(Contrast, document)->hasAdjustments());
    // Modes without paths have nothing to reset and are never active.
    infoFor(Effects, document)->resetAdjustments();
    EXPECT_FALSE(infoFor(Effects, document)->hasAdjustments());
    EXPECT_TRUE(infoFor(Contrast, document)->hasAdjustments());
}

}  // namespace
