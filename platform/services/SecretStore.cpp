/*
 * Keeps passwords in the desktop's Secret Service through libsecret's blocking calls. Each public
 * operation makes its own Deadline and passes it through reachService, which asks the bus for the
 * service's name and then opens a session. The outcome is a Reach, and the operations read it
 * differently: with no service, a look-up finds nothing and a removal succeeds, while a store
 * fails. Only once the service is reached does the actual store, look-up or clear run, without the
 * deadline's cancellable. GLib errors are classified by noAnswer first and freed by takeMessage
 * after.
 */
#include "platform/services/SecretStore.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"
#include "platform/ui/AccessibilityBusGuard.h"

namespace services {

namespace {

// Entries are found again by this schema's name and its two attributes, so changing any of them
// leaves passwords already stored out of reach of look-ups and removals.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "com.korvella.pixqua.Password",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

// Logs the reason (never the secret) and frees the error.
std::string takeMessage(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

// The time a call has to reach the service, all its steps together: its cancellable is cancelled when it is up.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()), end_(std::chrono::steady_clock::now() + kLimit) {
        // Started in the constructor's body, when the mutex, the condition and over_ are already
        // constructed, since the thread uses them at once. The predicate makes a spurious wake-up
        // harmless: the wait yields false only when end_ comes with over_ still unset, and only
        // then is the cancellable cancelled.
        watcher_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_until(lock, end_, [this] { return over_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so that the watcher cannot miss it between testing over_ and
            // going to sleep.
            over_ = true;
        }
        ended_.notify_all();
        // The join comes before the unref because the watcher may be cancelling the cancellable at
        // this very moment. An operation that finishes early wakes the watcher and does not sit
        // out the limit.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // What is left of the time, for a bus call's own time-out (at least 1 ms).
    int millisecondsLeft() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        // With 1200 ms of the 3000 used this gives 1800; 200 ms past the end it gives 1 and not
        // -200, as GDBus reads -1 as its default time-out.
        return int(std::max<std::int64_t>(1, left.count()));
    }
    bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    static constexpr auto kLimit = std::chrono::milliseconds(std::int64_t(SecretStore::kAnswerSeconds * 1000));
    GCancellable* cancellable_;
    std::chrono::steady_clock::time_point end_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread watcher_;
};

// Tells silence from a refusal. The call's own time-out and the cancellable run out at about the
// same moment, so either may be reported first, and the bus has time-out errors of its own; all of
// them count as no answer.
bool noAnswer(const GError* error, const Deadline& deadline) {
    return deadline.passed() || (error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)));
}

base::Error noAnswerError() {
    return base::Error{SecretStore::kErrorDomain, SecretStore::kErrorNoAnswer,
                       "The secret store did not answer within " +
                           std::to_string(int(SecretStore::kAnswerSeconds)) + " seconds."};
}

// Unavailable is a definite finding, NoAnswer means that nothing is known. Callers rely on the
// difference: a look-up may report "no password" only for the first.
enum class Reach { Available, Unavailable, NoAnswer };

// Asks the bus itself (not a cached proxy) whether the Secret Service's name has an owner now or can be
// started on demand.
Reach secretServiceOnBus(const Deadline& deadline) {
    static constexpr const char* kName = "org.freedesktop.secrets";
    // A session bus that took the connection at start and never answered is not waited on again.
    if (ui::sessionBusSilent()) return Reach::NoAnswer;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        // Classified before takeMessage, which frees the error.
        const bool silent = noAnswer(error, deadline);
        takeMessage(error);
        return silent ? Reach::NoAnswer : Reach::Unavailable;
    }
    // The process outlives its session bus (the shared connection would otherwise end it).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bool silent = false;
    // The reply belongs to the caller, who unrefs it; null means the call failed. A failure
    // through silence is remembered in `silent`, across both questions.
    auto ask = [&](const char* method, GVariant* parameters) -> GVariant* {
        GError* callError = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, deadline.millisecondsLeft(),
                                                      deadline.cancellable(), &callError);
        if (!reply) {
            silent = silent || noAnswer(callError, deadline);
            takeMessage(callError);
        }
        return reply;
    };
    bool found = false;
    if (GVariant* reply = ask("NameHasOwner", g_variant_new("(s)", kName))) {
        // A gboolean and not a bool: g_variant_get writes an int-sized value for "b".
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    }
    // A bus that was silent on the first question is not asked a second one. Any other failure
    // still leads here, as the service may be startable though it is not running.
    if (!found && !silent) {
        if (GVariant* reply = ask("ListActivatableNames", nullptr)) {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            // The iterator is ours to free, while each name is borrowed from the reply ("&s"), so
            // the reply is released last.
            g_variant_get(reply, "(as)", &names);
            while (!found && g_variant_iter_loop(names, "&s", &name)) found = g_strcmp0(name, kName) == 0;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
    }
    g_object_unref(bus);
    if (found) return Reach::Available;
    return silent ? Reach::NoAnswer : Reach::Unavailable;
}

// Whether the secret service is there and opens a session with us, within the deadline.
Reach reachService(const Deadline& deadline) {
    const Reach onBus = secretServiceOnBus(deadline);
    if (onBus != Reach::Available) return onBus;
    GError* error = nullptr;
    // A name on the bus does not prove that the service works; opening a session does, and starts
    // an activatable service on the way.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    if (!service) {
        const bool silent = noAnswer(error, deadline);
        takeMessage(error);
        return silent ? Reach::NoAnswer : Reach::Unavailable;
    }
    g_object_unref(service);
    return Reach::Available;
}

// Only for a Reach other than Available.
base::Error unreached(Reach reach) {
    if (reach == Reach::NoAnswer) return noAnswerError();
    return base::Error{SecretStore::kErrorDomain, SecretStore::kErrorUnavailable, "No secret service is running."};
}

}  // namespace

// Blocks its caller while the service is being reached, up to about kAnswerSeconds when nothing
// answers.
bool SecretStore::isAvailable() {
    Deadline deadline;
    return reachService(deadline) == Reach::Available;
}

base::Result<void> SecretStore::storePassword(const std::string& service, const std::string& account,
                                              const std::string& password) {
    Deadline deadline;
    if (const Reach reach = reachService(deadline); reach != Reach::Available) {
        if (reach == Reach::NoAnswer) base::log("SecretStore: the password could not be stored: no answer");
        return unreached(reach);
    }
    GError* error = nullptr;
    std::string label = "Pixqua Pro: " + service + " (" + account + ")";
    // The label is only what a keyring manager shows; the entry is identified by the attribute
    // pairs. Their names must match the schema's, and the null ends the list.
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 password.c_str(), nullptr, &error, "service",
                                                 service.c_str(), "account", account.c_str(), nullptr);
    if (!stored) {
        const bool silent = noAnswer(error, deadline);
        std::string message = takeMessage(error);
        base::log("SecretStore: the password could not be stored: " + message);
        if (silent) return noAnswerError();
        return base::Error{kErrorDomain, kErrorFailed, message};
    }
    return {};
}

std::optional<std::string> SecretStore::password(const std::string& service, const std::string& account) {
    auto found = findPassword(service, account);
    // An error and an absent password both become none here; a caller that must tell them apart
    // uses findPassword.
    return found ? *found : std::nullopt;
}

base::Result<std::optional<std::string>> SecretStore::findPassword(const std::string& service,
                                                                   const std::string& account) {
    Deadline deadline;
    if (const Reach reach = reachService(deadline); reach != Reach::Available) {
        if (reach == Reach::Unavailable) return std::optional<std::string>();
        base::log("SecretStore: the password could not be read: no answer");
        return noAnswerError();
    }
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
    // A null result alone is ambiguous, so the error is tested first; null without an error means
    // that no entry matches.
    if (error) {
        const bool silent = noAnswer(error, deadline);
        std::string message = takeMessage(error);
        base::log("SecretStore: the password could not be read: " + message);
        if (silent) return noAnswerError();
        return base::Error{kErrorDomain, kErrorFailed, message};
    }
    if (!found) return std::optional<std::string>();
    std::string text(found);
    secret_password_free(found);  // wipes the copy
    return std::optional<std::string>(std::move(text));
}

bool SecretStore::removePassword(const std::string& service, const std::string& account) {
    Deadline deadline;
    if (const Reach reach = reachService(deadline); reach != Reach::Available)
        return reach == Reach::Unavailable;  // nothing can be stored where no service runs
    GError* error = nullptr;
    // The returned boolean is not used: false without an error means that nothing matched, which
    // also leaves no password stored and so counts as success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) {
        base::log("SecretStore: the password could not be removed: " + takeMessage(error));
        return false;
    }
    return true;
}

}  // namespace services
