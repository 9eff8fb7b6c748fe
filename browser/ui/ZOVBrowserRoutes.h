// The screens of other subsystems that the browser's screens open (the viewer, the photo map, the
// camera, the collage and the two fusion activities) and the share item of one library item. Each is
// registered at start-up by whoever provides it (the photo map and the share item are this
// application's own by default); a road whose screen is not registered does nothing
// (the viewer excepted: the grid opens the page viewer itself).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gl/Context.h"
#include "platform/ui/Activity.h"
#include "platform/ui/ViewController.h"

class ZOVAsset;
class ZOVAssetCollection;

// What the grid asks of a fusion activity (HDR fusion of three bracket shots, flash fusion of a pair).
class ZOVFusionActivity {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    virtual ~ZOVFusionActivity() = default;
    virtual void setImageAssetsToFuse(const AssetList& /*assets*/) {}
    virtual void setEaglContext(const std::shared_ptr<gl::Context>& /*context*/) {}
    // Gets the GL context the screen draws in when none was set, and the kernels its filters check in
    // contexts of their own; runs on a worker before `prepareWithActivityItems` (making a context holds
    // its thread for up to seconds on a busy machine).
    virtual void makeEaglContext() {}
    virtual void setFlashImage(const std::shared_ptr<ZOVAsset>& /*asset*/) {}
    virtual void setNoFlashImage(const std::shared_ptr<ZOVAsset>& /*asset*/) {}
    virtual void prepareWithActivityItems(const std::vector<ui::ActivityItem>& /*items*/) {}
    virtual std::shared_ptr<ui::ViewController> activityViewController() = 0;
    std::function<void()> cancelHandler;
    std::function<void()> completionHandler;
};

enum class ZOVFusionKind { HDR, Flash };

struct ZOVBrowserRoutes {
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    using CollectionPtr = std::shared_ptr<ZOVAssetCollection>;

    // The page viewer on a collection, starting at an item (the viewer of this application when unset).
    std::function<std::shared_ptr<ui::ViewController>(const CollectionPtr&, const std::shared_ptr<ZOVAsset>&)>
        viewer;
    // The photo map of a collection, with the items of interest when there are any.
    std::function<std::shared_ptr<ui::ViewController>(const CollectionPtr&, const std::optional<AssetList>&)>
        photoMap;
    std::function<std::shared_ptr<ui::ViewController>()> camera;
    // The collage screen on items, each with the collection it was chosen in.
    std::function<std::shared_ptr<ui::ViewController>(const AssetList&, const std::vector<CollectionPtr>&)>
        collage;
    // What the collage screen reads before it can be made (its templates, the items' sizes), on a worker
    // under the progress HUD; none: nothing to read.
    std::function<void(const AssetList&)> prepareCollage;
    std::function<std::shared_ptr<ZOVFusionActivity>(ZOVFusionKind)> fusionActivity;
    // The share-sheet item of one item (its file, written when an activity is chosen).
    std::function<ui::ActivityItem(const std::shared_ptr<ZOVAsset>&)> activityItem;

    static ZOVBrowserRoutes& shared();
    // The roads this application provides itself (the photo map, the share item); start-up or a test may
    // replace any of them.
    static ZOVBrowserRoutes applicationDefaults();
};
