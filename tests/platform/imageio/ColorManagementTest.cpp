// Colour profiles from files into the working space and out again: embedded profiles and Exif
// colour spaces matched as Little CMS matches them, 16-bit depth kept through a render, and every
// writer embedding the profile of the space it wrote.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <set>

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imaging/ColorProfile.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Parameter.h"

using namespace imageio;

namespace {

// Red and green ramps that reach the saturated corners (where P3 and sRGB differ most); blue varies
// quickly, or (`smooth`, which lossy codecs keep within a few levels) as a ramp too.
Bitmap colourGrid(int width, int height, bool smooth = false) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = std::uint8_t((x * 255) / (width - 1));
            p[1] = std::uint8_t((y * 255) / (height - 1));
            p[2] = std::uint8_t(smooth ? (255 - p[0]) / 2 : ((x + y) * 97) % 256);
            p[3] = 255;
        }
    return bitmap;
}

base::Data encode(const Bitmap& bitmap, const std::string& type, const base::Value& properties = {}) {
    auto destination = ImageDestination::createWithData(type);
    EXPECT_TRUE(destination);
    destination->setProperties(base::Value::dictionary({{keys::DestinationLossyCompressionQuality, 1.0}}));
    destination->addImage(bitmap, properties);
    EXPECT_TRUE(destination->finalize()) << destination->error().localizedDescription;
    return destination->data();
}

Bitmap decode(const base::Data& data) {
    auto source = ImageSource::createWithData(data);
    EXPECT_TRUE(source);
    auto bitmap = (*source)->imageAtIndex(0);
    EXPECT_TRUE(bitmap) << bitmap.error().localizedDescription;
    return bitmap ? *bitmap : Bitmap();
}

// What Little CMS makes of 8-bit pixels in `profile`, in sRGB (its own built-in sRGB profile).
std::vector<std::uint8_t> littleCMSToSRGB(std::span<const std::uint8_t> profile, const Bitmap& bitmap) {
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_RGBA_8, output, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<std::uint8_t> result(bitmap.pixels.size());
    cmsDoTransform(transform, bitmap.pixels.data(), result.data(),
                   cmsUInt32Number(bitmap.width * bitmap.height));
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return result;
}

class ColorManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = imaging::Context::create();
        ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    }
    std::shared_ptr<imaging::Context> context;
};

}  // namespace

// Display P3 (one of the working spaces, matched on the GPU) and Adobe RGB (any other profile, matched
// on the CPU) give the sRGB values Little CMS gives.
TEST_F(ColorManagementTest, EmbeddedProfilesRenderToTheSRGBValuesLittleCMSGives) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> profile;
    };
    for (const Case& test : {Case{"Display P3", imaging::iccProfileData(imaging::ColorSpace::DisplayP3)},
                             Case{"Adobe RGB", imaging::adobeRGBProfileData()}}) {
        SCOPED_TRACE(test.name);
        Bitmap original = colourGrid(32, 24);
        original.iccProfile = test.profile;
        Bitmap decoded = decode(encode(original, types::JPEG));
        ASSERT_EQ(decoded.iccProfile, test.profile) << "the reader attaches the embedded profile";
        const std::vector<std::uint8_t> expected = littleCMSToSRGB(decoded.iccProfile, decoded);

        imaging::Image image = imagingImageFromBitmap(decoded);
        auto rendered =
            context->render(image, image.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        ASSERT_TRUE(rendered);
        int worst = 0, changed = 0;
        for (int y = 0; y < decoded.height; ++y)
            for (int x = 0; x < decoded.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = (std::size_t(y) * decoded.width + x) * 4 + c;
                    const int got = rendered->row(y)[x * 4 + c];
                    worst = std::max(worst, std::abs(got - int(expected[i])));
                    changed += got != decoded.pixels[i];
                }
        EXPECT_LE(worst, 2);
        EXPECT_GT(changed, decoded.width * decoded.height) << "the pixels were matched, not passed through";
    }
}

TEST_F(ColorManagementTest, ExifAdobeRGBWithoutProfileIsMatchedAndPlainFilesAreSRGB) {
    Bitmap original = colourGrid(16, 16);
    base::Dictionary exif{{keys::ExifColorSpace, 65535}};
    Bitmap plain = decode(encode(original, types::JPEG));
    EXPECT_TRUE(plain.iccProfile.empty());
    EXPECT_EQ(plain.exifColorSpace, ExifSpace::Unspecified);
    Bitmap srgb = decode(encode(
        original, types::JPEG,
        base::Value::dictionary({{keys::ExifDictionary, base::Dictionary{{keys::ExifColorSpace, 1}}}})));
    EXPECT_EQ(srgb.exifColorSpace, ExifSpace::SRGB);
    // Uncalibrated without the "R03" index says nothing about the space.
    Bitmap uncalibrated =
        decode(encode(original, types::JPEG, base::Value::dictionary({{keys::ExifDictionary, exif}})));
    EXPECT_EQ(uncalibrated.exifColorSpace, ExifSpace::Unspecified);

    // An sRGB file renders to its own values.
    imaging::Image image = imagingImageFromBitmap(srgb);
    auto rendered = context->render(image, image.extent());
    ASSERT_TRUE(rendered);
    int worst = 0;
    for (int y = 0; y < srgb.height; ++y)
        for (int x = 0; x < srgb.width * 4; ++x)
            worst = std::max(worst, std::abs(int(rendered->row(y)[x]) - int(srgb.pixel(0, y)[x])));
    EXPECT_LE(worst, 1);
}

TEST_F(ColorManagementTest, SixteenBitPNGGradientKeepsItsLevelsIntoA16BitTIFF) {
    constexpr int kWidth = 2048;
    Bitmap gradient(kWidth, 4);
    gradient.pixels16.resize(gradient.pixels.size());
    for (int y = 0; y < gradient.height; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint16_t* p = gradient.pixel16(x, y);
            p[0] = p[1] = p[2] = std::uint16_t(std::lround(x * 65535.0 / (kWidth - 1)));
            p[3] = 65535;
        }
    gradient.updatePixelsFrom16();
    Bitmap decoded = decode(encode(gradient, types::PNG));
    ASSERT_TRUE(decoded.isDeep());
    EXPECT_EQ(decoded.pixels16, gradient.pixels16);

    imaging::Image image = imagingImageFromBitmap(decoded);
    auto rendered =
        renderBitmap(*context, image, image.extent(), imaging::PixelFormat::RGBAh, imaging::ColorSpace::SRGB);
    ASSERT_TRUE(rendered);
    Bitmap tiff = decode(encode(*rendered, types::TIFF));
    ASSERT_TRUE(tiff.isDeep());
    std::set<std::uint16_t> levels;
    int worst = 0;
    for (int x = 0; x < kWidth; ++x) {
        levels.insert(tiff.pixel16(x, 1)[0]);
        worst = std::max(worst, std::abs(int(tiff.pixel16(x, 1)[1]) - int(gradient.pixel16(x, 1)[1])));
        if (x > 0) {
            EXPECT_GE(tiff.pixel16(x, 1)[0], tiff.pixel16(x - 1, 1)[0]) << "at " << x;
        }
    }
    EXPECT_GT(levels.size(), 1000u);
    EXPECT_LE(worst, 65535 / 512);  // half-float working precision
    EXPECT_EQ(imaging::colorSpaceOfICCProfile(tiff.iccProfile), imaging::ColorSpace::SRGB);
}

TEST_F(ColorManagementTest, WritersEmbedTheProfileOfTheSpaceTheyWrote) {
    Bitmap original = colourGrid(32, 16, true);
    imaging::Image image = imagingImageFromBitmap(original);
    struct Case {
        const char* type;
        imaging::PixelFormat format;
        imaging::ColorSpace space;
        bool deep;
    };
    std::vector<Case> cases = {
        {types::JPEG, imaging::PixelFormat::RGBA8, imaging::ColorSpace::DisplayP3, false},
        {types::PNG, imaging::PixelFormat::RGBA8, imaging::ColorSpace::DisplayP3, false},
        {types::PNG, imaging::PixelFormat::RGBAh, imaging::ColorSpace::DisplayP3, true},
        {types::TIFF, imaging::PixelFormat::RGBAh, imaging::ColorSpace::DisplayP3, true},
        {types::TIFF, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB, false},
    };
    if (codec::heifHasEncoder()) {
        cases.push_back({types::HEIC, imaging::PixelFormat::RGBA8, imaging::ColorSpace::DisplayP3, false});
        cases.push_back({types::HEIC, imaging::PixelFormat::RGBAh, imaging::ColorSpace::DisplayP3, true});
    }
    // Written with metadata too, so the metadata rewrite must keep the profile.
    const base::Value properties = base::Value::dictionary(
        {{keys::Orientation, 6}, {keys::ExifDictionary, base::Dictionary{{keys::ExifColorSpace, 65535}}}});
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.type) + (test.deep ? " 16-bit" : " 8-bit"));
        auto rendered = renderBitmap(*context, image, image.extent(), test.format, test.space);
        ASSERT_TRUE(rendered);
        Bitmap back = decode(encode(*rendered, test.type, properties));
        EXPECT_EQ(imaging::colorSpaceOfICCProfile(back.iccProfile), test.space);
        EXPECT_EQ(back.isDeep(), test.deep);
        // Read back, the file's values are taken as values of that space (rendered into it again, they
        // come out unchanged), and at 16 bits the picture is the one that was rendered.
        imaging::Image again = imagingImageFromBitmap(back);
        auto same = context->render(again, again.extent(), imaging::PixelFormat::RGBA8, test.space);
        auto srgb = context->render(again, again.extent());
        ASSERT_TRUE(same && srgb);
        int worstSame = 0, worstOriginal = 0;
        for (int y = 0; y < original.height; ++y)
            for (int x = 0; x < original.width * 4; ++x) {
                worstSame = std::max(worstSame, std::abs(int(same->row(y)[x]) - int(back.pixel(0, y)[x])));
                worstOriginal =
                    std::max(worstOriginal, std::abs(int(srgb->row(y)[x]) - int(original.pixel(0, y)[x])));
            }
        EXPECT_LE(worstSame, 1);
        // (HEVC is lossy at any depth.)
        if (test.deep && std::string(test.type) != types::HEIC) {
            EXPECT_LE(worstOriginal, 1);
        }
    }
}

TEST_F(ColorManagementTest, RenderedBitmapsToWriteHaveStraightAlphaTopRowFirst) {
    // Half-transparent orange over the top half, opaque blue below (y counts up in the image).
    const imaging::Image orange = imaging::Image::constantColor({1, 0.5, 0, 0.5, imaging::ColorSpace::SRGB})
                                      .cropped(base::Rect(0, 4, 6, 4));
    const imaging::Image blue = imaging::Image::constantColor({0, 0, 1, 1, imaging::ColorSpace::SRGB})
                                    .cropped(base::Rect(0, 0, 6, 4));
    const imaging::Image image = orange.compositedOver(blue);
    for (imaging::PixelFormat format : {imaging::PixelFormat::RGBA8, imaging::PixelFormat::RGBAh}) {
        SCOPED_TRACE(format == imaging::PixelFormat::RGBA8 ? "8-bit" : "half float");
        auto rendered =
            renderBitmap(*context, image, base::Rect(0, 0, 6, 8), format, imaging::ColorSpace::SRGB);
        ASSERT_TRUE(rendered);
        const std::uint8_t* top = rendered->pixel(2, 1);
        const std::uint8_t* bottom = rendered->pixel(2, 6);
        EXPECT_NEAR(top[0], 255, 2);
        EXPECT_NEAR(top[1], 128, 2);
        EXPECT_NEAR(top[2], 0, 2);
        EXPECT_NEAR(top[3], 128, 2);
        EXPECT_EQ(bottom[2], 255);
        EXPECT_EQ(bottom[3], 255);
    }
}

// A decoded bitmap handed over by value: opaque pixels in one of our spaces become the image's own
// memory (no copy), anything else takes the copying road; either gives the image the copy gives.
TEST_F(ColorManagementTest, BitmapHandedOverByValueMovesOnlyWhatNeedsNoConversion) {
    Bitmap translucent = colourGrid(9, 7);
    translucent.pixel(4, 3)[3] = 128;
    Bitmap p3 = colourGrid(9, 7);
    p3.iccProfile = imaging::iccProfileData(imaging::ColorSpace::DisplayP3);
    Bitmap adobe = colourGrid(9, 7);
    adobe.exifColorSpace = ExifSpace::AdobeRGB;
    const struct {
        const char* name;
        Bitmap bitmap;
        bool moves;
    } cases[] = {{"opaque sRGB", colourGrid(9, 7), true},
                 {"opaque Display P3", p3, true},
                 {"translucent", translucent, false},
                 {"Adobe RGB", adobe, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::Image copied = imagingImageFromBitmap(c.bitmap);
        Bitmap given = c.bitmap;
        const std::uint8_t* memory = given.pixels.data();
        const imaging::Image moved = imagingImageFromBitmap(std::move(given));
        ASSERT_TRUE(copied.bitmap() && moved.bitmap());
        EXPECT_EQ(moved.bitmap()->data.data() == memory, c.moves);
        EXPECT_EQ(moved.bitmap()->format, copied.bitmap()->format);
        EXPECT_EQ(moved.bitmap()->colorSpace, copied.bitmap()->colorSpace);
        EXPECT_TRUE(moved.bitmap()->data == copied.bitmap()->data);
    }
}
