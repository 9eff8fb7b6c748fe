// Asset collections (album operations), collection lists (fixed order, counts and key thumbnails on a
// queue, cancelling, reports) and the thumbnail cache.
#include <atomic>
#include <future>
#include <mutex>

#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVCachingImageManager.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "support/QueueControl.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/photos/MovieFixture.h"

using namespace photos;

namespace {

using Outcome = std::pair<bool, std::optional<base::Error>>;

// A completion handler and the future of the one outcome it gets; a second call fails the test.
struct Expect {
    // Shared with the handler, so a completion that arrives after this object is gone still has a
    // valid promise, and the handler can be copied into a std::function.
    std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
    // Atomic because a completion may run on another thread than the one reading the count.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    ZOVAssetCollection::Completion handler() {
        return [promise = promise, calls = calls](bool success, std::optional<base::Error> error) {
            // fetch_add returns the value before the increment, so only the first call sees 0. A
            // second set_value would throw, which is why later calls are turned into a test
            // failure instead.
            if (calls->fetch_add(1) == 0)
                promise->set_value({success, error});
            else
                ADD_FAILURE() << "completion called twice";
        };
    }
    // Blocks until the handler has run. A promise hands out its future only once, so call this
    // once per object; each operation below therefore has its own Expect.
    Outcome get() { return promise->get_future().get(); }
};

class CollectionsTest : public librarytest::LibraryFixture {
protected:
    // Fetches the albums anew on each call, so it sees the titles as they are now, and wraps the
    // first match. Gives null when no album has the title, which the tests use to check for
    // absence.
    std::shared_ptr<ZOVAssetCollection> albumTitled(const std::string& title) {
        for (auto& album : library
                               ->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                               AssetCollectionSubtype::AlbumRegular)
                               .objects())
            if (album->localizedTitle() == title)
                return ZOVAssetCollection::assetCollectionWithPHAssetCollection(album);
        return nullptr;
    }
    // Lists the titles in row order. Each title is dereferenced, so this suits only sources whose
    // collections have one.
    std::vector<std::string> titles(const ZOVCollectionsDataSource& source) {
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < source.numberOfItems(); ++i)
            names.push_back(
                *source.assetCollectionAtIndexPath(ui::IndexPath::forItem(int(i), 0))->localizedTitle());
        return names;
    }
};

TEST_F(CollectionsTest, AlbumCreateAddRemoveRenameDelete) {
    auto first = ZOVAsset::assetWithPHAsset(asset(addPhoto(1000)));
    auto second = ZOVAsset::assetWithPHAsset(asset(addPhoto(2000)));

    Expect empty;
    // No asset list at all still creates the album; the next call passes two assets that must be
    // inside from the start.
    ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle("Empty", std::nullopt, empty.handler());
    EXPECT_TRUE(empty.get().first);
    ASSERT_TRUE(albumTitled("Empty"));

    Expect filled;
    ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(
        "Filled", ZOVAssetCollection::AssetList{first, second}, filled.handler());
    EXPECT_TRUE(filled.get().first);
    auto album = albumTitled("Filled");
    ASSERT_TRUE(album);
    // Counts are read from the library and not from the wrapper, so they show what was stored.
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*album->phAssetCollection()).count(), 2u);
    EXPECT_TRUE(album->canAddContent());
    EXPECT_TRUE(album->canRemoveContent());
    EXPECT_TRUE(album->canDelete());

    Expect removed;
    album->removeAssets({first}, removed.handler());
    EXPECT_TRUE(removed.get().first);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*album->phAssetCollection()).count(), 1u);
    // Taking an item out of an album must not delete it from the library.
    EXPECT_TRUE(asset(*first->persistentIdentifier()));

    // Fetched before the rename and kept, so it can be compared with a fresh fetch afterwards.
    auto target = albumTitled("Empty");
    Expect added;
    target->addAssets({first, second}, added.handler());
    EXPECT_TRUE(added.get().first);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*target->phAssetCollection()).count(), 2u);

    Expect renamed;
    target->renameWithTitle("Renamed", renamed.handler());
    EXPECT_TRUE(renamed.get().first);
    EXPECT_TRUE(albumTitled("Renamed"));
    EXPECT_EQ(target->localizedTitle(), "Empty");  // a wrapper never changes the collection it wraps

    Expect deleted;
    albumTitled("Renamed")->deleteWithCompletionHandler(deleted.handler());
    EXPECT_TRUE(deleted.get().first);
    EXPECT_FALSE(albumTitled("Renamed"));
    // Deleting an album leaves its items in the library, just as removing them does.
    EXPECT_TRUE(asset(*second->persistentIdentifier()));

    // The camera roll takes no album operation.
    auto roll = ZOVAssetCollection::cameraRollCollection();
    ASSERT_TRUE(roll);
    EXPECT_TRUE(roll->isCameraRoll());
    EXPECT_FALSE(roll->canDelete());
    auto containing = ZOVAssetCollection::assetCollectionsContainingAsset(*second);
    ASSERT_TRUE(containing);
    // An asset made from a file path is not a library item, so there is no answer at all for it.
    EXPECT_FALSE(ZOVAssetCollection::assetCollectionsContainingAsset(*ZOVAsset::assetWithURL("/tmp/a.jpg")));
}

TEST_F(CollectionsTest, AnEmptyWrapperAnswersNothingAndEveryOperationFailsAtOnce) {
    // Wrapping null gives a usable object, not null; the calls below must answer without a
    // collection behind it.
    auto wrapper = ZOVAssetCollection::assetCollectionWithPHAssetCollection(nullptr);
    EXPECT_FALSE(wrapper->localizedTitle());
    EXPECT_FALSE(wrapper->persistentIdentifier());
    // Without a collection the type and subtype are plain zeros, not absent values.
    EXPECT_EQ(wrapper->assetCollectionType(), 0);
    EXPECT_EQ(wrapper->assetCollectionSubtype(), 0);
    EXPECT_FALSE(wrapper->canAddContent() || wrapper->canRemoveContent() || wrapper->canDelete());
    EXPECT_TRUE(wrapper->thumbnailImageAtSize({40, 40}, true).isNull());
    using Operation = std::function<void(ZOVAssetCollection::Completion)>;
    // Bringing the four calls to one signature lets a single loop check the same failure for each.
    const Operation operations[] = {
        [&](auto done) { wrapper->addAssets({}, done); },
        [&](auto done) { wrapper->removeAssets({}, done); },
        [&](auto done) { wrapper->deleteWithCompletionHandler(done); },
        [&](auto done) { wrapper->renameWithTitle("x", done); },
    };
    for (auto& operation : operations) {
        Expect answer;
        operation(answer.handler());
        // Has to come before get(), which would wait for a late answer and so hide that the call
        // was not immediate.
        ASSERT_EQ(answer.calls->load(), 1);  // at once, on this thread
        auto [success, error] = answer.get();
        EXPECT_FALSE(success);
        // The failure carries no error object, so callers must look at the flag and not at the
        // error.
        EXPECT_FALSE(error);
    }
    // Starts as true, so the false below proves that the callback ran, and that it ran before the
    // call returned.
    bool deleted = true;
    wrapper->checkIfDeleted([&](bool answer) { deleted = answer; });
    EXPECT_FALSE(deleted);
    auto item = ZOVAsset::assetWithPHAsset(asset(addPhoto()));
    // The answer depends on the assets passed, even though this wrapper has no collection: an
    // empty list gives false, a library asset true, and one loose file among them makes it false
    // again.
    EXPECT_FALSE(wrapper->canDeleteAssets({}));
    EXPECT_TRUE(wrapper->canDeleteAssets({item}));
    EXPECT_FALSE(wrapper->canDeleteAssets({item, ZOVAsset::assetWithURL("/tmp/a.jpg")}));
    // Two assets go in but only the library item can be a member, so the collection counts 1.
    auto transient = ZOVAssetCollection::transientAssetCollectionWithAssets(
        {item, ZOVAsset::assetWithURL("/tmp/a.jpg")}, "Cluster");
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*transient->phAssetCollection()).count(), 1u);
}

TEST_F(CollectionsTest, ListsComeInTheirFixedOrders) {
    struct Case {
        std::uint64_t type;
        std::optional<std::string> name;
    };
    // Types 0 to 4 have names; 7 stands for a type the list does not know, which has none.
    const Case names[] = {{0, "Albums"}, {1, "Smart Albums"}, {2, "Moments"},
                          {3, "Shared"}, {4, "iTunes"},       {7, {}}};
    for (auto& test : names)
        EXPECT_EQ(ZOVCollectionsDataSource::localizedNameForSourceType(test.type), test.name);

    // At 86400 seconds a day, the two photos lie on days 10 and 20, far enough apart to land in
    // separate moments.
    addPhoto(86400.0 * 10 + 5);
    addPhoto(86400.0 * 20 + 5);
    // Created out of order on purpose, so a list that merely kept creation order would fail.
    for (auto title : {"Zebra", "apple", "Mango"}) {
        Expect made;
        ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(title, std::nullopt, made.handler());
        ASSERT_TRUE(made.get().first);
    }
    auto albums = ZOVCollectionsDataSource::initWithSourceType(0);
    // Filled in beforehand to show that a successful fetch clears an old error. The later fetches
    // pass null, which is also accepted.
    std::optional<base::Error> error = base::Error{"x", 1, "y"};
    EXPECT_TRUE(albums->performFetchWithError(&error));
    EXPECT_FALSE(error);
    // Case counts in this order: capitals come before small letters, so "apple" follows "Zebra".
    EXPECT_EQ(titles(*albums), (std::vector<std::string>{"Mango", "Zebra", "apple"}));

    auto smart = ZOVCollectionsDataSource::initWithSourceType(1);
    EXPECT_TRUE(smart->performFetchWithError(nullptr));
    std::vector<std::int64_t> subtypes;
    // The paths name section 5 and still find their rows, so only the item number matters.
    for (std::uint64_t i = 0; i < smart->numberOfItems(); ++i)
        subtypes.push_back(
            smart->assetCollectionAtIndexPath(ui::IndexPath::forItem(int(i), 5))->assetCollectionSubtype());
    // The order is a set one and not ascending. Fifteen albums are listed although the library
    // holds just two photos, and the counting test relies on the camera roll being row 0.
    EXPECT_EQ(subtypes, (std::vector<std::int64_t>{209, 203, 206, 202, 201, 210, 212, 211, 207, 213, 214, 215,
                                                   208, 204, 205}));

    auto moments = ZOVCollectionsDataSource::initWithSourceType(2);
    EXPECT_TRUE(moments->performFetchWithError(nullptr));
    ASSERT_EQ(moments->numberOfItems(), 2u);
    auto newer = moments->assetCollectionAtIndexPath(ui::IndexPath::forItem(0, 0));
    auto older = moments->assetCollectionAtIndexPath(ui::IndexPath::forItem(1, 0));
    // Moments run from newest to oldest, unlike the albums, which run by title.
    EXPECT_GT(newer->startDate()->secondsSinceReferenceDate, older->startDate()->secondsSinceReferenceDate);
    // The lookup also works backwards, from a collection to its row.
    EXPECT_EQ(moments->indexPathForAssetCollection(*older), ui::IndexPath::forItem(1, 0));
    // With two rows, item 2 is the first one past the end and gives null.
    EXPECT_FALSE(moments->assetCollectionAtIndexPath(ui::IndexPath::forItem(2, 0)));

    auto unknown = ZOVCollectionsDataSource::initWithSourceType(7);
    // An unknown type is not an error: the fetch succeeds with no rows and no name.
    EXPECT_TRUE(unknown->performFetchWithError(nullptr));
    EXPECT_EQ(unknown->numberOfItems(), 0u);
    EXPECT_FALSE(unknown->localizedSourceName());
}

TEST_F(CollectionsTest, CountsAndThumbnailsArriveAndWaitingRequestsCancel) {
    auto colour = QColor(10, 200, 30);
    // One photo and one movie make the two counts differ: 2 for everything and 1 when only images
    // are asked for.
    addPhoto(1000, colour, 32, 32);
    auto movie = home.path() / "clip.mov";
    ASSERT_TRUE(photostest::writeMovie(movie.string(), 16, 16, 3));
    ASSERT_TRUE(library->performChangesAndWait(
        [&](Changes& changes) { changes.creationRequestForAssetFromVideoAtFileURL(movie.string()); }));
    auto albums = ZOVCollectionsDataSource::initWithSourceType(1);
    ASSERT_TRUE(albums->performFetchWithError(nullptr));
    auto roll = albums->assetCollectionAtIndexPath(ui::IndexPath::forItem(0, 0));
    ASSERT_TRUE(roll->isCameraRoll());

    // Taken by reference in the callbacks, so they must outlive both requests; the waits on their
    // futures below see to that.
    std::promise<std::uint64_t> all, images;
    EXPECT_NE(
        albums->requestItemCountForAssetCollection(*roll, false, [&](std::uint64_t n) { all.set_value(n); }),
        0u);
    albums->requestItemCountForAssetCollection(*roll, true, [&](std::uint64_t n) { images.set_value(n); });
    EXPECT_EQ(all.get_future().get(), 2u);
    EXPECT_EQ(images.get_future().get(), 1u);

    // Guards the vector, because images may be delivered on another thread while this one looks at
    // it.
    std::mutex mutex;
    std::vector<ui::Image> delivered;
    std::promise<void> finalImage;
    // One request may deliver more than once, so the images are collected and only the last must
    // be a real one.
    albums->requestThumbnailForAssetCollection(*roll, {16, 16}, [&](const ui::Image& image) {
        std::lock_guard lock(mutex);
        delivered.push_back(image);
    });
    // Deliveries may need the run loop, so it is driven here until no request is pending, for at
    // most 20 seconds.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return albums->pendingRequestCount() == 0; }, 20));
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(delivered.empty());
        EXPECT_FALSE(delivered.back().isNull());
    }

    // An empty wrapper answers at once with identifier 0.
    auto none = ZOVAssetCollection::assetCollectionWithPHAssetCollection(nullptr);
    // The 99 cannot be a real count here, so reading 0 afterwards shows that the callback ran
    // before the call returned.
    std::uint64_t immediate = 99;
    EXPECT_EQ(
        albums->requestItemCountForAssetCollection(*none, false, [&](std::uint64_t n) { immediate = n; }),
        0u);
    EXPECT_EQ(immediate, 0u);

    // Requests waiting behind busy workers are cancelled; the others still deliver.
    std::atomic<int> cancelledCalls{0};
    std::promise<std::uint64_t> kept;
    std::vector<ZOVCollectionsDataSource::RequestID> waiting;
    {
        // Occupies the workers so that the requests made in this block stay queued; otherwise some
        // might finish before they could be cancelled.
        testsupport::HeldWorkers held;
        for (int i = 0; i < 6; ++i)
            waiting.push_back(albums->requestItemCountForAssetCollection(
                *roll, false, [&](std::uint64_t) { ++cancelledCalls; }));
        // Queued behind the six that get cancelled, to show that cancelling them does not disturb
        // a neighbour.
        albums->requestItemCountForAssetCollection(*roll, false, [&](std::uint64_t n) { kept.set_value(n); });
        for (auto id : waiting) albums->cancelRequest(id);
        // 0 is the identifier of a request that was answered at once, so there is nothing to
        // cancel and the call must leave the queue alone.
        albums->cancelRequest(0);
        // Comes after the cancelling, so that no request can start first, and before the wait on
        // kept, which needs a free worker.
        held.release();
    }
    EXPECT_EQ(kept.get_future().get(), 2u);
    // The queue must be empty before the count is read; a cancelled request that still ran late
    // would otherwise go unnoticed.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return albums->pendingRequestCount() == 0; }, 20));
    EXPECT_EQ(cancelledCalls.load(), 0);
}

TEST_F(CollectionsTest, ListReportsStructureFirstAndChangedRowsSecond) {
    // Boils each report down to the number of removed rows, the number of inserted rows and
    // whether a list of changed rows came with it. A missing list counts as 0 rows, and the last
    // two lists are ignored.
    struct Recorder : ZOVCollectionsDataSourceDelegate {
        void dataSourceRemovedItems(ZOVCollectionsDataSource&, const ZOVIndexPathList& removed,
                                    const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                    const ZOVIndexPathList&, const ZOVIndexPathList&) override {
            reports.push_back({removed.value_or(std::vector<ui::IndexPath>{}).size(),
                               inserted.value_or(std::vector<ui::IndexPath>{}).size(), changed.has_value()});
        }
        struct Report {
            std::size_t removed, inserted;
            bool changedRows;
        };
        std::vector<Report> reports;
    };
    // Leaves a gap between B and D, so the album added later must be inserted in the middle and
    // not appended.
    for (auto title : {"B", "D"}) {
        Expect made;
        ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(title, std::nullopt, made.handler());
        ASSERT_TRUE(made.get().first);
    }
    // Held by the test for its whole length, so the reports can be read after the source has
    // delivered them.
    auto recorder = std::make_shared<Recorder>();
    auto albums = ZOVCollectionsDataSource::initWithSourceType(0);
    albums->setDelegate(recorder);
    ASSERT_TRUE(albums->performFetchWithError(nullptr));
    // Counting starts after the two albums exist, so the first change counted is the creation of
    // C.
    countChanges();

    Expect made;
    ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle("C", std::nullopt, made.handler());
    ASSERT_TRUE(made.get().first);
    ASSERT_TRUE(waitForChanges(1));
    // Exactly one report: inserting a row without changing others must not be followed by a second
    // one about changed rows.
    ASSERT_EQ(recorder->reports.size(), 1u);
    EXPECT_EQ(recorder->reports[0].inserted, 1u);
    EXPECT_FALSE(recorder->reports[0].changedRows);
    // The source has already taken over the new list, at its sorted place, without another fetch.
    EXPECT_EQ(titles(*albums), (std::vector<std::string>{"B", "C", "D"}));

    Expect added;
    albumTitled("D")->addAssets({ZOVAsset::assetWithPHAsset(asset(addPhoto()))}, added.handler());
    ASSERT_TRUE(added.get().first);
    // Three changes in total: the creation of C, the import of the photo and its addition to D.
    ASSERT_TRUE(waitForChanges(3));
    // Only a lower bound, because the import may bring a report of its own. The last report is the
    // one checked: rows changed, none inserted.
    ASSERT_GE(recorder->reports.size(), 2u);
    EXPECT_TRUE(recorder->reports.back().changedRows);
    EXPECT_EQ(recorder->reports.back().inserted, 0u);
}

TEST_F(CollectionsTest, ThumbnailCachePreparesStopsAndDeliversDegradedThenFinal) {
    auto item = ZOVAsset::assetWithPHAsset(asset(addPhoto(1000, QColor(250, 20, 20), 400, 300)));
    ZOVCachingImageManager cache;
    // Switched on only to show that the next call switches it off, even though that call has no
    // assets to prepare.
    cache.setAllowsCachingHighQualityImages(true);
    cache.startCachingImagesForAssets({}, {50, 50}, ImageContentMode::AspectFill);
    EXPECT_FALSE(cache.allowsCachingHighQualityImages());

    // Of the two assets only the library item is prepared; the loose file adds nothing, so the
    // count settles at 1.
    cache.startCachingImagesForAssets({item, ZOVAsset::assetWithURL("/tmp/none.jpg")}, {50, 50},
                                      ImageContentMode::AspectFill);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return cache.manager().cachedImageCount() == 1; }, 20));
    // Stopping with the same size and mode drops the prepared image at once, so the count is read
    // without running the loop.
    cache.stopCachingImagesForAssets({item}, {50, 50}, ImageContentMode::AspectFill);
    EXPECT_EQ(cache.manager().cachedImageCount(), 0u);

    // The handler may run on another thread, so both it and the condition below take this lock.
    std::mutex mutex;
    std::vector<ui::Image> images;
    auto id = cache.requestImageForAsset(*item, {200, 150}, ImageContentMode::AspectFit,
                                         [&](const ui::Image& image) {
                                             std::lock_guard lock(mutex);
                                             images.push_back(image);
                                         });
    EXPECT_NE(id, kInvalidImageRequestID);
    // The final image is known by its width: 400 x 300 fitted into 200 x 150 is exactly half, so
    // it is 200 wide. Arrivals before that are narrower.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !images.empty() && images.back().pixelWidth() == 200;
        },
        20));
    {
        std::lock_guard lock(mutex);
        // At least two deliveries, with the smaller one first, so a caller can show something
        // early and must be ready to replace it.
        ASSERT_GE(images.size(), 2u) << "a degraded image comes first";
        EXPECT_LT(images.front().pixelWidth(), 200);
    }
    // At once only what is prepared: nothing is decoded for the asking.
    EXPECT_TRUE(cache.imageForAsset(*item, {100, 75}, ImageContentMode::AspectFit).isNull());
    // Prepares exactly the size and mode that were just refused; once the count shows it is ready,
    // the same question gets an image.
    cache.startCachingImagesForAssets({item}, {100, 75}, ImageContentMode::AspectFit);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return cache.manager().cachedImageCount() == 1; }, 20));
    EXPECT_FALSE(cache.imageForAsset(*item, {100, 75}, ImageContentMode::AspectFit).isNull());
    // A loose file's thumbnail is read on a worker: a file that is not there gives the null image, once.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto null = std::make_shared<std::atomic<bool>>(false);
    // The missing file is not noticed at the call: a valid identifier comes back and the failure
    // arrives later as a null image.
    EXPECT_NE(cache.requestImageForAsset(*ZOVAsset::assetWithURL("/tmp/none.jpg"), {10, 10},
                                         ImageContentMode::AspectFit,
                                         [calls, null](const ui::Image& image) {
                                             // Stored before the counter goes up. The wait below
                                             // watches only the counter, so the flag is sure to be
                                             // set when it is read.
                                             null->store(image.isNull());
                                             ++*calls;
                                         }),
              kInvalidImageRequestID);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return calls->load() == 1; }, 20));
    EXPECT_TRUE(null->load());
}

}  // namespace
