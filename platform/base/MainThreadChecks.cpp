// The main thread's watchdog and its check on blocking waits.
#include "platform/base/MainThreadChecks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "platform/base/Log.h"

namespace base::mainthread {

namespace {

// A non-empty setting overrides the build type: "0" turns the checks off and any other text, even
// "false", turns them on. Without one, builds with NDEBUG start with checks off and others with
// checks on.
bool enabledAtStart() {
    if (const char* setting = std::getenv("PIXQUA_MAIN_THREAD_CHECKS"); setting && *setting)
        return std::strcmp(setting, "0") != 0;
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> enabled{enabledAtStart()};
    return enabled;
}

std::atomic<WaitCheck::Mode> gWaitMode{WaitCheck::Mode::Log};

// The innermost task running on this thread; each task's outer_ links to the one around it.
thread_local WatchedTask* tCurrentTask = nullptr;

// The steady clock is not affected by changes to the system time, so differences are real
// durations.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The task observers, the wait recorders and the places already logged; lives until exit (the
// checks may run while statics are torn down).
struct Registry {
    std::mutex mutex;  // guards everything below
    std::vector<std::pair<int, TaskObserver>> observers;
    int nextToken = 1;
    std::vector<WaitRecorder*> recorders;
    std::set<std::string> loggedWaits;
};

Registry& registry() {
    static Registry& shared = *new Registry;
    return shared;
}

// Mirrors observers.size() so that tasks can see whether anyone listens without taking the
// registry's mutex. Both functions that change the list must update it.
std::atomic<int> gObserverCount{0};

}  // namespace

bool checksEnabled() {
    return enabledFlag().load(std::memory_order_relaxed);
}

void setChecksEnabled(bool enabled) {
    enabledFlag().store(enabled);
}

std::string describe(const TaskLabel& label) {
    if (label.name && *label.name) return label.name;
    std::string file = label.origin.file_name();
    // The place relative to the source tree, whose root this file's own path gives.
    static const std::string root = [] {
        std::string self = std::source_location::current().file_name();
        auto at = self.rfind("platform/base/");
        return at == std::string::npos ? std::string() : self.substr(0, at);
    }();
    if (!root.empty() && file.starts_with(root))
        file.erase(0, root.size());
    else if (file.starts_with(PIXQUA_SOURCE_DIR))  // a file a unity build included by its absolute path
        file.erase(0, std::string_view(PIXQUA_SOURCE_DIR).size());
    return file + ":" + std::to_string(label.origin.line());
}

int addTaskObserver(TaskObserver observer) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    int token = shared.nextToken++;
    shared.observers.emplace_back(token, std::move(observer));
    gObserverCount.store(int(shared.observers.size()));
    return token;
}

// An unknown token removes nothing. An observer may still be called shortly after its removal if a
// task ending on another thread had already copied the list.
void removeTaskObserver(int token) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.observers, [token](const auto& entry) { return entry.first == token; });
    gObserverCount.store(int(shared.observers.size()));
}

// Tasks nest like a stack, so they must end on the same thread in reverse order of their start.
// Whether to time is decided once, here: a task begun with checks off and no observers stays
// unreported even if that changes before it ends.
WatchedTask::WatchedTask(TaskLabel label) : label_(label), outer_(tCurrentTask) {
    tCurrentTask = this;
    timed_ = checksEnabled() || gObserverCount.load(std::memory_order_relaxed) > 0;
    if (timed_) start_ = seconds();
}

WatchedTask::~WatchedTask() {
    // Restored before any reporting, so a wait made by an observer is attributed to the enclosing
    // task.
    tCurrentTask = outer_;
    if (!timed_) return;
    const double took = seconds() - start_;
    const bool stalled = took > kStallSeconds && checksEnabled();
    // Leaves before the name is built, which keeps ordinary tasks cheap. Observers receive every
    // timed task, not just the stalled ones.
    if (!stalled && gObserverCount.load(std::memory_order_relaxed) == 0) return;
    TaskTiming timing{describe(label_), took};
    if (stalled) logf("main thread: %s held the thread for %.0f ms", timing.name.c_str(), took * 1000);
    // Copied under the lock and called outside it, so an observer may add or remove observers
    // without deadlocking.
    std::vector<TaskObserver> observers;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [token, observer] : shared.observers) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(timing);
}

WatchedTask* WatchedTask::current() {
    return tCurrentTask;
}

// Does nothing off the main thread or with checks off. Otherwise every wait reaches the recorders,
// while in Log mode each place is logged only once.
void noteBlockingWait(const char* kind, std::source_location where) {
    if (!checksEnabled() || !Queue::isMain()) return;
    Wait wait{kind, describe(TaskLabel(nullptr, where)),
              tCurrentTask ? describe(tCurrentTask->label()) : std::string()};
    bool firstAtPlace = false;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        // The registry's mutex is taken before the recorder's own, and recorders unregister under
        // the registry's mutex, so none can be destroyed while it is being written to.
        for (WaitRecorder* recorder : shared.recorders) recorder->record(wait);
        // insert() reports true only when the place was not in the set yet.
        firstAtPlace = shared.loggedWaits.insert(wait.where).second;
    }
    const bool fatal = gWaitMode.load() == WaitCheck::Mode::Fatal;
    if (firstAtPlace || fatal) {
        logf("main thread: %s waits at %s%s%s", wait.kind.c_str(), wait.where.c_str(),
             wait.task.empty() ? "" : " in ", wait.task.c_str());
    }
    if (fatal) {
        crashLogf("main thread: %s waits at %s", wait.kind.c_str(), wait.where.c_str());
        // Written directly as well, because log lines may have been silenced on stderr and the
        // process ends next.
        std::fprintf(stderr, "fatal: a blocking wait on the main thread (%s at %s)\n", wait.kind.c_str(),
                     wait.where.c_str());
        std::abort();
    }
}

// The mode is shared by all threads. Each check remembers the mode it replaced, so nested checks
// must end in reverse order to restore the right one.
WaitCheck::WaitCheck(Mode mode) : previous_(gWaitMode.exchange(mode)) {}

WaitCheck::~WaitCheck() {
    gWaitMode.store(previous_);
}

WaitRecorder::WaitRecorder() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.recorders.push_back(this);
}

WaitRecorder::~WaitRecorder() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::erase(shared.recorders, this);
}

void WaitRecorder::record(const Wait& wait) {
    std::lock_guard lock(mutex_);
    waits_.push_back(wait);
}

std::vector<Wait> WaitRecorder::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

std::string WaitRecorder::summary() const {
    std::string text;
    // waits() returns a copy and takes the mutex itself, so this method must not hold it. Each
    // wait begins with a line break, and with no waits the text is empty.
    for (const Wait& wait : waits()) {
        text += "\n  " + wait.kind + " at " + wait.where;
        if (!wait.task.empty()) text += " in " + wait.task;
    }
    return text;
}

}  // namespace base::mainthread
