// The share group's pool of intermediate textures: reuse by size, and eviction of what was used
// longest ago when the pool is full.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gl/Context.h"
#include "platform/gl/ShareGroup.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Texture.h"
#include "support/HeldRenders.h"

using imaging::Texture;

TEST(TexturePool, FullPoolEvictsTheTextureReturnedLongestAgoWhateverItsSize) {
    auto gl = gl::Context::create();
    ASSERT_TRUE(gl && gl->makeCurrent()) << "no OpenGL ES context (surfaceless EGL)";
    auto& group = *gl->shareGroup();
    // Room for one 32 x 32 and one 16 x 16 RGBA8 texture.
    Texture::setPoolLimit(group, 32 * 32 * 4 + 16 * 16 * 4);
    auto big1 = Texture::borrow(32, 32, GL_RGBA8), big2 = Texture::borrow(32, 32, GL_RGBA8);
    auto small = Texture::borrow(16, 16, GL_RGBA8);
    const GLuint big1Name = big1->name(), big2Name = big2->name(), smallName = small->name();
    big1.reset();   // returned first
    small.reset();  // the size a display render keeps using
    big2.reset();   // the pool is over its limit: the oldest goes, not the smallest
    EXPECT_FALSE(Texture::isPooled(group, big1Name));
    EXPECT_TRUE(Texture::isPooled(group, big2Name));
    EXPECT_TRUE(Texture::isPooled(group, smallName));
    EXPECT_EQ(Texture::pooledBytes(group), std::size_t(32 * 32 * 4 + 16 * 16 * 4));

    // A borrow of a pooled size takes the pooled texture instead of making one.
    auto again = Texture::borrow(16, 16, GL_RGBA8);
    EXPECT_EQ(again->name(), smallName);
    EXPECT_FALSE(Texture::isPooled(group, smallName));
    again.reset();
    Texture::clearPool(group);
    EXPECT_EQ(Texture::pooledBytes(group), 0u);
}

// A pooled texture whose last user's render is still running (its fence not passed: the worker's render
// held) is not lent: a borrow of its size on another thread takes a new one and waits for nothing; once
// the render is done, the pooled one is lent again.
TEST(TexturePool, ATextureAWorkersRenderStillUsesIsNotLentUntilTheRenderIsDone) {
    auto main = gl::Context::create();
    ASSERT_TRUE(main && main->makeCurrent()) << "no OpenGL ES context (surfaceless EGL)";
    auto& group = *main->shareGroup();
    auto worker = gl::Context::create(main->shareGroup());
    ASSERT_TRUE(worker);
    testsupport::HeldRenders held(*worker);
    GLuint used = 0;
    std::thread([&] {
        gl::ScopedCurrent current(worker.get());
        ASSERT_TRUE(current.ok());
        auto texture = Texture::borrow(24, 24, GL_RGBA8);
        ASSERT_TRUE(texture);
        used = texture->name();
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, used, 0);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        texture.reset();  // back to the pool, fenced
    }).join();
    ASSERT_TRUE(Texture::isPooled(group, used));
    ASSERT_GE(held.heldFences(), 1u);

    auto lent = Texture::borrow(24, 24, GL_RGBA8);
    ASSERT_TRUE(lent);
    EXPECT_NE(lent->name(), used);
    EXPECT_TRUE(Texture::isPooled(group, used));
    EXPECT_EQ(held.waitsOnHoldingThread(), 0u) << "the borrow waited for the worker's render";

    held.release();
    std::thread([&] {  // the render done on the GPU too, whatever the machine's pace
        gl::ScopedCurrent current(worker.get());
        glFinish();
    }).join();
    auto again = Texture::borrow(24, 24, GL_RGBA8);
    EXPECT_EQ(again->name(), used);
    EXPECT_FALSE(Texture::isPooled(group, used));
    lent.reset();
    again.reset();
    Texture::clearPool(group);
    gl::Context::clearCurrent();
}

// A worker that made a picture renders the passes of its coming draw (an sRGB half-float texture drawn
// into an sRGB framebuffer is matched through the linear working space): the thread that then draws it,
// on another context of the group, borrows their textures from the pool and allocates none, and draws
// the picture's own pixels.
TEST(TexturePool, ADrawPreparedOnAWorkerBorrowsThePassesTexturesItRendered) {
    auto main = gl::Context::create();
    ASSERT_TRUE(main && main->makeCurrent()) << "no OpenGL ES context (surfaceless EGL)";
    auto group = main->shareGroup();
    auto worker = gl::Context::create(group);
    ASSERT_TRUE(worker);
    auto context = imaging::Context::create({}, main);
    ASSERT_TRUE(context);
    // The picture: 40 x 30, left half red and right half blue, in a half-float texture tagged sRGB.
    constexpr int kWidth = 40, kHeight = 30;
    std::vector<float> pixels(std::size_t(kWidth * kHeight * 4));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float* p = &pixels[std::size_t((y * kWidth + x) * 4)];
            p[0] = x < kWidth / 2 ? 1.f : 0.f, p[1] = 0.f, p[2] = x < kWidth / 2 ? 0.f : 1.f, p[3] = 1.f;
        }
    auto source = Texture::adopt([] {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }(), kWidth, kHeight, GL_RGBA16F);
    glBindTexture(GL_TEXTURE_2D, source->name());
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, kWidth, kHeight);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLsync uploaded = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    imaging::TextureSource texture;
    texture.name = source->name();
    texture.width = kWidth;
    texture.height = kHeight;
    texture.colorSpace = imaging::ColorSpace::SRGB;
    const imaging::Image picture = imaging::Image::fromTexture(texture);

    std::thread::id workerThread;
    bool prepared = false;
    std::uint64_t preparedPasses = 0;
    std::thread([&] {
        workerThread = std::this_thread::get_id();
        gl::ScopedCurrent current(worker.get());
        if (!current.ok()) return;
        glWaitSync(uploaded, 0, GL_TIMEOUT_IGNORED);
        const auto before = context->statistics().passes;
        prepared = context->prepareToDraw(picture, picture.extent());
        preparedPasses = context->statistics().passes - before;
        glFinish();  // as a worker finishes what it hands over
    }).join();
    glDeleteSync(uploaded);
    ASSERT_TRUE(prepared);
    ASSERT_GT(preparedPasses, 0u) << "the draw renders no pass: nothing to prepare";
    EXPECT_GT(Texture::allocationsOn(*group, workerThread), 0u);

    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::size_t allocatedHere = Texture::allocationsOn(*group, std::this_thread::get_id());
    ASSERT_TRUE(context->draw(picture, base::Rect(0, 0, kWidth, kHeight), picture.extent()));
    EXPECT_EQ(Texture::allocationsOn(*group, std::this_thread::get_id()), allocatedHere);
    std::uint8_t left[4] = {}, right[4] = {};
    glReadPixels(5, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(34, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[2], 15);
    EXPECT_LT(right[0], 15);
    EXPECT_GT(right[2], 240);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    source.reset();
    Texture::clearPool(*group);
    gl::Context::clearCurrent();
}
