// A library load held under way, as the GL driver's is while it is relocated (hundreds of milliseconds
// on a busy machine): the dynamic loader's lock is held, and every thread made meanwhile waits for it.
// The load runs on a thread made before the hold; the test lets it go, or the hold lets itself go after
// a long while so that a main thread stuck behind it fails its test rather than hangs it
// (letGoByItself() says so).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

class HeldLibraryLoad {
public:
    // Returns once the load holds the loader's lock (held() is false when it could not be held).
    HeldLibraryLoad();
    ~HeldLibraryLoad();
    HeldLibraryLoad(const HeldLibraryLoad&) = delete;
    HeldLibraryLoad& operator=(const HeldLibraryLoad&) = delete;

    bool held() const { return held_; }
    void letGo();
    // The load ended: the library is open (and closed again).
    bool loaded() const { return loaded_.load(); }
    bool letGoByItself() const { return byItself_.load(); }

private:
    int release_[2] = {-1, -1}, started_[2] = {-1, -1};
    int savedRelease_ = -1, savedStarted_ = -1;
    bool held_ = false;
    std::mutex mutex_;  // with changed_: the watchdog's wait for letGo()
    std::condition_variable changed_;
    std::atomic<bool> letGo_{false}, byItself_{false}, loaded_{false};
    std::thread loader_, watchdog_;
};

}  // namespace testsupport
