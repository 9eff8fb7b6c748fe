/*
 * Makes new photo library items from encoded bytes, from a UI image, or from rendered pixels with
 * optional DNG data and an adjusted rendition. Each creating path writes its files into a fresh
 * folder, adds them to a creation request inside a library change, and deletes the folder once the
 * change has ended. The change block passes the new item's identifier to the completion block
 * through a shared string, and finish uses it to fetch the item and put it into an album if one
 * was named. Failures before the change go straight to the caller's completion, so the functions
 * return nothing. When no usable name is given, one is counted on from the newest "IMG_" name
 * found near the end of the camera roll.
 */
#include "library/core/PHPhotoLibraryExtensions.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "library/core/AssetHelpers.h"
#include "platform/base/ExitWork.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"

namespace PHPhotoLibraryExtensions {
namespace fs = std::filesystem;

namespace {

// Used when the caller gives no quality, both for a UI image written as JPEG and for a processed
// image.
constexpr double kDefaultQuality = 0.75;
// In the TIFF format a Compression tag of 5 means LZW, which is lossless, so no quality value goes
// with it.
constexpr int kTIFFCompressionLZW = 5;

base::Error makeError(ErrorCode code, std::string message) {
    return base::Error{kErrorDomain, code, std::move(message)};
}

// An empty std::function throws when called, so completions are called through here and a caller
// may pass none. The asset defaults to null for the failures that happen before an item exists.
void report(const Completion& completion, std::optional<base::Error> error,
            photos::AssetPtr asset = nullptr) {
    if (completion) completion(std::move(error), std::move(asset));
}

// Each operation writes into a folder of its own inside the private temporary folder, so that two
// operations that were handed the same name (names are not reserved) never touch each other's file.
base::Result<std::string> operationFolder() {
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) return temporary.error();
    // The fresh UUID keeps the folders apart even when two operations run at once with the same
    // file name, such as two that were both given IMG_0042.
    auto folder = fs::path(*temporary) / ("new-item-" + photos::newUUIDString());
    if (!base::Paths::createFolder(folder.string()))
        return base::Error{"Paths", EIO, "Cannot create the folder " + folder.string()};
    return folder.string();
}

// The base name from outside, reduced to a plain name; the next "IMG_" name when none is usable.
std::string baseName(const std::optional<std::string>& filename) {
    // A given name that safeFileName rejects is treated like a missing one: the operation goes on
    // under a counted name and does not fail.
    if (filename)
        if (auto safe = base::Paths::safeFileName(*filename)) return *safe;
    return nextAssetFilename();
}

// Keeps letters and digits and cuts the result to eight characters, so ".jpg" becomes "jpg" and
// "../a" becomes "a". Dots and slashes drop out, so the extension cannot change the folder the
// file is written to. The result may be empty, and the caller then adds no dot.
std::string safeExtension(const std::string& extension) {
    std::string safe;
    for (char c : extension)
        if (std::isalnum(static_cast<unsigned char>(c))) safe.push_back(c);
    return safe.substr(0, 8);
}

// The orientation number a file written with these properties carries (the top-level entry wins over
// the TIFF one); none when it carries none.
std::optional<std::int64_t> writtenOrientation(const base::Dictionary& properties) {
    // Orientation numbers run from 1 to 8; a value outside that range, or one that is not a
    // number, counts as no orientation.
    auto valid = [](const base::Value& value) -> std::optional<std::int64_t> {
        std::int64_t number = value.toInt();
        if (value.isNumber() && number >= 1 && number <= 8) return number;
        return std::nullopt;
    };
    // A numeric top-level entry settles the matter even when it is out of range: with 9 there and
    // 6 in the TIFF dictionary the result is none, not 6. A top-level entry that is not a number
    // is passed over and the TIFF one is tried.
    if (auto top = properties.find(imageio::keys::Orientation);
        top != properties.end() && top->second.isNumber())
        return valid(top->second);
    if (auto tiff = properties.find(imageio::keys::TIFFDictionary);
        tiff != properties.end() && tiff->second.contains(imageio::keys::TIFFOrientation))
        return valid(tiff->second[imageio::keys::TIFFOrientation]);
    return std::nullopt;
}

// The pixels to write: the stored ones when the file's properties carry an orientation (callers set it
// from the image's own, and viewers apply it), else the upright ones, so no orientation is applied twice.
imageio::Bitmap bitmapOf(const ui::Image& image, const base::Dictionary& properties) {
    // With orientation 6 in the properties the pixels stay as stored and the tag turns them on
    // display. Without a tag nothing would turn them later, so they are turned here.
    QImage oriented = writtenOrientation(properties) ? image.qimage() : image.orientedPixels();
    // Converting to RGBA8888 fixes the layout at four bytes a pixel, which the row copy below
    // counts on.
    QImage pixels = oriented.convertToFormat(QImage::Format_RGBA8888);
    imageio::Bitmap bitmap(pixels.width(), pixels.height());
    // Copied row by row because QImage may pad its scan lines, so its rows need not follow each
    // other directly in memory.
    for (int y = 0; y < pixels.height(); ++y)
        std::copy_n(pixels.constScanLine(y), std::size_t(pixels.width()) * 4, bitmap.pixel(0, y));
    return bitmap;
}

// The small picture of a new item, made from the pixels written as it is shown (upright, in sRGB), for
// the image manager to keep in hand once the item is made: its screens show it before any file is read.
ui::Image pictureInHandOf(const imageio::Bitmap& shown, const base::Dictionary& properties) {
    // Scaling comes first, so that only the small picture goes on to the UI image. Properties
    // without a usable orientation give 1, which means upright.
    return imageio::uiImageFromBitmap(imageio::scaledToFit(shown, photos::ImageManager::kPictureInHandSide),
                                      int(writtenOrientation(properties).value_or(1)));
}

// The completion, with the picture kept in hand for the item it reports made.
Completion keepingPictureInHand(ui::Image picture, Completion completion) {
    // With no picture to keep, the completion goes back unwrapped and the caller need not check.
    if (picture.isNull()) return completion;
    return [picture = std::move(picture), completion = std::move(completion)](std::optional<base::Error> error,
                                                                               photos::AssetPtr asset) {
        // The picture is stored before the caller hears of the item, so a screen that reacts to
        // the completion can already find it. The test is on the asset and not on the error,
        // because finish can report an item together with an album error.
        if (asset) photos::ImageManager::keepPictureInHand(*asset, picture);
        report(completion, std::move(error), std::move(asset));
    };
}

// Merges `extra` into `base`: dictionaries into the sub-dictionary of the same key, other values replace.
void mergeProperties(base::Dictionary& target, const base::Dictionary& extra) {
    // The merge goes one level deep. A target with {TIFF: {Orientation: 6}} and an extra of {TIFF:
    // {Compression: 5}} ends with both entries under TIFF, where plain assignment would lose the
    // orientation.
    for (auto& [key, value] : extra) {
        if (value.isDictionary()) {
            // Starts from the target's own sub-dictionary when there is one. A missing entry, or
            // one of another kind, is replaced by a new dictionary.
            base::Value merged = target.count(key) && target[key].isDictionary()
                                     ? target[key]
                                     : base::Value(base::Dictionary{});
            for (auto& [subKey, subValue] : *value.dictionaryValue())
                (*merged.dictionaryValue())[subKey] = subValue;
            target[key] = merged;
        } else {
            target[key] = value;
        }
    }
}

// The guards of the image-filter path, in their order; false after the report.
bool argumentsAreUsable(bool processedImage, bool adjustedImage, bool adjustmentData, bool dngData,
                        const std::optional<std::string>& formatUTI, const Completion& completion) {
    // An adjusted image alone is not enough: the item needs a processed image or DNG data as its
    // base.
    if (!processedImage && !dngData) {
        base::log("processedImage and dngData cannot both be nil");
        report(completion, makeError(kErrorNoImage, "processedImage and dngData cannot both be nil"));
        return false;
    }
    // An adjusted rendition is stored together with its adjustment data, and the change block
    // later reads that data without checking again. Adjustment data without an adjusted image
    // passes.
    if (adjustedImage && !adjustmentData) {
        base::log("adjustmentData must also be provided if adjustedImage is provided");
        report(completion, makeError(kErrorMissingAdjustment,
                                     "adjustmentData must also be provided if adjustedImage is provided"));
        return false;
    }
    // The type matters only for a processed image, since the DNG and the adjusted rendition have
    // fixed formats. A DNG-only call therefore passes with any type.
    const std::string uti = formatUTI.value_or(imageio::types::JPEG);
    const bool writable = uti == imageio::types::JPEG || uti == imageio::types::TIFF ||
                          uti == imageio::types::PNG || uti == imageio::types::HEIC;
    if (processedImage && !writable) {
        base::logf("Unknown UTI %s", uti.c_str());
        report(completion, makeError(kErrorUnknownType, "Unknown UTI " + uti));
        return false;
    }
    return true;
}

// Renders an image-filter image for writing as `uti`: JPEG and HEIF are written at 8 bits, TIFF and PNG
// in the pixel format asked for (16 bits from a half-float render); always in the colour space asked
// for, whose profile the file carries.
base::Result<RenderedImage> renderForWriting(const FilterImage& image, const imaging::Context& context,
                                             imaging::PixelFormat format, imaging::ColorSpace colorSpace,
                                             const std::string& uti) {
    // An image-filter image can be empty or unbounded, and neither gives a bitmap size, so both
    // are refused before rendering.
    const base::Rect extent = image.image.extent();
    if (image.image.isNull() || extent.isNull() || extent.isEmpty() || extent.isInfinite())
        return makeError(kErrorNoImage, "the image has no finite extent to render");
    // For example, a 16-bit format asked for is used for TIFF, while the same request for JPEG
    // renders as RGBA8.
    const bool keepsFormat = uti == imageio::types::TIFF || uti == imageio::types::PNG;
    auto bitmap = imageio::renderBitmap(context, image.image, extent,
                                        keepsFormat ? format : imaging::PixelFormat::RGBA8, colorSpace);
    if (!bitmap) return makeError(kErrorWrite, "the image could not be rendered");
    return RenderedImage{std::move(*bitmap), image.properties};
}

// Encodes one bitmap with its properties to the path. The orientation tag is left to viewers
// except for PNG, where the pixels are turned before writing.
base::Result<void> writeImage(const imageio::Bitmap& bitmap, const base::Dictionary& properties,
                              const std::string& uti, const std::string& path) {
    auto destination = imageio::ImageDestination::createWithURL(path, uti);
    if (!destination) return makeError(kErrorUnknownType, "no image writer for " + uti);
    // Most readers of PNG files ignore an orientation tag: a PNG item's pixels are stored upright.
    const int orientation = int(base::Value(properties)[imageio::keys::Orientation].toInt(1));
    if (uti == imageio::types::PNG && orientation > 1 && orientation <= 8) {
        // Works on a copy because the caller's properties are const, and callers use them again
        // for the picture in hand, which is made from the unturned pixels.
        base::Dictionary upright = properties;
        upright[imageio::keys::Orientation] = std::int64_t(1);
        // The TIFF entry must be reset along with the top-level one. If it still said 6 after the
        // pixels were turned, a reader that honours it would turn them a second time.
        if (auto tiff = upright.find(imageio::keys::TIFFDictionary);
            tiff != upright.end() && tiff->second.contains(imageio::keys::TIFFOrientation))
            tiff->second[imageio::keys::TIFFOrientation] = std::int64_t(1);
        destination->addImage(imageio::applyOrientation(bitmap, orientation), base::Value(std::move(upright)));
        if (!destination->finalize()) return destination->error();
        return {};
    }
    destination->addImage(bitmap, base::Value(properties));
    if (!destination->finalize()) return destination->error();
    return {};
}

void removeFolder(const std::string& folder) {
    // The error_code overload is used so that a failed removal does not throw; the result is
    // ignored, as a leftover folder does not change the outcome of the operation.
    std::error_code error;
    fs::remove_all(folder, error);
}

// The finishing steps of every creating operation, on the library's queue. Each operation's
// completion holds a base::ExitWork token from the change's start: a quitting application runs on
// until the new item is in the library.
void finish(const std::shared_ptr<photos::PhotoLibrary>& library, bool success,
            std::optional<base::Error> error, const std::string& placeholder,
            const std::optional<std::string>& albumName, const Completion& completion) {
    // Stays null when the change failed or recorded no identifier, and the code below uses that to
    // tell the cases apart.
    photos::AssetPtr asset;
    if (success && !placeholder.empty())
        asset = library->fetchAssetsWithLocalIdentifiers({placeholder}).firstObject();
    if (asset && albumName) {
        // The report now waits for the album step, so the completion is called from that callback
        // and this function returns without reporting. If the album step fails, the caller gets
        // both the error and the item, because the item itself was made.
        PHAssetExtensions::addToAlbumWithName(
            *asset, *albumName, [asset, completion](bool added, std::optional<base::Error> albumError) {
                if (!added && !albumError)
                    albumError =
                        base::Error{kErrorDomain, kErrorWrite, "the item could not be added to the album"};
                report(completion, albumError, asset);
            });
        return;
    }
    // The change succeeded but the item could not be fetched, so this becomes an error; otherwise
    // the caller would get neither an error nor an item.
    if (success && !asset)
        error = base::Error{photos::kErrorDomain, photos::kErrorNotFound, "the new item was not found"};
    report(completion, error, asset);
}

// Opens the shared library or reports why it could not. Null means the completion has already been
// called, so callers must return without reporting again.
std::shared_ptr<photos::PhotoLibrary> libraryOrReport(const Completion& completion) {
    auto opened = photos::PhotoLibrary::openShared();
    if (!opened) {
        const base::Error& reason = opened.error();
        // Keeps the original domain and code so the caller can still tell the causes apart, and
        // only puts a phrase before the text.
        report(completion, base::Error{reason.domain, reason.code,
                                       "the photo library cannot be opened: " + reason.localizedDescription});
        return nullptr;
    }
    return *opened;
}

}  // namespace

// Gives the number after the one at the start of a name: "IMG_0041.JPG" gives 42, "IMG_9999.JPG"
// wraps to 0, and a name without leading digits, such as "IMG_E12.JPG", gives 1.
long nextNumberAfterFilename(const std::string& originalFilename) {
    std::string name = originalFilename;
    // Searches from the start after each erase, because removing one "IMG_" can join the letters
    // around it into another.
    for (auto at = name.find("IMG_"); at != std::string::npos; at = name.find("IMG_")) name.erase(at, 4);
    name = fs::path(name).stem().string();
    // Names carry four digits, but a name from outside may carry any number of them: only the last
    // four count, taken while reading, so no length of digits can overflow.
    long number = 0;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // For "12345" the value runs 1, 12, 123, 1234 and then 12345 % 10000 = 2345, so the
        // function returns 2346.
        number = (number * 10 + (c - '0')) % 10000;
    }
    return (number + 1) % 10000;
}

std::string fileExtensionForType(const std::string& uti) {
    return photos::fileExtensionForUniformTypeIdentifier(uti);
}

// Walks back from the end of the camera roll and counts on from the first photo or video resource
// whose name starts with "IMG_". That is the nearest such name, not the highest number, and the
// result is not reserved: two calls before a new item is added can return the same name.
std::string nextAssetFilename() {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return "IMG_0001";
    // Held until the function returns, so the collection, its items and their resources are read
    // under one lock.
    std::lock_guard lock(library->lock());
    auto cameraRoll =
        library
            ->fetchAssetCollectionsWithType(photos::AssetCollectionType::SmartAlbum,
                                            photos::AssetCollectionSubtype::SmartAlbumUserLibrary)
            .firstObject();
    if (cameraRoll) {
        auto assets = library->fetchAssetsInAssetCollection(*cameraRoll);
        std::size_t visited = 0;
        // The index runs one above the item read, so the unsigned counter stops at 0 without
        // wrapping. The limit of 100 keeps the search short in a large library, and null items
        // count towards it.
        for (std::size_t index = assets.count(); index > 0 && visited < 100; --index, ++visited) {
            auto asset = assets.objectAtIndex(index - 1);
            if (!asset) continue;
            for (auto& resource : photos::AssetResource::assetResourcesForAsset(*asset)) {
                // Other kinds of resource, such as the alternate photo of a pair, do not take part
                // in the numbering.
                bool counts = resource.type() == photos::ResourceType::Photo ||
                              resource.type() == photos::ResourceType::Video;
                if (!counts || !resource.originalFilename().starts_with("IMG_")) continue;
                long number = nextNumberAfterFilename(resource.originalFilename());
                auto& defaults = base::UserDefaults::standard();
                defaults.setValue("LastAssetIndex", std::int64_t(number));
                defaults.synchronize();
                // Pads to four digits, so 42 becomes "IMG_0042".
                return base::format("IMG_%04ld", number);
            }
        }
    }
    // Reached when there is no camera roll or none of the items looked at carries an "IMG_" name.
    return base::format("IMG_%04ld", 1L);
}

void createAssetWithImageData(const base::Data& data, const std::string& pathExtension, Completion completion,
                              bool encodedFromPixelsInHand) {
    createNewAssetWithImageData(data, pathExtension, std::nullopt, std::nullopt, std::move(completion),
                                encodedFromPixelsInHand);
}

// Stores the bytes as they are, without decoding or encoding them again. Giving no file name picks
// the next counted one, and giving no album name skips the album step.
void createNewAssetWithImageData(const base::Data& data, const std::string& pathExtension,
                                 const std::optional<std::string>& filename,
                                 const std::optional<std::string>& albumName, Completion completion,
                                 bool encodedFromPixelsInHand) {
    auto library = libraryOrReport(completion);
    if (!library) return;
    std::string name = baseName(filename);
    std::string extension = safeExtension(pathExtension);
    auto madeFolder = operationFolder();
    if (!madeFolder) {
        report(completion, madeFolder.error());
        return;
    }
    const std::string folder = *madeFolder;
    std::string fileName = extension.empty() ? name : name + "." + extension;
    std::string path = (fs::path(folder) / fileName).string();
    // No change has begun yet, so a failed write needs just the folder removed and the error
    // reported. The detailed reason goes to the log and the caller gets a general message.
    if (auto written = base::File::writeExclusively(path, data); !written) {
        base::logf("library: %s", written.error().localizedDescription.c_str());
        removeFolder(folder);
        report(completion, makeError(kErrorWrite, "the image data could not be written"));
        return;
    }
    // The caller's own still (the camera's): the item shows at once, before its file is read.
    if (encodedFromPixelsInHand)
        completion =
            keepingPictureInHand(photos::ImageManager::pictureInHandOfData(data), std::move(completion));
    // Shared by the two blocks below: the change block fills it in and the completion block reads
    // it afterwards. A string copied into each block would stay empty in the second.
    auto placeholder = std::make_shared<std::string>();
    library->performChanges(
        [path, fileName, placeholder, encodedFromPixelsInHand](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            photos::ResourceCreationOptions options{fileName, "", true};
            options.encodedFromPixelsInHand = encodedFromPixelsInHand;
            request.addResourceWithFileURL(photos::ResourceType::Photo, path, options);
            *placeholder = request.placeholderForCreatedAsset().localIdentifier;
        },
        [library, placeholder, albumName, completion, folder, stay = base::ExitWork()](
            bool success, std::optional<base::Error> error) {
            // The folder has to last until the change has ended, since the request refers to the
            // file by its path. It is removed on success and on failure, before the caller is
            // told.
            removeFolder(folder);
            finish(library, success, error, *placeholder, albumName, completion);
        });
}

void createNewAssetWithImage(const ui::Image& image, const base::Dictionary& metadata,
                             Completion completion) {
    createNewAssetWithImage(image, std::nullopt, std::nullopt, std::nullopt, metadata, std::nullopt,
                            std::move(completion));
}

// Encodes a UI image and makes an item of it. JPEG is the default type; the file is written on the
// calling thread, before the library change is asked for.
void createNewAssetWithImage(const ui::Image& image, const std::optional<std::string>& formatUTI,
                             std::optional<double> lossyCompressionAmount,
                             const std::optional<std::string>& filename,
                             const std::optional<base::Dictionary>& metadata,
                             const std::optional<std::string>& albumName, Completion completion) {
    if (image.isNull()) {
        base::log("No image specified");
        report(completion, makeError(kErrorNoImage, "No image specified"));
        return;
    }
    auto library = libraryOrReport(completion);
    if (!library) return;
    std::string uti = formatUTI.value_or(imageio::types::JPEG);
    std::string extension = fileExtensionForType(uti);
    // No extension for the type means it is unknown, and the call ends before a folder is made.
    if (extension.empty()) {
        base::logf("Unknown UTI %s", uti.c_str());
        report(completion, makeError(kErrorUnknownType, "Unknown UTI " + uti));
        return;
    }
    base::Dictionary properties = metadata.value_or(base::Dictionary{});
    base::Dictionary format;
    if (uti == imageio::types::JPEG)
        format[imageio::keys::DestinationLossyCompressionQuality] =
            lossyCompressionAmount.value_or(kDefaultQuality);
    else if (uti == imageio::types::TIFF)
        format[imageio::keys::TIFFDictionary] =
            base::Dictionary{{imageio::keys::TIFFCompression, kTIFFCompressionLZW}};
    // The format settings are merged last, so for JPEG the chosen quality replaces one in the
    // caller's metadata. For TIFF the compression joins the caller's other TIFF entries, such as
    // an orientation.
    mergeProperties(properties, format);
    auto madeFolder = operationFolder();
    if (!madeFolder) {
        report(completion, madeFolder.error());
        return;
    }
    const std::string folder = *madeFolder;
    std::string fileName = baseName(filename) + "." + extension;
    std::string path = (fs::path(folder) / fileName).string();
    // Kept in a variable because the same pixels serve twice: for the file and for the small
    // picture shown at first.
    const imageio::Bitmap bitmap = bitmapOf(image, properties);
    if (auto written = writeImage(bitmap, properties, uti, path); !written) {
        removeFolder(folder);
        report(completion, written.error());
        return;
    }
    // Wrapped only after the file is written, so the failures above report through the plain
    // completion.
    completion = keepingPictureInHand(pictureInHandOf(bitmap, properties), std::move(completion));
    auto placeholder = std::make_shared<std::string>();
    library->performChanges(
        [path, fileName, uti, placeholder](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            // Encoded just now from the image in hand.
            photos::ResourceCreationOptions options{fileName, uti, true};
            options.encodedFromPixelsInHand = true;
            request.addResourceWithFileURL(photos::ResourceType::Photo, path, options);
            *placeholder = request.placeholderForCreatedAsset().localIdentifier;
        },
        [library, placeholder, albumName, completion, folder, stay = base::ExitWork()](
            bool success, std::optional<base::Error> error) {
            removeFolder(folder);
            finish(library, success, error, *placeholder, albumName, completion);
        });
}

// Makes one item from up to three parts: the processed photo, the DNG and the adjusted rendition
// with its adjustment data. The first two are written to the folder beforehand, while the
// rendition is written inside the change, where its output location is known.
void createNewAssetWithProcessedImage(const std::optional<RenderedImage>& processedImage,
                                      const std::optional<RenderedImage>& adjustedImage,
                                      const std::optional<photos::AdjustmentData>& adjustmentData,
                                      const std::optional<base::Data>& dngData,
                                      const std::optional<std::string>& formatUTI,
                                      std::optional<double> compressionQuality,
                                      const std::optional<std::string>& filename,
                                      const std::optional<std::string>& albumName, Completion completion) {
    if (!argumentsAreUsable(processedImage.has_value(), adjustedImage.has_value(), adjustmentData.has_value(),
                            dngData.has_value(), formatUTI, completion))
        return;
    std::string uti = formatUTI.value_or(imageio::types::JPEG);
    std::string extension = fileExtensionForType(uti);
    auto library = libraryOrReport(completion);
    if (!library) return;
    std::string name = baseName(filename);
    auto madeFolder = operationFolder();
    if (!madeFolder) {
        report(completion, madeFolder.error());
        return;
    }
    const std::string folder = *madeFolder;
    // Stays unset when the caller gave no quality and there is no processed image. The adjusted
    // rendition is then written without a quality entry of its own.
    std::optional<double> quality = compressionQuality;
    std::string photoPath, photoName;
    if (processedImage) {
        quality = compressionQuality.value_or(kDefaultQuality);
        base::Dictionary properties = processedImage->properties;
        if (uti == imageio::types::JPEG || uti == imageio::types::HEIC)
            properties[imageio::keys::DestinationLossyCompressionQuality] = *quality;
        if (uti == imageio::types::TIFF)
            mergeProperties(properties,
                            {{imageio::keys::TIFFDictionary,
                              base::Dictionary{{imageio::keys::TIFFCompression, kTIFFCompressionLZW}}}});
        photoName = name + "." + extension;
        photoPath = (fs::path(folder) / photoName).string();
        if (auto written = writeImage(processedImage->bitmap, properties, uti, photoPath); !written) {
            removeFolder(folder);
            report(completion, written.error());
            return;
        }
    }
    // The DNG shares the photo's base name, so a photo named IMG_0042 is paired with IMG_0042.DNG.
    std::string dngPath, dngName = name + ".DNG";
    if (dngData) {
        // The DNG is half of what was asked for: without it no item is made, and nothing of it stays.
        dngPath = (fs::path(folder) / dngName).string();
        if (auto written = base::File::writeExclusively(dngPath, *dngData); !written) {
            const std::string reason = written.error().localizedDescription;
            base::logf("library: %s", reason.c_str());
            removeFolder(folder);
            report(completion, makeError(kErrorWrite, "The DNG data could not be written: " + reason));
            return;
        }
    }
    // A copy, because the parameter is const and the pixels may be turned below.
    std::optional<RenderedImage> adjusted = adjustedImage;
    if (adjusted) {
        // The rendition is stored upright: with orientation 6 its pixels are turned here and the
        // tag becomes 1, so viewers do not turn it again.
        int orientation = int(base::Value(adjusted->properties)[imageio::keys::Orientation].toInt(1));
        if (orientation != 1) {
            adjusted->bitmap = imageio::applyOrientation(adjusted->bitmap, orientation);
            adjusted->properties[imageio::keys::Orientation] = 1;
            adjusted->properties[imageio::keys::PixelWidth] =
                processedImage ? processedImage->bitmap.width : 0;
            adjusted->properties[imageio::keys::PixelHeight] =
                processedImage ? processedImage->bitmap.height : 0;
        }
    }
    // The item shows its adjusted rendition when it has one.
    ui::Image picture;
    if (adjusted)
        picture = pictureInHandOf(adjusted->bitmap, adjusted->properties);
    else if (processedImage)
        picture = pictureInHandOf(processedImage->bitmap, processedImage->properties);
    completion = keepingPictureInHand(std::move(picture), std::move(completion));
    // Filled in by the change block and read by the completion block, as in the other creating
    // functions.
    auto placeholder = std::make_shared<std::string>();
    library->performChanges(
        [=](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            // An empty path marks a part that was not asked for; the same test is used for the
            // DNG.
            if (!photoPath.empty()) {
                // Encoded just now from the rendered pixels in hand.
                photos::ResourceCreationOptions options{photoName, uti, true};
                options.encodedFromPixelsInHand = true;
                request.addResourceWithFileURL(photos::ResourceType::Photo, photoPath, options);
            }
            if (!dngPath.empty())
                request.addResourceWithFileURL(
                    photoPath.empty() ? photos::ResourceType::Photo : photos::ResourceType::AlternatePhoto,
                    dngPath, {dngName, imageio::types::DNG, true});
            if (adjusted) {
                // The output is built from the new item's placeholder identifier, which exists
                // only once the creation request has been made, so this cannot move ahead of the
                // change.
                auto output = std::make_shared<photos::ContentEditingOutput>(
                    request.placeholderForCreatedAsset().localIdentifier);
                // The data has a value here, because argumentsAreUsable refuses an adjusted image
                // without it.
                output->setAdjustmentData(*adjustmentData);
                base::Dictionary properties = adjusted->properties;
                if (quality) properties[imageio::keys::DestinationLossyCompressionQuality] = *quality;
                // The rendition is a JPEG whatever type the processed photo has, so a TIFF item
                // also gets a JPEG rendition.
                auto written = writeImage(adjusted->bitmap, properties, imageio::types::JPEG,
                                          output->renderedContentURL());
                if (written) {
                    request.setContentEditingOutput(output);
                } else {
                    // The rendition carries the look that was asked for: without it no item is made.
                    const std::string reason = written.error().localizedDescription;
                    base::logf("library: %s", reason.c_str());
                    changes.recordingError =
                        makeError(kErrorWrite, "The adjusted photo could not be written: " + reason);
                }
            }
            *placeholder = request.placeholderForCreatedAsset().localIdentifier;
        },
        [library, placeholder, albumName, completion, folder, stay = base::ExitWork()](
            bool success, std::optional<base::Error> error) {
            removeFolder(folder);
            finish(library, success, error, *placeholder, albumName, completion);
        });
}

// The plain case of the function below: a processed image with no rendition, adjustment data or
// DNG.
void createNewAssetWithImage(const FilterImage& image, const imaging::Context& context,
                             imaging::PixelFormat ciFormat, imaging::ColorSpace colorSpace,
                             const std::optional<std::string>& formatUTI,
                             std::optional<double> compressionQuality,
                             const std::optional<std::string>& filename,
                             const std::optional<std::string>& albumName, Completion completion) {
    createNewAssetWithProcessedImage(image, std::nullopt, std::nullopt, std::nullopt, context, ciFormat,
                                     colorSpace, formatUTI, compressionQuality, filename, albumName,
                                     std::move(completion));
}

// Renders the image-filter images to bitmaps on the calling thread, then hands them to the
// overload that takes rendered images, which does the writing and the library change.
void createNewAssetWithProcessedImage(
    const std::optional<FilterImage>& processedImage, const std::optional<FilterImage>& adjustedImage,
    const std::optional<photos::AdjustmentData>& adjustmentData, const std::optional<base::Data>& dngData,
    const imaging::Context& context, imaging::PixelFormat ciFormat, imaging::ColorSpace colorSpace,
    const std::optional<std::string>& formatUTI, std::optional<double> compressionQuality,
    const std::optional<std::string>& filename, const std::optional<std::string>& albumName,
    Completion completion) {
    // Checked before rendering, so that unusable arguments cost no render. The other overload
    // checks again because it can also be called directly.
    if (!argumentsAreUsable(processedImage.has_value(), adjustedImage.has_value(), adjustmentData.has_value(),
                            dngData.has_value(), formatUTI, completion))
        return;
    const std::string uti = formatUTI.value_or(imageio::types::JPEG);
    std::optional<RenderedImage> processed, adjusted;
    if (processedImage) {
        auto rendered = renderForWriting(*processedImage, context, ciFormat, colorSpace, uti);
        if (!rendered) {
            report(completion, rendered.error());
            return;
        }
        processed = std::move(*rendered);
    }
    if (adjustedImage) {
        // The adjusted rendition is a JPEG.
        auto rendered = renderForWriting(*adjustedImage, context, ciFormat, colorSpace, imageio::types::JPEG);
        if (rendered)
            adjusted = std::move(*rendered);
        else
            base::logf("%s", rendered.error().localizedDescription.c_str());
    }
    // The completion is moved only in this last call, since the failure paths above still need it.
    createNewAssetWithProcessedImage(processed, adjusted, adjustmentData, dngData, formatUTI,
                                     compressionQuality, filename, albumName, std::move(completion));
}

}  // namespace PHPhotoLibraryExtensions
