/*
 * Sends log lines to stderr, an optional file and an optional observer, and crash lines to a
 * separate sink. All destinations live in one state object behind one lock, and the setters swap
 * them under it. The printf-style forms only format and pass the text on.
 */
#include "platform/base/Log.h"

#include "platform/base/File.h"
#include "platform/base/Format.h"

#include <cstdio>
#include <mutex>

namespace base {
namespace {
// One lock guards every piece of logging state below.
std::mutex& logLock() {
    // Created on first use, so code running during static initialisation can already log.
    static std::mutex lock;
    return lock;
}
struct LogState {
    File::Appender file;
    LogSink observer;
    LogSink crashSink;
    bool toStderr = true;
};
LogState& state() {
    static LogState instance;
    return instance;
}
}  // namespace

void log(std::string_view message) {
    std::lock_guard guard(logLock());
    auto& current = state();
    if (current.toStderr) std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    if (current.file.isOpen()) {
        std::string line(message);
        line.push_back('\n');
        // One write per line: lines of several processes appending to the file stay whole.
        (void)current.file.append(line);
    }
    // Runs with the lock held, which keeps lines in order. The observer must therefore not call
    // log() or a setter here, as the mutex is not recursive.
    if (current.observer) current.observer(message);
}

void logf(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = formatv(pattern, arguments);
    va_end(arguments);
    log(text);
}

void crashLog(std::string_view message) {
    LogSink sink;
    {
        std::lock_guard guard(logLock());
        // Copied so that the sink runs after the lock is released and may itself use the log.
        sink = state().crashSink;
    }
    if (sink) sink(message);
}

void crashLogf(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = formatv(pattern, arguments);
    va_end(arguments);
    crashLog(text);
}

void setCrashLogSink(LogSink sink) {
    std::lock_guard guard(logLock());
    state().crashSink = std::move(sink);
}

void setLogFile(const std::string& path) {
    std::lock_guard guard(logLock());
    auto& current = state();
    // The old file is let go first, so an empty path or a failed open does not leave lines going
    // to it.
    current.file = File::Appender();
    if (path.empty()) return;
    // A failure is printed directly, because log() would take the lock already held here.
    auto opened = File::Appender::open(path);
    if (opened)
        current.file = std::move(*opened);
    else if (current.toStderr)
        std::fprintf(stderr, "%s\n", opened.error().localizedDescription.c_str());
}

void setLogObserver(LogSink observer) {
    std::lock_guard guard(logLock());
    state().observer = std::move(observer);
}

void setLogToStderr(bool enabled) {
    std::lock_guard guard(logLock());
    state().toStderr = enabled;
}

}  // namespace base
