/*
 * Turns the touches a control receives into its highlight and into actions for event bits.
 * touchesBegan keeps a weak reference to one touch and the place it pressed; the move, end and
 * cancel handlers return at once for a touch set without that touch. touchIsInside decides afresh
 * on each move and on release whether the touch still counts as on the control, and its answer
 * picks the event bits. sendActionsForControlEvents then hands those bits to the registered
 * targets.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Window.h"

namespace ui {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // A control disabled in mid-press must not stay lit; the tracked touch itself is kept, and
    // touchesEnded checks enabled_ again before sending.
    if (!enabled) setHighlighted(false);
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned state = ControlState::Normal;
    if (highlighted_) state |= ControlState::Highlighted;
    if (!enabled_) state |= ControlState::Disabled;
    if (selected_) state |= ControlState::Selected;
    return state;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
    horizontalAlignment_ = alignment;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
    verticalAlignment_ = alignment;
    setNeedsLayout();
}

int Control::addTarget(Action action, unsigned events) {
    // Tokens count up from 1 and a removal does not free its number, so an old token cannot remove
    // a later target.
    int token = nextToken_++;
    targets_.push_back({token, std::move(action), events});
    ++actionGeneration_;
    return token;
}

int Control::addTarget(std::function<void()> action, unsigned events) {
    return addTarget([action = std::move(action)](Control&, unsigned) { action(); }, events);
}

void Control::removeTarget(int token) {
    ++actionGeneration_;
    targets_.erase(
        std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.token == token; }),
        targets_.end());
}

void Control::removeAllTargets() {
    ++actionGeneration_;
    targets_.clear();
}

unsigned Control::allControlEvents() const {
    unsigned events = 0;
    for (auto& target : targets_) events |= target.events;
    return events;
}

std::shared_ptr<const void> Control::pressIdentity() const {
    // The identity is held weakly: once the thing it stands for is gone, the control stands for
    // itself again.
    if (auto identity = pressIdentity_.lock()) return identity;
    return shared_from_this();
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may drop the last other reference to this control; this one keeps it alive until
    // the loop ends.
    auto keep = shared_from_this();
    auto targets = targets_;  // actions may add or remove targets
    // Goes from the lowest bit up and stops when the shift runs out of the unsigned and leaves 0.
    // A target registered for both TouchUpInside (64) and PrimaryActionTriggered (8192) is called
    // twice in one send, first with 64, then with 8192.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (!(events & bit)) continue;
        for (auto& target : targets)
            if ((target.events & bit) && target.action) target.action(*this, bit);
    }
}

bool Control::beginTrackingWithTouch(const Touch&, const Event&) {
    return true;
}
bool Control::continueTrackingWithTouch(const Touch&, const Event&) {
    return true;
}
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

bool Control::isInsideForTracking(base::Point point) const {
    // The negative inset enlarges the rectangle: with a slop of 70, a control of 100 by 40 points
    // accepts 240 by 180.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(point);
}

bool Control::touchIsInside(const Touch& touch) const {
    const base::Point location = touch.locationInView(nullptr);
    if (!window()) {
        // Taken out of the window while pressed: the release is this control's only where the control
        // now standing there is the same thing (a bar that made its buttons again), never where it went
        // with its screen or gave way to something else.
        Window* shown = touch.window();
        if (!shown) return false;
        // The hit view may be a label or picture inside a control, so the search climbs to the
        // nearest Control, whose identity alone decides.
        for (auto hit = shown->hitTest(shown->convertPointFromView(location, nullptr), nullptr); hit;
             hit = hit->superview())
            if (auto control = std::dynamic_pointer_cast<Control>(hit))
                return control->pressIdentity() == pressIdentity();
        return false;
    }
    constexpr double kStill = 4;  // points a click's pointer may wander
    // A pointer that moved 3 across and 2 down (about 3.6 points) still counts although the
    // control slid away beneath it; at 4 points or more the slop test below decides.
    if (std::hypot(location.x - pressLocation_.x, location.y - pressLocation_.y) < kStill && isShownNow())
        return true;
    return isInsideForTracking(convertPointFromWindowAsShown(location));
}

bool Control::isShownNow() const {
    for (auto view = shared_from_this(); view; view = view->superview())
        if (view->isHidden() || view->alpha() < 0.01) return false;
    return true;
}

std::shared_ptr<View> Control::hitTest(base::Point point, const Event* event) {
    if (!enabled_) {
        // A disabled control takes the touch without acting, like an inert view.
        return View::hitTest(point, event);
    }
    return View::hitTest(point, event);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (recognizer.view().get() == this) return true;
    // Only the one-finger single tap of another view's recogniser is refused, since it would
    // compete with this control's own press; double taps and other gestures may begin.
    if (auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer))
        return !(tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
    return true;
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_ || tracking_) return;
    const TouchPtr& touch = touches.front();
    trackingTouch_ = touch;
    pressLocation_ = touch->locationInView(nullptr);
    touchInside_ = true;
    // A false answer stops only the tracking callbacks: trackingTouch_ stays set, so the highlight
    // and the drag and up events still follow the touch.
    tracking_ = beginTrackingWithTouch(*touch, event);
    setHighlighted(true);
    sendActionsForControlEvents(touch->tapCount() > 1
                                    ? (ControlEvent::TouchDown | ControlEvent::TouchDownRepeat)
                                    : ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    bool wasInside = touchInside_;
    touchInside_ = touchIsInside(*touch);
    setHighlighted(touchInside_);
    if (tracking_) tracking_ = continueTrackingWithTouch(*touch, event);
    unsigned events = touchInside_ ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Enter and exit are sent only on the move that crosses the edge, after the plain drag event,
    // whose bit is lower.
    if (wasInside != touchInside_)
        events |= touchInside_ ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    touchInside_ = touchIsInside(*touch);
    if (tracking_) endTrackingWithTouch(touch.get(), &event);
    tracking_ = false;
    trackingTouch_.reset();
    setHighlighted(false);
    // Tracking has been cleared by now, but touchInside_ is kept until the actions have run, so
    // they can still ask isTouchInside. A control disabled during the press sends neither up
    // event.
    if (enabled_)
        sendActionsForControlEvents(touchInside_
                                        ? (ControlEvent::TouchUpInside | ControlEvent::PrimaryActionTriggered)
                                        : ControlEvent::TouchUpOutside);
    touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    if (tracking_) cancelTrackingWithEvent(&event);
    tracking_ = false;
    trackingTouch_.reset();
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace ui
