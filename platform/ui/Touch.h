// ui::Touch and ui::Event: one finger on the screen and the set of touches of one input event.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/Geometry.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    // The view the touch began in (hit tested), and the window.
    std::shared_ptr<View> view() const { return view_.lock(); }
    Window* window() const { return window_; }
    // Location in a view's coordinates (window coordinates for nullptr).
    base::Point locationInView(const View* view) const;
    base::Point previousLocationInView(const View* view) const;
    base::Point locationInWindow() const { return location_; }
    const std::vector<std::weak_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    int identifier() const { return identifier_; }

private:
    friend class Window;
    friend class GestureEnvironment;
    friend class GestureRecognizer;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    std::weak_ptr<View> view_;
    Window* window_ = nullptr;
    base::Point location_, previousLocation_;
    base::Point startLocation_;  // where it began: one that ends far from it was a drag, no tap
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    int identifier_ = 0;
    bool deliveredToView_ = true;  // false once cancelled for the view
    bool endDelayed_ = false;      // the view's touchesEnded waits for recognisers
    bool synthetic_ = false;       // made up by the window for the wheel or a touchpad pinch
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

enum class EventType { Touches, Presses };

class Event {
public:
    EventType type() const { return EventType::Touches; }
    double timestamp() const { return timestamp_; }
    // All touches on the screen during this event.
    const TouchSet& allTouches() const { return touches_; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

private:
    friend class Window;
    double timestamp_ = 0;
    TouchSet touches_;
};

}  // namespace ui
