// Table view: batch updates leave the right cells at the right rows (and keep the cells of rows they
// only move), inconsistent batches fall back to a reload, only visible rows get cells, selection,
// swipe to delete and the delete control, reordering, and scrolling to a row.
#include <map>
#include <sstream>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/TableView.h"
#include "support/WindowResize.h"

using base::Point;
using base::Rect;
using ui::IndexPath;

namespace {

using Model = std::vector<std::vector<std::string>>;

// Shows a model of strings, one cell per string; deletes and moves through the model.
class ModelSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The table reads every count and text straight from the model, so a test must change the
    // model before it tells the table what changed.
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(model.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override { return static_cast<int>(model[s].size()); }
    // Counting requests here lets a test prove that offscreen rows are never asked for. The text
    // is set on every request because a dequeued cell may still carry the text of the row it
    // showed before.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, IndexPath p) override {
        ++requests;
        auto cell = table.dequeueReusableCellWithIdentifier("row", p);
        cell->textLabel()->setText(model[p.section][p.item]);
        return cell;
    }
    bool supportsEditing() const override { return true; }
    bool supportsMoving() const override { return true; }
    // The row leaves the model before the table is told. The table compares an update with the
    // counts its source reports, so the opposite order would make the delete look inconsistent.
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style, IndexPath p) override {
        if (style != ui::TableViewCellEditingStyle::Delete) return;
        model[p.section].erase(model[p.section].begin() + p.item);
        table.deleteRowsAtIndexPaths({p}, ui::TableViewRowAnimation::Automatic);
    }
    // The target index counts positions after the row has been taken out, hence erase first, then
    // insert. Moving A from 0 to 2 in A B C D gives B C D, then B C A D. The string is copied
    // beforehand because erasing destroys the original.
    void moveRowAtIndexPath(ui::TableView&, IndexPath from, IndexPath to) override {
        std::string item = model[from.section][from.item];
        model[from.section].erase(model[from.section].begin() + from.item);
        model[to.section].insert(model[to.section].begin() + to.item, item);
    }
    void didSelectRowAtIndexPath(ui::TableView&, IndexPath p) override {
        log.push_back("select " + p.description());
    }
    void didDeselectRowAtIndexPath(ui::TableView&, IndexPath p) override {
        log.push_back("deselect " + p.description());
    }

    Model model;
    // Counts up for the life of the source and is never reset, so an exact check only holds when
    // the test has shown one model.
    int requests = 0;
    uitest::Log log;
};

class TableViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
        table = std::make_shared<ui::TableView>(Rect(0, 0, 390, 844), ui::TableViewStyle::Plain);
        source = std::make_shared<ModelSource>();
        window->addSubview(table);
    }
    // The model goes in before the source is attached, so the table never sees outdated counts.
    // The layout at the end creates the visible cells, so callers can inspect them at once. It may
    // be called repeatedly on the same table, as the batch cases do.
    void show(Model model) {
        source->model = std::move(model);
        table->setDataSource(source);
        table->setDelegate(source);
        table->layoutIfNeeded();
    }
    // What the visible cells show, by row.
    Model shown() {
        // Sized by what the table believes, not by the model, so a table with outdated counts
        // yields a different result and fails the comparison.
        Model result(table->numberOfSections());
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                // A row without a cell gives null. The placeholder text turns that into a readable
                // mismatch instead of a crash.
                auto cell = table->cellForRowAtIndexPath({s, r});
                result[s].push_back(cell ? cell->textLabel()->text() : "<no cell>");
            }
        return result;
    }
    // The pointers serve only to compare identity before and after an update; they own nothing.
    // Texts must be unique among the visible rows, since a duplicate would overwrite the earlier
    // entry.
    std::map<std::string, ui::TableViewCell*> cellsByText() {
        std::map<std::string, ui::TableViewCell*> cells;
        for (auto& cell : table->visibleCells()) cells[cell->textLabel()->text()] = cell.get();
        return cells;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<ModelSource> source;
};

}  // namespace

TEST_F(TableViewTest, BatchUpdatesLeaveTheRightCellsAtTheRightRows) {
    struct Case {
        const char* name;
        Model before, after;
        std::function<void(ui::TableView&)> updates;
        std::vector<std::string> kept;  // rows whose cells must survive the batch
    };
    const Case cases[] = {
        {"insert, delete, move and reload rows in one batch",
         {{"A", "B", "C", "D", "E"}},
         {{"X", "E", "A", "C2", "D"}},
         [](ui::TableView& t) {
             // Deletes, reloads and move sources use positions from before the batch; inserts and
             // move targets use those after it. So B goes, X lands at 0 and E at 1, and reloading
             // row 2 renews C, not A, which ends up at 2.
             t.deleteRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::Fade);
             t.insertRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
             t.moveRowAtIndexPath({0, 4}, {0, 1});
             t.reloadRowsAtIndexPaths({{0, 2}}, ui::TableViewRowAnimation::Fade);
         },
         {"A", "D", "E"}},
        {"sections inserted and deleted, a row moved across",
         {{"A", "B"}, {"C", "D"}, {"E"}},
         {{"N"}, {"A"}, {"B", "E"}},
         [](ui::TableView& t) {
             // Old section 1 goes and N's section becomes the new 0, which pushes A's section to
             // 1. B is named by its old place {0, 1} and its new one {2, 0}, ahead of E.
             t.deleteSections({1}, ui::TableViewRowAnimation::Fade);
             t.insertSections({0}, ui::TableViewRowAnimation::Fade);
             t.moveRowAtIndexPath({0, 1}, {2, 0});
         },
         {"A", "B", "E"}},
        {"a moved section takes its rows along and gains one",
         {{"A"}, {"B"}, {"C"}},
         {{"B"}, {"C"}, {"A", "X"}},
         [](ui::TableView& t) {
             // Moving section 0 to 2 gives the order B, C, A. The insert uses the new numbering,
             // so {2, 1} is the place right after A.
             t.moveSection(0, 2);
             t.insertRowsAtIndexPaths({{2, 1}}, ui::TableViewRowAnimation::Fade);
         },
         {"A", "B", "C"}},
        {"reloaded section gets new cells, the others stay",
         {{"A", "B"}, {"C"}},
         {{"A", "B"}, {"C1", "C2"}},
         [](ui::TableView& t) { t.reloadSections({1}, ui::TableViewRowAnimation::Fade); },
         {"A", "B"}},
        {"rows swapped by two moves",
         {{"A", "B", "C", "D"}},
         {{"D", "B", "C", "A"}},
         [](ui::TableView& t) {
             // Both moves start from the old order. Applied one after the other they would cancel
             // out: A to 3 gives B C D A, and moving row 3 to 0 then restores A B C D.
             t.moveRowAtIndexPath({0, 0}, {0, 3});
             t.moveRowAtIndexPath({0, 3}, {0, 0});
         },
         {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.before);
        auto before = cellsByText();
        // The new model must be in place before the batch ends, because the table then checks the
        // reported changes against the counts of its source.
        source->model = c.after;
        bool completed = false;
        table->performBatchUpdates([&] { c.updates(*table); }, [&](bool) { completed = true; });
        advance(1);
        EXPECT_TRUE(completed);
        EXPECT_EQ(shown(), c.after);
        auto after = cellsByText();
        // A text missing afterwards looks up as null, which differs from the old cell, so a lost
        // row fails here too.
        for (const auto& text : c.kept) EXPECT_EQ(after[text], before[text]) << text << " got a new cell";
        // Cells that left are gone from the view, not just hidden.
        int cellViews = 0;
        for (auto& view : table->subviews())
            if (dynamic_cast<ui::TableViewCell*>(view.get())) ++cellViews;
        int rows = 0;
        // Every case has at most five rows, 220 points in a table 844 high, so each row must have
        // exactly one cell view.
        for (auto& section : c.after) rows += static_cast<int>(section.size());
        EXPECT_EQ(cellViews, rows);
    }
}

TEST_F(TableViewTest, InconsistentBatchReloadsInsteadOfShowingStaleRows) {
    show({{"A", "B", "C"}});
    source->model = {{"A", "C", "D", "E"}};  // the batch below only explains one of the two new rows
    // Three rows less one plus one makes three, but the source reports four. Trusting the batch
    // would leave E without a row.
    table->performBatchUpdates([&] {
        table->deleteRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::Fade);
        table->insertRowsAtIndexPaths({{0, 2}}, ui::TableViewRowAnimation::Fade);
    });
    advance(1);
    EXPECT_EQ(shown(), (Model{{"A", "C", "D", "E"}}));
}

TEST_F(TableViewTest, OnlyVisibleRowsGetCellsAndScrollingReusesThem) {
    Model big(1);
    for (int i = 0; i < 10000; ++i) big[0].push_back("row " + std::to_string(i));
    show(big);
    EXPECT_EQ(table->visibleCells().size(), 20u);  // 844 / 44 rounded up
    // One request per visible cell: neither counting the rows nor measuring the content may ask
    // for cells.
    EXPECT_EQ(source->requests, 20);
    EXPECT_EQ(table->contentSize().height, 10000 * 44);
    table->scrollToRowAtIndexPath({0, 5000}, ui::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    auto rows = table->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.front().item, 5000);
    EXPECT_GE(rows.back().item, 5000);
    // One more than before, since a row can be cut off at both ends. Exact centring puts the
    // offset at 5000 * 44 + 22 - 422 = 219600, which shows rows 4990 to 5010.
    EXPECT_LE(table->visibleCells().size(), 21u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5000})->textLabel()->text(), "row 5000");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    // The point is in content coordinates, one point below the top edge of row 5000, not relative
    // to the visible area.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 44 * 5000 + 1}), (IndexPath{0, 5000}));
}

TEST_F(TableViewTest, TapsSelectSingleOrMultiple) {
    show({{"A", "B", "C"}});
    // Rows are 44 high, so y 22, 66 and 110 hit the middles of rows 0, 1 and 2.
    window->tap({100, 22});
    advance(1);
    window->tap({100, 66});
    EXPECT_EQ(source->log, (uitest::Log{"select [0, 0]", "deselect [0, 0]", "select [0, 1]"}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->isSelected());

    // Row 1 stays selected across the switch. The tap on row 2 adds to it and the tap on row 1
    // takes that one out, leaving only row 2.
    table->setAllowsMultipleSelection(true);
    advance(1);
    window->tap({100, 110});
    advance(1);
    window->tap({100, 66});  // a second tap deselects in multiple selection
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));

    // A drag scrolls and selects nothing.
    source->log.clear();
    advance(1);
    window->drag({100, 30}, {100, 300});
    EXPECT_TRUE(source->log.empty());
}

TEST_F(TableViewTest, SwipeToDeleteAndTheDeleteControlCommitThroughTheDataSource) {
    show({{"A", "B", "C"}});
    window->drag({300, 66}, {150, 68});  // swipe B to the left
    // The confirmation is already recorded when the drag ends, before any animation time has
    // passed.
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    advance(1);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->showingDeleteConfirmation());
    window->tap({390 - 20, 66});  // the Delete button at the row's end
    advance(1);
    EXPECT_EQ(shown(), (Model{{"A", "C"}}));
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());

    // In editing mode the red control shows the confirmation.
    table->setEditing(true, false);
    table->layoutIfNeeded();
    window->tap({19, 22});
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 0}));
    advance(1);
    // The red control goes out at the left with the row's content: it never covers it.
    {
        auto cell = table->cellForRowAtIndexPath({0, 0});
        // With the confirmation open the content has shifted left, so its current left edge is the
        // limit the red control must stay behind.
        const double contentStart = cell->contentView()->frame().minX();
        int controls = 0;
        for (const auto& view : cell->subviews())
            if (std::dynamic_pointer_cast<ui::Control>(view) && !std::dynamic_pointer_cast<ui::Button>(view)) {
                ++controls;
                EXPECT_LE(view->frame().maxX(), contentStart + 0.5);
            }
        // Without this count the loop above would also pass if it found no control at all. Buttons
        // are controls too, so they are filtered out by type.
        EXPECT_EQ(controls, 1);
    }
    window->tap({390 - 20, 22});
    advance(1);
    EXPECT_EQ(shown(), (Model{{"C"}}));
}

TEST_F(TableViewTest, DraggingTheReorderControlMovesTheRow) {
    show({{"A", "B", "C", "D"}, {"E"}});
    table->setEditing(true, false);
    table->layoutIfNeeded();
    auto cellA = table->cellForRowAtIndexPath({0, 0});
    int finger = window->touchDown({390 - 15, 22});  // A's reorder control
    // Steps of 8 end at y 118, inside row 2, which spans 88 to 132. A therefore drops at index 2,
    // after B and C.
    for (double y = 22; y <= 22 + 44 * 2 + 10; y += 8) window->touchMove(finger, {390 - 15, y});
    window->touchUp(finger);
    advance(1);
    EXPECT_EQ(source->model, (Model{{"B", "C", "A", "D"}, {"E"}}));
    EXPECT_EQ(shown(), source->model);
    // The dragged row keeps its cell object; it is not replaced by a fresh one.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), cellA);
}

// A list scrolled to its end and then made taller than all it holds (a window turned back to portrait)
// shows it from its start, nothing of it left above its top: a table, and a plain scrolling page.
TEST_F(TableViewTest, AListMadeTallerThanItsContentShowsItFromItsStart) {
    Model rows(1);
    for (int i = 0; i < 10; ++i) rows[0].push_back("row " + std::to_string(i));
    show(rows);
    auto page = std::make_shared<ui::ScrollView>(Rect(0, 0, 390, 844));
    page->setContentSize({390, 440});
    window->addSubview(page);
    for (const std::shared_ptr<ui::ScrollView>& list :
         {std::static_pointer_cast<ui::ScrollView>(table), page}) {
        SCOPED_TRACE(list == page ? "page" : "table");
        list->setFrame(Rect(0, 0, 844, 300));
        list->layoutIfNeeded();
        list->setContentOffset(list->maximumContentOffset());
        // Content of 440 in a height of 300 can scroll by 140. Without a real offset here, the
        // check after growing would prove nothing.
        ASSERT_GT(list->contentOffset().y, 100);
        list->setFrame(Rect(0, 0, 390, 844));
        list->layoutIfNeeded();
        EXPECT_EQ(list->contentOffset().y, list->minimumContentOffset().y);
    }
    auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_TRUE(table->bounds().contains(first->frame()));
}

// A window resized while an update animates the rows shows them at the new width in the frame it is drawn
// in, not once the update's animation ends.
TEST_F(TableViewTest, AResizeWhileAnUpdateAnimatesPlacesTheRowsAtTheNewWidthAtOnce) {
    // Lets the table follow the window's size; the resize below depends on it.
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    show({{"A", "B", "C", "D"}});
    source->model = {{"X", "A", "B", "C", "D"}};
    bool done = false;
    table->performBatchUpdates(
        [&] {
            table->insertRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
        },
        [&](bool) { done = true; });
    // No time has been advanced yet, so the resize is sure to fall in the middle of the animation.
    ASSERT_FALSE(done) << "the update animates";

    ui::resizeFromDesktop(*window, testsupport::kNarrowWindow);
    window->layoutIfNeeded();
    ASSERT_EQ(table->bounds().width(), testsupport::kNarrowWindow.width);
    // Reads the presentation frame, which is what is drawn while an animation runs, not the frame
    // the row is heading for. Collecting the misfits in a string makes a failure name each wrong
    // row and its width.
    const auto narrowerRows = [&] {
        std::ostringstream wrong;
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row)
            if (auto cell = table->cellForRowAtIndexPath({0, row});
                cell && cell->presentationFrame().width() != table->bounds().width())
                wrong << " " << cell->textLabel()->text() << " is " << cell->presentationFrame().width()
                      << " wide";
        return wrong.str();
    };
    EXPECT_EQ(narrowerRows(), "") << "rows shown at the table's new width";
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(narrowerRows(), "");
}
