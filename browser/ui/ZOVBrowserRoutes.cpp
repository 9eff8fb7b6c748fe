#include "browser/ui/ZOVBrowserRoutes.h"

ZOVBrowserRoutes& ZOVBrowserRoutes::shared() {
    static ZOVBrowserRoutes routes;
    return routes;
}
