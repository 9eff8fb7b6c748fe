// net::OAuthLoopback: signs in through the desktop's browser with an authorisation code, a loopback
// redirect on 127.0.0.1 and PKCE (S256): the browser is sent to the provider's authorisation page, the
// provider redirects to a one-time listener with the code and the state, and the code is exchanged,
// with the verifier, for an access token at the provider's token endpoint over HTTPS. Blocking; run it
// on a background thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/net/HttpClient.h"

namespace net {

struct OAuthConfiguration {
    std::string authorizeEndpoint;  // https://
    std::string tokenEndpoint;      // https://
    std::string clientIdentifier;
    std::vector<std::string> scopes;
    double timeout = 300;  // seconds the user has to finish in the browser
    // Seconds one connection to the loopback listener has for its whole request line.
    double requestTimeout = 4;
};

struct OAuthResult {
    bool cancelled = false;  // the user (or the provider) declined
    std::string accessToken;
};

namespace OAuthLoopback {

inline constexpr const char* kErrorDomain = "net.OAuth";
enum ErrorCode : int { kErrorBrowser = 1, kErrorListener = 2, kErrorTimedOut = 3, kErrorProvider = 4, kErrorToken = 5 };

// Opens a link in the desktop's browser; false when it could not.
using BrowserOpener = std::function<bool(const std::string& url)>;

// A new code verifier: 43 characters of the unreserved set from 32 random bytes; none when the random
// source fails.
std::optional<std::string> makeCodeVerifier();
// BASE64URL(SHA-256(verifier)) without padding.
std::string codeChallenge(const std::string& verifier);
// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string percentEncode(const std::string& text);

// Runs the whole sign-in; `task` (optional) cancels the wait for the browser and the exchange.
base::Result<OAuthResult> authorize(const OAuthConfiguration& configuration, const BrowserOpener& openBrowser,
                                    const HttpClient& client, const std::shared_ptr<HttpTask>& task = nullptr);

}  // namespace OAuthLoopback

}  // namespace net
