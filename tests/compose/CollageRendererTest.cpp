// The rendered collage: each photo in its cell, the page colour between and around them, at two
// output sizes; the strip's size by the photos' proportions, fitted into the requested box.
#include <gtest/gtest.h>

#include <QImage>

#include "compose/core/CollagePageTemplate.h"
#include "compose/core/CollageRenderer.h"

namespace {

ui::Image solid(int width, int height, QColor color) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(color);
    return ui::Image(pixels);
}

std::shared_ptr<CollagePageTemplate> twoColumns() {
    auto element = [](const char* coordinates) {
        return base::Value::dictionary({{"PathType", "Rectangle"}, {"Coordinates", coordinates}});
    };
    auto page = base::Value::dictionary({{"Type", "Partition"}, {"Page Dimensions", "100,100"}});
    page["Elements"] = base::Value::array({element("0,0,50,100"), element("50,0,50,100")});
    return CollagePageTemplate::collagePageTemplateFromDictionary(page);
}

QColor pixel(const ui::Image& image, double x, double y) {
    return image.qimage().pixelColor(int(x), int(y));
}

}  // namespace

TEST(CollageRendererTest, GridPhotosFillTheirCellsWithThePageBetweenAtTwoSizes) {
    const auto page = twoColumns();
    ASSERT_TRUE(page);
    CollageDecoration decoration;
    decoration.pageBackgroundColor = {ui::Color(0, 1, 0, 1), {}};
    decoration.cellInset = 3;
    const std::vector<CollageGridCell> cells = {{solid(300, 200, Qt::red), 1, {}},
                                                {solid(50, 80, Qt::blue), 1, {}}};

    // A 100-point page: k = 4 (k = 8) puts the cell edges 2 * 3 * k apart.
    for (double k : {4.0, 8.0}) {
        const ui::Image image = collageGridImage(*page, {100, 100}, {100 * k, 120 * k}, decoration, cells);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelWidth(), int(100 * k));
        EXPECT_EQ(image.pixelHeight(), int(100 * k));
        const double c = 3 * k, half = 50 * k - c;  // the first cell's frame ends at c + (100k - 2c) / 2
        struct Probe {
            double x, y;
            QColor expected;
        } probes[] = {
            {c * 0.5, 50 * k, Qt::green},     // page margin
            {2 * c + 1, 2 * c + 1, Qt::red},  // inside the first cell's outline
            {c + half - c - 1, 100 * k - 2 * c - 1, Qt::red},
            {c + half, 50 * k, Qt::green},         // gap between the cells
            {c + half + c + 1, 50 * k, Qt::blue},  // the second photo
            {100 * k - 2 * c - 1, 2 * c + 1, Qt::blue},
            {100 * k - c * 0.5, 100 * k - c * 0.5, Qt::green},
        };
        for (const auto& p : probes)
            EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << "k=" << k << " at " << p.x << "," << p.y;
    }
}

TEST(CollageRendererTest, MissingPhotoLeavesItsCellThePageColour) {
    CollageDecoration decoration;
    decoration.pageBackgroundColor = {ui::Color::white(), {}};
    const ui::Image image = collageGridImage(*twoColumns(), {100, 100}, {100, 100}, decoration,
                                             {{ui::Image(), 1, {}}, {solid(10, 10, Qt::blue), 1, {}}});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(pixel(image, 25, 50), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 75, 50), QColor(Qt::blue));
}

TEST(CollageRendererTest, StripSizesByAspectRatioAndFitsTheBox) {
    CollageDecoration decoration;
    decoration.pageBackgroundColor = {ui::Color(0, 1, 0, 1), {}};
    const std::vector<ui::Image> photos = {solid(300, 200, Qt::red), solid(300, 200, Qt::blue)};
    // A row of two 3:2 photos asked at 4000 x 4000 from a 268-point strip with 6-point gaps would be
    // 5866 wide: it is reduced to the box, keeping its proportions.
    const ui::Image row = collageStripImage(true, {4000, 4000}, 268, 6, decoration, photos);
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(row.pixelWidth(), 4000);
    const double k = 2000.0 / 268, gap = 6 * k, o = 2000 - 2 * gap, width = gap + 2 * (o * 1.5 + gap);
    EXPECT_NEAR(row.pixelHeight(), 2000 * 4000 / width, 1.5);
    const double f = 4000 / width;
    EXPECT_EQ(pixel(row, gap * f * 0.5, 1000 * f), QColor(Qt::green));
    EXPECT_EQ(pixel(row, (gap + o * 0.75) * f, 1000 * f), QColor(Qt::red));
    EXPECT_EQ(pixel(row, (gap + o * 1.5 + gap * 0.5) * f, 1000 * f), QColor(Qt::green));
    EXPECT_EQ(pixel(row, (2 * gap + o * 2.25) * f, 1000 * f), QColor(Qt::blue));

    // A column in a tall box already fits: a quarter of the width (four photos), as long as they need.
    const std::vector<ui::Image> four(4, solid(200, 100, Qt::red));
    const ui::Image column = collageStripImage(false, {4000, 40000}, 100, 0, decoration, four);
    EXPECT_EQ(column.pixelWidth(), 1000);
    EXPECT_NEAR(column.pixelHeight(), 2000, 1);

    // A photo that could not be read takes no share: the three shown are as thick as three alone.
    std::vector<ui::Image> withMissing(3, solid(200, 100, Qt::red));
    withMissing.insert(withMissing.begin() + 1, ui::Image());
    const ui::Image three = collageStripImage(false, {4000, 40000}, 100, 0, decoration, withMissing);
    const ui::Image expected =
        collageStripImage(false, {4000, 40000}, 100, 0, decoration, std::vector<ui::Image>(3, solid(200, 100, Qt::red)));
    EXPECT_EQ(three.pixelWidth(), expected.pixelWidth());
    EXPECT_EQ(three.pixelHeight(), expected.pixelHeight());
    EXPECT_NEAR(three.pixelWidth(), 4000.0 / 3, 1);
}
