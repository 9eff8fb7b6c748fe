// What the photos layer shares about files: the fault hook of crash tests, new identifiers, the
// adjustment-data property list, and base::File's errors in the layer's domain.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/File.h"
#include "platform/base/Value.h"

namespace photos::detail {

// base::File's result in the layer's domain (kErrorFile), keeping its description.
base::Error fileError(const base::Error& cause);
// The adjustment data as the property list an adjustment-data resource holds.
base::Data adjustmentPropertyList(const std::string& formatIdentifier, const std::string& formatVersion,
                                  const base::Data& data);
// The adjustment-data file of an edit, beside its render ("Renders/<uuid>/<name>.plist").
std::string adjustmentFileFor(const std::string& renderRelative);
// The file that keeps the names an item's originals came with ("Names/<uuid>.plist": each original's
// file name in the item's folder under Originals, to its own name), so that the names can be given back
// without the index. It is written with the originals, the way they are (staged, then published), and
// goes with them; the index names it through them.
std::string namesFileFor(const std::string& uuid);
// The item folder ("<uuid>") whose names file goes with a file the index names, or empty for a file
// that is not an original.
std::string namesFileOwner(const std::string& relative);
// Whether a name is of the form the library names an item's folder with: its identifier, an upper-case
// UUID ("0F0F0F0F-0000-4000-8000-000000000000").
bool isItemFolderName(const std::string& name);
// The names file of an item: each name as a string, or as its bytes (data) where it is no text a
// property list holds (not UTF-8, or with characters XML forbids); readNamesFile gives both back.
base::Data namesPropertyList(const std::map<std::string, std::string>& names);
// The names a names file holds; none when it is missing or does not read as one.
std::optional<std::map<std::string, std::string>> readNamesFile(const std::string& path);
// Calls the fault hook that tests install (PhotoLibrary::setFaultHook) with the name of a step.
void fault(const char* step);
// The fetch hook's call (tests), before each query of a fetch's list of items or collections.
void fetchQuery();
// Write options whose beforeRename calls the fault hook with `step`.
base::File::WriteOptions faultingWrite(const char* step, mode_t mode = 0600);
// Moves that never replace a file that exists at the target.
base::File::WriteOptions exclusiveMove();
// Below this much free space the library opens read-only: a change could not be written whole.
inline constexpr std::uint64_t kMinimumFreeBytes = 1u << 20;
// The bytes free for us on the disk that holds `path`; none when it cannot be asked.
std::optional<std::uint64_t> freeSpace(const std::string& path);
// Why the library at `folder` cannot be written: a full disk (when it is), else `cause`.
base::Error unwritableError(const std::string& folder, const base::Error& cause);
// A new random UUID in upper-case text form.
std::string newUUID();

}  // namespace photos::detail
