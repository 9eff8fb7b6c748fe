// PopoverController: shows a content view controller in a bubble just above an anchor rectangle of
// a host view, with an arrow pointing down at the anchor over a dimmed backdrop; a tap outside the
// bubble closes it. PopoverContainerView is the backdrop that draws the bubble.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    // False keeps the popover open after a tap outside it.
    virtual bool popoverControllerShouldDismissPopover(PopoverController& /*popover*/) { return true; }
    // Told after a tap outside made the popover close (while it still fades).
    virtual void popoverControllerDidDismissPopover(PopoverController& /*popover*/) {}
};

// Covers the host view, dims it and draws the bubble around its last subview (the content) with an
// arrow down to the anchor rectangle.
class PopoverContainerView : public ui::View {
public:
    PopoverContainerView();
    explicit PopoverContainerView(const base::Rect& frame);

    ui::Color myBackgroundColor() const { return myBackgroundColor_; }
    void setMyBackgroundColor(const ui::Color& color);
    ui::Color myBorderColor() const { return myBorderColor_; }
    void setMyBorderColor(const ui::Color& color);
    // In the host view's coordinates.
    base::Rect anchorRect() const { return anchorRect_; }
    void setAnchorRect(const base::Rect& rect);
    // Corner radius of the bubble and size of the arrow, in points.
    double arrowRadius() const { return arrowRadius_; }
    void setArrowRadius(double radius);

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
    // Run at each layout pass of a new size (the host resized with the popover open).
    void setResizeHandler(std::function<void(PopoverContainerView&)> handler) {
        resizeHandler_ = std::move(handler);
    }
    void layoutSubviews() override;

private:
    std::function<void(PopoverContainerView&)> resizeHandler_;
    base::Size laidOutSize_;
    ui::Color myBackgroundColor_ = ui::Color::white();
    ui::Color myBorderColor_ = ui::Color::gray();
    base::Rect anchorRect_;
    double arrowRadius_ = 0;
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    // How far the bubble stays above the anchor and from the host's left and right edges.
    static constexpr double kAnchorGap = 10;
    static constexpr double kLeftMargin = 1;
    static constexpr double kRightMargin = 2;
    static constexpr double kArrowRadius = 10;
    static constexpr double kFadeDuration = 0.25;

    explicit PopoverController(std::shared_ptr<ui::ViewController> contentViewController);

    // Where the content view goes for an anchor in a host of `hostWidth` points.
    static base::Rect contentFrameForAnchor(const base::Rect& anchor, base::Size contentSize,
                                            double hostWidth);

    // `contentFrameForAnchor` kept inside the host: no wider than the host less its margins, its top
    // not above the host's unless it would cover the anchor.
    static base::Rect frameInsideHost(const base::Rect& anchor, base::Size contentSize, double hostWidth);

    // Shows the content above `rect` (host view coordinates) inside `view`, inside the host
    // (`frameInsideHost`).
    void presentPopoverFromRect(const base::Rect& rect, const std::shared_ptr<ui::View>& view, bool animated);
    // The same above `anchor` (a view inside `view`); when the host changes size the bubble follows the
    // anchor and keeps inside the host.
    void presentPopoverFromView(const std::shared_ptr<ui::View>& anchor,
                                const std::shared_ptr<ui::View>& view, bool animated);
    // Places the content again above its anchor view at the content's preferred size (a host that
    // changed size, a content that changed its size for it).
    void placeContent();
    // Fades the container out (at once when not animated) and removes it. The content is not told.
    void dismissPopoverAnimated(bool animated);
    // The container's tap: outside the content it closes the popover unless the delegate objects.
    void tapGestureHandler(ui::GestureRecognizer& recognizer);
    // While shown, the popover is a layer for keys over the screen that opened it: keys stop at it and
    // its Escape closes it as a tap outside does. None when it is not shown.
    std::optional<ui::ViewController::ContentKeyLayer> keyLayer();

    std::shared_ptr<ui::ViewController> contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ui::ViewController> controller) {
        contentViewController_ = std::move(controller);
    }
    std::shared_ptr<PopoverContainerView> containerView() const { return containerView_; }
    void setContainerView(std::shared_ptr<PopoverContainerView> view) { containerView_ = std::move(view); }
    std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PopoverControllerDelegate>& delegate) { delegate_ = delegate; }

private:
    // Closes the popover as a tap outside it does: unless the delegate objects, and tells it.
    void dismissAsOutside();

    std::shared_ptr<ui::ViewController> contentViewController_;
    std::shared_ptr<PopoverContainerView> containerView_;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    std::weak_ptr<ui::View> anchorView_;
};
