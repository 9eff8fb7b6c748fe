#include "platform/photos/detail/Index.h"

#include <cctype>
#include <filesystem>
#include <iterator>
#include <optional>

namespace photos::detail {
namespace fs = std::filesystem;

namespace {

// Every statement is "IF NOT EXISTS": opening a library written by an older build adds what it lacks
// (once) and keeps every row, and an older build opening this one finds nothing it does not know how
// to keep up: SQLite maintains an index it did not create. assets_left_out holds the items a fetch
// leaves out unless asked for them (kNotHiddenCondition and kBurstPickCondition without "a."): few
// rows, so that counting those shown costs the table's count less a short walk (shownAssetCountSQL).
// albums_whole holds every column of an album a second time, on pages of its own: recovery reads an
// album from it when the table's page is lost (the albums are few, their titles the user's own).
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS assets(
  id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL, subtypes INTEGER NOT NULL,
  playback INTEGER NOT NULL, source_type INTEGER NOT NULL, creation_date REAL, modification_date REAL,
  added_date REAL NOT NULL, latitude REAL, longitude REAL, altitude REAL, favorite INTEGER NOT NULL,
  hidden INTEGER NOT NULL, selfie INTEGER NOT NULL, burst_id TEXT, represents_burst INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL, duration REAL NOT NULL, adjusted INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS assets_creation ON assets(creation_date, id);
CREATE INDEX IF NOT EXISTS assets_left_out ON assets(id)
  WHERE NOT (hidden = 0 AND (burst_id IS NULL OR represents_burst = 1));
CREATE TABLE IF NOT EXISTS resources(
  id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  type INTEGER NOT NULL, uti TEXT NOT NULL, original_filename TEXT NOT NULL, path TEXT,
  format_id TEXT, format_version TEXT, data BLOB);
CREATE INDEX IF NOT EXISTS resources_asset ON resources(asset_id);
CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  created REAL NOT NULL);
CREATE INDEX IF NOT EXISTS albums_whole ON albums(local_id, title, created);
CREATE TABLE IF NOT EXISTS album_assets(
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, PRIMARY KEY(album_id, asset_id));
CREATE INDEX IF NOT EXISTS album_assets_asset ON album_assets(asset_id);
CREATE TABLE IF NOT EXISTS fills(name TEXT PRIMARY KEY, done_through INTEGER NOT NULL, finished INTEGER NOT NULL);
)SQL";

base::Value optionalDate(const std::optional<base::Date>& date) {
    return date ? base::Value(date->secondsSinceReferenceDate) : base::Value();
}

}  // namespace

namespace {
const char* const kAssetColumns =
    "a.id, a.local_id, a.media_type, a.subtypes, a.playback, a.source_type, a.creation_date, "
    "a.modification_date, a.added_date, a.latitude, a.longitude, a.altitude, a.favorite, a.hidden, a.selfie, "
    "a.burst_id, a.represents_burst, a.width, a.height, a.duration, a.adjusted";
}  // namespace

const char* const kNotHiddenCondition = "a.hidden = 0";
const char* const kBurstPickCondition = "(a.burst_id IS NULL OR a.represents_burst = 1)";

std::string shownAssetCountSQL() {
    // A COUNT(*) of a whole table with no condition reads the number of entries of its smallest index
    // page by page, without visiting them; the rest is the walk of assets_left_out.
    return std::string("SELECT (SELECT COUNT(*) FROM assets) - (SELECT COUNT(*) FROM assets a WHERE NOT (") +
           kNotHiddenCondition + " AND " + kBurstPickCondition + "))";
}

base::Error makeError(ErrorCode code, std::string message) {
    return base::Error{kErrorDomain, code, std::move(message)};
}

base::Error indexError(const std::string& what, const base::Error& cause) {
    return makeError(kErrorIndex, what + ": " + cause.localizedDescription);
}

base::Result<void> createSchema(store::Database& database) {
    // One transaction: a process stopped on the way leaves the index as it was, never with only some
    // of its tables.
    auto transaction = store::Transaction::begin(database);
    if (!transaction) return transaction.error();
    if (auto created = database.execute(kSchema); !created) return created;
    // Columns added since: an index written before gains them, its rows read NULL there.
    if (auto added = database.addColumnIfMissing("assets", "creation_offset", "INTEGER"); !added) return added;
    return (*transaction)->commit();
}

base::Result<SchemaMatch> matchLibrarySchema(store::Database& database) {
    // The tables and columns every index of the library has had since its first build.
    static const std::pair<const char*, std::vector<const char*>> kTables[] = {
        {"assets",
         {"id", "local_id", "media_type", "subtypes", "playback", "source_type", "creation_date",
          "modification_date", "added_date", "latitude", "longitude", "altitude", "favorite", "hidden", "selfie",
          "burst_id", "represents_burst", "width", "height", "duration", "adjusted"}},
        {"resources",
         {"id", "asset_id", "type", "uti", "original_filename", "path", "format_id", "format_version", "data"}},
        {"albums", {"id", "local_id", "title", "created"}},
        {"album_assets", {"album_id", "asset_id", "position"}},
    };
    std::size_t whole = 0;
    for (auto& [table, columns] : kTables) {
        auto present = database.columnNames(table);
        if (!present) return present.error();
        bool all = true;
        for (const char* column : columns) all = all && present->count(column);
        if (all) ++whole;
    }
    return whole == std::size(kTables) ? SchemaMatch::Whole : whole ? SchemaMatch::Partial : SchemaMatch::None;
}

bool hasCaptureOffsets(store::Database& database) {
    auto columns = database.columnNames("assets");
    return columns && columns->count("creation_offset");
}

std::string assetColumns(bool withCaptureOffsets) {
    return std::string(kAssetColumns) + (withCaptureOffsets ? ", a.creation_offset" : ", NULL");
}

namespace {

// A row read from the file's pages, read as a statement's columns are (a column past the record's
// end, one added to the table after the row was written, reads NULL).
struct RecordColumns {
    const std::vector<base::Value>& values;
    const base::Value& at(int column) const {
        return std::size_t(column) < values.size() ? values[std::size_t(column)] : base::nullValue();
    }
    bool columnIsNull(int column) const { return at(column).isNull(); }
    std::int64_t columnInteger(int column) const { return at(column).toInt(); }
    double columnDouble(int column) const { return at(column).toDouble(); }
    std::optional<double> columnOptionalDouble(int column) const {
        return at(column).isNull() ? std::nullopt : std::optional<double>(at(column).toDouble());
    }
    std::string columnText(int column) const { return at(column).toString(); }
};

template <typename Columns>
AssetRecord readRecord(const Columns& row) {
    AssetRecord record;
    record.rowId = row.columnInteger(0);
    record.localIdentifier = row.columnText(1);
    record.mediaType = MediaType(row.columnInteger(2));
    record.mediaSubtypes = std::uint64_t(row.columnInteger(3));
    record.playbackStyle = PlaybackStyle(row.columnInteger(4));
    record.sourceType = std::uint64_t(row.columnInteger(5));
    if (auto date = row.columnOptionalDouble(6)) record.creationDate = base::Date{*date};
    if (auto date = row.columnOptionalDouble(7)) record.modificationDate = base::Date{*date};
    record.addedDate = base::Date{row.columnDouble(8)};
    if (!row.columnIsNull(9))
        record.location = Location{row.columnDouble(9), row.columnDouble(10), row.columnDouble(11)};
    record.favorite = row.columnInteger(12) != 0;
    record.hidden = row.columnInteger(13) != 0;
    record.selfPortrait = row.columnInteger(14) != 0;
    record.burstIdentifier = row.columnText(15);
    record.representsBurst = row.columnInteger(16) != 0;
    record.pixelWidth = row.columnInteger(17);
    record.pixelHeight = row.columnInteger(18);
    record.duration = row.columnDouble(19);
    record.hasAdjustments = row.columnInteger(20) != 0;
    if (!row.columnIsNull(21)) {
        // Zones lie within a day of UTC; anything else was not written by this library.
        const std::int64_t offset = row.columnInteger(21);
        if (offset > -86400 && offset < 86400) record.creationTimeZoneOffset = int(offset);
    }
    return record;
}

}  // namespace

AssetRecord readAssetRecord(const store::Statement& row) {
    return readRecord(row);
}

AssetRecord readAssetRecord(std::int64_t rowid, const std::vector<base::Value>& values) {
    AssetRecord record = readRecord(RecordColumns{values});
    record.rowId = rowid;  // the id column is the rowid: the record stores NULL for it
    return record;
}

base::Result<std::int64_t> insertRow(store::Database& database, const char* table, const Row& row) {
    std::string names, marks;
    std::vector<base::Value> values;
    for (auto& [name, value] : row) {
        names += (names.empty() ? "" : ", ") + std::string(name);
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    auto inserted =
        database.run("INSERT INTO " + std::string(table) + "(" + names + ") VALUES(" + marks + ")", values);
    if (!inserted) return inserted.error();
    return database.lastInsertRowID();
}

Row assetRow(const AssetRecord& r) {
    base::Value none;
    return {
        {"local_id", r.localIdentifier},
        {"media_type", int(r.mediaType)},
        {"subtypes", std::int64_t(r.mediaSubtypes)},
        {"playback", int(r.playbackStyle)},
        {"source_type", std::int64_t(r.sourceType)},
        {"creation_date", optionalDate(r.creationDate)},
        {"creation_offset", r.creationTimeZoneOffset ? base::Value(*r.creationTimeZoneOffset) : none},
        {"modification_date", optionalDate(r.modificationDate)},
        {"added_date", r.addedDate.secondsSinceReferenceDate},
        {"latitude", r.location ? base::Value(r.location->latitude) : none},
        {"longitude", r.location ? base::Value(r.location->longitude) : none},
        {"altitude", r.location ? base::Value(r.location->altitude) : none},
        {"favorite", r.favorite},
        {"hidden", r.hidden},
        {"selfie", r.selfPortrait},
        {"burst_id", r.burstIdentifier.empty() ? none : base::Value(r.burstIdentifier)},
        {"represents_burst", r.representsBurst},
        {"width", r.pixelWidth},
        {"height", r.pixelHeight},
        {"duration", r.duration},
        {"adjusted", r.hasAdjustments},
    };
}

std::string jsonIntegerArray(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(values[i]);
    }
    return text + "]";
}

std::string uuidOf(const std::string& localIdentifier) {
    auto slash = localIdentifier.find('/');
    return slash == std::string::npos ? localIdentifier : localIdentifier.substr(0, slash);
}

std::string upperExtension(const std::string& name) {
    auto extension = fs::path(name).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::string result;
    for (char c : extension) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        result.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    }
    return result.size() <= 8 ? result : std::string();
}

}  // namespace photos::detail
