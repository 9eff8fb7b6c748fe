// ui::TouchKeeper: takes every touch that begins on a window while the view the touches are meant for is
// still on its way (a screen asked for but being presented or pushed, a spinner before it, a main thread
// busy meanwhile), and plays them to that view once it is in place: the presses, the moves and the
// releases as they were made, at the window points where they were made, then the moves of the touches
// still down as they come. So a stroke begun in the first moments lands where the finger was, on the view
// it was meant for. A kept touch goes only where the user aimed it: one that begins on a control of the
// screen shown at the time (a button, a slider), or a tap on one of its cells, is dropped; one whose
// press lands on anything but the view meant for (a button of the screen that arrived, which the user
// never saw) is never played. The keeper is no view of the window's tree: the window hands it the
// touches that begin while it keeps them (Window::setTouchKeeper), as long as its owner holds it. A kept
// touch is played only when it was pressed while the display showed the view meant for on its way: one
// pressed while the frame on the display still showed the screen before (its spinner, its picker) was aimed
// at that screen, and reaches nothing. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace ui {

class Window;

class TouchKeeper : public View {
public:

    // Keeps the touches that begin on `window` from now on (replacing a keeper it had). With `arrivingNow`,
    // the view meant for is on its way from now on (arriving()); otherwise it is once arriving() is called.
    static std::shared_ptr<TouchKeeper> keepTouchesOf(Window& window, bool arrivingNow = true);

    // The view meant for starts on its way now (its screen presented or pushed): the touches pressed from
    // the first frame drawn since then on are played at the hand-over; those pressed before, while the
    // display showed the screen before, are dropped. A second call does nothing.
    void arriving();

    // A touch that moves no further than this (points) from its press is a tap.
    static constexpr double kTapSlop = 10;

    // `meantFor` is in place: the kept touches whose presses land on it (or inside it) are played to the
    // window (on the main queue, in the order they were made), and the moves and releases of those still
    // down follow them there; the others are dropped. New touches go to the window's views again. A second
    // call does nothing.
    void handOver(const std::shared_ptr<View>& meantFor);
    // The view will not come: the kept touches are forgotten (those still down end here) and new touches go
    // to the window's views again.
    void discard();

    bool keeping() const { return state_ == State::Keeping; }
    // Runs `then` once the replay of kept touches under way has played its last step (in the same turn),
    // at once when none is under way: a view that draws per touch draws what a replay brought once.
    static void whenPlayed(std::function<void()> then);
    static bool playing();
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
        base::Point pressedAt;     // window coordinates
        bool moved = false;        // went further than a tap from its press
        bool onControl = false;    // pressed on a control of the screen shown then
        bool onCell = false;       // pressed on a cell of a list or grid shown then
        double madeAt = 0;         // when the user pressed (the window's input time)
    };
    // Whether a kept touch may be played: aimed at the view meant for it.
    bool playable(const Kept& kept, const std::shared_ptr<Window>& window);
    // Whether the display showed the view meant for on its way when `kept` was pressed.
    bool pressedWhileArriving(const Kept& kept, const std::shared_ptr<Window>& window);
    void record(const TouchSet& touches, TouchPhase phase);
    void schedulePlay();
    void play();
    void stopKeeping();
    void letGoWhenDone();

    std::weak_ptr<View> window_;
    std::weak_ptr<View> meantFor_;
    State state_ = State::Keeping;
    // The window knows the keeper weakly and a touch its view weakly: while it keeps, its owner holds it
    // (an owner that lets it go lets the window's touches go to its views again); once handed over, it
    // keeps itself while it has touches down or steps to play.
    std::shared_ptr<TouchKeeper> self_;
    std::vector<Kept> kept_;
    std::vector<std::pair<std::size_t, Step>> order_;  // the steps in the order they were made
    bool playQueued_ = false;
    std::optional<double> arrivingSince_;       // when arriving() was called
    std::optional<double> arrivalShownAt_;      // when the first frame since then reached the display
};

}  // namespace ui
