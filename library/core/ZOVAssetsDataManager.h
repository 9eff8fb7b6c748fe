// ZOVAssetsDataManager: the asset data source over a fetch of the photo library. It observes the
// library from its first successful fetch until it is destroyed (one registration, removed then), and
// turns each change into reports on the main thread (handed there in the library's order).
#pragma once

#include <memory>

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

    bool performFetchWithError(std::optional<base::Error>* error) override;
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

    std::weak_ptr<ZOVAssetsDataManager> self_;
    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    photos::FetchResult<photos::Asset> fetchResult_;
    bool fetched_ = false;
    std::weak_ptr<ZOVAssetsDataSourceDelegate> delegate_;
    ZOVLibraryObservation observation_;  // one registration, held while the source lives
};
