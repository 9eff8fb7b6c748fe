/*
 * Stands in for a few GL and EGL entry points so that tests can ask how often each thread called
 * them. Each replacement adds one to its map under the calling thread's id, then forwards to the
 * next definition of the same symbol, which dlsym looks up. The query functions at the end read
 * those maps, and one mutex guards them all. Counts are never reset, so a test interested in one
 * stretch of work compares the values before and after it.
 */
#include "support/GLFinishRecorder.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "support/HeldRenders.h"

namespace {

std::mutex& recorderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::thread::id, std::size_t>& callsByThread() {
    static std::map<std::thread::id, std::size_t> calls;
    return calls;
}

std::map<std::thread::id, std::size_t>& readsByThread() {
    static std::map<std::thread::id, std::size_t> reads;
    return reads;
}

std::map<std::thread::id, std::size_t>& drawsByThread() {
    static std::map<std::thread::id, std::size_t> draws;
    return draws;
}

// Contexts also end as the process's statics go: this record is never destroyed.
std::map<std::thread::id, std::size_t>& contextEndsByThread() {
    static auto* ends = new std::map<std::thread::id, std::size_t>;
    return *ends;
}

// The lock ends with this function, before the caller forwards to the library, so a glFinish that
// blocks for long does not keep other threads from recording or reading.
void count(std::map<std::thread::id, std::size_t>& counts) {
    std::lock_guard lock(recorderMutex());
    ++counts[std::this_thread::get_id()];
}

// Looks up with find rather than operator[], so asking about a thread that made no calls gives 0
// and adds no entry. A thread id may be reused once its thread has ended, and the count then
// carries on from the earlier thread's.
std::size_t countOn(const std::map<std::thread::id, std::size_t>& counts, std::thread::id thread) {
    std::lock_guard lock(recorderMutex());
    auto found = counts.find(thread);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

// Defined in the test binary, this glFinish is the one the code under test calls; it forwards to the
// GL library's.
extern "C" void glFinish(void) {
    count(callsByThread());
    using Finish = void (*)();
    // RTLD_NEXT searches only the objects after this one; an ordinary lookup could return this
    // very function and recurse without end. The static keeps the result, so the search happens
    // once.
    static const auto next = reinterpret_cast<Finish>(dlsym(RTLD_NEXT, "glFinish"));
    if (next) next();
    // Runs after the real glFinish has returned and with the recorder's mutex free.
    testsupport::detail::finishHeldWork();
}

// Likewise glReadPixels (the GL types spelled out: this file names no GL header).
extern "C" void glReadPixels(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels) {
    count(readsByThread());
    using Read = void (*)(int, int, int, int, unsigned, unsigned, void*);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "glReadPixels"));
    if (next) next(x, y, width, height, format, type, pixels);
}

// And the draw calls.
extern "C" void glDrawArrays(unsigned mode, int first, int vertices) {
    count(drawsByThread());
    using Draw = void (*)(unsigned, int, int);
    static const auto next = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "glDrawArrays"));
    if (next) next(mode, first, vertices);
}

extern "C" void glDrawElements(unsigned mode, int indices, unsigned type, const void* offset) {
    count(drawsByThread());
    using Draw = void (*)(unsigned, int, unsigned, const void*);
    static const auto next = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "glDrawElements"));
    if (next) next(mode, indices, type, offset);
}

// And the end of a GL context (the EGL types spelled out too).
extern "C" unsigned eglDestroyContext(void* display, void* context) {
    count(contextEndsByThread());
    using Destroy = unsigned (*)(void*, void*);
    static const auto next = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "eglDestroyContext"));
    // Without a next definition the answer is 0, which is EGL_FALSE; the attempt has been counted
    // all the same.
    return next ? next(display, context) : 0;
}

namespace testsupport {

std::size_t glFinishCallsOn(std::thread::id thread) {
    return countOn(callsByThread(), thread);
}

std::size_t glReadPixelsCallsOn(std::thread::id thread) {
    return countOn(readsByThread(), thread);
}

std::size_t glDrawCallsOn(std::thread::id thread) {
    return countOn(drawsByThread(), thread);
}

std::size_t glContextsEndedOn(std::thread::id thread) {
    return countOn(contextEndsByThread(), thread);
}

std::size_t glContextsEnded() {
    // Held across the whole sum, since another thread's first call may insert into the map during
    // the walk. Calling countOn from here would lock the same non-recursive mutex twice.
    std::lock_guard lock(recorderMutex());
    std::size_t total = 0;
    for (const auto& [thread, ends] : contextEndsByThread()) total += ends;
    return total;
}

std::size_t glFinishCalls() {
    std::lock_guard lock(recorderMutex());
    std::size_t total = 0;
    for (const auto& [thread, calls] : callsByThread()) total += calls;
    return total;
}

}  // namespace testsupport
