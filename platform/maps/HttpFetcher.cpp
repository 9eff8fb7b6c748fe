// The libcurl fetcher: one easy handle per request on a serial queue, results hopped to the main queue.
#include "platform/maps/HttpFetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"

namespace maps {

std::string HttpResponse::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

std::mutex sharedMutex;  // guards sharedFetcher
std::shared_ptr<HttpFetcher> sharedFetcher;

struct Transfer {
    HttpResponse response;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (transfer->response.body.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // aborts the transfer
    }
    transfer->response.body.insert(transfer->response.body.end(), data, data + bytes);
    return bytes;
}

std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (line.rfind("HTTP/", 0) == 0) transfer->response.headers.clear();  // a new status line
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
        value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
        transfer->response.headers[name] = value;
    }
    return size * count;
}

// HTTPS anywhere; plain HTTP only to this machine (a local server).
bool isAllowedURL(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return true;
    for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                              "http://[::1]:", "http://[::1]/"})
        if (url.rfind(local, 0) == 0) return true;
    return false;
}

class CurlHttpFetcher final : public HttpFetcher {
public:
    CurlHttpFetcher() : queue_("com.pixqua.maps.http") { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void get(const HttpRequest& request, HttpCompletion completion) override {
        queue_.async([request, completion = std::move(completion)] {
            auto [response, error] = perform(request);
            base::Queue::main().async([completion, response, error] { completion(response, error); });
        });
    }

private:
    static std::pair<std::optional<HttpResponse>, std::optional<base::Error>> perform(const HttpRequest& request) {
        if (!isAllowedURL(request.url)) return {std::nullopt, base::Error{"Maps", -3, "Only HTTPS addresses are allowed"}};
        CURL* curl = curl_easy_init();
        if (!curl) return {std::nullopt, base::Error{"Maps", -1, "The network is not available"}};
        Transfer transfer;
        transfer.maxBytes = request.maxBodyBytes;
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(request.timeoutSeconds, 10.0) * 1000));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (transfer.tooLarge) return {std::nullopt, base::Error{"Maps", -2, "The response is too large"}};
        if (code != CURLE_OK) return {std::nullopt, base::Error{"Maps", long(code), curl_easy_strerror(code)}};
        return {std::move(transfer.response), std::nullopt};
    }

    base::Queue queue_;
};

}  // namespace

std::shared_ptr<HttpFetcher> makeCurlHttpFetcher() { return std::make_shared<CurlHttpFetcher>(); }

std::shared_ptr<HttpFetcher> HttpFetcher::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedFetcher) sharedFetcher = makeCurlHttpFetcher();
    return sharedFetcher;
}

void HttpFetcher::setShared(std::shared_ptr<HttpFetcher> fetcher) {
    std::lock_guard lock(sharedMutex);
    sharedFetcher = std::move(fetcher);
}

std::string userAgent() {
    std::string configured = base::UserDefaults::standard().objectForKey("Maps.UserAgent").toString();
    return configured.empty() ? std::string("Pixqua Pro/1.0 (Linux)") : configured;
}

}  // namespace maps
