// LibraryImport: adds the image and video files of a folder (and its subfolders) to the photo
// library, copying them; the originals are never moved or changed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/photos/PhotoLibrary.h"

namespace LibraryImport {

struct Summary {
    std::size_t imported = 0;
    std::size_t skipped = 0;  // not an image or video file
    std::size_t failed = 0;
};

// Whether a file name has an extension the library takes.
bool isImportableName(const std::string& name);
// Imports `folder` into `library`; `progress` (optional) is told (done, total) after each batch.
base::Result<Summary> importFolder(
    photos::PhotoLibrary& library, const std::string& folder,
    const std::function<void(std::size_t done, std::size_t total)>& progress = nullptr);

}  // namespace LibraryImport
