/*
 * Opens a library on a loader thread and keeps that load waiting on a pipe, so that the test can
 * act while it is under way. Two pipes are put on fixed descriptor numbers: one brings word that
 * the load has begun, the other carries the single byte that ends the hold. The destructor lets
 * go, joins both threads, and only then gives the fixed numbers back.
 */
#include "support/HeldLibraryLoad.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#ifndef PIXQUA_HELD_LOAD_LIBRARY
#define PIXQUA_HELD_LOAD_LIBRARY ""
#endif

namespace testsupport {

namespace {
constexpr int kReleaseFd = 987, kStartedFd = 988;
constexpr auto kLongWhile = std::chrono::seconds(20);
}  // namespace

HeldLibraryLoad::HeldLibraryLoad() {
    if (pipe2(release_, O_CLOEXEC) != 0 || pipe2(started_, O_CLOEXEC) != 0) return;
    // The fixed numbers the library uses; whatever had them is put back afterwards.
    savedRelease_ = fcntl(kReleaseFd, F_DUPFD_CLOEXEC, 100);
    savedStarted_ = fcntl(kStartedFd, F_DUPFD_CLOEXEC, 100);
    dup3(release_[0], kReleaseFd, O_CLOEXEC);
    dup3(started_[1], kStartedFd, O_CLOEXEC);
    // Both threads are made before the hold begins.
    watchdog_ = std::thread([this] {
        {
            // A true result means letGo() came first and writes the byte itself, so the watchdog
            // is done.
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, kLongWhile, [this] { return letGo_.load(); })) return;
        }
        // Whoever turns the flag first writes the byte, so it is written once.
        if (!letGo_.exchange(true)) {
            byItself_ = true;
            char byte = 'x';
            (void)!write(release_[1], &byte, 1);
        }
    });
    loader_ = std::thread([this] {
        if (void* library = dlopen(PIXQUA_HELD_LOAD_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
            loaded_ = true;
            dlclose(library);
        }
    });
    char byte = 0;
    pollfd started{started_[0], POLLIN, 0};
    // After 5000 ms without a byte held_ is false.
    held_ = poll(&started, 1, 5000) == 1 && read(started_[0], &byte, 1) == 1;
}

void HeldLibraryLoad::letGo() {
    {
        // Set under the mutex, or the watchdog could miss the notification between its check and
        // its wait.
        std::lock_guard lock(mutex_);
        if (letGo_.exchange(true)) return;
    }
    changed_.notify_all();
    char byte = 'x';
    (void)!write(release_[1], &byte, 1);
}

HeldLibraryLoad::~HeldLibraryLoad() {
    letGo();
    if (watchdog_.joinable()) watchdog_.join();
    if (loader_.joinable()) loader_.join();
    // A saved number of -1 means nothing was open there to put back.
    for (auto [saved, fixed] : {std::pair{savedRelease_, kReleaseFd}, std::pair{savedStarted_, kStartedFd}}) {
        if (saved >= 0) {
            dup3(saved, fixed, O_CLOEXEC);
            close(saved);
        } else {
            close(fixed);
        }
    }
    for (int fd : {release_[0], release_[1], started_[0], started_[1]})
        if (fd >= 0) close(fd);
}

}  // namespace testsupport
