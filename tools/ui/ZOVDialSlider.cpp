/*
 * Turns horizontal drag distance into a value and shows that value as the rotation of one
 * pre-drawn disc image. Layout draws the image for the current width, and the pan handler then
 * changes its transform without drawing it again. The pan handler, layout and the rotation formula
 * share the value, its range and the default value, at which the disc stands unturned.
 */
#include "tools/ui/ZOVDialSlider.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<ZOVDialSlider> ZOVDialSlider::create(const base::Rect& frame) {
    return std::make_shared<ZOVDialSlider>(frame);
}

ZOVDialSlider::ZOVDialSlider(const base::Rect& frame) : ui::Control(frame) { commonInit(); }

void ZOVDialSlider::commonInit() {
    dialImageLayer_ = std::make_shared<ui::ImageView>();
    // With touches off, the image lets a drag that starts on the disc reach the control's own pan
    // recognizer.
    dialImageLayer_->setUserInteractionEnabled(false);
    addSubview(dialImageLayer_);
    setClipsToBounds(true);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->addTarget([this](ui::GestureRecognizer& recognizer) {
        panGesture(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    addGestureRecognizer(pan);
}

// Dots stand about 6 points apart: a diameter of 320 gives int(83.77) = 83 positions per half rim.
// A diameter under about 3.8 gives 0 and an empty image.
int ZOVDialSlider::tickCountForDiameter(double diameter) {
    return static_cast<int>(std::numbers::pi * diameter / 12);
}

ui::Image ZOVDialSlider::discImage(double diameter, const ui::Color& tint) {
    return ui::ImageRenderer({diameter, diameter}).image([diameter, &tint](ui::GraphicsContext& context) {
        const int count = tickCountForDiameter(diameter);
        // The rim is drawn 1.5 in from the edge, the radius of the largest dot, so no dot is cut
        // by the image border.
        const double center = diameter / 2, radius = diameter / 2 - 1.5;
        context.setFillColor(tint);
        for (int i = 0; i < count; ++i) {
            const double theta = i * std::numbers::pi / count;
            const double dot = i % 5 == 0 ? 1.5 : 0.75;
            // Each step places two dots mirrored about the vertical axis, starting from the
            // bottom, where phi is pi / 2 because y grows downwards.
            for (double phi : {std::numbers::pi / 2 + theta, std::numbers::pi / 2 - theta}) {
                const double x = center + radius * std::cos(phi), y = center + radius * std::sin(phi);
                context.fillEllipse({x - dot, y - dot, 2 * dot, 2 * dot});
                if (i == 0) break;  // the bottom dot is one dot
            }
        }
    });
}

void ZOVDialSlider::layoutSubviews() {
    ui::Control::layoutSubviews();
    const base::Rect b = bounds();
    // Drawing the disc is the costly part, so a layout pass with the same bounds stops here.
    if (b == lastSetBounds_) return;
    lastSetBounds_ = b;
    dialDiameter_ = b.size.width;
    const base::AffineTransform turn = dialImageLayer_->transform();
    // The frame is set while the transform is the identity, then the turn is put back; a frame set
    // on a rotated view would describe its enclosing box. For bounds of 320 x 80 the disc starts
    // at y = 80 - 320 = -240.
    dialImageLayer_->setTransform(base::AffineTransform::identity());
    dialImageLayer_->setFrame({0, b.size.height - dialDiameter_, dialDiameter_, dialDiameter_});
    dialImageLayer_->setTransform(turn);
    dialImageLayer_->setImage(discImage(dialDiameter_, tintColor()));
    ++discRedraws_;
}

double ZOVDialSlider::discRotation() const {
    const double range = double(maximumValue_) - double(minimumValue_);
    // The whole range is half a turn: with range 0 to 1 and default 0, a value of 0.5 gives pi /
    // 2. An empty range gives 0 instead of a division by zero.
    return range != 0 ? (double(value_) - defaultValue_) / range * std::numbers::pi : 0;
}

void ZOVDialSlider::panGesture(ui::PanGestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case ui::GestureRecognizerState::Began: gestureStartValue_ = value_; break;
        case ui::GestureRecognizerState::Changed: {
            const double tx = recognizer.translationInView(this).x;
            // The translation counts from the start of the gesture, so it is added to the value
            // saved at Began, not to the current one. With range 0 to 1, a drag of -250 points
            // adds 0.25.
            const double moved = gestureStartValue_ + (double(maximumValue_) - minimumValue_) * tx / -kPointsPerRange;
            value_ = float(std::clamp(moved, double(minimumValue_), double(maximumValue_)));
            ui::View::performWithoutAnimation(
                [this]() { dialImageLayer_->setTransform(base::AffineTransform::rotation(discRotation())); });
            sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
            break;
        }
        default: break;
    }
}
