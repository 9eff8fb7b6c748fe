/*
 * Supplies the empty answers of a source that has no library item or file, and the helpers the
 * sources share for screen size, RAW development, export paths and pixel conversion. A helper that
 * cannot deliver returns null or nothing, and exportTarget also fills in an error.
 */
#include "library/core/ZOVAssetSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

// The result is a reference, so the null pointer behind it must outlive the call; one static
// object serves all sources.
const photos::AssetPtr& ZOVAssetSource::phAsset() const {
    static const photos::AssetPtr none;
    return none;
}

const std::string& ZOVAssetSource::path() const {
    static const std::string none;
    return none;
}

namespace zovasset {

// Bounds of 1440 x 900 points at scale 2 give 2880 x 1800.
base::Size screenPixels() {
    auto& screen = ui::Screen::main();
    auto size = screen.bounds().size;
    return {size.width * screen.scale(), size.height * screen.scale()};
}

std::shared_ptr<imageio::RawFilter> developingRawFilter(const std::optional<base::Data>& data,
                                                        const std::optional<std::string>& path,
                                                        imaging::Image* output) {
    if (!data && !path) return nullptr;
    // Data takes precedence over the path, and data that fails is not retried from the file.
    auto filter = data ? imageio::RawFilter::createWithData(*data) : imageio::RawFilter::createWithURL(*path);
    if (!filter || !*filter) return nullptr;
    imaging::Image image = imageio::rawFilterWorkingImage(**filter);
    // A filter can be created and still yield no pixels, so its image is tested too; `output`
    // stays untouched on every failure.
    if (image.isNull()) return nullptr;
    if (output) *output = image;
    return *filter;
}

std::optional<std::string> exportTarget(const std::optional<std::string>& destination,
                                        const std::string& name, std::optional<base::Error>& failure) {
    if (destination) return destination;
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) {
        failure = temporary.error();
        return std::nullopt;
    }
    // The fresh identifier gives each export its own folder, so two exports named "IMG_1.JPG" do
    // not collide and both keep their name.
    auto folder = fs::path(*temporary) / (kExportFolderPrefix + photos::newUUIDString());
    if (!base::Paths::createFolder(folder.string())) {
        failure = base::Error{"NSCocoaErrorDomain", EIO, "Cannot create the folder " + folder.string()};
        return std::nullopt;
    }
    return (folder / name).string();
}

imaging::Image imageFromBitmap(const imageio::Bitmap& bitmap) {
    // The one road from decoded pixels into the working space: profile and depth are kept.
    return imageio::imagingImageFromBitmap(bitmap);
}

imaging::Image imageFromBitmap(imageio::Bitmap&& bitmap) {
    return imageio::imagingImageFromBitmap(std::move(bitmap));
}

// "IMG_1.heic" gives "HEIC"; a path without an extension gives an empty string.
std::string upperExtension(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // toupper is undefined for negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

}  // namespace zovasset
