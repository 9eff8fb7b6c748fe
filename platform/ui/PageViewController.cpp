/*
 * Holds up to three pages, the current one and its neighbours, as children in a paging scroll
 * view, packed into slots from 0 in the order before, current, after; the current page is
 * therefore in slot 1 or, with nothing before it, slot 0. Drags, wheel scrolls and animated
 * changes set in code all end in settle(), which reads the landed page from the offset. A new page
 * goes through showPage() and rebuildPages(), which fetches its neighbours, and layoutPages() then
 * moves the offset to its new slot, so scrolling starts afresh from there.
 */
#include "platform/ui/PageViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/Screen.h"

namespace ui {

PageViewController::PageViewController(PageViewControllerTransitionStyle style,
                                       PageViewControllerNavigationOrientation orientation,
                                       double interPageSpacing)
    : style_(style), orientation_(orientation), spacing_(std::max(0.0, interPageSpacing)) {}

// The controller must already be owned by a shared_ptr here, because shared_from_this() supplies
// the scroll view's delegate. The outer view does the clipping, as the scroll view is longer than
// it by the spacing.
void PageViewController::loadView() {
    auto view = std::make_shared<View>(Screen::main().bounds());
    view->setAutoresizingMask(Autoresizing::FlexibleSize);
    view->setClipsToBounds(true);
    setView(view);
    scrollView_ = std::make_shared<ScrollView>(view->bounds());
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setClipsToBounds(false);
    scrollView_->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    scrollView_->setDecelerationRate(ScrollViewDecelerationRate::Fast);
    scrollView_->setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    view->addSubview(scrollView_);
}

std::shared_ptr<ScrollView> PageViewController::scrollView() {
    loadViewIfNeeded();
    return scrollView_;
}

// Without a current page there is nothing to ask about, so the source is only stored; showPage()
// queries it later. It is held weakly, so the caller keeps it alive.
void PageViewController::setDataSource(const std::shared_ptr<PageViewControllerDataSource>& dataSource) {
    dataSource_ = dataSource;
    if (current_) rebuildPages();
}

std::vector<std::shared_ptr<ViewController>> PageViewController::viewControllers() const {
    if (!current_) return {};
    return {current_};
}

// The neighbours are children too, with their views in the scroll view, but they are left out here
// because they wait off screen.
std::vector<std::shared_ptr<ViewController>> PageViewController::visibleChildViewControllers() const {
    return viewControllers();
}

// The distance from one slot to the next: a view 300 wide with a spacing of 20 gives 320.
double PageViewController::pageLength() {
    base::Size size = view()->bounds().size;
    return (orientation_ == PageViewControllerNavigationOrientation::Horizontal ? size.width : size.height) +
           spacing_;
}

base::Point PageViewController::offsetForSlot(int slot) {
    double along = slot * pageLength();
    return orientation_ == PageViewControllerNavigationOrientation::Horizontal ? base::Point{along, 0}
                                                                               : base::Point{0, along};
}

// Does nothing for null or for a page that is already a child, so callers can pass all three slots
// again without adding a view twice.
void PageViewController::attach(const std::shared_ptr<ViewController>& controller) {
    if (!controller || controller->parentViewController().get() == this) return;
    addChildViewController(controller);
    scrollView_->addSubview(controller->view());
    controller->didMoveToParentViewController(this);
}

void PageViewController::detach(const std::shared_ptr<ViewController>& controller) {
    if (!controller || controller->parentViewController().get() != this) return;
    controller->willMoveToParentViewController(nullptr);
    // The check keeps a page whose view was never needed from loading it just to be removed.
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    controller->removeFromParentViewController();
}

// The old neighbours are remembered first, since a page may change slots: after a forward turn the
// page just left usually comes back as before_. Only those that hold none of the three slots now
// are detached.
void PageViewController::rebuildPages() {
    loadViewIfNeeded();
    auto ds = dataSource();
    auto oldBefore = before_, oldAfter = after_;
    before_ = ds && current_ ? ds->viewControllerBeforeViewController(*this, current_) : nullptr;
    after_ = ds && current_ ? ds->viewControllerAfterViewController(*this, current_) : nullptr;
    for (auto& old : {oldBefore, oldAfter})
        if (old && old != before_ && old != after_ && old != current_) detach(old);
    for (auto& page : {before_, current_, after_}) attach(page);
    layoutPages();
}

void PageViewController::setPageBottomInset(double inset) {
    pageBottomInset_ = std::max(0.0, inset);
    if (isViewLoaded()) layoutPages();
}

// With a 300 by 500 view, a spacing of 20 and three pages, the scroll view runs from x = -10 with
// width 320, the pages start at 10, 330 and 650, and the content is 960 wide. Resting at offset
// 320, the middle page appears at 330 - 320 - 10 = 0, filling the view with both gaps outside it.
void PageViewController::layoutPages() {
    if (!scrollView_) return;
    base::Rect bounds = view()->bounds();
    bool horizontal = orientation_ == PageViewControllerNavigationOrientation::Horizontal;
    // The scroll view is a page plus the spacing long, so that pages stop with the gap off screen.
    scrollView_->setFrame(horizontal
                              ? base::Rect(-spacing_ / 2, 0, bounds.width() + spacing_, bounds.height())
                              : base::Rect(0, -spacing_ / 2, bounds.width(), bounds.height() + spacing_));
    int pages = 0;
    for (auto& page : {before_, current_, after_}) {
        if (!page) continue;
        base::Point origin = offsetForSlot(pages++);
        const double height = std::max(0.0, bounds.height() - pageBottomInset_);
        base::Rect frame = horizontal ? base::Rect(origin.x + spacing_ / 2, 0, bounds.width(), height)
                                      : base::Rect(0, origin.y + spacing_ / 2, bounds.width(), height);
        page->view()->setFrame(frame);
    }
    base::Point end = offsetForSlot(pages);
    // Changing the content size or offset can report a scroll; the flag makes
    // scrollViewDidScroll() ignore it instead of taking it for a user's turn.
    adjusting_ = true;
    scrollView_->setContentSize(horizontal ? base::Size{end.x, bounds.height()}
                                           : base::Size{bounds.width(), end.y});
    // A drag or deceleration under way keeps its offset; otherwise the offset returns to the
    // current page, whose slot may have changed.
    if (!scrollView_->isDragging() && !scrollView_->isDecelerating())
        scrollView_->setContentOffset(offsetForSlot(current_ ? currentSlot() : 0));
    adjusting_ = false;
}

void PageViewController::viewDidLayoutSubviews() {
    layoutPages();
}

// Makes `controller` current without animation. Appearance calls are sent only while this
// controller is itself on screen, and they bracket the rebuild: both pages begin before the
// children change and end after it.
void PageViewController::showPage(const std::shared_ptr<ViewController>& controller) {
    auto previous = current_;
    if (controller == previous) return;
    bool visible = appearanceState() == AppearanceState::Appeared;
    if (visible && previous) previous->beginAppearanceTransition(false, false);
    current_ = controller;
    attach(controller);
    if (visible && controller) controller->beginAppearanceTransition(true, false);
    rebuildPages();  // the previous page stays attached when it is a neighbour
    if (previous && previous != before_ && previous != after_) detach(previous);
    if (visible && previous) previous->endAppearanceTransition();
    if (visible && controller) controller->endAppearanceTransition();
}

void PageViewController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                            PageViewControllerNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    loadViewIfNeeded();
    // An empty list leaves the current page in place and reports false.
    if (controllers.empty()) {
        if (completion) completion(false);
        return;
    }
    auto target = controllers.front();
    // Scrolling needs a page to leave, a different one to reach and a window to animate in.
    // Otherwise the page is swapped at once and the completion runs before this returns.
    bool scroll = animated && current_ && target != current_ && view()->window() != nullptr;
    if (!scroll) {
        showPage(target);
        if (completion) completion(true);
        return;
    }
    // Put the target next to the current page on the direction's side and scroll to it.
    bool forward = direction == PageViewControllerNavigationDirection::Forward;
    if (forward) {
        if (after_ && after_ != target) detach(after_);
        after_ = target;
    } else {
        if (before_ && before_ != target) detach(before_);
        before_ = target;
    }
    attach(target);
    // Going in reverse from the first page fills before_ and moves the current page from slot 0 to
    // 1. Laying out now shifts the offset along with it, so the scroll to slot 0 starts from the
    // page on show.
    layoutPages();
    pendingCompletion_ = std::move(completion);
    pending_.reset();
    // Set before scrolling starts, or scrollViewDidScroll() would report the movement to the
    // delegate as the user's turn.
    changingInCode_ = true;
    scrollTarget_ = offsetForSlot(forward ? currentSlot() + 1 : 0);
    scrollView_->setContentOffset(*scrollTarget_, true);
}

void PageViewController::finishPageChange() {
    const auto target = std::exchange(scrollTarget_, std::nullopt);
    // A finger on the page takes over: the target is dropped and the end of the drag settles the
    // page instead.
    if (!target || scrollView_->isDragging()) return;
    scrollView_->setContentOffset(*target, false);
    settle();
}

void PageViewController::scrollViewDidScroll(ScrollView& scroll) {
    if (adjusting_ || !current_) return;
    // A scroll the user made without a drag (the wheel's notch, animated to its page) heads for its page
    // from its first step: the turn is decided there.
    if (!scroll.isDragging() && !scroll.isDecelerating() && !changingInCode_) {
        const double along = orientation_ == PageViewControllerNavigationOrientation::Horizontal
                                 ? scroll.contentOffset().x - offsetForSlot(currentSlot()).x
                                 : scroll.contentOffset().y - offsetForSlot(currentSlot()).y;
        // The sign of the distance from the current slot picks the neighbour; at exactly zero, or
        // with no page on that side, decide() gets null and does nothing.
        decide(along > 0 ? after_ : along < 0 ? before_ : nullptr);
        return;
    }
    if (!scroll.isDragging()) return;
    // A drag moving off the current page announces where it heads.
    double along = orientation_ == PageViewControllerNavigationOrientation::Horizontal
                       ? scroll.contentOffset().x - offsetForSlot(currentSlot()).x
                       : scroll.contentOffset().y - offsetForSlot(currentSlot()).y;
    std::shared_ptr<ViewController> heading = along > 0 ? after_ : along < 0 ? before_ : nullptr;
    // Each heading is announced once while it lasts, but a drag that crosses back over the current
    // page announces the other neighbour.
    if (!heading || heading == pending_) return;
    pending_ = heading;
    if (auto d = delegate()) d->willTransitionToViewControllers(*this, {heading});
}

void PageViewController::scrollViewWillEndDragging(ScrollView&, base::Point,
                                                   base::Point& targetContentOffset) {
    decide(pageAt(targetContentOffset));
}

// Rounds to the nearest slot among the pages present: with a length of 320, offset 500 gives 1.56,
// so slot 2. Clamping covers a bounce past either end, and a view without length falls back to the
// current slot.
std::shared_ptr<ViewController> PageViewController::pageAt(base::Point offset) {
    std::vector<std::shared_ptr<ViewController>> pages;
    for (auto& page : {before_, current_, after_})
        if (page) pages.push_back(page);
    if (pages.empty()) return nullptr;
    const double length = pageLength();
    const double along =
        orientation_ == PageViewControllerNavigationOrientation::Horizontal ? offset.x : offset.y;
    const int slot = length > 0 ? static_cast<int>(std::lround(along / length)) : currentSlot();
    return pages[std::size_t(std::clamp(slot, 0, static_cast<int>(pages.size()) - 1))];
}

// Scroll steps arrive repeatedly, so decided_ limits the delegate to one call per page until
// settle() clears it.
void PageViewController::decide(const std::shared_ptr<ViewController>& page) {
    if (!page || page == current_ || page == decided_) return;
    decided_ = page;
    // Keeps this controller alive should the delegate release its last reference during the call.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->willSettleOnViewController(*this, page);
}

void PageViewController::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    // With deceleration to come, the offset is not final yet; scrollViewDidEndDecelerating()
    // settles then.
    if (!willDecelerate) settle();
}

void PageViewController::scrollViewDidEndDecelerating(ScrollView&) {
    settle();
}

void PageViewController::scrollViewDidEndScrollingAnimation(ScrollView&) {
    settle();
}

// The turn's state is moved into locals and cleared before any callback runs, so a delegate or
// completion that starts another change does not have it wiped afterwards.
void PageViewController::settle() {
    scrollTarget_.reset();
    decided_.reset();
    if (!current_) return;
    auto keep = shared_from_this();
    auto previous = current_;
    // Read before showPage(), which rebuilds the slots this offset refers to.
    auto landed = pageAt(scrollView_->contentOffset());
    bool announced = pending_ != nullptr;
    pending_.reset();
    auto completion = std::move(pendingCompletion_);
    pendingCompletion_ = nullptr;
    // A page the user reached without a drag (the wheel, for one) is announced as a drag's is: a
    // change set in code is told through its completion instead.
    const bool inCode = std::exchange(changingInCode_, false);
    if (!announced && !inCode && landed != previous) {
        if (auto d = delegate()) d->willTransitionToViewControllers(*this, {landed});
        announced = true;
    }
    if (landed != previous)
        showPage(landed);
    else
        layoutPages();
    // A drag that fell back to its starting page still gets this call, with completed false, so
    // each announced turn is closed. The completion comes last, when the new page is already
    // current.
    if (announced)
        if (auto d = delegate()) d->didFinishAnimating(*this, true, {previous}, landed != previous);
    if (completion) completion(true);
}

}  // namespace ui
