/*
 * Encodes a bitmap with its metadata as JPEG, into memory or into a file, and hands images over to
 * the photo library as new items. The two JPEG functions differ only in the destination they
 * create; one shared helper fills and finishes it. The two camera roll functions encode nothing
 * here: the shorter one calls the fuller one, which turns the metadata value into an optional
 * dictionary and passes the work on.
 */
#include "library/core/UIImageSave.h"

#include "platform/base/Log.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace UIImageSave {
namespace {

// The caller keeps ownership of the destination, so that it can still fetch the encoded bytes
// after this returns true.
bool writeJPEG(imageio::ImageDestination* destination, const imageio::Bitmap& image, double quality,
               const base::Value& metadata) {
    // Callers pass the result of creating the destination unchecked, so a failed creation ends
    // here as false.
    if (!destination) {
        base::log("***Could not create image destination ***");
        return false;
    }
    destination->setProperties(
        base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, quality}}));
    destination->addImage(image, metadata);
    // The output is complete only once finalize succeeds, so nothing may be read from the
    // destination before this.
    if (!destination->finalize()) {
        base::log("***Could not create data from image destination ***");
        return false;
    }
    return true;
}

}  // namespace

std::optional<base::Data> jpegImageWithQuality(const imageio::Bitmap& image, double quality,
                                               const base::Value* metadata) {
    auto destination = imageio::ImageDestination::createWithData(imageio::types::JPEG);
    // A null metadata pointer becomes an empty value, so the helper always has something to refer
    // to.
    if (!writeJPEG(destination.get(), image, quality, metadata ? *metadata : base::Value()))
        return std::nullopt;
    return destination->data();
}

bool saveJPEGToURLFilePath(const imageio::Bitmap& image, const std::string& path, double quality,
                           const base::Value& metadata) {
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
    return writeJPEG(destination.get(), image, quality, metadata);
}

void writeToCameraRollWithMetadata(const ui::Image& image, const base::Value& metadata,
                                   PHPhotoLibraryExtensions::Completion completion) {
    writeToCameraRollWithFormat(image, std::nullopt, std::nullopt, metadata, std::nullopt,
                                std::move(completion));
}

void writeToCameraRollWithFormat(const ui::Image& image, const std::optional<std::string>& formatUTI,
                                 std::optional<double> lossyCompressionAmount, const base::Value& metadata,
                                 const std::optional<std::string>& albumName,
                                 PHPhotoLibraryExtensions::Completion completion) {
    // Stays unset for a value that is not a dictionary, while an empty dictionary is still passed
    // on as one.
    std::optional<base::Dictionary> properties;
    if (const base::Dictionary* dictionary = metadata.dictionaryValue()) properties = *dictionary;
    PHPhotoLibraryExtensions::createNewAssetWithImage(image, formatUTI, lossyCompressionAmount, std::nullopt,
                                                      properties, albumName, std::move(completion));
}

}  // namespace UIImageSave
