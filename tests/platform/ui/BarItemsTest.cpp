// Bar items pressed through the window: an item's enabled flag reaches what the user presses, for the
// buttons the bars make and for custom views, in a navigation bar and in a toolbar, whether the flag is
// set before the bar shows the item or after.
#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationBar.h"

using base::Rect;

namespace {

enum class Kind { Title, System, Image, CustomControl, CustomView };
enum class Bar { Navigation, Toolbar };

const char* name(Kind kind) {
    switch (kind) {
        case Kind::Title:
            return "title";
        case Kind::System:
            return "system";
        case Kind::Image:
            return "image";
        case Kind::CustomControl:
            return "custom control";
        case Kind::CustomView:
            return "custom view";
    }
    return "";
}

class BarItemsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
    }

    // An item of the kind whose press (its action, its custom control's target or its custom view's tap
    // recogniser) counts in `presses`.
    std::shared_ptr<ui::BarButtonItem> makeItem(Kind kind) {
        auto count = [this](ui::BarButtonItem&) { ++presses; };
        switch (kind) {
            case Kind::Title:
                return ui::BarButtonItem::withTitle("Apply", ui::BarButtonItemStyle::Plain, count);
            case Kind::System:
                return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Trash, count);
            case Kind::Image:
                return ui::BarButtonItem::withImage(
                    ui::BarButtonItem::systemItemImage(ui::BarButtonSystemItem::Add), ui::BarButtonItemStyle::Plain,
                    count);
            case Kind::CustomControl: {
                auto button = ui::Button::create(ui::ButtonType::System);
                button->setTitle("Brush");
                button->sizeToFit();
                button->addTarget([this] { ++presses; }, ui::ControlEvent::TouchUpInside);
                return ui::BarButtonItem::withCustomView(button);
            }
            case Kind::CustomView: {
                auto view = std::make_shared<ui::View>(Rect(0, 0, 60, 32));
                view->addGestureRecognizer(
                    std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
                        if (recognizer.state() == ui::GestureRecognizerState::Ended) ++presses;
                    }));
                return ui::BarButtonItem::withCustomView(view);
            }
        }
        return nullptr;
    }

    // Shows the item alone in a bar of the kind at the window's top or bottom edge.
    void show(Bar bar, const std::shared_ptr<ui::BarButtonItem>& item) {
        if (bar == Bar::Navigation) {
            navigationBar = std::make_shared<ui::NavigationBar>();
            navigationBar->setFrame(Rect(0, 0, 390, ui::NavigationBar::kHeight));
            navigationItem = std::make_shared<ui::NavigationItem>("Bar");
            navigationItem->setRightBarButtonItem(item);
            navigationBar->setItems({navigationItem});
            window->addSubview(navigationBar);
        } else {
            toolbar = std::make_shared<ui::Toolbar>();
            toolbar->setFrame(Rect(0, 844 - ui::Toolbar::kHeight, 390, ui::Toolbar::kHeight));
            toolbar->setItems({ui::BarButtonItem::flexibleSpace(), item, ui::BarButtonItem::flexibleSpace()});
            window->addSubview(toolbar);
        }
        window->layoutIfNeeded();
    }

    // A tap in the middle of the item's view where the window shows it; the number of presses it made.
    int press(const ui::BarButtonItem& item) {
        auto view = item.view();
        EXPECT_TRUE(view && view->window()) << "the item is not on screen";
        if (!view) return 0;
        window->layoutIfNeeded();
        const int before = presses;
        window->tap(view->convertRectToView(view->bounds(), nullptr).center());
        advance(1);  // the next tap is a tap of its own
        return presses - before;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationBar> navigationBar;
    std::shared_ptr<ui::NavigationItem> navigationItem;
    std::shared_ptr<ui::Toolbar> toolbar;
    int presses = 0;
};

}  // namespace

TEST_F(BarItemsTest, ADisabledItemIgnoresTapsInEitherBarWhetherDisabledBeforeOrAfterItIsShown) {
    for (Bar bar : {Bar::Navigation, Bar::Toolbar})
        for (Kind kind : {Kind::Title, Kind::System, Kind::Image, Kind::CustomControl, Kind::CustomView})
            for (bool beforeShown : {true, false}) {
                SCOPED_TRACE(std::string(name(kind)) + (bar == Bar::Navigation ? " in a navigation bar" : " in a toolbar") +
                             (beforeShown ? ", disabled before it is shown" : ", disabled once shown"));
                presses = 0;
                auto item = makeItem(kind);
                if (beforeShown) item->setEnabled(false);
                show(bar, item);
                if (!beforeShown) item->setEnabled(false);
                EXPECT_EQ(press(*item), 0);
                // A custom control shows its disabled state; a custom view takes no touches.
                if (auto control = std::dynamic_pointer_cast<ui::Control>(item->view()))
                    EXPECT_FALSE(control->isEnabled());
                else
                    EXPECT_FALSE(item->view()->isUserInteractionEnabled());

                item->setEnabled(true);
                EXPECT_EQ(press(*item), 1);
                item->setEnabled(false);
                EXPECT_EQ(press(*item), 0);
                // The navigation bar makes its buttons anew when its item changes: they stay disabled.
                if (navigationItem) {
                    navigationItem->setTitle("Changed");
                    EXPECT_EQ(press(*item), 0);
                }
                item->setEnabled(true);
                EXPECT_EQ(press(*item), 1);

                if (navigationBar) navigationBar->removeFromSuperview();
                if (toolbar) toolbar->removeFromSuperview();
                navigationBar.reset();
                navigationItem.reset();
                toolbar.reset();
            }
}

// A custom view handed to a disabled item takes the item's state.
TEST_F(BarItemsTest, ACustomViewGivenToADisabledItemIsDisabledWithIt) {
    auto first = ui::Button::create(ui::ButtonType::System);
    first->setTitle("One");
    first->sizeToFit();
    auto item = ui::BarButtonItem::withCustomView(first);
    item->setEnabled(false);
    auto second = ui::Button::create(ui::ButtonType::System);
    second->setTitle("Two");
    second->sizeToFit();
    second->addTarget([this] { ++presses; }, ui::ControlEvent::TouchUpInside);
    item->setCustomView(second);
    show(Bar::Navigation, item);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ(press(*item), 0);
    item->setEnabled(true);
    EXPECT_EQ(press(*item), 1);
    // The enabled item leaves a custom control's own state to its screen.
    second->setEnabled(false);
    navigationItem->setTitle("Reloaded");
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ(press(*item), 0);
}
