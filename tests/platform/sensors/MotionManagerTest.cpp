// Motion updates from a scripted source: paced to the interval with the latest reading winning,
// gravity and attitude from the acceleration, nothing after stop, and no updates without a source.
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/sensors/MotionManager.h"
#include "support/SilentBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace sensors {
namespace {

TEST(MotionManagerTest, UpdatesArePacedToTheIntervalAndTheLatestReadingWins) {
    base::ScopedFakeClock clock;
    auto source = std::make_shared<ScriptedMotionSource>();
    MotionManager manager(source);
    manager.setAccelerometerUpdateInterval(0.1);
    std::vector<AccelerometerData> received;
    manager.startAccelerometerUpdatesToQueue(base::Queue::main(), [&](const auto& data, const auto& error) {
        ASSERT_FALSE(error);
        received.push_back(*data);
    });
    EXPECT_TRUE(source->isStarted());
    source->push({0, {0.1, -0.9, 0}, std::nullopt});
    clock.advance(0.01);
    ASSERT_EQ(received.size(), 1u);
    // Three readings within one interval: one update, with the last of them.
    source->push({0, {0.2, -0.9, 0}, std::nullopt});
    source->push({0, {0.3, -0.9, 0}, std::nullopt});
    source->push({0, {0.8, -0.1, 0}, std::nullopt});
    clock.advance(0.05);
    EXPECT_EQ(received.size(), 1u);
    clock.advance(0.05);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_DOUBLE_EQ(received[1].acceleration.x, 0.8);

    manager.stopAccelerometerUpdates();
    EXPECT_FALSE(source->isStarted());
    source->push({0, {0, -1, 0}, std::nullopt});
    clock.advance(1);
    EXPECT_EQ(received.size(), 2u);
}

TEST(MotionManagerTest, DeviceMotionGivesGravityAttitudeAndRotationRate) {
    base::ScopedFakeClock clock;
    auto source = std::make_shared<ScriptedMotionSource>();
    MotionManager manager(source);
    std::vector<DeviceMotion> received;
    manager.startDeviceMotionUpdatesToQueue(
        base::Queue::main(), [&](const auto& motion, const auto&) { received.push_back(*motion); });
    source->push({0, {0, -2, 0}, std::nullopt});  // upright, with a push along y
    clock.advance(0.1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NEAR(received[0].gravity.y, -1, 1e-9);
    EXPECT_NEAR(received[0].userAcceleration.y, -1, 1e-9);
    EXPECT_NEAR(received[0].attitude.pitch, M_PI / 2, 1e-9);
    // Turned a quarter about z in 0.1 s: about 15.7 rad/s... as the chord of the turn over the time.
    source->push({0, {1, 0, 0}, std::nullopt});
    clock.advance(0.1);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NEAR(std::fabs(received[1].rotationRate.z), 10.0, 1e-6);
    // A source that knows the rotation rate gives it as it is.
    source->push({0, {1, 0, 0}, RotationRate{0.5, 0, 0}});
    clock.advance(0.1);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_DOUBLE_EQ(received[2].rotationRate.x, 0.5);
    ASSERT_TRUE(manager.deviceMotion());
}

TEST(MotionManagerTest, WithoutASourceNothingIsAvailableOrDelivered) {
    base::ScopedFakeClock clock;
    auto source = std::make_shared<ScriptedMotionSource>(false);
    MotionManager manager(source);
    EXPECT_FALSE(manager.isDeviceMotionAvailable());
    bool called = false;
    manager.startDeviceMotionUpdatesToQueue(base::Queue::main(),
                                            [&](const auto&, const auto&) { called = true; });
    EXPECT_FALSE(manager.isDeviceMotionActive());
    EXPECT_FALSE(source->isStarted());
    source->push({0, {0, -1, 0}, std::nullopt});
    clock.advance(1);
    EXPECT_FALSE(called);
}

TEST(MotionManagerTest, DefaultSourceCanBeReplacedForTests) {
    auto source = std::make_shared<ScriptedMotionSource>();
    MotionManager::setDefaultSourceFactory([source] { return source; });
    MotionManager manager;
    MotionManager::setDefaultSourceFactory({});
    EXPECT_TRUE(manager.isAccelerometerAvailable());
}

TEST(MotionManagerTest, TheMachinesSourceAnswersWhetherOrNotTheBusHasTheService) {
    base::ScopedFakeClock clock;
    MotionManager manager;
    bool available = manager.isDeviceMotionAvailable();
    manager.startDeviceMotionUpdatesToQueue(base::Queue::main(), [](const auto&, const auto&) {});
    EXPECT_EQ(manager.isDeviceMotionActive(), available);
    manager.stopDeviceMotionUpdates();
    EXPECT_FALSE(manager.isDeviceMotionActive());
}

// The first contact with the system bus is made once per process (the bus connection and what it
// answered are kept), so this case runs in a fresh process of its own.
TEST(MotionManagerTest, TheMachinesSourceNeverWaitsForTheBusOnTheCallersThread) {
    if (!testsupport::inFreshProcess()) return;
    testsupport::SilentBus bus;
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    {
        // Made, asked and started as the camera does at every opening, while the bus says nothing.
        MotionManager manager;
        EXPECT_TRUE(manager.isDeviceMotionAvailable()) << "not known yet, so it is tried";
        manager.startDeviceMotionUpdatesToQueue(base::Queue::main(), [](const auto&, const auto&) {});
        EXPECT_TRUE(bus.waitForConnection()) << "the source never asked the bus";
        manager.stopDeviceMotionUpdates();
        EXPECT_FALSE(manager.isDeviceMotionActive());
    }
    EXPECT_FALSE(bus.gaveUp()) << "the caller's thread waited for the bus";
    bus.release();
    if (previous)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace sensors
