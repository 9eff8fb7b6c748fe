// The controls a window shows, and whether each answers where it is drawn: every control that is shown
// (not hidden or faded out with its superviews, with part of it inside every clipping superview and the
// window) and enabled is found; a tap at the middle of its shown part must reach it through the window's
// hit test (the control or a view inside it answers), and its pixels there must change when it is hidden
// (it is drawn there, not lost behind another view or drawn in its background's colour).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace testsupport {

// Whether a tap at `at` (window coordinates) reaches the view: the window's hit test answers it or a
// view inside it.
inline bool tapReaches(ui::Window& window, const std::shared_ptr<ui::View>& view, base::Point at) {
    auto hit = window.hitTest(window.convertPointFromView(at, nullptr), nullptr);
    while (hit && hit != view) hit = hit->superview();
    return hit && hit == view;
}

// Where a point of the view is on screen now, in window coordinates: through the values the view and
// each view above it show at this moment (a view sliding into place is drawn, and takes touches, where it
// is on its way).
inline base::Point shownPointOf(const ui::View& view, base::Point point) {
    for (auto current = view.shared_from_this(); current;) {
        auto parent = current->superview();
        if (!parent) break;
        const base::Point centre = current->presentationCenter();
        const base::Rect bounds = current->presentationBounds();
        const base::Point turned = current->presentationTransform().apply(
            base::Point{point.x - bounds.origin.x - bounds.size.width / 2,
                        point.y - bounds.origin.y - bounds.size.height / 2});
        point = {centre.x + turned.x, centre.y + turned.y};
        current = parent;
    }
    return point;
}

// A view's class, without namespaces ("Button", "ZOVSlider").
inline std::string viewClassName(const ui::View& view) {
    const char* mangled = typeid(view).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// The control named for a failure: its class, its title when it has one, and the classes of the views
// above it up to the window.
inline std::string describeControl(const ui::View& control) {
    std::ostringstream text;
    text << viewClassName(control);
    if (auto* button = dynamic_cast<const ui::Button*>(&control); button && !button->currentTitle().empty())
        text << " \"" << button->currentTitle() << "\"";
    text << " in";
    int shown = 0;
    for (auto parent = control.superview(); parent && shown < 6; parent = parent->superview(), ++shown)
        text << " " << viewClassName(*parent);
    return text.str();
}

struct ShownControl {
    std::shared_ptr<ui::Control> control;
    base::Rect shownRect;  // the part of it on screen, in window coordinates
};

// Every enabled control the window shows, front to back as the tree is walked (superviews first).
inline std::vector<ShownControl> shownControls(ui::Window& window) {
    std::vector<ShownControl> found;
    const base::Rect windowRect = window.bounds();
    std::function<void(const std::shared_ptr<ui::View>&, base::Rect, double)> walk =
        [&](const std::shared_ptr<ui::View>& view, base::Rect clip, double alpha) {
            if (view->isHidden()) return;
            alpha *= view->alpha();
            if (alpha < 0.01) return;
            const base::Rect rect = view->convertRectToView(view->bounds(), nullptr);
            if (auto control = std::dynamic_pointer_cast<ui::Control>(view);
                control && control->isEnabled() && control->isUserInteractionEnabled()) {
                const base::Rect shown = rect.intersection(clip);
                if (!shown.isEmpty() && shown.width() >= 1 && shown.height() >= 1) found.push_back({control, shown});
            }
            if (view->clipsToBounds()) clip = clip.intersection(rect);
            if (clip.isEmpty()) return;
            for (const auto& child : view->subviews()) walk(child, clip, alpha);
        };
    for (const auto& child : window.subviews()) walk(child, windowRect, 1);
    return found;
}

// How many pixels of `rect` (window coordinates) differ between two pictures of the window by more than
// a rounding's worth in some channel.
inline int differingPixels(const QImage& a, const QImage& b, const base::Rect& rect, double windowWidth) {
    const double scale = a.width() / windowWidth;
    const int x0 = std::max(0, int(std::floor(rect.minX() * scale)));
    const int y0 = std::max(0, int(std::floor(rect.minY() * scale)));
    const int x1 = std::min(a.width(), int(std::ceil(rect.maxX() * scale)));
    const int y1 = std::min(a.height(), int(std::ceil(rect.maxY() * scale)));
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[4 * x + c]) - int(q[4 * x + c])) > 8) {
                    ++count;
                    break;
                }
    }
    return count;
}

// Every shown, enabled control of the window answers a tap at the middle of its shown part and is drawn
// there; the failure names each control that does not, and what took its tap.
inline ::testing::AssertionResult everyShownControlAnswersWhereDrawn(ui::Window& window) {
    window.layoutIfNeeded();
    auto picture = [&] { return window.render().orientedPixels().convertToFormat(QImage::Format_RGBA8888); };
    const QImage shown = picture();
    const auto controls = shownControls(window);
    std::ostringstream faults;
    int count = 0;
    for (const auto& [control, rect] : controls) {
        const base::Point at = rect.center();
        if (!tapReaches(window, control, at)) {
            auto hit = window.hitTest(window.convertPointFromView(at, nullptr), nullptr);
            faults << "\n  " << describeControl(*control) << ": a tap at (" << at.x << ", " << at.y
                   << ") lands on " << (hit ? describeControl(*hit) : std::string("nothing"));
            ++count;
        }
        control->setHidden(true);
        const QImage without = picture();
        control->setHidden(false);
        if (differingPixels(shown, without, rect, window.bounds().width()) == 0) {
            faults << "\n  " << describeControl(*control) << ": nothing of it is drawn at (" << rect.minX()
                   << ", " << rect.minY() << ", " << rect.width() << " x " << rect.height() << ")";
            ++count;
        }
    }
    window.layoutIfNeeded();
    if (count == 0) return ::testing::AssertionSuccess() << controls.size() << " controls answer where drawn";
    return ::testing::AssertionFailure() << count << " fault(s) among " << controls.size() << " shown controls:"
                                         << faults.str();
}

}  // namespace testsupport
