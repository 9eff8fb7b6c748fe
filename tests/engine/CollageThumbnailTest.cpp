// The collage thumbnail: invalid sizes, the fit box, repeatable pictures and transparency.
#include <gtest/gtest.h>

#include <QImage>

#include "EngineFilterTestSupport.h"
#include "engine/core/UIImageCollageFilter.h"

namespace {

ui::Image photo(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return ui::Image(std::move(image));
}

}  // namespace

TEST(CollageThumbnail, SizesFitAndRepeatability) {
    enginetest::ensureGuiApplication();
    const ui::Color white(1, 1, 1, 1);
    EXPECT_TRUE(UIImageCollageFilter::imageCollageWithImages({photo(10, 10, Qt::red)}, {0, 50}, 0, white, {})
                    .isNull());
    // No turn: a square photo of 120 points fills a 100-point canvas; its frame lies outside.
    const ui::Image filled =
        UIImageCollageFilter::imageCollageWithImages({photo(120, 120, Qt::red)}, {100, 100}, 0, white, {});
    ASSERT_FALSE(filled.isNull());
    const QImage pixels = filled.qimage();
    EXPECT_EQ(QColor(pixels.pixel(1, 1)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixels.pixel(pixels.width() - 2, pixels.height() - 2)), QColor(Qt::red));
    // A photo smaller than the box keeps its own size: transparent corners, the frame round it.
    const ui::Image small =
        UIImageCollageFilter::imageCollageWithImages({photo(20, 20, Qt::blue)}, {100, 100}, 0, white, {});
    EXPECT_EQ(qAlpha(small.qimage().pixel(2, 2)), 0);
    const double scale = small.scale();
    EXPECT_EQ(QColor(small.qimage().pixel(int(50 * scale), int(50 * scale))), QColor(Qt::blue));
    EXPECT_EQ(QColor(small.qimage().pixel(int(39 * scale), int(50 * scale))), QColor(Qt::white));
    // Turned prints: the same arguments give the same picture.
    const std::vector<ui::Image> photos = {photo(60, 40, Qt::red), photo(40, 60, Qt::green),
                                           photo(50, 50, Qt::blue)};
    const auto a = UIImageCollageFilter::imageCollageWithImages(photos, {80, 80}, M_PI / 16, white,
                                                                ui::Color(0, 0, 0, 0.5));
    const auto b = UIImageCollageFilter::imageCollageWithImages(photos, {80, 80}, M_PI / 16, white,
                                                                ui::Color(0, 0, 0, 0.5));
    EXPECT_EQ(a.qimage(), b.qimage());
    EXPECT_TRUE(a.qimage().hasAlphaChannel());
    EXPECT_LT(qAlpha(a.qimage().pixel(0, 0)), 255);
}
