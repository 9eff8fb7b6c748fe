/*
 * Shows one collection as a grid of thumbnails and keeps its highlighted cells in step with the
 * picker's shared selection record. viewDidLoad connects the collection view, the data manager and
 * the selection observer; cells are then configured from the data manager, and user taps are
 * written to the record. Changes to the record come back through selectionStateDidChange, and
 * selectingFromRecord_ marks selection changes that the code makes itself, so that they are not
 * written back. Library changes arrive through the dataSource callbacks, and a deleted collection
 * pops the screen. The collection and selection state must be set before the view loads.
 */
#include "browser/ui/ZOVMIPThumbnailsViewController.h"

#include <algorithm>
#include <set>

#include "app/ui/LibraryNotices.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ThumbnailGridSupport.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailCollectionViewCell.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
// These are compared with the collection's assetCollectionSubtype() in viewDidLoad: the first two
// decide whether the grid is forced to start at its end, the last one whether it uses the panorama
// layout.
constexpr std::uint64_t kSubtypeRegularAlbum = 2;
constexpr std::uint64_t kSubtypeSyncedAlbum = 5;
constexpr std::uint64_t kSubtypePanoramas = 201;
}  // namespace

ZOVMIPThumbnailsViewController::ZOVMIPThumbnailsViewController() = default;

// The collection view is shared and may outlive this controller, so its links back are cleared. It
// is null when the view was never loaded.
ZOVMIPThumbnailsViewController::~ZOVMIPThumbnailsViewController() {
    if (collectionView_) {
        collectionView_->setDataSource(nullptr);
        collectionView_->setDelegate(nullptr);
        collectionView_->setPrefetchDataSource(nullptr);
    }
}

// Valid only while a shared_ptr owns the controller, so it must not be called from the constructor
// or destructor; shared_from_this would throw there.
std::shared_ptr<ZOVMIPThumbnailsViewController> ZOVMIPThumbnailsViewController::selfPointer() {
    return std::static_pointer_cast<ZOVMIPThumbnailsViewController>(shared_from_this());
}

void ZOVMIPThumbnailsViewController::loadView() { setView(ThumbnailGridSupport::makeGridView(flowLayout_, collectionView_)); }

void ZOVMIPThumbnailsViewController::viewDidLoad() {
    auto self = selfPointer();
    std::weak_ptr<ZOVMIPThumbnailsViewController> weak = self;
    infoOperations_ = std::make_unique<ThumbnailInfoOperations>();
    // The collection may have been deleted while the application was in the background, so it is
    // checked on each activation. The answer may arrive on another queue, so the pop is posted to
    // the main queue, and the weak pointer is locked again because the screen may be gone by then.
    becomeActiveObserver_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            services::kApplicationDidBecomeActiveNotification, [weak](const base::Notification&) {
                auto strong = weak.lock();
                if (!strong || !strong->assetCollection_) return;
                strong->assetCollection_->checkIfDeleted([weak](bool deleted) {
                    if (!deleted) return;
                    base::Queue::main().async([weak] {
                        if (auto again = weak.lock()) again->popAnimated();
                    });
                });
            }));
    collectionView_->setAllowsMultipleSelection(true);
    collectionView_->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    collectionView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    collectionView_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    collectionView_->registerCell(ZOVMIPThumbnailCollectionViewCell::kIdentifier, [](const std::string&) {
        return std::make_shared<ZOVMIPThumbnailCollectionViewCell>();
    });
    // From here on the collection view may ask for counts although dataManager_ does not exist
    // yet; the two count methods return 0 in that case.
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    collectionView_->setPrefetchDataSource(self);
    collectionView_->setPrefetchingEnabled(true);
    imageManager_ = std::make_shared<ZOVCachingImageManager>();

    std::uint64_t subtype = assetCollection_ ? std::uint64_t(assetCollection_->assetCollectionSubtype()) : 0;
    // Regular and synced albums keep the value given through setShowRecent; other subtypes start
    // at the last item. A missing collection counts as subtype 0 and so also turns this on.
    if (subtype != kSubtypeRegularAlbum && subtype != kSubtypeSyncedAlbum) showRecent_ = true;
    panoramaThumbnails_ = subtype == kSubtypePanoramas;
    // Without a collection (no library) the grid keeps the title it was opened with.
    if (assetCollection_) setTitle(ThumbnailGridSupport::titleForCollection(assetCollection_));
    navigationItem()->setTitle(title());
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto strong = weak.lock()) strong->cancelAction();
        }));

    dataManager_ = ZOVAssetsDataManager::create();
    // The collection and the delegate are in place before the fetch, and the reload follows it, so
    // the grid reads counts from a filled data manager. Only images are requested, and a fetch
    // error is not collected.
    dataManager_->setAssetCollection(assetCollection_);
    dataManager_->setDelegate(self);
    ZOVAssetsDataSourceFetchOptions options;
    options.imagesOnly = true;
    dataManager_->performFetchWithOptions(options, nullptr);
    collectionView_->reloadData();
    if (auto notice = LibraryNotices::cannotOpenPageView()) collectionView_->setBackgroundView(notice);

    // Registered last, because selectionStateDidChange uses dataManager_ without a check. Only the
    // list after the change is needed: the grid compares it with its own selected cells.
    if (selectionState_)
        selectionObservation_ = selectionState_->addObserver(
            [weak](const std::vector<std::string>&, const std::vector<std::string>& after) {
                if (auto strong = weak.lock()) strong->selectionStateDidChange(after);
            });
}

// Pops only when this screen is on top; otherwise the call would remove some other screen that was
// pushed over it.
void ZOVMIPThumbnailsViewController::popAnimated() {
    auto* navigation = navigationController();
    if (navigation && navigation->topViewController() == shared_from_this()) navigation->popViewController(true);
}

// The item size computed here is kept in gridLayout_, and cellForItemAtIndexPath passes it on when
// it configures a thumbnail. The size is remembered so that layout passes without a size change
// skip this work.
void ZOVMIPThumbnailsViewController::updateCollectionViewLayoutForBoundsSize(base::Size size) {
    gridLayout_ = ThumbnailGridSupport::applyLayout(*flowLayout_, size, panoramaThumbnails_);
    laidOutSize_ = size;
    didSetLayout_ = true;
}

void ZOVMIPThumbnailsViewController::viewDidLayoutSubviews() {
    // The columns follow the grid's own size (the picker's bars and strip take their part of the window):
    // set at the first layout pass, and again in the pass that gives the grid a new size.
    const base::Size size = view()->bounds().size;
    if (!didSetLayout_ || size != laidOutSize_) updateCollectionViewLayoutForBoundsSize(size);
    // Runs after the layout has been applied, since the position of the last item depends on it,
    // and only once, so that later layout passes do not pull the user back to the end.
    if (showRecent_ && !didInitialScroll_) {
        didInitialScroll_ = true;
        collectionView_->setRestsAtItsEnd(true);
        ThumbnailGridSupport::scrollToLastItem(*collectionView_, false);
    }
}

// Searches only the cells on screen, so an asset that is scrolled away gives null;
// scrollAssetIntoView can bring it into view first.
std::shared_ptr<ui::View> ZOVMIPThumbnailsViewController::thumbnailViewForAsset(const ZOVAsset& asset) {
    auto identifier = asset.persistentIdentifier();
    if (!identifier || !collectionView_) return nullptr;
    for (const auto& cell : collectionView_->visibleCells())
        if (auto thumbnail = std::dynamic_pointer_cast<ZOVMIPThumbnailCollectionViewCell>(cell))
            if (thumbnail->assetLocalIdentifier() == *identifier) return thumbnail;
    return nullptr;
}

void ZOVMIPThumbnailsViewController::scrollAssetIntoView(const ZOVAsset& asset) {
    if (!dataManager_) return;
    if (auto path = dataManager_->indexPathForAsset(asset))
        collectionView_->scrollToItemAtIndexPath(*path, ui::CollectionViewScrollPosition::CenteredVertically, false);
}

void ZOVMIPThumbnailsViewController::cancelAction() { reportPickerCancel(*this, delegate); }

int ZOVMIPThumbnailsViewController::numberOfSectionsInCollectionView(ui::CollectionView&) {
    return dataManager_ ? int(dataManager_->numberOfSections()) : 0;
}

int ZOVMIPThumbnailsViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    return dataManager_ ? int(dataManager_->numberOfAssetsInSection(section)) : 0;
}

std::shared_ptr<ui::CollectionViewCell> ZOVMIPThumbnailsViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVMIPThumbnailCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(ZOVMIPThumbnailCollectionViewCell::kIdentifier, indexPath));
    // A reused cell still holds the picture of its former item; it is cleared first so that the
    // old one does not show until the new thumbnail arrives, or when there is no asset.
    cell->setImage(ui::Image());
    cell->setIndexPath(std::make_shared<const ui::IndexPath>(indexPath));
    auto asset = dataManager_->assetAtIndexPath(indexPath);
    if (!asset) return cell;
    bool pad = ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad;
    cell->setImageContentMode(pad ? ui::ContentMode::ScaleAspectFit : ui::ContentMode::ScaleAspectFill);
    ThumbnailGridSupport::CellOptions options;
    // Selection marks appear only when more than one image may be picked; with a maximum of 1 a
    // tap is a complete choice.
    options.selectionOverlay = maximum() > 1;
    options.clearPanoramaBadge = panoramaThumbnails_ || pad;
    // Restores the mark of an item that is already in the record, for instance one picked in
    // another collection. The cell is marked at once, but the collection view keeps its own list
    // of selected items, which is updated after a short delay. The flag around that call keeps
    // didSelectItemAtIndexPath from recording the item again.
    if (maximum() > 1 && selectionState_ && selectionState_->contains(asset->persistentIdentifier().value_or("")) &&
        !cell->isSelected()) {
        cell->setEnableSelectionOverlayImage(true);
        cell->setSelected(true);
        std::weak_ptr<ZOVMIPThumbnailsViewController> weak = selfPointer();
        base::Queue::main().after(kReselectDelay, [weak, indexPath] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->selectingFromRecord_ = true;
            strong->collectionView_->selectItemAtIndexPath(indexPath, false, ui::CollectionViewScrollPosition::None);
            strong->selectingFromRecord_ = false;
        });
    }
    // The returned size is kept because prefetching and its cancelling must name the same size as
    // the thumbnails on display.
    displayThumbnailSize_ = ThumbnailGridSupport::configureCell(cell, asset, imageManager_, *infoOperations_,
                                                                options, gridLayout_.itemSize);
    return cell;
}

// A maximum of 0 sets no limit here. With a maximum of 3, a third pick is allowed while the count
// is 2, and a fourth is refused once it is 3.
bool ZOVMIPThumbnailsViewController::shouldSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) {
    return !(maximum() != 0 && selectionState_ && selectionState_->count() >= maximum());
}

void ZOVMIPThumbnailsViewController::didSelectItemAtIndexPath(ui::CollectionView& collectionView,
                                                             ui::IndexPath indexPath) {
    if (selectingFromRecord_ || !selectionState_) return;
    auto cell = std::dynamic_pointer_cast<ZOVMIPThumbnailCollectionViewCell>(collectionView.cellForItemAtIndexPath(indexPath));
    if (!cell) return;
    std::string collection = assetCollection_ ? assetCollection_->persistentIdentifier().value_or("") : "";
    // With a single pick the cell is deselected before the record is told, so no highlight remains
    // when observers of the record react.
    if (maximum() == 1) collectionView.deselectItemAtIndexPath(indexPath, false);
    selectionState_->selectAsset(cell->assetLocalIdentifier(), collection);
}

void ZOVMIPThumbnailsViewController::didDeselectItemAtIndexPath(ui::CollectionView& collectionView,
                                                               ui::IndexPath indexPath) {
    if (selectingFromRecord_ || !selectionState_) return;
    auto cell = std::dynamic_pointer_cast<ZOVMIPThumbnailCollectionViewCell>(collectionView.cellForItemAtIndexPath(indexPath));
    if (cell) selectionState_->deselectAsset(cell->assetLocalIdentifier());
}

// Removes highlights but adds none. If A, B and C are selected and the record now holds A and C,
// only B is deselected; a path whose asset can no longer be found is deselected too. The flag
// stops didDeselectItemAtIndexPath from changing the record while it is still reporting a change.
void ZOVMIPThumbnailsViewController::selectionStateDidChange(const std::vector<std::string>& identifiers) {
    std::set<std::string> picked(identifiers.begin(), identifiers.end());
    selectingFromRecord_ = true;
    for (auto path : collectionView_->indexPathsForSelectedItems()) {
        auto asset = dataManager_->assetAtIndexPath(path);
        if (!asset || !picked.count(asset->persistentIdentifier().value_or("")))
            collectionView_->deselectItemAtIndexPath(path, true);
    }
    selectingFromRecord_ = false;
}

void ZOVMIPThumbnailsViewController::didEndDisplayingCell(ui::CollectionView&, ui::CollectionViewCell& cell,
                                                          ui::IndexPath indexPath) {
    // Passes back the image manager and info operations that configureCell was given, so that work
    // begun for the cell can be found there.
    ThumbnailGridSupport::cellDidEndDisplaying(dynamic_cast<ZOVMIPThumbnailCollectionViewCell*>(&cell), dataManager_->assetAtIndexPath(indexPath),
                                               *imageManager_, *infoOperations_);
}

void ZOVMIPThumbnailsViewController::prefetchItemsAtIndexPaths(ui::CollectionView&,
                                                              const std::vector<ui::IndexPath>& paths) {
    ThumbnailGridSupport::prefetch(dataManager_->assetsAtIndexPaths(paths), displayThumbnailSize_, *imageManager_,
                                   *infoOperations_);
}

void ZOVMIPThumbnailsViewController::cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&,
                                                                          const std::vector<ui::IndexPath>& paths) {
    ThumbnailGridSupport::cancelPrefetch(dataManager_->assetsAtIndexPaths(paths), displayThumbnailSize_,
                                         *imageManager_, *infoOperations_);
}

void ZOVMIPThumbnailsViewController::dataSourceWasDeleted(ZOVAssetsDataSourceProtocol&) { popAnimated(); }

void ZOVMIPThumbnailsViewController::dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) {
    // The data manager now holds a newer collection object; taking it over keeps the title, the
    // deletion check and the collection identifier stored with each pick up to date.
    assetCollection_ = dataManager_->assetCollection();
    navigationItem()->setTitle(ThumbnailGridSupport::titleForCollection(assetCollection_));
}

void ZOVMIPThumbnailsViewController::dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) {
    collectionView_->reloadData();
}

void ZOVMIPThumbnailsViewController::dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList& removed,
                                                            const ZOVIndexPathList& inserted,
                                                            const ZOVIndexPathList& changed,
                                                            const ZOVIndexPathList& movedFrom,
                                                            const ZOVIndexPathList& movedTo) {
    ThumbnailGridSupport::applyChangeBatch(collectionView_, removed, inserted, changed, movedFrom, movedTo);
}
