// gl::Fence: the end of the commands a context has issued so far, handed with what they drew to
// another context of the share group, which waits for it on the GPU (glWaitSync) before it reads:
// neither thread waits for the other on the CPU. The producer's commands are flushed when the fence
// is made, so another context can wait for it at once.
#pragma once

#include <memory>

#include "platform/gl/GL.h"

namespace gl {

class ShareGroup;

// Whether the commands before `sync` have finished, asked without waiting (no timeout, no flush; a
// context of the sync's group is current). True for none. What draws for the display polls this
// rather than waiting: a worker's long render holds none of its frames.
bool hasSignaled(GLsync sync);

class Fence {
public:
    // A fence after the current context's commands so far (flushed); null without a current context.
    static std::shared_ptr<Fence> insert();
    // Deleted now when a context of the group is current, else at the group's next fence.
    ~Fence();
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    // The current context's later commands run after the fenced ones (a context of the group is
    // current); returns at once.
    void waitOnGPU() const;
    // Whether the fenced commands have finished, without waiting (a context of the group is current).
    bool isSignaled() const;

    GLsync handle() const { return sync_; }

private:
    Fence() = default;
    GLsync sync_ = nullptr;
    std::shared_ptr<ShareGroup> group_;
};

}  // namespace gl
