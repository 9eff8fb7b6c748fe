// The built-in filters, one registration function per family. A new family adds its function here
// and to the list in BuiltInFilters.cpp.
#pragma once

namespace imaging::filters {

void registerBuiltInFilters();

void registerGeometryFilters();     // CIAffineTransform, CIAffineClamp, CIAffineTile, CICrop,
                                    // CILanczosScaleTransform
void registerGeneratorFilters();    // CIConstantColorGenerator
void registerColorFilters();        // CIColorMatrix, CIColorInvert, CIColorControls
void registerBlurFilters();         // CIGaussianBlur
void registerCompositingFilters();  // source over/atop/out, blends with masks, dissolve

}  // namespace imaging::filters
