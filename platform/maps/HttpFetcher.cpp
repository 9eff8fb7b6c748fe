// The maps layer's requests through the application's HTTPS client.
#include "platform/maps/HttpFetcher.h"

#include <mutex>

#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace maps {

// Carries the maps layer's GET requests to the network client and converts its results back into
// the layer's own types. One process-wide fetcher is created on first use unless another has been
// set, with a mutex guarding the pointer. A fetcher built without a client looks up the shared
// client on each request.
std::string HttpResponse::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

std::mutex sharedMutex;  // guards sharedFetcher
std::shared_ptr<HttpFetcher> sharedFetcher;

class NetHttpFetcher final : public HttpFetcher {
public:
    explicit NetHttpFetcher(std::shared_ptr<net::HttpClient> client) : client_(std::move(client)) {}

    void get(const HttpRequest& request, HttpCompletion completion) override {
        net::HttpRequest outgoing;
        outgoing.method = "GET";
        outgoing.url = request.url;
        outgoing.headers = request.headers;
        // Connecting may take at most 10 seconds of the whole allowance: a 20-second timeout gives
        // 10, a 5-second one gives 5.
        outgoing.connectTimeout = std::min(request.timeoutSeconds, 10.0);
        outgoing.timeout = request.timeoutSeconds;
        outgoing.maximumResponseBytes = request.maxBodyBytes;
        net::HttpClient& client = client_ ? *client_ : net::HttpClient::shared();
        // The callback holds this copy, so an own client outlives the fetcher while its request is
        // pending. It is null when the shared client is used.
        auto keepClient = client_;
        client.send(std::move(outgoing), [completion = std::move(completion), keepClient](base::Result<net::HttpResponse> result) {
            if (!result.ok()) {
                completion(std::nullopt, result.error());
                return;
            }
            HttpResponse response;
            response.status = result->statusCode;
            response.body.assign(result->body.begin(), result->body.end());
            // emplace does not overwrite, so the first value of a repeated header name is kept.
            for (const auto& [name, value] : result->headers) response.headers.emplace(name, value);
            completion(std::move(response), std::nullopt);
        });
    }

private:
    std::shared_ptr<net::HttpClient> client_;
};

}  // namespace

std::shared_ptr<HttpFetcher> makeNetHttpFetcher(std::shared_ptr<net::HttpClient> client) {
    return std::make_shared<NetHttpFetcher>(std::move(client));
}

std::shared_ptr<HttpFetcher> HttpFetcher::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedFetcher) sharedFetcher = makeNetHttpFetcher();
    return sharedFetcher;
}

void HttpFetcher::setShared(std::shared_ptr<HttpFetcher> fetcher) {
    std::lock_guard lock(sharedMutex);
    // Affects later calls to shared() only. Holders of the previous fetcher keep it, including the
    // shared geocoder, which takes its fetcher once when it is created.
    sharedFetcher = std::move(fetcher);
}

std::string userAgent() {
    std::string configured = base::UserDefaults::standard().objectForKey("Maps.UserAgent").toString();
    return configured.empty() ? std::string("Pixqua Pro/1.0 (Linux)") : configured;
}

}  // namespace maps
