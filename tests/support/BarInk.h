// What a bar's area shows while its screens change: how much of the titles and items of the bar before
// the change and of the bar after it a frame shows, measured against pictures of the two bars alone.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace testsupport {

// The part of the window's frame where the view is, at the frame's scale.
inline QImage windowPictureOf(ui::Window& window, const ui::View& view) {
    const QImage shown = window.render().qimage().convertToFormat(QImage::Format_RGBA8888);
    const double scale = shown.width() / window.bounds().width();
    const base::Rect at = view.convertRectToView(view.bounds(), nullptr);
    return shown.copy(QRect(int(at.minX() * scale), int(at.minY() * scale), int(at.width() * scale),
                            int(at.height() * scale)));
}

namespace barink {

inline int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// A bar's fill: its most common colour.
inline QRgb fill(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y) | 0xff000000u];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

}  // namespace barink

struct BarInk {
    double before = 0;  // 0: none of the first bar's titles and items shows, 1: all of them, as drawn alone
    double after = 0;   // the same for the bar after the change
};

// Each bar's ink: the pixels where it clearly differs from its fill while the other bar shows its fill there;
// the share of that contrast the frame shows there against the frame's own fill.
inline BarInk barInkShown(const QImage& before, const QImage& after, const QImage& frame) {
    if (before.size() != after.size() || before.size() != frame.size() || before.isNull()) return {1, 1};
    const QRgb fillBefore = barink::fill(before), fillAfter = barink::fill(after), fillFrame = barink::fill(frame);
    constexpr int kInk = 150, kNoInk = 30;
    double shown[2] = {0, 0};
    int counted[2] = {0, 0};
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int inkBefore = barink::distance(before.pixel(x, y), fillBefore);
            const int inkAfter = barink::distance(after.pixel(x, y), fillAfter);
            const int inFrame = barink::distance(frame.pixel(x, y), fillFrame);
            if (inkBefore >= kInk && inkAfter <= kNoInk) {
                shown[0] += std::min(1.0, double(inFrame) / inkBefore);
                ++counted[0];
            }
            if (inkAfter >= kInk && inkBefore <= kNoInk) {
                shown[1] += std::min(1.0, double(inFrame) / inkAfter);
                ++counted[1];
            }
        }
    return {counted[0] ? shown[0] / counted[0] : 0, counted[1] ? shown[1] / counted[1] : 0};
}

// Each frame of a push or pop against the bar drawn alone before and after it, `comingIn` saying how far the
// screen coming is in sight in each (0...1): no frame shows both bars' titles and items drawn into each
// other, the bar as it was shows until the screen coming is about half in sight and the new one's from
// then on, and the first frame is the bar as it was.
inline ::testing::AssertionResult eachFrameShowsOneBar(const QImage& before, const QImage& after,
                                                       const std::vector<QImage>& frames,
                                                       const std::vector<double>& comingIn) {
    if (barInkShown(before, after, after).after < 0.9)
        return ::testing::AssertionFailure() << "the bars before and after look alike";
    if (frames.empty() || frames.size() != comingIn.size())
        return ::testing::AssertionFailure() << "no frames of the change";
    std::ostringstream faults;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const BarInk ink = barInkShown(before, after, frames[f]);
        std::string fault;
        if (std::min(ink.before, ink.after) >= 0.1) fault = "both bars drawn into each other";
        else if (comingIn[f] < 0.45 && ink.after >= 0.1) fault = "the coming screen's bar over the one going";
        else if (comingIn[f] > 0.55 && ink.before >= 0.1) fault = "the bar of the screen gone";
        else if (f == 0 && ink.before <= 0.9) fault = "the bar changed before the screens did";
        if (!fault.empty())
            faults << "\n  frame " << f << ", the screen coming " << comingIn[f] << " in sight: " << fault
                   << " (before " << ink.before << ", after " << ink.after << ")";
    }
    if (faults.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.str();
}

}  // namespace testsupport
