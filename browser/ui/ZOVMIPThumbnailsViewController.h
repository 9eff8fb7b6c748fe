// ZOVMIPThumbnailsViewController: the picker's photo grid: the still images of one collection, picked
// and unpicked within the picker's maximum, its selection kept in step with the picker's selection
// record, following library changes; serves the home screen's zoom transition with a photo's view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/core/ThumbnailGridLayout.h"
#include "browser/core/ThumbnailInfoOperations.h"
#include "browser/core/ZOVMIPSelectionState.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ViewController.h"

class ZOVMultiImagePickerDelegate;

// One object serves the collection view as data source, delegate and prefetching source and also
// listens to the library's data source, so taps and library changes work on the same fields. The
// picker reaches it through thumbnailsViewController(), which casts the top screen of its
// navigation stack and answers null while another kind of screen is on top.
class ZOVMIPThumbnailsViewController : public ui::ViewController,
                                       public ui::CollectionViewDataSource,
                                       public ui::CollectionViewDelegate,
                                       public ui::CollectionViewDataSourcePrefetching,
                                       public ZOVAssetsDataSourceDelegate {
public:
    static constexpr double kReselectDelay = 0.01;

    ZOVMIPThumbnailsViewController();
    ~ZOVMIPThumbnailsViewController() override;

    const std::shared_ptr<ZOVAssetCollection>& assetCollection() const { return assetCollection_; }
    // Stores the pointer and nothing else, like the other setters here: none of them reloads a
    // grid that is already showing.
    void setAssetCollection(std::shared_ptr<ZOVAssetCollection> collection) { assetCollection_ = std::move(collection); }
    bool showRecent() const { return showRecent_; }
    void setShowRecent(bool show) { showRecent_ = show; }
    bool panoramaThumbnails() const { return panoramaThumbnails_; }
    bool showEditedIndicator() const { return showEditedIndicator_; }
    void setShowEditedIndicator(bool show) { showEditedIndicator_ = show; }
    // Held weakly, so this screen does not keep its listener alive; lock it before use and expect
    // null.
    std::weak_ptr<ZOVMultiImagePickerDelegate> delegate;
    const std::shared_ptr<ZOVMIPSelectionState>& selectionState() const { return selectionState_; }
    // The record is shared, not copied: a pick written to it is seen by its other holders, such as
    // the picker, which redraws its strip from the same object.
    void setSelectionState(std::shared_ptr<ZOVMIPSelectionState> state) { selectionState_ = std::move(state); }

    const std::shared_ptr<ZOVAssetsDataManager>& dataManager() const { return dataManager_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const ThumbnailGridLayout& gridLayout() const { return gridLayout_; }
    // Dereferences infoOperations_ without a check, so the object must exist by then; the
    // reference is good only while this controller keeps it.
    ThumbnailInfoOperations& infoOperations() { return *infoOperations_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The picker passes its own call of the same name on to this one when the grid is its top
    // screen, and answers null otherwise.
    std::shared_ptr<ui::View> thumbnailViewForAsset(const ZOVAsset& asset);
    void scrollAssetIntoView(const ZOVAsset& asset);
    void cancelAction();
    void selectionStateDidChange(const std::vector<std::string>& identifiers);
    void updateCollectionViewLayoutForBoundsSize(base::Size size);

    int numberOfSectionsInCollectionView(ui::CollectionView&) override;
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    bool shouldSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didDeselectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didEndDisplayingCell(ui::CollectionView&, ui::CollectionViewCell&, ui::IndexPath) override;
    void prefetchItemsAtIndexPaths(ui::CollectionView&, const std::vector<ui::IndexPath>&) override;
    void cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&, const std::vector<ui::IndexPath>&) override;

    void dataSourceWasDeleted(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override;

private:
    // An owning pointer can be had only while a shared_ptr already owns the object, so this is not
    // for the constructor or destructor.
    std::shared_ptr<ZOVMIPThumbnailsViewController> selfPointer();
    // Gives 0 when no record is set. 0 is also the picker's default maximum, for which its OK
    // button shows no upper number, so a comparison with a count has to treat 0 apart.
    std::int64_t maximum() const { return selectionState_ ? selectionState_->maximumImageCount() : 0; }
    void popAnimated();

    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    bool showRecent_ = false;
    bool panoramaThumbnails_ = false;
    bool showEditedIndicator_ = false;
    std::shared_ptr<ZOVMIPSelectionState> selectionState_;
    std::shared_ptr<ZOVAssetsDataManager> dataManager_;
    // Shared where the picker's strip uses a unique_ptr, because a weak_ptr can be taken only from
    // a shared_ptr.
    std::shared_ptr<ZOVCachingImageManager> imageManager_;  // cells hold it weakly, to ask again
    std::unique_ptr<ThumbnailInfoOperations> infoOperations_;
    // An opaque token; the picker keeps one of the same type from the record's addObserver and
    // resets it to stop listening.
    std::shared_ptr<void> selectionObservation_;
    base::ScopedObserver becomeActiveObserver_;
    base::Size displayThumbnailSize_;
    ThumbnailGridLayout gridLayout_;
    bool didSetLayout_ = false;
    base::Size laidOutSize_;  // the grid's size its layout was computed for
    bool didInitialScroll_ = false;
    // Must be true just around the grid's own selection calls: left on, it would make the handlers
    // skip the user's taps too.
    bool selectingFromRecord_ = false;  // selections the grid makes itself skip the pick handlers
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
};
