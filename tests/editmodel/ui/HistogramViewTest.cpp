// The histogram view: curves on the shared scale of the shown channels, the flag animations, the clipping
// statistics, and a rendered view of a photo's histogram.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "EditModelUiTestSupport.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "platform/ui/Window.h"

namespace {

using editmodeltest::ViewTest;

// `dark` of 100 pixels black, the rest mid grey, and `bright` pure white.
ZOVImageHistogramPtr histogramWith(int dark, int bright) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 100; ++i) {
        // The row starts with the black pixels, then the white, and grey fills what is left:
        // histogramWith(5, 0) gives indices 0 to 4 black and 95 pixels at 128. The two counts
        // together must stay within 100, or the white run is cut short.
        const std::uint8_t v = i < dark ? 0 : i < dark + bright ? 255 : 128;
        pixels.insert(pixels.end(), {v, v, v, 255});
    }
    return std::make_shared<ZOVImageHistogram>(pixels.data(), 100, 1);
}

class HistogramViewTest : public ViewTest {};

TEST_F(HistogramViewTest, LumaOnlyStatisticsShowTheClippedShares) {
    auto view = std::make_shared<ZOVHistogramView>(base::Rect(0, 0, 300, 120));
    view->setShowRedChannel(false);
    view->setShowGreenChannel(false);
    view->setShowBlueChannel(false);
    view->setShowLumaChannel(true);
    // Five of 100 pixels sit in the lowest luma bin, which gives the 5.00% below; the grey rest
    // touches neither end.
    view->setHistogram(histogramWith(5, 0));
    const auto [under, over] = view->exposurePercentages();
    EXPECT_EQ(ZOVHistogramView::percentageText(under), "5.00%");
    EXPECT_LT(over, 0.01) << "no highlight share: neither icon nor text";
    // Adding a second channel with the same five pixels must leave the share at 5, as in (5 + 5) /
    // (100 + 100), and not add up to 10.
    view->setShowRedChannel(true);
    EXPECT_DOUBLE_EQ(view->exposurePercentages().first, 5.0) << "two channels, five black pixels each";
}

TEST_F(HistogramViewTest, CurvesShareTheScaleOfTheShownChannelsAndFlagsAnimate) {
    auto view = std::make_shared<ZOVHistogramView>(base::Rect(0, 0, 300, 120));
    view->layoutSubviews();
    // Red bins: 60 at 255 (white and red pixels); green: 60 at 0.
    std::vector<std::uint8_t> pixels;
    // Sixty pure red and forty grey pixels put 60 in red bin 255, 60 in green and blue bin 0, and
    // 40 in bin 128 of all three. The highest bin of each colour channel is therefore 60.
    for (int i = 0; i < 60; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    for (int i = 0; i < 40; ++i) pixels.insert(pixels.end(), {128, 128, 128, 255});
    view->setHistogram(std::make_shared<ZOVImageHistogram>(pixels.data(), 100, 1));
    advance(0.3);
    // The expected points show the inset: 4 at each side and 2 at top and bottom, so x runs from 4
    // to 260 and y from 2 (full height) to 102 (zero).
    const base::Rect rect(0, 0, 264, 104);  // curve of 256 x 100 after the inset
    const auto& blue = view->histogram()->blueHistogram();
    auto points = view->curvePointsInRect(rect, &blue);
    ASSERT_TRUE(points);
    // One point for each of the 256 bins plus a baseline point at either end, so bin n is found at
    // index n + 1.
    ASSERT_EQ(points->size(), 258u);
    EXPECT_EQ(points->front(), base::Point(4, 102));
    EXPECT_EQ(points->back(), base::Point(260, 102));
    EXPECT_DOUBLE_EQ((*points)[1].y, 2) << "blue bin 0 holds 60: the top of the shared scale";
    // Bin 128 holds 40 of the maximum 60, so it rises 66.7 of the 100 units and ends at about y =
    // 35.3.
    EXPECT_DOUBLE_EQ((*points)[129].y, 102 - 100.0 * 40 / 60);

    view->setShowRedChannel(false);
    view->setShowGreenChannel(false);
    view->setShowBlueChannel(false);
    view->setShowLumaChannel(true);
    // The flag flips at once while the opacity follows over time, so the two are checked
    // separately.
    EXPECT_FALSE(view->isChannelVisible(ZOVHistogramView::Red));
    EXPECT_NEAR(view->channelOpacity(ZOVHistogramView::Red), 1, 1e-9) << "the fade starts where it was";
    advance(0.15);
    EXPECT_GT(view->channelOpacity(ZOVHistogramView::Red), 0);
    EXPECT_LT(view->channelOpacity(ZOVHistogramView::Red), 1);
    // This makes 0.35 since the switch, by which time the fade has to have reached its exact end
    // values.
    advance(0.2);
    EXPECT_DOUBLE_EQ(view->channelOpacity(ZOVHistogramView::Red), 0);
    EXPECT_DOUBLE_EQ(view->channelOpacity(ZOVHistogramView::Luma), 1);
    // Rescaled to the luma maximum (60 red pixels at luma 76).
    const auto& luma = view->histogram()->lumaHistogram();
    // Pure red has luma 0.299 * 255, about 76, and the extra 1 skips the leading baseline point.
    EXPECT_DOUBLE_EQ((*view->curvePointsInRect(rect, &luma))[1 + 76].y, 2);
    // A rectangle without width yields no points at all, not an empty or collapsed curve.
    EXPECT_FALSE(view->curvePointsInRect(base::Rect(0, 0, 0, 10), &luma));
}

TEST_F(HistogramViewTest, WithoutHistogramOnlyAFlatLumaLineShows) {
    auto view = std::make_shared<ZOVHistogramView>(base::Rect(0, 0, 300, 120));
    view->layoutSubviews();
    // No flag has been set here: without data the view shows luma and hides red, whatever the
    // channel defaults are once a histogram is present.
    EXPECT_TRUE(view->isChannelVisible(ZOVHistogramView::Luma));
    EXPECT_FALSE(view->isChannelVisible(ZOVHistogramView::Red));
    const auto points = view->curvePointsInRect(base::Rect(0, 0, 100, 50), nullptr);
    ASSERT_TRUE(points);
    // The baseline is the height of 50 less the bottom inset of 2.
    for (const base::Point& point : *points) EXPECT_DOUBLE_EQ(point.y, 48);
    // With no pixels to divide by, the shares are plain zeros.
    EXPECT_EQ(view->exposurePercentages(), std::make_pair(0.0, 0.0));
}

TEST_F(HistogramViewTest, RendersThePhotoHistogram) {
    // A photo: a sky gradient over dark ground with a clipped sun.
    QImage photo(160, 120, QImage::Format_RGBA8888_Premultiplied);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // photo is read.
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 80);
        sky.setColorAt(0, QColor(40, 90, 200));
        sky.setColorAt(1, QColor(200, 170, 120));
        painter.fillRect(0, 0, 160, 80, sky);
        QLinearGradient ground(0, 80, 160, 120);
        ground.setColorAt(0, QColor(20, 60, 10));
        ground.setColorAt(1, QColor(120, 100, 60));
        painter.fillRect(0, 80, 160, 40, ground);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        // A radius of 12 covers about 452 of the 19200 pixels, some 2.4%, well over the 0.01
        // percent asked for below.
        painter.drawEllipse(QPointF(120, 30), 12, 12);
    }
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 320, 140));
    window->setBackgroundColor(ui::Color(0.1, 0.1, 0.1));
    auto view = std::make_shared<ZOVHistogramView>(base::Rect(10, 10, 300, 120));
    // Window and view share one background colour, so a pixel that differs from the window's
    // corner was drawn by the view's content.
    view->setBackgroundColor(ui::Color(0.1, 0.1, 0.1));
    view->setShowLumaChannel(true);
    window->addSubview(view);
    view->setHistogramFromUIImage(ui::Image(photo));
    ASSERT_TRUE(view->histogram());
    EXPECT_EQ(view->histogram()->pixelCount(), 160u * 120u);
    EXPECT_GT(view->exposurePercentages().second, 0.01) << "the sun is clipped";
    window->render(2);  // lays the view out: the curves rise from the bottom
    advance(0.5);
    const QImage shot = window->render(2).qimage();
    // Curves drawn in the lower part of the view.
    int coloured = 0;
    // Pixel (0, 0) lies outside the view, which starts at (10, 10), and so serves as the
    // background reference.
    for (int y = 60; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != shot.pixelColor(0, 0)) ++coloured;
    EXPECT_GT(coloured, 1000);
    if (const auto folder = testsupport::snapshotDir(); !folder.empty()) {
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / "histogram-view.png").string())));
    }
}

}  // namespace
