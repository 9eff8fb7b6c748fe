/*
 * Paints a button as a filled triangle and lays its title along the cut. The corner number drives
 * the rest: setCorner derives the title's turn and the path from it, layoutSubviews shifts the
 * title into the filled half, and draw fills the stored path beneath the button's own drawing.
 */
#include "tools/ui/ZOVTriangleButton.h"

#include <numbers>

#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

ZOVTriangleButton::ZOVTriangleButton(const base::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) {
    triangleButtonInit();
}

void ZOVTriangleButton::triangleButtonInit() {
    // The field starts at 0, so this call passes setCorner's equality check and produces the first
    // path and title turn.
    setCorner(1);
    setBackgroundColor(ui::Color::clear());
    if (auto label = titleLabel()) {
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Center);
    }
}

// For corners 1 and 3 the cut runs from top-left to bottom-right, for the others from bottom-left
// to top-right, so the turn changes sign.
double ZOVTriangleButton::titleRotationForCorner(unsigned corner) {
    constexpr double quarter = std::numbers::pi / 4;
    return corner == 1 || corner == 3 ? quarter : -quarter;
}

// With y growing downwards, corner 1 on a 100 by 60 button moves the title 15 right and 9 up.
base::Point ZOVTriangleButton::titleOffsetForCorner(unsigned corner) {
    switch (corner) {
        case 1: return {0.15, -0.15};
        case 2: return {0.15, 0.15};
        case 3: return {-0.15, 0.15};
        default: return {-0.15, -0.15};
    }
}

ui::BezierPath ZOVTriangleButton::trianglePathForCorner(unsigned corner, const base::Rect& bounds) {
    const base::Point topLeft{bounds.minX(), bounds.minY()}, topRight{bounds.maxX(), bounds.minY()};
    const base::Point bottomRight{bounds.maxX(), bounds.maxY()}, bottomLeft{bounds.minX(), bounds.maxY()};
    // The middle point of each row is the right angle; closing the path draws the diagonal.
    const base::Point corners[4][3] = {{topLeft, topRight, bottomRight},
                                       {topRight, bottomRight, bottomLeft},
                                       {bottomRight, bottomLeft, topLeft},
                                       {bottomLeft, topLeft, topRight}};
    const auto& points = corners[(corner >= 1 && corner <= 4 ? corner : 1) - 1];
    ui::BezierPath path;
    path.moveTo(points[0]);
    path.lineTo(points[1]);
    path.lineTo(points[2]);
    path.close();
    return path;
}

void ZOVTriangleButton::setCorner(unsigned corner) {
    if (corner == corner_) return;
    corner_ = corner;
    if (auto label = titleLabel())
        label->setTransform(base::AffineTransform::rotation(titleRotationForCorner(corner)));
    path_ = trianglePathForCorner(corner, bounds());
    ++layoutRequests_;
    setNeedsLayout();
    setNeedsDisplay();
}

void ZOVTriangleButton::setTriangleColor(const ui::Color& color) {
    fill_ = color;
    setNeedsDisplay();
}

void ZOVTriangleButton::setImage(const ui::Image&, unsigned) {
    base::log("ZOVTriangleButton does not support images");
}

void ZOVTriangleButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    auto label = titleLabel();
    if (!label) return;
    const base::Size size = bounds().size;
    const base::Point center = label->center();
    const base::Point offset = titleOffsetForCorner(corner_);
    // The title is rotated, so its bounds and centre are set instead of its frame, which is not
    // meaningful under a rotation. The offset is added to the centre left by the base layout.
    label->setBounds({0, 0, size.width, size.height});
    label->setCenter({center.x + offset.x * size.width, center.y + offset.y * size.height});
}

void ZOVTriangleButton::draw(ui::GraphicsContext& context, const base::Rect& rect) {
    // Without a colour set, no triangle is painted.
    if (fill_) {
        context.saveGState();
        context.setFillColor(*fill_);
        context.fillPath(path_);
        context.restoreGState();
    }
    ui::Button::draw(context, rect);
}
