// Durable file operations of the library: write to a temporary name, sync, rename.
#pragma once

#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace photos::detail {

base::Result<void> syncFolder(const std::string& folder);
// Writes bytes to <path>.partial, syncs it, renames it to path and syncs the folder.
base::Result<void> writeFileDurably(const std::string& path, const base::Data& bytes);
// Copies a file the same way (the source is left alone).
base::Result<void> copyFileDurably(const std::string& from, const std::string& to);
// Renames (or copies and removes across file systems) a file, then syncs the target folder.
base::Result<void> moveFileDurably(const std::string& from, const std::string& to);
base::Result<base::Data> readFile(const std::string& path);
base::Error fileError(const std::string& what, const std::string& path);
// The adjustment data as the property list an adjustment-data resource holds.
base::Data adjustmentPropertyList(const std::string& formatIdentifier, const std::string& formatVersion,
                                  const base::Data& data);
// Calls the fault hook that tests install (PhotoLibrary::setFaultHook) with the name of a step.
void fault(const char* step);
// A new random UUID in upper-case text form.
std::string newUUID();

}  // namespace photos::detail
