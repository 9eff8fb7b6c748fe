// Renders held on the GPU: a test binary that uses this makes the process's sync calls and glFinish go
// through it first (the GL library's own still run). While a hold is up, the chosen contexts' (or
// threads') work is "still running": the fences they make read as unfinished to a poll (glClientWaitSync
// with no timeout, glGetSynciv), and their glFinish returns, until release(), however far the GPU has got.
// A wait for such a fence (glWaitSync, glClientWaitSync with a timeout) made on the thread that holds it
// (the test's, the main thread) is what the application must never do: it is counted, and goes on at
// once rather than deadlock the test.
#pragma once

#include <cstddef>
#include <thread>

#include "platform/gl/GL.h"

namespace gl {
class Context;
}  // namespace gl

namespace testsupport {

class HeldRenders {
public:
    // The fences `context` makes from now on, on any thread.
    explicit HeldRenders(const gl::Context& context);
    // The fences made on `thread` from now on, whatever context.
    explicit HeldRenders(std::thread::id thread);
    // The fences made on every thread but the caller's from now on.
    static HeldRenders offThisThread();
    ~HeldRenders();
    HeldRenders(const HeldRenders&) = delete;
    HeldRenders& operator=(const HeldRenders&) = delete;
    HeldRenders(HeldRenders&& other) noexcept;

    void release();
    // Held fences made so far, and the waits for one made on the holding thread.
    std::size_t heldFences() const;
    std::size_t waitsOnHoldingThread() const;

private:
    HeldRenders() = default;
    bool holding_ = false;
};

namespace detail {
// Called by the process's glFinish: returns once no hold covers the calling thread's work.
void finishHeldWork();
}  // namespace detail

}  // namespace testsupport
