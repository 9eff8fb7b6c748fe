// base::Paths: the application's folders (data, library, catalog, documents, configuration, private
// temporary files) and the rule for file names that come from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::Paths {

// $PIXQUA_HOME, else $XDG_DATA_HOME/Pixqua, else ~/.local/share/Pixqua.
std::string dataHome();
// <data home>/Library: the photo library.
std::string libraryFolder();
// <data home>/Catalog: the catalog database.
std::string catalogFolder();
// <data home>/Documents.
std::string documentsFolder();
// $PIXQUA_HOME/config/Pixqua, else $XDG_CONFIG_HOME/Pixqua, else ~/.config/Pixqua.
std::string configFolder();
// A folder only this user can enter (mode 0700): $XDG_RUNTIME_DIR/pixqua, or <data home>/tmp when
// PIXQUA_HOME is set or there is no runtime folder. Created on demand; empty when it cannot be made
// private.
std::string privateTemporaryFolder();
// A name no other call gives, in this process or another one running now (process, clock and a
// counter): for temporary files and folders.
std::string uniqueName();

// Creates a folder and its parents; true when it exists afterwards.
bool createFolder(const std::string& path);

// A name from outside (typed by the user, stored in a document, read from a file) as a plain file
// name: its last path component, or nothing when that is empty, ".", "..", or holds a separator
// or NUL.
std::optional<std::string> safeFileName(std::string_view outsideName);

}  // namespace base::Paths
