/*
 * Turns a collection view's item counts, sizes and insets into frames along one scroll axis. The
 * base layout supplies empty answers and the invalidation hook; the flow layout packs items into
 * lines, and lines into sections, in a single pass of prepareLayout. That pass stores its
 * rectangles in sections_ and the total in contentSize_, and the attribute queries read the stored
 * rectangles without measuring again. A query is therefore as fresh as the last prepareLayout. The
 * flow layout's setters store a value and invalidate, leaving the recomputation to a later
 * prepareLayout.
 */
#include "platform/ui/CollectionViewLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/CollectionView.h"

namespace ui {

// The frame is left for the caller to set, as the flow layout does from its stored rectangles.
CollectionViewLayoutAttributes CollectionViewLayoutAttributes::forCell(IndexPath indexPath) {
    CollectionViewLayoutAttributes attributes;
    attributes.indexPath = indexPath;
    return attributes;
}

CollectionViewLayoutAttributes CollectionViewLayoutAttributes::forSupplementaryView(std::string kind,
                                                                                    IndexPath indexPath) {
    CollectionViewLayoutAttributes attributes;
    attributes.indexPath = indexPath;
    attributes.category = CollectionElementCategory::SupplementaryView;
    attributes.elementKind = std::move(kind);
    return attributes;
}

CollectionViewLayoutAttributes CollectionViewLayoutAttributes::forDecorationView(std::string kind,
                                                                                 IndexPath indexPath) {
    // Goes through the supplementary factory for the kind and index path, so the category has to
    // be overwritten afterwards.
    CollectionViewLayoutAttributes attributes = forSupplementaryView(std::move(kind), indexPath);
    attributes.category = CollectionElementCategory::DecorationView;
    return attributes;
}

// ---- CollectionViewLayout ----

CollectionViewLayout::CollectionViewLayout() = default;
CollectionViewLayout::~CollectionViewLayout() = default;

std::vector<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForElementsInRect(
    const base::Rect&) const {
    return {};
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForItemAtIndexPath(
    IndexPath) const {
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(const std::string&, IndexPath) const {
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForDecorationViewOfKind(
    const std::string&, IndexPath) const {
    return std::nullopt;
}

// Compares sizes alone, so plain scrolling, which moves the origin, keeps the prepared layout. A
// layout whose frames depend on the scroll offset needs a different answer here. Without a
// collection view the result is false.
bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const base::Rect& newBounds) const {
    return collectionView_ && collectionView_->bounds().size != newBounds.size;
}

// Marks the layout stale and asks the view for a layout pass; no frames are computed here, so
// several setter calls in a row cost no repeated measuring. A layout not attached to a view just
// keeps the flag.
void CollectionViewLayout::invalidateLayout() {
    prepared_ = false;
    if (collectionView_) collectionView_->setNeedsLayout();
}

// Starts from the item's final attributes with alpha 0, so a new item fades in where it will rest
// instead of sliding there. An item the layout has no attributes for gives nullopt.
std::optional<CollectionViewLayoutAttributes>
CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath indexPath) const {
    auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (attributes) attributes->alpha = 0;
    return attributes;
}

// Registering a kind again replaces its earlier factory.
void CollectionViewLayout::registerDecorationView(const std::string& kind, DecorationFactory factory) {
    decorationFactories_[kind] = std::move(factory);
}

// Runs the factory on each call, with no pooling at this level, and gives null for a kind that was
// not registered.
std::shared_ptr<CollectionReusableView> CollectionViewLayout::makeDecorationView(
    const std::string& kind) const {
    auto it = decorationFactories_.find(kind);
    if (it == decorationFactories_.end()) return nullptr;
    return it->second();
}

// ---- CollectionViewFlowLayout ----

const std::string CollectionViewFlowLayout::kElementKindSectionHeader = "CollectionElementKindSectionHeader";
const std::string CollectionViewFlowLayout::kElementKindSectionFooter = "CollectionElementKindSectionFooter";

void CollectionViewFlowLayout::setItemSize(base::Size size) {
    itemSize_ = size;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
    interitemSpacing_ = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const base::EdgeInsets& insets) {
    sectionInset_ = insets;
    invalidateLayout();
}

void CollectionViewFlowLayout::setHeaderReferenceSize(base::Size size) {
    headerSize_ = size;
    invalidateLayout();
}

void CollectionViewFlowLayout::setFooterReferenceSize(base::Size size) {
    footerSize_ = size;
    invalidateLayout();
}

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
    direction_ = direction;
    invalidateLayout();
}

// The delegate is held weakly, so its owner must keep it alive. Its answers are read during
// prepareLayout, so when they change, invalidateLayout must be called for them to take effect.
void CollectionViewFlowLayout::setDelegate(
    const std::shared_ptr<CollectionViewDelegateFlowLayout>& delegate) {
    delegate_ = delegate;
    invalidateLayout();
}

// Maps scroll-axis (main) and cross-axis values to a rectangle, which lets the packing code ignore
// the direction. For example, main 100, cross 10, lengths 50 and 80 give x 10, y 100, 80 by 50
// when vertical, and x 100, y 10, 50 by 80 when horizontal.
base::Rect CollectionViewFlowLayout::oriented(double main, double cross, double mainLength,
                                              double crossLength) const {
    if (direction_ == CollectionViewScrollDirection::Vertical)
        return base::Rect(cross, main, crossLength, mainLength);
    return base::Rect(main, cross, mainLength, crossLength);
}

// Rebuilds everything from scratch. The old sections are cleared before the view check, so a
// detached layout ends up empty rather than keeping stale frames.
void CollectionViewFlowLayout::prepareLayout() {
    sections_.clear();
    contentSize_ = {};
    CollectionView* view = collectionView();
    if (!view) return;
    const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    auto delegate = delegate_.lock();
    base::EdgeInsets viewInset = view->adjustedContentInset();
    base::Size bounds = view->bounds().size;
    // The cross-axis room: the view's width (height) less the content inset on that axis.
    const double room = vertical ? bounds.width - viewInset.left - viewInset.right
                                 : bounds.height - viewInset.top - viewInset.bottom;
    auto mainOf = [vertical](base::Size s) { return vertical ? s.height : s.width; };
    auto crossOf = [vertical](base::Size s) { return vertical ? s.width : s.height; };

    // Running edge on the main axis: each header, inset, line and footer is placed here and then
    // advances it, so the order of the steps below is the order on screen.
    double position = 0;
    const int sectionCount = view->numberOfSections();
    sections_.resize(sectionCount);
    for (int s = 0; s < sectionCount; ++s) {
        Section& section = sections_[s];
        section.start = position;
        base::EdgeInsets inset = sectionInset_;
        double lineSpacing = lineSpacing_, interitem = interitemSpacing_;
        base::Size header = headerSize_, footer = footerSize_;
        // A delegate answer overrides the layout's own value for this section; nullopt keeps that
        // value.
        if (delegate) {
            inset = delegate->insetForSectionAtIndex(*view, s).value_or(inset);
            lineSpacing = delegate->minimumLineSpacingForSectionAtIndex(*view, s).value_or(lineSpacing);
            interitem = delegate->minimumInteritemSpacingForSectionAtIndex(*view, s).value_or(interitem);
            header = delegate->referenceSizeForHeaderInSection(*view, s).value_or(header);
            footer = delegate->referenceSizeForFooterInSection(*view, s).value_or(footer);
        }
        const double insetBefore = vertical ? inset.top : inset.left,
                     insetAfter = vertical ? inset.bottom : inset.right;
        const double crossStart = vertical ? inset.left : inset.top;
        // Clamped at zero when the insets exceed the room; lines then still take one item each.
        const double crossRoom = std::max(0.0, room - crossStart - (vertical ? inset.right : inset.bottom));
        // Headers span the full room and ignore the section inset; just the main-axis length of
        // the reference size counts. With zero length no frame is set, and the queries' isEmpty
        // checks leave the header out.
        if (mainOf(header) > 0) {
            section.header = oriented(position, 0, mainOf(header), room);
            position += mainOf(header);
        }
        // Both insets apply even when the section has no items.
        position += insetBefore;
        const int count = view->numberOfItemsInSection(s);
        section.items.resize(count);
        // Lines: as many items as fit with the minimum spacing; the spare room spreads between them.
        // A line that is not full keeps the spacing of a full line of the same items so grids stay
        // aligned; a line of one item starts at the section inset.
        int i = 0;
        bool firstLine = true;
        while (i < count) {
            if (!firstLine) position += lineSpacing;
            firstLine = false;
            Line line;
            line.firstItem = i;
            line.start = position;
            double used = 0, thickness = 0;
            int j = i;
            std::vector<base::Size> sizes;
            while (j < count) {
                base::Size size = itemSize_;
                if (delegate) size = delegate->sizeForItemAtIndexPath(*view, {s, j}).value_or(size);
                double needed = used + (j > i ? interitem : 0) + crossOf(size);
                // The first item of a line is accepted whatever its size; otherwise an item wider
                // than the room would leave j at i and the outer loop would not end. The small
                // tolerance stops rounding from pushing out an item that fits exactly. With room
                // 300, items of 90 and spacing 10, used grows 90, 190, 290, and the fourth item
                // would need 390, so the line holds three.
                if (j > i && needed > crossRoom + 1e-9) break;
                used = needed;
                thickness = std::max(thickness, mainOf(size));
                sizes.push_back(size);
                ++j;
            }
            const int n = j - i;
            double spacing = interitem;
            if (n > 1) {
                if (j < count) {
                    // Here used already includes the minimum gaps, so only the leftover is shared:
                    // in the same example 10 + (300 - 290) / 2 = 15, and the third item ends
                    // exactly at 300.
                    spacing = interitem + (crossRoom - used) / (n - 1);
                } else {
                    // The last line: the spacing a full line of this item size would have.
                    double itemCross = crossOf(sizes.front());
                    // Counts how many items as wide as this line's first would fit; one interitem
                    // is added to the room because n items have n - 1 gaps. Room 300, width 90 and
                    // spacing 10 give floor(310 / 100) = 3, then (300 - 270) / 2 = 15, matching
                    // the full lines above.
                    int fit = std::max(
                        1, static_cast<int>(std::floor((crossRoom + interitem) / (itemCross + interitem))));
                    spacing = fit > 1 ? (crossRoom - fit * itemCross) / (fit - 1) : interitem;
                    spacing = std::max(spacing, interitem);
                }
            }
            double cross = crossStart;
            for (int k = 0; k < n; ++k) {
                base::Size size = sizes[k];
                double main = position + (thickness - mainOf(size)) / 2;
                section.items[i + k] = oriented(main, cross, mainOf(size), crossOf(size));
                cross += crossOf(size) + spacing;
            }
            position += thickness;
            // The end leaves out the line spacing, and endItem is one past the last item. Lines
            // are appended in rising order, which the binary search in
            // layoutAttributesForElementsInRect relies on.
            line.end = position;
            line.endItem = j;
            section.lines.push_back(line);
            i = j;
        }
        position += insetAfter;
        if (mainOf(footer) > 0) {
            section.footer = oriented(position, 0, mainOf(footer), room);
            position += mainOf(footer);
        }
        // Includes the insets and footer, so the next section starts exactly where this one ends.
        section.end = position;
    }
    // The cross extent is the room, so content plus the view's insets just fills the view on that
    // axis.
    contentSize_ = vertical ? base::Size{room, position} : base::Size{position, room};
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const base::Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> result;
    if (rect.isEmpty()) return result;
    const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    const double lo = vertical ? rect.minY() : rect.minX(), hi = vertical ? rect.maxY() : rect.maxX();
    // Skips straight to the first section ending after the near edge; one that ends exactly on it
    // is left out. The loop then stops at the first section starting at or past the far edge.
    auto first = std::upper_bound(sections_.begin(), sections_.end(), lo,
                                  [](double value, const Section& s) { return value < s.end; });
    for (auto it = first; it != sections_.end() && it->start < hi; ++it) {
        const int s = static_cast<int>(it - sections_.begin());
        if (!it->header.isEmpty() && it->header.intersects(rect)) {
            auto attributes =
                CollectionViewLayoutAttributes::forSupplementaryView(kElementKindSectionHeader, {s, 0});
            attributes.frame = it->header;
            attributes.zIndex = 10;
            result.push_back(attributes);
        }
        // The same search over lines. With lines at 0 to 50 and 60 to 110, a near edge of 55 falls
        // in the gap and finds the second line.
        auto line = std::upper_bound(it->lines.begin(), it->lines.end(), lo,
                                     [](double value, const Line& l) { return value < l.end; });
        // Lines are chosen by main axis alone, so each item is still tested against the rectangle
        // for the cross axis and for being thinner than its line.
        for (; line != it->lines.end() && line->start < hi; ++line)
            for (int i = line->firstItem; i < line->endItem; ++i)
                if (it->items[i].intersects(rect)) {
                    auto attributes = CollectionViewLayoutAttributes::forCell({s, i});
                    attributes.frame = it->items[i];
                    result.push_back(attributes);
                }
        if (!it->footer.isEmpty() && it->footer.intersects(rect)) {
            auto attributes =
                CollectionViewLayoutAttributes::forSupplementaryView(kElementKindSectionFooter, {s, 0});
            attributes.frame = it->footer;
            attributes.zIndex = 10;
            result.push_back(attributes);
        }
    }
    return result;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    IndexPath p) const {
    // Out-of-range paths give nullopt, and so does every path while sections_ is empty.
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size())) return std::nullopt;
    const auto& items = sections_[p.section].items;
    if (p.item < 0 || p.item >= static_cast<int>(items.size())) return std::nullopt;
    auto attributes = CollectionViewLayoutAttributes::forCell(p);
    attributes.frame = items[p.item];
    return attributes;
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                     IndexPath p) const {
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size())) return std::nullopt;
    const auto& section = sections_[p.section];
    // An unknown kind leaves the pointer null and gives nullopt below, as does an absent header or
    // footer. The item part of the path is not checked and is passed through, while the rectangle
    // query reports these views at item 0.
    const base::Rect* frame = kind == kElementKindSectionHeader   ? &section.header
                              : kind == kElementKindSectionFooter ? &section.footer
                                                                  : nullptr;
    if (!frame || frame->isEmpty()) return std::nullopt;
    auto attributes = CollectionViewLayoutAttributes::forSupplementaryView(kind, p);
    attributes.frame = *frame;
    attributes.zIndex = 10;
    return attributes;
}

}  // namespace ui
