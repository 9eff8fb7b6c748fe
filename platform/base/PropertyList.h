// Property lists: binary ("bplist00") and XML forms of base::Value, read and written.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"

#include <string>

namespace base::PropertyList {

enum class Format { Binary, XML };

// Error codes of the "PropertyList" domain.
enum ErrorCode : std::int64_t {
    kErrorCorrupt = 1,      // malformed, truncated or hostile input
    kErrorUnsupported = 2,  // a value a property list cannot hold (null, nesting too deep)
    kErrorFile = 3,         // the file could not be read or written
};

// Parses binary or XML (detected from the first bytes). Malformed or hostile input gives an error
// (domain "PropertyList"), never a crash or unbounded allocation.
Result<Value> read(const Data& bytes);
Result<Value> read(const std::string& bytes);
// Writes a value; a null value (which property lists cannot hold) gives an error. Binary keeps
// float32 as 4-byte reals and double as 8-byte reals; XML writes both as <real>. Every string is
// written as text the format holds, so that any reader reads the list: bytes that are not UTF-8 (and,
// in XML, characters XML forbids, such as control characters other than tab, line feed and carriage
// return) are written as U+FFFD. Bytes that must come back as they are go in data (`textHolds`).
Result<Data> write(const Value& value, Format format = Format::Binary);

// Whether a string is written as it is in both forms: UTF-8 without characters XML forbids.
bool textHolds(std::string_view text);

// Files: read whole (up to 256 MB), and written atomically (temporary file "<path>.tmp-XXXXXX" in the
// same folder, fsync, rename); a new file is readable by its owner only.
Result<Value> readFile(const std::string& path);
Result<void> writeFile(const std::string& path, const Value& value, Format format = Format::Binary);

}  // namespace base::PropertyList
