/*
 * Turns library items and collections into thumbnails, files items into albums and classifies
 * stored resources by name and type. Collection thumbnails pick one item and hand it to the item
 * version, which waits for the image manager. Adding to an album is asynchronous and takes one
 * library change when a usable album exists, or two when it has to be created first. The resource
 * tests share one upper-case extension helper, so letter case in file names does not matter to
 * them.
 */
#include "library/core/AssetHelpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_set>

#include "platform/base/Format.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Screen.h"

namespace {
// Gives the last extension without its dot, "IMG_1.cr2" becoming "CR2", and empty text for a name
// without one. The unsigned char parameter matters: toupper is undefined for negative values,
// which bytes of non-ASCII names can be.
std::string upperExtension(const std::string& name) {
    auto extension = std::filesystem::path(name).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}
}  // namespace

namespace PHAssetExtensions {

// The size is in points and the request in pixels: 160 points at scale 2 ask for 320 pixels. The
// image is then given the same scale, so that it measures in points again.
ui::Image thumbnailImageAtSize(const photos::Asset& asset, base::Size size, bool aspectFit) {
    double scale = ui::Screen::main().scale();
    photos::ImageRequestOptions options;
    // The handler below writes to a local variable by reference, so the request has to finish
    // before this function returns.
    options.synchronous = true;
    options.resizeMode = photos::ImageRequestResizeMode::Exact;
    ui::Image result;
    photos::ImageManager::defaultManager().requestImageForAsset(
        asset, {size.width * scale, size.height * scale},
        aspectFit ? photos::ImageContentMode::AspectFit : photos::ImageContentMode::AspectFill, options,
        [&](const ui::Image& image, const base::Dictionary&) {
            // A null image leaves the result as it was, so the caller gets a null image only if no
            // usable one came.
            if (!image.isNull()) result = image.withScale(scale);
        });
    return result;
}

// Looks the album up by title, then either adds the item in one change or creates the album and
// adds the item in a second change. The completion may be empty where this function calls it
// itself.
void addToAlbumWithName(const photos::Asset& asset, const std::string& name,
                        std::function<void(bool, std::optional<base::Error>)> completion) {
    auto library = asset.library();
    // With no library there is no queue to report on, so the completion runs at once on the
    // calling thread, with false and no error.
    if (!library) {
        if (completion) completion(false, std::nullopt);
        return;
    }
    photos::FetchOptions options;
    options.predicate = photos::Predicate::format("localizedTitle == %@", {name});
    auto albums = library->fetchAssetCollectionsWithType(
        photos::AssetCollectionType::Album, photos::AssetCollectionSubtype::AlbumRegular, options);
    // Titles need not be unique, and only the last match is considered. If that one refuses new
    // content, a new album of the same title is created.
    auto album = albums.lastObject();
    std::string assetIdentifier = asset.localIdentifier();
    if (album && album->canPerformEditOperation(photos::CollectionEditOperation::AddContent)) {
        // The blocks capture copies, and the identifier in place of the asset, because the asset
        // is a reference that may be gone when they run.
        library->performChanges(
            [album, assetIdentifier](photos::Changes& changes) {
                if (auto* request = changes.changeRequestForAssetCollection(*album))
                    request->addAssets(std::vector<std::string>{assetIdentifier});
            },
            completion);
        return;
    }
    // The new album's identifier is known only inside the change block, while the completion needs
    // it later; the shared string carries it from one to the other and outlives this call.
    auto placeholder = std::make_shared<std::string>();
    library->performChanges(
        [name, placeholder](photos::Changes& changes) {
            *placeholder = changes.creationRequestForAssetCollectionWithTitle(name)
                               .placeholderForCreatedAssetCollection()
                               .localIdentifier;
        },
        [library, placeholder, assetIdentifier, completion](bool success, std::optional<base::Error> error) {
            if (!success) {
                if (completion) completion(false, error);
                return;
            }
            // The album can be fetched only once the first change has succeeded, which is why the
            // item is added in a second change. The caller's completion then reports on that
            // second one.
            auto created = library->fetchAssetCollectionsWithLocalIdentifiers({*placeholder}).firstObject();
            library->performChanges(
                [created, assetIdentifier](photos::Changes& changes) {
                    if (!created) return;
                    if (auto* request = changes.changeRequestForAssetCollection(*created))
                        request->addAssets(std::vector<std::string>{assetIdentifier});
                },
                completion);
        });
}

ui::Image debugQuickLookObject(const photos::Asset& asset) {
    return thumbnailImageAtSize(asset, {160, 160}, false);
}

}  // namespace PHAssetExtensions

namespace PHAssetCollectionExtensions {

// Prefers the collection's key item and otherwise sorts by creation date, descending, so that the
// first object is the newest.
ui::Image thumbnailImageAtSize(const photos::AssetCollection& collection, base::Size size, bool aspectFit) {
    auto library = collection.library();
    if (!library) return {};
    auto keyAssets = library->fetchKeyAssetsInAssetCollection(collection);
    if (auto key = keyAssets.firstObject())
        return PHAssetExtensions::thumbnailImageAtSize(*key, size, aspectFit);
    photos::FetchOptions newestFirst;
    newestFirst.sortDescriptors = {{"creationDate", false}};
    auto newest = library->fetchAssetsInAssetCollection(collection, newestFirst).firstObject();
    return newest ? PHAssetExtensions::thumbnailImageAtSize(*newest, size, aspectFit) : ui::Image();
}

ui::Image debugQuickLookObject(const photos::AssetCollection& collection) {
    return thumbnailImageAtSize(collection, {160, 160}, false);
}

}  // namespace PHAssetCollectionExtensions

namespace PHAssetResourcePixquaPro {

const std::vector<std::string>& rawFileExtensions() {
    static const std::vector<std::string> extensions = {
        "3FR", "ARI", "ARW", "BAY", "CRW", "CR2", "CAP", "DATA", "DCS", "DCR", "DNG", "DRF", "EIP", "ERF",
        "FFF", "GPR", "IIQ", "K25", "KDC", "MDC", "MEF", "MOS",  "MRW", "NEF", "NRW", "OBM", "RF",  "PEF",
        "PTX", "PXN", "R3D", "RAF", "RAW", "RWL", "RW2", "RWZ",  "SR2", "SRF", "SRW", "X3F"};
    return extensions;
}

// The match is exact and the set holds upper case without dots: "DNG" is found, "dng" and ".DNG"
// are not. Callers convert first, as isRawImage does.
bool isRawExtension(const std::string& extension) {
    static const std::unordered_set<std::string> set(rawFileExtensions().begin(), rawFileExtensions().end());
    return set.count(extension) > 0;
}

bool isRawImage(const photos::AssetResource& resource) {
    // The type is tested first because the list holds general extensions such as "DATA", which a
    // resource that is not a photo could also carry.
    if (resource.type() != photos::ResourceType::Photo &&
        resource.type() != photos::ResourceType::AlternatePhoto)
        return false;
    return isRawExtension(upperExtension(resource.originalFilename()));
}

bool isHEICImage(const photos::AssetResource& resource) {
    return upperExtension(resource.originalFilename()) == "HEIC";
}

std::string filenameOfStoredKind(const photos::AssetResource& resource) {
    const std::string& name = resource.originalFilename();
    const std::string stored =
        photos::fileExtensionForUniformTypeIdentifier(resource.uniformTypeIdentifier());
    const std::string named = upperExtension(name);
    // The name stays when either extension is unknown or when both stand for the same type. Types
    // are compared and not the extension texts, so another spelling of the same kind is not
    // renamed.
    if (stored.empty() || named.empty() ||
        photos::uniformTypeIdentifierForExtension(named) == resource.uniformTypeIdentifier())
        return name;
    std::string extension = stored;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Only the last extension is replaced: "a.b.jpg" stored as AVIF becomes "a.b.avif".
    return std::filesystem::path(name).replace_extension(extension).string();
}

std::string verboseDescription(const photos::AssetResource& resource) {
    // Indexed by the resource type less one, so the order must follow the enumeration's values.
    static const char* names[] = {"photo",
                                  "video",
                                  "audio",
                                  "alternatePhoto",
                                  "fullSizePhoto",
                                  "fullSizeVideo",
                                  "adjustmentData",
                                  "adjsutmentBasePhoto",
                                  "pairedVideo",
                                  "fullSizePairedVideo",
                                  "adjustmentBasePairedVideo"};
    int type = int(resource.type());
    std::string text = "<PHAssetResource>:";
    // Type 1 reads the first name and 11 the last; 0 or 12 would fall outside the table and is
    // printed as a number. A new name needs this bound raised too.
    if (type >= 1 && type <= 11)
        text += std::string(" type = ") + names[type - 1];
    else
        text += base::format(" type = unknown (%d)", type);
    return text + " " + resource.uniformTypeIdentifier() + " " + resource.originalFilename();
}

}  // namespace PHAssetResourcePixquaPro
