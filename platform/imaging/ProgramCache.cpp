/*
 * Compiles shader texts once for a share group and links them into programs for each context.
 * Compiled shaders sit in a map the whole group shares; linked programs sit in an attachment of
 * the current context, found by fragment or compute text, then by vertex text and attributes. A
 * lookup that finds nothing adds an entry first and then compiles and links into it, so a failure
 * is stored and returned like a success. Callers need a context of this group current on their
 * thread.
 */
#include "platform/imaging/ProgramCache.h"

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace imaging {

namespace {

// With std::equal_to<> in the map, is_transparent lets find take a string_view without copying a
// long shader text.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// One compiled shader of the group; compiled by the first thread that needs it.
struct Shader {
    std::once_flag once;
    // Stays 0 when the compile failed; log then holds the reason.
    GLuint name = 0;
    std::string log;
};

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return "";
    // The length counts the closing zero: 6 for a log of "error", which the trim below brings back
    // to 5 characters.
    std::string log(static_cast<std::size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}

struct Linked {
    std::string vertex;
    std::vector<std::string> attributes;
    ProgramCache::Program program;
};

// The programs one context linked, by fragment source; dropped with the context.
struct ContextPrograms {
    // Held so that the group still exists when the destructor hands the programs back to it.
    std::shared_ptr<gl::ShareGroup> group;
    // Lists, so that the programs handed out stay where they are as others are added.
    std::unordered_map<std::string, std::list<Linked>, StringHash, std::equal_to<>> byFragment;
    ~ContextPrograms() {
        for (auto& [fragment, programs] : byFragment)
            for (auto& linked : programs) group->releaseObject(gl::ObjectKind::Program, linked.program.name);
    }
};

// No list and an empty list mean the same program.
bool sameAttributes(const std::vector<std::string>& kept, const std::vector<std::string>* asked) {
    return asked ? kept == *asked : kept.empty();
}

}  // namespace

struct ProgramCache::Shaders {
    std::mutex mutex;  // guards the maps only; never held while compiling or linking
    // One link at a time in the group: a driver that skipped a shader's compile (its cache knew the
    // source) compiles it while linking, in the shader object every context of the group shares.
    std::mutex linking;
    // Keyed by kind and full text. Entries are never removed, so a failed compile is remembered
    // too.
    std::map<std::pair<GLenum, std::string>, std::shared_ptr<Shader>, std::less<>> shaders;

    std::shared_ptr<Shader> compiled(GLenum type, std::string_view source) {
        std::shared_ptr<Shader> shader;
        {
            std::lock_guard lock(mutex);
            auto& slot = shaders[{type, std::string(source)}];
            // Behind a pointer because a once_flag cannot be copied or moved, and so that the
            // shader can be used after the lock is released.
            if (!slot) slot = std::make_shared<Shader>();
            shader = slot;
        }
        // Runs outside the mutex: threads that want the same text wait here for the first one,
        // while others go on with their own. A failed compile also counts as done and is not tried
        // again.
        std::call_once(shader->once, [&] {
            const GLuint name = glCreateShader(type);
            // glShaderSource gets no length and reads up to a zero, which a string_view need not
            // have.
            const std::string text(source);
            const char* pointer = text.c_str();
            glShaderSource(name, 1, &pointer, nullptr);
            glCompileShader(name);
            GLint status = 0;
            glGetShaderiv(name, GL_COMPILE_STATUS, &status);
            if (status) {
                shader->name = name;
            } else {
                shader->log = shaderLog(name);
                if (shader->log.empty()) shader->log = "(no log)";
                glDeleteShader(name);
            }
        });
        return shader;
    }
};

std::shared_ptr<ProgramCache> makeProgramCache(gl::ShareGroup& group) {
    auto cache = std::make_shared<ProgramCache>();
    cache->shaders_ = std::make_shared<ProgramCache::Shaders>();
    // Only compared with the current context's group, never followed.
    cache->group_ = &group;
    return cache;
}

std::shared_ptr<ProgramCache> ProgramCache::of(gl::ShareGroup& group) {
    return std::static_pointer_cast<ProgramCache>(
        group.attachment("imaging.programs", [&group] { return makeProgramCache(group); }));
}

bool ProgramCache::compile(const ProgramSource& source) {
    const gl::Context* current = gl::Context::current();
    if (!current || current->shareGroup().get() != group_) return false;
    const auto vertex = shaders_->compiled(GL_VERTEX_SHADER, source.vertex);
    const auto fragment = shaders_->compiled(GL_FRAGMENT_SHADER, source.fragment);
    return vertex->name && fragment->name;
}

const ProgramCache::Program& ProgramCache::program(const ProgramSource& source) {
    // Not kept in the context's map, so a later call with the right context starts afresh.
    static const Program noContext{0, Failure::NoContext, nullptr};
    gl::Context* current = gl::Context::current();
    if (!current || current->shareGroup().get() != group_) return noContext;
    auto programs =
        std::static_pointer_cast<ContextPrograms>(current->attachment("imaging.contextPrograms", [current] {
            auto made = std::make_shared<ContextPrograms>();
            made->group = current->shareGroup();
            return made;
        }));
    // Only the thread that owns the context comes here: the map needs no lock.
    const bool compute = !source.compute.empty();
    const std::string_view key = compute ? source.compute : source.fragment;
    const std::string_view vertexText = compute ? std::string_view() : source.vertex;
    auto found = programs->byFragment.find(key);
    if (found != programs->byFragment.end())
        for (const Linked& linked : found->second)
            if (linked.vertex == vertexText && sameAttributes(linked.attributes, source.attributes))
                return linked.program;
    auto& list = programs->byFragment[std::string(key)];
    // Added before compiling, so that each early return below leaves its failure in the cache and
    // the next call for this source returns it without another attempt or log line.
    Linked& linked = list.emplace_back();
    linked.vertex = std::string(vertexText);
    if (source.attributes) linked.attributes = *source.attributes;
    Program& program = linked.program;

    const std::string name(source.name);
    // The group's shader of the text; null, the failure logged and kept, when it does not compile.
    auto compiled = [&](GLenum type, std::string_view text, const char* kind, Failure failure) {
        auto shader = shaders_->compiled(type, text);
        if (shader->name) return shader;
        base::logf("%s: Failed to compile %s shader\n%s", name.c_str(), kind, shader->log.c_str());
        program.failure = failure;
        return std::shared_ptr<Shader>();
    };
    if (compute) {
        const auto shader = compiled(GL_COMPUTE_SHADER, source.compute, "compute", Failure::ComputeShader);
        if (!shader) return program;
        std::lock_guard link(shaders_->linking);
        const GLuint object = glCreateProgram();
        glAttachShader(object, shader->name);
        glLinkProgram(object);
        glDetachShader(object, shader->name);
        return linkedOrLogged(program, object, name);
    }
    const auto vertex = compiled(GL_VERTEX_SHADER, source.vertex, "vertex", Failure::VertexShader);
    if (!vertex) return program;
    const auto fragment = compiled(GL_FRAGMENT_SHADER, source.fragment, "fragment", Failure::FragmentShader);
    if (!fragment) return program;
    // Taken after compiling and held through linkedOrLogged, whose status query waits for a link
    // the driver may still be running.
    std::lock_guard link(shaders_->linking);
    const GLuint object = glCreateProgram();
    glAttachShader(object, vertex->name);
    glAttachShader(object, fragment->name);
    // Locations take effect only at the next link, so they are bound before it: attributes
    // {position, uv} get 0 and 1.
    for (std::size_t i = 0; i < linked.attributes.size(); ++i)
        glBindAttribLocation(object, static_cast<GLuint>(i), linked.attributes[i].c_str());
    glLinkProgram(object);
    // The linked program no longer needs the shaders; the objects stay in the group for other
    // contexts to link.
    glDetachShader(object, vertex->name);
    glDetachShader(object, fragment->name);
    return linkedOrLogged(program, object, name);
}

const ProgramCache::Program& ProgramCache::linkedOrLogged(Program& program, GLuint object,
                                                          const std::string& name) {
    GLint status = 0;
    glGetProgramiv(object, GL_LINK_STATUS, &status);
    if (!status) {
        GLint length = 0;
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(object, length, nullptr, log.data());
        base::logf("%s: Failed to link program\n%s", name.c_str(), log.c_str());
        glDeleteProgram(object);
        program.failure = Failure::Link;
        return program;
    }
    // Set only after a successful link, so a failed entry keeps the name 0.
    program.name = object;
    return program;
}

}  // namespace imaging
