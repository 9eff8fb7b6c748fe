// The orientation table: its numbering, and where ui::Image shows each marked corner.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/Image.h"
#include "platform/ui/ImageOrientation.h"
#include "support/OrientationCases.h"

using namespace testsupport;

// Checks the orientation table in both directions, then checks that rendering agrees with it. The
// first test takes the table's entries through the EXIF and raw-value conversions and feeds the
// lookups numbers outside their ranges. The second paints a marked picture, wraps it once per EXIF
// case, and compares the upright pixels, the reported size and the table's pixel map with where
// the marks should be seen.
TEST(ImageOrientation, NumberingRoundTripsAndRejectsWhatIsOutside) {
    for (const auto& entry : ui::kImageOrientationTable) {
        EXPECT_EQ(ui::imageOrientationFromExif(entry.exif), entry.orientation);
        EXPECT_EQ(ui::exifOrientationFromImageOrientation(entry.orientation), entry.exif);
        EXPECT_EQ(ui::imageOrientationFromRawValue(std::int64_t(entry.orientation)), entry.orientation);
    }
    for (std::int64_t outside : {-1LL, 0LL, 9LL, 1LL << 40})
        EXPECT_FALSE(ui::imageOrientationFromExif(outside)) << outside;
    // Raw values start at 0, so 8 is already outside here although it is a valid EXIF number. The
    // low 32 bits of 1 << 40 are all zero, so a lookup that narrowed its argument would take it
    // for raw value 0 and wrongly accept it.
    for (std::int64_t outside : {-1LL, 8LL, 1LL << 40})
        EXPECT_FALSE(ui::imageOrientationFromRawValue(outside)) << outside;
    EXPECT_EQ(ui::imageOrientationFromExifOrUp(0), ui::ImageOrientation::Up);
}

TEST(ImageOrientation, OrientedPixelsPutEachMarkWhereItIsSeen) {
    constexpr int kCell = 2;
    QImage stored(kOrientationColumns * kCell, kOrientationRows * kCell, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            Rgb p = markedPixel(x, y, kCell);
            stored.setPixelColor(x, y, QColor(p.red, p.green, p.blue));
        }
    for (const auto& c : kOrientationCases) {
        auto orientation = ui::imageOrientationFromExif(c.exif);
        ASSERT_TRUE(orientation);
        ui::Image image(stored, 1, *orientation);
        QImage seen = image.orientedPixels();
        EXPECT_EQ(image.size(), base::Size(seen.width(), seen.height()));
        expectMarksWhereSeen(
            c, kCell, seen.width(), seen.height(),
            [&](int x, int y) {
                QColor q = seen.pixelColor(x, y);
                return Rgb{q.red(), q.green(), q.blue()};
            },
            [&](bool ok, const char* what) { EXPECT_TRUE(ok) << "EXIF " << c.exif << ": " << what; });
        // The table's own pixel map agrees with the picture.
        auto [redX, redY] = ui::orientedPixelPosition(*orientation, 0, 0, stored.width(), stored.height());
        // Dividing by the cell size turns a pixel into a cell: when x is mirrored, stored pixel 0
        // lands on width - 1, and halving that gives the last column.
        EXPECT_EQ(redX / kCell, c.red.x) << c.exif;
        EXPECT_EQ(redY / kCell, c.red.y) << c.exif;
    }
}
