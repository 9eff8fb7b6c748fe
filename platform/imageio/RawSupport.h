// LibRaw opened on a buffer with this layer's limits; shared by the RAW codec and the RAW filter.
#pragma once

#include "platform/base/Error.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imageio::rawsupport {

// LibRaw with the file opened and its sizes checked against the pixel limits (nothing unpacked yet).
base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size);
// EXIF orientation number of LibRaw's flip value.
int orientationFromFlip(int flip);
base::Error rawError(int code);

}  // namespace imageio::rawsupport
