/*
 * Keeps the newest position from the GeoClue service ready for captures. A repeating poll on the
 * source's own queue opens a client session when none exists, reads the client's current location
 * object and stores the result in latest_. currentLocationInfo only copies that value under
 * mutex_, so a capture does not wait for the blocking bus calls. Both sides check the user's
 * save-location setting, and switching it off ends the session and clears the stored fix at the
 * next poll.
 */
#include "camera/core/ZOVGeoClueLocationSource.h"

#include <gio/gio.h>

#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr const char* kGeoClueService = "org.freedesktop.GeoClue2";
constexpr const char* kGeoClueManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr int kGeoClueCallMilliseconds = 3000;
constexpr std::uint32_t kGeoClueAccuracyExact = 8;

// One D-Bus call on the bus; the reply or none (the failure logged once per kind by the caller).
GVariant* geoClueCall(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                      GVariant* parameters, const GVariantType* replyType) {
    // The call consumes a floating `parameters`, so callers pass fresh variants and do not release
    // them. A reply of another type than `replyType` counts as a failure. A reply that is not null
    // belongs to the caller.
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kGeoClueService, path, interface, method, parameters, replyType,
                                    G_DBUS_CALL_FLAGS_NONE, kGeoClueCallMilliseconds, nullptr, &error);
    if (error) g_error_free(error);
    return reply;
}

bool geoClueSetProperty(GDBusConnection* bus, const char* path, const char* name, GVariant* value) {
    GVariant* reply =
        geoClueCall(bus, path, "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.freedesktop.GeoClue2.Client", name, value), nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

// All properties of one interface of an object, as a{sv}; none when they cannot be read.
GVariant* geoClueProperties(GDBusConnection* bus, const char* path, const char* interface) {
    GVariant* reply = geoClueCall(bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) return nullptr;
    // The child holds its own reference, so the reply can be released before the properties are
    // used.
    GVariant* properties = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return properties;
}

double geoClueDouble(GVariant* properties, const char* key, double fallback) {
    // g_variant_lookup leaves the value untouched when the key is missing or not a double, which
    // makes the fallback hold.
    double value = fallback;
    g_variant_lookup(properties, key, "d", &value);
    return value;
}

}  // namespace

// The bus and the client GeoClue gave this source; the client is stopped when the session goes.
struct ZOVGeoClueLocationSource::Session {
    GDBusConnection* bus = nullptr;
    std::string clientPath;
    ~Session() {
        // Stop needs the connection, so it comes before the unref. The path is empty when
        // GetClient gave no client.
        if (bus && !clientPath.empty()) {
            if (GVariant* reply = geoClueCall(bus, clientPath.c_str(), "org.freedesktop.GeoClue2.Client",
                                              "Stop", nullptr, nullptr))
                g_variant_unref(reply);
        }
        if (bus) g_object_unref(bus);
    }
};

std::shared_ptr<ZOVGeoClueLocationSource> ZOVGeoClueLocationSource::create() {
    std::shared_ptr<ZOVGeoClueLocationSource> source(new ZOVGeoClueLocationSource());
    // The weak pointer keeps queued work from holding the source alive; a poll that finds it gone
    // does nothing.
    source->queue_.async([weak = std::weak_ptr(source)] {
        if (auto self = weak.lock()) self->poll();
    });
    return source;
}

ZOVGeoClueLocationSource::~ZOVGeoClueLocationSource() {
    next_.cancel();
}

std::optional<ImageMetadata::LocationInfo> ZOVGeoClueLocationSource::currentLocationInfo() {
    // Checked here too, so switching the setting off counts at once and not first at the next
    // poll.
    if (!base::UserDefaults::standard().boolForKey(ZOVCaptureStillWriter::kSaveLocationKey, false))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return latest_;
}

void ZOVGeoClueLocationSource::poll() {
    // Scheduled before anything else, so that each early return below still leads to another
    // attempt.
    next_ = queue_.after(kPollSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll();
    });
    if (!base::UserDefaults::standard().boolForKey(ZOVCaptureStillWriter::kSaveLocationKey, false)) {
        // The user has not allowed it (or took it back): the service is not asked and nothing is kept.
        session_.reset();
        // Taken after the session is gone: its Stop call can block for up to three seconds, and a
        // capture must not wait on the mutex that long.
        std::lock_guard lock(mutex_);
        latest_.reset();
        return;
    }
    // Why there is no location is logged once, not at every reading.
    auto unreachable = [this](const std::string& why) {
        if (!toldUnreachable_) base::log("Location: " + why + ", so no location");
        toldUnreachable_ = true;
    };
    if (!session_) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!bus) {
            unreachable(std::string("no system bus (") + (error ? error->message : "") + ")");
            if (error) g_error_free(error);
            return;
        }
        // Held locally until Start succeeds. An early return destroys it, which stops the client
        // if there is one and releases the bus, so a session_ that is set has a started client.
        auto session = std::make_shared<Session>();
        session->bus = bus;
        GVariant* reply = geoClueCall(bus, kGeoClueManagerPath, "org.freedesktop.GeoClue2.Manager",
                                      "GetClient", nullptr, G_VARIANT_TYPE("(o)"));
        if (!reply) {
            unreachable("GeoClue is not reachable");
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // The "&o" format only borrows the text from the reply, so it is copied before the unref.
        session->clientPath = path ? path : "";
        g_variant_unref(reply);
        const char* client = session->clientPath.c_str();
        // GeoClue wants the desktop id set before Start.
        if (!geoClueSetProperty(bus, client, "DesktopId", g_variant_new_string("pixqua")) ||
            !geoClueSetProperty(bus, client, "RequestedAccuracyLevel",
                                g_variant_new_uint32(kGeoClueAccuracyExact))) {
            unreachable("GeoClue refused the client's settings");
            return;
        }
        GVariant* started =
            geoClueCall(bus, client, "org.freedesktop.GeoClue2.Client", "Start", nullptr, nullptr);
        if (!started) {
            unreachable("GeoClue did not start locating (refused by the desktop?)");
            return;
        }
        g_variant_unref(started);
        session_ = std::move(session);
        // A later failure to open a session is logged again.
        toldUnreachable_ = false;
    }
    GVariant* client =
        geoClueProperties(session_->bus, session_->clientPath.c_str(), "org.freedesktop.GeoClue2.Client");
    // A failed reading leaves latest_ as it was, here and in the returns below.
    if (!client) return;
    const gchar* locationPath = nullptr;
    g_variant_lookup(client, "Location", "&o", &locationPath);
    std::string location = locationPath ? locationPath : "";
    g_variant_unref(client);
    if (location.empty() || location == "/") return;  // no fix yet
    GVariant* fix = geoClueProperties(session_->bus, location.c_str(), "org.freedesktop.GeoClue2.Location");
    if (!fix) return;
    ImageMetadata::Location place;
    place.latitude = geoClueDouble(fix, "Latitude", 0);
    place.longitude = geoClueDouble(fix, "Longitude", 0);
    place.altitude = geoClueDouble(fix, "Altitude", 0);
    place.horizontalAccuracy = geoClueDouble(fix, "Accuracy", -1);
    // GeoClue gives the altitude without its accuracy: known or not, by its sentinel.
    place.verticalAccuracy = place.altitude < -1e300 ? -1 : 0;
    place.speed = geoClueDouble(fix, "Speed", -1);
    place.timestamp = base::Date::now();
    // Seconds and microseconds since 1970: 250000 in the second field adds 0.25 s. Without a stamp
    // the time of this reading stands.
    if (GVariant* stamp = g_variant_lookup_value(fix, "Timestamp", G_VARIANT_TYPE("(tt)"))) {
        guint64 seconds = 0, microseconds = 0;
        g_variant_get(stamp, "(tt)", &seconds, &microseconds);
        place.timestamp = base::Date::fromUnixTime(double(seconds) + double(microseconds) / 1e6);
        g_variant_unref(stamp);
    }
    const double heading = geoClueDouble(fix, "Heading", -1);
    g_variant_unref(fix);
    ImageMetadata::LocationInfo info{place, std::nullopt};
    // 0 is a real heading, north; a negative value means unknown and leaves the heading out.
    if (heading >= 0) info.heading = ImageMetadata::Heading{heading};
    // Locked only for the assignment, once the bus calls are done.
    std::lock_guard lock(mutex_);
    latest_ = info;
}
