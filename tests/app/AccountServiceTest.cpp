/*
 * Drives the account request layer and the sign-in client above it against an HTTPS server started
 * by the fixture. A test stores a reply per method name, makes a call, and then checks the
 * returned code or callback, often together with the JSON the server received. The lower-level
 * calls return integer codes and run here off the main thread, while the client reports through
 * callbacks or a delegate, some of them arriving only when the main run loop is pumped. Endpoint,
 * timeout, network probe and sign-in state are shared by the whole process, so SetUp writes them
 * anew before each test.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "app/core/CIOSZOVID.h"
#include "app/core/ZOVServerCommunication.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Json.h"
#include "platform/net/LocalHttpsServer.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"

namespace {

using testsupport::HttpsReply;
using testsupport::HttpsRequest;

// A local account service: answers each method with the reply set for it (by method name).
class AccountServiceTest : public ::testing::Test {
protected:
    // The server has to exist before its certificate file and URL can be read. Signing out last
    // clears whatever sign-in an earlier test left in the shared client.
    void SetUp() override {
        base::Queue::setMainThread();
        server_ = std::make_unique<testsupport::LocalHttpsServer>(
            [this](const HttpsRequest& request) {
                // A body that is not JSON gives an empty method name, which ends in the 404 reply
                // unless a test has set a reply for "".
                auto parsed = net::json::parse(request.body);
                std::string method = parsed ? (*parsed)["method"].toString() : "";
                // Taken by reply() as well, so a test can change the map while the server is
                // running. The reply is copied into the return value before the lock is released.
                std::lock_guard lock(mutex_);
                auto found = replies_.find(method);
                return found == replies_.end() ? HttpsReply{404, "{}"} : found->second;
            },
            folder_.path());
        // Lets the shared HTTP client accept the local server's own certificate; TearDown takes
        // this back.
        net::HttpClient::shared().setTrustedCertificatesFile(server_->certificateFile().string());
        auto& defaults = base::UserDefaults::standard();
        defaults.setValue(ApplicationConfiguration::kProductionEndpointKey, server_->url("/ZOVID/client/"));
        setRequestTimeout(kAnsweredRequestTimeout);
        // Makes the client's reachability check pass whatever network the machine has. A probe
        // that returns 0 stands for no connection.
        CIOSZOVID::sharedInstance().setNetworkProbe([] { return 1; });
        CIOSZOVID::sharedInstance().signOut();
    }
    void TearDown() override {
        CIOSZOVID::sharedInstance().setNetworkProbe(nullptr);
        net::HttpClient::shared().setTrustedCertificatesFile(std::nullopt);
        // Destroys the server while mutex_ and replies_ still exist. Both are declared after
        // server_, so leaving this to the fixture's destructor would destroy them first, although
        // the server's handler uses them.
        server_.reset();
    }
    // A request the server answers has all the time a loaded machine may take; one it holds times out
    // soon.
    static constexpr double kAnsweredRequestTimeout = 60, kHeldRequestTimeout = 0.5;
    // Seconds, stored in the user defaults. The value stays for later requests, so a test that
    // shortens it has to set it back before it expects an answer again.
    static void setRequestTimeout(double seconds) {
        base::UserDefaults::standard().setValue(ZOVServerCommunication::kRequestTimeoutKey, seconds);
    }
    // Replaces any earlier reply for the method. The reply is not used up: it answers every
    // further request for that method until it is replaced.
    void reply(const std::string& method, HttpsReply answer) {
        std::lock_guard lock(mutex_);
        replies_[method] = std::move(answer);
    }
    // The body is sent as given and not checked, so broken JSON can be served too.
    void replyJSON(const std::string& method, const std::string& body, int status = 200) {
        reply(method, HttpsReply{status, body});
    }
    // The JSON of the last request the service received.
    base::Value lastRequest() {
        auto requests = server_->requests();
        // An empty value stands for "nothing received", and a body that does not parse gives the
        // same. The path and header checks below run for every test that looks at a request
        // through this method.
        if (requests.empty()) return {};
        EXPECT_EQ(requests.back().target, "/ZOVID/client/");
        EXPECT_EQ(requests.back().headers["content-type"], "application/json");
        EXPECT_EQ(requests.back().headers["accept"], "application/json, */*");
        return net::json::parse(requests.back().body).value_or(base::Value());
    }
    template <typename F>
    static auto offMain(F work) {
        // The async policy forces a separate thread; with the default policy the work could be
        // deferred and run inside get() on the calling thread. get() blocks until the result is
        // there, so work may capture the caller's locals by reference.
        return std::async(std::launch::async, work).get();
    }

    // Declared before server_, so the folder handed to the server is destroyed after it.
    testsupport::TempDir folder_;
    std::unique_ptr<testsupport::LocalHttpsServer> server_;
    // Guards replies_.
    std::mutex mutex_;
    std::map<std::string, HttpsReply> replies_;
};

// Covers the two pure text steps around a request, building and unwrapping; no traffic is
// involved.
TEST_F(AccountServiceTest, RequestTextWrapsDictionariesAndAlwaysCarriesIdOne) {
    // An array becomes params as it stands, so {"a", "b"} is sent as two parameters.
    auto fromArray =
        net::json::parse(*ZOVJsonHelper::createJSONRequest("CheckAccount", base::Value::array({"a", "b"})));
    EXPECT_EQ(*fromArray,
              base::Value::dictionary(
                  {{"method", "CheckAccount"}, {"params", base::Value::array({"a", "b"})}, {"id", 1}}));
    // A dictionary becomes the single element of a params array, so the service gets a list in
    // both cases.
    auto dictionary = base::Value::dictionary({{"Email", "a@b.cd"}});
    auto fromDictionary = net::json::parse(*ZOVJsonHelper::createJSONRequest("CreateAccountExt", dictionary));
    EXPECT_EQ((*fromDictionary)["params"], base::Value::array({dictionary}));
    // No text is built without a method name, nor for params that are neither an array nor a
    // dictionary, such as an empty value or a string.
    EXPECT_FALSE(ZOVJsonHelper::createJSONRequest(std::nullopt, dictionary));
    EXPECT_FALSE(ZOVJsonHelper::createJSONRequest("CheckAccount", base::Value()));
    EXPECT_FALSE(ZOVJsonHelper::createJSONRequest("CheckAccount", base::Value("text")));

    // Only the value under "result" comes back; the outer object is dropped.
    EXPECT_EQ(ZOVJsonHelper::parseJsonData("{\"result\":{\"status\":\"success\"}}"),
              base::Value::dictionary({{"status", "success"}}));
    // None of these has a result to unwrap: empty text, cut-off JSON, an array at the top, an
    // object without "result", and a bare string that merely spells the key.
    for (const char* noReply : {"", "{", "[1]", "{\"status\":\"success\"}", "\"result\""})
        EXPECT_FALSE(ZOVJsonHelper::parseJsonData(noReply)) << noReply;
}

// Runs one call per row and checks both directions: the code made from the reply, and the request
// that produced it. The codes belong to their method, so 2 means "failed" for CheckAccount but
// "created" for CreateAccountExt.
TEST_F(AccountServiceTest, EveryMethodsRequestAndEachReplysResultCode) {
    struct Case {
        const char* name;
        std::string method;
        std::string body;  // the reply's body; "hold" answers nothing (a timeout)
        // The HTTP status sent with the body; rows with "hold" ignore it.
        int status;
        int expected;
    };
    // Words are matched exactly, so "Success" is an unknown status and gives 2, as do a missing
    // result and a timeout. The body decides, not the HTTP status: a success result sent with 500
    // still gives 0. token_valid must be the number 1; the string "1" is refused. CreateAccountExt
    // separates an unknown word (8) from a result that is no string or cannot be parsed (0). The
    // Facebook link gives 0 for an unknown word or a non-string, and 1 when the reply is not valid
    // JSON.
    const Case cases[] = {
        {"check success", "CheckAccount", R"({"result":{"status":"success"}})", 200, 0},
        {"check migrated", "CheckAccount", R"({"result":{"status":"success_migrated"}})", 200, 1},
        {"check failed", "CheckAccount", R"({"result":{"status":"failed"}})", 200, 2},
        {"check not verified", "CheckAccount", R"({"result":{"status":"failed_not_verified"}})", 200, 3},
        {"check param error", "CheckAccount", R"({"result":{"status":"param_error"}})", 200, 4},
        {"check unknown status", "CheckAccount", R"({"result":{"status":"Success"}})", 200, 2},
        {"check status a number", "CheckAccount", R"({"result":{"status":0}})", 200, 2},
        {"check result a string", "CheckAccount", R"({"result":"success"})", 200, 2},
        {"check malformed JSON", "CheckAccount", R"({"result":{"status":"success")", 200, 2},
        {"check no result", "CheckAccount", R"({"error":"x"})", 200, 2},
        {"check HTTP error with a result", "CheckAccount", R"({"result":{"status":"success"}})", 500, 0},
        {"check timeout", "CheckAccount", "hold", 200, 2},
        {"validate ok", "ValidateUserToken", R"({"result":{"token_valid":1,"email":"a@b.cd"}})", 200, 0},
        {"validate without e-mail", "ValidateUserToken", R"({"result":{"token_valid":1}})", 200, 0},
        {"validate string one", "ValidateUserToken", R"({"result":{"token_valid":"1"}})", 200, 1},
        {"validate zero", "ValidateUserToken", R"({"result":{"token_valid":0}})", 200, 1},
        {"validate HTTP error", "ValidateUserToken", "Service Unavailable", 503, 1},
        {"authenticate ok", "AuthenticateUser", R"({"result":{"token_valid":1,"token":"T"}})", 200, 0},
        {"authenticate not valid", "AuthenticateUser", R"({"result":{"token_valid":2,"token":"T"}})", 200, 1},
        {"create failed", "CreateAccountExt", R"({"result":"failed"})", 200, 1},
        {"create created", "CreateAccountExt", R"({"result":"created"})", 200, 2},
        {"create exists verified", "CreateAccountExt", R"({"result":"exists_verified_updated"})", 200, 3},
        {"create exists not verified", "CreateAccountExt", R"({"result":"exists_not_verified_updated"})", 200,
         4},
        {"create wrong password", "CreateAccountExt", R"({"result":"exists_verified_wrong_password"})", 200,
         5},
        {"create bad e-mail", "CreateAccountExt", R"({"result":"param_error_bad_email"})", 200, 6},
        {"create param error", "CreateAccountExt", R"({"result":"param_error"})", 200, 7},
        {"create other word", "CreateAccountExt", R"({"result":"maybe"})", 200, 8},
        {"create not a string", "CreateAccountExt", R"({"result":{"status":"created"}})", 200, 0},
        {"create malformed", "CreateAccountExt", "<html>", 200, 0},
        {"link failed", "CreateAccountLinkedToFacebook", R"({"result":"failed"})", 200, 2},
        {"link created", "CreateAccountLinkedToFacebook", R"({"result":"created"})", 200, 3},
        {"link exists", "CreateAccountLinkedToFacebook", R"({"result":"exists"})", 200, 4},
        {"link param error", "CreateAccountLinkedToFacebook", R"({"result":"param_error"})", 200, 5},
        {"link bad e-mail", "CreateAccountLinkedToFacebook", R"({"result":"param_error_bad_email"})", 200, 6},
        {"link bad token", "CreateAccountLinkedToFacebook", R"({"result":"param_error_bad_token"})", 200, 7},
        {"link no contact", "CreateAccountLinkedToFacebook", R"({"result":"error_contacting_fb"})", 200, 8},
        {"link other word", "CreateAccountLinkedToFacebook", R"({"result":"later"})", 200, 0},
        {"link not a string", "CreateAccountLinkedToFacebook", R"({"result":3})", 200, 0},
        {"link no reply", "CreateAccountLinkedToFacebook", "{", 200, 1},
    };
    // Numbers travel as strings. ValidateUserToken carries a second parameter "0" although the
    // call below passes only the token and null pointers. The Facebook link sends the e-mail
    // first, while the C++ call takes the token first.
    const std::map<std::string, base::Value> expectedParams = {
        {"CheckAccount", base::Value::array({"ann@example.com", "pw"})},
        {"ValidateUserToken", base::Value::array({"tok", "0"})},
        {"AuthenticateUser", base::Value::array({"ann@example.com", "pw", "10080", "0"})},
        {"CreateAccountExt", base::Value::array({base::Value::dictionary({{"Email", "ann@example.com"}})})},
        {"CreateAccountLinkedToFacebook", base::Value::array({"ann@example.com", "tok"})},
    };
    for (const auto& test : cases) {
        // The last field, set to true, makes the server hold the request, so only the client's
        // timeout ends the call.
        reply(test.method, test.body == "hold" ? HttpsReply{200, "", "text/plain", true}
                                               : HttpsReply{test.status, test.body});
        // Set for every row, so the row after the held one has the long timeout again.
        setRequestTimeout(test.body == "hold" ? kHeldRequestTimeout : kAnsweredRequestTimeout);
        // Fresh for each row, so a value seen afterwards can only come from this row's reply.
        std::string email, token;
        // Picks the call by method name; the last return serves the one method left, the Facebook
        // link. The lambda's return type is deduced, so all branches must return the same type.
        int code = offMain([&] {
            if (test.method == "CheckAccount")
                return ZOVServerCommunication::checkAccount(base::Value::array({"ann@example.com", "pw"}),
                                                            nullptr);
            if (test.method == "ValidateUserToken")
                return ZOVServerCommunication::validateUserToken("tok", nullptr, &email, nullptr, nullptr,
                                                                 nullptr);
            if (test.method == "AuthenticateUser")
                return ZOVServerCommunication::authenticateUserWithParams(
                    base::Value::array({"ann@example.com", "pw", "10080", "0"}), nullptr, &token, &email,
                    nullptr, nullptr, nullptr);
            if (test.method == "CreateAccountExt")
                return ZOVServerCommunication::createZOVIDAccountWithParams(
                    base::Value::dictionary({{"Email", "ann@example.com"}}), nullptr);
            return ZOVServerCommunication::createAccountLinkedToFacebook("tok", "ann@example.com");
        });
        EXPECT_EQ(code, test.expected) << test.name;
        // This works for the held row too, because the server records a request even when it does
        // not answer it.
        base::Value sent = lastRequest();
        EXPECT_EQ(sent["method"], base::Value(test.method)) << test.name;
        EXPECT_EQ(sent["params"], expectedParams.at(test.method)) << test.name;
        EXPECT_EQ(sent["id"], base::Value(1)) << test.name;
        const std::string name = test.name;
        // The "authenticate ok" reply has a token but no e-mail, so the e-mail must stay empty
        // there.
        if (name == "validate ok" || name == "authenticate ok") {
            EXPECT_EQ(email, name == "validate ok" ? "a@b.cd" : "");
        }
        if (name == "validate without e-mail") {
            EXPECT_EQ(email, "");
        }
        if (name == "authenticate ok") {
            EXPECT_EQ(token, "T");
        }
    }
}

// Code 2 from checkAccount covers a refused account as well as a failed transfer, so the error
// object is what tells them apart.
TEST_F(AccountServiceTest, TransferFailuresReachTheErrorPlaceAndPlainHttpIsNeverUsed) {
    EXPECT_FALSE(ApplicationConfiguration::useStagingServer());
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(ApplicationConfiguration::kDefaultStagingEndpoint).rfind("https://", 0), 0u);
    EXPECT_EQ(std::string(ApplicationConfiguration::kDefaultProductionEndpoint).rfind("https://", 0), 0u);
    auto& defaults = base::UserDefaults::standard();

    // A refused connection: "failed" by code, the transport's error in the error place.
    testsupport::LocalHttpsServer gone([](const HttpsRequest&) { return HttpsReply{}; }, folder_.path());
    // The URL is read first; once the server has stopped, nothing accepts connections at that
    // address.
    std::string refused = gone.url("/ZOVID/client/");
    gone.stop();
    defaults.setValue(ApplicationConfiguration::kProductionEndpointKey, refused);
    // Used for both calls below, so the second check also shows that a new failure replaces the
    // old code.
    base::Error error;
    EXPECT_EQ(offMain([&] {
                  return ZOVServerCommunication::checkAccount(base::Value::array({"a", "b"}), &error);
              }),
              2);
    EXPECT_EQ(error.domain, net::kHttpErrorDomain);
    EXPECT_EQ(error.code, net::kHttpErrorCannotConnect);

    // An endpoint set to plain HTTP is refused before any traffic.
    replyJSON("CheckAccount", R"({"result":{"status":"success"}})");
    // Same host, port and path as the running server; only the scheme differs.
    defaults.setValue(ApplicationConfiguration::kProductionEndpointKey,
                      "http://127.0.0.1:" + std::to_string(server_->port()) + "/ZOVID/client/");
    // A success reply is waiting, so a request that did get through and was answered would give 0
    // instead of 2.
    EXPECT_EQ(offMain([&] {
                  return ZOVServerCommunication::checkAccount(base::Value::array({"a", "b"}), &error);
              }),
              2);
    EXPECT_EQ(error.code, net::kHttpErrorBadURL);
    // Covers both calls: the first went to the stopped server's address, the second was refused
    // before sending.
    EXPECT_EQ(server_->requestCount(), 0u);
}

// Runs a client operation and waits for its outcome on whatever thread it arrives.
struct AccountOutcome {
    // Holds {true, -1} for success or {false, code} for failure. It must be declared before
    // future, whose initializer reads it. A promise takes one value, and a second set_value
    // throws, so each operation needs its own AccountOutcome.
    std::promise<std::pair<bool, int>> promise;
    std::future<std::pair<bool, int>> future = promise.get_future();
    // The returned function keeps a pointer to this object, which must therefore stay in place
    // until the callback has run; the same goes for failure().
    std::function<void()> success() {
        return [this] { promise.set_value({true, -1}); };
    }
    std::function<void(int)> failure() {
        return [this](int code) { promise.set_value({false, code}); };
    }
    // Call once per object, because the future gives up its value. It polls with a zero wait so
    // that the run loop keeps turning; blocking the main thread on the future would hold up the
    // very main-queue callback that fills it.
    std::pair<bool, int> get() {
        // Outcomes that go through the main queue need it pumped.
        EXPECT_TRUE(base::RunLoop::runUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            testsupport::kWaitSeconds));
        return future.get();
    }
};

// Works through the client's checks in their order. The network is off at first, so a result other
// than the network error shows that an earlier check decided.
TEST_F(AccountServiceTest, ClientChecksArgumentsFirstThenReachabilityThenMapsTheServiceCodes) {
    auto& client = CIOSZOVID::sharedInstance();
    // Turns a callback sign-in into a plain return value. The string passed to the success
    // callback is dropped.
    auto signIn = [&](const std::string& user, const std::string& password) {
        AccountOutcome outcome;
        client.signInWithUsername(
            user, password, [&](const std::string&) { outcome.success()(); }, outcome.failure());
        return outcome.get();
    };
    auto create = [&](const ZOVAccountInfo& info) {
        AccountOutcome outcome;
        client.createZovAccount(info, outcome.success(), outcome.failure());
        return outcome.get();
    };
    using R = std::pair<bool, int>;

    // Arguments, even without a network.
    client.setNetworkProbe([] { return 0; });
    // With the probe at 0, any call that got past its argument checks would report the network
    // error instead.
    EXPECT_EQ(signIn("", "pw"), R(false, SignInErrorTypeUsernameNil));
    EXPECT_EQ(signIn("ann@example.com", ""), R(false, SignInErrorTypePasswordNil));
    EXPECT_EQ(create(ZOVAccountInfo("ann@example.com", "", 1, "", "", "EN")), R(false, 10));
    // The address has no top-level domain, which gives 9; the empty password above gives 10.
    EXPECT_EQ(create(ZOVAccountInfo("ann@example", "pw", 1, "", "", "EN")), R(false, 9));
    {
        AccountOutcome outcome;
        client.signInWithToken(
            "", [&](const std::string&) { outcome.success()(); }, outcome.failure());
        EXPECT_EQ(outcome.get(), R(false, SignInErrorTypeTokenNil));
    }
    {
        AccountOutcome outcome;
        // The token is present but the e-mail is empty, which gives 2.
        client.createAccountWithFacebookToken("tok", "", outcome.success(), outcome.failure());
        EXPECT_EQ(outcome.get(), R(false, 2));
    }
    // Then reachability.
    EXPECT_EQ(signIn("ann@example.com", "pw"), R(false, SignInErrorTypeNetworkConnection));
    // The same kind of call with complete arguments now gets as far as the probe and fails with 8.
    EXPECT_EQ(create(ZOVAccountInfo("ann@example.com", "pw", 1, "", "", "EN")), R(false, 8));
    // None of the calls so far, neither those with bad arguments nor those without a network, sent
    // a request.
    EXPECT_EQ(server_->requestCount(), 0u);

    client.setNetworkProbe([] { return 1; });
    // Each word passes two mappings: "success_migrated" becomes 1 in checkAccount and then
    // SignInErrorTypeAccountMigrated in the client. It counts as a failure here despite its name.
    const std::pair<const char*, int> statuses[] = {
        {"success_migrated", SignInErrorTypeAccountMigrated},
        {"failed", SignInErrorTypeAccountOrPasswordNotValid},
        {"failed_not_verified", SignInErrorTypeAccountNotVerified},
        {"param_error", SignInErrorTypeParamError}};
    for (auto [status, code] : statuses) {
        replyJSON("CheckAccount", std::string(R"({"result":{"status":")") + status + "\"}}");
        EXPECT_EQ(signIn("ann@example.com", "pw"), R(false, code)) << status;
    }
    replyJSON("CheckAccount", R"({"result":{"status":"success"}})");
    EXPECT_EQ(signIn("ann@example.com", "pw"), R(true, -1));
    reply("CheckAccount",
          HttpsReply{200, "", "text/plain", true});  // no reply in time: the service was not reached
    // checkAccount returns 2 for a timeout and for "failed" alike, yet the client separates them:
    // this call reports the network error, while "failed" above reported an invalid account or
    // password.
    setRequestTimeout(kHeldRequestTimeout);
    EXPECT_EQ(signIn("ann@example.com", "pw"), R(false, SignInErrorTypeNetworkConnection));
    setRequestTimeout(kAnsweredRequestTimeout);

    // The client's failure codes are not those of the request layer. "failed" is 1 there and 0
    // here, "exists_verified_updated" 3 and 2, "param_error" 7 and 6, an unknown word 8 and 11,
    // and a result that is no string 0 and 7.
    const std::pair<const char*, R> creations[] = {
        {"created", R(true, -1)},     {"failed", R(false, 0)}, {"exists_verified_updated", R(false, 2)},
        {"param_error", R(false, 6)}, {"odd", R(false, 11)},   {"{\"x\":1}", R(false, 7)}};
    for (auto [word, expected] : creations) {
        // A word starting with a brace goes in as raw JSON, giving {"result":{"x":1}}; the others
        // are quoted to make a JSON string.
        std::string result = word[0] == '{' ? word : "\"" + std::string(word) + "\"";
        replyJSON("CreateAccountExt", "{\"result\":" + result + "}");
        EXPECT_EQ(create(ZOVAccountInfo("ann@example.com", "pw", 1, "Ann", "", "EN")), expected) << word;
    }

    // Failures here are the request layer's code plus 3: "exists" 4 becomes 7,
    // "error_contacting_fb" 8 becomes 11, and an unknown word 0 becomes 3.
    const std::pair<const char*, R> links[] = {{"created", R(true, -1)},
                                               {"exists", R(false, 7)},
                                               {"error_contacting_fb", R(false, 11)},
                                               {"new", R(false, 3)}};
    for (auto [word, expected] : links) {
        replyJSON("CreateAccountLinkedToFacebook", std::string("{\"result\":\"") + word + "\"}");
        AccountOutcome outcome;
        // The callbacks are written out here because the bool of the outcome carries the thread
        // check instead of success. The code still tells which callback ran, since only the
        // success one stores -1.
        client.createAccountWithFacebookToken(
            "tok", "ann@example.com",
            [&] {
                outcome.promise.set_value({base::Queue::isMain(), -1});
            },
            [&](int code) {
                outcome.promise.set_value({base::Queue::isMain(), code});
            });
        auto [onMain, code] = outcome.get();
        EXPECT_TRUE(onMain) << word;  // this outcome is delivered on the main queue
        EXPECT_EQ(code, expected.second) << word;
    }
}

// Compares the whole parameter dictionary, so a missing, extra or renamed key fails as well as a
// wrong flag.
TEST_F(AccountServiceTest, NewsFlagFollowsTheUsersOptInChoice) {
    replyJSON("CreateAccountExt", R"({"result":"created"})");
    auto& client = CIOSZOVID::sharedInstance();
    for (bool optIn : {false, true}) {
        AccountOutcome outcome;
        client.CreateAccount("ann@example.com", "pw", "Ann", "Lee", "DE", 2, optIn, outcome.success(),
                             outcome.failure());
        EXPECT_TRUE(outcome.get().first);
        // The dictionary is the only element of the params array. Its values are all strings: type
        // 2 arrives as "2" and the opt-in choice as "1" or "0".
        base::Value params = lastRequest()["params"].at(0);
        EXPECT_EQ(params, base::Value::dictionary({{"Email", "ann@example.com"},
                                                   {"Password", "pw"},
                                                   {"Type", "2"},
                                                   {"FirstName", "Ann"},
                                                   {"LastName", "Lee"},
                                                   {"Language", "DE"},
                                                   {"SendNewsFlag", optIn ? "1" : "0"}}));
    }
    ZOVAccountInfo info;
    // The setter does not take 7 and leaves the type at 1.
    info.setZOVUserType(7);
    EXPECT_EQ(info.userType, 1);
    // Writing the field directly bypasses the setter. A type of 0 is then left out of the
    // parameters, as is the e-mail that was not set, while the language falls back to "EN".
    info.userType = 0;
    EXPECT_FALSE(info.vParam().contains("Type"));
    EXPECT_FALSE(info.vParam().contains("Email"));
    EXPECT_EQ(info.vParam()["Language"], base::Value("EN"));
}

// Notes each call in order so that tests can wait for a count and compare texts. The list has no
// lock and is read on the main thread, so it relies on the calls arriving there.
class RecordingSignInDelegate : public CIOSZOVIDSignInDelegate {
public:
    void signInSuccess() override { calls.push_back(base::Queue::isMain() ? "success on main" : "success"); }
    void signInFailed(int code) override { calls.push_back("failed " + std::to_string(code)); }
    std::vector<std::string> calls;
};

// Three sign-ins share one delegate, whose list keeps growing; each wait therefore looks for the
// next count, not for a fresh entry.
TEST_F(AccountServiceTest, DelegateFormsChangeTheSignInStateBeforeTellingTheDelegateOnTheMainQueue) {
    auto& client = CIOSZOVID::sharedInstance();
    auto delegate = std::make_shared<RecordingSignInDelegate>();
    replyJSON("CheckAccount", R"({"result":{"status":"success"}})");
    client.signInWithUsername("Ann@example.com", "pw", delegate);
    // Delivery needs the main run loop to turn. ASSERT ends the test if nothing arrives in time,
    // as the checks below would have nothing to compare.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !delegate->calls.empty(); }, 20));
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"success on main"});
    // The e-mail is compared with its case: the spelling used to sign in matches, the lower-case
    // one does not.
    EXPECT_TRUE(client.getSignInStateWithEmail("Ann@example.com"));
    EXPECT_FALSE(client.getSignInStateWithEmail("ann@example.com"));
    client.signOut();
    EXPECT_FALSE(client.getSignInStateWithEmail("Ann@example.com"));
    EXPECT_EQ(client.currentlySignedInEmail(), "");

    // A token sign-in whose reply has no e-mail signs in with none.
    replyJSON("ValidateUserToken", R"({"result":{"token_valid":1}})");
    client.signInWithToken("tok", delegate);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return delegate->calls.size() == 2; }, 20));
    // Being signed in and having an e-mail are separate: the state is set although the stored
    // address is empty, so asking for "" matches.
    EXPECT_TRUE(client.m_bSignInState());
    EXPECT_TRUE(client.getSignInStateWithEmail(""));

    // A failure leaves the state as it was; the plain form keeps the delegate stored before.
    replyJSON("CheckAccount", R"({"result":{"status":"failed"}})");
    // No delegate is passed, so the third entry shows that the one from the earlier calls is still
    // in use.
    client.signInWithUsername("ann@example.com", "bad");
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return delegate->calls.size() == 3; }, 20));
    EXPECT_EQ(delegate->calls.back(), "failed 6");
    // Still signed in from the token sign-in; the refused password did not undo it.
    EXPECT_TRUE(client.m_bSignInState());
}

}  // namespace
