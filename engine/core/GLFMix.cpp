/*
 * Draws a quad that mixes two textures. create registers the program and fetches it from the
 * registry, giving null when that fails, so render can use program_ unchecked. The caller sets
 * both textures and mixValue before render and needs a current GL context.
 */
#include "engine/core/GLFMix.h"

#include "engine/core/GLFilterShaders.h"
#include "engine/core/GLProgramManager.h"
#include "platform/base/Log.h"

std::shared_ptr<GLFMix> GLFMix::create() {
    // Registered on every creation: the registry may have been reset since (registering is idempotent).
    GLProgramManager::registerProgram("MixProgram", GLFilterShaders::kOneCoordinateVertex,
                                      GLFilterShaders::kMixFragment, {"position", "inputTextureCoordinate"});
    auto pass = std::shared_ptr<GLFMix>(new GLFMix());
    pass->program_ = GLProgramManager::programNamed("MixProgram");
    if (!pass->program_) {
        base::logf("%s: Could not find MixProgram program", pass->name().c_str());
        return nullptr;
    }
    return pass;
}

void GLFMix::render() {
    if (!texture1 || !texture2) return base::logf("%s: input texture is nil", name().c_str());
    program_->use();
    texture1->bindToTextureUnit(GL_TEXTURE0);
    texture2->bindToTextureUnit(GL_TEXTURE1);
    // Samplers take the bare unit number, not the GL_TEXTURE0 constant, and the program must
    // already be in use.
    glUniform1i(static_cast<GLint>(program_->uniformIndex("inputTexture1")), 0);
    glUniform1i(static_cast<GLint>(program_->uniformIndex("inputTexture2")), 1);
    glUniform1f(static_cast<GLint>(program_->uniformIndex("mixValue")), float(mixValue));
    const GLuint position = program_->attributeIndex("position");
    const GLuint coordinate = program_->attributeIndex("inputTextureCoordinate");
    // With no buffer bound, the pointers below are read as client memory instead of buffer
    // offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, positionVertices().data());
    glEnableVertexAttribArray(position);
    glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0, textureVertices().data());
    glEnableVertexAttribArray(coordinate);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Left enabled, the arrays could be read by a later draw that does not set them.
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(coordinate);
}
