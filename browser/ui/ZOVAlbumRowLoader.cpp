/*
 * Fetches album counts and thumbnails for table rows without blocking, and applies list changes to
 * a table. A row first shows what the cache or the placeholder offers; a request then fills the
 * cache and updates the cell if its identifier still matches. Callers must therefore set the
 * cell's identifier before they ask. The caches sit in a shared block that callbacks hold weakly,
 * so an answer arriving after the loader is gone is dropped.
 */
#include "browser/ui/ZOVAlbumRowLoader.h"

#include "platform/base/Queue.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Screen.h"

// Requests use pixels while side_ stays in points for drawing: a side of 40 on a screen of scale 2
// asks for 80 by 80.
ZOVAlbumRowLoader::ZOVAlbumRowLoader(double thumbnailSide) : side_(thumbnailSide) {
    double scale = ui::Screen::main().scale();
    thumbnailSize_ = {thumbnailSide * scale, thumbnailSide * scale};
}

const ui::Image& ZOVAlbumRowLoader::placeholderThumbnail() {
    // Drawn on first use and then kept, so all rows waiting for a picture share one image.
    if (placeholder_.isNull()) {
        ui::ImageRendererFormat format;
        format.opaque = true;
        ui::ImageRenderer renderer({side_, side_}, format);
        placeholder_ = renderer.image([this](ui::GraphicsContext& context) {
            context.setFillColor(ui::Color::white(0.2));
            context.fillRect({0, 0, side_, side_});
            context.setStrokeColor(ui::Color::white(0.4));
            context.setLineWidth(1);
            // A 1-point line is centred on its path. With a side of 40 the path runs from 0.5 to
            // 39.5, so the line fills 0 to 1 and 39 to 40 and none of it is cut off.
            context.strokeRect({0.5, 0.5, side_ - 1, side_ - 1});
        });
    }
    return placeholder_;
}

void ZOVAlbumRowLoader::requestCount(const std::shared_ptr<ZOVAlbumTableViewCell>& cell,
                                     ZOVCollectionsDataSource& dataSource, const ZOVAssetCollection& collection,
                                     bool imagesOnly) {
    std::string key = collection.persistentIdentifier().value_or("");
    std::weak_ptr<ZOVAlbumTableViewCell> weakCell = cell;
    std::weak_ptr<Shared> weakShared = shared_;
    auto id = dataSource.requestItemCountForAssetCollection(
        collection, imagesOnly, [weakCell, weakShared, key](std::uint64_t count) {
            // Never waits for the main queue: the count is handed over and the worker goes on.
            base::Queue::main().async([weakCell, weakShared, key, count] {
                // Stored before the cell is checked, so the count is kept even if the row has been
                // reused or freed.
                if (auto shared = weakShared.lock()) shared->counts.setObject(key, count);
                auto strong = weakCell.lock();
                if (strong && strong->persistentIdentifier() == key) strong->setCount(count);
            });
        });
    // Kept on the cell so that cancelRequests can find it later.
    cell->setCountRequestIdentifier(id);
}

void ZOVAlbumRowLoader::requestThumbnail(const std::shared_ptr<ZOVAlbumTableViewCell>& cell,
                                         ZOVCollectionsDataSource& dataSource, const ZOVAssetCollection& collection) {
    std::string key = collection.persistentIdentifier().value_or("");
    std::weak_ptr<ZOVAlbumTableViewCell> weakCell = cell;
    std::weak_ptr<Shared> weakShared = shared_;
    auto id = dataSource.requestThumbnailForAssetCollection(
        collection, thumbnailSize_, [weakCell, weakShared, key](const ui::Image& image) {
            // A null image is not cached, so the placeholder stays and the thumbnail is requested
            // again when the row is next built.
            if (image.isNull()) return;
            // Unlike the count, the image is cached straight from the callback, before the hop to
            // the main queue; only the cell update waits for it.
            if (auto shared = weakShared.lock()) shared->thumbnails.setObject(key, image);
            base::Queue::main().async([weakCell, key, image] {
                auto strong = weakCell.lock();
                if (strong && strong->persistentIdentifier() == key) strong->setImage(image);
            });
        });
    cell->setThumbnailRequestIdentifier(id);
}

void ZOVAlbumRowLoader::cancelRequests(ZOVAlbumTableViewCell& cell, ZOVCollectionsDataSource& dataSource) {
    if (cell.countRequestIdentifier() != 0) dataSource.cancelRequest(cell.countRequestIdentifier());
    if (cell.thumbnailRequestIdentifier() != 0) dataSource.cancelRequest(cell.thumbnailRequestIdentifier());
}

// A list that is absent or empty is skipped, so a report may carry any mix of changes.
void applyCollectionsChange(ui::TableView& table, const ZOVIndexPathList& removed, const ZOVIndexPathList& inserted,
                            const ZOVIndexPathList& changed, const ZOVIndexPathList& movedFrom,
                            const ZOVIndexPathList& movedTo, ui::TableViewRowAnimation reloadAnimation) {
    table.beginUpdates();
    if (removed && !removed->empty()) table.deleteRowsAtIndexPaths(*removed, ui::TableViewRowAnimation::Automatic);
    if (inserted && !inserted->empty()) table.insertRowsAtIndexPaths(*inserted, ui::TableViewRowAnimation::Automatic);
    if (changed && !changed->empty()) table.reloadRowsAtIndexPaths(*changed, reloadAnimation);
    // Entry i of one list moves to entry i of the other. With two sources and one target the pairs
    // are unclear, so no row is moved, while the other changes still apply.
    if (movedFrom && movedTo && !movedFrom->empty() && movedFrom->size() == movedTo->size())
        for (std::size_t i = 0; i < movedFrom->size(); ++i) table.moveRowAtIndexPath((*movedFrom)[i], (*movedTo)[i]);
    table.endUpdates();
}
