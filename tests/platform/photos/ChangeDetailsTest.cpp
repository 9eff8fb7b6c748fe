// Change observers: per-fetch-result details of removals, insertions, changes and moves.
#include <algorithm>

#include "PhotosTestSupport.h"

using namespace photos;
using photostest::LibraryTest;

namespace {

// Checks what a change observer is told, by fetching a list or object, changing the library and
// asking the resulting Change about what was fetched. The fixture's observe() registers an
// observer, runs the change synchronously, waits for the first notification and unregisters.
// Fetching comes before the change, since the details compare that older result with the library
// afterwards. The last test registers its own observer, because it checks the queue the call
// arrives on and starts its change with performChanges.
class ChangeDetailsTest : public LibraryTest {
protected:
    // Applies `block` and returns the first change the observer hears of.
    std::shared_ptr<Change> observe(const std::function<void(Changes&)>& block) {
        // The promise and the flag are shared with the observer, so a notification that comes
        // after this function has returned still finds them alive.
        auto heard = std::make_shared<std::promise<std::shared_ptr<Change>>>();
        auto once = std::make_shared<std::once_flag>();
        auto token = library->registerChangeObserver([heard, once](const Change& change) {
            // A promise takes one value and throws on a second, so later notifications are
            // dropped. The Change is copied because the reference is the caller's.
            std::call_once(*once, [&] { heard->set_value(std::make_shared<Change>(change)); });
        });
        auto future = heard->get_future();
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(library->performChangesAndWait(block));
        auto change = photostest::waitFor(future);
        library->unregisterChangeObserver(token);
        return change;
    }
};

TEST_F(ChangeDetailsTest, ReportsRemovalsInsertionsChangesAndMovesPerFetchResult) {
    // Five items a..e at dates 10..50, shown newest first: [e d c b a]; each scenario starts where the
    // last one left off.
    std::vector<std::string> ids;
    // ids runs oldest first, against the list's order: ids[0] is a (date 10) and ids[4] is e (date
    // 50), so byId(1) is b, at index 3 of the list.
    for (int i = 1; i <= 5; ++i) ids.push_back(addPhoto(8, 8, 10.0 * i));
    // Looks the item up when a block runs, so a scenario works on the item as the earlier ones
    // left it.
    auto byId = [&](int i) { return asset(ids[i]); };

    // Removed indexes count in the list before the change, inserted and changed ones in the list
    // after it; a move is a pair of old and new index.
    struct Scenario {
        const char* name;
        std::function<void(Changes&)> block;
        std::vector<std::size_t> removed, inserted, changed;
        std::vector<std::pair<std::size_t, std::size_t>> moves;
    };
    // With n for the inserted item the list goes [e d c b a], [e d c a], the same with d changed,
    // [n e d c a], [a n e d c], [a n e d]. Moving a takes it from 4 to 0, and its changed index is
    // 0, its new place.
    std::vector<Scenario> scenarios = {
        {"delete b", [&](Changes& c) { c.deleteAssets({byId(1)}); }, {3}, {}, {}, {}},
        {"favourite d",
         [&](Changes& c) { c.changeRequestForAsset(*byId(3)).setFavorite(true); },
         {},
         {},
         {1},
         {}},
        {"insert newest",
         [&](Changes& c) {
             auto& request = c.creationRequestForAssetFromImage(photostest::drawnImage(4, 4));
             // Date 99 lies above e's 50 and below the 200 given to a later, which fixes both
             // expected positions.
             request.setCreationDate(base::Date{99});
         },
         {},
         {0},
         {},
         {}},
        {"move a to the top",
         [&](Changes& c) { c.changeRequestForAsset(*byId(0)).setCreationDate(base::Date{200}); },
         {},
         {},
         {0},
         {{4, 0}}},
        {"hide c", [&](Changes& c) { c.changeRequestForAsset(*byId(2)).setHidden(true); }, {4}, {}, {}, {}},
    };
    // Hidden items are not asked for, so hiding c counts as a removal from this result.
    FetchOptions newestFirst;
    newestFirst.sortDescriptors = {{"creationDate", false}};
    for (auto& scenario : scenarios) {
        auto before = library->fetchAssets(newestFirst);
        auto change = observe(scenario.block);
        ASSERT_TRUE(change) << scenario.name;
        auto details = change->changeDetailsForFetchResult(before);
        ASSERT_TRUE(details) << scenario.name;
        EXPECT_TRUE(details->hasIncrementalChanges) << scenario.name;
        EXPECT_EQ(details->removedIndexes, scenario.removed) << scenario.name;
        EXPECT_EQ(details->insertedIndexes, scenario.inserted) << scenario.name;
        EXPECT_EQ(details->changedIndexes, scenario.changed) << scenario.name;
        EXPECT_EQ(details->moves, scenario.moves) << scenario.name;
        // Applying the details to the old list gives the new one.
        std::vector<std::int64_t> rows = before.rowIds();
        // Erases from the highest index down, so that an erased row does not shift the indexes
        // still to come.
        for (auto it = scenario.removed.rbegin(); it != scenario.removed.rend(); ++it)
            rows.erase(rows.begin() + *it);
        auto after = details->fetchResultAfterChanges.rowIds();
        std::vector<std::int64_t> expectedSet = after;
        // Takes the inserted rows out of the new list, leaving the survivors. The row is looked up
        // in the untouched `after`, whose indexes stay valid while expectedSet shrinks.
        for (auto index : scenario.inserted) std::erase(expectedSet, after[index]);
        // Sorting leaves order out of this comparison: it checks which rows survive, while the
        // moves are checked above.
        std::sort(rows.begin(), rows.end());
        std::sort(expectedSet.begin(), expectedSet.end());
        EXPECT_EQ(rows, expectedSet) << scenario.name;
    }
}

TEST_F(ChangeDetailsTest, UnrelatedResultsGetNoDetailsAndOptOutGetsNoIndexes) {
    auto a = addPhoto();
    FetchOptions videos;
    videos.predicate = Predicate::format("mediaType == %d", {int(MediaType::Video)});
    auto videoResult = library->fetchAssets(videos);
    FetchOptions coarse;
    coarse.wantsIncrementalChangeDetails = false;
    auto coarseResult = library->fetchAssets(coarse);
    // Adds a picture, which the video predicate does not match and the unfiltered coarse result
    // does.
    auto change =
        observe([&](Changes& c) { c.creationRequestForAssetFromImage(photostest::drawnImage(4, 4)); });
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->changeDetailsForFetchResult(videoResult));
    auto details = change->changeDetailsForFetchResult(coarseResult);
    ASSERT_TRUE(details);
    // Opting out drops the indexes but not the details: the new result still comes with them,
    // holding the first photo and the added one.
    EXPECT_FALSE(details->hasIncrementalChanges);
    EXPECT_EQ(details->fetchResultAfterChanges.count(), 2u);
}

TEST_F(ChangeDetailsTest, ObjectAndCollectionDetails) {
    auto a = addPhoto();
    std::string albumId;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& c) {
        albumId = c.creationRequestForAssetCollectionWithTitle("A")
                      .placeholderForCreatedAssetCollection()
                      .localIdentifier;
    }));
    // Fetched once the album exists and before it gains a member, so the album is at index 0 both
    // before and after.
    auto albums =
        library->fetchAssetCollectionsWithType(AssetCollectionType::Album, AssetCollectionSubtype::Any);
    auto album = albums.firstObject();
    auto item = asset(a);
    auto change = observe([&](Changes& c) {
        c.changeRequestForAssetCollection(*album)->addAssets(std::vector<std::string>{a});
    });
    auto albumDetails = change->changeDetailsForFetchResult(albums);
    ASSERT_TRUE(albumDetails);
    EXPECT_EQ(albumDetails->changedIndexes, (std::vector<std::size_t>{0}));
    auto objectDetails = change->changeDetailsForObject(*album);
    ASSERT_TRUE(objectDetails);
    EXPECT_EQ(objectDetails->objectAfterChanges->estimatedAssetCount(), 1);
    // Joining an album changes the album and not the item, so the item has no details.
    EXPECT_FALSE(change->changeDetailsForObject(*item));

    // The item fetched before the deletion serves as the key: its details exist, but hold no
    // object afterwards.
    auto deletion = observe([&](Changes& c) { c.deleteAssets({item}); });
    auto deleted = deletion->changeDetailsForObject(*item);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->objectWasDeleted);
    EXPECT_FALSE(deleted->objectAfterChanges);
}

TEST_F(ChangeDetailsTest, ObserversHearOnABackgroundQueueAndPlaceholdersResolve) {
    std::promise<bool> onMain;
    auto future = onMain.get_future();
    auto token =
        library->registerChangeObserver([&](const Change&) { onMain.set_value(base::Queue::isMain()); });
    std::promise<std::string> created;
    auto createdFuture = created.get_future();
    // The block may still be running or waiting when this returns, so the identifier is handed
    // over through a promise.
    library->performChanges(
        [&](Changes& c) {
            auto& request = c.creationRequestForAssetFromImage(photostest::drawnImage(4, 4));
            created.set_value(request.placeholderForCreatedAsset().localIdentifier);
        },
        {});
    auto identifier = photostest::waitFor(createdFuture);
    // The identifier is known while the block still runs; waiting for the observer too lets the
    // lookup below come after the change. The value is false because the call is not on the main
    // queue.
    EXPECT_FALSE(photostest::waitFor(future));
    library->unregisterChangeObserver(token);
    EXPECT_TRUE(asset(identifier));
}

}  // namespace
