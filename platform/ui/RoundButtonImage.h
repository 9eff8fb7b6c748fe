// ui::roundButtonImageWithSize: the round handle-button picture made from an icon (a filled, outlined disc
// with the recoloured icon in the middle), used by the handles of on-photo stickers and texts.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace ui {

// A new image of `size` points at the screen's scale on a transparent ground: the disc inscribed in the
// rectangle inset by 2 points, filled with `fillColor` and stroked 1 point wide in `borderColor`, and
// `icon` recoloured in `tintColor` at its own size, centred.
Image roundButtonImageWithSize(const Image& icon, base::Size size, const Color& tintColor,
                               const Color& borderColor, const Color& fillColor);

}  // namespace ui
