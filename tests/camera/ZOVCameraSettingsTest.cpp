// The camera's stored settings: preference fallbacks, the age rule of the last-used state, and the
// resets the application runs at launch.
#include <gtest/gtest.h>

#include "camera/core/ZOVCameraSettings.h"
#include "platform/base/UserDefaults.h"
#include "support/PrivateDefaults.h"

namespace {

// Checks how stored camera settings are read back, aged and reset, using the standard user
// defaults as the shared state. Every test starts and ends with the camera keys removed, so that
// absent keys really are absent. A helper builds a last-used state of a chosen age, which is
// either handed straight to the restoring code or stored first and then put through the launch
// resets.
class ZOVCameraSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Runs before a test to drop values left by earlier ones, and after it so that nothing leaks
    // into the next.
    static void clear() {
        auto& defaults = base::UserDefaults::standard();
        for (const char* key : {"Camera.Settings.LastUsed", "Camera.ResetCameraSettingsOnAppRestart",
                                "Camera.PlaySounds", "Camera.ExposureWarning", "Camera.GridEnabled",
                                "Camera.AdjustedPhotoWriteMode", "Camera.ImageCompressionQuality"})
            defaults.removeValue(key);
    }
    // Without an age the state carries no Date at all, which is a different case from an old date.
    // The caller passes the same `now` to the restoring code, so the age is not affected by how
    // long the test takes.
    static base::Value storedState(std::optional<double> age, base::Date now) {
        base::Dictionary state{{"FocusMode", 1},       {"LensPosition", 0.5f},    {"ExposureBias", 0.3},
                               {"BracketingMode", 2},  {"WhiteBalancePreset", 3}, {"POIMode", 2},
                               {"ShutterSpeed", 0.7f}, {"CameraFunction", 5},     {"FlashMode", 1}};
        if (age) state["Date"] = base::Date{now.secondsSinceReferenceDate - *age};
        return base::Value(state);
    }
};

TEST_F(ZOVCameraSettingsTest, AbsentPreferencesReadAsTheirDefaults) {
    ZOVCameraPreferences preferences = ZOVCameraSettings::preferencesFromUserDefaults();
    // Equality with a fresh struct ties the reader to the struct's defaults; the literal checks
    // after it also catch a change to those defaults themselves.
    EXPECT_EQ(preferences, ZOVCameraPreferences{});
    EXPECT_TRUE(preferences.uiSoundsEnabled);
    EXPECT_TRUE(preferences.exposureWarningGestureEnabled);
    EXPECT_FALSE(preferences.gridOverlayEnabled);
    EXPECT_EQ(preferences.adjustedPhotoWriteMode, 1u);
    EXPECT_DOUBLE_EQ(preferences.imageCompressionQuality, 0.5);
    // A stored false has to win over the fallback of true, so absence and false must be told
    // apart.
    base::UserDefaults::standard().setValue("Camera.PlaySounds", false);
    EXPECT_FALSE(ZOVCameraSettings::preferencesFromUserDefaults().uiSoundsEnabled);
}

TEST_F(ZOVCameraSettingsTest, ManualKeysAreRestoredOnlyWithinFiveMinutesAndPOIModeNever) {
    base::Date now = base::Date::now();
    struct Case {
        std::optional<double> age;
        bool manual;
    };
    // The limit is inclusive: 300 seconds still restores the manual keys and 301 does not. A state
    // without a date counts as too old.
    for (const Case& test : {Case{300, true}, Case{10, true}, Case{301, false}, Case{std::nullopt, false}}) {
        auto restored = ZOVCameraSettings::restorableSettings(storedState(test.age, now), now);
        ASSERT_TRUE(restored);
        for (const char* key :
             {"FocusMode", "LensPosition", "ExposureBias", "BracketingMode", "WhiteBalancePreset"})
            EXPECT_EQ(restored->count(key) == 1, test.manual) << key << " age " << test.age.value_or(-1);
        // Dropped even from a state 10 seconds old, while the two keys below survive even without
        // a date.
        EXPECT_EQ(restored->count("POIMode"), 0u);
        EXPECT_EQ(restored->count("ShutterSpeed"), 1u);
        EXPECT_EQ(restored->count("CameraFunction"), 1u);
    }
    // A value of the wrong type gives no result, as opposed to an empty dictionary.
    EXPECT_FALSE(ZOVCameraSettings::restorableSettings(base::Value("not a dictionary"), now));
}

TEST_F(ZOVCameraSettingsTest, LaunchResetsDropTheDateOrTheWholeState) {
    auto& defaults = base::UserDefaults::standard();
    base::Date now = base::Date::now();
    // One second old, so the manual keys would still be restored if the reset did nothing.
    defaults.setValue(ZOVCameraSettings::kLastUsedKey, storedState(1, now));
    ZOVCameraSettings::resetManualSettings();
    base::Value stored = ZOVCameraSettings::settingsFromUserDefaults();
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_FALSE(stored.contains("Date"));
    EXPECT_TRUE(stored.contains("FlashMode"));
    // The reset works through the age rule: FocusMode is not restored because the state no longer
    // has a date.
    auto restored = ZOVCameraSettings::restorableSettings(stored, now);
    EXPECT_EQ(restored->count("FocusMode"), 0u);

    // Unlike the reset above, this one removes the whole state, so reading it gives null.
    ZOVCameraSettings::resetCameraUserDefaults();
    EXPECT_TRUE(ZOVCameraSettings::settingsFromUserDefaults().isNull());
    // Nothing has stored this flag yet, so it reads as false until it is set below.
    EXPECT_FALSE(ZOVCameraSettings::resetCameraSettingsOnAppRestart());
    defaults.setValue(ZOVCameraSettings::kResetOnAppRestartKey, true);
    EXPECT_TRUE(ZOVCameraSettings::resetCameraSettingsOnAppRestart());
}

}  // namespace
