// services::QuitSignals: the signals a desktop sends to end a program (SIGTERM at logout or from a
// service manager, SIGINT from the terminal's Ctrl+C, SIGHUP when its terminal goes) end the
// application as its Quit does, on the main thread: the recording is stored, the photos under way
// are written, then the process exits with status 0.
//
// The handler does no work: it writes the signal's number into a pipe whose other end the event loop
// watches (async-signal-safe), and the main thread reads it there. A main thread that does not read it
// within kTakeSeconds (held in a start that hangs, or stalled) does not keep the process alive: a
// thread of the signals' own then ends the process as the signal's default does. A second such signal, once the
// first was taken, ends the process at once as the signal's default does (a user pressing Ctrl+C
// again, a session that no longer waits). The fatal signals are the crash reporter's
// (services::CrashReporter); the two sets never meet.
#pragma once

#include <functional>

namespace services::QuitSignals {

// Main thread, with the Qt application made: from now on the first of the signals runs `quit` with
// its number on the main thread, through the event loop. Installing again (another application in
// the same process) replaces the function; the handlers are installed once.
void install(std::function<void(int signal)> quit);

// Main thread: the application ends on a road of its own (it lets its work finish in loops that may
// not read the signals): a quit signal no longer ends the process from the signals' thread (a second
// one still does at once).
void noteEnding();

// Seconds the main thread has to take a quit signal before the process ends without it.
inline constexpr double kTakeSeconds = 4;

// The signals taken, in the order above.
inline constexpr int kSignalCount = 3;
const int* signals();

}  // namespace services::QuitSignals
