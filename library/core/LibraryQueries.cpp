/*
 * Answers questions about a photo-library item from its media type and its list of resources: its
 * file name, whether it is RAW, RAW with JPEG or HEIC, its stored adjustment data, and a readable
 * description for the log. Judging a single resource is left to PHAssetResourcePixquaPro, and the
 * functions here decide which resources count. Nothing is cached: each question about resources
 * fetches the list again, and the functions can be called in any order. Adjustment data is the one
 * answer given through a completion, because it is first written to a temporary file and parsed
 * from there.
 */
#include "library/core/LibraryQueries.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "library/core/AssetHelpers.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"

namespace PHAssetPixquaPro {
namespace fs = std::filesystem;
using photos::ResourceType;

// Null when there is no shared library to search.
photos::AssetPtr assetForLocalIdentifier(const std::string& localIdentifier) {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return nullptr;
    return library->fetchAssetsWithLocalIdentifiers({localIdentifier}).firstObject();
}

// For images a RAW alternate comes first, then the photo; for other media the video. Failing
// these, the first resource gives the name, and an item without resources has none. A photo
// IMG_1.JPG with the alternate IMG_1.DNG is therefore named after the DNG.
std::optional<std::string> originalFilename(const photos::Asset& asset) {
    auto resources = photos::AssetResource::assetResourcesForAsset(asset);
    // Holds pointers into the resources vector, which must not change while the map is in use.
    // When a type occurs twice, the later resource replaces the earlier one.
    std::map<ResourceType, const photos::AssetResource*> byType;
    for (auto& resource : resources) byType[resource.type()] = &resource;
    if (asset.mediaType() == photos::MediaType::Image) {
        // An alternate that is not RAW is passed over, and the main photo names the item.
        auto alternate = byType.find(ResourceType::AlternatePhoto);
        if (alternate != byType.end() && PHAssetResourcePixquaPro::isRawImage(*alternate->second))
            return PHAssetResourcePixquaPro::filenameOfStoredKind(*alternate->second);
        if (auto photo = byType.find(ResourceType::Photo); photo != byType.end())
            return PHAssetResourcePixquaPro::filenameOfStoredKind(*photo->second);
    } else if (auto video = byType.find(ResourceType::Video); video != byType.end()) {
        return PHAssetResourcePixquaPro::filenameOfStoredKind(*video->second);
    }
    if (resources.empty()) return std::nullopt;
    return PHAssetResourcePixquaPro::filenameOfStoredKind(resources.front());
}

// RAW data in any resource is enough, whether it is the main photo or an alternate. The media type
// is tested first, so other media are ruled out without fetching resources.
bool isRawPhoto(const photos::Asset& asset) {
    if (asset.mediaType() != photos::MediaType::Image) return false;
    auto resources = photos::AssetResource::assetResourcesForAsset(asset);
    return std::any_of(resources.begin(), resources.end(), PHAssetResourcePixquaPro::isRawImage);
}

// Narrower than isRawPhoto: the RAW must be the alternate. An item whose only resource is a RAW
// photo passes there and fails here.
bool isRawPlusJPEGPhoto(const photos::Asset& asset) {
    if (asset.mediaType() != photos::MediaType::Image) return false;
    auto resources = photos::AssetResource::assetResourcesForAsset(asset);
    return std::any_of(resources.begin(), resources.end(), [](const photos::AssetResource& resource) {
        return resource.type() == ResourceType::AlternatePhoto &&
               PHAssetResourcePixquaPro::isRawImage(resource);
    });
}

// Only the main photo counts, so a HEIC rendition or alternate beside a JPEG does not make the
// item HEIC.
bool isHEICPhoto(const photos::Asset& asset) {
    if (asset.mediaType() != photos::MediaType::Image) return false;
    auto resources = photos::AssetResource::assetResourcesForAsset(asset);
    return std::any_of(resources.begin(), resources.end(), [](const photos::AssetResource& resource) {
        return resource.type() == ResourceType::Photo && PHAssetResourcePixquaPro::isHEICImage(resource);
    });
}

// The completion gets no value for every kind of failure, so missing, unwritable and malformed
// data look the same to the caller. When there is no adjustment resource or no temporary folder,
// it is called before this function returns.
void requestAdjustmentDataWithCompletion(
    const photos::Asset& asset, std::function<void(std::optional<photos::AdjustmentData>)> completion) {
    auto resources = photos::AssetResource::assetResourcesForAsset(asset);
    auto found = std::find_if(resources.begin(), resources.end(),
                              [](auto& resource) { return resource.type() == ResourceType::AdjustmentData; });
    if (found == resources.end()) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) {
        base::log("Adjustment data: " + temporary.error().localizedDescription);
        if (completion) completion(std::nullopt);
        return;
    }
    std::string file = (fs::path(*temporary) / photos::newUUIDString()).string();
    std::error_code error;
    // Makes sure the write starts with no file at this path. The error code overload keeps a
    // failed removal from throwing, and its result is ignored.
    fs::remove(file, error);
    // The callback captures the path and the completion by value, because the local resource list
    // may be gone by the time it runs.
    photos::ResourceManager::defaultManager().writeDataForAssetResource(
        *found, file, {}, [file, completion](std::optional<base::Error> failure) {
            std::optional<photos::AdjustmentData> adjustment;
            if (!failure) {
                auto plist = base::PropertyList::readFile(file);
                if (plist && plist->isDictionary()) {
                    auto& identifier = (*plist)["adjustmentFormatIdentifier"];
                    auto& version = (*plist)["adjustmentFormatVersion"];
                    auto& data = (*plist)["adjustmentData"];
                    // All three entries must be present with the right types. A partly valid
                    // property list gives no adjustment data instead of a half-filled one.
                    if (identifier.isString() && version.isString() && data.isData())
                        adjustment =
                            photos::AdjustmentData{*identifier.string(), *version.string(), *data.data()};
                }
            }
            // The copy served its purpose; it is not left in the temporary folder.
            std::error_code ignored;
            // Can be done before the completion is called, since the contents have already been
            // read into memory.
            fs::remove(file, ignored);
            if (completion) completion(adjustment);
        });
}

std::vector<std::string> verboseDescriptionLines(const photos::Asset& asset) {
    std::vector<std::string> lines;
    lines.push_back("<PHAsset: " + asset.localIdentifier() + ">");
    static const char* mediaTypes[] = {"unknown", "image", "video", "audio"};
    // Used as an index into the names above, hence the range check below: 2 gives "video", and a
    // value outside 0 to 3 gives "unknown".
    int mediaType = int(asset.mediaType());
    lines.push_back(std::string("mediaType = ") +
                    (mediaType >= 0 && mediaType <= 3 ? mediaTypes[mediaType] : "unknown"));
    static const std::pair<std::uint64_t, const char*> subtypes[] = {
        {photos::kMediaSubtypePhotoPanorama, "photoPanorama"},
        {photos::kMediaSubtypePhotoHDR, "photoHDR"},
        {photos::kMediaSubtypePhotoScreenshot, "photoScreenshot"},
        {photos::kMediaSubtypePhotoLive, "photoLive"},
        {photos::kMediaSubtypePhotoDepthEffect, "photoDepthEffect"},
        {photos::kMediaSubtypeVideoStreamed, "videoStreamed"},
        {photos::kMediaSubtypeVideoHighFrameRate, "videoHighFrameRate"},
        {photos::kMediaSubtypeVideoTimelapse, "videoTimelapse"}};
    // Subtypes are bits that can be combined, so each one set gets its own line: a live HDR photo
    // gives a photoHDR and a photoLive line.
    for (auto& [bit, name] : subtypes)
        if (asset.mediaSubtypes() & bit) lines.push_back(std::string("mediaSubtype = ") + name);
    static const std::pair<std::uint64_t, const char*> sources[] = {
        {photos::kSourceTypeUserLibrary, "typeUserLibrary"},
        {photos::kSourceTypeCloudShared, "typeCloudShared"},
        {photos::kSourceTypeiTunesSynced, "typeiTunesSynced"}};
    for (auto& [bit, name] : sources)
        if (asset.sourceType() & bit) lines.push_back(std::string("sourceType = ") + name);
    lines.push_back(base::format("dimensions = %d x %d", int(asset.pixelWidth()), int(asset.pixelHeight())));
    if (asset.creationDate())
        lines.push_back("creationDate = " + base::Value(*asset.creationDate()).description());
    if (asset.modificationDate())
        lines.push_back("modificationDate = " + base::Value(*asset.modificationDate()).description());
    if (asset.location())
        lines.push_back(
            base::format("location = %f, %f", asset.location()->latitude, asset.location()->longitude));
    // Left out at zero, so items without a duration do not show a meaningless entry.
    if (asset.duration() > 0) lines.push_back(base::format("duration = %f", asset.duration()));
    if (!asset.burstIdentifier().empty()) lines.push_back("burst");
    if (asset.isFavorite()) lines.push_back("favorite");
    if (asset.isHidden()) lines.push_back("hidden");
    for (auto& resource : photos::AssetResource::assetResourcesForAsset(asset))
        lines.push_back("  " + PHAssetResourcePixquaPro::verboseDescription(resource));
    if (auto library = asset.library()) {
        struct Group {
            photos::AssetCollectionType type;
            const char* heading;
        };
        for (auto group : {Group{photos::AssetCollectionType::Album, "In albums: "},
                           Group{photos::AssetCollectionType::SmartAlbum, "In smart albums: "},
                           Group{photos::AssetCollectionType::Moment, "In moments: "}}) {
            auto collections = library->fetchAssetCollectionsContainingAsset(asset, group.type);
            // Skips the heading too, so only kinds of collection that hold the item appear.
            if (collections.empty()) continue;
            std::string line = group.heading;
            bool first = true;
            for (auto& collection : collections.objects()) {
                // A collection without a title is listed by its identifier. Two albums give one
                // line such as "In albums: Trips, Family".
                line += (first ? "" : ", ") + (collection->localizedTitle().empty()
                                                   ? collection->localIdentifier()
                                                   : collection->localizedTitle());
                first = false;
            }
            lines.push_back(line);
        }
    }
    // The closing empty line sets items apart when several are logged in a row.
    lines.push_back("");
    return lines;
}

void logVerboseDescription(const photos::Asset& asset) {
    for (auto& line : verboseDescriptionLines(asset)) base::log(line);
}

}  // namespace PHAssetPixquaPro
