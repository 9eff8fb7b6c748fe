// base::Paths: the application's folders (data, library, catalog, documents, configuration, private
// temporary files) and the rule for file names that come from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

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
// <data home>/Caches: files kept only to save work (map tiles).
std::string cachesFolder();
// A folder only this user can enter (mode 0700): $XDG_RUNTIME_DIR/pixqua, or <data home>/tmp when
// PIXQUA_HOME is set or there is no runtime folder. A data home (or its tmp/) made read-only is left
// as it is: then $XDG_RUNTIME_DIR/pixqua-<user>-<home's name>, or /tmp/pixqua-<user>-<home's name>
// without a runtime folder. Created on demand; the error says why it cannot be made private.
Result<std::string> makePrivateTemporaryFolder();
// The same folder for comparisons (is a file inside it?), empty when it cannot be made. Callers that
// put files there use makePrivateTemporaryFolder and stop on its error.
std::string privateTemporaryFolder();
// A name no other call gives, in this process or another one running now (process, clock and a
// counter): for temporary files and folders.
std::string uniqueName();

// Creates a folder and its parents; true when it exists afterwards. Folders it makes are the user's
// alone (0700, whatever the umask); folders that exist are left as they are.
bool createFolder(const std::string& path);

// Makes `folder` and everything below it the user's alone: the group's and others' permissions are
// taken away, the user's own kept as they are (a folder the user made read-only stays so). Symbolic
// links are not followed, entries of other owners are left alone, and so is everything under a folder
// of `leftAlone`. Run at start on the data and configuration folders, so installs made before files
// were private are closed too. False when some entry could not be changed.
bool restrictToUser(const std::string& folder, const std::vector<std::string>& leftAlone = {});

// A name from outside (typed by the user, stored in a document, read from a file) as a plain file
// name: its last path component, or nothing when that is empty, ".", "..", or holds a separator
// or NUL.
std::optional<std::string> safeFileName(std::string_view outsideName);

}  // namespace base::Paths
