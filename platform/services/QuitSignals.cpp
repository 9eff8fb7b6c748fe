#include "platform/services/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/Log.h"

namespace services::QuitSignals {

namespace {

constexpr int kQuitSignals[kSignalCount] = {SIGTERM, SIGINT, SIGHUP};

// Made once, before the handlers, and never closed: a handler may write into it at any time.
int gPipe[2] = {-1, -1};
std::atomic<bool> gTaken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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
    // A full pipe cannot be: one byte is ever written before the process ends.
    while (::write(gPipe[1], &number, 1) < 0 && errno == EINTR) {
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

}  // namespace

const int* signals() {
    return kQuitSignals;
}

void install(std::function<void(int signal)> quit) {
    quitFunction() = std::move(quit);
    static bool installed = false;
    if (!installed) {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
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
    }
    // The reading end is watched by this application's event loop (and goes with it).
    static QPointer<QSocketNotifier> notifier;
    if (notifier) return;
    notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier.data(), &QSocketNotifier::activated, [] {
        unsigned char number = 0;
        while (::read(gPipe[0], &number, 1) == 1) {
            base::logf("Quit signals: %s: the application quits", signalName(number));
            base::crashLogf("Quit by %s", signalName(number));
            if (auto& quit = quitFunction()) quit(number);
        }
    });
}

}  // namespace services::QuitSignals
