// The level's pose for gravity readings, the stabilization levels, and the steady shot driven by
// scripted device motion.
#include "camera/core/ZOVCaptureDeviceMotion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

namespace {

namespace motion = ZOVCaptureDeviceMotion;

TEST(ZOVCaptureDeviceMotionTest, TheLevelPoseFollowsGravity) {
    struct Case {
        const char* name;
        sensors::Acceleration gravity;
        int orientation;
        bool phone;
        float roll;
        bool rollLevel;
        double turn;
        bool pitchLevel;
        double pitchScale, pitchOffset;
    };
    const Case cases[] = {
        {"portrait, nearly level", {0.02, -1, 0}, 1, true, std::asin(0.02f), true, 0, true, 1, 0},
        {"portrait, tilted", {0.05, -1, 0}, 1, true, std::asin(0.05f), false, 0, true, 1, 0},
        {"upside down", {0.05, 1, 0}, 2, true, -std::asin(0.05f), false, 0, true, 1, 0},
        {"landscape left on a phone", {-1, 0.1, 0}, 3, true, -std::asin(0.1f), false, M_PI / 2, true, 1, 0},
        {"landscape right on a phone", {1, 0.1, 0}, 4, true, std::asin(0.1f), false, M_PI / 2, true, 1, 0},
        {"landscape on a pad", {1, 0.1, 0}, 4, false, std::asin(0.1f), false, 0, true, 1, 0},
        {"pitched 0.2 g", {0, -0.98, 0.2}, 1, true, 0, true, 0, false, std::cos(0.2 * M_PI), 10},
        {"pitched beyond 0.4 g", {0, -0.87, 0.5}, 1, true, 0, true, 0, false, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZOVCaptureLevelPose pose = motion::levelPoseForGravity(c.gravity, c.orientation, c.phone);
        EXPECT_FLOAT_EQ(pose.roll, c.roll);
        EXPECT_EQ(pose.rollLevel, c.rollLevel);
        EXPECT_DOUBLE_EQ(pose.indicatorTurn, c.turn);
        EXPECT_EQ(pose.pitchLevel, c.pitchLevel);
        EXPECT_NEAR(pose.pitchScale, c.pitchScale, 1e-9);
        EXPECT_NEAR(pose.pitchOffset, c.pitchOffset, 1e-9);
    }
}

TEST(ZOVCaptureDeviceMotionTest, MotionLevelsRoundHalvesUpAndStopAtFour) {
    const std::pair<double, unsigned> cases[] = {{-0.5, 0}, {0, 0},   {0.09, 0}, {0.1, 1}, {0.5, 3},
                                                 {0.95, 4}, {1.0, 4}, {7.0, 4},  {NAN, 0}};
    for (auto [amount, level] : cases) EXPECT_EQ(motion::motionLevelForAmount(amount), level) << amount;
}

TEST(ZOVCaptureDeviceMotionTest, TheAmountIsAPeakThatDecaysByAStepPerUpdate) {
    double amount = motion::nextStabilizationAmount(0, {2, -0.5, 0.1});
    EXPECT_DOUBLE_EQ(amount, 1.0);
    int updates = 0;
    while (amount >= motion::kSteadyAmount) {
        amount = motion::nextStabilizationAmount(amount, {0.001, 0, 0});
        ++updates;
    }
    EXPECT_EQ(updates, 20);
    // A slower turn than the decayed peak leaves the peak.
    EXPECT_NEAR(motion::nextStabilizationAmount(0.5, {0.2, 0, 0}), 0.45, 1e-6);
}

class ZOVCaptureDeviceMotionHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<sensors::ScriptedMotionSource>();
        // Updates on the main queue, which the fake clock pumps.
        handler = ZOVCaptureDeviceMotionHandler::create(source, base::Queue::main());
        handler->onStabilizationAmount = [this](double amount) { amounts.push_back(amount); };
        handler->onGravity = [this](const sensors::Acceleration& gravity) { gravities.push_back(gravity); };
        handler->onSteadyCapture = [this] { captures.push_back(amounts.size()); };
    }
    void TearDown() override {
        handler.reset();
        base::RunLoop::drain();
    }
    // Starts (or stops) the updates; the first reading comes an update interval later.
    void startOrStop(bool stabilization, bool level) {
        handler->startOrStopDeviceMotionHandler(stabilization, level);
        clock.advance(motion::kDeviceMotionUpdateInterval);
    }
    // One reading turning at `rate` rad/s, delivered after the update interval.
    void update(double rate) {
        sensors::MotionSample sample;
        sample.acceleration = {0, -1, 0};
        sample.rotationRate = sensors::RotationRate{rate, 0, 0};
        source->push(sample);
        clock.advance(motion::kDeviceMotionUpdateInterval);
    }

    base::ScopedFakeClock clock;
    std::shared_ptr<sensors::ScriptedMotionSource> source;
    std::shared_ptr<ZOVCaptureDeviceMotionHandler> handler;
    std::vector<double> amounts;
    std::vector<sensors::Acceleration> gravities;
    std::vector<std::size_t> captures;  // the number of display updates when each shot fired
};

TEST_F(ZOVCaptureDeviceMotionHandlerTest, APendingShotFiresOnceTheCameraIsSteadyAndOnlyOnce) {
    startOrStop(true, false);
    ASSERT_TRUE(handler->isRunning());
    handler->setStabilizedCapturePending(true);
    update(2.0);  // a jolt
    ASSERT_FALSE(amounts.empty());
    EXPECT_DOUBLE_EQ(amounts.back(), 1.0);
    for (int i = 0; i < 18; ++i) update(0);
    EXPECT_TRUE(captures.empty()) << "fired while the camera still moved";
    EXPECT_TRUE(handler->stabilizedCapturePending());
    update(0);
    update(0);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_LT(amounts[captures.front() - 1], motion::kSteadyAmount);
    EXPECT_FALSE(handler->stabilizedCapturePending());
    for (int i = 0; i < 5; ++i) update(0);
    EXPECT_EQ(captures.size(), 1u);
    // Each update also feeds the level with the latest gravity.
    ASSERT_FALSE(gravities.empty());
    EXPECT_NEAR(gravities.back().y, -1, 1e-9);
}

TEST_F(ZOVCaptureDeviceMotionHandlerTest, UpdatesRunOnlyWhileAFeatureNeedsThem) {
    startOrStop(false, false);
    EXPECT_FALSE(handler->isRunning());
    update(0.5);
    EXPECT_TRUE(amounts.empty());
    startOrStop(false, true);
    EXPECT_TRUE(handler->isRunning());
    update(0.5);
    EXPECT_EQ(amounts.size(), 1u);
    // Starting again while running keeps the amount.
    handler->startOrStopDeviceMotionHandler(true, true);
    EXPECT_DOUBLE_EQ(handler->stabilizationAmount(), 0.5);
    handler->stopDeviceMotionHandler();
    EXPECT_FALSE(handler->isRunning());
    // A restart begins at rest.
    handler->startOrStopDeviceMotionHandler(true, false);
    EXPECT_DOUBLE_EQ(handler->stabilizationAmount(), 0);
}

// A machine that reports no motion (no sensor, or a sensor that has gone quiet) is still: a pending
// shot fires once nothing has come for a while, and a reading that comes puts it off.
TEST_F(ZOVCaptureDeviceMotionHandlerTest, AMachineThatReportsNoMotionIsSteady) {
    for (const bool sensor : {false, true}) {
        SCOPED_TRACE(sensor ? "a sensor gone quiet" : "no sensor");
        auto quiet = ZOVCaptureDeviceMotionHandler::create(std::make_shared<sensors::ScriptedMotionSource>(sensor),
                                                           base::Queue::main());
        int fired = 0;
        quiet->onSteadyCapture = [&] { ++fired; };
        quiet->startOrStopDeviceMotionHandler(true, false);
        ASSERT_TRUE(quiet->isRunning());
        quiet->setStabilizedCapturePending(true);
        clock.advance(motion::kQuietSeconds - motion::kDeviceMotionUpdateInterval);
        base::RunLoop::drain();
        EXPECT_EQ(fired, 0) << "fired before the machine had been quiet for long";
        clock.advance(2 * motion::kDeviceMotionUpdateInterval);
        base::RunLoop::drain();
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(quiet->stabilizedCapturePending());
        quiet->stopDeviceMotionHandler();
        EXPECT_FALSE(quiet->isRunning());
    }
}

}  // namespace
