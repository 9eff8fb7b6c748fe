#include "platform/ui/AccessibilityBusGuard.h"

#include <gio/gio.h>

#include <QDBusConnection>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"

namespace ui {

namespace {

constexpr const char* kAccessibilityVariable = "AT_SPI_BUS_ADDRESS";
constexpr const char* kSessionVariable = "DBUS_SESSION_BUS_ADDRESS";
// Each call the probe makes is bounded by this too (the guard's own wait is usually shorter and then
// cancels it).
constexpr int kBusCallMilliseconds = 5000;

using Verdict = AccessibilityBusGuard::Verdict;

std::atomic<bool> silentSessionBus{false};

bool busWaitCancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Connects as the toolkit does (authentication, then the bus's hello). Null with `silent` set when the
// wait was cancelled or timed out; null without it when the bus refused at once.
GDBusConnection* connectToBus(const std::string& address, GCancellable* cancellable, bool& silent) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    silent = !connection && (busWaitCancelled(error) || (error && g_error_matches(error, G_IO_ERROR,
                                                                                  G_IO_ERROR_TIMED_OUT)));
    if (error) g_error_free(error);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

void letGoOfBus(GDBusConnection* connection) {
    if (!connection) return;
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
}

// One call; the reply, or null with `silent` set when it did not come in time.
GVariant* callOnBus(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* replyType, GCancellable* cancellable,
               bool& silent) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                                  replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusCallMilliseconds,
                                                  cancellable, &error);
    silent = !reply && (busWaitCancelled(error) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
    if (error) g_error_free(error);
    return reply;
}

}  // namespace

bool sessionBusSilent() {
    return silentSessionBus.load();
}

std::string sessionBusAddress() {
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"); session && *session) return session;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
            // The folder's name is escaped as a bus address needs (it may hold a comma or '=').
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = "unix:path=" + std::string(escaped);
            g_free(escaped);
            return address;
        }
    }
    return {};
}

struct AccessibilityBusGuard::Probe {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable changed;
    Verdict verdict = Verdict::Pending;
    Verdict session = Verdict::Pending;  // the session bus's own
    std::thread thread;

    void settle(Verdict answer) {
        {
            std::lock_guard lock(mutex);
            if (verdict == Verdict::Pending) verdict = answer;
            if (session == Verdict::Pending) session = answer;
        }
        changed.notify_all();
    }
    void settleSession(Verdict answer) {
        {
            std::lock_guard lock(mutex);
            if (session == Verdict::Pending) session = answer;
        }
        changed.notify_all();
    }

    // The session bus, as the toolkit's input method and desktop services reach it as it starts: its
    // connection and a first call.
    void askSession(const std::string& sessionAddress) {
        if (sessionAddress.empty()) return settleSession(Verdict::NoBus);
        bool silent = false;
        GDBusConnection* session = connectToBus(sessionAddress, cancellable, silent);
        if (!session) return settleSession(silent ? Verdict::Silent : Verdict::NoBus);
        GVariant* id = callOnBus(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetId", nullptr, G_VARIANT_TYPE("(s)"), cancellable, silent);
        if (id) g_variant_unref(id);
        letGoOfBus(session);
        settleSession(silent ? Verdict::Silent : Verdict::Answered);
    }

    // What the bridge does at the first show, on this thread: the accessibility bus it is told of;
    // else the session bus, whether the accessibility bus's service is there, its address, and that bus.
    Verdict ask(const std::string& sessionAddress, const std::optional<std::string>& accessibilityAddress) {
        bool silent = false;
        if (accessibilityAddress) {
            GDBusConnection* bus = connectToBus(*accessibilityAddress, cancellable, silent);
            letGoOfBus(bus);
            return silent ? Verdict::Silent : Verdict::Answered;
        }
        if (sessionAddress.empty()) return Verdict::NoBus;
        GDBusConnection* session = connectToBus(sessionAddress, cancellable, silent);
        if (!session) return silent ? Verdict::Silent : Verdict::NoBus;
        std::string address;
        GVariant* owned = callOnBus(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
                               cancellable, silent);
        gboolean hasOwner = FALSE;
        if (owned) {
            g_variant_get(owned, "(b)", &hasOwner);
            g_variant_unref(owned);
        }
        if (hasOwner) {
            GVariant* reply = callOnBus(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                   G_VARIANT_TYPE("(s)"), cancellable, silent);
            if (reply) {
                const gchar* named = nullptr;
                g_variant_get(reply, "(&s)", &named);
                if (named) address = named;
                g_variant_unref(reply);
            }
        }
        letGoOfBus(session);
        if (silent) return Verdict::Silent;
        if (address.empty()) return Verdict::Answered;
        GDBusConnection* accessibility = connectToBus(address, cancellable, silent);
        letGoOfBus(accessibility);
        return silent ? Verdict::Silent : Verdict::Answered;
    }
};

AccessibilityBusGuard::AccessibilityBusGuard(std::string sessionAddress,
                                             std::optional<std::string> accessibilityAddress)
    : probe_(std::make_unique<Probe>()) {
    // No bus until the buses have answered. Set now, before the probe's thread (or any other) reads the
    // environment: what follows only replaces or removes the entry in place. The session bus's address is
    // written out where the session's folder names it, so that pointing the toolkit away from it later
    // replaces the entry too.
    previousAddress_ = toolkitAccessibilityAddress();
    ::setenv(kAccessibilityVariable, kNoBusAddress, 1);
    const char* session = std::getenv(kSessionVariable);
    previousSession_ = session ? std::optional<std::string>(session) : std::nullopt;
    if ((!session || !*session) && !sessionAddress.empty()) ::setenv(kSessionVariable, sessionAddress.c_str(), 1);
    Probe* probe = probe_.get();
    probe->thread = std::thread([probe, sessionAddress = std::move(sessionAddress),
                                 accessibilityAddress = std::move(accessibilityAddress)] {
        probe->askSession(sessionAddress);
        probe->settle(probe->ask(sessionAddress, accessibilityAddress));
    });
}

AccessibilityBusGuard::~AccessibilityBusGuard() {
    g_cancellable_cancel(probe_->cancellable);
    probe_->thread.join();
    g_object_unref(probe_->cancellable);
    restoreEnvironment();
    if (*previousSession_)
        ::setenv(kSessionVariable, (*previousSession_)->c_str(), 1);
    else
        ::unsetenv(kSessionVariable);
}

AccessibilityBusGuard::Verdict AccessibilityBusGuard::verdict() const {
    std::lock_guard lock(probe_->mutex);
    return probe_->verdict;
}

std::optional<std::string> AccessibilityBusGuard::toolkitAccessibilityAddress() {
    const char* address = std::getenv(kAccessibilityVariable);
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

AccessibilityBusGuard::Verdict AccessibilityBusGuard::guardToolkit(double seconds) {
    Verdict heard;
    {
        std::unique_lock lock(probe_->mutex);
        probe_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return probe_->verdict != Verdict::Pending; });
        heard = probe_->verdict;
    }
    if (heard == Verdict::Answered || heard == Verdict::NoBus) {
        restoreEnvironment();
        return heard;
    }
    // Asking on is of no use now: the toolkit is told of no bus for this run.
    g_cancellable_cancel(probe_->cancellable);
    if (previousAddress_)
        base::log(heard == Verdict::Silent
                      ? "Accessibility: a session or accessibility bus took the connection and did not answer; "
                        "the window opens without accessibility"
                      : "Accessibility: the session bus did not answer in time; the window opens without "
                        "accessibility");
    return heard;
}

AccessibilityBusGuard::Verdict AccessibilityBusGuard::guardSessionBus(double seconds) {
    Verdict heard;
    {
        std::unique_lock lock(probe_->mutex);
        probe_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return probe_->session != Verdict::Pending; });
        heard = probe_->session;
    }
    if (heard == Verdict::Answered || heard == Verdict::NoBus) return heard;
    silentSessionBus = true;
    ::setenv(kSessionVariable, kNoBusAddress, 1);
    base::log("Session bus: it took the connection and did not answer in time; this run goes without it "
              "(no input method or desktop service over the bus)");
    return heard;
}

void AccessibilityBusGuard::toolkitMade() {
    if (!silentSessionBus) return;
    // The toolkit keeps the first session connection it makes: made here, to no bus, nothing of the
    // toolkit connects to the silent bus later.
    (void)QDBusConnection::sessionBus().isConnected();
    if (*previousSession_)
        ::setenv(kSessionVariable, (*previousSession_)->c_str(), 1);
    else
        ::unsetenv(kSessionVariable);
}

void AccessibilityBusGuard::restoreEnvironment() {
    if (!previousAddress_) return;
    if (*previousAddress_)
        ::setenv(kAccessibilityVariable, (*previousAddress_)->c_str(), 1);
    else
        ::unsetenv(kAccessibilityVariable);
    previousAddress_.reset();
}

}  // namespace ui
