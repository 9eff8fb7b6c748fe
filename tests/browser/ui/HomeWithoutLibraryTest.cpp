// The home screen over a photo library that cannot be opened (its folder is a regular file): every key
// and row answers, each road that only shows the library's items says why it cannot, and so does each
// library source of the picker Edit opens, while its Files still picks.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVHomeTableViewCells.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "support/WindowGestures.h"

namespace {

// A file dialog that answers every request with the paths it holds.
class AnsweringDialogs : public ui::FileDialogProvider {
public:
    std::vector<std::string> answer;
    void run(const ui::FileDialogRequest&, std::function<void(std::vector<std::string>)> completion) override {
        completion(answer);
    }
};

// The label under `view` whose words begin with `start`, when it is shown.
std::shared_ptr<ui::Label> shownLabel(const std::shared_ptr<ui::View>& view, const std::string& start) {
    if (!view || view->isHidden()) return nullptr;
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text().starts_with(start))
        return label;
    for (const auto& child : view->subviews())
        if (auto found = shownLabel(child, start)) return found;
    return nullptr;
}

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

    // How many light pixels the window draws inside the label's frame (over the dark page).
    int lightPixelsIn(const ui::Label& label) {
        window->layoutIfNeeded();
        const ui::Image picture = window->render();
        const QImage pixels = picture.qimage();
        const base::Rect frame =
            label.convertRectToView(label.bounds(), nullptr).intersection(window->bounds());
        int light = 0;
        for (int y = int(frame.minY() * picture.scale()); y < int(frame.maxY() * picture.scale()); ++y)
            for (int x = int(frame.minX() * picture.scale()); x < int(frame.maxX() * picture.scale()); ++x)
                if (qGray(pixels.pixel(x, y)) > 140) ++light;
        return light;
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

namespace {

// The picker Edit opens: each of its library sources, tapped in the source list, opens a page that says
// why it is empty; Files still picks a file, which the picker hands on.
TEST_F(HomeWithoutLibraryTest, PickerSourcesSayWhyTheyAreEmptyAndFilesStillPick) {
    auto dialogs = std::make_shared<AnsweringDialogs>();
    ui::DocumentPicker::setProvider(dialogs);
    struct RestoreDialogs {
        ~RestoreDialogs() { ui::DocumentPicker::setProvider(nullptr); }
    } restore;
    ASSERT_TRUE(window->handleKey("e", ui::KeyModifier::Command));
    std::shared_ptr<ZOVMultiImagePickerViewController> picker;
    ASSERT_TRUE(waitFor([&] {
        picker = std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(navigation->presentedViewController());
        return picker && picker->view()->window() && !picker->isBeingPresented();
    }));
    auto stack = picker->embeddedNavigationController();
    auto list = std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(stack->viewControllers().front());
    ASSERT_TRUE(list);
    const auto& rows = ZOVMIPLibraryViewController::rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].tag == ZOVMIPLibraryViewController::kFilesRowTag) continue;
        SCOPED_TRACE(rows[index].title);
        ASSERT_TRUE(waitFor([&] { return stack->topViewController() == list && !stack->isTransitioning(); }));
        auto row = list->tableView()->cellForRowAtIndexPath({0, int(index)});
        ASSERT_TRUE(row);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, row));
        std::shared_ptr<ui::ViewController> page;
        ASSERT_TRUE(waitFor([&] {
            page = stack->topViewController();
            return page != list && page->view()->window() && !stack->isTransitioning();
        }));
        EXPECT_EQ(page->title(), rows[index].title);
        auto notice = shownLabel(page->view(), "The photo library cannot be opened");
        ASSERT_TRUE(notice) << "the page says nothing";
        EXPECT_NE(notice->text().find("library folder"), std::string::npos) << notice->text();
        EXPECT_GT(lightPixelsIn(*notice), 50) << "the words are not drawn";
        stack->popViewController(false);
    }
    ASSERT_TRUE(waitFor([&] { return stack->topViewController() == list && !stack->isTransitioning(); }));
    EXPECT_FALSE(shownLabel(list->view(), "The photo library cannot be opened"));

    // Files needs no library: the file picked is the picker's pick.
    auto path = scopedHome.path() / "picked.png";
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 90));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    dialogs->answer = {path.string()};
    int files = 0;
    while (rows[std::size_t(files)].tag != ZOVMIPLibraryViewController::kFilesRowTag) ++files;
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, list->tableView()->cellForRowAtIndexPath({0, files})));
    ASSERT_TRUE(waitFor([&] { return picker->selectionState()->count() == 1; }));
    EXPECT_NE(picker->selectionState()->selectedAssetPersistentIdentifiers()[0].find("picked.png"), std::string::npos);
}

}  // namespace
