// ZOVAssetPageViewController: the full-screen viewer: a horizontally paged screen over the items of one
// collection, one page per item (photo, video, or a page saying the item cannot be shown), with the
// title view and the metadata bar under the navigation bar, the toolbar of item actions, a blurred
// background that cross-fades while swiping, full-screen mode, the hand-off to the editor with the
// save-back, and the handling of library changes. It reads the collection through a data source of its
// own and answers every request of its pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/ZOVViewerScreen.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/base/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "viewer/core/ViewerGeometry.h"
#include "viewer/ui/ZOVAssetViewerProtocol.h"
#include "viewer/ui/ZOVNavigationToAsset.h"
#include "viewer/ui/ZOVPhotoViewDataSource.h"
#include "viewer/ui/ZOVViewerBackground.h"
#include "viewer/ui/metadata/ZOVMetadataViewController.h"

class ZOVPhotoViewController;
class ZOVMetadataBarViewController;
class ZOVMetadataNavigationBarViewController;

// What the viewer needs of the editor it presents (the editor's container and its edit screen).
class ZOVViewerEditor {
public:
    virtual ~ZOVViewerEditor() = default;
    // The screen presented full screen.
    virtual std::shared_ptr<ui::ViewController> viewController() = 0;
    // The item being edited (changes when the user swipes inside the editor).
    virtual std::shared_ptr<ZOVAsset> currentAsset() = 0;
    // The view holding the edited photo.
    virtual std::shared_ptr<ui::View> contentView() = 0;
    // Zoom relative to fit (1 when the whole photo fits).
    virtual double zoomScale() = 0;
    virtual double filteredPhotoFitToViewScale() = 0;
    // The edited photo rendered at `scale` (RGBA8) for the flight back to the page, or the picture on the
    // editor's screen while a RAW's develop is on its way; null on failure.
    virtual ui::Image filteredPhotoUIImageAtScale(double scale) = 0;
    // The picture the viewer's page shows of the item, for the editor to show until its own has come.
    virtual void setPictureOnScreen(const ui::Image&) {}
};

// The metadata screen the Info action pushes, with how to hand it a new item.
struct ZOVViewerMetadataScreen {
    std::shared_ptr<ui::ViewController> viewController;
    std::function<void(const std::shared_ptr<ZOVAsset>&)> setAsset;
};

class ZOVAssetPageViewController : public ui::PageViewController,
                                   public ui::PageViewControllerDataSource,
                                   public ui::PageViewControllerDelegate,
                                   public ZOVPhotoViewDataSource,
                                   public ZOVVideoViewDataSource,
                                   public ZOVAssetViewerDelegate,
                                   public ZOVAssetsDataSourceDelegate,
                                   public ZOVViewerScreen,
                                   public ZOVNavigationToAsset,
                                   public ZOVMetadataViewControllerDelegate,
                                   public ui::ViewControllerTransitioningDelegate {
public:
    using CommitCompletion = ZOVAsset::CommitCompletion;
    // Makes the video page for the viewer (its data source and nothing else set).
    using VideoPageFactory =
        std::function<std::shared_ptr<ui::ViewController>(std::weak_ptr<ZOVVideoViewDataSource>)>;
    using EditorFactory = std::function<std::shared_ptr<ZOVViewerEditor>(
        const std::shared_ptr<ZOVAssetPageViewController>& presenter, const std::shared_ptr<ZOVAsset>& asset)>;
    using MetadataScreenFactory = std::function<ZOVViewerMetadataScreen(
        const std::shared_ptr<ZOVAssetPageViewController>& viewer, const std::shared_ptr<ZOVAsset>& asset)>;
    using ShareSheetFactory = std::function<std::shared_ptr<ui::ViewController>(
        const std::shared_ptr<ZOVAsset>& asset, const std::shared_ptr<ZOVAssetCollection>& collection)>;

    static constexpr const char* kShowMetadataBarKey = "ViewMode.ShowMetadataBar";

    ZOVAssetPageViewController();
    ~ZOVAssetPageViewController() override;

    // Set by the presenter before the view loads.
    const std::shared_ptr<ZOVAssetCollection>& assetCollection() const { return assetCollection_; }
    void setAssetCollection(std::shared_ptr<ZOVAssetCollection> collection) {
        assetCollection_ = std::move(collection);
    }
    const std::shared_ptr<ZOVAsset>& startingAsset() const { return startingAsset_; }
    void setStartingAsset(std::shared_ptr<ZOVAsset> asset) { startingAsset_ = std::move(asset); }
    // The picture of an item that the screen opening the viewer shows (the grid's cell, the home strip's):
    // the item's page shows it, scaled up, until a picture of its own comes (a RAW's is a develop of
    // seconds). A picture of another shape than the item's (a square crop) is not taken.
    void setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset, const ui::Image& picture);

    // Screens of other subsystems (tests put fakes here); none restores the viewer's own (the video page,
    // the editor, the metadata screen, the share sheet).
    static void setVideoPageFactory(VideoPageFactory factory);
    static void setEditorFactory(EditorFactory factory);
    static void setMetadataScreenFactory(MetadataScreenFactory factory);
    static void setShareSheetFactory(ShareSheetFactory factory);
    // The camera screen the camera button opens (registered at start-up; none: the button does nothing
    // unless a storyboard road is set).
    using CameraFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setCameraFactory(CameraFactory factory);
    // Performs a storyboard road ("segueToCamera") with the sender.
    std::function<void(const std::string& segue)> performSegue;

    // State.
    const std::shared_ptr<ZOVAssetsDataManager>& assetsDataManager() const { return assetsDataManager_; }
    ZOVCachingImageManager& imageManager() { return *imageManager_; }
    base::Size cachedImageSize() const { return cachedImageSize_; }
    ViewerIndexRange previousCachedRange() const { return previousCachedRange_; }
    bool fullScreenMode() const { return fullScreenMode_; }
    bool savingImage() const { return savingImage_; }
    const std::shared_ptr<ZOVAsset>& assetToShowAfterUpdate() const { return assetToShowAfterUpdate_; }
    const std::shared_ptr<ui::View>& backgroundImageViewContainer() const { return backgroundImageViewContainer_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView1() const { return backgroundImageView1_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView2() const { return backgroundImageView2_; }
    bool isTransitionTimerRunning() const { return transitionMonitorTimer_ != nullptr; }
    const std::shared_ptr<ZOVMetadataNavigationBarViewController>& metadataNavigationBarViewController() const {
        return metadataNavigationBarViewController_;
    }
    const std::shared_ptr<ZOVMetadataBarViewController>& metadataBarViewController() const {
        return metadataBarViewController_;
    }
    const std::shared_ptr<ui::Button>& editButton() const { return editButton_; }
    const std::shared_ptr<ui::View>& adjustmentsIndicatorView() const { return adjustmentsIndicatorView_; }
    const std::shared_ptr<ui::BarButtonItem>& toolsBarButtonItem() const { return toolsBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& trashButton() const { return trashButton_; }
    const std::shared_ptr<ui::BarButtonItem>& cameraButton() const { return cameraButton_; }
    const std::shared_ptr<ui::BarButtonItem>& shareButton() const { return shareButton_; }
    const std::shared_ptr<ui::BarButtonItem>& infoButton() const { return infoButton_; }
    // The editor presented now (none when closed).
    const std::shared_ptr<ZOVViewerEditor>& presentedEditor() const { return editor_; }

    // Derived, read through the data source at the moment of the call.
    std::shared_ptr<ui::ViewController> currentPage() const;
    ZOVAssetViewerProtocol* currentAssetPageView() const;
    std::shared_ptr<ZOVPhotoViewController> currentPhotoPage() const;
    std::optional<ui::IndexPath> indexPathForCurrentItem() const;
    std::shared_ptr<ZOVAsset> assetForCurrentItem() const;
    std::shared_ptr<ZOVAsset> assetAtIndex(std::int64_t index) const;
    std::int64_t itemCount() const;

    // Pages and paging.
    std::shared_ptr<ui::ViewController> viewControllerForAssetAtIndexPath(ui::IndexPath indexPath);
    void setBackgroundForAsset(const std::shared_ptr<ZOVAsset>& asset,
                               const std::shared_ptr<ui::ViewController>& page, bool replaceExisting,
                               bool animated);
    // `page` takes its background; the background view shows it as `setBackgroundForAsset` asked.
    void showBackground(const std::shared_ptr<ui::ViewController>& page, const ui::Image& background,
                        bool replaceExisting, bool animated);
    void updateUIAnimated(bool animated);
    // The title and the info bar (when open) name `asset`.
    void nameItem(const std::shared_ptr<ZOVAsset>& asset);
    void reloadCurrentPage();
    void updateImageCache();
    // The prepared thumbnails: those of the window around `centre`.
    void updateImageCache(std::int64_t centre);
    // Shows the page for index + offset (key commands, metadata screen); false when there is none.
    bool showPageAtOffset(int offset, ui::PageViewControllerNavigationDirection direction, bool animated,
                          std::function<void()> completion = nullptr);

    // Full-screen mode, zoom, metadata bar.
    void setFullScreenMode(bool fullScreenMode);
    void toggleFullScreenMode();
    void tapGesture(ui::GestureRecognizer& recognizer);
    void doubletapGesture(ui::GestureRecognizer& recognizer);
    // From a double tap (with its recogniser) or the Zoom key command (none).
    void smartZoomCurrentAssetAction(ui::GestureRecognizer* recognizer);
    void showMetadataBar(bool show, bool animated);
    bool isMetadataBarVisible() const;
    void metadataBarPanGesture(ui::GestureRecognizer& recognizer);
    // 24 points when both size classes are regular, 20 otherwise.
    static double metadataBarHeightForTraitCollection(const ui::TraitCollection& traits);

    // Toolbar and item actions.
    bool canEditCurrentAsset() const;
    bool canSmartZoomCurrentAsset() const;
    bool canRemoveCurrentAsset() const;
    bool canDeleteCurrentAsset() const;
    bool isDeletePending() const { return deletePending_; }
    void updateEditButton();
    void updateToolbarAnimated(bool animated);
    std::vector<ui::KeyCommand> keyCommands() const override;
    void backAction();
    void nextItemAction();
    void previousItemAction();
    void metadataButtonAction();
    void editButtonAction();
    void activityAction();
    void toolsAction();
    void trashAction();
    void cameraAction();
    void revertToOriginal();
    void removeVideoFromLivePhoto();
    void exportVideoFromLivePhoto();
    void exportImageFromLivePhoto();
    void deleteCurrentAsset();
    void removeCurrentAsset();
    // The metadata screen's questions and moves.
    bool metadataViewControllerCanNavigateToPreviousAsset() const;
    bool metadataViewControllerCanNavigateToNextAsset() const;
    void metadataViewControllerNavigateToPreviousAsset();
    void metadataViewControllerNavigateToNextAsset();
    bool metadataViewControllerCanNavigateToPreviousAsset(ZOVMetadataViewController&) override {
        return metadataViewControllerCanNavigateToPreviousAsset();
    }
    bool metadataViewControllerCanNavigateToNextAsset(ZOVMetadataViewController&) override {
        return metadataViewControllerCanNavigateToNextAsset();
    }
    void metadataViewControllerNavigateToPreviousAsset(ZOVMetadataViewController&) override {
        metadataViewControllerNavigateToPreviousAsset();
    }
    void metadataViewControllerNavigateToNextAsset(ZOVMetadataViewController&) override {
        metadataViewControllerNavigateToNextAsset();
    }

    // Editing hand-off and save-back: what the editor asks of its presenter.
    void enterEditMode();
    std::int64_t imageCount() const { return itemCount(); }
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) const;
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) const;
    void editViewControllerDidOpenAsset(const std::shared_ptr<ZOVAsset>& asset);
    void editViewControllerShouldExit();
    // `completion` is called exactly once with the saved item's identifier (or none) and an error.
    void editViewControllerSaveModifiedImage(const std::string& url, const ui::Image& previewImage,
                                             const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData, CommitCompletion completion);
    void promptToReplaceLivePhotoAsset(const std::shared_ptr<ZOVAsset>& asset, const std::string& url,
                                       const ui::Image& previewImage, const base::Dictionary& adjustmentData,
                                       CommitCompletion completion);
    void replacePhotoAsset(const std::shared_ptr<ZOVAsset>& asset, const std::string& url,
                           const ui::Image& previewImage, const base::Dictionary& adjustmentData,
                           CommitCompletion completion);
    void createNewAssetWithImageAtURL(const std::string& url, const ui::Image& previewImage,
                                      CommitCompletion completion);
    void handleSavedAssetWithPersistentIdentifier(const std::string& persistentIdentifier,
                                                  const ui::Image& previewImage);
    // The preview fitted into the screen's square of scale x the longer side (high quality).
    static ui::Image fittedPreviewImage(const ui::Image& preview);

    // ui::ViewController.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    bool prefersStatusBarHidden() const override { return fullScreenMode_; }

    // ZOVNavigationToAsset.
    bool navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) override;

    // ZOVAssetViewerDelegate.
    bool assetViewerShouldLoadAsset(ZOVAssetViewerProtocol& page) override;
    void assetViewerEnterFullScreenMode() override { setFullScreenMode(true); }
    void assetViewerToggleFullScreenMode() override { toggleFullScreenMode(); }

    // ZOVPhotoViewDataSource.
    ui::Image aspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController& page) override;
    std::int32_t requestAspectRatioThumbnailForPhotoViewController(
        ZOVPhotoViewController& page, std::function<void(const ui::Image&)> completion) override;
    void cancelAspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController& page,
                                                          std::int32_t requestID) override;
    std::optional<base::Date> modifiedDateForPhotoViewController(ZOVPhotoViewController& page) override;
    bool isLivePhotoForPhotoViewController(ZOVPhotoViewController& page) override;
    std::string bracketingInfoLabelTextForPhotoViewController(ZOVPhotoViewController& page) override;
    std::string fileFormatLabelForPhotoViewController(ZOVPhotoViewController& page) override;
    std::shared_ptr<ZOVAnimatedImage> animatedImageForPhotoViewController(ZOVPhotoViewController& page) override;
    std::int32_t requestLivePhotoForPhotoViewController(
        ZOVPhotoViewController& page, std::function<void(std::shared_ptr<ZOVLivePhoto>)> resultHandler) override;
    void cancelRequestLivePhotoForPhotoViewController(ZOVPhotoViewController& page,
                                                      std::int32_t requestID) override;
    std::int32_t getImageForPhotoViewController(ZOVPhotoViewController& page, std::uint64_t options,
                                                std::function<void(const ui::Image&)> completion) override;
    void cancelGetImageForPhotoViewController(ZOVPhotoViewController& page, std::int32_t requestID) override;

    // ZOVVideoViewDataSource.
    std::int32_t requestAspectRatioThumbnailForVideoViewController(
        ZOVAssetViewerProtocol& page, std::function<void(const ui::Image&)> completion) override;
    void cancelAspectRatioThumbnailForVideoViewController(ZOVAssetViewerProtocol& page,
                                                          std::int32_t requestID) override;
    std::int32_t requestPlayerItemForVideoViewController(ZOVAssetViewerProtocol& page,
                                                         PlayerItemHandler resultHandler,
                                                         ProgressHandler progressHandler) override;
    void videoViewControllerCancelRequest(ZOVAssetViewerProtocol& page, std::int32_t requestID) override;

    // ui::PageViewControllerDataSource and delegate.
    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) override;
    void willTransitionToViewControllers(ui::PageViewController&,
                                         const std::vector<std::shared_ptr<ui::ViewController>>& pending) override;
    void willSettleOnViewController(ui::PageViewController&,
                                    const std::shared_ptr<ui::ViewController>& page) override;
    void didFinishAnimating(ui::PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<ui::ViewController>>& previous,
                            bool completed) override;
    // One tick of the swipe cross-fade (the timer's callback).
    void transitionMonitorTick();

    // ZOVAssetsDataSourceDelegate.
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol& dataSource) override;
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol& dataSource, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override;

    // ui::ViewControllerTransitioningDelegate (the editor's zoom in and out).
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ui::ViewController>& presented, const std::shared_ptr<ui::ViewController>& presenting,
        const std::shared_ptr<ui::ViewController>& source) override;
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ui::ViewController>& dismissed) override;

private:
    static VideoPageFactory& videoPageFactoryRef();
    static EditorFactory& editorFactoryRef();
    static MetadataScreenFactory& metadataScreenFactoryRef();
    static ShareSheetFactory& shareSheetFactoryRef();
    static CameraFactory& cameraFactoryRef();
    std::shared_ptr<ZOVAssetPageViewController> strongSelf();
    std::weak_ptr<ZOVAssetPageViewController> weakSelf();
    std::shared_ptr<ZOVAsset> assetForPage(const ZOVAssetViewerProtocol& page) const;
    void setOnlyPage(const std::shared_ptr<ui::ViewController>& page,
                     ui::PageViewControllerNavigationDirection direction, bool animated,
                     std::function<void(bool)> completion = nullptr);
    void prepareToolbar();
    void showProgressHUD(const std::string& label, bool animated);
    void runLivePhotoOperation(const std::string& hudLabel,
                               std::function<void(ZOVAsset&, ZOVAsset::ResultCompletion,
                                                  std::function<void(double)>)> start);
    void showErrorAlert(const base::Error& error);
    void runTrashOperation(const std::function<void(ZOVAssetsDataManager&, ui::IndexPath,
                                                    ZOVAssetsDataSourceProtocol::Completion)>& operation);
    void snapshotReload();
    // The item a page was made for (pages are never reused for another item).
    std::shared_ptr<ZOVAsset> itemOfPage(const std::shared_ptr<ui::ViewController>& page);
    // Moves the current page's index to where its item now is; returns that index.
    std::optional<std::int64_t> followCurrentItem();
    // Pages to the item recorded by a revert or a save to a new photo once it is in the collection, and
    // forgets it.
    void showAssetToShowAfterUpdate(bool forgetWhenAbsent);
    void removeCurrentPageAfterRemoval(std::int64_t removedItem);
    void setSavingImageForAWhile();
    void presentTopmost(const std::shared_ptr<ui::ViewController>& controller);
    bool isTopViewController() const;
    bool isPresentingEditor() const;
    // What the viewer's containment presents now (full-screen presentations go from its top parent).
    std::shared_ptr<ui::ViewController> presentedOverViewer() const;

    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    std::shared_ptr<ZOVAsset> startingAsset_;
    std::shared_ptr<ZOVAsset>
        pictureOnScreenAsset_;  // and its picture, from the screen that opened the viewer
    ui::Image pictureOnScreen_;
    std::shared_ptr<ZOVAssetsDataManager> assetsDataManager_;
    std::unique_ptr<ZOVCachingImageManager> imageManager_;
    base::Size cachedImageSize_{320, 320};
    ViewerIndexRange previousCachedRange_;
    std::shared_ptr<ZOVMetadataNavigationBarViewController> metadataNavigationBarViewController_;
    std::shared_ptr<ZOVMetadataBarViewController> metadataBarViewController_;
    bool fullScreenMode_ = false;
    bool savingImage_ = false;
    std::uint64_t savingGeneration_ = 0;
    std::shared_ptr<ZOVAsset> assetToShowAfterUpdate_;
    std::shared_ptr<ui::View> backgroundImageViewContainer_;
    std::shared_ptr<ui::ImageView> backgroundImageView1_, backgroundImageView2_;
    // The page the background view was last renewed for (a turn, a reload): a background that comes
    // later for another page leaves the view alone.
    std::weak_ptr<ui::ViewController> backgroundPage_;
    std::shared_ptr<ZOVViewerBackground::Cache> backgrounds_ = std::make_shared<ZOVViewerBackground::Cache>();
    bool outgoingAssetHasAdjustments_ = false, incomingAssetHasAdjustments_ = false;
    std::weak_ptr<ui::ViewController> outgoingPage_, incomingPage_;
    std::shared_ptr<base::Timer> transitionMonitorTimer_;
    std::shared_ptr<ui::Button> editButton_;
    std::shared_ptr<ui::View> adjustmentsIndicatorView_;
    std::shared_ptr<ui::BarButtonItem> editBarButtonItem_, toolsBarButtonItem_, trashButton_, cameraButton_,
        shareButton_, infoButton_;
    std::shared_ptr<ui::ProgressHUD> progressHUD_;
    bool deletePending_ = false;
    bool didAppearOnce_ = false;
    std::shared_ptr<ZOVViewerEditor> editor_;
    std::weak_ptr<ui::ViewController> metadataScreen_;
    std::function<void(const std::shared_ptr<ZOVAsset>&)> metadataScreenSetAsset_;
    std::shared_ptr<ui::View> titleWrapperView_;
    std::optional<std::pair<bool, bool>> barsWereTranslucent_;
    // The background renders under way (they hold the viewer only weakly).
    std::pair<ui::BarStyle, ui::BarStyle> barStylesBefore_{ui::BarStyle::Default, ui::BarStyle::Default};
    struct PageItem {
        std::weak_ptr<ui::ViewController> page;
        std::shared_ptr<ZOVAsset> asset;
    };
    std::vector<PageItem> pageItems_;
};
