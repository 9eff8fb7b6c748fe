// A window resized while screens are shown, as a desktop user drags it: what every screen must hold
// afterwards. The screens fill the window (no band of an old size left), every shown control lies
// inside it, and each answers where it is drawn.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "platform/ui/DesktopInput.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"

namespace testsupport {

inline constexpr base::Size kPortraitWindow{390, 844};
inline constexpr base::Size kLandscapeWindow{844, 390};

// The window's own subviews (the root's view and each presentation's container) cover it, and no view
// directly inside them keeps the full height at a narrower width than the window's.
inline ::testing::AssertionResult screensFillTheWindow(ui::Window& window) {
    const base::Rect bounds = window.bounds();
    for (auto& subview : window.subviews()) {
        if (subview->isHidden()) continue;
        const base::Rect frame = subview->convertRectToView(subview->bounds(), nullptr);
        if (frame != bounds)
            return ::testing::AssertionFailure() << viewClassName(*subview) << " covers " << frame.width() << "x"
                                                 << frame.height() << " of a " << bounds.width() << "x"
                                                 << bounds.height() << " window";
        for (auto& child : subview->subviews()) {
            if (child->isHidden() || child->alpha() < 0.01) continue;
            const base::Rect shown = child->convertRectToView(child->bounds(), nullptr);
            if (shown.width() < bounds.width() - 0.5 && shown.height() >= bounds.height() - 0.5)
                return ::testing::AssertionFailure() << viewClassName(*child) << " in " << viewClassName(*subview)
                                                     << " stays " << shown.width() << " wide in a "
                                                     << bounds.width() << "-wide window";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every shown scroll view that is not inside another ends inside the window's height: one that reaches
// below it keeps what it scrolls to out of reach (a list laid out for the window's former height).
inline ::testing::AssertionResult scrollViewsEndInsideTheWindow(ui::Window& window) {
    const base::Rect bounds = window.bounds();
    std::string failure;
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& view) {
        if (!failure.empty() || view->isHidden() || view->alpha() < 0.01) return;
        if (dynamic_cast<ui::ScrollView*>(view.get())) {
            const base::Rect rect = view->convertRectToView(view->bounds(), nullptr);
            if (rect.intersects(bounds) && (rect.maxY() > bounds.maxY() + 0.5 || rect.minY() < bounds.minY() - 0.5)) {
                std::ostringstream text;
                text << viewClassName(*view) << " spans " << rect.minY() << ".." << rect.maxY() << " of a "
                     << bounds.height() << "-high window";
                failure = text.str();
            }
            return;  // what scrolls inside it may reach beyond the window while it scrolls
        }
        for (auto& subview : view->subviews()) walk(subview);
    };
    for (auto& subview : window.subviews()) walk(subview);
    if (!failure.empty()) return ::testing::AssertionFailure() << failure;
    return ::testing::AssertionSuccess();
}

// Every shown control lies inside the window: a bar button's touch area may reach a few points past its
// edge, its face may not.
inline ::testing::AssertionResult controlsInsideTheWindow(ui::Window& window) {
    constexpr double kTouchAreaSlack = 4;
    const base::Rect bounds = window.bounds();
    for (const auto& shown : shownControls(window)) {
        const base::Rect rect = shown.control->convertRectToView(shown.control->bounds(), nullptr);
        if (!bounds.insetBy(-kTouchAreaSlack, -kTouchAreaSlack).contains(rect))
            return ::testing::AssertionFailure() << describeControl(*shown.control) << " at " << rect.minX() << ","
                                                 << rect.minY() << " " << rect.width() << "x" << rect.height()
                                                 << " leaves the window";
    }
    return ::testing::AssertionSuccess();
}

// Resizes the window to landscape and back as the desktop does, letting the screens settle after each,
// and checks what every screen must hold at each size.
inline void expectScreensFollowTheWindow(ui::Window& window, const std::function<void()>& settle,
                                         const std::string& screen) {
    for (base::Size size : {kLandscapeWindow, kPortraitWindow}) {
        SCOPED_TRACE(screen + (size.width > size.height ? ", landscape" : ", portrait"));
        ui::resizeFromDesktop(window, size);
        settle();
        EXPECT_EQ(window.bounds().size, size);
        EXPECT_TRUE(screensFillTheWindow(window));
        EXPECT_TRUE(scrollViewsEndInsideTheWindow(window));
        EXPECT_TRUE(controlsInsideTheWindow(window));
        EXPECT_TRUE(everyShownControlAnswersWhereDrawn(window));
    }
}

}  // namespace testsupport
