/*
 * Registers the engine's filters by name with the imaging registry and leaves names that are
 * already taken alone, so registerEngineFilters can run again without replacing a factory.
 */
#include "engine/core/ZOVEngineFilters.h"

#include <memory>

#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVImageCollageFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/imaging/Filter.h"

namespace {

// T needs a default constructor, and each request to the factory makes a new object with its own
// inputs and caches.
template <typename T>
void registerIfAbsent(const char* name) {
    if (!imaging::Filter::isRegistered(name))
        imaging::Filter::registerFilter(name, [] { return std::make_shared<T>(); });
}

}  // namespace

void registerEngineFilters() {
    registerIfAbsent<ZOVDevelopFilter>("ZOVDevelopFilter");
    registerIfAbsent<ZOVBlurFilter>("ZOVBlurFilter");
    registerIfAbsent<ZOVSharpenFilter>("ZOVSharpenFilter");
    registerIfAbsent<ZOVPresenceFilter>("ZOVPresenceFilter");
    registerIfAbsent<ZOVRadialWavesFilter>("ZOVRadialWavesFilter");
    registerIfAbsent<ZOVImageCollageFilter>("ZOVImageCollageFilter");
    // Written out because this filter is made by its own create function, which the template above
    // does not call.
    if (!imaging::Filter::isRegistered("ZOVStainedGlassFilter"))
        imaging::Filter::registerFilter("ZOVStainedGlassFilter",
                                        [] { return std::shared_ptr<imaging::Filter>(ZOVStainedGlassFilter::create()); });
}
