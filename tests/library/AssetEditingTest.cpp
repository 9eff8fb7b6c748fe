// The asset's editing road: commit then reopen, revert, the catalog copy, exactly one completion on
// every road; live photos made still, reverted and exported; the catalog map under several threads.
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "library/core/AdjustmentDataCodec.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "library/core/UIImageSave.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Paths.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/store/PersistentContainer.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/photos/MovieFixture.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

// The catalog lives in the test's home.
void installCatalog(const fs::path& folder) {
    // The folder is captured by value because the provider is kept by the map and can run after
    // this function has returned.
    AssetMap::setContainerProvider([folder] {
        auto container =
            std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
        // The path is set before the stores are loaded, so that the load opens the file in this
        // folder.
        container->setStorePath((folder / "Catalog.sqlite").string());
        container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
        return container;
    });
}

// The colour of the shown pixel at (x, y) of a library item's version, as decoded upright.
QColor shownPixel(const photos::Asset& item, ImageRequestVersion version, double x, double y) {
    // Every failure on the way returns an invalid colour, whose levels are all 0. That is not near
    // the red or the blue used here, so a file that is absent or unreadable fails the colour
    // checks.
    auto file = item.library()->fileForVersion(item, version);
    if (!file) return {};
    auto source = imageio::ImageSource::createWithURL(*file);
    if (!source) return {};
    auto stored = (*source)->imageAtIndex(0);
    if (!stored) return {};
    auto properties = (*source)->propertiesAtIndex(0);
    auto upright =
        imageio::applyOrientation(*stored, properties ? int((*properties)["Orientation"].toInt(1)) : 1);
    // x and y are fractions of the upright picture, and 1 lands on the last pixel. In a 32 by 24
    // picture (0.5, 0.5) reads pixel (15, 11).
    auto pixel = upright.pixel(int(x * (upright.width - 1)), int(y * (upright.height - 1)));
    return QColor(pixel[0], pixel[1], pixel[2]);
}

// The margin of 40 levels a channel leaves room for JPEG loss, yet can't confuse the two test
// colours, which lie 190 apart in both red and blue.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// The identifier and error are those of the last call, and the count tells whether there was
// exactly one.
struct Committed {
    std::optional<std::string> identifier;
    std::optional<base::Error> error;
    int calls = 0;
};

class AssetEditingTest : public librarytest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        installCatalog(home.path());
    }
    // Opens the item for editing and waits for the input; the settings it came with.
    std::optional<base::Dictionary> open(ZOVAsset& item) {
        // The optional keeps two answers apart: no value means that the item came with no
        // settings, an empty dictionary that it came with empty ones.
        std::promise<std::optional<base::Dictionary>> settings;
        int calls = 0;
        item.requestContentEditingInputWithCompletionHandler(
            [&](const ui::Image&, std::optional<base::Dictionary> stored, ZOVAsset::FullResolutionLoader,
                bool, std::optional<base::Error>) {
                // Only the first call sets the promise, since setting it a second time would
                // throw.
                if (++calls == 1) settings.set_value(stored);
            },
            nullptr);
        auto future = settings.get_future();
        // This wait blocks the thread without running its loop, so the completion has to come from
        // another thread or before the request returns; commit below, whose completion comes on
        // the main queue, runs the loop instead.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
    Committed commit(ZOVAsset& item, const std::string& file, const base::Dictionary& settings) {
        Committed result;
        item.setEditedImageWithURL(
            file, settings, [&](std::optional<std::string> identifier, std::optional<base::Error> error) {
                EXPECT_TRUE(base::Queue::isMain());
                ++result.calls;
                result.identifier = identifier;
                result.error = error;
            });
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return result.calls > 0; }, 20));
        // Work still queued is run before the result is handed back, so that a second completion
        // waiting there is counted too.
        base::RunLoop::drain();
        return result;
    }
    // Gives nothing both when the item has no record and when its record holds no settings, so an
    // empty answer does not prove that the record is gone. The settings are read inside the
    // context's own block.
    std::optional<base::Dictionary> catalogCopy(const std::string& identifier) {
        auto record = AssetMap::shared().assetMOForIdentifier(identifier);
        if (!record) return std::nullopt;
        std::optional<base::Dictionary> settings;
        record->managedObjectContext()->performBlockAndWait([&] { settings = record->adjustmentData(); });
        return settings;
    }
    // The counter gives each render its own file name, so a later one never overwrites one that a
    // test has already handed over.
    std::string rendered(QColor colour) {
        return librarytest::writeJPEG(home.path() / ("render-" + std::to_string(counter++) + ".jpg"), 32, 24,
                                      colour);
    }
    const QColor red{220, 30, 30}, blue{30, 40, 220};
    // Two levels deep on purpose: the codec refuses a record whose top-level values are not
    // dictionaries, so a flat entry here could not be read back.
    const base::Dictionary settings{{"Exposure", base::Dictionary{{"inputEV", 0.5}}}};
};

TEST_F(AssetEditingTest, CommitThenReopenAndRevertWithAndWithoutACatalogRecord) {
    for (bool withRecord : {false, true}) {
        SCOPED_TRACE(withRecord ? "with a catalog record" : "without a catalog record");
        auto identifier = addPhoto(1000, red, 32, 24);
        auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
        // Storing settings on the asset is what makes the catalog record in this test. Without
        // this line there is none, and the commit below is expected not to create one.
        if (withRecord) item->setAdjustmentData(base::Dictionary{{"Old", base::Dictionary{}}});
        // Opening comes before the commit because it gives the item its editing input; without it
        // the render would be saved as a new item. With a record, the old settings come from the
        // catalog, as the library item has not been edited yet.
        EXPECT_EQ(open(*item),
                  withRecord ? std::optional(base::Dictionary{{"Old", base::Dictionary{}}}) : std::nullopt);

        auto outcome = commit(*item, rendered(blue), settings);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.identifier, identifier);
        EXPECT_FALSE(outcome.error);

        // Reopened: through the library's adjustment data and through the catalog record.
        auto fresh = ZOVAsset::assetWithPHAsset(asset(identifier));
        EXPECT_TRUE(fresh->edited());
        // The asset is made anew from the library item, so the settings must come from what was
        // stored and not from the object that did the commit.
        EXPECT_EQ(fresh->adjustmentData(), settings);
        EXPECT_EQ(open(*fresh), settings);
        EXPECT_EQ(catalogCopy(identifier), withRecord ? std::optional(settings) : std::nullopt);
        auto stored = library->adjustmentDataForAsset(*asset(identifier));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->formatIdentifier, PixquaAdjustments::pixquaAdjustmentsFormatIdentifier());
        EXPECT_TRUE(near(shownPixel(*asset(identifier), ImageRequestVersion::Current, 0.5, 0.5), blue));
        // The edit leaves the original's pixels in place beside the current version, and it is
        // these that the revert below brings back.
        EXPECT_TRUE(near(shownPixel(*asset(identifier), ImageRequestVersion::Original, 0.5, 0.5), red));

        EXPECT_TRUE(fresh->revertToOriginal());
        auto reverted = ZOVAsset::assetWithPHAsset(asset(identifier));
        EXPECT_FALSE(reverted->edited());
        EXPECT_EQ(reverted->adjustmentData(), std::nullopt);
        // The revert must clear the catalog's settings along with the library's edit; otherwise
        // the old settings would be offered again over the original picture.
        EXPECT_EQ(catalogCopy(identifier), std::nullopt);
        EXPECT_TRUE(near(shownPixel(*asset(identifier), ImageRequestVersion::Current, 0.5, 0.5), red));
    }
}

TEST_F(AssetEditingTest, EmptySettingsOpenEmptyEvenWhenTheCatalogHoldsSome) {
    auto identifier = addPhoto(1000, red);
    auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
    item->setAdjustmentData(settings);
    open(*item);
    ASSERT_EQ(commit(*item, rendered(blue), base::Dictionary{}).calls, 1);
    auto fresh = ZOVAsset::assetWithPHAsset(asset(identifier));
    // An empty dictionary counts as an answer: it is stored as a record of its own, so reopening
    // gives that and neither nothing nor the settings put in the catalog before.
    EXPECT_EQ(open(*fresh), base::Dictionary{});
}

TEST_F(AssetEditingTest, EveryCommitRoadCompletesExactlyOnce) {
    auto identifier = addPhoto(1000, red);
    // Without an editing input the render becomes a new item and the original is left alone.
    auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
    // The item has not been opened here, unlike in the tests above, and this alone sends the
    // commit down the road that creates a new item.
    auto asNew = commit(*item, rendered(blue), settings);
    EXPECT_EQ(asNew.calls, 1);
    ASSERT_TRUE(asNew.identifier);
    EXPECT_NE(*asNew.identifier, identifier);
    EXPECT_FALSE(asset(identifier)->hasAdjustments());

    // A render that cannot be copied: one failure, and the item stays as it was.
    open(*item);
    auto missing = commit(*item, (home.path() / "missing.jpg").string(), settings);
    EXPECT_EQ(missing.calls, 1);
    EXPECT_FALSE(missing.identifier);
    EXPECT_TRUE(missing.error);
    EXPECT_FALSE(asset(identifier)->hasAdjustments());
    EXPECT_TRUE(near(shownPixel(*asset(identifier), ImageRequestVersion::Current, 0.5, 0.5), red));

    // Items without a library item: at once, all empty.
    auto file = ZOVAsset::assetWithURL(rendered(red));
    int calls = 0;
    file->setEditedImageWithURL(rendered(blue), settings, [&](auto identifierOut, auto error) {
        ++calls;
        EXPECT_FALSE(identifierOut);
        EXPECT_FALSE(error);
    });
    // The count is checked straight after the call, with no waiting and no run loop between, so
    // the completion must have run before the call returned.
    EXPECT_EQ(calls, 1);
    calls = 0;
    file->requestContentEditingInputWithCompletionHandler(
        [&](const ui::Image& image, auto stored, auto loader, bool cancelled, auto error) {
            ++calls;
            EXPECT_TRUE(image.isNull());
            EXPECT_FALSE(stored || loader || cancelled || error);
        },
        nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(file->revertToOriginal());
}

TEST_F(AssetEditingTest, TheFullResolutionLoaderDeliversTheOriginal) {
    auto identifier = addPhoto(1000, red, 64, 48);
    auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
    std::promise<ZOVAsset::FullResolutionLoader> loader;
    item->requestContentEditingInputWithCompletionHandler(
        [&](const ui::Image& image, auto, ZOVAsset::FullResolutionLoader load, bool, auto) {
            EXPECT_FALSE(image.isNull());
            loader.set_value(load);
        },
        nullptr);
    // The loader is taken out of the handler and used after it has returned, so it must not depend
    // on anything that lives only during that call.
    auto load = loader.get_future().get();
    ASSERT_TRUE(load);
    std::promise<base::Size> size;
    load(
        [&](const imaging::Image& image, bool, std::shared_ptr<imageio::RawFilter> raw, base::Size full) {
            EXPECT_FALSE(image.isNull());
            EXPECT_FALSE(raw);
            // The size reported with the image is that of the whole photo, so it must match the 64
            // by 48 that the photo was added with.
            size.set_value(full);
        },
        false);
    auto full = size.get_future().get();
    EXPECT_EQ(full.width, 64);
    EXPECT_EQ(full.height, 48);
}

// A live photo whose still is stored sideways (EXIF 6): the stored left half is red, the right blue, so
// the shown top is red and the shown bottom blue.
std::string addLivePhoto(librarytest::LibraryFixture& fixture, const fs::path& folder,
                         std::shared_ptr<PhotoLibrary> library) {
    imageio::Bitmap stored(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            auto pixel = stored.pixel(x, y);
            bool left = x < 20;
            pixel[0] = left ? 220 : 30;
            pixel[1] = left ? 30 : 40;
            pixel[2] = left ? 30 : 220;
            pixel[3] = 255;
        }
    auto still = (folder / "live.jpg").string();
    // The orientation is written in two places, at the top level and in the TIFF fields, so that
    // the test which makes the still upright can check that both are reset.
    base::Dictionary metadata{
        {imageio::keys::Orientation, std::int64_t(6)},
        {imageio::keys::TIFFDictionary, base::Dictionary{{imageio::keys::Orientation, std::int64_t(6)}}}};
    EXPECT_TRUE(UIImageSave::saveJPEGToURLFilePath(stored, still, 0.95, base::Value(metadata)));
    auto video = (folder / "live.mov").string();
    EXPECT_TRUE(photostest::writeMovie(video, 32, 16, 4));
    std::string identifier;
    EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        // Still and movie go into one creation request, which makes them two resources of a single
        // item; the subtype then marks that item as a live photo.
        auto& request = changes.creationRequestForAsset();
        request.addResourceWithFileURL(ResourceType::Photo, still);
        ResourceCreationOptions named;
        // The movie on disk is called live.mov; the export test relies on this other name, under
        // which it plants a file in the temporary folder.
        named.originalFilename = "IMG_0007.MOV";
        request.addResourceWithFileURL(ResourceType::PairedVideo, video, named);
        request.setMediaSubtypes(kMediaSubtypePhotoLive);
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    }));
    (void)fixture;
    return identifier;
}

using Result = std::pair<bool, std::optional<base::Error>>;

Result waitForResult(const std::function<void(ZOVAsset::ResultCompletion)>& operation) {
    // The promise and the counter are shared with the completion, not borrowed from this frame, so
    // a completion that comes after the time limit still finds them alive.
    auto promise = std::make_shared<std::promise<Result>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    operation([promise, calls](bool success, std::optional<base::Error> error) {
        // Only the first call may set the promise, as a second would throw; a repeat is reported
        // as a failure instead.
        if (calls->fetch_add(1) == 0)
            promise->set_value({success, error});
        else
            ADD_FAILURE() << "called twice";
    });
    auto future = promise->get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The empty result returned here reads as failure without an error, just what the tests
        // expect for items that are not live photos. The recorded failure is what keeps a missing
        // completion from passing as that answer.
        ADD_FAILURE() << "no completion";
        return {};
    }
    return future.get();
}

TEST_F(AssetEditingTest, ALivePhotoMadeStillUprightThenReverted) {
    auto identifier = addLivePhoto(*this, home.path(), library);
    auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
    auto [success, error] =
        waitForResult([&](auto done) { item->removeVideoFromLivePhotoWithCompletionHandler(done, nullptr); });
    ASSERT_TRUE(success) << (error ? error->localizedDescription : "");
    auto edited = asset(identifier);
    EXPECT_TRUE(ZOVAsset::assetWithPHAsset(edited)->edited());
    auto stored = library->adjustmentDataForAsset(*edited);
    ASSERT_TRUE(stored);
    // This edit carries plain text under an identifier the settings codec does not accept. The
    // item therefore counts as edited, yet has no settings to offer when asked for them below.
    EXPECT_EQ(stored->formatIdentifier, "Pixqua(RemoveVideo)");
    EXPECT_EQ(stored->formatVersion, "1.0");
    EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), "RemoveVideo");
    EXPECT_EQ(ZOVAsset::assetWithPHAsset(edited)->adjustmentData(), std::nullopt);

    // The still's pixels are upright and its metadata say so, at the top level and in the TIFF fields.
    auto file = library->fileForVersion(*edited, ImageRequestVersion::Current);
    ASSERT_TRUE(file);
    auto source = imageio::ImageSource::createWithURL(*file);
    ASSERT_TRUE(source);
    auto pixels = (*source)->imageAtIndex(0);
    ASSERT_TRUE(pixels);
    // The still was stored 40 by 20; turned upright, its sides have changed places.
    EXPECT_EQ(pixels->width, 20);
    EXPECT_EQ(pixels->height, 40);
    // Rows 2 and 37 lie far from row 20, where the colours meet, so JPEG blur at the border can't
    // disturb them. The level tested is about 220 in the right colour and about 30 in the other.
    EXPECT_GT(pixels->pixel(10, 2)[0], 150);   // top: red
    EXPECT_GT(pixels->pixel(10, 37)[2], 150);  // bottom: blue
    auto properties = *(*source)->propertiesAtIndex(0);
    // Had the pixels been turned but the old orientation kept, a viewer would turn the picture a
    // second time.
    EXPECT_EQ(properties[imageio::keys::Orientation].toInt(), 1);
    EXPECT_EQ(properties[imageio::keys::TIFFDictionary][imageio::keys::Orientation].toInt(), 1);

    EXPECT_TRUE(ZOVAsset::assetWithPHAsset(edited)->revertToOriginal());
    EXPECT_FALSE(asset(identifier)->hasAdjustments());
    // The file is the sideways one again, so shownPixel applies its orientation. In the upright 20
    // by 40 picture, 0.05 of the height is row 1, inside the red half.
    EXPECT_TRUE(near(shownPixel(*asset(identifier), ImageRequestVersion::Current, 0.5, 0.05), red));
}

TEST_F(AssetEditingTest, LivePhotoExportsLeaveTheItemAndNoTemporaryFile) {
    auto identifier = addLivePhoto(*this, home.path(), library);
    auto item = ZOVAsset::assetWithPHAsset(asset(identifier));
    auto before = library->fetchAssets().count();
    // A file of the same name left from before is replaced.
    auto leftOver = fs::path(base::Paths::privateTemporaryFolder()) / "IMG_0007.MOV";
    librarytest::writeJPEG(leftOver, 2, 2);
    EXPECT_TRUE(waitForResult([&](auto done) {
                    item->exportVideoFromLivePhotoWithCompletionHandler(done, nullptr);
                }).first);
    // The export puts its movie under this name in the temporary folder, so the file being gone
    // shows both that the leftover did not stop it and that it cleaned up after itself.
    EXPECT_FALSE(fs::exists(leftOver));
    EXPECT_TRUE(waitForResult([&](auto done) {
                    item->exportImageFromLivePhotoWithCompletionHandler(done, nullptr);
                }).first);
    // Each export adds one new item, the movie and the still, and the live photo itself stays as
    // it was.
    EXPECT_EQ(library->fetchAssets().count(), before + 2);
    auto videos = library->fetchAssetsWithMediaType(MediaType::Video);
    ASSERT_EQ(videos.count(), 1u);
    EXPECT_GT(videos.firstObject()->duration(), 0);  // the paired movie, whole
    EXPECT_FALSE(asset(identifier)->hasAdjustments());

    // Anything but a live photo: (NO, none), once.
    auto still = ZOVAsset::assetWithPHAsset(asset(addPhoto()));
    auto file = ZOVAsset::assetWithURL(rendered(red));
    for (auto& other : {still, file}) {
        const std::function<void(ZOVAsset::ResultCompletion)> operations[] = {
            [&](auto done) { other->removeVideoFromLivePhotoWithCompletionHandler(done, nullptr); },
            [&](auto done) { other->exportImageFromLivePhotoWithCompletionHandler(done, nullptr); },
            [&](auto done) { other->exportVideoFromLivePhotoWithCompletionHandler(done, nullptr); },
        };
        for (auto& operation : operations) {
            auto [success, error] = waitForResult(operation);
            EXPECT_FALSE(success);
            EXPECT_FALSE(error);
        }
    }
}

TEST_F(AssetEditingTest, TheCatalogMapMakesOneRecordWhenManyThreadsAskAtOnce) {
    std::vector<std::string> identifiers;
    for (int i = 0; i < 4; ++i) identifiers.push_back(addPhoto());
    std::vector<std::thread> threads;
    // The list has its full size before the threads run, and each thread writes only its own slot,
    // so it needs no lock. With 32 threads over 4 items, eight threads compete for each item.
    std::vector<std::shared_ptr<AssetMO>> found(32);
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&, t] {
            auto item = ZOVAsset::assetWithPHAsset(asset(identifiers[std::size_t(t) % identifiers.size()]));
            item->setAdjustmentData(base::Dictionary{{"T", base::Dictionary{}}});
            found[std::size_t(t)] =
                AssetMap::shared().assetMOForIdentifier(identifiers[std::size_t(t) % identifiers.size()]);
            // Settings are read here while other threads may be writing those of the same item;
            // the value is of no interest, only that reading and writing can overlap.
            item->adjustmentData();
        });
    for (auto& thread : threads) thread.join();
    // Slot t is compared with the first slot of the same item, such as 5 with 1, so all eight
    // threads must have been given the very same object.
    for (std::size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], found[t % identifiers.size()]);
    auto context = AssetMap::shared().persistentContainer()->viewContext();
    // A multiset keeps repeated names. Equal pointers above would not reveal a second record left
    // in the store, but a count of 2 here would.
    std::multiset<std::string> named;
    context->performBlockAndWait([&] {
        auto all = context->executeFetchRequest(AssetMO::fetchRequest());
        // Inside the block a failed assertion leaves only the block; the names then stay empty,
        // and the counts below fail as well.
        ASSERT_TRUE(all.ok());
        for (auto& record : all.value())
            named.insert(std::dynamic_pointer_cast<AssetMO>(record)->persistentID());
    });
    for (auto& identifier : identifiers) EXPECT_EQ(named.count(identifier), 1u) << "records for one item";
}

}  // namespace
