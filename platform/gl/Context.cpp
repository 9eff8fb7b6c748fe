#include "platform/gl/Context.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"

namespace gl {

namespace {

thread_local Context* currentContext = nullptr;

// Set as the process exits, before the EGL library unloads its driver (the handler is registered after
// the library was loaded, so it runs first): from then on, a context or group that another thread
// still releases is left to the process's end instead of handed to a driver that the exiting thread
// may be unloading. The exiting thread itself goes on freeing its objects in order.
// Those calls hold the lock shared, so the exit waits for one under way.
std::atomic<bool> processExiting{false};
std::thread::id exitingThread;
std::shared_mutex& teardownMutex() {
    static auto* mutex = new std::shared_mutex();
    return *mutex;
}
void markProcessExiting() {
    std::unique_lock lock(teardownMutex());
    exitingThread = std::this_thread::get_id();
    processExiting.store(true);
}

// True on a thread other than the exiting one once the process exits: EGL is not to be called there.
bool exitingElsewhere() {
    return processExiting.load() && std::this_thread::get_id() != exitingThread;
}

// Holds back the process's exit while EGL frees a context or releases a thread; says whether it may.
class TeardownCall {
public:
    TeardownCall() : lock_(teardownMutex()) {}
    bool driverAvailable() const { return !exitingElsewhere(); }

private:
    std::shared_lock<std::shared_mutex> lock_;
};

bool wantsSurfaceless() {
    const char* platform = std::getenv("EGL_PLATFORM");
    if (platform && std::strcmp(platform, "surfaceless") == 0) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    return !(wayland && *wayland) && !(x11 && *x11);
}

struct WindowSystemDisplay {
    EGLenum platform = 0;
    void* native = nullptr;
    std::vector<EGLint> attributes;
};

WindowSystemDisplay& windowSystemDisplay() {
    static WindowSystemDisplay display;
    return display;
}

// The display initialised for OpenGL ES, or EGL_NO_DISPLAY (logged).
EGLDisplay initialised(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        base::logf("gl::Context: eglInitialize failed 0x%04X", eglGetError());
        return EGL_NO_DISPLAY;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    std::atexit(markProcessExiting);
    return display;
}

EGLDisplay openDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (const WindowSystemDisplay& given = windowSystemDisplay(); given.native && getPlatformDisplay) {
        display = getPlatformDisplay(given.platform, given.native,
                                     given.attributes.empty() ? nullptr : given.attributes.data());
        // A driver that cannot draw through the connection it was given has the default display.
        if (display != EGL_NO_DISPLAY && (display = initialised(display)) != EGL_NO_DISPLAY) return display;
    }
    if (wantsSurfaceless() && getPlatformDisplay)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) {
        base::log("gl::Context: no EGL display");
        return EGL_NO_DISPLAY;
    }
    return initialised(display);
}

}  // namespace

EGLDisplay Context::display() {
    static EGLDisplay display = openDisplay();
    return display;
}

void Context::useWindowSystemDisplay(EGLenum platform, void* nativeDisplay, std::vector<EGLint> attributes) {
    if (!attributes.empty() && attributes.back() != EGL_NONE) attributes.push_back(EGL_NONE);
    windowSystemDisplay() = {platform, nativeDisplay, std::move(attributes)};
}

static EGLContext createHandle(EGLContext shareWith, int& apiVersion) {
    EGLDisplay display = Context::display();
    if (display == EGL_NO_DISPLAY) return EGL_NO_CONTEXT;
    eglBindAPI(EGL_OPENGL_ES_API);
    for (int version : {3, 2}) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
        EGLContext handle = eglCreateContext(display, EGL_NO_CONFIG_KHR, shareWith, attributes);
        if (handle != EGL_NO_CONTEXT) {
            apiVersion = version;
            return handle;
        }
    }
    base::logf("gl::Context: eglCreateContext failed 0x%04X", eglGetError());
    return EGL_NO_CONTEXT;
}

std::shared_ptr<Context> Context::create(std::shared_ptr<ShareGroup> group) {
    if (!group) group = ShareGroup::create();
    return group->createContext();
}

namespace {

// The contexts alive now: a thread that ends touches its current context only while it still exists.
std::mutex& liveMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::unordered_set<const Context*>& liveContexts() {
    static auto* contexts = new std::unordered_set<const Context*>();
    return *contexts;
}

std::string threadName(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return text.str();
}

// Releases the calling thread's context when the thread ends, so that a context left current on a
// finished thread does not stay owned by it for good.
struct ThreadExit {
    ~ThreadExit() {
        if (currentContext) {
            std::lock_guard lock(liveMutex());
            if (!liveContexts().count(currentContext)) currentContext = nullptr;
        }
        const TeardownCall call;
        if (!call.driverAvailable()) return;
        if (currentContext) Context::clearCurrent();
        if (Context::display() != EGL_NO_DISPLAY) eglReleaseThread();
    }
};

void watchThreadExit() {
    thread_local ThreadExit exit;
    (void)exit;
}

}  // namespace

Context::~Context() {
    // Per-context objects go first, deleted at once while this context may still be current.
    std::unordered_map<std::string, std::shared_ptr<void>> attachments;
    {
        std::lock_guard lock(mutex_);
        attachments.swap(attachments_);
    }
    attachments.clear();
    {
        std::lock_guard lock(liveMutex());
        liveContexts().erase(this);
    }
    const TeardownCall call;
    if (currentContext == this) {
        clearCurrent();
    } else if (const std::thread::id owner = this->owner(); owner != std::thread::id()) {
        base::logf("gl::Context: context %p destroyed while current on thread %s", static_cast<void*>(this),
                   threadName(owner).c_str());
        base::crashLogf("gl::Context: context destroyed while current on another thread");
    }
    if (handle_ != EGL_NO_CONTEXT && call.driverAvailable()) eglDestroyContext(display(), handle_);
}

std::thread::id Context::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

void Context::releaseOwnership() {
    std::lock_guard lock(mutex_);
    if (owner_ == std::this_thread::get_id()) owner_ = std::thread::id();
}

bool Context::makeCurrent() {
    const std::thread::id self = std::this_thread::get_id();
    {
        // Claimed before EGL is asked, so that two threads never both get it.
        std::lock_guard lock(mutex_);
        if (owner_ != std::thread::id() && owner_ != self) {
            base::logf("gl::Context: refused to make context %p current on thread %s: thread %s owns it",
                       static_cast<void*>(this), threadName(self).c_str(), threadName(owner_).c_str());
            base::crashLogf("gl::Context: a context was made current on a second thread while owned");
            return false;
        }
        owner_ = self;
    }
    if (!eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, handle_)) {
        base::logf("gl::Context: eglMakeCurrent failed 0x%04X", eglGetError());
        if (currentContext != this) releaseOwnership();
        return false;
    }
    if (currentContext && currentContext != this) currentContext->releaseOwnership();
    currentContext = this;
    watchThreadExit();
    group_->flushPendingDeletions();
    return true;
}

void Context::clearCurrent() {
    if (display() != EGL_NO_DISPLAY && !exitingElsewhere())
        eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (currentContext) currentContext->releaseOwnership();
    currentContext = nullptr;
}

Context* Context::current() {
    return currentContext;
}

bool Context::setCurrent(Context* context) {
    if (!context) {
        clearCurrent();
        return true;
    }
    return context->makeCurrent();
}

std::shared_ptr<void> Context::attachment(const std::string& key,
                                          const std::function<std::shared_ptr<void>()>& factory) {
    {
        std::lock_guard lock(mutex_);
        auto found = attachments_.find(key);
        if (found != attachments_.end()) return found->second;
    }
    // Made outside the lock: a factory may ask for other attachments.
    auto value = factory();
    std::lock_guard lock(mutex_);
    return attachments_.emplace(key, std::move(value)).first->second;
}

// ShareGroup ---------------------------------------------------------------------------------

std::shared_ptr<ShareGroup> ShareGroup::create() {
    return std::shared_ptr<ShareGroup>(new ShareGroup());
}

ShareGroup::~ShareGroup() {
    // Destroying the last context of a group frees its objects with it; nothing left to delete.
    attachments_.clear();
    pending_.clear();
    const TeardownCall call;
    if (root_ != EGL_NO_CONTEXT && call.driverAvailable()) eglDestroyContext(Context::display(), root_);
}

EGLContext ShareGroup::rootHandle() const {
    std::lock_guard lock(mutex_);
    return root_;
}

std::shared_ptr<Context> ShareGroup::createContext() {
    // The driver holds the calling thread while it makes one (hundreds of milliseconds on a busy
    // machine): on the main thread that is a wait like any other, which the checks note.
    base::mainthread::noteBlockingWait("a GL context's making");
    {
        // A hidden first context keeps the group's objects alive whatever the order in which the
        // visible contexts go away.
        std::lock_guard lock(mutex_);
        if (root_ == EGL_NO_CONTEXT) {
            int version = 0;
            root_ = createHandle(EGL_NO_CONTEXT, version);
            if (root_ == EGL_NO_CONTEXT) return nullptr;
        }
    }
    auto context = std::shared_ptr<Context>(new Context());
    context->handle_ = createHandle(rootHandle(), context->apiVersion_);
    if (context->handle_ == EGL_NO_CONTEXT) return nullptr;
    context->group_ = shared_from_this();
    std::lock_guard lock(liveMutex());
    liveContexts().insert(context.get());
    return context;
}

namespace {
void deleteObject(ObjectKind kind, GLuint name) {
    switch (kind) {
        case ObjectKind::Texture:
            glDeleteTextures(1, &name);
            break;
        case ObjectKind::Buffer:
            glDeleteBuffers(1, &name);
            break;
        case ObjectKind::Program:
            glDeleteProgram(name);
            break;
        case ObjectKind::Shader:
            glDeleteShader(name);
            break;
        case ObjectKind::Renderbuffer:
            glDeleteRenderbuffers(1, &name);
            break;
    }
}
}  // namespace

void ShareGroup::releaseObject(ObjectKind kind, GLuint name) {
    if (name == 0) return;
    Context* current = Context::current();
    if (current && current->shareGroup().get() == this) {
        deleteObject(kind, name);
        return;
    }
    std::lock_guard lock(mutex_);
    pending_.emplace_back(kind, name);
}

std::size_t ShareGroup::pendingDeletionCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void ShareGroup::flushPendingDeletions() {
    std::vector<std::pair<ObjectKind, GLuint>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    for (auto [kind, name] : pending) deleteObject(kind, name);
}

std::shared_ptr<void> ShareGroup::attachment(const std::string& key,
                                             const std::function<std::shared_ptr<void>()>& factory) {
    std::lock_guard lock(mutex_);
    auto found = attachments_.find(key);
    if (found != attachments_.end()) return found->second;
    auto value = factory();
    attachments_.emplace(key, value);
    return value;
}

}  // namespace gl
