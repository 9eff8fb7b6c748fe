// Small template pictures the viewer draws itself where the bundle has no image of that name (badges,
// the adjustments button).
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace ViewerGlyphs {

// The bundle image of that name, else the viewer's own drawing of it ("FlashOnButton",
// "FlashOffButton", "LivePhotoBadge", "LocationBadge", "AdjustmentsButton"), as a template.
ui::Image named(const std::string& name);

}  // namespace ViewerGlyphs
