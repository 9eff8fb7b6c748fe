// gl::ShareGroup: contexts that share GL objects, and the deferred deletion of objects released
// where none of its contexts is current.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gl/GL.h"

namespace gl {

class Context;

// The kinds of shared GL object whose deletion can be deferred.
enum class ObjectKind { Texture, Buffer, Program, Shader, Renderbuffer };

class ShareGroup : public std::enable_shared_from_this<ShareGroup> {
public:
    static std::shared_ptr<ShareGroup> create();
    ~ShareGroup();
    ShareGroup(const ShareGroup&) = delete;
    ShareGroup& operator=(const ShareGroup&) = delete;

    // A new context in this group: OpenGL ES 3, else 2. Null when EGL gives none.
    std::shared_ptr<Context> createContext();

    // Deletes a GL object of this group now when a context of the group is current on the calling
    // thread; otherwise queues it, and the next makeCurrent of one of the group's contexts deletes it.
    void releaseObject(ObjectKind kind, GLuint name);
    // Objects waiting for a current context (for tests and diagnostics).
    std::size_t pendingDeletionCount() const;
    // Deletes the queued objects; the caller has a context of this group current.
    void flushPendingDeletions();

    // Per-group data that other layers hang on the group (program caches, texture pools): created
    // once by the factory, dropped with the group.
    std::shared_ptr<void> attachment(const std::string& key,
                                     const std::function<std::shared_ptr<void>()>& factory);

    // The context that every new context of the group shares with (the first one created).
    EGLContext rootHandle() const;

private:
    ShareGroup() = default;

    mutable std::mutex mutex_;  // guards everything below
    EGLContext root_ = EGL_NO_CONTEXT;
    std::vector<std::pair<ObjectKind, GLuint>> pending_;
    std::unordered_map<std::string, std::shared_ptr<void>> attachments_;
};

}  // namespace gl
