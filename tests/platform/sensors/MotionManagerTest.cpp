// Motion updates from a scripted source: paced to the interval with the latest reading winning,
// gravity and attitude from the acceleration, nothing after stop, and no updates without a source.
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/sensors/MotionManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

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

// A system bus that takes connections and never says a word, until it is let go (then it hangs up).
class SilentBus {
public:
    SilentBus() {
        path_ = (std::filesystem::temp_directory_path() / ("silent-bus-" + std::to_string(::getpid()))).string();
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        thread_ = std::thread([this] {
            int connection = ::accept(listener_, nullptr, nullptr);
            std::unique_lock lock(mutex_);
            connected_ = connection >= 0;
            changed_.notify_all();
            // Silent until let go; a caller that waits for it meanwhile is let out only when the bus
            // gives up on it.
            gaveUp_ = !changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
            if (connection >= 0) ::close(connection);
        });
    }
    ~SilentBus() {
        release();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    std::string address() const { return "unix:path=" + path_; }
    bool waitForConnection() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return connected_; });
    }
    bool gaveUp() const {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false, released_ = false, gaveUp_ = false;
};

// The first contact with the system bus is made once per process (the bus connection and what it
// answered are kept), so this case runs in a fresh process of its own.
TEST(MotionManagerTest, TheMachinesSourceNeverWaitsForTheBusOnTheCallersThread) {
    if (!testsupport::inFreshProcess()) return;
    SilentBus bus;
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
