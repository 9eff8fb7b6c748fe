// photos::PhotoLibrary: a real photo library in a folder ($PIXQUA_HOME/Library): files and an SQLite
// index, fetches, changes with placeholders, change observers with per-fetch change details, and
// content editing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Queue.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Collection.h"
#include "platform/photos/ContentEditing.h"
#include "platform/photos/Fetch.h"
#include "platform/photos/RequestRegistry.h"

namespace photos {}  // namespace photos

namespace store {
class Database;
class Statement;
}  // namespace store

namespace photos {

struct ObjectPlaceholder {
    std::string localIdentifier;
};

struct ResourceCreationOptions {
    std::string originalFilename;       // kept as metadata; never becomes a path
    std::string uniformTypeIdentifier;  // from the extension when empty
    // Honoured only for files inside the private temporary folder; any other file is copied, so a
    // user's original is never moved away.
    bool shouldMoveFile = false;
    // The caller encoded this still itself, in this process, from pixels it holds (the camera's own
    // JPEG): its header is read, but its pixels are not decoded again to prove they are there.
    bool encodedFromPixelsInHand = false;
};

class AssetCreationRequest {
public:
    void addResourceWithFileURL(ResourceType type, std::string path, ResourceCreationOptions options = {});
    void addResourceWithData(ResourceType type, base::Data data, ResourceCreationOptions options = {});
    void setCreationDate(base::Date date) { creationDate = date; }
    void setLocation(Location value) { location = value; }
    void setFavorite(bool value) { favorite = value; }
    void setHidden(bool value) { hidden = value; }
    // What a camera knows of its capture: subtypes (HDR, panorama, screenshot, live, depth),
    // front camera, burst membership.
    void setMediaSubtypes(std::uint64_t value) { mediaSubtypes = value; }
    void setSelfPortrait(bool value) { selfPortrait = value; }
    void setBurstIdentifier(std::string identifier, bool representative) {
        burstIdentifier = std::move(identifier);
        representsBurst = representative;
    }
    void setContentEditingOutput(std::shared_ptr<ContentEditingOutput> output) {
        editingOutput = std::move(output);
    }
    const ObjectPlaceholder& placeholderForCreatedAsset() const { return placeholder; }

    struct Resource {
        ResourceType type;
        std::string path;
        std::optional<base::Data> data;
        ResourceCreationOptions options;
    };
    ObjectPlaceholder placeholder;
    std::vector<Resource> resources;
    std::optional<base::Date> creationDate;
    std::optional<Location> location;
    bool favorite = false, hidden = false, selfPortrait = false, representsBurst = false;
    std::uint64_t mediaSubtypes = 0;
    std::string burstIdentifier;
    std::shared_ptr<ContentEditingOutput> editingOutput;
};

class AssetChangeRequest {
public:
    void setFavorite(bool value) { favorite = value; }
    void setHidden(bool value) { hidden = value; }
    void setCreationDate(base::Date value) { creationDate = value; }
    void setLocation(Location value) { location = value; }
    void setContentEditingOutput(std::shared_ptr<ContentEditingOutput> output) {
        editingOutput = std::move(output);
    }
    void revertAssetContentToOriginal() { revert = true; }

    std::string localIdentifier;
    std::optional<bool> favorite, hidden;
    std::optional<base::Date> creationDate;
    std::optional<Location> location;
    std::shared_ptr<ContentEditingOutput> editingOutput;
    bool revert = false;
};

class AssetCollectionChangeRequest {
public:
    void setTitle(std::string value) { title = std::move(value); }
    // Items by local identifier (placeholders of the same change included).
    void addAssets(const std::vector<std::string>& identifiers);
    void addAssets(const std::vector<AssetPtr>& assets);
    void removeAssets(const std::vector<std::string>& identifiers);
    void removeAssets(const std::vector<AssetPtr>& assets);
    const ObjectPlaceholder& placeholderForCreatedAssetCollection() const { return placeholder; }

    ObjectPlaceholder placeholder;
    std::string localIdentifier;  // empty for a new album (then placeholder names it)
    bool create = false;
    std::optional<std::string> title;
    std::vector<std::string> added, removed;
};

// The handle a change block records its requests on; they are applied together afterwards.
class Changes {
public:
    AssetCreationRequest& creationRequestForAsset();
    // Writes the image as a JPEG in the private temporary folder and creates the item from it.
    AssetCreationRequest& creationRequestForAssetFromImage(const ui::Image& image);
    AssetCreationRequest& creationRequestForAssetFromImageAtFileURL(const std::string& path);
    AssetCreationRequest& creationRequestForAssetFromVideoAtFileURL(const std::string& path);
    void deleteAssets(const std::vector<AssetPtr>& assets);
    AssetChangeRequest& changeRequestForAsset(const Asset& asset);
    AssetCollectionChangeRequest& creationRequestForAssetCollectionWithTitle(std::string title);
    // Null for collections that cannot be edited (smart albums, moments, transient ones).
    AssetCollectionChangeRequest* changeRequestForAssetCollection(const AssetCollection& collection);
    void deleteAssetCollections(const std::vector<AssetCollectionPtr>& collections);

    std::vector<std::unique_ptr<AssetCreationRequest>> creations;
    std::vector<std::unique_ptr<AssetChangeRequest>> assetChanges;
    std::vector<std::string> deletedAssets;
    std::vector<std::unique_ptr<AssetCollectionChangeRequest>> collectionChanges;
    std::vector<std::string> deletedCollections;
    std::optional<base::Error> recordingError;  // a request that could not even be recorded
    std::vector<std::string> temporaryFiles;    // made while recording; removed after the change
};

template <typename T>
struct FetchResultChangeDetails {
    FetchResult<T> fetchResultBeforeChanges;
    FetchResult<T> fetchResultAfterChanges;
    bool hasIncrementalChanges = true;
    std::vector<std::size_t> removedIndexes;   // in the result before
    std::vector<std::size_t> insertedIndexes;  // in the result after
    std::vector<std::size_t> changedIndexes;   // in the result after
    // (index before, index after) of items that changed their place relative to the others.
    std::vector<std::pair<std::size_t, std::size_t>> moves;
    bool hasMoves() const { return !moves.empty(); }
    void enumerateMovesWithBlock(const std::function<void(std::size_t from, std::size_t to)>& visit) const {
        for (auto [from, to] : moves) visit(from, to);
    }
    std::vector<std::shared_ptr<const T>> removedObjects() const {
        std::vector<std::shared_ptr<const T>> objects;
        for (auto index : removedIndexes) objects.push_back(fetchResultBeforeChanges.objectAtIndex(index));
        return objects;
    }
    std::vector<std::shared_ptr<const T>> insertedObjects() const {
        std::vector<std::shared_ptr<const T>> objects;
        for (auto index : insertedIndexes) objects.push_back(fetchResultAfterChanges.objectAtIndex(index));
        return objects;
    }
    std::vector<std::shared_ptr<const T>> changedObjects() const {
        std::vector<std::shared_ptr<const T>> objects;
        for (auto index : changedIndexes) objects.push_back(fetchResultAfterChanges.objectAtIndex(index));
        return objects;
    }
};

template <typename T>
struct ObjectChangeDetails {
    std::shared_ptr<const T> objectBeforeChanges;
    std::shared_ptr<const T> objectAfterChanges;  // null when deleted
    bool assetContentChanged = false;             // an edit was committed or reverted
    bool objectWasDeleted = false;
};

// One committed change of the library, as handed to observers.
class Change {
public:
    std::optional<FetchResultChangeDetails<Asset>> changeDetailsForFetchResult(
        const FetchResult<Asset>& result) const;
    std::optional<FetchResultChangeDetails<AssetCollection>> changeDetailsForFetchResult(
        const FetchResult<AssetCollection>& result) const;
    std::optional<ObjectChangeDetails<Asset>> changeDetailsForObject(const Asset& asset) const;
    std::optional<ObjectChangeDetails<AssetCollection>> changeDetailsForObject(
        const AssetCollection& collection) const;

    std::set<std::int64_t> insertedAssets, deletedAssets, updatedAssets, contentChangedAssets;
    std::set<std::int64_t> insertedAlbums, deletedAlbums, updatedAlbums;
    // The index was rebuilt (recovery): a row id may now stand for another item, so every result is
    // read again whole (no incremental details) and every object by its local identifier.
    bool indexReplaced = false;
    std::weak_ptr<class PhotoLibrary> library;
};

class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    using ChangeCompletion = std::function<void(bool success, std::optional<base::Error> error)>;
    using ObserverToken = std::uint64_t;

    // The library at base::Paths::libraryFolder(); opened again when that folder moved (tests give
    // each test its own home). Null when it cannot be opened.
    static std::shared_ptr<PhotoLibrary> shared();
    // The same, with the reason when it cannot be opened (another instance holds it, say), for the
    // screens that tell the user.
    static base::Result<std::shared_ptr<PhotoLibrary>> openShared();
    // The shared library when it is open already, else null; never waits for an open under way (for
    // the main thread, which asks a worker otherwise).
    static std::shared_ptr<PhotoLibrary> sharedIfOpen();
    // Opens (creating) the library in a folder. A process holds its library exclusively for as long
    // as the object lives: another opener, in this process or another, gets kErrorLibraryInUse.
    // The index is checked on opening (bounded in time). A library whose index is damaged, missing or
    // empty while originals exist, or which cannot be written (a full disk), opens read-only:
    // readOnlyReason() says why, every change is refused (kErrorReadOnly) and no file is touched;
    // needsRecovery() says whether recoverIndex() can help.
    static base::Result<std::shared_ptr<PhotoLibrary>> open(const std::string& folder);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    const std::string& folder() const { return folder_; }
    std::string indexPath() const;
    // How the index connection runs (journal mode, and synchronous: 2 is FULL).
    struct IndexSettings {
        std::string journalMode;
        std::int64_t synchronous = -1;
    };
    IndexSettings indexSettings();

    // Read without waiting on the index (the main thread asks it as a screen appears): the state the
    // open, or the last recovery, published.
    bool isReadOnly() const { return readOnly_.load(std::memory_order_acquire); }
    std::optional<base::Error> readOnlyReason() const;
    bool needsRecovery() const;

    struct RecoveryReport {
        std::size_t items = 0;          // items in the new index
        std::size_t adjustedItems = 0;  // of them, items with their edit
        std::size_t albums = 0;         // albums restored from the old index
        std::string keptIndex;          // where the old index was kept (empty when there was none)
        // Items shown although the old index no longer tells whether they were hidden: the user is
        // told their names (else identifiers) to look them over.
        std::vector<std::string> hiddenUnknown;
        std::size_t favoritesUnknown = 0;  // items whose favourite mark could not be read back
        std::size_t untitledAlbums = 0;    // albums whose title is lost, titled "Recovered Album"
        std::size_t membershipsLost = 0;   // memberships read whose item could not be told
        // The old index no longer lists every album, or every album's members: some may be lost.
        bool albumsMayBeMissing = false;
        bool membershipsMayBeMissing = false;
        // Items whose originals' own names no road read back (neither the old index nor the file that
        // keeps them beside the originals, which is missing or does not name them): they are named
        // after the item.
        std::size_t namesUnknown = 0;
        // Where the full list of `hiddenUnknown` is written, one name a line (empty when none is).
        std::string hiddenUnknownList;
        // Files in the items' folders that the library did not write there (relative to the library's
        // folder): left as they are, none taken for a photo.
        std::vector<std::string> strayFiles;
        // Files under the library's staging name in the places it stages its files (relative to the
        // library's folder), which a change that did not finish left and which went with the recovery.
        std::vector<std::string> removedStagedFiles;
    };
    // Builds a new index from the files under the library's folders (originals, renders and
    // adjustment data stay where they are), with what the old index can still tell (albums, dates,
    // names, flags), and puts it in place in one rename; the old index is kept beside it under a
    // second name given first. The library is read-write afterwards. What an earlier recovery that
    // stopped before its new index was whole left (that index and its journal files) is removed first;
    // one that stopped later had its new index put in place when the library opened. With no index in
    // place, the old index the last recovery kept aside is read.
    base::Result<RecoveryReport> recoverIndex();

    // Authorised by default on Linux; settable for the screens that handle a refusal.
    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);
    static void requestAuthorization(std::function<void(AuthorizationStatus)> handler);

    // Runs the block and applies its requests on the library's change queue; the completion runs
    // there too (not on the main queue). Observers hear of the change on a background queue.
    void performChanges(std::function<void(Changes&)> block, ChangeCompletion completion = {});
    // Runs the block on the calling thread and applies it before returning.
    base::Result<void> performChangesAndWait(const std::function<void(Changes&)>& block);

    FetchResult<Asset> fetchAssets(const FetchOptions& options = {});
    FetchResult<Asset> fetchAssetsWithMediaType(MediaType type, const FetchOptions& options = {});
    FetchResult<Asset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                       const FetchOptions& options = {});
    FetchResult<Asset> fetchAssetsWithBurstIdentifier(const std::string& burstIdentifier,
                                                      const FetchOptions& options = {});
    FetchResult<Asset> fetchAssetsInAssetCollection(const AssetCollection& collection,
                                                    const FetchOptions& options = {});
    FetchResult<Asset> fetchKeyAssetsInAssetCollection(const AssetCollection& collection,
                                                       const FetchOptions& options = {});
    // The fetch of `fetchAssetsInAssetCollection` read newest page first: its count is the whole
    // count, its last `pageSize` items (the newest in its order) are read, the positions before them
    // are pending (no object) until `fetchRestInBackground` reads the whole list. Without a limit
    // only; a collection of up to `pageSize` items comes back complete.
    FetchResult<Asset> fetchNewestAssetsInAssetCollection(const AssetCollection& collection,
                                                          std::size_t pageSize,
                                                          const FetchOptions& options = {});
    // Reads the whole list of `partial` on a worker and hands the complete result to `completion`,
    // once, on the queue that tells observers of changes: every change the list includes was told
    // before it, every change it misses is told after it. Null when the library has closed.
    void fetchRestInBackground(const FetchResult<Asset>& partial,
                               std::function<void(std::optional<FetchResult<Asset>>)> completion);

    FetchResult<AssetCollection> fetchAssetCollectionsWithType(AssetCollectionType type,
                                                               AssetCollectionSubtype subtype,
                                                               const FetchOptions& options = {});
    FetchResult<AssetCollection> fetchAssetCollectionsWithLocalIdentifiers(
        const std::vector<std::string>& ids, const FetchOptions& options = {});
    FetchResult<AssetCollection> fetchAssetCollectionsContainingAsset(const Asset& asset,
                                                                      AssetCollectionType type,
                                                                      const FetchOptions& options = {});
    FetchResult<AssetCollection> fetchMoments(const FetchOptions& options = {});
    FetchResult<AssetCollection> fetchCollectionsInCollectionList(const CollectionList& list,
                                                                  const FetchOptions& options = {});
    AssetCollectionPtr transientAssetCollectionWithAssets(const std::vector<AssetPtr>& assets,
                                                          std::string title);

    std::vector<AssetResource> resourcesForAsset(const Asset& asset);
    std::optional<AdjustmentData> adjustmentDataForAsset(const Asset& asset);
    // The file of an image version: Current is the rendered edit when there is one, else the
    // original; Unadjusted and Original are the original photo (or video) file.
    std::optional<std::string> fileForVersion(const Asset& asset, ImageRequestVersion version);
    // The item as it is now, or null when it is no longer in the library.
    AssetPtr refreshedAsset(const Asset& asset);
    // For each file, the local identifier of an item whose original holds the same bytes, or none.
    // Originals are matched by size first (one look at each original's size) and then compared byte
    // by byte, a block at a time; an error when the index cannot be read.
    base::Result<std::vector<std::optional<std::string>>> assetsHoldingContentsOf(
        const std::vector<std::string>& files);

    ImageRequestID requestContentEditingInput(
        const Asset& asset, ContentEditingInputRequestOptions options,
        std::function<void(ContentEditingInputPtr, const base::Dictionary& info)> completion);
    void cancelContentEditingInputRequest(ImageRequestID requestID);

    ObserverToken registerChangeObserver(std::function<void(const Change&)> observer);
    void unregisterChangeObserver(ObserverToken token);
    std::size_t changeObserverCount();

    // Items indexed before the library read capture dates and places from their files get them once:
    // after opening, a fill on the change queue reads each original in batches (resuming where it
    // stopped when the library was closed) and changes only items dated with the moment they were
    // added (the creation date) and items without a location. `completion` runs on the change queue
    // once the fill has finished (at once when it has), or as the library closes when that comes first.
    // The names files missing beside the originals are written before the fill begins.
    void notifyWhenCaptureFactsFilled(std::function<void()> completion);
    // The application's exit: the passes that opening queued (the names files, the capture-facts fill)
    // stop between two items, keeping what they have done; the next opening goes on from there. Does
    // not wait: the pass under way ends on the change queue.
    void stopBackgroundPasses();

    // Tests: called at each step of applying a change ("staged", "committed", ...), so that a test
    // can stop the process at any of them, and before an image manager decodes a picture ("decoding",
    // on the thread that decodes it).
    static void setFaultHook(std::function<void(const char* step)> hook);
    // Tests: called before each query of the index for a fetch's list (the items of a fetch, of a
    // collection or of identifiers; the collections of a kind), on the thread that queries.
    static void setFetchHook(std::function<void()> hook);
    // Tests: called on the change queue before the capture-facts fill reads each item.
    static void setCaptureFactsItemHook(std::function<void()> hook);

    // Used by the fetch results: materialise rows and run a query again.
    std::vector<AssetPtr> loadAssets(const std::vector<std::int64_t>& rowIds);
    std::vector<AssetCollectionPtr> loadCollections(const std::vector<std::int64_t>& rowIds);
    // The lock that the serial parts of callers (file naming) hold while they work.
    std::recursive_mutex& lock() { return callerMutex_; }
    static ImageRequestID nextRequestID();

private:
    // Where a query over the items table "a" looks: a condition, a join and the default order.
    struct Membership {
        std::string where, join, order = "a.id";
        std::vector<base::Value> parameters;  // in the order of the "?" in join, then where
        bool rowOnly = false;                 // whether an item belongs follows from its own row alone
    };

    explicit PhotoLibrary(std::string folder);
    base::Result<void> lockFolder(bool writable);
    base::Result<void> openIndex();
    // Opens the index read-only (or an empty stand-in when it cannot be read at all) for `reason`.
    void openReadOnly(base::Error reason, bool recoverable);
    bool originalsExist() const;
    base::Result<std::vector<std::string>> settleStagedFiles();
    // One batch of the capture-facts fill; queues the next while items remain. The queued batches hold
    // the library by its address: closing stops them (and waits for the running one) before anything goes.
    void queueCaptureFactsBatch();
    void fillCaptureFactsBatch();
    void finishCaptureFactsFill();
    void stopCaptureFactsFill();
    // Writes the names files (detail::namesFileFor) that items of a sound index lack (a library stored
    // before they were kept, or whose Names folder was removed), from the names the index holds: once
    // after opening, on the change queue, before the capture-facts fill.
    void writeMissingNamesFiles();
    // Queues what opening a library that can be written does on the change queue: the names files its
    // items lack, then the capture-facts fill. After an opening read-write, and after a recovery.
    void queueOpeningWork();
    base::Result<std::shared_ptr<Change>> apply(Changes& changes);
    void notify(std::shared_ptr<Change> change);
    // Runs a query on the index under its lock; an error (logged) when it cannot be read whole.
    base::Result<void> queryIndex(const std::string& sql, const std::vector<base::Value>& values,
                                  const std::function<void(const store::Statement&)>& visit);
    // Reads the index on a read-only connection of the calling side's own (one for the main thread, one
    // for workers) where the index is in WAL mode, so that a read never waits for a write's commit or a
    // worker's long read; else as queryIndex. A read sees every change committed before it.
    base::Result<void> readIndex(const std::string& sql, const std::vector<base::Value>& values,
                                 const std::function<void(const store::Statement&)>& visit);
    void closeIndexReaders();
    std::vector<std::int64_t> queryAssetIds(const Membership& membership, const FetchOptions& options);
    // The SQL of the items of a membership under `options` after "SELECT <columns> FROM assets a"
    // (conditions, no order), its values appended to `bound`; nothing when the predicate is invalid.
    std::optional<std::string> assetQueryConditions(const Membership& membership, const FetchOptions& options,
                                                    std::vector<base::Value>& bound);
    FetchOptions collectionFetchOptions(const AssetCollection& collection, const FetchOptions& options);
    std::vector<std::int64_t> rowIdsForLocalIdentifiers(const std::vector<std::string>& identifiers);
    FetchResult<Asset> fetchAssetsMatching(Membership membership, const FetchOptions& options);
    void allowIncrementalRefetch(FetchResult<Asset>& result, Membership membership,
                                 const FetchOptions& options);
    FetchResult<Asset> makeAssetResult(std::function<std::vector<std::int64_t>()> query,
                                       const FetchOptions& options);
    FetchResult<AssetCollection> makeCollectionResult(std::function<std::vector<std::int64_t>()> query,
                                                      const FetchOptions& options);
    std::vector<CollectionRecord> allCollectionRecords(AssetCollectionType type,
                                                       AssetCollectionSubtype subtype);
    std::optional<CollectionRecord> collectionRecord(std::int64_t rowId);
    Membership collectionMembership(const CollectionRecord& record);

    friend class Change;

    std::string folder_;
    int lockDescriptor_ = -1;  // the lock file, held (flock) while the library is open
    std::shared_ptr<store::Database> database_;
    mutable std::mutex databaseMutex_;  // guards database_, readOnlyReason_ and every statement on it
    // The read connections (main thread, workers), each opened beside the index connection `of` and
    // opened again when that is replaced; closed before the index connection closes.
    struct IndexReader {
        std::mutex mutex;
        std::shared_ptr<store::Database> connection;
        std::weak_ptr<store::Database> of;
    };
    IndexReader mainReader_, workerReader_;
    // Opens `reader` beside the index connection as it stands (its mutex held by the caller; takes the
    // index's lock briefly).
    void openIndexReader(IndexReader& reader);
    std::optional<base::Error> readOnlyReason_;
    // Whether readOnlyReason_ holds a reason, published as it is set (for isReadOnly()).
    std::atomic<bool> readOnly_{false};
    // Whether the index in use has the capture offsets' column (one opened read-only may predate it).
    std::atomic<bool> indexHasCaptureOffsets_{true};
    bool needsRecovery_ = false;
    std::atomic<bool> indexErrorLogged_{false};  // an unreadable index is logged once, not per query
    std::mutex changeMutex_;                     // one change applied at a time
    std::recursive_mutex callerMutex_;           // see lock()
    std::mutex observersMutex_;                  // guards observers_
    std::map<ObserverToken, std::shared_ptr<std::function<void(const Change&)>>> observers_;
    ObserverToken nextObserver_ = 1;
    // Pending editing-input requests; queued work holds the table, not the library's lifetime.
    std::shared_ptr<RequestRegistry> editingRequests_ = std::make_shared<RequestRegistry>();
    std::mutex fillMutex_;  // guards captureFactsFilled_ and fillWaiters_
    std::atomic<bool> closing_{false};
    bool captureFactsFilled_ = false;
    std::vector<std::function<void()>> fillWaiters_;
    base::Queue changeQueue_{"photos.changes"};
    base::Queue observerQueue_{"photos.observers"};
};

}  // namespace photos
