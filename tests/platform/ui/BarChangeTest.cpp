// What the navigation bar and the toolbar show at every moment of an animated push or pop: the window's
// pixels in each bar's area, the change held at chosen moments by the test's clock, against the bars drawn
// alone before and after it.
#include <filesystem>

#include "UiTestSupport.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SettingsViewController.h"
#include "support/BarInk.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<ui::ViewController> screenWith(const std::string& title, const std::string& rightItem,
                                               const std::vector<std::string>& toolbarItems, ui::Color background) {
    auto screen = std::make_shared<ui::ViewController>();
    screen->setTitle(title);
    screen->view()->setBackgroundColor(background);
    if (!rightItem.empty())
        screen->navigationItem()->setRightBarButtonItem(
            ui::BarButtonItem::withTitle(rightItem, ui::BarButtonItemStyle::Plain, nullptr));
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    for (const auto& item : toolbarItems) {
        if (!items.empty()) items.push_back(ui::BarButtonItem::flexibleSpace());
        items.push_back(ui::BarButtonItem::withTitle(item, ui::BarButtonItemStyle::Plain, nullptr));
    }
    screen->setToolbarItems(items);
    return screen;
}

class BarChangeTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        fs::create_directories(folder.path() / "Settings");
        using base::Value;
        const Value child = Value::dictionary(
            {{"Type", "PSChildPaneSpecifier"}, {"Title", "Advanced"}, {"File", "Advanced"}});
        ASSERT_TRUE(base::PropertyList::writeFile(
            (folder.path() / "Settings" / "Root.plist").string(),
            Value::dictionary({{"Title", "Camera"}, {"PreferenceSpecifiers", Value::array({child})}})));
        const Value toggle = Value::dictionary(
            {{"Type", "PSToggleSwitchSpecifier"}, {"Title", "Grid"}, {"Key", "Grid"}, {"DefaultValue", true}});
        ASSERT_TRUE(base::PropertyList::writeFile((folder.path() / "Settings" / "Advanced.plist").string(),
                                                  Value::dictionary({{"PreferenceSpecifiers", Value::array({toggle})}})));
        bundle = std::make_unique<base::Bundle>(folder.path().string());
        defaults = std::make_unique<base::UserDefaults>((folder.path() / "defaults.plist").string());
    }
    testsupport::TempDir folder;
    std::unique_ptr<base::Bundle> bundle;
    std::unique_ptr<base::UserDefaults> defaults;
};

}  // namespace

// Pushes and pops (a settings page and its child page; screens with their own bar and toolbar items), each
// held at moments through its length: no frame shows the titles or items of both bars drawn into each
// other, the bar shows the screen that was there until about half the change is done and the new one's
// from then on, and the first frame is the bar as it was.
TEST_F(BarChangeTest, EachFrameOfAPushOrPopShowsOneScreensBars) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ui::ViewController>()> root, pushed;
        bool toolbar;
    };
    const Row rows[] = {
        {"a settings page and its child page",
         [&] { return ui::SettingsViewController::named("Root", *defaults, *bundle); },
         [&] { return ui::SettingsViewController::named("Advanced", *defaults, *bundle); }, false},
        {"screens with their own bar and toolbar items",
         [] { return screenWith("Camera Roll", "Select", {"Map", "Camera", "Share"}, ui::Color::white()); },
         [] { return screenWith("Pixqua Pro", "Edit", {"Trash", "Info"}, ui::Color(0.2, 0.2, 0.2)); }, true},
    };
    const double fractions[] = {0, 0.1, 0.25, 0.4, 0.6, 0.75, 0.9};
    for (const Row& row : rows) {
        auto root = row.root();
        auto pushed = row.pushed();
        ASSERT_TRUE(root && pushed) << row.name;
        auto navigation = ui::NavigationController::withRoot(root);
        auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->setToolbarHidden(!row.toolbar);
        advance(1);
        window->layoutIfNeeded();
        std::vector<std::shared_ptr<ui::View>> bars{navigation->navigationBar()};
        if (row.toolbar) bars.push_back(navigation->toolbar());
        for (const bool pop : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (pop ? ", pop" : ", push"));
            std::vector<QImage> alone;
            for (const auto& bar : bars) alone.push_back(testsupport::windowPictureOf(*window, *bar));
            if (pop)
                navigation->popViewController(true);
            else
                navigation->pushViewController(pushed, true);
            ASSERT_TRUE(navigation->isTransitioning());
            std::vector<std::vector<QImage>> frames(bars.size());
            double at = 0;
            for (double fraction : fractions) {
                advance(fraction * ui::NavigationController::kTransitionDuration - at);
                at = fraction * ui::NavigationController::kTransitionDuration;
                ASSERT_TRUE(navigation->isTransitioning()) << "ended before " << fraction;
                window->layoutIfNeeded();
                for (std::size_t i = 0; i < bars.size(); ++i)
                    frames[i].push_back(testsupport::windowPictureOf(*window, *bars[i]));
            }
            advance(1);
            ASSERT_FALSE(navigation->isTransitioning());
            window->layoutIfNeeded();
            for (std::size_t i = 0; i < bars.size(); ++i)
                EXPECT_TRUE(testsupport::eachFrameShowsOneBar(
                    alone[i], testsupport::windowPictureOf(*window, *bars[i]), frames[i],
                    std::vector<double>(std::begin(fractions), std::end(fractions))))
                    << (i == 0 ? "navigation bar" : "toolbar");
        }
        navigation->setViewControllers({});
        window->setRootViewController(nullptr);
        base::RunLoop::drain();
    }
}
