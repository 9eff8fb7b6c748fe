// ui::Control: a view that tracks touches and sends actions for control events (touch down, up
// inside, value changed, editing), with enabled, selected and highlighted states.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

namespace ControlEvent {
enum : unsigned {
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    PrimaryActionTriggered = 1 << 13,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllTouchEvents = 0x00000FFF,
    AllEditingEvents = 0x000F0000,
    AllEvents = 0xFFFFFFFF
};
}

namespace ControlState {
enum : unsigned { Normal = 0, Highlighted = 1 << 0, Disabled = 1 << 1, Selected = 1 << 2, Focused = 1 << 3 };
}

enum class ContentHorizontalAlignment { Center, Left, Right, Fill, Leading, Trailing };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender, unsigned event)>;
    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

    // Returns a token for removeTarget.
    int addTarget(Action action, unsigned events);
    int addTarget(std::function<void()> action, unsigned events);
    void removeTarget(int token);
    void removeAllTargets();
    unsigned allControlEvents() const;
    void sendActionsForControlEvents(unsigned events);

    // What a press on this control acts on, for the window's rule that a press belongs to what the user
    // saw when it began (Window::sendTouches): the control itself, unless it stands for something that
    // outlives it (a bar item's button, made again whenever its bar reloads). Two controls standing for
    // the same thing at the same place are one control to that rule.
    std::shared_ptr<const void> pressIdentity() const;
    void setPressIdentity(const std::shared_ptr<const void>& identity) { pressIdentity_ = identity; }
    // Counts the changes of the control's actions (targets added or removed): a control whose action
    // changed under the pointer is, to that rule, not the one the user saw.
    unsigned actionGeneration() const { return actionGeneration_; }

    // Tracking; subclasses override to follow the touch. Returning false stops tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event& event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event& event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    std::shared_ptr<View> hitTest(base::Point point, const Event* event) override;
    // Single taps of recognisers on other views do not take a control's touches.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

    // How far outside the bounds a drag still counts as inside.
    static constexpr double kTouchSlop = 70;

protected:
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    bool isInsideForTracking(base::Point point) const;
    // Whether the touch is still on the control: the pointer has not left the place it pressed and the
    // control is still shown (it may have slid meanwhile, as a screen comes in), or it is within the slop
    // of where the control is shown now. A control taken out of the window meanwhile has it only where
    // one standing for the same thing (`pressIdentity`) now takes the touch.
    bool touchIsInside(const Touch& touch) const;
    // Neither it nor a view above it is hidden or transparent.
    bool isShownNow() const;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::Center;
    struct Target {
        int token;
        Action action;
        unsigned events;
    };
    std::vector<Target> targets_;
    int nextToken_ = 1;
    unsigned actionGeneration_ = 0;
    std::weak_ptr<const void> pressIdentity_;
    std::weak_ptr<Touch> trackingTouch_;
    base::Point pressLocation_;  // where the tracked touch began, in the window
};

}  // namespace ui
