// The guard of the toolkit's accessibility bridge: buses that answer (or are not there) leave the
// toolkit as it is; a session or accessibility bus that takes the connection and never answers has the
// bridge pointed at no bus (and the toolkit at no session bus, where that is the one that is silent), and
// the environment put back afterwards.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui/AccessibilityBusGuard.h"
#include "support/SilentBus.h"
#include "support/TestSupport.h"
#include "tests/platform/services/PrivateSessionBus.h"

namespace {

using Verdict = ui::AccessibilityBusGuard::Verdict;

// Far longer than any bus that answers takes; a silent one is given up on at the guard's own wait.
constexpr double kAnswerWait = 30;
// Passed where a silent bus is expected, so giving up costs half a second instead of the thirty
// allowed to a bus that should answer.
constexpr double kStartWait = 0.5;

// The daemon binds its socket before it listens: waits until the bus at `address` (unix:path=, escaped)
// takes connections.
bool takesConnections(const std::string& address) {
    // Only the path form is understood; an address with another prefix is refused at once, without
    // waiting.
    const std::string prefix = "unix:path=";
    if (!address.starts_with(prefix)) return false;
    std::string path;
    for (std::size_t at = prefix.size(); at < address.size(); ++at) {
        // Undoes the escaping: "%2d" becomes the single character "-". The index moves two further
        // here and one more in the loop header. A percent sign with fewer than two characters
        // after it is copied as it stands.
        if (address[at] == '%' && at + 2 < address.size()) {
            path += char(std::stoi(address.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            path += address[at];
        }
    }
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    std::snprintf(socketAddress.sun_path, sizeof socketAddress.sun_path, "%s", path.c_str());
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < bound) {
        // Each attempt gets a fresh socket, because one whose connect failed is not portably
        // usable again. It is closed before the result is looked at, so no path through the loop
        // leaks a descriptor.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::yield();
    }
    return false;
}

// Keeps an unset variable (nullopt) apart from one set to an empty string, and copies the value,
// since the pointer from getenv may not survive a later change to the environment.
std::optional<std::string> accessibilityVariable() {
    const char* value = std::getenv("AT_SPI_BUS_ADDRESS");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

enum class Buses { SilentSession, SilentAccessibility, AnsweringSession, NoSession };

// One row of the parameter table. The name becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct GuardCase {
    const char* name;
    Buses buses;
    bool turnedAway;
    bool sessionTurnedAway;  // the toolkit is pointed at no session bus for the run
};

std::optional<std::string> sessionVariable() {
    const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

class AccessibilityBusGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(AccessibilityBusGuardTest, TheToolkitIsTurnedAwayOnlyFromBusesThatDoNotAnswer) {
    const GuardCase& test = GetParam();
    // Checked before the environment is touched or a bus started, so a machine without the daemon
    // skips this one case and still runs the others.
    if (test.buses == Buses::AnsweringSession && !std::filesystem::exists(testsupport::PrivateSessionBus::kBusDaemon))
        GTEST_SKIP() << "needs dbus-daemon";
    // A known value lets the checks below tell "left alone" and "put back" from "unset".
    testsupport::ScopedEnvironment previous("AT_SPI_BUS_ADDRESS", "unix:path=/run/user/at-spi-of-the-user");
    // Optional, so that a case starts only the bus it needs; declared out here so that the bus
    // outlives the guard that talks to it.
    std::optional<testsupport::SilentBus> silent;
    std::optional<testsupport::PrivateSessionBus> answering;
    // Left empty, this stands for no session bus: the silent accessibility case and the case
    // without a bus both expect NoBus from the session check.
    std::string session;
    std::optional<std::string> accessibility;
    switch (test.buses) {
        case Buses::SilentSession:
            silent.emplace();
            session = silent->address();
            break;
        case Buses::SilentAccessibility:
            silent.emplace();
            accessibility = silent->address();
            break;
        case Buses::AnsweringSession:
            answering.emplace();
            ASSERT_TRUE(answering->isRunning());
            session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            // Asserted first, so that a daemon still starting up is not mistaken for a guard that
            // misjudged an answering bus.
            ASSERT_TRUE(takesConnections(session)) << session;
            break;
        case Buses::NoSession:
            break;
    }
    // Read after the switch, because in the answering case the variable holds the private bus's
    // address by then, and that is the value to be found again at the end.
    const std::optional<std::string> sessionBefore = sessionVariable();
    {
        ui::AccessibilityBusGuard guard(session, accessibility);
        const Verdict sessionVerdict = guard.guardSessionBus(test.sessionTurnedAway ? kStartWait : kAnswerWait);
        if (test.sessionTurnedAway) {
            EXPECT_NE(sessionVerdict, Verdict::Answered);
            EXPECT_EQ(sessionVariable(), std::string(ui::AccessibilityBusGuard::kNoBusAddress));
        } else {
            EXPECT_EQ(sessionVerdict, session.empty() ? Verdict::NoBus : Verdict::Answered);
            // An unset variable passes as well, since an empty optional is unequal to every
            // string.
            EXPECT_NE(sessionVariable(), std::string(ui::AccessibilityBusGuard::kNoBusAddress));
        }
        const Verdict verdict = guard.guardToolkit(test.turnedAway ? kStartWait : kAnswerWait);
        EXPECT_EQ(guard.turnedAway(), test.turnedAway);
        if (test.turnedAway) {
            EXPECT_NE(verdict, Verdict::Answered);
            EXPECT_EQ(accessibilityVariable(), std::string(ui::AccessibilityBusGuard::kNoBusAddress));
            // Without this, a guard that turned the toolkit away without connecting to anything
            // would pass the two silent cases.
            if (silent) {
                EXPECT_TRUE(silent->waitForConnection()) << "the bus was never asked";
            }
        } else {
            EXPECT_EQ(verdict, test.buses == Buses::NoSession ? Verdict::NoBus : Verdict::Answered);
            EXPECT_EQ(accessibilityVariable(), "unix:path=/run/user/at-spi-of-the-user");
        }
        guard.restoreEnvironment();
        EXPECT_EQ(accessibilityVariable(), "unix:path=/run/user/at-spi-of-the-user");
    }
    // Compared as optionals, so a variable that was unset before must be unset again and not
    // merely empty.
    EXPECT_EQ(sessionVariable(), sessionBefore) << "the session bus's variable is not put back";
}

INSTANTIATE_TEST_SUITE_P(Buses, AccessibilityBusGuardTest,
                         ::testing::Values(GuardCase{"SilentSessionBus", Buses::SilentSession, true, true},
                                           GuardCase{"SilentAccessibilityBus", Buses::SilentAccessibility, true, false},
                                           GuardCase{"AnsweringSessionBus", Buses::AnsweringSession, false, false},
                                           GuardCase{"NoSessionBus", Buses::NoSession, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
