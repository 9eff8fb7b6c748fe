#include "platform/photos/PhotoLibrary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/detail/ChangeApplier.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"
#include "platform/photos/detail/IndexRecovery.h"
#include "platform/store/Database.h"

namespace photos {
namespace fs = std::filesystem;
using detail::makeError;
using detail::upperExtension;

namespace {

std::atomic<int> gAuthorization{int(AuthorizationStatus::Authorized)};
std::mutex gFaultMutex;  // guards gFaultHook
std::function<void(const char*)> gFaultHook;
std::function<void()> gFetchHook;  // guarded by gFaultMutex
std::atomic<bool> gFetchHookSet{false};

constexpr const char* kLockFileName = ".lock";
constexpr const char* kFileFolders[] = {"Originals", "Renders", "Names"};
// The quick check of the index on opening stops after this long (a large library opens anyway).
constexpr double kIndexCheckSeconds = 2.0;

}  // namespace

void detail::fault(const char* step) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(gFaultMutex);
        hook = gFaultHook;
    }
    if (hook) hook(step);
}

void detail::fetchQuery() {
    if (!gFetchHookSet.load(std::memory_order_acquire)) return;
    std::function<void()> hook;
    {
        std::lock_guard lock(gFaultMutex);
        hook = gFetchHook;
    }
    if (hook) hook();
}

// ---- Asset and collection helpers ----

bool Asset::canPerformEditOperation(AssetEditOperation) const {
    return true;
}

bool AssetCollection::canPerformEditOperation(CollectionEditOperation) const {
    return record_.type == AssetCollectionType::Album &&
           record_.subtype == AssetCollectionSubtype::AlbumRegular && !record_.transient;
}

std::vector<AssetResource> AssetResource::assetResourcesForAsset(const Asset& asset) {
    auto library = asset.library();
    return library ? library->resourcesForAsset(asset) : std::vector<AssetResource>{};
}

std::string newUUIDString() {
    return detail::newUUID();
}

namespace {

struct KnownExtension {
    const char* extension;
    const char* uti;
    bool image;  // a picture the library reads (not a movie or a property list)
};

// Every file extension the library knows, with its type.
constexpr KnownExtension kKnownExtensions[] = {
    {"JPG", "public.jpeg", true},
    {"JPEG", "public.jpeg", true},
    {"PNG", "public.png", true},
    {"TIF", "public.tiff", true},
    {"TIFF", "public.tiff", true},
    {"HEIC", "public.heic", true},
    {"HEIF", "public.heif", true},
    {"AVIF", "public.avif", true},
    {"GIF", "com.compuserve.gif", true},
    {"BMP", "com.microsoft.bmp", true},
    {"DNG", "com.adobe.raw-image", true},
    {"MOV", "com.apple.quicktime-movie", false},
    {"MP4", "public.mpeg-4", false},
    {"M4V", "com.apple.m4v-video", false},
    {"CR2", "com.canon.cr2-raw-image", true},
    {"NEF", "com.nikon.raw-image", true},
    {"ARW", "com.sony.arw-raw-image", true},
    {"RAF", "com.fuji.raw-image", true},
    {"RW2", "com.panasonic.rw2-raw-image", true},
    {"PLIST", "com.apple.property-list", false},
};

}  // namespace

std::string uniformTypeIdentifierForExtension(const std::string& extension) {
    std::string upper;
    for (char c : extension) upper.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    for (const auto& known : kKnownExtensions)
        if (upper == known.extension) return known.uti;
    return {};
}

std::vector<std::string> imageFileExtensions() {
    std::vector<std::string> extensions;
    for (const auto& known : kKnownExtensions)
        if (known.image) {
            std::string lower;
            for (const char* c = known.extension; *c; ++c) lower.push_back(char(std::tolower(static_cast<unsigned char>(*c))));
            extensions.push_back(lower);
        }
    return extensions;
}

std::string preferredExtensionForUniformTypeIdentifier(const std::string& uti) {
    static const std::unordered_map<std::string, std::string> extensions = {
        {"public.jpeg", "JPEG"},      {"public.png", "PNG"},          {"public.tiff", "TIFF"},
        {"public.heic", "HEIC"},      {"public.heif", "HEIF"},        {"com.compuserve.gif", "GIF"},
        {"public.avif", "AVIF"},
        {"com.microsoft.bmp", "BMP"}, {"com.adobe.raw-image", "DNG"}, {"com.apple.quicktime-movie", "MOV"},
        {"public.mpeg-4", "MP4"},
    };
    auto found = extensions.find(uti);
    return found == extensions.end() ? std::string() : found->second;
}

std::string fileExtensionForUniformTypeIdentifier(const std::string& uti) {
    std::string extension = preferredExtensionForUniformTypeIdentifier(uti);
    if (extension == "JPEG") return "JPG";
    if (extension == "TIFF") return "TIF";
    return extension;
}

ContentEditingOutput::ContentEditingOutput(const ContentEditingInput& input)
    : ContentEditingOutput(input.assetLocalIdentifier) {}

ContentEditingOutput::ContentEditingOutput(std::string placeholderLocalIdentifier)
    : assetLocalIdentifier_(std::move(placeholderLocalIdentifier)) {
    // Without a private folder there is no place for the render: the URL stays empty and writing to
    // it fails, never a file in the working folder.
    if (auto folder = base::Paths::makePrivateTemporaryFolder())
        renderedContentURL_ = (fs::path(*folder) / ("render-" + detail::newUUID() + ".JPG")).string();
    else
        base::log("Photos: no private folder for a rendered edit: " + folder.error().localizedDescription);
}

// ---- Opening ----

PhotoLibrary::PhotoLibrary(std::string folder) : folder_(std::move(folder)) {}

PhotoLibrary::~PhotoLibrary() {
    stopCaptureFactsFill();
    closeIndexReaders();  // the index's last connection closes it clean
    database_.reset();
    if (lockDescriptor_ >= 0) ::close(lockDescriptor_);  // releases the lock
}

std::string PhotoLibrary::indexPath() const {
    return (fs::path(folder_) / "Index.sqlite").string();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    auto opened = openShared();
    return opened ? *opened : nullptr;
}

namespace {
// The shared library: opened under `opening`, one open (its I/O) at a time; the one open is read and
// replaced under `reading`, which is never held across I/O. Closed at exit, its index clean.
struct SharedLibrary {
    std::mutex opening;  // guards heldElsewhere, and the open
    std::mutex reading;  // guards current
    std::shared_ptr<PhotoLibrary> current;
    // A library another instance holds is refused once: this run is told so and ends, and asking
    // again (every screen does) neither retries nor says it again.
    std::optional<std::pair<std::string, base::Error>> heldElsewhere;
};
SharedLibrary& sharedLibrary() {
    static SharedLibrary shared;
    return shared;
}
}  // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::sharedIfOpen() {
    SharedLibrary& shared = sharedLibrary();
    std::lock_guard lock(shared.reading);
    return shared.current && shared.current->folder_ == base::Paths::libraryFolder() ? shared.current
                                                                                     : nullptr;
}

base::Result<std::shared_ptr<PhotoLibrary>> PhotoLibrary::openShared() {
    SharedLibrary& shared = sharedLibrary();
    std::string folder = base::Paths::libraryFolder();
    std::lock_guard lock(shared.opening);
    {
        std::lock_guard reading(shared.reading);
        if (shared.current && shared.current->folder_ == folder) return shared.current;
    }
    if (shared.heldElsewhere && shared.heldElsewhere->first == folder) return shared.heldElsewhere->second;
    auto opened = open(folder);
    std::shared_ptr<PhotoLibrary> replaced;  // closed outside the lock readers take
    std::lock_guard reading(shared.reading);
    replaced = std::move(shared.current);
    if (!opened) {
        base::logf("photos: cannot open the library: %s", opened.error().localizedDescription.c_str());
        if (opened.error().code == kErrorLibraryInUse) shared.heldElsewhere.emplace(folder, opened.error());
        return opened.error();
    }
    shared.current = *opened;
    return shared.current;
}

namespace {
// Why the library at `folder` is not to be written, if it is not: its folder, its files' folders, its
// index or the index's journal files cannot be written by this user, or their owner took the
// permission to write them away: from the owner (which holds for an owner the system would let write
// anyway), or from everyone, which holds for every user, root included. An entry that is not there
// yet tells nothing.
std::optional<base::Error> writeRefusal(const std::string& folder) {
    for (const char* name : {"", "Originals", "Renders", "Names", "Index.sqlite", "Index.sqlite-wal",
                             "Index.sqlite-shm", kLockFileName}) {
        const std::string path = *name ? (fs::path(folder) / name).string() : folder;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) continue;
        const bool ownerRefuses = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                                  (status.st_uid == ::geteuid() && (status.st_mode & S_IWUSR) == 0);
        if (!ownerRefuses && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) continue;
        const std::string what = !*name                    ? "the library's folder"
                                 : S_ISDIR(status.st_mode) ? "the library's folder " + std::string(name)
                                                           : "the library's file " + std::string(name);
        return makeError(kErrorFile, what + " cannot be written (" + std::strerror(ownerRefuses ? EACCES : errno) + ")");
    }
    return std::nullopt;
}

// The library's folder (or one in it) could not be made: why, from the call that failed.
base::Error folderNotMade() {
    const int code = errno;
    std::string why = code == EEXIST || code == ENOTDIR ? "a file is in the place of a folder"
                      : code != 0                       ? std::strerror(code)
                                                        : "";
    if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return makeError(kErrorFile, "cannot create the library folder" + (why.empty() ? why : ": " + why));
}
}  // namespace

base::Result<std::shared_ptr<PhotoLibrary>> PhotoLibrary::open(const std::string& folder) {
    std::shared_ptr<PhotoLibrary> library(new PhotoLibrary(folder));
    // A library that may not be written is read as it stands: no folder is made in it and no mode
    // changed (a folder the library makes is the user's alone from the start).
    errno = 0;
    if (!base::Paths::createFolder(folder)) return folderNotMade();
    const bool writable = !writeRefusal(folder);
    for (const char* sub : {"Originals", "Renders"})
        if (writable && !base::Paths::createFolder((fs::path(folder) / sub).string())) return folderNotMade();
    if (auto locked = library->lockFolder(writable); !locked) return locked.error();
    {
        std::lock_guard lock(library->databaseMutex_);
        if (auto opened = library->openIndex(); !opened) return opened.error();
    }
    // A read-only library touches no file: its staged files are settled once it can be written.
    if (library->isReadOnly()) return library;
    if (auto settled = library->settleStagedFiles(); !settled) return settled.error();
    // The readers (the main thread's and the workers') are opened now, before any worker of the
    // library holds the index's lock: a first read never waits for another thread's commit to open
    // its reader.
    for (IndexReader* reader : {&library->mainReader_, &library->workerReader_}) {
        std::lock_guard readerLock(reader->mutex);
        library->openIndexReader(*reader);
    }
    library->queueOpeningWork();
    return library;
}

void PhotoLibrary::queueOpeningWork() {
    {
        std::lock_guard lock(fillMutex_);
        captureFactsFilled_ = false;  // whoever waits now waits for this fill
    }
    // Before the fill: whoever waits for the fill finds the names written too.
    changeQueue_.async([this] {
        if (!closing_) writeMissingNamesFiles();
    });
    queueCaptureFactsBatch();
}

// One process at a time: a second one would settle the first one's staged files as left-overs.
// The lock belongs to the open file description, so a second open in this process conflicts too;
// it is never inherited by a child process (O_CLOEXEC) and ends with the process.
base::Result<void> PhotoLibrary::lockFolder(bool writable) {
    std::string path = (fs::path(folder_) / kLockFileName).string();
    int descriptor = writable ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
    // A library that may not be written opens read-only (see openIndex): the lock is taken through a
    // read-only descriptor, or not at all when there is no lock file (nothing will be written).
    if (!writable || (descriptor < 0 && (errno == EROFS || errno == EACCES))) {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT) return {};
    }
    if (descriptor < 0)
        return makeError(kErrorFile,
                         "cannot open the library's lock file: " + std::string(std::strerror(errno)));
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int code = errno;
        ::close(descriptor);
        if (code == EWOULDBLOCK)
            return makeError(kErrorLibraryInUse, "the photo library at " + folder_ +
                                                     " is in use by another instance of the application");
        return makeError(kErrorFile, "cannot lock the library: " + std::string(std::strerror(code)));
    }
    lockDescriptor_ = descriptor;
    return {};
}

namespace {
// Whether the index at hand is the library's and reads whole: an error (the reason to open read-only)
// when it holds none of the library's tables while originals exist, or when it is found damaged.
// It is damaged too when it names no file of an item whose originals are in the library (SQLite finds
// nothing wrong with an index whose rows of files were deleted, and only a recovery gives them back);
// an item with neither rows of files nor originals (as an older index may hold) is left as it is.
// A connection that cannot write (`probing`) tells nothing of a failure other than damage (a full
// disk, a file left mid-change that only a writer can roll back): the writable connection judges then.
base::Result<std::optional<store::Database::Integrity>> judgeIndex(
    store::Database& index, bool probing, const std::function<bool()>& originalsExist,
    const std::function<bool(const std::string& item)>& hasOriginals) {
    const std::optional<store::Database::Integrity> untold;
    auto damage = [](const base::Error& error) { return error.code == store::kErrorDamaged; };
    bool hasTables = false;
    auto listed = index.forEachRow("SELECT name FROM sqlite_master WHERE type = 'table'", {},
                                   [&](const store::Statement& row) {
                                       if (!row.columnText(0).starts_with("sqlite_")) hasTables = true;
                                   });
    if (probing && !listed && !damage(listed.error())) return untold;
    // Ours only by the whole schema: another program's database is never written into, whatever its
    // tables are named; it stays as it is, for recovery to keep aside.
    if (listed && hasTables) {
        auto match = detail::matchLibrarySchema(index);
        if (!match && probing && !damage(match.error())) return untold;
        if (!match) return detail::indexError("the library index is damaged", match.error());
        if (*match == detail::SchemaMatch::None)
            return makeError(kErrorIndex,
                             "the file in the library index's place is not a library index (it holds "
                             "another program's database)");
        if (*match == detail::SchemaMatch::Partial)
            return detail::indexError("the library index is damaged",
                                      makeError(kErrorIndex, "it lacks tables or columns every library index has"));
    }
    if (listed && !hasTables && originalsExist())
        return makeError(kErrorIndex, "the library index is empty, but the library holds photos");
    auto checked = index.quickCheck(kIndexCheckSeconds);
    if (probing && !checked && !damage(checked.error())) return untold;
    if (!listed || !checked || !checked->problems.empty()) {
        base::Error cause = !listed    ? listed.error()
                            : !checked ? checked.error()
                                       : makeError(kErrorIndex, checked->problems.front());
        return detail::indexError("the library index is damaged", cause);
    }
    if (listed && hasTables && !checked->unchangedSinceCheck) {
        bool lost = false;
        auto read = index.forEachRow(
            "SELECT local_id FROM assets WHERE NOT EXISTS(SELECT 1 FROM resources WHERE resources.asset_id = "
            "assets.id AND resources.path IS NOT NULL)",
            {}, [&](const store::Statement& row) {
                if (!lost) lost = hasOriginals(detail::uuidOf(row.columnText(0)));
            });
        if (!read && probing && !damage(read.error())) return untold;
        if (!read) return detail::indexError("the library index is damaged", read.error());
        if (lost)
            return detail::indexError("the library index is damaged",
                                      makeError(kErrorIndex, "it names no file of some items whose originals "
                                                             "are in the library"));
    }
    return std::optional(*checked);
}

// Whether the item's folder under Originals/ holds a file of its own (never followed through a link,
// nor a file under a staging name).
bool itemHasOriginals(const std::string& folder, const std::string& item) {
    if (!detail::isItemFolderName(item)) return false;
    std::error_code error;
    const fs::path itemFolder = fs::path(folder) / "Originals" / item;
    if (!fs::is_directory(fs::symlink_status(itemFolder, error))) return false;
    for (auto it = fs::directory_iterator(itemFolder, error); !error && it != fs::end(it); it.increment(error)) {
        std::error_code statusError;
        if (fs::is_regular_file(fs::symlink_status(it->path(), statusError)) &&
            !base::File::isTemporaryName(it->path().filename().string()))
            return true;
    }
    return false;
}
}  // namespace

// Called with databaseMutex_ held. Opens the index read-write when it is sound and the disk takes writes.
// Anything else opens the library read-only, logged once with its reason: a damaged index, one that is
// missing or empty while originals exist (a new empty index would hide them), an index that is not a file, a
// full disk.
base::Result<void> PhotoLibrary::openIndex() {
    std::string path = indexPath();
    if (auto refusal = writeRefusal(folder_)) {
        openReadOnly(*refusal, false);
        return {};
    }
    detail::finishStoppedRecovery(folder_);
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    bool exists = !error && fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        openReadOnly(makeError(kErrorIndex, "the library index is not a file"), true);
        return {};
    }
    bool empty = !exists || fs::file_size(path, error) == 0;
    if (empty && originalsExist()) {
        openReadOnly(
            makeError(kErrorIndex, "the library index is missing or empty, but the library holds photos"),
            true);
        return {};
    }
    // The file is judged on a connection that cannot write it: one found damaged or not ours is left
    // byte for byte as it is (a writable connection would set its journal mode, and so its header).
    // Only a file that cannot be opened for reading at all is judged on the writable connection.
    std::optional<store::Database::Integrity> checked;
    if (!empty) {
        if (auto reader = store::Database::open(path, {.foreignKeys = true, .asItStands = true})) {
            auto judged = judgeIndex(
                **reader, true, [this] { return originalsExist(); },
                [this](const std::string& item) { return itemHasOriginals(folder_, item); });
            reader->reset();
            if (!judged) {
                openReadOnly(judged.error(), true);
                return {};
            }
            checked = *judged;
        }
    }
    auto opened = store::Database::open(path, {.foreignKeys = true});
    if (!opened) {
        auto code = opened.error().code;
        if (code == store::kErrorFull || code == store::kErrorIO || code == store::kErrorReadOnly) {
            openReadOnly(detail::unwritableError(folder_, opened.error()), false);
            return {};
        }
        openReadOnly(detail::indexError("the library index is damaged", opened.error()), true);
        return {};
    }
    database_ = *opened;
    if (!checked) {
        auto judged = judgeIndex(
            *database_, false, [this] { return originalsExist(); },
            [this](const std::string& item) { return itemHasOriginals(folder_, item); });
        if (!judged) {
            database_.reset();
            openReadOnly(judged.error(), true);
            return {};
        }
        checked = *judged;
    }
    if (!checked->complete) base::logf("photos: the library index is too large to check whole on opening");
    indexHasCaptureOffsets_ = true;  // createSchema adds the column where it lacks
    if (auto created = detail::createSchema(*database_); !created) {
        database_.reset();
        auto code = created.error().code;
        if (code == store::kErrorFull || code == store::kErrorIO || code == store::kErrorReadOnly)
            openReadOnly(detail::unwritableError(folder_, created.error()), false);
        else
            openReadOnly(detail::indexError("cannot create the library index", created.error()), true);
        return {};
    }
    if (auto space = detail::freeSpace(folder_); space && *space < detail::kMinimumFreeBytes) {
        database_.reset();
        openReadOnly(detail::unwritableError(folder_, makeError(kErrorFile, "the disk is full")), false);
    }
    return {};
}

void PhotoLibrary::openReadOnly(base::Error reason, bool recoverable) {
    base::logf("photos: the library at %s opens read-only: %s", folder_.c_str(),
               reason.localizedDescription.c_str());
    std::string path = indexPath();
    std::error_code error;
    database_.reset();
    if (fs::is_regular_file(path, error) && fs::file_size(path, error) > 0) {
        // Read as it stands: nothing is made beside a file that is not the library's or may not be
        // written (this process holds the library, so nothing else writes it). Where its log cannot be
        // copied aside (a full disk), the file is read without it.
        for (bool withLog : {true, false}) {
            auto opened = store::Database::open(
                path, {.foreignKeys = true, .immutable = !withLog, .asItStands = withLog});
            if (!opened) continue;
            auto probe = (*opened)->forEachRow("SELECT count(*) FROM sqlite_master", {},
                                               [](const store::Statement&) {});
            if (!probe && probe.error().code != store::kErrorDamaged) continue;
            // Another program's database holds none of the library's items: it is not read as an index.
            if (auto match = detail::matchLibrarySchema(**opened); match && *match == detail::SchemaMatch::None)
                break;
            database_ = *opened;
            break;
        }
    }
    // Nothing readable, or nothing of ours: an empty stand-in, so that fetches answer "no items" rather
    // than fail.
    if (!database_) {
        database_ = *store::Database::open(":memory:", {.foreignKeys = true});
        (void)detail::createSchema(*database_);
    }
    indexHasCaptureOffsets_ = detail::hasCaptureOffsets(*database_);
    readOnlyReason_ = base::Error{kErrorDomain, kErrorReadOnly,
                                  "The photo library is read-only: " + reason.localizedDescription};
    needsRecovery_ = recoverable;
    readOnly_.store(true, std::memory_order_release);
}

base::Result<PhotoLibrary::RecoveryReport> PhotoLibrary::recoverIndex() {
    std::lock_guard changeLock(changeMutex_);
    std::string path = indexPath();
    detail::removeUnfinishedRecovery(folder_);
    std::string fresh = detail::rebuildingIndexPath(folder_);
    auto removeFresh = [&] {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fresh + suffix, ignored);
    };
    // With no index in its place, what tells the rest is the old index the last recovery kept aside
    // (one that an earlier build stopped between moving it aside and putting its new one in place).
    std::string oldIndex = path;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        if (auto kept = detail::newestKeptIndex(folder_)) {
            base::logf("photos: there is no library index: recovery reads %s", kept->c_str());
            oldIndex = *kept;
        }
    auto rebuilt = detail::rebuildIndex(folder_, oldIndex, fresh);
    if (!rebuilt) {
        removeFresh();
        return rebuilt.error();
    }
    RecoveryReport report{rebuilt->items,
                          rebuilt->adjustedItems,
                          rebuilt->albums,
                          {},
                          rebuilt->hiddenUnknown,
                          rebuilt->favoritesUnknown,
                          rebuilt->untitledAlbums,
                          rebuilt->membershipsLost,
                          rebuilt->albumsMayBeMissing,
                          rebuilt->membershipsMayBeMissing,
                          rebuilt->namesUnknown,
                          {},
                          rebuilt->strayFiles,
                          {}};
    // Closed, the new index is one file: its journal went into it.
    for (const char* suffix : {"-wal", "-journal"})
        if (fs::exists(fresh + suffix, error)) {
            removeFresh();
            return makeError(kErrorIndex, "the new library index was not closed whole");
        }
    detail::fault("recovery-rebuilt");
    auto files = detail::newRecoveryFiles(folder_);
    // The items shown although they may have been hidden, every one, for the user to look over at
    // leisure: written whole under a pending name before the new index is marked whole, and named
    // once it is (a list left half written or pending goes at the next start, and the recovery is run
    // again; one pending beside a new index marked whole is named with it).
    if (!report.hiddenUnknown.empty()) {
        std::string list;
        for (auto& name : report.hiddenUnknown) list += base::printable(name) + "\n";
        auto options = detail::faultingWrite("recovery-list");
        options.exclusive = true;
        if (auto written = base::File::write(
                files.pendingList, std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()),
                options)) {
            report.hiddenUnknownList = files.hiddenList;
            detail::fault("recovery-list-written");
        } else {
            base::logf("photos: cannot write the list of items that may have been hidden: %s",
                       written.error().localizedDescription.c_str());
        }
    }
    // Marked whole by its name: from here on a start that finds it puts it in place.
    fs::rename(fresh, files.finished, error);
    if (error) {
        removeFresh();
        return makeError(kErrorFile, "cannot keep the new library index: " + error.message());
    }
    (void)base::File::syncFolder(folder_);
    detail::fault("recovery-finished");
    if (auto named = detail::nameList(files); !named) {
        base::logf("photos: %s", named.error().localizedDescription.c_str());
        report.hiddenUnknownList.clear();
    }
    detail::fault("recovery-list-named");
    closeIndexReaders();
    {
        std::lock_guard lock(databaseMutex_);
        database_.reset();
        auto placed = detail::placeIndex(folder_, files);
        if (!placed) {
            (void)openIndex();
            return placed.error();
        }
        report.keptIndex = !placed->empty() ? *placed : oldIndex != path ? oldIndex : std::string();
        if (!report.keptIndex.empty())
            base::logf("photos: the old library index is kept as %s", report.keptIndex.c_str());
        readOnlyReason_.reset();
        readOnly_.store(false, std::memory_order_release);
        needsRecovery_ = false;
        indexErrorLogged_ = false;
        if (auto opened = openIndex(); !opened) return opened.error();
        if (readOnlyReason_) return *readOnlyReason_;
    }
    // What changes that did not finish left under staging names is settled as a start settles it, and
    // what goes is named.
    if (auto settled = settleStagedFiles(); settled)
        report.removedStagedFiles = std::move(*settled);
    else
        base::logf("photos: %s", settled.error().localizedDescription.c_str());
    base::logf("photos: the library index was rebuilt: %zu items (%zu edited), %zu albums", report.items,
               report.adjustedItems, report.albums);
    // The recovered library is opened as a start opens it: the names files its items lack are written
    // from the names the new index holds.
    queueOpeningWork();
    // Whatever a screen shows was read from the old index: every result is read again.
    auto replaced = std::make_shared<Change>();
    replaced->indexReplaced = true;
    notify(replaced);
    return report;
}

bool PhotoLibrary::originalsExist() const {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(fs::path(folder_) / "Originals", error);
         !error && it != fs::end(it); it.increment(error))
        if (it->is_regular_file(error) && !base::File::isTemporaryName(it->path().filename().string()))
            return true;
    return false;
}

std::optional<base::Error> PhotoLibrary::readOnlyReason() const {
    std::lock_guard lock(databaseMutex_);
    return readOnlyReason_;
}

bool PhotoLibrary::needsRecovery() const {
    std::lock_guard lock(databaseMutex_);
    return readOnlyReason_ && needsRecovery_;
}

PhotoLibrary::IndexSettings PhotoLibrary::indexSettings() {
    IndexSettings settings;
    queryIndex("PRAGMA journal_mode", {},
               [&](const store::Statement& row) { settings.journalMode = row.columnText(0); });
    queryIndex("PRAGMA synchronous", {},
               [&](const store::Statement& row) { settings.synchronous = row.columnInteger(0); });
    return settings;
}

// Settles what a change that stopped part-way left under staging names (see ChangeApplier): only
// regular files with a staging name in the places the library stages them (an item's folder under
// Originals/ or Renders/, and Names/) are touched, and only after the index was read whole. A staged
// file whose final name the index names and lacks takes that name (the change was committed); any
// other staged file goes, named in the log and in the answer, with the final file it marks when the
// index no longer names that one. Of the folders, only an item's folder that the library names as it
// names items, that is a folder (never a link), that the index names no file in and that is empty
// goes. Whatever else the user keeps there (folders, links, files) is left as it is.
base::Result<std::vector<std::string>> PhotoLibrary::settleStagedFiles() {
    std::unordered_set<std::string> named, namedFolders;
    auto read =
        queryIndex("SELECT path FROM resources WHERE path IS NOT NULL", {}, [&](const store::Statement& row) {
            std::string path = row.columnText(0);
            // An item's names file goes with its originals.
            if (auto owner = detail::namesFileOwner(path); !owner.empty())
                named.insert(detail::namesFileFor(owner));
            // The folder ("Originals/<uuid>") that holds it.
            const fs::path file(path);
            if (auto part = file.begin(); part != file.end()) {
                fs::path folder = *part;
                if (++part != file.end()) namedFolders.insert((folder / *part).string());
            }
            named.insert(std::move(path));
        });
    if (!read) {
        base::logf("photos: the library index cannot be read whole; no file was touched");
        return detail::indexError("the library index cannot be read whole (nothing was removed)",
                                  read.error());
    }
    auto isFolder = [](const fs::path& path) {
        std::error_code error;
        return fs::is_directory(fs::symlink_status(path, error));
    };
    auto entriesOf = [](const fs::path& folder) {
        std::vector<fs::path> entries;
        std::error_code error;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
            entries.push_back(it->path());
        if (error) base::logf("photos: cannot list %s: %s", folder.c_str(), error.message().c_str());
        return entries;
    };
    // The places the library stages files in, and of them the item folders it may remove once empty.
    std::vector<fs::path> places, itemFolders;
    for (const char* sub : {"Originals", "Renders"}) {
        fs::path root = fs::path(folder_) / sub;
        if (!isFolder(root)) continue;
        for (auto& entry : entriesOf(root)) {
            std::string name = entry.filename().string();
            std::string relative = (fs::path(sub) / name).string();
            if (!isFolder(entry) || (!detail::isItemFolderName(name) && !namedFolders.count(relative))) continue;
            places.push_back(entry);
            if (!namedFolders.count(relative)) itemFolders.push_back(entry);
        }
    }
    // Names/ is made with the first item stored with its names (not in a library stored before).
    if (fs::path names = fs::path(folder_) / "Names"; isFolder(names)) places.push_back(names);
    std::vector<std::string> removed;
    for (auto& place : places) {
        for (auto& file : entriesOf(place)) {
            std::error_code failure, statusError;
            if (!base::File::isTemporaryName(file.filename().string()) ||
                !fs::is_regular_file(fs::symlink_status(file, statusError)))
                continue;
            fs::path target = place / base::File::targetOfTemporaryName(file.filename().string());
            std::string relative = target.lexically_relative(folder_).string();
            bool present = fs::exists(target, failure);
            if (named.count(relative) && !present && !failure) {
                base::logf("photos: %s takes its name from a change that was committed", relative.c_str());
                if (auto moved = base::File::move(file.string(), target.string(), detail::exclusiveMove());
                    !moved)
                    base::logf("photos: cannot settle %s: %s", relative.c_str(),
                               moved.error().localizedDescription.c_str());
                continue;
            }
            if (!named.count(relative) && present && fs::equivalent(file, target, failure)) {
                base::logf("photos: removing %s, which a committed change left behind", relative.c_str());
                fs::remove(target, failure);
            }
            std::string staged = file.lexically_relative(folder_).string();
            if (fs::remove(file, failure)) {
                base::logf("photos: removing %s, left under the library's staging name by a change that did "
                           "not finish",
                           base::printable(staged).c_str());
                removed.push_back(std::move(staged));
            }
            if (failure)
                base::logf("photos: cannot settle %s: %s", relative.c_str(), failure.message().c_str());
        }
    }
    for (auto& folder : itemFolders) {
        std::error_code error;
        if (fs::is_empty(folder, error) && !error && fs::remove(folder, error))
            base::logf("photos: removing the empty item folder %s",
                       folder.lexically_relative(folder_).c_str());
    }
    return removed;
}

// Runs on the change queue, a batch of items at a time with the change lock held, so that no change
// adds or removes an item's files meanwhile; the index is read under its lock, the files written
// without it. A names file is written whole under a staging name first, which a kill leaves for
// settleStagedFiles to give its name (the index names it through the item's originals).
void PhotoLibrary::writeMissingNamesFiles() {
    constexpr std::int64_t kBatchSize = 256;
    std::int64_t after = 0;
    std::size_t written = 0;
    for (bool more = true; more && !closing_;) {
        std::lock_guard changeLock(changeMutex_);
        std::map<std::string, std::map<std::string, std::string>> names;  // item folder: file, name
        std::set<std::int64_t> items;
        {
            std::lock_guard lock(databaseMutex_);
            if (readOnlyReason_) return;
            auto read = database_->forEachRow(
                "SELECT a.id, r.path, r.original_filename FROM (SELECT id FROM assets WHERE id > ? ORDER BY id "
                "LIMIT ?) a LEFT JOIN resources r ON r.asset_id = a.id AND r.path IS NOT NULL",
                {after, kBatchSize}, [&](const store::Statement& row) {
                    items.insert(row.columnInteger(0));
                    std::string path = row.columnText(1), name = row.columnText(2);
                    if (auto owner = detail::namesFileOwner(path); !owner.empty() && !name.empty())
                        names[owner][fs::path(path).filename().string()] = name;
                });
            if (!read) {
                base::logf("photos: cannot read the names of the originals: %s",
                           read.error().localizedDescription.c_str());
                return;
            }
        }
        more = items.size() == std::size_t(kBatchSize);
        if (!items.empty()) after = *items.rbegin();
        for (auto& [owner, files] : names) {
            std::string path = (fs::path(folder_) / detail::namesFileFor(owner)).string();
            std::error_code error;
            if (fs::exists(fs::symlink_status(path, error))) continue;
            base::Paths::createFolder(fs::path(path).parent_path().string());
            auto bytes = detail::namesPropertyList(files);
            if (auto stored = base::File::write(path, bytes, detail::faultingWrite("names-kept")); !stored) {
                base::logf("photos: cannot keep the names of %s beside its originals: %s", owner.c_str(),
                           stored.error().localizedDescription.c_str());
                return;
            }
            ++written;
        }
    }
    if (written) base::logf("photos: the names of %zu items' originals are kept beside them again", written);
}

// ---- Authorisation ----

AuthorizationStatus PhotoLibrary::authorizationStatus() {
    return AuthorizationStatus(gAuthorization.load());
}
void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus status) {
    gAuthorization.store(int(status));
}
void PhotoLibrary::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
    if (authorizationStatus() == AuthorizationStatus::NotDetermined)
        setAuthorizationStatus(AuthorizationStatus::Authorized);
    auto status = authorizationStatus();
    if (handler) base::Queue::global().async([handler, status] { handler(status); });
}

void PhotoLibrary::setFetchHook(std::function<void()> hook) {
    std::lock_guard lock(gFaultMutex);
    gFetchHookSet.store(bool(hook), std::memory_order_release);
    gFetchHook = std::move(hook);
}

void PhotoLibrary::setFaultHook(std::function<void(const char*)> hook) {
    std::lock_guard lock(gFaultMutex);
    gFaultHook = std::move(hook);
}

ImageRequestID PhotoLibrary::nextRequestID() {
    static std::atomic<ImageRequestID> next{1};
    ImageRequestID id = next.fetch_add(1);
    if (id <= 0) {  // wrapped: start again at 1
        next.store(2);
        id = 1;
    }
    return id;
}

// ---- Changes ----

void PhotoLibrary::performChanges(std::function<void(Changes&)> block, ChangeCompletion completion) {
    auto self = shared_from_this();
    changeQueue_.async([self, block = std::move(block), completion = std::move(completion)] {
        Changes changes;
        if (block) block(changes);
        auto applied = self->apply(changes);
        if (applied) self->notify(*applied);
        if (completion) {
            if (applied)
                completion(true, std::nullopt);
            else
                completion(false, applied.error());
        }
    });
}

base::Result<void> PhotoLibrary::performChangesAndWait(const std::function<void(Changes&)>& block) {
    Changes changes;
    if (block) block(changes);
    auto applied = apply(changes);
    if (!applied) return applied.error();
    notify(*applied);
    return {};
}

void PhotoLibrary::notify(std::shared_ptr<Change> change) {
    if (change->insertedAssets.empty() && change->deletedAssets.empty() && change->updatedAssets.empty() &&
        change->insertedAlbums.empty() && change->deletedAlbums.empty() && change->updatedAlbums.empty() &&
        !change->indexReplaced)
        return;
    change->library = weak_from_this();
    std::vector<std::shared_ptr<std::function<void(const Change&)>>> observers;
    {
        std::lock_guard lock(observersMutex_);
        for (auto& [token, observer] : observers_) observers.push_back(observer);
    }
    if (observers.empty()) return;
    observerQueue_.async([observers = std::move(observers), change] {
        for (auto& observer : observers) (*observer)(*change);
    });
}

PhotoLibrary::ObserverToken PhotoLibrary::registerChangeObserver(
    std::function<void(const Change&)> observer) {
    std::lock_guard lock(observersMutex_);
    auto token = nextObserver_++;
    observers_[token] = std::make_shared<std::function<void(const Change&)>>(std::move(observer));
    return token;
}

void PhotoLibrary::unregisterChangeObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

std::size_t PhotoLibrary::changeObserverCount() {
    std::lock_guard lock(observersMutex_);
    return observers_.size();
}

base::Result<std::shared_ptr<Change>> PhotoLibrary::apply(Changes& changes) {
    std::lock_guard changeLock(changeMutex_);
    auto refuse = [&](base::Error error) -> base::Result<std::shared_ptr<Change>> {
        std::error_code ignored;
        for (auto& path : changes.temporaryFiles) fs::remove(path, ignored);
        return error;
    };
    if (authorizationStatus() != AuthorizationStatus::Authorized)
        return refuse(makeError(kErrorNotAuthorized, "the photo library is not authorised"));
    if (changes.recordingError) return refuse(*changes.recordingError);
    if (auto reason = readOnlyReason()) return refuse(*reason);
    return detail::ChangeApplier(folder_, *database_, databaseMutex_, changes).apply();
}

// ---- Content editing ----

ImageRequestID PhotoLibrary::requestContentEditingInput(
    const Asset& asset, ContentEditingInputRequestOptions options,
    std::function<void(ContentEditingInputPtr, const base::Dictionary&)> completion) {
    auto requests = editingRequests_;
    ImageRequestID requestID = requests->begin();
    auto self = shared_from_this();
    auto snapshot = std::make_shared<const Asset>(asset);
    base::Queue::global().async([self, snapshot, requests, options = std::move(options),
                                 completion = std::move(completion), requestID] {
        // Exactly one delivery, and none once a cancel has won.
        auto deliver = [&](ContentEditingInputPtr input, const base::Dictionary& info) {
            requests->complete(requestID, [&] {
                if (completion) completion(std::move(input), info);
            });
        };
        base::Dictionary info{{kResultRequestIDKey, requestID}};
        if (!requests->isPending(requestID)) return;
        // The display-size picture is for a screen: a RAW's develop stops once the request is
        // cancelled, or at the exit, and the request then ends as cancelled.
        imageio::RawFilter::Reader reader([requests, requestID] { return !requests->isPending(requestID); });
        auto current = self->refreshedAsset(*snapshot);
        if (!current) {
            info[kResultErrorKey] = "the item is no longer in the library";
            deliver(nullptr, info);
            return;
        }
        auto input = std::make_shared<ContentEditingInput>();
        input->assetLocalIdentifier = current->localIdentifier();
        input->mediaType = current->mediaType();
        input->mediaSubtypes = current->mediaSubtypes();
        input->creationDate = current->creationDate();
        input->location = current->location();
        auto adjustment = self->adjustmentDataForAsset(*current);
        bool fromOriginal =
            adjustment && options.canHandleAdjustmentData && options.canHandleAdjustmentData(*adjustment);
        auto file = self->fileForVersion(
            *current, fromOriginal ? ImageRequestVersion::Original : ImageRequestVersion::Current);
        if (fromOriginal) input->adjustmentData = adjustment;
        if (file) {
            input->fullSizeImageURL = *file;
            input->uniformTypeIdentifier = uniformTypeIdentifierForExtension(upperExtension(*file));
            if (current->mediaType() == MediaType::Image) {
                if (auto source = detail::openImageFile(*file)) {
                    auto fileInfo = detail::imageFileInfo(*source);
                    if (fileInfo) input->fullSizeImageOrientation = fileInfo->exifOrientation;
                    // A picture for the screen (a RAW's: its half-size develop, the one the editor's
                    // working image is made from).
                    const int side = source->displayPictureSide(ContentEditingInput::kDisplayImageMaximumSide);
                    input->displaySizeImage = ui::Image(detail::decodeImage(*source, side));
                    if (input->displaySizeImage.isNull() && imageio::RawFilter::developsStopped()) {
                        info[kResultCancelledKey] = true;
                        deliver(nullptr, info);
                        return;
                    }
                }
            }
        }
        if (options.progressHandler) {
            bool stop = false;
            options.progressHandler(1.0, stop);
            if (stop) {
                info[kResultCancelledKey] = true;
                deliver(nullptr, info);
                return;
            }
        }
        deliver(input, info);
    });
    return requestID;
}

void PhotoLibrary::cancelContentEditingInputRequest(ImageRequestID requestID) {
    if (requestID == kInvalidImageRequestID) return;
    editingRequests_->cancel(requestID);
}

}  // namespace photos
