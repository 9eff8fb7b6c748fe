/*
 * Keeps the desktop's screen saver in step with a wanted flag. Callers only set the flag under a
 * mutex and queue a reconcile; on the queue, reconcile compares the flag with what is held and
 * asks the bus to inhibit or uninhibit when they differ. The GIO bus tries the screen saver
 * service first and the portal second, and the shape of the inhibition it returns tells the later
 * release which of the two to call. The state is shared with the queued blocks, so they do not
 * depend on the inhibitor itself.
 */
#include "platform/ui/ScreenSaverInhibitor.h"

#include "platform/ui/AccessibilityBusGuard.h"

#include "platform/base/Log.h"

#include <gio/gio.h>

namespace ui {

ScreenSaverBus::~ScreenSaverBus() = default;

namespace {

constexpr const char* kErrorDomain = "ScreenSaver";
// Applies to each call: an inhibit that tries both services can hold the queue for about 6
// seconds.
constexpr int kCallTimeoutMilliseconds = 3000;
constexpr std::uint32_t kPortalInhibitIdle = 8;

// Takes ownership of the error and frees it, so the caller's pointer must not be used afterwards.
// Null gives "no answer".
std::string takeMessage(GError* error) {
    std::string message = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return message;
}

class GioScreenSaverBus : public ScreenSaverBus {
public:
    explicit GioScreenSaverBus(std::string address) : address_(std::move(address)) {}
    ~GioScreenSaverBus() override {
        if (connection_) {
            // Messages are sent by a worker thread, so what is still waiting is written out before
            // the reference is dropped.
            g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    base::Result<Inhibition> inhibit(const std::string& application, const std::string& reason) override {
        GError* error = nullptr;
        // The local variable hides the method of the same name, hence the explicit this.
        GDBusConnection* connection = this->connection(&error);
        if (!connection) return base::Error{kErrorDomain, 1, "No session bus: " + takeMessage(error)};
        // The screen saver's own interface, which most desktops offer.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "Inhibit",
            g_variant_new("(ss)", application.c_str(), reason.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error);
        if (reply) {
            Inhibition inhibition;
            // Only the cookie is filled in; the request stays empty, which marks the inhibition as
            // the screen saver's.
            g_variant_get(reply, "(u)", &inhibition.cookie);
            g_variant_unref(reply);
            return inhibition;
        }
        std::string screenSaverError = takeMessage(error);
        // takeMessage has freed the error, and GLib wants a null error pointer before the next
        // call may set it.
        error = nullptr;
        // The desktop portal, for sandboxes and desktops without the former.
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
        // The a{sv} in the format ends the builder and takes its contents, so the options need no
        // clearing, whether the call succeeds or not.
        reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Inhibit", "Inhibit",
            g_variant_new("(sua{sv})", "", kPortalInhibitIdle, &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error);
        if (reply) {
            const char* path = nullptr;
            // With & the path points into the reply, so it is copied into the inhibition before
            // the reply is released.
            g_variant_get(reply, "(&o)", &path);
            Inhibition inhibition;
            inhibition.request = path;
            g_variant_unref(reply);
            return inhibition;
        }
        return base::Error{
            kErrorDomain, 2,
            "The desktop keeps its screen saver: " + screenSaverError + "; " + takeMessage(error)};
    }

    void uninhibit(const Inhibition& inhibition) override {
        GError* error = nullptr;
        GDBusConnection* connection = this->connection(&error);
        if (!connection) {
            base::logf("Screen saver: cannot let go: %s", takeMessage(error).c_str());
            return;
        }
        // An inhibition has to go back to the service that gave it: one with cookie 7 and no
        // request goes to UnInhibit, one with a request path is closed at that path.
        GVariant* reply =
            inhibition.request.empty()
                ? g_dbus_connection_call_sync(
                      connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                      "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", inhibition.cookie),
                      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error)
                : g_dbus_connection_call_sync(connection, "org.freedesktop.portal.Desktop",
                                              inhibition.request.c_str(), "org.freedesktop.portal.Request",
                                              "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              kCallTimeoutMilliseconds, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        else
            base::logf("Screen saver: cannot let go: %s", takeMessage(error).c_str());
    }

private:
    // Our own connection (not GIO's shared one), closed with the bus, which ends what it holds.
    GDBusConnection* connection(GError** error) {
        // Opened on first use and then kept, because an inhibition belongs to the connection that
        // asked for it and is released over the same one.
        if (connection_) return connection_;
        if (address_.empty()) {
            // A session bus that did not answer at start is not waited on again.
            if (sessionBusSilent()) {
                g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the session bus does not answer");
                return nullptr;
            }
            // The session's bus, never one launched for us (a bus of our own holds nothing off).
            address_ = sessionBusAddress();
            // The address stays empty here, so the next call looks for the session's bus again.
            if (address_.empty()) {
                g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the session has no bus");
                return nullptr;
            }
        }
        // The message bus flag makes GIO introduce itself to the bus while connecting, which a bus
        // requires before it takes other calls.
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error);
        // GIO can end the process when a connection closes; losing the bus must not do that.
        if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
        return connection_;
    }

    std::string address_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<ScreenSaverBus> makeSessionScreenSaverBus(std::string address) {
    return std::make_unique<GioScreenSaverBus>(std::move(address));
}

ScreenSaverInhibitor::ScreenSaverInhibitor(std::unique_ptr<ScreenSaverBus> bus, std::string application,
                                           std::string reason)
    : state_(std::make_shared<State>()) {
    state_->bus = std::move(bus);
    state_->application = std::move(application);
    state_->reason = std::move(reason);
}

// The flag is cleared first, so a block still waiting on the queue also sees that nothing is
// wanted. The sync call then returns only after the held inhibition has been given back.
ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->wanted = false;
    }
    auto state = state_;
    queue_.sync([state] { reconcile(*state); });
}

// The block carries no value: it reads the flag when it runs. On, off and on again in quick
// succession may therefore cost a single inhibit, as the later blocks find nothing to change.
void ScreenSaverInhibitor::setInhibited(bool inhibited) {
    {
        std::lock_guard lock(state_->mutex);
        state_->wanted = inhibited;
    }
    auto state = state_;
    queue_.async([state] { reconcile(*state); });
}

bool ScreenSaverInhibitor::isInhibited() const {
    std::lock_guard lock(state_->mutex);
    return state_->wanted;
}

std::optional<ScreenSaverBus::Inhibition> ScreenSaverInhibitor::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

std::optional<base::Error> ScreenSaverInhibitor::lastError() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

// The lock is held only to copy or store fields, not during a bus call, so isInhibited on the main
// thread does not wait for a slow bus. If the flag changes during a call, the block queued by that
// change puts it right afterwards.
void ScreenSaverInhibitor::reconcile(State& state) {
    // On the queue: the only place that calls the bus or changes `held`.
    bool wanted;
    std::optional<ScreenSaverBus::Inhibition> held;
    {
        std::lock_guard lock(state.mutex);
        wanted = state.wanted;
        held = state.held;
    }
    if (wanted && !held) {
        auto inhibition = state.bus->inhibit(state.application, state.reason);
        if (!inhibition.ok()) base::logf("Screen saver: %s", inhibition.error().localizedDescription.c_str());
        std::lock_guard lock(state.mutex);
        if (inhibition.ok()) {
            state.held = *inhibition;
            state.error.reset();
        } else {
            // Nothing is held after a refusal, so the next setInhibited(true) tries again.
            state.error = inhibition.error();
        }
    } else if (!wanted && held) {
        // uninhibit reports no result, so the inhibition counts as gone once the call returns.
        state.bus->uninhibit(*held);
        std::lock_guard lock(state.mutex);
        state.held.reset();
        state.error.reset();
    }
}

}  // namespace ui
