// Registers the collage screen where other screens reach it: the thumbnail grid's and the home
// screen's collage road, and the collage activity in the viewer's share sheet.
#pragma once

void installCollageRoads();
