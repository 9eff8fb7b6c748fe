/*
 * Shows the palette as a horizontal strip and reports the swatch lying under its middle. The
 * user's choice comes from scrolling: a tap merely scrolls, the flow layout corrects where a drag
 * comes to rest, and scrollViewDidScroll picks the swatch and tells the delegate. Both the list
 * and its cells have to be built through make, which creates the subviews that their other methods
 * use without a check. layoutSubviews derives swatch sizes and insets from the view's size.
 */
#include "compose/ui/CollageBackgroundListView.h"

#include <cmath>

#include "platform/ui/ImageRenderer.h"

namespace {

const char* const kCellIdentifier = "CollageBackgroundCollectionViewCell";
// Serves as the width of a colour bar and in the left inset that centres the first bar, so the two
// stay in step.
constexpr double kBarWidth = 16;

}  // namespace

base::Point CollageBackgroundCollectionViewFlowLayout::targetContentOffsetForProposedContentOffset(
    base::Point proposed, base::Point) const {
    if (!collectionView()) return proposed;
    const double width = collectionView()->bounds().size.width;
    const double centre = proposed.x + width / 2;
    std::optional<ui::CollectionViewLayoutAttributes> candidate;
    // The search covers the swatches on screen now, not those around the proposed offset, so a
    // fast flick still stops at one of these.
    for (const auto& attributes : layoutAttributesForElementsInRect(collectionView()->bounds())) {
        if (attributes.category != ui::CollectionElementCategory::Cell) continue;
        if (!candidate || std::abs(attributes.center().x - centre) < std::abs(candidate->center().x - centre))
            candidate = attributes;
    }
    if (!candidate) return proposed;
    // Turns the swatch's centre back into an offset. At width 320 a proposed x of 100 puts the
    // centre at 260; of swatches centred at 248 and 264 the second is nearer, and the offset
    // becomes 104.
    return {candidate->center().x - width / 2, proposed.y};
}

// ---- Cell ----

CollageBackgroundCollectionViewCell::CollageBackgroundCollectionViewCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<CollageBackgroundCollectionViewCell> CollageBackgroundCollectionViewCell::make(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<CollageBackgroundCollectionViewCell>(reuseIdentifier);
    cell->swatch_ = std::make_shared<SwatchView>();
    cell->swatch_->setOpaque(false);
    cell->swatch_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    cell->swatch_->layer().setCornerRadius(2);
    cell->swatch_->setClipsToBounds(true);
    cell->contentView()->addSubview(cell->swatch_);
    return cell;
}

void CollageBackgroundCollectionViewCell::setColor(const ZOVCompositionFill& fill) {
    swatch_->fill = fill;
    // A pattern gets a clear background, so no colour from the cell's earlier use shows behind the
    // tiles that draw paints.
    swatch_->setBackgroundColor(fill.isPattern() ? ui::Color::clear() : fill.color);
    swatch_->setNeedsDisplay();
}

void CollageBackgroundCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    swatch_->setFrame(contentView()->bounds());
}

void CollageBackgroundCollectionViewCell::SwatchView::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (fill.isPattern()) fill.fillRect(context, bounds());
}

// ---- List ----

CollageBackgroundListView::CollageBackgroundListView(const base::Rect& frame) : ui::View(frame) {}

std::shared_ptr<CollageBackgroundListView> CollageBackgroundListView::make(const base::Rect& frame) {
    auto view = std::make_shared<CollageBackgroundListView>(frame);
    view->setup();
    return view;
}

// Kept out of the constructor because shared_from_this needs a shared pointer that already owns
// the view; without one it throws.
void CollageBackgroundListView::setup() {
    layout_ = std::make_shared<CollageBackgroundCollectionViewFlowLayout>();
    layout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    layout_->setMinimumInteritemSpacing(0);
    layout_->setMinimumLineSpacing(0);
    layout_->setSectionInset({});
    collectionView_ = std::make_shared<ui::CollectionView>(bounds(), layout_);
    auto self = std::static_pointer_cast<CollageBackgroundListView>(shared_from_this());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    layout_->setDelegate(self);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->setDecelerationRate(ui::ScrollViewDecelerationRate::Fast);
    collectionView_->registerCell(
        kCellIdentifier, [](const std::string& id) { return CollageBackgroundCollectionViewCell::make(id); });
    addSubview(collectionView_);

    ui::ImageRendererFormat format;
    // A triangle pointing down at the strip. Black with a white outline, it stands out on light
    // and dark swatches alike, and the one point margin leaves room for the outline.
    const ui::Image marker = ui::ImageRenderer({8, 8}, format).image([](ui::GraphicsContext& context) {
        ui::BezierPath triangle;
        triangle.moveTo({1, 1});
        triangle.lineTo({7, 1});
        triangle.lineTo({4, 7});
        triangle.close();
        context.setFillColor(ui::Color::black());
        context.fillPath(triangle);
        context.setStrokeColor(ui::Color::white());
        context.strokePath(triangle);
    });
    markerView_ = std::make_shared<ui::ImageView>(marker);
    markerView_->setFrame({0, 0, 8, 8});
    markerView_->setCenter({bounds().midX(), bounds().minY() + 4});
    // Flexible margins left and right keep the marker centred when the width changes.
    markerView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                     ui::Autoresizing::FlexibleRightMargin |
                                     ui::Autoresizing::FlexibleBottomMargin);
    // Added after the collection view, so the marker lies above the swatches.
    addSubview(markerView_);
    collectionView_->setBackgroundColor(ui::Color::clear());
    setBackgroundColor(ui::Color::clear());
}

void CollageBackgroundListView::layoutSubviews() {
    // The frame comes first because the inset calculation below reads the collection view's
    // bounds.
    collectionView_->setFrame(bounds());
    ui::View::layoutSubviews();
    const double height = bounds().size.height;
    layout_->setItemSize({height - 10, height - 10});
    const double width = collectionView_->bounds().size.width,
                 cvHeight = collectionView_->bounds().size.height;
    // At width 320 the left inset is 152, so the first bar spans 152 to 168 around the centre at
    // 160 when the strip is at its start. The 8 above and 2 below make up the 10 points taken off
    // the item height.
    layout_->setSectionInset({8, (width - kBarWidth) / 2, 2, (width - cvHeight) / 2});
}

int CollageBackgroundListView::numberOfItemsInSection(ui::CollectionView&, int section) {
    return section == 0 ? int(collageBackgrounds().count()) : 0;
}

std::shared_ptr<ui::CollectionViewCell> CollageBackgroundListView::cellForItemAtIndexPath(
    ui::CollectionView& view, ui::IndexPath path) {
    auto cell = std::static_pointer_cast<CollageBackgroundCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, path));
    if (const auto* fill = collageBackgrounds().backgroundAtIndex(size_t(path.item))) cell->setColor(*fill);
    return cell;
}

std::optional<base::Size> CollageBackgroundListView::sizeForItemAtIndexPath(ui::CollectionView&,
                                                                            ui::IndexPath path) {
    const base::Size item = layout_->itemSize();
    // Relies on the palette listing its named colours before its patterns.
    if (size_t(path.item) < ZOVCompositionBackgrounds::kNamedColorCount)
        return base::Size{kBarWidth, item.height};
    return item;
}

void CollageBackgroundListView::didSelectItemAtIndexPath(ui::CollectionView& view, ui::IndexPath path) {
    // Nothing is selected here; the index changes once scrolling brings the swatch under the
    // centre.
    view.scrollToItemAtIndexPath(path, ui::CollectionViewScrollPosition::CenteredHorizontally, true);
}

void CollageBackgroundListView::scrollViewDidScroll(ui::ScrollView&) {
    // A scroll view's bounds move with its offset, so their middle is the content point under the
    // marker.
    const base::Rect visible = collectionView_->bounds();
    auto item = collectionView_->indexPathForItemAtPoint({visible.midX(), visible.midY()});
    // An inset under the centre keeps the last selection, and a swatch that stays there is not
    // reported again on each small movement.
    if (!item || item->item == selectedIndex_) return;
    // Stored before the call, so a delegate asking the view for its selection gets the new index.
    selectedIndex_ = item->item;
    if (auto delegate = delegate_.lock())
        delegate->collageBackgroundListViewDidSelectBackgroundAtIndex(*this, selectedIndex_);
}
