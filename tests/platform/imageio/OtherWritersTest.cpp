// Files as other programs write them (one large PNG chunk, profiles and XMP packets far larger than a
// read's piece, long GIF extensions, large TIFF and DNG tags, large HEIF boxes) are read whole: the
// picture, its profile and its metadata, from the file as it stands and from the file with a long run
// of other bytes after it (which a JPEG's decoder then reads from the file itself).
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "support/OtherWriters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/File.h"

namespace imageio {
namespace {

namespace fs = std::filesystem;

TEST(OtherWritersTest, EveryReaderTakesLargeChunksSegmentsTagsAndBoxes) {
    testsupport::TempDir folder;
    const auto files = testsupport::writers::writeFilesOfOtherWriters(folder.path().string());
    ASSERT_GE(files.size(), 6u);
    for (const auto& file : files) {
        for (const bool padded : {false, true}) {
            SCOPED_TRACE(file.name + (padded ? ", followed by 40 MB" : ""));
            if (padded) fs::resize_file(file.path, std::uintmax_t(40) << 20);
            auto source = ImageSource::createWithURL(file.path);
            ASSERT_TRUE(source.ok()) << source.error().localizedDescription;
            auto properties = (*source)->propertiesAtIndex(0);
            ASSERT_TRUE(properties.ok()) << properties.error().localizedDescription;
            EXPECT_EQ((*properties)[keys::PixelWidth].toInt(), file.width);
            EXPECT_EQ((*properties)[keys::PixelHeight].toInt(), file.height);
            if (file.lensInXmp) {
                EXPECT_EQ((*properties)[keys::ExifAuxDictionary][keys::ExifAuxLensModel].toString(), "Lens");
            }
            auto image = (*source)->imageAtIndex(0);
            ASSERT_TRUE(image.ok()) << image.error().localizedDescription;
            EXPECT_EQ(image->width, file.width);
            EXPECT_EQ(image->height, file.height);
            if (!file.iccProfile.empty()) {
                EXPECT_TRUE(image->iccProfile == file.iccProfile);
                // Little CMS reads the version 4 profile: it is used (here it is sRGB's).
                EXPECT_EQ(imagingSpaceOfBitmap(*image), imaging::ColorSpace::SRGB);
            }
            auto thumbnail = (*source)->thumbnailAtIndex(
                0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 32}}));
            ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().localizedDescription;
            EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 32);
        }
    }
}

// A profile the colour engine cannot read (bytes that are no ICC profile, across three APP2 segments)
// is set aside: the picture and its metadata are read and the picture made an image all the same.
TEST(OtherWritersTest, AProfileThatCannotBeUsedNeverRefusesThePicture) {
    testsupport::writers::Bytes junk(150 << 10);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(i * 31 + 7);
    testsupport::TempDir folder;
    const auto path = (folder.path() / "junk-profile.jpg").string();
    ASSERT_TRUE(base::File::writeAtomically(path, testsupport::writers::jpegWithLargeSegments(
                                                      64, 48, junk, testsupport::writers::xmpPacket(100)))
                    .ok());
    auto source = ImageSource::createWithURL(path);
    ASSERT_TRUE(source.ok()) << source.error().localizedDescription;
    auto properties = (*source)->propertiesAtIndex(0);
    ASSERT_TRUE(properties.ok());
    EXPECT_EQ((*properties)[keys::ExifAuxDictionary][keys::ExifAuxLensModel].toString(), "Lens");
    auto image = (*source)->imageAtIndex(0);
    ASSERT_TRUE(image.ok()) << image.error().localizedDescription;
    EXPECT_EQ(image->width, 64);
    EXPECT_FALSE(imagingSpaceOfBitmap(*image).has_value());
    EXPECT_FALSE(imagingImageFromBitmap(*image).extent().isEmpty());
}

}  // namespace
}  // namespace imageio
