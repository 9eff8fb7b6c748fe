/*
 * Signs a user in through the browser with OAuth's authorization code flow and PKCE. authorize
 * makes two random tokens, opens a listener on a loopback port, sends the browser to the provider
 * and waits for the redirect back to that port. The state token ties the redirect to this attempt,
 * and the verifier, whose hash went out with the first request, accompanies the code when it is
 * exchanged for an access token. One optional task can cancel both the wait and the exchange. The
 * calling thread is blocked throughout.
 */
#include "platform/net/OAuthLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/base/Clock.h"
#include "platform/base/Socket.h"
#include "platform/net/Json.h"

namespace net::OAuthLoopback {

namespace {

base::Error oauthError(ErrorCode code, std::string description) {
    return base::Error{kErrorDomain, code, std::move(description)};
}

// Base64 with the URL alphabet and no padding. Three bytes become four characters, while one or
// two left over become two or three. The single byte 0xFF gives "_w", 16 bytes give 22 characters
// and 32 give 43.
std::string base64url(const unsigned char* bytes, std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Adding to i, rather than subtracting from length, keeps inputs shorter than two bytes from
    // wrapping around.
    for (; i + 2 < length; i += 3) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(value >> shift) & 63];
    }
    if (length - i == 1) {
        unsigned value = bytes[i] << 16;
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
    } else if (length - i == 2) {
        unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8);
        for (int shift : {18, 12, 6}) out += kAlphabet[(value >> shift) & 63];
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form-style text, where a plus is a space. "%41" becomes "A" (4 * 16 + 1 = 65), while an
// incomplete or non-hex escape such as "%4" or "%zz" stays as written.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> items;
    std::size_t at = 0;
    // The last pair sets at to one past the size, which ends the loop. "a=1&b" gives a as "1" and
    // b as an empty string; empty pairs are skipped and a repeated name keeps its last value.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        // Pairs are split before they are decoded, so an encoded "%26" or "%3D" stays part of its
        // name or value.
        std::string pair = query.substr(at, end - at);
        std::size_t equals = pair.find('=');
        if (!pair.empty())
            items[percentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? "" : percentDecode(pair.substr(equals + 1));
        at = end + 1;
    }
    return items;
}

// A one-time listener on 127.0.0.1 for the provider's redirect.
class LoopbackListener {
public:
    LoopbackListener() {
        // Close-on-exec keeps programs started meanwhile, such as a browser, from inheriting the
        // socket and holding the port.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        // The port stays zero, so the system picks a free one; getsockname then writes the chosen
        // port back into the address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Used for both the authorize address and the token exchange, which must name the same
    // redirect address.
    std::string redirectURI() const { return "http://127.0.0.1:" + std::to_string(port_) + "/callback"; }

    // The query of the first request for /callback that carries `state`; requests for anything else are
    // answered 404 and the wait goes on. None when the time ran out or the task was cancelled.
    // Each connection has `requestTimeout` seconds for its whole request line, however its bytes trickle
    // in, and never more than the wait has left.
    std::optional<std::map<std::string, std::string>> waitForRedirect(const std::string& state,
                                                                      double timeout, double requestTimeout,
                                                                      const HttpTask* task) {
        // One fixed deadline covers the whole wait, so requests that are turned away do not extend
        // it.
        const double deadline = base::Clock::current().now() + timeout;
        auto cancelled = [task] { return task && task->isCancelled(); };
        while (base::Socket::waitReadable(fd_, deadline, cancelled)) {
            int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A connection that fails to be accepted does not end the sign-in; the loop waits for
            // another.
            if (peer < 0) continue;
            const double requestDeadline = std::min(deadline, base::Clock::current().now() + requestTimeout);
            auto query = readCallback(peer, state, requestDeadline, cancelled);
            ::close(peer);
            if (query) return query;
        }
        return std::nullopt;
    }

private:
    // The text goes into the page unescaped, so callers pass fixed strings and nothing taken from
    // the request.
    static void reply(int peer, int status, const std::string& text) {
        std::string body = "<html><body><p>" + text + "</p></body></html>";
        std::string message = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // A peer that does not read its answer does not hold the listener.
        base::Socket::sendAll(peer, message, true);
    }

    static std::optional<std::map<std::string, std::string>> readCallback(
        int peer, const std::string& state, double deadline, const std::function<bool()>& cancelled) {
        static constexpr std::size_t kMaximumRequest = 16 * 1024;
        auto read = base::Socket::readUntil(
            peer, deadline, kMaximumRequest,
            [](std::string_view bytes) { return bytes.find("\r\n") != std::string_view::npos; }, cancelled);
        // The first line is enough, so the headers need not arrive. A peer that is too slow, sends
        // too much or closes early gets no answer, and the listener moves on.
        if (read.end != base::Socket::ReadEnd::Complete) return std::nullopt;
        const std::string& request = read.bytes;
        std::string line = request.substr(0, request.find("\r\n"));
        // For "GET /callback?code=x HTTP/1.1" the spaces enclose the target. If the line has no
        // space, the second search starts again at 0 and also finds nothing, and the check below
        // rejects the line.
        std::size_t space = line.find(' '), second = line.find(' ', space + 1);
        if (line.compare(0, 4, "GET ") != 0 || space == std::string::npos || second == std::string::npos) {
            reply(peer, 400, "Bad request.");
            return std::nullopt;
        }
        std::string target = line.substr(space + 1, second - space - 1);
        std::size_t mark = target.find('?');
        if (target.substr(0, mark) != "/callback") {
            reply(peer, 404, "Not found.");
            return std::nullopt;
        }
        auto query = parseQuery(mark == std::string::npos ? "" : target.substr(mark + 1));
        // A missing state reads as an empty string, which cannot match the random token. A request
        // with the wrong state does not end the wait, so the real redirect can still arrive.
        if (query["state"] != state) {
            reply(peer, 400, "This sign-in was not started here.");
            return std::nullopt;
        }
        // A redirect without a code still counts as the provider's answer and is returned;
        // authorize then tells a refusal from an error.
        reply(peer, 200, query.count("code") ? "You are signed in. You can close this window."
                                             : "The sign-in was not completed. You can close this window.");
        return query;
    }

    int fd_ = -1;
    int port_ = 0;
};

std::optional<std::string> randomToken(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    // If the generator fails there is no token, and the sign-in stops before the browser opens.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
    return base64url(random.data(), random.size());
}

}  // namespace

std::optional<std::string> makeCodeVerifier() {
    // 32 bytes become 43 characters, the shortest verifier that PKCE permits.
    return randomToken(32);
}

std::string codeChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The hash covers the verifier's text, not the random bytes behind it, because the provider
    // repeats it over the text sent in the exchange.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url(digest, sizeof digest);
}

std::string percentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep the table index within 0 to 15 for values from 0x80 up. A space becomes
    // "%20", and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

base::Result<OAuthResult> authorize(const OAuthConfiguration& configuration, const BrowserOpener& openBrowser,
                                    const HttpClient& client, const std::shared_ptr<HttpTask>& task) {
    auto verifier = makeCodeVerifier();
    auto state = randomToken(16);
    if (!verifier || !state) return oauthError(kErrorListener, "No random bytes for the sign-in.");
    // The listener comes before the address is built, because its port is part of redirect_uri,
    // and it is already listening when the browser opens.
    LoopbackListener listener;
    if (!listener.ok()) return oauthError(kErrorListener, "No loopback port for the sign-in.");

    std::string scopes;
    for (const auto& scope : configuration.scopes) scopes += (scopes.empty() ? "" : ",") + scope;
    // An endpoint that already has a query is extended with "&". The address carries the challenge
    // but not the verifier, which stays here until the exchange.
    std::string url = configuration.authorizeEndpoint +
                      (configuration.authorizeEndpoint.find('?') == std::string::npos ? "?" : "&") +
                      "client_id=" + percentEncode(configuration.clientIdentifier) +
                      "&redirect_uri=" + percentEncode(listener.redirectURI()) + "&response_type=code" +
                      "&scope=" + percentEncode(scopes) + "&state=" + percentEncode(*state) +
                      "&code_challenge=" + percentEncode(codeChallenge(*verifier)) + "&code_challenge_method=S256";
    if (!openBrowser || !openBrowser(url)) return oauthError(kErrorBrowser, "The browser could not be opened.");

    auto query =
        listener.waitForRedirect(*state, configuration.timeout, configuration.requestTimeout, task.get());
    // The wait returns none both for a cancel and for a timeout, so the task's state tells them
    // apart.
    if (!query) {
        if (task && task->isCancelled()) return HttpClient::error(kHttpErrorCancelled, "The sign-in was cancelled.");
        return oauthError(kErrorTimedOut, "The sign-in was not finished in time.");
    }
    if (!query->count("code")) {
        std::string error = (*query)["error"];
        // A refusal by the user, or a redirect with neither code nor error, is a result without a
        // token and not an error. Other provider errors are passed on by name.
        if (error == "access_denied" || error.empty()) return OAuthResult{true, {}};
        return oauthError(kErrorProvider, "The provider refused the sign-in: " + error);
    }

    HttpRequest exchange;
    exchange.method = "POST";
    exchange.url = configuration.tokenEndpoint;
    exchange.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    exchange.body = "grant_type=authorization_code&code=" + percentEncode((*query)["code"]) +
                    "&redirect_uri=" + percentEncode(listener.redirectURI()) +
                    "&client_id=" + percentEncode(configuration.clientIdentifier) +
                    "&code_verifier=" + percentEncode(*verifier);
    // This call refuses to run on the main thread, so authorize must be called from another one;
    // otherwise the sign-in fails here, after the browser step. The token endpoint must also be an
    // https address.
    auto response = client.sendSynchronousRequest(exchange, task);
    if (!response.ok()) return response.error();
    const auto reply = json::parse(response->body);
    // A body that is not JSON leaves the token null, so it ends in the same error as a missing or
    // empty token or a status outside 200 to 299.
    const std::string* token = reply ? (*reply)["access_token"].string() : nullptr;
    if (!response->isSuccess() || !token || token->empty())
        return oauthError(kErrorToken, "The provider gave no access token (status " +
                                           std::to_string(response->statusCode) + ").");
    return OAuthResult{false, *token};
}

}  // namespace net::OAuthLoopback
