/*
 * Keeps an on/off state, flips it on a completed tap and paints a knob whose place is worked out
 * from the clock at drawing time. setOn() changes the state at once and records when the
 * transition began; knobPosition() derives the knob's place from that, so isOn() already gives the
 * new state while the knob is still moving.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"

namespace ui {

namespace {
constexpr double kToggleDuration = 0.25;
}

Switch::Switch() : Switch(base::Rect(0, 0, kSize.width, kSize.height)) {}

// Only the origin of the frame is used; the size is fixed.
Switch::Switch(const base::Rect& frame) : Control(base::Rect(frame.origin, kSize)) {
    setOpaque(false);
}

void Switch::setOn(bool on, bool animated) {
    if (on == on_) return;
    on_ = on;
    // A negative start means no transition, so the knob is drawn at its target at once.
    transitionStart_ = animated ? base::Clock::current().now() : -1;
    setNeedsDisplay();
    if (animated) {
        std::weak_ptr<View> weak = weak_from_this();
        // Asks for another redraw once the transition time has passed, so the resting position
        // gets painted. The weak pointer lets the switch be destroyed in the meantime.
        base::Queue::main().after(kToggleDuration, [weak] {
            if (auto view = weak.lock()) view->setNeedsDisplay();
        });
    }
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    setNeedsDisplay();
}
void Switch::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    setNeedsDisplay();
}

double Switch::knobPosition() const {
    double target = on_ ? 1 : 0;
    if (transitionStart_ < 0) return target;
    double t = (base::Clock::current().now() - transitionStart_) / kToggleDuration;
    if (t >= 1) return target;
    // The clamp covers a clock reading earlier than the start. With a duration of 0.25, a reading
    // 0.125 after the start gives t = 0.5.
    double eased = curveValue(AnimationCurve::EaseInOut, std::clamp(t, 0.0, 1.0));
    return on_ ? eased : 1 - eased;
}

void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    bool inside = !touches.empty() &&
                  bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touches.front()->locationInView(this));
    // Read before the base class handles the touch, so whatever it does to these states cannot
    // affect the toggle.
    bool tracking = isTracking() || isHighlighted();
    Control::touchesEnded(touches, event);
    if (inside && tracking && isEnabled()) {
        // The state changes before the event goes out, so handlers read the new isOn().
        setOn(!on_, true);
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
}

void Switch::draw(GraphicsContext& context, const base::Rect& rect) {
    base::Rect track(rect.minX(), rect.midY() - kSize.height / 2, kSize.width, kSize.height);
    double position = knobPosition();
    Color off(0.47, 0.47, 0.5, 0.32);
    Color onColor = onTint_.value_or(Color::systemGreen());
    context.saveGState();
    if (!isEnabled()) context.setAlpha(context.alpha() * 0.45);
    context.setFillColor(Color::interpolate(off, onColor, position));
    context.fillPath(BezierPath::roundedRect(track, kSize.height / 2));
    double knob = kSize.height - 4;
    // The knob is 27 wide with a margin of 2, so x runs from 2 to 22 within the 51 wide track.
    double x = track.minX() + 2 + (track.width() - knob - 4) * position;
    base::Rect knobRect(x, track.minY() + 2, knob, knob);
    context.setShadow({0, 3}, 8, Color::black().withAlpha(0.2));
    context.setFillColor(thumbTint_.value_or(Color::white()));
    context.fillEllipse(knobRect);
    context.restoreGState();
}

}  // namespace ui
