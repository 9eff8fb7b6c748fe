// Image crops, rotation, aspect drawing and tinting, on small images drawn in code.
#include <QImage>
#include <QPainter>

#include "AppUiTestSupport.h"
#include "app/ui/ImageUtilities.h"
#include "platform/ui/ImageRenderer.h"

namespace {

// A w x h image at scale 1 in four quadrant colours: red top-left, green top-right, blue
// bottom-left, white bottom-right.
ui::Image quadrants(int w, int h) {
    // QImage leaves new pixels uninitialised, so the four rectangles must cover them all. The
    // right and bottom parts take the remainder for that reason: a width of 5 splits into 2 and 3.
    QImage pixels(w, h, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&pixels);
    painter.fillRect(0, 0, w / 2, h / 2, Qt::red);
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    // Painting must have ended before the pixels are handed on as an image.
    painter.end();
    return ui::Image(pixels, 1);
}

// The colour at a point (in points) of an image.
ui::Color colourAtPoint(const ui::Image& image, double x, double y) {
    // Crops and rotations come back at the screen's scale, so a point is multiplied by the image's
    // scale and cut to a whole pixel: x = 194.46 reads column 194 at scale 1 and 388 at scale 2.
    return apptest::pixelAt(image, static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
}

const ui::Color kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kWhite{1, 1, 1}, kClear{0, 0, 0, 0};

class ImageUtilitiesTest : public apptest::AppUiTest {};

}  // namespace

TEST_F(ImageUtilitiesTest, CropsRotationsAndTheirSizes) {
    const ui::Image image = quadrants(300, 200);
    struct Probe {
        double x, y;
        ui::Color colour;
    };
    struct Case {
        const char* name;
        ui::Image result;
        base::Size size;
        std::vector<Probe> probes;
    };
    // The quadrants meet at (150, 100). The square crop drops (300 - 200) / 2 = 50 from each side.
    // The crop at (280, 180) has image under its first 20 x 20 points and nothing beyond. At 45
    // degrees each side becomes (300 + 200) * 0.7071 = 353.55, with its centre at 176.78. The
    // white quadrant's centre lies (75, 50) from the image's centre and turns to (17.68, 88.39),
    // hence the probe at (194.46, 265.17); the red probe is its mirror image.
    const Case cases[] = {
        {"square crop of 300 x 200 takes (50, 0, 200, 200)",
         ImageUtil::imageCroppedToSquare(image),
         {200, 200},
         {{5, 5, kRed}, {195, 5, kGreen}, {5, 195, kBlue}, {195, 195, kWhite}}},
        {"crop of the top-right corner",
         ImageUtil::imageCroppedToRect(image, {250, 0, 50, 50}),
         {50, 50},
         {{25, 25, kGreen}}},
        {"crop reaching past the image is transparent there",
         ImageUtil::imageCroppedToRect(image, {280, 180, 40, 40}),
         {40, 40},
         {{5, 5, kWhite}, {35, 35, kClear}}},
        {"rotation by 90 degrees: 200 x 300, turned clockwise",
         ImageUtil::imageRotatedByDegrees(image, 90),
         {200, 300},
         {{195, 5, kRed}, {195, 295, kGreen}, {5, 5, kBlue}, {5, 295, kWhite}}},
        {"rotation by 180 degrees",
         ImageUtil::imageRotatedByDegrees(image, 180),
         {300, 200},
         {{295, 195, kRed}, {5, 5, kWhite}}},
        {"rotation by 45 degrees grows the canvas to the turned bounds",
         ImageUtil::imageRotatedByDegrees(image, 45),
         {250 * std::sqrt(2.0), 250 * std::sqrt(2.0)},
         {{2, 2, kClear}, {194.46, 265.17, kWhite}, {159.1, 88.4, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result.isNull());
        // Half a point of tolerance, because a side of 353.55 cannot be a whole number of pixels.
        EXPECT_NEAR(c.result.size().width, c.size.width, 0.5);
        EXPECT_NEAR(c.result.size().height, c.size.height, 0.5);
        // The source has scale 1, but the results take the main screen's scale.
        EXPECT_EQ(c.result.scale(), ui::Screen::main().scale());
        for (const Probe& probe : c.probes) {
            ui::Color actual = colourAtPoint(c.result, probe.x, probe.y);
            EXPECT_TRUE(apptest::colorNear(actual, probe.colour, 0.02))
                << "at " << probe.x << "," << probe.y << ": " << actual.hexString();
        }
    }
}

TEST_F(ImageUtilitiesTest, GreyMasksAreCroppedIntoGreyBitmapsFromTheTop) {
    // A 100 x 60 mask: white in its top 20 rows, black below.
    QImage pixels(100, 60, QImage::Format_Grayscale8);
    // Clears the uninitialised pixels, so the rows below the white band are really black.
    pixels.fill(0);
    QPainter painter(&pixels);
    painter.fillRect(0, 0, 100, 20, Qt::white);
    painter.end();
    ui::Image mask(pixels, 1);

    // The two crops tell which end rows are counted from. This one covers rows 0 to 19, the white
    // band, and the later one rows 40 to 59, which are black. Counting from the bottom would swap
    // the two results.
    ui::Image top = ImageUtil::imageCroppedToRect(mask, {10, 0, 30, 20});
    ASSERT_FALSE(top.isNull());
    EXPECT_EQ(top.qimage().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(top.pixelWidth(), 30);
    EXPECT_EQ(top.pixelHeight(), 20);
    // A grey crop keeps the mask's scale of 1, unlike the colour crops above, which take the
    // screen's.
    EXPECT_EQ(top.scale(), 1);
    EXPECT_EQ(qGray(top.qimage().pixel(15, 10)), 255);
    ui::Image bottom = ImageUtil::imageCroppedToRect(mask, {10, 40, 30, 20});
    EXPECT_EQ(qGray(bottom.qimage().pixel(15, 10)), 0);

    // An alpha mask gives its alpha as grey; a palette image is a colour image.
    QImage alpha(100, 60, QImage::Format_Alpha8);
    // The same pattern as the grey mask, with the band in the alpha values: 255 in rows 0 to 19
    // and 0 below.
    for (int y = 0; y < 60; ++y) std::fill_n(alpha.scanLine(y), 100, y < 20 ? 255 : 0);
    ui::Image alphaTop = ImageUtil::imageCroppedToRect(ui::Image(alpha, 1), {10, 0, 30, 20});
    EXPECT_EQ(alphaTop.qimage().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(alphaTop.qimage().pixel(15, 10)), 255);
    // A palette image also has one byte per pixel, but the byte is an index into a colour table.
    // Here each pixel is index 0, which is red, so taking the bytes for grey levels would give
    // black.
    QImage palette(100, 60, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0)});
    palette.fill(0);
    ui::Image paletteCrop = ImageUtil::imageCroppedToRect(ui::Image(palette, 1), {10, 0, 30, 20});
    EXPECT_NE(paletteCrop.qimage().format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(paletteCrop, 4, 4), kRed));
}

TEST_F(ImageUtilitiesTest, AspectDrawingRectangles) {
    struct Case {
        const char* name;
        base::Size image;
        base::Rect target;
        base::Rect fit, fill;
    };
    // Fit scales by the smaller ratio of the sides and fill by the larger, and both centre the
    // result. In the second row the ratios are 200 / 50 = 4 and 100 / 100 = 1. Fit keeps 50 x 100
    // and starts at x = 10 + (200 - 50) / 2 = 85. Fill gives 200 x 400 and starts at y = 10 + (100
    // - 400) / 2 = -140, above the target.
    const Case cases[] = {
        {"wide into a square", {200, 100}, {0, 0, 100, 100}, {0, 25, 100, 50}, {-50, 0, 200, 100}},
        {"tall into a wide rect", {50, 100}, {10, 10, 200, 100}, {85, 10, 50, 100}, {10, -140, 200, 400}},
        {"same aspect, scaled up", {20, 10}, {0, 0, 60, 30}, {0, 0, 60, 30}, {0, 0, 60, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageUtil::aspectFitDrawingRect(c.image, c.target), c.fit) << c.name;
        EXPECT_EQ(ImageUtil::aspectFillDrawingRect(c.image, c.target), c.fill) << c.name;
    }
}

TEST_F(ImageUtilitiesTest, AspectFillClipsToTheRectFitDoesNot) {
    const ui::Image wide = quadrants(200, 100);
    auto draw = [&](bool fill) {
        return ui::ImageRenderer({200, 100}, {1, false, false}).image([&](ui::GraphicsContext& context) {
            if (fill)
                ImageUtil::drawInRectAspectFill(wide, context, {50, 0, 100, 100});
            else
                ImageUtil::drawInRectAspectFit(wide, context, {50, 0, 100, 100});
            // Drawing after the call is not clipped: the state was restored.
            context.setFillColor(ui::Color::blue());
            // This corner lies outside the target, which spans x from 50 to 150. A clip left
            // behind by either call would swallow the square, and the last check would find no
            // blue at (2, 97).
            context.fillRect({0, 95, 5, 5});
        });
    };
    ui::Image fitted = draw(false), filled = draw(true);
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(fitted, 55, 30), kRed));    // image at (50, 25, 100, 50)
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(fitted, 55, 10), kClear));  // above the fitted image
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(filled, 55, 10), kRed));    // filled covers the square
    // To fill the target the image is drawn at (0, 0, 200, 100), so its red quadrant would reach
    // this point. Only the clip to the target keeps it clear.
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(filled, 20, 10), kClear));  // but nothing left of it
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(filled, 2, 97), kBlue));
}

TEST_F(ImageUtilitiesTest, TintKeepsCoverageAndDropsTheImageColours) {
    // Half-transparent green on the left half, nothing on the right.
    QImage pixels(40, 20, QImage::Format_RGBA8888_Premultiplied);
    // Without this the right half would hold uninitialised pixels, and the zero alpha expected
    // there would mean nothing.
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    painter.fillRect(0, 0, 20, 20, QColor(0, 255, 0, 128));
    painter.end();
    // The three channels differ, so a swapped channel shows up, as does green left over from the
    // image.
    const ui::Color tint(1, 0.5, 0);
    ui::Image tinted = ImageUtil::tintedImageWithColor(ui::Image(pixels, 1), tint);
    ASSERT_FALSE(tinted.isNull());
    EXPECT_EQ(tinted.size(), base::Size(40, 20));
    // The colour is all tint, while the alpha is still the source's 128 / 255, about 0.5.
    EXPECT_TRUE(apptest::colorNear(colourAtPoint(tinted, 10, 10), tint.withAlpha(128 / 255.0), 0.02));
    // Compared exactly: where the image had no coverage, the tint must add none.
    EXPECT_EQ(colourAtPoint(tinted, 30, 10).a, 0);
}
