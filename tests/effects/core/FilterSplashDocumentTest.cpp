// The mask document on surfaceless GL: mask sizes, the mask operations against expected mask values,
// snapshots in their layout, merging, and undo and redo of operations, also across a size change.
#include "FilterSplashGLFixture.h"

#include <cmath>
#include <optional>

namespace {

// One pixel to check, with y counted from the bottom as in MaskValues; expected and tolerance are
// in byte steps of 0 to 255.
struct Probe {
    int x, y, expected, tolerance;
};

// The value a gradient mask should hold at pixel (x, y): 1 out to `inner`, 0 from `outer`, linear between.
int documentTestRamp(double distance, double inner, double outer) {
    // The two outer tests clamp the line to 1 and 0. With inner 6.93 and outer 34.64, a distance
    // of 12.51 gives 1 - 5.58 / 27.71 = 0.799, which rounds to 204.
    const double v = distance <= inner ? 1 : distance >= outer ? 0 : 1 - (distance - inner) / (outer - inner);
    return int(std::lround(v * 255));
}

}  // namespace

using FilterSplashDocument = FilterSplashGLTest;

TEST_F(FilterSplashDocument, MaskSizeFollowsTheBase) {
    struct Case {
        std::uint32_t baseWidth, baseHeight;
        base::Size mask;
    };
    // The 4096-wide bases get a mask of half their size, while 300 x 200 is kept whole. Half of
    // 2731 is 1365.5: the optimal size keeps the fraction, and the texture made from it drops it,
    // giving 1365 rows.
    const Case cases[] = {{4096, 3072, {2048, 1536}}, {4096, 2731, {2048, 1365.5}}, {300, 200, {300, 200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseWidth);
        FilterSplashDocumentModel document;
        // Only the size of the base matters here, so the texture is given no pixels.
        document.setBaseImageCIImage(CIImageFromGLTexture::imageFromGLTexture(
            GLTexture::textureWithInternalFormat(GL_RGBA, c.baseWidth, c.baseHeight)));
        EXPECT_EQ(document.optimalMaskSizeForBaseImage(), c.mask);
        document.createMaskWithConstantValue(0);
        ASSERT_TRUE(document.maskTexture());
        EXPECT_EQ(document.maskTexture()->width(), std::uint32_t(c.mask.width));
        EXPECT_EQ(document.maskTexture()->height(), std::uint32_t(c.mask.height));
        // One channel: half floats where they can be drawn into, else a byte.
        EXPECT_EQ(document.maskTexture()->glInternalFormat(),
                  FilterSplashDocumentModel::maskInternalTextureFormat());
        // The check above compares the document with its own choice of format; this one pins that
        // choice to the two formats allowed.
        EXPECT_TRUE(document.maskTexture()->glInternalFormat() == GLenum(GL_R16F) ||
                    document.maskTexture()->glInternalFormat() == GLenum(GL_R8));
    }
}

TEST_F(FilterSplashDocument, PicturesAreFittedInto4096) {
    FilterSplashDocumentModel document;
    const imaging::Image base =
        imaging::Image::constantColor(imaging::Color{0.5, 0.5, 0.5, 1}).cropped({0, 0, 1000, 800});
    // The same picture serves as base and filtered image. This overload takes the imaging context
    // and scales, unlike the one-argument call, which leaves a 300 x 200 base at its size.
    document.setBaseImageCIImage(base, base, *context);
    ASSERT_TRUE(document.baseImageTexture());
    EXPECT_EQ(document.baseImageTexture()->width(), 4096u);
    // The scale is 4096 / 1000 = 4.096, and 800 rows become 3276.8, cut to 3276.
    EXPECT_EQ(document.baseImageTexture()->height(), 3276u);
    EXPECT_TRUE(CIImageFromGLTexture::isTextureBacked(document.filteredImageCIImage()));
    EXPECT_EQ(document.optimalMaskSizeForBaseImage().width, 2048);
    EXPECT_EQ(std::uint32_t(document.optimalMaskSizeForBaseImage().height), 1638u);
    EXPECT_FALSE(document.maskTexture());  // the mask is not touched
}

// Each case takes a new document through setUp and then operation, and compares single pixels of
// the mask read back as bytes.
TEST_F(FilterSplashDocument, MaskOperationsGiveTheExpectedValues) {
    const int w = 64, h = 48;
    // Half the geometric mean of the sides, about 27.7 for 64 x 48. The gradient radii below are
    // multiples of it.
    const double d = 0.5 * std::sqrt(double(w * h));
    // Measured from the pixel's middle, hence the 0.5. The centre of an even-sized mask lies on a
    // corner between pixels, so even (32, 24) is 0.71 away from it.
    auto centreDistance = [&](int x, int y) { return std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0); };
    using Step = std::function<void(FilterSplashDocumentModel&)>;
    const Step none = [](FilterSplashDocumentModel&) {};
    const Step ramp = [&](FilterSplashDocumentModel& doc) {
        // The largest value is 63 * 4 = 252, so nothing overflows a byte, and the inverse at x = 1
        // is exactly 255 - 4 = 251.
        doc.setMaskImageCIImage(greyPicture(w, h, [](int x, int) { return x * 4; }), *context);
    };
    const Step leftHalf = [&](FilterSplashDocumentModel& doc) {
        doc.setMaskImageCIImage(greyPicture(w, h, [](int x, int) { return x < 32 ? 255 : 0; }), *context);
    };
    struct Case {
        const char* name;
        Step setUp, operation;
        std::vector<Probe> probes;
    };
    // Operations that only copy or invert values are held to exact bytes. Feathering gets slack,
    // most of it beside the edge between columns 31 and 32, where the slope is steepest; the two
    // values expected there, 158 and 97, add up to 255 because the blur is symmetric.
    std::vector<Case> cases = {
        {"clear",
         none,
         [](auto& doc) { doc.createMaskWithConstantValue(0); },
         {{0, 0, 0, 0}, {63, 47, 0, 0}}},
        {"fill",
         none,
         [](auto& doc) { doc.createMaskWithConstantValue(1); },
         {{0, 0, 255, 0}, {40, 20, 255, 0}}},
        {"fill then invert",
         [](auto& doc) { doc.createMaskWithConstantValue(1); },
         [](auto& doc) { doc.invertMask(); },
         {{0, 0, 0, 0}, {63, 47, 0, 0}}},
        {"invert a ramp",
         ramp,
         [](auto& doc) { doc.invertMask(); },
         {{0, 5, 255, 0}, {1, 5, 251, 0}, {17, 40, 187, 0}, {63, 0, 3, 0}}},
        {"feather an edge",
         leftHalf,
         [](auto& doc) { doc.featherMaskByAmount(0.03); },
         {{0, 24, 255, 1},
          {20, 24, 255, 2},
          {31, 24, 158, 45},
          {32, 24, 97, 45},
          {44, 24, 0, 2},
          {63, 24, 0, 1}}},
    };
    std::vector<Probe> circular, horizontal, vertical;
    // These points run from beside the centre out to two opposite corners. The corners are 39.3
    // away, past the circular gradient's outer radius of 34.6, so they expect 0 there.
    for (auto [x, y] :
         {std::pair{32, 24}, {36, 24}, {40, 30}, {44, 24}, {50, 40}, {56, 24}, {0, 0}, {63, 47}}) {
        circular.push_back({x, y, documentTestRamp(centreDistance(x, y), 0.25 * d, 1.25 * d), 4});
        // The band's profile is a column of the mask's height turned on its side, its last value extended
        // outward: on a landscape mask the far left and right keep the value at half the height.
        horizontal.push_back(
            {x, y, documentTestRamp(std::min(std::abs(x + 0.5 - w / 2.0), h / 2.0 - 0.5), 0.1, d), 4});
    }
    // Only y matters here. The top and bottom rows are 23.5 from the middle, short of the outer
    // distance 27.7, so they expect 39 and not 0.
    for (auto [x, y] : {std::pair{10, 24}, {10, 30}, {50, 36}, {5, 44}, {60, 47}, {0, 0}})
        vertical.push_back({x, y, documentTestRamp(std::abs(y + 0.5 - h / 2.0), 0.1, d), 4});
    // The gradients start without a mask, so each operation has to create one of the base's size
    // itself.
    cases.push_back({"circular", none, [](auto& doc) { doc.createCircularGradientMask(); }, circular});
    cases.push_back({"horizontal", none, [](auto& doc) { doc.createHorizontalGradientMask(); }, horizontal});
    cases.push_back({"vertical", none, [](auto& doc) { doc.createVerticalGradientMask(); }, vertical});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentOfSize(w, h);
        c.setUp(*document);
        c.operation(*document);
        const MaskValues values = maskValues(*document);
        // Sizes are asserted before any probe, because at() indexes the bytes unchecked and
        // maskValues returns an empty result when there is no mask.
        ASSERT_EQ(values.width, std::uint32_t(w));
        ASSERT_EQ(values.height, std::uint32_t(h));
        for (const auto& probe : c.probes)
            EXPECT_NEAR(values.at(probe.x, probe.y), probe.expected, probe.tolerance)
                << "at " << probe.x << ", " << probe.y;
    }
}

// Base and filtered picture are both set, and only the mask is lacking. Inverting and feathering
// must not create one, and pushing must not record an empty step that undo would then find.
TEST_F(FilterSplashDocument, OperationsWithoutAMask) {
    auto document = documentOfSize(20, 10);
    document->invertMask();
    document->featherMaskByAmount(0.01);
    EXPECT_FALSE(document->maskTexture());
    EXPECT_FALSE(document->maskCIImage());
    EXPECT_FALSE(document->mergedOutputCIImage());
    document->pushCurrentMask();
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_FALSE(document->undoMask());
}

TEST_F(FilterSplashDocument, InvertingTwiceRestoresEveryValue) {
    auto document = documentOfSize(37, 23);
    // The sums reach 538 and wrap at 256, which spreads the values over the whole byte range. The
    // odd width also gives rows with padding.
    document->setMaskImageCIImage(greyPicture(37, 23, [](int x, int y) { return (x * 7 + y * 13) % 256; }),
                                  *context);
    const MaskValues before = maskValues(*document);
    for (int x = 0; x < 37; ++x) ASSERT_EQ(before.at(x, 3), (x * 7 + 3 * 13) % 256);  // rendered unchanged
    document->invertMask();
    document->invertMask();
    // The whole buffer is compared, padding included, so a rounding error of one step in any pixel
    // fails.
    EXPECT_EQ(maskValues(*document).bytes, before.bytes);
}

TEST_F(FilterSplashDocument, SnapshotLayoutPadsRowsToFourBytesBottomRowFirst) {
    auto document = documentOfSize(5, 2);
    document->setMaskImageCIImage(greyPicture(5, 2, [](int x, int y) { return 10 * (y + 1) + x; }), *context);
    auto info = FilterSplashDocumentModel::maskInfoForTexture(*document->maskTexture());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->rect(), base::Rect(0, 0, 5, 2));
    // A width of 5 takes rows of 8 bytes, the last three being 0. Row y = 0 holds 10 to 14 and
    // comes first, then y = 1 with 20 to 24.
    EXPECT_EQ(info->pixelData(), (MaskInfo::Bytes{10, 11, 12, 13, 14, 0, 0, 0, 20, 21, 22, 23, 24, 0, 0, 0}));
}

TEST_F(FilterSplashDocument, MergingBlendsThroughTheStretchedMask) {
    auto document = documentOfSize(8, 4);
    const std::array<float, 4> baseColour{0.2f, 0.4f, 0.6f, 1}, filteredColour{0.9f, 0.1f, 0.1f, 1};
    // A 2 x 1 mask, left 1, right 0, stretched over the 8 x 4 picture.
    document->setMaskImageCIImage(greyPicture(2, 1, [](int x, int) { return x == 0 ? 255 : 0; }), *context);
    // Mask value 1 shows the filtered picture and 0 the base; inverting swaps the two sides.
    struct Case {
        bool invert;
        std::array<float, 4> left, right;
    };
    for (const Case& c : {Case{false, filteredColour, baseColour}, Case{true, baseColour, filteredColour}}) {
        SCOPED_TRACE(c.invert);
        // The mask is set once before the loop, so this flag alone must account for the swapped
        // colours.
        document->setInvertMaskWhenMerging(c.invert);
        const imaging::Image merged = document->mergedOutputCIImage();
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged.extent(), base::Rect(0, 0, 8, 4));
        auto bitmap =
            context->render(merged, merged.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        ASSERT_TRUE(bitmap);
        for (int channel = 0; channel < 3; ++channel) {
            // The outermost columns are probed because the stretched mask may blend between 1 and
            // 0 near the middle. The tolerance of 0.01 leaves room for rounding to bytes, a step
            // of about 0.004.
            EXPECT_NEAR(bitmap->pixel(0, 1)[channel], c.left[channel], 0.01);
            EXPECT_NEAR(bitmap->pixel(7, 2)[channel], c.right[channel], 0.01);
        }
    }
    auto picture = document->mergedOutputUIImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->qimage().width(), 8);
    EXPECT_EQ(picture->qimage().height(), 4);
}

TEST_F(FilterSplashDocument, UndoAndRedoOfAnOperation) {
    auto document = documentOfSize(24, 16);
    document->createCircularGradientMask();
    const MaskValues gradient = maskValues(*document);
    // The caller records the mask before changing it; inverting adds no step of its own, as the
    // single successful undo below shows.
    document->pushCurrentMask();
    document->invertMask();
    const MaskValues inverted = maskValues(*document);
    // Without a visible change the comparisons after undo and redo would prove nothing.
    ASSERT_NE(inverted.bytes, gradient.bytes);
    EXPECT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, gradient.bytes);
    // The one step is used up, so undo reports failure and must leave the mask as it is.
    EXPECT_FALSE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, gradient.bytes);
    EXPECT_TRUE(document->redoMask());
    EXPECT_EQ(maskValues(*document).bytes, inverted.bytes);
    EXPECT_FALSE(document->redoMask());
}

TEST_F(FilterSplashDocument, UndoAndRedoAcrossASizeChange) {
    auto document = documentOfSize(24, 16);
    // The largest value is 230 + 15 = 245, so no pixel wraps.
    document->setMaskImageCIImage(greyPicture(24, 16, [](int x, int y) { return x * 10 + y; }), *context);
    const MaskValues small = maskValues(*document);
    // A mask of another size replaces it (a mask set from a picture of its own size).
    document->pushCurrentMask();
    document->setMaskImageCIImage(greyPicture(9, 30, [](int x, int y) { return 255 - x - y; }), *context);
    const MaskValues other = maskValues(*document);
    ASSERT_EQ(other.width, 9u);

    // Undo has to bring back the size as well as the values, since the current texture is 9 x 30
    // and the snapshot 24 x 16.
    ASSERT_TRUE(document->undoMask());
    EXPECT_EQ(document->maskTexture()->width(), 24u);
    EXPECT_EQ(document->maskTexture()->height(), 16u);
    EXPECT_EQ(maskValues(*document).bytes, small.bytes);
    ASSERT_TRUE(document->redoMask());
    EXPECT_EQ(document->maskTexture()->width(), 9u);
    EXPECT_EQ(maskValues(*document).bytes, other.bytes);

    // And back across a constant mask of the optimal size.
    document->pushCurrentMask();
    // A constant mask takes its size from the base, not from the mask it replaces, so the width
    // goes from 9 back to 24.
    document->createMaskWithConstantValue(1);
    EXPECT_EQ(document->maskTexture()->width(), 24u);
    ASSERT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, other.bytes);
}

TEST_F(FilterSplashDocument, FourChannelMaskOfOddWidthRestoresExactly) {
    auto document = documentOfSize(7, 3);
    auto texture = GLTexture::textureFromCGImage(
        [] {
            auto bitmap = imaging::Bitmap::allocate(7, 3, imaging::PixelFormat::RGBA8);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x) {
                    // The three colours are equal, so the value does not depend on which of them
                    // the snapshot reads; the largest is 182.
                    const float v = float(x * 30 + y) / 255;
                    bitmap.setPixel(x, y, {v, v, v, 1});
                }
            return bitmap;
        }(),
        GL_RGBA, false);
    document->setMaskTexture(texture);
    const MaskValues before = maskValues(*document);
    EXPECT_EQ(before.at(6, 2), 180);  // bitmap row 0 is the top, texture row 2
    document->pushCurrentMask();
    document->createMaskWithConstantValue(0);  // a one-channel mask of the same size now
    // No pixels are given to this texture, so the bytes compared after undo can only come from the
    // snapshot.
    document->setMaskTexture(GLTexture::textureWithInternalFormat(GL_RGBA, 7, 3));
    ASSERT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, before.bytes);
}
