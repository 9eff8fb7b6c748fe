/*
 * Hosts a presented controller's view, paints what surrounds it and decides where touches beside
 * it go. For a popover, popoverFrame works out the bubble, arrow side and tip without touching any
 * state; setPopoverGeometry stores such values, draw paints them, and touchesEnded tests taps
 * against the same bubble. Sheets dim through a separate view, popovers in draw. The controller is
 * held weakly, so layout and touch handling lock it first and do without it when it is gone.
 */
#include "platform/ui/PresentationContainerView.h"

#include <algorithm>

#include "platform/ui/ViewController.h"

namespace ui {

PresentationContainerView::PresentationContainerView(ModalPresentationStyle style, const base::Rect& frame)
    : View(frame), style_(style) {
    setAutoresizingMask(Autoresizing::FlexibleSize);
    dimming_ = std::make_shared<View>(bounds());
    dimming_->setAutoresizingMask(Autoresizing::FlexibleSize);
    // Keeps the dimming layer from becoming a touch target itself.
    dimming_->setUserInteractionEnabled(false);
    bool dims = style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet;
    setDims(dims);
}

void PresentationContainerView::layoutSubviews() {
    auto presented = presented_.lock();
    // During a transition the frame belongs to the animation, and setting it here would disturb
    // that.
    if (!presented || !presented->isViewLoaded() || presented->isBeingPresented() || presented->isBeingDismissed())
        return;
    auto presenter = presented->presentingViewController();
    auto view = presented->view();
    // The computed frame is in this view's coordinates, so it suits the controller's view only
    // while that is a direct child.
    if (!presenter || view->superview().get() != this) return;
    const base::Rect frame = presenter->presentedFrame(presented, style_, *this);
    if (view->frame() != frame) view->setFrame(frame);
}

void PresentationContainerView::setDims(bool dims) {
    dims_ = dims;
    // A popover's backing is painted under its bubble and arrow; a sheet's is the dimming layer.
    const bool layer = dims && style_ != ModalPresentationStyle::Popover;
    dimming_->setBackgroundColor(layer ? Color::black().withAlpha(kDimmingAlpha) : Color::clear());
    // A popover reads dims_ in draw and so needs a repaint; a sheet changes through its layer's
    // colour.
    setNeedsDisplay();
}

// The direction is where the arrow points, so Up puts the bubble below the source. The first
// permitted side with enough room wins, in the order listed. In a 400 × 800 area at the origin,
// with a source from y 700 to 740 and a 200 × 300 bubble, below has 790 - 740 - 13 = 37 points and
// above has 677. Down is chosen, the tip is at y 700 and the bubble starts at 700 - 13 - 300 =
// 387.
base::Rect PresentationContainerView::popoverFrame(base::Size size, const base::Rect& source,
                                                   const base::Rect& area, unsigned permitted,
                                                   unsigned& direction, base::Point& tip) {
    const base::Rect inner = area.insetBy(kMargin, kMargin);
    size.width = std::min(size.width, inner.width());
    size.height = std::min(size.height, inner.height());
    struct Candidate {
        unsigned direction;
        double room;  // space on that side
    };
    const Candidate candidates[] = {
        {PopoverArrowDirection::Up, inner.maxY() - source.maxY() - kArrowHeight},
        {PopoverArrowDirection::Down, source.minY() - inner.minY() - kArrowHeight},
        {PopoverArrowDirection::Left, inner.maxX() - source.maxX() - kArrowHeight},
        {PopoverArrowDirection::Right, source.minX() - inner.minX() - kArrowHeight},
    };
    const Candidate* chosen = nullptr;
    for (const auto& candidate : candidates) {
        if (!(permitted & candidate.direction)) continue;
        bool vertical = candidate.direction == PopoverArrowDirection::Up ||
                        candidate.direction == PopoverArrowDirection::Down;
        double needed = vertical ? size.height : size.width;
        if (candidate.room >= needed) {
            chosen = &candidate;
            break;
        }
        // Remembers the roomiest permitted side in case none fits; on a tie the earlier one stays.
        if (!chosen || candidate.room > chosen->room) chosen = &candidate;
    }
    // With no permitted side at all the bubble goes below the source, so the direction returned
    // may lie outside the permitted set.
    if (!chosen) chosen = &candidates[0];
    direction = chosen->direction;
    bool vertical = direction == PopoverArrowDirection::Up || direction == PopoverArrowDirection::Down;
    // Cuts the bubble to the room along the arrow's axis, but not below 44 points: a height of 300
    // with 120 free becomes 120, and with 37 free becomes 44.
    if (vertical)
        size.height = std::min(size.height, std::max(44.0, chosen->room));
    else
        size.width = std::min(size.width, std::max(44.0, chosen->room));
    base::Rect bubble;
    bubble.size = size;
    switch (direction) {
        case PopoverArrowDirection::Up:
            tip = {source.midX(), source.maxY()};
            bubble.origin = {tip.x - size.width / 2, tip.y + kArrowHeight};
            break;
        case PopoverArrowDirection::Down:
            tip = {source.midX(), source.minY()};
            bubble.origin = {tip.x - size.width / 2, tip.y - kArrowHeight - size.height};
            break;
        case PopoverArrowDirection::Left:
            tip = {source.maxX(), source.midY()};
            bubble.origin = {tip.x + kArrowHeight, tip.y - size.height / 2};
            break;
        default:
            tip = {source.minX(), source.midY()};
            bubble.origin = {tip.x - kArrowHeight - size.width, tip.y - size.height / 2};
            break;
    }
    // Only the bubble is moved inside the margins; the tip stays on the source. A 200-wide bubble
    // for a source centred at x 30 would start at -70 and is moved to 10. The inner max keeps the
    // upper limit from dropping below the lower one, which std::clamp requires.
    bubble.origin.x =
        std::clamp(bubble.origin.x, inner.minX(), std::max(inner.minX(), inner.maxX() - size.width));
    bubble.origin.y =
        std::clamp(bubble.origin.y, inner.minY(), std::max(inner.minY(), inner.maxY() - size.height));
    return bubble;
}

void PresentationContainerView::setPopoverGeometry(const base::Rect& bubble, unsigned direction,
                                                   base::Point tip, Color fill) {
    bubble_ = bubble;
    arrowDirection_ = direction;
    tip_ = tip;
    fill_ = fill;
    setNeedsDisplay();
}

void PresentationContainerView::draw(GraphicsContext& context, const base::Rect&) {
    if (style_ != ModalPresentationStyle::Popover) return;
    if (dims_) {
        context.setFillColor(Color::black().withAlpha(kDimmingAlpha));
        context.fillRect(bounds());
    }
    // The bubble is null until setPopoverGeometry has run, so before that at most the dimming is
    // painted.
    if (bubble_.isNull()) return;
    BezierPath shape = BezierPath::roundedRect(bubble_, kBubbleCornerRadius);
    BezierPath arrow;
    const double half = kArrowBase / 2;
    switch (arrowDirection_) {
        case PopoverArrowDirection::Up:
            // The arrow's base lies one point inside the bubble, on whichever side it sits, so
            // that no gap shows at the join.
            arrow.moveTo({tip_.x - half, bubble_.minY() + 1});
            arrow.lineTo(tip_);
            arrow.lineTo({tip_.x + half, bubble_.minY() + 1});
            break;
        case PopoverArrowDirection::Down:
            arrow.moveTo({tip_.x - half, bubble_.maxY() - 1});
            arrow.lineTo(tip_);
            arrow.lineTo({tip_.x + half, bubble_.maxY() - 1});
            break;
        case PopoverArrowDirection::Left:
            arrow.moveTo({bubble_.minX() + 1, tip_.y - half});
            arrow.lineTo(tip_);
            arrow.lineTo({bubble_.minX() + 1, tip_.y + half});
            break;
        default:
            arrow.moveTo({bubble_.maxX() - 1, tip_.y - half});
            arrow.lineTo(tip_);
            arrow.lineTo({bubble_.maxX() - 1, tip_.y + half});
            break;
    }
    arrow.close();
    // Filled as one path, the bubble and arrow cast a single shadow; filled apart, the second
    // would throw its shadow on the first.
    shape.append(arrow);
    context.saveGState();
    context.setShadow({0, 4}, 24, Color::black().withAlpha(0.35));
    context.setFillColor(fill_);
    context.fillPath(shape);
    context.restoreGState();
}

std::shared_ptr<View> PresentationContainerView::hitTest(base::Point point, const Event* event) {
    // A screen on its way out takes no touches, nor does what its transition shows meanwhile (the screen
    // beneath, which a custom animator carries in here): a press then was aimed at the screen that goes.
    if (auto presented = presented_.lock(); presented && presented->isBeingDismissed() &&
                                            style_ != ModalPresentationStyle::Popover && !isHidden() &&
                                            pointInside(point, event))
        return shared_from_this();
    // A hit on a subview, such as the popover's content, is returned as it is; only a popover hit
    // on the container itself goes on to the pass-through views.
    auto hit = View::hitTest(point, event);
    if (hit.get() != this || style_ != ModalPresentationStyle::Popover) return hit;
    // Taps outside a popover go to pass-through views when the point is in one of them.
    if (auto presented = presented_.lock(); presented && presented->hasPopoverPresentationController()) {
        for (auto& weak : presented->popoverPresentationController().passthroughViews) {
            auto view = weak.lock();
            if (!view || !view->window()) continue;
            // The views may sit in different branches of the tree, so the point is converted out
            // of this view's coordinates to a common space and from there into the other view's.
            base::Point local = view->convertPointFromView(convertPointToView(point, nullptr), nullptr);
            if (auto passed = view->hitTest(local, event)) return passed;
        }
    }
    return hit;
}

void PresentationContainerView::touchesEnded(const TouchSet& touches, const Event&) {
    if (style_ != ModalPresentationStyle::Popover) return;
    auto presented = presented_.lock();
    // Taps during a transition are ignored, so a second quick tap does not start another
    // dismissal.
    if (!presented || presented->isBeingPresented() || presented->isBeingDismissed()) return;
    base::Point location = touches.front()->locationInView(this);
    if (bubble_.contains(location)) return;
    if (presented->isModalInPresentation()) return;
    auto& popover = presented->popoverPresentationController();
    auto delegate = popover.delegate();
    // The delegate may refuse; without one the popover closes.
    if (delegate && !delegate->popoverPresentationControllerShouldDismissPopover(popover)) return;
    // The callback's shared pointer keeps the controller alive until the dismissal has ended. The
    // delegate is fetched again then, as it may have changed or gone in the meantime.
    presented->dismissViewController(true, [presented] {
        auto& controller = presented->popoverPresentationController();
        if (auto d = controller.delegate()) d->popoverPresentationControllerDidDismissPopover(controller);
    });
}

}  // namespace ui
