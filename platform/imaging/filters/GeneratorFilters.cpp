// Generators: images without an input image.
#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

// Registers a generator that turns a colour, opaque red by default, into a constant-colour image,
// or returns an empty Image when no colour can be read.
void registerGeneratorFilters() {
    registerFunctionFilter("CIConstantColorGenerator", {colorInput("inputColor", "Color", Color{1, 0, 0, 1})},
                           [](const Filter& filter) {
                               auto color = filter.colorForKey("inputColor");
                               return color ? Image::constantColor(*color) : Image();
                           });
}

}  // namespace imaging::filters
