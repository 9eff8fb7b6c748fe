// A browser test that opens the library collage screen on library items, presented over a plain root
// screen in the window, once its photos have loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/ZOVShareActivities.h"
#include "browser/ui/BrowserUiTestSupport.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "support/WindowGestures.h"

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
    // A tap in the middle of the control where the window shows it.
    void press(const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
        settle(0.5);
    }
    // The row of the share sheet whose title is `title`: the control holding the label.
    static std::shared_ptr<ui::View> sheetRow(const std::shared_ptr<ui::View>& view,
                                              const std::string& title) {
        for (const auto& sub : view->subviews()) {
            if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text() == title) {
                auto row = label->superview();
                while (row && !std::dynamic_pointer_cast<ui::Control>(row)) row = row->superview();
                return row;
            }
            if (auto found = sheetRow(sub, title)) return found;
        }
        return nullptr;
    }
    // The screen's share sheet opened through its button, and its "Save a Copy" row pressed: the sheet
    // (through `sheet`).
    void pressSaveACopy(const std::shared_ptr<ZOVCollageViewController>& screen,
                        std::shared_ptr<ui::ActivityViewController>& sheet) {
        press(screen->shareButton());
        ASSERT_TRUE(waitFor([&] {
            sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
            return sheet && sheet->isViewLoaded() && sheet->view()->window() && !sheet->isBeingPresented();
        }));
        settle(0.3);
        auto saveRow = sheetRow(sheet->view(), ZOVSaveActivity::kTitle);
        ASSERT_TRUE(saveRow) << "the sheet offers no " << ZOVSaveActivity::kTitle;
        press(saveRow);
    }
};

}  // namespace collagetest
