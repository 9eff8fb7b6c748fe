// CIImageUtil: the small image operations the whole system uses — inverting, square cropping,
// scaling, moving to the origin, compositing with opacity or a mask, alpha to colour, bitmaps.
#pragma once

#include <optional>
#include <string>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"
#include "platform/ui/Image.h"

namespace CIImageUtil {

// The first image of a file turned upright by its stored orientation (files without one come as
// stored), its longer side at most maxPixelSize (0: full size); none when the file cannot be read.
imaging::Image imageWithContentsOfURLApplyingOrientation(const std::string& path, int maxPixelSize = 0);

imaging::Image invertedImage(const imaging::Image& image);
imaging::Image croppedToSquare(const imaging::Image& image);
imaging::Image imageByScalingToSize(const imaging::Image& image, base::Size size);
imaging::Image imageByApplyingScale(const imaging::Image& image, base::Size scale, bool hardEdges);
imaging::Image imageByScalingToFitSize(const imaging::Image& image, base::Size size);
imaging::Image imageTransformedToOrigin(const imaging::Image& image);
imaging::Image imageByCompositingOverImage(const imaging::Image& image, const imaging::Image& background,
                                           double opacity);
imaging::Image imageByCompositingOverImage(const imaging::Image& image, const imaging::Image& background,
                                           const std::string& compositingFilterName, double opacity);
imaging::Image imageByCompositingOverImage(const imaging::Image& image, const imaging::Image& background,
                                           const imaging::Image& maskImage);
imaging::Image imageByApplyAlphaMaskWithColor(const imaging::Image& image, const imaging::Color& color);

// The whole extent rendered to a bitmap (none given: sRGB); none when nothing renders.
std::optional<imaging::Bitmap> createCGImageWithContext(const imaging::Image& image,
                                                        const imaging::Context& context,
                                                        std::optional<imaging::ColorSpace> colorSpace,
                                                        imaging::PixelFormat format);
// The bitmap an image was made from, unrendered; otherwise an sRGB RGBA8 render with a context on
// the calling thread's current GL context (or a private one).
std::optional<imaging::Bitmap> bitmapOf(const imaging::Image& image);

// Bitmap renders wrapped as UI images (scale 1, up), or with a display scale in the screen's colour
// space (sRGB: desktop screens are taken as sRGB).
std::optional<ui::Image> createUIImageWithContext(const imaging::Image& image,
                                                  const imaging::Context& context,
                                                  std::optional<imaging::ColorSpace> colorSpace,
                                                  imaging::PixelFormat format);
std::optional<ui::Image> createUIImageWithContext(const imaging::Image& image,
                                                  const imaging::Context& context, double scale);
// The bitmap the image was made from, wrapped unrendered; else an sRGB RGBA8 render.
std::optional<ui::Image> UIImage(const imaging::Image& image);

// The Metal-texture copy (textureBackedImageUsingMTLDevice) has no counterpart on Linux: callers
// keep the GL road (CIImageFromGLTexture).

}  // namespace CIImageUtil
