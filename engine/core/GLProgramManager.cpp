#include "engine/core/GLProgramManager.h"

#include <map>
#include <mutex>
#include <optional>

#include "engine/core/GLStatus.h"
#include "platform/base/Log.h"

namespace {

struct Registry {
    std::recursive_mutex mutex;  // guards everything below
    std::shared_ptr<gl::Context> context;
    std::vector<std::string> order;  // registration order of names
    std::map<std::string, std::vector<std::string>> attributes;
    std::map<std::string, std::string> vertexSources;
    std::map<std::string, std::string> fragmentSources;
    // Compiled programs by share group, then by name: a program serves only the contexts of the group
    // it was compiled in. Entries of a group live until reset() (its programs hold the group).
    std::map<std::weak_ptr<gl::ShareGroup>, std::map<std::string, std::shared_ptr<GLProgram>>,
             std::owner_less<std::weak_ptr<gl::ShareGroup>>>
        programs;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

}  // namespace

void GLProgramManager::setContext(std::shared_ptr<gl::Context> context) {
    std::lock_guard lock(registry().mutex);
    registry().context = std::move(context);
}

std::shared_ptr<gl::Context> GLProgramManager::context() {
    std::lock_guard lock(registry().mutex);
    return registry().context;
}

void GLProgramManager::registerProgram(const std::string& name, const std::vector<std::string>& attributes) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.attributes.count(name)) return;
    r.attributes[name] = attributes;
    r.order.push_back(name);
}

void GLProgramManager::registerProgram(const std::string& name, const std::string& vertexProgram,
                                       const std::string& fragmentProgram,
                                       const std::vector<std::string>& attributes) {
    registerProgram(name, attributes);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.vertexSources[name] = vertexProgram;
    r.fragmentSources[name] = fragmentProgram;
}

void GLProgramManager::loadAllShadersInContext(gl::Context* context, const std::function<bool()>& keepGoing) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(registry().mutex);
        names = registry().order;
    }
    for (const auto& name : names) {
        if (keepGoing && !keepGoing()) return;
        programNamed(name, context);
    }
}

std::shared_ptr<GLProgram> GLProgramManager::programNamed(const std::string& name) {
    // The registry's context, unless the caller works in a context of another share group: a program
    // of the registry's group would name nothing (or something else) there.
    gl::Context* current = gl::Context::current();
    auto registryContext = context();
    if (current && (!registryContext || current->shareGroup() != registryContext->shareGroup()))
        return programNamed(name, current);
    return programNamed(name, registryContext.get());
}

std::shared_ptr<GLProgram> GLProgramManager::programNamed(const std::string& name, gl::Context* context) {
    auto& r = registry();
    // The program belongs to the group of the context it is built in: the given one, else the current.
    gl::Context* target = context ? context : gl::Context::current();
    if (!target) {
        base::logf("GLProgramManager: No context for program %s", name.c_str());
        return nullptr;
    }
    const std::shared_ptr<gl::ShareGroup> group = target->shareGroup();
    std::vector<std::string> attributes;
    std::optional<std::string> vertex, fragment;
    {
        // The registry's lock guards look-ups only: nothing compiles under it.
        std::lock_guard lock(r.mutex);
        auto& programs = r.programs[group];
        if (auto cached = programs.find(name); cached != programs.end()) return cached->second;
        auto found = r.attributes.find(name);
        if (found == r.attributes.end()) {
            base::logf("GLProgramManager: Unrecognized program \"%s\"", name.c_str());
            return nullptr;
        }
        attributes = found->second;
        if (auto source = r.vertexSources.find(name); source != r.vertexSources.end())
            vertex = source->second;
        if (auto source = r.fragmentSources.find(name); source != r.fragmentSources.end())
            fragment = source->second;
    }
    if (!vertex || !fragment) {
        vertex = GLProgram::bundleShaderText(name, "vsh");
        fragment = GLProgram::bundleShaderText(name, "fsh");
        if (!vertex || !fragment) {
            base::logf("GLProgramManager: Failed to load the shaders of program %s", name.c_str());
            return nullptr;
        }
    }
    auto program = GLProgram::inShareGroup(group, name, *vertex, *fragment, attributes);
    // Built now on a context of the group, so that a failure shows here: the current one when it is of
    // the group (nothing switches), else the given context for the time of the build.
    gl::Context* current = gl::Context::current();
    const bool onCurrent = current && current->shareGroup() == group;
    gl::ScopedCurrent scope(onCurrent ? nullptr : target);
    if (!scope.ok()) {
        base::logf("GLProgramManager: No usable context for program %s", name.c_str());
        return nullptr;
    }
    checkGLError();
    switch (program->failure()) {
        case imaging::ProgramCache::Failure::None:
            break;
        case imaging::ProgramCache::Failure::Link:
            base::logf("GLProgramManager: Failed to link program %s", name.c_str());
            return nullptr;
        default:
            base::logf("GLProgramManager: Failed to compile program %s", name.c_str());
            return nullptr;
    }
    std::lock_guard lock(r.mutex);
    // A thread that built the same program meanwhile keeps its own in the registry.
    return r.programs[group].emplace(name, program).first->second;
}

void GLProgramManager::reset() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.order.clear();
    r.attributes.clear();
    r.vertexSources.clear();
    r.fragmentSources.clear();
    r.programs.clear();
    r.context.reset();
}
