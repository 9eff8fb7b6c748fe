// PNG through libpng's simplified API (its errors come back in png_image.message).
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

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

// The libpng structures of one read through the full API, freed on every path out.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, position = 0;
    char message[256] = {};
    PngReader(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    static void onError(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
    static void read(png_structp png, png_bytep out, png_size_t length) {
        auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
        if (length > self->size - self->position) png_error(png, "the data ends early");
        std::memcpy(out, self->data + self->position, length);
        self->position += length;
    }
};

// What the header chunks say beyond the simplified API: the bit depth and the ICC profile; with
// `pixels16`, the 16-bit samples as stored (no gamma handling: the profile describes them).
struct PngDetails {
    int bitDepth = 8;
    std::vector<std::uint8_t> iccProfile;
};

base::Result<void> readDetails(const std::uint8_t* data, std::size_t size, PngDetails& details,
                               std::vector<std::uint16_t>* pixels16) {
    PngReader reader(data, size);
    if (!reader.png || !reader.info) return makeError(kErrorCorrupt, "The PNG data cannot be decoded.");
    std::vector<png_bytep> rows;  // declared before setjmp: the error path destroys it
    if (setjmp(png_jmpbuf(reader.png)))
        return makeError(kErrorCorrupt, std::string("The PNG data cannot be decoded: ") + reader.message);
    png_set_read_fn(reader.png, &reader, PngReader::read);
    png_set_user_limits(reader.png, png_uint_32(kMaxDimension), png_uint_32(kMaxDimension));
    // libpng's own default cap on one ancillary chunk (text, profile), stated so it cannot vary.
    png_set_chunk_malloc_max(reader.png, 8000000);
    png_read_info(reader.png, reader.info);
    details.bitDepth = png_get_bit_depth(reader.png, reader.info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.png, reader.info, &name, &compression, &profile, &length) && profile &&
        length <= kMaxICCProfileBytes)
        details.iccProfile.assign(profile, profile + length);
    if (!pixels16 || details.bitDepth != 16) return {};
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (!checkDimensions(width, height))
        return makeError(kErrorTooLarge, "The image is too large to decode.");
    png_set_expand(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_filler(reader.png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_swap(reader.png);  // big-endian samples to the machine's order
    png_read_update_info(reader.png, reader.info);
    if (png_get_rowbytes(reader.png, reader.info) != std::size_t(width) * 8)
        return makeError(kErrorCorrupt, "The PNG data cannot be decoded: unexpected sample layout.");
    pixels16->assign(std::size_t(width) * height * 4, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels16->data() + std::size_t(y) * width * 4);
    png_read_image(reader.png, rows.data());
    return {};
}

// The image reduced to fit targetSize row by row, through the transforms that give the simplified
// API's 8-bit RGBA (palette and grey expanded, transparency as alpha, 16 bits scaled down).
// None when the file is interlaced (its rows are not read in order).
base::Result<std::optional<Bitmap>> readReduced(const std::uint8_t* data, std::size_t size, int targetSize) {
    PngReader reader(data, size);
    if (!reader.png || !reader.info) return makeError(kErrorCorrupt, "The PNG data cannot be decoded.");
    std::vector<std::uint8_t> row;  // declared before setjmp: the error path destroys them
    std::optional<RowReducer> reducer;
    if (setjmp(png_jmpbuf(reader.png)))
        return makeError(kErrorCorrupt, std::string("The PNG data cannot be decoded: ") + reader.message);
    png_set_read_fn(reader.png, &reader, PngReader::read);
    png_set_user_limits(reader.png, png_uint_32(kMaxDimension), png_uint_32(kMaxDimension));
    png_set_chunk_malloc_max(reader.png, 8000000);
    png_read_info(reader.png, reader.info);
    if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) return std::optional<Bitmap>();
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (!checkDimensions(width, height))
        return makeError(kErrorTooLarge, "The image is too large to decode.");
    std::vector<std::uint8_t> profile;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep iccp = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.png, reader.info, &name, &compression, &iccp, &length) && iccp &&
        length <= kMaxICCProfileBytes)
        profile.assign(iccp, iccp + length);
    png_set_expand(reader.png);
    png_set_scale_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_add_alpha(reader.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(reader.png, reader.info);
    if (png_get_rowbytes(reader.png, reader.info) != std::size_t(width) * 4)
        return makeError(kErrorCorrupt, "The PNG data cannot be decoded: unexpected sample layout.");
    row.resize(std::size_t(width) * 4);
    reducer.emplace(int(width), int(height), targetSize);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(reader.png, row.data(), nullptr);
        reducer->addRow(row.data());
    }
    Bitmap bitmap = reducer->finish();
    bitmap.iccProfile = std::move(profile);
    return std::optional<Bitmap>(std::move(bitmap));
}

// The libpng structures of one write, freed on every path out.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    base::Data output;
    char message[256] = {};
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, nullptr);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    static void onError(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void write(png_structp png, png_bytep bytes, png_size_t length) {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
        self->output.insert(self->output.end(), bytes, bytes + length);
    }
    static void flush(png_structp) {}
};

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

base::Result<Bitmap> pngDecode(const std::uint8_t* data, std::size_t size, int targetSize) {
    PngImage png;
    if (auto begun = beginRead(png, data, size); !begun) return begun.error();
    if (targetSize > 0 && std::max(png.image.width, png.image.height) > png_uint_32(targetSize)) {
        auto reduced = readReduced(data, size, targetSize);
        if (!reduced) return reduced.error();
        if (*reduced) return std::move(**reduced);
    }
    PngDetails details;
    std::vector<std::uint16_t> deep;
    if (auto read = readDetails(data, size, details, &deep); !read) return read.error();
    Bitmap bitmap(int(png.image.width), int(png.image.height));
    bitmap.iccProfile = std::move(details.iccProfile);
    if (!deep.empty()) {
        bitmap.pixels16 = std::move(deep);
        bitmap.updatePixelsFrom16();
    } else {
        png.image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&png.image, nullptr, bitmap.pixels.data(), 0, nullptr))
            return pngError(png.image);
    }
    return targetSize > 0 ? scaledToFit(bitmap, targetSize) : bitmap;
}

base::Result<base::Data> pngEncode(const Bitmap& bitmap) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    PngWriter writer;
    if (!writer.png || !writer.info) return makeError(kErrorWrite, "The PNG data cannot be written.");
    const bool deep = bitmap.isDeep();
    std::vector<png_bytep> rows(std::size_t(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y)
        rows[std::size_t(y)] =
            deep ? reinterpret_cast<png_bytep>(const_cast<std::uint16_t*>(bitmap.pixel16(0, y)))
                 : const_cast<png_bytep>(bitmap.pixel(0, y));
    if (setjmp(png_jmpbuf(writer.png)))
        return makeError(kErrorWrite, std::string("The PNG data cannot be written: ") + writer.message);
    png_set_write_fn(writer.png, &writer, PngWriter::write, PngWriter::flush);
    png_set_IHDR(writer.png, writer.info, png_uint_32(bitmap.width), png_uint_32(bitmap.height),
                 deep ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!bitmap.iccProfile.empty() && bitmap.iccProfile.size() <= kMaxICCProfileBytes)
        png_set_iCCP(writer.png, writer.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     bitmap.iccProfile.data(), png_uint_32(bitmap.iccProfile.size()));
    png_write_info(writer.png, writer.info);
    if (deep) png_set_swap(writer.png);  // the machine's order to big-endian samples
    png_write_image(writer.png, rows.data());
    png_write_end(writer.png, nullptr);
    return std::move(writer.output);
}

}  // namespace imageio::codec
