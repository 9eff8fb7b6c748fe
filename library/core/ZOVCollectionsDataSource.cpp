/*
 * Lists the photo collections of one source type, answers item counts and thumbnails for them in
 * the background, and reports library changes to a delegate. A fetch fills the result that the
 * index path lookups read, then starts the observation; each later change replaces that result
 * before the delegate hears of it. Counts and thumbnails don't use the fetched list: they are
 * queued on a shared Worker, which runs a few at a time and tracks them by id until delivery.
 * Destroying the source drops the requests still waiting, while running ones carry on with their
 * own captures.
 */
#include "library/core/ZOVCollectionsDataSource.h"

#include <algorithm>
#include <deque>
#include <set>

#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/photos/ImageManager.h"

using photos::AssetCollectionSubtype;
using photos::AssetCollectionType;

// The operation queue and the operations map. Guarded by `mutex`; touched from the main thread (queueing,
// cancelling) and from the workers (taking an operation, removing its entry on delivery).
struct ZOVCollectionsDataSource::Worker : std::enable_shared_from_this<Worker> {
    static constexpr int kMaxConcurrentOperations = 4;
    enum class State { Waiting, Running };
    struct Operation {
        std::function<void(RequestID)> body;
        State state = State::Waiting;
    };

    mutable std::mutex mutex;
    std::unordered_map<RequestID, Operation> operations;  // the operations map: not yet delivered
    // Ids not yet taken, oldest first. Each has a Waiting entry in operations; a running one has
    // left this queue but keeps its entry there.
    std::deque<RequestID> waiting;
    int running = 0;
    // Counts up from 1, which leaves 0 free to mean that nothing was queued.
    RequestID nextID = 1;

    RequestID enqueue(std::function<void(RequestID)> body) {
        std::lock_guard lock(mutex);
        RequestID id = nextID++;
        operations[id] = {std::move(body), State::Waiting};
        waiting.push_back(id);
        startIfRoom();
        return id;
    }
    // With the lock held.
    void startIfRoom() {
        // Each worker runs operations until none waits.
        if (running >= kMaxConcurrentOperations) return;
        // Counted here, under the lock, and not when the worker begins, so a burst of requests
        // can't start too many. With five quick requests the first four start a worker each; the
        // fifth finds running at 4 and just waits for a worker to come round to it.
        ++running;
        // The captured reference keeps the Worker alive until its loop ends, even if the data
        // source is destroyed meanwhile.
        base::Queue::global().async([self = shared_from_this()] { self->runNext(); });
    }
    void runNext() {
        for (;;) {
            RequestID id = 0;
            std::function<void(RequestID)> body;
            {
                std::lock_guard lock(mutex);
                while (!waiting.empty() && !id) {
                    auto candidate = waiting.front();
                    waiting.pop_front();
                    auto found = operations.find(candidate);
                    if (found == operations.end()) continue;  // cancelled while waiting
                    found->second.state = State::Running;
                    id = candidate;
                    // Copied, not moved out: the entry stays in the map as Running so that the
                    // request still counts as pending.
                    body = found->second.body;
                }
                // The empty queue is seen and the count lowered under one lock. A request queued
                // just before is taken by this loop, and one queued just after finds room and
                // starts a new worker, so none is left stranded.
                if (!id) {
                    --running;
                    return;
                }
            }
            // Runs without the lock, because the body calls finished(), which takes it.
            body(id);
        }
    }
    // An id that is already gone is ignored, so repeated deliveries of one request may each call
    // this.
    void finished(RequestID id) {
        std::lock_guard lock(mutex);
        operations.erase(id);
    }
    // Affects only a request no worker has taken yet. A running one is left alone and still calls
    // its result handler.
    void cancel(RequestID id) {
        std::lock_guard lock(mutex);
        auto found = operations.find(id);
        if (found == operations.end() || found->second.state != State::Waiting) return;
        operations.erase(found);
        waiting.erase(std::remove(waiting.begin(), waiting.end(), id), waiting.end());
    }
    void cancelWaiting() {
        std::lock_guard lock(mutex);
        // Ids in the queue are all Waiting, so the entries of running operations survive and are
        // removed by finished().
        for (auto id : waiting) operations.erase(id);
        waiting.clear();
    }
};

std::optional<std::string> ZOVCollectionsDataSource::localizedNameForSourceType(std::uint64_t sourceType) {
    switch (sourceType) {
        case kAlbums:
            return base::localized("Albums");
        case kSmartAlbums:
            return base::localized("Smart Albums");
        case kMoments:
            return base::localized("Moments");
        case kShared:
            return base::localized("Shared");
        case kITunes:
            return base::localized("iTunes");
        default:
            return std::nullopt;
    }
}

std::shared_ptr<ZOVCollectionsDataSource> ZOVCollectionsDataSource::initWithSourceType(
    std::uint64_t sourceType, std::shared_ptr<photos::PhotoLibrary> library) {
    return std::shared_ptr<ZOVCollectionsDataSource>(
        new ZOVCollectionsDataSource(sourceType, std::move(library)));
}

ZOVCollectionsDataSource::ZOVCollectionsDataSource(std::uint64_t sourceType,
                                                   std::shared_ptr<photos::PhotoLibrary> library)
    : sourceType_(sourceType), library_(std::move(library)), worker_(std::make_shared<Worker>()) {}

ZOVCollectionsDataSource::~ZOVCollectionsDataSource() {
    worker_->cancelWaiting();
}

// Without a library of its own, the source looks up the shared one at each call.
std::shared_ptr<photos::PhotoLibrary> ZOVCollectionsDataSource::library() const {
    return library_ ? library_ : photos::PhotoLibrary::shared();
}

namespace {

bool isNotEmpty(photos::PhotoLibrary& library, const photos::AssetCollection& collection) {
    photos::FetchOptions options;
    // One item is enough to answer, so a large album isn't read in full; the count is 0 or 1.
    options.fetchLimit = 1;
    return library.fetchAssetsInAssetCollection(collection, options).count() > 0;
}

std::vector<photos::AssetCollectionPtr> smartAlbumList(photos::PhotoLibrary& library) {
    // The array order is the display order: each subtype is fetched on its own and its albums
    // appended, so moving an entry moves its row.
    static const AssetCollectionSubtype kOrder[] = {
        AssetCollectionSubtype::SmartAlbumUserLibrary,   AssetCollectionSubtype::SmartAlbumFavorites,
        AssetCollectionSubtype::SmartAlbumRecentlyAdded, AssetCollectionSubtype::SmartAlbumVideos,
        AssetCollectionSubtype::SmartAlbumPanoramas,     AssetCollectionSubtype::SmartAlbumSelfPortraits,
        AssetCollectionSubtype::SmartAlbumDepthEffect,   AssetCollectionSubtype::SmartAlbumScreenshots,
        AssetCollectionSubtype::SmartAlbumBursts,        AssetCollectionSubtype::SmartAlbumLivePhotos,
        AssetCollectionSubtype::SmartAlbumAnimated,      AssetCollectionSubtype::SmartAlbumLongExposures,
        AssetCollectionSubtype::SmartAlbumSlomoVideos,   AssetCollectionSubtype::SmartAlbumTimelapses,
        AssetCollectionSubtype::SmartAlbumAllHidden,
    };
    std::vector<photos::AssetCollectionPtr> list;
    for (auto subtype : kOrder)
        for (auto& collection :
             library.fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum, subtype).objects())
            list.push_back(collection);
    // Non-empty imported albums go right behind the first entry, or to the front of an empty list.
    // With A, B in the list, importing X gives A, X, B, and a further Y gives A, Y, X, B: later
    // ones land before earlier ones.
    for (auto& album :
         library.fetchAssetCollectionsWithType(AssetCollectionType::Album, AssetCollectionSubtype::Any)
             .objects())
        if (album->assetCollectionSubtype() == AssetCollectionSubtype::AlbumImported &&
            isNotEmpty(library, *album))
            list.insert(list.empty() ? list.begin() : list.begin() + 1, album);
    for (auto& album : library
                           .fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                          AssetCollectionSubtype::AlbumMyPhotoStream)
                           .objects())
        if (isNotEmpty(library, *album)) list.push_back(album);
    return list;
}

std::vector<photos::AssetCollectionPtr> syncedAlbumList(photos::PhotoLibrary& library) {
    std::vector<photos::AssetCollectionPtr> list;
    for (auto subtype : {AssetCollectionSubtype::AlbumSyncedAlbum, AssetCollectionSubtype::AlbumSyncedEvent,
                         AssetCollectionSubtype::AlbumSyncedFaces})
        for (auto& album :
             library.fetchAssetCollectionsWithType(AssetCollectionType::Album, subtype).objects())
            list.push_back(album);
    return list;
}

photos::FetchOptions sortedBy(const char* key, bool ascending) {
    photos::FetchOptions options;
    options.sortDescriptors = {{key, ascending}};
    return options;
}

}  // namespace

// Reports success in every case and clears the error. With no library to ask, or with an unlisted
// source type, the previous result stays as it was; in the second case the library is still
// observed.
bool ZOVCollectionsDataSource::performFetchWithError(std::optional<base::Error>* error) {
    if (error) *error = std::nullopt;
    auto library = this->library();
    if (!library) return true;
    // Wraps a hand-assembled array in a temporary collection list, so that it becomes a fetch
    // result like those of the other source types and can be stored and compared with changes in
    // the same way.
    auto fromList = [&](std::vector<photos::AssetCollectionPtr> collections, const char* title) {
        auto list = photos::CollectionList::transientCollectionListWithCollections(std::move(collections),
                                                                                   base::localized(title));
        return library->fetchCollectionsInCollectionList(*list);
    };
    switch (sourceType_) {
        case kAlbums:
            fetchResult_ = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                                  AssetCollectionSubtype::AlbumRegular,
                                                                  sortedBy("localizedTitle", true));
            break;
        case kMoments:
            fetchResult_ = library->fetchAssetCollectionsWithType(
                AssetCollectionType::Moment, AssetCollectionSubtype::Any, sortedBy("startDate", false));
            break;
        case kShared:
            fetchResult_ = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                                  AssetCollectionSubtype::AlbumCloudShared,
                                                                  sortedBy("localizedTitle", true));
            break;
        case kSmartAlbums:
            fetchResult_ = fromList(smartAlbumList(*library), "Smart Albums");
            break;
        case kITunes:
            fetchResult_ = fromList(syncedAlbumList(*library), "iTunes");
            break;
        default:
            break;
    }
    // Comes after the result is in place, and passes a weak reference, so the observation is not
    // handed ownership of the source.
    observation_.observe(library, weak_from_this());
    return true;
}

// Only the item number is checked and used; the section is ignored, as the list has a single
// section 0.
std::shared_ptr<ZOVAssetCollection> ZOVCollectionsDataSource::assetCollectionAtIndexPath(
    ui::IndexPath path) const {
    if (path.item < 0 || std::size_t(path.item) >= fetchResult_.count()) return nullptr;
    return ZOVAssetCollection::assetCollectionWithPHAssetCollection(
        fetchResult_.objectAtIndex(std::size_t(path.item)));
}

std::optional<ui::IndexPath> ZOVCollectionsDataSource::indexPathForAssetCollection(
    const ZOVAssetCollection& collection) const {
    if (!collection.phAssetCollection()) return std::nullopt;
    auto position = fetchResult_.indexOfObject(*collection.phAssetCollection());
    if (!position) return std::nullopt;
    return ui::IndexPath::forItem(int(*position), 0);
}

// Without a platform collection or its library, the handler gets 0 at once on the calling thread
// and the id is 0. Otherwise it is called from a worker, so a caller that touches the interface
// has to switch threads itself.
ZOVCollectionsDataSource::RequestID ZOVCollectionsDataSource::requestItemCountForAssetCollection(
    const ZOVAssetCollection& collection, bool imagesOnly, std::function<void(std::uint64_t)> resultHandler) {
    auto platform = collection.phAssetCollection();
    auto library = platform ? platform->library() : nullptr;
    if (!library) {
        resultHandler(0);
        return 0;
    }
    // Weak, because the Worker stores the body in its map: a strong reference there would make the
    // two keep each other alive.
    std::weak_ptr<Worker> worker = worker_;
    return worker_->enqueue([worker, library, platform, imagesOnly, resultHandler](RequestID id) {
        photos::FetchOptions options;
        if (imagesOnly)
            options.predicate = photos::Predicate::format("mediaType == %d", {int(photos::MediaType::Image)});
        // The result is counted and thrown away, never compared with a later change.
        options.wantsIncrementalChangeDetails = false;
        auto count = library->fetchAssetsInAssetCollection(*platform, options).count();
        // Delivery comes before the entry is removed, so pendingRequestCount() still includes this
        // request while its handler runs.
        resultHandler(count);
        if (auto owner = worker.lock()) owner->finished(id);
    });
}

// Prefers a key asset of the collection and falls back to its first asset. A collection with
// neither ends the request without calling the handler; one without a library gets a null image at
// once and id 0.
ZOVCollectionsDataSource::RequestID ZOVCollectionsDataSource::requestThumbnailForAssetCollection(
    const ZOVAssetCollection& collection, base::Size size,
    std::function<void(const ui::Image&)> resultHandler) {
    auto platform = collection.phAssetCollection();
    auto library = platform ? platform->library() : nullptr;
    if (!library) {
        resultHandler({});
        return 0;
    }
    std::weak_ptr<Worker> worker = worker_;
    return worker_->enqueue([worker, library, platform, size, resultHandler](RequestID id) {
        photos::FetchOptions options;
        options.fetchLimit = 1;
        options.wantsIncrementalChangeDetails = false;
        auto key = library->fetchKeyAssetsInAssetCollection(*platform, options).firstObject();
        if (!key) key = library->fetchAssetsInAssetCollection(*platform, options).firstObject();
        if (!key) {
            if (auto owner = worker.lock()) owner->finished(id);
            return;
        }
        photos::ImageRequestOptions imageOptions;
        // Opportunistic delivery may bring a degraded image and then the final one, so the handler
        // has to accept more than one call.
        imageOptions.deliveryMode = photos::ImageRequestDeliveryMode::Opportunistic;
        imageOptions.resizeMode = photos::ImageRequestResizeMode::Exact;
        photos::ImageManager::defaultManager().requestImageForAsset(
            *key, size, photos::ImageContentMode::AspectFill, imageOptions,
            [worker, id, resultHandler](const ui::Image& image, const base::Dictionary&) {
                resultHandler(image);
                // The first image already removes the entry; for a second one this does nothing,
                // since ids are not reused.
                if (auto owner = worker.lock()) owner->finished(id);
            });
    });
}

void ZOVCollectionsDataSource::cancelRequest(RequestID requestID) {
    if (requestID) worker_->cancel(requestID);
}

// Counts waiting and running requests alike, under the Worker's lock because workers remove
// entries concurrently.
std::size_t ZOVCollectionsDataSource::pendingRequestCount() const {
    std::lock_guard lock(worker_->mutex);
    return worker_->operations.size();
}

// Does nothing before the first fetch or when the change doesn't concern the fetched list.
void ZOVCollectionsDataSource::photoLibraryDidChange(const photos::Change& change) {
    if (!fetchResult_.state()) return;
    auto details = change.changeDetailsForFetchResult(fetchResult_);
    if (!details) return;
    // Stored before the delegate is told, so lookups it makes while handling the report use the
    // new positions. It is stored without a delegate too, so that the next change is compared with
    // the current list.
    fetchResult_ = details->fetchResultAfterChanges;
    auto delegate = delegate_.lock();
    // Without incremental details there are no positions to report, so even a delegate that
    // declines reports gets this reload.
    if (!details->hasIncrementalChanges) {
        if (delegate) delegate->dataSourceContentWasReloaded(*this);
        return;
    }
    if (!delegate || !delegate->implementsReport()) return;
    // Structure first, changed rows second; nothing for a change that has neither.
    auto report = ZOVChangeReport::fromDetails(*details);
    // Changed positions count in the new list, hence two calls. If A is removed from A, B, C and C
    // changes, removed holds 0 and changed holds 1: the first call drops row 0, and only then is
    // row 1 C. In a single batch, row 1 could be taken for B.
    if (!report.removed.empty() || !report.inserted.empty() ||
        (report.movedFrom && !report.movedFrom->empty()))
        delegate->dataSourceRemovedItems(*this, report.removed, report.inserted, std::nullopt,
                                         report.movedFrom, report.movedTo);
    // The other lists are passed as none, not as empty lists, which tells the delegate that this
    // call moves no rows.
    if (!report.changed.empty())
        delegate->dataSourceRemovedItems(*this, std::nullopt, std::nullopt, report.changed, std::nullopt,
                                         std::nullopt);
}
