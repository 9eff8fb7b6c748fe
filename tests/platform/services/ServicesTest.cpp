// The desktop services: the crash reporter's report of a fatal signal, the single-instance hand-off,
// the lifecycle mapping of window states, and the analytics client's batches to a local endpoint.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/SingleInstance.h"
#include "platform/net/LoopbackSocket.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"

namespace {

// A file that is missing or can't be opened reads as an empty string, not as an error. Searches
// for expected text then fail as ordinary checks and print an empty report.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Calls completion before returning, so start() has its answer at once and the test can check the
// count straight after start() without running a loop.
struct RecordingCrashDelegate : services::CrashReporterDelegate {
    int notices = 0;
    void crashReporterDidDetectReportForLastExecution(std::function<void(bool)> completion) override {
        ++notices;
        completion(true);
    }
};

TEST(CrashReporterTest, ReportOfAChildKilledBySegvIsFoundAndKeptAtTheNextStart) {
    testsupport::TempDir dir;
    std::string folder = (dir.path() / "CrashReports").string();
    // The child works on its own copy of the process, so the shared reporter it starts leaves the
    // parent's untouched. The parent's first start on this folder is the one below, after the
    // child has died.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit skips the exit handlers and the rest of the test run inherited from the parent. 3
        // means the reporter did not start and 4, below, that the process outlived its signal. The
        // failure message prints the raw wait status, so on Linux they show as 768 (3 * 256) and
        // 1024 (4 * 256).
        if (!services::CrashReporter::shared().start(folder)) ::_exit(3);
        base::crashLog("line before the crash");
        // The report carries the latest custom values.
        services::CrashReporter::shared().setCustomValue("CameraSettings", "{ CameraPosition = 2; }");
        services::CrashReporter::shared().setCustomValue("CameraSettings", "{ CameraPosition = 1; }");
        services::CrashReporter::shared().setCustomValue("Dropped", "x");
        // An empty value takes the key out. The check on the report proves it by matching one
        // unbroken text, in which CameraSettings is the sole line between "Custom values:" and
        // "Log:".
        services::CrashReporter::shared().setCustomValue("Dropped", "");
        ::raise(SIGSEGV);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The process has to die of the signal itself. A handler that wrote the report and then exited
    // normally would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    auto delegate = std::make_shared<RecordingCrashDelegate>();
    auto& reporter = services::CrashReporter::shared();
    // The delegate goes in before start(), because the notice about the earlier crash is expected
    // by the time start() returns.
    reporter.setDelegate(delegate);
    ASSERT_TRUE(reporter.start(folder));
    EXPECT_TRUE(reporter.didCrashDuringPreviousExecution());
    EXPECT_EQ(delegate->notices, 1);
    auto reports = reporter.reports();
    ASSERT_EQ(reports.size(), 1u);
    std::string report = readAll(reports.front());
    EXPECT_NE(report.find("Signal: SIGSEGV"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtrace:"), std::string::npos);
    EXPECT_NE(report.find("line before the crash"), std::string::npos);
    EXPECT_NE(report.find("Custom values:\nCameraSettings: { CameraPosition = 1; }\nLog:"), std::string::npos)
        << report;
    // Once start() has taken the report in, the pending name must be free again. The second start
    // below relies on this to report no new crash.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(folder) / services::CrashReporter::kPendingReportName));

    // The log is the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(reporter.logPath().c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A clean start afterwards finds nothing new and keeps the report.
    ASSERT_TRUE(reporter.start(folder));
    EXPECT_FALSE(reporter.didCrashDuringPreviousExecution());
    EXPECT_EQ(delegate->notices, 1);
    EXPECT_EQ(reporter.reports().size(), 1u);
    reporter.stop();
}


// Each way a process aborts, run in a child of its own (this test again, told the way and the folder):
// the report is written as the process ends and kept at the next start, with why it aborted.
constexpr const char* kAbortWayVariable = "PIXQUA_TEST_ABORT_WAY";
constexpr const char* kAbortFolderVariable = "PIXQUA_TEST_ABORT_FOLDER";

// One body plays two parts. With the way variable set, it is the child and has to die inside the
// branch below; without it, it is the parent and walks the table. The branch stands before the
// loop so that a child never starts children of its own.
TEST(CrashReporterTest, AnAbortLeavesAReportThatTheNextStartKeeps) {
    struct Way {
        const char* name;
        const char* reason;  // what the report says of it; empty: no reason line
    };
    // Each name is used three times: as the variable's value, in the child's comparisons and in
    // the log line looked for in the report. A name changed here but not in the comparisons sends
    // the child to _exit(4), and the signal check fails. In the second reason, St9bad_alloc is the
    // mangled type name: St for std, then 9, the length of bad_alloc.
    const Way ways[] = {
        {"abort", ""},
        {"uncaught exception on a worker", "Reason: uncaught exception St9bad_alloc: std::bad_alloc"},
        {"terminate", "Reason: std::terminate without an exception"},
        {"abort while the process exits", ""},
    };
    if (const char* way = std::getenv(kAbortWayVariable)) {
        if (!services::CrashReporter::shared().start(std::getenv(kAbortFolderVariable))) ::_exit(3);
        base::crashLog(std::string("before: ") + way);
        const std::string_view chosen(way);
        if (chosen == "abort") std::abort();
        // An exception that leaves a thread's function ends in std::terminate. Thrown on the
        // test's own thread, it could be caught by gtest and the process would live on. join()
        // holds this thread until the process dies, so it can't run on to _exit(4).
        if (chosen == "uncaught exception on a worker") std::thread([] { throw std::bad_alloc(); }).join();
        if (chosen == "terminate") std::terminate();
        if (chosen == "abort while the process exits") {
            // As a fault in a static destructor would: after main's end, the handlers still on.
            std::atexit([] { std::abort(); });
            // exit, unlike _exit, runs the atexit handlers, so the abort comes in the middle of
            // it. The parent therefore sees SIGABRT and not status 0.
            std::exit(0);
        }
        ::_exit(4);
    }
    // The name in gtest's Suite.Test form, taken from the running test so that it follows a
    // rename.
    const std::string test = std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        testsupport::TempDir dir;
        const std::string folder = (dir.path() / "CrashReports").string();
        const int status = testsupport::runTestInChild(test, [&] {
            setenv(kAbortWayVariable, way.name, 1);
            setenv(kAbortFolderVariable, folder.c_str(), 1);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGABRT);

        auto& reporter = services::CrashReporter::shared();
        ASSERT_TRUE(reporter.start(folder));
        EXPECT_TRUE(reporter.didCrashDuringPreviousExecution());
        // The list is taken and the reporter stopped before the checks. A failed ASSERT leaves the
        // function, and would otherwise leave the shared reporter running on a folder that goes
        // with this iteration.
        const auto reports = reporter.reports();
        reporter.stop();
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readAll(reports.front());
        EXPECT_NE(report.find("Signal: SIGABRT (6)"), std::string::npos) << report;
        EXPECT_NE(report.find("Backtrace:"), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("before: ") + way.name), std::string::npos) << report;
        // An empty reason starts with the terminating zero, so the test is false and the else
        // branch asks for no "Reason:" at all. The checks above have already shown that the report
        // isn't empty, so this can't pass on a file that failed to open.
        if (*way.reason)
            EXPECT_NE(report.find(way.reason), std::string::npos) << report;
        else
            EXPECT_EQ(report.find("Reason:"), std::string::npos) << report;
        struct stat info {};
        ASSERT_EQ(::stat(reports.front().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}
TEST(CrashReporterTest, AnOpenLogWithWiderRightsIsNarrowed) {
    testsupport::TempDir dir;
    auto folder = dir.path() / "reports";
    std::filesystem::create_directories(folder);
    // The log is there before the start, and its mode is set with chmod because the mode a new
    // file gets depends on the umask. The start has to narrow 0644 to 0600 on an existing file,
    // not just create new ones that way.
    std::ofstream(folder / services::CrashReporter::kLogName) << "old\n";
    ::chmod((folder / services::CrashReporter::kLogName).c_str(), 0644);
    auto& reporter = services::CrashReporter::shared();
    ASSERT_TRUE(reporter.start(folder.string()));
    base::crashLog("GAM (screen): Home");
    struct stat info {};
    ASSERT_EQ(::stat(reporter.logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Read while the reporter still runs, so the line has to be in the file once crashLog has
    // returned, not only after stop().
    EXPECT_NE(readAll(reporter.logPath()).find("GAM (screen): Home"), std::string::npos);
    reporter.stop();
}

TEST(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirstAndGetsItsAnswer) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "instance.socket").string();
    // Needs no lock: the handler that fills it runs from the main queue, which this thread runs in
    // runUntil.
    std::vector<std::vector<std::string>> received;
    services::SingleInstance first(path);
    auto role = first.start(
        {"--first"}, [&](std::vector<std::string> arguments, services::SingleInstance::Reply reply) {
            received.push_back(arguments);
            // Answered later from another thread, as a worker does; a refusal carries its reason.
            const bool refuse = arguments.back() == "refuse";
            // The reply outlives the handler's call, so the thread holds copies of it and of the
            // flag. A reference to either would dangle once the handler returned.
            std::thread([reply, refuse] {
                reply({!refuse, refuse ? "Not a folder: /photos/none" : "Importing 3 photos"});
            }).detach();
        });
    ASSERT_TRUE(role);
    EXPECT_EQ(*role, services::SingleInstance::Role::Primary);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // On Linux, connecting to a local socket needs write permission on its file, so 0600 keeps
    // other ordinary users from handing arguments over.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Second starts are other processes; here they are threads while this one runs the main queue.
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        std::string message;
    };
    // The last argument picks the answer: "x.jpg" is accepted, "refuse" is turned down. The space
    // in "/photos/a b" shows that an argument arrives whole and isn't split again on the way.
    const Case cases[] = {{{"--import", "/photos/a b", "x.jpg"}, true, "Importing 3 photos"},
                          {{"--import", "/photos/none", "refuse"}, false, "Not a folder: /photos/none"}};
    for (const auto& testCase : cases) {
        services::SingleInstance second(path);
        std::optional<base::Result<services::SingleInstance::Role>> handed;
        std::atomic<bool> finished{false};
        std::thread start([&] {
            handed = second.start(testCase.arguments, nullptr);
            finished = true;
        });
        // Joining the thread right away would deadlock until a deadline passed: start() waits for
        // an answer that the handler gives from the queue this thread runs. The flag is set after
        // the result is stored, so seeing it true means the result is there.
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return finished.load(); }, 10));
        start.join();
        ASSERT_TRUE(*handed) << handed->error().localizedDescription;
        // A refused request still counts as handed over. The role says that the first instance was
        // reached, and answer() says what it decided.
        EXPECT_EQ(**handed, services::SingleInstance::Role::HandedOver);
        EXPECT_EQ(second.answer().accepted, testCase.accepted);
        EXPECT_EQ(second.answer().message, testCase.message);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), testCase.arguments);
    }
}

TEST(SingleInstanceTest, AStaleSocketIsReplacedAndAForeignFileIsLeftAlone) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "instance.socket").string();
    {
        // The braces end this instance before the bind below. bind fails on a name that exists, so
        // its success also shows that an instance removes its socket when it ends.
        services::SingleInstance ended(path);
        ASSERT_TRUE(ended.start({}, nullptr));
        // A crash leaves the socket file behind: copy it by binding a second one at the same name.
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Closing a bound socket doesn't remove its file. What stays is a name nobody listens on,
    // where a connection is refused, and the next start has to take it over as Primary.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound, never listening: a stale socket
    services::SingleInstance next(path);
    auto role = next.start({}, nullptr);
    ASSERT_TRUE(role);
    EXPECT_EQ(*role, services::SingleInstance::Role::Primary);

    std::string other = (dir.path() / "regular").string();
    std::ofstream(other) << "not a socket";
    // A regular file at the path makes the start fail instead of being replaced, and its contents
    // must come through unchanged.
    services::SingleInstance refused(other);
    EXPECT_FALSE(refused.start({}, nullptr));
    EXPECT_EQ(readAll(other), "not a socket");
}

// A data folder its owner made read-only (`chmod -R a-w`; its tmp/ alone, or the whole of it, with or
// without tmp/) keeps every name, mode and byte, the stale socket an earlier start left in its tmp/
// included, through a start, a second start handing over to it and their ends. The socket is then the
// runtime folder's, or, without one, a folder of this user's under /tmp named for the data folder.
// The owner's modes are what make it read-only, so root (whom the system lets write there) is held to
// them too.
TEST(SingleInstanceTest, AReadOnlyHomeIsLeftAsItIsAndASecondStartStillReachesTheFirst) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool wholeHome;     // every entry of the home without its write permission; else tmp/ alone
        bool withTmp;       // tmp/ there, holding an earlier start's stale socket
        bool withRuntime;   // an XDG_RUNTIME_DIR
    };
    const Case cases[] = {
        {"tmp/ read-only, a runtime folder", false, true, true},
        {"tmp/ read-only, no runtime folder", false, true, false},
        {"the whole home read-only, a runtime folder", true, true, true},
        {"the whole home read-only without tmp/, no runtime folder", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedHome home;
        testsupport::TempDir outside;
        // The runtime folder lies outside the home, so a socket made in it can't show up in the
        // comparison of the home's state. Its mode is set to exactly 0700, whatever the umask
        // left.
        const fs::path runtime = outside.path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        testsupport::ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR",
                                                     c.withRuntime ? runtime.c_str() : nullptr);
        const fs::path tmp = home.path() / "tmp";
        if (c.withTmp) {
            ASSERT_TRUE(base::Paths::createFolder(tmp.string()));
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (tmp / "instance.socket").c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);  // bound, never listening: a stale socket
            ::chmod((tmp / "instance.socket").c_str(), 0400);
        }
        // Written before the permissions go, since an ordinary user could no longer create it in a
        // read-only home.
        std::ofstream(home.path() / "Pixqua.log") << "an earlier start\n";
        // Clears the write bits of owner, group and others and keeps the rest: 0755 becomes 0555,
        // 0644 becomes 0444.
        auto takeWrites = [](const fs::path& path) {
            ::chmod(path.c_str(), testsupport::permissionsOf(path) & ~mode_t(0222));
        };
        testsupport::forEachEntry(c.wholeHome ? home.path() : tmp, takeWrites);
        // The home folder's own mode goes in under ".", so that a change to it alone shows as
        // well. It is kept as decimal text: 0500 reads "320".
        auto state = [&] {
            auto tree = testsupport::folderState(home.path());
            tree["."] = std::to_string(testsupport::permissionsOf(home.path()));
            return tree;
        };
        // Taken after the write bits are gone and before the socket path is asked for, so that
        // working out the path is also held to leaving the home alone.
        const auto before = state();

        const std::string path = services::SingleInstance::defaultSocketPath();
        ASSERT_FALSE(path.empty());
        // rfind with position 0 looks at the start of the string alone. It gives 0 if the path
        // begins with the home folder and npos if not, so this asks for a path outside it.
        EXPECT_NE(path.rfind(home.path().string(), 0), 0u) << path;
        if (c.withRuntime) {
            EXPECT_EQ(path.rfind(runtime.string(), 0), 0u) << path;
        }
        {
            std::vector<std::vector<std::string>> received;
            services::SingleInstance first(path);
            auto role = first.start(
                {}, [&](std::vector<std::string> arguments, services::SingleInstance::Reply reply) {
                    received.push_back(arguments);
                    reply({true, "Opening the camera"});
                });
            ASSERT_TRUE(role) << role.error().localizedDescription;
            EXPECT_EQ(*role, services::SingleInstance::Role::Primary);
            // The second start works its socket out afresh, as another process does.
            services::SingleInstance second(services::SingleInstance::defaultSocketPath());
            std::optional<base::Result<services::SingleInstance::Role>> handed;
            std::atomic<bool> finished{false};
            std::thread start([&] {
                handed = second.start({"--action", "CapturePhoto"}, nullptr);
                finished = true;
            });
            ASSERT_TRUE(base::RunLoop::runUntil([&] { return finished.load(); }, 10));
            start.join();
            ASSERT_TRUE(*handed) << handed->error().localizedDescription;
            EXPECT_EQ(**handed, services::SingleInstance::Role::HandedOver);
            // Compares the whole list, so a request delivered twice or with extra arguments fails
            // too.
            EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"--action", "CapturePhoto"}}));
        }
        // Both instances have ended with the block above, so this covers their clean-up as well as
        // their start.
        EXPECT_EQ(state(), before);
        // Gives the owner back the write permission. Deleting an entry needs it on the folder that
        // holds the entry, so a read-only tree would resist removal.
        testsupport::forEachEntry(home.path(), [](const fs::path& entry) {
            ::chmod(entry.c_str(), testsupport::permissionsOf(entry) | 0200);
        });
        // Without a runtime folder the socket's folder is in neither of the temporary folders, so
        // it is removed here, after both instances have ended.
        if (!c.withRuntime) fs::remove_all(fs::path(path).parent_path());
    }
}

// Puts all callbacks into one list, so that a comparison catches a wrong order, a missing call and
// an extra one alike.
struct RecordingLifecycle : services::ApplicationLifecycleDelegate {
    std::vector<std::string> calls;
    void applicationWillResignActive() override { calls.push_back("willResignActive"); }
    void applicationDidEnterBackground() override { calls.push_back("didEnterBackground"); }
    void applicationWillEnterForeground() override { calls.push_back("willEnterForeground"); }
    void applicationDidBecomeActive() override { calls.push_back("didBecomeActive"); }
    void applicationWillTerminate() override { calls.push_back("willTerminate"); }
};

TEST(ApplicationLifecycleTest, WindowStatesMapToTheLifecycle) {
    using State = services::ApplicationLifecycle::DesktopState;
    struct Case {
        std::vector<State> states;
        bool quit;
        std::vector<std::string> calls;
    };
    // The first Active gives didBecomeActive without willEnterForeground, which comes only on the
    // way back from Minimised. Minimising resigns before it enters the background. Repeating a
    // state tells nothing new. Quitting while active resigns first, but quitting while minimised
    // doesn't resign a second time.
    const Case cases[] = {
        {{State::Active}, false, {"didBecomeActive"}},
        {{State::Active, State::Inactive, State::Active},
         false,
         {"didBecomeActive", "willResignActive", "didBecomeActive"}},
        {{State::Active, State::Minimised, State::Active},
         false,
         {"didBecomeActive", "willResignActive", "didEnterBackground", "willEnterForeground",
          "didBecomeActive"}},
        {{State::Active, State::Active}, true, {"didBecomeActive", "willResignActive", "willTerminate"}},
        {{State::Active, State::Minimised},
         true,
         {"didBecomeActive", "willResignActive", "didEnterBackground", "willTerminate"}},
    };
    for (const auto& test : cases) {
        auto delegate = std::make_shared<RecordingLifecycle>();
        services::ApplicationLifecycle lifecycle(delegate);
        for (auto state : test.states) lifecycle.windowStateChanged(state);
        if (test.quit) {
            lifecycle.quit();
            lifecycle.quit();  // told once
        }
        EXPECT_EQ(delegate->calls, test.calls);
    }
}

// A one-request HTTP server on 127.0.0.1 that answers `status` and keeps the request's body.
class LocalServer {
public:
    // The socket listens before the constructor returns, so a client can connect at once and wait
    // in the backlog until serve() accepts. The thread starts in the body, not the initialiser
    // list, because thread_ is declared before the mutex, body and counter that serve() uses;
    // these have to be constructed first.
    explicit LocalServer(int status) : status_(status) {
        fd_ = testsupport::boundLoopbackSocket(port_);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() normally sits blocked in accept. On Linux, shutdown makes that call fail, which ends
    // the loop; close alone wouldn't wake it, and join would wait without end.
    ~LocalServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/collect"; }
    // Returns a copy made under the lock, since the server's thread may be replacing the body.
    std::string body() {
        std::lock_guard lock(mutex_);
        return body_;
    }
    int requests() const { return requests_; }

private:
    // Takes one connection at a time and one request from each, until accept fails. body_ holds
    // the latest request's body, while requests_ counts them all.
    void serve() {
        for (;;) {
            int peer = ::accept(fd_, nullptr, nullptr);
            if (peer < 0) return;
            std::string request;
            char buffer[4096];
            // npos means that the end of the headers hasn't been seen yet. After that it holds the
            // full size of the request.
            std::size_t wanted = std::string::npos;
            while (true) {
                ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
                if (count <= 0) break;
                request.append(buffer, static_cast<std::size_t>(count));
                auto end = request.find("\r\n\r\n");
                if (end != std::string::npos && wanted == std::string::npos) {
                    auto at = request.find("Content-Length: ");
                    // The 4 is the blank line's "\r\n\r\n" and the 16 the length of
                    // "Content-Length: ". With the headers ending at 120 and a length of 45, the
                    // request is complete at 120 + 4 + 45 = 169 bytes. stoul stops at the line's
                    // end, and a request without the header counts as having no body.
                    wanted = end + 4 + (at == std::string::npos ? 0 : std::stoul(request.substr(at + 16)));
                }
                // Stops by size and not by end of stream, because a client waiting for its answer
                // may keep the connection open, and recv would then block.
                if (wanted != std::string::npos && request.size() >= wanted) break;
            }
            {
                std::lock_guard lock(mutex_);
                auto end = request.find("\r\n\r\n");
                body_ = end == std::string::npos ? "" : request.substr(end + 4);
            }
            std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                                " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ++requests_;  // counted before the answer, which the client waits for
            ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(peer);
        }
    }
    int status_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string body_;
    std::atomic<int> requests_{0};
};

class AnalyticsClientTest : public ::testing::Test {
protected:
    // The defaults are shared by the tests in this process. An opt-out or endpoint left behind
    // would change what the next test's client sends. gtest calls this after a failed ASSERT as
    // well.
    void TearDown() override {
        auto& defaults = base::UserDefaults::standard();
        defaults.removeValue(services::AnalyticsClient::kEndpointKey);
        defaults.removeValue(services::AnalyticsClient::kOptOutKey);
    }
    // The optional tells "no result yet" from a result of false. A timeout also returns false, but
    // it records a failure of its own first, so the two can be told apart in the output.
    bool dispatchAndWait(services::AnalyticsClient& client) {
        std::optional<bool> delivered;
        client.dispatch([&](bool result) { delivered = result; });
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return delivered.has_value(); }, 20));
        return delivered.value_or(false);
    }
};

TEST_F(AnalyticsClientTest, HitsGoToTheEndpointInOneBatch) {
    LocalServer server(200);
    base::UserDefaults::standard().setValue(services::AnalyticsClient::kEndpointKey, server.url());
    services::AnalyticsClient client;
    auto& tracker = client.trackerWithTrackingId("PX-12345678-1");
    // Set before the hit is made, because screenViewHit takes no name: the tracker's own one has
    // to end up in the body as "cd".
    tracker.setScreenName("Home");
    tracker.send(tracker.screenViewHit());
    tracker.send(services::AnalyticsTracker::eventHit("Count", "Use / App / Run", "1", 1));
    EXPECT_TRUE(dispatchAndWait(client));
    // Two hits were sent and one request arrived, so they travelled together. The checks on the
    // body look for parts of both.
    EXPECT_EQ(server.requests(), 1);
    std::string body = server.body();
    EXPECT_NE(body.find("\"tid\":\"PX-12345678-1\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"cd\":\"Home\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"ea\":\"Use / App / Run\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"ev\":1"), std::string::npos) << body;
    EXPECT_TRUE(client.queuedHits().empty());
}

TEST_F(AnalyticsClientTest, AFailedBatchIsKeptAndNothingIsSentWithoutEndpointOrWhenOptedOut) {
    LocalServer failing(500);
    base::UserDefaults::standard().setValue(services::AnalyticsClient::kEndpointKey, failing.url());
    services::AnalyticsClient client;
    auto& tracker = client.trackerWithTrackingId("PX-1");
    tracker.send(services::AnalyticsTracker::eventHit("UI", "Info", "Support"));
    EXPECT_FALSE(dispatchAndWait(client));
    // A 500 counts as not delivered, so the hit stays queued.
    EXPECT_EQ(client.queuedHits().size(), 1u);

    // The same client goes on, so a change to the defaults has to reach one that already exists.
    // Without an endpoint, dispatch reports false like a failure, but it empties the queue, and
    // the hit kept above is dropped.
    base::UserDefaults::standard().removeValue(services::AnalyticsClient::kEndpointKey);
    EXPECT_FALSE(dispatchAndWait(client));
    EXPECT_TRUE(client.queuedHits().empty());

    LocalServer server(200);
    base::UserDefaults::standard().setValue(services::AnalyticsClient::kEndpointKey, server.url());
    // This server would answer 200, so the opt-out is all that stands in the way. The hit isn't
    // even queued, as the check before the dispatch shows.
    base::UserDefaults::standard().setValue(services::AnalyticsClient::kOptOutKey, true);
    tracker.send(services::AnalyticsTracker::eventHit("UI", "Info", "Support"));
    EXPECT_TRUE(client.queuedHits().empty());
    // The result doesn't matter here. Waiting for it gives a wrongly sent request time to be
    // counted before the check for zero.
    dispatchAndWait(client);
    EXPECT_EQ(server.requests(), 0);
}

}  // namespace
