// ZOVDial: a round control that sets one number (by default -1..1) by a horizontal drag anywhere on it,
// drawing the value as an arc on a ring, with a value label above it while touched and an eased swing
// back on reset.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "tools/ui/AnimationTimer.h"

namespace ui {
class Label;
}

class ZOVDial : public ui::Control, public AnimationTimerDelegate {
public:
    enum TrackStyle : unsigned { kTrackPlain = 0, kTrackRound = 1, kTrackDotted = 2 };

    static std::shared_ptr<ZOVDial> create(const base::Rect& frame = {});
    explicit ZOVDial(const base::Rect& frame = {});
    ~ZOVDial() override;

    double value() const { return value_; }
    // Clamps to the range at single precision; no event.
    void setValue(double value);
    // Animated: a 0.25 s eased swing from the present value (a new one replaces a running one); no event.
    void setValue(double value, bool animated);
    // Swings to 0 and removes the value label.
    void resetAnimated(bool animated);
    double minimumValue() const { return minimumValue_; }
    void setMinimumValue(double minimum);
    double maximumValue() const { return maximumValue_; }
    void setMaximumValue(double maximum);
    unsigned trackStyle() const { return trackStyle_; }
    void setTrackStyle(unsigned style) { trackStyle_ = style; }
    unsigned thumbStyle() const { return thumbStyle_; }
    void setThumbStyle(unsigned style) { thumbStyle_ = style; }

    // A null image removes the entry.
    void setImage(const ui::Image& image, unsigned controlState);
    ui::Image imageForControlState(unsigned controlState) const;
    void setRingColor(std::optional<ui::Color> color, unsigned controlState);
    ui::Color ringColorForCurrentState() const;
    ui::Color thumbColorForCurrentState() const;

    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void setEnabled(bool enabled) override;

    // The value label above the dial (created on first show, kept in the window, reused).
    void showPopupViewLabel(bool show);
    void updatePopupViewLabel();
    std::shared_ptr<ui::Label> popupView() const { return popupView_.lock(); }
    bool touchesActive() const { return touchesActive_; }
    double gestureStartValue() const { return gestureStartValue_; }
    const AnimationTimer* animationTimer() const { return animationTimer_.get(); }

    // The label's text for a value: "← +25 →", with spaces where the range ends.
    static std::string popupTextForValue(double value, double minimum, double maximum);
    // The divisor of the drag mapping (points per unit of value) for a touch-down at `downX` in a root
    // view of width `rootWidth` in a window of width `windowWidth`, moving by `dx`; 0 at an edge.
    static double dragDivisor(double dx, double downX, double rootWidth, double windowWidth);

    void animationTimerDidFireWithValue(AnimationTimer& timer, double value) override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
    void cancelTrackingWithEvent(const ui::Event* event) override;
    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    void commonInitZOVDial();
    base::Point dialCenterInWindow() const;

    double gestureStartValue_ = 0;
    bool touchesActive_ = false;
    std::weak_ptr<ui::Label> popupView_;
    double value_ = 0;
    double minimumValue_ = -1, maximumValue_ = 1;
    unsigned trackStyle_ = kTrackDotted;
    unsigned thumbStyle_ = 1;
    std::map<unsigned, ui::Image> images_;
    std::map<unsigned, ui::Color> ringColors_;
    std::unique_ptr<AnimationTimer> animationTimer_;
    base::Point touchDownLocation_;
};
