/*
 * Shows one collection's thumbnails in a scrolling grid, opens a tapped item in the viewer and, in
 * selection mode, runs batch actions on the ticked items. The collection has to be set before
 * viewDidLoad, which derives the title, the panorama layout and the first scroll from it and then
 * fetches through the data manager. The collection view's own selection is the one store of what
 * is chosen: the segue to the viewer, the zoom animators and the batch actions read it, and
 * inSelectionMode_ decides what a selected item means. Answers that come later hold the controller
 * weakly and reach its views on the main queue. Most other screens come from ZOVBrowserRoutes, and
 * the viewer has a built-in fallback.
 */
#include "browser/ui/ZOVThumbnailsViewController.h"

#include <algorithm>
#include <cmath>

#include "app/core/GAManager.h"
#include "app/ui/ControllerUtilities.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ThumbnailGridSupport.h"
#include "browser/ui/ZOVAddToAlbumViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVZoomTransitions.h"
#include "library/core/AssetMO.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Localized.h"
#include "platform/ui/DesktopInput.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVDeleteConfirmation.h"
#include "viewer/ui/ZOVPhotoViewController.h"

namespace {
// The collection's subtype is cast to std::uint64_t before it is compared with these, so they are
// declared with that type; the collection type is compared as it comes.
constexpr std::uint64_t kSubtypeRegularAlbum = 2;
constexpr std::uint64_t kSubtypeSyncedAlbum = 5;
constexpr std::uint64_t kSubtypePanoramas = 201;
constexpr std::uint64_t kSubtypeMyPhotoStream = 100;
constexpr std::int64_t kCollectionTypeAlbum = 1;
// startFusion waits this long on the main queue, so the selection is read in a later turn of the
// queue than the button's tap.
constexpr double kFusionDelay = 0.01;

// Reduces an asset to what the selection rules look at. An asset without a database record keeps
// the default bracket fields of GridSelectionItem, and a record that lacks a value gives 0.
GridSelectionItem selectionItemFor(ZOVAsset& asset) {
    GridSelectionItem item;
    item.assetType = asset.assetType();
    if (auto record = asset.assetMO()) {
        item.bracketType = record->bracketType().value_or(0);
        item.bracketIndex = record->bracketIndex().value_or(0);
    }
    return item;
}

}  // namespace

ZOVThumbnailsViewController::ZOVThumbnailsViewController() = default;

// The collection view is shared and can outlive the controller, so its links back are cut here.
// The test covers a controller whose view was never loaded, where loadView has not filled in
// collectionView_.
ZOVThumbnailsViewController::~ZOVThumbnailsViewController() {
    if (collectionView_) {
        collectionView_->setDataSource(nullptr);
        collectionView_->setDelegate(nullptr);
        collectionView_->setPrefetchDataSource(nullptr);
    }
}

// Needs a controller already owned by a shared_ptr: shared_from_this throws std::bad_weak_ptr
// otherwise, so this can't be called from the constructor or the destructor.
std::shared_ptr<ZOVThumbnailsViewController> ZOVThumbnailsViewController::selfPointer() {
    return std::static_pointer_cast<ZOVThumbnailsViewController>(shared_from_this());
}

// Passes flowLayout_ and collectionView_ for makeGridView to fill in. The rest of the class relies
// on both from here on, and viewDidLoad uses the collection view at once.
void ZOVThumbnailsViewController::loadView() { setView(ThumbnailGridSupport::makeGridView(flowLayout_, collectionView_)); }

// The order matters: the buttons exist before one is enabled, the cell class is registered before
// the data source is set, and the data manager has its collection and delegate before it fetches.
// The reload comes last, when there are counts to report.
void ZOVThumbnailsViewController::viewDidLoad() {
    auto self = selfPointer();
    std::weak_ptr<ZOVThumbnailsViewController> weak = self;
    infoOperations_ = std::make_unique<ThumbnailInfoOperations>();
    configureBarButtonItems();
    cameraButton_->setEnabled(true);

    // Kept in a member because selection mode puts a count in the title; selectionDidChange writes
    // this text back when the mode ends.
    navigationBarTitle_ = ThumbnailGridSupport::titleForCollection(assetCollection_);
    setTitle(navigationBarTitle_);

    const auto& skin = ZOVUISkin::sharedSkin();
    view()->setBackgroundColor(skin.backgroundColor());
    collectionView_->setBackgroundColor(skin.backgroundColor());
    collectionView_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    collectionView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    collectionView_->registerCell(kCellIdentifier, [](const std::string&) {
        return std::make_shared<ZOVThumbnailCollectionViewCell>();
    });
    // From here on the grid can ask for counts, although dataManager_ is made further down. The
    // count methods answer 0 until it exists.
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    collectionView_->setPrefetchDataSource(self);
    collectionView_->setPrefetchingEnabled(true);

    imageManager_ = std::make_shared<ZOVCachingImageManager>();
    // The handler holds the controller weakly, so being registered with the notification centre
    // doesn't keep a closed grid alive.
    becomeActiveObserver_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            services::kApplicationDidBecomeActiveNotification, [weak](const base::Notification&) {
                if (auto strong = weak.lock()) strong->applicationDidBecomeActive();
            }));

    // Without a collection the subtype is 0, which is neither 2 nor 5, so such a grid also starts
    // at its newest items. Subtype 201 sets both flags: it starts at the end and uses the panorama
    // layout. Subtype 2 leaves showRecent_ as it was.
    std::uint64_t subtype = assetCollection_ ? std::uint64_t(assetCollection_->assetCollectionSubtype()) : 0;
    if (subtype != kSubtypeRegularAlbum && subtype != kSubtypeSyncedAlbum) showRecent_ = true;
    panoramaThumbnails_ = subtype == kSubtypePanoramas;

    dataManager_ = ZOVAssetsDataManager::create();
    dataManager_->setAssetCollection(assetCollection_);
    dataManager_->setDelegate(self);
    // The null argument means that an error from the fetch is not collected here; the reload that
    // follows shows whatever the data manager then holds.
    dataManager_->performFetchWithError(nullptr);
    collectionView_->reloadData();
}

// Makes each button once. Entering or leaving selection mode later just swaps which of them stand
// in the bars, so the enabled states set in selectionDidChange stay with the same objects.
void ZOVThumbnailsViewController::configureBarButtonItems() {
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // Turns a member function into a button handler. The weak pointer avoids a cycle, since the
    // controller owns the buttons and the buttons own their handlers. shared_ptr has no ->*
    // operator, hence the get().
    auto act = [weak](void (ZOVThumbnailsViewController::*method)()) {
        return [weak, method](ui::BarButtonItem&) {
            if (auto strong = weak.lock()) (strong.get()->*method)();
        };
    };
    using Self = ZOVThumbnailsViewController;
    selectAllBarButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Select All"),
                                                           ui::BarButtonItemStyle::Plain, act(&Self::selectAllAction));
    cancelEditingBarButtonItem_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, act(&Self::cancelEditAction));
    activityBarButtonItem_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action, act(&Self::activityAction));
    hdrFusionBarButtonItem_ = ui::BarButtonItem::withImage(
        ui::Image::named("HDRFusionButton"), ui::BarButtonItemStyle::Plain, act(&Self::hdrFusionAction));
    flashFusionBarButtonItem_ = ui::BarButtonItem::withImage(
        ui::Image::named("FlashBracketingButton"), ui::BarButtonItemStyle::Plain, act(&Self::flashFusionAction));
    collageBarButtonItem_ = ui::BarButtonItem::withImage(ui::Image::named("CollageButton"),
                                                         ui::BarButtonItemStyle::Plain, act(&Self::collageAction));
    addToBarButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Add To"), ui::BarButtonItemStyle::Plain,
                                                       act(&Self::addToAction));
    trashBarButtonItem_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Trash, act(&Self::removeAction));
    // The storyboard's toolbar: map, camera and Select.
    mapBarButtonItem_ = ui::BarButtonItem::withImage(ui::Image::named("MapButton"), ui::BarButtonItemStyle::Plain,
                                                     act(&Self::mapAction));
    cameraButton_ = ui::BarButtonItem::withImage(ui::Image::named("CameraButton"), ui::BarButtonItemStyle::Plain,
                                                 act(&Self::cameraAction));
    selectBarButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Select"), ui::BarButtonItemStyle::Plain,
                                                        act(&Self::selectAction));
    // The two flexible spaces share the free width, which puts the map button at one end, Select
    // at the other and the camera between them.
    setToolbarItems({mapBarButtonItem_, ui::BarButtonItem::flexibleSpace(), cameraButton_,
                     ui::BarButtonItem::flexibleSpace(), selectBarButtonItem_});
}

// The bars and the selection are set up at each appearance. What follows the firstAppearanceDone_
// test runs once, so coming back from the viewer doesn't open a waiting asset again.
void ZOVThumbnailsViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
        navigation->setToolbarHidden(false, animated);
    }
    // The item a tap opened stays selected while the viewer is up; back on the grid nothing is, so that
    // selection mode starts empty.
    if (!inSelectionMode_) deselectAllItems();
    if (firstAppearanceDone_) return;
    firstAppearanceDone_ = true;
    // Just the button is taken out, not the space after it: the toolbar becomes space, camera,
    // space, Select, so the camera stays off the leading edge and Select keeps its end.
    if (!showMapButton_) {
        auto items = toolbarItems();
        std::erase(items, mapBarButtonItem_);
        setToolbarItems(items);
    }
    // navigateToAsset leaves an asset here when its search ends before the grid has first
    // appeared. It is moved out of the member before it is opened, so it is used once, and it
    // opens without animation.
    if (assetToOpenInViewMode_) {
        auto asset = std::move(assetToOpenInViewMode_);
        assetToOpenInViewMode_.reset();
        navigateToAssetInGrid(asset, false);
    }
}

void ZOVThumbnailsViewController::viewDidAppear(bool) {
    GAManager::trackScreen(std::string(GAManagerText::kScreenThumbnails));
    collectionView_->flashScrollIndicators();
    viewDidAppear_ = true;
}

void ZOVThumbnailsViewController::viewDidLayoutSubviews() {
    // Through a size change the collection view keeps the item the user saw at its edge in view. The
    // columns follow the grid's own size: set at the first layout pass, and again in the pass that gives
    // the grid a new size.
    const base::Size size = view()->bounds().size;
    // After the first pass, a layout pass with the same size changes nothing. Only a new size
    // recomputes the columns, and the newest items are not scrolled to again.
    if (didSetCollectionViewLayout_) {
        if (size != laidOutSize_) updateCollectionViewLayoutForBoundsSize(size);
        return;
    }
    updateCollectionViewLayoutForBoundsSize(size);
    // Comes after the layout is applied, because where the last item lies depends on the item
    // size. The early return above keeps later passes from pulling the user back to the end.
    if (showRecent_ && !didInitialScrollToBottom_) {
        collectionView_->setRestsAtItsEnd(true);
        ThumbnailGridSupport::scrollToLastItem(*collectionView_, false);
        didInitialScrollToBottom_ = true;
    }
}

// Notes the last visible item before the new size takes effect.
// targetContentOffsetForProposedContentOffset uses it to keep that item at the bottom edge in the
// new layout, where the old offset would point at other items.
void ZOVThumbnailsViewController::viewWillTransitionToSize(base::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    indexPathOfLastVisibleItem_ = findIndexPathOfLastVisibleItem();
}

// The one place that computes the layout. It stores the size it was made for, which
// viewDidLayoutSubviews compares against, and gridLayout_, whose item size the cells are
// configured with.
void ZOVThumbnailsViewController::updateCollectionViewLayoutForBoundsSize(base::Size size) {
    gridLayout_ = ThumbnailGridSupport::applyLayout(*flowLayout_, size, panoramaThumbnails_);
    laidOutSize_ = size;
    didSetCollectionViewLayout_ = true;
}

// Places the bottom of the remembered item at the bottom of the view. With the item's frame ending
// at 5000 and a view 800 high, the offset becomes 4200. The horizontal offset is kept, and the
// proposal stands when there is no remembered item or it has no attributes in the layout.
base::Point ZOVThumbnailsViewController::targetContentOffsetForProposedContentOffset(base::Point proposed) {
    if (!indexPathOfLastVisibleItem_) return proposed;
    auto attributes = collectionView_->layoutAttributesForItemAtIndexPath(*indexPathOfLastVisibleItem_);
    if (!attributes) return proposed;
    return {proposed.x, attributes->frame.maxY() - collectionView_->bounds().size.height};
}

std::optional<ui::IndexPath> ZOVThumbnailsViewController::findIndexPathOfLastVisibleItem() {
    return ThumbnailGridSupport::lastVisibleItem(*collectionView_);
}

bool ZOVThumbnailsViewController::isScrolledToLastItem() const {
    return ThumbnailGridSupport::isScrolledToLastItem(*collectionView_);
}

void ZOVThumbnailsViewController::scrollToLastItemAnimated(bool animated) {
    ThumbnailGridSupport::scrollToLastItem(*collectionView_, animated);
}

// ---- Navigation ----

bool ZOVThumbnailsViewController::navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) {
    // The result means different things by path. With the grid loaded, true says that the asset
    // was found and its opening was started. Before that, true says only that a search has begun,
    // and the asset may still turn out not to be in the collection.
    if (!asset) return false;
    // Each call with an asset takes a new number, including those that open directly, and a search
    // result is dropped when its number is no longer current. If call 1 is still searching when
    // call 2 arrives, the counter is 2 and the answer to call 1 is ignored.
    const std::uint64_t request = ++navigationRequest_;
    assetToOpenInViewMode_.reset();
    if (isViewLoaded() && dataManager_) return navigateToAssetInGrid(asset, animated);
    // Opened when the view is shown. Whether the collection holds the item is known once it is read,
    // which a worker does: the main thread never reads a whole collection for it.
    auto collection = assetCollection_ ? assetCollection_->phAssetCollection() : nullptr;
    // The search needs a library to fetch from and a library asset to look for; lacking any of
    // these, the call fails at once and no work is queued.
    auto item = asset->phAsset();
    if (!collection || !collection->library() || !item || !asset->persistentIdentifier()) return false;
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // The worker owns the collection, the item and the asset it reads but holds the controller
    // weakly, so closing the grid doesn't wait for the search.
    base::Queue::global().async(
        [weak, collection, item, asset, animated, request] {
            auto library = collection->library();
            const bool holds =
                library && library->fetchAssetsInAssetCollection(*collection).indexOfObject(*item).has_value();
            // The controller's members are read back on the main queue, not on the worker, so the
            // request number and the appearance flag can't change while they are tested.
            base::Queue::main().async(
                [weak, asset, animated, request, holds] {
                    auto self = weak.lock();
                    if (!self || !holds || request != self->navigationRequest_) return;
                    // The grid may have appeared while the worker searched. If it has, the asset
                    // is opened now; if not, it is left for viewWillAppear, which looks for it at
                    // the first appearance.
                    if (self->firstAppearanceDone_ && self->dataManager_)
                        self->navigateToAssetInGrid(asset, animated);
                    else
                        self->assetToOpenInViewMode_ = asset;
                },
                "grid: open the asset found");
        },
        "grid: find the asset to open");
    return true;
}

// Returns false when the fetched items don't include the asset, before anything is changed: the
// selection and selection mode are left as they were.
bool ZOVThumbnailsViewController::navigateToAssetInGrid(const std::shared_ptr<ZOVAsset>& asset, bool animated) {
    auto path = dataManager_->indexPathForAsset(*asset);
    if (!path) return false;
    // The item opened is selected for the viewer's zoom: it never joins a selection the user is making.
    if (inSelectionMode_) exitSelectMode();
    // Laid out first: the first layout's scroll to the newest items would undo the scroll to the asset.
    view()->layoutIfNeeded();
    // The selection must be in place before the segue, because performSegueWithIdentifier takes
    // the asset to open from the collection view and not from an argument. The zoom animator finds
    // its starting cell the same way.
    collectionView_->selectItemAtIndexPath(*path, false, ui::CollectionViewScrollPosition::Bottom);
    performSegueWithIdentifier(animated ? kSegueToViewMode : kSegueToViewModeNoAnimation);
    return true;
}

// Refuses one case, the animated segue to the viewer in selection mode, where a tap means ticking.
// performSegueWithIdentifier doesn't ask this method, so a caller that needs the refusal has to
// ask first, as didSelectItemAtIndexPath does.
bool ZOVThumbnailsViewController::shouldPerformSegueWithIdentifier(const std::string& identifier) const {
    return !(identifier == kSegueToViewMode && inSelectionMode_);
}

// Picks a destination and pushes it at the end. A destination left null, because the identifier is
// unknown or its route is not set, means no push. Only the viewer segue without animation is
// pushed unanimated.
void ZOVThumbnailsViewController::performSegueWithIdentifier(const std::string& identifier) {
    auto* navigation = navigationController();
    auto& routes = ZOVBrowserRoutes::shared();
    std::shared_ptr<ui::ViewController> destination;
    bool animated = true;
    if (identifier == kSegueToViewMode || identifier == kSegueToViewModeNoAnimation) {
        animated = identifier == kSegueToViewMode;
        auto selected = collectionView_->indexPathsForSelectedItems();
        auto asset = selected.empty() ? nullptr : dataManager_->assetAtIndexPath(selected.back());
        // The back button shown on a pushed screen is taken from the item of the screen below it,
        // so it is set here, on the grid, before the push. The other segues clear it again to get
        // the default one.
        navigationItem()->setBackBarButtonItem(
            ui::BarButtonItem::withTitle(base::localized("Back"), ui::BarButtonItemStyle::Plain, nullptr));
        // A route set for the viewer replaces the built-in page controller altogether, including
        // the step that hands over the picture the cell already shows.
        if (routes.viewer) {
            destination = routes.viewer(assetCollection_, asset);
        } else {
            auto viewer = std::make_shared<ZOVAssetPageViewController>();
            viewer->setAssetCollection(assetCollection_);
            viewer->setStartingAsset(asset);
            viewer->setPictureOnScreen(asset, zoomtransitions::shownPicture(
                                                  collectionView_->cellForItemAtIndexPath(selected.back())));
            destination = viewer;
        }
    } else {
        navigationItem()->setBackBarButtonItem(nullptr);
        if (identifier == kSegueToPhotoMap && routes.photoMap) {
            std::optional<AssetList> interest;
            // Type 1 with subtype 2 counts as a regular album, and the map gets no list of
            // interest. Type 1 with subtype 100, any other type, or no collection at all makes
            // this false, and the map is given the assets now visible in the grid.
            bool regularAlbum = assetCollection_ && assetCollection_->assetCollectionType() == kCollectionTypeAlbum &&
                                std::uint64_t(assetCollection_->assetCollectionSubtype()) != kSubtypeMyPhotoStream;
            if (!regularAlbum) interest = dataManager_->assetsAtIndexPaths(collectionView_->indexPathsForVisibleItems());
            destination = routes.photoMap(assetCollection_, interest);
        } else if (identifier == kSegueToCamera && routes.camera) {
            destination = routes.camera();
        }
    }
    if (destination && navigation) navigation->pushViewController(destination, animated);
}

// The key commands call this method directly, even when another screen may be on top. Popping
// removes the top screen, so without the test the shortcut could close a screen other than the
// grid. mapAction and cameraAction test for the same reason, before they push.
void ZOVThumbnailsViewController::backAction() {
    if (!ViewControllerUtil::isTopViewController(*this)) return;
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

void ZOVThumbnailsViewController::mapAction() {
    if (ViewControllerUtil::isTopViewController(*this)) performSegueWithIdentifier(kSegueToPhotoMap);
}

void ZOVThumbnailsViewController::cameraAction() {
    if (ViewControllerUtil::isTopViewController(*this)) performSegueWithIdentifier(kSegueToCamera);
}

void ZOVThumbnailsViewController::scrollByStep(bool down) {
    // A step is the view's height less half a thumbnail, so a strip of the old page stays in view.
    // With a height of 800 and a thumbnail height of 100 the step is 750. The thumbnail size is
    // that of the last cell configured.
    float step = float(collectionView_->frame().size.height - displayThumbnailSize_.height / 2);
    // While an animated step is running, the next one counts from its target and not from the
    // offset on the way. Two quick presses from 0 with a step of 750 therefore aim at 1500. The
    // target is held to the content: with 2000 of content in a view of 800, a step down stops at
    // 1200, and a step up stops at 0.
    base::Point start = isScrolling_ ? scrollingTargetOffset_ : collectionView_->contentOffset();
    float y = down ? std::min(float(collectionView_->contentSize().height - collectionView_->bounds().size.height),
                              float(start.y) + step)
                   : std::max(float(start.y) - step, 0.0f);
    if (double(y) == scrollingTargetOffset_.y) return;
    scrollingTargetOffset_ = {start.x, double(y)};
    collectionView_->setContentOffset(scrollingTargetOffset_, true);
    isScrolling_ = true;
}

void ZOVThumbnailsViewController::scrollUpAction() { scrollByStep(false); }
void ZOVThumbnailsViewController::scrollDownAction() { scrollByStep(true); }

void ZOVThumbnailsViewController::scrollTopAction() {
    scrollingTargetOffset_ = {0, 0};
    collectionView_->setContentOffset(scrollingTargetOffset_, true);
}

void ZOVThumbnailsViewController::scrollBottomAction() {
    scrollingTargetOffset_ = {0, collectionView_->contentSize().height - collectionView_->bounds().size.height};
    collectionView_->setContentOffset(scrollingTargetOffset_, true);
}

std::vector<ui::KeyCommand> ZOVThumbnailsViewController::keyCommands() const {
    // In a const method weak_from_this gives a pointer to const, while the actions change the
    // controller, so the const is cast away when the key is pressed. For a controller already
    // gone, lock gives null, both casts pass the null on and nothing is called.
    std::weak_ptr<const ui::ViewController> weakConst = weak_from_this();
    auto call = [weakConst](void (ZOVThumbnailsViewController::*method)()) {
        return [weakConst, method] {
            auto strong = std::const_pointer_cast<ui::ViewController>(weakConst.lock());
            if (auto grid = std::static_pointer_cast<ZOVThumbnailsViewController>(strong)) (grid.get()->*method)();
        };
    };
    using Self = ZOVThumbnailsViewController;
    using ui::KeyModifier::Command;
    using ui::KeyModifier::None;
    return {
        {"[", Command, base::localized("Back"), call(&Self::backAction)},
        {"m", Command, base::localized("Map"), call(&Self::mapAction)},
        {"p", Command, base::localized("Camera"), call(&Self::cameraAction)},
        {ui::KeyInput::UpArrow, None, base::localized("Scroll Up"), call(&Self::scrollUpAction)},
        {ui::KeyInput::DownArrow, None, base::localized("Scroll Down"), call(&Self::scrollDownAction)},
        {ui::KeyInput::UpArrow, Command, base::localized("Scroll to Top"), call(&Self::scrollTopAction)},
        {ui::KeyInput::DownArrow, Command, base::localized("Scroll to Bottom"), call(&Self::scrollBottomAction)},
    };
}

// ---- Collection view ----

int ZOVThumbnailsViewController::numberOfSectionsInCollectionView(ui::CollectionView&) {
    return dataManager_ ? int(dataManager_->numberOfSections()) : 0;
}

int ZOVThumbnailsViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    return dataManager_ ? int(dataManager_->numberOfAssetsInSection(section)) : 0;
}

std::shared_ptr<ui::CollectionViewCell> ZOVThumbnailsViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVThumbnailCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    // Done before the early return below, so a reused cell for which no asset is found doesn't go
    // on showing an earlier item's picture.
    cell->setImage(ui::Image());
    const auto& screen = ui::Screen::main();
    bool pad = screen.idiom() == ui::UserInterfaceIdiom::Pad;
    // On a pad the whole picture is fitted into the cell; on other devices it fills the cell and
    // the overhang is cropped.
    cell->setImageContentMode(pad ? ui::ContentMode::ScaleAspectFit : ui::ContentMode::ScaleAspectFill);
    // A new object is made at each configuration and set before any picture is asked for, so that
    // a late result can be matched against the position the cell now stands for.
    auto token = std::make_shared<const ui::IndexPath>(indexPath);
    cell->setIndexPath(token);
    auto asset = dataManager_->assetAtIndexPath(indexPath);
    if (!asset) return cell;
    ThumbnailGridSupport::CellOptions options;
    // Gives the selection mark to cells that scroll in during selection mode. Those already on
    // screen when the mode starts or ends are updated by enterSelectMode and exitSelectMode.
    options.selectionOverlay = inSelectionMode_;
    options.clearPanoramaBadge = panoramaThumbnails_ || pad;
    cell->setBracketInfo(asset->bracketingInfoLabelText());
    cell->setIsVideo(asset->assetType() == 2);
    if (asset->assetType() == 2) cell->setVideoDuration(asset->duration());
    // The returned size is kept because prefetching, cancelling a prefetch and scrollByStep use it
    // too. They follow the last cell configured, so a change of item size reaches them with the
    // next cell.
    displayThumbnailSize_ = ThumbnailGridSupport::configureCell(cell, asset, imageManager_, *infoOperations_,
                                                                options, gridLayout_.itemSize);
    return cell;
}

// Outside selection mode a tap opens the viewer and the item stays selected, since the segue and
// the zoom look it up there; viewWillAppear clears it on return. In selection mode a tap just
// updates the title and the buttons.
void ZOVThumbnailsViewController::didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) {
    if (shouldPerformSegueWithIdentifier(kSegueToViewMode) && !inSelectionMode_) {
        performSegueWithIdentifier(kSegueToViewMode);
        return;
    }
    selectionDidChange();
}

void ZOVThumbnailsViewController::didDeselectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) {
    selectionDidChange();
}

void ZOVThumbnailsViewController::didEndDisplayingCell(ui::CollectionView&, ui::CollectionViewCell& cell,
                                                       ui::IndexPath indexPath) {
    ThumbnailGridSupport::cellDidEndDisplaying(dynamic_cast<ZOVThumbnailCollectionViewCell*>(&cell), dataManager_->assetAtIndexPath(indexPath),
                                               *imageManager_, *infoOperations_);
}

void ZOVThumbnailsViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    // Ends a run of steps: the next scrollByStep starts from the real offset, which the user may
    // have dragged meanwhile.
    isScrolling_ = false;
}

void ZOVThumbnailsViewController::prefetchItemsAtIndexPaths(ui::CollectionView&,
                                                            const std::vector<ui::IndexPath>& paths) {
    ThumbnailGridSupport::prefetch(dataManager_->assetsAtIndexPaths(paths), displayThumbnailSize_, *imageManager_,
                                   *infoOperations_);
}

void ZOVThumbnailsViewController::cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&,
                                                                        const std::vector<ui::IndexPath>& paths) {
    ThumbnailGridSupport::cancelPrefetch(dataManager_->assetsAtIndexPaths(paths), displayThumbnailSize_,
                                         *imageManager_, *infoOperations_);
}

// ---- Library changes ----

void ZOVThumbnailsViewController::dataSourceWasDeleted(ZOVAssetsDataSourceProtocol&) {
    if (auto* navigation = navigationController()) {
        auto self = selfPointer();
        // popViewController removes whatever is on top, so the comparison keeps a screen opened
        // over the grid from being popped in its place.
        if (navigation->topViewController() == self) navigation->popViewController(true);
    }
}

void ZOVThumbnailsViewController::dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) {
    assetCollection_ = dataManager_->assetCollection();
    navigationItem()->setTitle(ThumbnailGridSupport::titleForCollection(assetCollection_));
}

void ZOVThumbnailsViewController::dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) {
    collectionView_->reloadData();
    // A reload drops the selection: the title and the buttons follow.
    if (inSelectionMode_) selectionDidChange();
}

void ZOVThumbnailsViewController::dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&,
                                                         const ZOVIndexPathList& removed,
                                                         const ZOVIndexPathList& inserted,
                                                         const ZOVIndexPathList& changed,
                                                         const ZOVIndexPathList& movedFrom,
                                                         const ZOVIndexPathList& movedTo) {
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // Removed items may have been ticked, so the title and the buttons are worked out again. This
    // is handed over as a callback because the grid's selection has to reflect the batch first.
    ThumbnailGridSupport::applyChangeBatch(collectionView_, removed, inserted, changed, movedFrom, movedTo, [weak] {
        if (auto strong = weak.lock(); strong && strong->inSelectionMode_) strong->selectionDidChange();
    });
}

void ZOVThumbnailsViewController::applicationDidBecomeActive() {
    if (!assetCollection_) return;
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // The answer is moved to the main queue before the navigation is touched. Both steps hold the
    // grid weakly, so one closed in the meantime is left alone.
    assetCollection_->checkIfDeleted([weak](bool deleted) {
        if (!deleted) return;
        base::Queue::main().async([weak] {
            if (auto strong = weak.lock())
                if (auto* navigation = strong->navigationController()) navigation->popViewController(true);
        });
    });
}

// ---- Selection mode ----

void ZOVThumbnailsViewController::enterSelectMode() {
    auto item = navigationItem();
    item->setHidesBackButton(true);
    leftBarButtonItems_ = item->leftBarButtonItems();
    rightBarButtonItems_ = item->rightBarButtonItems();
    item->setLeftBarButtonItem(selectAllBarButtonItem_);
    item->setRightBarButtonItem(cancelEditingBarButtonItem_);
    // Only what the user ticks from here on is acted on.
    deselectAllItems();
    inSelectionMode_ = true;
    collectionView_->setAllowsMultipleSelection(true);
    // Saved before selectionDidChange, which puts the selection toolbar in place of this one.
    normalModeToolbarItems_ = toolbarItems();
    selectionDidChange();
    for (const auto& cell : collectionView_->visibleCells())
        if (auto thumbnail = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(cell))
            thumbnail->setEnableSelectionOverlayImage(true);
    selectionDidChange();
}

// Puts back what enterSelectMode saved, so it counts on that having run. The batch actions call it
// when their work succeeded, and navigateToAssetInGrid calls it before it selects the item to
// open.
void ZOVThumbnailsViewController::exitSelectMode() {
    auto item = navigationItem();
    item->setLeftBarButtonItems(leftBarButtonItems_);
    item->setRightBarButtonItems(rightBarButtonItems_);
    item->setHidesBackButton(false);
    // Cleared before the final selectionDidChange, which then restores the plain title and returns
    // without touching the toolbar just put back.
    inSelectionMode_ = false;
    collectionView_->setAllowsSelection(false);
    deselectAllItems();
    // Selection has to be on again after the clearing: a tap opens an item by selecting it, so the
    // grid would no longer open anything without this.
    collectionView_->setAllowsSelection(true);
    collectionView_->setAllowsMultipleSelection(false);
    setToolbarItems(normalModeToolbarItems_);
    for (const auto& cell : collectionView_->visibleCells())
        if (auto thumbnail = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(cell))
            thumbnail->setEnableSelectionOverlayImage(false);
    selectionDidChange();
}

void ZOVThumbnailsViewController::deselectAllItems() {
    for (auto path : collectionView_->indexPathsForSelectedItems()) collectionView_->deselectItemAtIndexPath(path, false);
}

// The title and the buttons are refreshed once after the loops and not for each item. A refresh
// walks the whole selection, so for 1000 items one per item would visit about half a million. The
// None position keeps the grid from scrolling.
void ZOVThumbnailsViewController::selectAllAction() {
    for (int section = 0; section < collectionView_->numberOfSections(); ++section)
        for (int item = 0; item < collectionView_->numberOfItemsInSection(section); ++item)
            collectionView_->selectItemAtIndexPath(ui::IndexPath{section, item}, false,
                                                   ui::CollectionViewScrollPosition::None);
    selectionDidChange();
}

// The collection view's order of selection is replaced by grid order, so the batch actions get the
// same list however the items were ticked. Paths without an asset are dropped, so the list can be
// shorter than the number of selected paths.
ZOVThumbnailsViewController::AssetList ZOVThumbnailsViewController::selectedAssets() const {
    auto paths = collectionView_->indexPathsForSelectedItems();
    std::sort(paths.begin(), paths.end());
    AssetList assets;
    for (auto& asset : dataManager_->assetsAtIndexPaths(paths))
        if (asset) assets.push_back(asset);
    return assets;
}

// Removing takes items out of this album and depends on the collection alone.
// canDeleteSelectedItems is about deleting the assets themselves and asks the collection about the
// particular ones selected.
bool ZOVThumbnailsViewController::canRemoveSelectedItems() const {
    return !collectionView_->indexPathsForSelectedItems().empty() && assetCollection_ &&
           assetCollection_->canRemoveContent();
}

bool ZOVThumbnailsViewController::canDeleteSelectedItems() const {
    auto assets = selectedAssets();
    return !assets.empty() && assetCollection_ && assetCollection_->canDeleteAssets(assets);
}

// Brings the title and the toolbar in line with the current selection. It recomputes everything
// from the collection view and keeps no count of its own, so it can be called after any change,
// also repeatedly. Outside selection mode it just restores the title.
void ZOVThumbnailsViewController::selectionDidChange() {
    if (!inSelectionMode_) {
        navigationItem()->setTitle(navigationBarTitle_);
        return;
    }
    auto assets = selectedAssets();
    navigationItem()->setTitle(GridSelectionRules::titleForCount(assets.size()));
    std::vector<GridSelectionItem> items;
    items.reserve(assets.size());
    for (const auto& asset : assets) items.push_back(selectionItemFor(*asset));
    auto actions = GridSelectionActions::evaluate(items);
    activityBarButtonItem_->setEnabled(actions.share);
    addToBarButtonItem_->setEnabled(actions.addTo);
    hdrFusionBarButtonItem_->setEnabled(actions.hdrFusion);
    flashFusionBarButtonItem_->setEnabled(actions.flashFusion);
    collageBarButtonItem_->setEnabled(actions.collage);
    // One button serves both kinds of removal and is enabled if either is possible; removeAction
    // then decides which one it performs.
    trashBarButtonItem_->setEnabled(canDeleteSelectedItems() || canRemoveSelectedItems());
    // The three tools share one place in the toolbar. All three get their enabled state above, but
    // just the one named by toolSlot is shown.
    std::shared_ptr<ui::BarButtonItem> tool;
    switch (actions.toolSlot) {
        case GridToolSlot::HDRFusion: tool = hdrFusionBarButtonItem_; break;
        case GridToolSlot::FlashFusion: tool = flashFusionBarButtonItem_; break;
        case GridToolSlot::Collage: tool = collageBarButtonItem_; break;
        // A space of zero width stands in when no tool applies, so the list below still has an
        // item in this place.
        case GridToolSlot::Blank: tool = ui::BarButtonItem::fixedSpace(0); break;
    }
    setToolbarItems({activityBarButtonItem_, tool, ui::BarButtonItem::flexibleSpace(), addToBarButtonItem_,
                     ui::BarButtonItem::flexibleSpace(), trashBarButtonItem_});
}

// ---- Batch actions ----

void ZOVThumbnailsViewController::activityAction() {
    auto& routes = ZOVBrowserRoutes::shared();
    std::vector<ui::ActivityItem> items;
    for (const auto& asset : selectedAssets())
        if (routes.activityItem) items.push_back(routes.activityItem(asset));
    auto sheet = std::make_shared<ui::ActivityViewController>(std::move(items));
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    sheet->completionWithItemsHandler = [weak](const ui::ActivityType&, bool completed,
                                               const std::optional<base::Error>&) {
        // A cancelled sheet leaves the selection as it was, so the user can try something else
        // with it. After a completed one, selection mode is left in a later turn of the main
        // queue, not inside the sheet's own callback.
        if (!completed) return;
        base::Queue::main().async([weak] {
            if (auto strong = weak.lock()) strong->exitSelectMode();
        });
    };
    // A sheet shown as a popover, as on a pad, needs something to point at; the button that opened
    // it serves as the anchor.
    sheet->popoverPresentationController().setBarButtonItem(activityBarButtonItem_);
    presentViewController(sheet, true);
}

void ZOVThumbnailsViewController::addSelectionToAlbum() {
    auto sheet = std::make_shared<ZOVAddToAlbumViewController>();
    sheet->setAssetsToAdd(selectedAssets());
    sheet->setSourceGroup(assetCollection_);
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // Selection mode ends as soon as the sheet is up, not when the user has picked an album. That
    // loses nothing, because the sheet was given its list of assets before it was presented.
    presentViewController(sheet, true, [weak] {
        if (auto strong = weak.lock()) strong->exitSelectMode();
    });
}

// Removal from the album comes first: if the collection allows it, the sheet offers that and says
// that the items stay in the library. Deleting from the library is offered only when removal isn't
// possible.
void ZOVThumbnailsViewController::removeAction() {
    if (!canRemoveSelectedItems()) {
        // Nothing is deleted from the library without a question.
        auto count = selectedAssets().size();
        if (count == 0) return;
        std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
        presentDeleteConfirmation(*this, count, trashBarButtonItem_, [weak] {
            if (auto strong = weak.lock()) strong->deleteSelectedItems();
        });
        return;
    }
    bool one = collectionView_->indexPathsForSelectedItems().size() == 1;
    auto sheet = ui::AlertController::create(
        "",
        one ? base::localized("This item will be removed from this album, but will remain in your Photo Library")
            : base::localized("These items will be removed from this album, but will remain in your Photo Library"),
        ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    sheet->addAction(ui::AlertAction::create(base::localized("Remove from Album"), ui::AlertActionStyle::Destructive,
                                             [weak](ui::AlertAction&) {
                                                 if (auto strong = weak.lock()) strong->removeSelectedItems();
                                             }));
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    sheet->popoverPresentationController().setBarButtonItem(trashBarButtonItem_);
    presentViewController(sheet, true);
}

// Reached from the sheet in removeAction, whose check also made sure that there is a collection;
// the call on assetCollection_ below relies on that.
void ZOVThumbnailsViewController::removeSelectedItems() {
    ui::ProgressHUD::showHUDAddedTo(selectionWorkView(), false);
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    assetCollection_->removeAssets(selectedAssets(), [weak](bool success, std::optional<base::Error>) {
        // The progress is hidden whether or not the removal worked. After a failure selection mode
        // stays on with the items still ticked, so the user can repeat the action.
        base::Queue::main().async([weak, success] {
            auto strong = weak.lock();
            if (!strong) return;
            ui::ProgressHUD::hideHUDForView(strong->selectionWorkView(), true);
            if (success) strong->exitSelectMode();
        });
    });
}

void ZOVThumbnailsViewController::deleteSelectedItems() {
    auto assets = selectedAssets();
    if (assets.empty()) return;
    std::vector<photos::AssetPtr> libraryAssets;
    for (const auto& asset : assets)
        if (asset->phAsset()) libraryAssets.push_back(asset->phAsset());
    trashBarButtonItem_->setEnabled(false);
    ui::ProgressHUD::showHUDAddedTo(selectionWorkView(), false);
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    auto library = photos::PhotoLibrary::shared();
    // Shared by both ways out, so the progress is hidden and the trash button enabled again also
    // when there is no library to ask. That second way reports failure, which keeps selection mode
    // on.
    auto finish = [weak](bool success, std::optional<base::Error>) {
        base::Queue::main().async([weak, success] {
            auto strong = weak.lock();
            if (!strong) return;
            ui::ProgressHUD::hideHUDForView(strong->selectionWorkView(), true);
            strong->trashBarButtonItem_->setEnabled(true);
            if (success) strong->exitSelectMode();
        });
    };
    if (!library) {
        finish(false, std::nullopt);
        return;
    }
    // The change block owns its own copy of the list, so a change to the grid's selection in the
    // meantime doesn't alter what is deleted.
    library->performChanges([libraryAssets](photos::Changes& changes) { changes.deleteAssets(libraryAssets); },
                            finish);
}

// The progress of the selection's work covers the grid's containment, whose toolbar holds the selection's
// buttons: no button under it starts the work again.
std::shared_ptr<ui::View> ZOVThumbnailsViewController::selectionWorkView() {
    // Showing and hiding the progress both call this method, and hiding works only if it gets the
    // same view: the grid must still be in the same navigation controller when the work ends.
    if (auto* navigation = navigationController(); navigation && navigation->view()) return navigation->view();
    return view();
}

void ZOVThumbnailsViewController::collageAction() {
    auto& routes = ZOVBrowserRoutes::shared();
    if (!routes.collage) return;
    auto assets = selectedAssets();
    // The collage screen takes one collection per asset, matched by position. Here they all come
    // from this grid, so three assets give a list with the same collection three times.
    std::vector<std::shared_ptr<ZOVAssetCollection>> collections(assets.size(), assetCollection_);
    // What the collage screen reads (its templates, the photos' sizes) is read on a worker under the
    // progress HUD; the screen is made and presented once it is.
    std::weak_ptr<ZOVThumbnailsViewController> weak =
        std::static_pointer_cast<ZOVThumbnailsViewController>(shared_from_this());
    // The prepare function is copied into the work, so the worker doesn't read the shared routes.
    // It may be unset, in which case just the main part has something to do.
    ui::runShowingProgressOnWorker(selectionWorkView(), [weak, assets, collections, prepare = routes.prepareCollage] {
        if (prepare) prepare(assets);
        return ui::ProgressWork::MainPart([weak, assets, collections] {
            auto self = weak.lock();
            // Time has passed on the worker, so the conditions are tested again: the grid may be
            // gone, another screen may be up, or the route may have been taken away.
            if (!self || self->presentedViewController() || !ZOVBrowserRoutes::shared().collage) return;
            if (auto collage = ZOVBrowserRoutes::shared().collage(assets, collections))
                self->presentViewController(collage, true);
        });
    });
}

void ZOVThumbnailsViewController::hdrFusionAction() { startFusion(ZOVFusionKind::HDR); }
void ZOVThumbnailsViewController::flashFusionAction() { startFusion(ZOVFusionKind::Flash); }

void ZOVThumbnailsViewController::startFusion(ZOVFusionKind kind) {
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    base::Queue::main().after(kFusionDelay, [weak, kind] {
        auto strong = weak.lock();
        auto& routes = ZOVBrowserRoutes::shared();
        if (!strong || !routes.fusionActivity) return;
        auto activity = routes.fusionActivity(kind);
        if (!activity) return;
        // Read after the delay, so the fusion works on what is ticked at this moment.
        auto assets = strong->selectedAssets();
        if (kind == ZOVFusionKind::HDR) {
            activity->setImageAssetsToFuse(assets);
        } else {
            // The items are built in the order of assets, so the position returned by the rule is
            // valid for both lists. With a pair and a position of 0, assets[0] is the flash shot
            // and assets[1 - 0] the other; with 1 the two swap.
            std::vector<GridSelectionItem> items;
            for (const auto& asset : assets) items.push_back(selectionItemFor(*asset));
            auto flash = GridSelectionRules::flashShotPosition(items);
            if (!flash) return;  // not one flash pair: the button is disabled for it
            activity->setFlashImage(assets[*flash]);
            activity->setNoFlashImage(assets[1 - *flash]);
        }
        // The screen's GL context is got on a worker under the progress HUD; the screen is made and
        // presented once it is.
        ui::runShowingProgressOnWorker(strong->selectionWorkView(), [weak, activity] {
            activity->makeEaglContext();
            return ui::ProgressWork::MainPart([weak, activity] {
                auto self = weak.lock();
                if (!self || self->presentedViewController()) return;
                self->presentFusion(activity);
            });
        });
    });
}

void ZOVThumbnailsViewController::presentFusion(const std::shared_ptr<ZOVFusionActivity>& activity) {
    std::weak_ptr<ZOVThumbnailsViewController> weak = selfPointer();
    // Called before the screen is asked for, in the order an activity expects. The list is empty
    // because startFusion has already given the activity its images.
    activity->prepareWithActivityItems({});
    auto screen = activity->activityViewController();
    // The screen is presented from the top of the grid's containment: it is dismissed as itself.
    std::weak_ptr<ui::ViewController> weakScreen = screen;
    // The grid owns the activity and the activity owns its handlers, so a strong pointer to the
    // grid in here would keep both alive in a cycle. Cancelling leaves selection mode on, with the
    // same items ticked; completing leaves the mode.
    activity->cancelHandler = [weak, weakScreen] {
        if (auto shown = weakScreen.lock()) shown->dismissViewController(true);
        if (auto grid = weak.lock()) grid->currentActivity_.reset();
    };
    activity->completionHandler = [weak, weakScreen] {
        if (auto shown = weakScreen.lock()) shown->dismissViewController(true);
        if (auto grid = weak.lock()) {
            grid->exitSelectMode();
            grid->currentActivity_.reset();
        }
    };
    // Keeps the activity alive while its screen is up, after the work that created it has
    // finished. Either handler lets it go.
    currentActivity_ = activity;
    if (screen) presentViewController(screen, true);
}

// ---- Zoom into the viewer and back ----

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVThumbnailsViewController::animationControllerForTransitionToAssetPageViewController(
    const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    auto selected = collectionView_->indexPathsForSelectedItems();
    // Without a selected item there is no cell to zoom from, and null is returned in place of an
    // animator.
    if (selected.empty()) return nullptr;
    const ui::IndexPath indexPath = selected.front();
    auto asset = dataManager_->assetAtIndexPath(indexPath);
    std::weak_ptr<ui::CollectionView> weakCollection = collectionView_;
    auto animator = zoomtransitions::makeAnimator(
        [weakCollection, indexPath](base::Rect*) -> std::shared_ptr<ui::View> {
            auto collection = weakCollection.lock();
            return collection ? collection->cellForItemAtIndexPath(indexPath) : nullptr;
        },
        zoomtransitions::viewerPage(viewer), zoomtransitions::thumbnailsAreCropped(), false, {});
    // The cell's picture flies (the main thread never reads the file).
    zoomtransitions::givePhoto(
        *animator, asset, zoomtransitions::shownPicture(collectionView_->cellForItemAtIndexPath(indexPath)));
    animator->setToViewFadeInAnimation(asset && asset->assetType() == ZOVAsset::kAssetTypeVideo);
    return animator;
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVThumbnailsViewController::animationControllerForTransitionFromAssetPageViewController(
    const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    auto* page = viewer ? viewer->currentAssetPageView() : nullptr;
    if (!page || page->pageIndex() < 0) return nullptr;
    // The viewer's page number is used as an item number in section 0, so page 12 is looked up at
    // {0, 12}. This holds as long as the viewer pages through the items in the grid's order.
    auto asset = dataManager_->assetAtIndexPath({0, static_cast<int>(page->pageIndex())});
    if (!asset) return nullptr;
    // Stays null for a page that isn't a photo page, and the cell's picture is used further down.
    ui::Image photo;
    if (auto* photoPage = dynamic_cast<ZOVPhotoViewController*>(page)) photo = photoPage->image();
    auto indexPath = dataManager_->indexPathForAsset(*asset);
    if (!indexPath) return nullptr;
    auto visible = collectionView_->indexPathsForVisibleItems();
    // The user may have paged far from the item first opened. A cell exists just for items on
    // screen, so the grid is scrolled there first, without animation, to give the picture a place
    // to land.
    if (std::find(visible.begin(), visible.end(), *indexPath) == visible.end())
        collectionView_->scrollToItemAtIndexPath(*indexPath, ui::CollectionViewScrollPosition::CenteredVertically,
                                                 false);
    std::weak_ptr<ui::CollectionView> weakCollection = collectionView_;
    const ui::IndexPath target = *indexPath;
    auto animator = zoomtransitions::makeAnimator(
        zoomtransitions::viewerPage(viewer),
        [weakCollection, target](base::Rect*) -> std::shared_ptr<ui::View> {
            auto collection = weakCollection.lock();
            return collection ? collection->cellForItemAtIndexPath(target) : nullptr;
        },
        false, zoomtransitions::thumbnailsAreCropped(), {});
    // The page's picture flies, else the cell's (the main thread never reads the file).
    if (photo.isNull())
        photo = zoomtransitions::shownPicture(collectionView_->cellForItemAtIndexPath(target));
    zoomtransitions::givePhoto(*animator, asset, photo);
    return animator;
}

// Gives an animator for the viewer alone. For any other screen the cast yields null and so does
// the method; zoomAnimatorForPopFrom does the same for the way back.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVThumbnailsViewController::zoomAnimatorForPushTo(
    const std::shared_ptr<ui::ViewController>& to) {
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(to);
    return viewer ? animationControllerForTransitionToAssetPageViewController(viewer) : nullptr;
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVThumbnailsViewController::zoomAnimatorForPopFrom(
    const std::shared_ptr<ui::ViewController>& from) {
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(from);
    return viewer ? animationControllerForTransitionFromAssetPageViewController(viewer) : nullptr;
}
