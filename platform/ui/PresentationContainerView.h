// ui::PresentationContainerView: hosts a presented controller's view above the presenter: dims
// behind form sheets (and popovers that ask for it), draws the popover bubble and its arrow, and closes popovers on outside taps.
#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

class PresentationContainerView : public View {
public:
    PresentationContainerView(ModalPresentationStyle style, const base::Rect& frame);

    ModalPresentationStyle style() const { return style_; }
    void setPresentedController(const std::shared_ptr<ViewController>& controller) {
        presented_ = controller;
    }
    // The dimming layer behind sheets (alpha animated by the default transitions).
    const std::shared_ptr<View>& dimmingView() const { return dimming_; }
    // Whether what lies behind is dimmed: sheets are, popovers when they ask.
    bool dims() const { return dims_; }
    void setDims(bool dims);
    static constexpr double kDimmingAlpha = 0.4;

    // Popover geometry, in this view's coordinates.
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowBase = 26;
    static constexpr double kBubbleCornerRadius = 13;
    static constexpr double kMargin = 10;
    // Places a bubble of `contentSize` next to `source` inside `area`; returns the bubble rect and
    // sets the arrow direction and tip.
    static base::Rect popoverFrame(base::Size contentSize, const base::Rect& source, const base::Rect& area,
                                   unsigned permitted, unsigned& direction, base::Point& tip);
    void setPopoverGeometry(const base::Rect& bubble, unsigned direction, base::Point tip, Color fill);
    base::Rect bubbleRect() const { return bubble_; }

    void draw(GraphicsContext& context, const base::Rect& rect) override;
    // A settled presentation follows the container's size (the window's): its view is placed where its
    // presenter would present it now.
    void layoutSubviews() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    std::shared_ptr<View> hitTest(base::Point point, const Event* event) override;

private:
    ModalPresentationStyle style_;
    std::weak_ptr<ViewController> presented_;
    std::shared_ptr<View> dimming_;
    bool dims_ = false;
    base::Rect bubble_ = base::Rect::null();
    unsigned arrowDirection_ = PopoverArrowDirection::Unknown;
    base::Point tip_;
    Color fill_ = Color(0.17, 0.17, 0.18);
};

}  // namespace ui
