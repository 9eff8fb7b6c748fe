// The home screen over a photo library that cannot be opened (its folder is a regular file): every key
// and row answers, and each road that only shows the library's items says why it cannot.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVHomeTableViewCells.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/TableView.h"
#include "support/WindowGestures.h"

namespace {

class HomeWithoutLibraryTest : public browsertest::BrowserUiTest {
protected:
    HomeWithoutLibraryTest() { withLibrary = false; }
    void SetUp() override {
        BrowserUiTest::SetUp();
        home = std::make_shared<ZOVHomeViewController>();
        show(home);
        ASSERT_TRUE(waitFor([&] { return home->tableView()->numberOfRowsInSection(0) == 2; }));
    }
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
    }
    // The alert that says the library cannot be opened is up; its OK, tapped, closes it.
    void expectLibraryAlertAndClose() {
        ASSERT_TRUE(waitFor([&] { return shownAlert() && shownAlert()->view()->window(); }));
        auto alert = shownAlert();
        EXPECT_EQ(alert->title(), "The photo library cannot be opened");
        EXPECT_NE(alert->message().find("library folder"), std::string::npos) << alert->message();
        ASSERT_EQ(alert->actions().size(), 1u);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[0])));
        ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController(); }));
        EXPECT_EQ(navigation->topViewController(), home);
    }

    std::shared_ptr<ZOVHomeViewController> home;
};

// Any key reaches the home screen's key commands: Escape does nothing; the keys of the camera roll, the
// albums, the map and Edit Latest say that the library cannot be opened.
TEST_F(HomeWithoutLibraryTest, KeysAnswerAndTheLibraryRoadsSayWhy) {
    EXPECT_FALSE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    EXPECT_FALSE(navigation->presentedViewController());
    const std::pair<std::string, unsigned> keys[] = {
        {ui::KeyInput::Return, ui::KeyModifier::None},
        {"a", ui::KeyModifier::Command},
        {"m", ui::KeyModifier::Command},
        {"e", ui::KeyModifier::Command | ui::KeyModifier::Shift},
    };
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(window->handleKey(key, modifiers));
        expectLibraryAlertAndClose();
    }
    // Edit opens the picker, whose files source needs no library.
    EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command));
    EXPECT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(
                   navigation->presentedViewController()) != nullptr;
    }));
}

// The two rows, tapped on their titles, say the same.
TEST_F(HomeWithoutLibraryTest, RowsSayThatTheLibraryCannotBeOpened) {
    auto albumsRow = std::dynamic_pointer_cast<ZOVHomeCollectionsTableViewCell>(
        home->tableView()->cellForRowAtIndexPath({0, 0}));
    auto cameraRollRow = std::dynamic_pointer_cast<ZOVHomeCameraRollTableViewCell>(
        home->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(albumsRow && cameraRollRow);
    for (const auto& title : {albumsRow->titleLabel(), cameraRollRow->titleLabel()}) {
        SCOPED_TRACE(title->text());
        window->tap(title->convertPointToView(title->bounds().center(), nullptr));
        expectLibraryAlertAndClose();
    }
}

}  // namespace
