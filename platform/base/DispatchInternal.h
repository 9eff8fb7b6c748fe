// Internal links between Queue, RunLoop and the clocks: pumping the main queue and the main thread.
#pragma once

#include <cstddef>

namespace base::dispatch {

// Makes the calling thread the main thread when none is set yet; true when the caller is it.
bool claimMainThread();

// Runs one turn of the main queue (the blocks queued when it starts); returns how many ran.
// Caller must be the main thread.
std::size_t runMainTurn();
bool mainHasWork();
// Waits up to `seconds` (real time) for work to be posted to the main queue.
void waitForMainWork(double seconds);
// Wakes threads in waitForMainWork without posting anything (a condition they poll changed).
void wakeMainWaiters();

}  // namespace base::dispatch
