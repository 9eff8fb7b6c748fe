#include "platform/services/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/Log.h"

namespace services::QuitSignals {

namespace {

constexpr int kQuitSignals[kSignalCount] = {SIGTERM, SIGINT, SIGHUP};

// Made once, before the handlers, and never closed: a handler may write into them at any time. The
// first is read by the main thread's event loop, the second by the watch thread.
int gPipe[2] = {-1, -1};
int gWatchPipe[2] = {-1, -1};
std::atomic<bool> gTaken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Whether the main thread has read the signal (the watch thread waits for it).
std::mutex gTakenMutex;
std::condition_variable gTakenChanged;
bool gTakenByMainThread = false;

// Async-signal-safe only: write, sigaction, raise.
void handleQuitSignal(int signal) {
    const int saved = errno;
    if (gTaken.exchange(true)) {
        // Asked again: the default action ends the process now.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        errno = saved;
        return;
    }
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe cannot be: one byte is ever written into each before the process ends.
    for (int end : {gPipe[1], gWatchPipe[1]})
        while (end >= 0 && ::write(end, &number, 1) < 0 && errno == EINTR) {
        }
    errno = saved;
}

std::function<void(int)>& quitFunction() {
    static auto* function = new std::function<void(int)>;
    return *function;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

// Ends the process as the signal's default does.
[[noreturn]] void endAsByDefault(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal);
    // Ended by now; should the signal not end it, the status still says so.
    ::_exit(128 + signal);
}

// A thread of its own, which never waits on the main thread: once a signal came, the main thread has
// kTakeSeconds to read it; one held meanwhile (a start hanging in the toolkit, a long stall) does not
// keep the process from ending.
void watchForTheMainThread() {
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (int signal : kQuitSignals) sigaddset(&quitSignals, signal);
    ::pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    unsigned char number = 0;
    for (;;) {
        const ssize_t got = ::read(gWatchPipe[0], &number, 1);
        if (got == 1) break;
        if (got < 0 && errno == EINTR) continue;
        return;
    }
    std::unique_lock lock(gTakenMutex);
    if (gTakenChanged.wait_for(lock, std::chrono::duration<double>(kTakeSeconds),
                               [] { return gTakenByMainThread; }))
        return;
    lock.unlock();
    base::logf("Quit signals: %s was not taken by the main thread within %g s (it is held); the process ends",
               signalName(number), kTakeSeconds);
    base::crashLogf("Quit by %s while the main thread was held", signalName(number));
    endAsByDefault(number);
}

}  // namespace

void noteEnding() {
    {
        std::lock_guard lock(gTakenMutex);
        gTakenByMainThread = true;
    }
    gTakenChanged.notify_all();
}

const int* signals() {
    return kQuitSignals;
}

void install(std::function<void(int signal)> quit) {
    quitFunction() = std::move(quit);
    // Another application in the same process: the one before it ended on its own road.
    if (!gTaken) {
        std::lock_guard lock(gTakenMutex);
        gTakenByMainThread = false;
    }
    static bool installed = false;
    if (!installed) {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(gWatchPipe, O_CLOEXEC) != 0) {
            base::logf("Quit signals: no pipe (%s); the signals end the process as they do by default",
                       std::strerror(errno));
            return;
        }
        for (int signal : kQuitSignals) {
            struct sigaction action {};
            action.sa_handler = handleQuitSignal;
            // Other threads' waits (a camera's stream, a socket) go on through the signal.
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            for (int other : kQuitSignals) sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
        installed = true;
        std::thread(watchForTheMainThread).detach();
    }
    // The reading end is watched by this application's event loop (and goes with it).
    static QPointer<QSocketNotifier> notifier;
    if (notifier) return;
    notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier.data(), &QSocketNotifier::activated, [] {
        unsigned char number = 0;
        while (::read(gPipe[0], &number, 1) == 1) {
            noteEnding();
            base::logf("Quit signals: %s: the application quits", signalName(number));
            base::crashLogf("Quit by %s", signalName(number));
            if (auto& quit = quitFunction()) quit(number);
        }
    });
}

}  // namespace services::QuitSignals
