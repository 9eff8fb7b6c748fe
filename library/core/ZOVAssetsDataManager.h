// ZOVAssetsDataManager: the asset data source over a fetch of the photo library. It observes the
// library from its first successful fetch until it is destroyed (one registration, removed then), and
// turns each change into reports on the main thread (handed there in the library's order).
#pragma once

#include <memory>
#include <set>

#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataSource.h"
#include "library/core/ZOVLibraryObservation.h"
#include "platform/photos/PhotoLibrary.h"

class ZOVAssetsDataManager final : public ZOVAssetsDataSourceProtocol {
public:
    // The source observes the library of the collection it shows.
    static std::shared_ptr<ZOVAssetsDataManager> create();
    ~ZOVAssetsDataManager() override;

    const std::shared_ptr<ZOVAssetCollection>& assetCollection() const { return assetCollection_; }
    void setAssetCollection(std::shared_ptr<ZOVAssetCollection> collection) {
        assetCollection_ = std::move(collection);
    }
    const photos::FetchResult<photos::Asset>& phFetchResult() const { return fetchResult_; }
    std::int64_t assetCount() const { return std::int64_t(fetchResult_.count()); }
    // The library item at a position of the fetch (null out of range or while still pending).
    photos::AssetPtr phAssetAtIndex(std::size_t index);

    bool performFetchWithError(std::optional<base::Error>* error) override;
    // The fetch read newest page first: the count and the last `pageSize` items now, the rest of the
    // list on the library's worker. The positions before the page answer no item until the whole list
    // is in place; it then replaces the page quietly when the page's items are where they were, with
    // a report of the pending positions that were asked for as changed, and with a reload report when
    // the items moved or the library changed meanwhile.
    bool performFetchNewestFirst(std::size_t pageSize, std::optional<base::Error>* error);
    // Starts from the newest page another source over the same collection read (its fetch result,
    // complete or not) and reads the rest of the list as performFetchNewestFirst does.
    bool performFetchFromNewestPage(const photos::FetchResult<photos::Asset>& page);
    // False while the list read newest page first waits for the rest.
    bool isFetchComplete() const { return fetchResult_.isComplete(); }
    bool performFetchWithOptions(const std::optional<ZOVAssetsDataSourceFetchOptions>& options,
                                 std::optional<base::Error>* error) override;
    void removeItemAtIndexPath(ui::IndexPath indexPath, Completion completionHandler) override;
    bool removeAllAdjustmentsForItemAtIndexPath(ui::IndexPath indexPath) override;
    bool canDeleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& indexPaths) override;
    void deleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                 Completion completionHandler) override;
    std::optional<std::string> sectionNameAtIndex(std::uint64_t) override { return std::nullopt; }
    std::int64_t numberOfAssetsInSection(std::int64_t section) override;
    std::shared_ptr<ZOVAsset> assetAtIndexPath(ui::IndexPath indexPath) override;
    std::vector<std::shared_ptr<ZOVAsset>> assetsAtIndexPaths(
        const std::vector<ui::IndexPath>& indexPaths) override;
    std::optional<ui::IndexPath> indexPathForAsset(const ZOVAsset& asset) override;
    void clearCaches() override {}
    bool canRemoveItems() override;
    bool canDeleteItems() override { return canRemoveItems(); }
    std::int64_t numberOfSections() override { return fetched_ ? 1 : 0; }
    std::shared_ptr<ZOVAssetsDataSourceDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZOVAssetsDataSourceDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

    // The change handling, on the main thread (the observation hands each change there); public for
    // the benchmark.
    void photoLibraryDidChange(const photos::Change& change);

private:
    ZOVAssetsDataManager() = default;
    std::optional<photos::FetchOptions> platformFetchOptions(
        const std::optional<ZOVAssetsDataSourceFetchOptions>& options) const;
    void notePendingPositionAsked(std::size_t position);
    void wholeListArrived(photos::FetchResult<photos::Asset> whole);

    std::weak_ptr<ZOVAssetsDataManager> self_;
    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    photos::FetchResult<photos::Asset> fetchResult_;
    bool fetched_ = false;
    // While the list read newest page first waits for the rest: the pending positions asked for (told
    // as changed when the whole list is in place) and whether the library changed (told as a reload).
    std::set<std::size_t> pendingAsked_;
    bool changedWhilePending_ = false;
    std::weak_ptr<ZOVAssetsDataSourceDelegate> delegate_;
    ZOVLibraryObservation observation_;  // one registration, held while the source lives
};
