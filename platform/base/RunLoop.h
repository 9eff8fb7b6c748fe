// base::RunLoop: pumps the main queue. The application's Qt event loop calls drain() when the main
// queue wakes it (Queue::setMainQueueWakeUp); tests call runUntil/runFor.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

class RunLoop {
public:
    // Runs main-queue work that is due now, turn by turn, until the queue is empty (at least one turn,
    // even with nothing queued). A turn runs the blocks queued when it starts, then endTurn(); work
    // they post runs in a following turn. Returns the number of blocks run. Must be called on the
    // main thread (the first caller becomes it).
    static std::size_t drain();

    // Pumps the main queue until `condition` is true or `timeoutSeconds` of real time have passed;
    // returns whether the condition became true. A FakeClock does not advance by itself here.
    static bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);

    // Runs the main queue for `seconds` of Clock time: a current FakeClock is advanced by that much
    // (running what falls due); with the real clock the main queue is pumped for that long.
    static void runFor(double seconds);

    // Ends the current turn: runs the end-of-turn observers (the undo manager closes its event group
    // there). drain() does this after every turn; the UI layer calls it after delivering each event.
    static void endTurn();

    // Observers called on the main thread at the end of each turn. Returns a token for removal.
    using Observer = std::function<void()>;
    static int addEndOfTurnObserver(Observer observer);
    static void removeEndOfTurnObserver(int token);
};

}  // namespace base
