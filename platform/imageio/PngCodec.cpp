// PNG through libpng's simplified API (its errors come back in png_image.message).
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"

#include <png.h>

#include <cstring>

namespace imageio::codec {
namespace {

struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
};

base::Error pngError(const png_image& image) {
    return makeError(kErrorCorrupt, std::string("The PNG data cannot be decoded: ") + image.message);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

// libpng reads a text or palette chunk whole, allocating the length the chunk declares before it
// finds out that the bytes are not there (gigabytes for a file of a few hundred bytes); the simplified
// API offers no chunk allocation limit. So every chunk must fit in the bytes that remain. Image data is
// read piece by piece, so a cut-off IDAT (a truncated file) is left for libpng to report.
base::Result<void> checkChunkLengths(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 8;  // after the signature
    while (size >= position && size - position >= 8) {
        std::uint64_t length = bigEndian32(data + position);
        const std::uint8_t* type = data + position + 4;
        bool imageData = std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "fdAT", 4) == 0;
        if (length + 12 > size - position) {
            if (imageData) return {};
            return makeError(kErrorCorrupt,
                             "The PNG data cannot be decoded: a chunk is longer than the data.");
        }
        if (std::memcmp(type, "IEND", 4) == 0) return {};
        position += std::size_t(length) + 12;
    }
    return {};
}

// Starts a read: the chunk lengths, then the header through libpng, then the pixel limit.
base::Result<void> beginRead(PngImage& png, const std::uint8_t* data, std::size_t size) {
    if (auto check = checkChunkLengths(data, size); !check) return check.error();
    if (!png_image_begin_read_from_memory(&png.image, data, size)) return pngError(png.image);
    return checkDimensions(png.image.width, png.image.height);
}

}  // namespace

base::Result<Info> pngInfo(const std::uint8_t* data, std::size_t size) {
    PngImage png;
    if (auto begun = beginRead(png, data, size); !begun) return begun.error();
    Info info;
    info.width = int(png.image.width);
    info.height = int(png.image.height);
    info.hasAlpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    info.gray = (png.image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    info.depth = (png.image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
    info.properties[keys::PNGDictionary] = base::Dictionary{};
    return info;
}

base::Result<Bitmap> pngDecode(const std::uint8_t* data, std::size_t size) {
    PngImage png;
    if (auto begun = beginRead(png, data, size); !begun) return begun.error();
    png.image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap(int(png.image.width), int(png.image.height));
    if (!png_image_finish_read(&png.image, nullptr, bitmap.pixels.data(), 0, nullptr))
        return pngError(png.image);
    return bitmap;
}

base::Result<base::Data> pngEncode(const Bitmap& bitmap) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    PngImage png;
    png.image.width = png_uint_32(bitmap.width);
    png.image.height = png_uint_32(bitmap.height);
    png.image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    if (!png_image_write_get_memory_size(png.image, length, 0, bitmap.pixels.data(), 0, nullptr))
        return makeError(kErrorWrite, std::string("The PNG data cannot be written: ") + png.image.message);
    base::Data result(length);
    if (!png_image_write_to_memory(&png.image, result.data(), &length, 0, bitmap.pixels.data(), 0, nullptr))
        return makeError(kErrorWrite, std::string("The PNG data cannot be written: ") + png.image.message);
    result.resize(length);
    return result;
}

}  // namespace imageio::codec
