/*
 * Runs HTTPS transfers with libcurl's easy interface. Both public forms end in perform, which
 * checks the request, sets up one handle, blocks until the transfer ends and turns the outcome
 * into a response or an error. During the transfer libcurl calls back into a Transfer on perform's
 * stack, which collects the body and header fields and links to the task that may cancel it. The
 * asynchronous form wraps perform in two queue hops, and the task's atomic state decides whether a
 * cancel or the completion wins.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace net {

namespace {

// The static makes libcurl's global start happen once, even with several threads arriving
// together. Its outcome is kept, so a failed start is not tried again.
bool globalInit() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

bool startsWithHttps(const std::string& url) {
    static constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Header lines never carry a line break (it would start a header or a body of the caller's choosing).
bool isSafeHeader(const std::pair<std::string, std::string>& header) {
    auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    // A colon in the name would move the point where the name ends: the pair "A:B" and "c" would
    // go out as field A with the value "B: c".
    if (header.first.empty() || header.first.find(':') != std::string::npos) return false;
    return std::none_of(header.first.begin(), header.first.end(), bad) &&
           std::none_of(header.second.begin(), header.second.end(), bad);
}

// State shared by the libcurl callbacks of one transfer. The body never grows past limit, which
// receive relies on for its subtraction. The task is borrowed and may be null.
struct Transfer {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t limit = 0;
    bool tooLarge = false;
    const HttpTask* task = nullptr;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::size_t bytes = size * count;
    // Comparing with the room left avoids a sum that could wrap. With a limit of 10 and 8 bytes
    // held, a chunk of 2 still fits and a chunk of 3 ends the transfer.
    if (bytes > transfer->limit - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0;  // a short write ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// One header line; a status line starts a new block, so only the final reply's fields are kept.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    // An interim reply such as 100 Continue has its own status line, so its fields are dropped
    // when the next one arrives. Lines without a colon are skipped, and fields beyond the 200th
    // are left out without failing the transfer.
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && transfer->headers.size() < 200) {
        transfer->headers.emplace_back(lowerCase(trimmed(line.substr(0, colon))),
                                       std::string(trimmed(line.substr(colon + 1))));
    }
    // Returning the full count tells libcurl to go on; a different count would abort the transfer.
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    // A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. A cancel therefore takes
    // effect at libcurl's next progress call, not at once.
    return transfer->task && transfer->task->isCancelled() ? 1 : 0;
}

// Groups libcurl's codes into this client's error codes. A reply over the size limit ends as a
// write error, which would fall to the default here, so perform tests for it first.
HttpErrorCode codeForCurl(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kHttpErrorBadURL;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return kHttpErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kHttpErrorTimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_USE_SSL_FAILED:
            return kHttpErrorSecureConnection;
        case CURLE_ABORTED_BY_CALLBACK:
            return kHttpErrorCancelled;
        default:
            return kHttpErrorNetwork;
    }
}

long milliseconds(double seconds) {
    // The lower bound keeps the result at 1 or more, because libcurl reads a zero timeout as its
    // default and not as an immediate expiry. So 15 seconds gives 15000 and 0 gives 1; the upper
    // bound is one day, 86400000, which fits a 32-bit long.
    return static_cast<long>(std::clamp(seconds, 0.001, 86400.0) * 1000);
}

}  // namespace

bool HttpTask::cancel() {
    int expected = kRunning;
    // cancel and complete both try to leave kRunning in one atomic step, so just one of them can
    // succeed. A second cancel returns false as well.
    return state_.compare_exchange_strong(expected, kCancelled);
}

bool HttpTask::complete() {
    int expected = kRunning;
    return state_.compare_exchange_strong(expected, kCompleted);
}

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() {
    globalInit();
}

void HttpClient::setTrustedCertificatesFile(std::optional<std::string> path) {
    // Transfers take a copy of the path when they are requested, so a change here reaches later
    // requests and not those already under way.
    std::lock_guard lock(mutex_);
    trustedCertificates_ = std::move(path);
}

std::optional<std::string> HttpClient::trustedCertificatesFile() const {
    std::lock_guard lock(mutex_);
    return trustedCertificates_;
}

base::Error HttpClient::error(HttpErrorCode code, std::string description) {
    return base::Error{kHttpErrorDomain, code, std::move(description)};
}

base::Result<HttpResponse> HttpClient::sendSynchronousRequest(const HttpRequest& request,
                                                              const std::shared_ptr<HttpTask>& task) const {
    if (base::Queue::isMain())
        return error(kHttpErrorOnMainThread, "A synchronous request cannot run on the main thread.");
    return perform(request, task, trustedCertificatesFile());
}

// Static, with the authorities passed in, so a queued transfer uses neither the client's mutex nor
// the client itself and may outlast it.
base::Result<HttpResponse> HttpClient::perform(const HttpRequest& request, const std::shared_ptr<HttpTask>& task,
                                               const std::optional<std::string>& authorities) {
    if (!startsWithHttps(request.url)) return error(kHttpErrorBadURL, "Only https:// addresses are allowed.");
    if (!std::all_of(request.headers.begin(), request.headers.end(), isSafeHeader))
        return error(kHttpErrorBadURL, "A request header is malformed.");
    if (task && task->isCancelled()) return error(kHttpErrorCancelled, "The request was cancelled.");
    if (!globalInit()) return error(kHttpErrorNetwork, "The network library did not start.");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return error(kHttpErrorNetwork, "The network library did not start.");
    // A header with nothing after its colon tells libcurl to leave it out. Without this, a larger
    // body could wait for the server's 100 Continue before being sent.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // libcurl keeps the list's pointer and does not copy it, so the list must live until the
    // transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    Transfer transfer;
    transfer.limit = request.maximumResponseBytes;
    transfer.task = task.get();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are not followed: a 3xx reply comes back to the caller as an ordinary response.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (authorities) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities->c_str());
        // Clearing the directory keeps libcurl's default certificate path from adding authorities
        // to those in the given file.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    // Keeps libcurl from using signals for its timeouts, which would not suit transfers on
    // background threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connectTimeout));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // libcurl calls the progress function only with this switched off, and cancellation depends on
    // that call.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        // libcurl reads the body from the request's own memory, so the request must outlive the
        // transfer. Setting it selects POST, so another method, including a GET with a body, has
        // its name put back below.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        // The causes known here go before libcurl's code, which would report an oversized reply as
        // a plain network error.
        if (transfer.tooLarge) return error(kHttpErrorResponseTooLarge, "The reply is too large.");
        if (task && task->isCancelled()) return error(kHttpErrorCancelled, "The request was cancelled.");
        return error(codeForCurl(code), curl_easy_strerror(code));
    }
    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.body = std::move(transfer.body);
    response.headers = std::move(transfer.headers);
    return response;
}

std::string HttpResponse::header(std::string_view name) const {
    // Stored names are already in lower case, so only the requested name needs lowering.
    std::string lower = lowerCase(name);
    for (const auto& [field, value] : headers)
        if (field == lower) return value;
    return {};
}

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion,
                                           std::optional<base::Queue> queue) const {
    auto task = std::make_shared<HttpTask>();
    base::Queue target = queue.value_or(base::Queue::main());
    base::Queue::global().async([request = std::move(request), completion = std::move(completion), task, target,
                                 authorities = trustedCertificatesFile()]() mutable {
        auto result = std::make_shared<base::Result<HttpResponse>>(perform(request, task, authorities));
        target.async([task, result, completion = std::move(completion)] {
            // The task completes on the target queue, just before the callback. A cancel can thus
            // still win after the transfer has finished but before this block runs, and the result
            // is then dropped.
            if (task->complete()) completion(std::move(*result));
        });
    });
    return task;
}

}  // namespace net
