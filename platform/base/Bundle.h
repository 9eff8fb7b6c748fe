// base::Bundle: the application bundle (the resources/ folder): resource look-up, information dictionary.
#pragma once

#include "platform/base/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Bundle {
public:
    // The application's bundle: $PIXQUA_BUNDLE_DIR, else <executable folder>/resources, else
    // <executable folder>/../share/pixqua/resources, else the source tree's resources/.
    static Bundle& main();
    // A bundle at the given folder (its Info.plist is read now).
    explicit Bundle(std::string resourcePath);

    const std::string& resourcePath() const { return resourcePath_; }

    // The path of an existing resource "<name>.<type>" in the bundle or one of its subfolders ("" for
    // the top); type may be empty when name holds the whole file name. Only paths inside the bundle are
    // returned: a name with a separator, a subfolder with "." or "..", or a link out of the bundle gives
    // nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subdirectory = "") const;
    // The path of an existing file at a bundle-relative resource path ("Effects/Film/warm.png"). Only
    // plain relative paths resolve: an absolute path, an empty, "." or ".." component, or a file that
    // lies outside the bundle (through a link) gives nothing and a log line; a missing file gives
    // nothing.
    std::optional<std::string> pathForResourcePath(std::string_view relativePath) const;
    // True for a relative path of plain components (no empty, "." or ".." component, no NUL).
    static bool isPlainResourcePath(std::string_view relativePath);
    // True when `path` names an existing file or folder inside the bundle's folder.
    bool containsPath(const std::string& path) const;
    // Every file of the given type (all files when empty) in the subfolder, sorted by name.
    std::vector<std::string> pathsForResources(std::string_view type,
                                               std::string_view subdirectory = "") const;

    // Info.plist: "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion", ...
    const Dictionary& infoDictionary() const { return infoDictionary_; }
    Value objectForInfoDictionaryKey(std::string_view key) const;
    std::string bundleIdentifier() const;

private:
    std::optional<std::string> folderInside(std::string_view subdirectory) const;

    std::string resourcePath_;
    Dictionary infoDictionary_;
};

}  // namespace base
