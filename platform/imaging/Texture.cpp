#include "platform/imaging/Texture.h"

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/gl/Fence.h"

namespace imaging {

namespace {

constexpr std::size_t kPoolLimitBytes = 1024u << 20;

std::size_t textureBytes(int width, int height, GLenum format) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           (format == GL_RGBA32F ? 16u : format == GL_RGBA16F ? 8u : 4u);
}

// A texture waiting in the pool, with the fence after the last commands of the context that used it
// and when it came back (the pool's own count of returns).
struct PoolEntry {
    GLuint name = 0;
    GLsync fence = nullptr;
    std::uint64_t returned = 0;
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

// Per share group: the free textures in buckets of one size and format, each bucket oldest first.
// When the pool holds too much, the textures returned longest ago go first, whatever their size: a
// render at another size (a full-size save between slider changes) leaves the sizes in use alone.
struct TexturePool {
    using Key = std::tuple<int, int, GLenum>;
    std::mutex mutex;  // guards everything below; held for the map only, never across a draw
    std::map<Key, std::deque<PoolEntry>> free;
    std::size_t bytes = 0;
    std::uint64_t returns = 0;
    std::size_t limit = kPoolLimitBytes;
    std::map<std::thread::id, std::size_t> allocations;  // new textures, by the thread that made them

    void evictLeastRecentlyUsed(std::size_t limit) {
        while (bytes > limit) {
            auto oldest = free.end();
            for (auto it = free.begin(); it != free.end(); ++it)
                if (oldest == free.end() || it->second.front().returned < oldest->second.front().returned)
                    oldest = it;
            if (oldest == free.end()) return;
            const auto& [width, height, storage] = oldest->first;
            deletePoolEntry(oldest->second.front());
            bytes -= textureBytes(width, height, storage);
            oldest->second.pop_front();
            if (oldest->second.empty()) free.erase(oldest);
        }
    }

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
        auto bucket = texture->pool_->free.find({width, height, storage});
        if (bucket != texture->pool_->free.end()) {
            // The most recently returned whose last use is over: the likeliest to be resident still. One
            // still used by a render under way (its fence not passed) is left for later: taking it would
            // make this thread wait for that render.
            auto& entries = bucket->second;
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (!gl::hasSignaled(entry->fence)) continue;
                texture->name_ = entry->name;
                fence = entry->fence;
                entries.erase(std::next(entry).base());
                if (entries.empty()) texture->pool_->free.erase(bucket);
                texture->pool_->bytes -= textureBytes(width, height, storage);
                break;
            }
        }
    }
    if (texture->name_) {
        if (fence) glDeleteSync(fence);
        // Pooled one-channel and BGRA uploads may carry a swizzle; reset it.
        glBindTexture(GL_TEXTURE_2D, texture->name_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
    {
        std::lock_guard lock(texture->pool_->mutex);
        ++texture->pool_->allocations[std::this_thread::get_id()];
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
    pool_->free[{width_, height_, storage_}].push_back({name_, fence, ++pool_->returns});
    pool_->bytes += textureBytes(width_, height_, storage_);
    pool_->evictLeastRecentlyUsed(pool_->limit);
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

void Texture::setPoolLimit(gl::ShareGroup& group, std::size_t bytes) {
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    pool->limit = bytes;
    if (currentIn(group)) pool->evictLeastRecentlyUsed(bytes);
}

bool Texture::isPooled(gl::ShareGroup& group, GLuint name) {
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    for (const auto& [key, textures] : pool->free)
        for (const PoolEntry& entry : textures)
            if (entry.name == name) return true;
    return false;
}

std::size_t Texture::allocationsOn(gl::ShareGroup& group, std::thread::id thread) {
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    const auto found = pool->allocations.find(thread);
    return found == pool->allocations.end() ? 0 : found->second;
}

std::size_t Texture::pooledBytes(gl::ShareGroup& group) {
    auto pool = TexturePool::of(group);
    std::lock_guard lock(pool->mutex);
    return pool->bytes;
}

}  // namespace imaging
