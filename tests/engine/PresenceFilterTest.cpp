// Presence: the tone and skin tables' stated bytes, the kernels on the GPU against the same maths in
// C++, the input itself when no effect is on, the four-argument kernel without a skin effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVPresenceFilter.h"

using enginetest::pixelAt;
using imaging::Image;

namespace {

using RGB = std::array<float, 3>;

// A small image of unmanaged colours, one per pixel (x, y from the bottom left).
Image imageOf(int width, int height, const std::function<RGB(int, int)>& colorAt) {
    // With no colour space the kernels receive the numbers as written, which lets the tests
    // compare them with plain arithmetic.
    imaging::Bitmap bitmap =
        imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBAf, imaging::ColorSpace::None);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGB c = colorAt(x, y);
            // Bitmap rows run from the top while colorAt counts y from the bottom: at height 3, y
            // = 0 is written to row 2. Readers of rendered bitmaps must flip in the same way.
            bitmap.setPixel(x, height - 1 - y, {c[0], c[1], c[2], 1});
        }
    return Image::fromBitmap(std::move(bitmap));
}

// Within the 5 x 3 image of the kernel test all channels stay between 0 and 1. Larger images leave
// that range (red is 1.5 at x = 7), so a new comparison with Reference at a larger size would also
// test out-of-range colours.
RGB colourAt(int x, int y) {
    return {0.1f + 0.2f * float(x), 0.85f - 0.15f * float(y) - 0.05f * float(x),
            0.3f + 0.1f * float((x + y) % 3)};
}

// The mask is a formula of its own rather than a blur of colourAt, so the reference knows its
// exact value at each pixel.
RGB blurredAt(int x, int y) {
    return {0.5f - 0.05f * float(y), 0.4f + 0.05f * float(x), 0.45f};
}

// The kernels' maths in plain C++, reading the tables the same way (linear between entries).
struct Reference {
    // Both tables hold four bytes per entry: tone has 256 entries in one row, skin has 16 rows of
    // 256.
    std::vector<std::uint8_t> tone, skin;

    // Undoes the byte coding of a signed strength: 128 is 0, 255 is 1 and 1 is -1.
    static float strength(float stored) { return (stored - 128.f) / 127.f; }
    // A blend value b of 0.5 returns a unchanged; lower darkens and higher lightens. The two
    // formulas for d meet at a = 0.25, where both give 0.5, so there is no jump.
    static float softLight(float a, float b) {
        if (b <= 0.5f) return a - (1 - 2 * b) * a * (1 - a);
        const float d = a <= 0.25f ? ((16 * a - 12) * a + 4) * a : std::sqrt(a);
        return a + (2 * b - 1) * (d - a);
    }

    std::array<float, 3> toneStrengths(const RGB& p) const {
        const float t = std::clamp(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2], 0.f, 1.f) * 255;
        // Held at 254 so that entry i0 + 1 exists. Full white has t = 255, which gives i0 = 254
        // and f = 1 and so reads entry 255 exactly.
        const int i0 = std::min(int(t), 254);
        const float f = t - float(i0);
        std::array<float, 3> out;
        for (int c = 0; c < 3; ++c)
            out[c] = strength(tone[i0 * 4 + c] * (1 - f) + tone[(i0 + 1) * 4 + c] * f);
        return out;
    }

    // Applies the three strengths in a fixed order, each to the result of the one before: contrast
    // against the mask, then glow, then soft light. Swapping them changes the colours. Strengths
    // of 0 return the input.
    RGB toned(RGB rgb, const RGB& m, const std::array<float, 3>& s) const {
        for (int c = 0; c < 3; ++c) {
            // Pushes the colour away from the mask: 0.6 over a mask of 0.5 at strength 0.3 becomes
            // 0.6 + 0.6 x 0.1 = 0.66. The result may leave 0..1, so the blends below clamp their
            // own inputs but mix from the unclamped v.
            float v = rgb[c] + 2 * s[0] * (rgb[c] - m[c]);
            // A screen blend, which can only lighten: v = 0.66 with mask 0.5 gives 1 - 0.34 x 0.5
            // = 0.83. At strength 0.2 the next line moves v to 0.694.
            const float glow = 1 - (1 - std::clamp(v, 0.f, 1.f)) * (1 - std::clamp(m[c], 0.f, 1.f));
            v += (glow - v) * s[1];
            const float soft = softLight(std::clamp(v, 0.f, 1.f), std::clamp(m[c], 0.f, 1.f));
            rgb[c] = v + (soft - v) * s[2];
        }
        return rgb;
    }

    // Trilinear over the 16-level cube (column 16 b + r of data row g).
    std::array<float, 2> skinWeights(const RGB& p) const {
        // Level (15, 9, 7) is row 9, column 7 x 16 + 15 = 127.
        const auto at = [&](int r, int g, int b, int channel) {
            return skin[(std::size_t(g) * 256 + b * 16 + r) * 4 + channel] / 255.f;
        };
        std::array<float, 3> c, f;
        std::array<int, 3> i0;
        for (int k = 0; k < 3; ++k) {
            c[k] = std::clamp(p[k], 0.f, 1.f) * 15;
            // Held at 14 so that the upper corner is at most level 15; a channel of 1 gives level
            // 14 with fraction 1.
            i0[k] = std::min(int(c[k]), 14);
            f[k] = c[k] - float(i0[k]);
        }
        std::array<float, 2> out{0, 0};
        for (int channel = 0; channel < 2; ++channel)
            for (int corner = 0; corner < 8; ++corner) {
                // The bits of corner choose the lower or upper level for each channel: corner 5 is
                // binary 101, so red and blue go up and green stays. The eight weights add up to
                // 1.
                const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
                const float w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                out[channel] += w * at(i0[0] + dr, i0[1] + dg, i0[2] + db, channel);
            }
        return out;
    }

    RGB withSkin(RGB p, const RGB& m) const {
        const auto [smooth, bright] = skinWeights(p);
        // Strengths come from the colour before smoothing and brightening. Reading them from the
        // changed colour would pick other table entries.
        const auto s = toneStrengths(p);
        float d2 = 0;
        for (int c = 0; c < 3; ++c) d2 += (p[c] - m[c]) * (p[c] - m[c]);
        // Smoothing fades as the colour moves away from the mask, which spares edges: a squared
        // distance of 0.03 leaves exp(-1), about 37 % of the weight.
        const float k = smooth * std::exp(-d2 / 0.03f);
        RGB rgb;
        for (int c = 0; c < 3; ++c) {
            const float v = p[c] + (m[c] - p[c]) * k, l = std::clamp(v, 0.f, 1.f);
            // Screens the colour with itself and goes at most halfway there: 0.6 gives 0.84, so a
            // full brightening weight yields 0.6 + 0.24 x 0.5 = 0.72.
            rgb[c] = v + ((1 - (1 - l) * (1 - l)) - v) * 0.5f * bright;
        }
        return toned(rgb, m, s);
    }
};

}  // namespace

TEST(PresenceFilter, ToneTableHoldsTheStatedBytes) {
    struct Case {
        const char* key;
        float value, tonalWidth;
        int entry, channel, expected;
    };
    // A strength s is stored as 128 + round(127 s). Clarity is halved first, so 1 in the middle
    // gives 128 + 64 = 192, and the factor 0.94 gives 128 + round(59.69) = 188.
    for (const Case& c : {
             Case{"inputClarity", -1, 0.5f, 127, 0, 64},  // round(-63.5) = -64
             Case{"inputClarity", -1, 0.5f, 128, 0, 64}, Case{"inputClarity", 1, 0.5f, 127, 0, 192},
             Case{"inputClarity", 1, 0.5f, 255, 0, 129},  // 0.5 x 0.02 at the ends
             Case{"inputClarity", 1, 0.5f, 204, 0, 188},  // 0.5 x 0.94 at x = 0.3
             Case{"inputOrton", 1, 0.5f, 127, 1, 255}, Case{"inputOrton", 1, 0.5f, 0, 1, 167},  // enc(0.306)
             Case{"inputOrton", 1, 0.5f, 255, 1, 167}, Case{"inputSoftLight", 1, 0.5f, 0, 2, 167},
             Case{"inputSoftLight", -1, 0.5f, 127, 2, 1},  // -1 stored as 1
             Case{"inputOrton", 0, 0.5f, 10, 1, 128},      // strength 0 stores 128
             Case{"inputOrton", 5, 0.5f, 127, 1, 255},     // out of range: held at the byte's end
         }) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value << " entry " << c.entry);
        ZOVPresenceFilter filter;
        // Set through its key, so the key names are tested along with the table.
        filter.setValue(c.key, c.value);
        filter.setInputTonalWidth(c.tonalWidth);
        const auto bytes = filter.lutData();
        // 256 entries of four bytes. It is an ASSERT because the lines below index into the data.
        ASSERT_EQ(bytes.size(), 1024u);
        EXPECT_EQ(bytes[c.entry * 4 + c.channel], c.expected);
        EXPECT_EQ(bytes[c.entry * 4 + 3], 255);
    }
    ZOVPresenceFilter filter;
    const Image table = filter.lutImage();
    EXPECT_EQ(table.extent(), base::Rect(0, 0, 256, 1));
}

TEST(PresenceFilter, SkinTableWeighsSaturatedReddishColours) {
    ZOVPresenceFilter filter;
    filter.setInputSkinSmoothing(1);
    filter.setInputSkinBrightening(0.5f);
    const auto bytes = filter.skinLUTData();
    ASSERT_EQ(bytes.size(), 256u * 16 * 4);
    // Returns a pointer into bytes, with red and blue sharing the column and green choosing the
    // row, as in Reference::skinWeights.
    const auto pixel = [&](int r, int g, int b) { return &bytes[(std::size_t(g) * 256 + 16 * b + r) * 4]; };
    // Greys weigh nothing; the blue byte depends on the column only.
    for (int level : {0, 5, 15}) {
        EXPECT_EQ(pixel(level, level, level)[0], 0);
        EXPECT_EQ(pixel(level, level, level)[1], 0);
    }
    // Rows 0 and 9 must agree, which shows that green has no influence on this byte.
    for (auto [column, blue] : {std::pair{0, 255}, {64, 154}, {128, 34}, {255, 0}})
        for (int row : {0, 9}) EXPECT_EQ(bytes[(std::size_t(row) * 256 + column) * 4 + 2], blue) << column;
    // Saturated red and a skin tone weigh much; saturated green and blue nothing.
    EXPECT_GE(pixel(15, 0, 0)[0], 250);
    EXPECT_NEAR(pixel(15, 0, 0)[1], 128, 2);  // 255 x 0.5 x sqrt(w), w near 1
    EXPECT_GT(pixel(15, 9, 7)[0], 100);
    // A limit of 1 rather than 0 leaves room for a weight that is tiny but rounds up.
    EXPECT_LE(pixel(0, 15, 0)[0], 1);
    EXPECT_LE(pixel(0, 0, 15)[0], 1);
    EXPECT_EQ(filter.skinLUTImage().extent(), base::Rect(0, 0, 256, 16));
}

TEST(PresenceFilter, KernelsMatchTheReferenceMaths) {
    ZOVPresenceFilter filter;
    // Both kernels are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(ZOVPresenceFilter::toneKernel());
    ASSERT_TRUE(ZOVPresenceFilter::toneAndSkinKernel());
    const int width = 5, height = 3;
    const Image image = imageOf(width, height, colourAt), mask = imageOf(width, height, blurredAt);
    struct Case {
        float clarity, orton, softLight, smoothing, brightening;
    };
    // Clarity in both directions, glow with soft light, all five effects together, and smoothing
    // alone, which runs the skin kernel with neutral tone strengths.
    for (const Case& c : {Case{0.6f, 0, 0, 0, 0}, Case{-1, 0, 0, 0, 0}, Case{0, 0.7f, 0.5f, 0, 0},
                          Case{0.3f, 0.2f, 0.4f, 0.8f, 0.6f}, Case{0, 0, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.clarity << " " << c.orton << " " << c.softLight << " "
                                        << c.smoothing << " " << c.brightening);
        filter.setInputClarity(c.clarity);
        filter.setInputOrton(c.orton);
        filter.setInputSoftLight(c.softLight);
        filter.setInputSkinSmoothing(c.smoothing);
        filter.setInputSkinBrightening(c.brightening);
        // The reference reads the very bytes the filter made, so a mismatch points to the kernel's
        // maths or sampling and not to the table's contents.
        const Reference reference{filter.lutData(), filter.skinLUTData()};
        // Half a table pixel in each direction, so that reads hit pixel centres: 1/512 is half of
        // 1/256, and 1/32 is half of one of 16 rows. The tone table has a single row, whose centre
        // is 0.5.
        const imaging::Vector toneOffset{1.0 / 512, 0.5}, skinOffset{1.0 / 512, 1.0 / 32};
        // Tells the renderer which part of each sampler a piece of output needs. Image and mask
        // are read at the same place, but a table is read where the colour points, so it is needed
        // whole. The skin table's extent also covers the smaller tone table.
        const auto whole = [&](const Image& table) {
            // The table is captured by copy because the argument is a temporary that ends before
            // the kernel is rendered.
            return [table](int sampler, const base::Rect& d) { return sampler >= 2 ? table.extent() : d; };
        };
        const bool skin = c.smoothing > 0 || c.brightening > 0;
        const Image out =
            skin ? ZOVPresenceFilter::toneAndSkinKernel()->apply(
                       image.extent(), whole(filter.skinLUTImage()),
                       {image, mask, filter.lutImage(), toneOffset, filter.skinLUTImage(), skinOffset})
                 : ZOVPresenceFilter::toneKernel()->apply(image.extent(), whole(filter.lutImage()),
                                                          {image, mask, filter.lutImage(), toneOffset});
        const imaging::Bitmap rendered = enginetest::renderAll(out);
        ASSERT_FALSE(rendered.isNull());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const RGB p = colourAt(x, y), m = blurredAt(x, y);
                const RGB expected =
                    skin ? reference.withSkin(p, m) : reference.toned(p, m, reference.toneStrengths(p));
                // Flips y back, matching the way imageOf wrote the rows.
                const auto got = rendered.pixel(x, height - 1 - y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], expected[k], 0.01) << x << "," << y << " " << k;
            }
    }
}

TEST(PresenceFilter, NoEffectGivesTheInputItself) {
    const Image photo = imageOf(8, 6, colourAt);
    ZOVPresenceFilter filter;
    filter.setInputImage(photo);
    EXPECT_EQ(filter.outputImage(), photo);
    // Tonal width and radius only shape an effect. With all strengths at 0, changing them must
    // still return the input.
    filter.setInputTonalWidth(0.9f);
    filter.setInputRadius(0.1f);
    filter.setInputClarity(0);
    EXPECT_EQ(filter.outputImage(), photo);
    // Any effect builds a new graph; without an input there is none.
    filter.setInputOrton(0.2f);
    EXPECT_FALSE(filter.outputImage() == photo);
    // An empty parameter under the key takes the input away again.
    filter.setValue("inputImage", imaging::Parameter());
    EXPECT_FALSE(filter.outputImage());
}

TEST(PresenceFilter, WithoutSkinEffectsTheToneKernelRuns) {
    const Image photo = imageOf(12, 9, colourAt);
    ZOVPresenceFilter filter;
    filter.setInputImage(photo);
    filter.setInputClarity(0.3f);
    // The filter's own mask is used, so the kernel call below can rebuild the expected graph step
    // by step.
    const Image mask = filter.maskImageFromImage(photo);
    ASSERT_EQ(mask.extent(), photo.extent());
    const Image table = filter.lutImage();
    // Passes four arguments and a single table, at sampler 2. Agreement with outputImage shows
    // that the filter chooses this kernel and the same half-pixel offset when only clarity is set.
    const Image expected = ZOVPresenceFilter::toneKernel()->apply(
        photo.extent(), [&](int s, const base::Rect& d) { return s == 2 ? table.extent() : d; },
        {photo, mask, table, imaging::Vector{1.0 / 512, 0.5}});
    const Image output = filter.outputImage();
    // Two opposite corners and the middle of the 12 x 9 image; the corners would show a mask that
    // goes wrong at the border.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {5.0, 4.0}, {11.0, 8.0}}) {
        const auto got = pixelAt(output, x, y), want = pixelAt(expected, x, y);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 0.002);
    }
    // The skin kernel brightens skin tones, green ones hardly at all.
    const Image skinAndLeaves = imageOf(12, 9, [](int x, int) {
        // Columns 0 to 5 are skin and 6 to 11 leaf green. The samples at x = 1 and x = 10 keep
        // clear of the boundary, where the mask may mix both.
        return x < 6 ? RGB{0.86f, 0.62f, 0.5f} : RGB{0.18f, 0.5f, 0.12f};
    });
    filter.setInputImage(skinAndLeaves);
    // Taken before brightening is set. Clarity stays at 0.3 in both outputs, so their difference
    // is the brightening alone.
    const Image toned = filter.outputImage();
    filter.setInputSkinBrightening(1);
    const Image brightened = filter.outputImage();
    const float skinLift = pixelAt(brightened, 1, 4)[1] - pixelAt(toned, 1, 4)[1];
    EXPECT_GT(skinLift, 0.05);
    // Leaves may rise by less than a quarter of what skin gains; the limit is relative, so it
    // follows the strength of the effect.
    EXPECT_LT(pixelAt(brightened, 10, 4)[1] - pixelAt(toned, 10, 4)[1], skinLift / 4);
}

TEST(PresenceFilter, DeclaresItsAttributesUnderTheirKeys) {
    ZOVPresenceFilter filter;
    const auto attributes = filter.customAttributes();
    // Attributes are checked by position, so their order counts. The ASSERT on the size guards the
    // indexing below.
    ASSERT_EQ(attributes.size(), 7u);
    // Keys are compared letter for letter, apart from the display name, so callers that set values
    // by key depend on this exact spelling.
    EXPECT_EQ(attributes[1].name, "inputSkinBrigthening");
    EXPECT_EQ(attributes[1].displayName, "Skin Brightening");
    EXPECT_EQ(attributes[2].minimum, -1);
    EXPECT_EQ(attributes[5].defaultValue, imaging::Parameter(0.5));
}
