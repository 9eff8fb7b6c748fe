/*
 * Turns a content pack's folder on disk into names, paths and dictionaries. packFolderNames drives
 * the chain: it asks manifestEntries for the listed names, which reads the manifest and filters
 * each entry through isPlainName, and it falls back to listing when nothing usable comes back. The
 * functions keep no shared state, and missing or mistyped input comes out as an empty list, none
 * or false.
 */
#include "decorations/core/ContentFolder.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <filesystem>
#include <system_error>

namespace ContentFolder {

namespace fs = std::filesystem;

std::vector<std::string> manifestEntries(const std::string& folder, std::string_view owner) {
    std::vector<std::string> entries;
    auto manifest = base::PropertyList::readFile(join(folder, "manifest.plist"));
    if (!manifest || !manifest->isArray()) return entries;
    for (const base::Value& entry : *manifest->arrayValue()) {
        const std::string* name = entry.string();
        if (name && isPlainName(*name)) {
            entries.push_back(*name);
        } else {
            // A string_view need not end in NUL, so its length is passed for %.*s, which takes an
            // int.
            base::logf("%.*s: ignoring manifest entry %s in %s", int(owner.size()), owner.data(),
                       entry.description().c_str(), folder.c_str());
        }
    }
    return entries;
}

std::vector<std::string> packFolderNames(const std::string& folder, std::string_view owner) {
    std::vector<std::string> names = manifestEntries(folder, owner);
    // A manifest whose entries were all skipped counts as no manifest, so the sub-folders are
    // listed then too.
    return names.empty() ? listing(folder, true) : names;
}

std::optional<base::Dictionary> readDictionary(const std::string& path) {
    if (!isFile(path)) return std::nullopt;
    auto value = base::PropertyList::readFile(path);
    if (!value || !value->isDictionary()) return std::nullopt;
    return std::move(*value->dictionaryValue());
}

std::vector<std::string> listing(const std::string& folder, bool foldersOnly) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error) return names;
    for (const auto& entry : iterator) {
        // An entry whose type cannot be read makes is_directory return false, so a folders-only
        // listing leaves it out.
        if (foldersOnly && !entry.is_directory(error)) continue;
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isPlainRelativePath(std::string_view path) {
    return base::Bundle::isPlainResourcePath(path);
}

std::string lastComponent(const std::string& path) {
    fs::path folder(path);
    // A path ending in a separator has an empty file name: "/a/b/Film/" becomes "/a/b/Film" first,
    // and then yields "Film".
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.filename().string();
}

std::string join(const std::string& folder, std::string_view name) {
    // Adding a separator to an empty folder would turn the relative name into a path from the
    // root.
    if (folder.empty()) return std::string(name);
    if (folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::optional<std::string> stringForKey(const base::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.isString()) return std::nullopt;
    return *found->second.string();
}

}  // namespace ContentFolder
