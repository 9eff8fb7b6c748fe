// The system clock (with the thread that posts work as it falls due), the fake clock for tests and the
// process-wide current clock.
#include "platform/base/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "platform/base/DispatchInternal.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"

namespace base {

namespace {

// Null stands for the system clock. The pointer doesn't own the clock, so whoever sets one must
// keep it alive while it is current.
std::atomic<Clock*> gCurrent{nullptr};

// Work waiting for its time, earliest first; equal times keep the order they were scheduled in.
struct ScheduledWork {
    double due;
    std::uint64_t sequence;
    Queue queue;
    std::function<void()> block;
};
// priority_queue puts the greatest element on top, so the comparison is reversed: of two items due
// at 2.0 with sequences 5 and 6, the one with 5 comes out first.
struct LaterFirst {
    bool operator()(const ScheduledWork& a, const ScheduledWork& b) const {
        return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
};
using WorkHeap = std::priority_queue<ScheduledWork, std::vector<ScheduledWork>, LaterFirst>;

// Moves the top out of a priority queue (top() is const).
ScheduledWork popTop(WorkHeap& heap) {
    // The heap must not be empty. Moving from the top before pop() leaves due and sequence intact,
    // the only fields the ordering reads.
    ScheduledWork work = std::move(const_cast<ScheduledWork&>(heap.top()));
    heap.pop();
    return work;
}

// Steady time, so setting the computer's clock neither delays nor hastens scheduled work.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The system clock's pending work and the thread that posts it when due.
class DispatchTimeline {
public:
    void schedule(double due, const Queue& queue, std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            heap_.push({due, nextSequence_++, queue, std::move(block)});
            if (!started_) {
                started_ = true;
                // The system clock lives until exit, and so does this thread.
                std::thread([this] { run(); }).detach();
            }
        }
        // Needed even when the thread already sleeps towards another item: if it waits 10 seconds
        // and the new work is due in 1, it must look at the top again.
        cv_.notify_all();
    }

private:
    // Each wait is followed by a fresh look at the heap, so early or spurious wake-ups do no harm.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (heap_.empty()) {
                cv_.wait(lock);
                continue;
            }
            double wait = heap_.top().due - steadySeconds();
            if (wait > 0) {
                // The cap keeps a very distant due time from overflowing the wait's conversion; a
                // two-hour wait simply takes more than one round.
                cv_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 3600.0)));
                continue;
            }
            {
                // This scope ends before the lock is taken again, so posting the work and
                // destroying what is left of it happen unlocked, and code run by either can call
                // schedule() without deadlock.
                ScheduledWork work = popTop(heap_);
                lock.unlock();
                work.queue.async(std::move(work.block));
            }
            lock.lock();
        }
    }

    std::mutex mutex_;  // guards heap_, nextSequence_, started_
    std::condition_variable cv_;
    WorkHeap heap_;
    std::uint64_t nextSequence_ = 0;
    bool started_ = false;
};

// ---------------------------------------------------------------------------------------------------

Clock::~Clock() = default;

Clock& Clock::current() {
    Clock* clock = gCurrent.load();
    return clock ? *clock : system();
}

void Clock::setCurrent(Clock* clock) {
    gCurrent.store(clock);
}

Clock& Clock::system() {
    static SystemClock& clock = *new SystemClock;  // lives until exit: its thread may post at any time
    return clock;
}

SystemClock::SystemClock() : timeline_(std::make_unique<DispatchTimeline>()) {}
SystemClock::~SystemClock() = default;

double SystemClock::now() const {
    return steadySeconds();
}

Date SystemClock::wallTime() const {
    return Date::now();
}

void SystemClock::scheduleAt(double dueTime, const Queue& queue, std::function<void()> block) {
    timeline_->schedule(dueTime, queue, std::move(block));
}

// ---------------------------------------------------------------------------------------------------

struct FakeClock::State {
    mutable std::mutex mutex;  // guards everything below
    double now;
    double start;
    Date wallStart;
    WorkHeap heap;
    std::uint64_t nextSequence = 0;
};

FakeClock::FakeClock(double start, Date wallStart) : state_(std::make_unique<State>()) {
    state_->now = start;
    state_->start = start;
    state_->wallStart = wallStart;
}

// Steps down only if this clock is still current; a different clock set since then is left in
// place.
FakeClock::~FakeClock() {
    Clock* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

double FakeClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

Date FakeClock::wallTime() const {
    std::lock_guard lock(state_->mutex);
    // Wall time moves with the fake time: a clock started at 100 and now at 130 reports wallStart
    // plus 30 seconds.
    return Date{state_->wallStart.secondsSinceReferenceDate + (state_->now - state_->start)};
}

void FakeClock::scheduleAt(double dueTime, const Queue& queue, std::function<void()> block) {
    {
        std::lock_guard lock(state_->mutex);
        // Work due exactly now isn't held; it is posted below, after the lock is released.
        if (dueTime > state_->now) {
            state_->heap.push({dueTime, state_->nextSequence++, queue, std::move(block)});
            return;
        }
    }
    queue.async(std::move(block));  // already due
}

std::size_t FakeClock::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->heap.size();
}

std::optional<double> FakeClock::nextDueTime() const {
    std::lock_guard lock(state_->mutex);
    if (state_->heap.empty()) return std::nullopt;
    return state_->heap.top().due;
}

void FakeClock::advance(double seconds) {
    if (seconds > 0) advanceTo(now() + seconds);
}

// Steps from one due time to the next instead of jumping, so a block sees the time it was due. On
// the main thread the queues are worked along the way; on another thread the work is only posted,
// and may run after time has moved on.
void FakeClock::advanceTo(double time) {
    const bool onMain = dispatch::claimMainThread();
    // Blocks already queued run first, since they may schedule work that belongs to this advance.
    if (onMain) RunLoop::drain();
    for (;;) {
        std::optional<ScheduledWork> next;
        {
            std::lock_guard lock(state_->mutex);
            // The heap is read anew each round, so work added on the way is included: advancing
            // from 0 to 10, a block at 3 that schedules for 5 has its work taken at 5.
            if (state_->heap.empty() || state_->heap.top().due > time) break;
            next = popTop(state_->heap);
            state_->now = std::max(state_->now, next->due);
        }
        ScheduledWork& work = *next;
        if (!onMain) {
            work.queue.async(std::move(work.block));
            continue;
        }
        if (work.queue == Queue::main()) {
            work.queue.async(std::move(work.block));
        } else {
            // Let it finish before time moves on, pumping the main queue in case it needs it.
            auto finished = std::make_shared<std::atomic<bool>>(false);
            // The flag is shared because the block and the waiting loop each need it, whichever
            // ends last.
            work.queue.async([block = std::move(work.block), finished] {
                block();
                finished->store(true);
                dispatch::wakeMainWaiters();
            });
            RunLoop::runUntil([&finished] { return finished->load(); }, 60.0);
        }
        // Runs main-queue work, including what the finished block posted there, before the next
        // due time is taken.
        RunLoop::drain();
    }
    {
        std::lock_guard lock(state_->mutex);
        // Covers the stretch after the last item; max() keeps time from going backwards when the
        // target is already past.
        state_->now = std::max(state_->now, time);
    }
    if (onMain) RunLoop::drain();
}

ScopedFakeClock::ScopedFakeClock(double start, Date wallStart)
    : FakeClock(start, wallStart), previous_(&Clock::current()) {
    Clock::setCurrent(this);
}

ScopedFakeClock::~ScopedFakeClock() {
    // Scoped clocks nest, so they must end in reverse order of creation. The system clock is put
    // back as null, the form current() reads as the default.
    Clock::setCurrent(previous_ == &Clock::system() ? nullptr : previous_);
}

}  // namespace base
