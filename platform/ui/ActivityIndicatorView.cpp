/*
 * Draws a ring of spokes whose brightest one steps round while a repeating timer asks for redraws.
 * The timer carries no position: draw() works it out from the clock and the start time, so a late
 * tick skips spokes instead of slowing the turn. A stopped view that is left visible shows a still
 * ring with the first spoke brightest.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/base/Clock.h"

namespace ui {

namespace {
constexpr int kSpokes = 8;
constexpr double kRevolution = 0.8;  // seconds per turn of the highlight
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(base::Rect()), style_(style) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    base::Size size = sizeThatFits({});
    setBounds(base::Rect(0, 0, size.width, size.height));
    // Nothing spins yet, and hidesWhenStopped_ starts true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    style_ = style;
    setNeedsDisplay();
}
void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
}
void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

base::Size ActivityIndicatorView::sizeThatFits(base::Size) const {
    bool large = style_ == ActivityIndicatorStyle::Large || style_ == ActivityIndicatorStyle::WhiteLarge;
    return large ? base::Size{37, 37} : base::Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    start_ = base::Clock::current().now();
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    // One tick per spoke: 0.8 / 8 = 0.1 s. The weak pointer keeps the timer from holding the view
    // alive.
    timer_ = base::Timer::scheduled(kRevolution / kSpokes, true, [weak] {
        if (auto view = weak.lock()) view->setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::draw(GraphicsContext& context, const base::Rect& rect) {
    Color color =
        color_.value_or(style_ == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white(0.92));
    double radius = std::min(rect.width(), rect.height()) / 2;
    double inner = radius * 0.45;
    double width = radius * 0.22;
    // At 0.35 s after the start, 0.35 / 0.8 * 8 = 3.5, so spoke 3 leads.
    int lead =
        animating_
            ? static_cast<int>(std::floor((base::Clock::current().now() - start_) / kRevolution * kSpokes)) %
                  kSpokes
            : 0;
    for (int i = 0; i < kSpokes; ++i) {
        double angle = -M_PI / 2 + i * 2 * M_PI / kSpokes;
        // Steps since the highlight was on this spoke; adding kSpokes keeps the remainder from
        // going negative. With lead 1, spoke 3 has age 6 and alpha 1 - 6 * 0.09375 = 0.4375.
        int age = (lead - i + kSpokes) % kSpokes;
        double alpha = 1.0 - age * (0.75 / kSpokes);
        BezierPath spoke;
        spoke.moveTo({rect.midX() + std::cos(angle) * inner, rect.midY() + std::sin(angle) * inner});
        // The round cap reaches width / 2 past the end, so the line stops that much short of the
        // radius.
        spoke.lineTo({rect.midX() + std::cos(angle) * (radius - width / 2),
                      rect.midY() + std::sin(angle) * (radius - width / 2)});
        spoke.lineWidth = width;
        spoke.lineCap = LineCap::Round;
        context.setStrokeColor(color.withAlpha(color.a * alpha));
        context.strokePath(spoke);
    }
}

}  // namespace ui
