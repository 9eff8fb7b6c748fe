// GLProgram: one OpenGL ES program — two compiled shaders, attribute locations bound by name, link,
// uniform look-up. Made and cached by name by GLProgramManager.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gl/GL.h"
#include "platform/gl/ShareGroup.h"

class GLProgram {
public:
    // Null when either shader does not compile (the failure is logged).
    static std::shared_ptr<GLProgram> initWithVertexShader(const std::string& vertexSource,
                                                           const std::string& fragmentSource);
    static std::shared_ptr<GLProgram> initWithShaderPairNamed(const std::string& name);
    static std::shared_ptr<GLProgram> initWithVertexShaderFilename(const std::string& vertexName,
                                                                   const std::string& fragmentName);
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
    GLuint program() const { return program_; }
    GLuint vertShader() const { return vertShader_; }
    GLuint fragShader() const { return fragShader_; }

    bool compileShader(GLuint* shader, GLenum type, const std::string& source);
    bool compileShaderFile(GLuint* shader, GLenum type, const std::string& path);

private:
    GLProgram() = default;
    bool begin();
    std::optional<std::string> logForShader(GLuint shader) const;

    std::vector<std::string> attributes_;
    GLuint program_ = 0;
    GLuint vertShader_ = 0;
    GLuint fragShader_ = 0;
    std::shared_ptr<gl::ShareGroup> group_;  // where the objects live, for deletion off-context
};
