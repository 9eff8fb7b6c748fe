// FrameDrawingMetrics: where the photo, the mat and the frame of a framed picture go, in output units.
#pragma once

#include "platform/base/Geometry.h"

struct FrameDrawingMetrics {
    double scale = 0;           // photo pixels to output units
    double diagonal = 0;        // the photo's diagonal
    base::Size photoSize;       // the photo's drawn size
    double frameMargin = 0;     // the part of the frame band outside the photo
    double frameThickness = 0;  // the frame band's thickness t
    double matWidth = 0;
    double borderWidth = 0;  // frame margin plus mat width
    base::Size size;         // the framed picture's outer size W x H
    base::Point origin;      // the framed picture's outer top-left corner in the destination
    base::Point photoOrigin;
};
