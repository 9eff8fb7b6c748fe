// ZOVHueSatPickerView: a control whose field runs through hue along x and saturation along y (at
// lightness 0.5), framed by a 5 pt black border, with a white cross at the present choice.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {
class ImageView;
}

class ZOVHueSatPickerView : public ui::Control {
public:
    static std::shared_ptr<ZOVHueSatPickerView> create(const base::Rect& frame);
    explicit ZOVHueSatPickerView(const base::Rect& frame);

    double hue() const { return hue_; }
    // Stores the hue (not clamped) and moves the cross; no event.
    void setHue(double hue);
    double saturation() const { return saturation_; }
    void setSaturation(double saturation);

    const std::shared_ptr<ui::ImageView>& colorGradientImageView() const { return colorGradientImageView_; }
    const std::shared_ptr<ui::ImageView>& currentColorIndicatorImageView() const {
        return currentColorIndicatorImageView_;
    }

    // The 64 x 16 field: hue i / 64 across, saturation j / 15 down, lightness 0.5, 8-bit RGBA rows.
    static std::vector<std::uint8_t> gradientPixels();
    static constexpr int kGradientWidth = 64, kGradientHeight = 16;
    static ui::Image gradientImage();
    static ui::Image currentColorIndicatorImage();

    bool beginTrackingWithTouch(const ui::Touch& touch, const ui::Event& event) override;
    bool continueTrackingWithTouch(const ui::Touch& touch, const ui::Event& event) override;
    void layoutSubviews() override;

private:
    void processTouchAtLocation(base::Point location);
    void placeIndicator();
    double hue_ = 0, saturation_ = 0;
    std::shared_ptr<ui::ImageView> colorGradientImageView_;
    std::shared_ptr<ui::ImageView> currentColorIndicatorImageView_;
};
