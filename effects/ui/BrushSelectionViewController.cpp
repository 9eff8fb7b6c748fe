/*
 * Builds the brush popover in code and keeps the chosen shape, size, feather and opacity in step
 * with its controls and a live preview. Values set beforehand go into the fields only;
 * viewWillAppear then pushes them to the controls and draws the preview. From there data runs the
 * other way: a control sends ValueChanged, its handler reads the control into the field, and
 * updateBrushPreviewImage redraws. The full reset writes the fields first and pushes them out
 * again.
 */
#include "effects/ui/BrushSelectionViewController.h"

#include <algorithm>

#include "effects/core/UIImageBrush.h"
#include "platform/base/Localized.h"
#include "platform/ui/Label.h"

namespace {

// The preview side of 120 leaves room for the largest brush size, 110; raising that maximum past
// the side means enlarging the preview too.
constexpr double kBrushPopoverWidth = 280, kBrushPreviewSide = 120, kBrushRowHeight = 36, kBrushMargin = 12;
// The preview shows full opacity from this opacity up.
constexpr double kBrushPreviewOpaqueOpacity = 0.65;

}  // namespace

void BrushSelectionViewController::loadView() {
    // This sum mirrors the layout below and has to change with it: 12 + 120 + 12 around the
    // preview, 4 x 36 for the shape row and the three sliders, 44 for the button (36 high, 4 above
    // and below) and 12 at the bottom, 344 in all.
    const double height =
        kBrushMargin + kBrushPreviewSide + kBrushMargin + 4 * kBrushRowHeight + 44 + kBrushMargin;
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, kBrushPopoverWidth, height));
    root->setBackgroundColor(ui::Color::white(0.12));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Turns a member function into a control action that does nothing once the controller is gone.
    // A strong pointer here would close a cycle, since the controller holds the controls and the
    // controls hold their actions.
    auto bind = [weak](void (BrushSelectionViewController::*action)()) {
        return [weak, action] {
            if (auto self = std::static_pointer_cast<BrushSelectionViewController>(weak.lock()))
                ((*self).*action)();
        };
    };

    const base::Rect preview((kBrushPopoverWidth - kBrushPreviewSide) / 2, kBrushMargin, kBrushPreviewSide,
                             kBrushPreviewSide);
    // Two views share one frame: the black backdrop stays opaque and carries the shadow, while the
    // brush view in front takes the opacity as its alpha.
    brushBGImageView_ = std::make_shared<ui::ImageView>(preview);
    brushBGImageView_->setBackgroundColor(ui::Color::black());
    root->addSubview(brushBGImageView_);
    brushImageView_ = std::make_shared<ui::ImageView>(preview);
    root->addSubview(brushImageView_);
    // In a window narrower than the popover the preview stays centred and the rows narrow.
    for (const auto& image : {brushBGImageView_, brushImageView_})
        image->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                   ui::Autoresizing::FlexibleRightMargin);

    double y = preview.maxY() + kBrushMargin;
    // The index of a segment is stored directly as the brush shape number, so the order of these
    // titles must follow the shape numbering.
    shapeControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"\u25CF", "\u2503", "\u2501", "\u2572", "\u2571"});
    shapeControl_->setFrame(
        {kBrushMargin, y + 4, kBrushPopoverWidth - 2 * kBrushMargin, kBrushRowHeight - 8});
    shapeControl_->addTarget(bind(&BrushSelectionViewController::brushShapeAction),
                             ui::ControlEvent::ValueChanged);
    shapeControl_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    root->addSubview(shapeControl_);
    y += kBrushRowHeight;

    // Each row carries the address of the member that keeps its slider, so one loop can build all
    // three. Opacity starts at 0.05, so the slider cannot choose a brush that paints nothing.
    struct Row {
        const char* title;
        std::shared_ptr<ui::Slider>* slider;
        double minimum, maximum;
        void (BrushSelectionViewController::*changed)();
    } rows[] = {{"Size", &sizeSlider_, kMinimumBrushSize, kMaximumBrushSize,
                 &BrushSelectionViewController::sizeSliderChanged},
                {"Feather", &featherSlider_, 0, 1, &BrushSelectionViewController::featherSliderChanged},
                {"Opacity", &opacitySlider_, 0.05, 1, &BrushSelectionViewController::opacitySliderChanged}};
    for (const Row& row : rows) {
        auto label = std::make_shared<ui::Label>(base::Rect(kBrushMargin, y, 70, kBrushRowHeight));
        label->setText(base::localized(row.title));
        label->setTextColor(ui::Color::white());
        root->addSubview(label);
        auto slider = std::make_shared<ui::Slider>();
        // The label takes 70 points and a gap of 4 follows, so the slider runs from x 86 to 268,
        // level with the right edge of the shape control.
        slider->setFrame({kBrushMargin + 74, y, kBrushPopoverWidth - 2 * kBrushMargin - 74, kBrushRowHeight});
        slider->setMinimumValue(row.minimum);
        slider->setMaximumValue(row.maximum);
        slider->addTarget(bind(row.changed), ui::ControlEvent::ValueChanged);
        // The action is stored in the slider itself, so a strong pointer to it would keep the
        // slider alive for good.
        std::weak_ptr<ui::Slider> weakSlider = slider;
        // A double tap puts the slider back to the middle of its range.
        slider->addTarget(
            [weak, weakSlider] {
                auto self = std::static_pointer_cast<BrushSelectionViewController>(weak.lock());
                if (auto s = weakSlider.lock(); self && s) self->sliderResetAction(*s);
            },
            ui::ControlEvent::TouchDownRepeat);
        slider->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        *row.slider = slider;
        root->addSubview(slider);
        y += kBrushRowHeight;
    }

    resetButton_ = std::make_shared<ui::Button>(
        ui::ButtonType::System, base::Rect(kBrushMargin, y + 4, kBrushPopoverWidth - 2 * kBrushMargin, 36));
    resetButton_->setTitle(base::localized("Reset"));
    resetButton_->addTarget(bind(&BrushSelectionViewController::resetAction),
                            ui::ControlEvent::TouchUpInside);
    resetButton_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    root->addSubview(resetButton_);
    setView(root);
}

void BrushSelectionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    brushBGImageView_->layer().setShadowRadius(5);
    brushBGImageView_->layer().setShadowOpacity(1);
    brushBGImageView_->layer().setShadowOffset({0, 0});
}

void BrushSelectionViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    setPreferredContentSize(view()->bounds().size);
    // The setters leave the controls alone, so values set since the last showing reach them only
    // here.
    updateControls();
    updateBrushPreviewImage();
}

void BrushSelectionViewController::updateControls() {
    if (!isViewLoaded()) return;
    shapeControl_->setSelectedSegmentIndex(int(brushShape_));
    sizeSlider_->setValue(float(brushSize_));
    featherSlider_->setValue(float(brushFeather_));
    opacitySlider_->setValue(float(brushOpacity_));
}

void BrushSelectionViewController::brushShapeAction() {
    // A negative index, meaning no selection, becomes shape 0; cast directly to unsigned it would
    // turn into a huge shape number.
    brushShape_ = unsigned(std::max(0, shapeControl_->selectedSegmentIndex()));
    updateBrushPreviewImage();
}

void BrushSelectionViewController::sizeSliderChanged() {
    brushSize_ = sizeSlider_->value();
    updateBrushPreviewImage();
}

void BrushSelectionViewController::featherSliderChanged() {
    brushFeather_ = featherSlider_->value();
    updateBrushPreviewImage();
}

void BrushSelectionViewController::opacitySliderChanged() {
    brushOpacity_ = opacitySlider_->value();
    updateBrushPreviewImage();
}

// The middle is not always the default that resetAction restores: size gives 60, which is, but
// feather gives 0.5 against 0.65 and opacity 0.525 against 0.4.
void BrushSelectionViewController::sliderResetAction(ui::Slider& slider) {
    slider.setValue((slider.minimumValue() + slider.maximumValue()) / 2, true);
    // The rest of the double tap's press moves the slider no more (its release would take it back).
    slider.cancelTrackingWithEvent(nullptr);
    // The handler bound to this slider copies its value into the field and redraws the preview, so
    // this has to follow setValue.
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

// Sets the fields directly rather than through the sliders' handlers, then brings the controls
// into line and draws the preview once. Before the view is loaded only the fields change.
void BrushSelectionViewController::resetAction() {
    brushShape_ = 0;
    brushSize_ = kDefaultBrushSize;
    brushFeather_ = kDefaultBrushFeather;
    brushOpacity_ = kDefaultBrushOpacity;
    updateControls();
    updateBrushPreviewImage();
}

ui::Image BrushSelectionViewController::getBrushImage() const {
    // Before loadView has made the image view, the layout constant stands in for its width, so an
    // image can be had without loading the view.
    const int dimension =
        brushImageView_ ? int(brushImageView_->bounds().size.width) : int(kBrushPreviewSide);
    return UIImageBrush::brushImageWithImageDimension(dimension, brushShape_, float(brushSize_),
                                                      float(brushFeather_));
}

// Opacity is not part of the image; it becomes the view's alpha. The default 0.4 gives 0.4 / 0.65,
// about 0.62, and settings from 0.65 to 1 look the same.
void BrushSelectionViewController::updateBrushPreviewImage() {
    if (!isViewLoaded()) return;
    brushImageView_->setImage(getBrushImage());
    brushImageView_->setAlpha(std::min(1.0, brushOpacity_ / kBrushPreviewOpaqueOpacity));
}
