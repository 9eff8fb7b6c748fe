/*
 * Turns a horizontal drag into a clamped number and draws that number as an arc and a tick on a
 * ring. A touch-down records the start value and position, each followed move computes the value
 * afresh from those two and then sends value changed, and the end of the touch fades the label
 * out. Values set from code, directly or through the eased timer, end in the same setter but send
 * no event, so a panel can push document values in without storing them back. The window's view
 * tree keeps the label alive; the dial holds it weakly and treats its absence as normal.
 */
#include "tools/ui/ZOVDial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/ColourFunctions.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Rounding to float and widening again keeps results at float precision: 0.1 comes back as about
// 0.100000001.
float singlePrecision(double value) { return static_cast<float>(value); }

// The window's first subview: the root view the drag is measured in.
const ui::View* rootViewOf(const ui::Window* window) {
    // A window without subviews serves as its own root, and a null window gives null, which
    // touchesMoved checks for.
    if (!window || window->subviews().empty()) return window;
    return window->subviews().front().get();
}

}  // namespace

std::shared_ptr<ZOVDial> ZOVDial::create(const base::Rect& frame) { return std::make_shared<ZOVDial>(frame); }

ZOVDial::ZOVDial(const base::Rect& frame) : ui::Control(frame) { commonInitZOVDial(); }

ZOVDial::~ZOVDial() = default;

void ZOVDial::commonInitZOVDial() {
    setBackgroundColor(ui::Color::clear());
    layer().setShadowColor(ui::Color::black());
    layer().setShadowOffset({0, 0});
    layer().setShadowOpacity(1);
    layer().setShadowRadius(1);
    // Gives the layer its shadow path before any layout pass; inside the constructor this call
    // resolves to the dial's own version.
    layoutSubviews();
}

// The shadow follows the largest centred circle: a 60 by 40 dial gets a circle of diameter 40
// reaching from x 10 to x 50.
void ZOVDial::layoutSubviews() {
    const base::Rect b = bounds();
    const double diameter = std::min(b.size.width, b.size.height);
    layer().setShadowPath(ui::BezierPath::ovalInRect(
        {b.midX() - diameter / 2, b.midY() - diameter / 2, diameter, diameter}));
}

void ZOVDial::setValue(double value) {
    const double clamped = singlePrecision(std::clamp(value, minimumValue_, maximumValue_));
    // The comparison uses the rounded number because value_ holds a rounded one; comparing the raw
    // 0.1 would look like a change every time. NaN is dropped here, before it can reach the
    // drawing angles.
    if (std::isnan(clamped) || clamped == value_) return;
    value_ = clamped;
    setNeedsDisplay();
    if (popupView_.lock()) updatePopupViewLabel();
}

void ZOVDial::setValue(double value, bool animated) {
    if (!animated) {
        setValue(value);
        return;
    }
    // The running timer is stopped before it is replaced, so two swings never drive the value
    // together.
    if (animationTimer_) animationTimer_->stop();
    // shared_from_this needs a dial already owned by a shared_ptr, as create() provides. The timer
    // is handed a weak pointer, so a swing does not have to keep the dial alive.
    auto self = std::static_pointer_cast<ZOVDial>(shared_from_this());
    animationTimer_ = AnimationTimer::animationTimerWithAnimationTime(
        0.25, value_, value, std::weak_ptr<AnimationTimerDelegate>(std::shared_ptr<AnimationTimerDelegate>(self)));
    animationTimer_->start();
}

void ZOVDial::resetAnimated(bool animated) {
    setValue(0, animated);
    if (auto label = popupView_.lock()) label->removeFromSuperview();
    // Clearing the weak pointer as well as removing the label matters because an animation block
    // may still hold the label; the next touch then builds a new one.
    popupView_.reset();
}

void ZOVDial::setMinimumValue(double minimum) {
    if (minimum == minimumValue_) return;
    minimumValue_ = minimum;
    // A raised minimum pulls the value up with it: a value of -0.5 becomes 0 when the minimum is
    // set to 0. No event is sent.
    if (value_ < minimum) value_ = minimum;
    setNeedsDisplay();
}

void ZOVDial::setMaximumValue(double maximum) {
    if (maximum == maximumValue_) return;
    maximumValue_ = maximum;
    if (value_ > maximum) value_ = maximum;
    setNeedsDisplay();
}

void ZOVDial::setImage(const ui::Image& image, unsigned controlState) {
    if (image.isNull()) {
        images_.erase(controlState);
        return;
    }
    images_[controlState] = image;
    setNeedsDisplay();
}

ui::Image ZOVDial::imageForControlState(unsigned controlState) const {
    auto found = images_.find(controlState);
    return found == images_.end() ? ui::Image() : found->second;
}

void ZOVDial::setRingColor(std::optional<ui::Color> color, unsigned controlState) {
    if (color)
        ringColors_[controlState] = *color;
    else
        ringColors_.erase(controlState);
    setNeedsDisplay();
}

// Looks the whole state up as one key, so a state without its own entry falls back to the Normal
// colour and then to gray.
ui::Color ZOVDial::ringColorForCurrentState() const {
    if (auto found = ringColors_.find(state()); found != ringColors_.end()) return found->second;
    if (auto found = ringColors_.find(ui::ControlState::Normal); found != ringColors_.end()) return found->second;
    return ui::Color::gray();
}

ui::Color ZOVDial::thumbColorForCurrentState() const {
    const ui::Color ring = ringColorForCurrentState();
    const double luma = lumaFromRgb(float(ring.r), float(ring.g), float(ring.b));
    // Averages the ring's luma with the opposite extreme so that the thumb stands out: 0.8 gives
    // 0.4 and 0.2 gives 0.6. The two stay at least 0.25 apart.
    return ui::Color::white((luma + (luma > 0.5 ? 0 : 1)) / 2, ring.a);
}

// Ring colour and image are picked by state, so a real change must trigger a redraw; the two
// setters below work the same way.
void ZOVDial::setSelected(bool selected) {
    if (selected == isSelected()) return;
    ui::Control::setSelected(selected);
    setNeedsDisplay();
}

void ZOVDial::setHighlighted(bool highlighted) {
    if (highlighted == isHighlighted()) return;
    ui::Control::setHighlighted(highlighted);
    setNeedsDisplay();
}

void ZOVDial::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    ui::Control::setEnabled(enabled);
    setNeedsDisplay();
}

void ZOVDial::animationTimerDidFireWithValue(AnimationTimer& timer, double value) {
    setValue(value);
    setNeedsDisplay();
    // The timer is released on the tick that delivers its stop value, and only while it is the
    // current one, so a late tick from a replaced timer cannot drop its successor.
    if (value == timer.stopValue() && animationTimer_.get() == &timer) animationTimer_.reset();
}

// ---- Touches ----
// The control base sends touch down (with touch-down-repeat for a double tap) and touch up inside or
// outside itself; the dial adds value changed for every move of a followed touch.

void ZOVDial::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // Must precede the base call: that call can report a double tap, whose handler may cancel
    // tracking and clear this flag. Setting it afterwards would let the moves of the second tap
    // change the value just reset.
    touchesActive_ = true;
    ui::Control::touchesBegan(touches, event);
    gestureStartValue_ = value_;
    showPopupViewLabel(true);
    const ui::TouchPtr& touch = touches.front();
    touchDownLocation_ = touch->locationInView(rootViewOf(window()));
}

// A quarter of the window's width is worth 1, unless the edge ahead is nearer; then the distance
// to that edge is worth 1. With window and root 400 wide and a touch-down at 360, moving right
// divides by min(100, 40) = 40 and moving left by 100.
double ZOVDial::dragDivisor(double dx, double downX, double rootWidth, double windowWidth) {
    const double edgeDistance = dx > 0 ? rootWidth - downX : downX;
    return singlePrecision(std::min(windowWidth / 4, edgeDistance));
}

void ZOVDial::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    if (!touchesActive_) return;
    ui::Control::touchesMoved(touches, event);
    const ui::View* root = rootViewOf(window());
    if (!root) return;
    const double x = touches.front()->locationInView(root).x;
    const double dx = x - touchDownLocation_.x;
    const double divisor = dragDivisor(dx, touchDownLocation_.x, root->bounds().size.width,
                                       window()->bounds().size.width);
    // A touch-down on the very edge leaves no distance to map the drag onto: that touch changes nothing.
    if (!(divisor > 0)) return;
    // Working from the start value rather than the present one lets the finger return to its start
    // and find the old value again. A start of 0.2 moved 50 points at divisor 100 gives 0.7. The
    // event below goes out even when clamping left the value unchanged.
    setValue(gestureStartValue_ + dx / divisor);
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void ZOVDial::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    ui::Control::touchesEnded(touches, event);
    showPopupViewLabel(false);
    touchesActive_ = false;
}

void ZOVDial::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    ui::Control::touchesCancelled(touches, event);
    showPopupViewLabel(false);
    touchesActive_ = false;
}

void ZOVDial::cancelTrackingWithEvent(const ui::Event* event) {
    ui::Control::cancelTrackingWithEvent(event);
    // From here touchesMoved returns early until the next touch-down sets the flag again.
    touchesActive_ = false;
}

// ---- Drawing ----

void ZOVDial::draw(ui::GraphicsContext& context, const base::Rect&) {
    const base::Rect b = bounds();
    const base::Point center{b.midX(), b.midY()};
    // The ring's 6-point line reaches 3 points beyond this radius, so a margin of 4 keeps it
    // inside the bounds with 1 point to spare.
    const double radius = std::min(b.size.width, b.size.height) / 2 - 4;

    ui::Image image = imageForControlState(state());
    if (image.isNull()) image = imageForControlState(ui::ControlState::Normal);
    if (!image.isNull()) {
        const base::Size size = image.size();
        context.drawImage(image, {center.x - size.width / 2, center.y - size.height / 2, size.width, size.height});
    }

    context.saveGState();
    context.setStrokeColor(ringColorForCurrentState());
    context.setLineWidth(6);
    context.strokeEllipse({center.x - radius, center.y - radius, 2 * radius, 2 * radius});
    context.restoreGState();

    // The offset from mid-range is multiplied by pi and measured from the top of the ring. In the
    // range -1..1 a value of 0.5 gives a quarter turn clockwise and the two ends meet at the
    // bottom; a range of 0..1 would reach only a quarter turn each way.
    const float mid = singlePrecision((maximumValue_ + minimumValue_) / 2);
    const float theta = singlePrecision((value_ - mid) * kPi);
    if (std::abs(value_ - mid) > 0.001) {
        // The direction flag follows the sign, so the arc grows from the top towards the value
        // instead of running round the other side.
        ui::BezierPath arc = ui::BezierPath::arc(center, radius, -kPi / 2, theta - kPi / 2, theta > 0);
        arc.lineWidth = 4;
        if (trackStyle_ == kTrackRound) arc.lineCap = ui::LineCap::Round;
        context.saveGState();
        if (trackStyle_ == kTrackDotted) context.setLineDash(0, {1, 1});
        context.setStrokeColor(theta > 0 ? ui::Color::green() : ui::Color::red());
        context.strokePath(arc);
        context.restoreGState();
    }

    // The tick spans 0.1 radian centred on the value's angle and is drawn last, so it lies above
    // ring and arc, and it still marks the value when the arc is skipped near mid-range.
    ui::BezierPath tick = ui::BezierPath::arc(center, radius, theta - kPi / 2 - 0.05, theta - kPi / 2 + 0.05, true);
    tick.lineWidth = 4;
    if (thumbStyle_ == 0) tick.lineCap = ui::LineCap::Round;
    context.saveGState();
    context.setStrokeColor(thumbColorForCurrentState());
    context.strokePath(tick);
    context.restoreGState();
}

// ---- Value label ----

std::string ZOVDial::popupTextForValue(double value, double minimum, double maximum) {
    // Rounding comes before the zero test, so 0.004 shows as a plain 0 rather than +0; 0.254 shows
    // as +25.
    const long number = std::lround(value * 100);
    char numberText[32];
    if (number != 0)
        std::snprintf(numberText, sizeof numberText, "%+ld", number);
    else
        std::snprintf(numberText, sizeof numberText, "0");
    const std::string left = value > minimum ? "\u2190" : " ";
    const std::string right = value < maximum ? "\u2192" : " ";
    return left + " " + numberText + " " + right;
}

base::Point ZOVDial::dialCenterInWindow() const {
    const base::Rect b = bounds();
    return convertPointToView({b.midX(), b.midY()}, window());
}

void ZOVDial::updatePopupViewLabel() {
    auto label = popupView_.lock();
    if (!label) return;
    label->setText(popupTextForValue(value_, minimumValue_, maximumValue_));
    // A label that is appearing or hidden may carry the 0.01 scale, so it is sized under the
    // identity transform and then gets its scale back.
    const base::AffineTransform transform = label->transform();
    label->setTransform(base::AffineTransform::identity());
    label->sizeToFit();
    label->setTransform(transform);
    const base::Rect frameInSuperview = frame();
    const double height = label->bounds().size.height;
    // With the dial's top at 100 and a label 20 high, the centre lands at 79 and the lower edge at
    // 89. The point is then converted because the label lives in the window, not beside the dial.
    const base::Point centerInSuperview{frameInSuperview.midX(), frameInSuperview.minY() - height - 1};
    auto parent = superview();
    label->setCenter(parent ? parent->convertPointToView(centerInSuperview, window()) : centerInSuperview);
}

void ZOVDial::showPopupViewLabel(bool show) {
    ui::Window* window = this->window();
    auto label = popupView_.lock();
    if (show) {
        if (!window) return;
        // Colours are taken only at creation, so a reused label keeps those of its first show
        // until resetAnimated drops it.
        if (!label) {
            label = std::make_shared<ui::Label>();
            label->setAlpha(0);
            label->setFont(ui::Font::systemFont(14));
            label->setTextColor(thumbColorForCurrentState());
            label->setBackgroundColor(ringColorForCurrentState());
            label->layer().setCornerRadius(3);
            label->setClipsToBounds(true);
            window->addSubview(label);
            popupView_ = label;
        }
        updatePopupViewLabel();
        // The label is first laid out at its final place so that this centre can be read; it then
        // jumps to the dial's middle at 0.01 scale, and the animation grows it back out to here.
        const base::Point position = label->center();
        label->removeAllAnimations();
        label->setCenter(dialCenterInWindow());
        label->setTransform(base::AffineTransform::scale(0.01, 0.01));
        ui::View::animate(0.3, [label, position]() {
            label->setAlpha(1);
            label->setTransform(base::AffineTransform::identity());
            label->setCenter(position);
        });
        return;
    }
    if (!label || !window) return;
    const base::Point center = dialCenterInWindow();
    ui::View::animate(0.3, [label, center]() {
        label->setAlpha(0);
        label->setTransform(base::AffineTransform::scale(0.01, 0.01));
        label->setCenter(center);
    });
}
