/*
 * Fills in two browser routes and the viewer's share sheet factory, so that those screens open a
 * collage through callbacks. The browser calls prepareCollage and collage with its selection; the
 * viewer's factory wraps a single asset in a share sheet with a collage activity.
 */
#include "compose/ui/ZOVCollageRoads.h"

#include "app/ui/ZOVActivityItemProvider.h"
#include "app/ui/ZOVActivityViewController.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "compose/core/CollageTemplateManager.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "viewer/ui/ZOVAssetPageViewController.h"

void installCollageRoads() {
    ZOVBrowserRoutes::shared().collage = [](const ZOVBrowserRoutes::AssetList& assets,
                                            const std::vector<ZOVBrowserRoutes::CollectionPtr>& collections) {
        auto screen = ZOVCollageViewController::make();
        screen->setAssets(assets, collections);
        return std::static_pointer_cast<ui::ViewController>(screen);
    };
    ZOVBrowserRoutes::shared().prepareCollage = [](const ZOVBrowserRoutes::AssetList& assets) {
        // Loads the templates and asks each asset for its dimensions, which the collage screen
        // asks for again in imageSizeAtIndex. Null entries are skipped.
        CollageTemplateManager::loadBundleTemplatesOnce();
        for (const auto& asset : assets)
            if (asset) asset->dimensions();
    };
    // The viewer's share sheet: the item's file, with the collage of that item among the activities.
    ZOVAssetPageViewController::setShareSheetFactory(
        [](const std::shared_ptr<ZOVAsset>& asset,
           const std::shared_ptr<ZOVAssetCollection>& collection) -> std::shared_ptr<ui::ViewController> {
            auto provider = ZOVActivityItemProvider::activityItemProviderForAsset(asset);
            // No provider means no sheet at all, so the viewer has to expect null.
            if (!provider) return nullptr;
            auto collage = std::make_shared<ZOVCollageActivity>();
            // The activity opens on these lists and ignores the sheet's own items, so they must be
            // set before it is performed.
            collage->setAssets({asset}, {collection});
            return std::make_shared<ZOVActivityViewController>(
                std::vector<ui::ActivityItem>{ui::ActivityItem::withProvider(provider)},
                std::vector<std::shared_ptr<ui::Activity>>{collage});
        });
}
