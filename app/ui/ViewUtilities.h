// Operations on views shared by many screens: content cross-fades and the layer shadow.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ViewUtil {

// The next change of the view's content cross-fades over `duration` seconds (ease in, ease out).
void fadeAnimationWithDuration(ui::View& view, double duration);

// Lays a snapshot of the view as it looks now over it, then after 0.01 s fades the snapshot out over
// 0.25 s and removes it, so changes made right after the call cross-fade from the old look.
void crossFadeCurrentUpdates(const std::shared_ptr<ui::View>& view);
inline constexpr double kCrossFadeDelay = 0.01;
inline constexpr double kCrossFadeDuration = 0.25;

// A black layer shadow with no offset, full opacity and the radius, rasterised at the screen's scale.
void setShadowWithRadius(ui::View& view, double radius);

}  // namespace ViewUtil
