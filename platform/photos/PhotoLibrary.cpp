#include "platform/photos/PhotoLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/media/Movie.h"
#include "platform/photos/detail/Database.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"

namespace photos {
namespace fs = std::filesystem;
using detail::Statement;

namespace {

std::atomic<int> gAuthorization{int(AuthorizationStatus::Authorized)};
std::mutex gFaultMutex;  // guards gFaultHook
std::function<void(const char*)> gFaultHook;

using detail::fault;

base::Error makeError(ErrorCode code, std::string message) {
    return base::Error{kErrorDomain, code, std::move(message)};
}

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS assets(
  id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL, subtypes INTEGER NOT NULL,
  playback INTEGER NOT NULL, source_type INTEGER NOT NULL, creation_date REAL, modification_date REAL,
  added_date REAL NOT NULL, latitude REAL, longitude REAL, altitude REAL, favorite INTEGER NOT NULL,
  hidden INTEGER NOT NULL, selfie INTEGER NOT NULL, burst_id TEXT, represents_burst INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL, duration REAL NOT NULL, adjusted INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS assets_creation ON assets(creation_date, id);
CREATE TABLE IF NOT EXISTS resources(
  id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  type INTEGER NOT NULL, uti TEXT NOT NULL, original_filename TEXT NOT NULL, path TEXT,
  format_id TEXT, format_version TEXT, data BLOB);
CREATE INDEX IF NOT EXISTS resources_asset ON resources(asset_id);
CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS album_assets(
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, PRIMARY KEY(album_id, asset_id));
CREATE INDEX IF NOT EXISTS album_assets_asset ON album_assets(asset_id);
)SQL";

constexpr const char* kAssetColumns =
    "a.id, a.local_id, a.media_type, a.subtypes, a.playback, a.source_type, a.creation_date, "
    "a.modification_date, "
    "a.added_date, a.latitude, a.longitude, a.altitude, a.favorite, a.hidden, a.selfie, a.burst_id, "
    "a.represents_burst, a.width, a.height, a.duration, a.adjusted";

AssetRecord readAssetRecord(const Statement& row) {
    AssetRecord record;
    record.rowId = row.integer(0);
    record.localIdentifier = row.text(1);
    record.mediaType = MediaType(row.integer(2));
    record.mediaSubtypes = std::uint64_t(row.integer(3));
    record.playbackStyle = PlaybackStyle(row.integer(4));
    record.sourceType = std::uint64_t(row.integer(5));
    if (auto date = row.optionalReal(6)) record.creationDate = base::Date{*date};
    if (auto date = row.optionalReal(7)) record.modificationDate = base::Date{*date};
    record.addedDate = base::Date{row.real(8)};
    if (!row.isNull(9)) record.location = Location{row.real(9), row.real(10), row.real(11)};
    record.favorite = row.integer(12) != 0;
    record.hidden = row.integer(13) != 0;
    record.selfPortrait = row.integer(14) != 0;
    record.burstIdentifier = row.text(15);
    record.representsBurst = row.integer(16) != 0;
    record.pixelWidth = row.integer(17);
    record.pixelHeight = row.integer(18);
    record.duration = row.real(19);
    record.hasAdjustments = row.integer(20) != 0;
    return record;
}

// Columns that predicates and sort descriptors may name, for items.
const std::unordered_map<std::string, std::string>& assetKeys() {
    static const std::unordered_map<std::string, std::string> keys = {
        {"mediaType", "a.media_type"},
        {"mediaSubtypes", "a.subtypes"},
        {"playbackStyle", "a.playback"},
        {"sourceType", "a.source_type"},
        {"creationDate", "a.creation_date"},
        {"modificationDate", "a.modification_date"},
        {"addedDate", "a.added_date"},
        {"favorite", "a.favorite"},
        {"isFavorite", "a.favorite"},
        {"hidden", "a.hidden"},
        {"isHidden", "a.hidden"},
        {"burstIdentifier", "a.burst_id"},
        {"representsBurst", "a.represents_burst"},
        {"pixelWidth", "a.width"},
        {"pixelHeight", "a.height"},
        {"duration", "a.duration"},
        {"localIdentifier", "a.local_id"},
    };
    return keys;
}

const char* sqlOperator(Predicate::Operator op) {
    switch (op) {
        case Predicate::Operator::Equal:
            return " = ";
        case Predicate::Operator::NotEqual:
            return " != ";
        case Predicate::Operator::Less:
            return " < ";
        case Predicate::Operator::LessOrEqual:
            return " <= ";
        case Predicate::Operator::Greater:
            return " > ";
        case Predicate::Operator::GreaterOrEqual:
            return " >= ";
    }
    return " = ";
}

void bindValue(Statement& statement, int index, const base::Value& value) {
    switch (value.type()) {
        case base::Value::Type::String:
            statement.bind(index, *value.string());
            break;
        case base::Value::Type::Date:
            statement.bind(index, value.date()->secondsSinceReferenceDate);
            break;
        case base::Value::Type::Float:
        case base::Value::Type::Double:
            statement.bind(index, value.toDouble());
            break;
        case base::Value::Type::Bool:
        case base::Value::Type::Integer:
            statement.bind(index, value.toInt());
            break;
        case base::Value::Type::Data:
            statement.bind(index, *value.data());
            break;
        default:
            statement.bindNull(index);
            break;
    }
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

std::string jsonIntegerArray(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(values[i]);
    }
    return text + "]";
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code error;
    auto file = fs::weakly_canonical(path, error);
    auto root = fs::weakly_canonical(folder, error);
    auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

constexpr std::int64_t kMomentBase = 2'000'000;
std::int64_t momentRowId(std::int64_t day) {
    return -(kMomentBase + day);
}
bool isMomentRowId(std::int64_t rowId) {
    return rowId <= -1'000'000 && rowId > -(std::int64_t(1) << 40);
}
std::int64_t momentDay(std::int64_t rowId) {
    return -rowId - kMomentBase;
}
std::atomic<std::int64_t> gTransientRowId{-(std::int64_t(1) << 41)};

struct SmartAlbum {
    AssetCollectionSubtype subtype;
    const char* title;
    const char* clause;  // fixed SQL over the items table "a"
};
const std::vector<SmartAlbum>& smartAlbums() {
    static const std::vector<SmartAlbum> albums = {
        {AssetCollectionSubtype::SmartAlbumUserLibrary, "Camera Roll", "1"},
        {AssetCollectionSubtype::SmartAlbumFavorites, "Favorites", "a.favorite = 1"},
        {AssetCollectionSubtype::SmartAlbumRecentlyAdded, "Recently Added", "a.added_date >= ?"},
        {AssetCollectionSubtype::SmartAlbumVideos, "Videos", "a.media_type = 2"},
        {AssetCollectionSubtype::SmartAlbumPanoramas, "Panoramas", "(a.subtypes & 1) != 0"},
        {AssetCollectionSubtype::SmartAlbumSelfPortraits, "Selfies", "a.selfie = 1"},
        {AssetCollectionSubtype::SmartAlbumDepthEffect, "Portrait", "(a.subtypes & 16) != 0"},
        {AssetCollectionSubtype::SmartAlbumScreenshots, "Screenshots", "(a.subtypes & 4) != 0"},
        {AssetCollectionSubtype::SmartAlbumBursts, "Bursts", "a.burst_id IS NOT NULL AND a.burst_id != ''"},
        {AssetCollectionSubtype::SmartAlbumLivePhotos, "Live Photos", "(a.subtypes & 8) != 0"},
        {AssetCollectionSubtype::SmartAlbumAnimated, "Animated", "a.playback = 2"},
        {AssetCollectionSubtype::SmartAlbumLongExposures, "Long Exposure", "0"},
        {AssetCollectionSubtype::SmartAlbumSlomoVideos, "Slo-mo", "(a.subtypes & 131072) != 0"},
        {AssetCollectionSubtype::SmartAlbumTimelapses, "Time-lapse", "(a.subtypes & 262144) != 0"},
        {AssetCollectionSubtype::SmartAlbumAllHidden, "Hidden", "a.hidden = 1"},
    };
    return albums;
}
const SmartAlbum* smartAlbum(AssetCollectionSubtype subtype) {
    for (auto& album : smartAlbums())
        if (album.subtype == subtype) return &album;
    return nullptr;
}
constexpr double kRecentlyAddedSeconds = 30 * 86400.0;

std::string smartAlbumIdentifier(AssetCollectionSubtype subtype) {
    return base::format("00000000-0000-4000-8000-%012d/L0/040", int(subtype));
}

base::Value collectionValue(const CollectionRecord& record, const std::string& key) {
    if (key == "localizedTitle" || key == "title") return record.localizedTitle;
    if (key == "localIdentifier") return record.localIdentifier;
    if (key == "startDate") return record.startDate ? base::Value(*record.startDate) : base::Value();
    if (key == "endDate") return record.endDate ? base::Value(*record.endDate) : base::Value();
    if (key == "estimatedAssetCount") return record.estimatedAssetCount;
    if (key == "assetCollectionSubtype") return int(record.subtype);
    if (key == "assetCollectionType") return int(record.type);
    return base::Value();
}

int compareValues(const base::Value& left, const base::Value& right) {
    if (left.isNull() || right.isNull()) return int(!left.isNull()) - int(!right.isNull());
    if (left.isString() && right.isString())
        return left.string()->compare(*right.string()) < 0 ? -1 : (*left.string() == *right.string() ? 0 : 1);
    auto number = [](const base::Value& value) {
        return value.isDate() ? value.date()->secondsSinceReferenceDate : value.toDouble();
    };
    double a = number(left), b = number(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool matches(const Predicate::Comparison& comparison, const base::Value& value) {
    int order = compareValues(value, comparison.value);
    switch (comparison.op) {
        case Predicate::Operator::Equal:
            return order == 0;
        case Predicate::Operator::NotEqual:
            return order != 0;
        case Predicate::Operator::Less:
            return order < 0;
        case Predicate::Operator::LessOrEqual:
            return order <= 0;
        case Predicate::Operator::Greater:
            return order > 0;
        case Predicate::Operator::GreaterOrEqual:
            return order >= 0;
    }
    return false;
}

// Indexes of the longest run of `values` that increases (patience sorting).
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails, tailIndex, previous(values.size(), SIZE_MAX);
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[i]) - tails.begin();
        if (std::size_t(at) == tails.size()) {
            tails.push_back(values[i]);
            tailIndex.push_back(i);
        } else {
            tails[at] = values[i];
            tailIndex[at] = i;
        }
        previous[i] = at > 0 ? tailIndex[at - 1] : SIZE_MAX;
    }
    std::vector<std::size_t> run;
    for (std::size_t i = tailIndex.empty() ? SIZE_MAX : tailIndex.back(); i != SIZE_MAX; i = previous[i])
        run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

template <typename T>
std::optional<FetchResultChangeDetails<T>> diffFetchResult(const FetchResult<T>& before,
                                                           const std::set<std::int64_t>& changed) {
    auto& state = before.state();
    if (!state || !state->refetch) return std::nullopt;
    auto after = std::make_shared<detail::FetchState<T>>();
    after->rowIds = state->refetch();
    after->load = state->load;
    after->refetch = state->refetch;
    after->wantsIncrementalChangeDetails = state->wantsIncrementalChangeDetails;

    const auto& oldIds = state->rowIds;
    const auto& newIds = after->rowIds;
    std::unordered_map<std::int64_t, std::size_t> oldIndex, newIndex;
    for (std::size_t i = 0; i < oldIds.size(); ++i) oldIndex.emplace(oldIds[i], i);
    for (std::size_t i = 0; i < newIds.size(); ++i) newIndex.emplace(newIds[i], i);

    FetchResultChangeDetails<T> details;
    details.fetchResultBeforeChanges = before;
    details.fetchResultAfterChanges = FetchResult<T>(after);
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (!newIndex.count(oldIds[i])) details.removedIndexes.push_back(i);
    std::vector<std::size_t> commonNewIndex, commonOldIndex;
    for (std::size_t i = 0; i < newIds.size(); ++i) {
        auto found = oldIndex.find(newIds[i]);
        if (found == oldIndex.end()) {
            details.insertedIndexes.push_back(i);
            continue;
        }
        if (changed.count(newIds[i])) details.changedIndexes.push_back(i);
    }
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (auto found = newIndex.find(oldIds[i]); found != newIndex.end()) {
            commonOldIndex.push_back(i);
            commonNewIndex.push_back(found->second);
        }
    auto keep = longestIncreasing(commonNewIndex);
    std::vector<bool> stays(commonNewIndex.size(), false);
    for (auto i : keep) stays[i] = true;
    for (std::size_t i = 0; i < commonNewIndex.size(); ++i)
        if (!stays[i]) details.moves.emplace_back(commonOldIndex[i], commonNewIndex[i]);
    std::sort(details.moves.begin(), details.moves.end(),
              [](auto& a, auto& b) { return a.second < b.second; });

    if (details.removedIndexes.empty() && details.insertedIndexes.empty() && details.changedIndexes.empty() &&
        details.moves.empty())
        return std::nullopt;
    if (!state->wantsIncrementalChangeDetails) {
        details.hasIncrementalChanges = false;
        details.removedIndexes.clear();
        details.insertedIndexes.clear();
        details.changedIndexes.clear();
        details.moves.clear();
    }
    return details;
}

}  // namespace

void detail::fault(const char* step) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(gFaultMutex);
        hook = gFaultHook;
    }
    if (hook) hook(step);
}

// ---- Predicate ----

Predicate Predicate::compare(std::string key, Operator op, base::Value value) {
    Predicate predicate;
    predicate.comparisons_.push_back({std::move(key), op, std::move(value)});
    return predicate;
}

Predicate Predicate::format(const std::string& pattern, std::vector<base::Value> arguments) {
    Predicate predicate;
    std::size_t argument = 0;
    std::string rest = pattern;
    auto trim = [](std::string text) {
        auto first = text.find_first_not_of(" \t");
        auto last = text.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    while (!rest.empty()) {
        std::string clause;
        auto conjunction = rest.find(" AND ");
        if (conjunction == std::string::npos) conjunction = rest.find(" && ");
        if (conjunction == std::string::npos) {
            clause = rest;
            rest.clear();
        } else {
            clause = rest.substr(0, conjunction);
            rest = rest.substr(conjunction + 5);
        }
        clause = trim(clause);
        static const std::pair<const char*, Operator> operators[] = {
            {"==", Operator::Equal},       {"!=", Operator::NotEqual},
            {"<=", Operator::LessOrEqual}, {">=", Operator::GreaterOrEqual},
            {"<", Operator::Less},         {">", Operator::Greater},
            {"=", Operator::Equal}};
        bool parsed = false;
        for (auto& [text, op] : operators) {
            auto at = clause.find(text);
            if (at == std::string::npos) continue;
            std::string key = trim(clause.substr(0, at));
            std::string operand = trim(clause.substr(at + std::strlen(text)));
            base::Value value;
            if (operand == "%d" || operand == "%@" || operand == "%ld" || operand == "%lu" ||
                operand == "%f") {
                if (argument >= arguments.size()) break;
                value = arguments[argument++];
            } else if (operand == "YES" || operand == "TRUE") {
                value = true;
            } else if (operand == "NO" || operand == "FALSE") {
                value = false;
            } else if (!operand.empty() &&
                       (std::isdigit(static_cast<unsigned char>(operand[0])) || operand[0] == '-')) {
                value = std::int64_t(std::strtoll(operand.c_str(), nullptr, 10));
            } else {
                break;
            }
            predicate.comparisons_.push_back({key, op, value});
            parsed = true;
            break;
        }
        if (!parsed) {
            base::logf("photos: unsupported predicate clause \"%s\"", clause.c_str());
            predicate.valid_ = false;
            return predicate;
        }
    }
    return predicate;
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

std::string uniformTypeIdentifierForExtension(const std::string& extension) {
    std::string upper;
    for (char c : extension) upper.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    static const std::unordered_map<std::string, std::string> types = {
        {"JPG", "public.jpeg"},
        {"JPEG", "public.jpeg"},
        {"PNG", "public.png"},
        {"TIF", "public.tiff"},
        {"TIFF", "public.tiff"},
        {"HEIC", "public.heic"},
        {"HEIF", "public.heif"},
        {"GIF", "com.compuserve.gif"},
        {"BMP", "com.microsoft.bmp"},
        {"DNG", "com.adobe.raw-image"},
        {"MOV", "com.apple.quicktime-movie"},
        {"MP4", "public.mpeg-4"},
        {"M4V", "com.apple.m4v-video"},
        {"CR2", "com.canon.cr2-raw-image"},
        {"NEF", "com.nikon.raw-image"},
        {"ARW", "com.sony.arw-raw-image"},
        {"RAF", "com.fuji.raw-image"},
        {"RW2", "com.panasonic.rw2-raw-image"},
        {"PLIST", "com.apple.property-list"},
    };
    auto found = types.find(upper);
    return found == types.end() ? std::string() : found->second;
}

std::string preferredExtensionForUniformTypeIdentifier(const std::string& uti) {
    static const std::unordered_map<std::string, std::string> extensions = {
        {"public.jpeg", "JPEG"},      {"public.png", "PNG"},          {"public.tiff", "TIFF"},
        {"public.heic", "HEIC"},      {"public.heif", "HEIF"},        {"com.compuserve.gif", "GIF"},
        {"com.microsoft.bmp", "BMP"}, {"com.adobe.raw-image", "DNG"}, {"com.apple.quicktime-movie", "MOV"},
        {"public.mpeg-4", "MP4"},
    };
    auto found = extensions.find(uti);
    return found == extensions.end() ? std::string() : found->second;
}

ContentEditingOutput::ContentEditingOutput(const ContentEditingInput& input)
    : ContentEditingOutput(input.assetLocalIdentifier) {}

ContentEditingOutput::ContentEditingOutput(std::string placeholderLocalIdentifier)
    : assetLocalIdentifier_(std::move(placeholderLocalIdentifier)) {
    renderedContentURL_ =
        (fs::path(base::Paths::privateTemporaryFolder()) / ("render-" + detail::newUUID() + ".JPG")).string();
}

// ---- Change requests ----

void AssetCreationRequest::addResourceWithFileURL(ResourceType type, std::string path,
                                                  ResourceCreationOptions options) {
    resources.push_back({type, std::move(path), std::nullopt, std::move(options)});
}
void AssetCreationRequest::addResourceWithData(ResourceType type, base::Data data,
                                               ResourceCreationOptions options) {
    resources.push_back({type, {}, std::move(data), std::move(options)});
}

void AssetCollectionChangeRequest::addAssets(const std::vector<std::string>& identifiers) {
    added.insert(added.end(), identifiers.begin(), identifiers.end());
}
void AssetCollectionChangeRequest::addAssets(const std::vector<AssetPtr>& assets) {
    for (auto& asset : assets)
        if (asset) added.push_back(asset->localIdentifier());
}
void AssetCollectionChangeRequest::removeAssets(const std::vector<std::string>& identifiers) {
    removed.insert(removed.end(), identifiers.begin(), identifiers.end());
}
void AssetCollectionChangeRequest::removeAssets(const std::vector<AssetPtr>& assets) {
    for (auto& asset : assets)
        if (asset) removed.push_back(asset->localIdentifier());
}

AssetCreationRequest& Changes::creationRequestForAsset() {
    auto request = std::make_unique<AssetCreationRequest>();
    request->placeholder.localIdentifier = detail::newUUID() + "/L0/001";
    creations.push_back(std::move(request));
    return *creations.back();
}

AssetCreationRequest& Changes::creationRequestForAssetFromImage(const ui::Image& image) {
    auto& request = creationRequestForAsset();
    std::string path =
        (fs::path(base::Paths::privateTemporaryFolder()) / ("image-" + detail::newUUID() + ".JPG")).string();
    if (image.isNull() || !detail::writeJPEG(image.orientedPixels(), path)) {
        recordingError = makeError(kErrorInvalidRequest, "the image cannot be written");
        return request;
    }
    temporaryFiles.push_back(path);
    request.addResourceWithFileURL(ResourceType::Photo, path, {"", "public.jpeg", true});
    return request;
}

AssetCreationRequest& Changes::creationRequestForAssetFromImageAtFileURL(const std::string& path) {
    auto& request = creationRequestForAsset();
    request.addResourceWithFileURL(ResourceType::Photo, path);
    return request;
}

AssetCreationRequest& Changes::creationRequestForAssetFromVideoAtFileURL(const std::string& path) {
    auto& request = creationRequestForAsset();
    request.addResourceWithFileURL(ResourceType::Video, path);
    return request;
}

void Changes::deleteAssets(const std::vector<AssetPtr>& assets) {
    for (auto& asset : assets)
        if (asset) deletedAssets.push_back(asset->localIdentifier());
}

AssetChangeRequest& Changes::changeRequestForAsset(const Asset& asset) {
    auto request = std::make_unique<AssetChangeRequest>();
    request->localIdentifier = asset.localIdentifier();
    assetChanges.push_back(std::move(request));
    return *assetChanges.back();
}

AssetCollectionChangeRequest& Changes::creationRequestForAssetCollectionWithTitle(std::string title) {
    auto request = std::make_unique<AssetCollectionChangeRequest>();
    request->create = true;
    request->title = std::move(title);
    request->placeholder.localIdentifier = detail::newUUID() + "/L0/040";
    request->localIdentifier = request->placeholder.localIdentifier;
    collectionChanges.push_back(std::move(request));
    return *collectionChanges.back();
}

AssetCollectionChangeRequest* Changes::changeRequestForAssetCollection(const AssetCollection& collection) {
    if (!collection.canPerformEditOperation(CollectionEditOperation::AddContent)) return nullptr;
    auto request = std::make_unique<AssetCollectionChangeRequest>();
    request->localIdentifier = collection.localIdentifier();
    collectionChanges.push_back(std::move(request));
    return collectionChanges.back().get();
}

void Changes::deleteAssetCollections(const std::vector<AssetCollectionPtr>& collections) {
    for (auto& collection : collections)
        if (collection && collection->canPerformEditOperation(CollectionEditOperation::Delete))
            deletedCollections.push_back(collection->localIdentifier());
}

// ---- Opening ----

PhotoLibrary::PhotoLibrary(std::string folder) : folder_(std::move(folder)) {}

PhotoLibrary::~PhotoLibrary() = default;

std::string PhotoLibrary::indexPath() const {
    return (fs::path(folder_) / "Index.sqlite").string();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    static std::mutex mutex;  // guards current
    static std::shared_ptr<PhotoLibrary> current;
    std::string folder = base::Paths::libraryFolder();
    std::lock_guard lock(mutex);
    if (current && current->folder_ == folder) return current;
    auto opened = open(folder);
    if (!opened) {
        base::logf("photos: cannot open the library: %s", opened.error().localizedDescription.c_str());
        current.reset();
        return nullptr;
    }
    current = *opened;
    return current;
}

base::Result<std::shared_ptr<PhotoLibrary>> PhotoLibrary::open(const std::string& folder) {
    std::shared_ptr<PhotoLibrary> library(new PhotoLibrary(folder));
    for (const char* sub : {"", "Originals", "Renders"})
        if (!base::Paths::createFolder((fs::path(folder) / sub).string()))
            return makeError(kErrorFile, "cannot create the library folder");
    ::chmod(folder.c_str(), 0700);
    if (auto opened = library->openIndex(); !opened) return opened.error();
    library->sweepOrphans();
    return library;
}

base::Result<void> PhotoLibrary::openIndex() {
    database_ = std::make_unique<detail::Database>();
    if (auto opened = database_->open(indexPath()); !opened) return opened;
    if (!database_->execute(kSchema)) return database_->error("cannot create the library index");
    return {};
}

// Files that the index does not name are left-overs of a change that stopped before its commit (or
// after it, before the old files were removed): they go. The index never names a missing file,
// because files are in place before the row that names them is committed.
void PhotoLibrary::sweepOrphans() {
    std::unordered_set<std::string> referenced;
    {
        std::lock_guard lock(databaseMutex_);
        auto rows = database_->prepare("SELECT path FROM resources WHERE path IS NOT NULL");
        while (rows.step()) referenced.insert(rows.text(0));
    }
    std::error_code error;
    for (const char* sub : {"Originals", "Renders"}) {
        fs::path root = fs::path(folder_) / sub;
        std::vector<fs::path> files, folders;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
             it.increment(error)) {
            if (it->is_directory(error))
                folders.push_back(it->path());
            else
                files.push_back(it->path());
        }
        for (auto& file : files) {
            auto relative = file.lexically_relative(folder_).string();
            if (!referenced.count(relative)) {
                base::logf("photos: removing %s, which the index does not name", relative.c_str());
                fs::remove(file, error);
            }
        }
        std::sort(folders.begin(), folders.end(),
                  [](auto& a, auto& b) { return a.string().size() > b.string().size(); });
        for (auto& folder : folders)
            if (fs::is_empty(folder, error)) fs::remove(folder, error);
    }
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
        change->insertedAlbums.empty() && change->deletedAlbums.empty() && change->updatedAlbums.empty())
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

struct PhotoLibrary::Apply {
    PhotoLibrary& library;
    std::vector<std::string> created;   // files put in place by this change (removed if it fails)
    std::vector<std::string> obsolete;  // files to remove once the change is committed

    ~Apply() = default;
    void discardCreated() {
        std::error_code error;
        for (auto& path : created) fs::remove(path, error);
        created.clear();
    }
    std::string absolute(const std::string& relative) const {
        return (fs::path(library.folder_) / relative).string();
    }

    // Puts one file in the library: moved when it is ours to move, copied otherwise.
    base::Result<void> place(const std::string& source, const std::optional<base::Data>& data, bool move,
                             const std::string& relative) {
        auto target = absolute(relative);
        if (!base::Paths::createFolder(fs::path(target).parent_path().string()))
            return makeError(kErrorFile, "cannot create a library folder");
        base::Result<void> placed;
        if (data)
            placed = detail::writeFileDurably(target, *data);
        else if (move && isInside(source, base::Paths::privateTemporaryFolder()))
            placed = detail::moveFileDurably(source, target);
        else
            placed = detail::copyFileDurably(source, target);
        if (placed) created.push_back(target);
        return placed;
    }

    base::Result<std::string> placeRender(const ContentEditingOutput& output, const std::string& uuid) {
        std::error_code error;
        if (!fs::is_regular_file(output.renderedContentURL(), error))
            return makeError(kErrorInvalidRequest, "the edit's rendered content was not written");
        std::string relative = "Renders/" + uuid + "/" + detail::newUUID().substr(0, 8) + ".JPG";
        auto placed = place(output.renderedContentURL(), std::nullopt, true, relative);
        if (!placed) return placed.error();
        fault("staged-render");
        return relative;
    }
};

namespace {
struct PlannedResource {
    ResourceType type;
    std::string uti, originalFilename, path;
};
struct PlannedAsset {
    AssetRecord record;
    std::vector<PlannedResource> resources;
    std::string renderPath;
    std::optional<AdjustmentData> adjustment;
};

std::string uuidOf(const std::string& localIdentifier) {
    auto slash = localIdentifier.find('/');
    return slash == std::string::npos ? localIdentifier : localIdentifier.substr(0, slash);
}

bool insertResource(detail::Database& database, std::int64_t assetId, ResourceType type,
                    const std::string& uti, const std::string& name, const std::string& path,
                    const AdjustmentData* adjustment) {
    auto insert = database.prepare(
        "INSERT INTO resources(asset_id, type, uti, original_filename, path, format_id, format_version, "
        "data) "
        "VALUES(?,?,?,?,?,?,?,?)");
    insert.bind(1, assetId).bind(2, int(type)).bind(3, uti).bind(4, name);
    if (path.empty())
        insert.bindNull(5);
    else
        insert.bind(5, path);
    if (adjustment)
        insert.bind(6, adjustment->formatIdentifier)
            .bind(7, adjustment->formatVersion)
            .bind(8, adjustment->data);
    else
        insert.bindNull(6).bindNull(7).bindNull(8);
    return insert.run();
}

// Removes the current edit of an item (rendered file and adjustment data) inside a transaction;
// the rendered files are returned for removal after the commit.
bool dropEdit(detail::Database& database, std::int64_t assetId, std::vector<std::string>& obsolete) {
    auto files = database.prepare(
        "SELECT path FROM resources WHERE asset_id = ? AND type IN (5, 7) AND path IS NOT NULL");
    files.bind(1, assetId);
    while (files.step()) obsolete.push_back(files.text(0));
    auto remove = database.prepare("DELETE FROM resources WHERE asset_id = ? AND type IN (5, 7)");
    remove.bind(1, assetId);
    return remove.run();
}
}  // namespace

base::Result<std::shared_ptr<Change>> PhotoLibrary::apply(Changes& changes) {
    std::lock_guard changeLock(changeMutex_);
    auto removeTemporaries = [&] {
        std::error_code error;
        for (auto& path : changes.temporaryFiles) fs::remove(path, error);
    };
    if (authorizationStatus() != AuthorizationStatus::Authorized) {
        removeTemporaries();
        return makeError(kErrorNotAuthorized, "the photo library is not authorised");
    }
    if (changes.recordingError) {
        removeTemporaries();
        return *changes.recordingError;
    }
    auto change = std::make_shared<Change>();
    Apply work{*this, {}, {}};
    auto fail = [&](base::Error error) -> base::Result<std::shared_ptr<Change>> {
        work.discardCreated();
        removeTemporaries();
        return error;
    };

    // 1. Put the new files in place (not yet named by the index).
    std::vector<PlannedAsset> planned;
    double now = base::Date::now().secondsSinceReferenceDate;
    for (auto& request : changes.creations) {
        if (request->resources.empty())
            return fail(makeError(kErrorInvalidRequest, "a new item needs a resource"));
        PlannedAsset asset;
        std::string uuid = uuidOf(request->placeholder.localIdentifier);
        asset.record.localIdentifier = request->placeholder.localIdentifier;
        std::string photoPath, videoPath;
        for (std::size_t i = 0; i < request->resources.size(); ++i) {
            auto& resource = request->resources[i];
            std::string sourceName = resource.options.originalFilename;
            if (sourceName.empty() && !resource.path.empty())
                sourceName = fs::path(resource.path).filename().string();
            std::string name = base::Paths::safeFileName(sourceName).value_or("");
            std::string uti = resource.options.uniformTypeIdentifier;
            std::string extension = upperExtension(name);
            if (extension.empty() && !resource.path.empty()) extension = upperExtension(resource.path);
            if (extension.empty()) extension = preferredExtensionForUniformTypeIdentifier(uti);
            if (extension.empty()) extension = "DAT";
            if (uti.empty()) uti = uniformTypeIdentifierForExtension(extension);
            if (uti.empty()) uti = "public.data";
            if (name.empty()) name = uuid.substr(0, 8) + "." + extension;
            if (!resource.data) {
                std::error_code error;
                if (!fs::is_regular_file(resource.path, error))
                    return fail(makeError(kErrorFile, "the file of a new item does not exist"));
            }
            std::string relative = "Originals/" + uuid + "/" + std::to_string(i) + "." + extension;
            if (auto placed =
                    work.place(resource.path, resource.data, resource.options.shouldMoveFile, relative);
                !placed)
                return fail(placed.error());
            fault("staged-resource");
            if (resource.type == ResourceType::Photo && photoPath.empty())
                photoPath = work.absolute(relative);
            if (resource.type == ResourceType::Video && videoPath.empty())
                videoPath = work.absolute(relative);
            if (resource.type == ResourceType::PairedVideo)
                asset.record.mediaSubtypes |= kMediaSubtypePhotoLive;
            asset.resources.push_back({resource.type, uti, name, relative});
        }
        auto& record = asset.record;
        record.mediaSubtypes |= request->mediaSubtypes;
        if (!photoPath.empty() || videoPath.empty()) {
            record.mediaType = MediaType::Image;
            std::string stillPath = photoPath;
            if (stillPath.empty()) stillPath = work.absolute(asset.resources.front().path);
            if (auto info = detail::imageFileInfo(stillPath)) {
                record.pixelWidth = info->width;
                record.pixelHeight = info->height;
            }
            bool gif = !asset.resources.empty() && asset.resources.front().uti == "com.compuserve.gif";
            record.playbackStyle = (record.mediaSubtypes & kMediaSubtypePhotoLive) ? PlaybackStyle::LivePhoto
                                   : gif ? PlaybackStyle::ImageAnimated
                                         : PlaybackStyle::Image;
        } else {
            record.mediaType = MediaType::Video;
            record.playbackStyle = PlaybackStyle::Video;
            if (auto movie = media::Movie::open(videoPath)) {
                record.pixelWidth = (*movie)->width();
                record.pixelHeight = (*movie)->height();
                record.duration = (*movie)->duration();
            }
        }
        record.creationDate = request->creationDate.value_or(base::Date{now});
        record.modificationDate = base::Date{now};
        record.addedDate = base::Date{now};
        record.location = request->location;
        record.favorite = request->favorite;
        record.hidden = request->hidden;
        record.selfPortrait = request->selfPortrait;
        record.burstIdentifier = request->burstIdentifier;
        record.representsBurst = request->representsBurst;
        if (request->editingOutput) {
            auto render = work.placeRender(*request->editingOutput, uuid);
            if (!render) return fail(render.error());
            asset.renderPath = *render;
            asset.adjustment = request->editingOutput->adjustmentData();
            record.hasAdjustments = true;
        }
        planned.push_back(std::move(asset));
    }
    std::unordered_map<std::string, std::string> editRenders;  // local identifier -> rendered file
    for (auto& request : changes.assetChanges)
        if (request->editingOutput && !request->revert) {
            auto render = work.placeRender(*request->editingOutput, uuidOf(request->localIdentifier));
            if (!render) return fail(render.error());
            editRenders[request->localIdentifier] = *render;
        }
    fault("staged");

    // 2. One transaction names them all.
    {
        std::lock_guard lock(databaseMutex_);
        auto& database = *database_;
        detail::Transaction transaction(database);
        if (!transaction.begun()) return fail(database.error("cannot begin a change"));
        auto indexError = [&](const char* what) { return fail(database.error(what)); };
        std::unordered_map<std::string, std::int64_t> placeholders;
        auto resolveAsset = [&](const std::string& identifier) -> std::optional<std::int64_t> {
            if (auto found = placeholders.find(identifier); found != placeholders.end()) return found->second;
            auto query = database.prepare("SELECT id FROM assets WHERE local_id = ?");
            query.bind(1, identifier);
            if (query.step()) return query.integer(0);
            return std::nullopt;
        };

        for (auto& asset : planned) {
            auto& r = asset.record;
            auto insert = database.prepare(
                "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
                "modification_date, added_date, latitude, longitude, altitude, favorite, hidden, selfie, "
                "burst_id, "
                "represents_burst, width, height, duration, adjusted) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            insert.bind(1, r.localIdentifier)
                .bind(2, int(r.mediaType))
                .bind(3, std::int64_t(r.mediaSubtypes));
            insert.bind(4, int(r.playbackStyle)).bind(5, std::int64_t(r.sourceType));
            insert.bind(6, r.creationDate->secondsSinceReferenceDate)
                .bind(7, r.modificationDate->secondsSinceReferenceDate);
            insert.bind(8, r.addedDate.secondsSinceReferenceDate);
            if (r.location)
                insert.bind(9, r.location->latitude)
                    .bind(10, r.location->longitude)
                    .bind(11, r.location->altitude);
            else
                insert.bindNull(9).bindNull(10).bindNull(11);
            insert.bind(12, int(r.favorite)).bind(13, int(r.hidden)).bind(14, int(r.selfPortrait));
            if (r.burstIdentifier.empty())
                insert.bindNull(15);
            else
                insert.bind(15, r.burstIdentifier);
            insert.bind(16, int(r.representsBurst)).bind(17, r.pixelWidth).bind(18, r.pixelHeight);
            insert.bind(19, r.duration).bind(20, int(r.hasAdjustments));
            if (!insert.run()) return indexError("cannot add an item");
            std::int64_t id = database.lastInsertRowId();
            placeholders[r.localIdentifier] = id;
            change->insertedAssets.insert(id);
            for (auto& resource : asset.resources)
                if (!insertResource(database, id, resource.type, resource.uti, resource.originalFilename,
                                    resource.path, nullptr))
                    return indexError("cannot add a resource");
            if (!asset.renderPath.empty()) {
                if (!insertResource(database, id, ResourceType::FullSizePhoto, "public.jpeg",
                                    "FullSizeRender.jpg", asset.renderPath, nullptr))
                    return indexError("cannot add a resource");
                if (asset.adjustment &&
                    !insertResource(database, id, ResourceType::AdjustmentData, "com.apple.property-list",
                                    "Adjustments.plist", "", &*asset.adjustment))
                    return indexError("cannot add a resource");
            }
        }

        for (auto& request : changes.assetChanges) {
            auto id = resolveAsset(request->localIdentifier);
            if (!id) return fail(makeError(kErrorNotFound, "the item to change is not in the library"));
            bool contentChanged = false;
            if (request->revert) {
                if (!dropEdit(database, *id, work.obsolete)) return indexError("cannot revert an item");
                contentChanged = true;
            } else if (auto render = editRenders.find(request->localIdentifier);
                       render != editRenders.end()) {
                if (!dropEdit(database, *id, work.obsolete)) return indexError("cannot replace an edit");
                if (!insertResource(database, *id, ResourceType::FullSizePhoto, "public.jpeg",
                                    "FullSizeRender.jpg", render->second, nullptr))
                    return indexError("cannot add a resource");
                auto& adjustment = request->editingOutput->adjustmentData();
                if (adjustment &&
                    !insertResource(database, *id, ResourceType::AdjustmentData, "com.apple.property-list",
                                    "Adjustments.plist", "", &*adjustment))
                    return indexError("cannot add a resource");
                contentChanged = true;
            }
            auto update = database.prepare(
                "UPDATE assets SET favorite = COALESCE(?, favorite), hidden = COALESCE(?, hidden), "
                "creation_date = COALESCE(?, creation_date), latitude = CASE WHEN ? THEN ? ELSE latitude "
                "END, "
                "longitude = CASE WHEN ? THEN ? ELSE longitude END, altitude = CASE WHEN ? THEN ? ELSE "
                "altitude END, "
                "adjusted = CASE WHEN ? THEN (SELECT COUNT(*) FROM resources WHERE asset_id = assets.id AND "
                "type = 5) > 0 "
                "ELSE adjusted END, modification_date = ? WHERE id = ?");
            if (request->favorite)
                update.bind(1, int(*request->favorite));
            else
                update.bindNull(1);
            if (request->hidden)
                update.bind(2, int(*request->hidden));
            else
                update.bindNull(2);
            if (request->creationDate)
                update.bind(3, request->creationDate->secondsSinceReferenceDate);
            else
                update.bindNull(3);
            bool located = request->location.has_value();
            Location location = request->location.value_or(Location{});
            update.bind(4, int(located))
                .bind(5, location.latitude)
                .bind(6, int(located))
                .bind(7, location.longitude);
            update.bind(8, int(located)).bind(9, location.altitude).bind(10, int(contentChanged));
            update.bind(11, now).bind(12, *id);
            if (!update.run()) return indexError("cannot change an item");
            change->updatedAssets.insert(*id);
            if (contentChanged) change->contentChangedAssets.insert(*id);
        }

        for (auto& identifier : changes.deletedAssets) {
            auto id = resolveAsset(identifier);
            if (!id) continue;
            auto files =
                database.prepare("SELECT path FROM resources WHERE asset_id = ? AND path IS NOT NULL");
            files.bind(1, *id);
            while (files.step()) work.obsolete.push_back(files.text(0));
            auto albums = database.prepare("SELECT album_id FROM album_assets WHERE asset_id = ?");
            albums.bind(1, *id);
            while (albums.step()) change->updatedAlbums.insert(albums.integer(0));
            auto remove = database.prepare("DELETE FROM assets WHERE id = ?");
            remove.bind(1, *id);
            if (!remove.run()) return indexError("cannot delete an item");
            change->deletedAssets.insert(*id);
            change->updatedAssets.erase(*id);
        }

        for (auto& request : changes.collectionChanges) {
            std::int64_t albumId = 0;
            if (request->create) {
                auto insert = database.prepare("INSERT INTO albums(local_id, title, created) VALUES(?,?,?)");
                insert.bind(1, request->localIdentifier).bind(2, request->title.value_or("")).bind(3, now);
                if (!insert.run()) return indexError("cannot create an album");
                albumId = database.lastInsertRowId();
                change->insertedAlbums.insert(albumId);
            } else {
                auto query = database.prepare("SELECT id FROM albums WHERE local_id = ?");
                query.bind(1, request->localIdentifier);
                if (!query.step()) return fail(makeError(kErrorNotFound, "the album is not in the library"));
                albumId = query.integer(0);
                change->updatedAlbums.insert(albumId);
                if (request->title) {
                    auto rename = database.prepare("UPDATE albums SET title = ? WHERE id = ?");
                    rename.bind(1, *request->title).bind(2, albumId);
                    if (!rename.run()) return indexError("cannot rename an album");
                }
            }
            for (auto& identifier : request->added) {
                auto id = resolveAsset(identifier);
                if (!id) return fail(makeError(kErrorNotFound, "an item to add is not in the library"));
                auto insert = database.prepare(
                    "INSERT OR IGNORE INTO album_assets(album_id, asset_id, position) VALUES(?, ?, "
                    "(SELECT COALESCE(MAX(position), 0) + 1 FROM album_assets WHERE album_id = ?))");
                insert.bind(1, albumId).bind(2, *id).bind(3, albumId);
                if (!insert.run()) return indexError("cannot add to an album");
            }
            for (auto& identifier : request->removed) {
                auto id = resolveAsset(identifier);
                if (!id) continue;
                auto remove =
                    database.prepare("DELETE FROM album_assets WHERE album_id = ? AND asset_id = ?");
                remove.bind(1, albumId).bind(2, *id);
                if (!remove.run()) return indexError("cannot remove from an album");
            }
        }
        for (auto& identifier : changes.deletedCollections) {
            auto query = database.prepare("SELECT id FROM albums WHERE local_id = ?");
            query.bind(1, identifier);
            if (!query.step()) continue;
            auto albumId = query.integer(0);
            auto remove = database.prepare("DELETE FROM albums WHERE id = ?");
            remove.bind(1, albumId);
            if (!remove.run()) return indexError("cannot delete an album");
            change->deletedAlbums.insert(albumId);
            change->updatedAlbums.erase(albumId);
        }
        fault("before-commit");
        if (!transaction.commit()) return indexError("cannot commit a change");
    }
    fault("committed");

    // 3. What the index no longer names goes.
    std::error_code error;
    for (auto& relative : work.obsolete) {
        fs::path file = fs::path(folder_) / relative;
        fs::remove(file, error);
        if (fs::is_empty(file.parent_path(), error)) fs::remove(file.parent_path(), error);
    }
    for (auto& request : changes.deletedAssets)
        fs::remove(fs::path(folder_) / "Originals" / uuidOf(request), error);
    removeTemporaries();
    fault("finished");
    return change;
}

// ---- Loading ----

std::vector<AssetPtr> PhotoLibrary::loadAssets(const std::vector<std::int64_t>& rowIds) {
    std::vector<AssetPtr> assets;
    if (rowIds.empty()) return assets;
    std::unordered_map<std::int64_t, AssetPtr> byId;
    {
        std::lock_guard lock(databaseMutex_);
        std::string sql = std::string("SELECT ") + kAssetColumns +
                          " FROM assets a WHERE a.id IN (SELECT value FROM json_each(?))";
        auto query = database_->prepare(sql.c_str());
        query.bind(1, jsonIntegerArray(rowIds));
        while (query.step()) {
            auto record = readAssetRecord(query);
            byId[record.rowId] = std::make_shared<const Asset>(std::move(record), weak_from_this());
        }
    }
    for (auto id : rowIds)
        if (auto found = byId.find(id); found != byId.end()) assets.push_back(found->second);
    return assets;
}

AssetPtr PhotoLibrary::refreshedAsset(const Asset& asset) {
    auto assets = loadAssets({asset.rowId()});
    return assets.empty() ? nullptr : assets.front();
}

std::vector<AssetResource> PhotoLibrary::resourcesForAsset(const Asset& asset) {
    std::vector<AssetResource> resources;
    std::lock_guard lock(databaseMutex_);
    auto query = database_->prepare(
        "SELECT r.type, r.uti, r.original_filename, r.path, r.format_id, r.format_version, r.data FROM "
        "resources r "
        "JOIN assets a ON a.id = r.asset_id WHERE a.local_id = ? ORDER BY r.id");
    query.bind(1, asset.localIdentifier());
    while (query.step()) {
        std::string path = query.isNull(3) ? std::string() : (fs::path(folder_) / query.text(3)).string();
        resources.emplace_back(ResourceType(query.integer(0)), query.text(1), query.text(2),
                               asset.localIdentifier(), path);
        if (ResourceType(query.integer(0)) == ResourceType::AdjustmentData)
            resources.back().setInlineData(
                detail::adjustmentPropertyList(query.text(4), query.text(5), query.blob(6)));
    }
    return resources;
}

std::optional<AdjustmentData> PhotoLibrary::adjustmentDataForAsset(const Asset& asset) {
    std::lock_guard lock(databaseMutex_);
    auto query = database_->prepare(
        "SELECT r.format_id, r.format_version, r.data FROM resources r JOIN assets a ON a.id = r.asset_id "
        "WHERE a.local_id = ? AND r.type = 7 ORDER BY r.id LIMIT 1");
    query.bind(1, asset.localIdentifier());
    if (!query.step()) return std::nullopt;
    return AdjustmentData{query.text(0), query.text(1), query.blob(2)};
}

std::optional<std::string> PhotoLibrary::fileForVersion(const Asset& asset, ImageRequestVersion version) {
    auto resources = resourcesForAsset(asset);
    auto find = [&](ResourceType type) -> std::optional<std::string> {
        for (auto& resource : resources)
            if (resource.type() == type && !resource.filePath().empty()) return resource.filePath();
        return std::nullopt;
    };
    if (version == ImageRequestVersion::Current) {
        if (auto render = find(ResourceType::FullSizePhoto)) return render;
        if (auto render = find(ResourceType::FullSizeVideo)) return render;
    }
    if (auto original = find(ResourceType::Photo)) return original;
    if (auto original = find(ResourceType::Video)) return original;
    if (auto alternate = find(ResourceType::AlternatePhoto)) return alternate;
    return std::nullopt;
}

// ---- Fetching items ----

std::vector<std::int64_t> PhotoLibrary::queryAssetIds(const std::string& where,
                                                      const std::vector<base::Value>& parameters,
                                                      const FetchOptions& options,
                                                      const std::string& defaultOrder,
                                                      const std::string& join) {
    std::vector<std::int64_t> ids;
    std::vector<base::Value> bound = parameters;
    std::string sql = "SELECT a.id FROM assets a" + join + " WHERE (" + (where.empty() ? "1" : where) + ")";
    if (!options.includeHiddenAssets) sql += " AND a.hidden = 0";
    if (!options.includeAllBurstAssets) sql += " AND (a.burst_id IS NULL OR a.represents_burst = 1)";
    if (options.predicate) {
        if (!options.predicate->isValid()) return ids;
        for (auto& comparison : options.predicate->comparisons()) {
            auto column = assetKeys().find(comparison.key);
            if (column == assetKeys().end()) {
                base::logf("photos: unknown key \"%s\" in a fetch", comparison.key.c_str());
                return ids;
            }
            sql += " AND " + column->second + sqlOperator(comparison.op) + "?";
            bound.push_back(comparison.value);
        }
    }
    std::string order;
    for (auto& descriptor : options.sortDescriptors) {
        auto column = assetKeys().find(descriptor.key);
        if (column == assetKeys().end()) {
            base::logf("photos: unknown sort key \"%s\"", descriptor.key.c_str());
            continue;
        }
        order += (order.empty() ? "" : ", ") + column->second + (descriptor.ascending ? " ASC" : " DESC");
    }
    sql += " ORDER BY " + (order.empty() ? defaultOrder : order + ", a.id");
    if (options.fetchLimit > 0) sql += " LIMIT " + std::to_string(options.fetchLimit);
    std::lock_guard lock(databaseMutex_);
    auto query = database_->prepare(sql.c_str());
    for (std::size_t i = 0; i < bound.size(); ++i) bindValue(query, int(i + 1), bound[i]);
    while (query.step()) ids.push_back(query.integer(0));
    return ids;
}

FetchResult<Asset> PhotoLibrary::makeAssetResult(std::function<std::vector<std::int64_t>()> query,
                                                 const FetchOptions& options) {
    auto state = std::make_shared<detail::FetchState<Asset>>();
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    state->rowIds = query();
    state->load = [weak](const std::vector<std::int64_t>& ids) {
        auto library = weak.lock();
        return library ? library->loadAssets(ids) : std::vector<AssetPtr>{};
    };
    state->refetch = std::move(query);
    state->wantsIncrementalChangeDetails = options.wantsIncrementalChangeDetails;
    return FetchResult<Asset>(state);
}

FetchResult<Asset> PhotoLibrary::fetchAssets(const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeAssetResult(
        [weak, options] {
            auto library = weak.lock();
            return library ? library->queryAssetIds("", {}, options, "a.id") : std::vector<std::int64_t>{};
        },
        options);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithMediaType(MediaType type, const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeAssetResult(
        [weak, options, type] {
            auto library = weak.lock();
            return library ? library->queryAssetIds("a.media_type = ?", {int(type)}, options, "a.id")
                           : std::vector<std::int64_t>{};
        },
        options);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithBurstIdentifier(const std::string& burstIdentifier,
                                                                const FetchOptions& options) {
    FetchOptions all = options;
    all.includeAllBurstAssets = true;
    auto weak = weak_from_this();
    return makeAssetResult(
        [weak, all, burstIdentifier] {
            auto library = weak.lock();
            return library ? library->queryAssetIds("a.burst_id = ?", {burstIdentifier}, all,
                                                    "a.creation_date, a.id")
                           : std::vector<std::int64_t>{};
        },
        all);
}

FetchResult<Asset> PhotoLibrary::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                 const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeAssetResult(
        [weak, options, identifiers] {
            auto library = weak.lock();
            std::vector<std::int64_t> ids;
            if (!library) return ids;
            {
                std::lock_guard lock(library->databaseMutex_);
                auto query = library->database_->prepare("SELECT id FROM assets WHERE local_id = ?");
                std::unordered_set<std::int64_t> seen;
                for (auto& identifier : identifiers) {
                    query.reset();
                    query.bind(1, identifier);
                    if (query.step() && seen.insert(query.integer(0)).second) ids.push_back(query.integer(0));
                }
            }
            // Asking by identifier finds hidden items and every burst member too.
            FetchOptions found = options;
            found.includeHiddenAssets = true;
            found.includeAllBurstAssets = true;
            if (!options.predicate && options.sortDescriptors.empty()) {
                if (options.fetchLimit && ids.size() > options.fetchLimit) ids.resize(options.fetchLimit);
                return ids;
            }
            return library->queryAssetIds("a.id IN (SELECT value FROM json_each(?))", {jsonIntegerArray(ids)},
                                          found, "a.id");
        },
        options);
}

std::string PhotoLibrary::collectionMembership(const AssetCollection& collection,
                                               std::vector<base::Value>& parameters, std::string& join,
                                               std::string& defaultOrder) {
    const auto& record = collection.record();
    defaultOrder = "a.id";
    if (record.transient) {
        std::vector<std::int64_t> ids;
        std::lock_guard lock(databaseMutex_);
        auto query = database_->prepare("SELECT id FROM assets WHERE local_id = ?");
        for (auto& identifier : record.transientAssetIdentifiers) {
            query.reset();
            query.bind(1, identifier);
            if (query.step()) ids.push_back(query.integer(0));
        }
        parameters.push_back(jsonIntegerArray(ids));
        join = " JOIN json_each(?) j ON j.value = a.id";
        parameters.clear();
        parameters.push_back(jsonIntegerArray(ids));
        defaultOrder = "j.key";
        return "1";
    }
    switch (record.type) {
        case AssetCollectionType::Album:
            join = " JOIN album_assets m ON m.asset_id = a.id";
            parameters.push_back(record.rowId);
            defaultOrder = "m.position, a.id";
            return "m.album_id = ?";
        case AssetCollectionType::SmartAlbum: {
            auto smart = smartAlbum(record.subtype);
            if (!smart) return "0";
            if (record.subtype == AssetCollectionSubtype::SmartAlbumRecentlyAdded)
                parameters.push_back(base::Date::now().secondsSinceReferenceDate - kRecentlyAddedSeconds);
            return smart->clause;
        }
        case AssetCollectionType::Moment: {
            std::int64_t day = momentDay(record.rowId);
            parameters.push_back(double(day) * 86400.0);
            parameters.push_back(double(day + 1) * 86400.0);
            defaultOrder = "a.creation_date, a.id";
            return "a.creation_date >= ? AND a.creation_date < ?";
        }
    }
    return "0";
}

FetchResult<Asset> PhotoLibrary::fetchAssetsInAssetCollection(const AssetCollection& collection,
                                                              const FetchOptions& options) {
    auto weak = weak_from_this();
    FetchOptions effective = options;
    if (collection.assetCollectionType() == AssetCollectionType::SmartAlbum &&
        collection.assetCollectionSubtype() == AssetCollectionSubtype::SmartAlbumAllHidden)
        effective.includeHiddenAssets = true;
    if (collection.isTransient() || collection.assetCollectionType() == AssetCollectionType::Album)
        effective.includeAllBurstAssets = true;
    auto record = collection.record();
    return makeAssetResult(
        [weak, effective, record] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            AssetCollection current(record, weak);
            std::vector<base::Value> parameters;
            std::string join, order;
            auto where = library->collectionMembership(current, parameters, join, order);
            return library->queryAssetIds(where, parameters, effective, order, join);
        },
        effective);
}

FetchResult<Asset> PhotoLibrary::fetchKeyAssetsInAssetCollection(const AssetCollection& collection,
                                                                 const FetchOptions& options) {
    auto all = fetchAssetsInAssetCollection(collection, options);
    auto state = std::make_shared<detail::FetchState<Asset>>();
    state->load = all.state()->load;
    auto refetch = all.state()->refetch;
    state->refetch = [refetch] {
        auto ids = refetch();
        return ids.empty() ? ids : std::vector<std::int64_t>{ids.back()};
    };
    state->rowIds =
        all.count() ? std::vector<std::int64_t>{all.rowIds().back()} : std::vector<std::int64_t>{};
    return FetchResult<Asset>(state);
}

// ---- Collections ----

std::vector<CollectionRecord> PhotoLibrary::allCollectionRecords(AssetCollectionType type,
                                                                 AssetCollectionSubtype subtype) {
    std::vector<CollectionRecord> records;
    bool any = subtype == AssetCollectionSubtype::Any;
    if (type == AssetCollectionType::Album && (any || subtype == AssetCollectionSubtype::AlbumRegular)) {
        std::lock_guard lock(databaseMutex_);
        auto query = database_->prepare(
            "SELECT b.id, b.local_id, b.title, (SELECT COUNT(*) FROM album_assets m WHERE m.album_id = "
            "b.id), "
            "(SELECT MIN(a.creation_date) FROM assets a JOIN album_assets m ON m.asset_id = a.id WHERE "
            "m.album_id = b.id), "
            "(SELECT MAX(a.creation_date) FROM assets a JOIN album_assets m ON m.asset_id = a.id WHERE "
            "m.album_id = b.id) "
            "FROM albums b ORDER BY b.id");
        while (query.step()) {
            CollectionRecord record;
            record.rowId = query.integer(0);
            record.localIdentifier = query.text(1);
            record.localizedTitle = query.text(2);
            record.estimatedAssetCount = query.integer(3);
            if (auto date = query.optionalReal(4)) record.startDate = base::Date{*date};
            if (auto date = query.optionalReal(5)) record.endDate = base::Date{*date};
            records.push_back(std::move(record));
        }
    } else if (type == AssetCollectionType::SmartAlbum) {
        for (auto& smart : smartAlbums()) {
            if (!any && smart.subtype != subtype) continue;
            CollectionRecord record;
            record.rowId = -std::int64_t(smart.subtype);
            record.localIdentifier = smartAlbumIdentifier(smart.subtype);
            record.type = AssetCollectionType::SmartAlbum;
            record.subtype = smart.subtype;
            record.localizedTitle = smart.title;
            records.push_back(std::move(record));
        }
    } else if (type == AssetCollectionType::Moment) {
        std::lock_guard lock(databaseMutex_);
        auto query = database_->prepare(
            "SELECT CAST(floor(creation_date / 86400.0) AS INTEGER) AS day, COUNT(*), MIN(creation_date), "
            "MAX(creation_date) FROM assets WHERE hidden = 0 AND creation_date IS NOT NULL GROUP BY day "
            "ORDER BY day");
        while (query.step()) {
            CollectionRecord record;
            std::int64_t day = query.integer(0);
            record.rowId = momentRowId(day);
            record.localIdentifier = base::format("MOMENT-%lld/L0/060", static_cast<long long>(day));
            record.type = AssetCollectionType::Moment;
            record.subtype = AssetCollectionSubtype::Any;
            record.estimatedAssetCount = query.integer(1);
            record.startDate = base::Date{query.real(2)};
            record.endDate = base::Date{query.real(3)};
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::optional<CollectionRecord> PhotoLibrary::collectionRecord(std::int64_t rowId) {
    std::vector<CollectionRecord> candidates;
    if (rowId > 0)
        candidates = allCollectionRecords(AssetCollectionType::Album, AssetCollectionSubtype::AlbumRegular);
    else if (isMomentRowId(rowId))
        candidates = allCollectionRecords(AssetCollectionType::Moment, AssetCollectionSubtype::Any);
    else
        candidates = allCollectionRecords(AssetCollectionType::SmartAlbum, AssetCollectionSubtype(-rowId));
    for (auto& record : candidates)
        if (record.rowId == rowId) return record;
    return std::nullopt;
}

std::vector<AssetCollectionPtr> PhotoLibrary::loadCollections(const std::vector<std::int64_t>& rowIds) {
    std::vector<AssetCollectionPtr> collections;
    for (auto id : rowIds)
        if (auto record = collectionRecord(id))
            collections.push_back(std::make_shared<const AssetCollection>(*record, weak_from_this()));
    return collections;
}

std::vector<std::int64_t> PhotoLibrary::filterCollections(std::vector<CollectionRecord> records,
                                                          const FetchOptions& options) {
    if (options.predicate) {
        if (!options.predicate->isValid()) return {};
        std::erase_if(records, [&](const CollectionRecord& record) {
            for (auto& comparison : options.predicate->comparisons())
                if (!matches(comparison, collectionValue(record, comparison.key))) return true;
            return false;
        });
    }
    if (!options.sortDescriptors.empty())
        std::stable_sort(
            records.begin(), records.end(), [&](const CollectionRecord& a, const CollectionRecord& b) {
                for (auto& descriptor : options.sortDescriptors) {
                    int order =
                        compareValues(collectionValue(a, descriptor.key), collectionValue(b, descriptor.key));
                    if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
                }
                return false;
            });
    if (options.fetchLimit && records.size() > options.fetchLimit) records.resize(options.fetchLimit);
    std::vector<std::int64_t> ids;
    for (auto& record : records) ids.push_back(record.rowId);
    return ids;
}

FetchResult<AssetCollection> PhotoLibrary::makeCollectionResult(
    std::function<std::vector<std::int64_t>()> query, const FetchOptions& options) {
    auto state = std::make_shared<detail::FetchState<AssetCollection>>();
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    state->rowIds = query();
    state->load = [weak](const std::vector<std::int64_t>& ids) {
        auto library = weak.lock();
        return library ? library->loadCollections(ids) : std::vector<AssetCollectionPtr>{};
    };
    state->refetch = std::move(query);
    state->wantsIncrementalChangeDetails = options.wantsIncrementalChangeDetails;
    return FetchResult<AssetCollection>(state);
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsWithType(AssetCollectionType type,
                                                                         AssetCollectionSubtype subtype,
                                                                         const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeCollectionResult(
        [weak, type, subtype, options] {
            auto library = weak.lock();
            return library ? library->filterCollections(library->allCollectionRecords(type, subtype), options)
                           : std::vector<std::int64_t>{};
        },
        options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchMoments(const FetchOptions& options) {
    return fetchAssetCollectionsWithType(AssetCollectionType::Moment, AssetCollectionSubtype::Any, options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers, const FetchOptions& options) {
    auto weak = weak_from_this();
    return makeCollectionResult(
        [weak, identifiers, options] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            std::vector<CollectionRecord> all;
            for (auto type :
                 {AssetCollectionType::Album, AssetCollectionType::SmartAlbum, AssetCollectionType::Moment})
                for (auto& record : library->allCollectionRecords(type, AssetCollectionSubtype::Any))
                    all.push_back(record);
            std::vector<CollectionRecord> found;
            for (auto& identifier : identifiers)
                for (auto& record : all)
                    if (record.localIdentifier == identifier) found.push_back(record);
            return library->filterCollections(found, options);
        },
        options);
}

FetchResult<AssetCollection> PhotoLibrary::fetchAssetCollectionsContainingAsset(const Asset& asset,
                                                                                AssetCollectionType type,
                                                                                const FetchOptions& options) {
    auto weak = weak_from_this();
    std::int64_t assetId = asset.rowId();
    return makeCollectionResult(
        [weak, type, options, assetId] {
            auto library = weak.lock();
            if (!library) return std::vector<std::int64_t>{};
            std::vector<CollectionRecord> containing;
            for (auto& record : library->allCollectionRecords(type, AssetCollectionSubtype::Any)) {
                AssetCollection collection(record, weak);
                std::vector<base::Value> parameters;
                std::string join, order;
                auto where = library->collectionMembership(collection, parameters, join, order);
                parameters.push_back(assetId);
                FetchOptions probe;
                probe.includeHiddenAssets = record.subtype == AssetCollectionSubtype::SmartAlbumAllHidden;
                probe.includeAllBurstAssets = true;
                probe.fetchLimit = 1;
                if (!library->queryAssetIds(where + ") AND (a.id = ?", parameters, probe, "a.id", join)
                         .empty())
                    containing.push_back(record);
            }
            return library->filterCollections(containing, options);
        },
        options);
}

AssetCollectionPtr PhotoLibrary::transientAssetCollectionWithAssets(const std::vector<AssetPtr>& assets,
                                                                    std::string title) {
    CollectionRecord record;
    record.rowId = gTransientRowId.fetch_add(1);
    record.localIdentifier = detail::newUUID() + "/L0/040";
    record.subtype = AssetCollectionSubtype::SmartAlbumGeneric;
    record.localizedTitle = std::move(title);
    record.transient = true;
    record.estimatedAssetCount = std::int64_t(assets.size());
    for (auto& asset : assets)
        if (asset) record.transientAssetIdentifiers.push_back(asset->localIdentifier());
    return std::make_shared<const AssetCollection>(std::move(record), weak_from_this());
}

FetchResult<AssetCollection> PhotoLibrary::fetchCollectionsInCollectionList(const CollectionList& list,
                                                                            const FetchOptions& options) {
    auto weak = weak_from_this();
    auto collections = list.collections();
    auto state = std::make_shared<detail::FetchState<AssetCollection>>();
    std::vector<CollectionRecord> records;
    for (auto& collection : collections)
        if (collection) records.push_back(collection->record());
    auto query = [weak, records, options] {
        auto library = weak.lock();
        if (!library) return std::vector<std::int64_t>{};
        std::vector<CollectionRecord> present;
        for (auto& record : records)
            if (record.transient || record.rowId < 0 || library->collectionRecord(record.rowId))
                present.push_back(record);
        return library->filterCollections(present, options);
    };
    state->rowIds = query();
    state->load = [weak, records](const std::vector<std::int64_t>& ids) {
        std::vector<AssetCollectionPtr> loaded;
        auto library = weak.lock();
        for (auto id : ids) {
            for (auto& record : records)
                if (record.rowId == id) {
                    auto current =
                        record.transient || !library ? std::optional(record) : library->collectionRecord(id);
                    if (current) loaded.push_back(std::make_shared<const AssetCollection>(*current, weak));
                }
        }
        return loaded;
    };
    state->refetch = query;
    state->wantsIncrementalChangeDetails = options.wantsIncrementalChangeDetails;
    return FetchResult<AssetCollection>(state);
}

// ---- Change details ----

std::optional<FetchResultChangeDetails<Asset>> Change::changeDetailsForFetchResult(
    const FetchResult<Asset>& result) const {
    return diffFetchResult(result, updatedAssets);
}

std::optional<FetchResultChangeDetails<AssetCollection>> Change::changeDetailsForFetchResult(
    const FetchResult<AssetCollection>& result) const {
    std::set<std::int64_t> changed = updatedAlbums;
    bool assetsChanged = !insertedAssets.empty() || !deletedAssets.empty() || !updatedAssets.empty();
    if (assetsChanged)
        for (auto id : result.rowIds())
            if (id < 0) changed.insert(id);
    return diffFetchResult(result, changed);
}

std::optional<ObjectChangeDetails<Asset>> Change::changeDetailsForObject(const Asset& asset) const {
    auto library = this->library.lock();
    bool deleted = deletedAssets.count(asset.rowId()) > 0;
    if (!deleted && !updatedAssets.count(asset.rowId())) return std::nullopt;
    ObjectChangeDetails<Asset> details;
    details.objectBeforeChanges = std::make_shared<const Asset>(asset);
    details.objectWasDeleted = deleted;
    details.assetContentChanged = contentChangedAssets.count(asset.rowId()) > 0;
    if (!deleted && library) details.objectAfterChanges = library->refreshedAsset(asset);
    return details;
}

std::optional<ObjectChangeDetails<AssetCollection>> Change::changeDetailsForObject(
    const AssetCollection& collection) const {
    auto library = this->library.lock();
    bool deleted = deletedAlbums.count(collection.rowId()) > 0;
    bool changed = updatedAlbums.count(collection.rowId()) > 0 ||
                   (collection.rowId() < 0 && !collection.isTransient() &&
                    (!insertedAssets.empty() || !deletedAssets.empty() || !updatedAssets.empty()));
    if (!deleted && !changed) return std::nullopt;
    ObjectChangeDetails<AssetCollection> details;
    details.objectBeforeChanges = std::make_shared<const AssetCollection>(collection);
    details.objectWasDeleted = deleted;
    if (!deleted && library) {
        auto loaded = library->loadCollections({collection.rowId()});
        if (!loaded.empty()) details.objectAfterChanges = loaded.front();
    }
    return details;
}

// ---- Content editing ----

ImageRequestID PhotoLibrary::requestContentEditingInput(
    const Asset& asset, ContentEditingInputRequestOptions options,
    std::function<void(ContentEditingInputPtr, const base::Dictionary&)> completion) {
    ImageRequestID requestID = nextRequestID();
    auto self = shared_from_this();
    auto snapshot = std::make_shared<const Asset>(asset);
    base::Queue::global().async([self, snapshot, options = std::move(options),
                                 completion = std::move(completion), requestID] {
        auto cancelled = [&] {
            std::lock_guard lock(self->editingMutex_);
            return self->cancelledEditingRequests_.erase(requestID) > 0;
        };
        base::Dictionary info{{kResultRequestIDKey, requestID}};
        if (cancelled()) return;
        auto current = self->refreshedAsset(*snapshot);
        if (!current) {
            info[kResultErrorKey] = "the item is no longer in the library";
            if (completion) completion(nullptr, info);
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
                if (auto fileInfo = detail::imageFileInfo(*file))
                    input->fullSizeImageOrientation = fileInfo->exifOrientation;
                input->displaySizeImage =
                    ui::Image(detail::decodeImageFile(*file, ContentEditingInput::kDisplayImageMaximumSide));
            }
        }
        if (options.progressHandler) {
            bool stop = false;
            options.progressHandler(1.0, stop);
            if (stop) {
                info[kResultCancelledKey] = true;
                if (completion) completion(nullptr, info);
                return;
            }
        }
        if (cancelled()) return;
        if (completion) completion(input, info);
    });
    return requestID;
}

void PhotoLibrary::cancelContentEditingInputRequest(ImageRequestID requestID) {
    if (requestID == kInvalidImageRequestID) return;
    std::lock_guard lock(editingMutex_);
    cancelledEditingRequests_.insert(requestID);
}

}  // namespace photos
