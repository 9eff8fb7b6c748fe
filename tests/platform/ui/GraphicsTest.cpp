// Drawing: image renderer scale, shadows, blend modes (tinting), clips, paths and text layout.
#include <cmath>

#include "UiTestSupport.h"
#include "platform/ui/ImageRenderer.h"

using base::Rect;
using ui::Color;
using ui::GraphicsContext;

namespace {

class GraphicsTest : public uitest::UiTest {};

QColor at(const ui::Image& image, int x, int y) {
    return image.qimage().convertToFormat(QImage::Format_ARGB32).pixelColor(x, y);
}

}  // namespace

TEST_F(GraphicsTest, RendererWorksInPointsAtItsScale) {
    ui::Image image = ui::ImageRenderer({10, 5}, {3, false, false}).image([](GraphicsContext& context) {
        EXPECT_EQ(GraphicsContext::current(), &context);
        context.setFillColor(Color::red());
        context.fillRect(Rect(0, 0, 5, 5));
    });
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    EXPECT_EQ(image.pixelWidth(), 30);
    EXPECT_EQ(image.pixelHeight(), 15);
    EXPECT_EQ(image.scale(), 3);
    EXPECT_EQ(image.size(), (base::Size{10, 5}));
    EXPECT_EQ(at(image, 14, 7).red(), 255);
    EXPECT_EQ(at(image, 16, 7).alpha(), 0);
}

TEST_F(GraphicsTest, ShadowsFallOffsetAndBlurred) {
    ui::Image image = ui::ImageRenderer({60, 60}, {1, false, false}).image([](GraphicsContext& context) {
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

TEST_F(GraphicsTest, SourceInTintsWhereTheImageHasCoverage) {
    ui::Image mask = ui::ImageRenderer({20, 20}, {1, false, false}).image([](GraphicsContext& context) {
        context.setFillColor(Color::white(1, 0.5));
        context.fillEllipse(Rect(0, 0, 20, 20));
    });
    Color tint(0, 0.5568627715110779, 1);
    ui::Image tinted = ui::ImageRenderer({20, 20}, {1, false, false}).image([&](GraphicsContext& context) {
        context.drawImage(mask, Rect(0, 0, 20, 20));
        context.setBlendMode(ui::BlendMode::SourceIn);
        context.setFillColor(tint);
        context.fillRect(Rect(0, 0, 20, 20));
    });
    QColor centre = at(tinted, 10, 10);
    EXPECT_NEAR(centre.alpha(), 128, 2);
    EXPECT_NEAR(centre.blue(), 255, 2);
    EXPECT_NEAR(centre.green(), 142, 3);
    EXPECT_EQ(at(tinted, 0, 0).alpha(), 0);
}

TEST_F(GraphicsTest, PathsClipsAndSavedState) {
    ui::BezierPath rounded = ui::BezierPath::roundedRect(Rect(0, 0, 100, 50), 20);
    EXPECT_FALSE(rounded.contains({1, 1}));
    EXPECT_TRUE(rounded.contains({50, 25}));
    ui::BezierPath arc =
        ui::BezierPath::arc({0, 0}, 10, 0, M_PI / 2, true);  // clockwise on screen: through +y
    EXPECT_NEAR(arc.bounds().maxY(), 10, 1e-6);
    EXPECT_NEAR(arc.bounds().minY(), 0, 1e-6);

    ui::Image image = ui::ImageRenderer({20, 20}, {1, false, false}).image([](GraphicsContext& context) {
        context.saveGState();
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
    EXPECT_NEAR(font.lineHeight(), 20 * 1.36, 20 * 0.3);  // about the point size plus leading
    auto wrapped = ui::layoutText("one two three four five", font, 80, 0, ui::LineBreakMode::WordWrap);
    EXPECT_GE(wrapped.lines.size(), 3u);
    for (auto& line : wrapped.lines) EXPECT_LE(line.rect.size.width, 80);
    auto truncated = ui::layoutText("one two three four five", font, 80, 2, ui::LineBreakMode::TruncateTail);
    ASSERT_EQ(truncated.lines.size(), 2u);
    EXPECT_TRUE(truncated.lines[1].text.endsWith(QChar(0x2026)));
    auto single =
        ui::layoutText("a long single line of text", font, 60, 1, ui::LineBreakMode::TruncateMiddle);
    ASSERT_EQ(single.lines.size(), 1u);
    EXPECT_TRUE(single.lines[0].text.contains(QChar(0x2026)));
    EXPECT_LE(single.size.width, 60);
    EXPECT_TRUE(ui::layoutText("", font, 60, 1, ui::LineBreakMode::Clip).lines.empty());
    // Hard breaks start new lines in a wrapped text too.
    auto broken = ui::layoutText("JPEG - high\nPNG/TIFF - lossless, most storage", font, 400, 0,
                                 ui::LineBreakMode::WordWrap);
    ASSERT_EQ(broken.lines.size(), 2u);
    EXPECT_EQ(broken.lines[0].text, "JPEG - high");
    EXPECT_EQ(broken.lines[1].text, "PNG/TIFF - lossless, most storage");
    // Colours from the design's text and numbers.
    EXPECT_EQ(Color::fromHex("#0A84FF")->hexString(), "#0A84FFFF");
    EXPECT_FALSE(Color::fromHex("#12345").has_value());
    double h, s, b;
    Color::fromHSB(0.57, 0.9, 0.75).getHSB(h, s, b);
    EXPECT_NEAR(h, 0.57, 1e-9);
    EXPECT_NEAR(s, 0.9, 1e-9);
    EXPECT_NEAR(b, 0.75, 1e-9);
}
