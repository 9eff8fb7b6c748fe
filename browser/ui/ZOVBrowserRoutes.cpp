/*
 * Fills in the two routes served by default, the photo map and the share item, and holds the
 * shared table; the other routes stay empty functions, so callers must test them before calling.
 */
#include "browser/ui/ZOVBrowserRoutes.h"

#include "app/ui/ZOVActivityItemProvider.h"
#include "browser/ui/ZOVPhotoMapViewController.h"

ZOVBrowserRoutes ZOVBrowserRoutes::applicationDefaults() {
    ZOVBrowserRoutes routes;
    routes.photoMap = [](const ZOVBrowserRoutes::CollectionPtr& collection,
                         const std::optional<ZOVBrowserRoutes::AssetList>& interest) {
        auto map = std::make_shared<ZOVPhotoMapViewController>();
        map->setAssetCollection(collection);
        if (interest) map->setAssetsOfInterest(*interest);
        return std::static_pointer_cast<ui::ViewController>(map);
    };
    routes.activityItem = [](const std::shared_ptr<ZOVAsset>& asset) {
        return ui::ActivityItem::withProvider(ZOVActivityItemProvider::activityItemProviderForAsset(asset));
    };
    return routes;
}

ZOVBrowserRoutes& ZOVBrowserRoutes::shared() {
    // Built on first use and returned by reference, so a replaced route is seen by later callers.
    static ZOVBrowserRoutes routes = applicationDefaults();
    return routes;
}
