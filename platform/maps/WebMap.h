// maps::webMapURL: the web page that shows a place on a map, for desktops without a map application.
#pragma once

#include <string>

#include "platform/maps/MapGeometry.h"

namespace maps {

// The web map's URL template ("{lat}", "{lon}"): the "Maps.WebMapURLTemplate" setting when it is an
// https address, else OpenStreetMap's page.
std::string webMapURLTemplate();
inline constexpr const char* kDefaultWebMapURLTemplate =
    "https://www.openstreetmap.org/?mlat={lat}&mlon={lon}#map=16/{lat}/{lon}";
// The web map page of `coordinate`.
std::string webMapURL(Coordinate coordinate);

}  // namespace maps
