// Recording the requests of a change block; PhotoLibrary::apply carries them out afterwards.
#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"

namespace photos {
namespace fs = std::filesystem;

// Only the path is noted here, so the file must still be there when the change is applied. A
// resource carries either a path or data, and repeated calls add further resources.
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
// Null entries are skipped. The request keeps identifiers and not the objects, in the order given.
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

// The placeholder's identifier is made at once, so the same change block can refer to the item
// before it exists, for instance to add it to an album. The returned reference stays good while
// more requests are recorded, because the vector holds pointers and growing it does not move the
// request itself.
AssetCreationRequest& Changes::creationRequestForAsset() {
    auto request = std::make_unique<AssetCreationRequest>();
    request->placeholder.localIdentifier = detail::newUUID() + "/L0/001";
    creations.push_back(std::move(request));
    return *creations.back();
}

// Writes the image as a JPEG in a private temporary folder and records it as a photo file. A
// failure is left in recordingError, and the request is still returned, then without a resource,
// because the signature has no other way to report it.
AssetCreationRequest& Changes::creationRequestForAssetFromImage(const ui::Image& image) {
    auto& request = creationRequestForAsset();
    auto folder = base::Paths::makePrivateTemporaryFolder();
    if (!folder) {
        recordingError = detail::makeError(kErrorInvalidRequest,
                                           "the image cannot be written: " + folder.error().localizedDescription);
        return request;
    }
    std::string path = (fs::path(*folder) / ("image-" + detail::newUUID() + ".JPG")).string();
    // The null test comes first, so pixels are not asked of an empty image.
    if (image.isNull() || !detail::writeJPEG(image.orientedPixels(), path)) {
        recordingError = detail::makeError(kErrorInvalidRequest, "the image cannot be written");
        return request;
    }
    // Noted only once the file has been written, so the failed paths above leave no entry here.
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

// Each call adds a request of its own; two calls for one asset are not merged.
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
    // Album requests are addressed by localIdentifier, so a new album uses its placeholder's
    // identifier there as well.
    request->localIdentifier = request->placeholder.localIdentifier;
    collectionChanges.push_back(std::move(request));
    return *collectionChanges.back();
}

// Null for a collection that does not accept added content, such as a smart album or a moment, so
// the caller has to test the result. The pointer belongs to this object.
AssetCollectionChangeRequest* Changes::changeRequestForAssetCollection(const AssetCollection& collection) {
    if (!collection.canPerformEditOperation(CollectionEditOperation::AddContent)) return nullptr;
    auto request = std::make_unique<AssetCollectionChangeRequest>();
    request->localIdentifier = collection.localIdentifier();
    collectionChanges.push_back(std::move(request));
    return collectionChanges.back().get();
}

// Null entries and collections that cannot be deleted are passed over without an error.
void Changes::deleteAssetCollections(const std::vector<AssetCollectionPtr>& collections) {
    for (auto& collection : collections)
        if (collection && collection->canPerformEditOperation(CollectionEditOperation::Delete))
            deletedCollections.push_back(collection->localIdentifier());
}

}  // namespace photos
