// The collage thumbnail: several photos as framed prints stacked at slightly different angles,
// drawn on the CPU; the same arguments always give the same picture.
#pragma once

#include <optional>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace UIImageCollageFilter {

// The seed the collage reseeds the process's generator with (0 until set).
long seedValue();
void setSeedValue(long seed);

// Prints of the images (later ones on top) on a canvas of `size` points at the screen's scale, each
// turned about the centre by up to `maxRotationAngle`, fitted without enlarging into the box that
// stays inside the canvas when turned, with a frame 2 % of the canvas width wide. Null (logged) for a
// zero width or height.
ui::Image imageCollageWithImages(const std::vector<ui::Image>& images, base::Size size,
                                 double maxRotationAngle, const ui::Color& frameColor,
                                 std::optional<ui::Color> backgroundColor);

}  // namespace UIImageCollageFilter
