// ZOVAssetsDataSourceProtocol and ZOVAssetsDataSourceDelegate: index-path access to the items of one
// collection, removal, deletion and reverting, and the change reports the list screens apply.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/IndexPath.h"

class ZOVAsset;
class ZOVAssetCollection;
class ZOVAssetsDataSourceProtocol;

struct ZOVAssetsDataSourceFetchOptions {
    bool imagesOnly = false;
};

// A list of index paths of a report; none stands for the design's nil list (no such index set).
using ZOVIndexPathList = std::optional<std::vector<ui::IndexPath>>;

// A change of a fetch result as index paths in section 0: removed positions before the change (those
// below the count before), inserted and changed positions after it (a changed position that is also a
// removed one is left out), and the moves in the library's order (none without moves).
struct ZOVChangeReport {
    std::vector<ui::IndexPath> removed, inserted, changed;
    ZOVIndexPathList movedFrom, movedTo;

    template <typename T>
    static ZOVChangeReport fromDetails(const photos::FetchResultChangeDetails<T>& details) {
        ZOVChangeReport report;
        auto path = [](std::size_t index) { return ui::IndexPath::forItem(int(index), 0); };
        std::size_t countBefore = details.fetchResultBeforeChanges.count();
        for (auto index : details.removedIndexes)
            if (index < countBefore) report.removed.push_back(path(index));
        for (auto index : details.insertedIndexes) report.inserted.push_back(path(index));
        for (auto index : details.changedIndexes)
            if (!std::binary_search(details.removedIndexes.begin(), details.removedIndexes.end(), index))
                report.changed.push_back(path(index));
        if (details.hasMoves()) {
            report.movedFrom.emplace();
            report.movedTo.emplace();
            details.enumerateMovesWithBlock([&](std::size_t from, std::size_t to) {
                report.movedFrom->push_back(path(from));
                report.movedTo->push_back(path(to));
            });
        }
        return report;
    }
};

// Told on the main thread. Every operation has a default that does nothing; implementsReport() says
// whether the delegate takes incremental reports (a delegate without them only gets reloads).
class ZOVAssetsDataSourceDelegate {
public:
    virtual ~ZOVAssetsDataSourceDelegate() = default;
    virtual void dataSourceWasDeleted(ZOVAssetsDataSourceProtocol& /*dataSource*/) {}
    virtual void dataSourceWasChanged(ZOVAssetsDataSourceProtocol& /*dataSource*/) {}
    virtual void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol& /*dataSource*/) {}
    virtual bool implementsReport() const { return true; }
    // Removed paths are positions before the change; inserted, changed and to-paths after it.
    virtual void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol& /*dataSource*/,
                                        const ZOVIndexPathList& /*removed*/,
                                        const ZOVIndexPathList& /*inserted*/,
                                        const ZOVIndexPathList& /*changed*/,
                                        const ZOVIndexPathList& /*movedFrom*/,
                                        const ZOVIndexPathList& /*movedTo*/) {}
};

class ZOVAssetsDataSourceProtocol {
public:
    using Completion = std::function<void(bool success, std::optional<base::Error> error)>;

    virtual ~ZOVAssetsDataSourceProtocol() = default;

    virtual bool performFetchWithError(std::optional<base::Error>* error) = 0;
    virtual bool performFetchWithOptions(const std::optional<ZOVAssetsDataSourceFetchOptions>& options,
                                         std::optional<base::Error>* error) = 0;
    virtual void removeItemAtIndexPath(ui::IndexPath indexPath, Completion completionHandler) = 0;
    virtual bool removeAllAdjustmentsForItemAtIndexPath(ui::IndexPath indexPath) = 0;
    virtual bool canDeleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& indexPaths) = 0;
    virtual void deleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                         Completion completionHandler) = 0;
    virtual std::optional<std::string> sectionNameAtIndex(std::uint64_t section) = 0;
    virtual std::int64_t numberOfAssetsInSection(std::int64_t section) = 0;
    virtual std::shared_ptr<ZOVAsset> assetAtIndexPath(ui::IndexPath indexPath) = 0;
    virtual std::vector<std::shared_ptr<ZOVAsset>> assetsAtIndexPaths(
        const std::vector<ui::IndexPath>& indexPaths) = 0;
    virtual std::optional<ui::IndexPath> indexPathForAsset(const ZOVAsset& asset) = 0;
    virtual void clearCaches() = 0;
    virtual bool canRemoveItems() = 0;
    virtual bool canDeleteItems() = 0;
    virtual std::int64_t numberOfSections() = 0;
    virtual std::shared_ptr<ZOVAssetsDataSourceDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<ZOVAssetsDataSourceDelegate> delegate) = 0;
};
