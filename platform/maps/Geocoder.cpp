// Reverse geocoding over HTTP with a one-request-a-second queue and an answer cache.
#include "platform/maps/Geocoder.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"

namespace maps {

// Looks up the address of a coordinate through a web service and turns its JSON answer into
// placemarks. A lookup is answered from the cache if possible; otherwise it joins a queue that
// startNext works through one job at a time, spacing the requests. The busy flag is held from the
// moment a job is scheduled until it is finished, and each finished job starts the next. Queue,
// flag and cache have no lock, so they must be used on the main queue.
std::string geocoderBaseURL() {
    return base::UserDefaults::standard().stringForKey("Maps.GeocoderURL", kDefaultGeocoderURL);
}

std::optional<std::vector<Placemark>> placemarksFromNominatimJSON(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is reported as
    // none rather than as an empty list.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    std::vector<Placemark> placemarks;
    if (document.contains("error")) return placemarks;  // "Unable to geocode": no place there
    // Keys are tried in order and the first non-empty string wins: an address with both "town" and
    // "village" takes its locality from "town".
    auto string = [](const nlohmann::json& object, std::initializer_list<const char*> keys) -> std::optional<std::string> {
        for (const char* key : keys)
            if (object.contains(key) && object[key].is_string() && !object[key].get<std::string>().empty())
                return object[key].get<std::string>();
        return std::nullopt;
    };
    Placemark placemark;
    nlohmann::json address = document.contains("address") && document["address"].is_object() ? document["address"]
                                                                                                  : nlohmann::json::object();
    placemark.name = string(document, {"name"});
    placemark.subThoroughfare = string(address, {"house_number"});
    placemark.thoroughfare = string(address, {"road", "pedestrian", "footway", "path"});
    placemark.locality = string(address, {"city", "town", "village", "hamlet", "municipality"});
    placemark.subAdministrativeArea = string(address, {"county", "state_district"});
    placemark.administrativeArea = string(address, {"state", "region", "province"});
    placemark.postalCode = string(address, {"postcode"});
    placemark.country = string(address, {"country"});
    placemark.isoCountryCode = string(address, {"country_code"});
    // Accepts a coordinate as a JSON number or as a string. A missing key, another type or text
    // that does not start with a number gives 0.
    auto number = [&](const char* key) {
        if (!document.contains(key)) return 0.0;
        const auto& value = document[key];
        if (value.is_number()) return value.get<double>();
        if (value.is_string()) return std::atof(value.get<std::string>().c_str());
        return 0.0;
    };
    placemark.coordinate = {number("lat"), number("lon")};
    placemarks.push_back(std::move(placemark));
    return placemarks;
}

// Trailing slashes are removed because the request path appended later begins with one.
Geocoder::Geocoder(std::string baseURL, std::shared_ptr<HttpFetcher> fetcher)
    : baseURL_(std::move(baseURL)), fetcher_(std::move(fetcher)) {
    while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
}

std::shared_ptr<Geocoder> Geocoder::shared() {
    static auto geocoder = std::make_shared<Geocoder>(geocoderBaseURL(), HttpFetcher::shared());
    return geocoder;
}

std::string Geocoder::cacheKey(Coordinate c) {
    char key[64];
    // Five decimals are steps of 0.00001 degrees, about 1.1 metres of latitude, so coordinates
    // that round alike share one answer.
    std::snprintf(key, sizeof key, "%.5f,%.5f", c.latitude, c.longitude);
    return key;
}

void Geocoder::reverseGeocodeLocation(Coordinate coordinate, Completion completion) {
    if (!isValidCoordinate(coordinate)) {
        // Even an immediate answer is posted to the queue, so the completion does not run inside
        // the caller's own call.
        base::Queue::main().async([completion] { completion({}, base::Error{"Maps", 8, "Invalid location"}); });
        return;
    }
    if (auto cached = cache_.find(cacheKey(coordinate)); cached != cache_.end()) {
        auto placemarks = cached->second;
        base::Queue::main().async([completion, placemarks] { completion(placemarks, std::nullopt); });
        return;
    }
    queue_.push_back({coordinate, std::move(completion)});
    startNext();
}

void Geocoder::startNext() {
    // Busy covers both the wait before a request and the request itself. A job added meanwhile
    // just stays queued until the current one ends and calls startNext again.
    if (busy_) return;
    // Places answered while they waited need no request (and no wait).
    while (!queue_.empty()) {
        auto cached = cache_.find(cacheKey(queue_.front().coordinate));
        if (cached == cache_.end()) break;
        auto completion = std::move(queue_.front().completion);
        queue_.pop_front();
        auto placemarks = cached->second;
        base::Queue::main().async([completion, placemarks] { completion(placemarks, std::nullopt); });
    }
    if (queue_.empty()) return;
    busy_ = true;
    // If the last request started at 100.0 and it is now 100.4, the wait is 0.6 seconds. The
    // hugely negative initial time makes the first wait negative, so that request goes out without
    // delay.
    double wait = lastRequestTime_ + kGeocoderMinimumInterval - base::Clock::current().now();
    std::weak_ptr<Geocoder> weakSelf = weak_from_this();
    auto send = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // The queue was not empty when this was scheduled, and the busy flag has kept startNext
        // from removing jobs since, so there is a front job to take.
        Job job = std::move(self->queue_.front());
        self->queue_.pop_front();
        // A request for a place answered while this one waited needs no second request.
        if (auto cached = self->cache_.find(cacheKey(job.coordinate)); cached != self->cache_.end()) {
            // Cleared before the completion runs, so a lookup made inside it can start its own
            // job; the startNext below then returns at once.
            self->busy_ = false;
            job.completion(cached->second, std::nullopt);
            self->startNext();
            return;
        }
        // Stamped when the request starts, so the time spent waiting for the answer counts towards
        // the interval.
        self->lastRequestTime_ = base::Clock::current().now();
        char query[160];
        std::snprintf(query, sizeof query, "/reverse?format=jsonv2&addressdetails=1&lat=%.7f&lon=%.7f",
                      job.coordinate.latitude, job.coordinate.longitude);
        HttpRequest request;
        request.url = self->baseURL_ + query;
        request.headers.emplace_back("User-Agent", userAgent());
        request.headers.emplace_back("Accept", "application/json");
        request.maxBodyBytes = std::size_t(1) << 20;
        self->fetcher_->get(request, [weakSelf, job](std::optional<HttpResponse> response,
                                                     std::optional<base::Error> error) {
            auto self = weakSelf.lock();
            std::vector<Placemark> placemarks;
            // A transport error is passed on as it came; a missing response or a status other than
            // 200 becomes a geocoding error.
            if (!error && (!response || response->status != 200))
                error = base::Error{"Maps", 2, "The geocoding service did not answer"};
            if (!error) {
                auto parsed = placemarksFromNominatimJSON(std::string(response->body.begin(), response->body.end()));
                if (parsed) {
                    placemarks = std::move(*parsed);
                    // An empty result is cached as well, but errors are not, so a failed place is
                    // requested again next time. If the geocoder is gone, the completion still
                    // gets its answer and only the caching is skipped.
                    if (self) self->cache_[cacheKey(job.coordinate)] = placemarks;
                } else {
                    error = base::Error{"Maps", 2, "The geocoding service did not answer"};
                }
            }
            job.completion(placemarks, error);
            if (!self) return;
            self->busy_ = false;
            self->startNext();
        });
    };
    if (wait > 0)
        base::Queue::main().after(wait, send);
    else
        base::Queue::main().async(send);
}

}  // namespace maps
