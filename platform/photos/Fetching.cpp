// Fetching: items by query, collections (albums, smart albums, moments, transient ones), loading
// rows into objects, and the files and adjustment data of an item.
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/Index.h"
#include "platform/photos/detail/Predicates.h"

namespace photos {
namespace fs = std::filesystem;
using detail::jsonIntegerArray;

namespace {

constexpr std::int64_t kMomentBase = 2'000'000;
// Gives a moment an id made from its day number: day 0 becomes -2'000'000, day 9'000 becomes
// -2'009'000 and day -1, before the reference date, becomes -1'999'999. The large base keeps early
// days negative too. momentDay turns the id back: 2'009'000 - 2'000'000 = 9'000.
std::int64_t momentRowId(std::int64_t day) {
    return -(kMomentBase + day);
}
// Negative ids are shared out by range. Smart albums use the negated subtype and so must stay
// above -1'000'000, moments lie between that and -(2^40), and transient collections start far
// below at -(2^41). collectionRecord relies on these ranges to know which kind to read.
bool isMomentRowId(std::int64_t rowId) {
    return rowId <= -1'000'000 && rowId > -(std::int64_t(1) << 40);
}
std::int64_t momentDay(std::int64_t rowId) {
    return -rowId - kMomentBase;
}
// Counts upwards, and atomically, so transient collections made on different threads get different
// ids.
std::atomic<std::int64_t> gTransientRowId{-(std::int64_t(1) << 41)};

// One row of the smart album table. The clause is put into the SQL as it stands, so it must be
// fixed text; a value that varies needs a "?" and a parameter from collectionMembership.
struct SmartAlbum {
    AssetCollectionSubtype subtype;
    const char* title;
    const char* clause;  // fixed SQL over the items table "a"
};
const std::vector<SmartAlbum>& smartAlbums() {
    // The order here is the order in which allCollectionRecords lists the albums. "1" takes every
    // row and "0" none. The "?" of the recently added album is the one placeholder in the table,
    // and collectionMembership supplies its value.
    static const std::vector<SmartAlbum> albums = {
        {AssetCollectionSubtype::SmartAlbumUserLibrary, "Camera Roll", "1"},
        {AssetCollectionSubtype::SmartAlbumFavorites, "Favorites", "a.favorite = 1"},
        {AssetCollectionSubtype::SmartAlbumRecentlyAdded, "Recently Added", "a.added_date >= ?"},
        {AssetCollectionSubtype::SmartAlbumVideos, "Videos", "a.media_type = 2"},
        {AssetCollectionSubtype::SmartAlbumPanoramas, "Panoramas", "(a.subtypes & 1) != 0"},
        {AssetCollectionSubtype::SmartAlbumSelfPortraits, "Selfies", "a.selfie = 1"},
        {AssetCollectionSubtype::SmartAlbumDepthEffect, "Portrait", "(a.subtypes & 16) != 0"},
        {AssetCollectionSubtype::SmartAlbumScreenshots, "Screenshots", "(a.subtypes & 4) != 0"},
        {AssetCollectionSubtype::SmartAlbumBursts, "Bursts", "a.burst_id IS NOT NULL AND a.burst_id != ''"},
        {AssetCollectionSubtype::SmartAlbumLivePhotos, "Live Photos", "(a.subtypes & 8) != 0"},
        {AssetCollectionSubtype::SmartAlbumAnimated, "Animated", "a.playback = 2"},
        {AssetCollectionSubtype::SmartAlbumLongExposures, "Long Exposure", "0"},
        {AssetCollectionSubtype::SmartAlbumSlomoVideos, "Slo-mo", "(a.subtypes & 131072) != 0"},
        {AssetCollectionSubtype::SmartAlbumTimelapses, "Time-lapse", "(a.subtypes & 262144) != 0"},
        {AssetCollectionSubtype::SmartAlbumAllHidden, "Hidden", "a.hidden = 1"},
    };
    return albums;
}
const SmartAlbum* smartAlbum(AssetCollectionSubtype subtype) {
    for (auto& album : smartAlbums())
        if (album.subtype == subtype) return &album;
    return nullptr;
}
constexpr double kRecentlyAddedSeconds = 30 * 86400.0;

// The identifier is built from the subtype alone, so it is the same in any index: a subtype with
// the value 7 gives a group ending in 000000000007. Changing the pattern would make identifiers
// kept by callers fail to match.
std::string smartAlbumIdentifier(AssetCollectionSubtype subtype) {
    return base::format("00000000-0000-4000-8000-%012d/L0/040", int(subtype));
}

// A fetch result that ran its query once and keeps it for the change details' second run.
template <typename T>
FetchResult<T> makeFetchResult(
    std::function<std::vector<std::int64_t>()> query, const FetchOptions& options,
    std::function<std::vector<std::shared_ptr<const T>>(const std::vector<std::int64_t>&)> load) {
    auto state = std::make_shared<detail::FetchState<T>>();
    // The query must run before it is moved into refetch two lines below.
    state->rowIds = query();
    state->load = std::move(load);
    state->refetch = std::move(query);
    state->wantsIncrementalChangeDetails = options.wantsIncrementalChangeDetails;
    return FetchResult<T>(state);
}

}  // namespace

// Reads over the main index connection, with databaseMutex_ held for the whole read, including the
// calls to visit. A failure is returned to each caller but logged only the first time; readIndex
// shares the same flag.
base::Result<void> PhotoLibrary::queryIndex(const std::string& sql, const std::vector<base::Value>& values,
                                            const std::function<void(const store::Statement&)>& visit) {
    std::lock_guard lock(databaseMutex_);
    auto read = database_->forEachRow(sql, values, visit);
    if (!read && !indexErrorLogged_.exchange(true))
        base::logf("photos: the index cannot be read: %s (logged once)",
                   read.error().localizedDescription.c_str());
    return read;
}

// Reads over a read-only connection of its own, one for the main thread and one for the other
// threads, so that a long read on a worker does not hold up the main thread. Without such a
// connection it falls back to queryIndex. The reader's mutex is held while visit runs.
base::Result<void> PhotoLibrary::readIndex(const std::string& sql, const std::vector<base::Value>& values,
                                           const std::function<void(const store::Statement&)>& visit) {
    IndexReader& reader = base::Queue::isMain() ? mainReader_ : workerReader_;
    std::unique_lock readerLock(reader.mutex);
    // The reader stands while the index connection it was opened beside does (a replaced or closed
    // index connection is released); only then is the index's lock taken, to open it again.
    if (!reader.connection || !reader.of.lock()) openIndexReader(reader);
    // The reader's mutex is released first, since queryIndex may wait for the index's lock and
    // needs nothing from the reader.
    if (!reader.connection) {
        readerLock.unlock();
        return queryIndex(sql, values, visit);
    }
    auto read = reader.connection->forEachRow(sql, values, visit);
    if (!read && !indexErrorLogged_.exchange(true))
        base::logf("photos: the index cannot be read: %s (logged once)",
                   read.error().localizedDescription.c_str());
    return read;
}

// Called with the reader's mutex held, and takes databaseMutex_ inside it. Code that takes both
// must keep this order, or two threads could wait for each other.
void PhotoLibrary::openIndexReader(IndexReader& reader) {
    std::shared_ptr<store::Database> index;
    std::string mode;
    {
        std::lock_guard lock(databaseMutex_);
        if (!readOnlyReason_ && database_) {
            // The shared pointer keeps the index connection alive after the lock is released, so
            // its path can still be read below.
            index = database_;
            // Only beside an index in WAL mode: there a reader sees the last commit without waiting for
            // the writer or making it wait.
            (void)index->forEachRow("PRAGMA journal_mode", {},
                                    [&](const store::Statement& row) { mode = row.columnText(0); });
        }
    }
    reader.connection.reset();
    // Held weakly: when the index connection is released this pointer expires, and the next
    // readIndex opens a new reader instead of reading from the old one.
    reader.of = index;
    // In another journal mode, or when opening fails, the connection stays null. Reads then go
    // through queryIndex, and the next readIndex tries to open a reader again.
    if (index && mode == "wal")
        if (auto opened = store::Database::open(index->path(), {.foreignKeys = true, .readOnly = true}))
            reader.connection = *opened;
}

// Waits for a read in progress on each reader, because readIndex holds the same mutex. Clearing
// both fields makes the next read open its connection anew.
void PhotoLibrary::closeIndexReaders() {
    for (IndexReader* reader : {&mainReader_, &workerReader_}) {
        std::lock_guard lock(reader->mutex);
        reader->connection.reset();
        reader->of.reset();
    }
}

// ---- Loading ----

std::vector<AssetPtr> PhotoLibrary::loadAssets(const std::vector<std::int64_t>& rowIds) {
    // One query fetches the batch, with the ids passed as a JSON array in a single parameter, so
    // the SQL does not depend on their number. The database may return rows in another order, so
    // they are gathered by id and then put in the order asked for. For {7, 3, 9} with row 3 gone,
    // the answer is 7 and 9: callers must match by rowId and not by position.
    std::vector<AssetPtr> assets;
    if (rowIds.empty()) return assets;
    std::unordered_map<std::int64_t, AssetPtr> byId;
    auto read = readIndex("SELECT " + detail::assetColumns(indexHasCaptureOffsets_) +
                              " FROM assets a WHERE a.id IN (SELECT value FROM json_each(?))",
                          {jsonIntegerArray(rowIds)}, [&](const store::Statement& row) {
                              auto record = detail::readAssetRecord(row);
                              byId[record.rowId] =
                                  std::make_shared<const Asset>(std::move(record), weak_from_this());
                          });
    // A failed read answers nothing, even if some rows had already arrived.
    if (!read) return assets;
    for (auto id : rowIds)
        if (auto found = byId.find(id); found != byId.end()) assets.push_back(found->second);
    return assets;
}

// The item as the index holds it now, or null when its row is gone or cannot be read. The object
// passed in is not altered.
AssetPtr PhotoLibrary::refreshedAsset(const Asset& asset) {
    auto assets = loadAssets({asset.rowId()});
    return assets.empty() ? nullptr : assets.front();
}

// The item's resources in the order they were stored. Stored paths are relative to the library
// folder and are joined to it here; a resource without a path gets an empty one. A failed read
// gives an empty list, not a partial one.
std::vector<AssetResource> PhotoLibrary::resourcesForAsset(const Asset& asset) {
    std::vector<AssetResource> resources;
    auto read = queryIndex(
        "SELECT r.type, r.uti, r.original_filename, r.path, r.format_id, r.format_version, r.data "
        "FROM resources r JOIN assets a ON a.id = r.asset_id WHERE a.local_id = ? ORDER BY r.id",
        {asset.localIdentifier()}, [&](const store::Statement& row) {
            auto type = ResourceType(row.columnInteger(0));
            std::string path =
                row.columnIsNull(3) ? std::string() : (fs::path(folder_) / row.columnText(3)).string();
            resources.emplace_back(type, row.columnText(1), row.columnText(2), asset.localIdentifier(), path);
            // Adjustment data is kept in columns of the index, so it is handed over as inline data
            // built from the format, the version and the bytes.
            if (type == ResourceType::AdjustmentData)
                resources.back().setInlineData(
                    detail::adjustmentPropertyList(row.columnText(4), row.columnText(5), row.columnBlob(6)));
        });
    if (!read) return {};
    return resources;
}

// The first stored adjustment, or nothing when the item has none. A failed read also comes back as
// nothing; queryIndex has logged it if it was the first.
std::optional<AdjustmentData> PhotoLibrary::adjustmentDataForAsset(const Asset& asset) {
    std::optional<AdjustmentData> adjustment;
    queryIndex(
        "SELECT r.format_id, r.format_version, r.data FROM resources r JOIN assets a ON a.id = r.asset_id "
        "WHERE a.local_id = ? AND r.type = ? ORDER BY r.id LIMIT 1",
        {asset.localIdentifier(), int(ResourceType::AdjustmentData)}, [&](const store::Statement& row) {
            adjustment = AdjustmentData{row.columnText(0), row.columnText(1), row.columnBlob(2)};
        });
    return adjustment;
}

// Chooses one file for the version asked for. The current version prefers a rendered photo, then a
// rendered video, and falls back to the original when the item was not edited. Other versions skip
// the renders, so an edited item still yields its original.
std::optional<std::string> PhotoLibrary::fileForVersion(const Asset& asset, ImageRequestVersion version) {
    auto resources = resourcesForAsset(asset);
    auto find = [&](ResourceType type) -> std::optional<std::string> {
        // Resources without a file path are passed over, since the caller needs a path it can
        // open.
        for (auto& resource : resources)
            if (resource.type() == type && !resource.filePath().empty()) return resource.filePath();
        return std::nullopt;
    };
    if (version == ImageRequestVersion::Current) {
        if (auto render = find(ResourceType::FullSizePhoto)) return render;
        if (auto render = find(ResourceType::FullSizeVideo)) return render;
    }
    if (auto original = find(ResourceType::Photo)) return original;
    if (auto original = find(ResourceType::Video)) return original;
    if (auto alternate = find(ResourceType::AlternatePhoto)) return alternate;
    return std::nullopt;
}

// Finds, for each file, an item whose original has the same bytes. The answer has one entry per
// file at the same index, empty where no item matches or the file's size cannot be read. Sizes are
// compared first, so contents are read only for pairs of equal size: a file of 5'000 bytes is
// never compared with an original of 8'000.
base::Result<std::vector<std::optional<std::string>>> PhotoLibrary::assetsHoldingContentsOf(
    const std::vector<std::string>& files) {
    std::vector<std::optional<std::string>> holders(files.size());
    if (files.empty()) return holders;
    // The sizes asked about, so that only originals of one of them are kept.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> filesBySize;
    for (std::size_t index = 0; index < files.size(); ++index)
        if (auto size = base::File::regularFileSize(files[index])) filesBySize[*size].push_back(index);
    if (filesBySize.empty()) return holders;
    struct Original {
        std::string identifier, path;
    };
    // Filled during the read and compared after it, so the reader's mutex is not held while file
    // contents are read.
    std::unordered_map<std::uint64_t, std::vector<Original>> originalsBySize;
    auto read = readIndex(
        "SELECT a.local_id, r.path FROM resources r JOIN assets a ON a.id = r.asset_id "
        "WHERE r.path LIKE 'Originals/%'",
        {}, [&](const store::Statement& row) {
            std::string path = (std::filesystem::path(folder_) / row.columnText(1)).string();
            auto size = base::File::regularFileSize(path);
            if (size && filesBySize.count(*size)) originalsBySize[*size].push_back({row.columnText(0), path});
        });
    if (!read) return read.error();
    for (auto& [size, indexes] : filesBySize) {
        auto originals = originalsBySize.find(size);
        if (originals == originalsBySize.end()) continue;
        // Several files may share one size. Each takes the first original that matches, and a
        // comparison that fails counts as no match.
        for (std::size_t index : indexes)
            for (auto& original : originals->second)
                if (auto same = base::File::sameContents(files[index], original.path); same && *same) {
                    holders[index] = original.identifier;
                    break;
                }
    }
    return holders;
}

// ---- Fetching items ----

std::optional<std::string> PhotoLibrary::assetQueryConditions(const Membership& membership,
                                                              const FetchOptions& options,
                                                              std::vector<base::Value>& bound) {
    // Parameters are bound by position, so they must be added in the order their placeholders
    // stand in the SQL: first those of the join and the membership, then those of the predicate,
    // which is appended last.
    bound.insert(bound.end(), membership.parameters.begin(), membership.parameters.end());
    std::string sql =
        membership.join + " WHERE (" + (membership.where.empty() ? "1" : membership.where) + ")";
    if (!options.includeHiddenAssets) sql += std::string(" AND ") + detail::kNotHiddenCondition;
    if (!options.includeAllBurstAssets) sql += std::string(" AND ") + detail::kBurstPickCondition;
    if (options.predicate) {
        // An invalid predicate yields no condition. Callers then return an empty result instead of
        // running the query without the filter.
        auto condition = detail::assetConditionSQL(*options.predicate, bound);
        if (!condition) return std::nullopt;
        sql += *condition;
    }
    return sql;
}

// Runs a membership with the caller's options and returns the matching row ids in order. Both the
// first fetch and the later refetches come through here, so they apply the same rules.
std::vector<std::int64_t> PhotoLibrary::queryAssetIds(const Membership& membership,
                                                      const FetchOptions& options) {
    detail::fetchQuery();
    std::vector<std::int64_t> ids;
    std::vector<base::Value> bound;
    auto conditions = assetQueryConditions(membership, options, bound);
    if (!conditions) return ids;
    std::string sql = "SELECT a.id FROM assets a" + *conditions;
    std::string order = detail::assetOrderSQL(options.sortDescriptors);
    // The id is added as the last sort term, so rows with equal dates or titles come back in the
    // same order each time. Otherwise two runs might differ and be told as moves. A caller's sort
    // order replaces the membership's own.
    sql += " ORDER BY " + (order.empty() ? membership.order : order + ", a.id");
    if (options.fetchLimit > 0) sql += " LIMIT " + std::to_string(options.fetchLimit);
    auto visit = [&](const store::Statement& row) { ids.push_back(row.columnInteger(0)); };
    auto read = readIndex(sql, bound, visit);
    // A fetch that could not be read whole answers nothing rather than a part.
    if (!read) ids.clear();
    return ids;
}

// Turns identifiers into row ids in the order given. Unknown identifiers are left out and a
// repeated one counts once: {"B", "A", "B"} with rows 4 for A and 9 for B gives {9, 4}.
std::vector<std::int64_t> PhotoLibrary::rowIdsForLocalIdentifiers(
    const std::vector<std::string>& identifiers) {
    detail::fetchQuery();
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    // Held from preparing the statement to its last step. It is declared before the statement, so
    // the statement is destroyed before the lock is released.
    std::lock_guard lock(databaseMutex_);
    auto query = database_->prepare("SELECT id FROM assets WHERE local_id = ?");
    if (!query) {
        base::logf("photos: %s", query.error().localizedDescription.c_str());
        return ids;
    }
    for (auto& identifier : identifiers) {
        // One prepared statement serves all identifiers, and it has to be reset before a new value
        // can be bound.
        query->reset();
        auto bound = query->bind(1, identifier);
        auto row = bound ? query->step() : base::Result<bool>(bound.error());
        if (!row) {
            base::logf("photos: the index cannot be read: %s", row.error().localizedDescription.c_str());
            // Ids found so far are dropped, so a failed read is not mistaken for a list in which
            // some items are missing.
            return {};
        }
        if (*row && seen.insert(query->columnInteger(0)).second) ids.push_back(query->columnInteger(0));
    }
    return ids;
}

FetchResult<Asset> PhotoLibrary::makeAssetResult(std::function<std::vector<std::int64_t>()> query,
                                                 const FetchOptions& options) {
    // The closure holds the library weakly, so a result that is kept for long does not keep the
    // library alive. Once the library is gone, loading gives no objects, though those already
    // cached remain.
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    return makeFetchResult<Asset>(std::move(query), options, [weak](const std::vector<std::int64_t>& ids) {
        auto library = weak.lock();
        return library ? library->loadAssets(ids) : std::vector<AssetPtr>{};
    });
}

// The common path of the simple item fetches: the query is stored for later runs, and then the
// result is made ready for incremental updates if its membership permits. The closure has its own
// copy of the membership, so moving the parameter afterwards does it no harm.
FetchResult<Asset> PhotoLibrary::fetchAssetsMatching(Membership membership, const FetchOptions& options) {
    auto weak = weak_from_this();
    auto result = makeAssetResult(
        [weak, membership, options] {
            auto library = weak.lock();
            return library ? library->queryAssetIds(membership, options) : std::vector<std::int64_t>{};
        },
        options);
    allowIncrementalRefetch(result, std::move(membership), options);
    return result;
}

void PhotoLibrary::allowIncrementalRefetch(FetchResult<Asset>& result, Membership membership,
                                           const FetchOptions& options) {
    // Each test guards the rule that a row's place depends on that row alone. A limit breaks it,
    // because removing one row brings another in; a sort order breaks the row-id order on which
    // the change details rely.
    if (!membership.rowOnly || membership.order != "a.id" || !options.sortDescriptors.empty() ||
        options.fetchLimit > 0)
        return;
    auto weak = weak_from_this();
    result.state()->refetchAmong = [weak, membership = std::move(membership),
                                    options](const std::vector<std::int64_t>& rowIds) {
        auto library = weak.lock();
        if (!library || rowIds.empty()) return std::vector<std::int64_t>{};
        // The membership is narrowed to the given rows and run with the same options, so hidden
        // items, burst members and the predicate are treated as in the full query. The array's
        // placeholder stands after the membership's own, and its value is therefore added last.
        Membership among = membership;
        among.where = "(" + (membership.where.empty() ? std::string("1") : membership.where) +
                      ") AND a.id IN (SELECT value FROM json_each(?))";
        among.parameters.push_back(jsonIntegerArray(rowIds));
        return library->queryAssetIds(among, options);
    };
}

FetchResult<Asset> PhotoLibrary::fetchAssets(const FetchOptions& options) {
    Membership all;
    // With an empty condition every item row qualifies, so whether one belongs does not depend on
    // the others.
    all.rowOnly = true;
    return fetchAssetsMatching(std::move(all), options);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithMediaType(MediaType type, const FetchOptions& options) {
    // The closing true says that membership follows from the row itself, which allows incremental
    // updates.
    return fetchAssetsMatching({"a.media_type = ?", "", "a.id", {int(type)}, true}, options);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithBurstIdentifier(const std::string& burstIdentifier,
                                                                const FetchOptions& options) {
    // Burst members other than the picks are left out by default, which would hide most of what is
    // asked for here. The order is by date, so changes to this result are found by comparing whole
    // lists.
    FetchOptions all = options;
    all.includeAllBurstAssets = true;
    return fetchAssetsMatching({"a.burst_id = ?", "", "a.creation_date, a.id", {burstIdentifier}}, all);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                 const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeAssetResult(
        [weak, options, identifiers] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            // The identifiers are resolved again on each run, so the query still finds its items
            // after their row ids have changed.
            auto ids = library->rowIdsForLocalIdentifiers(identifiers);
            // Asking by identifier finds hidden items and every burst member too.
            FetchOptions found = options;
            found.includeHiddenAssets = true;
            found.includeAllBurstAssets = true;
            // With neither predicate nor sort order the items keep the order of the identifiers,
            // and the limit is applied by cutting the list. Otherwise the database has to filter
            // or sort, and the order becomes the sort order, or the row id if there is none.
            if (!options.predicate && options.sortDescriptors.empty()) {
                if (options.fetchLimit && ids.size() > options.fetchLimit) ids.resize(options.fetchLimit);
                return ids;
            }
            return library->queryAssetIds(
                {"a.id IN (SELECT value FROM json_each(?))", "", "a.id", {jsonIntegerArray(ids)}}, found);
        },
        options);
}

PhotoLibrary::Membership PhotoLibrary::collectionMembership(const CollectionRecord& record) {
    // The fallback takes no rows: it is the answer for a smart album whose subtype is not in the
    // table.
    Membership membership{"0", "", "a.id", {}};
    if (record.transient) {
        // Tested before the type, because a transient record keeps the default type of an album.
        // json_each gives each array element its index as key, so ordering by j.key keeps the
        // collection's own order: ids [40, 12] get the keys 0 and 1, and 40 comes first.
        auto ids = rowIdsForLocalIdentifiers(record.transientAssetIdentifiers);
        return {"1", " JOIN json_each(?) j ON j.value = a.id", "j.key", {jsonIntegerArray(ids)}};
    }
    switch (record.type) {
        case AssetCollectionType::Album:
            // Albums are kept in the order of their stored positions, with the item id deciding
            // between equal positions.
            return {"m.album_id = ?",
                    " JOIN album_assets m ON m.asset_id = a.id",
                    "m.position, a.id",
                    {record.rowId}};
        case AssetCollectionType::SmartAlbum: {
            auto smart = smartAlbum(record.subtype);
            if (!smart) return membership;
            membership.where = smart->clause;
            // The recently added album also depends on the clock, which no change reports.
            membership.rowOnly = record.subtype != AssetCollectionSubtype::SmartAlbumRecentlyAdded;
            // The cutoff is fixed when the membership is built: now less 30 * 86'400 = 2'592'000
            // seconds. The queries kept for refetching build the membership again, so their cutoff
            // moves on with the clock.
            if (record.subtype == AssetCollectionSubtype::SmartAlbumRecentlyAdded)
                membership.parameters.push_back(base::Date::now().secondsSinceReferenceDate -
                                                kRecentlyAddedSeconds);
            return membership;
        }
        case AssetCollectionType::Moment: {
            // A half-open span, so an item exactly on a day boundary belongs to the later day
            // alone. Day 100 covers creation dates from 8'640'000 up to but not including
            // 8'726'400 seconds. This agrees with the floor by which allCollectionRecords groups
            // the days.
            std::int64_t day = momentDay(record.rowId);
            return {"a.creation_date >= ? AND a.creation_date < ?",
                    "",
                    "a.creation_date, a.id",
                    {double(day) * 86400.0, double(day + 1) * 86400.0}};
        }
    }
    return membership;
}

// Adjusts the caller's options to the collection. The hidden album would be empty if hidden items
// were filtered out, and albums and transient collections show each burst member put in them.
// Other smart albums and moments follow the caller's choice.
FetchOptions PhotoLibrary::collectionFetchOptions(const AssetCollection& collection,
                                                  const FetchOptions& options) {
    FetchOptions effective = options;
    if (collection.assetCollectionType() == AssetCollectionType::SmartAlbum &&
        collection.assetCollectionSubtype() == AssetCollectionSubtype::SmartAlbumAllHidden)
        effective.includeHiddenAssets = true;
    if (collection.isTransient() || collection.assetCollectionType() == AssetCollectionType::Album)
        effective.includeAllBurstAssets = true;
    return effective;
}

FetchResult<Asset> PhotoLibrary::fetchAssetsInAssetCollection(const AssetCollection& collection,
                                                              const FetchOptions& options) {
    auto weak = weak_from_this();
    FetchOptions effective = collectionFetchOptions(collection, options);
    // The query keeps a copy of the record, so it does not depend on the collection object staying
    // alive.
    auto record = collection.record();
    auto result = makeAssetResult(
        [weak, effective, record] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            // The membership is built inside the query, so each run resolves a transient
            // collection's identifiers afresh and takes a new cutoff for recently added items.
            return library->queryAssetIds(library->collectionMembership(record), effective);
        },
        effective);
    // Albums are left out because their contents depend on the album_assets rows as well as on the
    // item. allowIncrementalRefetch makes the remaining checks.
    if (record.type == AssetCollectionType::SmartAlbum && !record.transient)
        allowIncrementalRefetch(result, collectionMembership(record), effective);
    return result;
}

namespace {

// An ORDER BY list the other way round ("a.date, a.id" becomes "a.date DESC, a.id DESC").
std::string fetchingReversedOrder(const std::string& order) {
    // Splits the list at each comma, so a term must not contain a comma of its own, as a function
    // call with two arguments would. A term without a direction counts as ascending, and
    // directions are recognised in capitals only. "x DESC, a.id" becomes "x, a.id DESC".
    std::string reversed;
    std::size_t start = 0;
    // The bound includes the size so that the last term, which no comma follows, is handled too;
    // start then becomes size + 1 and the loop ends.
    while (start <= order.size()) {
        std::size_t end = order.find(',', start);
        if (end == std::string::npos) end = order.size();
        std::string term = order.substr(start, end - start);
        while (!term.empty() && term.front() == ' ') term.erase(term.begin());
        while (!term.empty() && term.back() == ' ') term.pop_back();
        auto endsWith = [&](const char* suffix) {
            std::string tail(suffix);
            return term.size() >= tail.size() &&
                   term.compare(term.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith(" DESC"))
            term.resize(term.size() - 5);
        else if (endsWith(" ASC"))
            term.replace(term.size() - 4, 4, " DESC");
        else
            term += " DESC";
        if (!reversed.empty()) reversed += ", ";
        reversed += term;
        start = end + 1;
    }
    return reversed;
}

}  // namespace

// Reads just the last page of the collection's order so that something can be shown early, and
// fills the places before it with zeros that pendingCount marks as unread. With 1'000 items and a
// page of 200, the first 800 positions are pending. fetchRestInBackground later supplies the whole
// list.
FetchResult<Asset> PhotoLibrary::fetchNewestAssetsInAssetCollection(const AssetCollection& collection,
                                                                    std::size_t pageSize,
                                                                    const FetchOptions& options) {
    FetchOptions effective = collectionFetchOptions(collection, options);
    // A limit counts from the start of the order while this reads from its end, so a limited fetch
    // is done whole, as is one with no page size.
    if (effective.fetchLimit > 0 || pageSize == 0) return fetchAssetsInAssetCollection(collection, options);
    auto record = collection.record();
    Membership membership = collectionMembership(record);
    auto weak = weak_from_this();
    auto state = std::make_shared<detail::FetchState<Asset>>();
    state->load = [weak](const std::vector<std::int64_t>& ids) {
        auto library = weak.lock();
        return library ? library->loadAssets(ids) : std::vector<AssetPtr>{};
    };
    // Runs the full query and not the page, so a refetch gives the complete list.
    state->refetch = [weak, effective, record] {
        auto library = weak.lock();
        if (!library) return std::vector<std::int64_t>{};
        return library->queryAssetIds(library->collectionMembership(record), effective);
    };
    state->wantsIncrementalChangeDetails = effective.wantsIncrementalChangeDetails;
    FetchResult<Asset> result(state);
    if (record.type == AssetCollectionType::SmartAlbum && !record.transient)
        allowIncrementalRefetch(result, membership, effective);

    std::vector<base::Value> bound;
    auto conditions = assetQueryConditions(membership, effective, bound);
    // The early returns from here on hand back a result with no ids and nothing pending, but with
    // its query kept, so it can still be refetched.
    if (!conditions) return result;
    // The whole library as a fetch shows it by default (the camera roll) is counted without reading
    // its rows; any other count reads the rows it counts.
    const bool wholeLibraryShown = membership.where == "1" && membership.join.empty() &&
                                   membership.parameters.empty() && !effective.predicate &&
                                   !effective.includeHiddenAssets && !effective.includeAllBurstAssets;
    std::int64_t total = 0;
    detail::fetchQuery();
    if (!readIndex(
            wholeLibraryShown ? detail::shownAssetCountSQL() : "SELECT COUNT(*) FROM assets a" + *conditions,
            wholeLibraryShown ? std::vector<base::Value>{} : bound,
            [&](const store::Statement& row) { total = row.columnInteger(0); }))
        return result;
    std::string order = detail::assetOrderSQL(effective.sortDescriptors);
    std::vector<std::int64_t> newest;
    // The end of a sorted list is read by turning the order round and taking the first pageSize
    // rows. "m.position, a.id" is run as "m.position DESC, a.id DESC", and the rows are then
    // reversed to stand in the normal order.
    auto read =
        readIndex("SELECT a.id FROM assets a" + *conditions + " ORDER BY " +
                      fetchingReversedOrder(order.empty() ? membership.order : order + ", a.id") + " LIMIT " +
                      std::to_string(pageSize),
                  bound, [&](const store::Statement& row) { newest.push_back(row.columnInteger(0)); });
    // A page that could not be read answers nothing rather than a part.
    if (!read) return result;
    std::reverse(newest.begin(), newest.end());
    // A change between the two reads is mended when the whole list arrives.
    const std::size_t count =
        std::max<std::size_t>(std::size_t(std::max<std::int64_t>(total, 0)), newest.size());
    state->pendingCount = count - newest.size();
    state->rowIds.assign(state->pendingCount, 0);
    state->rowIds.insert(state->rowIds.end(), newest.begin(), newest.end());
    return result;
}

// Runs the full query of a partial result and hands over a new, complete one; the partial result
// itself is not altered. The completion is called on the observer queue, with nothing when the
// library has gone or the result has no query.
void PhotoLibrary::fetchRestInBackground(const FetchResult<Asset>& partial,
                                         std::function<void(std::optional<FetchResult<Asset>>)> completion) {
    auto weak = weak_from_this();
    auto source = partial.state();
    // On the observers' queue: a change committed before the read was told before this, one committed
    // after it is told after this.
    observerQueue_.async([weak, source, completion = std::move(completion)] {
        auto library = weak.lock();
        if (!library || !source || !source->refetch) {
            if (completion) completion(std::nullopt);
            return;
        }
        // pendingCount keeps its default of 0, so the new result counts as complete. The cache
        // starts empty too, and objects are loaded again as they are asked for.
        auto state = std::make_shared<detail::FetchState<Asset>>();
        state->rowIds = source->refetch();
        state->load = source->load;
        state->refetch = source->refetch;
        state->refetchAmong = source->refetchAmong;
        state->wantsIncrementalChangeDetails = source->wantsIncrementalChangeDetails;
        if (completion) completion(FetchResult<Asset>(state));
    });
}

// Represents a collection by its last item in fetch order, giving a result of one item, or of none
// for an empty collection.
FetchResult<Asset> PhotoLibrary::fetchKeyAssetsInAssetCollection(const AssetCollection& collection,
                                                                 const FetchOptions& options) {
    auto all = fetchAssetsInAssetCollection(collection, options);
    auto state = std::make_shared<detail::FetchState<Asset>>();
    state->load = all.state()->load;
    auto refetch = all.state()->refetch;
    // The full query runs again and its last id is taken. refetchAmong stays unset, because which
    // item is last depends on the other rows and cannot be told from the touched ones.
    state->refetch = [refetch] {
        auto ids = refetch();
        return ids.empty() ? ids : std::vector<std::int64_t>{ids.back()};
    };
    state->rowIds =
        all.count() ? std::vector<std::int64_t>{all.rowIds().back()} : std::vector<std::int64_t>{};
    return FetchResult<Asset>(state);
}

// ---- Collections ----

std::vector<CollectionRecord> PhotoLibrary::allCollectionRecords(AssetCollectionType type,
                                                                 AssetCollectionSubtype subtype) {
    detail::fetchQuery();
    std::vector<CollectionRecord> records;
    bool any = subtype == AssetCollectionSubtype::Any;
    if (type == AssetCollectionType::Album && (any || subtype == AssetCollectionSubtype::AlbumRegular)) {
        // The count and the dates come from subqueries, so an album without items is still listed,
        // with a count of 0 and no dates.
        auto read = queryIndex(
            "SELECT b.id, b.local_id, b.title, (SELECT COUNT(*) FROM album_assets m WHERE m.album_id = "
            "b.id), "
            "(SELECT MIN(a.creation_date) FROM assets a JOIN album_assets m ON m.asset_id = a.id WHERE "
            "m.album_id = b.id), "
            "(SELECT MAX(a.creation_date) FROM assets a JOIN album_assets m ON m.asset_id = a.id WHERE "
            "m.album_id = b.id) "
            "FROM albums b ORDER BY b.id",
            {}, [&](const store::Statement& row) {
                CollectionRecord record;
                record.rowId = row.columnInteger(0);
                record.localIdentifier = row.columnText(1);
                record.localizedTitle = row.columnText(2);
                record.estimatedAssetCount = row.columnInteger(3);
                if (auto date = row.columnOptionalDouble(4)) record.startDate = base::Date{*date};
                if (auto date = row.columnOptionalDouble(5)) record.endDate = base::Date{*date};
                records.push_back(std::move(record));
            });
        if (!read) records.clear();
    } else if (type == AssetCollectionType::SmartAlbum) {
        // Smart albums come from the fixed table without a database read. Their estimated count
        // stays at -1, since finding it would need a query for each album.
        for (auto& smart : smartAlbums()) {
            if (!any && smart.subtype != subtype) continue;
            CollectionRecord record;
            record.rowId = -std::int64_t(smart.subtype);
            record.localIdentifier = smartAlbumIdentifier(smart.subtype);
            record.type = AssetCollectionType::SmartAlbum;
            record.subtype = smart.subtype;
            record.localizedTitle = smart.title;
            records.push_back(std::move(record));
        }
    } else if (type == AssetCollectionType::Moment) {
        // Hidden and undated items make no moments. floor is needed for dates before the reference
        // date: half a day before it is -0.5, which floor takes to day -1, while the cast alone
        // would cut it to day 0 and mix it with the following day.
        auto read = queryIndex(
            "SELECT CAST(floor(creation_date / 86400.0) AS INTEGER) AS day, COUNT(*), MIN(creation_date), "
            "MAX(creation_date) FROM assets WHERE hidden = 0 AND creation_date IS NOT NULL GROUP BY day "
            "ORDER BY day",
            {}, [&](const store::Statement& row) {
                CollectionRecord record;
                std::int64_t day = row.columnInteger(0);
                record.rowId = momentRowId(day);
                record.localIdentifier = base::format("MOMENT-%lld/L0/060", static_cast<long long>(day));
                record.type = AssetCollectionType::Moment;
                record.subtype = AssetCollectionSubtype::Any;
                record.estimatedAssetCount = row.columnInteger(1);
                record.startDate = base::Date{row.columnDouble(2)};
                record.endDate = base::Date{row.columnDouble(3)};
                records.push_back(std::move(record));
            });
        if (!read) records.clear();
    }
    return records;
}

// Finds one record by reading its kind's list and searching it, so the cost grows with the number
// of albums or moments. The id's range selects the kind, and the final comparison decides, so an
// id that fits none gives nothing.
std::optional<CollectionRecord> PhotoLibrary::collectionRecord(std::int64_t rowId) {
    std::vector<CollectionRecord> candidates;
    if (rowId > 0)
        candidates = allCollectionRecords(AssetCollectionType::Album, AssetCollectionSubtype::AlbumRegular);
    else if (isMomentRowId(rowId))
        candidates = allCollectionRecords(AssetCollectionType::Moment, AssetCollectionSubtype::Any);
    else
        candidates = allCollectionRecords(AssetCollectionType::SmartAlbum, AssetCollectionSubtype(-rowId));
    for (auto& record : candidates)
        if (record.rowId == rowId) return record;
    return std::nullopt;
}

// Keeps the order asked for and leaves out ids that no longer exist, so the answer can be shorter
// than the request.
std::vector<AssetCollectionPtr> PhotoLibrary::loadCollections(const std::vector<std::int64_t>& rowIds) {
    std::vector<AssetCollectionPtr> collections;
    for (auto id : rowIds)
        if (auto record = collectionRecord(id))
            collections.push_back(std::make_shared<const AssetCollection>(*record, weak_from_this()));
    return collections;
}

FetchResult<AssetCollection> PhotoLibrary::makeCollectionResult(
    std::function<std::vector<std::int64_t>()> query, const FetchOptions& options) {
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    return makeFetchResult<AssetCollection>(
        std::move(query), options, [weak](const std::vector<std::int64_t>& ids) {
            auto library = weak.lock();
            return library ? library->loadCollections(ids) : std::vector<AssetCollectionPtr>{};
        });
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsWithType(AssetCollectionType type,
                                                                         AssetCollectionSubtype subtype,
                                                                         const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeCollectionResult(
        [weak, type, subtype, options] {
            auto library = weak.lock();
            // The records are read first, then filtered and ordered in memory by the options,
            // unlike items, which the database filters and sorts.
            return library ? detail::filterCollections(library->allCollectionRecords(type, subtype), options)
                           : std::vector<std::int64_t>{};
        },
        options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchMoments(const FetchOptions& options) {
    return fetchAssetCollectionsWithType(AssetCollectionType::Moment, AssetCollectionSubtype::Any, options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers, const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeCollectionResult(
        [weak, identifiers, options] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            std::vector<CollectionRecord> all;
            // The identifier does not tell its kind here, so the records of all three kinds are
            // read and searched. Transient collections are not among them and are not found this
            // way.
            for (auto type :
                 {AssetCollectionType::Album, AssetCollectionType::SmartAlbum, AssetCollectionType::Moment})
                for (auto& record : library->allCollectionRecords(type, AssetCollectionSubtype::Any))
                    all.push_back(record);
            std::vector<CollectionRecord> found;
            // The outer loop runs over the identifiers, so the records reach filterCollections in
            // the order asked for. An identifier given twice adds its record twice.
            for (auto& identifier : identifiers)
                for (auto& record : all)
                    if (record.localIdentifier == identifier) found.push_back(record);
            return detail::filterCollections(found, options);
        },
        options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsContainingAsset(const Asset& asset,
                                                                                AssetCollectionType type,
                                                                                const FetchOptions& options) {
    auto weak = weak_from_this();
    std::int64_t assetId = asset.rowId();
    return makeCollectionResult(
        [weak, type, options, assetId] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            std::vector<CollectionRecord> containing;
            // Each collection of the type is asked whether it holds this one item, with its own
            // membership narrowed to the item's id. That is one query per collection, each limited
            // to a single row.
            for (auto& record : library->allCollectionRecords(type, AssetCollectionSubtype::Any)) {
                auto membership = library->collectionMembership(record);
                membership.where = "(" + membership.where + ") AND a.id = ?";
                membership.parameters.push_back(assetId);
                FetchOptions probe;
                // Hidden items are admitted for the hidden album only, so a hidden item is not
                // reported as part of other collections. Burst members are admitted throughout.
                probe.includeHiddenAssets = record.subtype == AssetCollectionSubtype::SmartAlbumAllHidden;
                probe.includeAllBurstAssets = true;
                probe.fetchLimit = 1;
                if (!library->queryAssetIds(membership, probe).empty()) containing.push_back(record);
            }
            return detail::filterCollections(containing, options);
        },
        options);
}

AssetCollectionPtr PhotoLibrary::transientAssetCollectionWithAssets(const std::vector<AssetPtr>& assets,
                                                                    std::string title) {
    CollectionRecord record;
    // The id is new for each call, and so is the identifier, so two collections made from the same
    // assets are different collections.
    record.rowId = gTransientRowId.fetch_add(1);
    record.localIdentifier = detail::newUUID() + "/L0/040";
    record.subtype = AssetCollectionSubtype::SmartAlbumGeneric;
    record.localizedTitle = std::move(title);
    // This flag, and not the type, makes collectionMembership resolve the stored identifiers
    // instead of looking for an album row.
    record.transient = true;
    record.estimatedAssetCount = std::int64_t(assets.size());
    for (auto& asset : assets)
        if (asset) record.transientAssetIdentifiers.push_back(asset->localIdentifier());
    return std::make_shared<const AssetCollection>(std::move(record), weak_from_this());
}

FetchResult<AssetCollection> PhotoLibrary::fetchCollectionsInCollectionList(const CollectionList& list,
                                                                            const FetchOptions& options) {
    auto weak = weak_from_this();
    auto collections = list.collections();
    std::vector<CollectionRecord> records;
    for (auto& collection : collections)
        if (collection) records.push_back(collection->record());
    auto query = [weak, records, options] {
        auto library = weak.lock();
        if (!library) return std::vector<std::int64_t>{};
        std::vector<CollectionRecord> present;
        // An album may have been deleted since the list was made, so it is looked up. Transient
        // collections have no row to look for, and smart albums and moments are taken as present
        // by their negative ids.
        for (auto& record : records)
            if (record.transient || record.rowId < 0 || library->collectionRecord(record.rowId))
                present.push_back(record);
        return detail::filterCollections(present, options);
    };
    // The list needs a loader of its own, because loadCollections cannot find transient
    // collections in the index.
    return makeFetchResult<AssetCollection>(
        query, options, [weak, records](const std::vector<std::int64_t>& ids) {
            std::vector<AssetCollectionPtr> loaded;
            auto library = weak.lock();
            for (auto id : ids) {
                for (auto& record : records)
                    if (record.rowId == id) {
                        // A transient record is used as it was captured; others are read again to
                        // give current titles and counts. If the library has gone, the captured
                        // record stands in for it.
                        auto current = record.transient || !library ? std::optional(record)
                                                                    : library->collectionRecord(id);
                        if (current)
                            loaded.push_back(std::make_shared<const AssetCollection>(*current, weak));
                    }
            }
            return loaded;
        });
}

}  // namespace photos
