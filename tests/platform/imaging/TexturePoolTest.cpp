// The share group's pool of intermediate textures: reuse by size, and eviction of what was used
// longest ago when the pool is full.
#include <gtest/gtest.h>

#include "platform/gl/Context.h"
#include "platform/gl/ShareGroup.h"
#include "platform/imaging/Texture.h"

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
