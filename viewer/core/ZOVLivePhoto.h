// ZOVLivePhoto: a Live Photo as the viewer shows it: its still at display size, the still's size in
// points, and the identifier of the library item whose paired video plays with it.
#pragma once

#include <string>

#include "platform/base/Geometry.h"
#include "platform/ui/Image.h"

struct ZOVLivePhoto {
    ui::Image stillImage;
    base::Size size;
    std::string assetLocalIdentifier;
};
