// ZOVAsset's image-filter images: oriented file and library images, the RAW filter of a DNG, the
// decoder for editing and its size limits, and animated GIFs.

#include <filesystem>
#include <thread>

#include "engine/core/GLStatus.h"
#include "library/core/ZOVAsset.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TestImages.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imaging/Context.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using imageio::keys::Orientation;

// Stored pixels: the left half red, the right half blue.
imageio::Bitmap halves(int width, int height) {
    // The picture is asymmetric from left to right, so a quarter turn leaves one colour on top and
    // the other below, and a turn the wrong way shows up as the colours swapped.
    imageio::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            // Integer division gives an odd width's spare column to blue; at width 40, columns 0
            // to 19 are red and 20 to 39 blue.
            bool left = x < width / 2;
            // 230 and 20 are about 0.90 and 0.08 of full scale, which leaves room for JPEG loss
            // before the 0.7 and 0.3 thresholds in expectRedAboveBlue.
            p[0] = left ? 230 : 20;
            p[1] = 20;
            p[2] = left ? 20 : 230;
            p[3] = 255;
        }
    return bitmap;
}

base::Data encode(const imageio::Bitmap& bitmap, const char* type, int orientation = 1) {
    auto destination = imageio::ImageDestination::createWithData(type);
    EXPECT_TRUE(destination);
    // The orientation is written only as a property; the pixels stay as stored. A reader that
    // ignores it therefore sees a 40 by 20 picture where the tests expect 20 by 40.
    destination->addImage(bitmap, base::Value(base::Dictionary{{Orientation, orientation}}));
    EXPECT_TRUE(destination->finalize()) << destination->error().localizedDescription;
    // The data is taken only after finalize, which completes the encoded file.
    return destination->data();
}

std::string writeFile(const testsupport::TempDir& dir, const std::string& name, const base::Data& data) {
    auto path = (dir.path() / name).string();
    // Mode "wb" truncates, so writing the same name twice in one directory replaces the earlier
    // file.
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(file);
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
    return path;
}

// Red above blue: what the halves look like turned upright with EXIF orientation 6.
void expectRedAboveBlue(const imaging::Image& image, double width, double height) {
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.extent().size, (base::Size{width, height}));
    const imaging::Bitmap* bitmap = image.bitmap();
    ASSERT_TRUE(bitmap);
    // Samples the middle column two pixels in from the top and bottom edges. For a 20 by 40 image
    // these are rows 2 and 37, far from the colour boundary at row 20, where compression blends
    // the two.
    auto top = bitmap->pixel(bitmap->width / 2, 2);
    auto bottom = bitmap->pixel(bitmap->width / 2, bitmap->height - 3);
    EXPECT_GT(top[0], 0.7f);
    EXPECT_LT(top[2], 0.3f);
    EXPECT_GT(bottom[2], 0.7f);
    EXPECT_LT(bottom[0], 0.3f);
}

// GoogleTest builds a new fixture for each test, so home and then dir are set up before the body
// runs, and they are torn down in reverse order after it.
class ZOVAssetImagesTest : public ::testing::Test {
protected:
    testsupport::ScopedHome home;
    testsupport::TempDir dir;
};

TEST_F(ZOVAssetImagesTest, FileImageFilterImageIsUprightAndDeliveredOnTheCallingThread) {
    auto path = writeFile(dir, "turned.jpg", encode(halves(40, 20), imageio::types::JPEG, 6));
    auto asset = ZOVAsset::assetWithURL(path);
    int calls = 0;
    imaging::Image delivered;
    auto caller = std::this_thread::get_id();
    // The callback captures locals by reference and the count is checked straight after the call,
    // so both rely on kSynchronous delivering before the method returns.
    asset->getCIImageWithOptions(ZOVAsset::kSynchronous | ZOVAsset::kUnadjusted,
                                 [&](const imaging::Image& image) {
                                     ++calls;
                                     EXPECT_EQ(std::this_thread::get_id(), caller);
                                     delivered = image;
                                 });
    EXPECT_EQ(calls, 1);
    expectRedAboveBlue(delivered, 20, 40);

    // The size and the platform images are upright too.
    EXPECT_EQ(asset->dimensions(), (base::Size{20, 40}));
    auto thumbnail = asset->thumbnailAtSize({10, 10}, false).qimage();
    // The upright 20 by 40 picture fits a 10 by 10 box at a quarter of its size, giving 5 by 10.
    // Rows 1 and 8 below then lie on either side of the colour boundary at row 5.
    ASSERT_EQ(thumbnail.size(), QSize(5, 10));
    EXPECT_GT(thumbnail.pixelColor(2, 1).red(), 180);
    EXPECT_GT(thumbnail.pixelColor(2, 8).blue(), 180);

    // A missing file and a catalog-less, file-less asset both deliver the null image once.
    auto missing = ZOVAsset::assetWithURL((dir.path() / "gone.jpg").string());
    // The counter still holds 1 from the first asset and must be cleared for the next check to
    // mean anything.
    calls = 0;
    missing->getCIImageWithOptions(ZOVAsset::kSynchronous, [&](const imaging::Image& image) {
        ++calls;
        EXPECT_TRUE(image.isNull());
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(ZOVAssetImagesTest, LibraryItemImageFilterImageAppliesTheDeliveredOrientation) {
    auto library = photos::PhotoLibrary::shared();
    auto path = writeFile(dir, "item.jpg", encode(halves(40, 20), imageio::types::JPEG, 6));
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
        // The placeholder's identifier is available inside the change block, before the item is
        // committed. Waiting for the changes makes it usable for the fetch that follows.
        identifier = changes.creationRequestForAssetFromImageAtFileURL(path)
                         .placeholderForCreatedAsset()
                         .localIdentifier;
    }));
    auto asset =
        ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    ASSERT_TRUE(asset);
    imaging::Image delivered;
    int calls = 0;
    asset->getCIImageWithOptions(ZOVAsset::kSynchronous, [&](const imaging::Image& image) {
        ++calls;
        delivered = image;
    });
    EXPECT_EQ(calls, 1);
    expectRedAboveBlue(delivered, 20, 40);
    EXPECT_FALSE(asset->rawFilter());
    EXPECT_FALSE(asset->animatedImage());
}

TEST_F(ZOVAssetImagesTest, EditingDecoderAppliesOrientationAndLimitsTheSize) {
    // Orientation comes from the argument, not from the data.
    base::Size full;
    // Starts as true so that the later check for false proves the decoder wrote the flag.
    bool reduced = true;
    std::shared_ptr<imageio::RawFilter> raw;
    auto small = encode(halves(40, 20), imageio::types::JPEG);
    auto image = ZOVAsset::imageForEditingWithImageData(small, std::nullopt, 6, true, &reduced, &full, &raw);
    expectRedAboveBlue(image, 20, 40);
    EXPECT_FALSE(reduced);
    // The reported full size is measured after turning, hence 20 by 40 and not the stored 40 by
    // 20.
    EXPECT_EQ(full, (base::Size{20, 40}));
    EXPECT_FALSE(raw) << "a non-RAW image has no RAW filter";

    // Over the GPU limit: scaled to fit it; without downsampling: unchanged.
    int limit = std::min(4096, maxGLTextureSize());
    // A limit of 0 would make the size cases below meaningless, so the test stops here.
    ASSERT_GT(limit, 0);
    // With a limit of 4096 this is 5000 by 1000, so only the width is too large. The pixels are
    // left unset because only sizes are compared.
    auto wide = encode(imageio::Bitmap(limit + 904, 1000), imageio::types::PNG);
    auto path = writeFile(dir, "wide.png", wide);
    struct Case {
        bool downsample;
        bool fromData;
        bool reduced;
        double width;
    } cases[] = {{true, true, true, double(limit)},
                 {true, false, true, double(limit)},
                 {false, true, false, double(limit + 904)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "downsample " << c.downsample << " data " << c.fromData);
        image = ZOVAsset::imageForEditingWithImageData(
            c.fromData ? std::optional<base::Data>(wide) : std::nullopt,
            c.fromData ? std::nullopt : std::optional<std::string>(path), 1, c.downsample, &reduced, &full,
            nullptr);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(reduced, c.reduced);
        // The full size stays that of the source even when the returned image has been scaled
        // down.
        EXPECT_EQ(full, (base::Size{double(limit + 904), 1000}));
        EXPECT_NEAR(image.extent().size.width, c.width, 1e-6);
        // The height follows the same scale and is not rounded to whole pixels: with a limit of
        // 4096 it is 1000 * 4096 / 5000 = 819.2.
        EXPECT_NEAR(image.extent().size.height, 1000 * c.width / (limit + 904), 1e-6);
    }

    EXPECT_TRUE(
        ZOVAsset::imageForEditingWithImageData(std::nullopt, std::nullopt, 1, true, &reduced, &full, &raw)
            .isNull());
    // Four bytes that form no picture give a null image, here with all three output pointers null
    // as well.
    EXPECT_TRUE(ZOVAsset::imageForEditingWithImageData(base::Data{1, 2, 3, 4}, std::nullopt, 1, true, nullptr,
                                                       nullptr, nullptr)
                    .isNull());
}

// The editing decoder given a file reads the picture, not the file: a small picture at the start of
// a large file (the rest sparse padding) costs what the picture does.
TEST_F(ZOVAssetImagesTest, EditingDecoderReadsAFileOnlyAsFarAsItsPicture) {
    auto path = writeFile(dir, "padded.jpg", encode(halves(40, 20), imageio::types::JPEG));
    // Growing the file to 64 MiB adds zeros after the JPEG's end marker, so the picture itself is
    // unchanged.
    std::filesystem::resize_file(path, std::uintmax_t(64) << 20);
    base::Size full;
    bool reduced = true;
    std::shared_ptr<imageio::RawFilter> raw;
    // The counter is cumulative, so it is sampled right before and after the decode to leave out
    // the file writing above.
    const auto before = testsupport::bytesReadSoFar();
    auto image = ZOVAsset::imageForEditingWithImageData(std::nullopt, path, 6, true, &reduced, &full, &raw);
    const auto read = testsupport::bytesReadSoFar() - before;
    expectRedAboveBlue(image, 20, 40);
    EXPECT_FALSE(raw);
    // 4 MiB allows for generous buffering yet is a sixteenth of the file, so a full read fails
    // clearly.
    EXPECT_LT(read, std::uint64_t(4) << 20) << "the whole file was read to edit its picture";
}

TEST_F(ZOVAssetImagesTest, DngGivesARawFilterThatRendersAndIsNeverReduced) {
    imageio::Bitmap grey(64, 48);
    // Every fourth byte is alpha and stays opaque; the other three are equal, which makes a
    // uniform neutral grey.
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = (i % 4 == 3) ? 255 : 128;
    auto path = writeFile(dir, "raw.dng", encode(grey, imageio::types::DNG));
    auto asset = ZOVAsset::assetWithURL(path);
    ASSERT_TRUE(asset->isRawPhoto());

    auto filter = asset->rawFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(asset->nativePixelDimensions(), (base::Size{64, 48}));
    std::shared_ptr<imageio::RawFilter> handed;
    bool reduced = true;
    base::Size full;
    auto image =
        ZOVAsset::imageForEditingWithImageData(std::nullopt, path, 1, true, &reduced, &full, &handed);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(handed);
    EXPECT_FALSE(reduced);
    EXPECT_EQ(full, (base::Size{64, 48}));

    auto context = imaging::Context::create();
    ASSERT_TRUE(context);
    // A non-null image does not yet show that the filter yields pixels, so it is rendered and its
    // centre inspected.
    auto rendered = context->render(image, image.extent());
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->width, 64);
    auto centre = rendered->pixel(32, 24);
    // RAW processing may shift brightness, so the level has only a loose lower bound; the channels
    // must stay within 0.08 of each other, which keeps the grey neutral.
    EXPECT_GT(centre[1], 0.2f);
    EXPECT_NEAR(centre[0], centre[1], 0.08f);
    EXPECT_NEAR(centre[2], centre[1], 0.08f);

    // A JPEG is no RAW photo.
    auto jpeg =
        ZOVAsset::assetWithURL(writeFile(dir, "still.jpg", encode(halves(8, 8), imageio::types::JPEG)));
    EXPECT_FALSE(jpeg->rawFilter());
    EXPECT_EQ(jpeg->nativePixelDimensions(), (base::Size{8, 8}));
}

TEST_F(ZOVAssetImagesTest, AnimatedGifGivesFramesDelaysAndLoopCount) {
    // GIF delays count hundredths of a second, so 10, 0 and 50 become 0.1, 0.1 and 0.5 seconds.
    auto gif =
        imageio::testing::makeGif({0, 1, 2}, {10, 0, 50}, 3);  // a zero delay plays at a tenth of a second
    // The extension is matched whatever its case. The base names differ too, so the files stay
    // separate on a case-insensitive file system.
    for (const char* name : {"anim.gif", "ANIM2.GIF", "anim3.Gif"}) {
        SCOPED_TRACE(name);
        auto animation = ZOVAsset::assetWithURL(writeFile(dir, name, gif))->animatedImage();
        ASSERT_TRUE(animation);
        ASSERT_EQ(animation->frames.size(), 3u);
        EXPECT_EQ(animation->delays, (std::vector<double>{0.1, 0.1, 0.5}));
        EXPECT_EQ(animation->loopCount, 3);
        // Summing 0.1, 0.1 and 0.5 can round in the last place, so the total is compared with a
        // small tolerance, unlike the exact delays above.
        EXPECT_DOUBLE_EQ(animation->duration(), 0.7);
        EXPECT_EQ(animation->frames[1].size(), (base::Size{8, 6}));
        QColor second = animation->frames[1].qimage().pixelColor(4, 3);
        EXPECT_EQ(second.green(), 255);
        EXPECT_EQ(second.red(), 0);
    }
    EXPECT_FALSE(
        ZOVAsset::assetWithURL(writeFile(dir, "still.jpg", encode(halves(8, 8), imageio::types::JPEG)))
            ->animatedImage());
    // The extension and the first three signature letters are not enough to count as an animation.
    EXPECT_FALSE(
        ZOVAsset::assetWithURL(writeFile(dir, "fake.gif", base::Data{'G', 'I', 'F'}))->animatedImage());
}

}  // namespace
