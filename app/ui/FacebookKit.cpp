/*
 * Signs the user in through the browser, keeps the resulting access token and sends graph requests
 * with it. A login runs on a background queue: it authorises, asks the graph which permissions
 * were granted, makes the token current and then reports on the main queue. The current token, the
 * browser opener and the login timeout share one state behind a mutex, while the secret store and
 * the network are used outside that lock. Graph replies, in a login or a plain request, pass
 * through one function that yields a value or a kit error.
 */
#include "app/ui/FacebookKit.h"

#include <mutex>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Json.h"
#include "platform/services/SecretStore.h"
#include "platform/ui/DesktopLauncher.h"

namespace FacebookKit {

namespace {

constexpr const char* kSecretService = "facebook";

std::string setting(const char* key, const char* fallback) {
    return base::UserDefaults::standard().stringForKey(key, fallback);
}

std::string appIdentifier() {
    return setting(kAppIdentifierKey, "");
}

struct KitState {
    std::mutex mutex;  // guards everything below
    std::shared_ptr<AccessToken> token;
    // Tells a token not yet looked up from a known absence of one: null with this set means signed
    // out, and the secret store is not asked again.
    bool loaded = false;
    net::OAuthLoopback::BrowserOpener opener;
    double loginTimeout = 300;
};

KitState& state() {
    static KitState* kit = new KitState();  // lives for the whole run
    return *kit;
}

// Reads back the JSON that setCurrentAccessToken writes, such as {"token": "t", "permissions":
// ["email"]}. Without a string token the result is null; a missing permissions list gives a token
// with no permissions, and entries that are not strings are skipped.
std::shared_ptr<AccessToken> tokenFromSecret(const std::string& secret) {
    const auto value = net::json::parse(secret);
    if (!value || !(*value)["token"].string()) return nullptr;
    std::set<std::string> permissions;
    if (const auto* list = (*value)["permissions"].arrayValue())
        for (const auto& item : *list)
            if (const auto* text = item.string()) permissions.insert(*text);
    return std::make_shared<AccessToken>(*(*value)["token"].string(), std::move(permissions));
}

KitError kitError(base::Error error, base::Dictionary userInfo = {}) {
    return KitError{std::move(error), std::move(userInfo)};
}

// The result of a graph reply, or the kit's error: a graph "error" object, an HTTP error, a reply that
// is not JSON, or the transport's failure.
std::pair<base::Value, std::optional<KitError>> resultForReply(const base::Result<net::HttpResponse>& reply) {
    if (!reply.ok()) return {base::Value(), kitError(reply.error())};
    const auto parsed = net::json::parse(reply->body);
    // The graph's own error is tested before the status, since it says more: a 400 reply with an
    // error object becomes code 8 with the graph's details, while a 500 reply with an HTML body
    // becomes code 500.
    if (parsed && (*parsed)["error"].isDictionary()) {
        const base::Value& graph = (*parsed)["error"];
        base::Dictionary info;
        info[kDeveloperMessageKey] = graph["message"];
        info[kGraphErrorCodeKey] = graph["code"];
        info[kGraphErrorSubcodeKey] = graph["error_subcode"];
        info["type"] = graph["type"];
        info["error_user_title"] = graph["error_user_title"];
        info["error_user_msg"] = graph["error_user_msg"];
        info[kRecoverySuggestionKey] = graph["error_user_msg"];
        std::erase_if(info, [](const auto& entry) { return entry.second.isNull(); });
        return {base::Value(), kitError({kErrorDomain, 8, graph["message"].toString("The graph request failed.")},
                                        std::move(info))};
    }
    if (reply->statusCode < 200 || reply->statusCode >= 300)
        return {base::Value(), kitError({kErrorDomain, reply->statusCode, "The graph request failed."})};
    if (!parsed) return {base::Value(), kitError({kErrorDomain, 2, "The graph reply is not JSON."})};
    return {*parsed, std::nullopt};
}

net::HttpRequest graphHttpRequest(const std::string& path, const base::Dictionary& parameters,
                                  const std::string& method, const std::string& token) {
    // Slashes are trimmed on both sides of the join: an endpoint ending in "/" and the path "/me"
    // still give one slash between them.
    std::string endpoint = setting(kGraphEndpointKey, kDefaultGraphEndpoint);
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    std::string encoded;
    for (const auto& [key, value] : parameters)
        encoded += (encoded.empty() ? "" : "&") + net::OAuthLoopback::percentEncode(key) + "=" +
                   net::OAuthLoopback::percentEncode(value.toString());
    net::HttpRequest request;
    request.method = method;
    request.url = endpoint + "/" + relative;
    if (method == "GET") {
        // A path may bring its own query: "me?fields=id" with limit 5 becomes
        // "me?fields=id&limit=5", while "me" alone gets "?limit=5".
        if (!encoded.empty()) request.url += (relative.find('?') == std::string::npos ? "?" : "&") + encoded;
    } else {
        request.body = encoded;
        request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    }
    if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
    request.headers.push_back({"Accept", "application/json"});
    request.connectTimeout = 15;
    request.timeout = 60;
    return request;
}

}  // namespace

// ---- AccessToken ----

std::shared_ptr<AccessToken> AccessToken::currentAccessToken() {
    auto& kit = state();
    {
        std::lock_guard lock(kit.mutex);
        if (kit.loaded) return kit.token;
    }
    std::shared_ptr<AccessToken> stored;
    if (std::string app = appIdentifier(); !app.empty())
        if (auto secret = services::SecretStore::password(kSecretService, app)) stored = tokenFromSecret(*secret);
    // The store was read without the lock, so another thread may have logged in or out meanwhile.
    // Testing loaded again keeps that newer token, or its absence, from being overwritten by the
    // stored one.
    std::lock_guard lock(kit.mutex);
    if (!kit.loaded) {
        kit.token = stored;
        kit.loaded = true;
    }
    return kit.token;
}

void AccessToken::setCurrentAccessToken(std::shared_ptr<AccessToken> token) {
    {
        auto& kit = state();
        std::lock_guard lock(kit.mutex);
        kit.token = token;
        kit.loaded = true;
    }
    // The lock is released by now; the rest brings the secret store in line. Without an
    // application identifier there is no entry to name, and the token stays in memory.
    std::string app = appIdentifier();
    if (app.empty()) return;
    if (!token) {
        services::SecretStore::removePassword(kSecretService, app);
        return;
    }
    base::Array permissions;
    for (const auto& permission : token->permissions()) permissions.emplace_back(permission);
    auto secret = net::json::serialize(
        base::Value::dictionary({{"token", token->tokenString()}, {"permissions", base::Value(permissions)}}));
    // Without a secret store the token stays in memory for this run only.
    if (secret) services::SecretStore::storePassword(kSecretService, app, *secret);
}

// ---- LoginManager ----

void LoginManager::setBrowserOpener(net::OAuthLoopback::BrowserOpener opener) {
    std::lock_guard lock(state().mutex);
    state().opener = std::move(opener);
}

void LoginManager::setLoginTimeout(double seconds) {
    std::lock_guard lock(state().mutex);
    state().loginTimeout = seconds;
}

// The background work captures copies and not the manager, so the manager may go away during a
// login. A changed opener or timeout counts from the next login.
void LoginManager::logInWithReadPermissions(const std::vector<std::string>& permissions, Completion completion) {
    net::OAuthConfiguration configuration;
    configuration.authorizeEndpoint = setting(kAuthorizeEndpointKey, kDefaultAuthorizeEndpoint);
    configuration.tokenEndpoint = setting(kTokenEndpointKey, kDefaultTokenEndpoint);
    configuration.clientIdentifier = appIdentifier();
    configuration.scopes = permissions;
    net::OAuthLoopback::BrowserOpener opener;
    {
        std::lock_guard lock(state().mutex);
        opener = state().opener;
        configuration.timeout = state().loginTimeout;
    }
    if (!opener) opener = [](const std::string& url) { return ui::DesktopLauncher::shared().openURL(url); };
    // Each outcome goes through here, so the completion is queued on the main queue even for the
    // missing identifier below, and is not called directly from this method.
    auto finish = [completion](LoginResult result, std::optional<KitError> error) {
        base::Queue::main().async([completion, result, error] {
            if (completion) completion(result, error);
        });
    };
    if (configuration.clientIdentifier.empty()) {
        finish({}, kitError({kErrorDomain, 1, "No application identifier is set."}));
        return;
    }
    base::Queue::global().async([configuration, opener, finish] {
        auto& client = net::HttpClient::shared();
        auto signedIn = net::OAuthLoopback::authorize(configuration, opener, client);
        if (!signedIn.ok()) return finish({}, kitError(signedIn.error()));
        if (signedIn->cancelled) return finish(LoginResult{true, {}}, std::nullopt);
        // What the user granted: the token's permissions as the graph reports them.
        auto reply = client.sendSynchronousRequest(graphHttpRequest("me/permissions", {}, "GET", signedIn->accessToken));
        auto [result, error] = resultForReply(reply);
        // Without the permission list the login counts as failed and the new token is dropped; the
        // earlier one stays current.
        if (error) return finish({}, error);
        // Declined permissions are left out: with email granted and user_likes declined the set
        // holds email alone. A reply without a data list gives an empty set, and the login still
        // succeeds.
        std::set<std::string> granted;
        if (const auto* list = std::as_const(result)["data"].arrayValue())
            for (const auto& entry : *list)
                if (entry["status"].toString() == "granted" && entry["permission"].string())
                    granted.insert(*entry["permission"].string());
        // Set before the completion is queued, so that a request started from it already carries
        // the new token.
        AccessToken::setCurrentAccessToken(std::make_shared<AccessToken>(signedIn->accessToken, granted));
        finish(LoginResult{false, granted}, std::nullopt);
    });
}

void LoginManager::logOut() {
    AccessToken::setCurrentAccessToken(nullptr);
}

// ---- GraphRequest ----

GraphRequest::GraphRequest(std::string graphPath, base::Dictionary parameters, std::string httpMethod)
    : path_(std::move(graphPath)), parameters_(std::move(parameters)), method_(std::move(httpMethod)) {}

// Takes the token at the moment of sending, so a later logout does not change a request under way.
// The reply handler holds just the completion, and the request object need not outlive the call.
void GraphRequest::startWithCompletionHandler(Completion completion) const {
    auto token = AccessToken::currentAccessToken();
    auto request = graphHttpRequest(path_, parameters_, method_, token ? token->tokenString() : "");
    net::HttpClient::shared().send(std::move(request), [completion](base::Result<net::HttpResponse> reply) {
        auto [result, error] = resultForReply(reply);
        if (completion) completion(result, error);
    });
}

}  // namespace FacebookKit
