// Touch points on the displayed picture and the photo's own pixels, through flip, quarter turns, straighten
// and crop: a round trip for every orientation, and a marked pixel of the photo found where the mapping
// says it shows in the filter manager's render.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "editmodel/core/ZOVFilterManager.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "tools/core/overlays/GeometryToolValues.h"
#include "tools/core/overlays/OverlayPointMapping.h"

namespace {

// The sides differ, so a mapping that swaps x and y after a quarter turn cannot pass unnoticed.
constexpr int kWidth = 120, kHeight = 80;

// Grey, with a red 4 × 4 block whose top-left pixel is (column, row) counted from the top.
imaging::Image photoWithMark(int column, int row) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(kWidth, kHeight, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            // Both ranges are half-open: column 20 marks x = 20, 21, 22 and 23. The tests take the
            // mark's centre from this, two pixels in from each edge.
            const bool mark = x >= column && x < column + 4 && y >= row && y < row + 4;
            p[0] = mark ? 250 : 90;
            p[1] = mark ? 10 : 90;
            p[2] = mark ? 10 : 90;
            p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// One row of the test table. The crop is in fractions of the picture, so {0, 0, 1, 1} keeps all of
// it.
struct Orientation {
    bool mirror;
    int turns;
    double straighten;
    base::Rect crop;
    // Labels a failure inside the loops. The crop's width alone is enough to tell the two crops
    // apart, 1 or 0.6; a new crop with one of these widths would need more in the label.
    std::string name() const {
        std::ostringstream text;
        text << (mirror ? "mirrored, " : "") << turns << " quarter turns, straighten " << straighten << ", crop "
             << crop.size.width;
        return text.str();
    }
};

// Builds the full product of the settings: 2 mirrors × 4 turns × 2 crops gives 16 rows, and the
// second straighten angle doubles that to 32.
std::vector<Orientation> everyOrientation(bool withStraighten) {
    std::vector<Orientation> all;
    for (bool mirror : {false, true})
        for (int turns = 0; turns < 4; ++turns)
            for (double straighten : withStraighten ? std::vector<double>{0, 0.1} : std::vector<double>{0})
                for (base::Rect crop : {base::Rect{0, 0, 1, 1}, base::Rect{0.1, 0.2, 0.6, 0.7}})
                    all.push_back({mirror, turns, straighten, crop});
    return all;
}

class OverlayPointMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        glContext = gl::Context::create();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use the manager
        // without checking it again.
        ASSERT_TRUE(glContext);
        manager = ZOVFilterManager::createWithEaglContext(glContext);
        ASSERT_TRUE(manager);
    }
    void orient(const Orientation& o) {
        // One manager serves a whole loop of orientations, so each starts from the defaults
        // instead of on top of the parameters the previous one wrote.
        manager->config().resetToDefaults();
        GeometryToolValues values;
        values.setRotationAngle90(cropgeometry::QuarterTurns(o.turns).angle());
        values.setMirror(o.mirror);
        values.setStraightenAngle(o.straighten);
        values.setCropRectangle(o.crop);
        values.writeToDocument(manager->config());
    }
    // The picture shown at half size, 30 points from the overlay's corner.
    base::Rect displayRect() const {
        // The size is asked of the manager on each call, so call this after orient(). An output of
        // 120 × 80 gives {30, 30, 60, 40}.
        const base::Size size = manager->outputImageSize();
        return {30, 30, size.width / 2, size.height / 2};
    }

    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<ZOVFilterManager> manager;
};

TEST_F(OverlayPointMappingTest, TouchPointsMakeTheRoundTripInEveryOrientation) {
    // Only the photo's size matters in this test; no pixel is read, so the mark can sit anywhere.
    manager->setInputImage(photoWithMark(0, 0));
    for (const Orientation& o : everyOrientation(true)) {
        orient(o);
        const base::Rect display = displayRect();
        for (double nx : {0.1, 0.37, 0.5, 0.9})
            for (double ny : {0.15, 0.5, 0.82}) {
                // The fractions lie strictly inside the picture. With a display of {30, 30, 60,
                // 40}, nx = 0.1 and ny = 0.5 give the touch (36, 50).
                const base::Point touch{display.minX() + nx * display.width(), display.minY() + ny * display.height()};
                const auto pixel = overlaymapping::inputPixelForOverlayPoint(*manager, touch, display);
                ASSERT_TRUE(pixel) << o.name();
                // A touch on the displayed picture has to land on the photo even when it is
                // straightened or cropped; the margin only absorbs floating-point rounding.
                EXPECT_GE(pixel->x, -1e-6) << o.name();
                EXPECT_LE(pixel->x, kWidth + 1e-6) << o.name();
                EXPECT_GE(pixel->y, -1e-6) << o.name();
                EXPECT_LE(pixel->y, kHeight + 1e-6) << o.name();
                // The pixel goes back unrounded. Rounding it to whole pixels first would lose far
                // more than the 1e-6 points allowed below.
                const auto back = overlaymapping::overlayPointForInputPixel(*manager, *pixel, display);
                ASSERT_TRUE(back) << o.name();
                EXPECT_NEAR(back->x, touch.x, 1e-6) << o.name();
                EXPECT_NEAR(back->y, touch.y, 1e-6) << o.name();
            }
    }
}

TEST_F(OverlayPointMappingTest, AMarkedPixelShowsWhereTheMappingPutsIt) {
    // The mark's centre: columns 20..23 and rows 10..13 from the top, so (22, 80 - 12) in the image's own
    // coordinates (origin at the bottom left).
    manager->setInputImage(photoWithMark(20, 10));
    const base::Point markCentre{22, kHeight - 12};
    for (const Orientation& o : everyOrientation(false)) {
        // Leaves out 2 of the 16 rows, the mirrored first and third quarter turns with the small
        // crop.
        if (o.crop.size.width < 1 && o.turns % 2 == 1 && o.mirror) continue;  // keeps the table short
        orient(o);
        const imaging::Image output = manager->outputImage();
        auto bitmap = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                   imaging::ColorSpace::SRGB);
        ASSERT_TRUE(bitmap) << o.name();
        double sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x) {
                const std::uint8_t* p = bitmap->row(y) + x * 4;
                // The mark is 250 red and 10 green, the grey 90 in both, so the two thresholds
                // separate them with room for blended edge pixels. Adding 0.5 counts from pixel
                // centres: columns 20..23 average to 22, the block's true middle, and not 21.5.
                if (p[0] > 200 && p[1] < 60) sumX += x + 0.5, sumY += y + 0.5, ++count;
            }
        const base::Size size = manager->outputImageSize();
        // A display rectangle at the origin with the output's own size makes one overlay point
        // equal one output pixel, so the result compares directly with the centroid measured
        // above.
        const auto shown =
            overlaymapping::overlayPointForInputPixel(*manager, markCentre, {0, 0, size.width, size.height});
        ASSERT_TRUE(shown) << o.name();
        const bool inside = shown->x > 0 && shown->x < size.width && shown->y > 0 && shown->y < size.height;
        // The mark's centre alone decides this. A crop edge that cuts the mark with its centre
        // outside would still leave red pixels and fail here, so a new crop or mark position must
        // keep the whole mark on one side.
        if (!inside) {
            EXPECT_EQ(count, 0) << o.name() << ": the mark is cropped away";
            continue;
        }
        // Has to stop the test on zero, because the sums are divided by the count next.
        ASSERT_GT(count, 0) << o.name();
        EXPECT_NEAR(sumX / count, shown->x, 1.0) << o.name();
        EXPECT_NEAR(sumY / count, shown->y, 1.0) << o.name();
    }
}

TEST_F(OverlayPointMappingTest, NothingMapsWithoutADisplayRectangleOrAPicture) {
    // Runs before any photo is set and with a usable display rectangle, so the absent picture is
    // the only reason for an empty result. Moving it below setInputImage would test something
    // else.
    EXPECT_FALSE(overlaymapping::inputPixelForOverlayPoint(*manager, {5, 5}, {0, 0, 100, 100}));
    manager->setInputImage(photoWithMark(0, 0));
    EXPECT_FALSE(overlaymapping::inputPixelForOverlayPoint(*manager, {5, 5}, {0, 0, 0, 0}));
    // One zero side is enough to make the rectangle unusable; the height here is still 40.
    EXPECT_FALSE(overlaymapping::overlayPointForInputPixel(*manager, {5, 5}, {10, 10, 0, 40}));
}

}  // namespace
