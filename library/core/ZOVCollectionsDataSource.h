// ZOVCollectionsDataSource: the collections of one kind (albums, smart albums in a fixed order,
// moments, shared, synced) with item counts and key thumbnails computed on its own queue (at most 4 at a
// time, cancellable while waiting), and change reports of the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataSource.h"
#include "library/core/ZOVLibraryObservation.h"
#include "platform/base/Geometry.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Image.h"

class ZOVCollectionsDataSource;

// Told on the main thread; the defaults do nothing (and implementsReport() says whether the delegate
// takes incremental reports).
class ZOVCollectionsDataSourceDelegate {
public:
    virtual ~ZOVCollectionsDataSourceDelegate() = default;
    virtual void dataSourceContentWasReloaded(ZOVCollectionsDataSource& /*dataSource*/) {}
    virtual bool implementsReport() const { return true; }
    virtual void dataSourceRemovedItems(ZOVCollectionsDataSource& /*dataSource*/,
                                        const ZOVIndexPathList& /*removed*/,
                                        const ZOVIndexPathList& /*inserted*/,
                                        const ZOVIndexPathList& /*changed*/,
                                        const ZOVIndexPathList& /*movedFrom*/,
                                        const ZOVIndexPathList& /*movedTo*/) {}
};

class ZOVCollectionsDataSource : public std::enable_shared_from_this<ZOVCollectionsDataSource> {
public:
    enum SourceType : std::uint64_t { kAlbums = 0, kSmartAlbums = 1, kMoments = 2, kShared = 3, kITunes = 4 };
    using RequestID = std::uint64_t;  // 0: nothing was queued

    static std::optional<std::string> localizedNameForSourceType(std::uint64_t sourceType);
    // The source lists the shared library's collections (or the given library's).
    static std::shared_ptr<ZOVCollectionsDataSource> initWithSourceType(
        std::uint64_t sourceType, std::shared_ptr<photos::PhotoLibrary> library = nullptr);
    // Cancels what is still waiting (running requests end on their own) and stops observing.
    ~ZOVCollectionsDataSource();

    std::uint64_t sourceType() const { return sourceType_; }
    void setSourceType(std::uint64_t type) { sourceType_ = type; }
    std::optional<std::string> localizedSourceName() const { return localizedNameForSourceType(sourceType_); }
    std::shared_ptr<ZOVCollectionsDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZOVCollectionsDataSourceDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const photos::FetchResult<photos::AssetCollection>& phFetchResult() const { return fetchResult_; }

    // Builds the list and observes the library; YES for every source type (error set to none).
    bool performFetchWithError(std::optional<base::Error>* error);
    std::uint64_t numberOfItems() const { return fetchResult_.count(); }
    std::shared_ptr<ZOVAssetCollection> assetCollectionAtIndexPath(ui::IndexPath indexPath) const;
    std::optional<ui::IndexPath> indexPathForAssetCollection(const ZOVAssetCollection& collection) const;

    // The handler runs on the request's worker thread (the count) or where the image manager delivers
    // (the thumbnail); an empty wrapper answers at once on the caller's thread with identifier 0.
    RequestID requestItemCountForAssetCollection(const ZOVAssetCollection& collection, bool imagesOnly,
                                                 std::function<void(std::uint64_t)> resultHandler);
    RequestID requestThumbnailForAssetCollection(const ZOVAssetCollection& collection, base::Size size,
                                                 std::function<void(const ui::Image&)> resultHandler);
    // Cancels a request still waiting for a worker; a running or finished one is left alone.
    void cancelRequest(RequestID requestID);
    // Requests queued and not yet delivered or cancelled.
    std::size_t pendingRequestCount() const;

    // The change handling, on the main thread (the observation hands each change there).
    void photoLibraryDidChange(const photos::Change& change);

private:
    struct Worker;
    ZOVCollectionsDataSource(std::uint64_t sourceType, std::shared_ptr<photos::PhotoLibrary> library);
    std::shared_ptr<photos::PhotoLibrary> library() const;
    RequestID enqueue(std::function<void(RequestID)> body);

    std::uint64_t sourceType_;
    std::shared_ptr<photos::PhotoLibrary> library_;
    photos::FetchResult<photos::AssetCollection> fetchResult_;
    std::weak_ptr<ZOVCollectionsDataSourceDelegate> delegate_;
    std::shared_ptr<Worker> worker_;     // the operation queue and the operations map (its own lock)
    ZOVLibraryObservation observation_;  // one registration, held while the source lives
};
