/*
 * Turns a page template into cell frames and outlines, snapshots the page for rendering, and runs
 * the drag that swaps photos. prepareLayout fills two maps of attributes, and the query methods
 * answer from copies of them. The drag shares its state with the layout through
 * selectedItemIndexPath_: while it is set, the cell at that path is handed out with its image
 * hidden, because a floating copy stands in for it. The long press starts and ends a drag, the pan
 * moves the copy and changes the selected path, and each such step invalidates the layout so the
 * hidden cell follows.
 */
#include "compose/ui/CollageGridCollectionViewLayout.h"

#include <algorithm>

#include "compose/core/CollageRenderer.h"
#include "compose/ui/CollageBackgroundDecorationView.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageLayoutAttributes.h"
#include "platform/base/Queue.h"

namespace {

// The top of the view tree the collection view is in: the floating photo lives there, above all.
std::shared_ptr<ui::View> topView(ui::View& view) {
    // Climbs until a view has no superview, so a view outside any tree yields itself. The view
    // must be owned by a shared_ptr for shared_from_this to work.
    std::shared_ptr<ui::View> top = view.shared_from_this();
    while (auto parent = top->superview()) top = parent;
    return top;
}

}  // namespace

// The kind registered here is the one prepareLayout uses for the page background, so both must
// keep taking it from CollageBackgroundDecorationView::kind().
CollageGridCollectionViewLayout::CollageGridCollectionViewLayout() {
    registerDecorationView(CollageBackgroundDecorationView::kind(),
                           [] { return std::make_shared<CollageBackgroundDecorationView>(); });
}

std::shared_ptr<CollageGridCollectionViewLayout> CollageGridCollectionViewLayout::make() {
    return std::make_shared<CollageGridCollectionViewLayout>();
}

// An unchanged value returns early and costs no new layout. The inset affects both the cell
// frames, through the margin, and the outlines, so a change needs prepareLayout to run again.
void CollageGridCollectionViewLayout::setCellInset(double inset) {
    if (inset == cellInset_) return;
    cellInset_ = inset;
    invalidateLayout();
}

// Rounding changes only the outlines, but these are built in prepareLayout and cached in the
// attributes, hence the invalidation.
void CollageGridCollectionViewLayout::setCornerRounding(double rounding) {
    if (rounding == cornerRounding_) return;
    cornerRounding_ = rounding;
    invalidateLayout();
}

// The shadow reaches a cell through its attributes' extension, so a new value shows only after the
// attributes are rebuilt.
void CollageGridCollectionViewLayout::setCellShadow(double shadow) {
    if (shadow == cellShadow_) return;
    cellShadow_ = shadow;
    invalidateLayout();
}

// ---- Layout ----

void CollageGridCollectionViewLayout::prepareLayout() {
    cellLayout_.clear();
    const base::Rect page(0, 0, pageSize_.width, pageSize_.height);
    // The cells sit inside both insets while the background takes only pageInset_, leaving a
    // border of cellInset_ around the cells. With a 300 x 300 page and insets 4 and 3 the margin
    // is 7 and the area 286 x 286.
    const double margin = pageInset_ + cellInset_;
    const base::Rect area = page.insetBy(margin, margin);
    if (template_ && collectionView()) {
        const base::Size d = template_->pageDimensions();
        // Width and height scale independently, so a template stretches to the page's proportions.
        // For a 100 x 100 template in a 286 x 286 area both factors are 2.86, and an element at x
        // 50, width 50 gets a frame at 50 * 2.86 + 7 = 150, width 143.
        const double sx = area.size.width / d.width, sy = area.size.height / d.height;
        const auto& elements = template_->elements();
        for (int section = 0; section < collectionView()->numberOfSections(); ++section) {
            // Items beyond the template's elements get no attributes, and elements beyond the
            // items get no cell. The same elements are reused for each section.
            const int n = std::min(collectionView()->numberOfItemsInSection(section), int(elements.size()));
            for (int j = 0; j < n; ++j) {
                const base::Rect b = elements[size_t(j)]->boundingRect();
                auto attributes = ui::CollectionViewLayoutAttributes::forCell({section, j});
                attributes.frame = {b.origin.x * sx + area.origin.x, b.origin.y * sy + area.origin.y,
                                    b.size.width * sx, b.size.height * sy};
                attributes.zIndex = j;
                attributes.alpha = 1;
                auto extension = std::make_shared<CollageCollectionViewCellLayoutAttributes>();
                extension->shadow = cellShadow_;
                const base::Size scale{attributes.frame.size.width / b.size.width,
                                       attributes.frame.size.height / b.size.height};
                extension->bezierPath =
                    elements[size_t(j)]->bezierPathWithScale(scale, cellInset_, cornerRounding_);
                // The outline is moved back by the element's scaled origin, because the cell needs
                // it in its own coordinates, starting near 0, 0. In the example above the shift is
                // -50 * 2.86 = -143 across; the margin plays no part, as it was added only to the
                // frame.
                if (extension->bezierPath)
                    extension->bezierPath->applyTransform(base::AffineTransform::translation(
                        -b.origin.x * scale.width, -b.origin.y * scale.height));
                attributes.extension = extension;
                cellLayout_[{section, j}] = attributes;
            }
        }
    }
    const ui::IndexPath pagePath{0, 0};
    // Unlike cellLayout_, this map is not cleared: the single entry is reused and its extension,
    // frame and z-index are overwritten. It is made even without a template, so an empty page
    // still has its background.
    auto decoration = decorationLayout_.count(pagePath)
                          ? decorationLayout_[pagePath]
                          : ui::CollectionViewLayoutAttributes::forDecorationView(
                                CollageBackgroundDecorationView::kind(), pagePath);
    auto colour = std::make_shared<CollageBackgroundDecorationViewLayoutAttributes>();
    colour->backgroundColor = pageBackgroundColor_;
    decoration.extension = colour;
    decoration.frame = page.insetBy(pageInset_, pageInset_);
    // Cells count their z-index up from 0, so -1 keeps the background beneath them.
    decoration.zIndex = -1;
    decorationLayout_[pagePath] = decoration;
}

base::Size CollageGridCollectionViewLayout::collectionViewContentSize() const {
    // A page with a zero side takes the collection view's bounds as its size. The result is
    // stored, hence the const_cast in this const override, and from then on the page keeps that
    // size when the bounds change.
    if ((pageSize_.width == 0 || pageSize_.height == 0) && collectionView())
        const_cast<CollageGridCollectionViewLayout*>(this)->pageSize_ = collectionView()->bounds().size;
    return pageSize_;
}

std::vector<ui::CollectionViewLayoutAttributes>
CollageGridCollectionViewLayout::layoutAttributesForElementsInRect(const base::Rect& rect) const {
    std::vector<ui::CollectionViewLayoutAttributes> result;
    for (const auto& [path, attributes] : decorationLayout_)
        if (attributes.frame.intersects(rect)) result.push_back(attributes);
    for (const auto& [path, attributes] : cellLayout_) {
        if (!attributes.frame.intersects(rect)) continue;
        result.push_back(attributes);
        if (selectedItemIndexPath_ == path) {
            // Copying the attributes copies only the pointer to the extension, so setting
            // hideImage through it would also hide the image in cellLayout_. A separate extension
            // keeps the cached one unchanged, and the photo returns once the path is no longer
            // selected.
            auto hidden = std::make_shared<CollageCollectionViewCellLayoutAttributes>(
                *CollageCollectionViewCellLayoutAttributes::of(attributes));
            hidden->hideImage = true;
            result.back().extension = hidden;
        }
    }
    return result;
}

std::optional<ui::CollectionViewLayoutAttributes>
CollageGridCollectionViewLayout::layoutAttributesForItemAtIndexPath(ui::IndexPath indexPath) const {
    auto it = cellLayout_.find(indexPath);
    if (it == cellLayout_.end()) return std::nullopt;
    return it->second;
}

// The kind is ignored because the layout holds decorations of one kind only; the path alone picks
// the entry.
std::optional<ui::CollectionViewLayoutAttributes>
CollageGridCollectionViewLayout::layoutAttributesForDecorationViewOfKind(const std::string&,
                                                                         ui::IndexPath indexPath) const {
    auto it = decorationLayout_.find(indexPath);
    if (it == decorationLayout_.end()) return std::nullopt;
    return it->second;
}

// Only the returned copy gets alpha 0, so an appearing cell fades in at its final place while the
// cached attributes stay opaque. An unknown path gives none.
std::optional<ui::CollectionViewLayoutAttributes>
CollageGridCollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    ui::IndexPath indexPath) const {
    auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (attributes) attributes->alpha = 0;
    return attributes;
}

// Disappearing mirrors appearing: the cell fades out where it stands.
std::optional<ui::CollectionViewLayoutAttributes>
CollageGridCollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    ui::IndexPath indexPath) const {
    return initialLayoutAttributesForAppearingItemAtIndexPath(indexPath);
}

// ---- Rendering ----

std::function<ui::Image()> CollageGridCollectionViewLayout::collageRendering(base::Size size) {
    // Without a template the returned function is empty, and calling an empty std::function
    // throws, so callers must test it first.
    if (!template_) return {};
    std::vector<CollageGridCell> cells;
    for (size_t i = 0; i < template_->elements().size(); ++i) {
        CollageGridCell cell;
        // Photos, zoom and offsets are read from the live cells now, since the views must not be
        // touched from the render's thread. Only section 0 is read. An element whose cell is not
        // available still adds a default entry, which keeps cell i matched to element i.
        if (collectionView())
            if (auto shown = std::dynamic_pointer_cast<CollageCollectionViewCell>(
                    collectionView()->cellForItemAtIndexPath({0, int(i)}))) {
                cell.photo = shown->image();
                cell.zoomScale = shown->zoomScale();
                cell.contentOffset = shown->contentOffset();
            }
        cells.push_back(cell);
    }
    // A template is never changed once loaded: the render reads it as it is.
    return [pageTemplate = template_, pageSize = pageSize_, size, decoration = renderingDecoration(),
            cells = std::move(cells)] { return collageGridImage(*pageTemplate, pageSize, size, decoration, cells); };
}

// ---- Dragging ----

void CollageGridCollectionViewLayout::collectionViewDidChange(ui::CollectionView* oldView,
                                                              ui::CollectionView* newView) {
    // The old view goes first: adding overwrites longPress_ and pan_, and removing resets them, so
    // the other order would lose the old recognizers and clear the new ones.
    if (oldView) removeGestureRecognizersFromCollectionView(*oldView);
    if (newView) addGestureRecognizersToCollectionView(*newView);
}

void CollageGridCollectionViewLayout::addGestureRecognizersToCollectionView(
    ui::CollectionView& collectionView) {
    // The layout owns the recognizers, so a strong capture in their handlers would form a cycle
    // that keeps both alive.
    std::weak_ptr<CollageGridCollectionViewLayout> weak = weak_from_this();
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleLongPressGesture(recognizer);
    });
    // Other long presses on the view must wait for this one to fail, so lifting a photo wins. The
    // loop runs before longPress_ is added; otherwise it would be told to wait for itself.
    for (const auto& other : collectionView.gestureRecognizers())
        if (std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(other))
            other->requireGestureRecognizerToFail(longPress_);
    pan_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handlePanGesture(recognizer);
    });
    longPress_->setDelegate(shared_from_this());
    pan_->setDelegate(shared_from_this());
    collectionView.addGestureRecognizer(longPress_);
    collectionView.addGestureRecognizer(pan_);
}

void CollageGridCollectionViewLayout::removeGestureRecognizersFromCollectionView(
    ui::CollectionView& collectionView) {
    if (longPress_) collectionView.removeGestureRecognizer(longPress_);
    if (pan_) collectionView.removeGestureRecognizer(pan_);
    longPress_.reset();
    pan_.reset();
}

bool CollageGridCollectionViewLayout::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // The pan may start only while a photo is lifted; at other times the touch is left to other
    // recognizers, such as those that scroll.
    if (&recognizer == pan_.get()) return selectedItemIndexPath_.has_value();
    return true;
}

bool CollageGridCollectionViewLayout::shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                                    ui::GestureRecognizer& other) {
    const auto* a = &recognizer;
    const auto* b = &other;
    // The finger is still pressing while it drags, so the press and the pan must run together. The
    // pair is checked in both orders because either one may be asked about the other; other pairs
    // are refused.
    return (a == longPress_.get() && b == pan_.get()) || (a == pan_.get() && b == longPress_.get());
}

double CollageGridCollectionViewLayout::scaleForDragImageOfSize(base::Size size) const {
    // With no cells or an empty size there is nothing to average or divide by, so the scale stays
    // 1.
    if (cellLayout_.empty() || size.width <= 0 || size.height <= 0) return 1;
    double sum = 0;
    // The smaller ratio makes the photo fit inside a cell. A 200 x 100 photo over cells of 100 x
    // 100 and 50 x 100 gives 0.5 and 0.25, an average of 0.375.
    for (const auto& [path, attributes] : cellLayout_)
        sum += std::min(float(attributes.frame.size.width / size.width),
                        float(attributes.frame.size.height / size.height));
    return sum / double(cellLayout_.size());
}

void CollageGridCollectionViewLayout::handleLongPressGesture(ui::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case ui::GestureRecognizerState::Began:
            if (collectionView()) beginDrag(recognizer.locationInView(collectionView()));
            break;
        case ui::GestureRecognizerState::Ended:
        case ui::GestureRecognizerState::Cancelled:
        case ui::GestureRecognizerState::Failed:
            // A press the system cancels ends the drag as a release does, so no flag stays set.
            if (selectedItemIndexPath_) endDrag();
            break;
        default:
            break;
    }
}

void CollageGridCollectionViewLayout::beginDrag(base::Point location) {
    auto* view = collectionView();
    auto item = view->indexPathForItemAtPoint(location);
    if (!item) return;
    auto source = dataSource();
    // Only an explicit false refuses the drag; no answer or no data source means yes. A refusal
    // leaves selectedItemIndexPath_ unset, so the release that follows does nothing.
    if (source && source->collectionViewCanMoveItemAtIndexPath(*view, *item) == std::optional<bool>(false))
        return;
    selectedItemIndexPath_ = item;
    if (auto d = delegate()) d->willBeginDraggingItemAtIndexPath(*view, *this, *item);

    auto cell = std::dynamic_pointer_cast<CollageCollectionViewCell>(view->cellForItemAtIndexPath(*item));
    const base::Rect frame = cellLayout_.count(*item) ? cellLayout_[*item].frame : base::Rect();
    ui::Image photo = cell ? cell->image() : ui::Image();
    base::Size size = frame.size;
    // The floating view takes the photo's covering size rather than the cell's, so parts cropped
    // by the cell become visible. A 400 x 300 photo in a 100 x 100 cell scales by max(0.25, 0.333)
    // to about 133 x 100.
    if (!photo.isNull() && photo.size().width > 0 && photo.size().height > 0) {
        const double cover =
            std::max(frame.size.width / photo.size().width, frame.size.height / photo.size().height);
        size = {photo.size().width * cover, photo.size().height * cover};
    }
    auto top = topView(*view);
    currentView_ = std::make_shared<ui::View>(base::Rect(0, 0, size.width, size.height));
    currentView_->setCenter(view->convertPointToView(frame.center(), top.get()));
    if (cell) cell->setHighlighted(false);
    itemImageView_ = std::make_shared<ui::ImageView>(cell ? cell->dragImage() : ui::Image());
    itemImageView_->setFrame(currentView_->bounds());
    itemImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    itemImageView_->setAlpha(0);
    currentView_->addSubview(itemImageView_);
    top->addSubview(currentView_);

    // The lifted photo shrinks to nine tenths of the average fitting scale, so an average of 0.375
    // gives a lift of about 0.34.
    const double lift = double(0.9f) * scaleForDragImageOfSize(size);
    const base::Point finger = view->convertPointToView(location, top.get());
    const base::Point o = currentView_->center();
    // Moves the centre just enough that the shrunken photo stays under the finger, at least 10
    // points inside its edges. For width 200 and lift 0.5, dx is 40: with the finger at 300, a
    // centre at 380 becomes 340 and the photo spans 290 to 390. For a photo too small for that
    // margin dx is negative, and std::max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    const double dx = size.width / 2 * lift - 10, dy = size.height / 2 * lift - 10;
    currentViewCenter_ = {std::clamp(o.x, finger.x - dx, std::max(finger.x - dx, finger.x + dx)),
                          std::clamp(o.y, finger.y - dy, std::max(finger.y - dy, finger.y + dy))};
    std::weak_ptr<CollageGridCollectionViewLayout> weak = weak_from_this();
    auto floating = currentView_;
    auto image = itemImageView_;
    const ui::IndexPath selected = *item;
    ui::View::animate(
        0.25, [image] { image->setAlpha(1); },
        [weak, floating, image, lift, selected](bool) {
            auto self = weak.lock();
            // The drag may have ended, or another begun, during the fade; comparing the views
            // stops this one from shrinking a photo that is no longer held.
            if (!self || self->currentView_ != floating) return;
            // The cell's own image is hidden only now, when the floating copy is fully opaque
            // above it, so no gap shows.
            self->invalidateLayout();
            if (auto* cv = self->collectionView()) cv->setNeedsLayout();
            const base::Point center = self->currentViewCenter_;
            ui::View::animate(
                0.25,
                [floating, image, lift, center, self] {
                    floating->setTransform(base::AffineTransform::scale(lift, lift));
                    // The finger may already have moved during the fade, so the pan's translation
                    // so far is added to the base centre.
                    floating->setCenter({center.x + self->panTranslationInCollectionView_.x,
                                         center.y + self->panTranslationInCollectionView_.y});
                    image->setAlpha(0.75);
                },
                [weak, selected](bool) {
                    auto self = weak.lock();
                    if (!self || !self->collectionView()) return;
                    if (auto d = self->delegate())
                        d->didBeginDraggingItemAtIndexPath(*self->collectionView(), *self, selected);
                });
        });
}

void CollageGridCollectionViewLayout::handlePanGesture(ui::GestureRecognizer& recognizer) {
    if (!selectedItemIndexPath_ || !collectionView()) return;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    // The end of the pan is ignored here; the long press ends the drag.
    if (recognizer.state() != ui::GestureRecognizerState::Began &&
        recognizer.state() != ui::GestureRecognizerState::Changed)
        return;
    // The translation counts from the start of the pan, so it is added to the fixed
    // currentViewCenter_ and not to the view's present centre, which would count earlier movement
    // again.
    panTranslationInCollectionView_ = pan.translationInView(collectionView());
    if (currentView_)
        currentView_->setCenter({currentViewCenter_.x + panTranslationInCollectionView_.x,
                                 currentViewCenter_.y + panTranslationInCollectionView_.y});
    auto* view = collectionView();
    auto target = view->indexPathForItemAtPoint(pan.locationInView(view));
    if (!target || target == selectedItemIndexPath_) return;
    auto source = dataSource();
    if (source && source->collectionViewItemAtIndexPathCanMoveToIndexPath(
                      *view, *selectedItemIndexPath_, *target) == std::optional<bool>(false))
        return;
    const ui::IndexPath previous = *selectedItemIndexPath_;
    // The selection moves to the target before the owner swaps the photos, so it stays on the
    // dragged photo. Later pan events over the same cell then match it and return above, giving
    // one swap per cell entered.
    selectedItemIndexPath_ = target;
    if (source) source->collectionViewItemAtIndexPathWillMoveToIndexPath(*view, previous, *target);
    invalidateLayout();
    view->setNeedsLayout();
}

void CollageGridCollectionViewLayout::endDrag() {
    auto* view = collectionView();
    // Needs a selected item, which handleLongPressGesture checks. The path is copied because the
    // member is reset below, after the delegate has heard that the drag is ending.
    const ui::IndexPath selected = *selectedItemIndexPath_;
    if (auto d = delegate(); d && view) d->willEndDraggingItemAtIndexPath(*view, *this, selected);
    selectedItemIndexPath_.reset();
    currentViewCenter_ = {};
    panTranslationInCollectionView_ = {};
    // The views move into locals so the closing animation can keep them alive while the members
    // are already free for another drag.
    auto floating = currentView_;
    auto image = itemImageView_;
    currentView_.reset();
    itemImageView_.reset();
    if (!view || !floating) {
        if (floating) floating->removeFromSuperview();
        return;
    }
    auto cell = view->cellForItemAtIndexPath(selected);
    std::weak_ptr<CollageGridCollectionViewLayout> weak = weak_from_this();
    // Removes the copy and lays out again, now with no path selected, so the cell's own image
    // shows. Runs at once when there is no cell to settle into, otherwise after the animation.
    auto finish = [weak, floating, selected] {
        floating->removeFromSuperview();
        auto self = weak.lock();
        if (!self || !self->collectionView()) return;
        self->invalidateLayout();
        self->collectionView()->setNeedsLayout();
        if (auto d = self->delegate())
            d->didEndDraggingItemAtIndexPath(*self->collectionView(), *self, selected);
    };
    if (!cell) {
        finish();
        return;
    }
    // The photo settles into the cell it ended over, covering it, then fades.
    const base::Rect target = cell->convertRectToView(cell->bounds(), floating->superview().get());
    base::Queue::main().after(0.01, [floating, image, target, finish] {
        const base::Size size = floating->bounds().size;
        // The larger ratio makes the photo cover the cell: a 200 x 100 photo over a 100 x 100 cell
        // gives max(0.5, 1) = 1. Bounds do not include the transform, so this scale replaces the
        // lift instead of multiplying it.
        const double cover =
            size.width > 0 && size.height > 0
                ? std::max(float(target.size.width / size.width), float(target.size.height / size.height))
                : 1.0;
        ui::View::animate(
            0.3,
            [floating, image, target, cover] {
                if (image) image->setAlpha(1);
                floating->setTransform(base::AffineTransform::scale(cover, cover));
                floating->setCenter(target.center());
            },
            [floating, finish](bool) {
                floating->setAlpha(0);
                finish();
            });
    });
}
