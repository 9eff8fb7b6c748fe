// White-balance presets: the table of types, temperatures, tints and icons, and the stored custom
// preset with what counts as stored.
#include "camera/core/ZOVCameraWhiteBalancePreset.h"

#include <gtest/gtest.h>

#include "platform/base/UserDefaults.h"
#include "support/PrivateDefaults.h"

namespace {

// Checks the fixed table of white-balance presets and the one custom preset kept in the user
// defaults. Type -1 takes its numbers from the stored value, or falls back to 5500 and 0 when that
// value is unusable. The stored key is therefore shared state, and it is removed around each test.
class ZOVCameraWhiteBalancePresetTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::UserDefaults::standard().removeValue(ZOVCameraWhiteBalancePreset::kCustomPresetKey);
    }
    // Leaving a test needs the same step as entering it: the stored key must be gone.
    void TearDown() override { SetUp(); }
};

TEST_F(ZOVCameraWhiteBalancePresetTest, EachTypeHasItsTemperatureTintAndIcon) {
    struct Case {
        std::int64_t type;
        // Types 0 and 1 have no temperature or tint, which is distinct from the tint of 0 that
        // other types carry.
        std::optional<double> temperature, tint;
        const char* icon;
    };
    // The row for -1 expects 5500 and 0 because SetUp has removed any stored custom preset.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, "WBManual"},
        {1, std::nullopt, std::nullopt, "WBAuto"},
        {2, 5200, 0, "WBDaylight"},
        {3, 6000, 0, "WBCloudy"},
        {4, 8000, 0, "WBShade"},
        {5, 3000, 0, "WBTungsten"},
        {6, 4000, 21, "WBFluorescent"},
        {-1, 5500, 0, "WBCustom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto preset = ZOVCameraWhiteBalancePreset::presentWithType(c.type);
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->type(), c.type);
        EXPECT_EQ(preset->temperature(), c.temperature);
        EXPECT_EQ(preset->tint(), c.tint);
        EXPECT_EQ(preset->iconImageName(), c.icon);
    }
    // The first number past the table's highest type, 6, gives null and not some default preset.
    EXPECT_EQ(ZOVCameraWhiteBalancePreset::presentWithType(7), nullptr);
}

TEST_F(ZOVCameraWhiteBalancePresetTest, TheCustomPresetIsStoredAsTwoNumbersAndAnythingElseGivesTheDefault) {
    ZOVCameraWhiteBalancePreset::storeCustomPresetWithTemperature(4321, -12);
    const base::Value stored =
        base::UserDefaults::standard().objectForKey(ZOVCameraWhiteBalancePreset::kCustomPresetKey);
    ASSERT_TRUE(stored.isArray());
    // Whole numbers were passed in, yet they must be stored as doubles, temperature first and tint
    // second.
    EXPECT_TRUE(stored.at(0).isDouble());
    EXPECT_TRUE(stored.at(1).isDouble());
    auto custom = ZOVCameraWhiteBalancePreset::customPreset();
    EXPECT_EQ(custom->temperature(), 4321);
    EXPECT_EQ(custom->tint(), -12);

    struct Case {
        const char* what;
        base::Value stored;
        double temperature, tint;
    };
    // Reading is more lenient than writing: integers are accepted too. The array must still hold
    // exactly two numbers, so one, three or two strings give the default pair instead of a partly
    // used value.
    const Case cases[] = {
        {"integers", base::Value::array({6100, 7}), 6100, 7},
        {"missing", base::Value(), 5500, 0},
        {"not an array", base::Value(4000.0), 5500, 0},
        {"one number", base::Value::array({4000.0}), 5500, 0},
        {"three numbers", base::Value::array({4000.0, 3.0, 1.0}), 5500, 0},
        {"not numbers", base::Value::array({"4000", "3"}), 5500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the one before it, and the missing case sets a null value over the
        // key.
        base::UserDefaults::standard().setValue(ZOVCameraWhiteBalancePreset::kCustomPresetKey, c.stored);
        auto preset = ZOVCameraWhiteBalancePreset::customPreset();
        // The fallback is still the custom type; only its numbers change.
        EXPECT_EQ(preset->type(), -1);
        EXPECT_EQ(preset->temperature(), c.temperature);
        EXPECT_EQ(preset->tint(), c.tint);
    }
}

}  // namespace
