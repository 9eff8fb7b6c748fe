// The engine's orientation roads (EXIF numbers and UI image orientations) put each marked corner where
// the orientation table says it is seen.
#include <gtest/gtest.h>

#include <QImage>

#include "engine/core/CIImageOrientation.h"
#include "platform/imaging/Context.h"
#include "platform/ui/ImageOrientation.h"
#include "support/OrientationCases.h"

using namespace testsupport;

namespace {

// Side in pixels of one cell of the marked picture. The picture's size, its painting and the check
// in expectSeen all use it, so they must change together.
constexpr int kCell = 2;

// Each test gets its own render context. The ASSERT in SetUp keeps a test body from running
// without one.
class EngineOrientationTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = imaging::Context::create();
        ASSERT_TRUE(context);
    }

    // Renders the image over its own extent, so a turn that swaps width and height, or moves the
    // origin, is still covered whole. The shared check then reads pixels through the first
    // callback and reports through the second.
    void expectSeen(const OrientationCase& c, const imaging::Image& image, const char* road) {
        const base::Rect extent = image.extent();
        // The same format and colour space as markedBitmap, so colours are not converted on the
        // way and the marks can be recognised.
        auto rendered =
            context->render(image, extent, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        // A failure here leaves only this helper; the calling loop goes on with its next case.
        ASSERT_TRUE(rendered) << road;
        expectMarksWhereSeen(
            c, kCell, rendered->width, rendered->height,
            [&](int x, int y) {
                const std::uint8_t* p = rendered->row(y) + std::size_t(x) * 4;
                return Rgb{p[0], p[1], p[2]};
            },
            [&](bool ok, const char* what) {
                EXPECT_TRUE(ok) << road << ", EXIF " << c.exif << ": " << what;
            });
    }

    std::shared_ptr<imaging::Context> context;
};

// The QImage starts with undefined contents, so the loops must write each pixel. RGBA8888 keeps
// bytes in R, G, B, A order, which markedBitmap relies on when it copies them raw.
QImage markedQImage() {
    QImage image(kOrientationColumns * kCell, kOrientationRows * kCell, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            Rgb p = markedPixel(x, y, kCell);
            image.setPixelColor(x, y, QColor(p.red, p.green, p.blue));
        }
    return image;
}

imaging::Bitmap markedBitmap() {
    QImage marked = markedQImage();
    auto bitmap = imaging::Bitmap::allocate(marked.width(), marked.height(), imaging::PixelFormat::RGBA8,
                                            imaging::ColorSpace::SRGB);
    // Copied row by row because the two images may pad their rows differently; only width x 4
    // bytes of each row are pixels.
    for (int y = 0; y < marked.height(); ++y)
        std::memcpy(bitmap.row(y), marked.constScanLine(y), std::size_t(marked.width()) * 4);
    return bitmap;
}

}  // namespace

TEST_F(EngineOrientationTest, ExifOrientationsMoveEachMark) {
    const imaging::Image stored = imaging::Image::fromBitmap(markedBitmap());
    for (const auto& c : kOrientationCases)
        expectSeen(c, CIImageOrientation::imageTransformedForExifOrientation(stored, c.exif), "EXIF map");
}

// Takes two roads to the same result: a UI image that carries its orientation, and plain pixels
// with the orientation passed as a number.
TEST_F(EngineOrientationTest, UIImageOrientationsMoveEachMark) {
    const QImage stored = markedQImage();
    for (const auto& c : kOrientationCases) {
        auto orientation = ui::imageOrientationFromExif(c.exif);
        // Checked before the dereferences below, since an EXIF number without a matching
        // orientation would leave the optional empty.
        ASSERT_TRUE(orientation);
        expectSeen(c, CIImageOrientation::imageWithUIImage(ui::Image(stored, 1, *orientation)), "UI image");
        // Built without any orientation, so the turn seen can come only from the call below.
        const imaging::Image pixels = imaging::Image::fromBitmap(markedBitmap());
        expectSeen(
            c,
            CIImageOrientation::imageTransformedForUIImageOrientation(pixels, static_cast<int>(*orientation)),
            "UI orientation map");
    }
}
