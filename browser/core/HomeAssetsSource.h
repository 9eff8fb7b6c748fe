// HomeAssetsSource: the items of one collection as the home screen's rows and strip read them (one
// section, oldest first), with change reports on the main queue. CameraRollAssetsSource serves it
// from the photo library's camera roll and follows the library's changes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/Asset.h"
#include "platform/photos/Fetch.h"
#include "platform/photos/PhotoLibrary.h"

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

class CameraRollAssetsSource : public HomeAssetsSource,
                               public std::enable_shared_from_this<CameraRollAssetsSource> {
public:
    // Fetches the camera roll of `library` (the shared library when null) and starts observing it.
    static std::shared_ptr<CameraRollAssetsSource> make(
        std::shared_ptr<photos::PhotoLibrary> library = nullptr);
    ~CameraRollAssetsSource() override;

    std::string title() const override;
    std::size_t assetCount() const override { return result_.count(); }
    photos::AssetPtr assetAtIndex(std::size_t index) const override;
    std::optional<std::size_t> indexOfAsset(const std::string& localIdentifier) const override;
    const photos::FetchResult<photos::Asset>& fetchResult() const { return result_; }
    const std::shared_ptr<photos::PhotoLibrary>& library() const { return library_; }

private:
    void libraryDidChange(const photos::Change& change);
    std::shared_ptr<photos::PhotoLibrary> library_;
    photos::FetchResult<photos::Asset> result_;
    photos::PhotoLibrary::ObserverToken token_ = 0;
    std::string title_ = "Camera Roll";
};
