// GL render passes: one full-viewport quad drawn with a named program over input textures, into the
// bound framebuffer, a rectangle of it, a texture, or a new texture-backed image.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/core/GLProgram.h"
#include "engine/core/GLTexture.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"

class GLFilter {
public:
    virtual ~GLFilter() = default;

    // Draws into the bound framebuffer and viewport; the base type only logs that it has none.
    virtual void render();
    void renderInRect(const base::Rect& rect);
    void renderToTexture(GLTexture& texture);
    // A new GL_RGBA texture of the size rounded to whole pixels, rendered and wrapped as an image.
    imaging::Image renderToImageWithSize(base::Size size);

    static const std::array<float, 8>& positionVertices();
    static const std::array<float, 8>& textureVertices();
    // The pass's name in log lines.
    virtual std::string name() const { return "GLFilter"; }

    // Mask coordinates of a region of an image: the corners (minX, minY), (maxX, minY), (minX, maxY),
    // (maxX, maxY) over the image size. An empty region means the whole image.
    static std::array<float, 8> maskCoordinates(base::Size imageSize, const base::Rect& region);

protected:
    GLFilter() = default;
    // Gives a new pass its program, or logs `message` (with the pass name) and gives none.
    template <typename Pass>
    static std::shared_ptr<Pass> adopt(std::shared_ptr<Pass> pass, std::shared_ptr<GLProgram> program,
                                       const char* message);
    std::shared_ptr<GLProgram> program_;
};

void logPassMessage(const char* message, const std::string& pass);

template <typename Pass>
std::shared_ptr<Pass> GLFilter::adopt(std::shared_ptr<Pass> pass, std::shared_ptr<GLProgram> program,
                                      const char* message) {
    if (!program) {
        logPassMessage(message, pass->name());
        return nullptr;
    }
    pass->program_ = std::move(program);
    return pass;
}

// Edge-aware blend of an image towards a smoothed copy ("DenoiseShader").
class GLFDenoise : public GLFilter {
public:
    static std::shared_ptr<GLFDenoise> create();
    void render() override;
    std::string name() const override { return "GLFDenoise"; }

    std::shared_ptr<GLTexture> inputTexture, maskTexture;
    double amount = 0, sigma = 0, tonalWidth = 0;
    base::Size imageSize;
    base::Rect imageROI;
};

// A copy of a texture or of a part of it ("DrawProgram").
class GLFDraw : public GLFilter {
public:
    static std::shared_ptr<GLFDraw> create();
    void render() override;
    std::string name() const override { return "GLFDraw"; }

    std::shared_ptr<GLTexture> texture;
    base::Rect sourceRect;  // the zero rectangle: the whole texture
};

// Two textures mixed through the red channel of a mask; alpha 1 ("BlendWithMaskProgram").
class GLFBlendWithMask : public GLFilter {
public:
    static std::shared_ptr<GLFBlendWithMask> create();
    void render() override;
    std::string name() const override { return "GLFBlendWithMask"; }

    std::shared_ptr<GLTexture> texture1, texture2, maskTexture;
};

// The lighting-mix blend of a base and a lit image through their smoothed copies ("LightingMixShader").
class GLFLightingMix : public GLFilter {
public:
    static std::shared_ptr<GLFLightingMix> create();
    void render() override;
    std::string name() const override { return "GLFLightingMix"; }

    std::shared_ptr<GLTexture> inputBaseTexture, maskBaseTexture, inputLitTexture, maskLitTexture;
    double mixAmount = 0, sigma = 0;  // sigma reaches no uniform
    base::Size imageSize;
    base::Rect imageROI;
};
