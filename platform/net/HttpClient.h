// net::HttpClient: HTTPS requests on libcurl with the peer's certificate and host name checked,
// a connect and a total timeout, a cap on the reply's size and cancellation. The synchronous form
// blocks a background thread for the whole transfer (it refuses to run on the main thread); the
// asynchronous form runs the transfer on a global queue and completes on a queue of the caller's
// choice exactly once, never after a cancel that won.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Queue.h"

namespace net {

inline constexpr const char* kHttpErrorDomain = "net.HTTP";

// Codes of errors in kHttpErrorDomain.
enum HttpErrorCode : std::int64_t {
    kHttpErrorBadURL = 1,              // not an https:// address, or malformed
    kHttpErrorCannotConnect = 2,       // refused, unreachable, name not resolved
    kHttpErrorTimedOut = 3,            // the connect or the total timeout passed
    kHttpErrorSecureConnection = 4,    // TLS failed: the certificate or host name did not check out
    kHttpErrorCancelled = 5,           // the task was cancelled
    kHttpErrorResponseTooLarge = 6,    // the reply's body passed maximumResponseBytes
    kHttpErrorNetwork = 7,             // the transfer broke off for another reason
    kHttpErrorOnMainThread = 8,        // a synchronous request was made on the main thread
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // https:// only
    HttpHeaders headers;
    std::string body;
    double connectTimeout = 15;  // seconds until the TLS connection stands
    double timeout = 60;         // seconds for the whole transfer
    std::size_t maximumResponseBytes = 8u << 20;
};

struct HttpResponse {
    long statusCode = 0;
    std::string body;
    // The final reply's header fields, names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    // The first value of a header field (name in any case), empty when absent.
    std::string header(std::string_view name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};

// One transfer's handle: a cancel that wins stops the transfer and suppresses the completion.
class HttpTask {
public:
    // True when this call cancelled the task (it had not completed yet).
    bool cancel();
    bool isCancelled() const { return state_.load() == kCancelled; }

private:
    friend class HttpClient;
    enum State : int { kRunning, kCompleted, kCancelled };
    // Running -> Completed; false when a cancel came first.
    bool complete();
    std::atomic<int> state_{kRunning};
};

class HttpClient {
public:
    static HttpClient& shared();
    HttpClient();

    // Certificate authorities, as a PEM file, that replace the system's store for this client (a
    // private deployment, or a test server's own certificate); none: the system's store.
    void setTrustedCertificatesFile(std::optional<std::string> path);
    std::optional<std::string> trustedCertificatesFile() const;

    // Blocks until the reply's body has arrived or the transfer failed. An HTTP error status is a
    // response, not an error. `task`, when given, lets another thread cancel the transfer.
    base::Result<HttpResponse> sendSynchronousRequest(const HttpRequest& request,
                                                      const std::shared_ptr<HttpTask>& task = nullptr) const;

    using Completion = std::function<void(base::Result<HttpResponse>)>;
    // Runs the transfer on a global queue; the completion runs once on `queue` (the main queue when
    // none is given) unless the task was cancelled first.
    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion,
                                   std::optional<base::Queue> queue = std::nullopt) const;

    static base::Error error(HttpErrorCode code, std::string description);

private:
    static base::Result<HttpResponse> perform(const HttpRequest& request, const std::shared_ptr<HttpTask>& task,
                                              const std::optional<std::string>& authorities);

    mutable std::mutex mutex_;  // guards trustedCertificates_
    std::optional<std::string> trustedCertificates_;
};

}  // namespace net
