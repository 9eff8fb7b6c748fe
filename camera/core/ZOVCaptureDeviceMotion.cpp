/*
 * Works out the level's pose and a decaying measure of camera shake, and feeds both to the
 * display. Motion readings arrive on the motion queue, where the shake amount is updated and
 * display updates are throttled; the callbacks then run on the main queue. A repeating check on
 * the motion queue supplies zero rotation when readings stay away, so the amount still falls and
 * an armed shot can fire. The mutex guards the state both queues share, and a run number retires
 * checks left from an earlier start.
 */
#include "camera/core/ZOVCaptureDeviceMotion.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace ZOVCaptureDeviceMotion {

ZOVCaptureLevelPose levelPoseForGravity(const sensors::Acceleration& gravity, int deviceOrientation,
                                        bool phone) {
    ZOVCaptureLevelPose pose;
    // A reading can slightly exceed 1 g, and asin outside -1 to 1 would give NaN.
    const float gx = float(std::clamp(gravity.x, -1.0, 1.0));
    const float gy = float(std::clamp(gravity.y, -1.0, 1.0));
    // Portrait orientations take the roll from gravity's x part and landscape ones from y, with
    // opposite signs for opposite orientations, so that the roll is near zero whenever the device
    // is held straight.
    switch (deviceOrientation) {
        case 2:
            pose.roll = -std::asin(gx);
            break;
        case 4:
            pose.roll = std::asin(gy);
            break;
        case 3:
            pose.roll = -std::asin(gy);
            break;
        default:
            pose.roll = std::asin(gx);
            break;
    }
    pose.indicatorTurn = phone && (deviceOrientation == 3 || deviceOrientation == 4) ? M_PI / 2 : 0;
    pose.rollLevel = std::fabs(pose.roll) < kLevelTolerance;
    const double gz = gravity.z;
    // The tolerance is compared with the raw z part here, not with an angle as for the roll. When
    // level, the pose keeps its defaults of full scale and no offset.
    pose.pitchLevel = std::fabs(gz) < kLevelTolerance;
    if (!pose.pitchLevel) {
        // At gz 0.25 the mark is drawn at cos(pi/4), about 0.71 of its width, and moved 12.5
        // points. Beyond 0.4 either way the scale drops straight to 0, while the offset keeps
        // growing.
        pose.pitchScale = std::fabs(gz) > 0.4 ? 0 : std::max(std::cos(M_PI * gz), 0.0);
        pose.pitchOffset = 50 * gz;
    }
    return pose;
}

unsigned motionLevelForAmount(double amount) {
    // Written as a negation so that NaN gives 0 too, before the cast to unsigned. An amount of 0.1
    // rounds up to level 1, and 1 gives 5, which is capped to 4.
    if (!(amount > 0)) return 0;
    return unsigned(std::min(std::round(amount * 5), 4.0));
}

double nextStabilizationAmount(double amount, const sensors::RotationRate& rate) {
    const float fastest =
        std::min(float(std::max({std::fabs(rate.x), std::fabs(rate.y), std::fabs(rate.z)})), 1.0f);
    // The amount jumps up at once but falls by 0.05 per call, whatever time has passed. From 1,
    // about 20 still readings bring it under kSteadyAmount, some 2 seconds at the 0.1 s interval.
    return double(std::max(float(amount - kAmountDecayPerUpdate), fastest));
}

}  // namespace ZOVCaptureDeviceMotion

std::shared_ptr<ZOVCaptureDeviceMotionHandler> ZOVCaptureDeviceMotionHandler::create(
    std::shared_ptr<sensors::MotionSource> source, std::optional<base::Queue> updateQueue) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because the callbacks rely on weak_from_this.
    std::shared_ptr<ZOVCaptureDeviceMotionHandler> handler(new ZOVCaptureDeviceMotionHandler());
    handler->motionQueue_ = std::move(updateQueue);
    handler->motionManager_ = source ? std::make_unique<sensors::MotionManager>(std::move(source))
                                     : std::make_unique<sensors::MotionManager>();
    handler->motionManager_->setDeviceMotionUpdateInterval(
        ZOVCaptureDeviceMotion::kDeviceMotionUpdateInterval);
    return handler;
}

ZOVCaptureDeviceMotionHandler::~ZOVCaptureDeviceMotionHandler() {
    if (motionManager_) motionManager_->stopDeviceMotionUpdates();
}

bool ZOVCaptureDeviceMotionHandler::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ZOVCaptureDeviceMotionHandler::startOrStopDeviceMotionHandler(bool stabilizationFunction,
                                                                   bool levelEnabled) {
    if (!stabilizationFunction && !levelEnabled) {
        stopDeviceMotionHandler();
        return;
    }
    std::uint64_t run;
    {
        std::lock_guard lock(mutex_);
        // A second start changes nothing, so the amount is not reset and no second chain of checks
        // begins.
        if (running_) return;
        running_ = true;
        run = ++run_;
        amount_ = 0;
        // Counting from now gives the sensor the full quiet time to deliver its first reading.
        lastStabilizationUpdate_ = lastReading_ = base::Clock::current().now();
    }
    if (!motionQueue_) motionQueue_.emplace("com.vund.pixqua.ZOVCaptureDeviceMotionHandler.motionQueue");
    // A weak reference, so that queued work and the motion callback do not keep the handler alive.
    std::weak_ptr<ZOVCaptureDeviceMotionHandler> weakSelf = weak_from_this();
    if (motionManager_->isDeviceMotionAvailable())
        motionManager_->startDeviceMotionUpdatesToQueue(
            *motionQueue_, [weakSelf](const std::optional<sensors::DeviceMotion>& motion,
                                      const std::optional<base::Error>& error) {
                if (error || !motion) return;
                auto self = base::lockReleasingOnMain(weakSelf);
                if (!self) return;
                {
                    // The lock ends with this block because the update below takes the same
                    // non-recursive mutex.
                    std::lock_guard lock(self->mutex_);
                    self->lastReading_ = base::Clock::current().now();
                }
                self->updateStabilizationWithDeviceRotationRate(motion->rotationRate);
                self->updateLevellingLayer();
            });
    // Scheduled even when no sensor is available; the check is then the one source of readings.
    scheduleQuietCheck(run);
}

void ZOVCaptureDeviceMotionHandler::scheduleQuietCheck(std::uint64_t run) {
    std::weak_ptr<ZOVCaptureDeviceMotionHandler> weakSelf = weak_from_this();
    motionQueue_->after(ZOVCaptureDeviceMotion::kDeviceMotionUpdateInterval, [weakSelf, run] {
        auto self = base::lockReleasingOnMain(weakSelf);
        if (!self) return;
        bool quiet;
        {
            std::lock_guard lock(self->mutex_);
            // A stop or restart has changed run_, so this chain ends here instead of running
            // beside the new one.
            if (self->run_ != run) return;
            // A little short of the full time, so that the check on its boundary counts.
            quiet = base::Clock::current().now() - self->lastReading_ >= ZOVCaptureDeviceMotion::kQuietSeconds - 1e-6;
        }
        // lastReading_ is left alone, so these still readings repeat every interval until a real
        // one arrives.
        if (quiet) self->updateStabilizationWithDeviceRotationRate({});
        self->scheduleQuietCheck(run);
    });
}

void ZOVCaptureDeviceMotionHandler::stopDeviceMotionHandler() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // Makes the check already waiting on the queue end itself when it runs.
        ++run_;
    }
    motionManager_->stopDeviceMotionUpdates();
}

bool ZOVCaptureDeviceMotionHandler::stabilizedCapturePending() const {
    std::lock_guard lock(mutex_);
    return capturePending_;
}

void ZOVCaptureDeviceMotionHandler::setStabilizedCapturePending(bool pending) {
    std::lock_guard lock(mutex_);
    capturePending_ = pending;
}

double ZOVCaptureDeviceMotionHandler::stabilizationAmount() const {
    std::lock_guard lock(mutex_);
    return amount_;
}

void ZOVCaptureDeviceMotionHandler::updateStabilizationWithDeviceRotationRate(
    const sensors::RotationRate& rate) {
    const double now = base::Clock::current().now();
    {
        std::lock_guard lock(mutex_);
        // Done before the throttle, so a jolt between two display updates still raises the amount.
        amount_ = ZOVCaptureDeviceMotion::nextStabilizationAmount(amount_, rate);
        if (lastStabilizationUpdate_ &&
            now - *lastStabilizationUpdate_ <= ZOVCaptureDeviceMotion::kDisplayInterval)
            return;
        lastStabilizationUpdate_ = now;
    }
    std::weak_ptr<ZOVCaptureDeviceMotionHandler> weakSelf = weak_from_this();
    base::Queue::main().async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        bool fire = false;
        double amount = 0;
        {
            std::lock_guard lock(self->mutex_);
            amount = self->amount_;
            // The test and the reset share one lock, so one armed shot fires once even if several
            // updates are queued.
            if (self->capturePending_ && amount < ZOVCaptureDeviceMotion::kSteadyAmount) {
                self->capturePending_ = false;
                fire = true;
            }
        }
        // Called without the lock, so a callback may use the handler's own accessors, such as
        // setStabilizedCapturePending.
        if (self->onStabilizationAmount) self->onStabilizationAmount(amount);
        if (fire && self->onSteadyCapture) self->onSteadyCapture();
    });
}

void ZOVCaptureDeviceMotionHandler::updateLevellingLayer() {
    const double now = base::Clock::current().now();
    {
        std::lock_guard lock(mutex_);
        // No time is set by a start, so the very first reading passes straight through.
        if (lastLevelUpdate_ && now - *lastLevelUpdate_ <= ZOVCaptureDeviceMotion::kDisplayInterval) return;
        lastLevelUpdate_ = now;
    }
    std::weak_ptr<ZOVCaptureDeviceMotionHandler> weakSelf = weak_from_this();
    base::Queue::main().async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Takes the latest motion when the main queue gets here, not the reading that caused the
        // call. Without any motion the level is not updated.
        auto motion = self->motionManager_->deviceMotion();
        if (motion && self->onGravity) self->onGravity(motion->gravity);
    });
}
