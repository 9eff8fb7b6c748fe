// Renders of the stylising, distorting and photo-effect built-ins on a picture drawn in code,
// written as PNGs under $PIXQUA_SNAPSHOT_DIR/builtin-filters for a person to look at. Each render
// must change the picture visibly and leave it visible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"
#include "tests/support/TestSupport.h"

using base::Rect;
using namespace imaging;

namespace {

// Draws one synthetic picture, runs it through a table of built-in filters and compares each
// render with a plain render of the same picture. Both renders use the same frame, pixel format
// and colour space, so the per-pixel difference comes from the filter and the two bitmaps match in
// size. The checks run with or without a snapshot folder; the folder only decides whether PNGs are
// saved. The PNG writer is self-contained: it stores the pixels uncompressed and computes both
// checksums itself.
constexpr int kWidth = 320, kHeight = 240;

// A landscape: a sky gradient, a sun, green hills, a checkered tile and coloured posts.
Image testPicture() {
    Bitmap bitmap = Bitmap::allocate(kWidth, kHeight, PixelFormat::RGBA8, ColorSpace::SRGB);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            // Image space counts y from the bottom, bitmap rows from the top: row 0 is y = 239.
            const float y = float(kHeight - 1 - row);  // upwards
            // Stays within 70 ± 35, so the divisor of the sky gradient below is at least 135.
            const float hill = 70 + 25 * std::sin(x / 40.f) + 10 * std::sin(x / 13.f);
            std::array<float, 4> c;
            if (y > hill) {
                const float t = (y - hill) / (kHeight - hill);
                c = {0.55f - 0.35f * t, 0.75f - 0.3f * t, 0.95f, 1};
            } else {
                c = {0.2f + 0.1f * std::sin(x / 7.f), 0.55f - y / 400.f, 0.15f, 1};
            }
            const float sx = x - 240.f, sy = y - 180.f;
            // From here each shape overwrites the colour chosen before it, so the order of these
            // tests decides what lies in front.
            if (sx * sx + sy * sy < 26 * 26) c = {1, 0.85f, 0.2f, 1};
            if (x >= 30 && x < 110 && y >= 120 && y < 200) {
                // Offsets are taken from the tile's corner before dividing, giving 8 x 8 squares
                // of 10 pixels. At x = 45, y = 120 the sum is 1 + 0, odd, so the square is dark.
                const bool dark = ((x - 30) / 10 + (int(y) - 120) / 10) % 2;
                c = dark ? std::array<float, 4>{0.1f, 0.1f, 0.1f, 1}
                         : std::array<float, 4>{0.95f, 0.95f, 0.9f, 1};
            }
            // Posts 8 pixels wide every 40, cycling red, green, blue: x = 85 lies 5 pixels into
            // post 2, which is blue.
            if (y < 60 && x % 40 < 8)
                c = {float((x / 40) % 3 == 0), float((x / 40) % 3 == 1), float((x / 40) % 3 == 2), 1};
            bitmap.setPixel(x, row, c);
        }
    return Image::fromBitmap(std::move(bitmap));
}

// The CRC-32 that PNG chunks carry. The complements on entry and exit cancel between calls, so
// passing an earlier result as crc continues it over further bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction yields all ones when the low bit is set and zero otherwise, applying the
        // polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG (RGBA, 8 bits, stored deflate blocks) of straight-alpha rows.
bool writePNG(const std::filesystem::path& path, const Bitmap& bitmap) {
    // Scanlines as PNG wants them before compression: for 320 x 240, 240 rows of 1 + 320 * 4
    // bytes, 307440 in all.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < bitmap.height; ++y) {
        // Each row starts with its filter type; 0 means the bytes are stored unfiltered.
        raw.push_back(0);
        for (int x = 0; x < bitmap.width; ++x) {
            auto p = bitmap.pixel(x, y);
            const float a = p[3];
            // Pixels are premultiplied, PNG is not: 0.25 at alpha 0.5 becomes 0.5 and is stored as
            // 128. Zero alpha gives black instead of a division by zero, and the clamp keeps the
            // cast from wrapping.
            for (int c = 0; c < 3; ++c)
                raw.push_back(std::uint8_t(std::lround(std::clamp(a > 0 ? p[c] / a : 0.f, 0.f, 1.f) * 255)));
            raw.push_back(std::uint8_t(std::lround(std::clamp(a, 0.f, 1.f) * 255)));
        }
    }
    // The zlib header: deflate with a 32K window.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Adler-32 over the scanlines alone, not the block headers. Reducing at every byte keeps both
    // sums within 16 bits.
    std::uint32_t s1 = 1, s2 = 0;
    for (std::uint8_t b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    // A stored block's length has 16 bits, so 307440 bytes take five blocks, the last of 45300.
    // The offset == 0 case still emits one final block for empty data, which the stream needs to
    // end.
    for (std::size_t offset = 0; offset < raw.size() || offset == 0; offset += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - offset);
        z.push_back(offset + n >= raw.size() ? 1 : 0);
        // Length, then its complement, low byte first: 45300 (0xB0F4) gives F4 B0 0B 4F.
        z.insert(z.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(offset), raw.begin() + std::ptrdiff_t(offset + n));
        if (n == 0) break;
    }
    const std::uint32_t adler = (s2 << 16) | s1;
    // High byte first, unlike the block lengths above.
    z.insert(z.end(), {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
                       std::uint8_t(adler)});
    // Binary mode keeps newline bytes in the data untranslated. The folder must exist already; if
    // opening fails, the writes do nothing and the result is false.
    std::ofstream out(path, std::ios::binary);
    auto be32 = [&](std::uint32_t v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.write(bytes, 4);
    };
    // The length counts the data only, while the CRC covers the type and the data.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(std::uint32_t(data.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.write(reinterpret_cast<const char*>(typed.data()), std::streamsize(typed.size()));
        be32(crc32(typed.data(), typed.size()));
    };
    const char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.write(signature, 8);
    const std::uint32_t w = std::uint32_t(bitmap.width), h = std::uint32_t(bitmap.height);
    // Thirteen bytes: width, height, 8 bits per channel, colour type 6 (RGBA), then default
    // compression, filtering and no interlacing.
    chunk("IHDR", {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                   std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h), 8, 6,
                   0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    return bool(out);
}

struct Recipe {
    const char* name;
    // Set after inputImage; inputs not named here are left as the filter has them.
    std::map<std::string, Parameter> inputs;
};

}  // namespace

TEST(BuiltinSnapshotTest, StyliseDistortAndPhotoEffects) {
    auto context = Context::create();
    ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    const Image picture = testPicture();
    const Rect frame = picture.extent();
    const Vector center{160, 120};
    const Image sepia = picture.applyingFilter("CISepiaTone");
    // An opaque ramp from black at the left edge to white at the right, so the masked blur varies
    // across the picture.
    auto linearMask = Filter::create("CILinearGradient");
    linearMask->setValue("inputPoint0", Vector{0, 0});
    linearMask->setValue("inputPoint1", Vector{320, 0});
    linearMask->setValue("inputColor0", Color{0, 0, 0, 1});
    linearMask->setValue("inputColor1", Color{1, 1, 1, 1});

    // The convolution weights add up to 1 (9 - 8), which keeps flat areas at their level. Corner
    // points count y upwards, so the top ones have the larger y.
    const Recipe recipes[] = {
        {"CIUnsharpMask", {{"inputRadius", 2.5}, {"inputIntensity", 1.5}}},
        {"CIMaskedVariableBlur", {{"inputMask", linearMask->outputImage()}, {"inputRadius", 8.0}}},
        {"CIConvolution3X3", {{"inputWeights", Vector{-1, -1, -1, -1, 9, -1, -1, -1, -1}}}},
        {"CICrystallize", {{"inputRadius", 12.0}, {"inputCenter", center}}},
        {"CILineOverlay", {}},
        {"CIPixellate", {{"inputScale", 12.0}, {"inputCenter", center}}},
        {"CIBloom", {{"inputRadius", 10.0}, {"inputIntensity", 1.0}}},
        {"CIGloom", {{"inputRadius", 10.0}, {"inputIntensity", 1.0}}},
        {"CICircularScreen", {{"inputCenter", center}, {"inputWidth", 8.0}}},
        {"CIDotScreen", {{"inputCenter", center}, {"inputWidth", 8.0}, {"inputAngle", 0.3}}},
        {"CIHatchedScreen", {{"inputCenter", center}, {"inputWidth", 8.0}, {"inputAngle", 0.3}}},
        {"CILineScreen", {{"inputCenter", center}, {"inputWidth", 8.0}, {"inputAngle", 0.3}}},
        {"CICircleSplashDistortion", {{"inputCenter", center}, {"inputRadius", 60.0}}},
        {"CIHoleDistortion", {{"inputCenter", center}, {"inputRadius", 40.0}}},
        {"CIPinchDistortion", {{"inputCenter", center}, {"inputRadius", 120.0}, {"inputScale", 0.7}}},
        {"CITwirlDistortion", {{"inputCenter", center}, {"inputRadius", 120.0}, {"inputAngle", M_PI}}},
        {"CIVortexDistortion", {{"inputCenter", center}, {"inputRadius", 120.0}, {"inputAngle", 56.55}}},
        {"CILightTunnel", {{"inputCenter", center}, {"inputRadius", 60.0}, {"inputRotation", 2.0}}},
        {"CITriangleKaleidoscope",
         {{"inputPoint", center}, {"inputSize", 120.0}, {"inputRotation", 0.5}, {"inputDecay", 0.3}}},
        {"CIFlashTransition",
         {{"inputTargetImage", sepia},
          {"inputCenter", center},
          {"inputExtent", Vector::fromRect(frame)},
          {"inputTime", 0.5}}},
        {"CIPerspectiveTile",
         {{"inputTopLeft", Vector{40, 200}},
          {"inputTopRight", Vector{150, 210}},
          {"inputBottomRight", Vector{140, 110}},
          {"inputBottomLeft", Vector{50, 120}}}},
        {"CIStraightenFilter", {{"inputAngle", 0.25}}},
        {"CIVignetteEffect", {{"inputCenter", center}, {"inputRadius", 140.0}, {"inputIntensity", 1.0}}},
        {"CIHighlightShadowAdjust", {{"inputShadowAmount", 1.0}, {"inputHighlightAmount", 0.3}}},
        {"CIColorMonochrome", {}},
        {"CIFalseColor", {}},
        {"CIHueAdjust", {{"inputAngle", 2.0}}},
        {"CIVibrance", {{"inputAmount", 1.0}}},
        {"CIPhotoEffectMono", {}},
        {"CIPhotoEffectTonal", {}},
        {"CIPhotoEffectNoir", {}},
        {"CIPhotoEffectFade", {}},
        {"CIPhotoEffectChrome", {}},
        {"CIPhotoEffectProcess", {}},
        {"CIPhotoEffectTransfer", {}},
        {"CIPhotoEffectInstant", {}},
    };

    // Emptiness is tested before appending, as an empty path joined with the name would become a
    // relative folder.
    const std::filesystem::path folder = testsupport::snapshotDir().empty()
                                             ? std::filesystem::path()
                                             : testsupport::snapshotDir() / "builtin-filters";
    if (!folder.empty()) std::filesystem::create_directories(folder);
    auto original = context->render(picture, frame, PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(original);
    if (!folder.empty()) writePNG(folder / "picture.png", *original);

    for (const auto& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        auto filter = Filter::create(recipe.name);
        // A failed ASSERT ends the whole test, skipping the remaining recipes; the EXPECTs below
        // let the loop go on.
        ASSERT_TRUE(filter);
        filter->setValue("inputImage", picture);
        for (const auto& [key, value] : recipe.inputs) filter->setValue(key, value);
        const Image output = filter->outputImage();
        ASSERT_FALSE(output.isNull());
        auto rendered = context->render(output, frame, PixelFormat::RGBA8, ColorSpace::SRGB);
        ASSERT_TRUE(rendered);
        double difference = 0, coverage = 0;
        for (int y = 0; y < rendered->height; ++y)
            for (int x = 0; x < rendered->width; ++x) {
                const auto a = rendered->pixel(x, y), b = original->pixel(x, y);
                // Summed over four channels, so a change of 0.005 in each one at every pixel only
                // just reaches the 0.02 limit, which must be exceeded.
                for (int c = 0; c < 4; ++c) difference += std::fabs(a[c] - b[c]);
                coverage += a[3];
            }
        const double pixels = double(kWidth) * kHeight;
        EXPECT_GT(difference / pixels, 0.02) << "the filter left the picture nearly unchanged";
        // The line overlay leaves the ground between its lines transparent, so the mean alpha says
        // nothing about it. The std::string makes this compare text, not pointers.
        if (std::string(recipe.name) != "CILineOverlay") {
            EXPECT_GT(coverage / pixels, 0.5);
        }
        // Comes after the EXPECTs, which do not stop the test, so a render that fails them is
        // still saved for viewing.
        if (!folder.empty()) {
            EXPECT_TRUE(writePNG(folder / (std::string(recipe.name) + ".png"), *rendered));
        }
    }
}
