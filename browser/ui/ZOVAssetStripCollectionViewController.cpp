/*
 * Shows an asset source as a strip of square thumbnails, acting as the collection view's data
 * source, delegate and prefetcher. The source can be set before or after the view loads, but no
 * items are reported until the first layout pass has produced a usable layout_. That pass also
 * fixes the pixel size shared by image requests and prefetching, then scrolls to the end. Later
 * changes come from the source's onChange handler into dataSourceDidChange, which returns to the
 * end only if the strip was already there.
 */
#include "browser/ui/ZOVAssetStripCollectionViewController.h"

#include <algorithm>
#include <cmath>

#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "platform/base/Queue.h"
#include "platform/ui/Screen.h"

ZOVAssetStripLayout ZOVAssetStripLayout::compute(base::Size size, const base::EdgeInsets& contentInset,
                                                 double screenShortSide, bool pad) {
    ZOVAssetStripLayout layout;
    float m = static_cast<float>(screenShortSide);
    float n = pad ? 9.0f : 7.0f;
    // On a phone with a short side of 375, pitch is about 53.57 and spacing about 1.34. A strip
    // 375 wide then gives 375 / 52.23 = 7.18, rounded to 7 columns.
    double pitch = m / n;
    layout.spacing = pitch / 40;
    double columns = std::round(size.width / (pitch - layout.spacing));
    // A short side of 0 makes the divisor 0 and the quotient infinite or NaN. Converting either to
    // int is undefined, so both become 0 columns here.
    layout.columns = columns > 0 && std::isfinite(columns) ? static_cast<int>(columns) : 0;
    if (layout.columns <= 0) return layout;  // too narrow for one column: no strip
    // Flooring the share of the width before taking off the spacing keeps the row from
    // overflowing. With 375 wide, insets of 10 on both sides and 7 columns: floor(355 / 7) = 50,
    // less 1.34, gives about 48.66.
    layout.itemSide =
        std::floor((size.width - contentInset.left - contentInset.right) / layout.columns) - layout.spacing;
    if (layout.itemSide <= 0) return layout;
    // With items of 48.66 and no bottom inset the limit is about 97.3, so a strip 90 high scrolls
    // sideways and one 100 high scrolls vertically.
    layout.horizontal = size.height - contentInset.bottom < 2 * layout.itemSide;
    // A single sideways row drops the top and bottom insets and keeps only those at its two ends.
    layout.collectionInset =
        layout.horizontal ? base::EdgeInsets{0, contentInset.left, 0, contentInset.right} : contentInset;
    return layout;
}

ZOVAssetStripCollectionViewController::ZOVAssetStripCollectionViewController() = default;

ZOVAssetStripCollectionViewController::~ZOVAssetStripCollectionViewController() {
    if (dataManager_) dataManager_->onChange = nullptr;
}

void ZOVAssetStripCollectionViewController::setContentInset(const base::EdgeInsets& insets) {
    contentInset_ = insets;
    // Before the view loads the value is only stored; viewDidLoad passes it on.
    if (collectionView_) collectionView_->setContentInset(insets);
}

void ZOVAssetStripCollectionViewController::observe() {
    if (!dataManager_) return;
    // The controller owns the source and the source owns this handler, so a strong capture would
    // form a cycle. shared_from_this also requires that a shared_ptr already owns the controller,
    // which rules out calling this from the constructor.
    std::weak_ptr<ZOVAssetStripCollectionViewController> weak =
        std::static_pointer_cast<ZOVAssetStripCollectionViewController>(shared_from_this());
    dataManager_->onChange = [weak](const HomeAssetsChange& change) {
        if (auto strong = weak.lock()) strong->dataSourceDidChange(change);
    };
}

void ZOVAssetStripCollectionViewController::setDataManager(std::shared_ptr<HomeAssetsSource> dataManager) {
    if (dataManager == dataManager_) return;
    // Detaches the old source first, so its later changes are not applied to the new source's
    // items.
    if (dataManager_) dataManager_->onChange = nullptr;
    dataManager_ = std::move(dataManager);
    observe();
    if (collectionView_) {
        collectionView_->reloadData();
        if (dataManager_ && dataManager_->assetCount() > 0)
            scrollToItemAtIndexPath({0, static_cast<int>(dataManager_->assetCount()) - 1}, false, false);
    }
}

void ZOVAssetStripCollectionViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 320, 100});
    flowLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    // This frame is provisional; the first layout pass replaces it with the view's real bounds.
    collectionView_ = std::make_shared<ui::CollectionView>(root->bounds(), flowLayout_);
    root->addSubview(collectionView_);
    setView(root);
}

void ZOVAssetStripCollectionViewController::viewDidLoad() {
    collectionView_->registerCell(kCellIdentifier, [](const std::string&) {
        return std::make_shared<ZOVThumbnailCollectionViewCell>();
    });
    auto self = std::static_pointer_cast<ZOVAssetStripCollectionViewController>(shared_from_this());
    collectionView_->setDelegate(self);
    collectionView_->setDataSource(self);
    collectionView_->setPrefetchDataSource(self);
    collectionView_->setPrefetchingEnabled(true);
    collectionView_->setBackgroundColor(ui::Color::clear());
    collectionView_->setContentInset(contentInset_);
    imageManager_ = std::make_shared<photos::CachingImageManager>();
    // setDataManager reloads by itself because the collection view already exists. A source set
    // before loading found no collection view to reload, so the other branch does it.
    if (!dataManager_)
        setDataManager(CameraRollAssetsSource::make());
    else
        collectionView_->reloadData();
    observe();
}

void ZOVAssetStripCollectionViewController::viewDidLayoutSubviews() {
    if (!layoutDone_) {
        // The order matters: the scroll reads layout_ and the content size, which this call
        // establishes. It also sets layoutDone_, so later passes take the other path.
        updateCollectionViewLayoutForBoundsSize(view()->bounds().size);
        collectionView_->setRestsAtItsEnd(true);
        scrollToLastItemAnimated(false);
        return;
    }
    // A later size keeps the first layout's items and direction: the collection view spans the strip
    // again, its layout wraps the items anew, and the item it showed last stays in view.
    collectionView_->setFrame(view()->bounds());
}

void ZOVAssetStripCollectionViewController::updateCollectionViewLayoutForBoundsSize(base::Size size) {
    const auto& screen = ui::Screen::main();
    // The shorter side is the same in portrait and landscape, so the item pitch does not depend on
    // how the device is held.
    double shortSide = std::min(screen.bounds().size.width, screen.bounds().size.height);
    layout_ = ZOVAssetStripLayout::compute(size, contentInset_, shortSide,
                                           screen.idiom() == ui::UserInterfaceIdiom::Pad);
    flowLayout_->setSectionInset({});
    flowLayout_->setMinimumInteritemSpacing(layout_.spacing);
    flowLayout_->setMinimumLineSpacing(layout_.spacing);
    collectionView_->setFrame(view()->bounds());
    if (layout_.empty()) {
        // No column fits: the strip shows nothing rather than items of no size.
        collectionView_->setHidden(true);
        displayThumbnailSize_ = {};
    } else {
        collectionView_->setHidden(false);
        flowLayout_->setScrollDirection(layout_.horizontal ? ui::CollectionViewScrollDirection::Horizontal
                                                           : ui::CollectionViewScrollDirection::Vertical);
        flowLayout_->setItemSize({layout_.itemSide, layout_.itemSide});
        collectionView_->setContentInset(layout_.collectionInset);
        // Image requests are measured in pixels: an item of 48.66 points at a scale of 2 asks for
        // about 97.3.
        displayThumbnailSize_ = {layout_.itemSide * screen.scale(), layout_.itemSide * screen.scale()};
    }
    layoutDone_ = true;
    // The item count depends on a usable layout: read it again now that there is one.
    collectionView_->reloadData();
    flowLayout_->invalidateLayout();
}

void ZOVAssetStripCollectionViewController::scrollToItemAtIndexPath(ui::IndexPath indexPath, bool animated,
                                                                    bool centered) {
    if (!collectionView_) return;
    // Without centring, the item is aligned to the trailing edge of the scrolling direction, which
    // is where the last item belongs.
    unsigned position = layout_.horizontal
                            ? (centered ? ui::CollectionViewScrollPosition::CenteredHorizontally
                                        : ui::CollectionViewScrollPosition::Right)
                            : (centered ? ui::CollectionViewScrollPosition::CenteredVertically
                                        : ui::CollectionViewScrollPosition::Bottom);
    collectionView_->scrollToItemAtIndexPath(indexPath, position, animated);
}

void ZOVAssetStripCollectionViewController::scrollToLastItemAnimated(bool animated) {
    if (!collectionView_ || layout_.empty()) return;
    // Pending changes must be laid out first, or the content size read next could still be the old
    // one.
    collectionView_->layoutIfNeeded();
    base::Size content = flowLayout_->collectionViewContentSize();
    base::Size bounds = collectionView_->bounds().size;
    base::Point offset;
    // With content 1000 wide, insets of 10 and bounds of 320, the offset is 690, which leaves the
    // right inset showing. Content only 200 wide would give -110, so it is held at -10, the start
    // of the strip.
    if (layout_.horizontal) {
        // The left inset is the one that leads a horizontal strip.
        offset = {std::max(-contentInset_.left, content.width + contentInset_.right - bounds.width), 0};
    } else {
        // Content 500 high in bounds of 100, with no bottom inset, gives 400; content that fits
        // stays at 0.
        offset = {-contentInset_.left, std::max(content.height + contentInset_.bottom - bounds.height, 0.0)};
    }
    collectionView_->setContentOffset(offset, animated);
}

bool ZOVAssetStripCollectionViewController::isScrolledToLastItem() const {
    if (!collectionView_) return false;
    base::Point offset = collectionView_->contentOffset();
    base::Size content = collectionView_->contentSize();
    base::Rect frame = collectionView_->frame();
    // The insets are left out, so the test is slightly generous: content of 1000 in a frame of 320
    // counts as at the end from 680, and scrollToLastItemAnimated stops at 690 with a right inset
    // of 10. Content shorter than the frame gives a negative limit and passes from its resting
    // offset. Rounding absorbs fractions of a point.
    if (layout_.horizontal) return std::round(offset.x) >= std::round(content.width - frame.size.width);
    return std::round(offset.y) >= std::round(content.height - frame.size.height);
}

std::optional<ui::IndexPath> ZOVAssetStripCollectionViewController::indexPathOfLastVisibleItem() {
    if (!collectionView_) return std::nullopt;
    std::optional<ui::IndexPath> last;
    // Compares item numbers instead of relying on the order of the visible paths. The strip has
    // one section, so the section is ignored; with nothing visible the result is nullopt.
    for (auto path : collectionView_->indexPathsForVisibleItems())
        if (!last || path.item > last->item) last = path;
    return last;
}

std::vector<photos::AssetPtr> ZOVAssetStripCollectionViewController::assetsAtIndexPaths(
    const std::vector<ui::IndexPath>& paths) const {
    std::vector<photos::AssetPtr> assets;
    if (!dataManager_) return assets;
    // Paths without an asset are skipped, so the result can be shorter than the input and must not
    // be matched to it by position.
    for (auto path : paths)
        if (auto asset = dataManager_->assetAtIndex(static_cast<std::size_t>(path.item)))
            assets.push_back(asset);
    return assets;
}

std::vector<photos::AssetPtr> ZOVAssetStripCollectionViewController::visibleAssets() {
    return collectionView_ ? assetsAtIndexPaths(collectionView_->indexPathsForVisibleItems())
                           : std::vector<photos::AssetPtr>{};
}

std::shared_ptr<ui::View> ZOVAssetStripCollectionViewController::thumbnailViewForAsset(
    const photos::Asset& asset) {
    if (!dataManager_ || !collectionView_) return nullptr;
    auto index = dataManager_->indexOfAsset(asset.localIdentifier());
    if (!index) return nullptr;
    ui::IndexPath path{0, static_cast<int>(*index)};
    auto visible = collectionView_->indexPathsForVisibleItems();
    if (std::find(visible.begin(), visible.end(), path) != visible.end()) {
        auto cell = collectionView_->cellForItemAtIndexPath(path);
        if (cell) {
            // Both rectangles are converted to the controller's view so that they can be compared.
            // A cell that is partly cut off is brought to the centre before it is returned.
            base::Rect cellRect = cell->convertRectToView(cell->bounds(), view().get());
            base::Rect visibleRect =
                collectionView_->convertRectToView(collectionView_->bounds(), view().get());
            if (!visibleRect.contains(cellRect)) scrollToItemAtIndexPath(path, false, true);
        }
        return cell;
    }
    // An item off screen may have no cell yet. Jumping without animation and forcing a layout
    // gives the collection view the chance to create it before it is asked for; the result can
    // still be null.
    scrollToItemAtIndexPath(path, false, true);
    collectionView_->layoutIfNeeded();
    return collectionView_->cellForItemAtIndexPath(path);
}

int ZOVAssetStripCollectionViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    // A default layout_ has 0 columns and counts as empty, so reloads before the first layout pass
    // yield no items. Returning 0 without a source is also what lets cellForItemAtIndexPath use
    // dataManager_ unchecked.
    if (section != 0 || !dataManager_ || layout_.empty()) return 0;
    return static_cast<int>(dataManager_->assetCount());
}

std::shared_ptr<ui::CollectionViewCell> ZOVAssetStripCollectionViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVThumbnailCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    auto asset = dataManager_->assetAtIndex(static_cast<std::size_t>(indexPath.item));
    // A new token is allocated for each configuration, and shared pointers compare by address. If
    // a cell is reused for item 5 a second time, a result from the first time carries the older
    // token and is dropped, although the index paths are equal.
    auto token = std::make_shared<const ui::IndexPath>(indexPath);
    cell->setIndexPath(token);
    // A dequeued cell may still hold another item's picture, which would show until the new one
    // arrives.
    cell->setImage(ui::Image());
    cell->setIsVideo(asset && asset->mediaType() == photos::MediaType::Video);
    if (!asset || !imageManager_) return cell;
    cell->setAssetPersistentIdentifier(asset->localIdentifier());
    std::weak_ptr<ZOVThumbnailCollectionViewCell> weakCell = cell;
    photos::ImageRequestOptions options;
    auto id = imageManager_->requestImageForAsset(
        *asset, displayThumbnailSize_, photos::ImageContentMode::AspectFill, options,
        [weakCell, token](const ui::Image& image, const base::Dictionary&) {
            // Passing through the main queue keeps the view change on the main thread whichever
            // thread delivers the result. It also means the image is set after this call, never
            // inside it.
            base::Queue::main().async([weakCell, token, image] {
                auto strong = weakCell.lock();
                // Only while the cell still shows the item it was configured for.
                if (strong && strong->indexPath() == token && !image.isNull()) strong->setImage(image);
            });
        });
    // Kept on the cell so that didEndDisplayingCell can cancel the request once the cell leaves
    // the screen.
    cell->setImageRequestID(id);
    return cell;
}

void ZOVAssetStripCollectionViewController::didSelectItemAtIndexPath(ui::CollectionView& collectionView,
                                                                     ui::IndexPath indexPath) {
    if (auto strong = delegate.lock()) {
        auto asset =
            dataManager_ ? dataManager_->assetAtIndex(static_cast<std::size_t>(indexPath.item)) : nullptr;
        // An item without an asset is still reported, with an empty identifier, so the delegate
        // has to handle that case.
        strong->assetStripDidSelectObjectWithPersistentIdentifier(
            *this, asset ? asset->localIdentifier() : std::string(),
            collectionView.cellForItemAtIndexPath(indexPath));
    }
    ui::View::animate(
        0.25, [&collectionView, indexPath] { collectionView.deselectItemAtIndexPath(indexPath, true); });
}

void ZOVAssetStripCollectionViewController::didEndDisplayingCell(ui::CollectionView&,
                                                                 ui::CollectionViewCell& cell,
                                                                 ui::IndexPath) {
    auto* thumbnail = dynamic_cast<ZOVThumbnailCollectionViewCell*>(&cell);
    // An identifier of 0 means nothing is pending. Resetting it after the cancel keeps the same
    // request from being cancelled twice.
    if (thumbnail && thumbnail->imageRequestID() != 0 && imageManager_) {
        imageManager_->cancelImageRequest(thumbnail->imageRequestID());
        thumbnail->setImageRequestID(0);
    }
}

void ZOVAssetStripCollectionViewController::prefetchItemsAtIndexPaths(
    ui::CollectionView&, const std::vector<ui::IndexPath>& paths) {
    // Size, content mode and default options match the request in cellForItemAtIndexPath; images
    // cached with other values would not serve it.
    if (imageManager_)
        imageManager_->startCachingImagesForAssets(assetsAtIndexPaths(paths), displayThumbnailSize_,
                                                   photos::ImageContentMode::AspectFill, {});
}

void ZOVAssetStripCollectionViewController::cancelPrefetchingForItemsAtIndexPaths(
    ui::CollectionView&, const std::vector<ui::IndexPath>& paths) {
    // Repeats the values given when caching started, since they identify what is to be stopped.
    if (imageManager_)
        imageManager_->stopCachingImagesForAssets(assetsAtIndexPaths(paths), displayThumbnailSize_,
                                                  photos::ImageContentMode::AspectFill, {});
}

void ZOVAssetStripCollectionViewController::dataSourceDidChange(const HomeAssetsChange& change) {
    if (!collectionView_) return;
    // A full reload carries no index changes to animate and leaves the scroll position alone.
    if (change.reloaded) {
        collectionView_->reloadData();
        return;
    }
    // Has to be measured before the update, because inserted items lengthen the content and a
    // strip resting at its end would no longer seem to be there.
    bool wasAtEnd = isScrolledToLastItem();
    auto paths = [](const std::vector<std::size_t>& indexes) {
        std::vector<ui::IndexPath> result;
        for (auto index : indexes) result.push_back({0, static_cast<int>(index)});
        return result;
    };
    std::vector<std::pair<ui::IndexPath, ui::IndexPath>> moves;
    for (auto [from, to] : change.moves)
        moves.push_back({{0, static_cast<int>(from)}, {0, static_cast<int>(to)}});
    std::weak_ptr<ZOVAssetStripCollectionViewController> weak =
        std::static_pointer_cast<ZOVAssetStripCollectionViewController>(shared_from_this());
    collectionView_->applyChanges(paths(change.removed), paths(change.inserted), moves, paths(change.changed),
                                  [weak, wasAtEnd](bool) {
                                      // Runs after the batch update, when the new content size is
                                      // known. Someone who had scrolled back to older items is not
                                      // pulled to the end, and a controller destroyed meanwhile is
                                      // skipped.
                                      if (auto strong = weak.lock(); strong && wasAtEnd)
                                          strong->scrollToLastItemAnimated(true);
                                  });
}
