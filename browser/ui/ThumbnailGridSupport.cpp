/*
 * Carries a thumbnail cell from configuration to leaving the screen, and keeps a grid's layout and
 * scroll position in step with its content. Configuring a cell sets its marks from the asset and
 * the cached info, then starts an info check and a picture request. Both answer later, so each
 * result is matched against the index path the cell had when asked, and pictures against the
 * request ID too. When the cell goes off screen, the same two pieces of work are cancelled. Layout
 * and change batches act on the collection view directly.
 */
#include "browser/ui/ThumbnailGridSupport.h"

#include <algorithm>
#include <cmath>

#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Formatters.h"
#include "platform/base/Queue.h"
#include "platform/ui/Screen.h"

namespace ThumbnailGridSupport {

namespace {
std::optional<std::string> shownExtension(const std::string& extension) {
    return extension.empty() ? std::nullopt : std::optional<std::string>(extension);
}
// A null list counts as no changes of that kind.
std::vector<ui::IndexPath> orEmpty(const ZOVIndexPathList& list) {
    return list ? *list : std::vector<ui::IndexPath>{};
}
}  // namespace

void addInfoOperation(ThumbnailInfoOperations& infoOperations, const std::shared_ptr<ZOVAsset>& asset,
                      const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cell) {
    if (!cell) {
        // Without a cell there is nobody to tell; the check only fills the cache for a later
        // configuration.
        infoOperations.addGetInfoOperationForAsset(asset);
        return;
    }
    std::weak_ptr<ZOVThumbnailCollectionViewCell> weakCell = cell;
    auto token = cell->indexPath();
    infoOperations.addGetInfoOperationForAsset(asset, [weakCell, token](const ThumbnailInfo& info) {
        auto strong = weakCell.lock();
        // Cells are reused: one asked for at item 5 may show item 40 when the answer comes, and
        // then the result is dropped here. It stays in the cache for the next time item 5 is
        // configured.
        if (!strong || strong->indexPath() != token) return;
        strong->setEdited(info.isEdited);
        strong->setFileExtension(shownExtension(info.fileExtension));
    });
}

// Asks for the item's picture at a pixel size for the cell as configured now. The cell's earlier request
// is cancelled, and what it still delivers is dropped: a picture lands only while the cell still carries
// the configuration and the request it was asked for, so a late soft picture never covers a sharp one.
static void requestPicture(const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cellPointer,
                           const std::shared_ptr<ZOVAsset>& assetPointer,
                           const std::shared_ptr<ZOVCachingImageManager>& imageManager, base::Size pixels) {
    auto& cell = *cellPointer;
    if (cell.imageRequestID() != 0) imageManager->cancelImageRequest(cell.imageRequestID());
    // Cleared before the new request, so the cell does not carry the ID of a cancelled one in the
    // meantime; 0 stands for no request.
    cell.setImageRequestID(0);
    std::weak_ptr<ZOVThumbnailCollectionViewCell> weakCell = cellPointer;
    auto token = cell.indexPath();
    // Known once the request is made; its results reach the main queue only after that.
    auto requestID = std::make_shared<photos::ImageRequestID>(photos::kInvalidImageRequestID);
    auto mode = cell.imageContentMode() == ui::ContentMode::ScaleAspectFit
                    ? photos::ImageContentMode::AspectFit
                    : photos::ImageContentMode::AspectFill;
    *requestID = imageManager->requestImageForAsset(
        *assetPointer, pixels, mode, [weakCell, token, requestID](const ui::Image& image) {
            base::Queue::main().async([weakCell, token, requestID, image] {
                auto again = weakCell.lock();
                // A null image is ignored, so a failed delivery leaves the picture already in the
                // cell.
                if (again && again->indexPath() == token && again->imageRequestID() == *requestID &&
                    !image.isNull())
                    again->setImage(image);
            });
        });
    cell.setImageRequestID(*requestID);
}

// Both pointers must be non-null. The identifier is set before the cache lookup, which reads it
// back from the cell, and the picture is requested once the marks are in place.
base::Size configureCell(const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cellPointer,
                         const std::shared_ptr<ZOVAsset>& assetPointer,
                         const std::shared_ptr<ZOVCachingImageManager>& imageManager,
                         ThumbnailInfoOperations& infoOperations, const CellOptions& options,
                         base::Size fallbackItemSize) {
    auto& cell = *cellPointer;
    auto& asset = *assetPointer;
    const auto& screen = ui::Screen::main();
    cell.setAssetPersistentIdentifier(asset.persistentIdentifier().value_or(""));
    cell.setEnableSelectionOverlayImage(options.selectionOverlay);
    cell.setTintColor(ZOVUISkin::sharedSkin().selectionColor());
    // A reused cell may still carry the previous item's mark, and the info that would correct it
    // may not be cached yet.
    cell.setEdited(false);
    std::uint64_t subtypes = asset.mediaSubtypes();
    // Clears just the panorama bit; the other subtype marks stay as the asset reports them.
    if (options.clearPanoramaBadge) subtypes &= ~ZOVThumbnailCollectionViewCell::kMediaSubtypePanorama;
    cell.setMediaSubtypes(subtypes);
    if (asset.assetType() == 1) {
        // Cached info is shown at once so that the marks need not wait for the worker. A new check
        // is queued all the same and overwrites them if the item has changed.
        if (auto info = infoOperations.cachedInfo(cell.assetPersistentIdentifier())) {
            cell.setEdited(info->isEdited);
            cell.setFileExtension(shownExtension(info->fileExtension));
        }
        addInfoOperation(infoOperations, assetPointer, cellPointer);
    }
    base::Size bounds = cell.bounds().size;
    // A cell that has not been laid out has no width yet, so the caller's item size stands in for
    // it.
    if (bounds.width <= 0) bounds = fallbackItemSize;
    // Points become pixels: a 93-point cell on a screen of scale 3 asks for 279 by 279.
    base::Size pixels{bounds.width * screen.scale(), bounds.height * screen.scale()};
    requestPicture(cellPointer, assetPointer, imageManager, pixels);
    std::weak_ptr<ZOVThumbnailCollectionViewCell> weakCell = cellPointer;
    std::weak_ptr<ZOVCachingImageManager> weakManager = imageManager;
    // The cell is given this closure, so it captures the cell weakly; a strong pointer could make
    // the cell keep itself alive. The asset is held strongly, so a later request does not depend
    // on the caller keeping it.
    cell.setPictureRequest(pixels, [weakCell, assetPointer, weakManager](base::Size larger) {
        auto again = weakCell.lock();
        auto manager = weakManager.lock();
        if (again && manager) requestPicture(again, assetPointer, manager, larger);
    });
    return pixels;
}

std::shared_ptr<ui::View> makeGridView(std::shared_ptr<ui::CollectionViewFlowLayout>& layout,
                                       std::shared_ptr<ui::CollectionView>& collectionView) {
    // Only a starting size: the flexible mask lets the collection view follow the root when that
    // is resized.
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    layout = std::make_shared<ui::CollectionViewFlowLayout>();
    collectionView = std::make_shared<ui::CollectionView>(root->bounds(), layout);
    collectionView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(collectionView);
    return root;
}

void cellDidEndDisplaying(ZOVThumbnailCollectionViewCell* cell, const std::shared_ptr<ZOVAsset>& asset,
                          ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations) {
    if (cell && cell->imageRequestID() != 0) {
        imageManager.cancelImageRequest(cell->imageRequestID());
        // With the ID at 0, a picture already posted to the main queue no longer matches its
        // request and is dropped.
        cell->setImageRequestID(0);
    }
    if (asset) infoOperations.cancelGetInfoOperationForAsset(*asset);
}

void prefetch(const std::vector<std::shared_ptr<ZOVAsset>>& assets, base::Size size,
              ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations) {
    imageManager.startCachingImagesForAssets(assets, size, photos::ImageContentMode::AspectFill);
    // A null asset is tolerated here because the info operations return early on one.
    for (const auto& asset : assets) addInfoOperation(infoOperations, asset, nullptr);
}

void cancelPrefetch(const std::vector<std::shared_ptr<ZOVAsset>>& assets, base::Size size,
                    ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations) {
    // Pass the size that was given when caching started, so that both calls describe the same
    // pictures; the content mode already agrees.
    imageManager.stopCachingImagesForAssets(assets, size, photos::ImageContentMode::AspectFill);
    for (const auto& asset : assets)
        if (asset) infoOperations.cancelGetInfoOperationForAsset(*asset);
}

ThumbnailGridLayout applyLayout(ui::CollectionViewFlowLayout& layout, base::Size size, bool panorama) {
    // A 375 by 667 view gives spacing 1 and four columns of 93-point items: 4 * 93 + 3 gaps fill
    // 375 exactly, so the side insets are 0.
    auto grid = ThumbnailGridLayout::compute(size, panorama);
    layout.setMinimumInteritemSpacing(grid.spacing);
    layout.setMinimumLineSpacing(grid.spacing);
    layout.setItemSize(grid.itemSize);
    layout.setSectionInset(grid.sectionInset);
    // Comes after all the setters, so the next layout pass uses the complete new geometry.
    layout.invalidateLayout();
    return grid;
}

std::optional<ui::IndexPath> lastVisibleItem(ui::CollectionView& collectionView) {
    std::optional<ui::IndexPath> last;
    for (auto path : collectionView.indexPathsForVisibleItems())
        if (!last || path.item > last->item) last = path;
    return last;
}

// The offset that shows content up to `contentY` at the bottom of what the bars leave visible, kept within
// the offsets the view can scroll to: content shorter than the view stays at its top, under the top bar.
static double bottomAlignedOffset(const ui::CollectionView& collectionView, double contentY) {
    // Content 1000 high in a 600-point view with a bottom inset of 50 wants offset 450, which puts
    // the last row just above the bar. Content 300 high wants -250 and is clamped to the minimum
    // offset.
    const double wanted = contentY + collectionView.adjustedContentInset().bottom - collectionView.bounds().size.height;
    return std::clamp(wanted, collectionView.minimumContentOffset().y, collectionView.maximumContentOffset().y);
}

bool isScrolledToLastItem(const ui::CollectionView& collectionView) {
    base::Point offset = collectionView.contentOffset();
    base::Size content = collectionView.contentSize();
    // Rounding absorbs fractions of a point: with content 1000 and a frame of 600, an offset of
    // 399.6 counts as the end. Content shorter than the frame makes the right side negative, so a
    // grid resting at offset 0 counts as at its end.
    return std::round(offset.y) >= std::round(content.height - collectionView.frame().size.height);
}

void scrollToLastItem(ui::CollectionView& collectionView, bool animated) {
    // Pending layout is finished first, so that the height read next includes items just added.
    collectionView.layoutIfNeeded();
    base::Size content = collectionView.collectionViewLayout()->collectionViewContentSize();
    collectionView.setContentOffset({0, bottomAlignedOffset(collectionView, content.height)}, animated);
}

void applyChangeBatch(const std::shared_ptr<ui::CollectionView>& collectionView, const ZOVIndexPathList& removed,
                      const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                      const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo,
                      std::function<void()> done) {
    // Must be read before the batch: insertions make the content taller, and a grid that was at
    // its end would no longer appear to be.
    bool wasAtEnd = isScrolledToLastItem(*collectionView);
    std::vector<std::pair<ui::IndexPath, ui::IndexPath>> moves;
    // Moves are paired by position, so lists of different lengths cannot be matched and are left
    // out; the rest of the batch still applies.
    if (movedFrom && movedTo && !movedFrom->empty() && movedFrom->size() == movedTo->size())
        for (std::size_t i = 0; i < movedFrom->size(); ++i) moves.push_back({(*movedFrom)[i], (*movedTo)[i]});
    std::weak_ptr<ui::CollectionView> weak = collectionView;
    collectionView->applyChanges(orEmpty(removed), orEmpty(inserted), moves, orEmpty(changed),
                                 [weak, wasAtEnd, done](bool) {
                                     auto strong = weak.lock();
                                     // If the view has gone by now, `done` is not called either.
                                     if (!strong) return;
                                     // The scroll is animated, so `done` runs once it has been
                                     // started, not when it comes to rest.
                                     if (wasAtEnd) scrollToLastItem(*strong, true);
                                     if (done) done();
                                 });
}

std::string titleForCollection(const std::shared_ptr<ZOVAssetCollection>& collection) {
    if (!collection) return "";
    // An empty title is treated like a missing one and falls through to the start date, shown
    // without a time; with neither, the result is "".
    if (auto title = collection->localizedTitle(); title && !title->empty()) return *title;
    auto start = collection->startDate();
    if (!start) return "";
    base::DateFormatter formatter;
    formatter.setDateStyle(base::DateFormatter::Style::Medium);
    formatter.setTimeStyle(base::DateFormatter::Style::None);
    return formatter.stringFromDate(*start);
}

}  // namespace ThumbnailGridSupport
