// RunLoop: pumping the main queue, end-of-turn observers.
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DispatchInternal.h"
#include "platform/base/Log.h"

namespace base {

namespace {

// Turns that drain() runs at most: work that keeps re-posting itself must not hang the caller.
constexpr int kMaxTurnsPerDrain = 1000;
// How often runUntil looks at its condition when nothing is posted to the main queue.
constexpr double kConditionPollSeconds = 0.005;

struct TurnObservers {
    std::mutex mutex;  // guards list, nextToken
    std::vector<std::pair<int, RunLoop::Observer>> list;
    int nextToken = 1;
};

TurnObservers& turnObservers() {
    static TurnObservers& observers = *new TurnObservers;
    return observers;
}

bool requireMainThread(const char* caller) {
    if (dispatch::claimMainThread()) return true;
    logf("RunLoop: %s called off the main thread; the main queue is not pumped", caller);
    return false;
}

}  // namespace

std::size_t RunLoop::drain() {
    if (!requireMainThread("drain()")) return 0;
    // At least one turn, so that an event group opened outside any block still closes.
    std::size_t ran = dispatch::runMainTurn();
    for (int turn = 1; turn < kMaxTurnsPerDrain && dispatch::mainHasWork(); ++turn)
        ran += dispatch::runMainTurn();
    return ran;
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    using SteadyClock = std::chrono::steady_clock;
    const bool onMain = requireMainThread("runUntil()");
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
                                 timeoutSeconds > 0 ? std::min(timeoutSeconds, 1e8) : 0.0));
    for (;;) {
        if (onMain) drain();
        if (condition()) return true;
        double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        dispatch::waitForMainWork(std::min(left, kConditionPollSeconds));
    }
}

void RunLoop::runFor(double seconds) {
    if (auto* fake = dynamic_cast<FakeClock*>(&Clock::current())) {
        fake->advance(seconds);
        return;
    }
    runUntil([] { return false; }, seconds);
}

void RunLoop::endTurn() {
    std::vector<std::pair<int, Observer>> observers;
    {
        std::lock_guard lock(turnObservers().mutex);
        observers = turnObservers().list;
    }
    for (auto& [token, observer] : observers) {
        bool stillThere = false;
        {
            std::lock_guard lock(turnObservers().mutex);
            auto& list = turnObservers().list;
            stillThere = std::any_of(list.begin(), list.end(),
                                     [token](const auto& entry) { return entry.first == token; });
        }
        if (stillThere) observer();  // an earlier observer may have removed it
    }
}

int RunLoop::addEndOfTurnObserver(Observer observer) {
    std::lock_guard lock(turnObservers().mutex);
    int token = turnObservers().nextToken++;
    turnObservers().list.emplace_back(token, std::move(observer));
    return token;
}

void RunLoop::removeEndOfTurnObserver(int token) {
    std::lock_guard lock(turnObservers().mutex);
    std::erase_if(turnObservers().list, [token](const auto& entry) { return entry.first == token; });
}

}  // namespace base
