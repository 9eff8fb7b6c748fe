/*
 * Turns a rendered fusion into a marked library item. metadataForRenderedImage first adapts the
 * source's metadata to the rendered pixels; saveFusedImage then writes both and, back on the main
 * queue, marks the catalog record. The first failure along the way is what the completion
 * receives. The catalog step follows a successful write, so a failure there leaves the new item in
 * the library.
 */
#include "compose/core/FusionLibraryWrite.h"

#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/ImageMetadata.h"
#include "library/core/UIImageSave.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/Asset.h"

namespace FusionLibraryWrite {

namespace {

// Upright in the numbering handed to ImageMetadata; the TIFF tag written further down states the
// same orientation as 1.
constexpr std::int64_t kImageOrientationUp = 0;

// Marks the new item in the catalog; the catalog's failure, if any.
std::optional<base::Error> recordFusionResult(const photos::Asset& asset, std::uint64_t bracketType) {
    auto record = AssetMap::shared().assetMOForAsset(asset, true);
    auto context = record ? record->managedObjectContext() : nullptr;
    if (!context) return ZOVAsset::saveError();
    std::optional<base::Error> failure;
    // The block has finished when this call returns, so it may capture locals by reference and
    // `failure` can be read right after it.
    context->performBlockAndWait([&] {
        record->setBracketType(bracketType);
        record->setBracketIndex(kResultBracketIndex);
        if (auto saved = context->save(); !saved) failure = saved.error();
    });
    if (failure)
        base::logf("Fusion: the catalog record could not be saved: %s",
                   failure->localizedDescription.c_str());
    return failure;
}

}  // namespace

base::Value metadataForRenderedImage(const std::optional<base::Dictionary>& source, const ui::Image& image,
                                     const std::optional<std::string>& softwareTag) {
    // A missing source becomes an empty dictionary, so the orientation and size still have
    // something to go into.
    const base::Value metadata = source ? base::Value(*source) : base::Value(base::Dictionary{});
    const auto width = image.qimage().width(), height = image.qimage().height();
    base::Value result = ImageMetadata::metadataWithModifiedImageOrientation(
        metadata, kImageOrientationUp, std::uint64_t(width), std::uint64_t(height), softwareTag,
        std::nullopt);
    // Without a software tag the TIFF orientation is left as it was: it must not contradict the pixels.
    if (auto* dictionary = result.dictionaryValue(); dictionary && !softwareTag) {
        auto tiff = dictionary->find(imageio::keys::TIFFDictionary);
        auto* entries = tiff != dictionary->end() ? tiff->second.dictionaryValue() : nullptr;
        // Only a tag that is already there is changed. Left at 6, for instance, it would make
        // viewers turn pixels that are upright already.
        if (entries && entries->count(imageio::keys::TIFFOrientation))
            (*entries)[imageio::keys::TIFFOrientation] = std::int64_t(1);
    }
    return result;
}

void saveFusedImage(const ui::Image& image, const base::Value& metadata, std::uint64_t bracketType,
                    std::function<void(std::optional<base::Error>)> completion) {
    UIImageSave::writeToCameraRollWithMetadata(
        image, metadata, [bracketType, completion](std::optional<base::Error> error, photos::AssetPtr asset) {
            // The catalog's context belongs to the main queue.
            base::Queue::main().async([bracketType, completion, error, asset] {
                // The write's own error comes first. A write without an error but also without an
                // asset counts as failed, so the asset is dereferenced only when there is one.
                std::optional<base::Error> failure = error;
                if (!failure && !asset) failure = ZOVAsset::saveError();
                if (!failure) failure = recordFusionResult(*asset, bracketType);
                completion(failure);
            });
        });
}

}  // namespace FusionLibraryWrite
