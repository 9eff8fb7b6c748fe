// Character mosaic: glyph clusters of every set (the joined emoji count once), the atlas's grid and
// font size, luma order and the atlas cache.
#include <gtest/gtest.h>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVEmojiFilter.h"

using enginetest::solid;

TEST(CharacterMosaic, GlyphClustersOfEverySet) {
    struct Case {
        const std::string* set;
        std::size_t glyphs;
    };
    for (const Case& c :
         {Case{&ZOVEmojiFilterCharacterSetASCII, 90}, Case{&ZOVEmojiFilterCharacterSetSmileys, 200},
          Case{&ZOVEmojiFilterCharacterSetChineseSimplified, 300},
          Case{&ZOVEmojiFilterCharacterSetChineseTraditional, 300}}) {
        SCOPED_TRACE(*c.set);
        EXPECT_EQ(ZOVEmojiFilter::composedCharacterSequences(ZOVEmojiFilter::characterString(*c.set)).size(),
                  c.glyphs);
    }
    // A family joined by zero-width joiners is one glyph; the joiners are kept inside it.
    const auto smileys = ZOVEmojiFilter::composedCharacterSequences(
        ZOVEmojiFilter::characterString(ZOVEmojiFilterCharacterSetSmileys));
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    EXPECT_NE(std::find(smileys.begin(), smileys.end(), family), smileys.end());
    EXPECT_TRUE(ZOVEmojiFilter::characterString("Klingon").empty());
}

TEST(CharacterMosaic, AtlasGridFontSizeAndOrder) {
    enginetest::ensureGuiApplication();
    EXPECT_DOUBLE_EQ(ZOVEmojiFilter::fontSizeForPhoto(base::Rect(0, 0, 1000, 750), 0.1), 18.75);
    EXPECT_DOUBLE_EQ(ZOVEmojiFilter::fontSizeForPhoto(base::Rect(0, 0, 40, 30), 0.1), 10);
    ZOVEmojiFilter filter;
    filter.setInputImage(solid(400, 300, {0.5, 0.5, 0.5, 1}));
    struct Case {
        const std::string* set;
        unsigned rows, columns;
    };
    for (const Case& c :
         {Case{&ZOVEmojiFilterCharacterSetASCII, 10, 9}, Case{&ZOVEmojiFilterCharacterSetSmileys, 15, 14},
          Case{&ZOVEmojiFilterCharacterSetChineseSimplified, 18, 17}}) {
        SCOPED_TRACE(*c.set);
        filter.setInputCharacterSet(*c.set);
        const imaging::Image atlas = filter.mapImage();
        ASSERT_TRUE(atlas);
        EXPECT_EQ(filter.numRows(), c.rows);
        EXPECT_EQ(filter.numColumns(), c.columns);
        EXPECT_EQ(atlas.extent().size,
                  base::Size(filter.cellSize().width * c.columns, filter.cellSize().height * c.rows));
    }
    // Darkest glyph in the bottom-left cell, brightest in the last one.
    filter.setInputCharacterSet(ZOVEmojiFilterCharacterSetASCII);
    const imaging::Image atlas = filter.mapImage();
    const base::Size cell = filter.cellSize();
    const auto average = [&](unsigned k) {
        const unsigned i = k / filter.numColumns(), j = k % filter.numColumns();
        const auto bitmap = enginetest::renderAll(
            atlas.cropped(base::Rect(cell.width * j, cell.height * i, cell.width, cell.height)));
        double sum = 0;
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) sum += bitmap.pixel(x, y)[1];
        return sum;
    };
    EXPECT_LT(average(0), average(filter.numCells() - 1));
}

TEST(CharacterMosaic, AtlasCacheAndUnknownSets) {
    enginetest::ensureGuiApplication();
    ZOVEmojiFilter filter;
    filter.setInputImage(solid(200, 150, {0.5, 0.5, 0.5, 1}));
    const imaging::Image atlas = filter.mapImage();
    filter.setInputCharacterSet(ZOVEmojiFilterCharacterSetASCII);
    filter.setInputCellSize(0.1);
    filter.setInputImage(solid(200, 150, {0.9, 0.1, 0.1, 1}));
    EXPECT_TRUE(filter.mapImage().isSameImage(atlas));
    filter.setInputImage(solid(300, 150, {0.9, 0.1, 0.1, 1}));
    EXPECT_FALSE(filter.mapImage().isSameImage(atlas));
    filter.setInputCharacterSet("Klingon");
    EXPECT_FALSE(filter.mapImage());
    EXPECT_FALSE(filter.outputImage());
}
