// ZOVMultiImagePickerViewController: chooses one or more photos (or image files) for another screen.
// It hosts the picker's browsing screens (source list, album lists, grid) in an embedded navigation
// controller, all working on one selection record (ZOVMIPSelectionState); the picked items show in a
// strip at the bottom with an OK button. It reports through its delegate and never dismisses itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "browser/core/ZOVMIPSelectionState.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

class ZOVAsset;
class ZOVAssetCollection;
class ZOVMultiImagePickerViewController;
class ZOVMIPThumbnailsViewController;

class ZOVMultiImagePickerDelegate {
public:
    virtual ~ZOVMultiImagePickerDelegate() = default;
    virtual void multiImagePickerDidFinishPickingAssets(ZOVMultiImagePickerViewController& picker,
                                                        const std::vector<std::shared_ptr<ZOVAsset>>& assets) = 0;
    virtual void multiImagePickerDidCancel(ZOVMultiImagePickerViewController& picker) = 0;
};

class ZOVMultiImagePickerCollectionViewCell;

class ZOVMultiImagePickerCollectionViewCellDelegate {
public:
    virtual ~ZOVMultiImagePickerCollectionViewCellDelegate() = default;
    virtual void didClickRemoveButtonOfCell(ZOVMultiImagePickerCollectionViewCell& cell) = 0;
};

// A picked item in the strip, with a remove button over its top-left corner.
class ZOVMultiImagePickerCollectionViewCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kIdentifier = "ZOVMultiImagePickerCollectionViewCell";
    ZOVMultiImagePickerCollectionViewCell();
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Button>& removeButton() const { return removeButton_; }
    std::shared_ptr<ZOVAsset> asset;
    std::int32_t imageRequestID = 0;  // the request for the picture of `asset`, while it may come
    std::weak_ptr<ZOVMultiImagePickerCollectionViewCellDelegate> delegate;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Button> removeButton_;
};

class ZOVMultiImagePickerViewController : public ui::ViewController,
                                          public ui::CollectionViewDataSource,
                                          public ui::CollectionViewDelegate,
                                          public ui::CollectionViewDelegateFlowLayout,
                                          public ZOVMultiImagePickerCollectionViewCellDelegate {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    using CollectionList = std::vector<std::shared_ptr<ZOVAssetCollection>>;  // null: no collection
    static constexpr double kSingleFinishDelay = 0.01;

    ZOVMultiImagePickerViewController();
    ~ZOVMultiImagePickerViewController() override;

    // Set before the view loads.
    std::int64_t minimumImageCount() const { return minimumImageCount_; }
    void setMinimumImageCount(std::int64_t count) { minimumImageCount_ = count; }
    std::int64_t maximumImageCount() const { return maximumImageCount_; }
    void setMaximumImageCount(std::int64_t count) { maximumImageCount_ = count; }
    bool showEditedIndicator() const { return showEditedIndicator_; }
    void setShowEditedIndicator(bool show) { showEditedIndicator_ = show; }
    std::weak_ptr<ZOVMultiImagePickerDelegate> delegate;

    const std::shared_ptr<ZOVMIPSelectionState>& selectionState() const { return selectionState_; }
    // Replaces the selection; none stands for an empty list. Items and collections are paired by
    // position (a missing collection or a non-collection entry reads as none).
    void setPickedAssets(const std::optional<AssetList>& assets, const std::optional<CollectionList>& collections);
    // The picked items that can still be made, each with the collection it was picked from (null for
    // none): the two lists below always have the same length.
    // While the delegate hears of a finished pick: the entries read for it on a worker.
    std::vector<std::pair<std::shared_ptr<ZOVAsset>, std::shared_ptr<ZOVAssetCollection>>> pickedEntries() const;
    AssetList pickedAssets() const;
    CollectionList pickedAssetsCollections() const;

    std::shared_ptr<ui::View> thumbnailViewForAsset(const ZOVAsset& asset);
    void scrollAssetIntoView(const ZOVAsset& asset);
    std::shared_ptr<ZOVMIPThumbnailsViewController> thumbnailsViewController() const;

    const std::shared_ptr<ui::NavigationController>& embeddedNavigationController() const { return navigation_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::BarButtonItem>& doneToolbarButton() const { return doneToolbarButton_; }
    const std::shared_ptr<ui::View>& imagePickerControllerContainerView() const { return containerView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void doneButtonClicked();
    void cancelAction();
    void updateDoneButton();
    void selectionDidChange(const std::vector<std::string>& before, const std::vector<std::string>& after);
    base::EdgeInsets stripSectionInset() const;

    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    std::optional<base::EdgeInsets> insetForSectionAtIndex(ui::CollectionView&, int) override {
        return stripSectionInset();
    }
    void didClickRemoveButtonOfCell(ZOVMultiImagePickerCollectionViewCell& cell) override;

private:
    using Entries = std::vector<std::pair<std::shared_ptr<ZOVAsset>, std::shared_ptr<ZOVAssetCollection>>>;
    std::shared_ptr<ZOVMultiImagePickerViewController> selfPointer();
    // The picked items are read from the library on a worker; the delegate hears of them on the main
    // queue, once per finish (a finish asked for while one is under way is that one), unless the selection
    // changed meanwhile.
    void finishPicking();
    static Entries readEntries(const std::vector<ZOVMIPSelectionState::Entry>& entries);

    bool finishing_ = false;
    std::optional<Entries> finishedEntries_;

    std::int64_t minimumImageCount_ = 1;
    std::int64_t maximumImageCount_ = 0;
    bool showEditedIndicator_ = false;
    std::shared_ptr<ZOVMIPSelectionState> selectionState_ = std::make_shared<ZOVMIPSelectionState>();
    std::unique_ptr<ZOVCachingImageManager> imageManager_;
    std::shared_ptr<void> selectionObservation_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::CollectionViewFlowLayout> stripLayout_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> doneToolbarButton_;
};
