/*
 * Reports GL errors and incomplete framebuffers to the device and crash logs, and answers two
 * capability queries. The checks act on whatever context is current, while the queries go through
 * withSomeContext, which borrows a short-lived context when the thread has none.
 */
#include "engine/core/GLStatus.h"

#include <functional>
#include <sstream>

#include "platform/base/Log.h"
#include "platform/gl/Context.h"

bool checkGLError() {
    // glGetError hands back a recorded error and clears it, so an error left by an earlier
    // unchecked call is reported here.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return true;
    base::logf("OpenGL error 0x%04X", error);
    base::crashLogf("OpenGL error 0x%04X", error);
    return false;
}

bool checkFramebufferStatus() {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    base::logf("OpenGL Frame Buffer Status 0x%04X", status);
    base::crashLogf("OpenGL Frame Buffer Status 0x%04X", status);
    return false;
}

namespace {

// Runs a query on the current context, or on a temporary context (ES 3, else 2) made current on
// this thread for the query and dropped afterwards, leaving no context current.
template <typename T>
T withSomeContext(const std::function<T()>& query, T fallback) {
    if (gl::Context::current()) return query();
    auto temporary = gl::Context::create();
    // When no context can be made, callers get their fallback: false for an extension, 0 for the
    // texture limit.
    if (!temporary || !temporary->makeCurrent()) return fallback;
    T result = query();
    gl::Context::clearCurrent();
    return result;
}

}  // namespace

bool isGLExtensionSupported(const std::string& name) {
    return withSomeContext<bool>(
        [&] {
            const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
            if (!text) return false;
            std::istringstream pieces(text);
            std::string piece;
            // Comparing whole pieces keeps a name that is only the beginning of a longer extension
            // name from matching.
            while (std::getline(pieces, piece, ' '))
                if (piece == name) return true;
            return false;
        },
        false);
}

int maxGLTextureSize() {
    return withSomeContext<int>(
        [] {
            GLint size = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
            return static_cast<int>(size);
        },
        0);
}
