/*
 * Hands out file paths inside one share folder and deletes that folder at the end. Both path
 * methods go through ensureFolder(), so they share a folder until finish() runs; the files
 * themselves are written by the caller.
 */
#include "editor/core/ZOVShareFiles.h"

#include <filesystem>

#include "platform/base/Paths.h"

ZOVShareFiles::ZOVShareFiles(std::string root) : root_(std::move(root)) {}

ZOVShareFiles::~ZOVShareFiles() { finish(); }

const std::string& ZOVShareFiles::ensureFolder() {
    if (folder_.empty()) {
        std::string root = root_;
        if (root.empty()) {
            auto temporary = base::Paths::makePrivateTemporaryFolder();
            if (!temporary) return folder_;
            root = *temporary;
        }
        const std::string folder = root + "/Share-" + base::Paths::uniqueName();
        if (base::Paths::createFolder(folder)) folder_ = folder;
    }
    return folder_;
}

std::string ZOVShareFiles::pathForOriginalFileName(const std::string& originalFileName) {
    if (ensureFolder().empty()) return {};
    std::string stem = "Image";
    if (auto safe = base::Paths::safeFileName(originalFileName)) {
        // Only the last extension goes: "IMG_1.HEIC" becomes "IMG_1.JPG".
        std::string candidate = std::filesystem::path(*safe).stem().string();
        if (!candidate.empty() && candidate != "." && candidate != "..") stem = candidate;
    }
    return folder_ + "/" + stem + ".JPG";
}

std::string ZOVShareFiles::pathForFileName(const std::string& fileName) {
    auto safe = base::Paths::safeFileName(fileName);
    // A name whose length the rule changed is refused, so the caller does not get a file under a
    // different name.
    if (!safe || safe->size() != fileName.size() || ensureFolder().empty()) return {};
    return folder_ + "/" + *safe;
}

void ZOVShareFiles::finish() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // With the name cleared, a second finish() does nothing and the next path request makes a new
    // folder.
    folder_.clear();
}
