// GLProgramManager: the process-wide registry of named GLSL ES programs, compiled once per share group
// by imaging::ProgramCache and linked there per context.
#pragma once

#include <functional>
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

    // Builds every registered program for `context`'s share group and links it for `context`, which is
    // current on the calling thread: what start-up does on a worker, ahead of renders. Stops before the
    // next program once `keepGoing` answers false.
    static void loadAllShadersInContext(gl::Context* context, const std::function<bool()>& keepGoing = {});
    // The program of the share group of `context` (the current context when null): one object per
    // group, whose program objects are per context (each context links its own from the group's
    // shaders on first use). Built on first request on the current context when it is of that group,
    // else with `context` current for the time of the build (the caller's context is current again
    // afterwards). Null for an unknown name, a failed build or no context at all (logged).
    static std::shared_ptr<GLProgram> programNamed(const std::string& name, gl::Context* context);
    // With the registry's context, or with the current context when that belongs to another group.
    static std::shared_ptr<GLProgram> programNamed(const std::string& name);

    // Forgets everything (tests).
    static void reset();
};
