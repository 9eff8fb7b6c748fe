// iio-sensor-proxy (net.hadess.SensorProxy on the system bus) as a motion source, through GIO. The
// proxy runs in a thread of its own with its own main context; it claims the accelerometer while
// started and reports the orientation as gravity every 0.1 s.
#include "platform/base/Log.h"
#include "platform/sensors/MotionManager.h"

#include <gio/gio.h>

#include <condition_variable>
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

GDBusProxy* makeProxy(GError** error) {
    return g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                                         kService, kPath, kService, nullptr, error);
}

bool hasAccelerometer(GDBusProxy* proxy) {
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, "HasAccelerometer");
    if (!value) return false;
    bool has = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return has;
}

class SensorProxySource : public MotionSource {
public:
    SensorProxySource() {
        GError* error = nullptr;
        GDBusProxy* proxy = makeProxy(&error);
        if (error) g_error_free(error);
        if (proxy) {
            available_ = hasAccelerometer(proxy);
            g_object_unref(proxy);
        }
    }
    ~SensorProxySource() override { stop(); }

    bool isAvailable() const override { return available_; }

    void start(std::function<void(const MotionSample&)> sink) override {
        std::lock_guard lock(mutex_);
        if (thread_.joinable() || !available_) return;
        sink_ = std::move(sink);
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] { run(); });
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            sink_ = nullptr;
            if (loop_) g_main_loop_quit(loop_);
            thread = std::move(thread_);
        }
        if (thread.joinable()) thread.join();
        std::lock_guard lock(mutex_);
        if (loop_) g_main_loop_unref(loop_);
        if (context_) g_main_context_unref(context_);
        loop_ = nullptr;
        context_ = nullptr;
    }

private:
    void run() {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusProxy* proxy = makeProxy(&error);
        if (proxy) {
            GVariant* claimed = g_dbus_proxy_call_sync(proxy, "ClaimAccelerometer", nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
            if (claimed) g_variant_unref(claimed);
        }
        if (error) {
            base::logf("Motion: the accelerometer cannot be used: %s", error->message);
            g_clear_error(&error);
        }
        proxy_ = proxy;
        // Readings every 0.1 s; the properties follow the service's changes through the main context.
        GSource* timer = g_timeout_source_new(100);
        g_source_set_callback(
            timer,
            [](gpointer self) -> gboolean {
                static_cast<SensorProxySource*>(self)->report();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(timer, context_);
        g_main_loop_run(loop_);
        g_source_destroy(timer);
        g_source_unref(timer);
        if (proxy) {
            GVariant* released = g_dbus_proxy_call_sync(proxy, "ReleaseAccelerometer", nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            if (released) g_variant_unref(released);
            g_object_unref(proxy);
        }
        proxy_ = nullptr;
        g_main_context_pop_thread_default(context_);
    }

    void report() {
        if (!proxy_) return;
        GVariant* value = g_dbus_proxy_get_cached_property(proxy_, "AccelerometerOrientation");
        if (!value) return;
        std::string orientation =
            g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        if (orientation.empty() || orientation == "undefined") return;
        std::function<void(const MotionSample&)> sink;
        {
            std::lock_guard lock(mutex_);
            sink = sink_;
        }
        if (sink) sink(MotionSample{0, gravityForOrientation(orientation), std::nullopt});
    }

    bool available_ = false;
    std::mutex mutex_;  // guards sink_, thread_, loop_ and context_
    std::function<void(const MotionSample&)> sink_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusProxy* proxy_ = nullptr;  // the thread's own
};

}  // namespace

std::shared_ptr<MotionSource> makeSensorProxyMotionSource() {
    // One probe of the bus a process.
    static const bool available = SensorProxySource().isAvailable();
    if (!available) return std::make_shared<ScriptedMotionSource>(false);
    return std::make_shared<SensorProxySource>();
}

}  // namespace sensors
