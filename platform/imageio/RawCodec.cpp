// Camera RAW and DNG decoding through LibRaw.
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawSupport.h"

#include <algorithm>
#include <cstring>

namespace imageio {

namespace rawsupport {

base::Error rawError(int code) {
    return makeError(kErrorCorrupt, std::string("The RAW data cannot be decoded: ") + libraw_strerror(code));
}

int orientationFromFlip(int flip) {
    switch (flip) {
        case 3:
            return 3;
        case 5:
            return 8;
        case 6:
            return 6;
        default:
            return 1;
    }
}

base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // LibRaw reads the buffer only; its interface is not const.
    int code = raw->open_buffer(const_cast<std::uint8_t*>(data), size);
    if (code != LIBRAW_SUCCESS) return rawError(code);
    const auto& sizes = raw->imgdata.sizes;
    if (auto check = checkDimensions(sizes.raw_width, sizes.raw_height); !check) return check.error();
    if (auto check = checkDimensions(sizes.width, sizes.height); !check) return check.error();
    return raw;
}

base::Result<ProcessedImage> develop(LibRaw& raw) {
    int code = raw.unpack();
    if (code != LIBRAW_SUCCESS) return rawError(code);
    code = raw.dcraw_process();
    if (code != LIBRAW_SUCCESS) return rawError(code);
    int error = 0;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
    if (!image) return rawError(error);
    return ProcessedImage(image, LibRaw::dcraw_clear_mem);
}

}  // namespace rawsupport

namespace codec {

base::Result<Info> rawInfo(const std::uint8_t* data, std::size_t size) {
    auto raw = rawsupport::open(data, size);
    if (!raw) return raw.error();
    const auto& imgdata = (*raw)->imgdata;
    Info info;
    info.width = imgdata.sizes.width;
    info.height = imgdata.sizes.height;
    info.orientation = rawsupport::orientationFromFlip(imgdata.sizes.flip);
    info.depth = 16;
    base::Dictionary rawProperties;
    info.properties[keys::RawDictionary] = std::move(rawProperties);
    return info;
}

base::Result<Bitmap> rawDecode(const std::uint8_t* data, std::size_t size, bool halfSize) {
    auto opened = rawsupport::open(data, size);
    if (!opened) return opened.error();
    LibRaw& raw = **opened;
    auto& params = raw.imgdata.params;
    params.half_size = halfSize ? 1 : 0;
    params.output_bps = 8;
    params.user_flip = 0;  // pixels as stored; the orientation is reported separately
    params.use_camera_wb = 1;
    params.no_auto_bright = 1;
    params.gamm[0] = 1.0 / 2.4;  // the sRGB curve
    params.gamm[1] = 12.92;
    auto developed = rawsupport::develop(raw);
    if (!developed) return developed.error();
    const libraw_processed_image_t* image = developed->get();
    if (image->bits != 8 || (image->colors != 3 && image->colors != 1))
        return makeError(kErrorCorrupt, "The RAW data cannot be decoded: unexpected output layout.");
    Bitmap bitmap(image->width, image->height);
    std::size_t count = std::size_t(image->width) * image->height;
    if (image->data_size < count * image->colors)
        return makeError(kErrorCorrupt, "The RAW data is incomplete.");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = image->data + i * image->colors;
        std::uint8_t* out = bitmap.pixels.data() + i * 4;
        out[0] = in[0];
        out[1] = image->colors == 3 ? in[1] : in[0];
        out[2] = image->colors == 3 ? in[2] : in[0];
        out[3] = 255;
    }
    return bitmap;
}

base::Result<Bitmap> rawEmbeddedPreview(const std::uint8_t* data, std::size_t size, int targetSize) {
    auto opened = rawsupport::open(data, size);
    if (!opened) return opened.error();
    LibRaw& raw = **opened;
    int code = raw.unpack_thumb();
    if (code != LIBRAW_SUCCESS) return rawsupport::rawError(code);
    const auto& thumbnail = raw.imgdata.thumbnail;
    if (std::max(thumbnail.twidth, thumbnail.theight) < targetSize || !thumbnail.thumb)
        return makeError(kErrorUnsupported, "The RAW file has no preview of that size.");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(thumbnail.thumb);
    if (thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG) return jpegDecode(bytes, thumbnail.tlength, targetSize);
    if (thumbnail.tformat == LIBRAW_THUMBNAIL_BITMAP && thumbnail.tcolors == 3) {
        if (auto check = checkDimensions(thumbnail.twidth, thumbnail.theight); !check) return check.error();
        std::size_t count = std::size_t(thumbnail.twidth) * thumbnail.theight;
        if (thumbnail.tlength < count * 3) return makeError(kErrorCorrupt, "The RAW preview is incomplete.");
        Bitmap bitmap(thumbnail.twidth, thumbnail.theight);
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(bitmap.pixels.data() + i * 4, bytes + i * 3, 3);
            bitmap.pixels[i * 4 + 3] = 255;
        }
        return bitmap;
    }
    return makeError(kErrorUnsupported, "The RAW file's preview is in an unsupported form.");
}

}  // namespace codec
}  // namespace imageio
