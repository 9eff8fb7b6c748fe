// GLProgramManager: the process-wide registry of named GLSL ES programs, compiled once per share group
// and cached there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/GLProgram.h"
#include "platform/gl/Context.h"

class GLProgramManager {
public:
    GLProgramManager() = delete;

    static void setContext(std::shared_ptr<gl::Context> context);
    static std::shared_ptr<gl::Context> context();

    // The first attribute list of a name wins; the last sources win.
    static void registerProgram(const std::string& name, const std::string& vertexProgram,
                                const std::string& fragmentProgram,
                                const std::vector<std::string>& attributes);
    // A name whose program is built from the bundle's shader pair <name>.vsh / <name>.fsh.
    static void registerProgram(const std::string& name, const std::vector<std::string>& attributes);

    static void loadAllShadersInContext(gl::Context* context);
    // The program cached for the share group of `context` (the current context when null), or compiled,
    // linked and cached now with `context` current (the caller's context is current again afterwards).
    // Null for an unknown name, a failed build or no context at all (logged).
    static std::shared_ptr<GLProgram> programNamed(const std::string& name, gl::Context* context);
    // With the registry's context, or with the current context when that belongs to another group.
    static std::shared_ptr<GLProgram> programNamed(const std::string& name);

    // Forgets everything (tests).
    static void reset();
};
