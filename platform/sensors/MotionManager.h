// sensors::MotionManager: accelerometer samples and device motion (gravity, attitude, rotation rate)
// delivered at an interval on a queue of the caller's choosing.
//
// The source is the machine's: iio-sensor-proxy over the system D-Bus where a laptop or tablet has an
// accelerometer; without one nothing is available and nothing is delivered (the callers hide what
// needs motion). Tests give a ScriptedMotionSource.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Queue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sensors {

// In units of g, in the axes of the design's device: x to the right of its screen, y up it, z out of
// it, with the device standing upright in portrait. A Linux machine standing upright counts as that
// device turned on its side with its camera's picture upright (landscape right): gravity (-1, 0, 0).
struct Acceleration {
    double x = 0, y = 0, z = 0;
};

struct AccelerometerData {
    double timestamp = 0;  // seconds, base::Clock
    Acceleration acceleration;
};

struct Attitude {
    double roll = 0, pitch = 0, yaw = 0;  // radians
};

struct RotationRate {
    double x = 0, y = 0, z = 0;  // radians per second
};

struct DeviceMotion {
    double timestamp = 0;
    Attitude attitude;
    RotationRate rotationRate;
    Acceleration gravity;
    Acceleration userAcceleration;
};

// One reading of a source: the acceleration it measured (gravity and the user's motion together) and,
// where it knows them, the rotation rate.
struct MotionSample {
    double timestamp = 0;
    Acceleration acceleration;
    std::optional<RotationRate> rotationRate;
};

// Where readings come from. start() may deliver on any thread; after stop() returns it delivers nothing.
class MotionSource {
public:
    virtual ~MotionSource();
    virtual bool isAvailable() const = 0;
    virtual void start(std::function<void(const MotionSample&)> sink) = 0;
    virtual void stop() = 0;
};

// Readings pushed by a test.
class ScriptedMotionSource : public MotionSource {
public:
    explicit ScriptedMotionSource(bool available = true) : available_(available) {}
    bool isAvailable() const override { return available_; }
    void start(std::function<void(const MotionSample&)> sink) override;
    void stop() override;
    // Delivers a reading on the caller's thread (nothing while stopped).
    void push(const MotionSample& sample);
    bool isStarted() const;

private:
    bool available_;
    mutable std::mutex mutex_;  // guards sink_
    std::function<void(const MotionSample&)> sink_;
};

// iio-sensor-proxy's accelerometer over the system D-Bus; its orientation readings ("normal",
// "bottom-up", "left-up", "right-up", "face-up", "face-down") become gravity along the matching axis.
// Unavailable when the service or its accelerometer is missing.
std::shared_ptr<MotionSource> makeSensorProxyMotionSource();

class MotionManager {
public:
    using AccelerometerHandler =
        std::function<void(const std::optional<AccelerometerData>&, const std::optional<base::Error>&)>;
    using DeviceMotionHandler =
        std::function<void(const std::optional<DeviceMotion>&, const std::optional<base::Error>&)>;

    // The default source: the machine's (iio-sensor-proxy), or what setDefaultSourceFactory gives.
    MotionManager();
    explicit MotionManager(std::shared_ptr<MotionSource> source);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    bool isAccelerometerAvailable() const;
    bool isAccelerometerActive() const;
    double accelerometerUpdateInterval() const;
    void setAccelerometerUpdateInterval(double seconds);
    // Handler calls go to `queue`, at most one per interval; the latest reading wins.
    void startAccelerometerUpdatesToQueue(base::Queue queue, AccelerometerHandler handler);
    void stopAccelerometerUpdates();
    std::optional<AccelerometerData> accelerometerData() const;

    bool isDeviceMotionAvailable() const;
    bool isDeviceMotionActive() const;
    double deviceMotionUpdateInterval() const;
    void setDeviceMotionUpdateInterval(double seconds);
    void startDeviceMotionUpdatesToQueue(base::Queue queue, DeviceMotionHandler handler);
    void stopDeviceMotionUpdates();
    // The latest device motion, none before the first.
    std::optional<DeviceMotion> deviceMotion() const;

    // Where managers made with the default constructor get their source (tests: a scripted one);
    // empty puts the machine's back.
    static void setDefaultSourceFactory(std::function<std::shared_ptr<MotionSource>()> factory);

    struct State;  // defined with the implementation

private:
    std::shared_ptr<State> state_;
};

}  // namespace sensors
