// maps::Geocoder: reverse geocoding (a coordinate to placemarks) through a configurable service,
// Nominatim's reverse API by default, used as its policy asks: an identifying User-Agent, at most one
// request a second, answers cached.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/maps/HttpFetcher.h"
#include "platform/maps/MapGeometry.h"

namespace maps {

// The parts of an address, each absent when the service did not name it.
struct Placemark {
    std::optional<std::string> name, subThoroughfare, thoroughfare, locality, subAdministrativeArea,
        administrativeArea, postalCode, country, isoCountryCode;
    Coordinate coordinate;
};

// The service's base URL: the "Maps.GeocoderURL" setting, else Nominatim's public server.
std::string geocoderBaseURL();
inline constexpr const char* kDefaultGeocoderURL = "https://nominatim.openstreetmap.org";
inline constexpr double kGeocoderMinimumInterval = 1.0;  // seconds between two requests

// A Nominatim "reverse" answer (jsonv2, with address details); an empty list for "no result"; none
// when the text is no such answer.
std::optional<std::vector<Placemark>> placemarksFromNominatimJSON(const std::string& text);

class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = std::function<void(std::vector<Placemark>, std::optional<base::Error>)>;

    Geocoder(std::string baseURL, std::shared_ptr<HttpFetcher> fetcher);
    // The application's geocoder (one for all callers, so that the rate limit holds process-wide).
    static std::shared_ptr<Geocoder> shared();

    // The completion is called exactly once on the main queue: the placemarks (possibly none), or an
    // error. Requests wait their turn so that two never start less than a second apart; an answer for
    // the same place (to about a metre) comes from the cache without a request.
    void reverseGeocodeLocation(Coordinate coordinate, Completion completion);

private:
    struct Job {
        Coordinate coordinate;
        Completion completion;
    };
    static std::string cacheKey(Coordinate coordinate);
    void startNext();

    std::string baseURL_;
    std::shared_ptr<HttpFetcher> fetcher_;
    // Main queue only.
    std::deque<Job> queue_;
    bool busy_ = false;
    double lastRequestTime_ = -1e300;
    std::map<std::string, std::vector<Placemark>> cache_;
};

}  // namespace maps
