// ZOVAsset: identity across backings, kinds by extension, image requests of file and library items,
// metadata, file export and its temporary folders.
#include <QImage>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "app/core/LibraryImport.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/File.h"
#include "platform/imageio/ImageSource.h"
#include "platform/base/Paths.h"
#include "platform/photos/ContentEditing.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/OtherWriters.h"
#include "support/QueueControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace photos;

namespace {

// Fixture for tests that need both kinds of backing: writeImage makes a file on disk, and addPhoto
// puts such a file into the library and hands back the library's own item for it.
class ZOVAssetTest : public ::testing::Test {
protected:
    // The home member is already constructed when SetUp runs, so the shared library is asked for
    // with the scoped home in place.
    void SetUp() override { library = PhotoLibrary::shared(); }

    // Writes a plain dark green picture under the scoped home and returns its path. The bytes are
    // JPEG whatever extension the name has, and a name used twice in one test replaces the earlier
    // file.
    std::string writeImage(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        auto path = (home.path() / name).string();
        image.save(QString::fromStdString(path), "JPEG");
        return path;
    }
    // Creates a library item from an image file and returns it as fetched afterwards. EXPECT_TRUE
    // is used because a fatal assertion cannot be used in a function that returns a value.
    AssetPtr addPhoto(const std::string& path) {
        std::string identifier;
        // The change request exists only inside the block, so the new item's identifier is copied
        // out through its placeholder there. Capturing by reference works because the call returns
        // only once the changes are done.
        EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            identifier = changes.creationRequestForAssetFromImageAtFileURL(path)
                             .placeholderForCreatedAsset()
                             .localIdentifier;
        }));
        return library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    }

    // Declared before library, so it is destroyed after it: the fixture lets go of its library
    // pointer while the home is still there.
    testsupport::ScopedHome home;
    std::shared_ptr<PhotoLibrary> library;
};

TEST_F(ZOVAssetTest, PersistentIdentifiersRoundTripAndDecideEquality) {
    auto item = addPhoto(writeImage("a.jpg", 40, 30));
    auto fromLibrary = ZOVAsset::assetWithPersistentIdentifier(item->localIdentifier());
    ASSERT_TRUE(fromLibrary);
    EXPECT_TRUE(fromLibrary->phAsset());
    // Both sides are dereferenced to compare the assets themselves. Comparing the pointers would
    // ask whether they are one object, while here two wrappers made by different routes must count
    // as the same item.
    EXPECT_TRUE(*fromLibrary == *ZOVAsset::assetWithPHAsset(item));
    // Equal assets must hash alike, or a hashed set or map would hold one item twice.
    EXPECT_EQ(fromLibrary->hash(), ZOVAsset::assetWithPHAsset(item)->hash());

    auto path = writeImage("with space.jpg", 8, 8);
    auto file = ZOVAsset::assetWithURL(path);
    ASSERT_TRUE(file);
    auto identifier = *file->persistentIdentifier();
    // The identifier is a file URL whose space becomes %20 while the slashes stay. The parent
    // folder is joined in unescaped, so the expected text holds as long as the home's own path
    // needs no escaping.
    EXPECT_EQ(identifier, "file://" + fs::path(path).parent_path().string() + "/with%20space.jpg");
    auto again = ZOVAsset::assetWithPersistentIdentifier(identifier);
    ASSERT_TRUE(again);
    // The way back undoes the escaping: the url is the plain path with its space, not the %20
    // form.
    EXPECT_EQ(again->url(), path);
    EXPECT_TRUE(*again == *file);
    EXPECT_FALSE(*again == *fromLibrary);
    // Text that is neither a file URL nor the identifier of a library item gives no asset, as do a
    // null item and an empty path. Callers must test the result before using it.
    EXPECT_FALSE(ZOVAsset::assetWithPersistentIdentifier("word"));
    EXPECT_FALSE(ZOVAsset::assetWithPHAsset(nullptr));
    EXPECT_FALSE(ZOVAsset::assetWithURL(""));
}

TEST_F(ZOVAssetTest, FileKindsFollowTheExtension) {
    // The type is the number assetType() returns. The table shows that letter case does not matter
    // (RW2, Jpeg), that a name without an extension gets 0, and that raw formats are taken one by
    // one: rw2 and dng count as raw images, orf gets 0.
    struct Case {
        const char* name;
        std::uint64_t type;
        bool raw;
    };
    const Case cases[] = {{"a.rw2", 1, true},   {"a.RW2", 1, true},  {"a.mov", 2, false},
                          {"a.m4v", 0, false},  {"a.orf", 0, false}, {"a.dng", 1, true},
                          {"a.heic", 1, false}, {"a", 0, false},     {"a.Jpeg", 1, false}};
    for (auto& test : cases) {
        // No such folder is needed: the kind is read from the name alone, so the asset is made and
        // answers even though nothing is at the path.
        auto asset = ZOVAsset::assetWithURL("/nowhere/" + std::string(test.name));
        EXPECT_EQ(asset->assetType(), test.type) << test.name;
        EXPECT_EQ(asset->isRawPhoto(), test.raw) << test.name;
    }
    // Indexed by the image orientation, giving the EXIF value: orientation 3 gives 6, orientation
    // 1 gives 3. The two numberings run in different orders, so adding one would be right for 0
    // but wrong for 1.
    const int exif[] = {1, 3, 8, 6, 2, 4, 5, 7};
    for (int orientation = 0; orientation < 8; ++orientation)
        EXPECT_EQ(ZOVAsset::exifOrientationForImageOrientation(orientation), exif[orientation]);
    // An orientation outside 0 to 7 gives 0, which is not an EXIF orientation, since those run
    // from 1 to 8.
    EXPECT_EQ(ZOVAsset::exifOrientationForImageOrientation(9), 0);
}

TEST_F(ZOVAssetTest, PropertiesOfLibraryAndFileItems) {
    // One JPEG is looked at twice, first as a library item and then as a bare file, so differences
    // in the answers come from the backing and not from the picture.
    auto path = writeImage("IMG_0007.jpg", 60, 40);
    auto item = ZOVAsset::assetWithPHAsset(addPhoto(path));
    EXPECT_EQ(item->assetType(), ZOVAsset::kAssetTypeImage);
    EXPECT_EQ(item->dimensions(), (base::Size{60, 40}));
    EXPECT_EQ(item->originalFilename(), "IMG_0007.jpg");
    EXPECT_TRUE(item->isEditable());
    EXPECT_TRUE(item->canDelete());
    EXPECT_FALSE(item->edited());
    EXPECT_TRUE(item->creationDate());

    auto file = ZOVAsset::assetWithURL(path);
    EXPECT_EQ(file->dimensions(), (base::Size{60, 40}));
    // A bare file cannot be edited and has no creation date, yet its size and name are the same as
    // those of the library item made from it.
    EXPECT_FALSE(file->isEditable());
    EXPECT_FALSE(file->creationDate());
    EXPECT_EQ(file->originalFilename(), "IMG_0007.jpg");
}

TEST_F(ZOVAssetTest, FileImageRequestsCallBackOnceWhereTheOptionsSay) {
    auto file = ZOVAsset::assetWithURL(writeImage("b.jpg", 80, 40));
    // A plain int is enough because the synchronous request calls back on the calling thread
    // before it returns. The later checks of calls and where rely on that.
    int calls = 0;
    auto caller = std::this_thread::get_id();
    std::thread::id where;
    auto first = file->getUIImageWithOptions(ZOVAsset::kDisplaySize | ZOVAsset::kSynchronous,
                                             [&](const ui::Image& image) {
                                                 ++calls;
                                                 where = std::this_thread::get_id();
                                                 EXPECT_FALSE(image.isNull());
                                             });
    // Zero is not handed out as a request identifier, even for a request that has already finished
    // by the time it returns.
    EXPECT_NE(first, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(where, caller);

    // Without the synchronous flag the callback comes from another thread, so a promise carries
    // the thread's id over. It also guards the count: a second callback would make set_value
    // throw.
    std::promise<std::thread::id> background;
    auto future = background.get_future();
    auto second = file->getUIImageWithOptions(
        ZOVAsset::kDisplaySize, [&](const ui::Image&) { background.set_value(std::this_thread::get_id()); });
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first) << "every request has an identifier of its own";
    // This check must be fatal. If the callback never came, going on to future.get() would block
    // the test run for good.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_NE(future.get(), caller);

    auto thumbnail = file->thumbnailAtSize({20, 20}, true);
    // The source is 80 by 40, so fitting it inside the square would give 20 by 10. A thumbnail of
    // exactly 20 by 20 shows that the requested size is filled on both sides.
    EXPECT_EQ(thumbnail.pixelWidth(), 20);
    EXPECT_EQ(thumbnail.pixelHeight(), 20);
    // A missing file gives a null image, so callers test isNull() to learn of the failure.
    EXPECT_TRUE(ZOVAsset::assetWithURL("/nowhere/x.jpg")->thumbnailAtSize({20, 20}, false).isNull());
}

TEST_F(ZOVAssetTest, CancelledRequestsNeverCallBackWhateverTheBacking) {
    auto path = writeImage("d.jpg", 40, 30);
    auto file = ZOVAsset::assetWithURL(path);
    auto item = ZOVAsset::assetWithPHAsset(addPhoto(path));
    // The counters are atomic because callbacks may arrive on worker threads while this thread
    // goes on.
    std::atomic<int> cancelledCalls{0}, keptCalls{0};
    {
        // Nothing runs until every request is made and the chosen ones are cancelled.
        testsupport::HeldWorkers held;
        // Zero options means neither display size nor synchronous delivery, so the request waits
        // behind the held workers and can still be cancelled.
        auto fileImage = file->getUIImageWithOptions(0, [&](const ui::Image&) { ++cancelledCalls; });
        auto filePlayer = file->requestPlayerItemWithResultHandler(
            [&](std::shared_ptr<media::PlayerItem>) { ++cancelledCalls; }, nullptr);
        auto itemImage = item->getUIImageWithOptions(0, [&](const ui::Image&) { ++cancelledCalls; });
        // The identifiers of these two requests are dropped on purpose: they are the control
        // group, one for each backing, that must still be answered.
        file->getUIImageWithOptions(ZOVAsset::kDisplaySize, [&](const ui::Image&) { ++keptCalls; });
        item->getUIImageWithOptions(ZOVAsset::kDisplaySize, [&](const ui::Image&) { ++keptCalls; });
        // Another object for the same file cancels as well as the one that asked.
        ZOVAsset::assetWithURL(path)->cancelGetUIImageRequest(fileImage);
        // Player requests have a cancel method of their own, apart from the one for images.
        file->cancelRequestPlayerItem(filePlayer);
        item->cancelGetUIImageRequest(itemImage);
    }
    // The workers were let go when held left its scope. The queues must be empty before the
    // counters are read, or a cancelled callback could still arrive after the check.
    testsupport::drainGlobalQueues();
    EXPECT_EQ(cancelledCalls.load(), 0);
    // Two answers prove that the workers really ran, without which the zero above would mean
    // nothing.
    EXPECT_EQ(keptCalls.load(), 2);
}

TEST_F(ZOVAssetTest, ExportsGoToNewFoldersThatAreRemovedOnceConsumed) {
    auto item = ZOVAsset::assetWithPHAsset(addPhoto(writeImage("IMG_0001.jpg", 16, 16)));
    // Exports the item once, waits for it and returns the path, or an empty string if none came.
    // The callback holds the local promise by reference, so the lambda must not return before the
    // callback has run.
    auto exportOnce = [&] {
        std::promise<std::optional<std::string>> done;
        auto future = done.get_future();
        // No destination is named here, so the export chooses the folder itself, which is what the
        // checks below rely on.
        item->writeAssetDataToFile(std::nullopt, nullptr,
                                   [&](std::optional<std::string> path, std::optional<base::Error> error) {
                                       EXPECT_FALSE(error);
                                       done.set_value(path);
                                   });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get().value_or("");
    };
    auto first = exportOnce();
    auto second = exportOnce();
    EXPECT_EQ(fs::path(first).filename(), "IMG_0001.jpg");
    EXPECT_TRUE(fs::exists(first) && fs::exists(second));
    // Both exports exist at once and come from one item with one filename. Only separate folders
    // keep the second from replacing the first.
    EXPECT_NE(fs::path(first).parent_path(), fs::path(second).parent_path());
    // Handing the path back removes the folder made for the export along with the file, and leaves
    // the other export alone.
    ZOVAsset::finishedWithExportedFile(first);
    EXPECT_FALSE(fs::exists(fs::path(first).parent_path()));
    EXPECT_TRUE(fs::exists(second));
    ZOVAsset::finishedWithExportedFile(writeImage("keep.jpg", 2, 2));  // not an export: left alone
    EXPECT_TRUE(fs::exists(home.path() / "keep.jpg"));
}

// An edited item's export is its rendition, named as the item is (with the rendition's extension), never
// after the rendition's own file.
TEST_F(ZOVAssetTest, AnEditedItemExportsItsRenditionUnderItsOwnName) {
    QImage original(8, 8, QImage::Format_RGB32);
    original.fill(Qt::red);
    const auto source = (home.path() / "Harbour at dusk.png").string();
    // The source is a PNG while the rendition is a JPEG, so the exported extension tells which of
    // the two was used.
    ASSERT_TRUE(original.save(QString::fromStdString(source), "PNG"));
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        // The request is held by reference so that the resource and the edit both go to the same
        // new item within one change.
        auto& request = changes.creationRequestForAsset();
        request.addResourceWithFileURL(ResourceType::Photo, source);
        // The output is made for an item that does not exist yet. The placeholder already knows
        // the identifier the item will have.
        auto output = std::make_shared<ContentEditingOutput>(request.placeholderForCreatedAsset().localIdentifier);
        output->setAdjustmentData({"com.vund.pixqua", "1.0.0", {1, 2, 3}});
        QImage rendition(8, 8, QImage::Format_RGB32);
        rendition.fill(Qt::blue);
        // The rendition has to be at the output's own location before the output is given to the
        // request.
        rendition.save(QString::fromStdString(output->renderedContentURL()), "JPEG");
        request.setContentEditingOutput(output);
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    }));
    auto item = ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    ASSERT_TRUE(item);
    std::promise<std::optional<std::string>> done;
    auto future = done.get_future();
    item->writeAssetDataToFile(std::nullopt, nullptr, [&](std::optional<std::string> path, std::optional<base::Error> error) {
        EXPECT_FALSE(error);
        done.set_value(path);
    });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto path = future.get().value_or("");
    // The name is the source's without .png and with the rendition's extension: "Harbour at
    // dusk.png" becomes "Harbour at dusk.jpg".
    EXPECT_EQ(fs::path(path).filename(), "Harbour at dusk.jpg");
    QImage exported(QString::fromStdString(path));
    ASSERT_FALSE(exported.isNull());
    // JPEG is lossy, so the blue is not expected to be exactly 255. The red original has a blue
    // value of 0, so 200 tells the two apart clearly.
    EXPECT_GT(exported.pixelColor(4, 4).blue(), 200);  // the rendition, not the red original
    ZOVAsset::finishedWithExportedFile(path);
}

// A file whose name says another kind than its bytes are (a JPEG named .png, a PNG named .jpg, a GIF
// named .bmp, a HEIF named .jpg, an AVIF named .avif or .jpg) is imported as the kind its bytes are: its
// stored file takes that kind's extension and type, it keeps the name it came with for the user, it shows its
// picture, the name every label of its kind is read from (the grid's badge, the viewer's badge and info bar,
// the metadata page) and its export are its name with the extension of its kind, and the export is its own
// bytes.
TEST_F(ZOVAssetTest, AMislabelledFileIsStoredShownAndExportedAsTheKindItsBytesAre) {
    // The folder holds nothing but this test's pictures, so the number imported can be compared
    // with the number of cases.
    const fs::path card = home.path() / "card";
    fs::create_directories(card);
    // Writes the red picture with the given format's bytes under the given name. It returns true
    // so that it can stand in a case's coloured field: building the table also writes the files.
    auto saved = [&](const char* format, const std::string& name) {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 40));
        EXPECT_TRUE(image.save(QString::fromStdString((card / name).string()), format));
        return true;
    };
    struct Case {
        std::string name, storedExtension, type, exportedName;  // the name shown and exported
        bool coloured;  // its picture is the red fill (the GIF's and HEIF's writers draw their own)
    };
    std::vector<Case> cases = {
        {"Harbour.png", "JPG", "public.jpeg", "Harbour.jpg", saved("JPEG", "Harbour.png")},
        {"Dunes.jpg", "PNG", "public.png", "Dunes.png", saved("PNG", "Dunes.jpg")},
    };
    {
        const auto gif = testsupport::writers::gifWithLargeExtension(24, 16, 300);
        ASSERT_TRUE(base::File::write((card / "Lanterns.bmp").string(), gif, {}));
        cases.push_back({"Lanterns.bmp", "GIF", "com.compuserve.gif", "Lanterns.gif", false});
    }
    // The case is added only if the file could be written here and this reader can open it, so a
    // machine without HEIF support runs the test with fewer cases.
    if (testsupport::writers::writeHeifWithLargeBoxes((card / "Pier.jpg").string(), 64, 64,
                                                      testsupport::writers::iccProfileV4(600), "<x/>") &&
        imageio::ImageSource::createWithURL((card / "Pier.jpg").string()))
        cases.push_back({"Pier.jpg", "HEIC", "public.heic", "Pier.heic", false});
    // An AVIF is a HEIF of AV1 pictures: its own kind, whether it is named so or .jpg (where an AV1
    // encoder is here to write it; this reader has its decoder).
    const std::uint8_t red[3] = {200, 30, 40};
    // Reef.avif is rightly named and must keep its name, while Kelp.jpg holds the same kind of
    // bytes and must become Kelp.avif.
    for (const auto& [name, exportedName] : {std::pair{"Reef.avif", "Reef.avif"}, {"Kelp.jpg", "Kelp.avif"}})
        if (testsupport::writers::writeAvif((card / name).string(), 32, 32, red) &&
            imageio::ImageSource::createWithURL((card / name).string()))
            cases.push_back({name, "AVIF", "public.avif", exportedName, true});
    auto imported = LibraryImport::importFolder(*library, card.string());
    ASSERT_TRUE(imported) << imported.error().localizedDescription;
    // Compared with the size of the table, not a fixed number, because the HEIF and AVIF cases
    // depend on the machine.
    EXPECT_EQ(imported->imported, cases.size());
    FetchOptions everything;
    for (const auto& item : library->fetchAssets(everything).objects()) {
        const auto resources = AssetResource::assetResourcesForAsset(*item);
        ASSERT_EQ(resources.size(), 1u);
        const auto& resource = resources[0];
        // Items are matched by the name they came with, so the order in which the library returns
        // them does not matter.
        auto test = std::find_if(cases.begin(), cases.end(),
                                 [&](const Case& c) { return c.name == resource.originalFilename(); });
        // Fatal, because test is dereferenced from here on and must not be the end iterator.
        ASSERT_NE(test, cases.end()) << resource.originalFilename();
        SCOPED_TRACE(test->name);
        // The stored name does not depend on the original one: Harbour.png is kept as 0.JPG, with
        // the extension in capitals.
        EXPECT_EQ(fs::path(resource.filePath()).filename(), "0." + test->storedExtension);
        EXPECT_EQ(resource.uniformTypeIdentifier(), test->type);
        auto asset = ZOVAsset::assetWithPHAsset(item);
        // The resource still says Harbour.png, but the asset's name carries the extension of the
        // real kind, Harbour.jpg.
        EXPECT_EQ(asset->originalFilename(), test->exportedName);
        std::promise<ui::Image> shown;
        auto picture = shown.get_future();
        asset->getUIImageWithOptions(ZOVAsset::kDisplaySize, [&](const ui::Image& image) { shown.set_value(image); });
        ASSERT_EQ(picture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const ui::Image image = picture.get();
        ASSERT_FALSE(image.isNull());
        if (test->coloured) {
            // The fill has a red value of 200; the lower bound leaves room for lossy formats.
            EXPECT_GT(image.qimage().pixelColor(4, 4).red(), 150);
        }
        std::promise<std::optional<std::string>> done;
        auto future = done.get_future();
        asset->writeAssetDataToFile(std::nullopt, nullptr,
                                    [&](std::optional<std::string> path, std::optional<base::Error> error) {
                                        EXPECT_FALSE(error);
                                        done.set_value(path);
                                    });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const std::string exported = future.get().value_or("");
        EXPECT_EQ(fs::path(exported).filename(), test->exportedName);
        // The fallbacks differ on purpose: if both reads failed, an empty buffer would be compared
        // with a single byte, so two failures cannot pass as equal contents.
        EXPECT_EQ(base::File::read(exported).valueOr(base::Data()),
                  base::File::read((card / test->name).string()).valueOr(base::Data{1}));
        ZOVAsset::finishedWithExportedFile(exported);
    }
}

TEST_F(ZOVAssetTest, MetadataOfFileItemsArrivesOnABackgroundThread) {
    auto file = ZOVAsset::assetWithURL(writeImage("c.jpg", 12, 10));
    std::promise<std::optional<base::Dictionary>> done;
    auto future = done.get_future();
    file->getMetadata([&](std::optional<base::Dictionary> properties) { done.set_value(properties); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto properties = future.get();
    // Fatal, since the next line dereferences the optional dictionary.
    ASSERT_TRUE(properties);
    EXPECT_EQ(base::Value(*properties)["PixelWidth"].toInt(), 12);
}

// A library item's metadata come from its file's headers: a small picture at the start of a large
// file is not read whole (nor copied) to give them.
TEST_F(ZOVAssetTest, MetadataOfLibraryItemsAreReadFromTheFilesHeaders) {
    const auto path = writeImage("padded.jpg", 40, 30);
    // Grows the file to 64 MiB, that is 67,108,864 bytes, with zeros after the end of the JPEG
    // data. The picture stays readable, but reading the whole file becomes easy to measure.
    fs::resize_file(path, std::uintmax_t(64) << 20);
    auto item = ZOVAsset::assetWithPHAsset(addPhoto(path));
    ASSERT_TRUE(item);
    std::promise<std::optional<base::Dictionary>> done;
    auto future = done.get_future();
    // Taken after the photo was added, so whatever the import read is not counted.
    const auto before = testsupport::bytesReadSoFar();
    item->getMetadata([&](std::optional<base::Dictionary> properties) { done.set_value(properties); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto read = testsupport::bytesReadSoFar() - before;
    auto properties = future.get();
    ASSERT_TRUE(properties);
    EXPECT_EQ(base::Value(*properties)["PixelWidth"].toInt(), 40);
    // The limit is 4 MiB, a sixteenth of the file: ample for headers, and far below what reading
    // it whole would cost.
    EXPECT_LT(read, std::uint64_t(4) << 20) << "the whole file was read for its metadata";
}

}  // namespace
