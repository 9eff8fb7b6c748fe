// Property lists: binary ("bplist00") and XML forms of base::Value, read and written.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"

#include <string>

namespace base::PropertyList {

enum class Format { Binary, XML };

// Parses binary or XML (detected from the first bytes). Malformed or hostile input gives an error
// (domain "PropertyList"), never a crash or unbounded allocation.
Result<Value> read(const Data& bytes);
Result<Value> read(const std::string& bytes);
// Writes a value; a null value (which property lists cannot hold) gives an error. Binary keeps
// float32 as 4-byte reals and double as 8-byte reals; XML writes both as <real>.
Result<Data> write(const Value& value, Format format = Format::Binary);

// Files: read whole, and written atomically (temporary file, fsync, rename).
Result<Value> readFile(const std::string& path);
Result<void> writeFile(const std::string& path, const Value& value, Format format = Format::Binary);

}  // namespace base::PropertyList
