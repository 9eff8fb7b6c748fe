/*
 * Holds an edit document's images as RGBA pixels and moves them to and from PNG data. Reading goes
 * through a replaceable process-wide decoder and falls back to an empty image object, so callers
 * of imageWithData are not handed null. Writing encodes on demand, unless the PNG form was
 * prepared before the image was shared. The decoder and the encoding observer are process-wide
 * state, each behind its own lock.
 */
#include "editmodel/core/ParameterImage.h"

#include <png.h>

#include <algorithm>

#include <mutex>

namespace {

// The decoder is replaced at start-up at most; the lock keeps a late replacement safe.
std::mutex& decoderLock() {
    static std::mutex lock;
    return lock;
}

ParameterImage::Decoder& installedDecoder() {
    static ParameterImage::Decoder decoder;
    return decoder;
}

std::mutex& observerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()>& encodingObserver() {
    static std::function<void()> observer;
    return observer;
}

constexpr std::size_t kMaximumPixels = std::size_t(1) << 28;  // refuse absurd sizes in hostile data

}  // namespace

ParameterImagePtr ParameterImage::emptyImage() {
    return std::make_shared<BitmapParameterImage>(0, 0, std::vector<std::uint8_t>{});
}

ParameterImagePtr ParameterImage::imageWithData(const base::Data& data) {
    if (data.empty()) return emptyImage();
    Decoder decoder;
    {
        // The decoder is copied under the lock and called after it is released, so a slow decoder
        // holds up nobody and may itself call setDecoder.
        std::lock_guard guard(decoderLock());
        decoder = installedDecoder();
    }
    ParameterImagePtr image = decoder ? decoder(data) : BitmapParameterImage::imageWithPNGData(data);
    return image ? image : emptyImage();
}

void ParameterImage::setDecoder(Decoder decoder) {
    std::lock_guard guard(decoderLock());
    installedDecoder() = std::move(decoder);
}

BitmapParameterImage::BitmapParameterImage(int width, int height, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {
    // Pixels that do not fill the extent exactly turn the image into an empty one: 2 x 3 needs 24
    // bytes. Later code can therefore read width * height * 4 bytes unchecked.
    if (width_ <= 0 || height_ <= 0 || rgba_.size() != std::size_t(width_) * std::size_t(height_) * 4) {
        width_ = height_ = 0;
        rgba_.clear();
    }
}

std::shared_ptr<BitmapParameterImage> BitmapParameterImage::imageWithPNGData(const base::Data& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
    image.format = PNG_FORMAT_RGBA;
    // The size is checked before the pixel buffer is allocated, since the header of a small file
    // can claim a huge picture.
    if (image.width == 0 || image.height == 0 ||
        std::size_t(image.width) * std::size_t(image.height) > kMaximumPixels) {
        png_image_free(&image);
        return nullptr;
    }
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return std::make_shared<BitmapParameterImage>(int(image.width), int(image.height), std::move(pixels));
}

std::shared_ptr<BitmapParameterImage> BitmapParameterImage::imageWithBitmap(const imaging::Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.format != imaging::PixelFormat::RGBA8)
        return std::make_shared<BitmapParameterImage>(0, 0, std::vector<std::uint8_t>());
    const std::size_t rowBytes = std::size_t(bitmap.width) * 4;
    std::vector<std::uint8_t> rgba(rowBytes * std::size_t(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y)
        std::copy_n(bitmap.row(y), rowBytes, rgba.data() + std::size_t(y) * rowBytes);
    return std::make_shared<BitmapParameterImage>(bitmap.width, bitmap.height, std::move(rgba));
}

void BitmapParameterImage::preparePNGRepresentation() {
    // This writes png_ without a lock, so it has to finish before other threads see the image.
    if (!png_) png_ = std::make_shared<const base::Data>(pngRepresentation());
}

void BitmapParameterImage::setEncodingObserver(std::function<void()> observer) {
    std::lock_guard guard(observerLock());
    encodingObserver() = std::move(observer);
}

base::Data BitmapParameterImage::pngRepresentation() const {
    if (png_) return *png_;
    if (isEmpty()) return {};
    {
        // The observer runs with the lock held, so it must not set an observer or encode another
        // image itself.
        std::lock_guard guard(observerLock());
        if (encodingObserver()) encodingObserver()();
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width_);
    image.height = png_uint_32(height_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; the second call writes, and the data
    // is then cut to the bytes written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_.data(), 0, nullptr)) return {};
    base::Data bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba_.data(), 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}
