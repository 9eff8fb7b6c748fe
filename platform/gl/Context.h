// gl::Context: one OpenGL ES context (ES 3, else 2) of a share group, current on one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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
    // its group queued while none of its contexts was current. The calling thread owns the context
    // until it makes another one (or none) current or ends. False, logged to the device and crash
    // logs, when another thread owns the context or EGL refuses; the calling thread's current
    // context is then unchanged.
    bool makeCurrent();
    // Makes no context current on the calling thread (releasing the one it owned).
    static void clearCurrent();
    // The context current on the calling thread, or null. Never changes the current context.
    static Context* current();
    // Makes `context` current (or none when null); used to put back a remembered context.
    static bool setCurrent(Context* context);

    // The thread the context is current on; a default id while it is current nowhere.
    std::thread::id owner() const;

    int apiVersion() const { return apiVersion_; }
    const std::shared_ptr<ShareGroup>& shareGroup() const { return group_; }
    EGLContext handle() const { return handle_; }

    // Per-context data that other layers hang on the context (program objects, whose uniform values
    // belong to the one context that uses them): created once by the factory, dropped with the context.
    std::shared_ptr<void> attachment(const std::string& key,
                                     const std::function<std::shared_ptr<void>()>& factory);

    // The EGL display every context uses: the default platform when a window system is there, the
    // surfaceless Mesa platform otherwise. EGL_NO_DISPLAY when EGL is not available.
    static EGLDisplay display();
    // The window system's connection for EGL to draw its windows through (a Wayland display, whose
    // surfaces only its own connection may use; an X connection the caller watches), with the
    // platform's attributes (EGL_NONE-ended, or none): taken when set before the display is first opened.
    static void useWindowSystemDisplay(EGLenum platform, void* nativeDisplay,
                                       std::vector<EGLint> attributes = {});

private:
    friend class ShareGroup;
    Context() = default;
    void releaseOwnership();

    std::shared_ptr<ShareGroup> group_;
    EGLContext handle_ = EGL_NO_CONTEXT;
    int apiVersion_ = 0;
    mutable std::mutex mutex_;  // guards owner_ and attachments_
    std::thread::id owner_;
    std::unordered_map<std::string, std::shared_ptr<void>> attachments_;
};

// Makes a context current for a scope and puts back the one that was current before. A null context
// changes nothing.
class ScopedCurrent {
public:
    explicit ScopedCurrent(Context* context) : previous_(Context::current()) {
        if (context && context != previous_) {
            ok_ = context->makeCurrent();
            switched_ = ok_;
        }
    }
    ~ScopedCurrent() {
        if (switched_ && Context::current() != previous_) Context::setCurrent(previous_);
    }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

    // False when the context could not be made current (another thread owns it, or EGL refused): the
    // scope's GL calls would reach the previous context, so the caller must not make them.
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

private:
    Context* previous_;
    bool ok_ = true;
    bool switched_ = false;
};

}  // namespace gl
