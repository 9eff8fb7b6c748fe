// Presenting in turn: a screen that has something to say whenever it comes (a word about a shot, a
// result that arrives late) asks for its presentation here rather than through presentViewController,
// which ignores a presentation asked for while another is under way where it would be presented.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class ViewController;

// Presents `controller` from `from` as presentViewController does, in its turn: at once when nothing is
// presented (or on its way in or out) where it would be presented, else once that presentation, and
// every one asked for in turn before it there, has ended. Those waiting are presented in the order they
// were asked for, each once; one whose `from` has gone or left its window by its turn is dropped, never
// presented later: `dropped` is called in place of `completion` (a question it asked gets its answer).
// A `from` that disappears, popped or replaced, drops its waiting ones then, not at a later turn; one
// only covered by a presentation keeps them.
void presentViewControllerInTurn(const std::shared_ptr<ViewController>& from,
                                 const std::shared_ptr<ViewController>& controller, bool animated,
                                 std::function<void()> completion = nullptr,
                                 std::function<void()> dropped = nullptr);

// Whether `controller`, asked to be presented in turn, waits for its turn now.
bool waitsItsTurn(const ViewController& controller);
// The controllers asked to be presented in turn from `from` that wait for their turn, in order.
std::vector<std::shared_ptr<ViewController>> waitingTheirTurnFrom(const ViewController& from);

}  // namespace ui
