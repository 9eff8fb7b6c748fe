// The viewer's background picture of an item: its 10 x 10 thumbnail blurred, darkened by half and
// saturated, rendered off the main thread with a render context kept per thread.
#pragma once

#include "platform/ui/Image.h"

namespace ZOVViewerBackground {

inline constexpr double kThumbnailSide = 10;

// The background of a thumbnail; null for a null thumbnail or a failed render. Any thread.
ui::Image render(const ui::Image& thumbnail);

}  // namespace ZOVViewerBackground
