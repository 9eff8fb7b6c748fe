/*
 * Turns captured stills into finished files, and into the scaled or converted pictures that go
 * with them. A BGRA picture becomes a JPEG straight from its rows, or a HEIC through a bitmap
 * copied to RGBA order; a Bayer mosaic becomes a DNG, its optional preview passing through the
 * same copy. Scaling and 4:2:0 conversion write into new buffers and leave their input untouched.
 * The metadata is built on its own, in the dictionary form the encoders take. Apart from the
 * cached answer on HEIC support, nothing is kept between calls.
 */
#include "platform/capture/detail/PhotoEncoding.h"

#include "platform/imageio/DngWriter.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace capture::detail {
namespace {

// Swaps blue and red, since the bitmap holds R, G, B, A. Input rows are found through bytesPerRow
// because they may be wider than their pixels.
imageio::Bitmap toBitmap(const PixelBuffer& image) {
    imageio::Bitmap bitmap(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* in = image.baseAddress() + std::size_t(y) * image.bytesPerRow();
        std::uint8_t* out = bitmap.pixel(0, y);
        for (int x = 0; x < image.width(); ++x) {
            out[x * 4 + 0] = in[x * 4 + 2];
            out[x * 4 + 1] = in[x * 4 + 1];
            out[x * 4 + 2] = in[x * 4 + 0];
            out[x * 4 + 3] = in[x * 4 + 3];
        }
    }
    return bitmap;
}

std::string exifDate(base::Date date) {
    // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, not 0.
    std::time_t seconds = std::time_t(std::floor(date.unixTime()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

bool canEncodeHEVC() {
    // The list of types is searched on the first call only; initialisation of a local static is
    // thread-safe, and later calls reuse the answer.
    static const bool available = [] {
        auto types = imageio::ImageDestination::typeIdentifiers();
        return std::find(types.begin(), types.end(), imageio::types::HEIC) != types.end();
    }();
    return available;
}

std::shared_ptr<PixelBuffer> scaledBGRA(const PixelBuffer& image, int width, int height) {
    if (width <= 0 && height <= 0) width = height = 256;
    // The tighter side decides, which keeps the picture's shape; 1e9 stands for a side without a
    // limit. 4000 x 3000 into 256 x 256 takes min(0.064, 0.0853) and gives 256 x 192.
    double scale = std::min(width > 0 ? double(width) / image.width() : 1e9,
                            height > 0 ? double(height) / image.height() : 1e9);
    // A picture that already fits keeps its size and is never enlarged.
    scale = std::min(scale, 1.0);
    // Rounding could bring the short side of a long, thin picture to 0, so each side keeps at
    // least one pixel.
    int outWidth = std::max(1, int(std::lround(image.width() * scale)));
    int outHeight = std::max(1, int(std::lround(image.height() * scale)));
    auto out = PixelBuffer::create(outWidth, outHeight, PixelFormat::BGRA32);
    // Each output pixel averages the input pixels it covers. The columns each output pixel covers are
    // worked out once; each output row sums its input rows into one line of totals.
    std::vector<int> columnStart(static_cast<std::size_t>(outWidth) + 1);
    // Ranges of neighbouring output pixels meet without gap or overlap: 10 input columns over 4
    // output ones give 0-2, 2-5, 5-7 and 7-10, the end being exclusive.
    for (int x = 0; x < outWidth; ++x)
        columnStart[std::size_t(x)] = int(std::floor(double(x) * image.width() / outWidth));
    std::vector<int> columnEnd(static_cast<std::size_t>(outWidth));
    // At least one column is covered, so the pixel count divided by below cannot be 0.
    for (int x = 0; x < outWidth; ++x)
        columnEnd[std::size_t(x)] = std::max(columnStart[std::size_t(x)] + 1,
                                             int(std::floor(double(x + 1) * image.width() / outWidth)));
    // A 32-bit total holds 16843009 samples of 255, which bounds the input pixels that one output
    // pixel may cover.
    std::vector<std::uint32_t> totals(std::size_t(outWidth) * 4);
    for (int y = 0; y < outHeight; ++y) {
        int y0 = int(std::floor(double(y) * image.height() / outHeight));
        int y1 = std::max(y0 + 1, int(std::floor(double(y + 1) * image.height() / outHeight)));
        std::fill(totals.begin(), totals.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* in = image.baseAddress() + std::size_t(sy) * image.bytesPerRow();
            for (int x = 0; x < outWidth; ++x) {
                std::uint32_t* sum = totals.data() + std::size_t(x) * 4;
                for (int sx = columnStart[std::size_t(x)]; sx < columnEnd[std::size_t(x)]; ++sx) {
                    const std::uint8_t* p = in + std::size_t(sx) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }
        std::uint8_t* row = out->baseAddress() + std::size_t(y) * out->bytesPerRow();
        for (int x = 0; x < outWidth; ++x) {
            std::uint32_t count =
                std::uint32_t((y1 - y0) * (columnEnd[std::size_t(x)] - columnStart[std::size_t(x)]));
            // Adding half the count rounds to the nearest value: a total of 7 over 4 pixels gives
            // (7 + 2) / 4 = 2.
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] =
                    std::uint8_t((totals[std::size_t(x) * 4 + std::size_t(c)] + count / 2) / count);
        }
    }
    return out;
}

std::shared_ptr<PixelBuffer> toBiPlanar(const PixelBuffer& image) {
    auto out = PixelBuffer::create(image.width(), image.height(), PixelFormat::YCbCr420BiPlanarFullRange);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* in = image.baseAddress() + std::size_t(y) * image.bytesPerRow();
        std::uint8_t* luma = out->baseAddress(0) + std::size_t(y) * out->bytesPerRow(0);
        for (int x = 0; x < image.width(); ++x) {
            double b = in[x * 4], g = in[x * 4 + 1], r = in[x * 4 + 2];
            // The weights add up to 1, so a grey pixel keeps its value and white gives 255.
            luma[x] = std::uint8_t(std::clamp(std::lround(0.299 * r + 0.587 * g + 0.114 * b), 0l, 255l));
        }
    }
    for (std::size_t y = 0; y < out->heightOfPlane(1); ++y) {
        std::uint8_t* chroma = out->baseAddress(1) + y * out->bytesPerRow(1);
        for (std::size_t x = 0; x < out->widthOfPlane(1); ++x) {
            double r = 0, g = 0, b = 0;
            int count = 0;
            for (std::size_t dy = 0; dy < 2; ++dy)
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    std::size_t sx = x * 2 + dx, sy = y * 2 + dy;
                    // A block at the edge of an odd-sized picture can reach past it; those pixels
                    // are left out and the mean is taken over the ones counted.
                    if (sx >= std::size_t(image.width()) || sy >= std::size_t(image.height())) continue;
                    const std::uint8_t* p = image.baseAddress() + sy * image.bytesPerRow() + sx * 4;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    ++count;
                }
            r /= count;
            g /= count;
            b /= count;
            // The weights of each chroma channel add up to 0, so greys land on 128. Pure red gives
            // Cb 128 - 43.03, rounded to 85, and Cr 255.5, which rounds to 256 and needs the clamp
            // to stay in a byte.
            chroma[x * 2] =
                std::uint8_t(std::clamp(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b), 0l, 255l));
            chroma[x * 2 + 1] =
                std::uint8_t(std::clamp(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b), 0l, 255l));
        }
    }
    return out;
}

base::Result<base::Data> encodeProcessed(const PixelBuffer& image, const std::string& codec,
                                         std::optional<double> quality, const base::Dictionary& metadata) {
    // The code below reads four bytes a pixel in B, G, R, A order, so a buffer of another layout
    // is refused before it is touched.
    if (image.pixelFormat() != PixelFormat::BGRA32)
        return base::Error{kErrorDomain, kErrorUnsupported, "Only BGRA pictures can be encoded."};
    base::Dictionary properties = metadata;
    // A quality given here replaces one already in the metadata; without it the dictionary goes on
    // unchanged.
    if (quality)
        properties[imageio::keys::DestinationLossyCompressionQuality] = std::clamp(*quality, 0.0, 1.0);
    // A JPEG is encoded from the camera's BGRA rows where they are, as the image writer encodes.
    if (codec != "hvc1")
        return imageio::ImageDestination::jpegDataWithPixels(image.baseAddress(), image.width(),
                                                             image.height(), image.bytesPerRow(), true,
                                                             base::Value(properties));
    const char* type = imageio::types::HEIC;
    auto destination = imageio::ImageDestination::createWithData(type);
    if (!destination)
        return base::Error{kErrorDomain, kErrorUnsupported, "The codec \"" + codec + "\" is not available."};
    destination->addImage(toBitmap(image), base::Value(properties));
    // The data is taken only once finalize has succeeded; a failure hands back the destination's
    // own error.
    if (!destination->finalize()) return destination->error();
    return destination->data();
}

base::Result<base::Data> encodeRaw(const RawMosaic& mosaic, const base::Dictionary& metadata,
                                   const PixelBuffer* preview) {
    // From here on the format is one of the four Bayer ones, which lets the default case below
    // stand for RGGB.
    if (!mosaic.buffer || !isBayer(mosaic.buffer->pixelFormat()))
        return base::Error{kErrorDomain, kErrorUnsupported, "The RAW photo has no mosaic."};
    imageio::BayerMosaic out;
    out.width = mosaic.buffer->width();
    out.height = mosaic.buffer->height();
    // The samples are not copied here: out points into the mosaic's buffer, which has to stay
    // alive until the encoder returns.
    out.samples = reinterpret_cast<const std::uint16_t*>(mosaic.buffer->baseAddress());
    // The pattern lists the top-left 2 x 2 cell row by row with 0 for red, 1 for green and 2 for
    // blue, so GRBG becomes 1, 0, 2, 1.
    switch (mosaic.buffer->pixelFormat()) {
        case PixelFormat::BayerGRBG16:
            out.cfaPattern = {1, 0, 2, 1};
            break;
        case PixelFormat::BayerGBRG16:
            out.cfaPattern = {1, 2, 0, 1};
            break;
        case PixelFormat::BayerBGGR16:
            out.cfaPattern = {2, 1, 1, 0};
            break;
        default:
            out.cfaPattern = {0, 1, 1, 2};
            break;
    }
    out.blackLevel = std::uint16_t(mosaic.blackLevel);
    out.whiteLevel = std::uint16_t(mosaic.whiteLevel);
    // The matrix and the neutral are taken only when complete, with nine and three numbers;
    // otherwise out keeps the values it was created with.
    if (mosaic.colorMatrix.size() == 9)
        std::copy(mosaic.colorMatrix.begin(), mosaic.colorMatrix.end(), out.colorMatrix.begin());
    if (mosaic.asShotNeutral.size() == 3)
        std::copy(mosaic.asShotNeutral.begin(), mosaic.asShotNeutral.end(), out.asShotNeutral.begin());
    // A preview in another pixel format is left out, and the DNG is still written.
    if (preview && preview->pixelFormat() == PixelFormat::BGRA32) {
        imageio::Bitmap bitmap = toBitmap(*preview);
        return imageio::dngEncodeMosaic(out, metadata, &bitmap);
    }
    return imageio::dngEncodeMosaic(out, metadata, nullptr);
}

base::Dictionary photoMetadata(const StillFrame& still, const std::string& make, const std::string& model,
                               int orientation, base::Date date) {
    namespace keys = imageio::keys;
    base::Dictionary tiff{
        {keys::TIFFMake, make}, {keys::TIFFModel, model}, {keys::TIFFOrientation, orientation}};
    int width = still.processed ? still.processed->width() : 0;
    int height = still.processed ? still.processed->height() : 0;
    // The ISO goes in as an array of one rounded integer. Bit 0 of the Exif flash value tells
    // whether the flash fired: it is set in 1 and clear in 16.
    base::Dictionary exif{
        {keys::ExifExposureTime, still.exposureTime},
        {keys::ExifISOSpeedRatings,
         base::Value(base::Array{base::Value(std::int64_t(std::lround(still.iso)))})},
        {keys::ExifExposureBiasValue, still.exposureBias},
        {keys::ExifFlash, still.flashFired ? 1 : 16},
        {keys::ExifFocalLength, still.focalLength},
        {keys::ExifFNumber, still.aperture},
        {keys::ExifPixelXDimension, width},
        {keys::ExifPixelYDimension, height},
        {keys::ExifDateTimeOriginal, exifDate(date)},
    };
    // The orientation stands both at the top level and in the TIFF dictionary, and the two have to
    // agree, so both come from the same argument.
    return base::Dictionary{{keys::Orientation, orientation},
                            {keys::TIFFDictionary, base::Value(tiff)},
                            {keys::ExifDictionary, base::Value(exif)}};
}

}  // namespace capture::detail
