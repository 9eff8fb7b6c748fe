// The colour and pattern palette: fixed positions, the shipped patterns, malformed manifests.
#include "decorations/ContentTestSupport.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "editmodel/LogCapture.h"
#include "platform/ui/ImageRenderer.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Checks the colour and pattern palette from three sides: the shared instance's fixed order,
// instances built over a temporary folder with odd manifests, and the pixels the fills draw. Index
// and key name the same entry, with the named colours first and the manifest's patterns after
// them. A pattern that cannot be loaded still holds its index, so later entries do not shift. The
// last test draws each shipped fill, so a missing entry or a broken tile shows up there as well.
TEST(Palette, FixedPositionsAndShippedPatterns) {
    const auto& palette = ZOVCompositionBackgrounds::backgrounds();
    // Compares addresses: repeated calls must hand back the same palette object, not an equal
    // copy.
    EXPECT_EQ(&palette, &ZOVCompositionBackgrounds::backgrounds());
    const std::pair<std::size_t, const char*> positions[] = {
        {0, "White"},  {2, "Gray"},       {4, "Black"},  {67, "fuschia"},
        {100, "dust"}, {101, "OffWhite"}, {107, "snow"}, {108, "Backgrounds/dots"}};
    for (const auto& [index, key] : positions) EXPECT_EQ(palette.keyAtIndex(index), key) << index;
    EXPECT_EQ(palette.count(), 118u);
    EXPECT_EQ(palette.indexOfKey("fuschia"), 67u);
    // Key lookup is case-sensitive: "White" sits at index 0, yet "white" finds nothing and gives
    // null.
    EXPECT_EQ(palette["white"], nullptr);
    EXPECT_EQ(palette["Blue"]->color, ui::Color::blue());
    EXPECT_EQ(palette["OffWhite"]->color, ui::Color::white(0.9));
    // With 118 entries the last index is 117, so an index equal to the count gives null.
    EXPECT_EQ(palette.backgroundAtIndex(118), nullptr);
    for (std::size_t index = 0; index < palette.count(); ++index) {
        const ZOVCompositionFill* fill = palette.backgroundAtIndex(index);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->isPattern(), index >= ZOVCompositionBackgrounds::kNamedColorCount) << index;
    }
}

TEST(Palette, MalformedManifestsKeepPositionsAndKeys) {
    testsupport::TempDir folder;
    LogCapture log;
    EXPECT_EQ(ZOVCompositionBackgrounds(folder.path().string()).count(), 108u);  // no manifest
    // An empty list behaves like no manifest at all: only the 108 named colours remain.
    contenttest::writePlist(folder.path() / "manifest.plist", base::Value::array({}));
    EXPECT_EQ(ZOVCompositionBackgrounds(folder.path().string()).count(), 108u);

    contenttest::writeImage(folder.path() / "a.png", 4, 4, Qt::red);
    contenttest::writeImage(folder.path() / "a.jpg.png", 4, 4, Qt::green);
    // Keys drop the last extension: "a.png" becomes a at 108, "missing.png" takes 109, "a.jpg"
    // also becomes a and is refused, the path with ".." and the number 7 are skipped, and
    // "a.jpg.png" becomes a.jpg at 110.
    contenttest::writePlist(
        folder.path() / "manifest.plist",
        base::Value::array({"a.png", "missing.png", "a.jpg", "../x.png", 7, "a.jpg.png"}));
    ZOVCompositionBackgrounds palette(folder.path().string());
    EXPECT_EQ(palette.keyAtIndex(108), "Backgrounds/a");
    EXPECT_TRUE(palette.backgroundAtIndex(108)->isPattern());
    EXPECT_EQ(palette.keyAtIndex(109), "Backgrounds/missing");  // keeps its place, drawn plain
    EXPECT_FALSE(palette.backgroundAtIndex(109)->isPattern());
    EXPECT_EQ(palette.keyAtIndex(110), "Backgrounds/a.jpg");
    EXPECT_EQ(palette.count(), 111u);  // "a.jpg" repeats the key of "a.png"; hostile entries are skipped
    EXPECT_TRUE(contenttest::contains(log.take(), "is taken"));
}

TEST(Palette, PatternFillsTileAndColoursFill) {
    const auto& palette = ZOVCompositionBackgrounds::backgrounds();
    const ZOVCompositionFill* dots = palette["Backgrounds/dots"];
    ASSERT_TRUE(dots && dots->isPattern());
    const int tile = dots->pattern.pixelWidth();
    // Two tiles each way at scale 1, so one point is one pixel and a shift by the tile's pixel
    // width lands on its repeat.
    ui::Image filled = ui::ImageRenderer({double(tile * 2), double(tile * 2)}, {.scale = 1})
                           .image([&](ui::GraphicsContext& context) {
                               dots->fillRect(context, {0, 0, double(tile * 2), double(tile * 2)});
                           });
    const QImage pixels = filled.qimage();
    // Samples must lie inside the first tile, or the shifted read leaves the image: y = 40 needs a
    // tile larger than 40 pixels.
    for (auto [x, y] : {std::pair{3, 5}, {17, 40}, {tile / 2, tile / 3}})
        EXPECT_EQ(pixels.pixel(x, y), pixels.pixel(x + tile, y + tile)) << x << "," << y;

    // The palette as the collage strip shows it: a bar per colour, a tile per pattern.
    std::vector<ui::Image> swatches;
    for (std::size_t index = 0; index < palette.count(); ++index) {
        const ZOVCompositionFill* fill = palette.backgroundAtIndex(index);
        swatches.push_back(ui::ImageRenderer({48, 48}, {.scale = 1}).image([&](ui::GraphicsContext& context) {
            fill->fillRect(context, {0, 0, 48, 48});
        }));
    }
    contenttest::writeContactSheet("palette", swatches, 48, 12);
}
