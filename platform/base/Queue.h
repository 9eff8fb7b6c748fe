// base::Queue: the main queue, serial queues with their own thread, global concurrent queues, delayed
// work with cancellation, plus Group and Semaphore.
//
// The main thread is the thread that first pumps the main queue (RunLoop::drain/runUntil/runFor,
// FakeClock::advance) or that calls Queue::setMainThread() (the application does this at start-up,
// before anything else). Main-queue work only ever runs on that thread, when it pumps.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

namespace base {

class DispatchQueueImpl;
class DispatchAfterState;
class DispatchGroupState;
class DispatchSemaphoreState;

// What a block posted to a queue is called in the main thread's watchdog (MainThreadChecks.h): the
// name given where it is posted ("editor: refilter"), else the file and line that posted it, which
// the default argument captures at the call. The name is a string literal (it is kept as a pointer).
struct TaskLabel {
    TaskLabel(const char* taskName = nullptr, std::source_location where = std::source_location::current())
        : name(taskName), origin(where) {}
    const char* name;
    std::source_location origin;
};

// Cancels one `after` block. A cancelled block never runs; cancelling after it ran (or on an empty
// handle) does nothing. Copies refer to the same block. Thread-safe.
class AfterHandle {
public:
    AfterHandle() = default;
    void cancel();
    bool isCancelled() const;
    // True once the block has started running.
    bool hasRun() const;

private:
    friend class Queue;
    friend class Timer;
    explicit AfterHandle(std::shared_ptr<DispatchAfterState> state) : state_(std::move(state)) {}
    std::shared_ptr<DispatchAfterState> state_;
};
using Cancellable = AfterHandle;

// A handle to a queue; copies refer to the same queue. Thread-safe.
class Queue {
public:
    enum class Priority { High, Default, Low, Background };
    using Block = std::function<void()>;

    // The queue of the main thread (see above).
    static Queue& main();
    // A concurrent queue backed by a shared pool of worker threads sized to the cores; higher
    // priorities are served first.
    static Queue& global(Priority priority = Priority::Default);
    // A new serial queue: blocks run one at a time, in the order submitted, on the queue's own thread.
    // Releasing the last handle waits for its queued work, running meanwhile (on the main thread) only the
    // main-queue blocks that work waits for in sync(); released inside one of its blocks, it ends alone.
    // A pending `after` block holds a handle until its time comes.
    explicit Queue(std::string label);

    const std::string& label() const;
    bool isSerial() const;  // main and labelled queues

    // Lets go of a serial queue's handle without waiting for its work, where releasing it could wait
    // (an owner going on the main thread while a develop runs there): when it is the last handle, the
    // queue ends on its own thread once the work queued so far is done. Work still to come delivers only
    // to what it holds weakly.
    static void releaseWithoutWaiting(Queue&& queue);

    // Runs `block` later on this queue.
    void async(Block block, TaskLabel label = {}) const;
    // Runs `block` on this queue and waits for it. Never deadlocks on the queue the caller is running
    // on: then (and for the main queue from the main thread, and for global queues) it runs inline.
    // Never sync to the main queue from a thread the main thread may be waiting on.
    void sync(const Block& block, TaskLabel label = {}) const;
    // Runs `block` on this queue once `seconds` have passed on Clock::current().
    AfterHandle after(double seconds, Block block, TaskLabel label = {}) const;

    // True when the calling thread is currently running work of this queue.
    bool isCurrent() const;

    // True when no block of the global queues runs or waits to run. A process waits for this as it
    // ends: a block under way (a picture being decoded) uses what the exit tears down.
    static bool globalWorkIdle();
    // Waits, blocking, until globalWorkIdle() or `timeoutSeconds` have passed (then false). For the
    // end of a process only: a block that waits for the caller never ends meanwhile.
    static bool waitForGlobalWork(double timeoutSeconds);
    // True when no block of the global queues or of any serial queue (one whose thread goes on after
    // its last handle, a static's) runs or waits to run. The end of a process waits for this before
    // the statics go: such a block (a library's background pass reading files) uses them.
    static bool backgroundWorkIdle();
    // Waits until backgroundWorkIdle() or `timeoutSeconds` have passed (then false). On the main
    // thread it runs meanwhile only the main-queue blocks that a thread waits for in sync(). For the
    // end of a process only.
    static bool waitForBackgroundWork(double timeoutSeconds);

    // Marks the calling thread as the main thread.
    static void setMainThread();
    // True on the main thread.
    static bool isMain();
    // The queue whose work the calling thread is running (the main queue on the main thread), if any.
    static std::optional<Queue> current();
    // Called (from any thread) when work is posted to an idle main queue, so the application's event
    // loop can schedule a RunLoop::drain(). Empty removes the hook.
    static void setMainQueueWakeUp(std::function<void()> wakeUp);

    bool operator==(const Queue& other) const { return impl_ == other.impl_; }

private:
    friend class DispatchQueueImpl;
    friend class Timer;
    // Runs `block` on this queue once Clock::current() reaches `clockTime`.
    AfterHandle afterAt(double clockTime, Block block, TaskLabel label = {}) const;
    explicit Queue(std::shared_ptr<DispatchQueueImpl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<DispatchQueueImpl> impl_;
};

// Locks `weak` for work off the main thread: the reference it gives back lets go of the object on the
// main queue, so an object owned by the main thread (a screen, its views and GL state) never ends on a
// worker, and not while the process exits under it.
template <class T>
std::shared_ptr<T> lockReleasingOnMain(const std::weak_ptr<T>& weak) {
    std::shared_ptr<T> strong = weak.lock();
    if (!strong || Queue::isMain()) return strong;
    T* raw = strong.get();
    return std::shared_ptr<T>(raw, [keep = std::move(strong)](T*) mutable {
        if (Queue::isMain()) {
            keep.reset();
            return;
        }
        Queue::main().async([last = std::move(keep)]() mutable { last.reset(); });
    });
}

// Tracks a set of work items; notify() blocks run once all of them have left. Copies refer to the
// same group. Thread-safe.
class Group {
public:
    Group();
    void enter();
    void leave();  // a leave without a matching enter is logged and ignored
    // Runs `block` on `queue` as a member of the group.
    void async(const Queue& queue, Queue::Block block, TaskLabel label = {});
    // Runs `block` on `queue` once the group is empty (at once if it already is).
    void notify(const Queue& queue, Queue::Block block, TaskLabel label = {});
    // Waits until the group is empty; false when `timeoutSeconds` (real time) passed first.
    // Waiting on the main thread for work that needs the main queue deadlocks until the timeout; with
    // the main-thread checks on, a wait there is noted with the caller's place (MainThreadChecks.h).
    bool wait(double timeoutSeconds, std::source_location caller = std::source_location::current());

private:
    std::shared_ptr<DispatchGroupState> state_;
};

// A counting semaphore. Copies refer to the same semaphore. Thread-safe.
class Semaphore {
public:
    explicit Semaphore(long count = 0);
    void signal();
    // Takes one unit; false when `timeoutSeconds` (real time) passed first. A wait on the main thread
    // is noted as the group's is.
    bool wait(double timeoutSeconds, std::source_location caller = std::source_location::current());

private:
    std::shared_ptr<DispatchSemaphoreState> state_;
};

// Runs body(0) ... body(iterations - 1) on the default global queue and returns when every one has
// finished (dispatch_apply). The calling thread takes iterations too, so a call from a global-queue
// worker makes progress even when every worker is busy; iterations must not wait on one another.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

}  // namespace base
