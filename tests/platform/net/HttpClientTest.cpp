/*
 * Exercises the HTTP client against a real TLS server on the loopback address, then JSON parsing
 * and writing on their own. Each HTTP test starts its server first, because the client must be
 * given the certificate file that the server writes on construction. Synchronous requests go
 * through a helper thread, as that form refuses the main thread; asynchronous ones need the test
 * thread marked as main and its run loop pumped. The server's record of requests shows what was
 * sent, and also when a transfer is under way and can be cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Json.h"
#include "platform/net/LocalHttpsServer.h"
#include "support/TestSupport.h"

namespace {

using net::HttpClient;
using net::HttpRequest;
using testsupport::HttpsReply;
using testsupport::HttpsRequest;
using testsupport::LocalHttpsServer;

// Runs the synchronous form where it belongs: off the main thread.
base::Result<net::HttpResponse> sendOffMain(const HttpClient& client, const HttpRequest& request,
                                            std::shared_ptr<net::HttpTask> task = nullptr) {
    // The get() blocks until the request is finished, so the references captured by the lambda
    // stay valid throughout.
    return std::async(std::launch::async, [&] { return client.sendSynchronousRequest(request, task); }).get();
}

class HttpClientTest : public ::testing::Test {
protected:
    // Holds the servers' certificate files. As a fixture member it outlives the server, which is
    // local to each test body.
    testsupport::TempDir folder_;
    HttpClient client_;
};

TEST_F(HttpClientTest, PostsBodyAndHeadersAndHandsBackTheReplyWhateverItsStatus) {
    LocalHttpsServer server(
        [](const HttpsRequest& request) {
            // The target picks the status and the body is wrapped in the reply, so one handler
            // serves both halves of the test.
            return HttpsReply{request.target == "/fail" ? 503 : 200, "{\"echo\":" + request.body + "}"};
        },
        folder_.path());
    // The certificate is self-signed, so the client accepts it only once it is given this file.
    client_.setTrustedCertificatesFile(server.certificateFile().string());
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/ZOVID/client/");
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, */*"}};
    request.body = "[1,2]";
    auto reply = sendOffMain(client_, request);
    ASSERT_TRUE(reply.ok()) << reply.error().localizedDescription;
    EXPECT_EQ(reply->statusCode, 200);
    EXPECT_EQ(reply->body, "{\"echo\":[1,2]}");
    // The server sends this name as Content-Type; the lookup ignores case.
    EXPECT_EQ(reply->header("CONTENT-TYPE"), "application/json");
    // The wrapper `{"echo":` and `}` takes 9 bytes and the body `[1,2]` takes 5.
    EXPECT_EQ(reply->header("content-length"), "14");
    // A header that the reply lacks reads as an empty string.
    EXPECT_EQ(reply->header("etag"), "");
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/ZOVID/client/");
    EXPECT_EQ(seen.headers["content-type"], "application/json");
    EXPECT_EQ(seen.headers["accept"], "application/json, */*");
    EXPECT_EQ(seen.headers["content-length"], "5");

    // An error status is still a delivered reply: ok() holds and only isSuccess() is false.
    request.url = server.url("/fail");
    reply = sendOffMain(client_, request);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->statusCode, 503);
    EXPECT_FALSE(reply->isSuccess());
}

TEST_F(HttpClientTest, FailuresCarryTheirOwnCodes) {
    LocalHttpsServer server(
        [](const HttpsRequest& request) {
            if (request.target == "/hold") return HttpsReply{200, "", "text/plain", true};
            // 4096 bytes exceed the cap of 1000 in one case below and fit easily under the 1 << 20
            // of the others.
            return HttpsReply{200, std::string(4096, 'x')};
        },
        folder_.path());
    // A closed port on the loopback address: bound, never listening.
    int closedPort = 0;
    // The socket stays open until the end of the test, which keeps the port taken so that nothing
    // else can start listening on it.
    int closed = testsupport::boundLoopbackSocket(closedPort);
    std::string refused = "https://127.0.0.1:" + std::to_string(closedPort) + "/";

    struct Case {
        const char* name;
        std::string url;
        bool trusted;
        double timeout;
        std::size_t limit;
        std::vector<std::pair<std::string, std::string>> headers;
        std::int64_t code;
    };
    const Case cases[] = {
        {"untrusted certificate", server.url("/"), false, 10, 1 << 20, {}, net::kHttpErrorSecureConnection},
        {"certificate for another host name", "https://localhost:" + std::to_string(server.port()) + "/", true, 10,
         1 << 20, {}, net::kHttpErrorSecureConnection},
        {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/", true, 10, 1 << 20, {},
         net::kHttpErrorBadURL},
        {"refused connection", refused, true, 10, 1 << 20, {}, net::kHttpErrorCannotConnect},
        {"no reply in time", server.url("/hold"), true, 0.5, 1 << 20, {}, net::kHttpErrorTimedOut},
        {"reply over the cap", server.url("/"), true, 10, 1000, {}, net::kHttpErrorResponseTooLarge},
        {"header with a line break", server.url("/"), true, 10, 1 << 20, {{"X-Name", "a\r\nX-Injected: 1"}},
         net::kHttpErrorBadURL},
    };
    std::size_t before = server.requestCount();
    for (const auto& test : cases) {
        // The client is shared by all cases, so trust is set or cleared anew for each one.
        client_.setTrustedCertificatesFile(test.trusted ? std::optional(server.certificateFile().string())
                                                        : std::nullopt);
        HttpRequest request;
        request.url = test.url;
        request.timeout = test.timeout;
        request.maximumResponseBytes = test.limit;
        request.headers = test.headers;
        auto reply = sendOffMain(client_, request);
        // Stops the test on an unexpected success, since the checks below read the error.
        ASSERT_FALSE(reply.ok()) << test.name;
        EXPECT_EQ(reply.error().domain, net::kHttpErrorDomain) << test.name;
        EXPECT_EQ(reply.error().code, test.code) << test.name << ": " << reply.error().localizedDescription;
    }
    // Only the timeout and the oversized reply reached the server (the TLS failure ends before a request).
    EXPECT_EQ(server.requestCount() - before, 2u);
    ::close(closed);
}

TEST_F(HttpClientTest, ACancelThatWinsStopsTheTransferAndDeliversNothing) {
    // Makes this thread the main one, so that the completion would be delivered here and the
    // refusal at the end of the test applies.
    base::Queue::setMainThread();
    // The reply is held, so a request can't finish by itself before the cancel arrives.
    LocalHttpsServer server([](const HttpsRequest&) { return HttpsReply{200, "", "text/plain", true}; },
                            folder_.path());
    client_.setTrustedCertificatesFile(server.certificateFile().string());
    HttpRequest request;
    request.url = server.url("/slow");

    // Asynchronous: the completion never runs after the cancel.
    std::atomic<int> completions{0};
    auto task = client_.send(request, [&](auto) { ++completions; });
    // Waits until the server has read the request, so that the cancel meets a transfer in progress
    // and not one yet to start.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return server.requestCount() == 1; }, 10));
    // Only the call that wins the task returns true; a repeat finds it already settled.
    EXPECT_TRUE(task->cancel());
    EXPECT_FALSE(task->cancel());
    // The transfer and the delivery it posts each hold the task: once both have let it go, whatever
    // the cancelled request would deliver has run.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return task.use_count() == 1; }, testsupport::kWaitSeconds));
    EXPECT_EQ(completions.load(), 0);

    // Synchronous: another thread's cancel ends the wait with the cancelled error.
    auto syncTask = std::make_shared<net::HttpTask>();
    // The synchronous call blocks its own thread, which leaves this one free to watch the server
    // and cancel.
    auto pending = std::async(std::launch::async, [&] { return client_.sendSynchronousRequest(request, syncTask); });
    // The count includes the asynchronous request above, so this one is the second.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return server.requestCount() == 2; }, 10));
    syncTask->cancel();
    auto reply = pending.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, net::kHttpErrorCancelled);

    // The synchronous form refuses the main thread.
    auto onMain = client_.sendSynchronousRequest(request);
    ASSERT_FALSE(onMain.ok());
    EXPECT_EQ(onMain.error().code, net::kHttpErrorOnMainThread);
}

TEST_F(HttpClientTest, AsynchronousCompletionRunsOnceOnTheMainQueue) {
    base::Queue::setMainThread();
    LocalHttpsServer server([](const HttpsRequest&) { return HttpsReply{200, "{}"}; }, folder_.path());
    client_.setTrustedCertificatesFile(server.certificateFile().string());
    HttpRequest request;
    request.url = server.url("/");
    // Plain variables are enough here, as the completion is expected on this thread, from inside
    // runUntil.
    int completions = 0;
    bool onMain = false;
    auto task = client_.send(request, [&](base::Result<net::HttpResponse> reply) {
        ++completions;
        // One flag joins three checks: the right queue, a successful result and the body intact.
        onMain = base::Queue::isMain() && reply.ok() && reply->body == "{}";
    });
    // The transfer and the delivery it posts each hold the task: once both have let it go, every
    // delivery has run.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return task.use_count() == 1; }, testsupport::kWaitSeconds));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(onMain);
}

TEST(JsonTest, ValuesRoundTripAndHostileTextIsRefused) {
    // Mixes strings, an integer, a fraction, a boolean and null, nested in an array and a
    // dictionary, so the round trip covers each kind.
    auto value = base::Value::dictionary({{"method", "CheckAccount"},
                                          {"params", base::Value::array({"a@b.cd", 1, 2.5, true, nullptr})},
                                          {"id", 1}});
    auto text = net::json::serialize(value, true);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos);  // pretty-printed
    auto back = net::json::parse(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // A whole number must come back as an integer and not as 1.0.
    EXPECT_TRUE((*back)["id"].isInteger());

    // In order: empty, unclosed, text after the end, trailing comma, single quotes, a cut-off
    // literal, and a hundred arrays opened but never closed.
    for (std::string bad : std::vector<std::string>{"", "{", "{\"a\":1} x", "[1,]", "{'a':1}", "nul", std::string(100, '[')})
        EXPECT_FALSE(net::json::parse(bad)) << bad;
    // Moderate nesting that is properly closed is accepted.
    EXPECT_TRUE(net::json::parse(std::string(10, '[') + std::string(10, ']')));
    // Binary data, bytes that aren't UTF-8 and infinity have no JSON form, so writing them fails
    // instead of yielding altered text.
    EXPECT_FALSE(net::json::serialize(base::Value(base::Data{1, 2})));
    EXPECT_FALSE(net::json::serialize(base::Value(std::string("\xff\xfe"))));
    EXPECT_FALSE(net::json::serialize(base::Value(std::numeric_limits<double>::infinity())));
}

}  // namespace
