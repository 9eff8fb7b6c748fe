/*
 * Paints a small synthetic photo, keeps two render contexts alive for the whole process, and reads
 * rendered images back as floats or PNG files. Pictures from testPhoto are wrapped into images by
 * the tests. renderFloats and writeSnapshot then render an image over its own extent and divide
 * colour by alpha. Both draw with context() unless renderFloats is given another renderer, so
 * context() must be non-null before either relies on it.
 */
#include "EngineTestImages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/base/File.h"
#include "platform/imageio/Codecs.h"
#include "support/TestSupport.h"

namespace enginetest {

imaging::Bitmap testPhoto(int width, int height) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Both ends are reached: at 96 wide, x = 95 gives u = 1. This needs sides of at least
            // 2 pixels.
            const float u = float(x) / float(width - 1), v = float(y) / float(height - 1);
            std::array<float, 3> c;
            // At the default 64 rows the sky takes rows 0 to 22, foliage and skin rows 23 to 44,
            // and the ramp the rest.
            if (v < 0.35f) {
                c = {0.35f + 0.3f * v, 0.55f + 0.3f * v, 0.95f};     // sky
                if (u > 0.75f && v < 0.2f) c = {1.0f, 1.0f, 0.97f};  // a clipped sun
            } else if (v < 0.7f) {
                c = u < 0.5f ? std::array<float, 3>{0.18f, 0.42f + 0.2f * u, 0.12f}  // foliage
                             : std::array<float, 3>{0.86f, 0.62f, 0.5f};             // skin
            } else {
                c = {u, u, u};                             // grey ramp
                if (u < 0.15f) c = {0.02f, 0.02f, 0.03f};  // deep shadow
            }
            bitmap.setPixel(x, y, {c[0], c[1], c[2], 1.0f});
        }
    return bitmap;
}

std::shared_ptr<imaging::Context> context() {
    // Built on the first call only; a null result is kept as well and creation is not tried again.
    static std::shared_ptr<imaging::Context> shared = imaging::Context::create();
    return shared;
}

std::shared_ptr<imaging::Context> unmanagedContext() {
    static std::shared_ptr<imaging::Context> shared = imaging::Context::create(
        {imaging::PixelFormat::RGBAh, imaging::ColorSpace::None, imaging::ColorSpace::None});
    return shared;
}

std::vector<std::array<float, 4>> renderFloats(const imaging::Image& image, imaging::ColorSpace space,
                                               const imaging::Context* renderer) {
    // The raw pointer outlives the temporary returned by context(), because the static inside it
    // keeps a reference.
    auto bitmap = (renderer ? renderer : context().get())->render(image, image.extent(), imaging::PixelFormat::RGBAh, space);
    std::vector<std::array<float, 4>> pixels;
    if (!bitmap) return pixels;
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) {
            auto p = bitmap->pixel(x, y);
            // Pixels with alpha 0 stay as they are, which avoids a division by zero.
            if (p[3] > 0)
                for (int c = 0; c < 3; ++c) p[c] /= p[3];
            pixels.push_back(p);
        }
    return pixels;
}

void writeSnapshot(const std::string& name, const imaging::Image& image) {
    if (testsupport::snapshotDir().empty()) return;
    const std::filesystem::path folder = testsupport::snapshotDir() / "engine";
    std::filesystem::create_directories(folder);
    auto rendered =
        context()->render(image, image.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    if (!rendered) return;
    imageio::Bitmap straight(rendered->width, rendered->height);
    for (int y = 0; y < rendered->height; ++y)
        for (int x = 0; x < rendered->width; ++x) {
            const auto p = rendered->pixel(x, y);
            std::uint8_t* out = straight.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                out[c] =
                    std::uint8_t(std::lround(std::clamp(p[3] > 0 ? p[c] / p[3] : 0.0f, 0.0f, 1.0f) * 255));
            out[3] = std::uint8_t(std::lround(std::clamp(p[3], 0.0f, 1.0f) * 255));
        }
    auto png = imageio::codec::pngEncode(straight);
    if (png) (void)base::File::writeAtomically((folder / (name + ".png")).string(), *png);
}

}  // namespace enginetest
