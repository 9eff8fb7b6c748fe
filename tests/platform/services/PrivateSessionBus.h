// A private D-Bus session bus for one test process (no service activation), on which a test can start
// and stop a keyring daemon that serves the Secret Service with an unlocked login keyring. The bus's
// address becomes the process's DBUS_SESSION_BUS_ADDRESS; everything lives in a temporary folder and
// the daemons are ended by their process ids.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BusAddress.h"
#include "support/TestSupport.h"
#include "platform/base/RunLoop.h"

// Runs a bus daemon, and on request a keyring daemon, as child processes of the test. The
// constructor writes the bus configuration, starts the bus, waits for its socket and then points
// this process at it; code that connects to the session bus must therefore run after construction.
// The keyring can be started and stopped repeatedly in between. The destructor ends the keyring
// before the bus it is connected to.
extern char** environ;

namespace testsupport {

class PrivateSessionBus {
public:
    static constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
    static constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";

    static bool canRunKeyring() { return ::access(kKeyringDaemon, X_OK) == 0 && ::access(kBusDaemon, X_OK) == 0; }

    PrivateSessionBus() {
        auto root = folder_.path();
        runtime_ = root / "runtime";
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "config");
        socket_ = runtime_ / "bus";
        address_ = busAddress(socket_.string());
        auto config = root / "bus.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it. No service directory is configured, hence no activation.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>"
                              << address_
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        if (::access(kBusDaemon, X_OK) != 0) return;
        // Without forking, the spawned pid stays the daemon's own, which end() needs.
        busPid_ = spawn({kBusDaemon, "--config-file=" + config.string(), "--nofork", "--nopidfile"}, false);
        // Spawning returns before the daemon listens; the socket's appearance is the sign. A wait
        // that runs out is seen through isRunning().
        base::RunLoop::runUntil([&] { return std::filesystem::exists(socket_); }, 60);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSessionBus() {
        stopKeyring();
        end(busPid_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    bool isRunning() const { return busPid_ > 0 && std::filesystem::exists(socket_); }
    const std::string& address() const { return address_; }

    // Starts the keyring daemon with a login keyring unlocked by a password of its own.
    void startKeyring() {
        if (keyringPid_ > 0) return;
        keyringPid_ = spawn({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"}, true);
    }
    void stopKeyring() {
        end(keyringPid_);
        // Lets startKeyring() work again and keeps the destructor from signalling a pid that has
        // already been reaped.
        keyringPid_ = -1;
    }

private:
    // This is the daemons' whole environment; nothing is inherited, so the home and XDG folders
    // point into the temporary folder and not at the user's keyrings.
    std::vector<std::string> environment() const {
        auto root = folder_.path();
        return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + runtime_.string(),
                "HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string(),
                "XDG_CONFIG_HOME=" + (root / "config").string(), "PATH=/usr/bin:/bin"};
    }

    // Starts a daemon; with `feedPassword` its standard input carries the keyring's password.
    pid_t spawn(const std::vector<std::string>& arguments, bool feedPassword) const {
        // argv and envp hold bare pointers into `arguments` and `variables`, which must outlive
        // the posix_spawn call.
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        auto variables = environment();
        std::vector<char*> envp;
        for (const auto& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (feedPassword && ::pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
            // If the child kept the write end open, it would never see the end of its input.
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[0] >= 0) {
            ::close(pipeFds[0]);
            static constexpr char kPassword[] = "keyring-of-this-test";
            // The terminating zero is left out, as it would count as part of the password. Closing
            // the pipe afterwards marks its end.
            [[maybe_unused]] auto written = ::write(pipeFds[1], kPassword, sizeof kPassword - 1);
            ::close(pipeFds[1]);
        }
        return pid;
    }

    static void end(pid_t pid) {
        // kill() treats 0 and -1 as groups of processes, so a daemon that never started must stop
        // here.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // Declared first and so destroyed last, after the destructor body has waited for both daemons.
    TempDir folder_;
    std::filesystem::path runtime_, socket_;
    std::string address_;
    pid_t busPid_ = -1, keyringPid_ = -1;
};

}  // namespace testsupport
