// The picker wheel (turning by pan, coasting on a flick, settling on a row, taps, ends) and the
// search bar's calls.
#include "UiTestSupport.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/SearchBar.h"

using base::Rect;

namespace {

// Turns a two-column picker wheel by slow drags, flicks, taps and calls, and types into a search
// bar, checking the selection or the order of callbacks. One object supplies the rows and records
// the choices the picker reports; the fixture gives both tests a visible window and a drag helper
// that lets the wheel settle. The picker steps build on each other, since the wheel keeps its row
// from one to the next, so their order matters.
class Numbers : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int numberOfRowsInComponent(ui::PickerView&, int component) override { return component == 0 ? rows : 3; }
    std::string titleForRow(ui::PickerView&, int row, int component) override {
        return std::to_string(component) + ":" + std::to_string(row);
    }
    void didSelectRow(ui::PickerView&, int row, int component) override {
        // The pair holds the component first, the reverse of the call's arguments: {0, 7} is row 7
        // of component 0.
        selections.emplace_back(component, row);
    }
    int rows = 20;
    std::vector<std::pair<int, int>> selections;
};

class PickerAndSearchTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
    }
    void drag(base::Point from, base::Point to, int steps, double interval) {
        timedDrag(*window, from, to, steps, interval);
        advance(1);
    }
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(PickerAndSearchTest, PickerWheelTurnsCoastsAndSettlesOnARow) {
    auto numbers = std::make_shared<Numbers>();
    auto picker = std::make_shared<ui::PickerView>(Rect(0, 400, 390, 216));
    picker->setDataSource(numbers);
    picker->setDelegate(numbers);
    picker->selectRow(5, 0, false);  // before the picker is in a window
    window->addSubview(picker);
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);

    // The wheel's middle in window coordinates: its top at 400 plus half its height of 216.
    const double centre = 400 + 108;
    drag({100, centre}, {100, centre - 2 * ui::PickerView::kRowHeight - 3}, 10, 0.5);  // slow: two rows up
    EXPECT_EQ(picker->selectedRowInComponent(0), 7);
    EXPECT_EQ(numbers->selections, (std::vector<std::pair<int, int>>{{0, 7}}));

    // 40 points in about 0.04 s is some 1000 points a second. The wheel starts from row 7, and has
    // to end beyond row 9.
    drag({100, centre}, {100, centre - 40}, 4, 0.01);  // a flick coasts further than it moved
    EXPECT_GT(picker->selectedRowInComponent(0), 9);
    numbers->selections.clear();
    // The wheel stops at row 0 instead of running past it, and the whole movement reports one
    // selection.
    drag({100, centre}, {100, centre + 2000}, 10, 0.01);  // far past the start: the first row
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    EXPECT_EQ(numbers->selections, (std::vector<std::pair<int, int>>{{0, 0}}));

    // x = 300 lies in the right-hand component, and one row height below the middle is the row
    // after the selected one, so row 0 gives way to row 1.
    window->tap({300, centre + ui::PickerView::kRowHeight});  // the row under the band in component 1
    advance(1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    numbers->selections.clear();
    picker->selectRow(2, 1, true);  // a call tells the delegate nothing
    advance(1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    EXPECT_TRUE(numbers->selections.empty());

    picker->selectRow(15, 0, false);
    // Row 15 no longer exists once there are 4 rows, so the reload has to bring the selection back
    // to the last one, index 3.
    numbers->rows = 4;
    picker->reloadComponent(0);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
}

TEST_F(PickerAndSearchTest, SearchBarReportsTypingSearchAndCancel) {
    auto bar = std::make_shared<ui::SearchBar>(Rect(0, 100, 390, ui::SearchBar::kHeight));
    bar->setShowsCancelButton(true);
    window->addSubview(bar);
    std::vector<std::string> events;
    bar->textDidBeginEditing = [&](ui::SearchBar&) { events.push_back("begin"); };
    bar->textDidChange = [&](ui::SearchBar&, const std::string& text) { events.push_back("text " + text); };
    bar->searchButtonClicked = [&](ui::SearchBar& b) { events.push_back("search " + b.text()); };
    bar->cancelButtonClicked = [&](ui::SearchBar&) { events.push_back("cancel"); };
    bar->textDidEndEditing = [&](ui::SearchBar&) { events.push_back("end"); };
    // The field's rectangle is read next and used to aim the taps, so the layout has to be done
    // first.
    window->layoutIfNeeded();
    auto field = bar->searchTextField();
    base::Rect fieldRect = field->convertRectToView(field->bounds(), nullptr);
    window->tap({fieldRect.midX(), fieldRect.midY()});
    window->handleText("s");
    window->handleText("k");
    window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
    // Each change reports the whole text, not the typed letter, and Return reports the search
    // before editing ends.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "text s", "text sk", "search sk", "end"}));
    EXPECT_GT(fieldRect.maxX(), 250);  // the field leaves room for Cancel, not more
    EXPECT_LT(fieldRect.maxX(), 390 - 40);
    events.clear();
    // 30 points past the field's right edge falls on the Cancel button. Return has already ended
    // the editing, so no second "end" is expected.
    window->tap({fieldRect.maxX() + 30, fieldRect.midY()});
    EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
}
