#include "platform/base/Log.h"

#include "platform/base/Format.h"

#include <cstdio>
#include <mutex>

namespace base {
namespace {
// One lock guards every piece of logging state below.
std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}
struct LogState {
    FILE* file = nullptr;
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
    if (current.file) {
        std::fprintf(current.file, "%.*s\n", int(message.size()), message.data());
        std::fflush(current.file);
    }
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
    if (current.file) std::fclose(current.file);
    current.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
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
