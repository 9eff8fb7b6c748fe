// EditSettingsCheck: whether stored edit settings (saved adjustment data, the last used adjustments) are
// settings of this system's edit document, checked whole before any of them is applied.
#pragma once

#include <optional>
#include <string>

#include "editmodel/core/FilterSettings.h"
#include "platform/base/Value.h"

class ZOVImageAdjustments;

namespace EditSettingsCheck {

// Why the settings cannot be applied (an unknown filter or parameter, a value of another kind, a number
// that is not finite), or none when every entry fits the document.
std::optional<std::string> problemWithSettings(const base::Dictionary& settings);
// The same for every step of a list of recorded adjustments.
std::optional<std::string> problemWithAdjustments(const ZOVImageAdjustments& adjustments);

}  // namespace EditSettingsCheck
