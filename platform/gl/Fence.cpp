#include "platform/gl/Fence.h"

#include <mutex>
#include <vector>

#include "platform/gl/Context.h"
#include "platform/gl/ShareGroup.h"

namespace gl {

namespace {

// Fences released where no context of their group was current, deleted at the group's next fence.
struct PendingSyncs {
    std::mutex mutex;
    std::vector<GLsync> syncs;
};

std::shared_ptr<PendingSyncs> pendingSyncs(ShareGroup& group) {
    return std::static_pointer_cast<PendingSyncs>(
        group.attachment("gl.Fence.pending", [] { return std::make_shared<PendingSyncs>(); }));
}

bool currentIn(const ShareGroup& group) {
    Context* current = Context::current();
    return current && current->shareGroup().get() == &group;
}

}  // namespace

bool hasSignaled(GLsync sync) {
    // A failed poll (no context of its group current) counts as finished: the drawing then waits on the
    // GPU as it would have, rather than never showing.
    return !sync || glClientWaitSync(sync, 0, 0) != GL_TIMEOUT_EXPIRED;
}

std::shared_ptr<Fence> Fence::insert() {
    Context* current = Context::current();
    if (!current) return nullptr;
    const std::shared_ptr<ShareGroup>& group = current->shareGroup();
    if (group) {
        std::vector<GLsync> released;
        {
            auto pending = pendingSyncs(*group);
            std::lock_guard lock(pending->mutex);
            released.swap(pending->syncs);
        }
        for (GLsync sync : released) glDeleteSync(sync);
    }
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync) return nullptr;
    glFlush();
    auto fence = std::shared_ptr<Fence>(new Fence());
    fence->sync_ = sync;
    fence->group_ = group;
    return fence;
}

Fence::~Fence() {
    if (!sync_) return;
    if (!group_ || currentIn(*group_)) {
        if (Context::current()) glDeleteSync(sync_);
        return;
    }
    auto pending = pendingSyncs(*group_);
    std::lock_guard lock(pending->mutex);
    pending->syncs.push_back(sync_);
}

void Fence::waitOnGPU() const {
    if (sync_ && Context::current()) glWaitSync(sync_, 0, GL_TIMEOUT_IGNORED);
}

bool Fence::isSignaled() const {
    if (!sync_ || !Context::current()) return false;
    GLint status = GL_UNSIGNALED;
    glGetSynciv(sync_, GL_SYNC_STATUS, 1, nullptr, &status);
    return status == GL_SIGNALED;
}

}  // namespace gl
