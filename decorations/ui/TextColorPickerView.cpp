/*
 * Shows a horizontal strip of colour swatches under a fixed marker, where the swatch in the middle
 * of the strip is the chosen one. A tap only starts a scroll, so taps and drags both reach
 * scrollViewDidScroll, which selects, stores and reports the middle colour when it changes. The
 * flow layout shifts the resting offset so that a swatch centre meets the middle. setSelectedColor
 * goes the other way, from a given colour to a strip position.
 */
#include "decorations/ui/TextColorPickerView.h"

#include <algorithm>
#include <cmath>

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ScrollView.h"

namespace {

constexpr std::size_t kPaletteColors = 101;  // positions 0 to 100 of the palette
constexpr std::size_t kLeftOutGray = 2;

// A small triangle pointing down: black, outlined in white.
ui::Image markerImage() {
    const double side = TextColorPickerView::kIndicatorDimension;
    return ui::ImageRenderer({side, side}).image([](ui::GraphicsContext& context) {
        ui::BezierPath triangle;
        triangle.moveTo({1, 1});
        triangle.lineTo({7, 1});
        triangle.lineTo({4, 7});
        triangle.close();
        triangle.lineWidth = 1;
        context.setFillColor(ui::Color::black());
        context.fillPath(triangle);
        // Stroked after the fill, since the outline lies half inside the triangle and the black
        // would cover that half.
        context.setStrokeColor(ui::Color::white());
        context.strokePath(triangle);
    });
}

}  // namespace

// ---- Snapping ----

base::Point TextColorPickerCollectionViewFlowLayout::targetContentOffsetForProposedContentOffset(
    base::Point proposed, base::Point) const {
    ui::CollectionView* strip = collectionView();
    if (!strip) return proposed;
    const double width = strip->bounds().size.width;
    // The content x that would rest in the middle: a proposed 95 in a strip 320 wide gives 255. Of
    // cell centres 250 and 270 the first is nearer, and the result is 250 - 160 = 90.
    const double target = proposed.x + width / 2;
    std::optional<double> best;
    // Only cells within the strip's present bounds are candidates; on a tie the earlier one stays,
    // as the comparison is strict.
    for (const auto& attributes : layoutAttributesForElementsInRect(strip->bounds())) {
        if (attributes.category != ui::CollectionElementCategory::Cell) continue;
        const double centre = attributes.center().x;
        if (!best || std::fabs(centre - target) < std::fabs(*best - target)) best = centre;
    }
    return best ? base::Point{*best - width / 2, proposed.y} : proposed;
}

// ---- Swatches ----

TextColorPickerCollectionViewCell::TextColorPickerCollectionViewCell()
    : ui::CollectionViewCell(TextColorPickerView::kReuseIdentifier) {}

void TextColorPickerCollectionViewCell::setColor(const ui::Color& color) {
    color_ = color;
    auto content = contentView();
    content->setBackgroundColor(color);
    content->layer().setCornerRadius(2);
}

// ---- The picker ----

std::vector<ui::Color> TextColorPickerView::swatchColors() {
    std::vector<ui::Color> colors;
    const ZOVCompositionBackgrounds& palette = ZOVCompositionBackgrounds::backgrounds();
    for (std::size_t index = 0; index < kPaletteColors; ++index) {
        // Leaving out a position shifts those after it, so an item index is not a palette index:
        // with every fill present, palette position 3 is item 2.
        if (index == kLeftOutGray) continue;
        if (const ZOVCompositionFill* fill = palette.backgroundAtIndex(index)) colors.push_back(fill->color);
    }
    return colors;
}

TextColorPickerView::TextColorPickerView(const base::Rect& frame) : ui::View(frame) {}

std::shared_ptr<TextColorPickerView> TextColorPickerView::initWithFrame(const base::Rect& frame) {
    auto picker = std::make_shared<TextColorPickerView>(frame);
    picker->build();
    return picker;
}

void TextColorPickerView::build() {
    colors_ = swatchColors();
    layout_ = std::make_shared<TextColorPickerCollectionViewFlowLayout>();
    layout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    layout_->setMinimumInteritemSpacing(0);
    layout_->setMinimumLineSpacing(0);
    // A first size only; layoutSubviews sets the height that leaves room for the marker.
    layout_->setItemSize({kCellWidth, bounds().size.height});
    collectionView_ = std::make_shared<ui::CollectionView>(bounds(), layout_);
    auto self = std::static_pointer_cast<TextColorPickerView>(shared_from_this());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    collectionView_->registerCell(kReuseIdentifier, [](const std::string&) {
        return std::make_shared<TextColorPickerCollectionViewCell>();
    });
    collectionView_->setAllowsSelection(true);
    collectionView_->setAllowsMultipleSelection(false);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->setDecelerationRate(ui::ScrollViewDecelerationRate::Fast);
    collectionView_->setBackgroundColor(ui::Color::clear());
    addSubview(collectionView_);
    collectionView_->reloadData();

    indicator_ = std::make_shared<ui::ImageView>(markerImage());
    indicator_->setFrame({{0, 0}, {kIndicatorDimension, kIndicatorDimension}});
    indicator_->setCenter({bounds().size.width / 2, kIndicatorDimension / 2});
    indicator_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                    ui::Autoresizing::FlexibleRightMargin |
                                    ui::Autoresizing::FlexibleBottomMargin);
    // Added after the strip, so it lies above the swatches; being outside the strip, it does not
    // scroll with them.
    addSubview(indicator_);
    setNeedsLayout();
    layoutIfNeeded();
}

void TextColorPickerView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!collectionView_) return;
    const base::Rect b = bounds();
    collectionView_->setFrame(b);
    // The height matches the insets set below, kIndicatorDimension above and 2 under, so one row
    // of swatches fits exactly.
    layout_->setItemSize({kCellWidth, b.size.height - kIndicatorDimension - 2});
    // The side insets let the first and last swatches reach the middle: a width of 320 with cells
    // of 20 would give 150 on each side.
    const double side = (b.size.width - kCellWidth) / 2;
    layout_->setSectionInset({kIndicatorDimension, side, 2, side});
}

int TextColorPickerView::numberOfItemsInSection(ui::CollectionView&, int section) {
    return section == 0 ? static_cast<int>(colors_.size()) : 0;
}

std::shared_ptr<ui::CollectionViewCell> TextColorPickerView::cellForItemAtIndexPath(ui::CollectionView& view,
                                                                                    ui::IndexPath indexPath) {
    auto cell = view.dequeueReusableCellWithReuseIdentifier(kReuseIdentifier, indexPath);
    // A reused cell may still show another colour, so the colour is set on each request.
    if (auto swatch = std::dynamic_pointer_cast<TextColorPickerCollectionViewCell>(cell))
        if (indexPath.item >= 0 && indexPath.item < static_cast<int>(colors_.size()))
            swatch->setColor(colors_[static_cast<std::size_t>(indexPath.item)]);
    return cell;
}

// A tap glides its swatch under the marker; the colours are reported as they pass under it.
void TextColorPickerView::didSelectItemAtIndexPath(ui::CollectionView& view, ui::IndexPath indexPath) {
    view.scrollToItemAtIndexPath(indexPath, ui::CollectionViewScrollPosition::CenteredHorizontally, true);
}

void TextColorPickerView::scrollViewDidScroll(ui::ScrollView&) {
    // A scroll view's bounds move with its offset, so this centre is a point in the content.
    const base::Point middle = collectionView_->bounds().center();
    const auto indexPath = collectionView_->indexPathForItemAtPoint(middle);
    if (!indexPath || indexPath->item < 0 || indexPath->item >= static_cast<int>(colors_.size())) return;
    const ui::Color& color = colors_[static_cast<std::size_t>(indexPath->item)];
    // Scrolling calls this many times over one swatch; stopping on an unchanged colour leaves one
    // report for each change.
    if (selectedColor_ == color) return;
    selectItem(*indexPath);
    selectedColor_ = color;
    if (auto delegate = delegate_.lock()) delegate->textColorPickerDidSelectColor(*this, color);
}

void TextColorPickerView::selectItem(ui::IndexPath indexPath) {
    // Position None selects without scrolling, so a scroll in progress is not disturbed.
    collectionView_->selectItemAtIndexPath(indexPath, false, ui::CollectionViewScrollPosition::None);
}

void TextColorPickerView::setSelectedColor(const std::optional<ui::Color>& color) {
    // Stored first, so a scroll callback set off below finds the colour unchanged and does not
    // report it. With none given the strip stays where it is, and the next scroll reports the
    // middle swatch even if it is the same.
    selectedColor_ = color;
    if (!color) return;
    const auto found = std::find(colors_.begin(), colors_.end(), *color);
    // A colour that is not in the strip stays stored but moves nothing.
    if (found == colors_.end()) return;
    const ui::IndexPath indexPath{0, static_cast<int>(found - colors_.begin())};
    const auto selected = collectionView_->indexPathsForSelectedItems();
    if (!selected.empty() && selected.front() == indexPath) return;
    // Pending layout is applied first, because centring depends on the current insets and item
    // size.
    collectionView_->layoutIfNeeded();
    collectionView_->selectItemAtIndexPath(indexPath, false,
                                           ui::CollectionViewScrollPosition::CenteredHorizontally);
}
