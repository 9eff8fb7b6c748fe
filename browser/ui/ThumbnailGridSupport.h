// What the two thumbnail grids (the browser's and the picker's) do alike: configure a cell's marks and
// thumbnail request for an item, apply a library change batch keeping the end in view, and tell
// whether the grid shows its end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/core/ThumbnailGridLayout.h"
#include "browser/core/ThumbnailInfoOperations.h"
#include "library/core/ZOVAssetsDataSource.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"

class ZOVAsset;
class ZOVAssetCollection;
class ZOVThumbnailCollectionViewCell;

namespace ThumbnailGridSupport {

struct CellOptions {
    bool selectionOverlay = false;
    bool clearPanoramaBadge = false;  // the panoramas album, and the pad where the shape shows it
};

// Marks, cached file info (and a new info operation) and the thumbnail request, matched against the
// cell's index-path token and its request; returns the pixel size asked for. A cell later laid out
// larger than that asks again at its new size.
base::Size configureCell(const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cellPointer,
                         const std::shared_ptr<ZOVAsset>& assetPointer,
                         const std::shared_ptr<ZOVCachingImageManager>& imageManager,
                         ThumbnailInfoOperations& infoOperations, const CellOptions& options,
                         base::Size fallbackItemSize);

// Queues the info check of an item; with a cell, the result reaches it only while it still shows the
// same configuration.
void addInfoOperation(ThumbnailInfoOperations& infoOperations, const std::shared_ptr<ZOVAsset>& asset,
                      const std::shared_ptr<ZOVThumbnailCollectionViewCell>& cell);

// The grid's view: a collection view with a flow layout filling a phone-sized root view.
std::shared_ptr<ui::View> makeGridView(std::shared_ptr<ui::CollectionViewFlowLayout>& layout,
                                       std::shared_ptr<ui::CollectionView>& collectionView);

// A cell left the screen: its thumbnail request and its item's info operation are cancelled.
void cellDidEndDisplaying(ZOVThumbnailCollectionViewCell* cell, const std::shared_ptr<ZOVAsset>& asset,
                          ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations);

// Items about to show are prepared at the grid's thumbnail size and their info checked; preparing
// stops (and the checks are cancelled) for items that will not show after all.
void prefetch(const std::vector<std::shared_ptr<ZOVAsset>>& assets, base::Size size,
              ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations);
void cancelPrefetch(const std::vector<std::shared_ptr<ZOVAsset>>& assets, base::Size size,
                    ZOVCachingImageManager& imageManager, ThumbnailInfoOperations& infoOperations);

// The grid's title for a collection: its own title, or for one without (a moment) its start date as the
// albums list shows it.
std::string titleForCollection(const std::shared_ptr<ZOVAssetCollection>& collection);

// Computes the grid for a view size and gives it to the flow layout.
ThumbnailGridLayout applyLayout(ui::CollectionViewFlowLayout& layout, base::Size size, bool panorama);

// The visible item with the greatest item number.
std::optional<ui::IndexPath> lastVisibleItem(ui::CollectionView& collectionView);

bool isScrolledToLastItem(const ui::CollectionView& collectionView);
void scrollToLastItem(ui::CollectionView& collectionView, bool animated);

// One batch: deletions, insertions, reloads, and moves when the two move lists pair up; a grid that
// showed its end scrolls to the new end afterwards. `done` runs when the batch has been applied.
void applyChangeBatch(const std::shared_ptr<ui::CollectionView>& collectionView, const ZOVIndexPathList& removed,
                      const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                      const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo,
                      std::function<void()> done = nullptr);

}  // namespace ThumbnailGridSupport
