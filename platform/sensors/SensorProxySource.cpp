// iio-sensor-proxy (net.hadess.SensorProxy on the system bus) as a motion source, through GIO. The
// proxy runs in a thread of its own with its own main context; it claims the accelerometer while
// started and reports the orientation as gravity every 0.1 s. No call waits for the bus.
#include "platform/base/Log.h"
#include "platform/sensors/MotionManager.h"

#include <gio/gio.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace sensors {
namespace {

constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";

// Gravity in the motion manager's axes for the machine's orientation. The machine upright is the
// design's device held on its side with its camera's picture upright (landscape right): its x axis
// points up the machine's screen and its y axis to the machine's left.
Acceleration gravityForOrientation(const std::string& orientation) {
    if (orientation == "bottom-up") return {1, 0, 0};
    if (orientation == "left-up") return {0, -1, 0};
    if (orientation == "right-up") return {0, 1, 0};
    if (orientation == "face-up") return {0, 0, -1};
    if (orientation == "face-down") return {0, 0, 1};
    return {-1, 0, 0};  // "normal"
}

bool hasAccelerometer(GDBusProxy* proxy) {
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, "HasAccelerometer");
    if (!value) return false;
    bool has = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return has;
}

// What the process has learnt of the machine's accelerometer, by the system bus's address (another
// bus is another machine's). Unknown until a source's thread has asked the bus; until then a source
// counts as available and simply reports nothing.
enum class Availability { Unknown, Available, Unavailable };

std::string systemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address ? address : "";
}

class AvailabilityTable {
public:
    Availability load(const std::string& bus) const {
        std::lock_guard lock(mutex_);
        auto found = known_.find(bus);
        return found == known_.end() ? Availability::Unknown : found->second;
    }
    void store(const std::string& bus, Availability availability) {
        std::lock_guard lock(mutex_);
        known_[bus] = availability;
    }

private:
    mutable std::mutex mutex_;  // guards known_
    std::map<std::string, Availability> known_;
};

AvailabilityTable& availabilityTable() {
    static AvailabilityTable table;
    return table;
}

// One run of a source, from start to stop: the thread that asks the bus owns it. Stopping never
// waits for the bus: it cancels what is on its way and ends the loop; the thread then takes the
// answers still due to its context (a bus that hangs answers late) and frees the run.
struct SensorProxyRun {
    explicit SensorProxyRun(std::function<void(const MotionSample&)> sink) : sink(std::move(sink)) {}
    ~SensorProxyRun() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        g_object_unref(cancellable);
    }
    const std::string bus = systemBusAddress();
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;  // guards sink
    std::function<void(const MotionSample&)> sink;
    // The thread's own:
    GDBusProxy* proxy = nullptr;
    bool claimed = false;
    int pending = 0;  // asynchronous calls whose answer has not come yet
};

void sensorProxyRun(const std::shared_ptr<SensorProxyRun>& run);

class SensorProxySource : public MotionSource {
public:
    ~SensorProxySource() override { stop(); }

    bool isAvailable() const override { return availabilityTable().load(bus_) != Availability::Unavailable; }

    void start(std::function<void(const MotionSample&)> sink) override {
        std::lock_guard lock(mutex_);
        if (run_ || !isAvailable()) return;
        run_ = std::make_shared<SensorProxyRun>(std::move(sink));
        std::thread([run = run_] { sensorProxyRun(run); }).detach();
    }

    void stop() override {
        std::shared_ptr<SensorProxyRun> run;
        {
            std::lock_guard lock(mutex_);
            run = std::move(run_);
        }
        if (!run) return;
        {
            std::lock_guard lock(run->mutex);
            run->sink = nullptr;
        }
        g_cancellable_cancel(run->cancellable);
        // The loop ends from its own context, so that a stop that comes before it runs still ends it.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_main_loop_ref(run->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
        g_source_attach(quit, run->context);
        g_source_unref(quit);
    }

private:
    const std::string bus_ = systemBusAddress();
    std::mutex mutex_;  // guards run_
    std::shared_ptr<SensorProxyRun> run_;
};

void sensorProxyClaimAnswered(GObject* proxy, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<SensorProxyRun*>(data);
    --run->pending;
    GError* error = nullptr;
    GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &error);
    if (answer) {
        g_variant_unref(answer);
        run->claimed = true;
    } else {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            base::logf("Motion: the accelerometer cannot be used: %s", error ? error->message : "");
        g_clear_error(&error);
    }
}

void sensorProxyMade(GObject*, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<SensorProxyRun*>(data);
    --run->pending;
    GError* error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
    if (!proxy) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            base::logf("Motion: the system bus cannot be reached: %s", error ? error->message : "");
            availabilityTable().store(run->bus, Availability::Unavailable);
            g_main_loop_quit(run->loop);
        }
        g_clear_error(&error);
        return;
    }
    if (!hasAccelerometer(proxy)) {
        availabilityTable().store(run->bus, Availability::Unavailable);
        g_object_unref(proxy);
        g_main_loop_quit(run->loop);
        return;
    }
    availabilityTable().store(run->bus, Availability::Available);
    run->proxy = proxy;
    if (g_cancellable_is_cancelled(run->cancellable)) return;
    ++run->pending;
    g_dbus_proxy_call(proxy, "ClaimAccelerometer", nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, run->cancellable,
                      &sensorProxyClaimAnswered, run);
}

void sensorProxyReport(SensorProxyRun& run) {
    if (!run.proxy || !run.claimed) return;
    GVariant* value = g_dbus_proxy_get_cached_property(run.proxy, "AccelerometerOrientation");
    if (!value) return;
    std::string orientation =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    if (orientation.empty() || orientation == "undefined") return;
    std::function<void(const MotionSample&)> sink;
    {
        std::lock_guard lock(run.mutex);
        sink = run.sink;
    }
    if (sink) sink(MotionSample{0, gravityForOrientation(orientation), std::nullopt});
}

void sensorProxyRun(const std::shared_ptr<SensorProxyRun>& run) {
    g_main_context_push_thread_default(run->context);
    ++run->pending;
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, kService, kPath,
                             kService, run->cancellable, &sensorProxyMade, run.get());
    // Readings every 0.1 s; the properties follow the service's changes through the main context.
    GSource* timer = g_timeout_source_new(100);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            sensorProxyReport(*static_cast<SensorProxyRun*>(data));
            return G_SOURCE_CONTINUE;
        },
        run.get(), nullptr);
    g_source_attach(timer, run->context);
    g_main_loop_run(run->loop);
    g_source_destroy(timer);
    g_source_unref(timer);
    // Every answer still due is taken here, so that nothing is left waiting on this context.
    while (run->pending > 0) g_main_context_iteration(run->context, TRUE);
    if (run->proxy) {
        // Let go without waiting for the answer.
        if (run->claimed)
            g_dbus_proxy_call(run->proxy, "ReleaseAccelerometer", nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                              nullptr, nullptr);
        g_object_unref(run->proxy);
        run->proxy = nullptr;
    }
    g_main_context_pop_thread_default(run->context);
}

}  // namespace

std::shared_ptr<MotionSource> makeSensorProxyMotionSource() {
    // Once the machine is known to have no accelerometer, its sources are plain unavailable ones.
    if (availabilityTable().load(systemBusAddress()) == Availability::Unavailable)
        return std::make_shared<ScriptedMotionSource>(false);
    return std::make_shared<SensorProxySource>();
}

}  // namespace sensors
