// ZOVThumbnailsViewController: the items of one collection as square thumbnails in a scrolling grid,
// with a selection mode whose batch actions share the items, add them to an album, remove them from
// the album or delete them, lay them out in a collage, or fuse an HDR bracket or a flash pair. Opens
// an item in the viewer, the photo map of the collection and the camera (ZOVBrowserRoutes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/ZOVAppDelegate.h"
#include "browser/core/GridSelectionRules.h"
#include "browser/core/ThumbnailGridLayout.h"
#include "browser/core/ThumbnailInfoOperations.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "viewer/ui/ZOVNavigationToAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {
// A forward declaration is enough because the class below names the HUD just as the target of a
// shared_ptr return type. Code that calls into the HUD has to include its full header.
class ProgressHUD;
}  // namespace ui

class ZOVThumbnailCollectionViewCell;

class ZOVAssetPageViewController;

// One object answers the grid's data source, delegate and prefetching calls as well as the reports
// of the assets data source. A report and a grid callback therefore work on the same fields, and a
// change made in one is seen by the next.
class ZOVThumbnailsViewController : public ui::ViewController,
                                    public ui::CollectionViewDataSource,
                                    public ui::CollectionViewDelegate,
                                    public ui::CollectionViewDataSourcePrefetching,
                                    public ZOVAssetsDataSourceDelegate,
                                    public ZOVNavigationToAsset,
                                    public ZOVNavigationZoomTransitions {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    // These are plain character pointers, while the segue methods take std::string. Compare them
    // through std::string, since == between two char pointers compares addresses and not text.
    static constexpr const char* kCellIdentifier = "ThumbnailCell";
    static constexpr const char* kSegueToViewMode = "segueToViewMode";
    static constexpr const char* kSegueToViewModeNoAnimation = "segueToViewModeNoAnimation";
    static constexpr const char* kSegueToPhotoMap = "segueToPhotoMap";
    static constexpr const char* kSegueToCamera = "segueToCamera";

    ZOVThumbnailsViewController();
    ~ZOVThumbnailsViewController() override;

    // Set by the presenter before the view loads.
    const std::shared_ptr<ZOVAssetCollection>& assetCollection() const { return assetCollection_; }
    // Taken by value and moved in, so a caller that gives up its pointer pays for no extra
    // reference count. The setter just stores it: a call after the view has loaded rebuilds
    // neither the data manager nor the grid, and a null pointer is stored as it is.
    void setAssetCollection(std::shared_ptr<ZOVAssetCollection> collection) {
        assetCollection_ = std::move(collection);
    }
    bool showRecent() const { return showRecent_; }
    void setShowRecent(bool show) { showRecent_ = show; }
    bool showMapButton() const { return showMapButton_; }
    void setShowMapButton(bool show) { showMapButton_ = show; }

    // This and the similar accessors below return references to the members themselves. Copy the
    // shared_ptr if the object must stay alive across a callback that may replace the member.
    const std::shared_ptr<ZOVAssetsDataManager>& dataManager() const { return dataManager_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const ThumbnailGridLayout& gridLayout() const { return gridLayout_; }
    bool panoramaThumbnails() const { return panoramaThumbnails_; }
    base::Size displayThumbnailSize() const { return displayThumbnailSize_; }
    // Gives the stored value without looking at the grid, in contrast to
    // findIndexPathOfLastVisibleItem(). It may be empty, so test it before dereferencing.
    const std::optional<ui::IndexPath>& indexPathOfLastVisibleItem() const { return indexPathOfLastVisibleItem_; }
    const std::string& navigationBarTitle() const { return navigationBarTitle_; }
    // Dereferences the unique_ptr without a null test, so the operations object must exist before
    // this is called. The reference does not keep the object alive.
    ThumbnailInfoOperations& infoOperations() { return *infoOperations_; }
    base::Point scrollingTargetOffset() const { return scrollingTargetOffset_; }
    bool isScrolling() const { return isScrolling_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    // Selects the item and opens it in the viewer. Before the view has loaded, the collection is read
    // on a worker and the item opens when the view is shown (or at once, if it is shown by then), when
    // the collection holds it: true then means the request was taken. A newer request replaces one
    // still under way.
    bool navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) override;
    // The zoom from the selected thumbnail into the viewer and back to the item's cell.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForTransitionToAssetPageViewController(
        const std::shared_ptr<ZOVAssetPageViewController>& viewer);
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForTransitionFromAssetPageViewController(
        const std::shared_ptr<ZOVAssetPageViewController>& viewer);
    // Takes a general view controller, whereas the typed pair above wants a viewer. The language
    // does not convert down by itself, so the type has to be checked and cast before either of
    // those can be called.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPushTo(
        const std::shared_ptr<ui::ViewController>& to) override;
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPopFrom(
        const std::shared_ptr<ui::ViewController>& from) override;

    // Layout and scrolling.
    void updateCollectionViewLayoutForBoundsSize(base::Size size);
    base::Point targetContentOffsetForProposedContentOffset(base::Point proposed);
    bool isScrolledToLastItem() const;
    void scrollToLastItemAnimated(bool animated);
    // Returned by value, and empty when there is no such item. Not const, unlike
    // isScrolledToLastItem(), so don't count on it leaving the controller unchanged.
    std::optional<ui::IndexPath> findIndexPathOfLastVisibleItem();

    // Segues (the storyboard's roads, made in code).
    bool shouldPerformSegueWithIdentifier(const std::string& identifier) const;
    void performSegueWithIdentifier(const std::string& identifier);

    // Actions and commands.
    void backAction();
    void mapAction();
    void cameraAction();
    void scrollUpAction();
    void scrollDownAction();
    void scrollTopAction();
    void scrollBottomAction();

    // Selection mode.
    bool inSelectionMode() const { return inSelectionMode_; }
    void selectAction() { enterSelectMode(); }
    void cancelEditAction() { exitSelectMode(); }
    void selectAllAction();
    void activityAction();
    void addToAction() { addSelectionToAlbum(); }
    void removeAction();
    void collageAction();
    void hdrFusionAction();
    void flashFusionAction();
    void enterSelectMode();
    void exitSelectMode();
    void selectionDidChange();
    // The result is a separate list that shares ownership of the items. It stays usable after the
    // selection is cleared or the grid's positions shift, which a list of index paths would not.
    AssetList selectedAssets() const;
    bool canRemoveSelectedItems() const;
    bool canDeleteSelectedItems() const;
    void addSelectionToAlbum();
    void removeSelectedItems();
    void deleteSelectedItems();
    const std::shared_ptr<ZOVFusionActivity>& currentActivity() const { return currentActivity_; }

    // Bar items (made when the view loads).
    const std::shared_ptr<ui::BarButtonItem>& selectBarButtonItem() const { return selectBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& selectAllBarButtonItem() const { return selectAllBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& cancelEditingBarButtonItem() const {
        return cancelEditingBarButtonItem_;
    }
    const std::shared_ptr<ui::BarButtonItem>& activityBarButtonItem() const { return activityBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& hdrFusionBarButtonItem() const { return hdrFusionBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& flashFusionBarButtonItem() const {
        return flashFusionBarButtonItem_;
    }
    const std::shared_ptr<ui::BarButtonItem>& collageBarButtonItem() const { return collageBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& addToBarButtonItem() const { return addToBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& trashBarButtonItem() const { return trashBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& mapBarButtonItem() const { return mapBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& cameraButton() const { return cameraButton_; }

    // Collection view.
    int numberOfSectionsInCollectionView(ui::CollectionView&) override;
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    // The call itself doesn't say which mode the grid is in. A tap either opens the item or adds
    // it to the batch, so inSelectionMode_ has to decide.
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didDeselectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didEndDisplayingCell(ui::CollectionView&, ui::CollectionViewCell&, ui::IndexPath) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;
    void prefetchItemsAtIndexPaths(ui::CollectionView&, const std::vector<ui::IndexPath>&) override;
    // Gives positions and not items. After a removal the same path may stand for another item or
    // lie past the end, so check it against the present count before looking up an asset.
    void cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&, const std::vector<ui::IndexPath>&) override;

    // Data source reports.
    void dataSourceWasDeleted(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) override;
    // Unlike the three reports above, this one says which positions changed. Removing item 3 of a
    // section moves the former item 4 to place 3, so an index path stored before the report may
    // now point at a different item.
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override;
    void applicationDidBecomeActive();

private:
    // Works once a shared_ptr owns the controller, so not from the constructor. A closure stored
    // in a member should hold a weak pointer made from this one, or the controller would keep
    // itself alive.
    std::shared_ptr<ZOVThumbnailsViewController> selfPointer();
    void configureBarButtonItems();
    void startFusion(ZOVFusionKind kind);
    std::shared_ptr<ui::View> selectionWorkView();
    std::shared_ptr<ui::ProgressHUD> showSelectionChangeHUD();
    void presentFusion(const std::shared_ptr<ZOVFusionActivity>& activity);
    // True scrolls down, false scrolls up.
    void scrollByStep(bool down);
    bool navigateToAssetInGrid(const std::shared_ptr<ZOVAsset>& asset, bool animated);
    void deselectAllItems();

    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    bool showRecent_ = false;
    bool showMapButton_ = true;
    std::shared_ptr<ZOVAssetsDataManager> dataManager_;
    // A cell that outlives the last owner finds its weak pointer expired, so it must lock the
    // pointer and test the result before each request.
    std::shared_ptr<ZOVCachingImageManager> imageManager_;  // cells hold it weakly, to ask again
    std::unique_ptr<ThumbnailInfoOperations> infoOperations_;
    bool panoramaThumbnails_ = false;
    std::string navigationBarTitle_;
    base::Size displayThumbnailSize_;
    bool didSetCollectionViewLayout_ = false;
    // Kept apart from the layout flag because the bottom offset depends on the content size, which
    // needs the layout first. Layout passes can recur, and without this flag a later one could
    // pull the user back to the bottom.
    bool didInitialScrollToBottom_ = false;
    // Example: laid out for 400 by 800 and then turned to 800 by 400, the stored size no longer
    // matches the bounds, which shows that the layout is stale.
    base::Size laidOutSize_;  // the grid's size its layout was computed for
    std::optional<ui::IndexPath> indexPathOfLastVisibleItem_;
    bool isScrolling_ = false;
    // During an animated scroll the current offset lags behind the destination. With steps of 600
    // from 0, a second step asked for at offset 200 can aim for 1200 from this value, but would
    // reach just 800 from the current one.
    base::Point scrollingTargetOffset_;
    // Holds the item between an early navigateToAsset and the moment the view is shown. Null means
    // that nothing is waiting.
    std::shared_ptr<ZOVAsset> assetToOpenInViewMode_;
    // Lets a late answer from a worker be recognised: if request 4 is still reading when request 5
    // arrives, the answer tagged 4 no longer matches and can be dropped. The counter is not
    // atomic, so give the worker a copy and compare back on the main thread.
    std::uint64_t navigationRequest_ = 0;  // the latest navigateToAsset; main thread only
    bool viewDidAppear_ = false;
    bool firstAppearanceDone_ = false;
    ThumbnailGridLayout gridLayout_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
    // Members are destroyed in reverse order of declaration, so the observer goes before the grid
    // and the managers above it. Keep it below them.
    base::ScopedObserver becomeActiveObserver_;

    bool inSelectionMode_ = false;
    std::vector<std::shared_ptr<ui::BarButtonItem>> leftBarButtonItems_, rightBarButtonItems_;
    std::vector<std::shared_ptr<ui::BarButtonItem>> normalModeToolbarItems_;
    // Shared ownership keeps the fusion alive for as long as it is stored here. Null when there is
    // none.
    std::shared_ptr<ZOVFusionActivity> currentActivity_;
    // All of these start out null, so their accessors return null pointers until the items have
    // been made.
    std::shared_ptr<ui::BarButtonItem> selectAllBarButtonItem_, cancelEditingBarButtonItem_,
        activityBarButtonItem_, hdrFusionBarButtonItem_, flashFusionBarButtonItem_, collageBarButtonItem_,
        addToBarButtonItem_, trashBarButtonItem_, selectBarButtonItem_, mapBarButtonItem_, cameraButton_;
};
