// Writes an output image in one of the output settings' file formats, with or without its metadata,
// into a folder under a name that came from outside (typed by the user, or an original file name).
// The name passes the outside-name rule and gets the format's extension; the file is encoded first
// and then written under a temporary name and renamed, never over a file that is there.
#pragma once

#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

namespace ImageOutputWriter {

// The file name for an outside name in a format: its last component with separators and ".." refused
// (none: "Image"), its extension replaced by the format's.
std::string outputFileName(const std::string& outsideName, int fileFormat);

// The path written, or the error (EEXIST when a file of that name is there).
base::Result<std::string> writeImage(const imageio::Bitmap& image, const base::Value& metadata, bool keepMetadata,
                                     int fileFormat, const std::string& folder, const std::string& outsideName);

}  // namespace ImageOutputWriter
