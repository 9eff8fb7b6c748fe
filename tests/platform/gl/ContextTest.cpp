// EGL contexts, share groups and deferred deletion of GL objects.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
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

// A context belongs to the thread it is current on: a second thread is refused loudly (false, a log
// line, its own current context untouched, ScopedCurrent reporting failure) until the owner lets go,
// and a thread that ends with the context current lets go with it.
TEST(GLContext, ContextOwnedByOneThreadIsRefusedOnAnother) {
    auto context = gl::Context::create();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->makeCurrent());
    EXPECT_EQ(context->owner(), std::this_thread::get_id());

    std::mutex logMutex;
    std::vector<std::string> lines;
    base::setLogObserver([&](std::string_view line) {
        std::lock_guard lock(logMutex);
        lines.emplace_back(line);
    });
    bool madeCurrent = true, scopeOk = true;
    gl::Context* currentThere = nullptr;
    std::thread([&] {
        madeCurrent = context->makeCurrent();
        currentThere = gl::Context::current();
        gl::ScopedCurrent scope(context.get());
        scopeOk = scope.ok();
    }).join();
    base::setLogObserver(nullptr);
    EXPECT_FALSE(madeCurrent);
    EXPECT_FALSE(scopeOk);
    EXPECT_EQ(currentThere, nullptr);
    EXPECT_EQ(context->owner(), std::this_thread::get_id());
    EXPECT_EQ(gl::Context::current(), context.get());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("refused to make context"), std::string::npos) << lines[0];

    // Let go here: another thread takes it, and leaves it current as it ends.
    gl::Context::clearCurrent();
    EXPECT_EQ(context->owner(), std::thread::id());
    std::thread::id taker;
    std::thread([&] {
        if (context->makeCurrent()) taker = context->owner();
    }).join();
    EXPECT_NE(taker, std::thread::id());
    EXPECT_EQ(context->owner(), std::thread::id());
    EXPECT_TRUE(context->makeCurrent());
    gl::Context::clearCurrent();
}

// Making another context current releases the one the thread held, so other threads can take it.
TEST(GLContext, SwitchingContextsReleasesThePreviousOne) {
    auto a = gl::Context::create();
    auto b = gl::Context::create(a->shareGroup());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->makeCurrent());
    {
        gl::ScopedCurrent scope(b.get());
        ASSERT_TRUE(scope.ok());
        EXPECT_EQ(a->owner(), std::thread::id());
        bool taken = false;
        std::thread([&] {
            taken = a->makeCurrent();
            gl::Context::clearCurrent();
        }).join();
        EXPECT_TRUE(taken);
    }
    EXPECT_EQ(gl::Context::current(), a.get());
    EXPECT_EQ(b->owner(), std::thread::id());
    gl::Context::clearCurrent();
}
