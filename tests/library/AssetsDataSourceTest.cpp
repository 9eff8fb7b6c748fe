// The asset data source: index-path access, and change reports that keep a mirror equal to a fresh
// fetch through random batches of library changes; one observer registration per source.
#include <algorithm>
#include <map>
#include <random>

#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/photos/MovieFixture.h"

using namespace photos;

namespace {

// Keeps the identifiers of a source's items by applying its reports the way a list screen applies a
// batch update.
class Mirror : public ZOVAssetsDataSourceDelegate {
public:
    // Reads every position through its index path and dereferences the asset without a check, so
    // the source must have its whole list. On a newest-first source that is still incomplete, the
    // pending positions give nothing. That is why the paging test fills items by hand.
    void reset(ZOVAssetsDataSourceProtocol& source) {
        items.clear();
        for (std::int64_t i = 0; i < source.numberOfAssetsInSection(0); ++i)
            items.push_back(
                *source.assetAtIndexPath(ui::IndexPath::forItem(int(i), 0))->persistentIdentifier());
    }
    void dataSourceWasDeleted(ZOVAssetsDataSourceProtocol&) override { ++deleted; }
    // Counts the call and leaves items alone: a change to the collection itself, such as a new
    // title, does not touch its contents.
    void dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) override { ++changedCollection; }
    // Copies the source afresh, so after a reload the mirror matches whatever was reported before.
    // Tests that mean to check the reports therefore also assert that reloads stays 0.
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol& source) override {
        ++reloads;
        reset(source);
    }
    bool implementsReport() const override { return takesReports; }
    // Removed and moved-from positions index the old list; inserted, moved-to and changed
    // positions index the new one. Example: from a, b, c, d with removed 1, moved 3 to 0 and x
    // inserted at 2, b and d leave, placed holds 0:d and 2:x, a and c stay, and the result is d,
    // a, x, c. A failed ASSERT returns early and leaves items as they were.
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol& source, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override {
        ++reports;
        // An absent list counts as an empty one, and the previous report's values are overwritten,
        // so the two last fields describe the latest report alone.
        lastRemoved = removed.value_or(std::vector<ui::IndexPath>{});
        lastChanged = changed.value_or(std::vector<ui::IndexPath>{});
        // Old positions that leave their place (removed or moved), new positions that are filled anew.
        std::vector<bool> leaves(items.size(), false);
        std::map<int, std::string> placed;
        // The checked at() throws on a position outside the old list instead of writing past its
        // end.
        for (auto& path : lastRemoved) leaves.at(std::size_t(path.item)) = true;
        // Moves are pairs matched by index: entry i of movedFrom goes to entry i of movedTo, so
        // the two lists must be equally long.
        std::size_t moves = movedFrom ? movedFrom->size() : 0;
        ASSERT_EQ(moves, movedTo ? movedTo->size() : 0);
        for (std::size_t i = 0; i < moves; ++i) {
            leaves.at(std::size_t((*movedFrom)[i].item)) = true;
            // The identifier is taken from the old list, so items must not be altered before the
            // new list has been built completely.
            placed[(*movedTo)[i].item] = items.at(std::size_t((*movedFrom)[i].item));
        }
        // The source must already hold its new result when it reports, because the new count and
        // the inserted assets are read from it here.
        std::size_t count = std::size_t(source.numberOfAssetsInSection(0));
        for (auto& path : inserted.value_or(std::vector<ui::IndexPath>{}))
            placed[path.item] = *source.assetAtIndexPath(path)->persistentIdentifier();
        // Items that neither leave nor move keep their relative order and later fill the positions
        // that nothing was placed in.
        std::vector<std::string> staying;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!leaves[i]) staying.push_back(items[i]);
        std::vector<std::string> next;
        auto stay = staying.begin();
        // When a position has no placed item and no staying item is left, nothing is appended. The
        // list then ends up shorter than count, which shows in the comparison with a fresh fetch.
        for (std::size_t i = 0; i < count; ++i) {
            if (auto found = placed.find(int(i)); found != placed.end())
                next.push_back(found->second);
            else if (stay != staying.end())
                next.push_back(*stay++);
        }
        ASSERT_EQ(stay, staying.end()) << "the report leaves items without a place";
        // Changed positions are looked up in the new list, after removals, insertions and moves.
        // The check is that the mirror and the source have the same item there, not what changed
        // in it.
        for (auto& path : lastChanged)
            ASSERT_EQ(next.at(std::size_t(path.item)),
                      *source.assetAtIndexPath(path)->persistentIdentifier());
        items = std::move(next);
    }

    std::vector<std::string> items;
    int reports = 0, reloads = 0, deleted = 0, changedCollection = 0;
    bool takesReports = true;
    std::vector<ui::IndexPath> lastRemoved, lastChanged;
};

// Goes straight to the fetch result instead of through index paths, and dereferences each object,
// so the result must have no pending positions.
std::vector<std::string> identifiers(const FetchResult<Asset>& result) {
    std::vector<std::string> ids;
    for (auto& item : result.objects()) ids.push_back(item->localIdentifier());
    return ids;
}

// Adds to the library fixture the steps that the tests share: a fetched source with an optional
// mirror, a smart album by subtype, and a new empty album.
class AssetsDataSourceTest : public librarytest::LibraryFixture {
protected:
    // The collection and the delegate are set before the fetch, and the mirror is filled after it,
    // so it starts equal to the source. Without a mirror the result serves as the fresh fetch that
    // others are compared with.
    std::shared_ptr<ZOVAssetsDataManager> source(photos::AssetCollectionPtr collection,
                                                 std::shared_ptr<Mirror> mirror = nullptr,
                                                 bool imagesOnly = false) {
        auto made = ZOVAssetsDataManager::create();
        made->setAssetCollection(
            ZOVAssetCollection::assetCollectionWithPHAssetCollection(std::move(collection)));
        if (mirror) made->setDelegate(mirror);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one.
        EXPECT_TRUE(made->performFetchWithOptions(ZOVAssetsDataSourceFetchOptions{imagesOnly}, nullptr));
        if (mirror) mirror->reset(*made);
        return made;
    }
    photos::AssetCollectionPtr smartAlbum(AssetCollectionSubtype subtype) {
        return library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum, subtype).firstObject();
    }
    // The placeholder's identifier is copied out while the change block runs; the album itself can
    // be fetched by it only after the change has been carried out.
    photos::AssetCollectionPtr newAlbum(const std::string& title) {
        std::string identifier;
        EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            identifier = changes.creationRequestForAssetCollectionWithTitle(title)
                             .placeholderForCreatedAssetCollection()
                             .localIdentifier;
        }));
        return library->fetchAssetCollectionsWithLocalIdentifiers({identifier}).firstObject();
    }
};

TEST_F(AssetsDataSourceTest, RandomBatchesOfChangesKeepEveryMirrorEqualToAFreshFetch) {
    // The fixed seed gives the same sequence of draws on each run, so a failing batch number can
    // be reached again.
    std::mt19937 random(20261212);
    std::vector<std::string> items;
    // The dates run from 1000 to 1110, inside the 0 to 4999 range used for later items, so new
    // dates can fall before, between and after these.
    for (int i = 0; i < 12; ++i) items.push_back(addPhoto(1000.0 + i * 10));
    auto album = newAlbum("Random");
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        // Half of the items go in, so later draws for the album can hit members as well as
        // non-members.
        changes.changeRequestForAssetCollection(*album)->addAssets(
            std::vector<std::string>(items.begin(), items.begin() + 6));
    }));

    struct Watched {
        const char* name;
        photos::AssetCollectionPtr collection;
        std::shared_ptr<Mirror> mirror;
        std::shared_ptr<ZOVAssetsDataManager> source;
    };
    // The three collections turn the same batch into different reports: a flipped favourite flag
    // adds to or takes from the favourites, while a new date can move an item within the album,
    // which is sorted by date.
    std::vector<Watched> watched = {
        {"camera roll", smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary), nullptr, nullptr},
        {"favourites", smartAlbum(AssetCollectionSubtype::SmartAlbumFavorites), nullptr, nullptr},
        {"album by creation date", album, nullptr, nullptr},
    };
    for (auto& one : watched) {
        one.mirror = std::make_shared<Mirror>();
        one.source = source(one.collection, one.mirror);
    }
    // Counting starts after the setup changes, so the running total equals the batch number in the
    // loop below.
    countChanges();

    auto fixture = home.path() / "batch.jpg";
    librarytest::writeJPEG(fixture, 8, 8);
    const int kBatches = 200;
    for (int batch = 1; batch <= kBatches; ++batch) {
        // Declared outside the change block because the identifiers are needed again once the
        // change is done.
        std::vector<std::string> deleted;
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            int inserts = 1 + int(random() % 3);
            for (int i = 0; i < inserts; ++i) {
                auto& request = changes.creationRequestForAssetFromImageAtFileURL(fixture.string());
                // Whole seconds from a range of 5000 can repeat, so items with equal dates can
                // occur.
                request.setCreationDate(base::Date{double(random() % 5000)});
                request.setFavorite(random() % 3 == 0);
                // The new identifier joins the pool at once, so the draws below can already pick
                // an item that this same batch is creating.
                items.push_back(request.placeholderForCreatedAsset().localIdentifier);
            }
            auto pick = [&] { return items[random() % items.size()]; };
            // At most two draws, and none from a pool of four or fewer. Each batch inserts at
            // least one item first, so the pool never drops below three (five less two) and the
            // modulo in pick never divides by zero.
            for (int i = int(random() % 3); i > 0 && items.size() > 4; --i) deleted.push_back(pick());
            // The sort serves twice: unique drops equal neighbours only, and the binary search
            // below needs ordered input.
            std::sort(deleted.begin(), deleted.end());
            deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
            auto existing = library->fetchAssetsWithLocalIdentifiers(deleted).objects();
            changes.deleteAssets(existing);
            // Draws for which no asset is found are skipped, and so are items this batch deletes,
            // so that no asset is both deleted and edited in one change.
            for (int i = int(random() % 3); i > 0; --i)
                if (auto item = asset(pick()))
                    if (!std::binary_search(deleted.begin(), deleted.end(), item->localIdentifier())) {
                        auto& request = changes.changeRequestForAsset(*item);
                        if (random() % 2)
                            request.setFavorite(!item->isFavorite());
                        else
                            request.setCreationDate(base::Date{double(random() % 5000)});
                    }
            // These draws are not filtered: they may name an item that is already in the album,
            // one that is not in it, or one deleted or created in this batch.
            auto albumChange = changes.changeRequestForAssetCollection(*album);
            if (random() % 2) albumChange->addAssets(std::vector<std::string>{pick()});
            if (random() % 2) albumChange->removeAssets(std::vector<std::string>{pick()});
        }));
        // The pool is trimmed after the change, so the identifiers deleted in this batch cannot be
        // drawn in the next one.
        for (auto& gone : deleted) items.erase(std::remove(items.begin(), items.end(), gone), items.end());
        ASSERT_TRUE(waitForChanges(batch)) << "batch " << batch;
        for (auto& one : watched) {
            // Built without a mirror and dropped at the end of the iteration, so it carries
            // nothing over from earlier batches.
            auto fresh = source(one.collection);
            ASSERT_EQ(one.mirror->items, identifiers(fresh->phFetchResult()))
                << one.name << ", batch " << batch;
            // A reload would make the comparison above pass without testing the reports, so none
            // is allowed.
            ASSERT_EQ(one.mirror->reloads, 0) << one.name;
        }
    }
    // Guards against a source that never reports. The bound is loose, more than 50 reports in 200
    // batches, because a batch need not affect each collection.
    for (auto& one : watched) EXPECT_GT(one.mirror->reports, kBatches / 4) << one.name;
}

TEST_F(AssetsDataSourceTest, ChangesFromSeveralQueuesAtOnceStillLeaveTheMirrorsRight) {
    for (int i = 0; i < 4; ++i) addPhoto(1000.0 + i);
    auto mirror = std::make_shared<Mirror>();
    auto roll = source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary), mirror);
    auto favourites = std::make_shared<Mirror>();
    auto favouriteSource = source(smartAlbum(AssetCollectionSubtype::SmartAlbumFavorites), favourites);
    countChanges();
    auto fixture = home.path() / "queued.jpg";
    librarytest::writeJPEG(fixture, 8, 8);
    constexpr int kQueues = 4, kChangesEach = 8;
    // Atomic because the completion handlers may run on different threads.
    std::atomic<int> done{0};
    // The loop variables queue and i are captured by value because they move on before the blocks
    // run; the other locals are captured by reference.
    for (int queue = 0; queue < kQueues; ++queue)
        base::Queue::global().async([&, queue] {
            // performChanges does not wait for its block, so changes from the four queues can be
            // pending together.
            for (int i = 0; i < kChangesEach; ++i)
                library->performChanges(
                    [&, queue, i](Changes& changes) {
                        auto& request = changes.creationRequestForAssetFromImageAtFileURL(fixture.string());
                        // The flag alternates with i, and neighbouring queues start on opposite
                        // values, so half of the 32 new photos are favourites.
                        request.setFavorite((queue + i) % 2 == 0);
                        auto all = library->fetchAssets();
                        // True for i of 2 and 5, so each queue tries two deletions. The asset
                        // comes from a fetch made inside the block, and the modulo keeps the index
                        // within that result.
                        if (i % 3 == 2 && all.count() > 2)
                            changes.deleteAssets({all.objectAtIndex(std::size_t(i) % all.count())});
                    },
                    [&](bool, std::optional<base::Error>) { ++done; });
        });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return done.load() == kQueues * kChangesEach; }, 60));
    // The completion handlers tell that the changes have ended, not that the observers have heard
    // of them, so this second wait is needed before comparing.
    ASSERT_TRUE(waitForChanges(kQueues * kChangesEach));
    // Unlike the batch test, this one does not rule out reloads: what counts is that both mirrors
    // end up right.
    EXPECT_EQ(
        mirror->items,
        identifiers(source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary))->phFetchResult()));
    EXPECT_EQ(favourites->items,
              identifiers(source(smartAlbum(AssetCollectionSubtype::SmartAlbumFavorites))->phFetchResult()));
}

TEST_F(AssetsDataSourceTest, LookUpsOrderAndBounds) {
    // Added in an order that differs from the date order, so that the two sort orders checked
    // below cannot be confused.
    auto newest = addPhoto(3000), oldest = addPhoto(1000), middle = addPhoto(2000);
    auto album = newAlbum("Order");
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.changeRequestForAssetCollection(*album)->addAssets(
            std::vector<std::string>{newest, oldest, middle});
    }));
    // The camera roll keeps the library's order; any other collection is oldest first.
    auto roll = source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary));
    EXPECT_EQ(identifiers(roll->phFetchResult()), (std::vector<std::string>{newest, oldest, middle}));
    auto byDate = source(album);
    EXPECT_EQ(identifiers(byDate->phFetchResult()), (std::vector<std::string>{oldest, middle, newest}));

    EXPECT_EQ(byDate->numberOfSections(), 1);
    EXPECT_EQ(byDate->numberOfAssetsInSection(0), 3);
    EXPECT_EQ(byDate->numberOfAssetsInSection(1), 0);
    // A section that does not exist, a negative item, and the position just past the last of three
    // items.
    for (auto path :
         {ui::IndexPath::forItem(0, 1), ui::IndexPath::forItem(-1, 0), ui::IndexPath::forItem(3, 0)})
        EXPECT_FALSE(byDate->assetAtIndexPath(path)) << path.description();
    // Positions 2, 0, 2, 7 and one in section 1 come back as 0 and 2: ascending, without the
    // duplicate and without the paths that match nothing.
    auto several = byDate->assetsAtIndexPaths({ui::IndexPath::forItem(2, 0), ui::IndexPath::forItem(0, 0),
                                               ui::IndexPath::forItem(2, 0), ui::IndexPath::forItem(7, 0),
                                               ui::IndexPath::forItem(0, 1)});
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(*several[0]->persistentIdentifier(), oldest);
    EXPECT_EQ(*several[1]->persistentIdentifier(), newest);
    EXPECT_EQ(byDate->indexPathForAsset(*ZOVAsset::assetWithPHAsset(asset(middle))),
              ui::IndexPath::forItem(1, 0));
    EXPECT_FALSE(byDate->indexPathForAsset(*ZOVAsset::assetWithURL("/tmp/x.jpg")));
    // An empty list can be deleted, but a position out of range makes the answer false.
    EXPECT_TRUE(byDate->canDeleteItemsAtIndexPaths({}));
    EXPECT_FALSE(byDate->canDeleteItemsAtIndexPaths({ui::IndexPath::forItem(5, 0)}));
    EXPECT_TRUE(byDate->canDeleteItemsAtIndexPaths({ui::IndexPath::forItem(0, 0)}));
    EXPECT_EQ(byDate->canRemoveItems(), byDate->canDeleteItems());
    EXPECT_TRUE(byDate->canRemoveItems());
    // The camera roll refuses removal, whereas an ordinary album allows it.
    EXPECT_FALSE(roll->canRemoveItems());
    EXPECT_FALSE(byDate->removeAllAdjustmentsForItemAtIndexPath(ui::IndexPath::forItem(9, 0)));

    // A wrapper without a platform collection: the fetch fails without an error and the source stays empty.
    auto empty = ZOVAssetsDataManager::create();
    empty->setAssetCollection(ZOVAssetCollection::assetCollectionWithPHAssetCollection(nullptr));
    // Filled in beforehand to show that the failed fetch leaves the caller's error untouched: code
    // 7 is still there afterwards.
    std::optional<base::Error> error = base::Error{"caller", 7, "kept"};
    EXPECT_FALSE(empty->performFetchWithError(&error));
    EXPECT_EQ(error->code, 7);
    // A source without a result has no section at all, whereas a fetched one has one section.
    EXPECT_EQ(empty->numberOfSections(), 0);
    EXPECT_EQ(empty->assetCount(), 0);
    EXPECT_FALSE(empty->assetAtIndexPath(ui::IndexPath::forItem(0, 0)));
    int calls = 0;
    // The handler must be called once and before the method returns, since calls is checked right
    // after without running the loop. The failure comes without an error.
    empty->removeItemAtIndexPath(ui::IndexPath::forItem(0, 0),
                                 [&](bool success, std::optional<base::Error> failure) {
                                     ++calls;
                                     EXPECT_FALSE(success);
                                     EXPECT_FALSE(failure);
                                 });
    EXPECT_EQ(calls, 1);
}

TEST_F(AssetsDataSourceTest, ImagesOnlyLeavesVideosOut) {
    auto photo = addPhoto(1000);
    auto movie = home.path() / "clip.mov";
    ASSERT_TRUE(photostest::writeMovie(movie.string(), 16, 16, 3));
    ASSERT_TRUE(library->performChangesAndWait(
        [&](Changes& changes) { changes.creationRequestForAssetFromVideoAtFileURL(movie.string()); }));
    auto roll = smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary);
    // Without the filter the same collection holds both the photo and the movie, so the count of 1
    // below is due to the filter.
    EXPECT_EQ(source(roll)->assetCount(), 2);
    auto images = source(roll, nullptr, true);
    EXPECT_EQ(images->assetCount(), 1);
    EXPECT_EQ(*images->assetAtIndexPath(ui::IndexPath::forItem(0, 0))->persistentIdentifier(), photo);
}

TEST_F(AssetsDataSourceTest, CollectionDeletedRenamedAndReportsWithoutAReceiver) {
    auto item = addPhoto(1000);
    auto album = newAlbum("Before");
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.changeRequestForAssetCollection(*album)->addAssets(std::vector<std::string>{item});
    }));
    auto mirror = std::make_shared<Mirror>();
    auto watched = source(album, mirror);
    auto silent = std::make_shared<Mirror>();
    // This mirror declines reports, which shows whether the source still updates its own result
    // when it has nobody to report to.
    silent->takesReports = false;
    auto roll = source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary), silent);
    countChanges();

    ZOVAssetCollection::assetCollectionWithPHAssetCollection(album)->renameWithTitle("After", nullptr);
    // The numbers passed to the waits in this test are running totals: the rename is change 1, the
    // new photo 2 and the deletion 3.
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(mirror->changedCollection, 1);
    // Read from the source's own collection, since album is the object fetched before the rename.
    EXPECT_EQ(watched->assetCollection()->localizedTitle(), "After");

    addPhoto(2000);
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_EQ(silent->reports, 0);
    EXPECT_EQ(roll->assetCount(), 2);  // the source holds the new result all the same

    std::promise<bool> done;
    watched->assetCollection()->deleteWithCompletionHandler(
        [&](bool success, std::optional<base::Error>) { done.set_value(success); });
    // Blocks this thread without running the loop, so the handler must be called on another thread
    // or before the deleting call returns.
    EXPECT_TRUE(done.get_future().get());
    ASSERT_TRUE(waitForChanges(3));
    EXPECT_EQ(mirror->deleted, 1);
}

// Removed positions refer to the old list and changed ones to the new list, so the same number can
// turn up in both. Here item 4 slides into position 3, and the report must name 3 as removed and
// leave the changed list empty.
TEST_F(AssetsDataSourceTest, ARemovedAndChangedPositionIsReportedRemovedOnly) {
    std::vector<std::string> items;
    for (int i = 0; i < 5; ++i) items.push_back(addPhoto(1000.0 + i));
    auto mirror = std::make_shared<Mirror>();
    auto roll = source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary), mirror);
    countChanges();
    // Position 3 leaves and the item that takes position 3 changes in the same change.
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.deleteAssets({asset(items[3])});
        changes.changeRequestForAsset(*asset(items[4])).setFavorite(true);
    }));
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(mirror->lastRemoved, (std::vector<ui::IndexPath>{ui::IndexPath::forItem(3, 0)}));
    EXPECT_TRUE(mirror->lastChanged.empty());
}

TEST_F(AssetsDataSourceTest, OneObserverRegistrationPerSourceRemovedWithIt) {
    addPhoto(1000);
    // Compared as a difference, because other observers may already be registered.
    auto before = library->changeObserverCount();
    {
        auto roll = source(smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary));
        // The helper has already fetched once, so four fetches in all must still leave a single
        // registration.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(roll->performFetchWithError(nullptr));
        EXPECT_EQ(library->changeObserverCount(), before + 1);
    }
    EXPECT_EQ(library->changeObserverCount(), before);
    // A change after the source has gone reaches nobody and harms nothing.
    addPhoto(2000);
    // Runs what the change left pending on the loop while the test is still there to notice
    // trouble.
    base::RunLoop::drain();
}

TEST_F(AssetsDataSourceTest, DeletionAndRemovalReportTheLibrarysOutcome) {
    auto first = addPhoto(1000), second = addPhoto(2000);
    auto album = newAlbum("Mixed");
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.changeRequestForAssetCollection(*album)->addAssets(std::vector<std::string>{first, second});
    }));
    // The album is oldest first, so first is at position 0 and second at position 1.
    auto watched = source(album);
    std::promise<bool> removed;
    watched->removeItemAtIndexPath(
        ui::IndexPath::forItem(0, 0),
        [&](bool success, std::optional<base::Error>) { removed.set_value(success); });
    EXPECT_TRUE(removed.get_future().get());
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*album).count(), 1u);
    EXPECT_TRUE(asset(first));  // still in the library

    std::promise<bool> deleted;
    // The loop has not run since the removal, so the source still has its old list and second is
    // still at position 1. Letting it catch up before this call would shift second to position 0.
    // The path is given twice to show that a duplicate does not make the deletion fail.
    watched->deleteItemsAtIndexPaths(
        {ui::IndexPath::forItem(1, 0), ui::IndexPath::forItem(1, 0)},
        [&](bool success, std::optional<base::Error>) { deleted.set_value(success); });
    EXPECT_TRUE(deleted.get_future().get());
    EXPECT_FALSE(asset(second));
    EXPECT_TRUE(asset(first));
}

}  // namespace

// Read newest page first: the count is whole at once and the page stands where the whole list puts it;
// the whole list then takes its place quietly, or with the pending positions that were asked for
// reported changed; a change made meanwhile leaves the source equal to a fresh fetch either way.
TEST_F(AssetsDataSourceTest, NewestPageFirstThenTheWholeListInTheSamePlaces) {
    // In the order added, the camera roll's last three visible dates are 2000, 6000 and 3000; by
    // date, the album's are 4000, 5000 and 6000. The page thus covers different items in the two
    // collections.
    std::vector<std::string> added;
    for (double date : {5000.0, 1000.0, 4000.0, 2000.0, 6000.0, 3000.0, 7000.0})
        added.push_back(addPhoto(date));
    auto album = newAlbum("Paged");
    ASSERT_TRUE(library->performChangesAndWait(
        [&](Changes& changes) { changes.changeRequestForAssetCollection(*album)->addAssets(added); }));
    // The last item added is hidden: neither the counts nor the pages hold it.
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.changeRequestForAsset(*library->fetchAssetsWithLocalIdentifiers({added.back()}).firstObject())
            .setHidden(true);
    }));
    auto roll = smartAlbum(AssetCollectionSubtype::SmartAlbumUserLibrary);
    // One way of reading a collection: the page size, whether a pending position is asked for,
    // whether the library changes before the list is whole, and how many reports must follow.
    struct Case {
        const char* name;
        photos::AssetCollectionPtr collection;
        std::size_t page;
        bool askPending, changeMeanwhile;
        int reports;  // -1: either way, as the change and the whole list meet
    };
    // The case that adds a photo comes last, so the others all work on the same six visible items.
    const Case cases[] = {
        {"camera roll", roll, 3, false, false, 0},           {"album by date", album, 3, false, false, 0},
        {"pending position asked", roll, 3, true, false, 1}, {"page holds all", roll, 50, false, false, 0},
        {"change meanwhile", roll, 3, false, true, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto whole = identifiers(source(test.collection)->phFetchResult());
        auto mirror = std::make_shared<Mirror>();
        auto paged = ZOVAssetsDataManager::create();
        paged->setAssetCollection(ZOVAssetCollection::assetCollectionWithPHAssetCollection(test.collection));
        paged->setDelegate(mirror);
        ASSERT_TRUE(paged->performFetchNewestFirst(test.page, nullptr));
        // Assigned directly because reset would dereference the pending positions, which have no
        // asset yet.
        mirror->items = whole;  // what the screen shows once the list is whole

        // Before the rest arrives (the main queue has not run): the whole count, the page in its places.
        ASSERT_EQ(paged->assetCount(), std::int64_t(whole.size()));
        // Six items and a page of 3 give 3, so positions 0 to 2 are pending. A page of 50 gives 0,
        // and the comparison keeps the unsigned subtraction from wrapping round.
        const std::size_t firstKnown = whole.size() > test.page ? whole.size() - test.page : 0;
        EXPECT_EQ(paged->isFetchComplete(), firstKnown == 0);
        for (std::size_t index = 0; index < whole.size(); ++index) {
            // Reading the fetch result directly does not count as asking for a position: the cases
            // that expect no reports go through this loop too.
            auto item = paged->phFetchResult().objectAtIndex(index);
            if (index < firstKnown) {
                EXPECT_FALSE(item) << index;
            } else {
                // A missing item compares as an empty string, so the test reports a mismatch
                // instead of dereferencing nothing.
                EXPECT_EQ(item ? item->localIdentifier() : "", whole[index]) << index;
            }
        }
        if (test.askPending) {
            // Asking through the source gives nothing yet but marks position 0 as wanted, which
            // accounts for the single report expected at the end.
            EXPECT_FALSE(paged->assetAtIndexPath(ui::IndexPath::forItem(0, 0)));
        }
        if (test.changeMeanwhile) {
            *changesHeard = 0;
            // Registered after the paged fetch and before the loop runs, so the new photo arrives
            // while the list is still incomplete.
            countChanges();
            addPhoto(8000);
        }

        ASSERT_TRUE(base::RunLoop::runUntil([&] { return paged->isFetchComplete(); }, 20));
        if (test.changeMeanwhile) {
            ASSERT_TRUE(waitForChanges(1));
            // Removes the observer registered for this case and clears its token, so the token
            // does not go on naming a registration that has ended.
            library->unregisterChangeObserver(token);
            token = 0;
        }
        // Lets reports still waiting on the loop reach the mirror before it is compared and its
        // counts are checked.
        base::RunLoop::drain();
        // Fetched again instead of reusing whole, which lacks the photo added meanwhile.
        auto fresh = identifiers(source(test.collection)->phFetchResult());
        EXPECT_EQ(identifiers(paged->phFetchResult()), fresh);
        EXPECT_EQ(mirror->items, fresh);
        if (test.reports >= 0) {
            EXPECT_EQ(mirror->reloads, 0);
            EXPECT_EQ(mirror->reports, test.reports);
            if (test.askPending) {
                EXPECT_EQ(mirror->lastChanged, (std::vector<ui::IndexPath>{ui::IndexPath::forItem(0, 0)}));
            }
        }
    }
}
