/*
 * Fills the filter registry family by family, in one pass; filters of a family left out of this
 * list are not registered by this call.
 */
#include "platform/imaging/filters/BuiltInFilters.h"
#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

void registerBuiltInFilters() {
    registerGeometryFilters();
    registerGeneratorFilters();
    registerColorFilters();
    registerBlurFilters();
    registerCompositingFilters();
    registerColorEffectFilters();
    registerBlendModeFilters();
    registerPatternFilters();
    registerStylizeFilters();
    registerDistortionFilters();
    registerReductionFilters();
}

}  // namespace imaging::filters
