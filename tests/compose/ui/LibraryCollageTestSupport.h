// A browser test that opens the library collage screen on library items, presented over a plain root
// screen in the window, once its photos have loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/ui/BrowserUiTestSupport.h"
#include "compose/ui/ZOVCollageViewController.h"

namespace collagetest {

class LibraryCollageTest : public browsertest::BrowserUiTest {
protected:
    ZOVCollageViewController::AssetList assetsFor(const std::vector<std::string>& identifiers) {
        ZOVCollageViewController::AssetList result;
        for (const auto& identifier : identifiers) result.push_back(asset(identifier));
        return result;
    }
    std::shared_ptr<ZOVCollageViewController> open(const ZOVCollageViewController::AssetList& assets) {
        auto screen = ZOVCollageViewController::make();
        screen->setAssets(assets, ZOVCollageViewController::CollectionList(assets.size()));
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(screen, false);
        settle(0.1);
        EXPECT_TRUE(waitFor([&] { return screen->imageLoadingComplete(); }));
        settle(0.3);
        return screen;
    }
};

}  // namespace collagetest
