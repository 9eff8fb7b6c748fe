// GL render passes: mask coordinates, output sizes, and the blend, mix, lighting-mix and draw maths.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLFMix.h"
#include "engine/core/GLFilter.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLTexture.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Parameter.h"
#include "support/GLFinishRecorder.h"

namespace {

class GLPassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = gl::Context::create();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->makeCurrent());
        GLProgramManager::setContext(context);
    }
    void TearDown() override { gl::Context::clearCurrent(); }

    // A texture of one colour (bytes R, G, B, A).
    std::shared_ptr<GLTexture> solid(std::array<std::uint8_t, 4> rgba, int width = 4, int height = 4) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        return GLTexture::textureWithInternalFormat(GL_RGBA, width, height, pixels.data(), GL_RGBA);
    }
    // Pixel (x, y) of a texture, y from the bottom.
    std::array<int, 4> read(GLTexture& texture, int x, int y) {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.glName(), 0);
        std::uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return {p[0], p[1], p[2], p[3]};
    }
    std::shared_ptr<gl::Context> context;
};

}  // namespace

TEST(GLPassGeometry, MaskCoordinates) {
    const auto whole = GLFilter::maskCoordinates({400, 200}, base::Rect());
    EXPECT_EQ(whole, (std::array<float, 8>{0, 0, 1, 0, 0, 1, 1, 1}));
    const auto region = GLFilter::maskCoordinates({400, 200}, base::Rect(100, 50, 200, 100));
    EXPECT_EQ(region, (std::array<float, 8>{0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f}));
}

TEST_F(GLPassesTest, BlendAlphaIsOneAndImageSizeRounds) {
    auto blend = GLFBlendWithMask::create();
    ASSERT_TRUE(blend);
    blend->texture1 = solid({255, 0, 0, 10});
    blend->texture2 = solid({0, 0, 255, 20});
    blend->maskTexture = solid({255, 255, 255, 255});
    imaging::Image image = blend->renderToImageWithSize({100.5, 20.4});
    EXPECT_EQ(image.extent(), base::Rect(0, 0, 101, 20));
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
    blend->renderToTexture(*target);
    EXPECT_EQ(read(*target, 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(GLPassesTest, LightingMixEndsAndMix) {
    auto pass = GLFLightingMix::create();
    ASSERT_TRUE(pass);
    pass->inputBaseTexture = solid({200, 100, 50, 128});
    pass->maskBaseTexture = solid({180, 90, 40, 255});
    pass->inputLitTexture = solid({60, 160, 220, 255});
    pass->maskLitTexture = solid({50, 150, 200, 255});
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
    pass->mixAmount = -1;
    pass->renderToTexture(*target);
    EXPECT_EQ(read(*target, 2, 2), (std::array<int, 4>{200, 100, 50, 128}));
    pass->mixAmount = 1;
    pass->renderToTexture(*target);
    EXPECT_EQ(read(*target, 2, 2), (std::array<int, 4>{60, 160, 220, 128}));  // alpha from the base

    auto mix = GLFMix::create();
    ASSERT_TRUE(mix);
    mix->texture1 = solid({0, 0, 0, 0});
    mix->texture2 = solid({200, 100, 50, 250});
    mix->mixValue = 0.5;
    mix->renderToTexture(*target);
    const auto mixed = read(*target, 0, 0);
    EXPECT_NEAR(mixed[0], 100, 1);
    EXPECT_NEAR(mixed[3], 125, 1);
}

TEST_F(GLPassesTest, DrawStretchesTheSourceRectangle) {
    // Left half red, right half green.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::array<std::uint8_t, 4> p = x < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                        : std::array<std::uint8_t, 4>{0, 255, 0, 255};
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    auto source = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 2, pixels.data(), GL_RGBA);
    auto draw = GLFDraw::create();
    ASSERT_TRUE(draw);
    draw->texture = source;
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 8, 2);
    draw->renderToTexture(*target);
    EXPECT_EQ(read(*target, 7, 0)[1], 255);
    draw->sourceRect = base::Rect(0, 0, 2, 2);
    draw->renderToTexture(*target);
    // The left (red) half fills the target: well right of the middle is red now.
    EXPECT_EQ(read(*target, 5, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(GLPassesTest, DenoiseNeverOvershootsTheSmoothedImage) {
    auto pass = GLFDenoise::create();
    ASSERT_TRUE(pass);
    pass->inputTexture = solid({100, 100, 100, 255});
    pass->maskTexture = solid({120, 120, 120, 255});
    pass->amount = 50;  // a weight far above 1 before the limit
    pass->sigma = 1;
    pass->tonalWidth = 1;
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
    pass->renderToTexture(*target);
    const auto out = read(*target, 1, 1);
    EXPECT_GE(out[0], 100);
    EXPECT_LE(out[0], 120);
}

// Two contexts of one share group running the same pass at the same time with different values: each
// draws with a program object of its own, so each render gives its own mix, never the other's.
TEST_F(GLPassesTest, ConcurrentPassesOfOneShareGroupKeepTheirOwnValues) {
    auto red = solid({255, 0, 0, 255});
    auto blue = solid({0, 0, 255, 255});
    glFinish();  // the other contexts read them next
    std::atomic<int> wrong{0};
    GLuint programs[2] = {};
    auto work = [&](int index) {
        auto own = gl::Context::create(context->shareGroup());
        if (!own || !own->makeCurrent()) {
            ++wrong;
            return;
        }
        auto mix = GLFMix::create();
        auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
        if (!mix || !target) {
            ++wrong;
            gl::Context::clearCurrent();
            return;
        }
        mix->texture1 = red;
        mix->texture2 = blue;
        mix->mixValue = index;  // 0: all red, 1: all blue
        GLProgramManager::programNamed("MixProgram")->use();
        glGetIntegerv(GL_CURRENT_PROGRAM, reinterpret_cast<GLint*>(&programs[index]));
        const std::array<int, 4> expected =
            index ? std::array<int, 4>{0, 0, 255, 255} : std::array<int, 4>{255, 0, 0, 255};
        for (int i = 0; i < 60; ++i) {
            mix->renderToTexture(*target);
            if (read(*target, 2, 2) != expected) ++wrong;
        }
        target.reset();
        mix.reset();
        gl::Context::clearCurrent();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(programs[0], 0u);
    EXPECT_NE(programs[0], programs[1]) << "the two contexts drew with one program object";
}

// A pass drawn on a worker's context reaches another context of the group by its texture's fence: the
// worker never waits for the GPU (no glFinish), and the reader's draw of the texture sees the drawing.
TEST_F(GLPassesTest, DrawingOnAWorkerIsHandedOnByItsFence) {
    auto red = solid({255, 0, 0, 255});
    auto blue = solid({0, 0, 255, 255});
    auto white = solid({255, 255, 255, 255});
    std::shared_ptr<GLTexture> drawn;
    std::thread::id workerThread;
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        auto own = gl::Context::create(context->shareGroup());
        if (!own || !own->makeCurrent()) return;
        if (auto blend = GLFBlendWithMask::create()) {
            blend->texture1 = red;
            blend->texture2 = blue;
            blend->maskTexture = white;
            drawn = CIImageFromGLTexture::texture(blend->renderToImageWithSize({4, 4}));
        }
        gl::Context::clearCurrent();
    });
    worker.join();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->writeFence());
    EXPECT_EQ(testsupport::glFinishCallsOn(workerThread), 0u);

    auto copy = GLFDraw::create();
    ASSERT_TRUE(copy);
    copy->texture = drawn;  // bound through the texture, which waits for the worker's fence
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 4, 4);
    copy->renderToTexture(*target);
    EXPECT_EQ(read(*target, 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

// An image of several passes rendered into a texture on the caller's context (a stage of the edit's chain
// made texture-backed) is handed on by the texture's fence, as a pass is: the rendering thread never waits
// for the GPU, and a draw on another context of the group sees the rendered picture.
TEST_F(GLPassesTest, AnImageRenderedIntoATextureOnTheCallersContextIsHandedOnByItsFence) {
    const imaging::Image graph = imaging::Image::constantColor({0.0, 0.0, 1.0, 1.0})
                                     .applyingFilter("CIGaussianBlur", {{"inputRadius", 2.0}})
                                     .applyingFilter("CIColorInvert")
                                     .cropped({0, 0, 8, 8});
    std::shared_ptr<GLTexture> drawn;
    std::uint64_t passes = 0;
    std::thread::id workerThread;
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        auto own = gl::Context::create(context->shareGroup());
        if (!own || !own->makeCurrent()) return;
        if (auto rendering = imaging::Context::create({}, own)) {
            drawn = CIImageFromGLTexture::texture(
                CIImageFromGLTexture::initTextureBackedFromImage(graph, *rendering, imaging::ColorSpace::SRGB));
            passes = rendering->statistics().passes;
        }
        gl::Context::clearCurrent();
    });
    worker.join();
    ASSERT_TRUE(drawn);
    EXPECT_GT(passes, 1u);
    EXPECT_TRUE(drawn->writeFence());
    EXPECT_EQ(testsupport::glFinishCallsOn(workerThread), 0u);

    auto copy = GLFDraw::create();
    ASSERT_TRUE(copy);
    copy->texture = drawn;  // bound through the texture, which waits for the worker's fence
    auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 8, 8);
    copy->renderToTexture(*target);
    EXPECT_EQ(read(*target, 4, 4), (std::array<int, 4>{255, 255, 0, 255}));
}
