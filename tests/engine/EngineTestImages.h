// Shared by the engine's tests: a small synthetic photo, GPU renders to float pixels, snapshots.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"

namespace enginetest {

// A width x height sRGB picture with sky, foliage, skin, a grey ramp, deep shadows and clipped
// highlights: the tones and colours the develop and lighting filters act on.
imaging::Bitmap testPhoto(int width = 96, int height = 64);
// A render context with working space linear sRGB, made once per process (null without GL).
std::shared_ptr<imaging::Context> context();
// The image's extent rendered into straight sRGB floats, R, G, B, A per pixel, top row first.
std::vector<std::array<float, 4>> renderFloats(const imaging::Image& image,
                                               imaging::ColorSpace space = imaging::ColorSpace::SRGB,
                                               const imaging::Context* renderer = nullptr);
// A context without colour management (values pass as they are), made once per process.
std::shared_ptr<imaging::Context> unmanagedContext();
// Writes the image's extent as $PIXQUA_SNAPSHOT_DIR/engine/<name>.png when that folder is set.
void writeSnapshot(const std::string& name, const imaging::Image& image);

}  // namespace enginetest
