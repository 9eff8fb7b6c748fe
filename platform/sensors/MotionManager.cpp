/*
 * Takes readings from one motion source and hands them to up to two handlers, each on its own
 * queue and at its own pace. A reading enters through State::receive, which stores it as the
 * latest accelerometer data and derives device motion from it; schedule then posts a delivery for
 * each active stream that has none pending. Starting or stopping a stream changes its fields under
 * the state's mutex, then calls updateSource, which runs the source while either stream is active.
 * Callbacks hold the state weakly, so they do nothing once the manager is gone.
 */
#include "platform/sensors/MotionManager.h"

#include "platform/base/Clock.h"

#include <algorithm>
#include <cmath>

namespace sensors {

MotionSource::~MotionSource() = default;

void ScriptedMotionSource::start(std::function<void(const MotionSample&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void ScriptedMotionSource::stop() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
}

void ScriptedMotionSource::push(const MotionSample& sample) {
    std::function<void(const MotionSample&)> sink;
    {
        std::lock_guard lock(mutex_);
        // The sink is copied and then called without the lock, so it may itself call start or stop
        // here without deadlocking.
        sink = sink_;
    }
    if (sink) sink(sample);
}

bool ScriptedMotionSource::isStarted() const {
    std::lock_guard lock(mutex_);
    return bool(sink_);
}

namespace {

std::mutex factoryMutex;  // guards defaultFactory
std::function<std::shared_ptr<MotionSource>()> defaultFactory;

// One kind of update (accelerometer or device motion): its handler, queue and pacing.
template <class Data>
struct Stream {
    using Handler = std::function<void(const std::optional<Data>&, const std::optional<base::Error>&)>;
    bool active = false;
    double interval = 0.1;
    Handler handler;
    std::optional<base::Queue> queue;
    std::uint64_t generation = 0;  // a new start or a stop ends what an older one posted
    std::optional<Data> latest;
    // Far enough in the past that the first delivery never waits for an interval.
    double lastDelivery = -1e300;
    bool deliveryPending = false;
};

}  // namespace

struct MotionManager::State : std::enable_shared_from_this<MotionManager::State> {
    // Set by the constructors, which never leave it null, and not replaced afterwards; that is why
    // it is read without the mutex.
    std::shared_ptr<MotionSource> source;

    mutable std::mutex mutex;  // guards the fields below
    bool sourceStarted = false;
    Stream<AccelerometerData> accelerometer;
    Stream<DeviceMotion> motion;
    std::optional<Acceleration> previousGravity;
    double previousTime = 0;

    // Posts at most one delivery per stream. Readings that arrive while one is pending only
    // replace `latest`, and the pending delivery picks up whatever is there when it runs. Nothing
    // repeats by timer: the next delivery is posted by the next reading.
    template <class Data>
    void schedule(Stream<Data> State::*member) {
        // Called with `mutex` held.
        Stream<Data>& stream = this->*member;
        if (!stream.active || !stream.latest || stream.deliveryPending || !stream.queue) return;
        double now = base::Clock::current().now();
        // With an interval of 0.1, a last delivery at 10.00 and a reading at 10.04, the delivery
        // waits 0.06 seconds; a reading at 10.15 gives -0.05 and is posted at once.
        double wait = stream.lastDelivery + stream.interval - now;
        stream.deliveryPending = true;
        std::weak_ptr<State> weak = weak_from_this();
        std::uint64_t generation = stream.generation;
        auto deliver = [weak, member, generation] {
            auto state = weak.lock();
            if (!state) return;
            typename Stream<Data>::Handler handler;
            std::optional<Data> data;
            {
                std::lock_guard lock(state->mutex);
                Stream<Data>& stream = (*state).*member;
                // An outdated delivery must return before touching deliveryPending: the flag may
                // by now belong to a delivery of a newer start, and clearing it would let a second
                // one be posted beside that.
                if (stream.generation != generation || !stream.active) return;
                stream.deliveryPending = false;
                // Counted from when the delivery really runs, so a queue that lags pushes the next
                // one back instead of causing a burst.
                stream.lastDelivery = base::Clock::current().now();
                handler = stream.handler;
                data = stream.latest;
            }
            // Called after the lock is released, because a handler may call the manager's methods,
            // which take the same mutex.
            if (handler) handler(data, std::nullopt);
        };
        if (wait <= 0)
            stream.queue->async(deliver);
        else
            stream.queue->after(wait, deliver);
    }

    void receive(const MotionSample& sample) {
        std::lock_guard lock(mutex);
        // The time of arrival on base::Clock stamps both kinds of data and is the same clock that
        // schedule paces by.
        double now = base::Clock::current().now();
        accelerometer.latest = AccelerometerData{now, sample.acceleration};
        // Gravity is the direction of the measured acceleration; what is left is the user's.
        const Acceleration& a = sample.acceleration;
        double length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        // A reading of almost zero length has no direction and would divide by zero, so it counts
        // as lying flat with the screen up.
        Acceleration gravity =
            length > 1e-9 ? Acceleration{a.x / length, a.y / length, a.z / length} : Acceleration{0, 0, -1};
        DeviceMotion dm;
        dm.timestamp = now;
        dm.gravity = gravity;
        // A reading of (0, 0, -1.2) gives gravity (0, 0, -1) and user acceleration (0, 0, -0.2).
        // Since gravity takes the direction of the whole reading, the user's part always lies
        // along that same line.
        dm.userAcceleration = {a.x - gravity.x, a.y - gravity.y, a.z - gravity.z};
        // Upright in portrait, gravity (0, -1, 0) gives a pitch of pi/2; on its side, (-1, 0, 0)
        // gives pitch 0 and roll pi/2. The clamp keeps rounding from pushing asin out of its
        // domain. Yaw stays 0, as gravity says nothing about it.
        dm.attitude.pitch = std::asin(std::clamp(-gravity.y, -1.0, 1.0));
        dm.attitude.roll = std::atan2(-gravity.x, -gravity.z);
        if (sample.rotationRate) {
            dm.rotationRate = *sample.rotationRate;
        } else if (previousGravity && now > previousTime) {
            // The turn of gravity between two readings: g_previous x g over the time between them.
            const Acceleration& p = *previousGravity;
            double dt = now - previousTime;
            // From (0, 0, -1) to (0.1, 0, -0.995) in 0.1 seconds, y is (-1 * 0.1 - 0) / 0.1 = -1
            // radian per second. The product gives the sine of the angle, which is close to the
            // angle for small turns only, and a turn about gravity itself shows as zero. The first
            // reading, or one without time elapsed, leaves the rate at zero.
            dm.rotationRate = {(p.y * gravity.z - p.z * gravity.y) / dt,
                               (p.z * gravity.x - p.x * gravity.z) / dt,
                               (p.x * gravity.y - p.y * gravity.x) / dt};
        }
        previousGravity = gravity;
        previousTime = now;
        motion.latest = dm;
        schedule(&State::accelerometer);
        schedule(&State::motion);
    }

    // Starts or stops the source as the streams need it. Called without `mutex`.
    void updateSource() {
        bool wanted, started;
        {
            std::lock_guard lock(mutex);
            wanted = accelerometer.active || motion.active;
            started = sourceStarted;
            // Recorded under the lock, while the source itself is called after it is released: a
            // source that delivers from within start would otherwise block in receive on the same
            // mutex.
            sourceStarted = wanted && source->isAvailable();
        }
        if (wanted && !started && source->isAvailable()) {
            // The state owns the source and the source holds this sink, so a strong pointer here
            // would keep both alive forever.
            std::weak_ptr<State> weak = weak_from_this();
            source->start([weak](const MotionSample& sample) {
                if (auto state = weak.lock()) state->receive(sample);
            });
        } else if (!wanted && started) {
            // Reached only when neither stream is active, so stopping one leaves the other's
            // readings running.
            source->stop();
        }
    }
};

MotionManager::MotionManager() : state_(std::make_shared<State>()) {
    std::function<std::shared_ptr<MotionSource>()> factory;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs outside the lock and may itself call
        // setDefaultSourceFactory.
        factory = defaultFactory;
    }
    state_->source = factory ? factory() : makeSensorProxyMotionSource();
    // A source that is never available stands in for none, which spares the other methods a null
    // check.
    if (!state_->source) state_->source = std::make_shared<ScriptedMotionSource>(false);
}

MotionManager::MotionManager(std::shared_ptr<MotionSource> source) : state_(std::make_shared<State>()) {
    state_->source = source ? std::move(source) : std::make_shared<ScriptedMotionSource>(false);
}

// The second stop finds both streams inactive and stops the source if it was running.
MotionManager::~MotionManager() {
    stopAccelerometerUpdates();
    stopDeviceMotionUpdates();
}

void MotionManager::setDefaultSourceFactory(std::function<std::shared_ptr<MotionSource>()> factory) {
    std::lock_guard lock(factoryMutex);
    defaultFactory = std::move(factory);
}

bool MotionManager::isAccelerometerAvailable() const {
    return state_->source->isAvailable();
}

bool MotionManager::isAccelerometerActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->accelerometer.active;
}

double MotionManager::accelerometerUpdateInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->accelerometer.interval;
}

void MotionManager::setAccelerometerUpdateInterval(double seconds) {
    std::lock_guard lock(state_->mutex);
    // A negative interval becomes 0, which posts without waiting. A delivery already waiting keeps
    // the time it was given.
    state_->accelerometer.interval = std::max(0.0, seconds);
}

void MotionManager::startAccelerometerUpdatesToQueue(base::Queue queue, AccelerometerHandler handler) {
    {
        std::lock_guard lock(state_->mutex);
        auto& stream = state_->accelerometer;
        // Runs with the mutex held, so isAccelerometerAvailable must not lock it. Without an
        // available source the stream stays inactive and its handler is not called.
        stream.active = isAccelerometerAvailable();
        stream.queue = std::move(queue);
        stream.handler = std::move(handler);
        ++stream.generation;
        // The older delivery, if any, is void by its generation; leaving the flag set would block
        // the new start for good.
        stream.deliveryPending = false;
    }
    state_->updateSource();
}

void MotionManager::stopAccelerometerUpdates() {
    {
        std::lock_guard lock(state_->mutex);
        auto& stream = state_->accelerometer;
        stream.active = false;
        stream.handler = nullptr;
        ++stream.generation;
        stream.deliveryPending = false;
    }
    state_->updateSource();
}

std::optional<AccelerometerData> MotionManager::accelerometerData() const {
    std::lock_guard lock(state_->mutex);
    // Kept after a stop, and updated by readings taken for device motion alone.
    return state_->accelerometer.latest;
}

bool MotionManager::isDeviceMotionAvailable() const {
    return state_->source->isAvailable();
}

bool MotionManager::isDeviceMotionActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->motion.active;
}

double MotionManager::deviceMotionUpdateInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->motion.interval;
}

void MotionManager::setDeviceMotionUpdateInterval(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->motion.interval = std::max(0.0, seconds);
}

void MotionManager::startDeviceMotionUpdatesToQueue(base::Queue queue, DeviceMotionHandler handler) {
    {
        std::lock_guard lock(state_->mutex);
        auto& stream = state_->motion;
        stream.active = isDeviceMotionAvailable();
        stream.queue = std::move(queue);
        stream.handler = std::move(handler);
        ++stream.generation;
        stream.deliveryPending = false;
    }
    state_->updateSource();
}

void MotionManager::stopDeviceMotionUpdates() {
    {
        std::lock_guard lock(state_->mutex);
        auto& stream = state_->motion;
        stream.active = false;
        // Drops what the handler captured now instead of at the next start.
        stream.handler = nullptr;
        ++stream.generation;
        stream.deliveryPending = false;
    }
    state_->updateSource();
}

std::optional<DeviceMotion> MotionManager::deviceMotion() const {
    std::lock_guard lock(state_->mutex);
    return state_->motion.latest;
}

}  // namespace sensors
