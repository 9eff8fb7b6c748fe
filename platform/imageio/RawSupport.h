// LibRaw opened on a buffer with this layer's limits; shared by the RAW codec and the RAW filter.
#pragma once

#include "platform/base/Error.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace imageio::rawsupport {

// LibRaw with the file opened and its sizes checked against the pixel limits (nothing unpacked yet).
base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size);
// EXIF orientation number of LibRaw's flip value.
int orientationFromFlip(int flip);
base::Error rawError(int code);

// Developed pixels in memory, released through LibRaw.
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)>;
// Unpacks and develops an opened file under the options already set on it. Before and between its
// steps it asks `gone` whether anyone still wants it, and stops with kErrorCancelled when nobody does.
base::Result<ProcessedImage> develop(LibRaw& raw, const std::function<bool()>& gone);
// The process's exit (RawFilter::stopDevelops): the readers that show a picture have gone; a develop
// under way whose readers have all gone stops at once, within LibRaw's loops.
void setDevelopsStopped(bool stopped);
bool developsStopped();

}  // namespace imageio::rawsupport
