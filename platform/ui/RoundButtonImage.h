// ui::roundButtonImage: an icon in a round button image (a filled, outlined circle with the icon in the
// tint colour at its own size in the middle), the look of the handles of movable overlays.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace ui {

// An image of `size` points at the screen's scale: the oval inset by 2 points filled with `fill` and
// stroked 1 point wide with `border`, then the icon recoloured in `tint`, centred and not scaled.
Image roundButtonImage(const Image& icon, base::Size size, const Color& tint, const Color& border,
                       const Color& fill);

}  // namespace ui
