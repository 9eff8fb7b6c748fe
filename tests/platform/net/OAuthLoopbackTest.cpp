// The sign-in's loopback listener against a slow peer: a connection that trickles its request is cut
// off at its deadline, and the provider's redirect that comes next still finishes the sign-in.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/net/OAuthLoopback.h"
#include "support/SlowPeer.h"

namespace {

std::string queryValue(const std::string& url, const std::string& name) {
    auto at = url.find("&" + name + "=");
    if (at == std::string::npos) at = url.find("?" + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    return url.substr(at, url.find('&', at) - at);
}

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The listener's end of the client's connection: the listener runs in this process, so its socket is
// one of ours, the one whose peer is the client.
int listenerEndOf(int client) {
    sockaddr_in local{}, remote{};
    socklen_t length = sizeof local;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
    length = sizeof remote;
    ::getpeername(client, reinterpret_cast<sockaddr*>(&remote), &length);
    DIR* folder = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = folder ? ::readdir(folder) : nullptr) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == client) continue;
        sockaddr_in mine{}, theirs{};
        socklen_t size = sizeof mine;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) != 0 || mine.sin_family != AF_INET)
            continue;
        size = sizeof theirs;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) continue;
        if (sameAddress(mine, remote) && sameAddress(theirs, local)) found = fd;
    }
    if (folder) ::closedir(folder);
    return found;
}

TEST(OAuthLoopback, APeerThatTricklesIsCutOffAndTheRedirectStillSignsIn) {
    base::ScopedFakeClock clock;
    std::atomic<int> port{0};
    std::string state;
    std::atomic<bool> opened{false};
    auto openBrowser = [&](const std::string& url) {
        std::string redirect = queryValue(url, "redirect_uri");  // http%3A%2F%2F127.0.0.1%3A<port>%2Fcallback
        auto colon = redirect.find("%3A", redirect.find("127.0.0.1"));
        state = queryValue(url, "state");
        port = std::atoi(redirect.c_str() + colon + 3);
        opened = true;
        return true;
    };
    net::OAuthConfiguration configuration;
    configuration.authorizeEndpoint = "https://provider.test/authorize";
    configuration.tokenEndpoint = "https://provider.test/token";
    configuration.clientIdentifier = "pixqua";
    configuration.timeout = 300;
    configuration.requestTimeout = 4;
    net::HttpClient client;
    std::optional<base::Result<net::OAuthResult>> result;
    std::atomic<bool> finished{false};
    std::thread signIn([&] {
        result = net::OAuthLoopback::authorize(configuration, openBrowser, client);
        finished = true;
    });
    ASSERT_TRUE(testsupport::eventually([&] { return opened.load(); }));

    // A byte every 1.5 s against a 4 s deadline for the request line.
    int slow = connectLoopback(port);
    ASSERT_GE(slow, 0);
    const std::string request = "GET /callback?state=" + state + "&code=slow HTTP/1.1\r\n";
    // The first byte tells which of our sockets is the listener's end.
    int listenerEnd = -1;
    ASSERT_EQ(::send(slow, request.data(), 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(testsupport::eventually([&] { return (listenerEnd = listenerEndOf(slow)) >= 0; }));
    // Taken: the listener's end acknowledged every byte (so none waits to be processed) and holds none
    // unread.
    auto taken = [&] {
        int unacknowledged = 0, unread = 0;
        if (::ioctl(slow, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0) return false;
        return ::ioctl(listenerEnd, FIONREAD, &unread) != 0 || unread == 0;
    };
    ASSERT_TRUE(testsupport::eventually(taken));
    clock.advance(1.5);
    auto trickled = testsupport::trickle(slow, request.substr(1), clock, 1.5, taken);
    EXPECT_TRUE(trickled.closed) << "still open after " << trickled.sent + 1 << " bytes";
    // Cut off within a few steps of the deadline (a read may take a byte that came just after the one
    // before, and the close reaches this end a moment after it is made), long before the request line could
    // have come.
    EXPECT_LE(trickled.sent * 1.5, configuration.requestTimeout + 4.5);
    ::close(slow);

    // The provider's redirect, whole: the user declined.
    int redirect = connectLoopback(port);
    ASSERT_GE(redirect, 0);
    const std::string declined = "GET /callback?state=" + state + "&error=access_denied HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(redirect, declined.data(), declined.size(), MSG_NOSIGNAL), ssize_t(declined.size()));
    const bool done = testsupport::eventually([&] { return finished.load(); });
    if (!done) clock.advance(configuration.timeout);  // lets the sign-in end before the thread is joined
    signIn.join();
    ::close(redirect);
    ASSERT_TRUE(done);
    ASSERT_TRUE(*result) << result->error().localizedDescription;
    EXPECT_TRUE((*result)->cancelled);
}

}  // namespace
