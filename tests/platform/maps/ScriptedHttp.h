// A scripted HTTP service for tests: an HttpFetcher that answers every request through a handler
// (status, reply headers, body) on the main queue, without any network, and keeps the requests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Queue.h"
#include "platform/maps/HttpFetcher.h"

namespace testsupport {

struct LocalRequest {
    std::string target;                          // the path and query
    std::map<std::string, std::string> headers;  // names in lower case
};

struct LocalReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The service and its fetchers share one State, so a fetcher handed to a cache remains usable even
// after the service object is gone, and requests made through any fetcher show up in requests().
class ScriptedHttpService {
public:
    using Handler = std::function<LocalReply(const LocalRequest&)>;

    explicit ScriptedHttpService(Handler handler) : state_(std::make_shared<State>()) {
        state_->handler = std::move(handler);
    }

    // Requests go to this base; nothing is ever sent anywhere.
    std::string baseURL() const { return "https://service.test"; }
    // Returns a copy, so a test's list does not grow while later requests come in.
    std::vector<LocalRequest> requests() const { return state_->requests; }
    std::shared_ptr<maps::HttpFetcher> fetcher() const { return std::make_shared<Fetcher>(state_); }

private:
    struct State {
        Handler handler;
        std::vector<LocalRequest> requests;
    };
    class Fetcher : public maps::HttpFetcher {
    public:
        explicit Fetcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void get(const maps::HttpRequest& request, maps::HttpCompletion completion) override {
            LocalRequest local;
            auto schemeEnd = request.url.find("://");
            auto pathStart = request.url.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
            local.target = pathStart == std::string::npos ? "/" : request.url.substr(pathStart);
            for (const auto& [name, value] : request.headers) {
                std::string lower = name;
                // The cast matters because std::tolower is undefined for negative values, which a
                // plain char can hold.
                for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
                local.headers[lower] = value;
            }
            // Recorded before the handler runs, so requests() already includes the one being
            // answered.
            state_->requests.push_back(local);
            LocalReply reply = state_->handler(local);
            maps::HttpResponse response;
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers) {
                std::string lower = name;
                for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
                // Names that differ only in case end up under one key, and the last value wins.
                response.headers[lower] = value;
            }
            response.body.assign(reply.body.begin(), reply.body.end());
            // The completion is queued and never called from inside get(), so callers see the same
            // asynchronous order as with a real fetch. Both values are captured by copy because
            // the locals are gone by then. An error status such as 503 still arrives as a
            // response, not as an error.
            base::Queue::main().async([completion, response] { completion(response, std::nullopt); });
        }

    private:
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

}  // namespace testsupport
