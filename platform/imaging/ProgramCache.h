// imaging::ProgramCache: the GL programs of one share group. Shaders are compiled once for the group
// and shared by its contexts; each context links its own program objects from them. Uniform values
// belong to a program object, so one context's values never reach another context's draws, and no
// context waits for another to finish drawing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gl/GL.h"

namespace gl {
class Context;
class ShareGroup;
}  // namespace gl

namespace imaging {

// What a program is made of. The texts must outlive the call that names them.
struct ProgramSource {
    std::string_view name;  // for log lines
    std::string_view vertex;
    std::string_view fragment;
    const std::vector<std::string>* attributes = nullptr;  // bound to locations 0, 1, ... in order
    // A compute program's shader: when given, the program is that shader alone (no vertex or fragment).
    std::string_view compute = {};
};

class ProgramCache {
public:
    enum class Failure { None, NoContext, VertexShader, FragmentShader, ComputeShader, Link };
    // A program linked for one context. `data` is the user's per-program data (uniform locations),
    // set by the caller once and kept with the program.
    struct Program {
        GLuint name = 0;
        Failure failure = Failure::None;
        mutable std::shared_ptr<void> data;
    };

    // The cache of a share group.
    static std::shared_ptr<ProgramCache> of(gl::ShareGroup& group);

    // Compiles the source's shaders for the group on the calling thread's context (one of the group):
    // what start-up and workers do ahead of renders. False, logged, when one does not compile.
    bool compile(const ProgramSource& source);
    // The source's program for the context current on the calling thread, which must belong to the
    // group: linked on first use from the group's shaders and kept with the context until it goes. A
    // failure is logged once and remembered. Takes no lock that a draw on another context holds.
    const Program& program(const ProgramSource& source);

    struct Shaders;

private:
    static const Program& linkedOrLogged(Program& program, GLuint object, const std::string& name);
    friend std::shared_ptr<ProgramCache> makeProgramCache(gl::ShareGroup& group);
    std::shared_ptr<Shaders> shaders_;
    gl::ShareGroup* group_ = nullptr;
};

}  // namespace imaging
