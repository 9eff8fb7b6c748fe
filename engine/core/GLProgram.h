// GLProgram: one OpenGL ES program — two compiled shaders, attribute locations bound by name, link,
// uniform look-up. Made and cached by name by GLProgramManager. Each context of the share group draws
// with a program object of its own (linked from the group's shaders by imaging::ProgramCache), so the
// uniform values one context sets never reach another context's draws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/gl/ShareGroup.h"
#include "platform/imaging/ProgramCache.h"

class GLProgram {
public:
    // Null when either shader does not compile (the failure is logged).
    static std::shared_ptr<GLProgram> initWithVertexShader(const std::string& vertexSource,
                                                           const std::string& fragmentSource);
    static std::shared_ptr<GLProgram> initWithShaderPairNamed(const std::string& name);
    static std::shared_ptr<GLProgram> initWithVertexShaderFilename(const std::string& vertexName,
                                                                   const std::string& fragmentName);
    // A program of the group's program cache, linked per context on first use there; makes no GL
    // call itself.
    static std::shared_ptr<GLProgram> inShareGroup(std::shared_ptr<gl::ShareGroup> group, std::string name,
                                                   std::string vertexSource, std::string fragmentSource,
                                                   std::vector<std::string> attributes);
    // The text of the bundle's shader <name>.<type> ("vsh", "fsh"); none when it cannot be read.
    static std::optional<std::string> bundleShaderText(const std::string& name, const std::string& type);
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    void addAttribute(const std::string& name);
    bool link();
    void use();
    std::uint32_t attributeIndex(const std::string& name) const;
    std::uint32_t uniformIndex(const std::string& name) const;

    std::optional<std::string> vertexShaderLog() const;
    std::optional<std::string> fragmentShaderLog() const;
    std::optional<std::string> programLog() const;

    const std::vector<std::string>& attributes() const { return attributes_; }
    // The program object of the context current on the calling thread (linked now on a context of the
    // group that has not used it yet); 0 when there is none.
    GLuint program() const;
    // The failure of the current context's program (compile or link), None when it is usable.
    imaging::ProgramCache::Failure failure() const;
    GLuint vertShader() const { return vertShader_; }
    GLuint fragShader() const { return fragShader_; }

    bool compileShader(GLuint* shader, GLenum type, const std::string& source);
    bool compileShaderFile(GLuint* shader, GLenum type, const std::string& path);

private:
    GLProgram() = default;
    bool begin();
    std::optional<std::string> logForShader(GLuint shader) const;

    const imaging::ProgramCache::Program* cachedProgram() const;

    std::string name_;
    std::string vertexSource_, fragmentSource_;
    std::vector<std::string> attributes_;
    bool linked_ = false;              // the own program linked: other contexts may link theirs
    bool inCache_ = false;             // no own program: every context's comes from the cache
    std::weak_ptr<gl::Context> home_;  // the context the own program was made on
    std::shared_ptr<imaging::ProgramCache> cache_;
    GLuint program_ = 0;
    GLuint vertShader_ = 0;
    GLuint fragShader_ = 0;
    std::shared_ptr<gl::ShareGroup> group_;  // where the objects live, for deletion off-context
};
