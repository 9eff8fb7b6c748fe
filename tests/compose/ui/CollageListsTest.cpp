// The background list (the swatch under the marker, bar and tile sizes, scrolling reports the swatch
// that comes under the marker) and the template list (thumbnail sizes, centring insets, selecting in
// code versus a tap), and the collage cell's spinner, shadow and outline hit test.
#include <gtest/gtest.h>

#include <QImage>

#include "compose/core/CollageTemplateManager.h"
#include "compose/ui/CollageBackgroundListView.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageLayoutAttributes.h"
#include "compose/ui/CollageTemplateListView.h"
#include "platform/ui/UiTestSupport.h"

namespace {

// Logs the reports of both lists in the order they come, so an empty log proves silence and an
// exact match proves there was no extra call.
struct Recorder : CollageBackgroundListViewDelegate, CollageTemplateListViewDelegate {
    void collageBackgroundListViewDidSelectBackgroundAtIndex(CollageBackgroundListView&,
                                                             std::int64_t index) override {
        backgrounds.push_back(index);
    }
    void collageTemplateListViewDidSelectTemplateAtIndex(CollageTemplateListView&,
                                                         std::int64_t index) override {
        templates.push_back(index);
    }
    std::vector<std::int64_t> backgrounds, templates;
};

class CollageListsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // The base set-up runs before the window is made.
        uitest::UiTest::SetUp();
        // The width of 375 is what the centre of 187.5 in the tests below comes from.
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
    }
    // The item under the marker (the strip's horizontal centre).
    std::optional<ui::IndexPath> itemUnderMarker(CollageBackgroundListView& list) {
        // The bounds' origin moves with the scroll offset, so their middle is already a point in
        // the strip's content. The result is empty when no item lies there.
        const base::Rect visible = list.collectionView()->bounds();
        return list.collectionView()->indexPathForItemAtPoint({visible.midX(), visible.midY()});
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(CollageListsTest, BackgroundListCentresTheFirstSwatchAndReportsWhatComesUnderTheMarker) {
    auto list = CollageBackgroundListView::make({0, 500, 375, 60});
    list->setDelegate(recorder);
    window->addSubview(list);
    window->layoutIfNeeded();
    auto& strip = *list->collectionView();
    const auto first = strip.layoutAttributesForItemAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    // Subtracting the offset turns the place in the content into the place on screen.
    EXPECT_DOUBLE_EQ(first->center().x - strip.contentOffset().x, 375.0 / 2);  // under the marker
    // Items 0 to 107 are narrow bars and the square tiles start at 108; the two checks below stand
    // on either side of that border.
    EXPECT_EQ(first->size(), (base::Size{16, 50}));
    EXPECT_EQ(strip.layoutAttributesForItemAtIndexPath({0, 107})->size(), (base::Size{16, 50}));
    EXPECT_EQ(strip.layoutAttributesForItemAtIndexPath({0, 108})->size(), (base::Size{50, 50}));
    EXPECT_EQ(list->markerView()->center(), (base::Point{375.0 / 2, 4}));
    EXPECT_EQ(strip.numberOfItemsInSection(0), int(ZOVCompositionBackgrounds::backgrounds().count()));

    // Setting the index in code moves nothing and tells nobody.
    list->setSelectedBackgroundIndex(5);
    window->layoutIfNeeded();
    // The first swatch is still under the marker although index 5 is now selected.
    EXPECT_EQ(strip.contentOffset().x, first->center().x - 375.0 / 2);
    EXPECT_TRUE(recorder->backgrounds.empty());

    // A released scroll rests with the nearest swatch exactly under the marker.
    const base::Point rest = strip.collectionViewLayout()->targetContentOffsetForProposedContentOffset(
        {strip.contentOffset().x + 16 * 10 + 3, 0}, {});
    // The call above merely works the target out; moving the strip there is what sets off the
    // report.
    strip.setContentOffset(rest);
    auto under = itemUnderMarker(*list);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->item, 10);
    EXPECT_DOUBLE_EQ(strip.layoutAttributesForItemAtIndexPath(*under)->center().x - rest.x, 375.0 / 2);
    // A single report: the swatches jumped over are not named, and neither is the 5 set in code.
    EXPECT_EQ(recorder->backgrounds, (std::vector<std::int64_t>{10}));
    EXPECT_EQ(list->selectedBackgroundIndex(), 10);

    // At the far end the last tile is still under the marker.
    strip.setContentOffset({strip.contentSize().width - strip.bounds().size.width, 0});
    under = itemUnderMarker(*list);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->item, strip.numberOfItemsInSection(0) - 1);
    // Just the latest report is compared, since the log still holds the 10 from before.
    EXPECT_EQ(recorder->backgrounds.back(), under->item);
}

TEST_F(CollageListsTest, TemplateListSizesCentresAndReportsOnlyTaps) {
    // Templates have to be loaded before the list can be given any.
    CollageTemplateManager::loadBundleTemplatesOnce();
    auto list = CollageTemplateListView::make({0, 500, 375, 80});
    list->setDelegate(recorder);
    window->addSubview(list);
    const auto templates = CollageTemplateManager::templatesForElementCount(1);  // two partition pages
    list->setCollagePageTemplates(templates);
    window->layoutIfNeeded();
    auto& row = *list->collectionView();
    const auto first = row.layoutAttributesForItemAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (base::Size{74, 74}));
    const double content = row.collectionViewLayout()->collectionViewContentSize().width;
    // A row narrower than the list is centred by splitting the spare width in two. The expected
    // value is cut to float precision because the inset holds no more; the plain double could fail
    // the comparison.
    EXPECT_DOUBLE_EQ(row.contentInset().left, float((375 - content) / 2));
    auto cell =
        std::dynamic_pointer_cast<CollageTemplateCollectionViewCell>(row.cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->imageView()->image().size(), (base::Size{68, 68}));
    // The one cell of the page is drawn grey inside a white border.
    const QImage thumbnail = cell->imageView()->image().qimage();
    // The corner pixel belongs to the border and the middle one to the page's single cell.
    EXPECT_EQ(thumbnail.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2), QColor(170, 170, 170));

    // Selects the second template in code, so that the tap on the first one below is a real change
    // of selection.
    list->setSelectedPageTemplateIndex(1, false, false);
    EXPECT_TRUE(recorder->templates.empty());
    EXPECT_EQ(row.indexPathsForSelectedItems(), (std::vector<ui::IndexPath>{{0, 1}}));
    // The attributes' centre is in the row's content coordinates and is converted because the
    // window expects its own.
    window->tap(row.convertPointToView(first->center(), window.get()));
    advance(0.5);
    // Holds the tap alone; the selection of 1 made in code left no entry.
    EXPECT_EQ(recorder->templates, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(list->selectedPageTemplateIndex(), 0);
}

TEST_F(CollageListsTest, CellShowsASpinnerUntilItsPhotoAndCastsTheShadowOfItsOutline) {
    auto cell = CollageCollectionViewCell::make("CollageImageItem");
    cell->setFrame({0, 0, 100, 100});
    // An empty image means the photo is still awaited, so the spinner shows.
    cell->setImage({});
    EXPECT_TRUE(cell->hasSpinner());
    QImage pixels(4000, 3000, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    cell->setImage(ui::Image(pixels));
    EXPECT_FALSE(cell->hasSpinner());
    // The photo's size and offset are settled by layout, so this must come before they are read.
    cell->layoutIfNeeded();
    // The photo fills the cell by its shorter side: 3000 becomes 100, so 4000 becomes 133.33. The
    // overflow of 33.33 is split evenly, which gives the offset of 16.67 below.
    EXPECT_NEAR(cell->uncroppedLayoutImageSize().width, 133.33, 0.01);
    EXPECT_NEAR(cell->scrollView()->contentOffset().x, 16.67, 0.01);  // the middle of the photo shows

    EXPECT_TRUE(cell->clipsToBounds());
    // The shadow falls outside the cell's bounds, so clipping has to go off with it or the shadow
    // would be cut away. A value of 4 gives a blur radius of 4 and an offset of 6 both ways.
    cell->setShadow(4);
    EXPECT_EQ(cell->layer().shadowOffset(), (base::Size{6, 6}));
    EXPECT_EQ(cell->layer().shadowRadius(), 4);
    EXPECT_EQ(cell->layer().shadowOpacity(), 1);
    EXPECT_FALSE(cell->clipsToBounds());
    // Zero takes the shadow away and brings the clipping back, so the cell ends as it began.
    cell->setShadow(0);
    EXPECT_EQ(cell->layer().shadowOpacity(), 0);
    EXPECT_TRUE(cell->clipsToBounds());

    // With scrolling off the largest zoom is 1, which leaves the user no room to enlarge the
    // photo; turning it on restores 2.
    cell->setScrollEnabled(false);
    EXPECT_EQ(cell->scrollView()->maximumZoomScale(), 1);
    cell->setScrollEnabled(true);
    EXPECT_EQ(cell->scrollView()->maximumZoomScale(), 2);
}

TEST_F(CollageListsTest, TouchesGoToTheFirstCellWhoseOutlineHoldsThem) {
    // Two overlapping cell frames split by a slanted edge: the touch follows the outlines.
    struct Cells : ui::CollectionViewDataSource {
        int numberOfItemsInSection(ui::CollectionView&, int) override { return 2; }
        std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                       ui::IndexPath path) override {
            // "c" is the identifier registered further down, where it is tied to the collage cell.
            return view.dequeueReusableCellWithReuseIdentifier("c", path);
        }
    };
    struct Frames : ui::CollectionViewLayout {
        // The content is as large as the view, which sits at the window's origin, so window points
        // and content points are the same here.
        base::Size collectionViewContentSize() const override { return {100, 100}; }
        std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
            const base::Rect&) const override {
            return {*layoutAttributesForItemAtIndexPath({0, 0}), *layoutAttributesForItemAtIndexPath({0, 1})};
        }
        std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
            ui::IndexPath path) const override {
            auto attributes = ui::CollectionViewLayoutAttributes::forCell(path);
            // The frames share the band from x = 40 to x = 60, and both test points lie in it.
            attributes.frame = path.item == 0 ? base::Rect(0, 0, 60, 100) : base::Rect(40, 0, 60, 100);
            // Puts the right cell on top; judged by frames alone it would take both touches.
            attributes.zIndex = path.item;
            // The outline reaches the cell the way the real layouts pass it, as the extension of
            // its attributes.
            auto collage = std::make_shared<CollageCollectionViewCellLayoutAttributes>();
            ui::BezierPath outline;
            if (path.item == 0) {  // the left part of its frame
                outline.moveTo({0, 0}), outline.lineTo({60, 0}), outline.lineTo({40, 100}),
                    outline.lineTo({0, 100});
            } else {  // the right part of its frame, in its own coordinates
                // The right frame starts at x = 40, so these points run from (60, 0) to (40, 100)
                // in the view, the same slanted edge that ends the left outline.
                outline.moveTo({20, 0}), outline.lineTo({60, 0}), outline.lineTo({60, 100}),
                    outline.lineTo({0, 100});
            }
            outline.close();
            collage->bezierPath = outline;
            attributes.extension = collage;
            return attributes;
        }
    };
    auto cells = std::make_shared<Cells>();
    auto view = std::make_shared<ui::CollectionView>(base::Rect(0, 0, 100, 100), std::make_shared<Frames>());
    view->registerCell("c", [](const std::string& id) { return CollageCollectionViewCell::make(id); });
    view->setDataSource(cells);
    window->addSubview(view);
    window->layoutIfNeeded();
    auto left = std::dynamic_pointer_cast<CollageCollectionViewCell>(view->cellForItemAtIndexPath({0, 0}));
    auto right = std::dynamic_pointer_cast<CollageCollectionViewCell>(view->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(left && right);
    // Both points lie in both frames (the right cell on top): (45, 10) inside the left outline only,
    // (45, 90) inside the right one only.
    EXPECT_EQ(window->hitTest({45, 10}, nullptr), left->scrollView());
    EXPECT_EQ(window->hitTest({45, 90}, nullptr), right->scrollView());
}
