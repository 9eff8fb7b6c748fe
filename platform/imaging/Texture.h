// imaging::Texture: one GL texture of a share group and its lifetime, for the renderer's intermediates
// and for every other GL user's textures. Pooled textures come from the group's pool and go back to it
// when released, with a fence after their last user's commands; the next user takes one only once that
// fence has passed (the contexts of a group run their commands in no order among themselves, and no
// borrower waits for another's render). Adopted textures are deleted
// with their wrapper. A texture released where no context of its group is current is deleted at the
// group's next makeCurrent.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

#include "platform/gl/GL.h"

namespace gl {
class ShareGroup;
}  // namespace gl

namespace imaging {

struct TexturePool;

class Texture {
public:
    // A width x height texture of the sized format `storage` (GL_RGBA8, GL_RGBA16F, GL_R8, ...) for the
    // share group of the current context: a free one of the pool whose previous user's commands have
    // finished (never waited for), else a new one (linear filtering, clamped to the edge). Its contents are undefined. Null
    // without a current context or for an empty size.
    static std::shared_ptr<Texture> borrow(int width, int height, GLenum storage);
    // Takes over a texture made on the current context: it is deleted with the wrapper. Null without a
    // current context or for texture 0.
    static std::shared_ptr<Texture> adopt(GLuint name, int width, int height, GLenum storage);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    GLuint name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum storage() const { return storage_; }
    bool isPooled() const { return pool_ != nullptr; }
    const std::shared_ptr<gl::ShareGroup>& shareGroup() const { return group_; }

    // Deletes the free textures of the group's pool; a context of the group is current.
    static void clearPool(gl::ShareGroup& group);
    // Bytes of free textures the group's pool holds (tests and diagnostics).
    static std::size_t pooledBytes(gl::ShareGroup& group);
    // The most the group's pool keeps (1 GB unless set: a full-size save's intermediates); beyond it, the
    // free textures returned longest ago are deleted first. A context of the group is current.
    static void setPoolLimit(gl::ShareGroup& group, std::size_t bytes);
    // Whether texture `name` waits free in the group's pool (tests and diagnostics).
    static bool isPooled(gl::ShareGroup& group, GLuint name);
    // How many textures `borrow` has allocated anew for the group on that thread, none being free in
    // the pool (tests and diagnostics: the driver clears new storage on the CPU of the borrowing thread).
    static std::size_t allocationsOn(gl::ShareGroup& group, std::thread::id thread);

private:
    Texture() = default;
    std::shared_ptr<gl::ShareGroup> group_;
    std::shared_ptr<TexturePool> pool_;  // null for adopted textures
    GLuint name_ = 0;
    int width_ = 0, height_ = 0;
    GLenum storage_ = GL_RGBA8;
};

}  // namespace imaging
