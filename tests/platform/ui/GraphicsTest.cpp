// Drawing: image renderer scale, shadows, blend modes (tinting), clips, paths and text layout.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ShadowMask.h"

using base::Rect;
using ui::Color;
using ui::GraphicsContext;

namespace {

class GraphicsTest : public uitest::UiTest {};

// Takes pixel coordinates, not points: at scale 3, point 5 starts at pixel 15. Converting to
// unpremultiplied ARGB32 first gives eight-bit channels whatever format the image holds, so a
// half-transparent white reads as 255 with alpha 128.
QColor at(const ui::Image& image, int x, int y) {
    return image.qimage().convertToFormat(QImage::Format_ARGB32).pixelColor(x, y);
}

}  // namespace

TEST_F(GraphicsTest, RendererWorksInPointsAtItsScale) {
    ui::Image image = ui::ImageRenderer({10, 5}, {3, false, false}).image([](GraphicsContext& context) {
        // The context is current only while the callback runs; after image() returns, current() is
        // null again.
        EXPECT_EQ(GraphicsContext::current(), &context);
        context.setFillColor(Color::red());
        context.fillRect(Rect(0, 0, 5, 5));
    });
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    EXPECT_EQ(image.pixelWidth(), 30);
    EXPECT_EQ(image.pixelHeight(), 15);
    EXPECT_EQ(image.scale(), 3);
    EXPECT_EQ(image.size(), (base::Size{10, 5}));
    // The 5-point square covers pixels 0 to 14 at scale 3, so column 14 is its last red one and 16
    // lies just past it. Row 7 is the middle of the 15.
    EXPECT_EQ(at(image, 14, 7).red(), 255);
    EXPECT_EQ(at(image, 16, 7).alpha(), 0);
}

TEST_F(GraphicsTest, ClearedPixelsAreZeroAndBehaveAsImagesOfTheirOwn) {
    // Small ones come from malloc, large ones from fresh pages: both must be zero and lay out their
    // rows as QImage does, and a copy painted on must leave the original alone.
    for (QSize size : {QSize(17, 9), QSize(801, 600)}) {
        // Four and eight bytes per pixel: a 17-pixel row takes 68 or 136 bytes, while the 801 by
        // 600 image takes about 1.9 or 3.8 million in all.
        for (QImage::Format format :
             {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA16FPx4_Premultiplied}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " format " << format);
            QImage image = ui::clearedPixels(size, format);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), size);
            EXPECT_EQ(image.bytesPerLine(), QImage(size, format).bytesPerLine());
            // One full row of zeros, as long as the stride rather than the visible width, so any
            // padding at the end of a row is compared too.
            const std::vector<uchar> zeros(std::size_t(image.bytesPerLine()), 0);
            bool allZero = true;
            for (int y = 0; y < image.height(); ++y)
                allZero = allZero && std::memcmp(image.constScanLine(y), zeros.data(), zeros.size()) == 0;
            EXPECT_TRUE(allZero);
            // QImage copies share their pixels until one is written to. Painting must therefore
            // detach the copy, which the two reads of the last pixel below confirm: red in the
            // copy, still clear in the original.
            QImage copy = image;
            {
                // The inner block ends the painter before the copy is read.
                QPainter painter(&copy);
                painter.fillRect(copy.rect(), Qt::red);
            }
            // The last pixel is the farthest from the start of the buffer, so a wrong stride or
            // height would show here first.
            const QPoint last(size.width() - 1, size.height() - 1);
            EXPECT_EQ(copy.convertToFormat(QImage::Format_ARGB32).pixel(last), qRgb(255, 0, 0));
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32).pixel(last), qRgba(0, 0, 0, 0));
        }
    }
    // The renderer's large pictures start transparent (no fill) or black when opaque.
    for (bool opaque : {false, true}) {
        // 500 by 400 points at scale 2 make 1000 by 800 pixels, so (999, 799) is the far corner,
        // well outside the red square on pixels 0 to 19.
        ui::Image image =
            ui::ImageRenderer({500, 400}, {2, opaque, false}).image([](GraphicsContext& context) {
                context.setFillColor(Color::red());
                context.fillRect(Rect(0, 0, 10, 10));
            });
        EXPECT_EQ(at(image, 5, 5), QColor(Qt::red));
        EXPECT_EQ(at(image, 999, 799), opaque ? QColor(Qt::black) : QColor(0, 0, 0, 0));
    }
}

TEST_F(GraphicsTest, ShadowsFallOffsetAndBlurred) {
    ui::Image image = ui::ImageRenderer({60, 60}, {1, false, false}).image([](GraphicsContext& context) {
        // The square spans 10 to 30 and its shadow, moved by 10, spans 20 to 40. Pixel 35 is thus
        // under the shadow alone, 41 is just beyond its edge where only blur reaches, and 55 is
        // too far out for any of it.
        context.setShadow({10, 10}, 4, Color::black());
        context.setFillColor(Color::white());
        context.fillRect(Rect(10, 10, 20, 20));
    });
    EXPECT_EQ(at(image, 20, 20).red(), 255);    // the shape itself
    EXPECT_GT(at(image, 35, 35).alpha(), 200);  // inside the offset shadow
    EXPECT_EQ(at(image, 35, 35).red(), 0);
    int edge = at(image, 41, 35).alpha();  // blurred edge: partly covered
    EXPECT_GT(edge, 10);
    EXPECT_LT(edge, 245);
    EXPECT_EQ(at(image, 55, 55).alpha(), 0);
}

// A shadow cut from a kept tile has the pixels of the shadow blurred whole: window outlines, rounded
// and fractional rectangles at several radii, and shapes that cannot be cut (ovals, turned or slanted
// edges, a frame with a hole).
TEST_F(GraphicsTest, ShadowMasksFromKeptTilesEqualWholeBlurs) {
    auto rect = [](QRectF r) {
        QPainterPath path;
        path.addRect(r);
        return path;
    };
    auto rounded = [](QRectF r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    // QPainterPath fills by the odd-even rule unless told otherwise, so the inner rectangle
    // becomes a hole and leaves bars 30 wide.
    QPainterPath frame = rect({10, 10, 300, 200});
    frame.addRect(QRectF(40, 40, 240, 140));
    // The path is left open; filling joins its last point to the first.
    QPainterPath triangle;
    triangle.moveTo(10, 10);
    triangle.lineTo(300, 40);
    triangle.lineTo(20, 200);
    QPainterPath oval;
    oval.addEllipse(QRectF(10, 10, 300, 150));
    struct Case {
        const char* name;
        ui::ShadowShape shape;
        QTransform toMask;
        QSize size;
        // The frame counts as cut although it has a hole: its tile is expected to be smaller than
        // its mask.
        bool cut;  // whether the kept tile is smaller than the mask
    };
    // QTransform products apply the left factor first: scale, then move by 40 mask pixels. A 375
    // by 667 window becomes 750 by 1334, and 40 on each side gives the 830 by 1414 mask.
    const QTransform window = QTransform::fromScale(2, 2) * QTransform::fromTranslate(40, 40);
    // The fractional cases put edges inside pixels: 10.25 * 1.5 + 20 is 35.375. The turned
    // rectangle rotates about (160, 110), its own centre, so it stays within its mask.
    const std::vector<Case> cases = {
        {"window outline", {rect({0, 0, 375, 667}), Qt::black, false}, window, {830, 1414}, true},
        {"window filled as a rectangle",
         {rect({0, 0, 375, 667}), QColor(255, 255, 255, 128), true},
         window,
         {830, 1414},
         true},
        {"rounded, fractional",
         {rounded({3.3, 5.7, 250.4, 120.2}, 12), Qt::black, false},
         QTransform::fromTranslate(30.25, 29.5),
         {320, 190},
         true},
        {"fractional rectangle",
         {rect({10.25, 5.5, 200.3, 100.6}), Qt::black, true},
         QTransform::fromScale(1.5, 1.5) * QTransform::fromTranslate(20, 20),
         {360, 200},
         true},
        {"frame with a hole", {frame, Qt::black, false}, QTransform::fromTranslate(20, 20), {360, 260}, true},
        {"slanted edges", {triangle, Qt::black, false}, QTransform::fromTranslate(20, 20), {360, 260}, false},
        {"oval", {oval, Qt::black, false}, QTransform::fromTranslate(20, 20), {360, 210}, false},
        {"turned rectangle",
         {rect({60, 60, 200, 100}), Qt::black, false},
         QTransform().translate(160, 110).rotate(20).translate(-160, -110),
         {360, 260},
         false},
    };
    const QColor color(20, 40, 60);
    for (const Case& c : cases) {
        for (double radius : {1.0, 6.0, 12.0, 24.0}) {
            SCOPED_TRACE(std::string(c.name) + ", radius " + std::to_string(radius));
            // Emptied for every shape and radius, so that the exact counts of misses and hits
            // below belong to this pass alone.
            ui::resetShadowMaskCache();
            // The last argument, false, blurs the whole mask without the kept tiles. This is the
            // reference, and it adds nothing to the statistics: the single miss below comes from
            // the next call.
            const QImage whole = ui::shadowMask(c.shape, c.toMask, c.size, radius, color, false);
            const QImage cut = ui::shadowMask(c.shape, c.toMask, c.size, radius, color);
            ASSERT_EQ(cut.size(), whole.size());
            EXPECT_TRUE(cut == whole);
            const auto kept = ui::shadowMaskCacheStatistics();
            EXPECT_EQ(kept.misses, 1u);
            // Compares two truths: a shape that can be cut must keep fewer bytes than the whole
            // mask, and one that cannot must keep at least as many.
            EXPECT_EQ(kept.bytes < std::size_t(whole.sizeInBytes()), c.cut) << kept.bytes;
            // Drawn again, it comes from the tile.
            EXPECT_TRUE(ui::shadowMask(c.shape, c.toMask, c.size, radius, color) == whole);
            EXPECT_EQ(ui::shadowMaskCacheStatistics().hits, 1u);
            // Painted from the tile's parts, it lands as the whole mask drawn does.
            auto painted = [&](bool inParts) {
                // The canvas is 20 larger each way and the mask lands at (7, 5), so paint that
                // strays beyond any side of the mask shows up as well.
                QImage canvas(c.size + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
                canvas.fill(QColor(90, 160, 200));
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                // Partial opacity exposes bad joins: parts that overlap would darken the ground
                // twice, and a gap would leave it bare.
                painter.setOpacity(0.6);
                if (inParts)
                    ui::paintShadowMask(painter, {7, 5}, c.shape, c.toMask, c.size, radius, color);
                else
                    painter.drawImage(QPoint(7, 5), whole);
                return canvas;
            };
            const QImage parts = painted(true), reference = painted(false);
            // The largest difference in any colour channel over all pixels. Alpha is left out
            // because the ground is opaque. One step of 255 is allowed for rounding when the parts
            // are blended.
            int worst = 0;
            for (int y = 0; y < parts.height(); ++y)
                for (int x = 0; x < parts.width(); ++x) {
                    const QRgb a = parts.pixel(x, y), b = reference.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            EXPECT_LE(worst, 1);
        }
    }
}

// A window of another size, with the same corners, radius and colour, is cut from the same tile.
TEST_F(GraphicsTest, ShadowsOfWindowsOfOtherSizesShareATile) {
    // Reset once, before the loop, so the counts add up over all three windows.
    ui::resetShadowMaskCache();
    for (QSizeF window : {QSizeF(375, 667), QSizeF(414, 896), QSizeF(768, 1024)}) {
        QPainterPath outline;
        outline.addRect(QRectF(QPointF(0, 0), window));
        const QTransform toMask = QTransform::fromScale(2, 2) * QTransform::fromTranslate(20, 20);
        // Twice the window plus 20 on each side: 375 by 667 gives 790 by 1374.
        const QSize size(int(window.width() * 2) + 40, int(window.height() * 2) + 40);
        const QImage cut = ui::shadowMask({outline, Qt::black, false}, toMask, size, 7, Qt::black);
        EXPECT_TRUE(cut == ui::shadowMask({outline, Qt::black, false}, toMask, size, 7, Qt::black, false));
    }
    const auto kept = ui::shadowMaskCacheStatistics();
    EXPECT_EQ(kept.tiles, 1u);
    // The first window makes the tile and the other two find it. The whole blurs used for
    // comparison count as neither.
    EXPECT_EQ(kept.hits, 2u);
}

TEST_F(GraphicsTest, SourceInTintsWhereTheImageHasCoverage) {
    ui::Image mask = ui::ImageRenderer({20, 20}, {1, false, false}).image([](GraphicsContext& context) {
        context.setFillColor(Color::white(1, 0.5));
        context.fillEllipse(Rect(0, 0, 20, 20));
    });
    Color tint(0, 0.5568627715110779, 1);
    ui::Image tinted = ui::ImageRenderer({20, 20}, {1, false, false}).image([&](GraphicsContext& context) {
        // The mask has to be drawn before the mode changes, since SourceIn keeps the new colour
        // only in proportion to the alpha already there; on an empty canvas it would leave
        // nothing.
        context.drawImage(mask, Rect(0, 0, 20, 20));
        context.setBlendMode(ui::BlendMode::SourceIn);
        context.setFillColor(tint);
        context.fillRect(Rect(0, 0, 20, 20));
    });
    QColor centre = at(tinted, 10, 10);
    // Half coverage gives 0.5 * 255, about 128. Green reads 0.5569 * 255, about 142, and not half
    // of that, because at() undoes the premultiplying. The corner pixel lies outside the ellipse
    // and stays clear.
    EXPECT_NEAR(centre.alpha(), 128, 2);
    EXPECT_NEAR(centre.blue(), 255, 2);
    EXPECT_NEAR(centre.green(), 142, 3);
    EXPECT_EQ(at(tinted, 0, 0).alpha(), 0);
}

TEST_F(GraphicsTest, PathsClipsAndSavedState) {
    ui::BezierPath rounded = ui::BezierPath::roundedRect(Rect(0, 0, 100, 50), 20);
    // With the corner's centre at (20, 20), the point (1, 1) is about 26.9 away, beyond the radius
    // of 20.
    EXPECT_FALSE(rounded.contains({1, 1}));
    EXPECT_TRUE(rounded.contains({50, 25}));
    ui::BezierPath arc =
        ui::BezierPath::arc({0, 0}, 10, 0, M_PI / 2, true);  // clockwise on screen: through +y
    // A quarter turn from (10, 0) to (0, 10) keeps y between 0 and 10. Going the other way round
    // would reach -10.
    EXPECT_NEAR(arc.bounds().maxY(), 10, 1e-6);
    EXPECT_NEAR(arc.bounds().minY(), 0, 1e-6);

    ui::Image image = ui::ImageRenderer({20, 20}, {1, false, false}).image([](GraphicsContext& context) {
        context.saveGState();
        // The fill below asks for 20 columns but only the first 10 are painted, so pixel 15 stays
        // clear. Restoring must drop this clip too, or the last square at 15 to 20 would not
        // appear.
        context.clipToRect(Rect(0, 0, 10, 20));
        context.setFillColor(Color::blue());
        context.fillRect(Rect(0, 0, 20, 20));
        context.restoreGState();
        context.fillRect(Rect(15, 15, 5, 5));  // the fill colour came back to black
    });
    EXPECT_EQ(at(image, 5, 5).blue(), 255);
    EXPECT_EQ(at(image, 15, 5).alpha(), 0);
    EXPECT_EQ(at(image, 17, 17), QColor(0, 0, 0));
}

TEST_F(GraphicsTest, TextLayoutWrapsTruncatesAndMeasuresInPoints) {
    ui::Font font = ui::Font::systemFont(20);
    // Accepts 21.2 to 33.2, which leaves room for the metrics of different fonts.
    EXPECT_NEAR(font.lineHeight(), 20 * 1.36, 20 * 0.3);  // about the point size plus leading
    // A line limit of 0 does not hold the text to any number of lines here: at least three come
    // back.
    auto wrapped = ui::layoutText("one two three four five", font, 80, 0, ui::LineBreakMode::WordWrap);
    EXPECT_GE(wrapped.lines.size(), 3u);
    for (auto& line : wrapped.lines) EXPECT_LE(line.rect.size.width, 80);
    auto truncated = ui::layoutText("one two three four five", font, 80, 2, ui::LineBreakMode::TruncateTail);
    // An assertion that stops the test, since the next line indexes the second line.
    ASSERT_EQ(truncated.lines.size(), 2u);
    EXPECT_TRUE(truncated.lines[1].text.endsWith(QChar(0x2026)));
    auto single =
        ui::layoutText("a long single line of text", font, 60, 1, ui::LineBreakMode::TruncateMiddle);
    ASSERT_EQ(single.lines.size(), 1u);
    EXPECT_TRUE(single.lines[0].text.contains(QChar(0x2026)));
    EXPECT_LE(single.size.width, 60);
    // Empty text gives no lines at all, not one empty line.
    EXPECT_TRUE(ui::layoutText("", font, 60, 1, ui::LineBreakMode::Clip).lines.empty());
    // A hard line break ends a line in every mode that wraps, however wide the box.
    for (auto mode : {ui::LineBreakMode::WordWrap, ui::LineBreakMode::TruncateTail}) {
        auto broken = ui::layoutText("Tue, Jul 14, 2026\n4:30:05 PM", font, 400, 2, mode);
        // The break character belongs to neither line, and two lines that just meet the limit of 2
        // get no ellipsis.
        ASSERT_EQ(broken.lines.size(), 2u);
        EXPECT_EQ(broken.lines[0].text, "Tue, Jul 14, 2026");
        EXPECT_EQ(broken.lines[1].text, "4:30:05 PM");
    }
    // Colours from the design's text and numbers.
    EXPECT_EQ(Color::fromHex("#0A84FF")->hexString(), "#0A84FFFF");
    // Five digits are not a colour: the result is empty, so callers must check it before use.
    EXPECT_FALSE(Color::fromHex("#12345").has_value());
    double h, s, b;
    // The round trip must hold to 1e-9, far finer than an eight-bit step of about 0.004, so
    // components cannot be rounded to bytes on the way.
    Color::fromHSB(0.57, 0.9, 0.75).getHSB(h, s, b);
    EXPECT_NEAR(h, 0.57, 1e-9);
    EXPECT_NEAR(s, 0.9, 1e-9);
    EXPECT_NEAR(b, 0.75, 1e-9);
}
