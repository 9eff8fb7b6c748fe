// ZOVLivePhoto: a Live Photo as the viewer shows it: its still at display size, the still's size in
// points, the identifier of its library item and the file of the paired video that plays with it.
#pragma once

#include <string>

#include "platform/base/Geometry.h"
#include "platform/ui/Image.h"

struct ZOVLivePhoto {
    ui::Image stillImage;
    base::Size size;
    std::string assetLocalIdentifier;
    std::string pairedVideoPath;  // empty when the item has none
};
