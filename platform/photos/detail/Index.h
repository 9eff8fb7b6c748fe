// The library's index: its schema, how an item's row reads, and the helpers the parts of the library
// share (errors, identifiers, the names files take).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Types.h"
#include "platform/store/Database.h"

namespace photos::detail {

base::Error makeError(ErrorCode code, std::string message);
// A failure of the index in the library's domain; the store's description says what SQLite said.
base::Error indexError(const std::string& what, const base::Error& cause);

// Creates the tables and indexes that do not exist yet, and adds the columns an index written by an
// older build lacks.
base::Result<void> createSchema(store::Database& database);
// How the tables of a file compare with the library's: every table of the library's first schema with
// every one of its columns (a newer build may have added more), only some of them (an index of ours
// whose schema is damaged), or none of them (another program's database, or no table at all).
enum class SchemaMatch { None, Partial, Whole };
base::Result<SchemaMatch> matchLibrarySchema(store::Database& database);
// Whether the index keeps capture time zone offsets (one opened read-only may predate them).
bool hasCaptureOffsets(store::Database& database);

// What a fetch asks of an item, over the items table "a", unless it includes hidden items, and
// unless it includes every member of a burst (only the burst's pick otherwise).
extern const char* const kNotHiddenCondition;
extern const char* const kBurstPickCondition;
// A query of one row and column: how many items of the whole library pass both conditions, exactly
// what "SELECT COUNT(*) FROM assets a WHERE <both>" answers (the table's count less that of the rows
// that fail them: the conditions are never NULL, as the columns they compare are NOT NULL and
// burst_id is only tested with IS NULL), read in one snapshot. With the index of the items left out
// it reads no row of the table (a library opened read-only may lack the index: then it reads them
// all, and answers the same).
std::string shownAssetCountSQL();

// The columns readAssetRecord reads, over the items table "a"; without capture offsets (an older
// index opened read-only) their column reads NULL.
std::string assetColumns(bool withCaptureOffsets = true);
AssetRecord readAssetRecord(const store::Statement& row);
// The same from a row of the items table read from the file's pages: its rowid and its values in the
// table's column order (the order assetColumns lists).
AssetRecord readAssetRecord(std::int64_t rowid, const std::vector<base::Value>& values);

// Column names and values of one row, written as "INSERT INTO table(names...) VALUES(?...)".
using Row = std::vector<std::pair<const char*, base::Value>>;
base::Result<std::int64_t> insertRow(store::Database& database, const char* table, const Row& row);
// The values of an item's row.
Row assetRow(const AssetRecord& record);

// "[1,2,3]", for json_each(?) over a bound list of row ids.
std::string jsonIntegerArray(const std::vector<std::int64_t>& values);
// The UUID part of a local identifier ("<UUID>/L0/001").
std::string uuidOf(const std::string& localIdentifier);
// The extension of a name in upper case; empty when it has none or not a plain one.
std::string upperExtension(const std::string& name);

}  // namespace photos::detail
