// Drawing one bitmap image over another on the CPU, stretched or tiled, optionally through a mask
// (its grey values are coverage: the receiver stays where the mask is black), with a blend mode and
// an opacity. Results have the receiver's size in pixels, scale 1; a null receiver gives null.
#pragma once

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace UIImageCompositing {

ui::Image imageOverlayedWithImage(const ui::Image& image, const ui::Image& overlay,
                                  const ui::Image& mask = {}, double alpha = 1,
                                  ui::BlendMode blendMode = ui::BlendMode::Normal);
// The overlay repeated at its own pixel size from the top-left corner, row by row, over the whole
// canvas; an overlay without pixels draws nothing.
ui::Image imageOverlayedWithTexture(const ui::Image& image, const ui::Image& texture,
                                    const ui::Image& mask = {}, double alpha = 1,
                                    ui::BlendMode blendMode = ui::BlendMode::Normal);

}  // namespace UIImageCompositing
