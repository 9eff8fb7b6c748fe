// EGL contexts, share groups and deferred deletion of GL objects.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gl/Context.h"

TEST(GLContext, SurfacelessContextsShareObjects) {
    auto first = gl::Context::create();
    ASSERT_TRUE(first) << "surfaceless EGL gives no context";
    EXPECT_GE(first->apiVersion(), 2);
    auto second = first->shareGroup()->createContext();
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->makeCurrent());
    EXPECT_EQ(gl::Context::current(), first.get());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
    ASSERT_TRUE(second->makeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    gl::Context::clearCurrent();
    EXPECT_EQ(gl::Context::current(), nullptr);
}

TEST(GLContext, ReleaseWithoutCurrentContextIsDeferredToNextMakeCurrent) {
    auto context = gl::Context::create();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->makeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
    // Another thread, with no context current, lets the texture go.
    std::thread([&] { context->shareGroup()->releaseObject(gl::ObjectKind::Texture, texture); }).join();
    EXPECT_EQ(context->shareGroup()->pendingDeletionCount(), 1u);
    EXPECT_TRUE(glIsTexture(texture));
    gl::Context::clearCurrent();
    ASSERT_TRUE(context->makeCurrent());
    EXPECT_EQ(context->shareGroup()->pendingDeletionCount(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
    // With a context of the group current the deletion is immediate.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    context->shareGroup()->releaseObject(gl::ObjectKind::Texture, texture);
    EXPECT_EQ(context->shareGroup()->pendingDeletionCount(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
    gl::Context::clearCurrent();
}

TEST(GLContext, ScopedCurrentRestoresThePreviousContext) {
    auto a = gl::Context::create();
    auto b = gl::Context::create(a->shareGroup());
    ASSERT_TRUE(a && b);
    a->makeCurrent();
    {
        gl::ScopedCurrent scope(b.get());
        EXPECT_EQ(gl::Context::current(), b.get());
    }
    EXPECT_EQ(gl::Context::current(), a.get());
    gl::Context::clearCurrent();
}
