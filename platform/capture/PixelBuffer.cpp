/*
 * Lays out the pixel memory of a frame and recycles such buffers through a bounded pool. The
 * constructor sizes the planes, and the plane accessors repeat its rounding, so the two must
 * change together. take() hands out a shared_ptr whose deleter puts the buffer back on the free
 * list while the pool lives. The last reference may go on another thread, so take() and the
 * deleter share one mutex.
 */
#include "platform/capture/PixelBuffer.h"

namespace capture {
namespace {

std::size_t bytesPerPixel(PixelFormat format) {
    if (format == PixelFormat::BGRA32) return 4;
    if (format == PixelFormat::YCbCr420BiPlanarFullRange) return 1;
    return 2;  // Bayer, 16 bits a sample
}

}  // namespace

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), format_(format) {
    planes_.emplace_back(std::size_t(width_) * std::size_t(height_) * bytesPerPixel(format));
    // Chroma is halved both ways, rounding up so odd sizes keep their last column and row: 5 x 3
    // gives 15 bytes of luma and 3 * 2 * 2 = 12 of chroma.
    if (format == PixelFormat::YCbCr420BiPlanarFullRange)
        planes_.emplace_back(std::size_t((width_ + 1) / 2) * 2 * std::size_t((height_ + 1) / 2));
    if (isBayer(format)) bitsPerSample_ = 16;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format) {
    return std::make_shared<PixelBuffer>(width, height, format);
}

std::size_t PixelBuffer::widthOfPlane(std::size_t plane) const {
    return plane == 0 ? std::size_t(width_) : std::size_t((width_ + 1) / 2);
}

std::size_t PixelBuffer::heightOfPlane(std::size_t plane) const {
    return plane == 0 ? std::size_t(height_) : std::size_t((height_ + 1) / 2);
}

std::size_t PixelBuffer::bytesPerRow(std::size_t plane) const {
    if (plane == 1) return std::size_t((width_ + 1) / 2) * 2;
    return std::size_t(width_) * bytesPerPixel(format_);
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, std::size_t capacity)
    : width_(width), height_(height), format_(format), capacity_(capacity) {}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, PixelFormat format,
                                                         std::size_t capacity) {
    return std::make_shared<PixelBufferPool>(width, height, format, capacity);
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        if (outstanding_ >= capacity_) return nullptr;
        // Claiming the slot under the lock lets the allocation below run unlocked without
        // exceeding capacity_.
        ++outstanding_;
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    // A reused buffer keeps its old pixels and bitsPerSample; a new one starts zeroed.
    if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_, format_);
    // Held weakly so that outstanding buffers don't keep the pool alive; once it is gone, the
    // deleter simply frees the buffer.
    std::weak_ptr<PixelBufferPool> weak = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [weak](PixelBuffer* released) {
        std::unique_ptr<PixelBuffer> owned(released);
        if (auto pool = weak.lock()) {
            std::lock_guard lock(pool->mutex_);
            --pool->outstanding_;
            pool->free_.push_back(std::move(owned));
        }
    });
}

std::size_t PixelBufferPool::inUse() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

}  // namespace capture
