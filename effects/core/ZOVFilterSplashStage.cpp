/*
 * Hands the filter manager a callback that draws one splash effect with a manager of its own, so
 * no mask, cached output or filter input carries over between renders.
 */
#include "effects/core/ZOVFilterSplashStage.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "effects/core/ZOVFilterSplashEffectManager.h"

void installFilterSplashStage() {
    ZOVFilterManager::setFilterSplashRenderer(
        [](const imaging::Image& image, const std::string& effectId, double strength,
           const std::shared_ptr<imaging::Context>& context, imaging::ColorSpace intermediate) {
            ZOVFilterSplashEffectManager manager(context, intermediate);
            manager.setStrength(strength);
            return manager.imageWithEffect(image, effectId);
        });
}
