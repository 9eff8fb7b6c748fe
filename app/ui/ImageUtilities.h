// Image operations shared by many screens: crops, rotation, aspect-fit and aspect-fill drawing, and
// recolouring an image's coverage.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace ImageUtil {

// The part of the image inside `rect` (points of the image, origin top-left), as a new image of the
// rectangle's size. An image of 8 bits per pixel (a grey mask) gives a grey image of w x h pixels at
// scale 1; others give an image at the main screen's scale with transparency outside the image.
ui::Image imageCroppedToRect(const ui::Image& image, const base::Rect& rect);
// The centred square of the smaller side.
ui::Image imageCroppedToSquare(const ui::Image& image);
// The image turned by `degrees` (clockwise on screen) about its centre, on a canvas grown to the
// turned bounds, at the main screen's scale.
ui::Image imageRotatedByDegrees(const ui::Image& image, double degrees);

// The image drawn into `rect` scaled to fit inside it (fit) or to cover it (fill, clipped to rect),
// keeping its aspect ratio and centred.
void drawInRectAspectFit(const ui::Image& image, ui::GraphicsContext& context, const base::Rect& rect,
                         ui::BlendMode blendMode = ui::BlendMode::Normal, double alpha = 1);
void drawInRectAspectFill(const ui::Image& image, ui::GraphicsContext& context, const base::Rect& rect,
                          ui::BlendMode blendMode = ui::BlendMode::Normal, double alpha = 1);
// Where the two operations above draw the image.
base::Rect aspectFitDrawingRect(base::Size imageSize, const base::Rect& rect);
base::Rect aspectFillDrawingRect(base::Size imageSize, const base::Rect& rect);

// A new image of the same size (main screen's scale) whose every covered pixel is `color`, with the
// image's alpha.
ui::Image tintedImageWithColor(const ui::Image& image, const ui::Color& color);

}  // namespace ImageUtil
