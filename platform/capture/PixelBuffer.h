// capture::PixelBuffer: the pixels of one frame or still, in one or two planes, and the pool frames
// are drawn from so that streaming does not allocate per frame.
#pragma once

#include "platform/capture/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace capture {

class PixelBufferPool;

// Rows are packed (bytesPerRow = width x bytes per pixel) and top row first. A buffer handed to a
// consumer is not written again by the capture layer while the consumer holds it; a pooled buffer goes
// back to its pool when the last reference goes.
class PixelBuffer {
public:
    // A buffer of the size and format (Bayer formats and BGRA one plane, 420f two planes).
    static std::shared_ptr<PixelBuffer> create(int width, int height, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }
    std::size_t planeCount() const { return planes_.size(); }
    std::size_t widthOfPlane(std::size_t plane) const;
    std::size_t heightOfPlane(std::size_t plane) const;
    std::size_t bytesPerRow(std::size_t plane = 0) const;
    std::uint8_t* baseAddress(std::size_t plane = 0) { return planes_.at(plane).data(); }
    const std::uint8_t* baseAddress(std::size_t plane = 0) const { return planes_.at(plane).data(); }
    std::size_t dataSize(std::size_t plane = 0) const { return planes_.at(plane).size(); }

    // For Bayer buffers: how many of a sample's 16 bits hold data (e.g. 10 or 12).
    int bitsPerSample() const { return bitsPerSample_; }
    void setBitsPerSample(int bits) { bitsPerSample_ = bits; }

    PixelBuffer(int width, int height, PixelFormat format);

private:
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::BGRA32;
    int bitsPerSample_ = 8;
    std::vector<std::vector<std::uint8_t>> planes_;
};

// Buffers of one size and format, reused once released. At most `capacity` buffers exist at a time;
// take() gives none when all of them are in use (the caller drops the frame). Thread-safe.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(int width, int height, PixelFormat format,
                                                   std::size_t capacity);
    std::shared_ptr<PixelBuffer> take();
    std::size_t inUse() const;
    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }

    PixelBufferPool(int width, int height, PixelFormat format, std::size_t capacity);

private:
    int width_, height_;
    PixelFormat format_;
    std::size_t capacity_;
    mutable std::mutex mutex_;  // guards free_ and outstanding_
    std::vector<std::unique_ptr<PixelBuffer>> free_;
    std::size_t outstanding_ = 0;
};

}  // namespace capture
