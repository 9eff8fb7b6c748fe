/*
 * Lays the photos out through the flow layout and adds one decoration item, the coloured page
 * behind them. Setting the cell inset works out the flow spacing; prepareLayout() then sizes the
 * page from the resulting content, and the two attribute queries hand its attributes out. Corner
 * and shadow changes go straight to the visible cells. collageRendering() collects photos and
 * measurements first and returns a closure that draws from those copies.
 */
#include "compose/ui/CollageStripCollectionViewLayout.h"

#include <cmath>

#include "compose/core/CollageRenderer.h"
#include "compose/ui/CollageBackgroundDecorationView.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageLayoutAttributes.h"

namespace {

// Halves away from zero, in single precision.
double roundHalfAway(double value) {
    // Narrowing first lets a value just under a half round up: 2.4999999999 becomes 2.5f and gives
    // 3.
    return double(std::round(float(value)));
}

// The page starts this far inside the content, whatever the page inset.
constexpr double kPageMargin = 10;

}  // namespace

CollageStripCollectionViewLayout::CollageStripCollectionViewLayout() {
    registerDecorationView(CollageBackgroundDecorationView::kind(),
                           [] { return std::make_shared<CollageBackgroundDecorationView>(); });
    // Runs while pageInset_ is still 0, so spacing and section inset both start at 8. A later cell
    // inset of 3 gives 6 and, with the page inset of 10, 16.
    setCellInset(4);
    setPageInset(10);
}

void CollageStripCollectionViewLayout::setCellInset(double inset) {
    if (inset == cellInset_) return;
    cellInset_ = inset;
    const double spacing = roundHalfAway(2 * inset);
    const double section = roundHalfAway(spacing + pageInset_);
    setMinimumInteritemSpacing(spacing);
    setMinimumLineSpacing(spacing);
    setSectionInset({section, section, section, section});
    invalidateLayout();
}

void CollageStripCollectionViewLayout::setCornerRounding(double rounding) {
    if (rounding == cornerRounding_) return;
    cornerRounding_ = rounding;
    // Cells dequeued later take their radius from the data source.
    if (collectionView())
        for (const auto& cell : collectionView()->visibleCells())
            if (auto collage = std::dynamic_pointer_cast<CollageCollectionViewCell>(cell))
                collage->setCornerRadius(rounding);
    invalidateLayout();
}

void CollageStripCollectionViewLayout::setCellShadow(double shadow) {
    if (shadow == cellShadow_) return;
    cellShadow_ = shadow;
    if (collectionView())
        for (const auto& cell : collectionView()->visibleCells())
            if (auto collage = std::dynamic_pointer_cast<CollageCollectionViewCell>(cell))
                collage->setShadow(shadow);
    invalidateLayout();
}

void CollageStripCollectionViewLayout::prepareLayout() {
    // Must come first, as the content size read next depends on the items being laid out.
    ui::CollectionViewFlowLayout::prepareLayout();
    const base::Size content = collectionViewContentSize();
    backgroundViewFrame_ = {0, 0, content.width, content.height};
    const ui::IndexPath pagePath{0, 0};
    auto it = layoutAttributes_.find(pagePath);
    if (it == layoutAttributes_.end()) {
        auto attributes = ui::CollectionViewLayoutAttributes::forDecorationView(
            CollageBackgroundDecorationView::kind(), pagePath);
        attributes.zIndex = -1;
        it = layoutAttributes_.emplace(pagePath, attributes).first;
    }
    // A new object each pass, so attributes already handed out keep their colour instead of
    // changing through the shared pointer.
    auto colour = std::make_shared<CollageBackgroundDecorationViewLayoutAttributes>();
    colour->backgroundColor = pageBackgroundColor_;
    it->second.extension = colour;
    // Content of 400 by 100 gives a page of 380 by 80 at (10, 10).
    it->second.frame = backgroundViewFrame_.insetBy(kPageMargin, kPageMargin);
}

std::vector<ui::CollectionViewLayoutAttributes>
CollageStripCollectionViewLayout::layoutAttributesForElementsInRect(const base::Rect& rect) const {
    auto result = ui::CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    // The page is added for whatever `rect` is asked, without an overlap test.
    for (const auto& [path, attributes] : layoutAttributes_) result.push_back(attributes);
    return result;
}

std::optional<ui::CollectionViewLayoutAttributes>
CollageStripCollectionViewLayout::layoutAttributesForDecorationViewOfKind(const std::string&,
                                                                          ui::IndexPath indexPath) const {
    auto it = layoutAttributes_.find(indexPath);
    if (it == layoutAttributes_.end()) return std::nullopt;
    return it->second;
}

std::function<ui::Image()> CollageStripCollectionViewLayout::collageRendering(base::Size size) {
    auto* view = collectionView();
    if (!view) return {};
    auto source = view->dataSource();
    std::vector<ui::Image> photos;
    const int count = view->numberOfItemsInSection(0);
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<ui::CollectionViewCell> cell = view->cellForItemAtIndexPath({0, i});
        // Items off screen have no cell, so the data source makes one. An item without a collage
        // cell still adds an empty image, which keeps photo positions equal to item numbers.
        if (!cell && source) cell = source->cellForItemAtIndexPath(*view, {0, i});
        auto collage = std::dynamic_pointer_cast<CollageCollectionViewCell>(cell);
        photos.push_back(collage ? collage->image() : ui::Image());
    }
    const bool horizontal = scrollDirection() == ui::CollectionViewScrollDirection::Horizontal;
    const base::EdgeInsets insets = sectionInset();
    // The strip's size across the scroll direction: a row 300 high with insets of 16 gives 268.
    const double thickness = horizontal ? view->bounds().size.height - insets.top - insets.bottom
                                        : view->bounds().size.width - insets.left - insets.right;
    // Everything is captured by value and `this` is not, so the closure can run on a worker after
    // the layout has changed or gone.
    return [horizontal, size, thickness, spacing = minimumInteritemSpacing(), decoration = renderingDecoration(),
            photos = std::move(photos)] {
        return collageStripImage(horizontal, size, thickness, spacing, decoration, photos);
    };
}
