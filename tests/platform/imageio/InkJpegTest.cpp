// JPEGs of inks, as print workflows and scanners write them (CMYK, CMYK inverted under an Adobe marker,
// YCCK), are read as sRGB pictures: through their embedded CMYK profile where they carry one, else by
// the plain conversion; a grey JPEG is read grey. Each is read whole, reduced for a thumbnail, and from
// a file whose decoder reads it from the disk, and compared pixel by pixel with a reference conversion.
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imaging/ColorProfile.h"
#include "support/OtherWriters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "platform/base/File.h"

namespace imageio {
namespace {

namespace fs = std::filesystem;
using testsupport::writers::JpegInks;

constexpr int kPatch = 16;
// C M Y K, 0 for no ink.
constexpr std::array<std::array<std::uint8_t, 4>, 7> kInks = {{{0, 0, 0, 0},
                                                               {255, 0, 0, 0},
                                                               {0, 255, 0, 0},
                                                               {0, 0, 255, 0},
                                                               {0, 0, 0, 128},
                                                               {40, 120, 200, 30},
                                                               {200, 60, 10, 90}}};

testsupport::writers::Bytes patches() {
    const int width = kPatch * int(kInks.size());
    testsupport::writers::Bytes cmyk(std::size_t(width) * kPatch * 4);
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) cmyk[(std::size_t(y) * width + x) * 4 + c] = kInks[x / kPatch][c];
    return cmyk;
}

using Colours = std::array<std::array<std::uint8_t, 3>, kInks.size()>;

// The colour each patch must be read as: by Little CMS from the profile into its own sRGB, or plainly.
Colours reference(const testsupport::writers::Bytes& profile) {
    Colours colours{};
    if (profile.empty()) {
        for (std::size_t i = 0; i < kInks.size(); ++i)
            for (int c = 0; c < 3; ++c)
                colours[i][c] = std::uint8_t(((255 - kInks[i][c]) * (255 - kInks[i][3]) + 127) / 255);
        return colours;
    }
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_CMYK_8, output, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (std::size_t i = 0; i < kInks.size(); ++i) cmsDoTransform(transform, kInks[i].data(), colours[i].data(), 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(output);
    cmsCloseProfile(input);
    return colours;
}

// Each patch's centre against its reference, within what JPEG at quality 100 loses.
void expectPatches(const Bitmap& bitmap, const Colours& colours) {
    ASSERT_EQ(bitmap.width % int(kInks.size()), 0);
    const int patch = bitmap.width / int(kInks.size());
    for (std::size_t i = 0; i < kInks.size(); ++i) {
        const auto& expected = colours[i];
        const std::uint8_t* pixel = bitmap.pixel(int(i) * patch + patch / 2, bitmap.height / 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(pixel[c]), int(expected[std::size_t(c)]), 4)
                << "patch " << i << " channel " << c;
        EXPECT_EQ(pixel[3], 255) << "patch " << i;
    }
}

TEST(InkJpegTest, InksAreReadThroughTheirProfileElsePlainlyOnEveryRoad) {
    testsupport::TempDir folder;
    const auto profile = testsupport::writers::cmykProfile();
    // The profile makes colours the plain conversion does not: a reader that ignores it fails.
    const Colours throughProfile = reference(profile), plain = reference({});
    ASSERT_GT(std::abs(int(throughProfile[1][0]) - int(plain[1][0])), 100);
    const auto cmyk = patches();
    const int width = kPatch * int(kInks.size());
    struct Case {
        const char* name;
        JpegInks inks;
        bool withProfile;
    } cases[] = {
        {"CMYK", JpegInks::CMYK, false},
        {"inverted CMYK", JpegInks::InvertedCMYK, false},
        {"YCCK", JpegInks::YCCK, false},
        {"CMYK with its profile", JpegInks::CMYK, true},
        {"inverted CMYK with its profile", JpegInks::InvertedCMYK, true},
        {"YCCK with its profile", JpegInks::YCCK, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const testsupport::writers::Bytes used = test.withProfile ? profile : testsupport::writers::Bytes();
        const Colours& expected = test.withProfile ? throughProfile : plain;
        const auto bytes = testsupport::writers::inkJpeg(width, kPatch, cmyk, test.inks, used);
        const std::string path = (folder.path() / "inks.jpg").string();
        ASSERT_TRUE(base::File::write(path, bytes, {}));
        for (const bool padded : {false, true}) {
            SCOPED_TRACE(padded ? "read by the decoder from the file" : "read whole");
            // Past 32 MB the decoder reads the file itself as it needs its bytes.
            if (padded) fs::resize_file(path, std::uintmax_t(40) << 20);
            auto source = ImageSource::createWithURL(path);
            ASSERT_TRUE(source.ok()) << source.error().localizedDescription;
            auto image = (*source)->imageAtIndex(0);
            ASSERT_TRUE(image.ok()) << image.error().localizedDescription;
            ASSERT_EQ(image->width, width);
            ASSERT_EQ(image->height, kPatch);
            expectPatches(*image, expected);
            // What the pixels are encoded in now is sRGB, never the file's CMYK profile.
            EXPECT_EQ(imaging::colorSpaceOfICCProfile(image->iccProfile), imaging::ColorSpace::SRGB);
            base::Dictionary options{{keys::SourceThumbnailMaxPixelSize, width / 2}};
            auto thumbnail = (*source)->thumbnailAtIndex(0, base::Value(options));
            ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().localizedDescription;
            EXPECT_EQ(thumbnail->width, width / 2);
            expectPatches(*thumbnail, expected);
        }
    }
}

TEST(InkJpegTest, AGreyJpegIsReadGrey) {
    const int width = 64, height = 16;
    testsupport::writers::Bytes grey(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) grey[std::size_t(y) * width + x] = std::uint8_t((x / 16) * 80 + 10);
    auto source = ImageSource::createWithData(testsupport::writers::greyJpeg(width, height, grey));
    ASSERT_TRUE(source.ok()) << source.error().localizedDescription;
    EXPECT_EQ((*(*source)->propertiesAtIndex(0))[keys::ColorModel].toString(), keys::ColorModelGray);
    auto image = (*source)->imageAtIndex(0);
    ASSERT_TRUE(image.ok()) << image.error().localizedDescription;
    for (int patch = 0; patch < 4; ++patch) {
        const std::uint8_t* pixel = image->pixel(patch * 16 + 8, height / 2);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(pixel[c]), patch * 80 + 10, 1) << "patch " << patch;
        EXPECT_EQ(pixel[3], 255);
    }
}

}  // namespace
}  // namespace imageio
