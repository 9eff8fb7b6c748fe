// The grid's HDR and flash-fusion roads: registers the two fusion activities with the browser.
#pragma once

#include "browser/ui/ZOVBrowserRoutes.h"

namespace FusionRoutes {

// Sets the routes' fusion activity: HDR fusion for three exposures, the flash mixer for a pair.
void install(ZOVBrowserRoutes& routes);

}  // namespace FusionRoutes
