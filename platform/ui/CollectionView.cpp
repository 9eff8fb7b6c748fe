/*
 * Shows the part of a data source's items that lies within the bounds, as cells and other views
 * placed by a layout object. Work runs in stages, each behind its own flag: ensureCounts() reads
 * the counts when needsReload_ is set, prepareLayoutIfNeeded() prepares the layout unless
 * prepared_ is set, and tile() then creates, places and recycles views. Selection, highlight and
 * prefetching are kept by index path, so they outlive the cells. Batch updates carry this state
 * over to the new positions, and while updateAnimations_ is above zero tile() leaves existing
 * cells mostly to the animation.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/Log.h"

namespace ui {

// ---- Reusable views and cells ----

void CollectionReusableView::prepareForReuse() {
    // An animation left over from the view's last use would otherwise carry on at its new place.
    removeAllAnimations(true);
}

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
    // The frame is set without the transform, then the transform applies around the centre.
    if (!transform().isIdentity()) setTransform(base::AffineTransform::identity());
    // Values that already match are skipped, so a scroll pass does not set them again on cells
    // that stay put.
    if (frame() != attributes.frame) setFrame(attributes.frame);
    if (!attributes.transform.isIdentity()) setTransform(attributes.transform);
    if (alpha() != attributes.alpha) setAlpha(attributes.alpha);
    if (isHidden() != attributes.hidden) setHidden(attributes.hidden);
}

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : CollectionReusableView(std::move(reuseIdentifier)) {
    // Made here but added by contentView(), since adding needs the cell's shared pointer, which
    // does not exist yet during construction.
    contentView_ = std::make_shared<View>();
    contentView_->setOpaque(false);
}

std::shared_ptr<View> CollectionViewCell::contentView() {
    if (contentView_->superview().get() != this) {
        // At the back, above the background views only: whatever a cell adds to itself (a remove button
        // over its corner, a message, a spinner) lies over its content and takes the touches there, made
        // before or after the content view was placed.
        size_t index = 0;
        // Each background view present moves the content up by one: index 2 with both, 0 with
        // none.
        for (auto& child : subviews())
            if (child == backgroundView_ || child == selectedBackgroundView_) ++index;
        insertSubview(contentView_, index);
        contentView_->setFrame(bounds());
        contentView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    }
    return contentView_;
}

void CollectionViewCell::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        // Index 0 also puts it below a selected background set earlier, so the two setters may be
        // called in either order.
        insertSubview(view, 0);
        view->setFrame(bounds());
        view->setAutoresizingMask(Autoresizing::FlexibleSize);
    }
}

void CollectionViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    if (view) {
        insertSubview(view, backgroundView_ ? 1 : 0);
        view->setFrame(bounds());
        view->setAutoresizingMask(Autoresizing::FlexibleSize);
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    updateBackgrounds();
}

void CollectionViewCell::updateBackgrounds() {
    // Pressing and selecting share one background: it appears with the highlight, before the touch
    // ends in a selection.
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::prepareForReuse() {
    CollectionReusableView::prepareForReuse();
    // Selection belongs to the index path, not to the cell: it is cleared here, and makeCell()
    // sets it again from selected_.
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    contentView();  // in place once the cell has its shared pointer
}

// ---- CollectionView ----

CollectionView::CollectionView(const base::Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(std::move(layout)) {
    // From here on layout_ is not null, as setCollectionViewLayout() refuses null, and the methods
    // below rely on that without checking.
    if (!layout_) layout_ = std::make_shared<CollectionViewFlowLayout>();
    layout_->collectionView_ = this;
    setBackgroundColor(Color::systemBackground());
}

CollectionView::~CollectionView() {
    // A shared layout can outlive this view and holds a plain pointer to it. The comparison leaves
    // the link alone if the layout has since been given to another view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(const std::shared_ptr<CollectionViewLayout>& layout,
                                             bool animated) {
    if (!layout || layout == layout_) return;
    if (layout_->collectionView_ == this) {
        layout_->collectionView_ = nullptr;
        layout_->collectionViewDidChange(this, nullptr);
    }
    layout_ = layout;
    layout_->collectionView_ = this;
    layout_->collectionViewDidChange(nullptr, this);
    // The layout may come already prepared, for instance by another view, so it is made to start
    // afresh. The offset is clamped afterwards because the new content may be smaller than the
    // old.
    layout_->prepared_ = false;
    prepareLayoutIfNeeded();
    setContentOffset(clampedOffset(contentOffset()));
    if (!animated || window() == nullptr) {
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    // With the counter above zero, tile() recycles no cells, so those the new layout sends off
    // screen can still travel there. The loop below moves the known cells inside the animation,
    // and tile() adds the ones newly in view.
    ++updateAnimations_;
    View::animate(
        kUpdateAnimationDuration,
        [&] {
            for (auto& [path, cell] : visibleCells_)
                if (auto attributes = layout_->layoutAttributesForItemAtIndexPath(path))
                    cell->applyLayoutAttributes(*attributes);
            tile();
        },
        [weak = std::weak_ptr<View>(shared_from_this())](bool) {
            // The weak pointer lets the view go away during the animation. The pass asked for here
            // recycles the cells that tile() held back.
            if (auto self = std::static_pointer_cast<CollectionView>(weak.lock())) {
                --self->updateAnimations_;
                self->setNeedsLayout();
            }
        });
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    collectionDelegate_ = delegate;
    ScrollView::setDelegate(delegate);
}

void CollectionView::setPrefetchDataSource(
    const std::shared_ptr<CollectionViewDataSourcePrefetching>& prefetch) {
    prefetch_ = prefetch;
    // Requests noted for the former source mean nothing to the new one; with the set empty, later
    // passes ask it afresh.
    prefetched_.clear();
}

void CollectionView::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) insertSubview(view, 0);
    setNeedsLayout();
}

void CollectionView::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    if (!allows && selected_.size() > 1) {
        // The set is ordered, so the item kept is the first by position, not the first one chosen.
        // The loop walks a copy because setCellSelected() erases from the set.
        IndexPath keep = *selected_.begin();
        for (auto p : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (p != keep) setCellSelected(p, false);
    }
}

// ---- Reuse ----

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               SupplementaryFactory factory) {
    supplementaryFactories_[{kind, identifier}] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, IndexPath) {
    auto& pool = reusableCells_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // A pooled cell still has the content of its last item, so it is reset before the data
        // source fills it again.
        cell->prepareForReuse();
        return cell;
    }
    std::shared_ptr<CollectionViewCell> cell;
    if (auto it = cellFactories_.find(identifier); it != cellFactories_.end()) cell = it->second(identifier);
    // Covers both an identifier without a factory and a factory that returns nothing, so the
    // caller gets a cell in either case.
    if (!cell) cell = std::make_shared<CollectionViewCell>(identifier);
    // recycleCell() files cells by this identifier. A factory's cell bearing another one would
    // land in a pool that this identifier never draws from.
    cell->reuseIdentifier_ = identifier;
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, IndexPath) {
    // The kind is part of the key, so a header and a footer with the same identifier do not share
    // a pool. recycleSupplementary() builds the same key, and the two must change together.
    auto& pool = reusableSupplementary_[kind + "\n" + identifier];
    if (!pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    std::shared_ptr<CollectionReusableView> view;
    if (auto it = supplementaryFactories_.find({kind, identifier}); it != supplementaryFactories_.end())
        view = it->second(identifier);
    if (!view) view = std::make_shared<CollectionReusableView>(identifier);
    view->reuseIdentifier_ = identifier;
    return view;
}

// ---- Data ----

void CollectionView::readCounts() {
    // Cleared before the data source is called, so that a data source asking for
    // numberOfSections() while counting does not start the count again.
    needsReload_ = false;
    auto ds = dataSource();
    // Negative counts are taken as zero. Without a data source there are no sections, so the loop
    // below does not touch the null pointer.
    int sections = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    itemCounts_.assign(sections, 0);
    for (int s = 0; s < sections; ++s) itemCounts_[s] = std::max(0, ds->numberOfItemsInSection(*this, s));
}

void CollectionView::ensureCounts() {
    if (needsReload_) {
        readCounts();
        layout_->prepared_ = false;
    }
}

void CollectionView::prepareLayoutIfNeeded() {
    ensureCounts();
    if (layout_->prepared_) return;
    // Set before prepareLayout(), so that a layout asking this view for item attributes meanwhile
    // does not set off a second preparation.
    layout_->prepared_ = true;
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::reloadData() {
    // Nothing is read yet: the counts are fetched when something next needs them, so several
    // reloads in a row cost one count.
    needsReload_ = true;
    // Recorded updates name positions against the counts now being dropped and could no longer be
    // matched.
    updates_.discard();
    // Recycling tells the delegate and detaches views, which may call back into the collection view:
    // walk copies, never the containers themselves.
    auto cells = std::exchange(visibleCells_, {});
    for (auto& [path, cell] : cells) recycleCell(cell, path);
    auto supplementary = std::exchange(visibleSupplementary_, {});
    for (auto& [key, view] : supplementary) recycleSupplementary(view, key, false);
    for (auto& [key, view] : visibleDecorations_) view->removeFromSuperview();
    visibleDecorations_.clear();
    selected_.clear();
    // A touch still down then finds no highlighted item in touchesEnded() and selects nothing.
    highlighted_.reset();
    if (auto prefetch = prefetchDataSource(); prefetch && !prefetched_.empty()) {
        std::vector<IndexPath> cancelled(prefetched_.begin(), prefetched_.end());
        statistics_.prefetchesCancelled += static_cast<long>(cancelled.size());
        prefetch->cancelPrefetchingForItemsAtIndexPaths(*this, cancelled);
    }
    prefetched_.clear();
    setNeedsLayout();
}

int CollectionView::numberOfSections() const {
    // Counts are read on demand, so even this const question may have to call the data source and
    // mark the layout as unprepared.
    const_cast<CollectionView*>(this)->ensureCounts();
    return static_cast<int>(itemCounts_.size());
}

int CollectionView::numberOfItemsInSection(int section) const {
    const_cast<CollectionView*>(this)->ensureCounts();
    if (section < 0 || section >= static_cast<int>(itemCounts_.size())) return 0;
    return itemCounts_[section];
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath p) {
    // Runs a pending layout pass first, so that the answer fits the current data and offset. An
    // item without a cell on screen gives null.
    layoutIfNeeded();
    return visibleCells_.view(p);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    return visibleCells_.indexPathOf(cell);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    layoutIfNeeded();
    return visibleCells_.views();
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    return visibleCells_.indexPaths();
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryViewForElementKind(
    const std::string& kind, IndexPath p) {
    layoutIfNeeded();
    auto it = visibleSupplementary_.find({kind, p});
    return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(
    IndexPath p) {
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForItemAtIndexPath(p);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(base::Point point) {
    prepareLayoutIfNeeded();
    // The small square around the point picks out candidates; the exact test against each frame
    // follows below.
    auto attributes =
        layout_->layoutAttributesForElementsInRect(base::Rect(point.x - 0.5, point.y - 0.5, 1, 1));
    // The topmost cell under the point.
    std::optional<IndexPath> found;
    // Starting at the lowest int lets any zIndex win at first. On equal values the later entry in
    // the layout's order is taken.
    int z = std::numeric_limits<int>::min();
    for (const auto& a : attributes)
        if (a.category == CollectionElementCategory::Cell && !a.hidden && a.frame.contains(point) &&
            a.zIndex >= z) {
            found = a.indexPath;
            z = a.zIndex;
        }
    return found;
}

void CollectionView::scrollToItemAtIndexPath(IndexPath p, unsigned position, bool animated) {
    auto attributes = layoutAttributesForItemAtIndexPath(p);
    if (!attributes) return;
    base::Rect item = attributes->frame;
    base::Rect visible = bounds();
    base::EdgeInsets inset = adjustedContentInset();
    double width = visible.width() - inset.left - inset.right,
           height = visible.height() - inset.top - inset.bottom;
    base::Point offset = contentOffset();
    namespace P = CollectionViewScrollPosition;
    // Each line puts an edge or the middle of the item on the same place of the area inside the
    // insets. With an item from 500 to 600, a top inset of 20 and a height of 400, centring gives
    // 550 - 20 - 200 = 330. If several flags name the same axis, the later line wins.
    if (position & P::Top) offset.y = item.minY() - inset.top;
    if (position & P::CenteredVertically) offset.y = item.midY() - inset.top - height / 2;
    if (position & P::Bottom) offset.y = item.maxY() - inset.top - height;
    if (position & P::Left) offset.x = item.minX() - inset.left;
    if (position & P::CenteredHorizontally) offset.x = item.midX() - inset.left - width / 2;
    if (position & P::Right) offset.x = item.maxX() - inset.left - width;
    if (position == P::None) {
        scrollRectToVisible(item, animated);
        return;
    }
    // Items near either end cannot reach the asked position without showing empty space, so the
    // offset is clamped.
    setContentOffset(clampedOffset(offset), animated);
}

// ---- Tiling ----

void CollectionView::setBounds(const base::Rect& newBounds) {
    // A new size keeps what was shown in view: the item at the edge the view showed is placed there again
    // by the next layout pass, once the layout has the new size (the first of several changes before it
    // counts: that is what the user saw).
    // A scroll asked for after the change, before that pass, wins.
    const base::Rect changed = newBounds.standardized();
    if (changed.size != bounds().size) {
        if (!sizeChangeAnchor_ && updateAnimations_ == 0) sizeChangeAnchor_ = anchorForSizeChange();
        sizeChangedSinceLayout_ = true;
    } else if (changed.origin != bounds().origin) {
        sizeChangeAnchor_.reset();
    }
    // The layout is only marked here, so several changes before the next use cost one preparation.
    // It is asked before ScrollView::setBounds(), while bounds() still holds the old value.
    if (layout_->prepared_ && layout_->shouldInvalidateLayoutForBoundsChange(changed))
        layout_->prepared_ = false;
    ScrollView::setBounds(newBounds);
}

std::optional<CollectionView::SizeChangeAnchor> CollectionView::anchorForSizeChange() const {
    // What the last layout pass showed: by now the window (and with it the safe area) may have its new
    // size while this view has its old one.
    const base::EdgeInsets inset = laidOut_ ? laidOut_->inset : adjustedContentInset();
    const base::Rect shown = bounds().inset(inset);
    if (shown.isEmpty()) return std::nullopt;
    std::optional<IndexPath> first, last;
    // Finds the first and last items really in view: during an update visibleCells_ can also hold
    // cells that have moved off screen.
    for (const auto& [path, cell] : visibleCells_) {
        if (cell->isHidden() || !cell->frame().intersects(shown)) continue;
        if (!first || path < *first) first = path;
        if (!last || *last < path) last = path;
    }
    if (!first) return std::nullopt;
    auto flow = std::dynamic_pointer_cast<CollectionViewFlowLayout>(layout_);
    // A flow layout states its direction; for another layout it is judged by which way the content
    // can scroll.
    const bool horizontal = flow ? flow->scrollDirection() == CollectionViewScrollDirection::Horizontal
                                 : scrollsHorizontally() && !scrollsVertically();
    const double offset = horizontal ? contentOffset().x : contentOffset().y;
    const double start = horizontal ? -inset.left : -inset.top;
    // Content shorter than the view would put the end before the start: 300 of content in a view
    // of 500 gives -200 without insets. The maximum makes both 0, and the view then counts as at
    // its start and its end at once.
    const double end = std::max(start, horizontal ? contentSize().width + inset.right - bounds().width()
                                                  : contentSize().height + inset.bottom - bounds().height());
    // Half a point of tolerance absorbs rounding of the offset.
    const bool atStart = offset <= start + 0.5;
    const bool atEnd = offset >= end - 0.5;
    // All of it shown, the first item stays at the near edge (the start is where a user reads it from),
    // unless the view rests at its end.
    if (atStart && !(atEnd && restsAtItsEnd_)) return SizeChangeAnchor{*first, true, horizontal};
    // With 1000 of content in a view of 400 the end is 600. At offset 300 the last item shown is
    // kept at the far edge; at 600 a view that rests at its end is marked to follow the new end
    // instead.
    return SizeChangeAnchor{*last, false, horizontal, atEnd && restsAtItsEnd_};
}

void CollectionView::keepAnchorInView(const SizeChangeAnchor& anchor) {
    prepareLayoutIfNeeded();
    auto attributes = layout_->layoutAttributesForItemAtIndexPath(anchor.item);
    if (!attributes) return;
    const base::Rect item = attributes->frame;
    const base::EdgeInsets inset = adjustedContentInset();
    base::Point offset = contentOffset();
    // A view resting at its end shows its new end, the spacing after its last items included, as it does
    // when opened at this size; otherwise the item goes to the far edge.
    const base::Size content = layout_->collectionViewContentSize();
    // For an item ending at 900, a far inset of 20 and a view of 320, the offset is 900 + 20 - 320
    // = 600: the view shows 600 to 920 and the item ends just before the inset.
    if (anchor.horizontal)
        offset.x = anchor.atStart      ? minimumContentOffset().x
                   : anchor.restsAtEnd ? content.width + inset.right - bounds().width()
                                       : item.maxX() + inset.right - bounds().width();
    else
        offset.y = anchor.atStart      ? minimumContentOffset().y
                   : anchor.restsAtEnd ? content.height + inset.bottom - bounds().height()
                                       : item.maxY() + inset.bottom - bounds().height();
    setContentOffset(clampedOffset(offset));
}

void CollectionView::keepSelectedItemInView() {
    if (selected_.empty()) return;
    prepareLayoutIfNeeded();
    // With several items selected, the last one by position is the one kept in view.
    auto attributes = layout_->layoutAttributesForItemAtIndexPath(*selected_.rbegin());
    if (!attributes) return;
    // The item with the insets beside it: wholly in view is inside the insets.
    const base::Rect item = attributes->frame;
    const base::EdgeInsets inset = adjustedContentInset();
    // An item from 100 to 150 with insets of 16 asks for 84 to 166, so that it does not stop
    // underneath an inset.
    scrollRectToVisible({item.minX() - inset.left, item.minY() - inset.top,
                         item.width() + inset.left + inset.right, item.height() + inset.top + inset.bottom},
                        false);
}

base::Point CollectionView::targetContentOffsetForRelease(base::Point proposed, base::Point velocity) {
    return layout_->targetContentOffsetForProposedContentOffset(proposed, velocity);
}

std::shared_ptr<CollectionViewCell> CollectionView::makeCell(IndexPath p) {
    auto ds = dataSource();
    std::shared_ptr<CollectionViewCell> cell = ds ? ds->cellForItemAtIndexPath(*this, p) : nullptr;
    ++statistics_.cellsRequested;
    // tile() uses the result without a null check, so a missing cell is replaced and logged.
    if (!cell) {
        base::log("CollectionView: the data source gave no cell for item " + p.description() +
                  "; showing an empty one");
        cell = std::make_shared<CollectionViewCell>();
    }
    // Done for each cell handed out, since a cell from the pool comes back unselected and its item
    // may have been selected while off screen.
    cell->setSelected(selected_.count(p) > 0);
    return cell;
}

void CollectionView::recycleCell(const std::shared_ptr<CollectionViewCell>& cell, IndexPath p) {
    // The delegate is told while the cell is still in place and not yet in the pool, so a cell
    // dequeued during the call cannot be this one.
    if (auto delegate = collectionDelegate()) delegate->didEndDisplayingCell(*this, *cell, p);
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) {
        auto& pool = reusableCells_[cell->reuseIdentifier()];
        // Beyond 256 idle cells of one identifier, further ones are let go instead of kept.
        if (pool.size() < 256) pool.push_back(cell);
    }
}

void CollectionView::recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view,
                                          const ElementKey& key, bool decoration) {
    if (!decoration)
        if (auto delegate = collectionDelegate())
            delegate->didEndDisplayingSupplementaryView(*this, *view, key.first, key.second);
    view->removeFromSuperview();
    // Decorations are not pooled: the layout makes a new one when it is needed again.
    if (!decoration && !view->reuseIdentifier().empty())
        reusableSupplementary_[key.first + "\n" + view->reuseIdentifier()].push_back(view);
}

size_t CollectionView::cellInsertionIndex() const {
    // Above the background view and the decorations, below everything else.
    size_t index = 0;
    const auto& children = subviews();
    // Counts the leading children that must stay underneath: with a background view and two
    // decorations at the back, cells go in at index 3. Each new cell goes in at that index, below
    // the cells already there.
    while (index < children.size()) {
        const auto& child = children[index];
        bool decoration = std::any_of(visibleDecorations_.begin(), visibleDecorations_.end(),
                                      [&](const auto& entry) { return entry.second == child; });
        if (child != backgroundView_ && !decoration) break;
        ++index;
    }
    return index;
}

void CollectionView::tileSupplementary(const std::vector<CollectionViewLayoutAttributes>& attributes) {
    auto delegate = collectionDelegate();
    auto ds = dataSource();
    std::set<ElementKey> wantedSupplementary, wantedDecorations;
    for (const auto& a : attributes) {
        if (a.category == CollectionElementCategory::Cell) continue;
        bool decoration = a.category == CollectionElementCategory::DecorationView;
        // A view is known by kind and position together, so a header and a footer of the same
        // section are separate entries.
        ElementKey key{a.elementKind, a.indexPath};
        auto& views = decoration ? visibleDecorations_ : visibleSupplementary_;
        (decoration ? wantedDecorations : wantedSupplementary).insert(key);
        auto it = views.find(key);
        if (it == views.end()) {
            std::shared_ptr<CollectionReusableView> view =
                decoration ? layout_->makeDecorationView(a.elementKind)
                           : (ds ? ds->viewForSupplementaryElementOfKind(*this, a.elementKind, a.indexPath)
                                 : nullptr);
            // With no view given the element is left out for now; having no entry, it is asked for
            // again in the next pass.
            if (!view) continue;
            it = views.emplace(key, view).first;
            // Decorations lie under the cells; supplementary views above them.
            if (decoration)
                insertSubview(view, backgroundView_ ? 1 : 0);
            else
                addSubview(view);
            if (!decoration && delegate)
                delegate->willDisplaySupplementaryView(*this, *view, a.elementKind, a.indexPath);
        }
        // Runs for new and known views alike, so a header that the layout moves while scrolling
        // follows.
        it->second->applyLayoutAttributes(a);
    }
    for (auto* views : {&visibleSupplementary_, &visibleDecorations_}) {
        bool decoration = views == &visibleDecorations_;
        const auto& wanted = decoration ? wantedDecorations : wantedSupplementary;
        // Whatever the layout did not name in this pass has left the visible area. The iterator is
        // taken from erase(), as the removed entry is no longer valid.
        for (auto it = views->begin(); it != views->end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            recycleSupplementary(it->second, it->first, decoration);
            it = views->erase(it);
        }
    }
}

void CollectionView::tile() {
    // A layout made anew since the last pass (a new size, or a new item size for it) places the cells
    // there at once, even while an update animates them: a resize is laid out in the frame it is drawn in.
    const bool newLayout = !layout_->prepared_;
    std::vector<std::pair<IndexPath, CollectionViewLayoutAttributes>> placedAtOnce;
    // Must come after newLayout is read, because it sets prepared_.
    prepareLayoutIfNeeded();
    auto delegate = collectionDelegate();
    base::Rect visible = bounds();
    if (backgroundView_) backgroundView_->setFrame(visible);
    statistics_.cellsLaidOutLastPass = 0;
    auto attributes = visible.isEmpty() ? std::vector<CollectionViewLayoutAttributes>{}
                                        : layout_->layoutAttributesForElementsInRect(visible);
    // The map points into `attributes`, so that vector must not change until the pass is over. The
    // map also puts the cells in index path order.
    std::map<IndexPath, const CollectionViewLayoutAttributes*> cells;
    for (const auto& a : attributes)
        if (a.category == CollectionElementCategory::Cell) cells[a.indexPath] = &a;
    // During an update, cells outside the bounds may still be moving out; the pass after the
    // animation recycles them.
    if (updateAnimations_ == 0) {
        for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
            if (!cells.count(it->first)) {
                recycleCell(it->second, it->first);
                it = visibleCells_.erase(it);
            } else {
                ++it;
            }
        }
    }
    bool zOrdered = false;
    for (const auto& [path, a] : cells) {
        auto it = visibleCells_.find(path);
        if (it == visibleCells_.end()) {
            // The cell is made before the map entry exists, so the data source does not find a
            // half-made entry if it looks at the visible cells.
            auto cell = makeCell(path);
            it = visibleCells_.emplace(path, cell).first;
            insertSubview(cell, cellInsertionIndex());
            cell->applyLayoutAttributes(*a);
            if (delegate) delegate->willDisplayCell(*this, *cell, path);
            if (updateAnimations_ > 0) {
                // A cell appearing during an update starts transparent and goes to the alpha that
                // its layout attributes give.
                cell->setAlpha(0);
                View::animate(kUpdateAnimationDuration, [cell, alpha = a->alpha] { cell->setAlpha(alpha); });
            }
        } else if (updateAnimations_ == 0) {
            it->second->applyLayoutAttributes(*a);
        } else if (newLayout) {
            placedAtOnce.emplace_back(path, *a);
        }
        if (a->zIndex != 0) zOrdered = true;
        ++statistics_.cellsLaidOutLastPass;
    }
    // Cells with a positive zIndex are raised in the layout's order. This comes before
    // tileSupplementary(), so supplementary views added in this pass still land on top.
    if (zOrdered)
        for (const auto& a : attributes)
            if (a.category == CollectionElementCategory::Cell && a.zIndex > 0)
                bringSubviewToFront(visibleCells_[a.indexPath]);
    tileSupplementary(attributes);
    updatePrefetching(visible);
    // Placed once the pass is done: placing a cell ends its animation, and the update's completion, run
    // when the last one ends, lays the view out again.
    for (const auto& [path, placed] : placedAtOnce)
        if (auto it = visibleCells_.find(path); it != visibleCells_.end())
            it->second->applyLayoutAttributes(placed);
}

void CollectionView::updatePrefetching(const base::Rect& visible) {
    auto prefetch = prefetchDataSource();
    base::Point offset = contentOffset();
    base::Point movement{offset.x - lastOffset_.x, offset.y - lastOffset_.y};
    // Noted before the early return, so that turning prefetching on later does not measure the
    // movement from an old offset.
    lastOffset_ = offset;
    if (!prefetch || !prefetchingEnabled_) return;
    // Ahead of the scroll: one screen further in the direction of the last movement (both ways while
    // still).
    base::Rect ahead = visible;
    // With the view showing 1000 to 1800, moving down looks at 1000 to 2600 and moving up at 200
    // to 1800. Vertical movement is tested first and decides when both axes moved; a view at rest
    // looks half a screen out on each side.
    if (movement.y > 0)
        ahead.size.height *= 2;
    else if (movement.y < 0) {
        ahead.origin.y -= visible.height();
        ahead.size.height *= 2;
    } else if (movement.x > 0) {
        ahead.size.width *= 2;
    } else if (movement.x < 0) {
        ahead.origin.x -= visible.width();
        ahead.size.width *= 2;
    } else {
        ahead = visible.insetBy(-visible.width() / 2, -visible.height() / 2);
    }
    std::set<IndexPath> wanted;
    for (const auto& a : layout_->layoutAttributesForElementsInRect(ahead))
        if (a.category == CollectionElementCategory::Cell && !visibleCells_.count(a.indexPath))
            wanted.insert(a.indexPath);
    std::vector<IndexPath> start, cancel;
    // prefetched_ holds the items asked for and neither shown nor cancelled since, so an item is
    // not requested again in each pass of a scroll.
    for (auto p : wanted)
        if (!prefetched_.count(p)) start.push_back(p);
    for (auto it = prefetched_.begin(); it != prefetched_.end();) {
        if (visibleCells_.count(*it)) {
            it = prefetched_.erase(it);  // shown: its loading turned into the real thing
        } else if (!wanted.count(*it)) {
            cancel.push_back(*it);
            it = prefetched_.erase(it);
        } else {
            ++it;
        }
    }
    // The set is brought up to date before the data source is called, so a call back into this
    // view finds it complete.
    prefetched_.insert(start.begin(), start.end());
    if (!cancel.empty()) {
        statistics_.prefetchesCancelled += static_cast<long>(cancel.size());
        prefetch->cancelPrefetchingForItemsAtIndexPaths(*this, cancel);
    }
    if (!start.empty()) {
        statistics_.itemsPrefetched += static_cast<long>(start.size());
        prefetch->prefetchItemsAtIndexPaths(*this, start);
    }
}

void CollectionView::layoutSubviews() {
    takeSizeChange();  // a size change keeps the item at the edge instead (`sizeChangeAnchor_`)
    std::optional<SizeChangeAnchor> anchor = std::exchange(sizeChangeAnchor_, std::nullopt);
    // New side insets (a strip that centres its items sets them for its new width, often just after
    // the pass that placed it for that width) keep the item the user saw at the edge in view too,
    // unless a scroll was asked for since the last pass: the offset alone would leave the items where
    // the old insets had them.
    if (!anchor && laidOut_ && updateAnimations_ == 0 && contentOffset() == laidOut_->offset) {
        const base::EdgeInsets now = adjustedContentInset();
        if (now.left != laidOut_->inset.left || now.right != laidOut_->inset.right) {
            // If the last pass already kept an item in place for a new size, that same item is
            // used again, so a size change followed by its inset change does not drift to a
            // neighbour.
            anchor = laidOut_->anchor ? laidOut_->anchor : anchorForSizeChange();
            // The left and right insets are what changed here, so an anchor for vertical scrolling
            // has nothing to correct.
            if (anchor && !anchor->horizontal) anchor.reset();
        }
    }
    // The offset is settled before tile(), which makes cells for the bounds as they then are; the
    // other way round, cells would be made for places about to be left.
    if (anchor) keepAnchorInView(*anchor);
    if (std::exchange(sizeChangedSinceLayout_, false) && keepsSelectedItemInView_) keepSelectedItemInView();
    tile();
    ScrollView::layoutSubviews();
    // Recorded last, so that the next pass can tell a scroll since then from an offset that this
    // pass set itself.
    laidOut_ = LaidOut{adjustedContentInset(), contentOffset(), anchor};
}

// ---- Selection ----

void CollectionView::setCellSelected(IndexPath p, bool selected) {
    if (selected)
        selected_.insert(p);
    else
        selected_.erase(p);
    // An item off screen has no cell to tell; its entry in selected_ is enough, as makeCell()
    // reads it later.
    if (auto it = visibleCells_.find(p); it != visibleCells_.end()) it->second->setSelected(selected);
}

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> p, bool animated, unsigned position) {
    ensureCounts();
    // No index path means clearing the selection. Unlike userSelect(), selecting from code does
    // not tell the delegate.
    if (!p) {
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            setCellSelected(selected, false);
        return;
    }
    // A position outside the current counts is ignored, so selected_ does not gain an item that
    // does not exist.
    if (p->section < 0 || p->section >= static_cast<int>(itemCounts_.size()) || p->item < 0 ||
        p->item >= itemCounts_[p->section])
        return;
    if (!allowsMultipleSelection_)
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (selected != *p) setCellSelected(selected, false);
    setCellSelected(*p, true);
    if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(*p, position, animated);
}

void CollectionView::deselectItemAtIndexPath(IndexPath p, bool) {
    setCellSelected(p, false);
}

void CollectionView::userSelect(IndexPath p) {
    // The delegate may drop the last other reference to this view during a call; this one keeps it
    // alive until the method ends.
    auto keep = shared_from_this();
    auto delegate = collectionDelegate();
    // With multiple selection, tapping a selected item deselects it. In single selection a second
    // tap goes through the selecting path again and the delegate hears of it once more.
    if (allowsMultipleSelection_ && selected_.count(p)) {
        if (delegate && !delegate->shouldDeselectItemAtIndexPath(*this, p)) return;
        setCellSelected(p, false);
        if (delegate) delegate->didDeselectItemAtIndexPath(*this, p);
        return;
    }
    if (delegate && !delegate->shouldSelectItemAtIndexPath(*this, p)) return;
    if (!allowsMultipleSelection_)
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (selected == p) continue;
            setCellSelected(selected, false);
            if (delegate) delegate->didDeselectItemAtIndexPath(*this, selected);
        }
    // The state is changed before the delegate hears of it, so a delegate that asks for the
    // selection sees the new one.
    setCellSelected(p, true);
    if (delegate) delegate->didSelectItemAtIndexPath(*this, p);
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event&) {
    const TouchPtr& touch = touches.front();
    if (!allowsSelection_) return;
    auto p = indexPathForItemAtPoint(touch->locationInView(this));
    if (!p) return;
    auto delegate = collectionDelegate();
    if (delegate && !delegate->shouldHighlightItemAtIndexPath(*this, *p)) return;
    // Remembered only once an item was hit and the delegate agreed; otherwise touchesEnded() finds
    // no touch and does nothing.
    selectionTouch_ = touch;
    highlighted_ = p;
    if (auto it = visibleCells_.find(*p); it != visibleCells_.end()) it->second->setHighlighted(true);
    if (delegate) delegate->didHighlightItemAtIndexPath(*this, *p);
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&) {
    auto touch = selectionTouch_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end() || !highlighted_) return;
    // Copied because cancelHighlight() empties highlighted_. The item is selected only if the
    // finger lifts over the same one.
    IndexPath p = *highlighted_;
    cancelHighlight();
    if (indexPathForItemAtPoint(touch->locationInView(this)) == p) userSelect(p);
}

void CollectionView::touchesCancelled(const TouchSet&, const Event&) {
    cancelHighlight();
}

void CollectionView::cancelHighlight() {
    selectionTouch_.reset();
    if (!highlighted_) return;
    IndexPath p = *highlighted_;
    // Cleared before the cell and the delegate are told, so a nested call returns at once and the
    // delegate hears it a single time.
    highlighted_.reset();
    if (auto it = visibleCells_.find(p); it != visibleCells_.end()) it->second->setHighlighted(false);
    if (auto delegate = collectionDelegate()) delegate->didUnhighlightItemAtIndexPath(*this, p);
}

// ---- Batch updates ----

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool)> completion) {
    // The counts must be read before `updates` runs, because it usually changes the data:
    // applyUpdates() needs the old counts to compare with the new ones.
    ensureCounts();
    updates_.perform(updates, std::move(completion));
}

void CollectionView::insertSections(const std::vector<int>& sections) {
    updates_.insertSections(sections);
}

void CollectionView::deleteSections(const std::vector<int>& sections) {
    updates_.deleteSections(sections);
}

void CollectionView::reloadSections(const std::vector<int>& sections) {
    updates_.reloadSections(sections);
}

void CollectionView::moveSection(int section, int newSection) {
    updates_.moveSection(section, newSection);
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    updates_.insertItems(paths);
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    updates_.deleteItems(paths);
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    updates_.reloadItems(paths);
}

void CollectionView::moveItemAtIndexPath(IndexPath from, IndexPath to) {
    updates_.moveItem(from, to);
}

void CollectionView::applyChanges(const std::vector<IndexPath>& removed,
                                  const std::vector<IndexPath>& inserted,
                                  const std::vector<std::pair<IndexPath, IndexPath>>& moves,
                                  const std::vector<IndexPath>& changed,
                                  std::function<void(bool)> completion) {
    BatchUpdates structural;
    structural.deletedItems = removed;
    structural.insertedItems = inserted;
    structural.movedItems = moves;
    // Reloads need a batch of their own because a batch names reloaded items by their old
    // positions. After item 0 of A, B, C is removed, a change to B is given as 0, which in the
    // first batch would mean A. The completion belongs to this structural batch.
    applyUpdates(structural, std::move(completion));
    // Changed items are named after the change: reload them once the structure matches.
    if (!changed.empty()) {
        BatchUpdates reloads;
        reloads.reloadedItems = changed;
        applyUpdates(reloads, nullptr);
    }
}

void CollectionView::applyUpdates(const BatchUpdates& updates, std::function<void(bool)> completion) {
    auto keep = shared_from_this();
    ensureCounts();
    auto ds = dataSource();
    // Copied because readCounts() overwrites itemCounts_. Three items before, one deletion and two
    // items after agree; three after would not.
    std::vector<int> before = itemCounts_;
    readCounts();
    std::string error;
    auto mapping = BatchUpdateMapping::compute(before, itemCounts_, updates, &error);
    // Positions cannot be carried over when the updates and counts disagree, so everything is
    // rebuilt without animation, and the completion still runs.
    if (!mapping) {
        base::log("CollectionView: inconsistent batch update (" + error + "); reloading instead");
        reloadData();
        layoutIfNeeded();
        if (completion) completion(true);
        return;
    }
    selected_ = mapping->mapped(selected_);  // reloaded items stay selected
    // The highlight names a position before the change, so it is ended instead of carried over;
    // lifting that touch selects nothing.
    cancelHighlight();
    // Prefetches name items before the change: those that survive follow, the others are cancelled.
    std::set<IndexPath> prefetched;
    std::vector<IndexPath> cancelled;
    for (auto p : prefetched_) {
        // A reloaded item counts as cancelled because what was prefetched for it may be out of
        // date; a later pass can ask again.
        if (auto moved = mapping->newIndexPath(p); moved && !mapping->isReloaded(p))
            prefetched.insert(*moved);
        else
            cancelled.push_back(p);
    }
    prefetched_ = std::move(prefetched);
    if (auto prefetch = prefetchDataSource(); prefetch && !cancelled.empty())
        prefetch->cancelPrefetchingForItemsAtIndexPaths(*this, cancelled);

    // After item 0 of a section is deleted, the cell of item 1 is filed under 0 and the old cell 0
    // is in `leaving`. Reloaded items leave too, so tile() asks the data source for a fresh cell.
    auto leaving = visibleCells_.remap(*mapping);
    for (auto& [path, cell] : visibleCells_) cell->setSelected(selected_.count(path) > 0);
    // Supplementary views are asked for again at their new places.
    for (auto& [key, view] : visibleSupplementary_) recycleSupplementary(view, key, false);
    visibleSupplementary_.clear();

    // The layout hears of the updates after the counts have changed and before it is prepared, so
    // it can use them while it computes the new places.
    layout_->prepared_ = false;
    layout_->prepareForCollectionViewUpdates(updates);
    prepareLayoutIfNeeded();
    // Deletions can leave the old offset beyond the end of the shorter content.
    setContentOffset(clampedOffset(contentOffset()));

    auto finish = [weak = std::weak_ptr<View>(keep), completion](bool finished) {
        if (auto self = std::static_pointer_cast<CollectionView>(weak.lock())) {
            // Lowered before the layout pass, so that tile() may again recycle and place cells.
            // The completion is called even if the view is gone by then.
            --self->updateAnimations_;
            self->layout_->finalizeCollectionViewUpdates();
            self->setNeedsLayout();
            self->layoutIfNeeded();
        }
        if (completion) completion(finished);
    };
    ++updateAnimations_;
    auto place = [this] {
        for (auto& [path, cell] : visibleCells_)
            if (auto attributes = layout_->layoutAttributesForItemAtIndexPath(path))
                cell->applyLayoutAttributes(*attributes);
    };
    // Without a window or animations the result is set at once. place() is needed after tile(),
    // which leaves known cells alone while the counter is up.
    if (!View::areAnimationsEnabled() || window() == nullptr) {
        for (auto& [path, cell] : leaving) recycleCell(cell, path);
        View::performWithoutAnimation([&] {
            tile();
            place();
        });
        finish(true);
        return;
    }
    // Cells for items that came into view are made before the animation starts, while the known
    // ones still stand at their old places.
    View::performWithoutAnimation([&] { tile(); });
    View::animate(
        kUpdateAnimationDuration,
        [&] {
            place();
            for (auto& [path, cell] : leaving) {
                // `path` is the position before the batch, as the item has none after it or is
                // being shown anew. The layout may say where the cell goes; otherwise it fades out
                // on the spot.
                auto final = layout_->finalLayoutAttributesForDisappearingItemAtIndexPath(path);
                if (final)
                    cell->applyLayoutAttributes(*final);
                else
                    cell->setAlpha(0);
            }
        },
        [weak = std::weak_ptr<View>(keep), leaving, finish](bool finished) {
            if (auto self = std::static_pointer_cast<CollectionView>(weak.lock()))
                for (auto& [path, cell] : leaving) {
                    // The fade left the cell transparent; its alpha is restored before it goes to
                    // the pool. The copy of `leaving` held here keeps these cells alive until
                    // then, as visibleCells_ no longer has them.
                    cell->setAlpha(1);
                    self->recycleCell(cell, path);
                }
            finish(finished);
        });
}

}  // namespace ui
