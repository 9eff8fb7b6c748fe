// The camera screen's settings: the last-used state built and applied (round trip, the rules between
// keys, the Selfie keys), the reset dictionaries, the preference setters' side effects and the
// deferred camera function.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "camera/core/ZOVCaptureSettingsModel.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/Types.h"
#include "support/PrivateDefaults.h"

namespace {

// The screen as the model sees it: plain fields, a log of the calls that matter for order.
class FakeScreen : public ZOVCaptureSettingsTarget {
public:
    // The reset test compares a reset screen with a fresh instance, so changing a default here
    // also changes what that test expects.
    std::int64_t position = 1;
    std::string type = capture::kDeviceTypeBuiltInWideAngleCamera;
    std::uint64_t cropStill = 1, cropVideoBack = 3, cropVideoFront = 3, focus = 0;
    float lens = 0.5f;
    double bias = 0;
    bool exposureLock = false, priority = false;
    float shutterSlider = 0.5f;
    std::uint64_t bracketing = 0;
    std::int64_t whiteBalance = 1;
    double temperature = 5000, tint = 0;
    std::uint64_t poi = 0;
    // Starts at the unset value rather than Standard, which is 0, so a test can tell a function
    // that was never applied from one that was set to Standard.
    std::uint32_t function = ZOVCameraSettings::kNoCameraFunction;
    std::uint64_t adjustment = 0;
    double brightnessValue = 0;
    // Held as values rather than plain numbers because the interface passes them that way, and the
    // number type inside them counts when dictionaries are compared.
    base::Value contrast = 0.0f, vibrance = 0.0f;
    double sharpness = 0, denoise = 0, clarity = 0, skinTune = 0, vignette = 0;
    std::uint64_t flash = 0;
    std::string effect = "None";
    std::uint64_t selfTimer = 3;
    double torch = 3;
    bool running = true;
    // The front has just the wide-angle camera, and no dual camera exists on either side. The
    // cases about missing cameras and unknown types depend on this list.
    std::vector<std::pair<std::int64_t, std::string>> cameras = {
        {1, capture::kDeviceTypeBuiltInWideAngleCamera},
        {1, capture::kDeviceTypeBuiltInTelephotoCamera},
        {2, capture::kDeviceTypeBuiltInWideAngleCamera}};
    // Keyed by adjustment mode and filled by the setter alone, so an empty map proves that no
    // slider was touched.
    std::map<std::uint64_t, float> sliders;
    // Names of selected calls in the order they arrive. They are needed where the final value
    // cannot tell a skipped call from one that wrote the same value again.
    std::vector<std::string> calls;
    bool rawSupported = true, zoomingSupported = true, rawCaptureEnabled = false;
    // Keeps each requested level, so one reset to 1.0 can be told from none and from several.
    std::vector<double> zoomLevels;
    int outputTypeUpdates = 0, labelUpdates = 0;

    std::int64_t cameraPosition() const override { return position; }
    std::string cameraType() const override { return type; }
    std::uint64_t cropModeForStillPhoto() const override { return cropStill; }
    std::uint64_t cropModeForVideoBackCamera() const override { return cropVideoBack; }
    std::uint64_t cropModeForVideoFrontCamera() const override { return cropVideoFront; }
    std::uint64_t focusMode() const override { return focus; }
    float lensPosition() const override { return lens; }
    double exposureBias() const override { return bias; }
    bool exposureLocked() const override { return exposureLock; }
    bool shutterSpeedPriorityModeActive() const override { return priority; }
    float shutterSpeedSliderValue() const override { return shutterSlider; }
    std::uint64_t exposureBracketingMode() const override { return bracketing; }
    std::int64_t whiteBalancePreset() const override { return whiteBalance; }
    double whiteBalanceTemperature() const override { return temperature; }
    double whiteBalanceTint() const override { return tint; }
    std::uint64_t poiMode() const override { return poi; }
    std::uint32_t currentFunction() const override { return function; }
    std::uint64_t adjustmentMode() const override { return adjustment; }
    double brightness() const override { return brightnessValue; }
    base::Value developContrast() const override { return contrast; }
    base::Value developVibrance() const override { return vibrance; }
    double sharpnessIntensity() const override { return sharpness; }
    double denoiseIntensity() const override { return denoise; }
    double clarityIntensity() const override { return clarity; }
    double skinTuneIntensity() const override { return skinTune; }
    double vignetteIntensity() const override { return vignette; }
    std::uint64_t flashMode() const override { return flash; }
    std::string effectFilterId() const override { return effect; }
    std::uint64_t selfTimerDuration() const override { return selfTimer; }
    double torchLevelStepperValue() const override { return torch; }
    bool isCaptureSessionRunning() const override { return running; }
    // Position and type have to match as a pair: a telephoto camera at the back does not make one
    // available at the front.
    bool hasCameraAtPosition(std::int64_t p, const std::string& t) const override {
        return std::find(cameras.begin(), cameras.end(), std::pair(p, t)) != cameras.end();
    }

    void setSelfTimerDuration(std::uint64_t v) override { selfTimer = v; }
    void setTorchLevelStepperValue(double v) override { torch = v; }
    void setCameraPosition(std::int64_t p, const std::string& t) override {
        position = p;
        type = t;
        calls.push_back("setCameraPosition");
    }
    void setCropModeForStillPhoto(std::uint64_t v) override { cropStill = v; }
    void setCropModeForVideoFrontCamera(std::uint64_t v) override { cropVideoFront = v; }
    void setCropModeForVideoBackCamera(std::uint64_t v) override { cropVideoBack = v; }
    void setFocusMode(std::uint64_t v) override { focus = v; }
    void setLensPosition(float v) override {
        lens = v;
        calls.push_back("setLensPosition");
    }
    // Several setters take a float while the field is a double. Tests that compare such fields
    // exactly use numbers a float holds without rounding, such as -1.5 or 3200.
    void setExposureBias(float v) override { bias = v; }
    void setExposureLocked(bool v) override { exposureLock = v; }
    void setShutterSpeedPriorityModeActive(bool v) override { priority = v; }
    void setShutterSpeedSliderValue(float v) override { shutterSlider = v; }
    void setExposureBracketingMode(std::uint64_t v) override { bracketing = v; }
    void setWhiteBalancePreset(std::int64_t v) override { whiteBalance = v; }
    void setWhiteBalanceTemperature(float v) override {
        temperature = v;
        calls.push_back("setWhiteBalanceTemperature");
    }
    void setWhiteBalanceTint(float v) override { tint = v; }
    void setPoiMode(std::uint64_t v) override { poi = v; }
    // The logged entry includes the number, so a search for the bare method name does not find it.
    void setCurrentFunction(std::uint32_t v) override {
        function = v;
        calls.push_back("setCurrentFunction " + std::to_string(v));
    }
    void setAdjustmentMode(std::uint64_t v) override { adjustment = v; }
    void setBrightness(float v) override { brightnessValue = v; }
    void setDevelopContrast(const base::Value& v) override { contrast = v; }
    void setDevelopVibrance(const base::Value& v) override { vibrance = v; }
    void setSharpnessIntensity(float v) override { sharpness = v; }
    void setDenoiseIntensity(float v) override { denoise = v; }
    void setClarityIntensity(float v) override { clarity = v; }
    void setSkinTuneIntensity(float v) override { skinTune = v; }
    void setVignetteIntensity(float v) override { vignette = v; }
    // Kept apart from the intensities because the slider position may be scaled: a contrast of 0.3
    // puts its slider at 0.4.
    void setAdjustmentSliderValue(std::uint64_t mode, float v) override { sliders[mode] = v; }
    void setFlashMode(std::uint64_t v) override { flash = v; }
    void setEffectFilterId(const std::string& v) override { effect = v; }
    void autoFocusAndExposeAtPreviewCenter() override { calls.push_back("autoFocus"); }
    void updateShutterButton() override { calls.push_back("updateShutterButton"); }
    bool isRawCaptureSupported() const override { return rawSupported; }
    void setEnableRawCapture(bool enabled) override { rawCaptureEnabled = enabled; }
    // Depends on the raw capture flag, so the model gets a different answer after it has switched
    // raw capture on than before.
    bool isZoomingSupported() const override { return zoomingSupported && !rawCaptureEnabled; }
    void setZoomLevel(double level) override { zoomLevels.push_back(level); }
    void updateStilImageOutputType() override { ++outputTypeUpdates; }
    void updateOutputModeLabel() override { ++labelUpdates; }

    // Compares whole entries, not prefixes.
    bool called(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
};

// The user defaults outlive a single test. A preference that a test writes has to be listed here,
// or its value carries over into the next one.
const char* const kPreferenceKeys[] = {"Camera.CaptureOnButtonUp",
                                       "Camera.VolumeShutter",
                                       "Camera.SaveHDRExposures",
                                       "Camera.ExposureWarning",
                                       "Camera.PlaySounds",
                                       "Camera.FullResolutionDNGPreview",
                                       "Camera.SaveProcessedImage",
                                       "Camera.PreferredVideoStabilizationMode",
                                       "Camera.ImageFormat",
                                       "Camera.ImageCompressionQuality",
                                       "Camera.AdjustedPhotoWriteMode",
                                       "Camera.RawMode",
                                       "Camera.GridEnabled",
                                       "Camera.LevelEnabled",
                                       ZOVCameraSettings::kLastUsedKey};

class ZOVCaptureSettingsModelTest : public ::testing::Test {
protected:
    // Clears on both sides of a test: before it to drop leftovers, after it so that nothing stays
    // behind for other tests.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        // Removes the keys instead of writing defaults, so the model meets the state of a first
        // launch, where nothing is stored.
        for (const char* key : kPreferenceKeys) base::UserDefaults::standard().removeValue(key);
    }
    // A screen whose every setting differs from the reset state.
    static void changeEverything(FakeScreen& screen) {
        // Position 2 with the wide-angle type is a pair that the fake screen offers, so restoring
        // this state can really switch the camera.
        screen.position = 2;
        screen.type = capture::kDeviceTypeBuiltInWideAngleCamera;
        screen.cropStill = 2;
        screen.cropVideoBack = 0;
        screen.cropVideoFront = 1;
        screen.focus = 1;
        screen.lens = 0.25f;
        screen.bias = -1.5;
        screen.exposureLock = true;
        screen.priority = true;
        screen.shutterSlider = 0.75f;
        screen.bracketing = 3;
        screen.whiteBalance = 4;
        screen.temperature = 3200;
        screen.tint = 12;
        screen.poi = 2;
        // The function must not be Selfie here, because a state saved in Selfie leaves out the
        // camera and the skin tune, and the round trip would lose them.
        screen.function = ZOVCameraFunctionSelfTimer;
        screen.adjustment = 5;
        screen.brightnessValue = 0.25;
        // Contrast and vibrance are floats to match the type the screen holds by default. The
        // intensities below are fractions such as 0.125 and 0.625, which pass through the float
        // setters unchanged.
        screen.contrast = 0.3f;
        screen.vibrance = 0.4f;
        screen.sharpness = 0.5;
        screen.denoise = 0.125;
        screen.clarity = 0.75;
        screen.skinTune = 0.625;
        screen.vignette = 0.375;
        screen.flash = 2;
        screen.effect = "Sepia";
        screen.selfTimer = 10;
        screen.torch = 1;
    }
    // Time stands still unless a test advances it, so dates can be compared exactly and the age of
    // a stored state is exact to the second.
    base::ScopedFakeClock clock_;
};

// Goes from one screen to a dictionary, from there to a second screen and back to a dictionary.
// The second half repeats the trip through the user defaults, where the age of the state matters
// as well.
TEST_F(ZOVCaptureSettingsModelTest, StateDictionaryRoundTripsThroughAnotherScreen) {
    FakeScreen saved;
    changeEverything(saved);
    ZOVCaptureSettingsModel savedModel(saved);
    // This value lives in the model and not on the screen, so changeEverything cannot set it.
    savedModel.setSelfiewModeSkinTuneIntensity(0.75);
    base::Dictionary state = savedModel.currentSettingsDictionary();
    // The count matches the thirty fields that changeEverything sets, plus the selfie skin tune
    // and the date. A new stored setting has to raise it.
    EXPECT_EQ(state.size(), 32u);
    // The number type is checked apart from the value: lens and shutter positions are floats in
    // the screen interface, the exposure bias is a double.
    EXPECT_TRUE(state.at("LensPosition").isFloat());
    EXPECT_TRUE(state.at("ShutterSpeed").isFloat());
    EXPECT_TRUE(state.at("ExposureBias").isDouble());
    EXPECT_EQ(*state.at("Date").date(), clock_.wallTime());
    EXPECT_EQ(state.at("CameraType"), base::Value(capture::kDeviceTypeBuiltInWideAngleCamera));

    FakeScreen restored;
    ZOVCaptureSettingsModel model(restored);
    // The second screen starts with its defaults, so what matches afterwards came from the
    // dictionary.
    model.setSettingsFromDictionary(state);
    EXPECT_EQ(model.selfiewModeSkinTuneIntensity(), 0.75);
    EXPECT_EQ(model.currentSettingsDictionary(), state);  // same clock, so the same "Date"
    // The slider covers a contrast of up to 0.75, so 0.3 puts it at 0.4. Skin tune is scaled by
    // 0.8, giving 0.78125, while the vignette value is used as it is.
    EXPECT_FLOAT_EQ(restored.sliders[1], 0.3f / 0.75f);   // contrast slider
    EXPECT_FLOAT_EQ(restored.sliders[6], 0.625f / 0.8f);  // skin-tune slider
    EXPECT_FLOAT_EQ(restored.sliders[7], 0.375f);
    EXPECT_FALSE(restored.called("autoFocus"));  // manual focus keeps its lens position

    // Saved and restored through the user defaults within five minutes: the same state.
    savedModel.saveCurrentSettingsToUserDefaults();
    // Exactly 300 seconds still counts as recent; the next test goes one second further.
    clock_.advance(300);
    FakeScreen later;
    ZOVCaptureSettingsModel laterModel(later);
    laterModel.restoreSettingsFromUserDefaults();
    // Manual focus and the white balance preset are among the values dropped from an older state,
    // so finding them here shows that the full state was applied.
    EXPECT_EQ(later.focus, 1u);
    EXPECT_EQ(later.whiteBalance, 4);
    EXPECT_EQ(later.poi, 0u);  // never restored
    EXPECT_TRUE(laterModel.didApplyDefaultSettings());
}

// Saves the same state as the round trip does, but restores it one second past the limit. Manual
// values then keep what the new screen had, while the effect and the camera still come back.
TEST_F(ZOVCaptureSettingsModelTest, AfterFiveMinutesOnlyTheNonManualPartIsRestored) {
    FakeScreen saved;
    changeEverything(saved);
    // Temporary models are enough here because the state travels through the user defaults, not
    // through the model object.
    ZOVCaptureSettingsModel(saved).saveCurrentSettingsToUserDefaults();
    clock_.advance(301);
    FakeScreen later;
    ZOVCaptureSettingsModel(later).restoreSettingsFromUserDefaults();
    // Zero is what the new screen started with; the stored focus mode was 1.
    EXPECT_EQ(later.focus, 0u);
    EXPECT_EQ(later.bracketing, 0u);
    EXPECT_EQ(later.whiteBalance, 1);
    EXPECT_FLOAT_EQ(later.shutterSlider, 0.75f);  // never left out
    EXPECT_EQ(later.effect, "Sepia");
    EXPECT_EQ(later.position, 2);
    // Without manual focus there is no lens position to protect, so applying the state focuses
    // afresh at the preview centre.
    EXPECT_TRUE(later.called("autoFocus"));
}

// Each case applies a small dictionary to a new screen and checks one dependency: a key may count
// only together with another key, or only in a certain state of the screen.
TEST_F(ZOVCaptureSettingsModelTest, RulesBetweenKeysWhenApplying) {
    struct Case {
        const char* name;
        base::Dictionary settings;
        // Optional: it puts the screen into a starting state before the model is created. An empty
        // one leaves the defaults.
        std::function<void(FakeScreen&)> prepare;
        std::function<void(const FakeScreen&)> check;
    };
    // Keys left out of a dictionary matter as much as those present. Without a focus mode, for
    // example, the mode the screen already has decides whether the lens position is used.
    const Case cases[] = {
        {"lens position only in manual focus",
         {{"FocusMode", 0}, {"LensPosition", 0.9f}},
         {},
         [](const FakeScreen& s) {
             // The call log is checked rather than the value, because it shows directly that the
             // setter was not reached.
             EXPECT_FALSE(s.called("setLensPosition"));
             EXPECT_TRUE(s.called("autoFocus"));
         }},
        {"lens position of a screen already in manual focus",
         {{"LensPosition", 0.9f}},
         [](FakeScreen& s) { s.focus = 1; },
         [](const FakeScreen& s) { EXPECT_FLOAT_EQ(s.lens, 0.9f); }},
        {"temperature not with automatic white balance",
         {{"WhiteBalancePreset", 1}, {"WhiteBalanceTemperature", 3000.0}},
         {},
         [](const FakeScreen& s) { EXPECT_FALSE(s.called("setWhiteBalanceTemperature")); }},
        {"temperature with a preset",
         {{"WhiteBalancePreset", 3}, {"WhiteBalanceTemperature", 3000.0}, {"WhiteBalanceTint", -20.0}},
         {},
         [](const FakeScreen& s) {
             // Both numbers are whole and fit a float exactly, so the plain comparison holds
             // despite the float setters.
             EXPECT_EQ(s.temperature, 3000);
             EXPECT_EQ(s.tint, -20);
         }},
        {"camera not switched while the session is stopped",
         {{"CameraPosition", 2}, {"CameraType", capture::kDeviceTypeBuiltInWideAngleCamera}},
         [](FakeScreen& s) { s.running = false; },
         [](const FakeScreen& s) { EXPECT_FALSE(s.called("setCameraPosition")); }},
        {"camera the device lacks is not switched to",
         {{"CameraPosition", 2}, {"CameraType", capture::kDeviceTypeBuiltInDualCamera}},
         {},
         [](const FakeScreen& s) { EXPECT_FALSE(s.called("setCameraPosition")); }},
        {"telephoto kept",
         {{"CameraPosition", 1}, {"CameraType", capture::kDeviceTypeBuiltInTelephotoCamera}},
         {},
         [](const FakeScreen& s) { EXPECT_EQ(s.type, capture::kDeviceTypeBuiltInTelephotoCamera); }},
        {"unknown and missing types mean the wide-angle camera",
         {{"CameraPosition", 2}, {"CameraType", "Periscope"}},
         [](FakeScreen& s) { s.type = capture::kDeviceTypeBuiltInTelephotoCamera; },
         [](const FakeScreen& s) {
             // The name Periscope is replaced before the camera is looked up. The front wide-angle
             // camera is in the list, so the switch goes ahead.
             EXPECT_EQ(s.position, 2);
             EXPECT_EQ(s.type, capture::kDeviceTypeBuiltInWideAngleCamera);
         }},
        {"stored function applied, the unset value ignored",
         {{"CameraFunction", 0xFFFFFFFFu}},
         [](FakeScreen& s) { s.function = 3; },
         [](const FakeScreen& s) { EXPECT_EQ(s.function, 3u); }},
        {"stored selfie skin tune of 0 becomes 0.4 and drives the Selfie function",
         {{"Selfie.SkinTuneIntensity", 0.0}, {"Adjustment.SkinTuneIntensity", 0.9}},
         [](FakeScreen& s) { s.function = ZOVCameraFunctionSelfie; },
         [](const FakeScreen& s) {
             EXPECT_FLOAT_EQ(float(s.skinTune), 0.0f);  // from the Selfie key, not the adjustment key
         }},
        {"adjustment skin tune outside Selfie",
         {{"Selfie.SkinTuneIntensity", 0.0}, {"Adjustment.SkinTuneIntensity", 0.8}},
         {},
         [](const FakeScreen& s) {
             // The function is not Selfie, so the adjustment key decides. The slider divides by
             // 0.8, so an intensity of 0.8 puts it at its full 1.0.
             EXPECT_FLOAT_EQ(float(s.skinTune), 0.8f);
             EXPECT_FLOAT_EQ(s.sliders.at(6), 1.0f);
         }},
        {"a missing key changes nothing",
         {},
         [](FakeScreen& s) { s.flash = 4; },
         [](const FakeScreen& s) {
             EXPECT_EQ(s.flash, 4u);
             // An empty dictionary must not push even the current values back to the sliders.
             EXPECT_TRUE(s.sliders.empty());
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeScreen screen;
        // Calling an empty std::function throws, so cases without a preparation step have to skip
        // it.
        if (test.prepare) test.prepare(screen);
        ZOVCaptureSettingsModel model(screen);
        model.setSettingsFromDictionary(test.settings);
        test.check(screen);
    }

    // The selfie intensity is held by the model, which the check functions above cannot see, so
    // the replacement of a stored 0 by 0.4 is tested separately.
    FakeScreen selfie;
    ZOVCaptureSettingsModel model(selfie);
    model.setSettingsFromDictionary({{"Selfie.SkinTuneIntensity", 0.0}});
    EXPECT_DOUBLE_EQ(model.selfiewModeSkinTuneIntensity(), 0.4);
}

// In Selfie, the camera side and the skin tune belong to the function. Were they written under the
// general keys, restoring the state later would carry them over into other functions.
TEST_F(ZOVCaptureSettingsModelTest, StateSavedInSelfieLeavesTheCameraAndSkinTuneToTheFunction) {
    FakeScreen screen;
    changeEverything(screen);
    screen.function = ZOVCameraFunctionSelfie;
    ZOVCaptureSettingsModel model(screen);
    base::Dictionary state = model.currentSettingsDictionary();
    for (const char* key : {"CameraPosition", "CameraType", "Adjustment.SkinTuneIntensity"})
        EXPECT_EQ(state.count(key), 0u) << key;
    // The intensity is still saved, under the key that belongs to Selfie.
    EXPECT_EQ(state.count("Selfie.SkinTuneIntensity"), 1u);
}

// Starts from a screen with changed values, so a setting that the reset forgets keeps its old
// value and fails the comparison.
TEST_F(ZOVCaptureSettingsModelTest, ResetsApplyTheirDictionariesAndStoreTheResetState) {
    FakeScreen screen;
    changeEverything(screen);
    ZOVCaptureSettingsModel model(screen);
    // Set to 0.9 so that the 0.4 expected after the reset cannot be a value that was there all
    // along.
    model.setSelfiewModeSkinTuneIntensity(0.9);
    model.resetCameraSettings();

    FakeScreen fresh;  // FakeScreen's own values are the reset state, except the function
    EXPECT_EQ(screen.position, 1);
    EXPECT_EQ(screen.type, capture::kDeviceTypeBuiltInWideAngleCamera);
    EXPECT_EQ(
        std::tie(screen.cropStill, screen.cropVideoBack, screen.cropVideoFront, screen.focus,
                 screen.bracketing),
        std::tie(fresh.cropStill, fresh.cropVideoBack, fresh.cropVideoFront, fresh.focus, fresh.bracketing));
    EXPECT_FALSE(screen.exposureLock);
    EXPECT_FALSE(screen.priority);
    EXPECT_EQ(screen.bias, 0);
    EXPECT_FLOAT_EQ(screen.shutterSlider, 0.5f);
    EXPECT_EQ(screen.whiteBalance, 1);
    EXPECT_EQ(screen.poi, 0u);
    // Named directly because a fresh fake screen holds the unset function, whereas a reset selects
    // Standard.
    EXPECT_EQ(screen.function, ZOVCameraFunctionStandard);
    EXPECT_EQ(screen.flash, 0u);
    EXPECT_EQ(screen.effect, "None");
    EXPECT_EQ(screen.adjustment, 0u);
    EXPECT_EQ(screen.selfTimer, 3u);
    EXPECT_EQ(screen.torch, 3);
    for (double value : {screen.brightnessValue, screen.sharpness, screen.denoise, screen.clarity,
                         screen.skinTune, screen.vignette})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(screen.contrast, base::Value(0.0f));
    // The reset value passes through a float, and 0.4f widened to double is about 0.400000006.
    // Comparing with the double 0.4 would fail, unlike for the replaced stored 0, which is an
    // exact double 0.4.
    EXPECT_DOUBLE_EQ(model.selfiewModeSkinTuneIntensity(), double(0.4f));

    base::Value stored = ZOVCameraSettings::settingsFromUserDefaults();
    // Stops the test if nothing was stored, since the next line dereferences the dictionary.
    ASSERT_TRUE(stored.isDictionary());
    // The reset saves by itself, with no separate call. The dates agree too, because the clock has
    // not moved since.
    EXPECT_EQ(*stored.dictionaryValue(), model.currentSettingsDictionary());

    base::Dictionary adjustments = ZOVCaptureSettingsModel::resetAdjustmentSettingsDictionary();
    // The adjustment dictionary can be requested without a model or a screen. Its size has to
    // follow when an adjustment is added.
    EXPECT_EQ(adjustments.size(), 9u);
    // The type has to stay float so that a reset state equals one read from the screen, where
    // vibrance is a float value.
    EXPECT_TRUE(adjustments.at("Adjustment.Vibrance").isFloat());
}

TEST_F(ZOVCaptureSettingsModelTest, ResetAllWritesEveryPreferenceDefault) {
    auto& defaults = base::UserDefaults::standard();
    // Written straight to the user defaults, past the model's setters, so the model learns of
    // these values only through applyGeneralSettingsFromUserDefaults.
    defaults.setValue("Camera.PlaySounds", false);
    defaults.setValue("Camera.RawMode", 2);
    defaults.setValue("Camera.ImageCompressionQuality", 0.9);
    defaults.setValue("Camera.AdjustedPhotoWriteMode", 2);
    defaults.setValue("Camera.GridEnabled", true);
    FakeScreen screen;
    ZOVCaptureSettingsModel model(screen);
    model.applyGeneralSettingsFromUserDefaults();
    EXPECT_EQ(model.preferences().rawMode, 2u);
    // Loading a raw mode also has to reach the screen, not just the model's copy of the
    // preferences.
    EXPECT_TRUE(screen.rawCaptureEnabled);

    model.resetAllSettings();
    // Stored values and the model's copy are checked one after the other, since resetting one
    // would not prove that the other followed.
    EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults(), ZOVCameraPreferences{});
    EXPECT_EQ(model.preferences(), ZOVCameraPreferences{});
    // Reads the key itself. A missing key could also come back as the default when preferences are
    // loaded, so this shows that the value was really written.
    EXPECT_EQ(defaults.value("Camera.AdjustedPhotoWriteMode"), base::Value(1));
    EXPECT_FALSE(screen.rawCaptureEnabled);
    // The full reset stores a camera state as well, and its date is what a later restore measures
    // the age from.
    EXPECT_EQ(defaults.value(ZOVCameraSettings::kLastUsedKey).dictionaryValue()->count("Date"), 1u);
}

// Raw modes 1 and 2 both become 3 when the processed image is to be saved as well, and 3 goes back
// to 1 when it is not. Mode 0 is left alone, as raw is off.
TEST_F(ZOVCaptureSettingsModelTest, SaveProcessedImageSwitchesAnActiveRawMode) {
    struct Case {
        std::uint64_t rawMode;
        bool save;
        std::uint64_t expected;
    };
    for (const Case& test : {Case{0, true, 0}, Case{1, true, 3}, Case{2, true, 3}, Case{3, false, 1}}) {
        base::UserDefaults::standard().setValue("Camera.RawMode", 0);
        FakeScreen screen;
        ZOVCaptureSettingsModel model(screen);
        // Setting the opposite value first makes the last call a real change. That first switch
        // may itself alter the raw mode, so the mode is set again in between. For the last case:
        // mode 3, save on, mode 3 again, save off, which ends at 1.
        model.setRawMode(test.rawMode);
        model.setSaveProcessedImage(!test.save);
        model.setRawMode(test.rawMode);
        model.setSaveProcessedImage(test.save);
        EXPECT_EQ(model.preferences().rawMode, test.expected) << test.rawMode << " " << test.save;
        // The fallback of -1 is not a mode any case expects, so a missing key cannot pass as a
        // stored 0.
        EXPECT_EQ(base::UserDefaults::standard().value("Camera.RawMode").toInt(-1),
                  std::int64_t(test.expected));
        EXPECT_EQ(base::UserDefaults::standard().value("Camera.SaveProcessedImage"), base::Value(test.save));
    }
}

TEST_F(ZOVCaptureSettingsModelTest, RawModeDrivesRawCaptureAndZoomAndFormatAlwaysRefreshes) {
    FakeScreen screen;
    ZOVCaptureSettingsModel model(screen);
    model.setRawMode(1);
    EXPECT_TRUE(screen.rawCaptureEnabled);
    EXPECT_EQ(screen.zoomLevels, std::vector<double>{1.0});  // RAW capture has no zoom
    model.setRawMode(0);
    EXPECT_FALSE(screen.rawCaptureEnabled);

    // On a device without raw support the mode can still be chosen, but neither raw capture nor
    // the zoom of the screen may change.
    FakeScreen withoutRaw;
    withoutRaw.rawSupported = false;
    ZOVCaptureSettingsModel other(withoutRaw);
    other.setRawMode(2);
    EXPECT_FALSE(withoutRaw.rawCaptureEnabled);
    EXPECT_TRUE(withoutRaw.zoomLevels.empty());

    // Counts from here, because the raw mode changes above may already have refreshed the output
    // type on this screen.
    int updates = screen.outputTypeUpdates;
    model.setImageOutputFormat(0);
    model.setImageOutputFormat(0);
    // The same format set twice refreshes twice, so the format setter does not skip an unchanged
    // value.
    EXPECT_EQ(screen.outputTypeUpdates, updates + 2);
    model.setImageCompressionQuality(0.7);
    model.setImageCompressionQuality(0.7);
    // Of the two equal quality calls just one adds a refresh, taking the total from 2 to 3: unlike
    // the format, an unchanged quality is ignored.
    EXPECT_EQ(screen.outputTypeUpdates, updates + 3);
}

// Covers the order of precedence at start-up: a function requested early comes first, then the
// stored one, then Standard. Each case goes on to check what happens to later requests and after a
// reset.
TEST_F(ZOVCaptureSettingsModelTest, CameraFunctionRequestedBeforeTheFirstFrameWinsOverTheStoredOne) {
    struct Case {
        const char* name;
        bool stored;
        // Empty means that no function is requested before the settings are loaded.
        std::optional<std::uint32_t> requested;
        std::uint32_t expected;
        bool shutterRefreshed;
    };
    // The expected numbers are the raw function values: 5 is Video, 4 the self timer and 0
    // Standard.
    for (const Case& test : {Case{"video, nothing stored", false, ZOVCameraFunctionVideo, 5, false},
                             Case{"video over a stored self timer", true, ZOVCameraFunctionVideo, 5, false},
                             Case{"stored self timer", true, std::nullopt, 4, false},
                             Case{"nothing at all: Standard", false, std::nullopt, 0, true}}) {
        SCOPED_TRACE(test.name);
        // Set-up runs once for the whole test, so the state stored by the previous case has to be
        // removed here.
        base::UserDefaults::standard().removeValue(ZOVCameraSettings::kLastUsedKey);
        if (test.stored) {
            // The stored state comes from a separate screen and model, so the model under test
            // knows nothing of it until it restores.
            FakeScreen saved;
            saved.function = ZOVCameraFunctionSelfTimer;
            ZOVCaptureSettingsModel(saved).saveCurrentSettingsToUserDefaults();
        }
        FakeScreen screen;
        ZOVCaptureSettingsModel model(screen);
        if (test.requested) model.setCameraFunction(*test.requested);
        EXPECT_EQ(screen.function, ZOVCameraSettings::kNoCameraFunction);  // only recorded
        // Marks the end of the waiting phase and has to come before the restore, which then
        // applies the recorded request or falls back to the stored function.
        model.setDidLoadDefaultSettings();
        model.restoreSettingsFromUserDefaults();
        EXPECT_EQ(screen.function, test.expected);
        // The explicit refresh of the shutter button is expected only when neither a request nor a
        // stored state supplies a function.
        EXPECT_EQ(screen.called("updateShutterButton"), test.shutterRefreshed);

        // Later requests apply at once; the recorded one keeps winning over stored states.
        model.setCameraFunction(ZOVCameraFunctionBigButton);
        // Once the settings are loaded, a request reaches the screen directly and is no longer
        // held back.
        EXPECT_EQ(screen.function, ZOVCameraFunctionBigButton);
        model.resetCameraSettings();
        // After the reset, the Video cases return to Video, not to Big Button or Standard. Without
        // an early request the reset gives Standard, even where a self timer had been stored.
        EXPECT_EQ(screen.function, test.requested.value_or(ZOVCameraFunctionStandard));
    }
}

}  // namespace
