// ui::TouchKeeper: takes every touch that begins on a window while the view the touches are meant for is
// still on its way (a screen asked for but being presented or pushed, a spinner before it, a main thread
// busy meanwhile), and plays them to the window once that view is in place: the presses, the moves and the
// releases as they were made, at the window points where they were made, then the moves of the touches
// still down as they come. So a press made in the first moments lands where the finger was, on what is
// there once the screen has arrived. The keeper is no view of the window's tree: the window hands it the
// touches that begin while it keeps them (Window::setTouchKeeper), as long as its owner holds it. Main
// thread.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace ui {

class Window;

class TouchKeeper : public View {
public:

    // Keeps the touches that begin on `window` from now on (replacing a keeper it had).
    static std::shared_ptr<TouchKeeper> keepTouchesOf(Window& window);

    // The view is in place: the kept touches are played to the window (on the main queue, in the order they
    // were made), and the moves and releases of those still down follow them there. New touches go to the
    // window's views again. A second call does nothing.
    void handOver();
    // The view will not come: the kept touches are forgotten (those still down end here) and new touches go
    // to the window's views again.
    void discard();

    bool keeping() const { return state_ == State::Keeping; }
    // Touches begun on the keeper (kept or played).
    std::size_t touchCount() const { return kept_.size(); }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    enum class State { Keeping, HandedOver, Discarded };
    struct Step {
        TouchPhase phase;
        base::Point location;  // window coordinates
    };
    struct Kept {
        TouchPtr touch;
        int played = 0;     // the window's identifier of its played touch, while it is down
        bool over = false;  // ended or cancelled here
    };
    void record(const TouchSet& touches, TouchPhase phase);
    void schedulePlay();
    void play();
    void stopKeeping();
    void letGoWhenDone();

    std::weak_ptr<View> window_;
    State state_ = State::Keeping;
    // The window knows the keeper weakly and a touch its view weakly: while it keeps, its owner holds it
    // (an owner that lets it go lets the window's touches go to its views again); once handed over, it
    // keeps itself while it has touches down or steps to play.
    std::shared_ptr<TouchKeeper> self_;
    std::vector<Kept> kept_;
    std::vector<std::pair<std::size_t, Step>> order_;  // the steps in the order they were made
    bool playQueued_ = false;
};

}  // namespace ui
