// The single-instance socket against slow and silent peers: a peer that trickles its message is cut
// off at the request deadline (and the next start is served), and a second start whose running
// instance never answers gives up at its own deadline with a message; a running instance whose main
// thread is held refuses within its take time, and never acts on the arguments afterwards.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/services/SingleInstance.h"
#include "support/SlowPeer.h"
#include "support/TestSupport.h"

namespace {

int connectUnix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// On a local stream socket the bytes sent stay charged to the sender until the reader takes them.
bool readerTookEverything(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
}

// Runs a second start on a thread (it is another process in real use) while this one runs the main
// queue and, when asked, steps the clock.
struct SecondStart {
    explicit SecondStart(const std::string& path, std::vector<std::string> arguments)
        : instance(path), thread([this, arguments] {
              result = instance.start(arguments, nullptr);
              finished = true;
          }) {}
    ~SecondStart() { thread.join(); }
    services::SingleInstance instance;
    std::optional<base::Result<services::SingleInstance::Role>> result;
    std::atomic<bool> finished{false};
    std::thread thread;
};

TEST(SingleInstanceDeadline, APeerThatTricklesIsCutOffAndTheNextStartIsServed) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "instance.socket").string();
    base::ScopedFakeClock clock;
    std::vector<std::vector<std::string>> received;
    services::SingleInstance first(path);
    ASSERT_TRUE(
        first.start({}, [&](std::vector<std::string> arguments, services::SingleInstance::Reply reply) {
            received.push_back(arguments);
            reply({true, "Opened"});
        }));

    // A byte every 1.5 s against a 4 s deadline for the whole message.
    int slow = connectUnix(path);
    ASSERT_GE(slow, 0);
    const std::string message = std::string("--import") + '\0' + "/photos/slow" + '\0';
    auto trickled =
        testsupport::trickle(slow, message, clock, 1.5, [&] { return readerTookEverything(slow); });
    EXPECT_TRUE(trickled.closed) << "still open after " << trickled.sent << " bytes";
    // Cut off within a few steps of the deadline (a read may take a byte that came just after the one
    // before, and the close reaches this end a moment after it is made), long before the message could have
    // come.
    EXPECT_LE(trickled.sent * 1.5, services::SingleInstance::kRequestSeconds + 4.5);
    ::close(slow);

    SecondStart next(path, {"picture.jpg"});
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return next.finished.load(); }, 10));
    ASSERT_TRUE(*next.result) << next.result->error().localizedDescription;
    EXPECT_EQ(next.instance.answer().message, "Opened");
    EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"picture.jpg"}}));
}

TEST(SingleInstanceDeadline, ASecondStartGivesUpWhenTheRunningOneNeverAnswers) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "instance.socket").string();
    base::ScopedFakeClock clock;
    // Ends after the running instance (whose end answers it), should a check below stop the test.
    std::optional<SecondStart> second;
    // A running instance that takes the arguments and never answers.
    std::atomic<int> handed{0};
    services::SingleInstance first(path);
    std::vector<services::SingleInstance::Reply> kept;
    ASSERT_TRUE(first.start({}, [&](std::vector<std::string>, services::SingleInstance::Reply reply) {
        kept.push_back(std::move(reply));
        ++handed;
    }));

    second.emplace(path, std::vector<std::string>{"--import", "/photos"});
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return handed.load() == 1; }, 10));
    EXPECT_FALSE(second->finished);
    clock.advance(services::SingleInstance::kAnswerSeconds + 1);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return second->finished.load(); }, 10));
    ASSERT_FALSE(*second->result);
    EXPECT_EQ(second->result->error().code, services::SingleInstance::kErrorNoAnswer);
    EXPECT_EQ(second->result->error().localizedDescription, "The running instance did not answer in time.");
}

// Waits for `condition` without running the main queue (whose thread the test holds).
bool waitHoldingTheMainQueue(const std::function<bool()>& condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SingleInstanceDeadline, ARunningInstanceWhoseMainThreadIsHeldRefusesInTimeAndNeverActsLater) {
    // This thread is the main one, held below: run alone, nothing has pumped the main queue yet, and the
    // clock's thread must not become the main one by advancing.
    base::Queue::setMainThread();
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "instance.socket").string();
    base::ScopedFakeClock clock;
    std::optional<SecondStart> second;
    int handled = 0;
    services::SingleInstance first(path);
    ASSERT_TRUE(first.start({}, [&](std::vector<std::string>, services::SingleInstance::Reply reply) {
        ++handled;
        reply({true, "Opened"});
    }));
    const double began = clock.now();
    second.emplace(path, std::vector<std::string>{"picture.jpg"});
    // The request read and put to the main queue, which this thread does not run: the take deadline is
    // the one thing waiting on the clock.
    ASSERT_TRUE(waitHoldingTheMainQueue([&] { return clock.pendingCount() == 1; }));
    // Moved from another thread: on this one the clock would run the main queue first.
    std::thread([&] { clock.advanceTo(*clock.nextDueTime()); }).join();
    ASSERT_TRUE(waitHoldingTheMainQueue([&] { return second->finished.load(); }));
    EXPECT_LE(clock.now() - began, services::SingleInstance::kTakeSeconds);
    ASSERT_TRUE(*second->result) << second->result->error().localizedDescription;
    EXPECT_FALSE(second->instance.answer().accepted);
    EXPECT_NE(second->instance.answer().message.find("busy"), std::string::npos)
        << second->instance.answer().message;
    // The main thread comes back: the refused request is not carried out.
    base::RunLoop::drain();
    EXPECT_EQ(handled, 0);
}

}  // namespace
