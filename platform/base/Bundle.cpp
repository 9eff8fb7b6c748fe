/*
 * Locates the resource folder, reads its Info.plist at construction and turns resource names into
 * paths of existing files. A look-up first tests the requested components as text, then joins them
 * to the root, and finally compares canonical paths, which catches links leading out of the
 * folder. Both tests are needed: the text test sees no links, and the canonical one works only on
 * paths that exist. The look-ups are const and leave the folder and dictionary as the constructor
 * set them.
 */
#include "platform/base/Bundle.h"

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef PIXQUA_SOURCE_RESOURCES_DIR
#define PIXQUA_SOURCE_RESOURCES_DIR ""
#endif

namespace base {
namespace fs = std::filesystem;

namespace {

// Asks the kernel's link rather than the working directory, so the answer doesn't depend on where
// the program was started; a failed read gives an empty string, which makes the caller skip the
// folders beside the executable.
std::string executableFolder() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.parent_path().string();
}

std::string findBundleFolder() {
    std::error_code error;
    const char* configured = std::getenv("PIXQUA_BUNDLE_DIR");
    // A configured folder that doesn't exist is passed over and the search goes on.
    if (configured && *configured && fs::is_directory(configured, error)) return configured;
    std::string folder = executableFolder();
    if (!folder.empty()) {
        // For /opt/px/bin this tries /opt/px/bin/resources, then /opt/px/share/pixqua/resources
        // once the ".." is resolved.
        for (const char* relative : {"resources", "../share/pixqua/resources"}) {
            fs::path candidate = fs::path(folder) / relative;
            if (fs::is_directory(candidate, error)) return fs::weakly_canonical(candidate, error).string();
        }
    }
    return PIXQUA_SOURCE_RESOURCES_DIR;
}

// "." and ".." are never part of a resource's location.
bool isPlainComponent(std::string_view component) {
    return Paths::safeFileName(component).has_value() && component.find('/') == std::string_view::npos;
}

// Both paths must exist, as canonical() fails on a missing one and the answer is then false. The
// root counts as inside itself.
bool isInside(const fs::path& root, const fs::path& path) {
    std::error_code error;
    fs::path canonicalRoot = fs::canonical(root, error);
    if (error) return false;
    fs::path canonicalPath = fs::canonical(path, error);
    if (error) return false;
    // Compares whole components, not characters: /a/res is a text prefix of /a/resources/x, yet
    // "res" and "resources" differ, so that path is outside. A path shorter than the root stops
    // the walk before rootEnd reaches the end.
    auto [rootEnd, pathPosition] =
        std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), canonicalPath.begin(), canonicalPath.end());
    return rootEnd == canonicalRoot.end();
}

}  // namespace

Bundle& Bundle::main() {
    // The folder is chosen on the first call; changing the environment variable later has no
    // effect.
    static Bundle bundle(findBundleFolder());
    return bundle;
}

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {
    // Uses the member because the parameter has already been moved from.
    std::string infoPath = (fs::path(resourcePath_) / "Info.plist").string();
    auto info = PropertyList::readFile(infoPath);
    if (info && info->isDictionary()) {
        infoDictionary_ = *info->dictionaryValue();
    } else {
        // A missing or malformed file isn't fatal: the dictionary stays empty and resources can
        // still be found.
        log("Bundle: no information dictionary at " + infoPath);
    }
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    auto found = infoDictionary_.find(key);
    return found == infoDictionary_.end() ? Value() : found->second;
}

std::string Bundle::bundleIdentifier() const {
    return objectForInfoDictionaryKey("CFBundleIdentifier").toString();
}

// Joins the checked components to the root without testing that the result exists; callers do
// that. An empty subdirectory gives the root.
std::optional<std::string> Bundle::folderInside(std::string_view subdirectory) const {
    if (resourcePath_.empty()) return std::nullopt;
    fs::path folder(resourcePath_);
    std::size_t start = 0;
    // With "<" a trailing slash adds no component: for "Film/" start becomes 5, the size, and the
    // loop ends.
    while (start < subdirectory.size()) {
        auto end = subdirectory.find('/', start);
        if (end == std::string_view::npos) end = subdirectory.size();
        std::string_view component = subdirectory.substr(start, end - start);
        if (!isPlainComponent(component)) return std::nullopt;
        folder /= std::string(component);
        start = end + 1;
    }
    return folder.string();
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subdirectory) const {
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    std::string fileName(name);
    if (!type.empty()) fileName += "." + std::string(type);
    // The type is tested alone too: ".." loses one dot above and is refused as ".", although the
    // joined name "a.." is neither "." nor "..".
    if (!isPlainComponent(fileName) || (!type.empty() && !isPlainComponent(type))) return std::nullopt;
    auto folder = folderInside(subdirectory);
    if (!folder) return std::nullopt;
    fs::path candidate = fs::path(*folder) / fileName;
    std::error_code error;
    // Folders pass here as well as files, unlike in pathForResourcePath.
    if (!fs::exists(candidate, error) || !isInside(resourcePath_, candidate)) return std::nullopt;
    return candidate.string();
}

bool Bundle::isPlainResourcePath(std::string_view relativePath) {
    if (relativePath.empty() || relativePath.front() == '/') return false;
    std::size_t start = 0;
    // With "<=" a trailing slash yields one more, empty component: "a/" reaches start 2, equal to
    // its size, and is refused. substr() allows a start equal to the size.
    while (start <= relativePath.size()) {
        auto end = relativePath.find('/', start);
        if (end == std::string_view::npos) end = relativePath.size();
        if (!isPlainComponent(relativePath.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool Bundle::containsPath(const std::string& path) const {
    return !resourcePath_.empty() && isInside(resourcePath_, path);
}

std::optional<std::string> Bundle::pathForResourcePath(std::string_view relativePath) const {
    if (relativePath.empty() || resourcePath_.empty()) return std::nullopt;
    if (!isPlainResourcePath(relativePath)) {
        logf("Bundle: ignoring resource path outside the bundle: %s", std::string(relativePath).c_str());
        return std::nullopt;
    }
    fs::path candidate = fs::path(resourcePath_) / std::string(relativePath);
    std::error_code error;
    // Comes before isInside(), which also fails for missing files and would have them logged as
    // outside. This test follows links, so a link to an outside file gets past it and is stopped
    // below.
    if (!fs::is_regular_file(candidate, error)) return std::nullopt;
    if (!isInside(resourcePath_, candidate)) {
        logf("Bundle: ignoring resource path outside the bundle: %s", std::string(relativePath).c_str());
        return std::nullopt;
    }
    return candidate.string();
}

std::vector<std::string> Bundle::pathsForResources(std::string_view type,
                                                   std::string_view subdirectory) const {
    std::vector<std::string> paths;
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    auto folder = folderInside(subdirectory);
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error) || !isInside(resourcePath_, *folder)) return paths;
    std::string suffix = type.empty() ? std::string() : "." + std::string(type);
    for (const auto& entry : fs::directory_iterator(*folder, error)) {
        std::string fileName = entry.path().filename().string();
        if (!entry.is_regular_file(error)) continue;
        // The size test leaves out a file named just ".png", which has a suffix but no name. Case
        // matters in the match.
        if (!suffix.empty() && (fileName.size() <= suffix.size() || !fileName.ends_with(suffix))) continue;
        if (isInside(resourcePath_, entry.path())) paths.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace base
