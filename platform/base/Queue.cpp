// Queue, Group and Semaphore: the main queue pumped by RunLoop, serial queues on their own thread, and
// a shared worker pool for the global queues.
#include "platform/base/Queue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DispatchInternal.h"
#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/RunLoop.h"

namespace base {

namespace {

std::atomic<std::thread::id> gMainThread{std::thread::id()};

// The queues whose work this thread is running, innermost last. A serial queue's block run on behalf
// of a caller blocked in sync() also carries the caller's queues, so a nested sync back to one of
// them runs inline instead of deadlocking.
struct RunningQueue {
    const DispatchQueueImpl* impl;
    std::weak_ptr<DispatchQueueImpl> handle;
};
thread_local std::vector<RunningQueue> tRunning;

class RunningScope {
public:
    explicit RunningScope(std::vector<RunningQueue> entries) : count_(entries.size()) {
        tRunning.insert(tRunning.end(), entries.begin(), entries.end());
    }
    ~RunningScope() { tRunning.resize(tRunning.size() - count_); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    std::size_t count_;
};

bool isRunning(const DispatchQueueImpl* impl) {
    return std::any_of(tRunning.begin(), tRunning.end(),
                       [impl](const RunningQueue& r) { return r.impl == impl; });
}

std::chrono::steady_clock::duration toDuration(double seconds) {
    if (!(seconds > 0)) seconds = 0;   // negative or NaN: do not wait
    seconds = std::min(seconds, 1e8);  // about three years: long enough to mean "no limit"
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// A one-shot flag to wait on.
struct DoneSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void set() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

// One block of the main queue, its label for the watchdog, the queues whose threads are blocked in
// sync() until it has run (empty for async work), and whether a thread is blocked so.
struct MainItem {
    Queue::Block block;
    TaskLabel label;
    std::vector<const DispatchQueueImpl*> waitingQueues;
    bool waitedFor = false;
};

// The main queue's pending work; any thread posts, the main thread takes.
struct MainState {
    std::mutex mutex;  // guards items, wakeUpPending
    std::condition_variable cv;
    std::deque<MainItem> items;
    bool wakeUpPending = false;
    std::mutex wakeUpMutex;  // guards wakeUp
    std::function<void()> wakeUp;
};

MainState& mainState() {
    static MainState& state = *new MainState;  // lives until exit: posts may come from any thread then
    return state;
}

// Runs the first main-queue block that a thread of `queue` (of any thread, when null) waits for in
// sync(), if there is one, and leaves every other block where it is. Main thread only.
bool runMainBlockWaitedOnBy(const DispatchQueueImpl* queue) {
    MainState& main = mainState();
    Queue::Block block;
    TaskLabel label;
    {
        std::lock_guard lock(main.mutex);
        auto found = std::find_if(main.items.begin(), main.items.end(), [queue](const MainItem& item) {
            if (!queue) return item.waitedFor;
            return std::find(item.waitingQueues.begin(), item.waitingQueues.end(), queue) !=
                   item.waitingQueues.end();
        });
        if (found == main.items.end()) return false;
        block = std::move(found->block);
        label = found->label;
        main.items.erase(found);
    }
    mainthread::WatchedTask task(label);
    block();
    return true;
}

// The serial queues with work queued or under way, counted across every queue, so that the end of a
// process can wait for them: a queue's thread may outlive its last handle (released in one of its own
// blocks) or belong to a static that is torn down only after the statics its work uses.
struct SerialWork {
    std::mutex mutex;  // guards busy
    std::condition_variable changed;
    long busy = 0;
};

SerialWork& serialWork() {
    static SerialWork& work = *new SerialWork;  // lives until exit: queue threads count in it to the end
    return work;
}

void countSerialQueueBusy(bool busy) {
    SerialWork& work = serialWork();
    {
        std::lock_guard lock(work.mutex);
        work.busy += busy ? 1 : -1;
    }
    if (!busy) work.changed.notify_all();
}

bool serialWorkIdle() {
    SerialWork& work = serialWork();
    std::lock_guard lock(work.mutex);
    return work.busy == 0;
}

// Making a thread waits for the dynamic loader while another thread loads a library: the new thread's
// TLS is set up under the loader's lock, which a library's relocation holds (the GL driver's takes
// hundreds of milliseconds on a busy machine). The main thread makes none itself: the threads it asks
// for are made here, on a thread of our own started with the process.
class ThreadMaker {
public:
    static ThreadMaker& shared() {
        static ThreadMaker& maker = *new ThreadMaker;  // runs until the process exits
        return maker;
    }
    void make(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

private:
    ThreadMaker() {
        std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [this] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }).detach();
    }
    std::mutex mutex_;  // guards jobs_
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
};

// Started while the process starts, before any library is loaded on another thread.
[[maybe_unused]] ThreadMaker& gThreadMakerAtStart = ThreadMaker::shared();

// Worker threads shared by the global queues.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool& pool = []() -> WorkerPool& {
            auto* made = new WorkerPool;  // its threads run until the process exits
            gMade.store(made);
            return *made;
        }();
        return pool;
    }
    // The pool if it was ever made (the checks below make none).
    static WorkerPool* made() { return gMade.load(); }

    void submit(Queue::Priority priority, Queue::Block block) {
        {
            std::lock_guard lock(mutex_);
            pending_[static_cast<std::size_t>(priority)].push_back(std::move(block));
        }
        cv_.notify_one();
    }

    bool idle() {
        std::lock_guard lock(mutex_);
        return running_ == 0 && !hasWork();
    }
    bool waitUntilIdle(double timeoutSeconds) {
        std::unique_lock lock(mutex_);
        return idleChanged_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                     [this] { return running_ == 0 && !hasWork(); });
    }

private:
    // Making a thread costs its maker a stack mapped and guarded (page tables changed under every
    // running thread of the process): the first caller makes one worker, which makes the others before
    // it takes any work. Work submitted meanwhile waits in the queue for the first free worker.
    WorkerPool() {
        std::thread([this] {
            unsigned count = std::max(4u, std::thread::hardware_concurrency());
            for (unsigned i = 1; i < count; ++i) std::thread([this] { work(); }).detach();
            work();
        }).detach();
    }

    void work() {
        for (;;) {
            Queue::Block block;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return hasWork(); });
                for (auto& queue : pending_) {
                    if (queue.empty()) continue;
                    block = std::move(queue.front());
                    queue.pop_front();
                    break;
                }
                ++running_;
            }
            block();
            block = nullptr;  // what it holds goes before the block counts as done
            std::lock_guard lock(mutex_);
            if (--running_ == 0 && !hasWork()) idleChanged_.notify_all();
        }
    }

    bool hasWork() const {
        return std::any_of(pending_.begin(), pending_.end(),
                           [](const auto& queue) { return !queue.empty(); });
    }

    static inline std::atomic<WorkerPool*> gMade{nullptr};
    std::mutex mutex_;  // guards pending_ and running_
    std::condition_variable cv_, idleChanged_;
    std::array<std::deque<Queue::Block>, 4> pending_;  // by priority, High first
    int running_ = 0;                                  // blocks being run
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queue implementations

class DispatchQueueImpl : public std::enable_shared_from_this<DispatchQueueImpl> {
public:
    enum class Kind { Main, Serial, Global };

    DispatchQueueImpl(Kind kind, std::string label, Queue::Priority priority = Queue::Priority::Default)
        : kind_(kind), label_(std::move(label)), priority_(priority) {}

    ~DispatchQueueImpl() {
        if (!serial_) return;
        {
            std::lock_guard lock(serial_->mutex);
            serial_->stop = true;
        }
        serial_->cv.notify_all();
        std::thread& thread = serial_->thread;
        {
            // A thread asked for by the main thread may not be made yet.
            std::unique_lock lock(serial_->mutex);
            serial_->cv.wait(lock, [this] { return serial_->made; });
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // the last handle went away in one of our own blocks
            return;
        }
        if (Queue::isMain()) {
            // The queued work finishes first. Of the main queue, only the blocks this queue's work is
            // blocked on in sync() run meanwhile: anything else would run unrelated work (a screen's
            // update, a delegate call) inside whatever destructor let go of the queue.
            std::unique_lock lock(serial_->mutex);
            while (!serial_->finished) {
                lock.unlock();
                bool ran = runMainBlockWaitedOnBy(this);
                lock.lock();
                if (!ran) {
                    serial_->cv.wait_for(lock, std::chrono::milliseconds(1),
                                         [this] { return serial_->finished; });
                }
            }
        }
        thread.join();
    }

    // Blocks posted before the thread is made wait for it in the queue.
    void startSerial() {
        serial_ = std::make_shared<SerialState>();
        auto start = [state = serial_, raw = this, self = weak_from_this()] {
            std::thread made([state, raw, self] { runSerial(*state, raw, self); });
            {
                std::lock_guard lock(state->mutex);
                state->thread = std::move(made);
                state->made = true;
            }
            state->cv.notify_all();
        };
        if (Queue::isMain())
            ThreadMaker::shared().make(std::move(start));
        else
            start();
    }

    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }

    void async(Queue::Block block, const TaskLabel& label) {
        switch (kind_) {
            case Kind::Main:
                postMain(std::move(block), label);
                break;
            case Kind::Serial:
                postSerial(std::move(block));
                break;
            case Kind::Global:
                postGlobal(std::move(block));
                break;
        }
    }

    void sync(const Queue::Block& block, const TaskLabel& label) {
        switch (kind_) {
            case Kind::Main:
                if (Queue::isMain()) {
                    block();
                    return;
                }
                break;
            case Kind::Serial:
                if (isRunning(this)) {
                    block();
                    return;
                }
                break;
            case Kind::Global: {
                RunningScope scope({{this, weak_from_this()}});
                block();
                return;
            }
        }
        auto done = std::make_shared<DoneSignal>();
        // A serial block run for a blocked caller may re-enter the caller's queues inline; this queue
        // stays innermost.
        std::vector<RunningQueue> borrowed;
        if (kind_ == Kind::Serial) {
            borrowed = tRunning;
            borrowed.push_back({this, weak_from_this()});
        }
        Queue::Block wrapped = [&block, done, borrowed = std::move(borrowed)] {
            RunningScope scope(borrowed);
            block();
            done->set();
        };
        if (kind_ == Kind::Main) {
            std::vector<const DispatchQueueImpl*> waiting;
            for (const auto& running : tRunning) waiting.push_back(running.impl);
            postMain(std::move(wrapped), label, std::move(waiting), true);
        } else {
            postSerial(std::move(wrapped));
        }
        done->wait();
    }

    bool isCurrent() const { return kind_ == Kind::Main ? Queue::isMain() : isRunning(this); }

private:
    struct SerialState {
        std::mutex mutex;  // guards items, stop, finished, busy, made
        std::condition_variable cv;
        std::thread thread;  // set once, before made
        bool made = false;
        std::deque<Queue::Block> items;
        bool stop = false;
        bool finished = false;
        bool busy = false;  // a block waits or runs: counted in serialWork()
    };

    static void runSerial(SerialState& state, const DispatchQueueImpl* raw,
                          std::weak_ptr<DispatchQueueImpl> self) {
        RunningScope scope({{raw, std::move(self)}});
        for (;;) {
            Queue::Block block;
            {
                std::unique_lock lock(state.mutex);
                state.cv.wait(lock, [&state] { return state.stop || !state.items.empty(); });
                if (state.items.empty()) break;
                block = std::move(state.items.front());
                state.items.pop_front();
            }
            block();
            block = nullptr;  // what it holds goes before the queue counts as idle
            std::lock_guard lock(state.mutex);
            if (state.items.empty() && state.busy) {
                state.busy = false;
                countSerialQueueBusy(false);
            }
        }
        {
            std::lock_guard lock(state.mutex);
            state.finished = true;
        }
        state.cv.notify_all();
    }

    void postMain(Queue::Block block, const TaskLabel& label,
                  std::vector<const DispatchQueueImpl*> waitingQueues = {}, bool waitedFor = false) {
        MainState& main = mainState();
        bool wake = false;
        {
            std::lock_guard lock(main.mutex);
            main.items.push_back({std::move(block), label, std::move(waitingQueues), waitedFor});
            wake = !main.wakeUpPending;
            main.wakeUpPending = true;
        }
        main.cv.notify_all();
        if (!wake) return;
        std::function<void()> wakeUp;
        {
            std::lock_guard lock(main.wakeUpMutex);
            wakeUp = main.wakeUp;
        }
        if (wakeUp) wakeUp();
    }

    void postSerial(Queue::Block block) {
        {
            std::lock_guard lock(serial_->mutex);
            serial_->items.push_back(std::move(block));
            if (!serial_->busy) {
                serial_->busy = true;
                countSerialQueueBusy(true);
            }
        }
        serial_->cv.notify_one();
    }

    void postGlobal(Queue::Block block) {
        WorkerPool::shared().submit(priority_,
                                    [block = std::move(block), self = weak_from_this(), raw = this] {
                                        RunningScope scope({{raw, self}});
                                        block();
                                    });
    }

    const Kind kind_;
    const std::string label_;
    const Queue::Priority priority_;
    std::shared_ptr<SerialState> serial_;  // serial queues only; shared with the worker thread
};

// ---------------------------------------------------------------------------------------------------
// Delayed work

class DispatchAfterState {
public:
    explicit DispatchAfterState(Queue::Block block) : block_(std::move(block)) {}

    void run() {
        Queue::Block block;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || ran_) return;
            ran_ = true;
            block = std::move(block_);
        }
        block();
    }

    void cancel() {
        Queue::Block released;  // destroyed outside the lock: it may own objects with destructors
        std::lock_guard lock(mutex_);
        if (ran_) return;
        cancelled_ = true;
        released = std::move(block_);
    }

    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool hasRun() const {
        std::lock_guard lock(mutex_);
        return ran_;
    }

private:
    mutable std::mutex mutex_;  // guards everything below
    Queue::Block block_;
    bool cancelled_ = false;
    bool ran_ = false;
};

void AfterHandle::cancel() {
    if (state_) state_->cancel();
}
bool AfterHandle::isCancelled() const {
    return state_ && state_->isCancelled();
}
bool AfterHandle::hasRun() const {
    return state_ && state_->hasRun();
}

// ---------------------------------------------------------------------------------------------------
// Queue

Queue& Queue::main() {
    static Queue& queue = *new Queue(
        std::make_shared<DispatchQueueImpl>(DispatchQueueImpl::Kind::Main, "com.pixqua.main-queue"));
    return queue;
}

Queue& Queue::global(Priority priority) {
    static std::array<Queue*, 4> queues = [] {
        static const char* const labels[] = {"com.pixqua.global.high", "com.pixqua.global.default",
                                             "com.pixqua.global.low", "com.pixqua.global.background"};
        std::array<Queue*, 4> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = new Queue(std::make_shared<DispatchQueueImpl>(DispatchQueueImpl::Kind::Global,
                                                                    labels[i], static_cast<Priority>(i)));
        }
        return made;
    }();
    return *queues[static_cast<std::size_t>(priority)];
}

Queue::Queue(std::string label)
    : impl_(std::make_shared<DispatchQueueImpl>(DispatchQueueImpl::Kind::Serial, std::move(label),
                                                Priority::Default)) {
    impl_->startSerial();
}

const std::string& Queue::label() const {
    return impl_->label();
}
bool Queue::isSerial() const {
    return impl_->kind() != DispatchQueueImpl::Kind::Global;
}
void Queue::releaseWithoutWaiting(Queue&& queue) {
    if (!queue.impl_) return;
    const Queue target = queue;
    // The last handle goes with this block, on the queue's own thread, after the work before it.
    target.async([last = std::move(queue)] {}, "queue: released without waiting");
}
void Queue::async(Block block, TaskLabel label) const {
    impl_->async(std::move(block), label);
}
void Queue::sync(const Block& block, TaskLabel label) const {
    impl_->sync(block, label);
}
bool Queue::isCurrent() const {
    return impl_->isCurrent();
}

AfterHandle Queue::after(double seconds, Block block, TaskLabel label) const {
    return afterAt(Clock::current().now() + std::max(0.0, seconds), std::move(block), label);
}

AfterHandle Queue::afterAt(double clockTime, Block block, TaskLabel label) const {
    auto state = std::make_shared<DispatchAfterState>(std::move(block));
    // The clock posts the block from its own code: on the main thread it takes the label of the
    // `after` that scheduled it.
    Clock::current().scheduleAt(clockTime, *this, [state, label] {
        if (auto* task = mainthread::WatchedTask::current(); task && Queue::isMain()) task->relabel(label);
        state->run();
    });
    return AfterHandle(state);
}

bool Queue::globalWorkIdle() {
    WorkerPool* pool = WorkerPool::made();
    return !pool || pool->idle();
}

bool Queue::waitForGlobalWork(double timeoutSeconds) {
    WorkerPool* pool = WorkerPool::made();
    return !pool || pool->waitUntilIdle(timeoutSeconds);
}

bool Queue::backgroundWorkIdle() {
    return serialWorkIdle() && globalWorkIdle();
}

bool Queue::waitForBackgroundWork(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + toDuration(timeoutSeconds);
    SerialWork& work = serialWork();
    for (;;) {
        if (backgroundWorkIdle()) return true;
        // A block that waits in sync() for the main thread ends only once the main thread runs it.
        if (isMain() && runMainBlockWaitedOnBy(nullptr)) continue;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The global queues tell no one here when they go idle: the wait looks again shortly.
        std::unique_lock lock(work.mutex);
        work.changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void Queue::setMainThread() {
    gMainThread.store(std::this_thread::get_id());
}

bool Queue::isMain() {
    return gMainThread.load() == std::this_thread::get_id();
}

std::optional<Queue> Queue::current() {
    for (auto it = tRunning.rbegin(); it != tRunning.rend(); ++it) {
        if (auto impl = it->handle.lock()) return Queue(std::move(impl));
    }
    if (isMain()) return main();
    return std::nullopt;
}

void Queue::setMainQueueWakeUp(std::function<void()> wakeUp) {
    MainState& main = mainState();
    std::lock_guard lock(main.wakeUpMutex);
    main.wakeUp = std::move(wakeUp);
}

// ---------------------------------------------------------------------------------------------------
// Main-queue pumping (RunLoop and FakeClock)

namespace dispatch {

bool claimMainThread() {
    std::thread::id none;
    gMainThread.compare_exchange_strong(none, std::this_thread::get_id());
    return Queue::isMain();
}

std::size_t runMainTurn() {
    MainState& main = mainState();
    std::size_t count = 0;
    {
        std::lock_guard lock(main.mutex);
        main.wakeUpPending = false;
        count = main.items.size();
    }
    // One block at a time, so that a nested pump (a block that runs the loop) keeps FIFO order.
    std::size_t ran = 0;
    for (; ran < count; ++ran) {
        Queue::Block block;
        TaskLabel label;
        {
            std::lock_guard lock(main.mutex);
            if (main.items.empty()) break;
            block = std::move(main.items.front().block);
            label = main.items.front().label;
            main.items.pop_front();
        }
        mainthread::WatchedTask task(label);
        block();
    }
    RunLoop::endTurn();
    return ran;
}

bool mainHasWork() {
    MainState& main = mainState();
    std::lock_guard lock(main.mutex);
    return !main.items.empty();
}

void waitForMainWork(double seconds) {
    MainState& main = mainState();
    std::unique_lock lock(main.mutex);
    if (main.items.empty()) main.cv.wait_for(lock, toDuration(seconds));  // callers loop on their condition
}

void wakeMainWaiters() {
    MainState& main = mainState();
    { std::lock_guard lock(main.mutex); }  // a waiter between its check and its wait sees the notify
    main.cv.notify_all();
}

}  // namespace dispatch

// ---------------------------------------------------------------------------------------------------
// Group

class DispatchGroupState {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void leave() {
        std::vector<Notification> ready;
        {
            std::lock_guard lock(mutex_);
            if (count_ == 0) {
                log("Group: leave() without a matching enter(); ignored");
                return;
            }
            if (--count_ > 0) return;
            ready.swap(notifications_);
        }
        cv_.notify_all();
        for (auto& [queue, block, label] : ready) queue.async(std::move(block), label);
    }

    void notify(const Queue& queue, Queue::Block block, const TaskLabel& label) {
        {
            std::lock_guard lock(mutex_);
            if (count_ > 0) {
                notifications_.push_back({queue, std::move(block), label});
                return;
            }
        }
        queue.async(std::move(block), label);
    }

    bool wait(double timeoutSeconds, std::source_location caller) {
        if (timeoutSeconds > 0) mainthread::noteBlockingWait("Group::wait", caller);
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, toDuration(timeoutSeconds), [this] { return count_ == 0; });
    }

private:
    struct Notification {
        Queue queue;
        Queue::Block block;
        TaskLabel label;
    };
    std::mutex mutex_;  // guards count_, notifications_
    std::condition_variable cv_;
    long count_ = 0;
    std::vector<Notification> notifications_;
};

Group::Group() : state_(std::make_shared<DispatchGroupState>()) {}
void Group::enter() {
    state_->enter();
}
void Group::leave() {
    state_->leave();
}
void Group::notify(const Queue& queue, Queue::Block block, TaskLabel label) {
    state_->notify(queue, std::move(block), label);
}
bool Group::wait(double timeoutSeconds, std::source_location caller) {
    return state_->wait(timeoutSeconds, caller);
}

void Group::async(const Queue& queue, Queue::Block block, TaskLabel label) {
    state_->enter();
    queue.async(
        [state = state_, block = std::move(block)] {
            block();
            state->leave();
        },
        label);
}

// ---------------------------------------------------------------------------------------------------
// Semaphore

class DispatchSemaphoreState {
public:
    explicit DispatchSemaphoreState(long count) : count_(count) {}

    void signal() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        cv_.notify_one();
    }

    bool wait(double timeoutSeconds, std::source_location caller) {
        if (timeoutSeconds > 0) mainthread::noteBlockingWait("Semaphore::wait", caller);
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, toDuration(timeoutSeconds), [this] { return count_ > 0; })) return false;
        --count_;
        return true;
    }

private:
    std::mutex mutex_;  // guards count_
    std::condition_variable cv_;
    long count_;
};

Semaphore::Semaphore(long count) : state_(std::make_shared<DispatchSemaphoreState>(count)) {}
void Semaphore::signal() {
    state_->signal();
}
bool Semaphore::wait(double timeoutSeconds, std::source_location caller) {
    return state_->wait(timeoutSeconds, caller);
}

namespace {

// What the caller and its helpers share: the next index to take and the number finished.
struct ConcurrentPerformState {
    explicit ConcurrentPerformState(std::size_t count, const std::function<void(std::size_t)>& work)
        : iterations(count), body(work) {}
    const std::size_t iterations;
    const std::function<void(std::size_t)>& body;  // valid until the caller returns: see runSome
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards finished
    std::condition_variable allFinished;
    std::size_t finished = 0;

    // Takes indices until none is left. `body` is only touched for an index taken, and the caller
    // waits for every taken index, so a helper that starts late never reads a dead `body`.
    void runSome() {
        std::size_t done = 0;
        for (std::size_t index = next++; index < iterations; index = next++) {
            body(index);
            ++done;
        }
        if (done == 0) return;
        std::lock_guard lock(mutex);
        finished += done;
        if (finished == iterations) allFinished.notify_all();
    }
};

}  // namespace

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body) {
    if (iterations == 0) return;
    if (iterations == 1) return body(0);
    auto state = std::make_shared<ConcurrentPerformState>(iterations, body);
    const std::size_t helpers =
        std::min<std::size_t>(iterations - 1, std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t i = 0; i < helpers; ++i) Queue::global().async([state] { state->runSome(); });
    state->runSome();
    // Every index still out is being run by a helper that has started it: the wait is bounded by
    // that work, not by the pool.
    std::unique_lock lock(state->mutex);
    state->allFinished.wait(lock, [&] { return state->finished == iterations; });
}

}  // namespace base
