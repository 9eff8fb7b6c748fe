/*
 * Runs the photo picker around one selection record, which the strip, the OK button and the
 * embedded browsing screens share. A pick or a tap on a strip cell's remove button changes the
 * record; its observer, selectionDidChange, then updates strip and button from the old and new id
 * lists. With a maximum of 1 both are hidden and the change itself finishes the pick. Finishing
 * reads the items on a worker queue and tells the delegate on the main queue. Counts and delegate
 * must be set before viewDidLoad, which hands them on.
 */
#include "browser/ui/ZOVMultiImagePickerViewController.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/ui/ZOVUISkin.h"
#include "browser/core/CountText.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/Screen.h"

namespace {
// viewDidLayoutSubviews takes both heights off the browsing area, 44 + 76 = 120 points, unless
// only one photo can be picked.
constexpr double kToolbarHeight = 44;
constexpr double kStripHeight = 76;
// Side and spacing feed both the flow layout and the sum in stripSectionInset; the two must agree
// or the strip is no longer centred.
constexpr double kStripItemSide = 56;
constexpr double kStripSpacing = 10;
}  // namespace

// ---- Strip cell ----

ZOVMultiImagePickerCollectionViewCell::ZOVMultiImagePickerCollectionViewCell()
    : ui::CollectionViewCell(kIdentifier) {
    layer().setShadowOpacity(1.0);
    layer().setShadowOffset({0, 0});
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->layer().setCornerRadius(5);
    imageView_->layer().setBorderColor(ui::Color::white());
    imageView_->layer().setBorderWidth(2);
    // Clipping is set on the picture alone. On the cell it would cut off the shadow and the part
    // of the remove button that sticks out.
    imageView_->setClipsToBounds(true);
    removeButton_ = ui::Button::create(ui::ButtonType::Custom);
    // Centred on (6, 6), since -16 + 44 / 2 = 6: a 44-point target near the corner that reaches 16
    // points beyond the cell.
    removeButton_->setFrame({-16, -16, 44, 44});
    removeButton_->setImage(ui::Image::named("DeleteIcon"));
    addSubview(imageView_);
    addSubview(removeButton_);
    // Captures a bare this because the cell owns the button: a shared pointer to the cell would
    // make a cycle, and none can be had in a constructor.
    removeButton_->addTarget(
        [this] {
            if (auto listener = delegate.lock()) listener->didClickRemoveButtonOfCell(*this);
        },
        ui::ControlEvent::TouchUpInside);
}

void ZOVMultiImagePickerCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    imageView_->setFrame(bounds());
    // The path is made from the current bounds, so it is set again on each layout; its radius
    // matches the picture's corners.
    layer().setShadowPath(ui::BezierPath::roundedRect(bounds(), 5));
}

// ---- Picker ----

ZOVMultiImagePickerViewController::ZOVMultiImagePickerViewController() = default;

// collectionView() hands out shared pointers, so the strip may outlive the picker; unhooking it
// keeps it from calling back here. It is null if the view never loaded.
ZOVMultiImagePickerViewController::~ZOVMultiImagePickerViewController() {
    if (collectionView_) {
        collectionView_->setDataSource(nullptr);
        collectionView_->setDelegate(nullptr);
    }
}

// Needs a shared_ptr that owns the picker; viewDidLoad and viewWillAppear call this, so a picker
// made on the stack would fail there.
std::shared_ptr<ZOVMultiImagePickerViewController> ZOVMultiImagePickerViewController::selfPointer() {
    return std::static_pointer_cast<ZOVMultiImagePickerViewController>(shared_from_this());
}

void ZOVMultiImagePickerViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    containerView_ = std::make_shared<ui::View>(root->bounds());
    containerView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(containerView_);
    stripLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    stripLayout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    stripLayout_->setItemSize({kStripItemSide, kStripItemSide});
    stripLayout_->setMinimumInteritemSpacing(kStripSpacing);
    stripLayout_->setMinimumLineSpacing(kStripSpacing);
    collectionView_ = std::make_shared<ui::CollectionView>(base::Rect{0, 0, 375, kStripHeight}, stripLayout_);
    root->addSubview(collectionView_);
    toolbar_ = std::make_shared<ui::Toolbar>();
    root->addSubview(toolbar_);
    // The title still has its raw placeholder and there is no action yet: updateDoneButton and
    // viewDidLoad supply them.
    doneToolbarButton_ = ui::BarButtonItem::withTitle(base::localized("OK (%d)"), ui::BarButtonItemStyle::Done, nullptr);
    setView(root);
}

void ZOVMultiImagePickerViewController::viewDidLoad() {
    auto self = selfPointer();
    // The actions below are stored in objects that the picker owns, so a strong pointer in them
    // would keep it alive for good.
    std::weak_ptr<ZOVMultiImagePickerViewController> weak = self;
    const auto& skin = ZOVUISkin::sharedSkin();
    view()->setTintColor(skin.tintColor());
    toolbar_->setTintColor(skin.tintColor());
    toolbar_->setBarStyle(ui::BarStyle::Black);
    view()->setBackgroundColor(skin.backgroundColor());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    stripLayout_->setDelegate(self);
    collectionView_->registerCell(ZOVMultiImagePickerCollectionViewCell::kIdentifier, [](const std::string&) {
        return std::make_shared<ZOVMultiImagePickerCollectionViewCell>();
    });
    collectionView_->setBackgroundColor(ui::Color::clear());
    doneToolbarButton_->setAction([weak](ui::BarButtonItem&) {
        if (auto strong = weak.lock()) strong->doneButtonClicked();
    });
    auto cancel = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto strong = weak.lock()) strong->cancelAction();
    });
    toolbar_->setItems({cancel, ui::BarButtonItem::flexibleSpace(), doneToolbarButton_});
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"), [weak] {
                       if (auto strong = weak.lock()) strong->cancelAction();
                   }});

    // The limits go into the record before the library screen receives it. The picker's own
    // setters change only its fields, so a count set after this point does not reach the record.
    selectionState_->setMinimumImageCount(minimumImageCount_);
    selectionState_->setMaximumImageCount(maximumImageCount_);
    imageManager_ = std::make_unique<ZOVCachingImageManager>();

    auto library = std::make_shared<ZOVMIPLibraryViewController>();
    library->delegate = delegate;
    library->setSelectionState(selectionState_);
    library->setShowEditedIndicator(showEditedIndicator_);
    navigation_ = ui::NavigationController::withRoot(library);
    navigation_->setToolbarHidden(maximumImageCount_ == 1);
    navigation_->navigationBar()->setTintColor(skin.tintColor());
    navigation_->navigationBar()->setBarStyle(ui::BarStyle::Black);
    navigation_->toolbar()->setBarStyle(ui::BarStyle::Black);
    addChildViewController(navigation_);
    containerView_->addSubview(navigation_->view());
    containerView_->layoutIfNeeded();
    navigation_->view()->setFrame(view()->bounds());
    // Comes last, once the child has been added and its view is in place.
    navigation_->didMoveToParentViewController(this);
    // The picker opens on the last source used, with the source list one step back.
    library->reopenLastSource();
}

void ZOVMultiImagePickerViewController::viewDidLayoutSubviews() {
    base::Rect bounds = view()->bounds();
    bool single = maximumImageCount_ == 1;
    // With a view 667 points high the browsing area gets 667 - 120 = 547, the strip starts at 547
    // and the toolbar at 623. For a single pick the area takes all 667 and covers the place of the
    // two hidden bars.
    double bottom = single ? 0 : kToolbarHeight + kStripHeight;
    containerView_->setFrame({0, 0, bounds.size.width, bounds.size.height - bottom});
    if (navigation_) navigation_->view()->setFrame(containerView_->bounds());
    collectionView_->setFrame({0, bounds.size.height - kToolbarHeight - kStripHeight, bounds.size.width, kStripHeight});
    toolbar_->setFrame({0, bounds.size.height - kToolbarHeight, bounds.size.width, kToolbarHeight});
}

// The record is observed only from here to viewDidDisappear. Changes made in between go unseen, so
// the strip is reloaded and the button refreshed on each appearance; without the reload, later
// index changes would be applied to an outdated item count.
void ZOVMultiImagePickerViewController::viewWillAppear(bool) {
    std::weak_ptr<ZOVMultiImagePickerViewController> weak = selfPointer();
    selectionObservation_ = selectionState_->addObserver(
        [weak](const std::vector<std::string>& before, const std::vector<std::string>& after) {
            if (auto strong = weak.lock()) strong->selectionDidChange(before, after);
        });
    bool single = maximumImageCount_ == 1;
    toolbar_->setHidden(single);
    collectionView_->setHidden(single);
    collectionView_->reloadData();
    updateDoneButton();
}

// With the observation gone, a change to the selection can neither animate the strip nor start a
// single-pick finish while the picker is away.
void ZOVMultiImagePickerViewController::viewDidDisappear(bool) {
    selectionObservation_.reset();
}

// With 2 picked, a maximum of 5 gives "OK (2/5)" and a maximum of 0 gives "OK (2)". The button is
// enabled from the minimum up, so by default not while nothing is picked.
void ZOVMultiImagePickerViewController::updateDoneButton() {
    auto n = std::int64_t(selectionState_->count());
    if (maximumImageCount_ != 0)
        doneToolbarButton_->setTitle(fillIntegerPlaceholders(base::localized("OK (%d/%d)"), {n, maximumImageCount_}));
    else
        doneToolbarButton_->setTitle(fillIntegerPlaceholders(base::localized("OK (%d)"), {n}));
    doneToolbarButton_->setEnabled(n >= minimumImageCount_);
    // The toolbar draws its items as they were when set: set them again to show the new title.
    toolbar_->setItems(toolbar_->items());
}

void ZOVMultiImagePickerViewController::selectionDidChange(const std::vector<std::string>& before,
                                                           const std::vector<std::string>& after) {
    // The strip is hidden in this mode and is left as it is. The finish waits on the main queue,
    // so the delegate is not called from inside the record's own notification.
    if (maximumImageCount_ == 1) {
        std::weak_ptr<ZOVMultiImagePickerViewController> weak = selfPointer();
        base::Queue::main().after(kSingleFinishDelay, [weak] {
            if (auto strong = weak.lock()) strong->finishPicking();
        });
        return;
    }
    // Deletions are positions in the old list and insertions positions in the new one: from [a, b,
    // c] to [a, c, d] item 1 is deleted and item 2 inserted. An id found in both lists is taken as
    // unmoved.
    std::set<std::string> beforeSet(before.begin(), before.end()), afterSet(after.begin(), after.end());
    std::vector<ui::IndexPath> deleted, inserted;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!afterSet.count(before[i])) deleted.push_back({0, int(i)});
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!beforeSet.count(after[i])) inserted.push_back({0, int(i)});
    std::weak_ptr<ZOVMultiImagePickerViewController> weak = selfPointer();
    collectionView_->applyChanges(deleted, inserted, {}, {}, [weak, inserted](bool) {
        auto strong = weak.lock();
        if (!strong || inserted.empty()) return;
        // The selection may have shrunk during the animation. If item 4 was inserted and 3 items
        // are left, min(4, 2) scrolls to item 2; with none left the result is -1 and nothing
        // scrolls. The list was filled in rising order, so its back is the rightmost insertion.
        int last = std::min(inserted.back().item, strong->collectionView_->numberOfItemsInSection(0) - 1);
        if (last >= 0)
            strong->collectionView_->scrollToItemAtIndexPath({0, last}, ui::CollectionViewScrollPosition::Right, true);
    });
    updateDoneButton();
}

// Centres the strip while it is narrower than the view. At a width of 375, 3 items use 56 * 3 + 10
// * 2 = 188 and get 93.5 points before them; 6 items use 386, so the inset is 0 and the strip
// scrolls.
base::EdgeInsets ZOVMultiImagePickerViewController::stripSectionInset() const {
    double n = double(selectionState_->count());
    if (n <= 0 || !collectionView_) return {};
    double width = collectionView_->bounds().size.width;
    double used = kStripItemSide * n + kStripSpacing * (n - 1);
    return {0, std::max(width - used, 0.0) / 2, 0, 0};
}

void ZOVMultiImagePickerViewController::setPickedAssets(const std::optional<AssetList>& assets,
                                                        const std::optional<CollectionList>& collections) {
    std::vector<ZOVMIPSelectionState::Entry> entries;
    if (assets) {
        for (std::size_t i = 0; i < assets->size(); ++i) {
            const auto& asset = (*assets)[i];
            // Skipping keeps i at the original position, so later pairs still match: assets [A,
            // null, C] with collections [X, Y] give A with X and C with no collection. When assets
            // is absent, the empty list built here clears the selection.
            if (!asset || !asset->persistentIdentifier()) continue;
            std::string collection;
            if (collections && i < collections->size() && (*collections)[i])
                collection = (*collections)[i]->persistentIdentifier().value_or("");
            entries.push_back({*asset->persistentIdentifier(), collection});
        }
    }
    selectionState_->setEntries(std::move(entries));
}

// Static and given the entries, so it can run on a worker without touching the picker or its
// record.
ZOVMultiImagePickerViewController::Entries ZOVMultiImagePickerViewController::readEntries(
    const std::vector<ZOVMIPSelectionState::Entry>& entries) {
    Entries result;
    for (const auto& entry : entries) {
        // An item deleted from the library since it was picked is left out with its collection.
        auto asset = ZOVAsset::assetWithPersistentIdentifier(entry.asset);
        if (!asset) continue;
        auto collection =
            entry.collection.empty() ? nullptr : ZOVAssetCollection::assetCollectionWithPersistentIdentifier(entry.collection);
        // A collection object with no library collection behind it counts as none; the photo
        // itself is kept.
        if (collection && !collection->phAssetCollection()) collection.reset();
        result.emplace_back(std::move(asset), std::move(collection));
    }
    return result;
}

// Outside the delegate's callback each call looks the items up again on the calling thread. During
// it, pickedAssets and pickedAssetsCollections draw on one stored list, so their positions match.
std::vector<std::pair<std::shared_ptr<ZOVAsset>, std::shared_ptr<ZOVAssetCollection>>>
ZOVMultiImagePickerViewController::pickedEntries() const {
    return finishedEntries_ ? *finishedEntries_ : readEntries(selectionState_->entries());
}

void ZOVMultiImagePickerViewController::finishPicking() {
    // A second tap on OK ends here. The flag is a plain bool, set and cleared on the main queue,
    // and it is cleared before the early returns below so that a dropped finish does not block the
    // next.
    if (std::exchange(finishing_, true)) return;
    std::weak_ptr<ZOVMultiImagePickerViewController> weak = selfPointer();
    // The worker gets its own copy of the entries; the same copy is later compared with the record
    // to notice a change.
    base::Queue::global(base::Queue::Priority::High).async([weak, entries = selectionState_->entries()] {
        Entries read = readEntries(entries);
        base::Queue::main().async([weak, entries, read = std::move(read)]() mutable {
            auto strong = weak.lock();
            if (!strong) return;
            strong->finishing_ = false;
            // The selection changed while it was read (cleared as the editor it opened closed): the
            // finish is let go.
            if (strong->selectionState_->entries() != entries) return;
            auto listener = strong->delegate.lock();
            if (!listener) return;
            // Set just for the length of the delegate's call, so that it can ask for assets and
            // collections without another library read. The strong pointer keeps the picker alive
            // even if the delegate lets go of it.
            strong->finishedEntries_ = std::move(read);
            AssetList assets = strong->pickedAssets();
            listener->multiImagePickerDidFinishPickingAssets(*strong, assets);
            strong->finishedEntries_.reset();
        });
    });
}

ZOVMultiImagePickerViewController::AssetList ZOVMultiImagePickerViewController::pickedAssets() const {
    AssetList assets;
    for (auto& [asset, collection] : pickedEntries()) assets.push_back(asset);
    return assets;
}

ZOVMultiImagePickerViewController::CollectionList ZOVMultiImagePickerViewController::pickedAssetsCollections() const {
    CollectionList collections;
    for (auto& [asset, collection] : pickedEntries()) collections.push_back(collection);
    return collections;
}

// Null before the view has loaded and whenever the top screen is not a grid.
std::shared_ptr<ZOVMIPThumbnailsViewController> ZOVMultiImagePickerViewController::thumbnailsViewController() const {
    if (!navigation_ || navigation_->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(navigation_->viewControllers().back());
}

std::shared_ptr<ui::View> ZOVMultiImagePickerViewController::thumbnailViewForAsset(const ZOVAsset& asset) {
    auto grid = thumbnailsViewController();
    return grid ? grid->thumbnailViewForAsset(asset) : nullptr;
}

void ZOVMultiImagePickerViewController::scrollAssetIntoView(const ZOVAsset& asset) {
    if (auto grid = thumbnailsViewController()) grid->scrollAssetIntoView(asset);
}

void ZOVMultiImagePickerViewController::doneButtonClicked() {
    finishPicking();
}

void ZOVMultiImagePickerViewController::cancelAction() {
    if (auto listener = delegate.lock()) listener->multiImagePickerDidCancel(*this);
}

int ZOVMultiImagePickerViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    return section == 0 ? int(selectionState_->count()) : 0;
}

std::shared_ptr<ui::CollectionViewCell> ZOVMultiImagePickerViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVMultiImagePickerCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(ZOVMultiImagePickerCollectionViewCell::kIdentifier,
                                                              indexPath));
    const auto& entries = selectionState_->entries();
    // An index past the record's end, or an item gone from the library, gives a cell without asset
    // or picture.
    auto asset = std::size_t(indexPath.item) < entries.size()
                     ? ZOVAsset::assetWithPersistentIdentifier(entries[std::size_t(indexPath.item)].asset)
                     : nullptr;
    // The placeholder until the item's picture comes; a picture asked for the cell's last item never does.
    if (cell->imageRequestID != 0) imageManager_->cancelImageRequest(std::exchange(cell->imageRequestID, 0));
    cell->imageView()->setImage(ui::Image());
    cell->asset = asset;
    cell->delegate = selfPointer();
    if (!asset) return cell;
    double scale = ui::Screen::main().scale();
    base::Size size{kStripItemSide * scale, kStripItemSide * scale};
    std::weak_ptr<ZOVMultiImagePickerCollectionViewCell> weakCell = cell;
    cell->imageRequestID = imageManager_->requestImageForAsset(
        *asset, size, photos::ImageContentMode::AspectFill, [weakCell, asset](const ui::Image& image) {
            // Cancelling can come too late for a picture already on its way; comparing the asset
            // drops it if the cell now shows another item. The weak pointer lets the cell go while
            // a request is open.
            base::Queue::main().async([weakCell, asset, image] {
                auto strong = weakCell.lock();
                if (strong && strong->asset == asset && !image.isNull()) strong->imageView()->setImage(image);
            });
        });
    return cell;
}

// Item i of the strip shows entry i of the record, so the position is enough to deselect. The
// strip is not touched here: the record's observer removes the cell.
void ZOVMultiImagePickerViewController::didClickRemoveButtonOfCell(ZOVMultiImagePickerCollectionViewCell& cell) {
    auto position = collectionView_->indexPathForCell(cell);
    if (!position) return;  // already on its way out
    selectionState_->deselectAssetAtIndex(std::size_t(position->item));
}
