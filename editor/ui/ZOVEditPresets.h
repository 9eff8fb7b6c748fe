// The editor's side of the presets list: whether there is anything to store, what a new preset takes,
// and applying a preset as one undo step.
#pragma once

#include <string>

#include "editmodel/core/ZOVImageAdjustments.h"

class ZOVEditViewController;

namespace ZOVEditPresets {

// True when the photo has recorded adjustments or the document is not at its defaults.
bool canCreatePreset(ZOVEditViewController& editor);
// The recorded adjustments, with the document's active settings appended as one more step when the
// document is not at its defaults.
ZOVImageAdjustments currentImageAdjustments(ZOVEditViewController& editor);
// Applies the preset's steps on top of the current settings (rendering into the base image as stored
// lists do) as one undo step named `Apply preset "<title>"`, then hides the side menu. A preset whose
// settings do not fit the document, or one given before the working image is loaded, is not applied
// (false).
bool applyPreset(ZOVEditViewController& editor, const std::string& title, const ZOVImageAdjustments& adjustments);

}  // namespace ZOVEditPresets
