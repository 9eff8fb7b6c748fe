// HomeAssetsSource: the items of one collection as the home screen's rows and strip read them (one
// section, oldest first), with change reports on the main queue. CameraRollAssetsSource serves it
// from the library's data manager over the camera roll.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/Asset.h"

struct HomeAssetsChange {
    bool reloaded = false;  // the content was replaced: no incremental report
    std::vector<std::size_t> removed, inserted, changed;
    std::vector<std::pair<std::size_t, std::size_t>> moves;
};

class HomeAssetsSource {
public:
    virtual ~HomeAssetsSource() = default;
    virtual std::string title() const = 0;
    virtual std::size_t assetCount() const = 0;
    virtual photos::AssetPtr assetAtIndex(std::size_t index) const = 0;
    virtual std::optional<std::size_t> indexOfAsset(const std::string& localIdentifier) const = 0;
    // Told on the main queue after the content changed (the new content is in place).
    std::function<void(const HomeAssetsChange&)> onChange;
};

class ZOVAssetsDataManager;
class ZOVAssetCollection;

// The camera roll through the library's data manager, which observes the library and reports each
// change on the main queue.
class CameraRollAssetsSource : public HomeAssetsSource,
                               public std::enable_shared_from_this<CameraRollAssetsSource> {
public:
    // The items read at once when the camera roll is fetched (a screenful of the grid and more); the
    // rest follows on the library's worker.
    static constexpr std::size_t kFirstPageSize = 256;
    // Fetches the camera roll of the shared library: the newest items first, the rest of the list on
    // the library's worker (the count is whole at once; positions before the first page answer no
    // item until the rest is in place).
    static std::shared_ptr<CameraRollAssetsSource> make(std::size_t firstPageSize = kFirstPageSize);
    ~CameraRollAssetsSource() override;

    std::string title() const override;
    std::size_t assetCount() const override;
    photos::AssetPtr assetAtIndex(std::size_t index) const override;
    std::optional<std::size_t> indexOfAsset(const std::string& localIdentifier) const override;
    const std::shared_ptr<ZOVAssetsDataManager>& dataManager() const { return dataManager_; }

private:
    class Forwarder;
    std::shared_ptr<ZOVAssetsDataManager> dataManager_;
    std::shared_ptr<Forwarder> forwarder_;
};
