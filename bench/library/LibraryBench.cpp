// Library benchmarks: an asset data source over a 50,000-item library absorbing one change of 1,000
// insertions and 1,000 removals, beside a plain refetch of the same collection (the reference).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "library/core/ZOVAssetsDataManager.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

// Times how a data source updates itself for a known change, against fetching the same collection
// again. Both benchmarks share one lazily built library, whose index is edited through a separate
// SQLite connection. In each timed pass a fresh data source fetches, rows are deleted and added
// behind it with the clock stopped, and the resulting row ids are handed to it as a change. A
// counting delegate then shows whether the reports matched that change.
constexpr int kItems = 50000;
constexpr int kBatch = 1000;

struct Bench {
    std::string folder;
    std::shared_ptr<PhotoLibrary> library;
    AssetCollectionPtr cameraRoll;
    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    // Running total over all batches, not reset between them, because the dates of new rows are
    // derived from it.
    int inserted = 0;

    // Inserts rows straight into the index (no files are needed to fetch), returning their row ids.
    std::set<std::int64_t> insertRows(int count) {
        std::set<std::int64_t> ids;
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i, ++inserted) {
            std::string identifier = newUUIDString() + "/L0/001";
            // 7919 shares no factor with 50,000, so the first 50,000 rows get distinct minutes in
            // scattered order: row 1 lands 7,919 minutes after the base, row 2 15,838. Row 50,000
            // wraps to offset 0, so later batches fall among the existing dates instead of after
            // them.
            double date = 600000000.0 + double((inserted * 7919) % kItems) * 60.0;
            sqlite3_bind_text(insert, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, date);
            sqlite3_bind_double(insert, 3, date);
            sqlite3_bind_double(insert, 4, date);
            sqlite3_step(insert);
            // A stepped statement must be reset before SQLite accepts new bindings for the next
            // row.
            sqlite3_reset(insert);
            ids.insert(sqlite3_last_insert_rowid(database));
        }
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        return ids;
    }
    std::set<std::int64_t> removeRows(const std::vector<std::int64_t>& present, int count) {
        std::set<std::int64_t> ids;
        // Takes ids at even steps so the removals spread over the whole list: 50,000 present and a
        // count of 1,000 give a step of 50, hence positions 0, 50, up to 49,950. The list must
        // hold at least count ids, or the step would be 0.
        for (std::size_t i = 0; ids.size() < std::size_t(count) && i < present.size();
             i += present.size() / count)
            ids.insert(present[i]);
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* remove = nullptr;
        sqlite3_prepare_v2(database, "DELETE FROM assets WHERE id = ?", -1, &remove, nullptr);
        for (auto id : ids) {
            sqlite3_bind_int64(remove, 1, id);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        return ids;
    }
};

// Built on the first call and kept until the process ends. The home variable is set before the
// library folder is asked for, and the library is opened before the INSERT is prepared, since
// preparing needs the assets table to exist.
Bench& bench() {
    static Bench* made = [] {
        auto* b = new Bench;
        auto home = fs::temp_directory_path() / ("pixqua-bench-library-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("PIXQUA_HOME", home.c_str(), 1);
        b->folder = base::Paths::libraryFolder();
        b->library = PhotoLibrary::shared();
        sqlite3_open((fs::path(b->folder) / "Index.sqlite").c_str(), &b->database);
        // The library has the same database open, so a locked write waits up to five seconds
        // instead of failing at once.
        sqlite3_busy_timeout(b->database, 5000);
        sqlite3_prepare_v2(
            b->database,
            "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
            "modification_date, added_date, favorite, hidden, selfie, represents_burst, width, height, "
            "duration, adjusted) VALUES(?, 1, 0, 1, 1, ?, ?, ?, 0, 0, 0, 0, 4032, 3024, 0, 0)",
            -1, &b->insert, nullptr);
        b->insertRows(kItems);
        b->cameraRoll = b->library
                            ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                            AssetCollectionSubtype::SmartAlbumUserLibrary)
                            .firstObject();
        return b;
    }();
    return *made;
}

struct Counter : ZOVAssetsDataSourceDelegate {
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) override { ++reloads; }
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList&,
                                const ZOVIndexPathList&, const ZOVIndexPathList&) override {
        // A null list counts as no paths.
        removedPaths += removed ? removed->size() : 0;
        insertedPaths += inserted ? inserted->size() : 0;
    }
    std::size_t reloads = 0, removedPaths = 0, insertedPaths = 0;
};

void BM_DataSourceAbsorbsInsertionsAndRemovals(benchmark::State& state) {
    auto& b = bench();
    auto counter = std::make_shared<Counter>();
    for (auto _ : state) {
        state.PauseTiming();
        auto source = ZOVAssetsDataManager::create();
        source->setAssetCollection(ZOVAssetCollection::assetCollectionWithPHAssetCollection(b.cameraRoll));
        source->setDelegate(counter);
        source->performFetchWithError(nullptr);
        Change change;
        change.library = b.library;
        // The ids come from the source's own fetch, so every removed row is one it holds. Equal
        // batches out and in keep the library at 50,000 rows from pass to pass.
        change.deletedAssets = b.removeRows(source->phFetchResult().rowIds(), kBatch);
        change.insertedAssets = b.insertRows(kBatch);
        state.ResumeTiming();
        source->photoLibraryDidChange(change);
        benchmark::DoNotOptimize(source->assetCount());
    }
    // The counter is new for each call and spans its passes, so 10 passes must total 10,000
    // insertions and 10,000 removals. One full reload also fails the run, as it would mean the
    // change was not absorbed step by step.
    if (counter->reloads || counter->insertedPaths != std::size_t(kBatch) * state.iterations() ||
        counter->removedPaths != std::size_t(kBatch) * state.iterations())
        state.SkipWithError("the reports do not describe the change");
}

void BM_PlainRefetchOfTheSameLibrary(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        auto result = b.library->fetchAssetsInAssetCollection(*b.cameraRoll);
        benchmark::DoNotOptimize(result.count());
    }
}

}  // namespace

BENCHMARK(BM_DataSourceAbsorbsInsertionsAndRemovals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRefetchOfTheSameLibrary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
