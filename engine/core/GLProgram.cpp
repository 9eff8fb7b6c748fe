/*
 * Wraps a GL program that is either its own or looked up in a share group's program cache. An own
 * program is built in a fixed order: begin, compile and attach both shaders, addAttribute for the
 * inputs, then link, since attribute bindings take effect at linking. A cached one carries just
 * its sources and attribute names until a context of its group asks for it. program() decides
 * which GL name applies, and use and uniformIndex go through it.
 */
#include "engine/core/GLProgram.h"

#include "platform/base/Bundle.h"

#include <cstdlib>
#include <filesystem>

#include "engine/core/GLStatus.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace {

std::optional<std::string> readText(const std::string& path) {
    // bundlePath gives an empty path for a resource it can't find.
    if (path.empty()) return std::nullopt;
    // Shader sources are a few kilobytes; anything near this cap is not one.
    auto bytes = base::File::read(path, std::size_t(4) << 20);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The bundle resource <name>.<type>: shaders live in the bundle's Shaders folder or at its top.
std::string bundlePath(const std::string& name, const std::string& type) {
    const auto& bundle = base::Bundle::main();
    if (auto path = bundle.pathForResource(name, type, "Shaders")) return *path;
    if (auto path = bundle.pathForResource(name, type)) return *path;
    return "";
}

}  // namespace

bool GLProgram::begin() {
    checkGLError();  // clears an error left by earlier code
    // Without a current context the group and cache stay unset, and program() then keeps to the
    // own program. The home context is held weakly, so the program does not keep it alive.
    if (auto* current = gl::Context::current()) {
        group_ = current->shareGroup();
        home_ = current->weak_from_this();
        cache_ = imaging::ProgramCache::of(*group_);
    }
    program_ = glCreateProgram();
    checkGLError();
    return true;
}

// Returns a program that is attached but not linked; the caller still has to add attributes and
// link. On failure the log is read before the return, because dropping the program releases the
// shader that holds it.
std::shared_ptr<GLProgram> GLProgram::initWithVertexShader(const std::string& vertexSource,
                                                           const std::string& fragmentSource) {
    auto program = std::shared_ptr<GLProgram>(new GLProgram());
    program->begin();
    program->vertexSource_ = vertexSource;
    program->fragmentSource_ = fragmentSource;
    if (!program->compileShader(&program->vertShader_, GL_VERTEX_SHADER, vertexSource)) {
        base::logf("Failed to compile vertex shader\n%s", program->vertexShaderLog().value_or("").c_str());
        return nullptr;
    }
    checkGLError();
    if (!program->compileShader(&program->fragShader_, GL_FRAGMENT_SHADER, fragmentSource)) {
        base::logf("Failed to compile fragment shader\n%s",
                   program->fragmentShaderLog().value_or("").c_str());
        return nullptr;
    }
    checkGLError();
    glAttachShader(program->program_, program->vertShader_);
    checkGLError();
    glAttachShader(program->program_, program->fragShader_);
    checkGLError();
    return program;
}

std::shared_ptr<GLProgram> GLProgram::inShareGroup(std::shared_ptr<gl::ShareGroup> group, std::string name,
                                                   std::string vertexSource, std::string fragmentSource,
                                                   std::vector<std::string> attributes) {
    if (!group) return nullptr;
    auto program = std::shared_ptr<GLProgram>(new GLProgram());
    // The cache must be taken before group is moved from on the next line.
    program->cache_ = imaging::ProgramCache::of(*group);
    program->group_ = std::move(group);
    program->name_ = std::move(name);
    program->vertexSource_ = std::move(vertexSource);
    program->fragmentSource_ = std::move(fragmentSource);
    program->attributes_ = std::move(attributes);
    // No GL call is made here, so no context need be current; a failure shows up later through
    // program() or failure().
    program->inCache_ = true;
    return program;
}

std::optional<std::string> GLProgram::bundleShaderText(const std::string& name, const std::string& type) {
    return readText(bundlePath(name, type));
}

const imaging::ProgramCache::Program* GLProgram::cachedProgram() const {
    gl::Context* current = gl::Context::current();
    // The lookup is refused on a context outside the group, whose GL names would mean something
    // else.
    if (!current || !cache_ || current->shareGroup() != group_) return nullptr;
    // Name, sources and attribute names together identify the entry, so they must not change once
    // the program is in use.
    return &cache_->program({name_, vertexSource_, fragmentSource_, &attributes_});
}

GLuint GLProgram::program() const {
    if (!inCache_) {
        // The own program serves the context it was made on, and any context until it is linked.
        const gl::Context* current = gl::Context::current();
        // An own program goes on to the cache in one case: it is linked and the current context is
        // another one of the same group.
        if (!linked_ || !current || home_.lock().get() == current || current->shareGroup() != group_)
            return program_;
    }
    const auto* linked = cachedProgram();
    // 0 is GL's "no program", so use() then unbinds whatever was in use.
    return linked ? linked->name : 0;
}

imaging::ProgramCache::Failure GLProgram::failure() const {
    const auto* linked = cachedProgram();
    // NoContext also covers a current context that belongs to another group.
    return linked ? linked->failure : imaging::ProgramCache::Failure::NoContext;
}

std::shared_ptr<GLProgram> GLProgram::initWithShaderPairNamed(const std::string& name) {
    return initWithVertexShaderFilename(name, name);
}

std::shared_ptr<GLProgram> GLProgram::initWithVertexShaderFilename(const std::string& vertexName,
                                                                   const std::string& fragmentName) {
    auto program = std::shared_ptr<GLProgram>(new GLProgram());
    program->begin();
    // The text is kept because cachedProgram passes it to the cache when another context of the
    // group needs the program. A missing resource leaves it empty here, and compileShaderFile
    // below then reports the failure.
    program->vertexSource_ = readText(bundlePath(vertexName, "vsh")).value_or("");
    program->fragmentSource_ = readText(bundlePath(fragmentName, "fsh")).value_or("");
    if (!program->compileShaderFile(&program->vertShader_, GL_VERTEX_SHADER, bundlePath(vertexName, "vsh"))) {
        base::logf("%s: Failed to compile vertex shader\n%s", vertexName.c_str(),
                   program->vertexShaderLog().value_or("").c_str());
        return nullptr;
    }
    if (!program->compileShaderFile(&program->fragShader_, GL_FRAGMENT_SHADER,
                                    bundlePath(fragmentName, "fsh"))) {
        base::logf("%s: Failed to compile fragment shader\n%s", fragmentName.c_str(),
                   program->fragmentShaderLog().value_or("").c_str());
        return nullptr;
    }
    glAttachShader(program->program_, program->vertShader_);
    checkGLError();
    glAttachShader(program->program_, program->fragShader_);
    checkGLError();
    return program;
}

GLProgram::~GLProgram() {
    // Deleted now when a context of the group is current, else at the group's next makeCurrent.
    auto release = [this](gl::ObjectKind kind, GLuint name) {
        // A name of 0 was never created or was already given up by link.
        if (!name) return;
        // The group can take a name while none of its contexts is current. Without a group, a
        // direct delete needs a current context, and the name is dropped if there is none.
        if (group_)
            group_->releaseObject(kind, name);
        else if (gl::Context::current())
            kind == gl::ObjectKind::Program ? glDeleteProgram(name) : glDeleteShader(name);
    };
    release(gl::ObjectKind::Shader, vertShader_);
    release(gl::ObjectKind::Shader, fragShader_);
    release(gl::ObjectKind::Program, program_);
}

// The new name is stored through the pointer before compiling, so after a failure the caller can
// still read the log and the destructor can release the shader.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const std::string& source) {
    *shader = glCreateShader(type);
    checkGLError();
    const char* text = source.c_str();
    // A null length array tells GL the text ends at its null character. GL copies the text, so the
    // pointer is not needed afterwards.
    glShaderSource(*shader, 1, &text, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == 1;
}

bool GLProgram::compileShaderFile(GLuint* shader, GLenum type, const std::string& path) {
    auto text = readText(path);
    // The shader name stays 0 in this case, so the caller's log text is empty.
    if (!text) {
        base::logf("Failed to load vertex shader from file: %s", path.c_str());
        return false;
    }
    return compileShader(shader, type, *text);
}

void GLProgram::addAttribute(const std::string& name) {
    // A repeated name must not take a second slot, since the position in the list is the
    // attribute's index.
    for (const auto& existing : attributes_)
        if (existing == name) return;
    attributes_.push_back(name);
    // The first name gets index 0, the second 1, and attributeIndex reports the same positions.
    // Call this before link: a later binding has no effect until the program is linked again.
    glBindAttribLocation(program_, static_cast<GLuint>(attributes_.size() - 1), name.c_str());
}

bool GLProgram::link() {
    glLinkProgram(program_);
    checkGLError();
    glValidateProgram(program_);
    checkGLError();
    GLint status = 0;
    // Success depends on the link status alone; the validation result is not read.
    glGetProgramiv(program_, GL_LINK_STATUS, &status);
    checkGLError();
    if (status == 0) return false;
    linked_ = true;
    // A linked program no longer needs its shader names. As the shaders are still attached, GL
    // frees them along with the program. Zeroing the fields stops the destructor from releasing
    // them twice, and the shader logs read as none from here on.
    if (vertShader_) {
        glDeleteShader(vertShader_);
        checkGLError();
        vertShader_ = 0;
    }
    if (fragShader_) {
        glDeleteShader(fragShader_);
        checkGLError();
        fragShader_ = 0;
    }
    return true;
}

void GLProgram::use() {
    // The name can differ between contexts, so call this again after switching context and before
    // setting uniforms.
    glUseProgram(program());
}

std::uint32_t GLProgram::attributeIndex(const std::string& name) const {
    // Searches the list and not GL, so it works without a context, but it also finds a name the
    // shader does not use.
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i] == name) return static_cast<std::uint32_t>(i);
    base::logf("Warning: attribute %s not found", name.c_str());
    return 0xFFFFFFFFu;
}

std::uint32_t GLProgram::uniformIndex(const std::string& name) const {
    // Asked of the same program that use() selects on this context, since locations belong to one
    // program. A missing name gives -1, returned as 0xFFFFFFFF; cast back to GLint it is -1 again,
    // which the glUniform calls ignore.
    const GLint location = glGetUniformLocation(program(), name.c_str());
    if (location < 0) base::logf("Warning: uniform %s not found", name.c_str());
    return static_cast<std::uint32_t>(location);
}

std::optional<std::string> GLProgram::logForShader(GLuint shader) const {
    // A shader already deleted by link, or not yet created, has no log.
    if (!shader || !glIsShader(shader)) return std::nullopt;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return std::nullopt;
    // The reported length counts the terminating null, which is trimmed below.
    std::string log(static_cast<std::size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}

std::optional<std::string> GLProgram::vertexShaderLog() const {
    return logForShader(vertShader_);
}
std::optional<std::string> GLProgram::fragmentShaderLog() const {
    return logForShader(fragShader_);
}

std::optional<std::string> GLProgram::programLog() const {
    GLint length = 0;
    // Asks the own program and not a cached one. After a failed link the program still exists, so
    // the reason can be read here.
    glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return std::nullopt;
    std::string log(static_cast<std::size_t>(length), '\0');
    glGetProgramInfoLog(program_, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}
