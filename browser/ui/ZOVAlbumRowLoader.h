// ZOVAlbumRowLoader: the item counts and key thumbnails of album rows, asked of a collections data
// source and cached per collection (persistent identifier). Results go to the main queue
// asynchronously and reach a row only while it still shows their collection; a late result still
// fills the cache. Used by the albums screen, the add-to-album sheet and the picker's album lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "browser/ui/ZOVAlbumTableViewCell.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/base/Cache.h"
#include "platform/ui/TableView.h"

class ZOVAlbumRowLoader {
public:
    // `thumbnailSide` in points; thumbnails are asked at that size in pixels.
    explicit ZOVAlbumRowLoader(double thumbnailSide);

    base::Size thumbnailSize() const { return thumbnailSize_; }
    // An opaque square of the thumbnail size filled with white 0.2 and framed with white 0.4.
    const ui::Image& placeholderThumbnail();

    std::optional<std::uint64_t> cachedCount(const std::string& key) { return shared_->counts.object(key); }
    std::optional<ui::Image> cachedThumbnail(const std::string& key) { return shared_->thumbnails.object(key); }

    void requestCount(const std::shared_ptr<ZOVAlbumTableViewCell>& cell, ZOVCollectionsDataSource& dataSource,
                      const ZOVAssetCollection& collection, bool imagesOnly);
    void requestThumbnail(const std::shared_ptr<ZOVAlbumTableViewCell>& cell, ZOVCollectionsDataSource& dataSource,
                          const ZOVAssetCollection& collection);
    // Cancels the row's pending requests (identifiers that are not 0).
    static void cancelRequests(ZOVAlbumTableViewCell& cell, ZOVCollectionsDataSource& dataSource);

private:
    struct Shared {
        base::Cache<std::string, std::uint64_t> counts;
        base::Cache<std::string, ui::Image> thumbnails;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    base::Size thumbnailSize_;
    double side_;
    ui::Image placeholder_;
};

// A change report of a collection list applied to its table in one update: deletions and insertions
// animated, changed rows reloaded with `reloadAnimation`, and moves only when the two lists pair up.
void applyCollectionsChange(ui::TableView& table, const ZOVIndexPathList& removed, const ZOVIndexPathList& inserted,
                            const ZOVIndexPathList& changed, const ZOVIndexPathList& movedFrom,
                            const ZOVIndexPathList& movedTo, ui::TableViewRowAnimation reloadAnimation);
