// The idle timer holds the desktop's screen saver off: on a scripted bus, the inhibition is held while
// the application's idle timer is disabled and let go on every way out (enabled again, the inhibitor
// replaced or gone, quick toggles), a refusing bus holds nothing; and over GIO on a private bus daemon,
// the screen saver service sees Inhibit and UnInhibit with its cookie, also when the session's bus is
// found in a runtime folder whose name a bus address must escape.
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScreenSaverInhibitor.h"
#include "support/BusAddress.h"
#include "tests/support/ScriptedScreenSaverBus.h"
#include "support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {
namespace {

// The limit for one wait, in seconds. It is generous so that a slow machine does not fail a test
// whose answer is merely late.
constexpr double kWaitSeconds = 30;

// Returns whether the condition came true within the limit. Callers assert on the result, because
// the checks that follow make no sense if the wait ran out.
bool waitFor(const std::function<bool()>& condition) {
    return base::RunLoop::runUntil(condition, kWaitSeconds);
}

using ScriptedBus = testsupport::ScriptedScreenSaverBus;

// Puts an inhibitor on a scripted bus into the application for the length of a test. The log is
// shared with the bus, so a test can still read what was released after the inhibitor itself is
// gone.
struct IdleTimerFixture {
    // Has to stay above the inhibitor: members are initialised in this order, and the inhibitor's
    // bus is built from the log.
    std::shared_ptr<ScriptedBus::Log> log = std::make_shared<ScriptedBus::Log>();
    std::shared_ptr<ScreenSaverInhibitor> inhibitor = std::make_shared<ScreenSaverInhibitor>(
        std::make_unique<ScriptedBus>(log), "Pixqua Pro", "Recording video");
    IdleTimerFixture() { Application::setScreenSaverInhibitor(inhibitor); }
    // The idle timer and the inhibitor are state of the whole application and would leak into the
    // next test. The timer is enabled first, while an inhibitor may still be in place to let go.
    // Both calls also run when the test has already taken the inhibitor out.
    ~IdleTimerFixture() {
        Application::setIdleTimerDisabled(false);
        Application::setScreenSaverInhibitor(nullptr);
    }
};

TEST(ScreenSaverInhibitorTest, HeldWhileTheIdleTimerIsDisabledAndLetGoOnEveryWayOut) {
    struct WayOut {
        const char* name;
        std::function<void(IdleTimerFixture&)> leave;
    };
    const std::vector<WayOut> ways = {
        {"the idle timer enabled again (recording stopped or failed)",
         [](IdleTimerFixture&) { Application::setIdleTimerDisabled(false); }},
        {"the inhibitor replaced (the application ending)",
         [](IdleTimerFixture& f) {
             // The application's reference has to go first; with the fixture's reference dropped
             // after it, the inhibitor really ends here, in the middle of the test.
             Application::setScreenSaverInhibitor(nullptr);
             f.inhibitor.reset();  // the last owner: its end waits for the bus
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        IdleTimerFixture fixture;
        auto log = fixture.log;
        // Used for the wait before the way out and not after it, because the second way destroys
        // the inhibitor.
        ScreenSaverInhibitor* inhibitor = fixture.inhibitor.get();
        EXPECT_TRUE(log->holding().empty());
        Application::setIdleTimerDisabled(true);
        EXPECT_TRUE(Application::isIdleTimerDisabled());
        // The answer of the bus arrives some time after the ask, so the test waits for the cookie
        // instead of looking for it at once.
        ASSERT_TRUE(waitFor([&] { return inhibitor->held().has_value(); }));
        EXPECT_EQ(log->holding(), std::vector<std::uint32_t>{1});
        EXPECT_EQ(log->applications, std::vector<std::string>{"Pixqua Pro"});
        // Asking again holds nothing more.
        Application::setIdleTimerDisabled(true);
        way.leave(fixture);
        ASSERT_TRUE(waitFor([&] { return log->holding().empty(); }));
        // Exactly one cookie was given back. Had the second ask taken another one, there would be
        // more than cookie 1 to release.
        EXPECT_EQ(log->released, std::vector<std::uint32_t>{1});
    }
}

TEST(ScreenSaverInhibitorTest, QuickTogglesEndInTheLastAskWithEveryCookieReleased) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "ends disabled" : "ends enabled");
        IdleTimerFixture fixture;
        // Even steps disable the timer and odd ones enable it. The last step is i = 19, so the
        // loop ends enabled, and the next line then sets the state the case is about.
        for (int i = 0; i < 20; ++i) Application::setIdleTimerDisabled(i % 2 == 0);
        Application::setIdleTimerDisabled(last);
        // A marker ask after the toggles: its answer shows the queue has reached the last one.
        ASSERT_TRUE(waitFor([&] { return fixture.inhibitor->held().has_value() == last; }));
        Application::setIdleTimerDisabled(!last);
        Application::setIdleTimerDisabled(last);
        // held() alone could be true from before the two extra toggles. The number of cookies the
        // bus still counts as held is therefore checked together with it.
        ASSERT_TRUE(waitFor([&] {
            return fixture.inhibitor->held().has_value() == last &&
                   fixture.log->holding().size() == (last ? 1u : 0u);
        }));
        // The log's vectors are read directly here, so its mutex is held. The lock is declared
        // after the fixture and so is released before the fixture's destructor asks the bus for
        // anything more.
        std::lock_guard lock(fixture.log->mutex);
        // Guards the unsigned subtraction below against wrapping. The difference is the number of
        // cookies still out: 1 when the case ends disabled, 0 when it ends enabled.
        EXPECT_GE(fixture.log->inhibited.size(), fixture.log->released.size());
        EXPECT_LE(fixture.log->inhibited.size() - fixture.log->released.size(), 1u);
    }
}

TEST(ScreenSaverInhibitorTest, ARefusingBusHoldsNothingAndIsNotAskedToLetGo) {
    IdleTimerFixture fixture;
    // Set before the first ask, so that this ask is the one refused.
    fixture.log->refuse = true;
    Application::setIdleTimerDisabled(true);
    ASSERT_TRUE(waitFor([&] { return fixture.inhibitor->lastError().has_value(); }));
    EXPECT_FALSE(fixture.inhibitor->held());
    // After a refusal there is no cookie to give back. The empty list of releases at the end shows
    // that this call did not send one.
    Application::setIdleTimerDisabled(false);
    {
        std::lock_guard lock(fixture.log->mutex);
        fixture.log->refuse = false;  // the desktop's service comes back: the next recording holds it
    }
    // The refusal must not stick: this ask has to reach the bus again and be granted. It gets
    // cookie 1, as the refused one was not recorded as an inhibition.
    Application::setIdleTimerDisabled(true);
    ASSERT_TRUE(waitFor([&] { return fixture.inhibitor->held().has_value(); }));
    std::lock_guard lock(fixture.log->mutex);
    EXPECT_TRUE(fixture.log->released.empty());
    EXPECT_EQ(fixture.log->inhibited, std::vector<std::uint32_t>{1});
}

// A bus daemon of the test's own, and a screen saver service on it.
class PrivateBus {
public:
    // `listen`: the address to listen on (the session's default when empty).
    explicit PrivateBus(const std::string& listen = {}) {
        // Checks only that the program exists, which is why the path is freed unused; the spawn
        // below searches for it again. If it is missing, the address stays empty and the tests
        // skip themselves.
        gchar* program = g_find_program_in_path("dbus-daemon");
        if (!program) return;
        g_free(program);
        // Kept in a variable because argv points into its characters, which have to live until the
        // spawn has returned.
        const std::string address = "--address=" + listen;
        // The daemon stays in the foreground and prints its address on standard output, which is
        // read through the pipe below. With no address to listen on, the first nullptr ends the
        // list early and the session's default applies.
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                               listen.empty() ? nullptr : address.c_str(), nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, nullptr))
            return;
        // Reads one byte at a time up to the end of the line, because the daemon keeps running and
        // a read to the end of the stream would not return. When the constructor is done, the
        // address is complete, or empty if the daemon ended without printing one.
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out);
    }
    ~PrivateBus() {
        // The id stays 0 when nothing was started, and kill with 0 would signal the test's own
        // process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string address_;
};

// Plays the desktop's screen saver service on the private bus. It has its own thread and its own
// main context, so it can answer while the test's thread is waiting. The mutex guards the two
// flags and the list of calls, which both threads use.
class ScreenSaverService {
public:
    explicit ScreenSaverService(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        // Waits until the thread has tried to take the service's name, whether or not that worked,
        // so callers still have to check ready(). The flag keeps a notification sent before the
        // wait from being missed.
        changed_.wait(lock, [&] { return started_; });
    }
    ~ScreenSaverService() {
        // The thread uses the loop and the context until it ends, so it is told to stop and joined
        // before either is released.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool ready() {
        std::lock_guard lock(mutex_);
        return owned_;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // GDBus checks incoming calls against this description. Its argument types have to agree with
    // the format strings in methodCall: two strings in and a number out for Inhibit, a number in
    // for UnInhibit.
    static constexpr const char* kInterface =
        "<node><interface name='org.freedesktop.ScreenSaver'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
        "</interface></node>";

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // The function is static because GDBus takes a plain function pointer; the service itself
        // comes back through the data pointer given at registration. It runs on the service's
        // thread, hence the lock.
        auto* self = static_cast<ScreenSaverService*>(data);
        std::lock_guard lock(self->mutex_);
        if (g_strcmp0(method, "Inhibit") == 0) {
            const gchar *application = nullptr, *reason = nullptr;
            // The ampersands borrow the strings from the parameters, so there is nothing to free;
            // the name is copied when the entry is built.
            g_variant_get(parameters, "(&s&s)", &application, &reason);
            self->calls_.push_back(std::string("Inhibit ") + application);
            // Every Inhibit is answered with cookie 7. The tests look for this same number in the
            // UnInhibit that follows, which shows that the cookie was carried through.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        } else {
            // No test of the method's name is needed here: the description above has just two
            // methods, and GDBus turns down others before this function is reached.
            std::uint32_t cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            self->calls_.push_back("UnInhibit " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void run(const std::string& address) {
        // Comes before the connection and the registration, because GDBus delivers method calls on
        // the context that is the thread's default when the object is registered. That has to be
        // the context loop_ runs.
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        bool owned = false;
        if (connection) {
            static const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};
            // The object is registered before the name is asked for, so a client that finds the
            // name also finds the object behind it.
            g_dbus_connection_register_object(connection, "/org/freedesktop/ScreenSaver", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            if (reply) {
                std::uint32_t result = 0;
                g_variant_get(reply, "(u)", &result);
                // Any other answer, like a failed call or a missing connection, leaves owned
                // false, and ready() then reports it.
                owned = result == 1;
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex_);
            // Set on failure too, or the constructor would wait for ever.
            started_ = true;
            owned_ = owned;
        }
        changed_.notify_all();
        // Answers calls from here until the destructor ends the loop; the cleanup below then runs
        // on this same thread.
        g_main_loop_run(loop_);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false, owned_ = false;
    std::vector<std::string> calls_;
};

TEST(ScreenSaverInhibitorTest, OverGioTheScreenSaverServiceIsAskedAndLetGoWithItsCookie) {
    // Declared first so that it goes last: the service and the inhibitor leave while the daemon is
    // still running.
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ScreenSaverService service(bus.address());
    ASSERT_TRUE(service.ready());
    {
        ScreenSaverInhibitor inhibitor(makeSessionScreenSaverBus(bus.address()), "Pixqua Pro",
                                       "Recording video");
        inhibitor.setInhibited(true);
        // Waits for an error as well as for success, so that a failure shows its message at once
        // instead of using up the time limit.
        ASSERT_TRUE(waitFor([&] { return inhibitor.held() || inhibitor.lastError(); }));
        ASSERT_TRUE(inhibitor.held()) << inhibitor.lastError()->localizedDescription;
        EXPECT_EQ(inhibitor.held()->cookie, 7u);
        EXPECT_EQ(service.calls(), std::vector<std::string>{"Inhibit Pixqua Pro"});
        inhibitor.setInhibited(false);
        ASSERT_TRUE(waitFor([&] { return !inhibitor.held(); }));
        // There is no further wait after held() becomes empty, so the service must have seen the
        // UnInhibit by then.
        EXPECT_EQ(service.calls(), (std::vector<std::string>{"Inhibit Pixqua Pro", "UnInhibit 7"}));
        // Held a second time so that the inhibitor is destroyed while it has a cookie. The count
        // of four below is two pairs of Inhibit and UnInhibit, the last sent on the way out of
        // this block.
        inhibitor.setInhibited(true);
        ASSERT_TRUE(waitFor([&] { return inhibitor.held().has_value(); }));
    }  // the inhibitor goes while holding: it lets go first
    EXPECT_EQ(service.calls().size(), 4u);
    EXPECT_EQ(service.calls().back(), "UnInhibit 7");
}

// Without DBUS_SESSION_BUS_ADDRESS the session's bus is the runtime folder's "bus", whatever the
// folder's name holds.
TEST(ScreenSaverInhibitorTest, TheSessionsBusIsFoundInARuntimeFolderWithCommasInItsName) {
    // Declared first, so the folder outlasts the bus whose socket lies in it.
    testsupport::TempDir folder;
    // The comma, the equals sign and the semicolon separate parts of a D-Bus address, so an
    // unescaped path with them would be read as something else.
    const auto runtime = folder.path() / "run,time=1;a b";
    std::filesystem::create_directories(runtime);
    PrivateBus bus(testsupport::busAddress((runtime / "bus").string()));
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Confirms that the daemon decoded the address back to the real path and made its socket
    // there; otherwise the search below would have nothing to find.
    ASSERT_TRUE(std::filesystem::exists(runtime / "bus"));
    ScreenSaverService service(bus.address());
    ASSERT_TRUE(service.ready());
    // Changed after the daemon and the service are up and before the inhibitor's bus is made, so
    // it is that lookup which has to work from the runtime folder.
    testsupport::ScopedEnvironment noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
    testsupport::ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.c_str());
    // No address is passed this time. The Inhibit showing up at this service is the proof that the
    // right bus was found.
    ScreenSaverInhibitor inhibitor(makeSessionScreenSaverBus(), "Pixqua Pro", "Recording video");
    inhibitor.setInhibited(true);
    ASSERT_TRUE(waitFor([&] { return inhibitor.held() || inhibitor.lastError(); }));
    ASSERT_TRUE(inhibitor.held()) << inhibitor.lastError()->localizedDescription;
    EXPECT_EQ(service.calls(), std::vector<std::string>{"Inhibit Pixqua Pro"});
    inhibitor.setInhibited(false);
    ASSERT_TRUE(waitFor([&] { return !inhibitor.held(); }));
}

}  // namespace
}  // namespace ui
