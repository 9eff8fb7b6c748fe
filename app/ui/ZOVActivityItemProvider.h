// ZOVActivityItemProvider: one library item in the share sheets of the grid and the viewer. Its
// placeholder is an empty image and its preview picture the item's small square thumbnail; when an activity is chosen it writes the item's file into a folder of
// its own under the private temporary folder and hands over that file (nothing when the write fails).
// The collage and fusion activities work on the library items themselves and get an empty image.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/Activity.h"

class ZOVAsset;

class ZOVActivityItemProvider : public ui::ActivityItemProvider {
public:
    // The activities that take the library items themselves.
    static constexpr const char* kCollageActivityType = "com.vund.pixqua.activity.collage";
    static constexpr const char* kFlashMixerActivityType = "com.korvella.pixqua.flash-mixer";
    static constexpr const char* kHDRFusionActivityType = "com.korvella.pixqua.hdr-fuse";
    // How long item() waits for the file at most.
    static constexpr double kWriteTimeout = 300;

    static std::shared_ptr<ZOVActivityItemProvider> activityItemProviderForAsset(std::shared_ptr<ZOVAsset> asset);
    explicit ZOVActivityItemProvider(std::shared_ptr<ZOVAsset> asset);
    ~ZOVActivityItemProvider() override;

    const std::shared_ptr<ZOVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<ZOVAsset> asset) { asset_ = std::move(asset); }

    // Blocks the calling (background) thread until the file is written.
    ui::ActivityItem item() override;
    // The item's square thumbnail, read on the calling (background) thread.
    ui::Image previewImage() override;
    // Why the last item() handed over nothing.
    std::optional<base::Error> lastError() const;

private:
    std::shared_ptr<ZOVAsset> asset_;
    mutable std::mutex mutex_;  // guards the two below
    std::optional<base::Error> lastError_;
    std::string exportedFile_;
    bool keepExportedFile_ = false;
};
