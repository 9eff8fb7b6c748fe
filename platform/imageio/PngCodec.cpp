// PNG through libpng's simplified API (its errors come back in png_image.message).
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"

#include <png.h>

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

}  // namespace

base::Result<Info> pngInfo(const std::uint8_t* data, std::size_t size) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data, size)) return pngError(png.image);
    if (auto check = checkDimensions(png.image.width, png.image.height); !check) return check.error();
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
    if (!png_image_begin_read_from_memory(&png.image, data, size)) return pngError(png.image);
    if (auto check = checkDimensions(png.image.width, png.image.height); !check) return check.error();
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
