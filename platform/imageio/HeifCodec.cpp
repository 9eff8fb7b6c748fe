// HEIF/HEIC through libheif: images as stored (transformations left to the Exif orientation).
#include "platform/imageio/Codecs.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace imageio::codec {
namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

base::Error heifError(const heif_error& error) {
    return makeError(kErrorCorrupt, std::string("The HEIF data cannot be decoded: ") +
                                        (error.message ? error.message : "unknown error"));
}

base::Result<Context> openContext(const std::uint8_t* data, std::size_t size) {
    Context context(heif_context_alloc());
    if (!context) return makeError(kErrorCorrupt, "The HEIF decoder cannot start.");
    heif_context_set_maximum_image_size_limit(context.get(), int(kMaxDimension));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok) return heifError(error);
    return context;
}

base::Result<Handle> openHandle(heif_context* context, std::size_t index) {
    int count = heif_context_get_number_of_top_level_images(context);
    if (count <= 0 || index >= std::size_t(count))
        return makeError(kErrorIndex, "The HEIF file has no such image.");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count);
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_get_image_handle(context, ids[index], &handle);
    if (error.code != heif_error_Ok) return heifError(error);
    return Handle(handle);
}

base::Data metadataBlock(heif_image_handle* handle, const char* type) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, type, &id, 1) < 1) return {};
    std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > 64u * 1024 * 1024) return {};
    base::Data block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
    return block;
}

heif_error writeToData(heif_context*, const void* data, size_t size, void* userdata) {
    auto* output = static_cast<base::Data*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    output->insert(output->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

base::Result<std::size_t> heifImageCount(const std::uint8_t* data, std::size_t size) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    return std::size_t(std::max(0, heif_context_get_number_of_top_level_images(context->get())));
}

base::Result<HeifImage> heifInfo(const std::uint8_t* data, std::size_t size, std::size_t index) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    auto handle = openHandle(context->get(), index);
    if (!handle) return handle.error();
    HeifImage result;
    result.info.width = heif_image_handle_get_ispe_width(handle->get());
    result.info.height = heif_image_handle_get_ispe_height(handle->get());
    if (auto check = checkDimensions(std::uint64_t(std::max(0, result.info.width)),
                                     std::uint64_t(std::max(0, result.info.height)));
        !check)
        return check.error();
    result.info.hasAlpha = heif_image_handle_has_alpha_channel(handle->get()) != 0;
    result.info.depth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle->get()));
    // The Exif item starts with the offset of its TIFF header.
    base::Data exif = metadataBlock(handle->get(), "Exif");
    if (exif.size() > 4) {
        std::uint32_t offset = (std::uint32_t(exif[0]) << 24) | (std::uint32_t(exif[1]) << 16) |
                               (std::uint32_t(exif[2]) << 8) | std::uint32_t(exif[3]);
        if (offset < exif.size() - 4) result.exif.assign(exif.begin() + 4 + offset, exif.end());
    }
    result.xmp = metadataBlock(handle->get(), "mime");
    return result;
}

base::Result<Bitmap> heifDecode(const std::uint8_t* data, std::size_t size, std::size_t index,
                                int targetSize) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    auto handle = openHandle(context->get(), index);
    if (!handle) return handle.error();
    int width = heif_image_handle_get_ispe_width(handle->get());
    int height = heif_image_handle_get_ispe_height(handle->get());
    if (auto check = checkDimensions(std::uint64_t(std::max(0, width)), std::uint64_t(std::max(0, height)));
        !check)
        return check.error();
    heif_image_handle* source = handle->get();
    Handle thumbnail;
    if (targetSize > 0) {
        // A stored thumbnail is enough when it is at least as large as asked.
        heif_item_id thumbnailId = 0;
        if (heif_image_handle_get_list_of_thumbnail_IDs(source, &thumbnailId, 1) == 1) {
            heif_image_handle* candidate = nullptr;
            if (heif_image_handle_get_thumbnail(source, thumbnailId, &candidate).code == heif_error_Ok) {
                thumbnail.reset(candidate);
                int longer = std::max(heif_image_handle_get_ispe_width(candidate),
                                      heif_image_handle_get_ispe_height(candidate));
                if (longer >= targetSize) source = candidate;
            }
        }
    }
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    options->ignore_transformations = 1;
    heif_image* decoded = nullptr;
    heif_error error =
        heif_decode_image(source, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) return heifError(error);
    Image image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || outWidth <= 0 || outHeight <= 0)
        return makeError(kErrorCorrupt, "The HEIF image has no pixels.");
    Bitmap bitmap(outWidth, outHeight);
    for (int y = 0; y < outHeight; ++y)
        std::memcpy(bitmap.pixel(0, y), plane + std::size_t(y) * std::size_t(stride),
                    std::size_t(outWidth) * 4);
    return bitmap;
}

bool heifHasEncoder() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

base::Result<base::Data> heifEncode(const Bitmap& bitmap, double quality, const base::Data& exif,
                                    const base::Data& xmp) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok) return makeError(kErrorUnsupported, "No HEVC encoder is available.");
    Encoder encoder(rawEncoder);
    if (!std::isfinite(quality)) quality = 0.75;
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    bool alpha = bitmap.hasAlpha();
    heif_image* rawImage = nullptr;
    error = heif_image_create(bitmap.width, bitmap.height, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage);
    if (error.code != heif_error_Ok) return makeError(kErrorWrite, "The HEIF image cannot be created.");
    Image image(rawImage);
    heif_image_add_plane(image.get(), heif_channel_interleaved, bitmap.width, bitmap.height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    int channels = alpha ? 4 : 3;
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* out = plane + std::size_t(y) * std::size_t(stride);
        const std::uint8_t* in = bitmap.pixel(0, y);
        for (int x = 0; x < bitmap.width; ++x)
            std::memcpy(out + x * channels, in + x * 4, std::size_t(channels));
    }
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return makeError(kErrorWrite, std::string("The HEIF image cannot be encoded: ") + error.message);
    Handle handle(rawHandle);
    if (!exif.empty())
        heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size()));
    if (!xmp.empty()) heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), int(xmp.size()));
    base::Data output;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToData;
    error = heif_context_write(context.get(), &writer, &output);
    if (error.code != heif_error_Ok) return makeError(kErrorWrite, "The HEIF data cannot be written.");
    return output;
}

}  // namespace imageio::codec
