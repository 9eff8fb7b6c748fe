// maps::HttpFetcher: the GET requests the maps layer makes (tiles, reverse geocoding), behind one small
// interface served by the application's HTTPS client (net::HttpClient).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace net {
class HttpClient;
}

namespace maps {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given ("User-Agent", ...)
    double timeoutSeconds = 20;
    std::size_t maxBodyBytes = std::size_t(8) << 20;
};

struct HttpResponse {
    long status = 0;
    // Names in lower case; without caching headers the tile cache keeps tiles for its default lifetime.
    std::map<std::string, std::string> headers;
    base::Data body;
    std::string header(const std::string& lowerCaseName) const;
};

// Called exactly once, on the main queue: a response (any status) or the error that prevented one.
using HttpCompletion = std::function<void(std::optional<HttpResponse>, std::optional<base::Error>)>;

class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    virtual void get(const HttpRequest& request, HttpCompletion completion) = 0;

    // The fetcher the maps layer uses (the shared HTTPS client unless one was set).
    static std::shared_ptr<HttpFetcher> shared();
    static void setShared(std::shared_ptr<HttpFetcher> fetcher);
};

// GET requests through an HTTPS client (HTTPS only, certificate checks on, bodies capped); none: the
// shared client.
std::shared_ptr<HttpFetcher> makeNetHttpFetcher(std::shared_ptr<net::HttpClient> client = nullptr);

// The User-Agent the layer sends (the tile and geocoding services ask clients to identify themselves):
// "Pixqua Pro/<version> (Linux)", or the "Maps.UserAgent" setting when it is set.
std::string userAgent();

}  // namespace maps
