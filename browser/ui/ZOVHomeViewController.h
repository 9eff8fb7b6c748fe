// ZOVHomeViewController: the first screen of the root frame: a table of two rows (albums, and the
// camera roll with its strip of the newest thumbnails), shown while the application may use the photo
// library. The info button opens the side drawer and, held, offers the catalog tools. A panel of action
// buttons (camera, edit, collage) sits under the table and gives way to bar items in compact height.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVHomeTableViewCells.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "viewer/ui/ZOVNavigationToAsset.h"

class ZOVAsset;
class ZOVAssetCollection;
class ZOVAssetPageViewController;
class ZOVAssetsDataManager;
class ZOVEditMasterViewController;

class ZOVHomeViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ZOVHomeCameraRollTableViewCellDelegate,
                              public ZOVHomeCollectionsTableViewCellDelegate,
                              public ZOVNavigationZoomTransitions,
                              public ZOVMultiImagePickerDelegate,
                              public ZOVEditViewDataSource,
                              public ZOVEditViewDelegate,
                              public ZOVNavigationToAsset,
                              public ui::ViewControllerTransitioningDelegate {
public:
    // The sources of the camera-roll row (labels, strip); the camera roll of the shared library when unset.
    using SourceFactory = std::function<std::shared_ptr<HomeAssetsSource>()>;
    explicit ZOVHomeViewController(SourceFactory sourceFactory = nullptr);

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::Button>& infoButton() const { return infoButton_; }
    const std::shared_ptr<ui::View>& topPanelView() const { return topPanelView_; }
    // The action buttons shown in regular height; in compact height the bar shows map, edit and camera.
    const std::shared_ptr<ui::View>& buttonsView() const { return buttonsView_; }
    static constexpr double kButtonsPanelHeight = 64;
    static constexpr double kSizeClassAnimationDuration = 0.3;
    const std::shared_ptr<ui::BadgeView>& infoBadgeView() const { return infoBadgeView_; }
    bool didInitializeContentView() const { return didInitializeContentView_; }
    std::shared_ptr<ZOVHomeCameraRollTableViewCell> cameraRollCell() const { return cameraRollCell_; }
    const std::string& selectedAssetPersistentIdentifier() const {
        return selectedAssetPersistentIdentifier_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // A change of the vertical size class swaps the buttons panel and the compact bar items.
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

    void authorizeAndStartContentView();
    void startContentView();
    void initializeContentView();
    void showRestrictedPhotoLibraryMessage();
    void infoAction();
    // The bar's and keyboard's roads: the camera roll (Return), the albums (Command-A) and the photo map
    // (Command-M, the map item).
    void cameraRollAction();
    void albumsAction();
    void mapAction();
    // The collage screen with no photos yet (Command-L), through the collage road when one is registered.
    void collageAction();
    // The camera (Command-C, the camera item and button), pushed when a camera is registered.
    void cameraAction();
    std::vector<ui::KeyCommand> keyCommands() const override;
    const std::shared_ptr<ui::BarButtonItem>& mapBarButtonItem() const { return mapBarButtonItem_; }
    // The items the bar shows on the right in compact height: map, edit, camera.
    const std::vector<std::shared_ptr<ui::BarButtonItem>>& rightBarButtonItems() const { return rightBarButtonItems_; }

    // Editing. The edit item and Command-E show the picker for one photo; Command-Shift-E edits the
    // newest photo of the camera roll. The handlers get whether an editor was opened.
    using EditHandler = std::function<void(bool opened)>;
    void editAction();
    void editLatestAction();
    // An outside request to show an asset: the camera-roll grid is pushed (animated or not) and asked to
    // show it; the grid's answer, or false when the grid is not on top afterwards.
    bool navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) override;
    void editLatestAssetAnimated(bool animated, EditHandler handler);
    void editAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated, EditHandler handler);
    void editAsset(const std::shared_ptr<ZOVAsset>& asset, std::shared_ptr<ZOVAssetCollection> collection,
                   bool animated, EditHandler handler);
    // The editor open over this screen or its picker, if any.
    std::shared_ptr<ZOVEditMasterViewController> presentedEditor() const;
    std::shared_ptr<ui::ViewController> presentingRoot() const;
    const std::shared_ptr<ZOVAsset>& pickedAsset() const { return pickedAsset_; }
    std::shared_ptr<ZOVMultiImagePickerViewController> imagePickerVC() const { return imagePickerVC_.lock(); }
    void showActivityIndicator(bool show);

    // ZOVMultiImagePickerDelegate.
    void multiImagePickerDidFinishPickingAssets(ZOVMultiImagePickerViewController& picker,
                                                const std::vector<std::shared_ptr<ZOVAsset>>& assets) override;
    void multiImagePickerDidCancel(ZOVMultiImagePickerViewController& picker) override;

    // ZOVEditViewDataSource: the neighbours of the edited photo in the collection it was opened from.
    std::uint64_t imageCount() override;
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t index) override;
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) override;
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) override;

    // ZOVEditViewDelegate: saves back into the library and closes the editor.
    void editViewControllerSaveModifiedImage(ZOVEditViewController& editor, const std::string& url,
                                             const ui::Image& previewImage, const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override;
    void editViewControllerShouldExit(ZOVEditViewController& editor) override;
    void infoButtonLongPressGesture(ui::GestureRecognizer& recognizer);
    // The catalog tools sheet's "Rebuild catalog".
    void rebuildCatalogAction();
    void updateInfoBadge();

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

    void didSelectCameraRollTableViewCell(ZOVHomeCameraRollTableViewCell& cell) override;
    void cameraRollTableViewCellDidSelectAsset(ZOVHomeCameraRollTableViewCell& cell,
                                               const std::string& persistentIdentifier,
                                               const std::shared_ptr<ui::View>& thumbnailView) override;
    void didSelectCollectionsTableViewCell(ZOVHomeCollectionsTableViewCell& cell) override;

    // The viewer on the camera roll, starting at `asset` ("segueToViewMode", or without animation
    // "segueToViewModeNoAnimation").
    void showAssetInViewer(const std::shared_ptr<ZOVAsset>& asset, bool animated);
    // The zoom from the tapped strip thumbnail into the viewer, and back to the strip.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForTransitionToPageViewController(
        const std::shared_ptr<ZOVAssetPageViewController>& viewer);
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForTransitionFromPageViewController(
        const std::shared_ptr<ZOVAssetPageViewController>& viewer);
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPushTo(
        const std::shared_ptr<ui::ViewController>& to) override;
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPopFrom(
        const std::shared_ptr<ui::ViewController>& from) override;
    // The editor's zoom out of the picked thumbnail of the picker and, closed at fit zoom, back into it;
    // none (the platform's presentation or dismissal) for any other editor road.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ui::ViewController>& presented, const std::shared_ptr<ui::ViewController>& presenting,
        const std::shared_ptr<ui::ViewController>& source) override;
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ui::ViewController>& dismissed) override;

    // Screens of later work (albums, grid, viewer) open through these when they are registered;
    // until then the rows only show what they hold.
    std::function<void(const std::string& segue, const std::string& assetIdentifier)> performSegue;

private:
    SourceFactory sourceFactory_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Button> infoButton_;
    std::shared_ptr<ui::BarButtonItem> mapBarButtonItem_;
    std::vector<std::shared_ptr<ui::BarButtonItem>> rightBarButtonItems_;
    std::shared_ptr<ZOVMultiImagePickerViewController> cachedImagePickerVC_;
    std::weak_ptr<ZOVMultiImagePickerViewController> imagePickerVC_;
    std::shared_ptr<ZOVAsset> pickedAsset_;
    std::shared_ptr<ZOVAssetsDataManager> assetsDataManagerForEditMode_;
    std::weak_ptr<ui::View> activityIndicatorView_;
    void openEditor(const std::shared_ptr<ZOVAsset>& asset, const std::shared_ptr<ZOVAssetCollection>& collection,
                    const std::shared_ptr<ui::ViewController>& presenter, bool animated, EditHandler handler,
                    std::shared_ptr<ZOVAssetsDataManager> neighbours = nullptr, const ui::Image& standIn = {});
    std::shared_ptr<ui::View> topPanelView_;
    std::shared_ptr<ui::View> buttonsView_;
    // The panel's buttons and the bar: regular (panel, map item) or compact (bar items, no panel).
    void applyVerticalSizeClass(bool compact, bool animated);
    // True, after an alert that says why, when the photo library cannot be opened: the roads that only
    // show the library's own items stop there.
    bool saysLibraryIsMissing();
    void layoutButtonsPanel();
    std::shared_ptr<ui::BadgeView> infoBadgeView_;
    std::shared_ptr<ZOVHomeCameraRollTableViewCell> cameraRollCell_;
    std::shared_ptr<ZOVHomeCollectionsTableViewCell> collectionsCell_;
    std::shared_ptr<ui::ViewController> permissionScreen_;
    std::weak_ptr<ui::View> selectedThumbnailView_;
    std::weak_ptr<ZOVHomeCameraRollTableViewCell> cellforSelectedStripItem_;
    std::string selectedAssetPersistentIdentifier_;
    bool viewDidAppear_ = false;
    bool didInitializeContentView_ = false;
};
