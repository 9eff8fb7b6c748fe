// When a touch keeper hands what it kept to the view the touches were meant for, the screen that brought
// that view has only just arrived under the user's hand. For the double-click interval after that, a press
// on one of its controls outside that view (its Back, Cancel or Apply, drawn where the screen before had
// its own) was aimed at the screen before and goes nowhere; presses on the view meant for go there.
// Main thread.
#pragma once

#include <memory>

namespace ui {

class View;

// Kept by TouchKeeper::handOver: `window` handed its kept touches over to `meantFor` at `time`.
void noteTouchesHandedOver(const View& window, const std::shared_ptr<View>& meantFor, double time);
// Whether a press on `hit` at `time` lands on a control of a screen that arrived less than `interval`
// before, outside the view its keeper handed over to.
bool pressLandsOnArrivedControl(const View& window, const std::shared_ptr<View>& hit, double time,
                                double interval);
// The view `window`'s keeper last handed its touches over to, while it lives: `hit` itself or the
// view it lies in; null when `hit` lies elsewhere.
std::shared_ptr<View> handedOverViewAt(const View& window, const std::shared_ptr<View>& hit);

}  // namespace ui
