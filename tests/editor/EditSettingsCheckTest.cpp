// Stored edit settings are checked whole before they are applied: a document's own settings pass; a
// foreign or malformed record is refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVImageAdjustments.h"
#include "editor/core/EditSettingsCheck.h"

namespace {

// Builds small settings records and expects the check to return nothing for good ones and a reason
// for bad ones. A record maps a filter name to a dictionary of parameters, and a parameter that is
// a group holds a further dictionary. Good records come from a real FilterConfigurationSet, so
// they follow whatever the document itself writes, while bad ones are made by hand through
// settingsWith. Lists of steps go through the same kind of check, with the failing step named.
base::Dictionary settingsWith(const std::string& filter, const std::string& parameter, base::Value value) {
    return base::Dictionary{{filter, base::Value(base::Dictionary{{parameter, std::move(value)}})}};
}

TEST(EditSettingsCheck, TheDocumentsOwnSettingsPass) {
    FilterConfigurationSet document;
    document.parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.75));
    document.parameterConfigurationNamed("Tune.Balance.Darks")->setValue(base::Value(-0.2));
    EXPECT_EQ(EditSettingsCheck::problemWithSettings(document.filterSettings().dictionary()), std::nullopt);
    // The active settings are checked as well as the full ones, since both forms come from the
    // document.
    EXPECT_EQ(EditSettingsCheck::problemWithSettings(document.activeFilterSettings().dictionary()),
              std::nullopt);
    // An empty record names nothing foreign, so it passes.
    EXPECT_EQ(EditSettingsCheck::problemWithSettings({}), std::nullopt);
}

TEST(EditSettingsCheck, ForeignOrMalformedRecordsAreRefused) {
    // Each record has a single defect, so a refusal can only come from the rule its label names.
    // The unknown name appears at filter, parameter and sub-parameter level in turn.
    const std::pair<const char*, base::Dictionary> cases[] = {
        {"unknown filter", settingsWith("Sparkle", "Amount", base::Value(1.0))},
        {"unknown parameter", settingsWith("Tune", "Sparkle", base::Value(1.0))},
        {"unknown sub-parameter",
         settingsWith("Tune", "Balance", base::Value(base::Dictionary{{"Sparkle", base::Value(0.1)}}))},
        {"filter value not a dictionary", base::Dictionary{{"Tune", base::Value(3.0)}}},
        {"number of another kind", settingsWith("Tune", "Exposure", base::Value(std::string("bright")))},
        {"not a number",
         settingsWith("Tune", "Exposure", base::Value(std::numeric_limits<double>::quiet_NaN()))},
        {"infinite", settingsWith("Tune", "Exposure", base::Value(std::numeric_limits<double>::infinity()))},
        {"group given a number", settingsWith("Tune", "Balance", base::Value(0.5))},
    };
    for (const auto& [name, settings] : cases)
        EXPECT_NE(EditSettingsCheck::problemWithSettings(settings), std::nullopt) << name;
}

TEST(EditSettingsCheck, AListIsRefusedWhenAnyStepIsForeign) {
    FilterConfigurationSet document;
    document.parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.5));
    ZOVImageAdjustments list;
    list.setAdjustmentsArray(
        {document.filterSettings(), FilterSettings(settingsWith("Sparkle", "Amount", base::Value(1.0)))});
    auto problem = EditSettingsCheck::problemWithAdjustments(list);
    ASSERT_NE(problem, std::nullopt);
    // Steps are counted from 1 in the reason: the foreign one has array index 1 and is reported as
    // step 2.
    EXPECT_NE(problem->find("step 2"), std::string::npos) << *problem;
    // The first step alone passes, which shows that the refusal above came from the second.
    list.setAdjustmentsArray({document.filterSettings()});
    EXPECT_EQ(EditSettingsCheck::problemWithAdjustments(list), std::nullopt);
}

}  // namespace
