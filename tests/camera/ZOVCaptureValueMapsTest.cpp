// The manual-control value maps: their worked values, their ends, their round trips, and the defined
// answers without an active format or outside the ranges.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/core/ZOVCaptureValueMaps.h"

namespace {

using namespace ZOVCaptureValueMaps;

// In order: the shortest time, the longest time, the lowest ISO and the highest ISO.
const ZOVExposureLimits kFormat{1.0 / 8000, 1.0 / 3, 25, 3200};

TEST(ZOVCaptureValueMapsTest, ShutterSpeedMapsGiveTheirWorkedValues) {
    // The slider runs against the time: 0 is the longest exposure and 1 the shortest.
    EXPECT_NEAR(*shutterSpeedValueFromSlider(0, kFormat), 1.0 / 3, 1e-9);
    EXPECT_NEAR(*shutterSpeedValueFromSlider(1, kFormat), 1.0 / 8000, 1e-12);
    EXPECT_NEAR(1.0 / *shutterSpeedValueFromSlider(0.5f, kFormat), 91.44, 0.01);
    // The two maps are not inverse of each other.
    EXPECT_NEAR(shutterSpeedSliderValueForExposureTime(1.0 / 91.44, kFormat), 0.433, 0.001);
    // The position is logarithmic between the two ends: ln(60 / 3) / ln(8000 / 3) = 3.00 / 7.89 =
    // 0.380.
    EXPECT_NEAR(shutterSpeedSliderValueForExposureTime(1.0 / 60, kFormat), 0.380, 0.001);
    // Times outside the format are held to the nearest end, and a time of zero counts as shorter
    // than the shortest.
    EXPECT_EQ(shutterSpeedSliderValueForExposureTime(2.0, kFormat), 0.0f);
    EXPECT_EQ(shutterSpeedSliderValueForExposureTime(1.0 / 16000, kFormat), 1.0f);
    EXPECT_EQ(shutterSpeedSliderValueForExposureTime(0.0, kFormat), 1.0f);
    // The device's duration maps against one second: 1/8000 s is the end, 1/90 s about the middle,
    // longer than a second held at 0.
    EXPECT_FLOAT_EQ(shutterSpeedSliderValueForExposureDuration(1, 8000, kFormat), 1.0f);
    // Measured from one second instead of the format's longest time: ln 90 / ln 8000 = 4.50 /
    // 8.99, about 0.5.
    EXPECT_NEAR(shutterSpeedSliderValueForExposureDuration(1, 90, kFormat), 0.5, 0.01);
    EXPECT_EQ(shutterSpeedSliderValueForExposureDuration(4, 1, kFormat), 0.0f);
    // A timescale of zero has no duration, so the answer is 0 and no division takes place.
    EXPECT_EQ(shutterSpeedSliderValueForExposureDuration(1, 0, kFormat), 0.0f);
}

TEST(ZOVCaptureValueMapsTest, WithoutAnActiveFormatTheShutterSliderIsDisabledAndNothingIsNaN) {
    struct Case {
        const char* name;
        std::optional<ZOVExposureLimits> limits;
    };
    // Equal shortest and longest times leave no range to place a slider in, and NaN fails
    // comparisons, so both must be treated like a missing format.
    for (const Case& test : {Case{"no format", std::nullopt}, Case{"zero durations", ZOVExposureLimits{}},
                             Case{"one duration", ZOVExposureLimits{0.01, 0.01, 50, 800}},
                             Case{"NaN", ZOVExposureLimits{std::nan(""), std::nan(""), 50, 800}}}) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(shutterSpeedSliderEnabled(test.limits));
        EXPECT_FALSE(shutterSpeedValueFromSlider(0.5f, test.limits));
        EXPECT_EQ(shutterSpeedSliderValueForExposureTime(0.01, test.limits), 0.0f);
        EXPECT_EQ(shutterSpeedSliderValueForExposureDuration(1, 100, test.limits), 0.0f);
        EXPECT_FALSE(adaptedISOValue(1.0, 0.5f, test.limits));
        auto range = shutterSpeedSliderRange(1.0, test.limits);
        EXPECT_EQ(range.first, 0.0f);
        EXPECT_EQ(range.second, 0.0f);
        // Priority mode is on here, yet without usable limits the texts fall back to the device's
        // own time and ISO.
        ZOVShootingInfo info = shootingInfo({test.limits, 1.0 / 60, 1, 60, 100, true, 0.5f});
        EXPECT_EQ(info.isoText, "ISO 100");
        EXPECT_EQ(info.shutterSpeedText, "1/60");
    }
    EXPECT_TRUE(shutterSpeedSliderEnabled(kFormat));
}

TEST(ZOVCaptureValueMapsTest, PriorityModeAdaptsTheISOAndTheRangeFollowsTheISOLimits) {
    const ZOVExposureLimits format{1.0 / 256, 1.0 / 2, 25, 3200};
    // The product of seconds and ISO, about 1.667, which priority mode holds constant while the
    // time changes.
    double exposure = 100.0 / 60;  // 1/60 s at ISO 100
    // The slider's end is 1/256 s, and 1.667 x 256 = 426.67. The text below drops the fraction and
    // shows 426.
    EXPECT_NEAR(*adaptedISOValue(exposure, 1, format), 426.67, 0.01);
    EXPECT_FLOAT_EQ(*adaptedISOValue(exposure, 0, format), 25);  // 1/2 s would need ISO 3.3
    ZOVShootingInfo info = shootingInfo({format, 1.0 / 60, 1, 60, 100, true, 1});
    EXPECT_EQ(info.isoText, "ISO 426");
    EXPECT_EQ(info.shutterSpeedText, "1/256");
    EXPECT_FALSE(info.isoLabelWarning);
    // At 1/2 s the ISO is held at 25 instead of the 3.3 needed, so the exposure can no longer be
    // kept and the label warns.
    EXPECT_TRUE(shootingInfo({format, 1.0 / 60, 1, 60, 100, true, 0}).isoLabelWarning);

    auto [from, to] = shutterSpeedSliderRange(exposure, format);
    // The lowest ISO sets the longest usable time: 1.667 / 25 = 1/15 s, and the slider may not go
    // below that position.
    EXPECT_FLOAT_EQ(from, shutterSpeedSliderValueForExposureTime(exposure / 25, format));
    EXPECT_FLOAT_EQ(to, 1.0f);  // ISO 3200 reaches past the shortest time
    EXPECT_LT(from, to);
}

TEST(ZOVCaptureValueMapsTest, PoorLightWarningComesOnAboveTheExposureAndNearTheTopISO) {
    const ZOVExposureLimits format{1.0 / 8000, 1.0 / 3, 25, 3200};
    struct Case {
        double seconds;
        float iso;
        bool warning;
    };
    // The ISO limit is 0.9 x 3200 = 2880, between the rows with 2900 and 2800. The first row is
    // far below it and warns through seconds x ISO alone: 1600 / 15 = 106.7.
    for (const Case& test : {Case{1.0 / 15, 1600, true},   // E = 106.7
                             Case{1.0 / 60, 2900, true},   // ISO above 90 % of the top
                             Case{1.0 / 60, 2800, false},  // both below
                             Case{1.0 / 60, 100, false}}) {
        ZOVShootingInfo info =
            shootingInfo({format, test.seconds, 1, int(1 / test.seconds), test.iso, false, 0});
        EXPECT_EQ(info.poorLightWarningActive, test.warning) << test.seconds << " s, ISO " << test.iso;
        EXPECT_EQ(info.shootingInfoViewWarning, test.warning);
    }
    EXPECT_EQ(shootingInfo({format, 1.0 / 15, 1, 15, 1600, false, 0}).shutterSpeedText, "1/15");
}

TEST(ZOVCaptureValueMapsTest, WhiteBalanceMapsRoundTripAndHoldTemperaturesToTheRange) {
    EXPECT_NEAR(whiteBalanceTemperatureForSliderValue(0.5), 4985.76, 0.01);
    EXPECT_NEAR(sliderValueForWhiteBalanceTemperature(5500), 0.5400, 0.0001);
    EXPECT_DOUBLE_EQ(whiteBalanceTemperatureForSliderValue(0), 2200);
    EXPECT_DOUBLE_EQ(whiteBalanceTemperatureForSliderValue(1), 15000);
    // The temperature passes through a float on its way back, hence the wider tolerance.
    for (double position : {0.0, 0.1, 0.25, 0.5, 0.75, 1.0})
        EXPECT_NEAR(
            sliderValueForWhiteBalanceTemperature(float(whiteBalanceTemperatureForSliderValue(position))),
            position, 1e-4);
    struct Case {
        float kelvin;
        double position;
    };
    // Temperatures outside 2200 to 15000 are held to the nearest end, and NaN goes to the low end.
    for (const Case& test : {Case{2200, 0}, Case{1000, 0}, Case{-50, 0}, Case{15000, 1}, Case{40000, 1},
                             Case{std::nanf(""), 0}}) {
        double position = sliderValueForWhiteBalanceTemperature(test.kelvin);
        EXPECT_FALSE(std::isnan(position)) << test.kelvin;
        EXPECT_DOUBLE_EQ(position, test.position) << test.kelvin;
    }
    EXPECT_DOUBLE_EQ(whiteBalanceTemperatureForSliderValue(-1), 2200);
    EXPECT_DOUBLE_EQ(whiteBalanceTemperatureForSliderValue(std::nan("")), 2200);
}

TEST(ZOVCaptureValueMapsTest, TorchLevelsAndExposureBiasTexts) {
    struct Case {
        double stepper;
        float level;
        const char* label;
    };
    // The stepper value is cut to a whole step, so 2.7 acts as step 2, and values past 3 stay at
    // the last. The label names the step and is not the level: the first reads 25% at a level of
    // 0.4.
    for (const Case& test : {Case{0, 0.4f, "25%"}, Case{1, 0.8f, "50%"}, Case{2.7, 0.9f, "75%"},
                             Case{3, 1.0f, "100%"}, Case{9, 1.0f, "100%"}}) {
        EXPECT_FLOAT_EQ(torchLevelForStepperValue(test.stepper), test.level) << test.stepper;
        EXPECT_EQ(torchLevelLabelForStepperValue(test.stepper), test.label);
    }
    // Rounds to zero at two decimals and so gets no plus sign.
    EXPECT_EQ(exposureBiasHUDMessage(0.004), "Exposure 0.00 eV");
    EXPECT_EQ(exposureBiasHUDMessage(0.5), "Exposure +0.50 eV");
    EXPECT_EQ(exposureBiasHUDMessage(-0.5), "Exposure -0.50 eV");
}

TEST(ZOVCaptureValueMapsTest, RawAndProcessedImageQueriesFollowTheBurstRules) {
    struct Case {
        const char* name;
        ZOVCaptureState state;
        bool supported, rawActive, processed;
    };
    // The state's values are, in order: a RAW format exists, the flash bracket mode, the exposure
    // bracket mode, single shots are kept, and the RAW mode.
    const Case cases[] = {
        {"RAW off", {true, 0, 0, false, 0}, true, false, true},
        {"RAW only", {true, 0, 0, false, 1}, true, true, false},
        {"RAW plus one item", {true, 0, 0, false, 2}, true, true, true},
        {"RAW plus two items", {true, 0, 0, false, 3}, true, true, true},
        {"no RAW format", {false, 0, 0, false, 1}, false, false, true},
        {"HDR, singles not kept", {true, 0, 5, false, 1}, true, false, false},
        {"flash bracket, singles not kept", {true, 5, 0, false, 3}, false, false, false},
        {"HDR kept, RAW only", {true, 0, 5, true, 1}, true, true, false},
        {"HDR kept, RAW plus", {true, 0, 5, true, 2}, true, true, true},
        {"HDR kept, RAW off", {true, 0, 5, true, 0}, true, false, true},
        {"flash bracket kept", {true, 5, 0, true, 1}, false, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Support does not depend on the chosen RAW mode: it holds with RAW off and fails for a
        // flash bracket.
        EXPECT_EQ(isRawCaptureSupported(test.state), test.supported);
        EXPECT_EQ(isRawModeActive(test.state), test.rawActive);
        // With RAW only chosen but not possible, the processed image is saved after all, so that
        // the shot leaves something. When single shots are not kept, neither kind is saved.
        EXPECT_EQ(shouldSaveProcessedImage(test.state), test.processed);
    }
}

}  // namespace
