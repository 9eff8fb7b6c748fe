/*
 * Trackers build hits and hand them to the client, which keeps them in one bounded queue beside
 * their tracker's identifier. A dispatch, asked for directly or by the repeating timer, takes the
 * whole queue as one batch and posts it as JSON from the background send queue. One batch is on
 * its way at a time; hits arriving meanwhile wait for a later dispatch, and a failed batch returns
 * to the queue. The mutex is not held during the request.
 */
#include "platform/services/AnalyticsClient.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

namespace services {

namespace {

nlohmann::json toJSON(const std::string& trackingIdentifier, const AnalyticsHit& hit) {
    nlohmann::json object;
    object["tid"] = trackingIdentifier;
    if (hit.type == AnalyticsHit::Type::ScreenView) {
        object["t"] = "screenview";
        object["cd"] = hit.screenName;
    } else {
        object["t"] = "event";
        object["ec"] = hit.category;
        object["ea"] = hit.action;
        object["el"] = hit.label;
        // Without a value the key is left out, so a value of 0 stays distinct from none.
        if (hit.value) object["ev"] = *hit.value;
    }
    return object;
}

// By default libcurl would write the answer's body to stdout. Returning the full size marks it
// consumed; a smaller number would fail the transfer.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One POST of a JSON body; true for a 2xx answer.
bool post(const std::string& url, const std::string& body) {
    // The static runs libcurl's global set-up once; if that failed, later posts return false as
    // well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps only the pointer here, so the body must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(AnalyticsClient::kRequestTimeout * 1000));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    // A redirect is not followed: a 302 fails the status test below and the batch counts as
    // undelivered.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) base::log(std::string("Analytics: dispatch failed: ") + curl_easy_strerror(code));
    return code == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace

AnalyticsHit AnalyticsTracker::screenViewHit() const {
    AnalyticsHit hit;
    hit.type = AnalyticsHit::Type::ScreenView;
    hit.screenName = screenName_;
    return hit;
}

AnalyticsHit AnalyticsTracker::eventHit(std::string category, std::string action, std::string label,
                                        std::optional<std::int64_t> value) {
    AnalyticsHit hit;
    hit.category = std::move(category);
    hit.action = std::move(action);
    hit.label = std::move(label);
    hit.value = value;
    return hit;
}

void AnalyticsTracker::send(AnalyticsHit hit) {
    client_.enqueue(trackingIdentifier_, std::move(hit));
}

AnalyticsClient& AnalyticsClient::shared() {
    // Not deleted, so the pointer captured by timer and send queue callbacks stays valid up to
    // process exit.
    static AnalyticsClient* client = new AnalyticsClient();
    return *client;
}

AnalyticsClient::AnalyticsClient() = default;
AnalyticsClient::~AnalyticsClient() {
    timer_.cancel();
}

bool AnalyticsClient::optOut() const {
    return optOut_ || base::UserDefaults::standard().boolForKey(kOptOutKey, false);
}

std::string AnalyticsClient::endpoint() {
    return base::UserDefaults::standard().stringForKey(kEndpointKey);
}

void AnalyticsClient::setDispatchInterval(double seconds) {
    dispatchInterval_ = seconds;
    timer_.cancel();
    scheduleDispatch();
}

void AnalyticsClient::scheduleDispatch() {
    if (dispatchInterval_ <= 0) return;
    // Each firing dispatches and then arms the next timer: an interval of 30 dispatches after
    // about 30, 60 and 90 seconds.
    timer_ = base::Queue::main().after(dispatchInterval_, [this] {
        dispatch();
        scheduleDispatch();
    });
}

AnalyticsTracker& AnalyticsClient::trackerWithTrackingId(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    for (auto& tracker : trackers_)
        if (tracker->trackingIdentifier() == identifier) return *tracker;
    // Held by pointer so that references already handed out survive the vector's growth. The
    // constructor is private, which rules out make_unique.
    trackers_.push_back(std::unique_ptr<AnalyticsTracker>(new AnalyticsTracker(*this, identifier)));
    return *trackers_.back();
}

AnalyticsTracker* AnalyticsClient::defaultTracker() {
    std::lock_guard lock(mutex_);
    return trackers_.empty() ? nullptr : trackers_.front().get();
}

void AnalyticsClient::enqueue(const std::string& trackingIdentifier, AnalyticsHit hit) {
    if (optOut()) return;
    std::lock_guard lock(mutex_);
    // At the cap of 2000 the oldest hit makes room for the new one.
    if (queue_.size() >= kMaximumQueuedHits) queue_.pop_front();
    queue_.emplace_back(trackingIdentifier, std::move(hit));
}

std::vector<AnalyticsHit> AnalyticsClient::queuedHits() const {
    std::lock_guard lock(mutex_);
    std::vector<AnalyticsHit> hits;
    for (const auto& entry : queue_) hits.push_back(entry.second);
    return hits;
}

void AnalyticsClient::dispatch(std::function<void(bool)> done) {
    // Posts the result to the main queue instead of calling back directly, as some callers below
    // hold the mutex.
    auto finish = [done](bool delivered) {
        if (done) base::Queue::main().async([done, delivered] { done(delivered); });
    };
    std::string url = endpoint();
    std::deque<std::pair<std::string, AnalyticsHit>> batch;
    {
        std::lock_guard lock(mutex_);
        if (url.empty() || optOut() || dryRun_) {
            queue_.clear();
            finish(false);
            return;
        }
        if (queue_.empty() || sending_) {
            finish(queue_.empty());
            return;
        }
        // Taking the hits and raising the flag under one lock keeps a second dispatch from
        // starting another batch.
        batch.swap(queue_);
        sending_ = true;
    }
    nlohmann::json hits = nlohmann::json::array();
    for (const auto& [identifier, hit] : batch) hits.push_back(toJSON(identifier, hit));
    std::string body = nlohmann::json{{"hits", hits}}.dump();
    sendQueue_.async([this, url, body, batch = std::move(batch), finish]() mutable {
        bool delivered = post(url, body);
        {
            std::lock_guard lock(mutex_);
            // Cleared under the same lock as the refill, so the next dispatch sees the returned
            // hits. Going from the newest backwards keeps their order and loses the oldest: with
            // 600 new hits waiting and 1500 undelivered, 1400 return and 100 are dropped.
            sending_ = false;
            // Undelivered hits go back in front, within the cap, for the next dispatch.
            if (!delivered)
                for (auto entry = batch.rbegin(); entry != batch.rend() && queue_.size() < kMaximumQueuedHits;
                     ++entry)
                    queue_.push_front(std::move(*entry));
        }
        finish(delivered);
    });
}

}  // namespace services
