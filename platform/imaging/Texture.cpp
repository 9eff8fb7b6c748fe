#include "platform/imaging/Texture.h"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace imaging {

namespace {

constexpr std::size_t kPoolLimitBytes = 384u << 20;

std::size_t textureBytes(int width, int height, GLenum format) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           (format == GL_RGBA16F ? 8u : 4u);
}

// A texture waiting in the pool, with the fence after the last commands of the context that used it.
struct PoolEntry {
    GLuint name = 0;
    GLsync fence = nullptr;
};

void deletePoolEntry(const PoolEntry& entry) {
    if (entry.fence) glDeleteSync(entry.fence);
    glDeleteTextures(1, &entry.name);
}

bool currentIn(const gl::ShareGroup& group) {
    const gl::Context* current = gl::Context::current();
    return current && current->shareGroup().get() == &group;
}

}  // namespace

// Per share group: the free textures by size and format.
struct TexturePool {
    std::mutex mutex;  // guards everything below; held for the map only, never across a draw
    std::map<std::tuple<int, int, GLenum>, std::vector<PoolEntry>> free;
    std::size_t bytes = 0;

    static std::shared_ptr<TexturePool> of(gl::ShareGroup& group) {
        return std::static_pointer_cast<TexturePool>(
            group.attachment("imaging.texturePool", [] { return std::make_shared<TexturePool>(); }));
    }
};

std::shared_ptr<Texture> Texture::borrow(int width, int height, GLenum storage) {
    gl::Context* current = gl::Context::current();
    if (!current || width <= 0 || height <= 0) return nullptr;
    auto texture = std::shared_ptr<Texture>(new Texture());
    texture->group_ = current->shareGroup();
    texture->pool_ = TexturePool::of(*texture->group_);
    texture->width_ = width;
    texture->height_ = height;
    texture->storage_ = storage;
    GLsync fence = nullptr;
    {
        std::lock_guard lock(texture->pool_->mutex);
        auto& free = texture->pool_->free[{width, height, storage}];
        if (!free.empty()) {
            texture->name_ = free.back().name;
            fence = free.back().fence;
            free.pop_back();
            texture->pool_->bytes -= textureBytes(width, height, storage);
        }
    }
    if (texture->name_) {
        if (fence) {
            glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
            glDeleteSync(fence);
        }
        // Pooled one-channel uploads may carry a swizzle; reset it.
        glBindTexture(GL_TEXTURE_2D, texture->name_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
    glGenTextures(1, &texture->name_);
    glBindTexture(GL_TEXTURE_2D, texture->name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexStorage2D(GL_TEXTURE_2D, 1, storage, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        base::logf("imaging: OpenGL error 0x%04X in a texture allocation", error);
    return texture;
}

std::shared_ptr<Texture> Texture::adopt(GLuint name, int width, int height, GLenum storage) {
    gl::Context* current = gl::Context::current();
    if (!current || name == 0) return nullptr;
    auto texture = std::shared_ptr<Texture>(new Texture());
    texture->group_ = current->shareGroup();
    texture->name_ = name;
    texture->width_ = width;
    texture->height_ = height;
    texture->storage_ = storage;
    return texture;
}

Texture::~Texture() {
    if (!name_) return;
    // Pooled textures go back when a context of the group can fence them; otherwise, as adopted ones,
    // they are deleted (at once, or at the group's next makeCurrent).
    if (!pool_ || !currentIn(*group_)) {
        group_->releaseObject(gl::ObjectKind::Texture, name_);
        return;
    }
    // Submitted at once, so that another context can wait for it.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    std::lock_guard lock(pool_->mutex);
    pool_->free[{width_, height_, storage_}].push_back({name_, fence});
    pool_->bytes += textureBytes(width_, height_, storage_);
    // Drop the oldest sizes first once the pool holds too much.
    while (pool_->bytes > kPoolLimitBytes && !pool_->free.empty()) {
        auto it = pool_->free.begin();
        for (const PoolEntry& entry : it->second) {
            deletePoolEntry(entry);
            pool_->bytes -=
                textureBytes(std::get<0>(it->first), std::get<1>(it->first), std::get<2>(it->first));
        }
        pool_->free.erase(it);
    }
}

void Texture::clearPool(gl::ShareGroup& group) {
    if (!currentIn(group)) return;
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    for (auto& [key, textures] : pool->free)
        for (const PoolEntry& entry : textures) deletePoolEntry(entry);
    pool->free.clear();
    pool->bytes = 0;
}

std::size_t Texture::pooledBytes(gl::ShareGroup& group) {
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    return pool->bytes;
}

}  // namespace imaging
