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

}  // namespace

// Defined in the test binary, this glFinish is the one the code under test calls; it forwards to the
// GL library's.
extern "C" void glFinish(void) {
    {
        std::lock_guard lock(recorderMutex());
        ++callsByThread()[std::this_thread::get_id()];
    }
    using Finish = void (*)();
    static const auto next = reinterpret_cast<Finish>(dlsym(RTLD_NEXT, "glFinish"));
    if (next) next();
    testsupport::detail::finishHeldWork();
}

namespace testsupport {

std::size_t glFinishCallsOn(std::thread::id thread) {
    std::lock_guard lock(recorderMutex());
    auto found = callsByThread().find(thread);
    return found == callsByThread().end() ? 0 : found->second;
}

std::size_t glFinishCalls() {
    std::lock_guard lock(recorderMutex());
    std::size_t total = 0;
    for (const auto& [thread, calls] : callsByThread()) total += calls;
    return total;
}

}  // namespace testsupport
