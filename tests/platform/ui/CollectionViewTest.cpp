// Collection view: a photo library's change details (removed, inserted, changed, moved) applied as
// batch updates end in the same state as a reload; a grid of 50,000 items only ever has its visible
// cells; prefetching runs ahead of the scroll; a custom layout with decoration views is prepared only
// when invalidated; taps select one or many items.
#include <map>
#include <sstream>

#include "UiTestSupport.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/Label.h"
#include "support/WindowResize.h"

using base::Point;
using base::Rect;
using base::Size;
using ui::IndexPath;

namespace {

// A cell with one caption that fills its content view. `BuiltCell` and `CornerButtonCell` build on
// it, so `ItemSource` can treat any of them as a `TextCell` and only set the label's text.
class TextCell : public ui::CollectionViewCell {
public:
    // The label is made here but not yet added to a view. It exists before a subclass's
    // constructor body runs, which lets `BuiltCell` place it itself.
    explicit TextCell(std::string identifier) : CollectionViewCell(std::move(identifier)) {
        label = std::make_shared<ui::Label>();
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        // Added in the first layout pass unless a subclass already did so. Without the check,
        // `BuiltCell`'s label would be added a second time, and its place under the square could
        // be lost.
        if (label->superview() != contentView()) contentView()->addSubview(label);
        label->setFrame(contentView()->bounds());
    }
    std::shared_ptr<ui::Label> label;
};

// A cell that builds its content in its constructor, before it is owned: a red square in the middle of
// it, and its caption.
class BuiltCell : public TextCell {
public:
    // `square` has a default initialiser and `label` comes from the base constructor, so both are
    // set by now. The caption goes in first to lie under the square.
    explicit BuiltCell(std::string identifier) : TextCell(std::move(identifier)) {
        square->setBackgroundColor(ui::Color(1, 0, 0, 1));
        contentView()->addSubview(label);
        contentView()->addSubview(square);
    }
    void layoutSubviews() override {
        TextCell::layoutSubviews();
        const Rect b = contentView()->bounds();
        // Centred in the content view: in a cell 80 wide and 80 high the square starts at (80 -
        // 20) / 2 = 30 and ends at 50 in both directions. The pixel test relies on these numbers.
        square->setFrame({(b.width() - 20) / 2, (b.height() - 20) / 2, 20, 20});
    }
    std::shared_ptr<ui::View> square = std::make_shared<ui::View>();
};

// A cell with a button of its own over its top-left corner, added to the cell itself in its constructor,
// above the caption in its content view.
class CornerButtonCell : public TextCell {
public:
    explicit CornerButtonCell(std::string identifier) : TextCell(std::move(identifier)) {
        button->setBackgroundColor(ui::Color(0, 1, 0, 1));
        // Goes to the cell and not to `contentView()`, so the button and the content view are
        // siblings and their order among the subviews decides which gets a tap.
        addSubview(button);
        button->addTarget([this] { ++presses; }, ui::ControlEvent::TouchUpInside);
    }
    void layoutSubviews() override {
        TextCell::layoutSubviews();
        // Covers only the corner: a tap at (15, 15) in the cell meets the button, one at (60, 60)
        // misses it and falls to the cell.
        button->setFrame({0, 0, 30, 30});
    }
    std::shared_ptr<ui::Button> button = ui::Button::create(ui::ButtonType::Custom);
    int presses = 0;
};

// One object plays data source, delegate and prefetching source over a list of strings, one per
// item, and records what the view asks of it. The view is not told when `items` changes; a test
// that changes the list follows it with `applyChangeDetails`.
class ItemSource : public ui::CollectionViewDataSource,
                   public ui::CollectionViewDelegate,
                   public ui::CollectionViewDataSourcePrefetching {
public:
    // The section is ignored, so the same list would answer for any section; the tests use section
    // 0 alone.
    int numberOfItemsInSection(ui::CollectionView&, int) override { return static_cast<int>(items.size()); }
    // Needs a cell class derived from `TextCell` registered under "text", since the cast is
    // unchecked. `items` is indexed without a range check too, so the list must already hold the
    // new items when the view asks for cells after a change.
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                   IndexPath p) override {
        ++requests;
        prefetching.erase(p.item);  // shown: its loading became the real thing
        auto cell =
            std::static_pointer_cast<TextCell>(view.dequeueReusableCellWithReuseIdentifier("text", p));
        // Set on each request, because a dequeued cell may still carry the text of the item it
        // showed before.
        cell->label->setText(items[p.item]);
        return cell;
    }
    void didSelectItemAtIndexPath(ui::CollectionView&, IndexPath p) override {
        log.push_back("select " + p.description());
    }
    void didDeselectItemAtIndexPath(ui::CollectionView&, IndexPath p) override {
        log.push_back("deselect " + p.description());
    }
    void prefetchItemsAtIndexPaths(ui::CollectionView&, const std::vector<IndexPath>& paths) override {
        for (auto p : paths) prefetching.insert(p.item);
    }
    void cancelPrefetchingForItemsAtIndexPaths(ui::CollectionView&,
                                               const std::vector<IndexPath>& paths) override {
        // Erasing an item that is not in the set does nothing, so a cancellation for an item
        // already shown does no harm.
        for (auto p : paths) prefetching.erase(p.item);
    }

    std::vector<std::string> items;
    // Counts cells asked for, not items: an item that scrolls away and comes back may be counted
    // again.
    int requests = 0;
    uitest::Log log;
    // Items asked for ahead of time and neither shown nor cancelled yet. The set is ordered, so
    // `begin()` is the lowest such item and `rbegin()` the highest, which the prefetching test
    // uses to tell above from below the screen.
    std::set<int> prefetching;
};

std::shared_ptr<ui::CollectionViewFlowLayout> gridLayout(double side) {
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    layout->setItemSize({side, side});
    layout->setMinimumInteritemSpacing(1);
    layout->setMinimumLineSpacing(1);
    return layout;
}

// Holds the one window of a test, 390 by 844. Tests that loop over cases share it, so they take
// their views out of it, and reset what they set on it, between cases.
class CollectionViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
    }
    // Returns a view filling the window that has been through a layout pass, so its visible cells
    // can be read at once. The prefetching source is left unset; a test that wants prefetching
    // sets it.
    std::shared_ptr<ui::CollectionView> makeView(std::shared_ptr<ItemSource> source,
                                                 std::shared_ptr<ui::CollectionViewLayout> layout) {
        auto view = std::make_shared<ui::CollectionView>(Rect(0, 0, 390, 844), std::move(layout));
        // Registered before the data source is set, as the source dequeues "text" as soon as the
        // view asks it for a cell.
        view->registerCell("text", [](const std::string& id) { return std::make_shared<TextCell>(id); });
        window->addSubview(view);
        view->setDataSource(source);
        view->setDelegate(source);
        view->layoutIfNeeded();
        return view;
    }
    // The texts in item order, read through the index paths and not the subviews. An item without
    // a cell, such as one off the screen, yields "<no cell>", so a lost cell shows up as a
    // difference in the comparison.
    static std::vector<std::string> shown(ui::CollectionView& view) {
        std::vector<std::string> texts;
        for (int i = 0; i < view.numberOfItemsInSection(0); ++i) {
            auto cell = std::static_pointer_cast<TextCell>(view.cellForItemAtIndexPath({0, i}));
            texts.push_back(cell ? cell->label->text() : "<no cell>");
        }
        return texts;
    }
    static std::vector<std::string> letters(const std::string& text) {
        std::vector<std::string> result;
        for (char c : text) result.push_back(std::string(1, c));
        return result;
    }
    std::shared_ptr<ui::Window> window;
};

}  // namespace

// Each case takes a view from `before` to `after` through change details, then compares it with a
// second view that was given `after` from the start.
TEST_F(CollectionViewTest, PhotoLibraryChangesEndInTheSameStateAsAReload) {
    struct Case {
        const char* name;
        std::string before, after;  // one letter per item; a lower-case letter is the item changed
        // `removed` counts in `before`, `inserted` and `changed` in `after`. In the first case 2
        // and 4 are C and E of "ABCDEFGH", 1 is X of "AXBDFgH" and 5 is its g.
        std::vector<std::size_t> removed, inserted, changed;
        std::vector<std::pair<std::size_t, std::size_t>> moves;
        std::string selectedBefore;  // items selected before the change
        // When false, the index lists are empty and only the end state is compared, not the cells
        // or the selection.
        bool incremental = true;
    };
    const Case cases[] = {
        {"removals, an insertion and a change", "ABCDEFGH", "AXBDFgH", {2, 4}, {1}, {5}, {}, "BC"},
        {"one item moved forward", "ABCDEF", "AEBCDF", {}, {}, {}, {{4, 1}}, "E"},
        {"everything at once", "ABCDEFGHIJ", "YCIdEFaGHJ", {1}, {0}, {3, 6}, {{8, 2}, {0, 6}}, "AB"},
        {"all replaced", "ABC", "XYZ", {0, 1, 2}, {0, 1, 2}, {}, {}, "A"},
        {"no incremental details", "ABC", "CBAD", {}, {}, {}, {}, "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ItemSource>();
        source->items = letters(c.before);
        auto view = makeView(source, gridLayout(60));
        view->setAllowsMultipleSelection(true);
        for (size_t i = 0; i < c.before.size(); ++i)
            if (c.selectedBefore.find(c.before[i]) != std::string::npos)
                view->selectItemAtIndexPath(IndexPath{0, static_cast<int>(i)}, false, 0);
        // Cells by their letter before the change. The pointers are only compared later and never
        // followed, so it does not matter if a cell has gone by then.
        std::map<std::string, ui::CollectionViewCell*> cellsBefore;
        for (auto& cell : view->visibleCells())
            cellsBefore[static_cast<TextCell&>(*cell).label->text()] = cell.get();

        photos::FetchResultChangeDetails<photos::Asset> details;
        details.hasIncrementalChanges = c.incremental;
        details.removedIndexes = c.removed;
        details.insertedIndexes = c.inserted;
        details.changedIndexes = c.changed;
        details.moves = c.moves;
        // The source must hold the new items before the details are applied, because the view asks
        // it for inserted and changed items by their new indexes.
        source->items = letters(c.after);
        bool done = false;
        view->applyChangeDetails(details, 0, [&](bool) { done = true; });
        // Lets the animation run to its end, so that the completion has been called and cells on
        // their way out are gone before they are counted.
        advance(1);
        EXPECT_TRUE(done);

        // The reference: a view given the new items from the start.
        auto reference = std::make_shared<ItemSource>();
        reference->items = letters(c.after);
        auto reloaded = makeView(reference, gridLayout(60));
        EXPECT_EQ(shown(*view), shown(*reloaded));
        EXPECT_EQ(shown(*view), letters(c.after));
        // Counts the cells among the subviews, which catches one left behind for a removed item;
        // `shown` could not see it, as no index path leads to it. The cases have at most ten
        // items, two rows of six columns, so each item has a cell on screen.
        int cellViews = 0;
        for (auto& subview : view->subviews())
            if (dynamic_cast<ui::CollectionViewCell*>(subview.get())) ++cellViews;
        EXPECT_EQ(cellViews, static_cast<int>(c.after.size()));
        for (int i = 0; i < static_cast<int>(c.after.size()); ++i)
            EXPECT_EQ(view->cellForItemAtIndexPath({0, i})->frame(),
                      reloaded->cellForItemAtIndexPath({0, i})->frame());

        if (!c.incremental) continue;
        // Items that were kept keep their selection, and their cells unless they changed.
        std::vector<IndexPath> expectedSelection;
        for (size_t i = 0; i < c.after.size(); ++i) {
            // Back to the upper-case letter that `cellsBefore` and `selectedBefore` use: the
            // changed g is looked up as G.
            std::string item(1, static_cast<char>(std::toupper(c.after[i])));
            bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            // Inserted items had no cell before and are skipped. In "all replaced" this skips X, Y
            // and Z, so the selection of A is expected to vanish with it.
            if (!cellsBefore.count(item)) continue;
            if (!changed) {
                EXPECT_EQ(view->cellForItemAtIndexPath({0, static_cast<int>(i)}).get(), cellsBefore[item])
                    << item;
            }
            // Walking `after` in order gives the expected paths in ascending order. In the first
            // case B and C were selected and C was removed, which leaves B at [0, 2].
            if (c.selectedBefore.find(item) != std::string::npos)
                expectedSelection.push_back({0, static_cast<int>(i)});
        }
        EXPECT_EQ(view->indexPathsForSelectedItems(), expectedSelection);
        for (auto p : view->indexPathsForSelectedItems())
            EXPECT_TRUE(view->cellForItemAtIndexPath(p)->isSelected());
        view->removeFromSuperview();
        reloaded->removeFromSuperview();
    }
}

TEST_F(CollectionViewTest, FiftyThousandItemsOnlyEverHaveTheirVisibleCells) {
    auto source = std::make_shared<ItemSource>();
    for (int i = 0; i < 50000; ++i) source->items.push_back(std::to_string(i));
    auto view = makeView(source, gridLayout(96.75));  // 4 columns
    const int columns = 4;
    const double row = 96.75 + 1;
    // 50,000 items in 4 columns make 12,500 rows; the last has no gap below it, hence the - 1.
    EXPECT_EQ(view->contentSize().height, 12500 * row - 1);
    // The number of cells that should exist, worked out from the bounds alone. At offset 0 the
    // last row is floor(844 / 97.75) = 8, so rows 0 to 8 show: 9 * 4 = 36 cells.
    auto visibleCount = [&] {
        base::Rect b = view->bounds();
        int firstRow = static_cast<int>(std::floor(b.minY() / row));
        // The small subtraction leaves out a row that would begin exactly at the bottom edge,
        // where nothing of it shows.
        int lastRow = static_cast<int>(std::floor((b.maxY() - 1e-9) / row));
        // A row whose spacing alone shows holds no visible cell.
        if (b.minY() - firstRow * row >= 96.75) ++firstRow;
        return (lastRow - firstRow + 1) * columns;
    };
    EXPECT_EQ(static_cast<int>(view->visibleCells().size()), visibleCount());
    // Far jumps, not small steps: the view may ask only for cells at the new place and for none of
    // the thousands passed over.
    for (double y : {1000.0, 400000.0, 1200000.0 - 844}) {
        int requestsBefore = source->requests;
        view->setContentOffset({0, y});
        view->layoutIfNeeded();
        EXPECT_EQ(static_cast<int>(view->visibleCells().size()), visibleCount()) << y;
        EXPECT_EQ(view->statistics().cellsLaidOutLastPass, visibleCount());
        EXPECT_LE(source->requests - requestsBefore, visibleCount());
        auto paths = view->indexPathsForVisibleItems();
        // The first row whose bottom edge lies below `y`. For 1000, (1000 - 96.75) / 97.75 is
        // about 9.24, so row 10 and item 40.
        EXPECT_EQ(paths.front().item, static_cast<int>(std::ceil((y - 96.75) / row)) * columns) << y;
    }
    // The cell is expected right after the call, with no layout pass asked for here. The last item
    // at the bottom edge also means the greatest offset the view allows.
    view->scrollToItemAtIndexPath({0, 49999}, ui::CollectionViewScrollPosition::Bottom, false);
    EXPECT_NE(view->cellForItemAtIndexPath({0, 49999}), nullptr);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, view->maximumContentOffset().y);
}

TEST_F(CollectionViewTest, PrefetchingRunsAheadOfTheScrollAndCancelsBehindIt) {
    auto source = std::make_shared<ItemSource>();
    for (int i = 0; i < 2000; ++i) source->items.push_back(std::to_string(i));
    auto view = makeView(source, gridLayout(96.75));
    view->setPrefetchDataSource(source);
    view->setContentOffset({0, 2000});
    view->layoutIfNeeded();
    // At 2100 rows 21 to 30 show, items 84 to 123, so whatever is still being prefetched must lie
    // beyond 123.
    view->setContentOffset({0, 2100});  // moving down
    view->layoutIfNeeded();
    auto visible = view->indexPathsForVisibleItems();
    ASSERT_FALSE(source->prefetching.empty());
    EXPECT_GT(*source->prefetching.begin(), visible.back().item);  // all below the screen
    for (auto p : visible) EXPECT_FALSE(source->prefetching.count(p.item));
    // The farthest item asked for below the screen. It never came into view, so only a
    // cancellation can take it out of the set.
    int lastAhead = *source->prefetching.rbegin();
    view->setContentOffset({0, 1900});  // back up: what lay below is cancelled
    view->layoutIfNeeded();
    EXPECT_FALSE(source->prefetching.count(lastAhead));
    // At 1900 the first visible row is 19, item 76, so even the highest item now being prefetched
    // must come before it.
    EXPECT_LT(*source->prefetching.rbegin(), view->indexPathsForVisibleItems().front().item);
    EXPECT_GT(view->statistics().prefetchesCancelled, 0);
}

namespace {

// A custom layout: items in one row, a decoration behind each section, counting its preparations.
class StripLayout : public ui::CollectionViewLayout {
public:
    // Fills `frames` and `width`, from which the other methods answer, so it has to run before
    // them, with the layout attached to a view. The frames are cleared first, or a second
    // preparation would append the items again.
    void prepareLayout() override {
        ++prepared;
        frames.clear();
        auto* view = collectionView();
        double x = 0;
        for (int i = 0; i < view->numberOfItemsInSection(0); ++i, x += 110)
            frames.push_back(Rect(x, 10, 100, 100));
        // One step past the last item, so the gap after it counts too: 100 items give 100 * 110 =
        // 11000. With no items it is 0.
        width = x;
    }
    Size collectionViewContentSize() const override { return {width, collectionView()->bounds().height()}; }
    // Returns the elements that touch `rect`: one shelf as wide as the whole strip, and the items
    // whose frames meet it. The shelf's negative `zIndex` puts it under the cells, which keep the
    // default.
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const override {
        std::vector<ui::CollectionViewLayoutAttributes> result;
        auto decoration = ui::CollectionViewLayoutAttributes::forDecorationView("shelf", {0, 0});
        decoration.frame = Rect(0, 0, width, 120);
        decoration.zIndex = -1;
        if (decoration.frame.intersects(rect)) result.push_back(decoration);
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].intersects(rect)) {
                auto a = ui::CollectionViewLayoutAttributes::forCell({0, static_cast<int>(i)});
                a.frame = frames[i];
                a.alpha = 0.5;
                result.push_back(a);
            }
        return result;
    }
    // Gives the same frame and alpha as the query by rectangle; the two must agree, or a cell
    // would look different depending on which one placed it. An item out of range has no
    // attributes.
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        IndexPath p) const override {
        if (p.item < 0 || p.item >= static_cast<int>(frames.size())) return std::nullopt;
        auto a = ui::CollectionViewLayoutAttributes::forCell(p);
        a.frame = frames[p.item];
        a.alpha = 0.5;
        return a;
    }
    int prepared = 0;
    std::vector<Rect> frames;
    double width = 0;
};

}  // namespace

TEST_F(CollectionViewTest, CustomLayoutPlacesCellsAndDecorationsAndPreparesOnlyWhenInvalid) {
    auto source = std::make_shared<ItemSource>();
    for (int i = 0; i < 100; ++i) source->items.push_back(std::to_string(i));
    auto layout = std::make_shared<StripLayout>();
    // Registered before `makeView`, whose layout pass already needs the shelf. The tag lets the
    // test find the view later, as nothing else hands it out.
    layout->registerDecorationView("shelf", [] {
        auto shelf = std::make_shared<ui::CollectionReusableView>();
        shelf->setTag(7);
        return shelf;
    });
    auto view = makeView(source, layout);
    EXPECT_EQ(layout->prepared, 1);
    EXPECT_EQ(view->visibleCells().size(), 4u);  // 390 wide: items at 0, 110, 220, 330
    EXPECT_EQ(view->cellForItemAtIndexPath({0, 1})->frame(), Rect(110, 10, 100, 100));
    EXPECT_DOUBLE_EQ(view->cellForItemAtIndexPath({0, 1})->alpha(), 0.5);
    auto shelf = view->viewWithTag(7);
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->frame().size.width, 11000);
    // Decorations lie under the cells.
    auto& subviews = view->subviews();
    // A view's index among the subviews; a lower index is drawn earlier and so lies beneath.
    auto at = [&](const std::shared_ptr<ui::View>& v) {
        return std::find(subviews.begin(), subviews.end(), v) - subviews.begin();
    };
    EXPECT_LT(at(shelf), at(view->cellForItemAtIndexPath({0, 0})));

    view->setContentOffset({5000, 0});  // scrolling keeps the layout
    view->layoutIfNeeded();
    EXPECT_EQ(layout->prepared, 1);
    // Item 45 spans 4950 to 5050, so it is the first to reach past the offset of 5000.
    EXPECT_EQ(view->indexPathsForVisibleItems().front().item, 45);
    view->setFrame(Rect(0, 0, 390, 500));  // a new size prepares again
    view->layoutIfNeeded();
    EXPECT_EQ(layout->prepared, 2);
    layout->invalidateLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(layout->prepared, 3);
}

// A cell that made its content in its constructor draws it within its own frame, where a tap finds it.
TEST_F(CollectionViewTest, ContentMadeInACellsConstructorIsDrawnWithinTheCell) {
    auto source = std::make_shared<ItemSource>();
    source->items = {"a", "b", "c"};
    auto layout = gridLayout(80);
    layout->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    auto view = std::make_shared<ui::CollectionView>(Rect(0, 0, 390, 80), layout);
    // Set up by hand and not through `makeView`, because "text" has to stand for `BuiltCell` here
    // and the view is only one row high.
    view->registerCell("text", [](const std::string& id) { return std::make_shared<BuiltCell>(id); });
    view->setBackgroundColor(ui::Color::black());
    window->addSubview(view);
    view->setDataSource(source);
    view->setDelegate(source);
    window->layoutIfNeeded();
    auto cell = view->cellForItemAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    const auto& children = cell->subviews();
    // Exactly once: a content view added in the constructor must not be added again when the cell
    // is laid out.
    EXPECT_EQ(std::count(children.begin(), children.end(), cell->contentView()), 1);
    EXPECT_EQ(cell->contentView()->frame(), cell->bounds());
    // By pixels: the red columns along the middle row are the three squares, each in its cell's middle.
    const QImage pixels = window->render(1).orientedPixels().convertToFormat(QImage::Format_RGBA8888);
    auto red = [&](int x) {
        const QColor c = pixels.pixelColor(x, 40);
        return c.red() > 200 && c.green() < 60;
    };
    std::vector<int> starts;
    // Collects the columns where red begins. Cells 80 wide with gaps of 1 start at 0, 81 and 162,
    // and each square 30 further on: 30, 111 and 192.
    for (int x = 0; x < 390; ++x)
        if (red(x) && (x == 0 || !red(x - 1))) starts.push_back(x);
    EXPECT_EQ(starts, (std::vector<int>{30, 111, 192}));
    // The middle of the second square (111 + 10), so the tap goes through content built in the
    // constructor and must still select the item.
    window->tap({121, 40});
    EXPECT_EQ(source->log, (uitest::Log{"select [0, 1]"}));
}

// What a cell adds to itself lies over its content view, whenever the content view is placed: a tap on
// the cell's button presses the button, a tap beside it selects the item.
TEST_F(CollectionViewTest, AButtonAddedToTheCellItselfLiesOverItsContentAndTakesTheTap) {
    auto source = std::make_shared<ItemSource>();
    source->items = {"a", "b"};
    auto view = std::make_shared<ui::CollectionView>(Rect(0, 0, 390, 100), gridLayout(80));
    view->registerCell("text", [](const std::string& id) { return std::make_shared<CornerButtonCell>(id); });
    window->addSubview(view);
    view->setDataSource(source);
    view->setDelegate(source);
    window->layoutIfNeeded();
    auto cell = std::static_pointer_cast<CornerButtonCell>(view->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    // The content view comes first among the subviews although the button was added in the
    // constructor; were it placed above, it would cover the button and take its taps.
    EXPECT_EQ(cell->subviews().front(), cell->contentView());
    const Point button = cell->button->convertPointToView(cell->button->bounds().center(), nullptr);
    window->tap(button);
    EXPECT_EQ(cell->presses, 1);
    EXPECT_TRUE(source->log.empty());
    // Time passes between the taps so that the second counts as a tap of its own.
    advance(1);
    window->tap(cell->convertPointToView({60, 60}, nullptr));
    EXPECT_EQ(cell->presses, 1);
    EXPECT_EQ(source->log, (uitest::Log{"select [0, 1]"}));
}

TEST_F(CollectionViewTest, TapsSelectOneOrManyItems) {
    auto source = std::make_shared<ItemSource>();
    for (int i = 0; i < 20; ++i) source->items.push_back(std::to_string(i));
    auto view = makeView(source, gridLayout(96.75));
    window->tap({50, 50});
    advance(1);
    window->tap({150, 50});
    // With single selection the old item is deselected before the new one is reported as selected.
    EXPECT_EQ(source->log, (uitest::Log{"select [0, 0]", "deselect [0, 0]", "select [0, 1]"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));
    view->setAllowsMultipleSelection(true);
    advance(1);
    // Column 0 of the second row, which starts at 97.75: item 4. It joins item 1 in the selection,
    // and the next tap, on item 1 again, takes that one out, leaving 4 alone.
    window->tap({50, 150});
    advance(1);
    window->tap({150, 50});
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
    EXPECT_TRUE(view->cellForItemAtIndexPath({0, 4})->isSelected());
    EXPECT_FALSE(view->cellForItemAtIndexPath({0, 1})->isSelected());
}

namespace {

// A strip's size changes after the window's safe area did (the desktop resizes the window first, its
// views follow in the next layout pass): the item kept in view is the one the user saw at its edge by
// the insets the strip was laid out with: the first while it rests at its start, the last at its end.
TEST_F(CollectionViewTest, ASizeChangeAfterTheSafeAreaChangedKeepsTheItemTheUserSawAtItsEdge) {
    struct Case {
        const char* name;
        bool atEnd;
        int kept;
    };
    for (const Case& c : {Case{"at its start", false, 0}, Case{"at its end", true, 29}}) {
        SCOPED_TRACE(c.name);
        // The window is shared by both cases, and the first leaves side insets of 100 behind.
        window->setWindowSafeAreaInsets({});
        auto source = std::make_shared<ItemSource>();
        for (int i = 0; i < 30; ++i) source->items.push_back(std::to_string(i));
        auto layout = gridLayout(64);
        layout->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
        auto strip = makeView(source, layout);
        strip->setFrame({0, 700, 844, 64});
        strip->layoutIfNeeded();
        strip->setContentOffset(c.atEnd ? strip->maximumContentOffset() : strip->minimumContentOffset());
        strip->layoutIfNeeded();

        // The insets change first and the frame after, with no layout pass between, so the strip
        // meets both at once. At its start, an offset left at 0 would show 100 to 290 between the
        // new insets and hide item 0, which spans 0 to 64.
        window->setWindowSafeAreaInsets({0, 100, 0, 100});
        strip->setFrame({0, 700, 390, 64});
        strip->layoutIfNeeded();
        // The part of the strip not covered by its insets, in content coordinates. The check below
        // widens it by half a point on each side to allow for rounding.
        const Rect shown = strip->bounds().inset(strip->adjustedContentInset());
        auto attributes = strip->layoutAttributesForItemAtIndexPath({0, c.kept});
        ASSERT_TRUE(attributes);
        EXPECT_TRUE(shown.insetBy(-0.5, -0.5).contains(attributes->frame))
            << "item " << c.kept << " at " << attributes->frame.minX() << ", shown " << shown.minX() << ".."
            << shown.maxX();
        strip->removeFromSuperview();
    }
}

// A strip that centres its items sets its side insets for a new width just after the layout pass that
// placed it for that width: the item the user saw at its edge is placed again by the new insets (all of
// a strip that fits stand centred; one that fitted and no longer does shows its start, or its end when it
// rests there), unless a scroll was asked for after the insets changed.
TEST_F(CollectionViewTest, NewSideInsetsAfterASizeChangeKeepTheItemTheUserSawInView) {
    struct Case {
        const char* name;
        int items;
        bool scrollAfter;
        // Items that must be wholly in view at the end; others may be too. For 15 items, 974 wide,
        // items 13 and 14 span 845 to 974 and show only if the strip rests at its end.
        std::vector<int> inView;
        bool restsAtItsEnd = false;
    };
    const Case cases[] = {
        {"fits, centred", 2, false, {0, 1}},
        {"longer than the new width: its start", 15, false, {0, 1, 2}},
        {"longer than the new width, resting at its end: its end", 15, false, {13, 14}, true},
        {"a scroll asked for wins", 30, true, {20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ItemSource>();
        for (int i = 0; i < c.items; ++i) source->items.push_back(std::to_string(i));
        auto layout = gridLayout(64);
        layout->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
        auto strip = makeView(source, layout);
        strip->setRestsAtItsEnd(c.restsAtItsEnd);
        // Lays the strip out first, so that width and content size are those of the new frame, and
        // only then sets the insets. Two items are 129 wide: at 1200 each side gets 535.5, at 390
        // it gets 130.5. Fifteen fit at 1200 with 113 a side, but at 390 the difference is
        // negative and the side becomes 0.
        auto centre = [&] {
            strip->layoutIfNeeded();
            const double side = std::max((strip->bounds().width() - strip->contentSize().width) / 2, 0.0);
            strip->setContentInset({0, side, 0, side});
        };
        strip->setFrame({0, 700, 1200, 64});
        centre();
        strip->setContentOffset(strip->minimumContentOffset());
        strip->layoutIfNeeded();

        strip->setFrame({0, 700, 390, 64});
        centre();
        // Comes after the new insets and before the layout pass that applies them, so that pass
        // must keep the requested item and not go back to the one seen before.
        if (c.scrollAfter)
            strip->scrollToItemAtIndexPath({0, c.inView.front()}, ui::CollectionViewScrollPosition::Left,
                                           false);
        strip->layoutIfNeeded();
        const Rect shown = strip->bounds().inset(strip->adjustedContentInset());
        for (int item : c.inView) {
            auto attributes = strip->layoutAttributesForItemAtIndexPath({0, item});
            ASSERT_TRUE(attributes);
            EXPECT_TRUE(shown.insetBy(-0.5, -0.5).contains(attributes->frame))
                << "item " << item << " at " << attributes->frame.minX() << ", shown " << shown.minX() << ".."
                << shown.maxX();
        }
        strip->removeFromSuperview();
    }
}

}  // namespace

// A window resized while a library change animates the grid's cells shows them at the new size's places
// in the frame it is drawn in, not once the change's animation ends.
TEST_F(CollectionViewTest, AResizeWhileAChangeAnimatesPlacesTheCellsForTheNewSizeAtOnce) {
    auto source = std::make_shared<ItemSource>();
    for (int i = 0; i < 20; ++i) source->items.push_back(std::to_string(i));
    auto view = makeView(source, gridLayout(60));
    // Makes the view follow the window's size; the assertion on its bounds after the resize
    // depends on it.
    view->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    photos::FetchResultChangeDetails<photos::Asset> details;
    details.hasIncrementalChanges = true;
    details.insertedIndexes = {0};
    source->items.insert(source->items.begin(), "new");
    bool done = false;
    view->applyChangeDetails(details, 0, [&](bool) { done = true; });
    // A precondition: had the change ended already, the resize would not meet a running animation
    // and the test would prove nothing.
    ASSERT_FALSE(done) << "the change animates";

    ui::resizeFromDesktop(*window, testsupport::kNarrowWindow);
    window->layoutIfNeeded();
    ASSERT_EQ(view->bounds().size, testsupport::kNarrowWindow);
    // Lists the cells whose frame on screen differs from the place the layout gives them; an empty
    // string means none does. It reads `presentationFrame()` because that is where a cell is drawn
    // during an animation. Items without a cell are passed over.
    const auto placed = [&] {
        std::ostringstream misplaced;
        for (int i = 0; i < view->numberOfItemsInSection(0); ++i) {
            auto cell = view->cellForItemAtIndexPath({0, i});
            auto attributes = view->layoutAttributesForItemAtIndexPath({0, i});
            if (cell && attributes && cell->presentationFrame() != attributes->frame)
                misplaced << " " << i << " at " << cell->presentationFrame().minX() << ","
                          << cell->presentationFrame().minY() << " (its place " << attributes->frame.minX()
                          << "," << attributes->frame.minY() << ")";
        }
        return misplaced.str();
    };
    EXPECT_EQ(placed(), "") << "cells shown where the new size places them";
    // The resize must not swallow the change's completion: it is still called, and the cells are
    // still in their places afterwards.
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(placed(), "");
}
