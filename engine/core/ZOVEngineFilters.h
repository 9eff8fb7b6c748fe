// The engine's filter classes under their names in the image-filter registry, for the code that makes
// filters by name (the filter-splash effects). Names that are registered already keep their factory.
#pragma once

void registerEngineFilters();
