// The social-network link against a local graph service: the graph requests and their error mapping,
// liked pages, the network and permission checks, and the browser log-in with a loopback redirect
// and PKCE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

#include "AppUiTestSupport.h"
#include "app/ui/FacebookHelper.h"
#include "app/ui/FacebookKit.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Json.h"
#include "platform/net/LocalHttpsServer.h"
#include "platform/net/OAuthLoopback.h"
#include "support/PrivateDefaults.h"

namespace {

using testsupport::HttpsReply;
using testsupport::HttpsRequest;

// Splits everything after the first '?' at '&' and percent-decodes the values, so "a=x%2Fy" gives
// a -> "x/y". Keys are kept as sent and '+' is not turned into a space. Without a '?' the map is
// empty, and a repeated key keeps its last value.
std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> items;
    auto mark = url.find('?');
    if (mark == std::string::npos) return items;
    std::string query = url.substr(mark + 1);
    std::size_t at = 0;
    while (at < query.size()) {
        auto end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        auto pair = query.substr(at, end - at);
        auto equals = pair.find('=');
        // Without '=' the find gives npos, and npos + 1 wraps to 0, so the whole pair becomes both
        // key and value.
        std::string value = pair.substr(equals + 1), decoded;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Decodes only when two characters follow the '%'; a cut-off escape at the end is
            // copied as it stands. Two characters that are not hex make stoi throw.
            if (value[i] == '%' && i + 2 < value.size()) {
                decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += value[i];
            }
        }
        items[pair.substr(0, equals)] = decoded;
        at = end + 1;
    }
    return items;
}

// What a browser does at the end of the provider's page: a GET of the redirect address.
int followRedirect(const std::string& redirectURI, const std::string& query) {
    // http://127.0.0.1:<port>/callback
    auto portStart = redirectURI.rfind(':') + 1;
    int port = std::stoi(redirectURI.substr(portStart, redirectURI.find('/', portStart) - portStart));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    std::string request = "GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    // "HTTP/1.1 " takes 9 characters and the status 3 more, so 12 bytes are the least that can be
    // parsed. The test also covers recv returning 0 or -1.
    if (count < 12) return -1;
    return std::stoi(std::string(buffer + 9, 3));
}

// Base64 with '-' and '_' and no '=' padding, the form in which a PKCE challenge is sent. Bits
// gather in value and leave six at a time from the top; bits counts those not yet written. The
// single byte 0xFF gives 63 and then, from the two bits left, 48: "_w".
std::string base64url(const unsigned char* bytes, std::size_t length) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        value = (value << 8) | bytes[i];
        bits += 8;
        while (bits >= 6) out += kAlphabet[(value >> (bits -= 6)) & 63];
    }
    // One to five bits can't fill a character, so they are shifted up and padded with zeros on the
    // right.
    if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 63];
    return out;
}

// Keeps what the helper reports through its delegate, in order of arrival; for errors only the
// result code is kept, which is what the tests compare.
class Recorder : public FacebookHelperDelegate {
public:
    void fetchUserDataSuccess(const FacebookUser& user) override { users.push_back(user); }
    void fetchUserDataFailed(const FacebookError& error) override { errors.push_back(error.fetchEmailResultCode); }
    std::vector<FacebookUser> users;
    std::vector<int> errors;
};

// Points the kit's endpoints at a local HTTPS server that answers from the replies map. The
// helper, the HTTP client, the defaults and the current token are shared by the whole process, so
// what SetUp changes there has to be undone in TearDown.
class SocialLinkTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        base::Queue::setMainThread();
        server = std::make_unique<testsupport::LocalHttpsServer>(
            [this](const HttpsRequest& request) { return answer(request); }, folder.path());
        // The server presents its own certificate, so the client must be told to trust it before
        // the first request.
        net::HttpClient::shared().setTrustedCertificatesFile(server->certificateFile().string());
        auto& defaults = base::UserDefaults::standard();
        defaults.setValue(FacebookKit::kGraphEndpointKey, server->url(""));
        defaults.setValue(FacebookKit::kTokenEndpointKey, server->url("/oauth/access_token"));
        // Nothing connects to this host: the browser openers set by the tests only parse the
        // address they are given.
        defaults.setValue(FacebookKit::kAuthorizeEndpointKey, "https://login.example.org/dialog/oauth");
        defaults.removeValue(FacebookKit::kAppIdentifierKey);
        FacebookKit::AccessToken::setCurrentAccessToken(nullptr);
        defaults.setValue(FacebookKit::kAppIdentifierKey, "4242");
        // The probe reads networkUp at each call, so a test can cut the network halfway through.
        helper().setNetworkProbe([this] { return networkUp; });
        // Collects the log lines so that tests can check that personal data and tokens stay out of
        // them.
        base::setLogObserver([this](std::string_view line) {
            std::lock_guard lock(mutex);
            logged += std::string(line) + "\n";
        });
    }
    // The log observer, the network probe and the browser openers refer to the fixture or to
    // locals of a test, while the objects holding them live on; they are cleared here so that none
    // is called after its target is gone.
    void TearDown() override {
        base::setLogObserver(nullptr);
        helper().setNetworkProbe(nullptr);
        helper().delegate.reset();
        FacebookKit::LoginManager::setBrowserOpener(nullptr);
        base::UserDefaults::standard().removeValue(FacebookKit::kAppIdentifierKey);
        FacebookKit::AccessToken::setCurrentAccessToken(nullptr);
        net::HttpClient::shared().setTrustedCertificatesFile(std::nullopt);
        apptest::AppUiTest::TearDown();
        // The server's handler uses mutex and replies, which are declared after server and so
        // would be destroyed before it. Resetting it here ends the server while both still exist.
        server.reset();
    }
    static FacebookHelper& helper() { return FacebookHelper::sharedInstance(); }

    // Matches the whole target, query string included, so a request with other fields or another
    // field order gets the 404. The reply is copied out under the lock, as a test may replace it
    // later.
    HttpsReply answer(const HttpsRequest& request) {
        std::lock_guard lock(mutex);
        auto found = replies.find(request.target);
        return found == replies.end() ? HttpsReply{404, R"({"error":{"message":"unknown","code":803}})"} : found->second;
    }
    void reply(const std::string& target, HttpsReply value) {
        std::lock_guard lock(mutex);
        replies[target] = std::move(value);
    }
    // Installs a token with the given permissions directly, without any log-in traffic.
    void signInWith(std::string token, std::set<std::string> permissions) {
        FacebookKit::AccessToken::setCurrentAccessToken(
            std::make_shared<FacebookKit::AccessToken>(std::move(token), std::move(permissions)));
    }

    testsupport::TempDir folder;
    std::unique_ptr<testsupport::LocalHttpsServer> server;
    std::mutex mutex;  // guards replies and logged
    std::map<std::string, HttpsReply> replies;
    std::string logged;
    bool networkUp = true;
};

TEST(FacebookErrorTest, ResultCodesOfKitErrors) {
    struct Case {
        const char* type;
        std::int64_t code, subcode;
        int expected;
    };
    // The rows fix the precedence. The type "OAuthException" beats the subcode (190/460 gives 4,
    // without the type 14), and code 200 also beats subcode 460 (8). For code 1 a known subcode
    // wins (1/459 gives 13), while an unlisted one leaves the code's own result (1/461 gives 5).
    // An unknown code without a subcode falls to 18.
    const Case cases[] = {
        {"OAuthException", 190, 460, 4}, {"", 190, 460, 14},  {"", 200, 460, 8},    {"", 299, 0, 8},
        {"", 1, 0, 5},                   {"", 2, 0, 6},       {"", 4, 0, 7},        {"", 17, 0, 7},
        {"", 10, 0, 8},                  {"", 102, 0, 4},     {"", 341, 0, 9},      {"", 506, 0, 10},
        {"", 1609005, 0, 11},            {"", 999, 0, 18},    {"", 999, 458, 12},   {"", 1, 459, 13},
        {"", 1, 463, 15},                {"", 1, 464, 16},    {"", 1, 467, 17},     {"", 1, 461, 5},
    };
    for (const auto& test : cases) {
        FacebookError error;
        error.setFetchEmailResultCodeWithErrorType(test.type, test.code, test.subcode);
        EXPECT_EQ(error.fetchEmailResultCode, test.expected) << test.type << " " << test.code << "/" << test.subcode;
    }
    EXPECT_EQ(FacebookError::initWithError(std::nullopt).fetchEmailResultCode, 0);
    // The converters don't cross types: a number is not formatted as text and a numeric string is
    // not parsed, so each gives its empty result.
    EXPECT_EQ(FacebookError::idToString(base::Value(3)), "");
    EXPECT_EQ(FacebookError::idToInteger(base::Value("3")), 0);
}

TEST_F(SocialLinkTest, ProfileFetchSendsTheGraphRequestAndMapsGraphErrors) {
    signInWith("tok-1", {"email"});
    reply("/me?fields=email,first_name,last_name,gender,age_range",
          HttpsReply{200, R"({"id":"77","email":"ann@example.com","first_name":"Ann","last_name":"Lee"})"});
    std::optional<FacebookUser> user;
    std::optional<FacebookError> failure;
    helper().fetchUserDataWithSuccessBlock([&](const FacebookUser& u) { user = u; },
                                           [&](const FacebookError& e) { failure = e; });
    // Waits for either block, so a failure ends the wait at once instead of running into the
    // limit.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return user || failure; }, 20));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Email, base::Value("ann@example.com"));
    EXPECT_EQ(user->userId, base::Value("77"));
    // The reply has no gender, and a missing field shows up as a null value rather than as an
    // error.
    EXPECT_TRUE(user->gender.isNull());
    auto request = server->requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers["authorization"], "Bearer tok-1");

    struct Case {
        const char* body;
        int status;
        int expected;
    };
    // Each body goes through the real request path. The first has subcode 463 but the type
    // decides, giving 4; the second has another type, so subcode 460 gives 14. The third shows
    // that an error object counts as a failure even with status 200.
    for (auto test : {Case{R"({"error":{"message":"Expired","type":"OAuthException","code":190,"error_subcode":463}})", 400, 4},
                      Case{R"({"error":{"message":"Changed","type":"GraphMethodException","code":190,"error_subcode":460}})", 400, 14},
                      Case{R"({"error":{"message":"Slow down","code":4}})", 200, 7},
                      Case{R"([1,2])", 200, 0},  // neither an object nor an error
                      Case{"<html>", 502, 18}}) {
        reply("/me?fields=email,first_name,last_name,gender,age_range", HttpsReply{test.status, test.body});
        // Both results are cleared, or the wait below would end at once on the previous round's
        // value.
        user.reset();
        failure.reset();
        helper().fetchUserDataWithSuccessBlock([&](const FacebookUser& u) { user = u; },
                                               [&](const FacebookError& e) { failure = e; });
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return user || failure; }, 20));
        ASSERT_TRUE(failure) << test.body << (user ? user->description() : "");
        EXPECT_EQ(failure->fetchEmailResultCode, test.expected) << test.body;
    }
    // No network: result code 0, nothing sent.
    networkUp = false;
    auto before = server->requestCount();
    helper().fetchUserDataWithSuccessBlock([&](const FacebookUser& u) { user = u; },
                                           [&](const FacebookError& e) { failure = e; });
    // failure still holds 18 from the last case, so 0 proves that the block ran. No run loop is
    // turned in between, so it must have run before the call returned.
    EXPECT_EQ(failure->fetchEmailResultCode, 0);
    EXPECT_EQ(server->requestCount(), before);
    EXPECT_EQ(logged.find("ann@example.com"), std::string::npos);
}

TEST_F(SocialLinkTest, LikedPagesAreReadButNeverLogged) {
    signInWith("tok-2", {"email", "user_likes"});
    // The entries 5 and "x" are not dictionaries and must be skipped, which leaves one page of the
    // three entries.
    reply("/me/likes",
          HttpsReply{200, R"({"data":[{"name":"Secret Garden Club","id":"901","created_time":"2015-01-01"},5,"x"]})"});
    // The outer optional tells whether the success block ran, the inner one is what it was given.
    std::optional<std::optional<FBLikes>> likes;
    int failed = -1;
    helper().checkUserLikesOnsuccess([&](const std::optional<FBLikes>& l) { likes = l; }, [&](int c) { failed = c; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return likes.has_value() || failed >= 0; }, 20));
    ASSERT_TRUE(likes && *likes && (*likes)->fbLikes());
    ASSERT_EQ((*likes)->fbLikes()->size(), 1u);
    EXPECT_EQ((*likes)->fbLikes()->at(0).fbPageId, base::Value("901"));
    // A list without a single usable entry gives no value, not an empty list; the same goes for a
    // missing "data".
    EXPECT_EQ(FBLikes(base::Value::dictionary({{"data", base::Value::array({1, 2})}})).fbLikes(), std::nullopt);
    EXPECT_EQ(FBLikes(base::Value::dictionary({})).fbLikes(), std::nullopt);

    reply("/me/likes", HttpsReply{500, R"({"error":{"message":"Down","code":2}})"});
    likes.reset();
    helper().checkUserLikesOnsuccess([&](const std::optional<FBLikes>& l) { likes = l; }, [&](int c) { failed = c; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return failed >= 0; }, 20));
    // The failure block gets 5 here, although the error mapping tested above gives 6 for code 2;
    // the two numbers are not interchangeable.
    EXPECT_EQ(failed, 5);
    std::lock_guard lock(mutex);
    EXPECT_EQ(logged.find("Secret Garden Club"), std::string::npos);
    EXPECT_EQ(logged.find("901"), std::string::npos);
}

TEST_F(SocialLinkTest, PermissionsAndNetworkDecideBeforeTheKitIsAsked) {
    signInWith("tok-3", {"email"});
    int successes = 0, outcome = -1;
    helper().logInWithPermissions(base::Array{base::Value("email")}, [&] { ++successes; }, [&](int o) { outcome = o; });
    EXPECT_EQ(successes, 1);  // already granted: at once, nothing sent
    EXPECT_EQ(server->requestCount(), 0u);
    // One entry that is not a string makes the answer false, even though "email" is granted. An
    // empty list counts as granted, a missing one does not.
    EXPECT_FALSE(helper().grantedPermissions(base::Array{base::Value("email"), base::Value(3)}));
    EXPECT_TRUE(helper().grantedPermissions(base::Array{}));
    EXPECT_FALSE(helper().grantedPermissions(std::nullopt));
    networkUp = false;
    helper().logInWithPermissions(base::Array{base::Value("email")}, [&] { ++successes; }, [&](int o) { outcome = o; });
    // "email" is still granted, yet the result is 3 and successes stays at 1: the network check
    // comes before the look at the granted permissions.
    EXPECT_EQ(outcome, 3);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(helper().tokenString(), std::optional<std::string>("tok-3"));
    helper().logOut();
    EXPECT_FALSE(helper().loggedIn());
    EXPECT_EQ(helper().tokenString(), std::nullopt);
}

// The opener stands in for the browser: it reads the authorize address and starts a thread that
// calls the redirect address. The helper then trades the code for a token at the local server, and
// the test compares both ends of the exchange afterwards.
TEST_F(SocialLinkTest, BrowserLogInWithLoopbackRedirectAndPKCE) {
    {
        // The inner block releases the lock before reply() below takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(mutex);
        replies["/me/permissions"] =
            HttpsReply{200, R"({"data":[{"permission":"email","status":"granted"},{"permission":"user_likes","status":"declined"}]})"};
    }
    std::map<std::string, std::string> authorize;
    std::thread browser;
    FacebookKit::LoginManager::setBrowserOpener([&](const std::string& url) {
        EXPECT_EQ(url.rfind("https://login.example.org/dialog/oauth?", 0), 0u) << url;
        authorize = queryOf(url);
        browser = std::thread([&, query = authorize] {
            // A forged redirect (wrong state) is turned away; the real one is taken.
            EXPECT_EQ(followRedirect(query.at("redirect_uri"), "code=forged&state=wrong"), 400);
            // That this second call still gets 200 shows that the wrong state did not end the
            // log-in or close the listener.
            EXPECT_EQ(followRedirect(query.at("redirect_uri"), "code=the-code&state=" + query.at("state")), 200);
        });
        return true;
    });
    // The token endpoint checks the verifier against the challenge, as the provider does.
    reply("/oauth/access_token", HttpsReply{200, R"({"access_token":"tok-new","token_type":"bearer"})"});

    int outcome = -1;
    bool succeeded = false;
    helper().logInWithPermissions(base::Array{base::Value("email")}, [&] { succeeded = true; },
                                  [&](int o) { outcome = o; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return succeeded || outcome >= 0; }, 30));
    // A std::thread destroyed while joinable ends the program, and joining also makes sure that
    // both status checks in the thread are done.
    if (browser.joinable()) browser.join();
    EXPECT_TRUE(succeeded) << outcome;
    EXPECT_EQ(authorize["client_id"], "4242");
    EXPECT_EQ(authorize["code_challenge_method"], "S256");
    EXPECT_EQ(authorize["response_type"], "code");
    EXPECT_EQ(authorize["scope"], "email");
    // Only the start is compared, since the port is not fixed by the test.
    EXPECT_EQ(authorize["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);

    HttpsRequest exchange;
    for (const auto& request : server->requests())
        if (request.target == "/oauth/access_token") exchange = request;
    ASSERT_EQ(exchange.method, "POST");
    // queryOf reads only what follows a '?', so one is put before the form body.
    auto form = queryOf("?" + exchange.body);
    EXPECT_EQ(form["code"], "the-code");
    EXPECT_EQ(form["grant_type"], "authorization_code");
    // The server's reply is canned, so the verifier is checked here: its SHA-256,
    // base64url-encoded, must equal the challenge sent earlier in the authorize address. The 32
    // digest bytes make 42 full groups and 4 bits over, hence 43 characters.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(form["code_verifier"].data()), form["code_verifier"].size(), digest);
    EXPECT_EQ(base64url(digest, sizeof digest), authorize["code_challenge"]);
    // 43 characters is the shortest verifier PKCE permits.
    EXPECT_GE(form["code_verifier"].size(), 43u);
    EXPECT_EQ(helper().tokenString(), std::optional<std::string>("tok-new"));
    EXPECT_TRUE(helper().grantedPermissions(base::Array{base::Value("email")}));
    // The user declined this one in the /me/permissions reply, so having a token is not enough for
    // it to count as granted.
    EXPECT_FALSE(helper().grantedPermissions(base::Array{base::Value("user_likes")}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(logged.find("tok-new"), std::string::npos);
}

TEST_F(SocialLinkTest, DeclinedBrowserLogInIsACancelAndProfileFetchReportsToTheDelegate) {
    std::thread browser;
    FacebookKit::LoginManager::setBrowserOpener([&](const std::string& url) {
        auto query = queryOf(url);
        // query is captured by copy because it is a local of the opener, which returns while the
        // thread is still running.
        browser = std::thread([query] {
            // The state is the right one, so the redirect is accepted as genuine and its error,
            // not a mismatch, decides the result.
            followRedirect(query.at("redirect_uri"), "error=access_denied&state=" + query.at("state"));
        });
        return true;
    });
    auto recorder = std::make_shared<Recorder>();
    // Logged out: fetching the profile logs in asking for "email" and reports only to the delegate.
    helper().fetchUserDataWithDelegate(recorder);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !recorder->errors.empty(); }, 30));
    if (browser.joinable()) browser.join();
    EXPECT_EQ(recorder->errors, std::vector<int>{2});  // cancelled
    EXPECT_FALSE(helper().loggedIn());

    // Returning false tells the log-in that no browser was opened. No redirect can follow, so the
    // failure has to be reported without waiting for one.
    FacebookKit::LoginManager::setBrowserOpener([](const std::string&) { return false; });
    int outcome = -1;
    helper().logInWithPermissions(base::Array{base::Value("email")}, [] {}, [&](int o) { outcome = o; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return outcome >= 0; }, 20));
    // The same number as for the cancel above, so a caller can't tell the two apart by the code.
    EXPECT_EQ(outcome, 2);  // no browser: a login error
}

}  // namespace
