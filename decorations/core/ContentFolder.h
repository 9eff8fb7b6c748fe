// ContentFolder: reading the content packs' folders (manifests, pack property lists, folder listings).
#pragma once

#include "platform/base/Value.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ContentFolder {

// The strings of the array in `folder`/manifest.plist, in order; empty when the file is missing, unreadable
// or not an array. Entries that are not plain names of one folder ("Film", never "../x" or "a/b") are
// skipped with a log line naming `owner`.
std::vector<std::string> manifestEntries(const std::string& folder, std::string_view owner);

// The dictionary in a property-list file; none when it is missing, unreadable or not a dictionary.
std::optional<base::Dictionary> readDictionary(const std::string& path);

// The names of the folder's entries in the order the file system lists them (hidden ones included, no
// sorting); only the sub-folders when `foldersOnly`. Empty when the folder cannot be listed.
std::vector<std::string> listing(const std::string& folder, bool foldersOnly);

bool isFolder(const std::string& path);
bool isFile(const std::string& path);

// True for a plain name of one entry: not empty, not "." or "..", no separator, no NUL.
bool isPlainName(std::string_view name);
// True for a relative path of plain names ("grain.png", "Textures/grain.png").
bool isPlainRelativePath(std::string_view path);

// The last path component ("/a/b/Film" -> "Film"), ignoring a trailing separator.
std::string lastComponent(const std::string& path);
// `folder` + "/" + `name`.
std::string join(const std::string& folder, std::string_view name);

// The string under `key`, or none when absent or not a string.
std::optional<std::string> stringForKey(const base::Dictionary& dictionary, std::string_view key);

// The pack folders of a content folder: those its manifest names, or, without a usable manifest, its
// sub-folders in listing order.
std::vector<std::string> packFolderNames(const std::string& folder, std::string_view owner);

// The first item whose name() equals `name`, or null.
template <typename Pointer>
Pointer firstNamed(const std::vector<Pointer>& items, std::string_view name) {
    auto found =
        std::find_if(items.begin(), items.end(), [&](const Pointer& item) { return item->name() == name; });
    return found == items.end() ? nullptr : *found;
}

// Makes a pack from each named sub-folder with `make` (folder path -> pack or null) and appends the packs
// that load, and their templates() in order.
template <typename PackPointer, typename TemplatePointer, typename Make>
void appendPacks(const std::string& folder, const std::vector<std::string>& names, Make make,
                 std::vector<PackPointer>& packs, std::vector<TemplatePointer>& allTemplates) {
    for (const std::string& name : names) {
        PackPointer pack = make(join(folder, name));
        if (!pack) continue;
        packs.push_back(pack);
        allTemplates.insert(allTemplates.end(), pack->templates().begin(), pack->templates().end());
    }
}

}  // namespace ContentFolder
