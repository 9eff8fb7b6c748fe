// The catalogue of built-in filters beyond the framework's own set, one registration function per
// family (called from registerBuiltInFilters), and the small helpers the families share.
#pragma once

#include <string>

#include "platform/imaging/KernelFilter.h"

namespace imaging::filters {

void registerColorEffectFilters();  // cubes, tones, maps, photo effects, vignette, highlights and shadows
void registerBlendModeFilters();    // Porter-Duff and arithmetic compositing, the blend modes
void registerPatternFilters();  // gradients, stripes, star shine, noise, text; straighten, perspective tile
void registerStylizeFilters();  // unsharp mask, variable blur, convolution, crystallize, screens, bloom
void registerDistortionFilters();  // circle splash, hole, pinch, twirl, vortex, light tunnel, kaleidoscope,
                                   // flash
void registerReductionFilters();   // area average

namespace catalogue {

// A colour input as an infinite image, so that kernels read it in the context's working space.
Image colorImage(const Filter& filter, const std::string& key, const Color& fallback);

// A point input (x, y).
base::Point pointForKey(const Filter& filter, const std::string& key);

// A rectangle grown by `amount` on every side; null and infinite rectangles stay as they are.
base::Rect outset(const base::Rect& rect, double amount);

// The Gaussian blur of `image` with standard deviation `sigma` (the built-in "CIGaussianBlur").
Image gaussianBlur(const Image& image, double sigma);

// A kernel of the framework's own sources (fixed text: a failed parse is a programming error).
std::shared_ptr<const Kernel> kernelFromSource(const char* source);

// GLSL helpers shared by the colour kernels: Rec. 709 luma, the sRGB curve on linear values.
extern const char* const kColorHelpers;

}  // namespace catalogue

}  // namespace imaging::filters
