// Turning a camera's stills into photos: pixel conversions, files (JPEG, HEIF, DNG) and metadata.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/capture/Driver.h"
#include "platform/capture/PixelBuffer.h"

#include <memory>
#include <optional>
#include <string>

namespace capture::detail {

bool canEncodeHEVC();
// The BGRA picture scaled to fit width x height (a side of 0 follows the other; both 0: 256 x 256).
std::shared_ptr<PixelBuffer> scaledBGRA(const PixelBuffer& image, int width, int height);
// BGRA to 8-bit 4:2:0 bi-planar full range (BT.601).
std::shared_ptr<PixelBuffer> toBiPlanar(const PixelBuffer& image);
// A JPEG ("jpeg") or HEIF ("hvc1") file of the BGRA picture with the metadata.
base::Result<base::Data> encodeProcessed(const PixelBuffer& image, const std::string& codec,
                                         std::optional<double> quality, const base::Dictionary& metadata);
// The DNG of the mosaic, with the BGRA preview when given.
base::Result<base::Data> encodeRaw(const RawMosaic& mosaic, const base::Dictionary& metadata,
                                   const PixelBuffer* preview);
// The metadata of a still: orientation, the camera's make and model, the exposure.
base::Dictionary photoMetadata(const StillFrame& still, const std::string& make, const std::string& model,
                               int orientation, base::Date date);

}  // namespace capture::detail
