// FICropGuideView: the passive drawing over the crop rectangle: composition guides (thirds with a centre
// cross, a square grid while straightening, or the golden sections and spiral), the border, four corner
// handles and the button that turns the golden figure. The crop overlay does all hit testing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class FICropGuideView : public ui::View {
public:
    static constexpr double kGoldenButtonSize = 32;

    static std::shared_ptr<FICropGuideView> create();
    FICropGuideView();

    // 0 border only, 1 composition guides, 2 square grid.
    std::int32_t guideType() const { return guideType_; }
    void setGuideType(std::int32_t type);
    double handleRadius() const { return handleRadius_; }
    void setHandleRadius(double radius);
    // -1 none, 0..3 a corner, 4 the golden-figure button, 5 the whole rectangle.
    std::int64_t activeHandle() const { return activeHandle_; }
    void setActiveHandle(std::int64_t handle);
    bool usingGoldenRatio() const { return usingGoldenRatio_; }
    void setUsingGoldenRatio(bool using_) { usingGoldenRatio_ = using_; }
    std::int64_t goldenRatioOrientation() const { return goldenRatioOrientation_; }
    void setGoldenRatioOrientation(std::int64_t orientation);
    // One step back: (orientation + 3) mod 4.
    void rotateGuideOrientationAnimated(bool animated);
    void updateRotateGoldenGridButtonOrientation();

    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

    // What is drawn: the main path (guides and border) and the golden-section path, before the
    // orientation transform; the transform the layers carry.
    const ui::BezierPath& mainPath() const { return mainPath_; }
    const ui::BezierPath& goldenSectionPath() const { return goldenPath_; }
    const base::AffineTransform& layerTransform() const { return layerTransform_; }
    const std::array<std::shared_ptr<ui::ImageView>, 4>& handleViews() const { return handleViews_; }
    bool handleIsLit(int index) const;
    const std::shared_ptr<ui::Button>& rotateGoldenGridButton() const { return rotateButton_; }

private:
    void setUp();
    void updateGridLayer();
    void updateHandleImages();
    void applyHandleImages();

    std::int32_t guideType_ = 0;
    double handleRadius_ = 24;
    std::int64_t activeHandle_ = -1;
    bool usingGoldenRatio_ = false;
    std::int64_t goldenRatioOrientation_ = 0;
    ui::BezierPath mainPath_, goldenPath_;
    base::AffineTransform layerTransform_;
    ui::Image handleImageInactive_, handleImageActive_;
    std::array<std::shared_ptr<ui::ImageView>, 4> handleViews_;
    std::shared_ptr<ui::Button> rotateButton_;
};

// The golden-ratio icon, its figure standing upright (the landscape figure turned a quarter anticlockwise,
// as the button's turns expect it): the application's "GoldenRatioButton" image, or the figure drawn
// in `color`.
ui::Image goldenRatioIcon(base::Size size, const ui::Color& color);
