#include "platform/photos/detail/IndexRecovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/imageio/ImageSource.h"
#include "platform/media/Movie.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"
#include "platform/store/Database.h"
#include "platform/store/PageReader.h"

namespace photos::detail {
namespace fs = std::filesystem;

namespace {

struct ResourceRow {
    std::int64_t assetId = 0;
    ResourceType type = ResourceType::Photo;
    std::string uti, originalFilename, path, formatIdentifier, formatVersion;
    base::Data data;
};

struct AlbumRow {
    std::string localIdentifier, title;  // empty when no road to them still reads
    double created = 0;
};

// One membership: its position when the table's row still reads, and the row's id, which orders
// members whose position is lost (an album's positions grow with its rows).
struct MemberRow {
    std::optional<std::int64_t> position;
    std::int64_t rowId = 0;
};

// What the old index can still tell, read row by row from both ends of each table and of the indexes
// that hold its rows, so that one damaged page costs only the rows no other road reaches.
struct Salvage {
    std::unordered_map<std::string, AssetRecord> assetsByUUID;
    std::unordered_map<std::string, std::int64_t> assetIdByUUID;  // from the items or their files
    std::unordered_map<std::string, ResourceRow> resourcesByPath;
    // The file names the rows of resources give in each item's folder under Originals, by folder.
    std::unordered_map<std::string, std::set<std::string>> originalsByFolder;
    std::unordered_map<std::int64_t, ResourceRow> adjustmentsByAssetId;
    std::map<std::int64_t, AlbumRow> albums;
    std::map<std::pair<std::int64_t, std::int64_t>, MemberRow> members;  // (album, item)
    // The items the index of left-out items lists (hidden ones, and burst members other than the
    // pick), and whether it read whole: then an item it does not list was not hidden.
    std::set<std::int64_t> leftOut;
    bool leftOutWhole = false;
    // The tables SQLite read to their end: the file's pages have nothing to add to them.
    std::set<std::string> readWhole;
    // Whether some road read every album, and every membership, to its end (else some may be lost).
    bool albumsWhole = false, membersWhole = false;
};

// Reads rows from both ends of the table or index that `key` orders by, so that a damaged page in the
// middle costs only the rows on it.
// True when the first way read to the end.
bool readBothWays(store::Database& database, const std::string& select,
                  const std::function<void(const store::Statement&)>& visit,
                  const std::vector<std::string>& key = {"rowid"}) {
    bool whole = false;
    for (const char* direction : {"", " DESC"}) {
        std::string order;
        for (auto& column : key) order += (order.empty() ? " ORDER BY " : ", ") + column + direction;
        bool read = database.forEachRow(select + order, {}, visit).ok();
        if (!*direction) whole = read;
        if (read) break;
    }
    return whole;
}

void keepResource(Salvage& found, ResourceRow resource) {
    if (resource.type == ResourceType::AdjustmentData)
        found.adjustmentsByAssetId[resource.assetId] = resource;
    // "Originals/<uuid>/0.JPG" names the item's folder even when its row is lost.
    fs::path path(resource.path);
    if (path.begin() != path.end() && *path.begin() == "Originals" &&
        std::distance(path.begin(), path.end()) == 3) {
        std::string folder = std::next(path.begin())->string();
        found.assetIdByUUID.emplace(folder, resource.assetId);
        found.originalsByFolder[folder].insert(path.filename().string());
    }
    if (!resource.path.empty()) found.resourcesByPath[resource.path] = std::move(resource);
}

void keepAsset(Salvage& found, AssetRecord record) {
    std::string uuid = uuidOf(record.localIdentifier);
    found.assetIdByUUID[uuid] = record.rowId;
    found.assetsByUUID[uuid] = std::move(record);
}

bool endsWith(const base::Value& value, std::string_view suffix) {
    const std::string* text = value.string();
    return text && text->ends_with(suffix);
}

// What the file's pages hold of the tables SQLite could not read to their end: a header or a schema
// page overwritten, the root page of a table lost (its leaves then hang from nothing SQLite reaches).
// The schema page, where it reads, names each tree's root; each tree is read by the columns this
// library writes. Every page no tree reaches is read by what its rows are: an item's row has 21 or 22
// columns, a resource 9, an album 4, a membership 3 numbers. Rows read this way fill in only what the
// tables gave no answer for; free pages (rows deleted long ago) are never read.
void salvagePages(const std::string& oldIndex, Salvage& found) {
    auto reader = store::PageReader::read(oldIndex);
    if (!reader) return;
    using Record = store::PageReader::Record;
    std::set<std::uint32_t> visited = reader->freePages();
    auto wanted = [&](const char* table) { return !found.readWhole.count(table); };
    auto assetRow = [&](const Record& row) {
        if (row.values.size() < 21 || row.values.size() > 22 || !row.values[1].isString() ||
            !row.values[2].isInteger() || !wanted("assets"))
            return;
        auto record = readAssetRecord(row.rowid, row.values);
        std::string uuid = uuidOf(record.localIdentifier);
        found.assetIdByUUID.emplace(uuid, record.rowId);
        found.assetsByUUID.emplace(uuid, std::move(record));
    };
    auto resourceRow = [&](const Record& row) {
        const auto& v = row.values;
        if (v.size() != 9 || !v[1].isInteger() || !v[2].isInteger() || !v[3].isString() ||
            !wanted("resources"))
            return;
        ResourceRow resource{v[1].toInt(),    ResourceType(v[2].toInt()),
                             v[3].toString(), v[4].toString(),
                             v[5].toString(), v[6].toString(),
                             v[7].toString(), v[8].data() ? *v[8].data() : base::Data{}};
        if (!resource.path.empty() && found.resourcesByPath.count(resource.path)) return;
        keepResource(found, std::move(resource));
    };
    auto albumRow = [&](std::int64_t id, const base::Value& identifier, const base::Value& title,
                        const base::Value& created) {
        if (!wanted("albums") || !endsWith(identifier, "/L0/040")) return;
        auto& album = found.albums[id];
        if (album.title.empty()) album = {identifier.toString(), title.toString(), created.toDouble()};
    };
    auto memberRow = [&](const Record& row) {
        const auto& v = row.values;
        if (v.size() != 3 || !v[0].isInteger() || !v[1].isInteger() || !v[2].isInteger() ||
            !wanted("album_assets"))
            return;
        auto& member = found.members[{v[0].toInt(), v[1].toInt()}];
        if (!member.position) member = {v[2].toInt(), row.rowid};
    };
    std::map<std::string, std::uint32_t> roots;
    for (auto& entry : reader->schema()) roots[entry.name] = entry.rootPage;
    auto walk = [&](const char* name, const std::function<void(const Record&)>& visit) {
        auto root = roots.find(name);
        if (root == roots.end()) return false;
        bool whole = reader->walk(root->second, visit, visited);
        roots.erase(root);
        return whole;
    };
    walk("assets", assetRow);
    walk("resources", resourceRow);
    found.albumsWhole |= walk("albums", [&](const Record& row) {
        if (row.values.size() == 4) albumRow(row.rowid, row.values[1], row.values[2], row.values[3]);
    });
    found.membersWhole |= walk("album_assets", memberRow);
    found.albumsWhole |= walk("albums_whole", [&](const Record& row) {
        if (row.values.size() == 4)
            albumRow(row.values[3].toInt(), row.values[0], row.values[1], row.values[2]);
    });
    found.albumsWhole |= walk("sqlite_autoindex_albums_1", [&](const Record& row) {
        if (row.values.size() == 2 && wanted("albums") && endsWith(row.values[0], "/L0/040"))
            found.albums.emplace(row.values[1].toInt(), AlbumRow{row.values[0].toString(), {}, 0});
    });
    found.membersWhole |= walk("sqlite_autoindex_album_assets_1", [&](const Record& row) {
        if (row.values.size() == 3 && wanted("album_assets"))
            found.members.emplace(std::make_pair(row.values[0].toInt(), row.values[1].toInt()),
                                  MemberRow{std::nullopt, row.values[2].toInt()});
    });
    std::set<std::int64_t> leftOut;
    bool leftOutWhole = walk("assets_left_out", [&](const Record& row) {
        if (row.values.size() == 2) leftOut.insert(row.values[1].toInt());
    });
    found.leftOut.insert(leftOut.begin(), leftOut.end());
    found.leftOutWhole = found.leftOutWhole || leftOutWhole;
    // The other trees the schema names hold nothing recovery reads: their pages are not read by shape.
    for (auto& [name, root] : std::map(roots)) walk(name.c_str(), [](const Record&) {});
    for (std::uint32_t page = 2; page <= reader->pageCount(); ++page) {
        if (visited.count(page)) continue;
        auto kind = reader->kind(page);
        for (auto& row : reader->records(page)) {
            const auto& v = row.values;
            if (kind == store::PageReader::Kind::TableLeaf) {
                assetRow(row);
                resourceRow(row);
                memberRow(row);
                if (v.size() == 4 && v[0].isNull() && v[2].isString()) albumRow(row.rowid, v[1], v[2], v[3]);
            } else if (v.size() == 4 && v[1].isString()) {
                albumRow(v[3].toInt(), v[0], v[1], v[2]);  // an entry of the index that holds all of an album
            }
        }
    }
}

Salvage salvage(const std::string& oldIndex) {
    Salvage found;
    std::error_code error;
    if (!fs::is_regular_file(oldIndex, error) || fs::file_size(oldIndex, error) == 0) return found;
    std::shared_ptr<store::Database> database;
    // Nothing is made beside it (it may be another program's file); where its log cannot be copied
    // aside, it is read without it.
    for (bool withLog : {true, false})
        if (auto opened = store::Database::open(
                oldIndex, {.immutable = !withLog, .asItStands = withLog, .readDamaged = true})) {
            database = *opened;
            break;
        }
    if (!database) {
        salvagePages(oldIndex, found);
        return found;
    }
    auto readTable = [&](const char* table, const std::string& select,
                         const std::function<void(const store::Statement&)>& visit) {
        if (readBothWays(*database, select, visit)) found.readWhole.insert(table);
    };
    readTable("assets", "SELECT " + assetColumns(hasCaptureOffsets(*database)) + " FROM assets a",
              [&](const store::Statement& row) { keepAsset(found, readAssetRecord(row)); });
    readTable("resources",
              "SELECT asset_id, type, uti, original_filename, path, format_id, format_version, data "
              "FROM resources",
              [&](const store::Statement& row) {
                  keepResource(found, {row.columnInteger(0), ResourceType(row.columnInteger(1)),
                                       row.columnText(2), row.columnText(3), row.columnText(4),
                                       row.columnText(5), row.columnText(6), row.columnBlob(7)});
              });
    // An album's row by every road that still reads: its table, the index that holds all of it, the
    // index of its identifiers (which keeps the album with its members when its title is lost), and
    // the memberships that name it.
    auto keepAlbum = [&](const store::Statement& row) {
        found.albums[row.columnInteger(0)] = {row.columnText(1), row.columnText(2), row.columnDouble(3)};
    };
    readTable("albums", "SELECT id, local_id, title, created FROM albums", keepAlbum);
    found.albumsWhole = found.readWhole.count("albums") > 0;
    found.albumsWhole |= readBothWays(*database, "SELECT id, local_id, title, created FROM albums INDEXED BY albums_whole",
                                      keepAlbum, {"local_id", "title", "created"});
    found.albumsWhole |= readBothWays(
        *database, "SELECT id, local_id FROM albums INDEXED BY sqlite_autoindex_albums_1",
        [&](const store::Statement& row) { found.albums.emplace(row.columnInteger(0), AlbumRow{row.columnText(1), {}, 0}); },
        {"local_id"});
    // Memberships from the table, and from its unique index of (album, item) where the table's pages
    // are lost.
    readTable("album_assets", "SELECT album_id, asset_id, rowid, position FROM album_assets",
              [&](const store::Statement& row) {
                  found.members[{row.columnInteger(0), row.columnInteger(1)}] = {row.columnInteger(3),
                                                                                 row.columnInteger(2)};
              });
    found.membersWhole = found.readWhole.count("album_assets") > 0;
    found.membersWhole |= readBothWays(*database, "SELECT album_id, asset_id, rowid FROM album_assets INDEXED BY sqlite_autoindex_album_assets_1",
                 [&](const store::Statement& row) {
                     found.members.emplace(std::make_pair(row.columnInteger(0), row.columnInteger(1)),
                                           MemberRow{std::nullopt, row.columnInteger(2)});
                 },
                 {"album_id", "asset_id"});
    // The left-out items by their index alone: read when the items' rows are not all there.
    if (!found.readWhole.count("assets")) {
        std::set<std::int64_t> leftOut;
        if (readBothWays(*database,
                         "SELECT id FROM assets INDEXED BY assets_left_out WHERE NOT (hidden = 0 AND "
                         "(burst_id IS NULL OR represents_burst = 1))",
                         [&](const store::Statement& row) { leftOut.insert(row.columnInteger(0)); }, {"id"}))
            found.leftOutWhole = true;
        found.leftOut = std::move(leftOut);
    }
    database.reset();
    if (found.readWhole.size() < 4) salvagePages(oldIndex, found);
    for (auto& [key, member] : found.members) found.albums.emplace(key.first, AlbumRow{});
    return found;
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isMovieType(const std::string& uti) {
    return uti == "com.apple.quicktime-movie" || uti == "public.mpeg-4";
}

bool readsAsMedia(const std::string& path) {
    return imageFileInfo(path) || media::Movie::open(path);
}

// The regular files of a folder by name; a staged file whose final name is free and that reads as
// media takes that name first. Other staged files stay as they are (opening the library settles them).
std::vector<fs::path> filesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;  // never through a link
        std::string name = entry.path().filename().string();
        if (!base::File::isTemporaryName(name)) {
            files.push_back(entry.path());
            continue;
        }
        fs::path target = folder / base::File::targetOfTemporaryName(name);
        if (fs::exists(target, error) || !readsAsMedia(entry.path().string())) continue;
        if (base::File::move(entry.path().string(), target.string(), exclusiveMove())) {
            base::logf("photos: recovery gives %s its final name", target.filename().c_str());
            files.push_back(target);
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        auto number = [](const fs::path& p) { return std::atoll(p.stem().c_str()); };
        return std::make_pair(number(a), a.filename()) < std::make_pair(number(b), b.filename());
    });
    return files;
}

// The number of a file named as the library names an original: "<number>.<EXT>", its place among
// the item's resources (written without leading zeros) and the upper-case extension of a kind it
// stores (never a property list). None for any other name.
std::optional<unsigned> originalNumber(const std::string& name) {
    auto dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 6 || (name[0] == '0' && dot > 1)) return std::nullopt;
    for (std::size_t i = 0; i < dot; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    std::string extension = upperExtension(name);
    std::string uti = uniformTypeIdentifierForExtension(extension);
    if (extension.empty() || name.substr(dot + 1) != extension || uti.empty() || uti == "com.apple.property-list")
        return std::nullopt;
    return unsigned(std::stoul(name.substr(0, dot)));
}

// What a file holds against its name's extension: 0 nothing the library reads (no image by its first
// bytes, no movie that opens), 1 an image or a movie of another kind, 2 the kind its extension names.
int mediaFit(const fs::path& file, const std::string& name) {
    std::string uti = uniformTypeIdentifierForExtension(upperExtension(name));
    if (auto prefix = base::File::readPrefix(file.string(), 64 * 1024)) {
        std::string type = imageio::typeOfData(prefix->data(), prefix->size());
        if (!type.empty()) return type == uti ? 2 : 1;
    }
    return isMovieType(uti) && media::Movie::open(file.string()) ? 2 : 0;
}

// The originals of an item's folder under Originals, ordered by their number: the files the library
// wrote there for the item. Where a record of them reads (the names file, written whole with them,
// or the old index's rows of resources, read to their end), the files it names and no others;
// without one, the files named as the library names originals that hold an image or a movie, one to
// each number (the one holding the kind its extension names first). Every other entry of the folder
// (a file, a folder, a link) is left as it is and added to `strays`, relative to the library. A staged
// original whose final name is free takes that name when it is taken and reads as media; other staged
// files stay as they are (opening the library settles them).
std::vector<fs::path> itemOriginals(const fs::path& library, const std::string& uuid, const Salvage& old,
                                    const std::optional<std::map<std::string, std::string>>& names,
                                    std::vector<std::string>& strays) {
    const fs::path folder = library / "Originals" / uuid;
    const std::string prefix = "Originals/" + uuid + "/";
    auto indexed = old.originalsByFolder.find(uuid);
    bool indexRead = indexed != old.originalsByFolder.end();
    bool recordWhole = (names && !names->empty()) || (indexRead && old.readWhole.count("resources"));
    struct Candidate {
        fs::path path;
        std::string name;  // its final name
        unsigned number = 0;
        bool recorded = false, staged = false;
        int fit = 0;
    };
    std::vector<Candidate> candidates;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        std::error_code statusError;
        auto status = entry.symlink_status(statusError);
        if (!fs::is_regular_file(status)) {
            strays.push_back(prefix + name + (fs::is_directory(status) ? "/" : ""));
            continue;
        }
        Candidate file{entry.path(), name};
        file.staged = base::File::isTemporaryName(name);
        if (file.staged) {
            file.name = base::File::targetOfTemporaryName(name);
            if (present(folder / file.name)) continue;
        }
        auto number = originalNumber(file.name);
        file.recorded = (names && names->count(file.name)) || (indexRead && indexed->second.count(file.name));
        // A file the records name comes back even where its bytes were damaged: recovery loses nothing.
        if (file.recorded && !file.staged)
            file.fit = 2;
        else if (number && (file.recorded || !recordWhole))
            file.fit = mediaFit(file.path, file.name);
        if (number && file.fit > 0) {
            file.number = *number;
            candidates.push_back(std::move(file));
        } else if (!file.staged) {
            strays.push_back(prefix + name);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_tuple(!a.recorded, -a.fit, a.name) < std::make_tuple(!b.recorded, -b.fit, b.name);
    });
    std::set<unsigned> numbers;
    std::vector<std::pair<unsigned, fs::path>> originals;
    for (auto& file : candidates) {
        if (!numbers.insert(file.number).second) {
            if (!file.staged) strays.push_back(prefix + file.path.filename().string());
            continue;
        }
        fs::path target = folder / file.name;
        if (file.staged) {
            if (!base::File::move(file.path.string(), target.string(), exclusiveMove())) continue;
            base::logf("photos: recovery gives %s its final name", file.name.c_str());
        }
        originals.emplace_back(file.number, target);
    }
    std::sort(originals.begin(), originals.end());
    std::vector<fs::path> files;
    for (auto& [number, file] : originals) files.push_back(file);
    return files;
}

struct RebuiltItem {
    AssetRecord record;
    std::vector<ResourceRow> resources;
    std::optional<std::int64_t> oldId;
    bool hiddenLost = false;  // no road told whether the item was hidden: it is shown
    bool rowRead = true;      // its row was read (else its marks come from elsewhere, or not at all)
    bool nameLost = false;    // an original's own name was read by no road: it is named after the item
};

// How the report names an item: the name its original came with, else its identifier.
std::string nameOf(const RebuiltItem& item) {
    if (!item.nameLost)
        for (auto& resource : item.resources)
            if ((resource.type == ResourceType::Photo || resource.type == ResourceType::Video) &&
                !resource.originalFilename.empty() &&
                resource.originalFilename != fs::path(resource.path).filename())
                return resource.originalFilename;
    return item.record.localIdentifier;
}

std::optional<AdjustmentData> adjustmentFromFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    auto bytes = base::File::read(path.string(), 64u << 20);
    if (!bytes) return std::nullopt;
    auto plist = base::PropertyList::read(*bytes);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    const base::Value& value = *plist;
    if (!value["adjustmentData"].isData()) return std::nullopt;
    return AdjustmentData{value["adjustmentFormatIdentifier"].toString(),
                          value["adjustmentFormatVersion"].toString(), *value["adjustmentData"].data()};
}

// The item of one folder under Originals, or none when it holds no original. Files of the folder
// that the library did not write there are left as they are and added to `strays` (relative names).
std::optional<RebuiltItem> rebuildItem(const fs::path& library, const std::string& uuid, const Salvage& old,
                                       std::vector<std::string>& strays) {
    // The names the originals came with, from beside them (a library stored before they were kept
    // there has none).
    auto names = readNamesFile((library / namesFileFor(uuid)).string());
    std::vector<fs::path> originals = itemOriginals(library, uuid, old, names, strays);
    if (originals.empty()) return std::nullopt;
    RebuiltItem item;
    if (auto found = old.assetIdByUUID.find(uuid); found != old.assetIdByUUID.end())
        item.oldId = found->second;
    auto known = old.assetsByUUID.find(uuid);
    bool recordKnown = known != old.assetsByUUID.end();
    if (recordKnown) item.record = known->second;
    bool hasImage = false;
    for (auto& file : originals)
        if (!isMovieType(uniformTypeIdentifierForExtension(upperExtension(file.string())))) hasImage = true;
    std::string stillPath, moviePath;
    for (auto& file : originals) {
        std::string relative = file.lexically_relative(library).string();
        ResourceRow resource;
        if (auto known = old.resourcesByPath.find(relative); known != old.resourcesByPath.end()) {
            resource = known->second;
        } else {
            std::string extension = upperExtension(file.string());
            resource.uti = uniformTypeIdentifierForExtension(extension);
            if (resource.uti.empty()) resource.uti = "public.data";
            const std::string* name = nullptr;
            if (names)
                if (auto found = names->find(file.filename().string()); found != names->end())
                    name = &found->second;
            if (name) {
                resource.originalFilename = *name;
            } else {
                // Named as an item added without a name is: never after the library's own file.
                resource.originalFilename = uuid.substr(0, 8) + "." + (extension.empty() ? "DAT" : extension);
                item.nameLost = true;
            }
            resource.type = !isMovieType(resource.uti) ? ResourceType::Photo
                            : hasImage                 ? ResourceType::PairedVideo
                                                       : ResourceType::Video;
        }
        resource.path = relative;
        if (resource.type == ResourceType::Photo && stillPath.empty()) stillPath = file.string();
        if (resource.type == ResourceType::Video && moviePath.empty()) moviePath = file.string();
        item.resources.push_back(std::move(resource));
    }
    if (!recordKnown) {
        AssetRecord& record = item.record;
        item.rowRead = false;
        // Its row is lost, and with it whether the user marked it a favourite. Whether it was hidden
        // the index of left-out items may still tell (no burst survives without its rows, so a
        // left-out item is taken for a hidden one).
        if (item.oldId && (old.leftOutWhole || old.leftOut.count(*item.oldId))) {
            record.hidden = old.leftOut.count(*item.oldId) > 0;
        } else {
            item.hiddenLost = true;
        }
        record.localIdentifier = uuid + "/L0/001";
        base::Date date = fileModificationTime(originals.front().string()).value_or(base::Date::now());
        record.creationDate = date;
        record.modificationDate = date;
        record.addedDate = base::Date::now();
        for (auto& resource : item.resources)
            if (resource.type == ResourceType::PairedVideo) record.mediaSubtypes |= kMediaSubtypePhotoLive;
        if (stillPath.empty() && moviePath.empty()) stillPath = originals.front().string();
        // An original that no longer reads still becomes an item: recovery loses nothing.
        if (auto described = describeMedia(record, stillPath, moviePath,
                                           item.resources.front().uti == "com.compuserve.gif", uuid);
            !described)
            base::logf("photos: recovery: %s", described.error().localizedDescription.c_str());
    }
    // The edit: the render the old index names when it is on disk, else the newest render.
    item.record.hasAdjustments = false;
    std::optional<fs::path> render;
    std::error_code error;
    for (auto& file : filesOf(library / "Renders" / uuid)) {
        if (upperExtension(file.string()) != "JPG") continue;
        std::string relative = file.lexically_relative(library).string();
        auto known = old.resourcesByPath.find(relative);
        bool named = known != old.resourcesByPath.end() && known->second.type == ResourceType::FullSizePhoto;
        if (named || !render || fs::last_write_time(file, error) > fs::last_write_time(*render, error))
            render = file;
        if (named) break;
    }
    if (!render) return item;
    std::string renderRelative = render->lexically_relative(library).string();
    item.record.hasAdjustments = true;
    // The render is a still: a live photo's edit shows as a still photo (its paired video stays).
    item.record.mediaSubtypes &= ~std::uint64_t(kMediaSubtypePhotoLive);
    if (item.record.playbackStyle == PlaybackStyle::LivePhoto) item.record.playbackStyle = PlaybackStyle::Image;
    item.resources.push_back(
        {0, ResourceType::FullSizePhoto, "public.jpeg", "FullSizeRender.jpg", renderRelative, {}, {}, {}});
    std::string plistRelative = adjustmentFileFor(renderRelative);
    std::optional<AdjustmentData> adjustment = adjustmentFromFile(library / plistRelative);
    ResourceRow row{0,
                    ResourceType::AdjustmentData,
                    "com.apple.property-list",
                    "Adjustments.plist",
                    plistRelative,
                    {},
                    {},
                    {}};
    if (!adjustment) {
        row.path.clear();
        if (item.oldId)
            if (auto known = old.adjustmentsByAssetId.find(*item.oldId);
                known != old.adjustmentsByAssetId.end())
                adjustment = AdjustmentData{known->second.formatIdentifier, known->second.formatVersion,
                                            known->second.data};
    }
    if (adjustment) {
        row.formatIdentifier = adjustment->formatIdentifier;
        row.formatVersion = adjustment->formatVersion;
        row.data = adjustment->data;
        item.resources.push_back(std::move(row));
    }
    return item;
}

base::Result<void> insertItem(store::Database& database, RebuiltItem& item,
                              std::unordered_map<std::int64_t, std::int64_t>& newIdByOldId) {
    auto id = insertRow(database, "assets", assetRow(item.record));
    if (!id) return id.error();
    if (item.oldId) newIdByOldId[*item.oldId] = *id;
    for (auto& resource : item.resources) {
        Row row{{"asset_id", *id},
                {"type", int(resource.type)},
                {"uti", resource.uti},
                {"original_filename", resource.originalFilename},
                {"path", resource.path.empty() ? base::Value() : base::Value(resource.path)}};
        if (resource.type == ResourceType::AdjustmentData) {
            row.emplace_back("format_id", resource.formatIdentifier);
            row.emplace_back("format_version", resource.formatVersion);
            row.emplace_back("data", resource.data);
        }
        if (auto inserted = insertRow(database, "resources", row); !inserted) return inserted.error();
    }
    return {};
}

}  // namespace

// ---- Putting a new index in place ----

namespace {

constexpr const char* kIndexName = "Index.sqlite";
constexpr const char* kRebuildingName = "Index.rebuilding.sqlite";
constexpr const char* kFinishedPrefix = "Index.recovered-";
constexpr const char* kKeptPrefix = "Index.damaged-";
constexpr const char* kIndexSuffix = ".sqlite";
constexpr const char* kListPrefix = "Recovery-";
constexpr const char* kListSuffix = "-maybe-hidden.txt";
constexpr const char* kPendingListSuffix = "-maybe-hidden.pending";
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

RecoveryFiles filesTagged(const fs::path& folder, const std::string& tag) {
    return {(folder / (kFinishedPrefix + tag + kIndexSuffix)).string(),
            (folder / (kKeptPrefix + tag + kIndexSuffix)).string(),
            (folder / (kListPrefix + tag + kListSuffix)).string(),
            (folder / (kListPrefix + tag + kPendingListSuffix)).string()};
}

// Whether a name is a recovery's list of items that may have been hidden, named or still pending.
bool isListName(const std::string& name) {
    return name.starts_with(kListPrefix) &&
           (name.ends_with(kListSuffix) || name.ends_with(kPendingListSuffix));
}

// The tag of a list written whole that has not taken its name ("Recovery-<tag>-maybe-hidden.pending").
std::optional<std::string> pendingListTag(const std::string& name) {
    std::size_t prefix = std::strlen(kListPrefix), suffix = std::strlen(kPendingListSuffix);
    if (name.size() <= prefix + suffix || !name.starts_with(kListPrefix) ||
        !name.ends_with(kPendingListSuffix))
        return std::nullopt;
    return name.substr(prefix, name.size() - prefix - suffix);
}

// A pending list whose recovery did not mark its new index whole: that recovery is to be run again,
// and writes a list of its own.
bool isAbandonedList(const fs::path& folder, const std::string& name) {
    auto tag = pendingListTag(name);
    return tag && !present(filesTagged(folder, *tag).finished);
}

// The tag of a name "<prefix><tag>.sqlite", ordered by its time and then its number; none for another name.
std::optional<std::pair<std::string, int>> tagOf(const std::string& name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(kIndexSuffix)) return std::nullopt;
    std::string tag = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kIndexSuffix));
    constexpr std::size_t kStampLength = 15;  // "20261215-112233"
    if (tag.size() < kStampLength) return std::nullopt;
    int number = 1;
    if (tag.size() > kStampLength) {
        if (tag[kStampLength] != '-') return std::nullopt;
        number = std::atoi(tag.c_str() + kStampLength + 1);
    }
    return std::make_pair(tag, number);
}

// The file of `folder` named "<prefix><tag>.sqlite" with the latest tag.
std::optional<std::pair<fs::path, std::string>> newestTagged(const std::string& folder, std::string_view prefix) {
    std::optional<std::pair<fs::path, std::string>> newest;
    std::pair<std::string, int> newestKey;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        auto tag = tagOf(entry.path().filename().string(), prefix);
        if (!tag) continue;
        std::pair<std::string, int> key{tag->first.substr(0, 15), tag->second};
        if (!newest || key > newestKey) {
            newest = std::make_pair(entry.path(), tag->first);
            newestKey = key;
        }
    }
    return newest;
}

// A new index that a recovery of an earlier build wrote whole and closed under the index's staging
// name (it put it in place by a second rename, which a kill could keep from happening): closed, so
// with no journal beside it, and holding the library's whole schema, a sound file and items.
bool isFinishedStagedIndex(const fs::path& file) {
    for (const char* suffix : kJournalSuffixes)
        if (present(file.string() + suffix)) return false;
    // Read as it stands: no shared-memory file is made beside it (this process holds the library).
    auto opened = store::Database::open(file.string(), {.readOnly = true, .immutable = true});
    if (!opened) return false;
    auto& database = **opened;
    auto match = matchLibrarySchema(database);
    if (!match || *match != SchemaMatch::Whole) return false;
    auto checked = database.quickCheck(2.0);
    if (!checked || !checked->problems.empty() || !checked->complete) return false;
    std::int64_t items = 0;
    auto counted = database.forEachRow("SELECT count(*) FROM assets", {},
                                       [&](const store::Statement& row) { items = row.columnInteger(0); });
    return counted && items > 0;
}

}  // namespace

RecoveryFiles newRecoveryFiles(const std::string& folder) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string tag = stamp;
    for (int n = 2;; ++n) {
        auto files = filesTagged(folder, tag);
        if (!present(files.finished) && !present(files.kept) && !present(files.hiddenList) &&
            !present(files.pendingList))
            return files;
        tag = std::string(stamp) + "-" + std::to_string(n);
    }
}

std::string rebuildingIndexPath(const std::string& folder) {
    return base::File::temporaryPathFor((fs::path(folder) / kRebuildingName).string());
}

void removeUnfinishedRecovery(const std::string& folder) {
    std::error_code error;
    std::vector<fs::path> unfinished;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (isAbandonedList(folder, name)) unfinished.push_back(entry.path());
        for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
            if (!name.ends_with(suffix)) continue;
            std::string_view stem(name.data(), name.size() - suffix.size());
            if (!base::File::isTemporaryName(stem)) continue;
            std::string target = base::File::targetOfTemporaryName(stem);
            // The new index is staged under its own name (an earlier build staged it as the index).
            bool index = target == kRebuildingName || target == kIndexName;
            bool list = suffix.empty() && isListName(target);
            if (index || list) {
                unfinished.push_back(entry.path());
                break;
            }
        }
    }
    for (auto& file : unfinished) {
        base::logf("photos: removing %s, left by a recovery that did not finish", file.filename().c_str());
        fs::remove(file, error);
        if (error) base::logf("photos: cannot remove %s: %s", file.c_str(), error.message().c_str());
    }
}

base::Result<void> nameList(const RecoveryFiles& files) {
    if (!present(files.pendingList)) return {};
    if (present(files.hiddenList)) {
        // Named by a link before a kill (where the file system has no exclusive rename): the pending
        // name goes.
        std::error_code error;
        if (fs::equivalent(files.pendingList, files.hiddenList, error)) fs::remove(files.pendingList, error);
        return {};
    }
    auto moved = base::File::move(files.pendingList, files.hiddenList, exclusiveMove());
    if (!moved)
        return makeError(kErrorFile, "cannot name the list of items that may have been hidden: " +
                                         moved.error().localizedDescription);
    return {};
}

base::Result<std::string> placeIndex(const std::string& folder, const RecoveryFiles& files) {
    const std::string index = (fs::path(folder) / kIndexName).string();
    std::error_code error;
    std::string kept;
    auto status = fs::symlink_status(index, error);
    if (!error && fs::exists(status)) {
        kept = files.kept;
        std::error_code same;
        // A copy made before a kill is not this file: the next copy takes a name of its own.
        for (int n = 2; present(kept) && !fs::equivalent(kept, index, same); ++n)
            kept = files.kept.substr(0, files.kept.size() - std::strlen(kIndexSuffix)) + "-" + std::to_string(n) +
                   kIndexSuffix;
        if (!present(kept)) {
            std::string failure;
            if (!fs::is_regular_file(status)) {
                // A folder or a link cannot take a second name: it moves aside, and a kill before the
                // new index is in place leaves that index whole under its own name for the next start.
                fs::rename(index, kept, error);
                if (error) failure = error.message();
            } else if (::link(index.c_str(), kept.c_str()) != 0) {
                failure = std::strerror(errno);
                // Where the file system has no hard links: a copy, made whole before it takes its name.
                if (errno != EEXIST) {
                    auto copied = base::File::copy(index, kept, exclusiveMove());
                    failure = copied ? "" : copied.error().localizedDescription;
                }
            }
            if (!failure.empty()) return makeError(kErrorFile, "cannot keep the old library index aside: " + failure);
            (void)base::File::syncFolder(folder);
        }
        fault("recovery-old-kept");
        // A journal beside the index belongs to the old file: left there, SQLite would apply it to the new one.
        for (const char* suffix : kJournalSuffixes) {
            if (!present(index + suffix)) continue;
            if (present(kept + suffix))
                return makeError(kErrorFile, "cannot keep the old library index's journal aside: " + kept + suffix +
                                                 " exists");
            fs::rename(index + suffix, kept + suffix, error);
            if (error)
                return makeError(kErrorFile, "cannot keep the old library index's journal aside: " + error.message());
        }
        (void)base::File::syncFolder(folder);
        fault("recovery-journals-kept");
    }
    fs::rename(files.finished, index, error);  // replaces what is there, in one step
    if (error) return makeError(kErrorFile, "cannot put the new library index in place: " + error.message());
    (void)base::File::syncFolder(folder);
    fault("recovery-placed");
    return kept;
}

void finishStoppedRecovery(const std::string& folder) {
    const fs::path root(folder);
    const std::string index = (root / kIndexName).string();
    std::vector<fs::path> halfLists, staged;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        std::string target = base::File::targetOfTemporaryName(name);
        if (isListName(target) || isAbandonedList(root, name)) halfLists.push_back(entry.path());
        if (target == kIndexName) staged.push_back(entry.path());
    }
    // A list is written whole under its pending name before its recovery marks its new index whole,
    // and takes its own name after: one left half written, or pending without a new index marked
    // whole, belongs to a recovery that is to be run again, which writes a list of its own.
    for (auto& list : halfLists) {
        base::logf("photos: removing %s, left by a recovery that did not finish", list.filename().c_str());
        fs::remove(list, error);
    }
    if (auto finished = newestTagged(folder, kFinishedPrefix)) {
        base::logf("photos: putting in place %s, which a recovery wrote whole before it stopped",
                   finished->first.filename().c_str());
        auto files = filesTagged(root, finished->second);
        if (auto named = nameList(files); !named)
            base::logf("photos: %s", named.error().localizedDescription.c_str());
        auto placed = placeIndex(folder, files);
        if (!placed) base::logf("photos: %s", placed.error().localizedDescription.c_str());
        return;
    }
    if (present(index)) return;
    for (auto& file : staged) {
        if (!isFinishedStagedIndex(file)) continue;
        base::logf("photos: putting in place %s, the new index a recovery wrote whole before it stopped",
                   file.filename().c_str());
        fs::rename(file, index, error);
        if (error) base::logf("photos: cannot put %s in place: %s", file.c_str(), error.message().c_str());
        (void)base::File::syncFolder(folder);
        return;
    }
}

std::optional<std::string> newestKeptIndex(const std::string& folder) {
    auto newest = newestTagged(folder, kKeptPrefix);
    if (!newest) return std::nullopt;
    return newest->first.string();
}

base::Result<RebuiltIndex> rebuildIndex(const std::string& folder, const std::string& oldIndex,
                                        const std::string& newIndex) {
    Salvage old = salvage(oldIndex);
    fs::path library(folder);
    std::vector<std::string> uuids;
    std::error_code error;
    RebuiltIndex rebuilt;
    // An item's folder is named by the identifier the library gave it (or named so by the old index);
    // anything else there is not the library's.
    for (auto& entry : fs::directory_iterator(library / "Originals", error)) {
        std::string name = entry.path().filename().string();
        std::error_code statusError;
        bool isFolder = fs::is_directory(entry.symlink_status(statusError));
        if (isFolder && (isItemFolderName(name) || old.assetIdByUUID.count(name)))
            uuids.push_back(name);
        else
            rebuilt.strayFiles.push_back("Originals/" + name + (isFolder ? "/" : ""));
    }
    if (error) return makeError(kErrorFile, "cannot list the library's originals: " + error.message());
    std::sort(uuids.begin(), uuids.end());

    auto opened = store::Database::open(newIndex, {.foreignKeys = true});
    if (!opened) return indexError("cannot create a new library index", opened.error());
    auto& database = **opened;
    if (auto created = createSchema(database); !created)
        return indexError("cannot create a new library index", created.error());
    auto transaction = store::Transaction::begin(database);
    if (!transaction) return indexError("cannot write a new library index", transaction.error());
    std::unordered_map<std::int64_t, std::int64_t> newIdByOldId;
    for (auto& uuid : uuids) {
        auto item = rebuildItem(library, uuid, old, rebuilt.strayFiles);
        if (!item) continue;
        if (auto inserted = insertItem(database, *item, newIdByOldId); !inserted)
            return indexError("cannot write a new library index", inserted.error());
        fault("recovery-item");
        ++rebuilt.items;
        if (item->record.hasAdjustments) ++rebuilt.adjustedItems;
        if (item->hiddenLost) rebuilt.hiddenUnknown.push_back(nameOf(*item));
        if (!item->rowRead) ++rebuilt.favoritesUnknown;
        if (item->nameLost) ++rebuilt.namesUnknown;
    }
    std::unordered_map<std::int64_t, std::int64_t> newAlbumIds;
    for (auto& [oldId, album] : old.albums) {
        // What no road gave back is made up so that the album keeps its members: a new identifier,
        // a title that says what happened, the time of the recovery.
        std::string identifier = album.localIdentifier.empty() ? newUUID() + "/L0/040" : album.localIdentifier;
        std::string title = !album.title.empty() ? album.title : "Recovered Album";
        double created = album.title.empty() && album.created == 0 ? base::Date::now().secondsSinceReferenceDate
                                                                    : album.created;
        auto id = insertRow(database, "albums", {{"local_id", identifier}, {"title", title}, {"created", created}});
        if (!id) return indexError("cannot write a new library index", id.error());
        newAlbumIds[oldId] = *id;
        ++rebuilt.albums;
        if (album.title.empty()) ++rebuilt.untitledAlbums;
    }
    // Each album's members in their order: by position where it was read, and those whose position is
    // lost after them, in the order they were added.
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, MemberRow>>> membersByAlbum;
    for (auto& [key, member] : old.members) membersByAlbum[key.first].push_back({key.second, member});
    for (auto& [albumId, members] : membersByAlbum) {
        auto album = newAlbumIds.find(albumId);
        if (album == newAlbumIds.end()) continue;
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return std::make_tuple(!a.second.position, a.second.position.value_or(0), a.second.rowId) <
                   std::make_tuple(!b.second.position, b.second.position.value_or(0), b.second.rowId);
        });
        std::int64_t next = 1;
        for (auto& [assetId, member] : members) {
            std::int64_t position = member.position.value_or(next);
            next = std::max(next, position + 1);
            auto asset = newIdByOldId.find(assetId);
            if (asset == newIdByOldId.end()) {
                ++rebuilt.membershipsLost;  // its item came back without the old index's number for it
                continue;
            }
            auto added =
                database.run("INSERT OR IGNORE INTO album_assets(album_id, asset_id, position) VALUES(?, ?, ?)",
                             {album->second, asset->second, position});
            if (!added) return indexError("cannot write a new library index", added.error());
        }
    }
    rebuilt.albumsMayBeMissing = !old.albumsWhole;
    rebuilt.membershipsMayBeMissing = !old.membersWhole;
    if (auto committed = (*transaction)->commit(); !committed)
        return indexError("cannot write a new library index", committed.error());
    return rebuilt;
}

}  // namespace photos::detail
