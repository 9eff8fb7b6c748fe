// The main thread's checks for debug and test builds: a watchdog that times each main-queue block and
// logs every one that holds the thread longer than kStallSeconds, by name, and a check that notes each
// blocking wait (semaphore, group, job) made on the main thread.
//
// The checks are on in debug builds and in the test binaries (their environment switches them on);
// PIXQUA_MAIN_THREAD_CHECKS=1 turns them on in any build and 0 off. A stall is only ever a log line: a
// loaded machine must not fail anything. A wait is logged once per place in the code, and is fatal
// while a WaitCheck::Fatal is in force.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace base::mainthread {

// Longer than this, a main-queue block is a stall and is logged.
inline constexpr double kStallSeconds = 0.1;

bool checksEnabled();
void setChecksEnabled(bool enabled);

// "name", or "file:line" of where the block was posted when it has no name.
std::string describe(const TaskLabel& label);

// One stretch of main-thread work as the watchdog measured it.
struct TaskTiming {
    std::string name;
    double seconds = 0;
};
// Observers hear every timed stretch, on the main thread, while the checks are on or any observer is
// installed (benchmarks measure the longest stall through them). Returns a token for removal.
using TaskObserver = std::function<void(const TaskTiming&)>;
int addTaskObserver(TaskObserver observer);
void removeTaskObserver(int token);

// Times one stretch of main-thread work under a label: the main queue times each block it runs with
// one; a caller that does main-thread work outside a block (an event handler, a benchmark's scripted
// step) may open its own. Nested stretches are timed each in full. Main thread only.
class WatchedTask {
public:
    explicit WatchedTask(TaskLabel label);
    ~WatchedTask();
    WatchedTask(const WatchedTask&) = delete;
    WatchedTask& operator=(const WatchedTask&) = delete;

    // Names the stretch anew (a delayed block run through the clock takes the label of its `after`).
    void relabel(TaskLabel label) { label_ = label; }
    // The innermost stretch being timed on the calling thread, if any.
    static WatchedTask* current();
    const TaskLabel& label() const { return label_; }

private:
    TaskLabel label_;
    WatchedTask* outer_;
    double start_ = 0;
    bool timed_ = false;
};

// A blocking wait made on the main thread: what waited, the caller's place ("file:line") and the
// main-thread task it ran in ("" outside any).
struct Wait {
    std::string kind;
    std::string where;
    std::string task;
};

// Called by every blocking wait (Semaphore::wait, Group::wait, the engine's job waits) with its
// caller's place: on the main thread, while the checks are on, the wait is recorded by every
// WaitRecorder, logged (once per place) and, under WaitCheck::Fatal, ends the process.
void noteBlockingWait(const char* kind, std::source_location where = std::source_location::current());

// What a wait on the main thread does: Log (the default) or Fatal (the debug assertion, for a road
// that must never wait there). Holds for the scope of the object.
class WaitCheck {
public:
    enum class Mode { Log, Fatal };
    explicit WaitCheck(Mode mode);
    ~WaitCheck();
    WaitCheck(const WaitCheck&) = delete;
    WaitCheck& operator=(const WaitCheck&) = delete;

private:
    Mode previous_;
};

// Collects the main thread's blocking waits made during its scope (tests of roads that must not wait
// assert that it holds none). Thread-safe.
class WaitRecorder {
public:
    WaitRecorder();
    ~WaitRecorder();
    WaitRecorder(const WaitRecorder&) = delete;
    WaitRecorder& operator=(const WaitRecorder&) = delete;

    std::vector<Wait> waits() const;
    // One line per wait, for a test's failure message.
    std::string summary() const;

private:
    friend void noteBlockingWait(const char*, std::source_location);
    void record(const Wait& wait);
    mutable std::mutex mutex_;  // guards waits_
    std::vector<Wait> waits_;
};

}  // namespace base::mainthread
