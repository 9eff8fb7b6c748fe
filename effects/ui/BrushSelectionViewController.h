// BrushSelectionViewController: the brush popover — shape, size, feather and opacity with a preview of the
// brush at its on-screen size. It only holds the chosen values; its owner copies them in before showing it
// and out when it closes.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"

class BrushSelectionViewController;

class BrushSelectionViewControllerDelegate {
public:
    virtual ~BrushSelectionViewControllerDelegate() = default;
    // The owner's operation for taking the chosen values (run when the popover closes).
    virtual void brushSelectionDidFinish(BrushSelectionViewController& controller) = 0;
};

class BrushSelectionViewController : public ui::ViewController {
public:
    static constexpr double kDefaultBrushSize = 60;
    static constexpr float kDefaultBrushFeather = 0.65f;
    static constexpr float kDefaultBrushOpacity = 0.4f;
    // The slider ranges.
    static constexpr double kMinimumBrushSize = 10, kMaximumBrushSize = 110;

    BrushSelectionViewController() = default;

    unsigned brushShape() const { return brushShape_; }
    void setBrushShape(unsigned shape) { brushShape_ = shape; }
    double brushSize() const { return brushSize_; }
    void setBrushSize(double size) { brushSize_ = size; }
    double brushFeather() const { return brushFeather_; }
    void setBrushFeather(double feather) { brushFeather_ = feather; }
    double brushOpacity() const { return brushOpacity_; }
    void setBrushOpacity(double opacity) { brushOpacity_ = opacity; }
    std::shared_ptr<BrushSelectionViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<BrushSelectionViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // Actions.
    void brushShapeAction();
    void sizeSliderChanged();
    void featherSliderChanged();
    void opacitySliderChanged();
    // Moves a slider to the middle of its range, animated, and takes its value.
    void sliderResetAction(ui::Slider& slider);
    void resetAction();

    // The preview: the brush image at the preview's width in points, alpha opacity / 0.65.
    ui::Image getBrushImage() const;
    void updateBrushPreviewImage();
    void updateControls();

    const std::shared_ptr<ui::SegmentedControl>& brushShapeSegmentedControl() const { return shapeControl_; }
    const std::shared_ptr<ui::Slider>& sizeSlider() const { return sizeSlider_; }
    const std::shared_ptr<ui::Slider>& featherSlider() const { return featherSlider_; }
    const std::shared_ptr<ui::Slider>& opacitySlider() const { return opacitySlider_; }
    const std::shared_ptr<ui::ImageView>& brushImageView() const { return brushImageView_; }
    const std::shared_ptr<ui::Button>& resetButton() const { return resetButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    unsigned brushShape_ = 0;
    double brushSize_ = kDefaultBrushSize;
    double brushFeather_ = kDefaultBrushFeather;
    double brushOpacity_ = kDefaultBrushOpacity;
    std::weak_ptr<BrushSelectionViewControllerDelegate> delegate_;
    std::shared_ptr<ui::SegmentedControl> shapeControl_;
    std::shared_ptr<ui::Slider> sizeSlider_, featherSlider_, opacitySlider_;
    std::shared_ptr<ui::ImageView> brushImageView_, brushBGImageView_;
    std::shared_ptr<ui::Button> resetButton_;
};
