// ZOVTriangleButton: a button painted as one right-angled half of its rectangle, cut along a diagonal,
// with its title turned 45 degrees along that diagonal.
#pragma once

#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"

class ZOVTriangleButton : public ui::Button {
public:
    explicit ZOVTriangleButton(const base::Rect& frame = {});

    // 1 to 4: the right angle at the top-right, bottom-right, bottom-left or top-left corner.
    unsigned corner() const { return corner_; }
    void setCorner(unsigned corner);
    // The fill of the triangle (the view's own background stays clear).
    void setTriangleColor(const ui::Color& color);
    std::optional<ui::Color> triangleColor() const { return fill_; }
    const ui::BezierPath& trianglePath() const { return path_; }
    // Images are not supported: logged, nothing changes.
    void setImage(const ui::Image& image, unsigned state = ui::ControlState::Normal);

    // The title's turn and offset (fractions of width and height) for a corner.
    static double titleRotationForCorner(unsigned corner);
    static base::Point titleOffsetForCorner(unsigned corner);
    // The triangle, in path order, for a corner in `bounds`.
    static ui::BezierPath trianglePathForCorner(unsigned corner, const base::Rect& bounds);
    int layoutPassesRequested() const { return layoutRequests_; }

    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    void triangleButtonInit();
    unsigned corner_ = 0;
    ui::BezierPath path_;
    std::optional<ui::Color> fill_;
    int layoutRequests_ = 0;
};
