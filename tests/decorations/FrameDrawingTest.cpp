// Frame drawing: corner choice and turns, mitres, tiled runs, determinism, missing pieces, shipped frames.
#include "decorations/ContentTestSupport.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "decorations/core/ZOVFrameConfiguration.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/LogCapture.h"
#include "platform/ui/ImageRenderer.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace fs = std::filesystem;
using contenttest::writeImage;
using contenttest::writePlist;

namespace {

// Draws frame templates at one pixel per unit and checks single pixels of the result. The folder
// tests write small images and a property list into their own folder, load that as a template and
// draw it with metrics filled in by hand, so that a band of known thickness sits at known
// coordinates. The last test goes the whole way instead: a configuration works out the metrics for
// a photo, and mat, photo and frame are painted in that order. The folder tests must write a
// template's files before they ask for the template.
FrameDrawingMetrics band(double thickness, double width, double height) {
    FrameDrawingMetrics metrics;
    metrics.frameThickness = thickness;
    metrics.size = {width, height};
    return metrics;
}

QImage draw(const ZOVFrameTemplatePtr& frame, const FrameDrawingMetrics& metrics) {
    // A scale of 1 lets the tests use metric coordinates as pixel coordinates. The fixed ARGB32
    // format makes colours, alpha and whole images comparable between draws.
    return ui::ImageRenderer(metrics.size, {.scale = 1})
        .image([&](ui::GraphicsContext& context) { frame->drawUsingMetrics(metrics, context); })
        .qimage()
        .convertToFormat(QImage::Format_ARGB32);
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// A photo as the frame's callers draw it: mat, photo, then the frame over both.
ui::Image framedPhoto(const ZOVFrameConfiguration& configuration, const ui::Image& photo,
                      base::Size destination) {
    FrameDrawingMetrics m;
    // The metrics are worked out from the photo's pixel size, the same numbers the shipped-frames
    // test passes when it repeats this call to find the corners.
    configuration.calculateFrameDrawingMetrics(m, {double(photo.pixelWidth()), double(photo.pixelHeight())},
                                               destination);
    return ui::ImageRenderer(destination, {.scale = 1}).image([&](ui::GraphicsContext& context) {
        // From here on the corner of the framed picture is (0, 0). The frame and the mat are drawn
        // from zero, and the photo's position below has the origin subtracted so that it is not
        // counted twice.
        context.translate(m.origin.x, m.origin.y);
        if (m.matWidth > 0)
            if (const ZOVCompositionFill* fill =
                    ZOVCompositionBackgrounds::backgrounds()[*configuration.matColor()]) {
                // The mat is a ring from the outer edge to `borderWidth`, which covers frame
                // thickness and mat width together, so mat colour also lies beneath the frame
                // band. The even-odd rule is what leaves the inner rectangle open; without it the
                // second rectangle could be filled too.
                ui::BezierPath ring = ui::BezierPath::rect({0, 0, m.size.width, m.size.height});
                ring.append(
                    ui::BezierPath::rect({m.borderWidth, m.borderWidth, m.size.width - 2 * m.borderWidth,
                                          m.size.height - 2 * m.borderWidth}));
                ring.usesEvenOddFillRule = true;
                fill->fillPath(context, ring);
            }
        context.drawImage(photo, {m.photoOrigin.x - m.origin.x, m.photoOrigin.y - m.origin.y,
                                  m.photoSize.width, m.photoSize.height});
        // The frame comes last so that its inner edge lies over mat and photo. With a thickness of
        // zero there is nothing to draw.
        if (m.frameThickness > 0) configuration.frameTemplate()->drawUsingMetrics(m, context);
    });
}

// A picture whose shapes follow its size, so any width and height will do. The gradient runs down
// the full height in opaque colours. The lower ellipse reaches to 0.6 + 0.8 = 1.4 times the
// height, so the bottom edge cuts it off, and the upper one takes both its sides from the width,
// which keeps it round.
ui::Image testPhoto(int width, int height) {
    return ui::ImageRenderer({double(width), double(height)}, {.scale = 1})
        .image([&](ui::GraphicsContext& context) {
            context.drawLinearGradient({{0, ui::Color(0.25, 0.45, 0.8)}, {1, ui::Color(0.95, 0.8, 0.55)}},
                                       {0, 0}, {0, double(height)});
            context.setFillColor(ui::Color(0.2, 0.5, 0.25));
            context.fillEllipse({width * 0.1, height * 0.6, width * 0.8, height * 0.8});
            context.setFillColor(ui::Color(0.95, 0.9, 0.6));
            context.fillEllipse({width * 0.65, height * 0.15, width * 0.15, width * 0.15});
        });
}

class FrameFolder : public ::testing::Test {
protected:
    // Builds a new template from the folder at each call, so two calls with one name don't share
    // loaded images. A test that wants to draw the same object twice has to keep the pointer.
    ZOVFrameTemplatePtr frame(const std::string& name) {
        return ZOVFrameTemplate::templateWithURL((folder_.path() / name).string());
    }
    fs::path path(const std::string& name) const { return folder_.path() / name; }
    testsupport::TempDir folder_;
    // Collects log messages, which is how the tests see that a template with missing pieces was
    // noticed.
    LogCapture log_;
};

}  // namespace

// The corner images are 10 pixels wide, just like the band, so they are drawn unscaled and the one
// marked pixel survives. A half turn takes the mark from (0, 0) to (9, 9) within its corner, which
// on a 40 pixel canvas is 30 + 9 = 39.
TEST_F(FrameFolder, TwoCornersTurnTheFirstForTheBottomRightWithoutMirroring) {
    writeImage(path("Two/side.png"), 8, 8, Qt::gray);
    writeImage(path("Two/corner1.png"), 10, 10, Qt::red, QColor(Qt::blue));
    writeImage(path("Two/corner2.png"), 10, 10, Qt::green, QColor(Qt::yellow));
    writePlist(path("Two/frame.plist"), base::Value::dictionary({{"cornerImages", 2}}));
    QImage image = draw(frame("Two"), band(10, 40, 40));
    EXPECT_EQ(at(image, 0, 0), QColor(Qt::blue));     // top-left: the first as stored
    EXPECT_EQ(at(image, 30, 0), QColor(Qt::yellow));  // top-right: the second as stored
    EXPECT_EQ(at(image, 39, 39), QColor(Qt::blue));   // bottom-right: the first, half turned
    // The inner pixel of this corner is where the mark would be if the image had been drawn
    // without a turn.
    EXPECT_EQ(at(image, 30, 30), QColor(Qt::red));
    EXPECT_EQ(at(image, 39, 30), QColor(Qt::red));    // a mirror would put the mark here or at (30, 39)
    EXPECT_EQ(at(image, 9, 39), QColor(Qt::yellow));  // bottom-left: the second, half turned
    EXPECT_EQ(at(image, 20, 20).alpha(), 0);          // the inside stays clear
}

TEST_F(FrameFolder, OneCornerIsTurnedIntoEveryCorner) {
    writeImage(path("One/side.png"), 8, 8, Qt::gray);
    writeImage(path("One/corner.png"), 10, 10, Qt::red, QColor(Qt::blue));
    // Width and height differ so that mixing them up would show. A clockwise quarter turn moves
    // the mark to (9, 0) in its corner, hence x = 30 + 9 = 39; the other way it goes to (0, 9),
    // hence y = 20 + 9 = 29.
    QImage image = draw(frame("One"), band(10, 40, 30));
    EXPECT_EQ(at(image, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(at(image, 39, 0), QColor(Qt::blue));   // quarter turn clockwise: the outer corner stays outside
    EXPECT_EQ(at(image, 0, 29), QColor(Qt::blue));   // quarter turn counter-clockwise
    EXPECT_EQ(at(image, 39, 29), QColor(Qt::blue));  // half turn
}

TEST_F(FrameFolder, WithoutCornersTheSidesMeetAtTheDiagonal) {
    // Outer half red, inner half blue: each strip shows red only near its own edge.
    QImage side(16, 10, QImage::Format_ARGB32);
    // Rows 0 to 4 become red and rows 5 to 9 stay blue. With a band of 10 each row is one pixel of
    // depth, so the colour tells how far from its own edge a strip was sampled.
    side.fill(Qt::blue);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 16; ++x) side.setPixelColor(x, y, Qt::red);
    fs::create_directories(path("Mitre"));
    ASSERT_TRUE(side.save(QString::fromStdString(path("Mitre/side.png").string())));
    QImage image = draw(frame("Mitre"), band(10, 60, 40));
    // Here the top strip is 2 deep and red, while the left strip would be 7 deep and blue. The
    // next check is the same point with the axes swapped, so the pair fixes which side of the
    // diagonal each strip owns.
    EXPECT_EQ(at(image, 7, 2), QColor(Qt::red));  // y < x: the top strip, near its outer edge
    EXPECT_EQ(at(image, 2, 7), QColor(Qt::red));  // y > x: the left strip, near its outer edge
    EXPECT_EQ(at(image, 30, 8), QColor(Qt::blue));
    // Depth counts from the right edge: 59 - 57 = 2, in the red half.
    EXPECT_EQ(at(image, 57, 30), QColor(Qt::red));  // right strip
    EXPECT_EQ(at(image, 30, 38), QColor(Qt::red));  // bottom strip, outer edge at the bottom
}

TEST_F(FrameFolder, TilesFillEachRunExactlyAndAlwaysAlike) {
    writeImage(path("Tiles/side1.png"), 12, 10, QColor(200, 0, 0));
    writeImage(path("Tiles/side2.png"), 20, 10, QColor(0, 0, 200));
    writeImage(path("Tiles/side3.png"), 7, 10, QColor(200, 0, 200));
    writeImage(path("Tiles/corner.png"), 10, 10, QColor(0, 200, 0));
    writePlist(path("Tiles/frame.plist"),
               base::Value::dictionary({{"sideTiles", 3}, {"frameThickness", 10}}));
    auto tiled = frame("Tiles");
    // Less two corners of 10, the runs are 103 - 20 = 83 and 67 - 20 = 47 long. Neither is a
    // multiple of 12, 20 or 7, nor of their sum 39, so repeating one tile or the whole set
    // unscaled would not come out even.
    const FrameDrawingMetrics metrics = band(10, 103, 67);
    // The first value after the seed is noted and the seed set again. Had drawing called `rand` or
    // `srand`, the next value would normally be a different one.
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    QImage image = draw(tiled, metrics);
    EXPECT_EQ(std::rand(), expected);  // the process's generator is not touched
    const QColor corner(0, 200, 0);
    // Full alpha at each pixel means no gap and no half-covered seam between tiles. Row 2 lies in
    // the top strip and row 64 = 67 - 3 in the bottom one.
    for (int x = 10; x < 93; ++x) {
        EXPECT_NE(at(image, x, 2), corner) << x;
        EXPECT_EQ(at(image, x, 2).alpha(), 255) << x;
        EXPECT_EQ(at(image, x, 64).alpha(), 255) << x;
    }
    for (int y = 10; y < 57; ++y) {
        EXPECT_EQ(at(image, 2, y).alpha(), 255) << y;
        EXPECT_EQ(at(image, 100, y).alpha(), 255) << y;
    }
    // Column 93 = 103 - 10 is the first pixel of the right-hand corner, so the run ends exactly
    // there.
    EXPECT_EQ(at(image, 93, 2), corner);
    EXPECT_EQ(at(image, 50, 30).alpha(), 0);
    // Whatever order the tiles are laid in must be repeatable, or a picture would change each time
    // it is redrawn.
    EXPECT_EQ(draw(tiled, metrics), image);

    // A run shorter than one scaled tile: one tile, stretched or squeezed to the run.
    QImage short_ = draw(tiled, band(10, 26, 26));
    // The run is 26 - 20 = 6 pixels, columns 10 to 15, shorter than even the narrowest tile of 7.
    for (int x = 10; x < 16; ++x) EXPECT_EQ(at(short_, x, 2).alpha(), 255) << x;
}

TEST_F(FrameFolder, MissingPiecesDrawWhatTheyHave) {
    writeImage(path("NoCorners/side1.png"), 12, 10, Qt::red);
    writePlist(path("NoCorners/frame.plist"),
               base::Value::dictionary({{"sideTiles", 1}, {"cornerImages", 2}}));
    writeImage(path("NoTiles/corner.png"), 10, 10, Qt::green);
    writePlist(path("NoTiles/frame.plist"), base::Value::dictionary({{"sideTiles", 2}}));
    writeImage(path("TilesOnly/side1.png"), 12, 10, Qt::red);
    writePlist(path("TilesOnly/frame.plist"), base::Value::dictionary({{"sideTiles", 1}}));
    // Counts that are negative or absurdly large, with no image at all behind them.
    writePlist(path("Nothing/frame.plist"),
               base::Value::dictionary({{"sideTiles", -3}, {"cornerImages", 1000000}}));
    // Extreme proportions: a tile one pixel wide and a corner a hundred times as high as it is
    // wide.
    writeImage(path("Thin/side1.png"), 1, 10, Qt::red);
    writeImage(path("Thin/corner.png"), 10, 1000, Qt::green);
    writePlist(path("Thin/frame.plist"), base::Value::dictionary({{"sideTiles", 1}}));

    for (const char* name : {"NoCorners", "NoTiles", "TilesOnly", "Nothing", "Thin"}) {
        auto broken = frame(name);
        ASSERT_TRUE(broken) << name;
        // Drops what was logged while the template was made, so that messages found afterwards
        // come from the drawing.
        log_.take();
        QImage image = draw(broken, band(10, 60, 40));
        EXPECT_EQ(image.size(), QSize(60, 40)) << name;
        EXPECT_FALSE(log_.take().empty()) << name;
        // A photo without any size has to give a margin of zero, even where the images needed for
        // the ratio are absent.
        EXPECT_EQ(broken->frameMarginForPhotoSize({0, 0}), 0) << name;
    }
    EXPECT_EQ(at(draw(frame("NoTiles"), band(10, 60, 40)), 0, 0), QColor(Qt::green));  // corners still drawn

    auto empty = ZOVFrameTemplate::templateForEmptyFrame();
    EXPECT_EQ(empty->frameThicknessForPhotoSize({3000, 2000}), 0);
    EXPECT_EQ(empty->frameMarginForPhotoSize({3000, 2000}), 0);
    // Nothing is compared here; the empty frame only has to get through drawing, though the
    // metrics claim a band of 10.
    draw(empty, band(10, 60, 40));
}

TEST(ShippedFrames, EveryFrameDrawnAroundAPhoto) {
    const ui::Image photo = testPhoto(480, 320);
    std::vector<ui::Image> framed;
    for (const auto& frame : ZOVFrameTemplatesManager::sharedManager().allTemplates()) {
        ZOVFrameConfiguration configuration =
            ZOVFrameConfiguration::defaultConfigurationWithFrameTemplate(frame);
        ui::Image image = framedPhoto(configuration, photo, {360, 360});
        FrameDrawingMetrics m;
        configuration.calculateFrameDrawingMetrics(m, {480, 320}, {360, 360});
        // The outer corner of the framed picture is frame (or mat), never empty.
        const QImage pixels = image.qimage().convertToFormat(QImage::Format_ARGB32);
        // Samples one pixel inside the edge, because the origin can fall on half a pixel. With an
        // origin of 28.5 pixel 28 is only half covered, while int(28.5) + 1 = 29 lies wholly
        // inside. The far corner steps back by 2 for the same reason.
        EXPECT_EQ(pixels.pixelColor(int(m.origin.x) + 1, int(m.origin.y) + 1).alpha(), 255) << frame->name();
        EXPECT_EQ(pixels.pixelColor(int(m.origin.x + m.size.width) - 2, int(m.origin.y + m.size.height) - 2)
                      .alpha(),
                  255)
            << frame->name();
        framed.push_back(image);
    }
    EXPECT_EQ(framed.size(), 8u);
    contenttest::writeContactSheet("frames", framed, 240, 4);
    std::vector<ui::Image> thumbnails;
    for (const auto& pack : ZOVFrameTemplatesManager::sharedManager().packs()) {
        thumbnails.push_back(pack->thumbnailImage());
        for (const auto& frame : pack->templates()) thumbnails.push_back(frame->thumbnailImage());
    }
    // The empty frame belongs to no pack, so the loop above does not reach it.
    thumbnails.push_back(ZOVFrameTemplate::templateForEmptyFrame()->thumbnailImage());
    contenttest::writeContactSheet("frame-thumbnails", thumbnails, 96, 6);
}
