// gl::Context: one OpenGL ES context (ES 3, else 2) of a share group, made current per thread.
#pragma once

#include <memory>

#include "platform/gl/GL.h"
#include "platform/gl/ShareGroup.h"

namespace gl {

class Context : public std::enable_shared_from_this<Context> {
public:
    // A context in the given group, or in a new group of its own when none is given. Null when
    // EGL cannot make one.
    static std::shared_ptr<Context> create(std::shared_ptr<ShareGroup> group = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes this context current on the calling thread (surfaceless) and deletes the objects that
    // its group queued while none of its contexts was current. False when EGL refuses.
    bool makeCurrent();
    // Makes no context current on the calling thread.
    static void clearCurrent();
    // The context current on the calling thread, or null.
    static Context* current();
    // Makes `context` current (or none when null); used to put back a remembered context.
    static bool setCurrent(Context* context);

    int apiVersion() const { return apiVersion_; }
    const std::shared_ptr<ShareGroup>& shareGroup() const { return group_; }
    EGLContext handle() const { return handle_; }

    // The EGL display every context uses: the default platform when a window system is there, the
    // surfaceless Mesa platform otherwise. EGL_NO_DISPLAY when EGL is not available.
    static EGLDisplay display();

private:
    friend class ShareGroup;
    Context() = default;
    std::shared_ptr<ShareGroup> group_;
    EGLContext handle_ = EGL_NO_CONTEXT;
    int apiVersion_ = 0;
};

// Makes a context current for a scope and puts back the one that was current before.
class ScopedCurrent {
public:
    explicit ScopedCurrent(Context* context) : previous_(Context::current()) {
        if (context && context != previous_) context->makeCurrent();
    }
    ~ScopedCurrent() {
        if (Context::current() != previous_) Context::setCurrent(previous_);
    }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

private:
    Context* previous_;
};

}  // namespace gl
