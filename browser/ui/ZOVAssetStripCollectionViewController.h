// ZOVAssetStripCollectionViewController: the thumbnails of one collection in a small collection view
// that keeps the newest item in view. The layout is computed once, from the screen's shorter side
// (9 items across on a pad, 7 elsewhere): lower than two rows it scrolls sideways in one row, else
// vertically in as many rows as fit. Library changes arrive as animated batch updates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/core/HomeAssetsSource.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ViewController.h"

class ZOVAssetStripCollectionViewController;

class ZOVAssetStripDelegate {
public:
    virtual ~ZOVAssetStripDelegate() = default;
    virtual void assetStripDidSelectObjectWithPersistentIdentifier(
        ZOVAssetStripCollectionViewController& strip, const std::string& persistentIdentifier,
        const std::shared_ptr<ui::View>& thumbnailView) = 0;
};

// The strip's layout for a size: computed once at the first layout pass.
struct ZOVAssetStripLayout {
    bool horizontal = false;
    double spacing = 0;
    double itemSide = 0;
    int columns = 0;
    base::EdgeInsets collectionInset;
    // No usable item size (the strip is too narrow for one column): the strip shows nothing.
    bool empty() const { return columns <= 0 || itemSide <= 0; }
    static ZOVAssetStripLayout compute(base::Size size, const base::EdgeInsets& contentInset,
                                       double screenShortSide, bool pad);
};

class ZOVAssetStripCollectionViewController : public ui::ViewController,
                                              public ui::CollectionViewDataSource,
                                              public ui::CollectionViewDelegate,
                                              public ui::CollectionViewDataSourcePrefetching {
public:
    static constexpr const char* kCellIdentifier = "ThumbnailCell";

    ZOVAssetStripCollectionViewController();
    ~ZOVAssetStripCollectionViewController() override;

    const base::EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const base::EdgeInsets& insets);
    // The items to show; set before the view loads (the camera roll when none is set).
    const std::shared_ptr<HomeAssetsSource>& dataManager() const { return dataManager_; }
    void setDataManager(std::shared_ptr<HomeAssetsSource> dataManager);
    std::weak_ptr<ZOVAssetStripDelegate> delegate;

    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    std::vector<photos::AssetPtr> visibleAssets();
    std::vector<photos::AssetPtr> assetsAtIndexPaths(const std::vector<ui::IndexPath>& paths) const;
    std::shared_ptr<ui::View> thumbnailViewForAsset(const photos::Asset& asset);
    void scrollToItemAtIndexPath(ui::IndexPath indexPath, bool animated, bool centered);
    void scrollToLastItemAnimated(bool animated);
    bool isScrolledToLastItem() const;
    std::optional<ui::IndexPath> indexPathOfLastVisibleItem();
    void updateCollectionViewLayoutForBoundsSize(base::Size size);
    const ZOVAssetStripLayout& stripLayout() const { return layout_; }
    base::Size displayThumbnailSize() const { return displayThumbnailSize_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didEndDisplayingCell(ui::CollectionView&, ui::CollectionViewCell&, ui::IndexPath) override;
    void prefetchItemsAtIndexPaths(ui::CollectionView&, const std::vector<ui::IndexPath>&) override;
    void cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&,
                                               const std::vector<ui::IndexPath>&) override;

    // The data source's change report, applied as one batch update.
    void dataSourceDidChange(const HomeAssetsChange& change);

private:
    void observe();
    base::EdgeInsets contentInset_{0, 10, 0, 10};
    std::shared_ptr<HomeAssetsSource> dataManager_;
    std::shared_ptr<photos::CachingImageManager> imageManager_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
    ZOVAssetStripLayout layout_;
    base::Size displayThumbnailSize_;
    bool layoutDone_ = false;
};
