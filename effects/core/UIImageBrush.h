// UIImageBrush: the brush stamp picture — a white ellipse of one of five shapes on a transparent square,
// softened by a blur for feathered brushes. The stroke renderer's brush texture and the brush
// popover's preview are made from it.
#pragma once

#include "platform/ui/Image.h"

namespace UIImageBrush {

// The brush shapes: a circle, narrow upright, narrow lying, and the two narrow ones turned by -pi/4.
constexpr unsigned kBrushShapeCount = 5;

// An N x N image (scale 1) with a white ellipse centred in it: S x S for shape 0, 0.2 S x S for shapes
// 1 and 3, S x 0.2 S for shapes 2 and 4 (3 and 4 turned by -pi/4 about the centre; shapes past 4 draw
// as 0). A feather F above 0 blurs it with the normalised radius 0.05 x F. Null for N < 1.
ui::Image brushImageWithImageDimension(int dimension, unsigned brushShape, float brushSize,
                                       float brushFeather);

}  // namespace UIImageBrush
