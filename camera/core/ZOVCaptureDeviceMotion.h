// ZOVCaptureDeviceMotion: the device-motion side of the camera's level and stabilization overlays: the
// level's pose for a gravity reading, the stabilization indicator's motion level, the decaying motion
// amount, and the handler that reads device motion while either overlay needs it, throttles their
// display updates and fires a pending steady shot once the camera is still.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/Queue.h"
#include "platform/sensors/MotionManager.h"

// How the level shows a gravity reading.
struct ZOVCaptureLevelPose {
    float roll = 0;            // radians; the horizon turns by -roll
    bool rollLevel = true;     // |roll| < 0.03: green marks and an unturned horizon
    double indicatorTurn = 0;  // the whole indicator's turn (phone in landscape: pi/2)
    bool pitchLevel = true;    // |gz| < 0.03: a green, centred pitch mark
    double pitchScale = 1;     // horizontal scale of the pitch mark
    double pitchOffset = 0;    // its vertical move, points
};

namespace ZOVCaptureDeviceMotion {

inline constexpr double kLevelTolerance = 0.03;
inline constexpr double kSteadyAmount = 0.03;
inline constexpr double kAmountDecayPerUpdate = 0.05;
inline constexpr double kDisplayInterval = 1.0 / 30;
inline constexpr double kDeviceMotionUpdateInterval = 0.1;
// A machine that has reported no motion for this long is still (a desktop's camera, a laptop without
// a motion sensor): the handler counts each update interval after it as a reading without rotation.
inline constexpr double kQuietSeconds = 0.5;

// `deviceOrientation` 1 portrait, 2 upside down, 3 landscape left, 4 landscape right; on a phone the
// screen does not rotate, so the indicator turns with the device.
ZOVCaptureLevelPose levelPoseForGravity(const sensors::Acceleration& gravity, int deviceOrientation,
                                        bool phone);
// 0..1 motion to the indicator's level 0..4 (x5, halves away from zero, negative 0, capped at 4).
unsigned motionLevelForAmount(double amount);
// The peak of the fastest rotation (held to 1) and the previous amount less 0.05.
double nextStabilizationAmount(double amount, const sensors::RotationRate& rate);

}  // namespace ZOVCaptureDeviceMotion

// Reads device motion while the Stabilization function is on or the level is shown. Updates arrive on
// a serial queue of its own; the display callbacks and the steady shot run on the main queue, at most
// once per 1/30 s each. Where no motion is reported (no sensor, or one that says nothing) the device
// counts as still, so an armed steady shot is taken. Made and used on the main thread.
class ZOVCaptureDeviceMotionHandler : public std::enable_shared_from_this<ZOVCaptureDeviceMotionHandler> {
public:
    // `source` replaces the machine's motion sensors and `updateQueue` the handler's own serial queue
    // (tests); null and none use the defaults.
    static std::shared_ptr<ZOVCaptureDeviceMotionHandler> create(
        std::shared_ptr<sensors::MotionSource> source = nullptr,
        std::optional<base::Queue> updateQueue = std::nullopt);
    ~ZOVCaptureDeviceMotionHandler();

    // Main-queue callbacks: the stabilization amount to show, the gravity for the level, the steady shot.
    std::function<void(double amount)> onStabilizationAmount;
    std::function<void(const sensors::Acceleration& gravity)> onGravity;
    std::function<void()> onSteadyCapture;

    // Starts updates when either feature is on (a running handler keeps running), stops them otherwise.
    void startOrStopDeviceMotionHandler(bool stabilizationFunction, bool levelEnabled);
    void stopDeviceMotionHandler();
    bool isRunning() const;

    // The shutter in the Stabilization function toggles a pending steady shot.
    bool stabilizedCapturePending() const;
    void setStabilizedCapturePending(bool pending);
    double stabilizationAmount() const;

    // One device-motion update (the handler sends both for each update; tests may call them).
    void updateStabilizationWithDeviceRotationRate(const sensors::RotationRate& rate);
    void updateLevellingLayer();

private:
    ZOVCaptureDeviceMotionHandler() = default;
    // Every update interval on the motion queue while running: a still reading once none has come
    // for kQuietSeconds.
    void scheduleQuietCheck(std::uint64_t run);

    std::unique_ptr<sensors::MotionManager> motionManager_;
    std::optional<base::Queue> motionQueue_;
    mutable std::mutex mutex_;  // guards the fields below
    bool running_ = false;
    std::uint64_t run_ = 0;  // counts the starts and stops: a check of an earlier run does nothing
    double lastReading_ = 0;
    double amount_ = 0;
    std::optional<double> lastStabilizationUpdate_, lastLevelUpdate_;
    bool capturePending_ = false;
};
