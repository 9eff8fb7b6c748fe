// The live adjustments: how each slider value reaches the filter settings, the Selfie strength, and
// the confirmation texts.
#include "camera/core/ZOVCaptureAdjustments.h"

#include <gtest/gtest.h>

namespace {

// Follows slider values from applyAdjustment into the live adjustments and on through copyInto to
// the filter settings. Brightness, contrast and vibrance end up as named develop inputs, while the
// other modes fill fields of their own. The remaining tests cover sliders returned to zero, the
// skin tune strength remembered for Selfie, and the message text.
double adjustmentsDevelopInput(const ZOVCaptureFilterSettings& settings, const std::string& key) {
    auto found = settings.developInputs.find(key);
    // NaN marks an absent or non-numeric input. It fails every EXPECT_NEAR, so a missing input
    // cannot pass as zero.
    return found == settings.developInputs.end() ? NAN : found->second.toDouble(NAN);
}

TEST(ZOVCaptureAdjustmentsTest, EachModeReachesItsFilterInput) {
    struct Case {
        std::uint64_t mode;
        double value;
        // Each case brings its own reader because the results live in different places, a develop
        // input or a plain field.
        std::function<double(const ZOVCaptureFilterSettings&)> read;
        double expected;
    };
    // Three modes are scaled on the way: brightness 0.3 becomes 0.6, contrast 1.0 becomes 0.75 and
    // skin tune 0.5 becomes 0.4. The others arrive unchanged, sign included.
    const Case cases[] = {
        {ZOVCaptureAdjustmentBrightness, 0.3,
         [](auto& s) { return adjustmentsDevelopInput(s, "inputExposure"); }, 0.6},
        {ZOVCaptureAdjustmentContrast, 1.0,
         [](auto& s) { return adjustmentsDevelopInput(s, "inputContrast"); }, 0.75},
        {ZOVCaptureAdjustmentVibrance, -0.4,
         [](auto& s) { return adjustmentsDevelopInput(s, "inputVibrance"); }, -0.4},
        {ZOVCaptureAdjustmentSharpness, 0.7, [](auto& s) { return s.sharpnessIntensity; }, 0.7},
        {ZOVCaptureAdjustmentDenoise, 0.2, [](auto& s) { return s.denoiseIntensity; }, 0.2},
        {ZOVCaptureAdjustmentClarity, -0.5, [](auto& s) { return s.clarityIntensity; }, -0.5},
        {ZOVCaptureAdjustmentSkinTune, 0.5, [](auto& s) { return s.skinTuneIntensity; }, 0.4},
        {ZOVCaptureAdjustmentVignette, -1.0, [](auto& s) { return s.vignetteIntensity; }, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ZOVCaptureAdjustments::modeInfo(c.mode)->label);
        // Fresh adjustments for each case, so a value cannot come from the mode tested before.
        ZOVCaptureLiveAdjustments adjustments;
        ZOVCaptureAdjustments::applyAdjustment(c.mode, c.value, adjustments);
        ZOVCaptureFilterSettings settings;
        adjustments.copyInto(settings);
        EXPECT_NEAR(c.read(settings), c.expected, 1e-12);
    }
    // A mode beyond the table changes nothing.
    EXPECT_EQ(ZOVCaptureAdjustments::modeInfo(8), nullptr);
}

TEST(ZOVCaptureAdjustmentsTest, AdjustmentsBackAtZeroLeaveNoDevelopInput) {
    ZOVCaptureLiveAdjustments adjustments;
    ZOVCaptureFilterSettings settings;
    adjustments.copyInto(settings);
    EXPECT_TRUE(settings.developInputs.empty()) << "untouched sliders count as an adjustment";
    for (auto mode : {ZOVCaptureAdjustmentBrightness, ZOVCaptureAdjustmentContrast, ZOVCaptureAdjustmentVibrance})
        ZOVCaptureAdjustments::applyAdjustment(mode, 0.5, adjustments);
    // The same settings object is filled again and again on purpose, as the last step depends on
    // what is already in it.
    adjustments.copyInto(settings);
    EXPECT_EQ(settings.developInputs.size(), 3u);
    ZOVCaptureAdjustments::applyAdjustment(ZOVCaptureAdjustmentContrast, 0, adjustments);
    // The settings still hold inputContrast from the previous copy, so copyInto must remove the
    // key; merely not writing it would leave the old contrast in force.
    adjustments.copyInto(settings);
    EXPECT_FALSE(settings.developInputs.contains("inputContrast")) << "a slider put back still counts";
    EXPECT_EQ(settings.developInputs.size(), 2u);
}

TEST(ZOVCaptureAdjustmentsTest, SelfieRemembersOnlyAPositiveSkinTune) {
    ZOVCaptureLiveAdjustments adjustments;
    // Selfie is not active yet, so this skin tune is applied without being remembered and the
    // default stays.
    ZOVCaptureAdjustments::applyAdjustment(ZOVCaptureAdjustmentSkinTune, 0.5, adjustments);
    EXPECT_DOUBLE_EQ(adjustments.selfieSkinTuneIntensity(), ZOVCaptureAdjustments::kSelfieSkinTuneDefault);
    adjustments.setSelfieFunctionActive(true);
    ZOVCaptureAdjustments::applyAdjustment(ZOVCaptureAdjustmentSkinTune, 0.75, adjustments);
    // The scaled strength is remembered, not the slider value: 0.75 * 0.8 = 0.6.
    EXPECT_DOUBLE_EQ(adjustments.selfieSkinTuneIntensity(), 0.6);
    // Turning skin tune off while Selfie is active must not overwrite the remembered 0.6.
    ZOVCaptureAdjustments::applyAdjustment(ZOVCaptureAdjustmentSkinTune, 0, adjustments);
    EXPECT_DOUBLE_EQ(adjustments.selfieSkinTuneIntensity(), 0.6);
}

TEST(ZOVCaptureAdjustmentsTest, MessagesShowTheValueInHundredthsSignedUnlessExactlyZero) {
    // The sign depends on the unrounded value. Exactly 0 shows no sign, while -0.004 is -0.4
    // hundredths, rounds to zero and still shows one, as +0.
    const std::tuple<const char*, double, const char*> cases[] = {
        {"Contrast", 1.0, "Contrast +100"}, {"Contrast", 0.25, "Contrast +25"},
        {"Brightness", 0, "Brightness 0"},  {"Brightness", -0.004, "Brightness +0"},
        {"Vignette", -0.5, "Vignette -50"},
    };
    for (auto [label, value, text] : cases) EXPECT_EQ(ZOVCaptureAdjustments::hudMessage(label, value), text);
}

}  // namespace
