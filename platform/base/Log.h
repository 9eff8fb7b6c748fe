// base::log: the device log (stderr and Pixqua.log) and the crash reporter's log sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace base {

// One line to the device log: stderr and the log file (see setLogFile).
void log(std::string_view message);
// printf-style form: base::logf("OpenGL error 0x%04X", code).
void logf(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The crash reporter's log: lines go to the installed sink (platform/services installs one that
// writes the crash reporter's own file). Without a sink the lines are dropped.
void crashLog(std::string_view message);
void crashLogf(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
using LogSink = std::function<void(std::string_view)>;
void setCrashLogSink(LogSink sink);

// Where the device log's file goes; empty turns the file off. The application sets
// <data folder>/Pixqua.log at start-up.
void setLogFile(const std::string& path);
// Tests capture the device log through this (in addition to stderr and the file); empty removes it.
void setLogObserver(LogSink observer);
// Silences stderr (the file and the observer still receive lines).
void setLogToStderr(bool enabled);

}  // namespace base
