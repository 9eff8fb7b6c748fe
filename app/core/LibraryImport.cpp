#include "app/core/LibraryImport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/base/Log.h"

namespace LibraryImport {

namespace {
constexpr std::size_t kBatchSize = 64;

std::string lowerExtension(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isVideoExtension(const std::string& extension) {
    static const std::set<std::string> videos = {".mov", ".mp4", ".m4v"};
    return videos.count(extension) != 0;
}
}  // namespace

bool isImportableName(const std::string& name) {
    static const std::set<std::string> images = {".jpg", ".jpeg", ".png",  ".tif", ".tiff", ".heic", ".heif",
                                                 ".gif", ".bmp",  ".webp", ".dng", ".cr2",  ".nef",  ".arw"};
    std::string extension = lowerExtension(name);
    return images.count(extension) != 0 || isVideoExtension(extension);
}

base::Result<Summary> importFolder(photos::PhotoLibrary& library, const std::string& folder,
                                   const std::function<void(std::size_t, std::size_t)>& progress) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return base::Error{"LibraryImport", 1, "Not a folder: " + folder};
    Summary summary;
    std::vector<std::string> files;
    for (std::filesystem::recursive_directory_iterator
             it(folder, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string path = it->path().string();
        if (isImportableName(path))
            files.push_back(path);
        else
            ++summary.skipped;
    }
    if (error) return base::Error{"LibraryImport", 2, "Cannot read " + folder + ": " + error.message()};
    std::sort(files.begin(), files.end());
    for (std::size_t start = 0; start < files.size(); start += kBatchSize) {
        std::size_t end = std::min(files.size(), start + kBatchSize);
        auto applied = library.performChangesAndWait([&](photos::Changes& changes) {
            for (std::size_t index = start; index < end; ++index) {
                if (isVideoExtension(lowerExtension(files[index])))
                    changes.creationRequestForAssetFromVideoAtFileURL(files[index]);
                else
                    changes.creationRequestForAssetFromImageAtFileURL(files[index]);
            }
        });
        if (applied) {
            summary.imported += end - start;
        } else {
            summary.failed += end - start;
            base::log("Import of " + std::to_string(end - start) +
                      " files failed: " + applied.error().localizedDescription);
        }
        if (progress) progress(end, files.size());
    }
    return summary;
}

}  // namespace LibraryImport
