/*
 * Encodes a bitmap in memory, then stores the bytes as a new file. The folder is touched only
 * after encoding has succeeded, so a bad size, an unsupported format or an encoder failure leaves
 * no file behind. Each failure returns at once as an error, and no state is kept between calls.
 */
#include "app/core/ImageOutputWriter.h"

#include <cerrno>
#include <filesystem>

#include "app/core/ImageOutputSettings.h"
#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"

namespace ImageOutputWriter {

std::string outputFileName(const std::string& outsideName, int fileFormat) {
    std::string name = base::Paths::safeFileName(outsideName).value_or("Image");
    // Only the last extension is dropped: "trip.v2.png" written as HEIF becomes "trip.v2.heic".
    std::string stem = std::filesystem::path(name).stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "Image";
    return stem + "." + ImageOutputSettings::formatAtIndex(fileFormat).fileExtension;
}

base::Result<std::string> writeImage(const imageio::Bitmap& image, const base::Value& metadata, bool keepMetadata,
                                     int fileFormat, const std::string& folder, const std::string& outsideName) {
    if (image.width <= 0 || image.height <= 0)
        return base::Error{ImageOutputSettings::kErrorDomain, ImageOutputSettings::kErrorEmptyImage,
                           "The image is empty: there is nothing to write."};
    const ImageOutputFormat& format = ImageOutputSettings::formatAtIndex(fileFormat);
    auto destination = imageio::ImageDestination::createWithData(format.typeIdentifier);
    if (!destination)
        return base::Error{ImageOutputSettings::kErrorDomain, ENOTSUP,
                           std::string("This format cannot be written here: ") + format.title};
    // Metadata that is not a dictionary is replaced by an empty one, because the quality is stored
    // through dictionaryValue() next.
    base::Value properties = keepMetadata && metadata.isDictionary() ? metadata : base::Value(base::Dictionary());
    if (format.lossyCompressionQuality)
        (*properties.dictionaryValue())[imageio::keys::DestinationLossyCompressionQuality] =
            *format.lossyCompressionQuality;
    destination->addImage(image, properties);
    // The encoded data is read only after finalize has succeeded.
    if (!destination->finalize()) return destination->error();
    std::string path = (std::filesystem::path(folder) / outputFileName(outsideName, fileFormat)).string();
    auto written = base::File::writeExclusively(path, destination->data(), base::File::kDocumentMode);
    if (!written.ok()) return written.error();
    return path;
}

}  // namespace ImageOutputWriter
