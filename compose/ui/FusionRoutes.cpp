/*
 * Installs a factory that makes a new activity on each call, where every kind other than HDR gets
 * the flash mixer.
 */
#include "compose/ui/FusionRoutes.h"

#include "compose/ui/ZOVFlashMixerActivity.h"
#include "compose/ui/ZOVHDRFusionActivity.h"

void FusionRoutes::install(ZOVBrowserRoutes& routes) {
    routes.fusionActivity = [](ZOVFusionKind kind) -> std::shared_ptr<ZOVFusionActivity> {
        if (kind == ZOVFusionKind::HDR) return std::make_shared<ZOVHDRFusionActivity>();
        return std::make_shared<ZOVFlashMixerActivity>();
    };
}
