// LibraryImport: adds the image and video files of a folder (and its subfolders) to the photo
// library, copying them; the originals are never moved or changed. Every file found is imported,
// skipped or refused with its own reason, and one bad file never fails the others.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/photos/PhotoLibrary.h"

namespace LibraryImport {

enum class Outcome { Imported, Skipped, Failed };

// One file (or folder) that was not imported, and why.
struct FileReport {
    std::string path;
    Outcome outcome = Outcome::Failed;
    std::string reason;  // "empty", "too large", "not an image", "not a movie", "cannot be read: ...",
                         // "unsupported", "already in the library", "gone before it could be read", ...
};

struct Summary {
    std::size_t imported = 0;
    std::size_t skipped = 0;  // not an image or video file, not a regular file, a link seen before or
                              // leading out, already in the library
    std::size_t failed = 0;   // an image or video file that could not be imported
    std::size_t notReached = 0;  // files left when the import was stopped (neither copied nor reported)
    std::vector<FileReport> notImported;  // each skipped or failed file with its reason, in order
};

// Whether a file name has an extension the library takes (a file with any other name, or none, is
// imported when its first bytes are those of an image or movie the library reads).
bool isImportableName(const std::string& name);
// Imports `folder` into `library`; `progress` (optional) is told (done, total) after each batch.
// Links are followed once (a link back to a folder already seen is skipped), and a link to a folder
// only where it stays inside `folder`; FIFOs, devices and sockets are skipped, never opened. Each
// entry is looked at once, so a folder that changes while it is walked costs only what changed.
// Headers are read from the first bytes of each file; a file whose name has no extension the library
// takes is judged by them alone, and the library's copy is named by the type they show ("JPG", "PNG",
// "MOV", ...). A file whose content the library already holds is skipped as already there. An error when the folder cannot be read or the library is
// read-only.
// `shouldStop` (optional) is asked before each batch: once it answers true the import ends there,
// the files it has not reached counted in `notReached`. A batch is one change of the library, so
// the batch under way is completed whole (each of its files is in the library, with its row) and a
// stopped import leaves no part of a file behind; importing the folder again adds the rest.
base::Result<Summary> importFolder(
    photos::PhotoLibrary& library, const std::string& folder,
    const std::function<void(std::size_t done, std::size_t total)>& progress = nullptr,
    const std::function<bool()>& shouldStop = nullptr);
// "Imported 3 files from DIR (1 skipped, 2 failed)", with what a stop left for later, then one line per file not imported (at most
// `maxLines`, then how many more), names with control characters escaped.
std::string describe(const Summary& summary, const std::string& folder, std::size_t maxLines = 20);

// Tests: called with each image file's path before it is read; a non-zero errno fails that read.
void setReadFaultHook(std::function<int(const std::string& path)> hook);

}  // namespace LibraryImport
