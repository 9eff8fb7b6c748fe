// The viewer's small pictures (badges, the adjustments button): bundle images shown as templates, so that
// they take the colour of the bar or label they sit on.
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace ViewerGlyphs {

// The bundle image of that name ("FlashOnButton", "FlashOffButton", "LivePhotoBadge", "LocationBadge",
// "AdjustmentsButton"), as a template.
ui::Image named(const std::string& name);

}  // namespace ViewerGlyphs
