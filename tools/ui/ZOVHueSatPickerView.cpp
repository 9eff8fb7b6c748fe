/*
 * Lets the user pick a hue and a saturation by touching a small generated colour field stretched
 * over the control. A touch is measured in the field's own coordinates, clamped to fractions from
 * 0 to 1, stored through the two setters, and then announced with one value-changed event. The
 * cross is a subview of the field, so the same fractions times the field's size give its centre,
 * and layout places it again after a resize. Setting hue or saturation from code moves the cross
 * without an event.
 */
#include "tools/ui/ZOVHueSatPickerView.h"

#include <algorithm>

#include "engine/core/ColourFunctions.h"
#include "engine/core/UIImagePixelData.h"
#include "platform/base/Queue.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace {
constexpr double kBorder = 5;
// The cross image draws its lines at 10 and up to 20, so a change of this size needs those
// coordinates changed too.
constexpr double kIndicatorSize = 20;
}  // namespace

std::shared_ptr<ZOVHueSatPickerView> ZOVHueSatPickerView::create(const base::Rect& frame) {
    return std::make_shared<ZOVHueSatPickerView>(frame);
}

ZOVHueSatPickerView::ZOVHueSatPickerView(const base::Rect& frame) : ui::Control(frame) {
    setUserInteractionEnabled(true);
    setBackgroundColor(ui::Color::black());
    // The black background shows through the inset as the border. The flexible width and height
    // below keep the border's thickness when the control is resized.
    colorGradientImageView_ = std::make_shared<ui::ImageView>(bounds().insetBy(kBorder, kBorder));
    colorGradientImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    colorGradientImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    colorGradientImageView_->setImage(gradientImage());
    // The field passes its touches to the control.
    colorGradientImageView_->setUserInteractionEnabled(false);
    addSubview(colorGradientImageView_);
    currentColorIndicatorImageView_ = std::make_shared<ui::ImageView>(base::Rect{0, 0, kIndicatorSize, kIndicatorSize});
    currentColorIndicatorImageView_->setContentMode(ui::ContentMode::Center);
    currentColorIndicatorImageView_->setAutoresizingMask(ui::Autoresizing::None);
    currentColorIndicatorImageView_->setImage(currentColorIndicatorImage());
    colorGradientImageView_->addSubview(currentColorIndicatorImageView_);
    placeIndicator();
}

std::vector<std::uint8_t> ZOVHueSatPickerView::gradientPixels() {
    std::vector<std::uint8_t> pixels(std::size_t(kGradientWidth) * kGradientHeight * 4);
    // Rows can be filled in parallel without a lock because each one writes just its own 64 * 4 =
    // 256 bytes of a buffer that is never resized.
    base::concurrentPerform(kGradientHeight, [&pixels](std::size_t row) {
        std::uint8_t* out = pixels.data() + row * kGradientWidth * 4;
        // Dividing by 15 makes the last row exactly 1, so full saturation is really present at the
        // bottom.
        const float saturation = float(row) / float(kGradientHeight - 1);
        for (int column = 0; column < kGradientWidth; ++column, out += 4) {
            float red = 0, green = 0, blue = 0;
            // Hue is divided by 64, not 63: it is cyclic, so a column at 1 would repeat the red of
            // column 0. The last column is 63 / 64, about 0.984.
            hslToRgb(float(column) / float(kGradientWidth), saturation, 0.5f, red, green, blue);
            // Adding 0.5 before the cast rounds to nearest: a channel of 0.5 gives 127.5 + 0.5 =
            // 128.
            out[0] = std::uint8_t(red * 255 + 0.5f);
            out[1] = std::uint8_t(green * 255 + 0.5f);
            out[2] = std::uint8_t(blue * 255 + 0.5f);
            out[3] = 255;
        }
    });
    return pixels;
}

ui::Image ZOVHueSatPickerView::gradientImage() {
    const std::vector<std::uint8_t> pixels = gradientPixels();
    return UIImagePixelData::imageWithBGRAData(pixels.data(), kGradientWidth, kGradientHeight, 1.0, ui::ImageOrientation::Up,
                             std::nullopt);
}

ui::Image ZOVHueSatPickerView::currentColorIndicatorImage() {
    return ui::ImageRenderer({kIndicatorSize, kIndicatorSize}).image([](ui::GraphicsContext& context) {
        context.setStrokeColor(ui::Color::white());
        context.setLineWidth(1);
        context.strokeLine({10, 0}, {10, 20});
        context.strokeLine({0, 10}, {20, 10});
    });
}

void ZOVHueSatPickerView::placeIndicator() {
    const base::Size size = colorGradientImageView_->bounds().size;
    // On a field of 310 x 90, hue 0.5 and saturation 1 put the centre at (155, 90), so half of the
    // cross hangs over the bottom edge.
    currentColorIndicatorImageView_->setCenter({size.width * hue_, size.height * saturation_});
}

void ZOVHueSatPickerView::setHue(double hue) {
    hue_ = hue;
    const base::Size size = colorGradientImageView_->bounds().size;
    // Only x moves; y is kept from the present centre, so the two setters can be called in either
    // order.
    currentColorIndicatorImageView_->setCenter({size.width * hue, currentColorIndicatorImageView_->center().y});
}

void ZOVHueSatPickerView::setSaturation(double saturation) {
    saturation_ = saturation;
    const base::Size size = colorGradientImageView_->bounds().size;
    currentColorIndicatorImageView_->setCenter({currentColorIndicatorImageView_->center().x, size.height * saturation});
}

void ZOVHueSatPickerView::layoutSubviews() {
    ui::Control::layoutSubviews();
    placeIndicator();
}

void ZOVHueSatPickerView::processTouchAtLocation(base::Point location) {
    const base::Size size = colorGradientImageView_->bounds().size;
    // A drag may leave the field, and clamping then holds the nearest edge: x = -20 gives hue 0. A
    // field without width gives 0 and avoids a division by zero.
    const float hue = size.width > 0 ? std::clamp(float(location.x / size.width), 0.0f, 1.0f) : 0.0f;
    const float saturation = size.height > 0 ? std::clamp(float(location.y / size.height), 0.0f, 1.0f) : 0.0f;
    setHue(hue);
    setSaturation(saturation);
    // The event goes out after both values are stored, so a listener never sees a new hue with an
    // old saturation.
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

bool ZOVHueSatPickerView::beginTrackingWithTouch(const ui::Touch& touch, const ui::Event&) {
    // Asking for the location in the field, not the control, leaves the border out of the
    // fractions; a touch on the border counts as the field's edge.
    processTouchAtLocation(touch.locationInView(colorGradientImageView_.get()));
    return true;
}

bool ZOVHueSatPickerView::continueTrackingWithTouch(const ui::Touch& touch, const ui::Event&) {
    processTouchAtLocation(touch.locationInView(colorGradientImageView_.get()));
    return true;
}
