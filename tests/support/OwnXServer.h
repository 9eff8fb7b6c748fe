// A virtual X server of a test's own (Xvfb), and the wait for a child process with a bound, for tests
// that run the application in a child on a display of their own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// A virtual X server of the test's own (Xvfb), which it ends as a desktop's logout does.
class OwnXServer {
public:
    static constexpr double kStartSeconds = 30;  // the longest wait for the server to take connections

    OwnXServer() {
        int number[2] = {-1, -1};
        if (::pipe2(number, O_CLOEXEC) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            ::fcntl(number[1], F_SETFD, 0);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(number[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(number[1]);
        // The server writes its display's number once it takes connections.
        std::string line;
        pollfd watched{number[0], POLLIN, 0};
        char byte = 0;
        while (::poll(&watched, 1, int(kStartSeconds * 1000)) == 1 && ::read(number[0], &byte, 1) == 1 && byte != '\n')
            line += byte;
        ::close(number[0]);
        if (byte == '\n') display_ = ":" + line;
    }
    ~OwnXServer() { end(); }
    const std::string& display() const { return display_; }  // empty when the server did not start
    void end() {
        if (server_ <= 0) return;
        ::kill(server_, SIGTERM);
        testsupport::waitForChild(server_);
        server_ = -1;
    }

private:
    pid_t server_ = -1;
    std::string display_;
};

// The wait status of a child that ends within `seconds`; otherwise it is killed and -1 answered.
inline int waitForChildWithin(pid_t child, double seconds) {
    // Woken by the child's own end (its pidfd turns readable), not by a pause.
    const int ends = int(::syscall(SYS_pidfd_open, child, 0));
    if (ends >= 0) {
        pollfd watched{ends, POLLIN, 0};
        int ready;
        do ready = ::poll(&watched, 1, int(seconds * 1000));
        while (ready < 0 && errno == EINTR);
        ::close(ends);
        int status = 0;
        if (ready > 0 && waitpid(child, &status, 0) == child) return status;
    }
    ::kill(child, SIGKILL);
    testsupport::waitForChild(child);
    return -1;
}

}  // namespace testsupport
