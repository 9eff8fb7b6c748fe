/*
 * Defines the GL sync calls for the whole process and passes them on to the library's own, except
 * for polls and timed waits on a held fence, which are answered here. A hold is a predicate asked
 * on the thread that makes a fence; the fences it picks stay in one shared set until they are
 * deleted or the hold is released. An atomic flag lets calls through without the lock when no hold
 * is up. Since the state is shared, a second hold replaces the first.
 */
#include "support/HeldRenders.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "platform/gl/Context.h"

namespace {

// One hold at a time, over the whole process.
struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    std::function<bool()> chosen;  // asked on the thread that makes a fence
    std::thread::id holder;
    std::set<GLsync> fences;
    // Does not go down when a fence is deleted, and is kept after release(), so a test can read it
    // late.
    std::size_t made = 0;
    std::size_t holderWaits = 0;
};

std::atomic<bool> gHolding{false};

Hold& hold() {
    // Never deleted, so threads still making GL calls while the process exits find a live mutex.
    static Hold* shared = new Hold();
    return *shared;
}

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT looks past this definition; a call by plain name would come straight back here.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether `sync` is held; a wait for it on the holding thread is counted.
bool held(GLsync sync, bool waits) {
    if (!gHolding.load(std::memory_order_acquire) || !sync) return false;
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    if (!h.fences.count(sync)) return false;
    if (waits && std::this_thread::get_id() == h.holder) ++h.holderWaits;
    return true;
}

void start(std::function<bool()> chosen) {
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    h.chosen = std::move(chosen);
    h.holder = std::this_thread::get_id();
    h.fences.clear();
    h.made = 0;
    h.holderWaits = 0;
    // Raised last, once the predicate and counters are those of the new hold.
    gHolding.store(true, std::memory_order_release);
}

}  // namespace

extern "C" GLsync glFenceSync(GLenum condition, GLbitfield flags) {
    static const auto real = next<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
    GLsync sync = real ? real(condition, flags) : nullptr;
    if (sync && gHolding.load(std::memory_order_acquire)) {
        Hold& h = hold();
        std::lock_guard lock(h.mutex);
        // Runs with the mutex held, so a predicate must not call a sync function defined here: it
        // would lock the same mutex twice.
        if (h.chosen && h.chosen()) {
            h.fences.insert(sync);
            ++h.made;
        }
    }
    return sync;
}

extern "C" GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    static const auto real = next<GLenum (*)(GLsync, GLbitfield, GLuint64)>("glClientWaitSync");
    // Answers at once even for a long timeout; only a timeout above zero counts as a wait.
    if (held(sync, timeout > 0)) return GL_TIMEOUT_EXPIRED;
    return real ? real(sync, flags, timeout) : GL_WAIT_FAILED;
}

extern "C" void glWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    static const auto real = next<void (*)(GLsync, GLbitfield, GLuint64)>("glWaitSync");
    // Called for its count alone; the real wait goes ahead either way.
    held(sync, true);
    if (real) real(sync, flags, timeout);
}

extern "C" void glGetSynciv(GLsync sync, GLenum name, GLsizei size, GLsizei* length, GLint* values) {
    static const auto real = next<void (*)(GLsync, GLenum, GLsizei, GLsizei*, GLint*)>("glGetSynciv");
    if (name == GL_SYNC_STATUS && size > 0 && values && held(sync, false)) {
        values[0] = GL_UNSIGNALED;
        if (length) *length = 1;
        return;
    }
    if (real) real(sync, name, size, length, values);
}

extern "C" void glDeleteSync(GLsync sync) {
    static const auto real = next<void (*)(GLsync)>("glDeleteSync");
    if (sync && gHolding.load(std::memory_order_acquire)) {
        Hold& h = hold();
        std::lock_guard lock(h.mutex);
        // The driver may give the same handle to a later fence, which must not be taken for a held
        // one.
        h.fences.erase(sync);
    }
    if (real) real(sync);
}

namespace testsupport {

HeldRenders::HeldRenders(const gl::Context& context) : holding_(true) {
    const EGLContext handle = context.handle();
    start([handle] { return eglGetCurrentContext() == handle; });
}

HeldRenders::HeldRenders(std::thread::id thread) : holding_(true) {
    start([thread] { return std::this_thread::get_id() == thread; });
}

HeldRenders HeldRenders::offThisThread() {
    HeldRenders made;
    made.holding_ = true;
    const std::thread::id self = std::this_thread::get_id();
    start([self] { return std::this_thread::get_id() != self; });
    return made;
}

// Takes the hold over, so the destructor of the moved-from object does not end it.
HeldRenders::HeldRenders(HeldRenders&& other) noexcept : holding_(std::exchange(other.holding_, false)) {}

HeldRenders::~HeldRenders() {
    release();
}

void HeldRenders::release() {
    if (!std::exchange(holding_, false)) return;
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    gHolding.store(false, std::memory_order_release);
    h.fences.clear();
    h.chosen = nullptr;
    h.released.notify_all();
}

void detail::finishHeldWork() {
    if (!gHolding.load(std::memory_order_acquire)) return;
    Hold& h = hold();
    std::unique_lock lock(h.mutex);
    // The predicate is evaluated on the waiting thread, so it judges that thread's own work. The
    // holder passes at once, since it is the one expected to call release().
    h.released.wait(lock, [&h] {
        return !gHolding.load(std::memory_order_acquire) || std::this_thread::get_id() == h.holder ||
               !h.chosen || !h.chosen();
    });
}

std::size_t HeldRenders::heldFences() const {
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    return h.made;
}

std::size_t HeldRenders::waitsOnHoldingThread() const {
    Hold& h = hold();
    std::lock_guard lock(h.mutex);
    return h.holderWaits;
}

}  // namespace testsupport
