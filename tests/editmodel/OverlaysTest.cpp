// Stickers, frame and text over a rendered photo: placement by marked pixels, the frame around the shrunken
// photo, the frame's mask, and tiles of a render under a render region equal to crops of the whole render.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>

#include "decorations/core/ZOVStickerTemplatesManager.h"
#include "editmodel/core/FilterOverlays.h"
#include "editmodel/core/ParameterImage.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/UIImageConversion.h"
#include "support/TestSupport.h"

namespace {

// Draws stickers, frames and texts over synthetic photos and judges the result by reading pixels
// back. Most tests write definitions with setParameter, draw the overlay with drawOverlayImage,
// lay it over the photo with imageWithStickersAndFrameApplied, add texts with textFilteredImage
// where needed, and render through one shared context. Imaging rectangles count y upwards while
// QImage rows count from the top, so crops flip y. The fixture at the end repeats the placement
// and tile checks through ZOVFilterManager. Tests that draw call this function first, since Qt
// needs an application object for fonts.
void ensureGuiApplication() {
    // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "test_editmodel";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is kept. The new one is not
    // deleted and lasts until the process ends.
    static QGuiApplication* application =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
}

imaging::Context& context() {
    // Created on first use and then reused by every render that goes through this helper.
    static std::shared_ptr<imaging::Context> shared = imaging::Context::create();
    return *shared;
}

// A photo: a horizontal ramp of green over the given size, so that misplaced tiles show.
imaging::Image rampPhoto(int width, int height) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            // Red is the same everywhere, so tests recognise the photo by a red of 40 without
            // knowing which part of it they hit.
            p[0] = 40;
            // Runs from 60 at the left to just under 210: at width 200 the last column gives 60 +
            // 149 = 209.
            p[1] = static_cast<std::uint8_t>(60 + 150 * x / width);
            // Blue climbs with the row, so a tile shifted vertically shows as well.
            p[2] = static_cast<std::uint8_t>(60 + 150 * y / height);
            p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

QImage renderToQImage(const imaging::Image& image, const base::Rect& rect) {
    auto bitmap = context().render(image, rect, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    if (!bitmap) return {};
    // The copy owns its pixels and can therefore outlive the local bitmap. A failed render gives a
    // null image instead, which callers can test for.
    return imaging::qimageFromBitmap(*bitmap).copy();
}

// A sticker of the shipped "Shapes" pack drawn as a solid red square with a blue top-left quarter, restored
// when the test ends.
class MarkedSticker {
public:
    // Repaints the template held by the shared manager, so every drawing of this sticker shows the
    // marked image while the object lives.
    MarkedSticker()
        : sticker_(ZOVStickerTemplatesManager::sharedManager().templateWithName("heart", "Shapes")) {
        // Without the template the object does nothing; ok() reports it and the destructor skips
        // the restoring.
        if (!sticker_) return;
        // Must be read before setImage replaces it, or there would be nothing to go back to.
        previous_ = sticker_->image();
        QImage pixels(40, 40, QImage::Format_RGBA8888_Premultiplied);
        pixels.fill(QColor(255, 0, 0));
        // One quarter differs, so that mirroring or turning moves the mark, which a plain square
        // would hide.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) pixels.setPixelColor(x, y, QColor(0, 0, 255));
        sticker_->setImage(ui::Image(pixels));
    }
    // Later tests in the process use the same shared template, so the earlier image has to return
    // even when a test stops at a failed assertion.
    ~MarkedSticker() {
        if (sticker_) sticker_->setImage(previous_);
    }
    bool ok() const { return sticker_ != nullptr; }

private:
    ZOVStickerTemplatePtr sticker_;
    ui::Image previous_;
};

// Names the same template that MarkedSticker repaints, so the marked square appears wherever such
// an object is alive. The position is a fraction of the photo's width and height, counted from the
// top left.
base::Value stickerDefinition(double x, double y, double scale, double angle, int mirror) {
    return base::Value(base::Dictionary{{"Name", base::Value("heart")},
                                        {"Pack", base::Value("Shapes")},
                                        {"PositionX", base::Value(x)},
                                        {"PositionY", base::Value(y)},
                                        {"Scale", base::Value(scale)},
                                        {"Angle", base::Value(angle)},
                                        {"Mirror", base::Value(std::int64_t(mirror))}});
}

// The assertion returns from this helper only: after an unknown path the test is marked as failed
// but carries on without the setting.
void setParameter(FilterConfigurationSet& config, const char* path, base::Value value) {
    auto parameter = config.parameterConfigurationNamed(path);
    ASSERT_TRUE(parameter) << path;
    parameter->setValue(ParameterValue(std::move(value)));
}

QColor colourAt(const QImage& image, int x, int yFromTop) {
    return image.pixelColor(x, yFromTop);
}

// The margins leave room for blending at edges. The ramp photo cannot pass, as its red is 40.
bool isRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
// The ramp's blue can exceed 200, but its green is at least 60, so the photo is not taken for the
// mark.
bool isBlue(QColor c) {
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

// Each case samples the middle of the marked quarter and of the quarter opposite, which settles
// position, size and orientation together.
TEST(OverlaysTest, StickerLandsWhereItsNormalisedPositionSaysWithItsMarkedCorner) {
    ensureGuiApplication();
    MarkedSticker sticker;
    ASSERT_TRUE(sticker.ok());
    const int W = 200, H = 100;
    const double diagonal = std::hypot(W, H);
    // Scale is the sticker's diagonal as a share of the photo's: 56.57 / 223.61, about 0.253.
    const double scale = 40 * std::sqrt(2.0) / diagonal;  // drawn as 40 x 40 pixels
    struct Case {
        const char* name;
        int mirror;
        double angle;
        int markDx, markDy;  // where the blue quarter lies from the centre (pixels, y down)
    } cases[] = {{"plain", 0, 0, -10, -10},
                 {"mirrored", 1, 0, 10, -10},
                 {"turned a quarter clockwise", 0, M_PI / 2, 10, -10}};
    // Mirroring and a clockwise quarter turn both carry the top-left mark to the top right, hence
    // the same offsets of 10 and -10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterConfigurationSet config;
        setParameter(config, "Stickers.StickerDefinitions",
                     base::Value(base::Array{stickerDefinition(0.25, 0.3, scale, c.angle, c.mirror)}));
        const imaging::Image overlay = FilterOverlays::drawOverlayImage(config, {double(W), double(H)});
        ASSERT_FALSE(overlay.isNull());
        // The geometry holds the unframed size, a scale of 1 and an empty render region, which
        // means the whole picture.
        const imaging::Image output = FilterOverlays::imageWithStickersAndFrameApplied(
            rampPhoto(W, H), config, overlay, {{double(W), double(H)}, 1, {}});
        const QImage pixels = renderToQImage(output, base::Rect(0, 0, W, H));
        ASSERT_FALSE(pixels.isNull());
        const int cx = 50, cy = 30;  // 0.25 of the width from the left, 0.3 of the height from the top
        // In the plain case this reads (40, 20), and the check for red reads the opposite point
        // (60, 40).
        EXPECT_TRUE(isBlue(colourAt(pixels, cx + c.markDx, cy + c.markDy)))
            << colourAt(pixels, cx + c.markDx, cy + c.markDy).name().toStdString();
        EXPECT_TRUE(isRed(colourAt(pixels, cx - c.markDx, cy - c.markDy)));
        // The sticker covers x 30 to 70 and y 10 to 50, so this point lies well outside it.
        EXPECT_FALSE(isRed(colourAt(pixels, 150, 70)));  // the photo elsewhere
    }
}

// A drawing is kept for whoever draws the same overlay next (another manager saving the document), and
// drawn again when a definition, the size or a sticker's image changes.
TEST(OverlaysTest, AnOverlayIsDrawnAgainOnlyWhenWhatItDrawsChanges) {
    ensureGuiApplication();
    const int W = 200, H = 100;
    const double scale = 40 * std::sqrt(2.0) / std::hypot(W, H);
    FilterConfigurationSet config;
    setParameter(config, "Stickers.StickerDefinitions",
                 base::Value(base::Array{stickerDefinition(0.25, 0.3, scale, 0, 0)}));
    const base::Size size{double(W), double(H)};
    const imaging::Image first = FilterOverlays::drawOverlayImage(config, size);
    ASSERT_FALSE(first.isNull());
    // A separate set with equal definitions: the drawing has to be found by its content and not by
    // the set it came from.
    FilterConfigurationSet same;
    setParameter(same, "Stickers.StickerDefinitions",
                 base::Value(base::Array{stickerDefinition(0.25, 0.3, scale, 0, 0)}));
    EXPECT_TRUE(FilterOverlays::drawOverlayImage(same, size).isSameImage(first));
    // One pixel more in height is already another size and needs its own drawing.
    EXPECT_FALSE(FilterOverlays::drawOverlayImage(config, {double(W), double(H + 1)}).isSameImage(first));
    FilterConfigurationSet moved;
    setParameter(moved, "Stickers.StickerDefinitions",
                 base::Value(base::Array{stickerDefinition(0.5, 0.3, scale, 0, 0)}));
    EXPECT_FALSE(FilterOverlays::drawOverlayImage(moved, size).isSameImage(first));

    // The sticker's image replaced: the drawing shows the new image.
    MarkedSticker sticker;
    ASSERT_TRUE(sticker.ok());
    // Configuration and size are those of the first drawing, so the replaced template image alone
    // must bring about the new one.
    const imaging::Image marked = FilterOverlays::drawOverlayImage(config, size);
    ASSERT_FALSE(marked.isNull());
    EXPECT_FALSE(marked.isSameImage(first));
    // The overlay is rendered by itself, without a photo beneath it.
    const QImage pixels = renderToQImage(marked, base::Rect(0, 0, W, H));
    ASSERT_FALSE(pixels.isNull());
    EXPECT_TRUE(isBlue(colourAt(pixels, 50 - 10, 30 - 10)));
    EXPECT_TRUE(isRed(colourAt(pixels, 50 + 10, 30 + 10)));
}

TEST(OverlaysTest, DefaultStickersAndFrameDrawNothing) {
    FilterConfigurationSet config;
    // The default frame definition is a filled dictionary with an empty template name, and it must
    // not count as a frame.
    EXPECT_FALSE(FilterOverlays::hasStickersOrFrame(config));
    EXPECT_TRUE(FilterOverlays::drawOverlayImage(config, {200, 100}).isNull());
}

// Shadow offsets and blur are zero, so no shadow tints the pixels sampled in the band and the mat.
base::Value frameDefinition(const char* templateName, const char* matColor, double matThickness) {
    return base::Value(base::Dictionary{{"FrameTemplateName", base::Value(templateName)},
                                        {"FrameShadowOffsetX", base::Value(0.0)},
                                        {"FrameShadowOffsetY", base::Value(0.0)},
                                        {"FrameShadowBlur", base::Value(0.0)},
                                        {"MatColor", base::Value(matColor)},
                                        {"MatThickness", base::Value(matThickness)},
                                        {"InsetPhoto", base::Value(true)}});
}

TEST(OverlaysTest, FrameAndMatAreDrawnAroundTheShrunkenPhoto) {
    ensureGuiApplication();
    FilterConfigurationSet config;
    setParameter(config, "Frame.FrameDefinition", frameDefinition("Oak", "White", 0.5));
    const base::Size unframed{300, 200};
    const auto frame = FilterOverlays::frameConfiguration(config);
    // The pointer is tested before its template is asked for, and both are needed by the calls
    // that follow.
    ASSERT_TRUE(frame && frame->frameTemplate());
    const FrameDrawingMetrics metrics = FilterOverlays::frameMetrics(*frame, unframed);
    // The samples below need a band and a mat of some width; with none, they would read another
    // part of the picture.
    ASSERT_GT(metrics.frameThickness, 0);
    ASSERT_GT(metrics.matWidth, 0);
    const imaging::Image overlay = FilterOverlays::drawOverlayImage(config, unframed);
    ASSERT_FALSE(overlay.isNull());
    // The chain renders the photo shrunk by the metrics' scale.
    const imaging::Image photo = rampPhoto(int(metrics.photoSize.width), int(metrics.photoSize.height));
    // The photo passed in already has the shrunken size, while the geometry still names the
    // unframed one, from which the frame is measured.
    const imaging::Image output =
        FilterOverlays::imageWithStickersAndFrameApplied(photo, config, overlay, {unframed, 1, {}});
    // The result grows from the photo's size to the full framed size.
    EXPECT_EQ(output.extent().size, metrics.size);
    const QImage pixels = renderToQImage(output, output.extent());
    ASSERT_FALSE(pixels.isNull());
    // The border reaches from the outer edge to the photo, so column 1 lies in the frame's band
    // and column border - 2 in the mat just outside the photo.
    const int border = int(metrics.borderWidth);
    const QColor edge = pixels.pixelColor(1, pixels.height() / 2);
    const QColor mat = pixels.pixelColor(border - 2, pixels.height() / 2);
    const QColor centre = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_FALSE(edge.red() > 240 && edge.green() > 240 && edge.blue() > 240)
        << "the frame band, not the mat";
    EXPECT_GT(mat.red(), 240) << "the white mat inside the frame";
    EXPECT_GT(mat.blue(), 240);
    // The ramp keeps red at 40 in every pixel, so this holds wherever the middle falls.
    EXPECT_EQ(centre.red(), 40) << "the photo in the middle";
}

// The mask takes away frame and mat but not the layout: the photo stays shrunk and the canvas
// keeps the framed size.
TEST(OverlaysTest, BlackFrameMaskLeavesTheShrunkenPhotoAloneOnATransparentCanvas) {
    ensureGuiApplication();
    FilterConfigurationSet config;
    setParameter(config, "Frame.FrameDefinition", frameDefinition("Oak", "White", 0.5));
    std::vector<std::uint8_t> black(4 * 4 * 4, 0);
    // Starts at 3 and steps by 4 to reach each pixel's alpha, which makes the mask opaque black
    // and not transparent.
    for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    auto mask = std::make_shared<BitmapParameterImage>(4, 4, black);
    // Set directly because setParameter takes a base::Value, and an image is not one.
    config.parameterConfigurationNamed("Frame.MaskImage")->setValue(ParameterValue(ParameterImagePtr(mask)));
    const base::Size unframed{300, 200};
    const FrameDrawingMetrics metrics =
        FilterOverlays::frameMetrics(*FilterOverlays::frameConfiguration(config), unframed);
    const imaging::Image photo = rampPhoto(int(metrics.photoSize.width), int(metrics.photoSize.height));
    const imaging::Image output = FilterOverlays::imageWithStickersAndFrameApplied(
        photo, config, FilterOverlays::drawOverlayImage(config, unframed), {unframed, 1, {}});
    const QImage pixels = renderToQImage(output, output.extent());
    EXPECT_EQ(pixels.pixelColor(1, pixels.height() / 2).alpha(), 0);
    EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2).red(), 40);
}

// Where a text lands: anchored to an edge it is inset by a fraction of the photo's diagonal; turned a
// quarter, it stands upright.
TEST(OverlaysTest, TextsAreAnchoredAndTurnedAsTheirDefinitionsSay) {
    ensureGuiApplication();
    const int W = 400, H = 300;  // diagonal 500
    struct Case {
        const char* name;
        // 1 anchors to the right or bottom edge, -1 to the left or top, and 0 centres.
        std::int64_t horizontal, vertical;
        const char* position;
        double angle;
    } cases[] = {{"bottom right", 1, 1, "[0.02 0.02]", 0},
                 {"top left", -1, -1, "[0.04 0.04]", 0},
                 {"centred, turned a quarter", 0, 0, "[0 0]", M_PI / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterConfigurationSet config;
        setParameter(config, "Text.TextDefinitions",
                     base::Value(base::Array{
                         base::Value(base::Dictionary{{"Text", base::Value("Wide text")},
                                                      {"HorizontalPositioning", base::Value(c.horizontal)},
                                                      {"VerticalPositioning", base::Value(c.vertical)},
                                                      {"Position", base::Value(c.position)},
                                                      {"Angle", base::Value(c.angle)}})}));
        // On black, any pixel with a red above 128 must belong to the text.
        const imaging::Image black =
            imaging::Image::constantColor(imaging::Color{0, 0, 0, 1}).cropped(base::Rect(0, 0, W, H));
        const imaging::Image output = FilterOverlays::textFilteredImage(black, config, base::Rect(0, 0, W, H),
                                                                        {{double(W), double(H)}, 1, {}});
        const QImage pixels = renderToQImage(output, base::Rect(0, 0, W, H));
        // The box starts inside out, so the first lit pixel sets all four sides; right stays at -1
        // when nothing was drawn, which the assertion after the loops catches.
        int left = W, right = -1, top = H, bottom = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (pixels.pixelColor(x, y).red() > 128) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "the text is drawn";
        if (std::string_view(c.name) == "bottom right") {
            // 0.02 of the diagonal 500 is 10 pixels, so the text must end by column 390 and row
            // 290. The lower limits show that it does reach towards the corner, with room for the
            // space around the glyphs.
            EXPECT_LE(right, 390);
            EXPECT_GT(right, 375);
            EXPECT_LE(bottom, 290);
            EXPECT_GT(bottom, 270);
        } else if (std::string_view(c.name) == "top left") {
            // 0.04 * 500 = 20 pixels from the left and the top. The upper limit is wider for the
            // top than for the left.
            EXPECT_GE(left, 20);
            EXPECT_LT(left, 30);
            EXPECT_GE(top, 20);
            EXPECT_LT(top, 40);
        } else {
            // Lying flat the text is wider than high, so a height of more than twice the width
            // shows that it was turned.
            EXPECT_GT(bottom - top, 2 * (right - left)) << "upright";
            EXPECT_NEAR((left + right) / 2.0, W / 2.0, 6);
            EXPECT_NEAR((top + bottom) / 2.0, H / 2.0, 20);
        }
    }
}

// Stickers, the frame's mask and texts: every tile rendered under a render region equals
// the same crop of the whole render.
TEST(OverlaysTest, TileOfARenderEqualsTheCropOfTheWholeRender) {
    ensureGuiApplication();
    MarkedSticker sticker;
    ASSERT_TRUE(sticker.ok());
    const int W = 240, H = 160;
    FilterConfigurationSet config;
    // Turned stickers, one of them mirrored, so that an error in a tile's offset shows along
    // slanted edges too.
    setParameter(config, "Stickers.StickerDefinitions",
                 base::Value(base::Array{stickerDefinition(0.3, 0.4, 0.3, 0.4, 1),
                                         stickerDefinition(0.8, 0.7, 0.2, -0.2, 0)}));
    // White on the left part of the frame's mask: the overlays show there only.
    std::vector<std::uint8_t> maskPixels(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = maskPixels.data() + (y * 8 + x) * 4;
            p[0] = p[1] = p[2] = x < 5 ? 255 : 0;
            p[3] = 255;
        }
    config.parameterConfigurationNamed("Frame.MaskImage")
        ->setValue(
            ParameterValue(ParameterImagePtr(std::make_shared<BitmapParameterImage>(8, 8, maskPixels))));
    setParameter(
        config, "Text.TextDefinitions",
        base::Value(base::Array{base::Value(base::Dictionary{{"Text", base::Value("Tile")},
                                                             {"Position", base::Value("[0.1 0.05]")},
                                                             {"Angle", base::Value(0.3)},
                                                             {"TextColor", base::Value("[1 1 0 1]")}})}));
    const base::Size size{double(W), double(H)};
    // Drawn once for the whole size and used for the whole render and for every tile; only the
    // region in the geometry changes.
    const imaging::Image overlay = FilterOverlays::drawOverlayImage(config, size);
    const imaging::Image photo = rampPhoto(W, H);
    const base::Rect photoRect{{0, 0}, size};
    // The region is given in the whole photo's coordinates, and the input must already be the
    // matching piece moved to the origin. An empty region goes with the whole photo.
    const auto renderWith = [&](const imaging::Image& input, const base::Rect& roi) {
        const FilterOverlays::RenderGeometry geometry{size, 1, roi};
        const imaging::Image framed =
            FilterOverlays::imageWithStickersAndFrameApplied(input, config, overlay, geometry);
        // Texts come after stickers and frame, on top of them.
        return FilterOverlays::textFilteredImage(framed, config, photoRect, geometry);
    };
    const QImage whole = renderToQImage(renderWith(photo, {}), base::Rect(0, 0, W, H));
    ASSERT_FALSE(whole.isNull());
    // One region lies inside the photo, one covers the left half at full height, and one reaches
    // the right edge and the upper edge.
    for (const base::Rect roi :
         {base::Rect(40, 30, 100, 80), base::Rect(0, 0, 120, 160), base::Rect(160, 90, 80, 70)}) {
        SCOPED_TRACE(roi.origin.x);
        // Cropping alone would leave the piece at its old place; the shift brings its corner to
        // (0, 0), where a tile's pixels start.
        const imaging::Image tileInput =
            photo.cropped(roi).transformed(base::AffineTransform::translation(-roi.origin.x, -roi.origin.y));
        const QImage tile = renderToQImage(renderWith(tileInput, roi), base::Rect({0, 0}, roi.size));
        // Checked first because the loops read both images at the same coordinates. For the region
        // at (40, 30) of 100 x 80, maxY is 110 and the crop starts at row 160 - 110 = 50.
        ASSERT_EQ(tile.size(), QSize(int(roi.size.width), int(roi.size.height)));
        // The crop of the whole render: image y up, rows top first.
        const QImage crop = whole.copy(int(roi.origin.x), H - int(roi.maxY()), tile.width(), tile.height());
        int worst = 0;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) {
                const QColor a = tile.pixelColor(x, y), b = crop.pixelColor(x, y);
                // The largest difference among the four channels, so that an error in one of them
                // is not averaged away.
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
                worst = std::max(worst, d);
            }
        // Two levels leave room for rounding when the overlays are sampled at shifted positions.
        EXPECT_LE(worst, 2);
    }
}

}  // namespace

namespace {

// A photo with a sticker, a frame with its mat and a text, rendered through the filter manager.
class ManagerOverlaysTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test has its own manager and a render region
    // set in one does not reach the next.
    void SetUp() override {
        ensureGuiApplication();
        manager = ZOVFilterManager::createWithEaglContext(gl::Context::create());
        // A fatal failure in SetUp keeps the test's body from running, so it does not meet a null
        // manager.
        ASSERT_TRUE(manager);
        manager->setInputImage(rampPhoto(480, 320));
        // A reference to the manager's own set; a copy would take the settings without the manager
        // seeing them.
        FilterConfigurationSet& config = manager->config();
        setParameter(config, "Stickers.StickerDefinitions",
                     base::Value(base::Array{base::Value(base::Dictionary{{"Name", base::Value("star")},
                                                                          {"Pack", base::Value("Shapes")},
                                                                          {"PositionX", base::Value(0.7)},
                                                                          {"PositionY", base::Value(0.3)},
                                                                          {"Scale", base::Value(0.3)},
                                                                          {"Angle", base::Value(0.3)},
                                                                          {"Mirror", base::Value(0.0)}})}));
        setParameter(config, "Frame.FrameDefinition", frameDefinition("Oak", "White", 0.5));
        setParameter(config, "Text.TextDefinitions",
                     base::Value(base::Array{
                         base::Value(base::Dictionary{{"Text", base::Value("Pixqua")},
                                                      {"HorizontalPositioning", base::Value(std::int64_t(1))},
                                                      {"VerticalPositioning", base::Value(std::int64_t(1))},
                                                      {"Position", base::Value("[0.02 0.02]")},
                                                      {"TextColor", base::Value("[1 0.9 0 1]")}})}));
        // Comes last so that the overlay is drawn from the finished definitions.
        manager->updateOverlayImage();
    }
    QImage renderOutput() {
        const imaging::Image output = manager->outputImage();
        // Renders over the output's own extent, so the size of the picture is the manager's choice
        // and can itself be checked.
        auto bitmap = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                   imaging::ColorSpace::SRGB);
        return bitmap ? imaging::qimageFromBitmap(*bitmap).copy() : QImage();
    }
    std::shared_ptr<ZOVFilterManager> manager;
};

TEST_F(ManagerOverlaysTest, PhotoWithStickerFrameAndText) {
    const QImage whole = renderOutput();
    ASSERT_FALSE(whole.isNull());
    // Starting from the unframed output size, the metrics must arrive at the size of the rendered
    // picture and at the one the manager reports.
    const auto metrics = manager->frameMetricsForSize(manager->unframedOutputImageSize(), true);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(whole.size(), QSize(int(metrics->size.width), int(metrics->size.height)));
    EXPECT_EQ(manager->outputImageSize(), metrics->size);
    // The frame's band at the edge, the photo in the middle, the text near the photo's bottom-right corner.
    EXPECT_NE(whole.pixelColor(2, whole.height() / 2).red(), 40);
    // The star is centred at 0.7 of the photo's width, so a quarter of the way across shows bare
    // photo with its red of 40.
    EXPECT_NEAR(whole.pixelColor(whole.width() / 4, whole.height() / 2).red(), 40, 2);
    const base::Rect photo = manager->imageRectInsetByFrameAtRenderScale(1);
    int yellow = 0;
    // Searches the 120 x 40 pixels at the photo's bottom-right corner, where the text is anchored.
    for (int y = int(photo.maxY()) - 40; y < int(photo.maxY()); ++y)
        for (int x = int(photo.maxX()) - 120; x < int(photo.maxX()); ++x) {
            const QColor c = whole.pixelColor(x, y);
            // The text colour [1 0.9 0 1] is about (255, 230, 0); the looser limits also accept
            // pixels blended at the glyphs' edges.
            if (c.red() > 160 && c.green() > 140 && c.blue() < 120) ++yellow;
        }
    EXPECT_GT(yellow, 20);
    // The picture is written out only when a snapshot folder is given; otherwise the test leaves
    // no file.
    if (const auto folder = testsupport::snapshotDir(); !folder.empty()) {
        EXPECT_TRUE(
            whole.save(QString::fromStdString((folder / "photo-with-sticker-frame-text.png").string())));
    }
}

TEST_F(ManagerOverlaysTest, TileOfAFramedRenderEqualsTheCropOfTheWholeRender) {
    // Has to be rendered before a region is set, because afterwards the manager's output covers
    // that region only.
    const QImage whole = renderOutput();
    for (const base::Rect roi : {base::Rect(60, 40, 200, 150), base::Rect(230, 150, 180, 120)}) {
        SCOPED_TRACE(roi.origin.x);
        // The region stays set on the manager, and each pass replaces the one before it.
        manager->setRenderROI(roi);
        const QImage tile = renderOutput();
        ASSERT_EQ(tile.size(), QSize(int(roi.size.width), int(roi.size.height)));
        // Regions count y upwards: with y 40 and height 150, maxY is 190, so the crop begins 190
        // rows above the bottom of the picture.
        const QImage crop =
            whole.copy(int(roi.origin.x), whole.height() - int(roi.maxY()), tile.width(), tile.height());
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) {
                const QColor a = tile.pixelColor(x, y), b = crop.pixelColor(x, y);
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
                worst = std::max(worst, d);
                sum += d;
            }
        // The photo inside the frame is stretched by one pixel; a tile's edge may differ by a level or two.
        EXPECT_LE(worst, 4);
        // The mean of each pixel's largest difference stays below one level. Single edge pixels
        // may reach the limit above, but a tile shifted as a whole would raise the mean.
        EXPECT_LT(sum / (tile.width() * tile.height()), 1);
    }
}

}  // namespace
