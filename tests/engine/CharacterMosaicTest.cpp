// Character mosaic: glyph clusters of every set (the joined emoji count once), each one glyph of its set's
// face and the smileys in colour, the atlas's grid and font size, luma order and the atlas cache; the
// mosaic kernel against the same rule in C++.
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVEmojiFilter.h"

using enginetest::pixelAt;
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

// Each glyph of a set is one glyph of the set's own face: none falls back to another face, and a joined
// emoji sequence is its joined form, not its parts.
TEST(CharacterMosaic, EveryClusterLaysOutAsOneGlyphOfItsSetsFace) {
    enginetest::ensureGuiApplication();
    for (const std::string* set : {&ZOVEmojiFilterCharacterSetASCII, &ZOVEmojiFilterCharacterSetSmileys,
                                   &ZOVEmojiFilterCharacterSetChineseSimplified,
                                   &ZOVEmojiFilterCharacterSetChineseTraditional}) {
        SCOPED_TRACE(*set);
        const ui::Font font = ZOVEmojiFilter::fontForCharacterSet(*set, 40);
        int wrong = 0;
        for (const std::string& cluster :
             ZOVEmojiFilter::composedCharacterSequences(ZOVEmojiFilter::characterString(*set))) {
            QTextLayout layout(QString::fromStdString(ZOVEmojiFilter::textToDraw(cluster, *set)), font.qfont());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            std::vector<std::string> faces;
            qsizetype glyphs = 0;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                faces.push_back(run.rawFont().familyName().toStdString());
                for (quint32 index : run.glyphIndexes()) glyphs += index != 0 ? 1 : 100;  // a missing glyph
            }
            const bool one = glyphs == 1 && faces.size() == 1 && faces.front() == font.familyName();
            if (!one && ++wrong <= 10) {
                std::string seen;
                for (const auto& face : faces) seen += "[" + face + "]";
                ADD_FAILURE() << cluster << ": " << glyphs << " glyphs from " << seen;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Every cell of the smileys' atlas holds an emoji drawn in the colour face's own colours. A glyph that fell
// back to a monochrome face is drawn in the text's white alone; some emoji are grey by design (the skull,
// the ghost, the families), so hue is asked of the set as a whole.
TEST(CharacterMosaic, EverySmileyIsDrawnInTheColourFacesColours) {
    enginetest::ensureGuiApplication();
    ZOVEmojiFilter filter;
    filter.setInputImage(solid(1000, 750, {0.5, 0.5, 0.5, 1}));
    filter.setInputCharacterSet(ZOVEmojiFilterCharacterSetSmileys);
    const imaging::Image atlas = filter.mapImage();
    ASSERT_TRUE(atlas);
    ASSERT_EQ(filter.numCells(), 200u);
    const base::Size cell = filter.cellSize();
    const imaging::Bitmap pixels = enginetest::renderAll(atlas);
    ASSERT_FALSE(pixels.isNull());
    std::string white;
    unsigned hued = 0;
    for (unsigned k = 0; k < filter.numCells(); ++k) {
        // Cell k counts rows from the bottom of the atlas; the bitmap's rows run from the top.
        const int x0 = int(cell.width * (k % filter.numColumns()));
        const int y0 = pixels.height - int(cell.height * (k / filter.numColumns() + 1));
        int covered = 0, notWhite = 0, withHue = 0;
        for (int y = y0; y < y0 + int(cell.height); ++y)
            for (int x = x0; x < x0 + int(cell.width); ++x) {
                const auto p = pixels.pixel(x, y);  // premultiplied
                if (p[3] < 0.5f) continue;
                ++covered;
                const float high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
                if (p[3] - low > 0.15f * p[3]) ++notWhite;
                if (high - low > 0.15f * p[3]) ++withHue;
            }
        if (covered == 0 || notWhite < covered / 10) white += " " + std::to_string(k);
        if (withHue >= std::max(covered / 20, 1)) ++hued;
    }
    EXPECT_EQ(white, "") << "cells drawn in the text's white alone";
    EXPECT_GE(hued, filter.numCells() * 3 / 4);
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

TEST(CharacterMosaic, KernelPicksGlyphsByBrightness) {
    const auto kernel = ZOVEmojiFilter::kernel();
    ASSERT_TRUE(kernel);
    // A 2 x 2 atlas of 4 x 4 cells holding 3 glyphs: none (clear), the left half lit, all lit.
    const double cell = 4;
    const auto glyphAt = [](int k, int x, int) { return k == 2 || (k == 1 && x < 2) ? 1.f : 0.f; };
    imaging::Bitmap atlas =
        imaging::Bitmap::allocate(8, 8, imaging::PixelFormat::RGBAf, imaging::ColorSpace::None);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const float v = glyphAt(k, x, y);
                const int column = k % 2, row = k / 2;
                atlas.setPixel(column * 4 + x, 7 - (row * 4 + y), {v, v, v, v});
            }
    // Six cells of flat colour whose lumas pick glyphs 0, 1 and 2.
    const std::array<std::array<float, 3>, 6> colours = {{{0.1f, 0.1f, 0.1f},
                                                          {0.5f, 0.5f, 0.5f},
                                                          {0.9f, 0.9f, 0.9f},
                                                          {0.9f, 0.3f, 0.2f},
                                                          {0.3f, 0.95f, 0.6f},
                                                          {0.05f, 0.1f, 0.9f}}};
    imaging::Bitmap photo =
        imaging::Bitmap::allocate(12, 8, imaging::PixelFormat::RGBAf, imaging::ColorSpace::None);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const auto& c = colours[(y / 4) * 3 + x / 4];
            photo.setPixel(x, 7 - y, {c[0], c[1], c[2], 1});
        }
    const imaging::Image blurred = imaging::Image::fromBitmap(photo).clampedToExtent();
    const imaging::Image map = imaging::Image::fromBitmap(atlas);
    for (double strength : {0.75, 0.0, 1.0}) {
        const imaging::Image out = kernel->apply(
            base::Rect(0, 0, 12, 8), [&](int s, const base::Rect& d) { return s == 1 ? map.extent() : d; },
            {blurred, map, imaging::Vector{cell, cell}, 2.0, 2.0, 3.0, strength});
        const imaging::Bitmap rendered = enginetest::renderAll(out);
        ASSERT_FALSE(rendered.isNull());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const auto& c = colours[(y / 4) * 3 + x / 4];
                const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                const int k = std::min(int(luma * 3), 2);
                const float glyph = glyphAt(k, x % 4, y % 4);
                const auto got = rendered.pixel(x, 7 - y);
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(got[channel],
                                c[channel] + (glyph * c[channel] - c[channel]) * float(strength), 0.004)
                        << x << "," << y << " strength " << strength;
            }
    }
}

TEST(CharacterMosaic, MosaicOfAWhitePhotoShowsTheBrightestGlyph) {
    enginetest::ensureGuiApplication();
    ZOVEmojiFilter filter;
    const imaging::Image photo = solid(160, 120, {1, 1, 1, 1});
    filter.setInputImage(photo);
    const imaging::Image mosaic = filter.outputImage();
    ASSERT_TRUE(mosaic);
    EXPECT_EQ(mosaic.extent(), photo.extent());
    // Every cell of a white photo is the last glyph of the atlas, over a quarter of white.
    const imaging::Image atlas = filter.mapImage();
    const base::Size cell = filter.cellSize();
    const unsigned last = filter.numCells() - 1;
    const double atlasX = cell.width * (last % filter.numColumns()),
                 atlasY = cell.height * (last / filter.numColumns());
    double lit = 0;
    for (double y = 0; y < cell.height; y += 3)
        for (double x = 0; x < cell.width; x += 3) {
            const float glyph = pixelAt(atlas, atlasX + x, atlasY + y)[1];
            EXPECT_NEAR(pixelAt(mosaic, x, y)[1], 0.25 + 0.75 * glyph, 0.02) << x << "," << y;
            EXPECT_NEAR(pixelAt(mosaic, cell.width + x, cell.height + y)[1], 0.25 + 0.75 * glyph, 0.02);
            lit += glyph;
        }
    EXPECT_GT(lit, 0);
}
