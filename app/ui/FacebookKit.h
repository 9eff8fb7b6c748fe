// The social network's kit: the current access token with its granted permissions, a login manager that
// signs in through the desktop's browser (loopback redirect with PKCE), and graph requests over HTTPS.
// The application identifier and the endpoints are settings. The token is a secret: it lives in memory
// and in the desktop's secret store (when one runs), never in a log or the user defaults. Completions
// run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/net/OAuthLoopback.h"

namespace FacebookKit {

// Settings.
inline constexpr const char* kAppIdentifierKey = "Facebook.AppID";
inline constexpr const char* kGraphEndpointKey = "Facebook.GraphEndpoint";
inline constexpr const char* kAuthorizeEndpointKey = "Facebook.AuthorizeEndpoint";
inline constexpr const char* kTokenEndpointKey = "Facebook.TokenEndpoint";
inline constexpr const char* kDefaultGraphEndpoint = "https://graph.facebook.com";
inline constexpr const char* kDefaultAuthorizeEndpoint = "https://www.facebook.com/v2.4/dialog/oauth";
inline constexpr const char* kDefaultTokenEndpoint = "https://graph.facebook.com/v2.4/oauth/access_token";

// Entries of a kit error's user information.
inline constexpr const char* kErrorDomain = "com.facebook.sdk.core";
inline constexpr const char* kDeveloperMessageKey = "com.facebook.sdk:FBSDKErrorDeveloperMessageKey";
inline constexpr const char* kGraphErrorCodeKey = "com.facebook.sdk:FBSDKGraphRequestErrorGraphErrorCode";
inline constexpr const char* kGraphErrorSubcodeKey = "com.facebook.sdk:FBSDKGraphRequestErrorGraphErrorSubcode";
inline constexpr const char* kRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";

struct KitError {
    base::Error error;
    base::Dictionary userInfo;
};

class AccessToken {
public:
    AccessToken(std::string tokenString, std::set<std::string> permissions)
        : tokenString_(std::move(tokenString)), permissions_(std::move(permissions)) {}
    const std::string& tokenString() const { return tokenString_; }
    bool hasGranted(const std::string& permission) const { return permissions_.count(permission) > 0; }
    const std::set<std::string>& permissions() const { return permissions_; }

    // The token of this run; the stored one is read back on first use.
    static std::shared_ptr<AccessToken> currentAccessToken();
    // None forgets it (and removes the stored one).
    static void setCurrentAccessToken(std::shared_ptr<AccessToken> token);

private:
    std::string tokenString_;
    std::set<std::string> permissions_;
};

struct LoginResult {
    bool isCancelled = false;
    std::set<std::string> grantedPermissions;
};

class LoginManager {
public:
    using Completion = std::function<void(const LoginResult& result, const std::optional<KitError>& error)>;
    // Signs in asking for read permissions; the completion runs on the main queue.
    void logInWithReadPermissions(const std::vector<std::string>& permissions, Completion completion);
    void logOut();

    // How the browser is opened (the desktop's handler unless replaced) and how long the user has.
    static void setBrowserOpener(net::OAuthLoopback::BrowserOpener opener);
    static void setLoginTimeout(double seconds);
};

class GraphRequest {
public:
    using Completion = std::function<void(const base::Value& result, const std::optional<KitError>& error)>;
    GraphRequest(std::string graphPath, base::Dictionary parameters = {}, std::string httpMethod = "GET");
    // Sends with the current token; the completion runs once on the main queue.
    void startWithCompletionHandler(Completion completion) const;

private:
    std::string path_;
    base::Dictionary parameters_;
    std::string method_;
};

}  // namespace FacebookKit
