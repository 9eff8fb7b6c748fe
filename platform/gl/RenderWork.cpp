#include "platform/gl/RenderWork.h"

namespace gl {

base::Group& renderWork() {
    static base::Group* group = new base::Group();  // never destroyed: renders may leave it at exit
    return *group;
}

bool finishRenderWork(double timeoutSeconds) { return renderWork().wait(timeoutSeconds); }

}  // namespace gl

// For programs that cannot name the GL layer (the test harness): the same wait, by a plain symbol.
extern "C" bool pixqua_finish_render_work(double timeoutSeconds) { return gl::finishRenderWork(timeoutSeconds); }
