// The collage layouts on a collection view: every shipped template laid out inside the page with the
// inset and rounding, items beyond the template, swapping photos by dragging (and a cancelled drag),
// the user's framing of a photo kept through a relayout, and the strip's gaps.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "compose/core/CollageTemplateManager.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageGridCollectionViewLayout.h"
#include "compose/ui/CollageLayoutAttributes.h"
#include "compose/ui/CollageStripCollectionViewLayout.h"
#include "platform/ui/UiTestSupport.h"

namespace {

// `inner` lies inside `outer` give or take float rounding of the template's numbers.
bool within(const base::Rect& inner, const base::Rect& outer) {
    // The slack applies to each side separately: a left edge at 12.995 passes against 13, one at
    // 12.98 does not.
    constexpr double e = 0.01;
    return inner.minX() >= outer.minX() - e && inner.minY() >= outer.minY() - e &&
           inner.maxX() <= outer.maxX() + e && inner.maxY() <= outer.maxY() + e;
}

// Format_RGB32 has no transparency, so the photo is opaque whatever alpha the colour carries.
ui::Image solid(int width, int height, QColor color) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(color);
    return ui::Image(pixels);
}

// Serves cells of solid photos in the order `order` and swaps them as the layout asks.
class Photos : public ui::CollectionViewDataSource, public CollageCollectionViewLayoutDataSource {
public:
    // Photo i is 40 + 10 * i wide, so photos differ in size as well as colour, and colours start
    // over after nine. `order` begins as the identity: item i shows photo i.
    explicit Photos(int count) {
        const QColor colours[] = {Qt::red,     Qt::green, Qt::blue,    Qt::yellow,   Qt::cyan,
                                  Qt::magenta, Qt::gray,  Qt::darkRed, Qt::darkGreen};
        for (int i = 0; i < count; ++i) {
            photos.push_back(solid(40 + 10 * i, 30, colours[i % 9]));
            order.push_back(i);
        }
    }
    int numberOfItemsInSection(ui::CollectionView&, int) override { return int(photos.size()); }
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                   ui::IndexPath path) override {
        // The identifier must match the one registered in show(), and the static cast relies on
        // that registration making a CollageCollectionViewCell.
        auto cell = std::static_pointer_cast<CollageCollectionViewCell>(
            view.dequeueReusableCellWithReuseIdentifier("CollageImageItem", path));
        // The item number goes through `order`, so a cell dequeued after a swap still gets the
        // photo that now belongs at its place.
        cell->setImage(photos[size_t(order[size_t(path.item)])]);
        return cell;
    }
    // Swaps the two entries first and then refreshes both cells from the new order, without a
    // reload. A place with no cell makes the cast yield null and is skipped; its entry in `order`
    // has changed all the same.
    void collectionViewItemAtIndexPathWillMoveToIndexPath(ui::CollectionView& view, ui::IndexPath from,
                                                          ui::IndexPath to) override {
        std::swap(order[size_t(from.item)], order[size_t(to.item)]);
        for (auto path : {from, to})
            if (auto cell =
                    std::dynamic_pointer_cast<CollageCollectionViewCell>(view.cellForItemAtIndexPath(path)))
                cell->setImage(photos[size_t(order[size_t(path.item)])]);
    }
    // An answer of false keeps the long press from lifting that item.
    std::optional<bool> collectionViewCanMoveItemAtIndexPath(ui::CollectionView&,
                                                             ui::IndexPath path) override {
        return path.item != lockedItem;
    }
    std::vector<ui::Image> photos;
    std::vector<int> order;
    // No item has index -1, so every photo may be moved until a test names one to lock.
    int lockedItem = -1;
};

// Builds a page of `count` equal full-height columns in a 100 by 100 space. Coordinates read x, y,
// width, height: with four columns, item 1 is "25.000000,0,25.000000,100". The count must be
// positive, since the width is 100 / count.
std::shared_ptr<CollagePageTemplate> columns(int count) {
    auto page = base::Value::dictionary({{"Type", "Partition"}, {"Page Dimensions", "100,100"}});
    base::Array elements;
    for (int i = 0; i < count; ++i)
        elements.push_back(
            base::Value::dictionary({{"PathType", "Rectangle"},
                                     {"Coordinates", std::to_string(100.0 * i / count) + ",0," +
                                                         std::to_string(100.0 / count) + ",100"}}));
    page["Elements"] = base::Value(std::move(elements));
    return CollagePageTemplate::collagePageTemplateFromDictionary(page);
}

// Holds the window, photos, collection view and grid of the latest show() call; each call replaces
// all four, so cells and attributes taken earlier belong to the old view.
class CollageLayoutTest : public uitest::UiTest {
protected:
    void show(const std::shared_ptr<CollagePageTemplate>& page, int photoCount,
              base::Size pageSize = {300, 300}) {
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 320, 480));
        photos = std::make_shared<Photos>(photoCount);
        // The view starts without a layout. The grid is fully set up below before it is installed,
        // so the first layout pass already has the page, the insets and the data source.
        collectionView = std::make_shared<ui::CollectionView>(
            base::Rect(10, 20, pageSize.width, pageSize.height), nullptr);
        collectionView->registerCell(
            "CollageImageItem", [](const std::string& id) { return CollageCollectionViewCell::make(id); });
        // The same object serves twice: the collection view takes cells from it here, and the grid
        // asks it below which items may move and tells it about swaps.
        collectionView->setDataSource(photos);
        window->addSubview(collectionView);
        grid = CollageGridCollectionViewLayout::make();
        grid->setPageSize(pageSize);
        grid->setCollagePageTemplate(page);
        // The two insets add up for a cell's frame: 10 + 3 puts the outermost cells 13 in from the
        // page's edges, a sum the tests rely on.
        grid->setPageInset(10);
        grid->setCellInset(3);
        grid->setDataSource(photos);
        collectionView->setCollectionViewLayout(grid, false);
        window->makeKeyAndVisible();
        // Lays out at once, so that attributes and cells can be read as soon as show() returns.
        collectionView->layoutIfNeeded();
    }
    // Null when the item has no cell, which is how a test sees that an item was given no place.
    std::shared_ptr<CollageCollectionViewCell> cell(int item) {
        return std::dynamic_pointer_cast<CollageCollectionViewCell>(
            collectionView->cellForItemAtIndexPath({0, item}));
    }
    // Touches are given in window coordinates while attributes are in the collection view's own,
    // so the view's origin of (10, 20) has to be added. The item must have attributes, since they
    // are dereferenced unchecked.
    base::Point centreInWindow(int item) {
        auto attributes = collectionView->layoutAttributesForItemAtIndexPath({0, item});
        return collectionView->convertPointToView(attributes->frame.center(), window.get());
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Photos> photos;
    std::shared_ptr<ui::CollectionView> collectionView;
    std::shared_ptr<CollageGridCollectionViewLayout> grid;
};

}  // namespace

TEST_F(CollageLayoutTest, EveryShippedTemplateLaysItsCellsInsideThePageWithInsetAndRounding) {
    // The templates must be loaded before templatesForElementCount() is asked for them below.
    CollageTemplateManager::loadBundleTemplatesOnce();
    // A square, a wide and a tall page, so that a mix-up of width and height shows.
    const base::Size pages[] = {{300, 300}, {320, 180}, {240, 427}};
    int checked = 0;
    for (int count = 1; count <= 9; ++count)
        for (const auto& page : CollageTemplateManager::templatesForElementCount(count)) {
            // Strips have a layout class of their own; the grid is tested with partition pages.
            if (page->isStrip()) continue;
            for (const auto& size : pages) {
                show(page, count, size);
                // The rounding is set after show() has already laid the page out, so this also
                // checks that a change to it reaches the attributes on the next pass.
                grid->setCornerRounding(6);
                collectionView->layoutIfNeeded();
                // 13 is the page inset of 10 plus the cell inset of 3; a 300 by 300 page leaves
                // the area from 13 to 287 both ways.
                const base::Rect area = base::Rect(0, 0, size.width, size.height).insetBy(13, 13);
                for (int item = 0; item < count; ++item) {
                    SCOPED_TRACE(page->description() + " at " + size.description() + " item " +
                                 std::to_string(item));
                    auto attributes = grid->layoutAttributesForItemAtIndexPath({0, item});
                    ASSERT_TRUE(attributes);
                    EXPECT_TRUE(within(attributes->frame, area));
                    // The outline travels in the attributes' extension; both the extension and its
                    // path must be there before the path is read.
                    const auto* collage = CollageCollectionViewCellLayoutAttributes::of(*attributes);
                    ASSERT_TRUE(collage && collage->bezierPath);
                    const base::Rect outline = collage->bezierPath->bounds();
                    // The outline is in the cell's own coordinates, so it is compared with a
                    // rectangle at the origin and not with the frame.
                    const base::Rect cellBounds(0, 0, attributes->frame.size.width,
                                                attributes->frame.size.height);
                    // The outline keeps at least the inset from the cell's edges...
                    EXPECT_TRUE(within(outline, cellBounds.insetBy(3, 3))) << outline.description();
                    // ...and its corners are rounded off.
                    if (page->elements()[size_t(item)]->isRectangle()) {
                        // With a radius of 6 the arc's centre is (6, 6) from the corner, and the
                        // probe at (0.5, 0.5) is about 7.8 away from it, so outside. A square
                        // corner would contain the probe. Other shapes are left out because the
                        // corner of their bounds need not belong to them anyway.
                        EXPECT_FALSE(
                            collage->bezierPath->contains({outline.minX() + 0.5, outline.minY() + 0.5}));
                    }
                    EXPECT_TRUE(collage->bezierPath->contains(outline.center()));
                    auto shown = cell(item);
                    ASSERT_TRUE(shown);
                    // The attributes must also have reached the view: the cell on screen stands
                    // where the layout put it.
                    EXPECT_NEAR(shown->frame().minX(), attributes->frame.minX(), 1e-9);
                    EXPECT_NEAR(shown->frame().maxY(), attributes->frame.maxY(), 1e-9);
                }
                ++checked;
            }
        }
    // Each template adds three, one for each page size, so passing 27 takes at least ten
    // templates. Without this the loops could run over nothing and the test would still pass.
    EXPECT_GT(checked, 3 * 9);
}

TEST_F(CollageLayoutTest, CellFrameAndOutlineOfAHalfPageElement) {
    auto page = base::Value::dictionary({{"Type", "Partition"}, {"Page Dimensions", "100,100"}});
    page["Elements"] = base::Value::array(
        {base::Value::dictionary({{"PathType", "Rectangle"}, {"Coordinates", "0,0,50,100"}})});
    show(CollagePageTemplate::collagePageTemplateFromDictionary(page), 1, {400, 400});
    auto attributes = grid->layoutAttributesForItemAtIndexPath({0, 0});
    ASSERT_TRUE(attributes);
    // The area is 400 - 2 * 13 = 374 on a side and the element covers its left half, 187 wide.
    EXPECT_EQ(attributes->frame, base::Rect(13, 13, 187, 374));
    // The outline loses 3 on each side: 187 - 6 = 181 and 374 - 6 = 368. The gap between
    // neighbours is thus 3 + 3 = 6, equal to the 16 - 10 = 6 left between the outline and the edge
    // of the background.
    EXPECT_EQ(CollageCollectionViewCellLayoutAttributes::of(*attributes)->bezierPath->bounds(),
              base::Rect(3, 3, 181, 368));
    auto decoration = grid->layoutAttributesForDecorationViewOfKind("CollageBackground", {0, 0});
    ASSERT_TRUE(decoration);
    // The background takes the page inset alone, 400 - 2 * 10 = 380, so it reaches 3 further out
    // than the cell frames.
    EXPECT_EQ(decoration->frame, base::Rect(10, 10, 380, 380));
}

TEST_F(CollageLayoutTest, ItemsBeyondTheTemplateGetNoPlace) {
    // The data source reports five items for four columns, so item 4 exists for the collection
    // view but has no element in the template.
    show(columns(4), 5);
    EXPECT_TRUE(grid->layoutAttributesForItemAtIndexPath({0, 3}));
    EXPECT_FALSE(grid->layoutAttributesForItemAtIndexPath({0, 4}));
    EXPECT_EQ(cell(4), nullptr);
}

TEST_F(CollageLayoutTest, DraggingAPhotoAcrossCellsSwapsItAlong) {
    show(columns(3), 3);
    // The finger stays down through the whole test; touchMove() and touchUp() below refer to it by
    // this number.
    const int finger = window->touchDown(centreInWindow(0));
    advance(0.6);  // the long press lifts the photo
    ASSERT_EQ(grid->selectedItemIndexPath(), ui::IndexPath({0, 0}));
    ASSERT_TRUE(grid->currentView());
    advance(0.6);
    // The drag visits column 1 before column 2, so it makes two swaps of neighbours.
    for (int target : {1, 2}) {
        const base::Point from = centreInWindow(target - 1), to = centreInWindow(target);
        for (int step = 1; step <= 6; ++step) {
            // Six even steps bring the finger to the next centre while it drifts down by up to 18,
            // which stays well inside the tall columns.
            window->touchMove(finger, {from.x + (to.x - from.x) * step / 6, from.y + 3.0 * step});
            advance(0.02);
        }
    }
    // The selection follows the photo, so it names the place where the photo is now and not where
    // it was picked up.
    EXPECT_EQ(grid->selectedItemIndexPath(), ui::IndexPath({0, 2}));
    EXPECT_TRUE(cell(2)->isImageHidden());  // the cell under the dragged photo shows its empty shape
    window->touchUp(finger);
    advance(1);
    // The swaps go {0, 1, 2} to {1, 0, 2} to {1, 2, 0}. One swap of the first and last places
    // would have given {2, 1, 0}.
    EXPECT_EQ(photos->order, (std::vector<int>{1, 2, 0}));
    EXPECT_FALSE(grid->selectedItemIndexPath());
    EXPECT_EQ(grid->currentView(), nullptr);
    EXPECT_FALSE(cell(2)->isImageHidden());
    // The dragged photo floats as a subview of the window; once it has landed, the collection view
    // is the one subview left.
    EXPECT_EQ(window->subviews().size(), 1u);  // the floating photo is gone
}

TEST_F(CollageLayoutTest, DragsThatMayNotStartOrAreCancelledLeaveNoState) {
    show(columns(3), 3);
    // The data source now refuses to move item 0, so a long press as long as the one that lifts a
    // photo must select nothing.
    photos->lockedItem = 0;
    int finger = window->touchDown(centreInWindow(0));
    advance(0.6);
    EXPECT_FALSE(grid->selectedItemIndexPath());
    window->touchUp(finger);
    advance(0.5);

    // Item 1 is not locked, so this press does lift its photo; the assertion below makes sure
    // there is a drag to cancel.
    finger = window->touchDown(centreInWindow(1));
    advance(0.6);
    ASSERT_EQ(grid->selectedItemIndexPath(), ui::IndexPath({0, 1}));
    window->touchCancel(finger);
    advance(1);
    EXPECT_FALSE(grid->selectedItemIndexPath());
    EXPECT_EQ(window->subviews().size(), 1u);
    // The finger did not leave its cell before the cancel, so no swap took place and the order is
    // as it began.
    EXPECT_EQ(photos->order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(cell(1)->isImageHidden());
}

TEST_F(CollageLayoutTest, PannedAndZoomedPhotoKeepsItsFramingThroughARelayout) {
    show(columns(2), 2);
    auto shown = cell(0);
    ASSERT_TRUE(shown);
    // Taken before the user's change, to prove below that the framing really moved away from the
    // default.
    const base::Point centred = shown->contentOffset();
    // The user zooms and pans the photo.
    shown->scrollViewWillBeginZooming(*shown->scrollView(), nullptr);
    shown->scrollView()->setZoomScale(1.5);
    shown->scrollView()->setContentOffset({20, 15});
    const base::Point framed = shown->contentOffset();
    EXPECT_NE(framed, centred);
    // Doubling the inset changes the cells' size, so both photos are laid out anew.
    grid->setCellInset(6);
    collectionView->layoutIfNeeded();
    EXPECT_TRUE(shown->userAdjustedContentOffset());
    EXPECT_DOUBLE_EQ(shown->zoomScale(), 1.5);
    EXPECT_EQ(shown->contentOffset(), framed);
    // A cell the user left alone is centred again at its new size.
    auto other = cell(1);
    // Centred means that half of the photo's overflow lies to the left of the cell: a photo 30
    // wider than its cell would rest at offset 15.
    EXPECT_NEAR(other->scrollView()->contentOffset().x,
                (other->uncroppedLayoutImageSize().width - other->bounds().size.width) / 2, 1e-9);
}

// Needs no collection view: the strip works its gaps out when the cell inset is set.
TEST(CollageStripLayoutTest, GapsFollowTheCellInsetRoundedHalfAwayFromZero) {
    CollageStripCollectionViewLayout strip;
    EXPECT_EQ(strip.minimumInteritemSpacing(), 8);  // set while the page inset was still 0
    EXPECT_EQ(strip.sectionInset().left, 8);
    strip.setCellInset(3);
    // The gap is twice the cell inset, 2 * 3 = 6, and the margin around the strip is ten more, 16.
    EXPECT_EQ(strip.minimumInteritemSpacing(), 6);
    EXPECT_EQ(strip.minimumLineSpacing(), 6);
    EXPECT_EQ(strip.sectionInset(), (base::EdgeInsets{16, 16, 16, 16}));
    strip.setCellInset(2.25);
    // 2 * 2.25 = 4.5 goes up to 5, where rounding half to even would give 4; the margin follows
    // with 5 + 10 = 15.
    EXPECT_EQ(strip.minimumInteritemSpacing(), 5);
    EXPECT_EQ(strip.sectionInset().top, 15);
    strip.setPageInset(30);
    EXPECT_EQ(strip.sectionInset().top, 15);  // stored only
}
