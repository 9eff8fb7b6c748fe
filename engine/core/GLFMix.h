// GLFMix: two textures mixed by a value on all four channels ("MixProgram").
#pragma once

#include "engine/core/GLFilter.h"

class GLFMix : public GLFilter {
public:
    static std::shared_ptr<GLFMix> create();
    void render() override;
    std::string name() const override { return "GLFMix"; }

    std::shared_ptr<GLTexture> texture1, texture2;
    double mixValue = 0;
};
