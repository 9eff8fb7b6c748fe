/*
 * Shows a content view in a drawn bubble over a dimmed container that fills the host, and takes it
 * away again. Presenting computes the content's frame, builds a new container, puts the content
 * into it and then the container into the host. The container draws from the content's frame and
 * the anchor rectangle, so both have to be set in matching coordinates. Presenting from a view
 * also remembers the anchor weakly and lets a resize of the container call back into placeContent.
 * Outside taps and the Escape key both end in dismissAsOutside, where the delegate may refuse.
 */
#include "app/ui/PopoverController.h"

#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizers.h"

// ---- PopoverContainerView ----

PopoverContainerView::PopoverContainerView() : PopoverContainerView(base::Rect()) {}

PopoverContainerView::PopoverContainerView(const base::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::black().withAlpha(0.5));
    setOpaque(false);
}

void PopoverContainerView::setMyBackgroundColor(const ui::Color& color) {
    myBackgroundColor_ = color;
    setNeedsDisplay();
}

void PopoverContainerView::setMyBorderColor(const ui::Color& color) {
    myBorderColor_ = color;
    setNeedsDisplay();
}

void PopoverContainerView::layoutSubviews() {
    ui::View::layoutSubviews();
    const base::Size size = bounds().size;
    if (size == laidOutSize_) return;
    // An empty recorded size means no layout has run yet. That first pass only records the size,
    // because presenting has already placed the content. The size is stored before the handler
    // runs, so a layout pass set off by the handler at the same size returns early.
    const bool first = laidOutSize_ == base::Size{};
    laidOutSize_ = size;
    if (!first && resizeHandler_) resizeHandler_(*this);
}

void PopoverContainerView::setAnchorRect(const base::Rect& rect) {
    anchorRect_ = rect;
    setNeedsDisplay();
}

void PopoverContainerView::setArrowRadius(double radius) {
    arrowRadius_ = radius;
    setNeedsDisplay();
}

void PopoverContainerView::draw(ui::GraphicsContext& context, const base::Rect& /*rect*/) {
    // The content is taken to be the last subview, so a view added to the container after it would
    // get the bubble instead.
    if (subviews().empty()) return;
    const double r = arrowRadius_;
    const base::Rect content = subviews().back()->frame();
    const base::Rect anchor = anchorRect_;

    ui::BezierPath bubble = ui::BezierPath::roundedRect(content, r);
    context.setStrokeColor(myBorderColor_);
    context.strokePath(bubble);
    context.setFillColor(myBackgroundColor_);
    context.fillPath(bubble);

    // The arrow's fill also covers the bubble's outline where the two join.
    ui::BezierPath arrow;
    // With r = 10, an anchor centred on x = 100 and its top at y = 300, the points are (90, 290),
    // (100, 300) and (110, 290). The base meets the bubble's lower edge because kAnchorGap is 10
    // as well.
    arrow.moveTo({anchor.midX() - r, anchor.minY() - r});
    arrow.lineTo({anchor.midX(), anchor.minY()});
    arrow.lineTo({anchor.midX() + r, anchor.minY() - r});
    // Stroked while still open, so that just the two slanted sides get a border; a closed path
    // would also draw a line along the base.
    context.strokePath(arrow);
    arrow.close();
    context.fillPath(arrow);
}

// ---- PopoverController ----

PopoverController::PopoverController(std::shared_ptr<ui::ViewController> contentViewController)
    : contentViewController_(std::move(contentViewController)) {}

// For a host 320 wide, content 200 by 100 and an anchor with its middle at x = 300 and top at y =
// 400: rightmost is 118, centred is 200, so x becomes 118 and y is 400 - 100 - 10 = 290. Content
// 400 wide gives rightmost -82, and x falls back to the left margin, 1.
base::Rect PopoverController::contentFrameForAnchor(const base::Rect& anchor, base::Size contentSize,
                                                    double hostWidth) {
    const double w = contentSize.width, h = contentSize.height;
    // The limits are applied in single precision; the left margin wins when both cannot be met.
    float rightmost = static_cast<float>(hostWidth - w - kRightMargin);
    float centred = static_cast<float>(anchor.midX() - w / 2);
    double x = std::max(std::min(rightmost, centred), static_cast<float>(kLeftMargin));
    double y = anchor.minY() - h - kAnchorGap;
    return base::Rect(x, y, w, h);
}

base::Rect PopoverController::frameInsideHost(const base::Rect& anchor, base::Size contentSize,
                                              double hostWidth) {
    // No wider than the host less its margins, and not above its top while it can stand over the anchor
    // (the bubble then takes the arrow's gap); in a host lower than that it leaves the anchor uncovered.
    contentSize.width = std::max(std::min(contentSize.width, hostWidth - kLeftMargin - kRightMargin), 0.0);
    // The width is limited before this call so that centring works with the width that will be
    // shown.
    base::Rect frame = contentFrameForAnchor(anchor, contentSize, hostWidth);
    // The outer limit has the last word. With the anchor's top at 80, a height of 75 starts at -5
    // and is lowered to 0, while a height of 100 starts at -30, is lowered to 0 and then lifted to
    // -20, so the anchor stays uncovered.
    frame.origin.y = std::min(std::max(frame.minY(), 0.0), anchor.minY() - contentSize.height);
    return frame;
}

void PopoverController::presentPopoverFromRect(const base::Rect& rect, const std::shared_ptr<ui::View>& view,
                                               bool animated) {
    if (!contentViewController_ || !view) return;
    // A container still showing from an earlier presentation would stay over the host for good.
    if (containerView_ && containerView_->superview()) {
        containerView_->removeAllAnimations();
        containerView_->removeFromSuperview();
    }

    std::shared_ptr<ui::View> content = contentViewController_->view();
    // The first placement uses the size the view has now; placeContent asks for the preferred size
    // first.
    base::Size size = content->bounds().size;
    const double hostWidth = view->bounds().width();
    content->setFrame(frameInsideHost(rect, size, hostWidth));

    auto container = std::make_shared<PopoverContainerView>(view->bounds());
    container->setContentMode(ui::ContentMode::ScaleToFill);
    container->setAutoresizingMask(ui::Autoresizing::All);
    container->setArrowRadius(kArrowRadius);
    container->setMyBorderColor(ui::Color::gray());
    // The bubble takes over the content's colour, which must be read before the content is made
    // clear below. The content is cleared so that its square corners do not paint over the rounded
    // ones.
    container->setMyBackgroundColor(content->backgroundColor().value_or(ui::Color::clear()));
    container->setAnchorRect(rect);
    content->setBackgroundColor(ui::Color::clear());
    containerView_ = container;

    // The controller holds the container, which holds the recognizer and its closure, so strong
    // captures here would form a cycle.
    std::weak_ptr<PopoverController> weakSelf = weak_from_this();
    std::weak_ptr<PopoverContainerView> weakContainer = container;
    container->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [weakSelf, weakContainer](ui::GestureRecognizer& recognizer) {
            if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
            if (auto self = weakSelf.lock()) {
                self->tapGestureHandler(recognizer);
            } else if (auto orphan = weakContainer.lock()) {
                // Nobody keeps the popover any more: let the tap close what it left behind.
                orphan->removeFromSuperview();
            }
        }));

    contentViewController_->viewWillAppear(animated);
    container->addSubview(content);
    view->addSubview(container);
    if (animated) {
        // Set outside the animation block, to give the change to 1 a starting point to fade from.
        container->setAlpha(0);
        ui::View::animate(kFadeDuration, [container] { container->setAlpha(1); });
    }
    // Called without waiting for the fade to end.
    contentViewController_->viewDidAppear(animated);
}

void PopoverController::presentPopoverFromView(const std::shared_ptr<ui::View>& anchor,
                                               const std::shared_ptr<ui::View>& view, bool animated) {
    if (!anchor || !view || !contentViewController_) return;
    // Held weakly: once the anchor view is gone, placeContent returns early and leaves the bubble
    // where it is.
    anchorView_ = anchor;
    presentPopoverFromRect(anchor->convertRectToView(anchor->bounds(), view.get()), view, animated);
    if (!containerView_) return;
    std::weak_ptr<PopoverController> weak = weak_from_this();
    // Set after presenting, because a presentation makes a new container. One made through
    // presentPopoverFromRect alone has no handler, so a resize does not run placeContent for it.
    containerView_->setResizeHandler([weak](PopoverContainerView&) {
        if (auto self = weak.lock()) self->placeContent();
    });
}

void PopoverController::placeContent() {
    auto anchor = anchorView_.lock();
    auto container = containerView_;
    auto host = container ? container->superview() : nullptr;
    if (!anchor || !host || !contentViewController_) return;
    // The anchor's parent may not have been laid out for the new size yet, and the conversion
    // below would then use the anchor's old position.
    if (auto bar = anchor->superview()) bar->layoutIfNeeded();
    auto content = contentViewController_->view();
    base::Size size = contentViewController_->preferredContentSize();
    // A preferred size counts only when both sides are positive: 240 by 0 falls back to the
    // current bounds.
    if (size.width <= 0 || size.height <= 0) size = content->bounds().size;
    const base::Rect rect = anchor->convertRectToView(anchor->bounds(), host.get());
    container->setAnchorRect(rect);
    content->setFrame(frameInsideHost(rect, size, host->bounds().width()));
}

void PopoverController::dismissPopoverAnimated(bool animated) {
    // The pointer is kept after the container is removed, so its superview, not the pointer, tells
    // whether the popover is showing.
    std::shared_ptr<PopoverContainerView> container = containerView_;
    if (!container) return;
    if (!animated) {
        container->removeAllAnimations();
        container->setAlpha(0);
        container->removeFromSuperview();
        return;
    }
    ui::View::animate(
        kFadeDuration, [container] { container->setAlpha(0); },
        [weakContainer = std::weak_ptr<PopoverContainerView>(container)](bool) {
            if (auto view = weakContainer.lock()) view->removeFromSuperview();
        });
}

void PopoverController::tapGestureHandler(ui::GestureRecognizer& recognizer) {
    auto container = containerView_;
    if (!container || !contentViewController_) return;
    // The content is a direct subview of the container, so its frame and this location share
    // coordinates. The arrow lies outside that frame, and a tap on it counts as outside.
    base::Point location = recognizer.locationInView(container.get());
    if (contentViewController_->view()->frame().contains(location)) return;
    dismissAsOutside();
}

void PopoverController::dismissAsOutside() {
    auto self = weak_from_this().lock();  // the delegate may let go of us while being told
    auto delegate = delegate_.lock();
    if (delegate && !delegate->popoverControllerShouldDismissPopover(*this)) return;
    // The delegate is asked before the fade starts and told after; with no delegate the popover
    // simply closes.
    dismissPopoverAnimated(true);
    if (delegate) delegate->popoverControllerDidDismissPopover(*this);
}

std::optional<ui::ViewController::ContentKeyLayer> PopoverController::keyLayer() {
    auto container = containerView_;
    // A container faded below 0.01 no longer takes keys, even while it is still in the host.
    if (!container || !container->superview() || container->alpha() < 0.01) return std::nullopt;
    std::weak_ptr<PopoverController> weak = weak_from_this();
    return ui::ViewController::ContentKeyLayer{
        container,
        contentViewController_,
        {{ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Close"), [weak] {
              if (auto self = weak.lock()) self->dismissAsOutside();
          }}}};
}
