// A control action that calls a method of a screen while the screen lives (the control holds the
// action; the screen holds the control, so the action must not hold the screen).
#pragma once

#include <functional>
#include <memory>

template <typename Screen>
std::function<void()> weakAction(const std::shared_ptr<Screen>& screen, void (Screen::*method)()) {
    std::weak_ptr<Screen> weak = screen;
    return [weak, method] {
        if (auto strong = weak.lock()) ((*strong).*method)();
    };
}
