#include "platform/services/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/base/Log.h"

namespace services {

namespace {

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

// Asks the bus itself (not a cached proxy) whether the Secret Service's name has an owner now or can be
// started on demand.
bool secretServiceOnBus() {
    static constexpr const char* kName = "org.freedesktop.secrets";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        takeMessage(error);
        return false;
    }
    // The process outlives its session bus (the shared connection would otherwise end it).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    auto ask = [&](const char* method, GVariant* parameters) -> GVariant* {
        GError* callError = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &callError);
        if (!reply) takeMessage(callError);
        return reply;
    };
    bool found = false;
    if (GVariant* reply = ask("NameHasOwner", g_variant_new("(s)", kName))) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    }
    if (!found) {
        if (GVariant* reply = ask("ListActivatableNames", nullptr)) {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (!found && g_variant_iter_loop(names, "&s", &name)) found = g_strcmp0(name, kName) == 0;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
    }
    g_object_unref(bus);
    return found;
}

}  // namespace

bool SecretStore::isAvailable() {
    if (!secretServiceOnBus()) return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        takeMessage(error);
        return false;
    }
    g_object_unref(service);
    return true;
}

base::Result<void> SecretStore::storePassword(const std::string& service, const std::string& account,
                                              const std::string& password) {
    if (!isAvailable()) return base::Error{kErrorDomain, kErrorUnavailable, "No secret service is running."};
    GError* error = nullptr;
    std::string label = "Pixqua Pro: " + service + " (" + account + ")";
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 password.c_str(), nullptr, &error, "service", service.c_str(),
                                                 "account", account.c_str(), nullptr);
    if (!stored) {
        std::string message = takeMessage(error);
        base::log("SecretStore: the password could not be stored: " + message);
        return base::Error{kErrorDomain, kErrorFailed, message};
    }
    return {};
}

std::optional<std::string> SecretStore::password(const std::string& service, const std::string& account) {
    if (!isAvailable()) return std::nullopt;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) {
        base::log("SecretStore: the password could not be read: " + takeMessage(error));
        return std::nullopt;
    }
    if (!found) return std::nullopt;
    std::string text(found);
    secret_password_free(found);  // wipes the copy
    return text;
}

bool SecretStore::removePassword(const std::string& service, const std::string& account) {
    if (!isAvailable()) return true;  // nothing can be stored where no service runs
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) {
        base::log("SecretStore: the password could not be removed: " + takeMessage(error));
        return false;
    }
    return true;
}

}  // namespace services
