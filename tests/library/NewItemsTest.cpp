// New library items: the "IMG_" naming rule, items from data, images and rendered images with DNG
// companions and adjusted renditions, album insertion, RAW+JPEG and HEIF detection, failures.
#include <QImage>

#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <set>

#include "library/core/AssetHelpers.h"
#include "library/core/LibraryQueries.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/PixelCompare.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace photos;

namespace {

// Holds both arguments of a completion, so that a single promise can carry them to the test's
// thread. On success the error is empty, on failure the asset is null.
struct Created {
    std::optional<base::Error> error;
    AssetPtr asset;
};

// Waits at most 20 seconds, so that a completion that never comes fails the test instead of
// hanging the run. After a timeout both members are empty, and the caller's own check of the asset
// or the error then stops the test. The future is used up by get, so each one can be waited for
// once.
Created wait(std::future<Created>& future) {
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        return {};
    }
    return future.get();
}

// Turns a promise into a completion. The promise is held by reference and must outlive the
// operation, which is why the tests keep it beside the wait. The completion may be called once
// only: a second set_value throws.
PHPhotoLibraryExtensions::Completion capture(std::promise<Created>& promise) {
    return [&promise](std::optional<base::Error> error, AssetPtr asset) {
        promise.set_value({error, asset});
    };
}

// A small opaque picture. The samples are four bytes to a pixel, so the loop steps by 4 and writes
// the first channel and the alpha.
imageio::Bitmap bitmap(int width, int height) {
    imageio::Bitmap pixels(width, height);
    for (std::size_t i = 0; i < pixels.pixels.size(); i += 4) {
        pixels.pixels[i] = 200;
        pixels.pixels[i + 3] = 255;
    }
    return pixels;
}

// Each test gets its own home, and so an empty library. Tests make items through addItem or the
// functions under test and then look at them through the same library object.
class NewItemsTest : public ::testing::Test {
protected:
    // The library is opened here, after the home member has been constructed, so that it is found
    // inside the test's home.
    void SetUp() override { library = PhotoLibrary::shared(); }

    // An item whose resources have these original names and types (file contents do not matter here).
    AssetPtr addItem(std::vector<std::pair<ResourceType, std::string>> resources,
                     MediaType media = MediaType::Image) {
        // Set inside the change block from the placeholder and used after the change has been
        // committed: only then can the real item be fetched.
        std::string identifier;
        EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            // The file on disk gets a running number so that two resources never share a path,
            // while the name under test travels separately as the original name. All files are
            // JPEGs whatever their extension says.
            for (auto& [type, name] : resources) {
                auto path =
                    home.path() / ("r" + std::to_string(counter++) + fs::path(name).extension().string());
                QImage image(4, 4, QImage::Format_RGB32);
                image.fill(Qt::red);
                image.save(QString::fromStdString(path.string()), "JPEG");
                request.addResourceWithFileURL(type, path.string(), {name, "", false});
            }
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        }));
        (void)media;
        return library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    }

    // Declared before the library, so it is destroyed after this fixture's reference to the
    // library has been let go.
    testsupport::ScopedHome home;
    std::shared_ptr<PhotoLibrary> library;
    int counter = 0;
};

TEST_F(NewItemsTest, NextFileNameContinuesTheCameraRollAndWraps) {
    EXPECT_EQ(PHPhotoLibraryExtensions::nextAssetFilename(), "IMG_0001");  // empty camera roll
    struct Case {
        const char* name;
        long next;
    };
    // The number is read from the last four digits and wraps at 10000: 9999 gives 0, and 12345
    // gives 2345 + 1 = 2346. Using four digits only also keeps names with more digits than a long
    // holds from overflowing: ...5807 gives 5808. A name without digits starts again at 1.
    const Case numbers[] = {{"IMG_0041.JPG", 42},
                            {"IMG_9999.HEIC", 0},
                            {"IMG_ABC.JPG", 1},
                            {"IMG_IMG_0007.JPG", 8},
                            {"IMG_9223372036854775807.JPG", 5808},  // more digits than a long holds
                            {"IMG_99999999999999999999999999990041.JPG", 42},
                            {"IMG_12345.JPG", 2346}};
    for (auto& test : numbers)
        EXPECT_EQ(PHPhotoLibraryExtensions::nextNumberAfterFilename(test.name), test.next) << test.name;

    // A photo and then a video: videos take numbers from the same series, so the next name follows
    // IMG_0100.MOV and not the photo.
    addItem({{ResourceType::Photo, "IMG_0099.JPG"}});
    addItem({{ResourceType::Video, "IMG_0100.MOV"}});
    EXPECT_EQ(PHPhotoLibraryExtensions::nextAssetFilename(), "IMG_0101");
    // The number handed out is also kept in the user defaults.
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("LastAssetIndex", 0), 101);
    addItem({{ResourceType::Photo, "IMG_9999.HEIC"}});
    EXPECT_EQ(PHPhotoLibraryExtensions::nextAssetFilename(), "IMG_0000");
    // Exactly 100 newer items without the IMG_ prefix push IMG_9999 out of the range looked at, so
    // the numbering starts over as in an empty library.
    for (int i = 0; i < 100; ++i) addItem({{ResourceType::Photo, "DSC_" + std::to_string(i) + ".JPG"}});
    EXPECT_EQ(PHPhotoLibraryExtensions::nextAssetFilename(),
              "IMG_0001");  // only the newest 100 are looked at
}

TEST_F(NewItemsTest, RawPlusJPEGAndHEIFDetection) {
    // The RAW file is only the alternate resource, yet it gives the item its name and makes it
    // count as RAW; the JPEG beside it makes it RAW plus JPEG.
    auto pair =
        addItem({{ResourceType::Photo, "IMG_0001.JPG"}, {ResourceType::AlternatePhoto, "IMG_0001.cr2"}});
    EXPECT_EQ(PHAssetPixquaPro::originalFilename(*pair), "IMG_0001.cr2");
    EXPECT_TRUE(PHAssetPixquaPro::isRawPhoto(*pair));
    EXPECT_TRUE(PHAssetPixquaPro::isRawPlusJPEGPhoto(*pair));
    EXPECT_FALSE(PHAssetPixquaPro::isHEICPhoto(*pair));

    // The ORF extension is not among those taken as RAW, so the item falls back to its JPEG name
    // and counts as a plain photo despite its second resource.
    auto jpegWithAlternate =
        addItem({{ResourceType::Photo, "IMG_0002.JPG"}, {ResourceType::AlternatePhoto, "IMG_0002.ORF"}});
    EXPECT_EQ(PHAssetPixquaPro::originalFilename(*jpegWithAlternate), "IMG_0002.JPG");
    EXPECT_FALSE(PHAssetPixquaPro::isRawPhoto(*jpegWithAlternate));

    auto heif = addItem({{ResourceType::Photo, "IMG_0003.heic"}});
    EXPECT_TRUE(PHAssetPixquaPro::isHEICPhoto(*heif));

    // One row for each answer the resource helpers give; a null description means that the text is
    // not checked for that row.
    struct Resource {
        ResourceType type;
        const char* name;
        bool raw, heic;
        const char* description;
    };
    // RAW depends on the kind of resource as well as on the extension: a DNG stored as the
    // full-size photo is not a RAW original. HEIC goes by the name here, as even the video row
    // answers yes.
    const Resource resources[] = {
        {ResourceType::Photo, "IMG_0001.cr2", true, false,
         "<PHAssetResource>: type = photo public.jpeg IMG_0001.cr2"},
        {ResourceType::FullSizePhoto, "IMG_0001.DNG", false, false, nullptr},
        {ResourceType::Photo, "IMG_0001.ORF", false, false, nullptr},
        {ResourceType::AlternatePhoto, "IMG_0001.RF", true, false, nullptr},
        {ResourceType::Video, "IMG_0001.HEIC", false, true, nullptr},
        {ResourceType::AdjustmentBasePhoto, "a.jpg", false, false,
         "<PHAssetResource>: type = adjsutmentBasePhoto public.jpeg a.jpg"},
    };
    for (auto& test : resources) {
        // Built directly from its parts, without a library item. The type identifier is
        // public.jpeg in every row, so a HEIC answer can only come from the name.
        AssetResource resource(test.type, "public.jpeg", test.name, "x", "");
        EXPECT_EQ(PHAssetResourcePixquaPro::isRawImage(resource), test.raw) << test.name;
        EXPECT_EQ(PHAssetResourcePixquaPro::isHEICImage(resource), test.heic) << test.name;
        if (test.description) {
            EXPECT_EQ(PHAssetResourcePixquaPro::verboseDescription(resource), test.description);
        }
    }
}

TEST_F(NewItemsTest, ItemsFromDataAndImagesGetTheNextNameAndJoinTheirAlbum) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(QString::fromStdString((home.path() / "in.jpg").string()), "JPEG");
    std::ifstream file(home.path() / "in.jpg", std::ios::binary);
    // The encoded bytes are read back from the file, as the function under test takes file
    // contents and not a decoded picture.
    base::Data data((std::istreambuf_iterator<char>(file)), {});

    std::promise<Created> first;
    auto firstFuture = first.get_future();
    // No base name is given, so the next free name is used: IMG_0001 in an empty library.
    PHPhotoLibraryExtensions::createNewAssetWithImageData(data, "JPG", std::nullopt, std::string("Holiday"),
                                                          capture(first));
    // The first item has to be finished before the second starts: the next number is found by
    // looking at the items already in the library.
    auto created = wait(firstFuture);
    ASSERT_FALSE(created.error);
    ASSERT_TRUE(created.asset);
    EXPECT_EQ(PHAssetPixquaPro::originalFilename(*created.asset), "IMG_0001.JPG");

    std::promise<Created> second;
    auto secondFuture = second.get_future();
    // The type identifier decides both the encoding and the extension: public.tiff gives
    // IMG_0002.TIF.
    PHPhotoLibraryExtensions::createNewAssetWithImage(ui::Image(image), std::string("public.tiff"),
                                                      std::nullopt, std::nullopt, std::nullopt,
                                                      std::string("Holiday"), capture(second));
    auto tiff = wait(secondFuture);
    ASSERT_TRUE(tiff.asset) << (tiff.error ? tiff.error->localizedDescription : "");
    EXPECT_EQ(PHAssetPixquaPro::originalFilename(*tiff.asset), "IMG_0002.TIF");
    EXPECT_EQ(tiff.asset->pixelWidth(), 20);

    FetchOptions byTitle;
    // Looked up by title, because two albums of the same name would otherwise go unnoticed: the
    // count below must be 1 after two insertions.
    byTitle.predicate = Predicate::format("localizedTitle == %@", {"Holiday"});
    auto albums = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                         AssetCollectionSubtype::AlbumRegular, byTitle);
    ASSERT_EQ(albums.count(), 1u);  // created once, reused the second time
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*albums.firstObject()).count(), 2u);
    // The operations' temporary folders are gone.
    EXPECT_TRUE(fs::is_empty(base::Paths::privateTemporaryFolder()));

    // A hostile base name stays a plain name.
    std::promise<Created> third;
    auto thirdFuture = third.get_future();
    // Only the last part of the name is kept: ../../escape with the extension JPG becomes
    // escape.JPG.
    PHPhotoLibraryExtensions::createNewAssetWithImageData(data, "JPG", std::string("../../escape"),
                                                          std::nullopt, capture(third));
    auto escaped = wait(thirdFuture);
    ASSERT_TRUE(escaped.asset);
    EXPECT_EQ(PHAssetPixquaPro::originalFilename(*escaped.asset), "escape.JPG");
    // Two levels up from an operation's folder inside tmp is the home itself, so this is where the
    // file would land if the dots were followed.
    EXPECT_FALSE(fs::exists(home.path() / "escape.JPG"));
}

TEST_F(NewItemsTest, RenderedImagesWithDNGAndAdjustedRendition) {
    // The photo is 30 x 20 and the rendition 20 x 30 with orientation 6. Turned upright the
    // rendition is 30 x 20 as well, which tells a turned picture from one stored as it came.
    PHPhotoLibraryExtensions::RenderedImage processed{bitmap(30, 20), {}};
    PHPhotoLibraryExtensions::RenderedImage adjusted{bitmap(20, 30), {{"Orientation", 6}}};
    photos::AdjustmentData adjustment{"com.vund.pixqua", "1.0.0", {9}};
    // Not a real DNG, only 64 equal bytes: as a companion of the photo it is stored without having
    // to decode.
    base::Data dng(64, 0x49);
    std::promise<Created> done;
    auto future = done.get_future();
    PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(processed, adjusted, adjustment, dng,
                                                               std::nullopt, std::nullopt, std::nullopt,
                                                               std::nullopt, capture(done));
    auto created = wait(future);
    ASSERT_TRUE(created.asset) << (created.error ? created.error->localizedDescription : "");
    auto resources = AssetResource::assetResourcesForAsset(*created.asset);
    // Photo, DNG, rendition and adjustment data. The first three are checked in this order, and
    // the adjustment data is read back through the library.
    ASSERT_EQ(resources.size(), 4u);
    EXPECT_EQ(resources[0].type(), ResourceType::Photo);
    EXPECT_EQ(resources[0].originalFilename(), "IMG_0001.JPG");
    EXPECT_EQ(resources[1].type(), ResourceType::AlternatePhoto);
    EXPECT_EQ(resources[1].originalFilename(), "IMG_0001.DNG");
    EXPECT_EQ(resources[2].type(), ResourceType::FullSizePhoto);
    EXPECT_EQ(library->adjustmentDataForAsset(*created.asset), adjustment);
    QImage rendition(QString::fromStdString(resources[2].filePath()));
    EXPECT_EQ(rendition.width(), 30);  // turned upright
    EXPECT_EQ(rendition.height(), 20);

    // On its own the DNG is the item's photo, so it must be one that decodes.
    auto writer = imageio::ImageDestination::createWithData(imageio::types::DNG);
    ASSERT_TRUE(writer);
    // A real picture is encoded this time, since the bytes used above would not decode.
    writer->addImage(bitmap(64, 48));
    ASSERT_TRUE(writer->finalize());
    std::promise<Created> dngOnly;
    auto dngFuture = dngOnly.get_future();
    // The given base name replaces the numbering, and the DNG becomes the main photo instead of an
    // alternate one, because there is no JPEG for it to accompany.
    PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
        std::nullopt, std::nullopt, std::nullopt, writer->data(), std::nullopt, std::nullopt,
        std::string("RAW_1"), std::nullopt, capture(dngOnly));
    auto raw = wait(dngFuture);
    ASSERT_TRUE(raw.asset) << (raw.error ? raw.error->localizedDescription : "");
    auto rawResources = AssetResource::assetResourcesForAsset(*raw.asset);
    ASSERT_EQ(rawResources.size(), 1u);
    EXPECT_EQ(rawResources[0].type(), ResourceType::Photo);
    EXPECT_EQ(rawResources[0].originalFilename(), "RAW_1.DNG");
}

// Stored 1200 x 800 with its left half `left` and its right half `right`.
imageio::Bitmap halves(const std::array<std::uint8_t, 3>& left, const std::array<std::uint8_t, 3>& right) {
    imageio::Bitmap pixels(1200, 800);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            // The split is at column 600: 0 to 599 take the left colour, 600 to 1199 the right
            // one.
            const auto& colour = x < pixels.width / 2 ? left : right;
            std::uint8_t* p = pixels.pixel(x, y);
            // Three colour bytes are copied; the alpha is not part of the colour and is set on its
            // own.
            std::copy(colour.begin(), colour.end(), p);
            p[3] = 255;
        }
    return pixels;
}

// An item made from pixels the caller holds (the camera's own JPEG, an image, a rendered photo with its
// adjusted rendition) is shown at once from a picture in hand, before any of its files is read: the
// picture of the item as it is shown (its edits applied, turned upright as its orientation tag says), no
// larger than the pictures kept in hand.
TEST_F(NewItemsTest, AnItemMadeFromPixelsInHandHasItsPictureInHandAsItsFileIsShown) {
    // Two pairs of clearly different colours: swapped halves show a wrong turn, and green and
    // yellow in place of red and blue show which of the two pictures of an edited item was taken.
    const std::array<std::uint8_t, 3> red{220, 30, 30}, blue{30, 40, 220}, green{30, 200, 60}, yellow{230, 220, 40};
    // Orientation 6 is shown turned a quarter to the right, so the stored left half ends up on
    // top.
    const base::Dictionary turned{{imageio::keys::Orientation, 6}};
    // One way of making an item; each takes the completion to call, so that the loop below can
    // treat them alike.
    struct Case {
        const char* name;
        std::function<void(PHPhotoLibraryExtensions::Completion)> make;
    };
    const Case cases[] = {
        {"the camera's JPEG",
         [&](auto done) {
             // Encoded here with its orientation tag, as the function is handed finished JPEG
             // bytes and has to find the tag in them.
             auto jpeg = imageio::ImageDestination::createWithData(imageio::types::JPEG);
             jpeg->addImage(halves(red, blue), base::Value(turned));
             // A failed check leaves only this lambda. The completion is then never called, and
             // the test ends at the timeout in wait.
             ASSERT_TRUE(jpeg->finalize());
             PHPhotoLibraryExtensions::createAssetWithImageData(jpeg->data(), "JPG", done, true);
         }},
        {"an image",
         [&](auto done) {
             PHPhotoLibraryExtensions::createNewAssetWithImage(
                 imageio::uiImageFromBitmap(halves(red, blue)), std::nullopt, std::nullopt, std::nullopt, turned,
                 std::nullopt, done);
         }},
        {"a rendered photo and its adjusted rendition",
         [&](auto done) {
             // Both pictures carry the same tag but different colours; the item has to be shown as
             // the green and yellow rendition, not as the processed photo.
             PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
                 PHPhotoLibraryExtensions::RenderedImage{halves(red, blue), turned},
                 PHPhotoLibraryExtensions::RenderedImage{halves(green, yellow), turned},
                 photos::AdjustmentData{"com.vund.pixqua", "1.0.0", {9}}, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, done);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<Created> done;
        auto future = done.get_future();
        c.make(capture(done));
        auto created = wait(future);
        ASSERT_TRUE(created.asset) << (created.error ? created.error->localizedDescription : "");

        // Asked for before the request below, so the picture cannot have come from the test's own
        // decoding.
        auto inHand = ImageManager::pictureInHand(*created.asset);
        ASSERT_TRUE(inHand) << "no picture in hand";
        const QImage picture = inHand->orientedPixels();
        // Turned upright, 1200 x 800 becomes 800 x 1200. Reduced to a longer side of 640, the
        // width is 800 x 640 / 1200 = 426.7, which rounds to 427.
        EXPECT_EQ(picture.size(), QSize(427, 640)) << "not upright, or not reduced to the side kept in hand";
        ImageRequestOptions options;
        // The handler must have run by the time the call returns, since the decoded picture is
        // read on the next line without waiting.
        options.synchronous = true;
        options.deliveryMode = ImageRequestDeliveryMode::HighQualityFormat;
        ui::Image decoded;
        ImageManager::defaultManager().requestImageForAsset(
            *created.asset, {640, 640}, ImageContentMode::AspectFit, options,
            [&](const ui::Image& image, const base::Dictionary&) { decoded = image; });
        ASSERT_FALSE(decoded.isNull());
        // The decoded file is first brought to the size of the picture in hand, so that the two
        // can be compared pixel by pixel. The case name is part of the label, so a failure points
        // to its way of making the item.
        testsupport::expectShownIsSaved(
            std::string("in-hand-") + c.name, picture.convertToFormat(QImage::Format_RGBA8888),
            testsupport::scaledInside(decoded.orientedPixels(), picture.size()), 6);
    }
}

// A RAW plus JPEG item is made whole or not at all: when the DNG cannot be written (the disk refuses
// files that large) no item is made, nothing of the operation stays behind and the caller hears why.
TEST_F(NewItemsTest, ADNGThatCannotBeWrittenMakesNoItem) {
    // At 30 x 20 the photo's JPEG fits well under the limit, so the DNG is the one file that
    // fails.
    const PHPhotoLibraryExtensions::RenderedImage processed{bitmap(30, 20), {}};
    const photos::AdjustmentData adjustment{"com.vund.pixqua", "1.0.0", {9}};
    // 4 << 20 is 4194304 bytes, four times the limit of 1 << 20 set below.
    const base::Data dng(4 << 20, 0x49);
    // Made before the operation runs: is_empty throws for a path that does not exist, and the
    // folder must be there to be checked afterwards.
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    ASSERT_TRUE(temporary);
    // Both shapes of item are tried, since a failed DNG must also take the rendition and its
    // adjustment data with it.
    for (bool withRendition : {false, true}) {
        SCOPED_TRACE(withRendition ? "with an adjusted rendition" : "photo and DNG");
        std::promise<Created> done;
        auto future = done.get_future();
        Created result;
        {
            // The limit holds only in this block. The wait is inside it as well, because files may
            // still be being written after the call has returned.
            testsupport::ScopedFileSizeLimit limit(1 << 20);
            PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
                processed, withRendition ? std::optional(processed) : std::nullopt,
                withRendition ? std::optional(adjustment) : std::nullopt, dng, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, capture(done));
            result = wait(future);
        }
        EXPECT_FALSE(result.asset);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, PHPhotoLibraryExtensions::kErrorDomain);
        EXPECT_EQ(result.error->code, PHPhotoLibraryExtensions::kErrorWrite);
        // The text has to name the DNG, so that the user learns which part could not be saved.
        EXPECT_NE(result.error->localizedDescription.find("DNG"), std::string::npos)
            << result.error->localizedDescription;
        EXPECT_EQ(library->fetchAssets().count(), 0u);
        EXPECT_TRUE(fs::is_empty(*temporary)) << "the operation's folder stays behind";
    }
    // With room for it the same item is made whole.
    std::promise<Created> done;
    auto future = done.get_future();
    // The limit is gone by now. The same bytes succeed, which shows that the failures above came
    // from the limit and not from the DNG's contents.
    PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(processed, std::nullopt, std::nullopt, dng,
                                                               std::nullopt, std::nullopt, std::nullopt,
                                                               std::nullopt, capture(done));
    auto created = wait(future);
    ASSERT_TRUE(created.asset) << (created.error ? created.error->localizedDescription : "");
    // The photo and its DNG; without a rendition there is nothing else to store.
    EXPECT_EQ(AssetResource::assetResourcesForAsset(*created.asset).size(), 2u);
}

// The adjusted rendition is the look the photographer asked for: an item without it is not made.
TEST_F(NewItemsTest, AnAdjustedRenditionThatCannotBeWrittenMakesNoItem) {
    const PHPhotoLibraryExtensions::RenderedImage processed{bitmap(30, 20), {}};
    // Noise does not compress: its JPEG is far larger than the limit below, the small photo's is not.
    imageio::Bitmap noise(1600, 1200);
    // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps at 32 bits by
    // definition, and the top byte is used because the low bits of such a generator repeat after
    // short cycles.
    std::uint32_t state = 12345;
    for (auto& byte : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    const PHPhotoLibraryExtensions::RenderedImage adjusted{noise, {}};
    const photos::AdjustmentData adjustment{"com.vund.pixqua", "1.0.0", {9}};
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    ASSERT_TRUE(temporary);
    std::promise<Created> done;
    auto future = done.get_future();
    Created result;
    {
        // 256 << 10 is 262144 bytes. The 30 x 20 photo is only 2400 bytes even before compression,
        // while the noise starts from 1600 x 1200 x 4 = 7680000.
        testsupport::ScopedFileSizeLimit limit(256 << 10);
        PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(processed, adjusted, adjustment,
                                                                   std::nullopt, std::nullopt, std::nullopt,
                                                                   std::nullopt, std::nullopt, capture(done));
        result = wait(future);
    }
    EXPECT_FALSE(result.asset);
    ASSERT_TRUE(result.error);
    // The message must speak of the adjusted picture, as the photo itself could have been written.
    EXPECT_NE(result.error->localizedDescription.find("adjusted"), std::string::npos)
        << result.error->localizedDescription;
    // The photo alone would have fitted, so an empty library shows that it was not kept without
    // its rendition.
    EXPECT_EQ(library->fetchAssets().count(), 0u);
    EXPECT_TRUE(fs::is_empty(*temporary)) << "the operation's folder stays behind";
}

TEST_F(NewItemsTest, FailuresAreReportedAsFailures) {
    // A call that must fail, with the error code expected from it; the name tells the cases apart
    // in a failure message.
    struct Case {
        const char* name;
        std::function<void(PHPhotoLibraryExtensions::Completion)> run;
        std::int64_t code;
    };
    const Case cases[] = {
        {"no image",
         [](auto completion) {
             // A null image leaves nothing to encode.
             PHPhotoLibraryExtensions::createNewAssetWithImage(ui::Image(), {}, completion);
         },
         PHPhotoLibraryExtensions::kErrorNoImage},
        {"nothing to write",
         [](auto completion) {
             PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, completion);
         },
         PHPhotoLibraryExtensions::kErrorNoImage},
        {"adjusted without data",
         [](auto completion) {
             // The same picture serves as photo and as rendition. What is missing is the
             // adjustment data, without which a rendition is refused.
             PHPhotoLibraryExtensions::RenderedImage image{bitmap(2, 2), {}};
             PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
                 image, image, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, completion);
         },
         PHPhotoLibraryExtensions::kErrorMissingAdjustment},
        {"unknown type",
         [](auto completion) {
             // The picture is fine; only the type identifier asked for is one that no encoder
             // handles.
             PHPhotoLibraryExtensions::RenderedImage image{bitmap(2, 2), {}};
             PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
                 image, std::nullopt, std::nullopt, std::nullopt, std::string("com.example.none"),
                 std::nullopt, std::nullopt, std::nullopt, completion);
         },
         PHPhotoLibraryExtensions::kErrorUnknownType},
    };
    // Failures have to arrive through the completion too: a refusal that only returned would show
    // up here as a timeout.
    for (auto& test : cases) {
        std::promise<Created> done;
        auto future = done.get_future();
        test.run(capture(done));
        auto result = wait(future);
        EXPECT_FALSE(result.asset) << test.name;
        ASSERT_TRUE(result.error) << test.name;
        EXPECT_EQ(result.error->code, test.code) << test.name;
    }
    // Checked once after all the cases, so a single item left by any of them fails the test.
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

// Without a private temporary folder an item is refused with the reason, and nothing is written in the
// working folder in its place.
TEST_F(NewItemsTest, NoPrivateTemporaryFolderIsAnErrorNotTheWorkingFolder) {
    // A new, empty folder to work in: whatever is found in it afterwards was written by the
    // operation.
    testsupport::TempDir working;
    // A plain file takes the place of the tmp folder, so the folder cannot be created. The stream
    // is a temporary object and closes the file at the end of this statement.
    std::ofstream(home.path() / "tmp") << "a file where the temporary folder belongs";
    // The working folder belongs to the whole process and has to be put back for the tests that
    // follow.
    const fs::path previous = fs::current_path();
    fs::current_path(working.path());
    std::promise<Created> done;
    auto future = done.get_future();
    // Opens with the bytes of a JPEG but holds no picture. The space after the last escape ends
    // it; a hex digit there would be read as part of it.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 not much of a photo";
    PHPhotoLibraryExtensions::createNewAssetWithImageData(
        base::Data(jpeg.begin(), jpeg.end()), "JPG", std::string("Beach.JPG"), std::nullopt, capture(done));
    auto result = wait(future);
    // Restored before the checks, since a failing ASSERT returns at once and would leave the
    // process in a folder that is about to be deleted.
    fs::current_path(previous);
    EXPECT_FALSE(result.asset);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->localizedDescription.find("private folder"), std::string::npos)
        << result.error->localizedDescription;
    // Neither Beach.JPG nor anything else may have been written here as a substitute.
    EXPECT_TRUE(fs::is_empty(working.path()));
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

}  // namespace

// The image-filter path renders in the pixel format and colour space asked for: a half-float render
// in Display P3 is saved as TIFF or PNG at 16 bits with the P3 profile, a JPEG at 8 bits with it.
TEST_F(NewItemsTest, FilterImagesAreSavedAsRendered) {
    auto context = imaging::Context::create();
    // Rendering needs a graphics context, so without one the test stops here with the reason.
    ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    // 600 columns give more distinct levels than the 256 that 8 bits can hold, which is what the
    // count at the end relies on.
    imageio::Bitmap gradient(600, 2);
    // One 16-bit sample for each 8-bit one; it has to be sized before pixel16 is used to write
    // into it.
    gradient.pixels16.resize(gradient.pixels.size());
    for (int y = 0; y < gradient.height; ++y)
        for (int x = 0; x < gradient.width; ++x) {
            std::uint16_t* p = gradient.pixel16(x, y);
            // Runs from 0 in the first column to 65535 in the last, about 109 apart. The largest
            // product, 599 x 65535 = 39255465, still fits an int.
            p[0] = p[1] = std::uint16_t(x * 65535 / (gradient.width - 1));
            p[2] = 30000;
            p[3] = 65535;
        }
    // Brings the 8-bit samples into line with the 16-bit ones just written.
    gradient.updatePixelsFrom16();
    const PHPhotoLibraryExtensions::FilterImage image{imageio::imagingImageFromBitmap(gradient),
                                                      {{"Orientation", 1}}};
    // A file type and whether it is expected to keep 16 bits.
    struct Case {
        std::string uti;
        bool deep;
    };
    for (const Case& test : {Case{imageio::types::TIFF, true}, Case{imageio::types::PNG, true},
                             Case{imageio::types::JPEG, false}}) {
        SCOPED_TRACE(test.uti);
        std::promise<Created> done;
        auto future = done.get_future();
        // The same deep, wide-gamut render is asked for each time, so any difference in depth
        // comes from the file type.
        PHPhotoLibraryExtensions::createNewAssetWithImage(
            image, *context, imaging::PixelFormat::RGBAh, imaging::ColorSpace::DisplayP3, test.uti,
            std::nullopt, std::nullopt, std::nullopt, capture(done));
        auto created = wait(future);
        ASSERT_TRUE(created.asset) << (created.error ? created.error->localizedDescription : "");
        auto resources = AssetResource::assetResourcesForAsset(*created.asset);
        ASSERT_EQ(resources.size(), 1u);
        auto source = imageio::ImageSource::createWithURL(resources[0].filePath());
        ASSERT_TRUE(source);
        auto saved = (*source)->imageAtIndex(0);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->width, 600);
        // JPEG holds 8 bits only, so the render must be reduced there, and only there.
        EXPECT_EQ(saved->isDeep(), test.deep);
        // The profile must be in each of the files: without it the P3 numbers would be shown as if
        // they belonged to another colour space.
        EXPECT_EQ(imaging::colorSpaceOfICCProfile(saved->iccProfile), imaging::ColorSpace::DisplayP3);
        if (test.deep) {
            std::set<std::uint16_t> levels;
            // Counts the different green values along the second row, where the gradient has one
            // for each column.
            for (int x = 0; x < saved->width; ++x) levels.insert(saved->pixel16(x, 1)[1]);
            // Of 600 levels some may merge in the half-float render and the conversion, so 400 is
            // asked for; a picture that passed through 8 bits could not have more than 256.
            EXPECT_GT(levels.size(), 400u) << "more levels than 8 bits hold";
        }
    }

    // A render that cannot be made (an infinite image) is reported as the write error.
    std::promise<Created> failed;
    auto failedFuture = failed.get_future();
    // Clamping repeats the edge pixels without end, so the picture has no finite size to render.
    PHPhotoLibraryExtensions::createNewAssetWithImage(
        {image.image.clampedToExtent(), {}}, *context, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, capture(failed));
    auto failure = wait(failedFuture);
    EXPECT_FALSE(failure.asset);
    ASSERT_TRUE(failure.error);
    // The code is the one also given for a missing image, as there are no pixels to write.
    EXPECT_EQ(failure.error->code, PHPhotoLibraryExtensions::kErrorNoImage);
}
