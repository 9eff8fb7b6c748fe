/*
 * Turns a bitmap and its property dictionary into encoded image bytes, by two routes. An instance
 * is created for one type, given options and an image, then finalized, which encodes into memory
 * and also writes a file when it has a path. The static JPEG functions keep no state and take the
 * pixels directly, either in one block or as strips pushed through a sink. Both routes choose the
 * quality and adjust the size and resolution entries with the same helpers, and most metadata goes
 * in as a second step, after the pixels are encoded.
 */
#include "platform/imageio/ImageDestination.h"

#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace imageio {
namespace {

bool isWritableType(const std::string& type) {
    if (type == types::HEIC || type == types::HEIF) return codec::heifHasEncoder();
    return type == types::JPEG || type == types::PNG || type == types::TIFF || type == types::DNG;
}

// The first numeric entry wins, and a non-numeric one counts as absent: with "high" on the image
// and 0.5 in the options the result is 0.5, and with neither it is 0.75. The range is not checked
// here.
double qualityOf(const base::Dictionary& imageProperties, const base::Dictionary& options) {
    auto found = imageProperties.find(keys::DestinationLossyCompressionQuality);
    if (found != imageProperties.end() && found->second.isNumber()) return found->second.toDouble();
    found = options.find(keys::DestinationLossyCompressionQuality);
    if (found != options.end() && found->second.isNumber()) return found->second.toDouble();
    return 0.75;
}

// The image-wide entries that are stored as TIFF fields (resolution), and the Exif's pixel size,
// which describes the pixels written (`width` x `height`), never those of a picture they were made from.
base::Dictionary forPixels(base::Dictionary properties, int width, int height) {
    // The pixel size is only corrected in an Exif dictionary that is already there; none is
    // created for it.
    if (auto exif = properties.find(keys::ExifDictionary); exif != properties.end() && exif->second.isDictionary()) {
        exif->second[keys::ExifPixelXDimension] = std::int64_t(width);
        exif->second[keys::ExifPixelYDimension] = std::int64_t(height);
    }
    auto dpiWidth = properties.find(keys::DPIWidth);
    auto dpiHeight = properties.find(keys::DPIHeight);
    if (dpiWidth == properties.end() && dpiHeight == properties.end()) return properties;
    // Creates the TIFF entry when it is absent, and the next line replaces one that is not a
    // dictionary, so the fields below always have somewhere to go.
    base::Value& tiff = properties[keys::TIFFDictionary];
    if (!tiff.isDictionary()) tiff = base::Value(base::Dictionary{});
    // A resolution already among the TIFF fields wins over the image-wide one. Each axis is
    // handled alone: with only a DPI width of 300, the X resolution becomes 300 and no Y
    // resolution is added.
    if (!tiff.contains(keys::TIFFXResolution) && dpiWidth != properties.end())
        tiff[keys::TIFFXResolution] = dpiWidth->second.toDouble();
    if (!tiff.contains(keys::TIFFYResolution) && dpiHeight != properties.end())
        tiff[keys::TIFFYResolution] = dpiHeight->second.toDouble();
    if (!tiff.contains(keys::TIFFResolutionUnit)) tiff[keys::TIFFResolutionUnit] = 2;
    return properties;
}

}  // namespace

std::vector<std::string> ImageDestination::typeIdentifiers() {
    std::vector<std::string> result = {types::JPEG, types::PNG, types::TIFF, types::DNG};
    if (codec::heifHasEncoder()) result.push_back(types::HEIC);
    return result;
}

std::unique_ptr<ImageDestination> ImageDestination::createWithData(const std::string& type,
                                                                   std::size_t count) {
    // A destination holds a single image, so any other count is refused here rather than when
    // encoding.
    if (count != 1 || !isWritableType(type)) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<ImageDestination> destination(new ImageDestination());
    destination->type_ = type;
    return destination;
}

std::unique_ptr<ImageDestination> ImageDestination::createWithURL(const std::string& path,
                                                                  const std::string& type,
                                                                  std::size_t count) {
    if (path.empty()) return nullptr;
    auto destination = createWithData(type, count);
    if (destination) destination->path_ = path;
    return destination;
}

void ImageDestination::setProperties(const base::Value& properties) {
    // Options are merged into those already set, so repeated calls add up; a value that is not a
    // dictionary changes nothing.
    if (const auto* dictionary = properties.dictionaryValue()) metadata::merge(options_, *dictionary);
}

void ImageDestination::addImage(const Bitmap& image, const base::Value& properties) {
    image_ = image;
    // Without this, an image added without a dictionary would inherit the entries of the one it
    // replaces.
    imageProperties_.clear();
    if (const auto* dictionary = properties.dictionaryValue()) imageProperties_ = *dictionary;
}

// Requires an image: finalize checks for one before calling, as the dereference below does not.
base::Result<base::Data> ImageDestination::encode() const {
    const Bitmap& bitmap = *image_;
    base::Dictionary properties = forPixels(imageProperties_, bitmap.width, bitmap.height);
    double quality = qualityOf(imageProperties_, options_);
    if (type_ == types::JPEG || type_ == types::PNG || type_ == types::TIFF) {
        // Only a starting value, which each branch below replaces.
        base::Result<base::Data> encoded = makeError(kErrorWrite, "");
        if (type_ == types::JPEG) {
            encoded = codec::jpegEncode(bitmap, quality);
        } else if (type_ == types::PNG) {
            encoded = codec::pngEncode(bitmap);
        } else {
            // A missing compression entry falls back to 5.
            int compression =
                int(base::Value(properties)[keys::TIFFDictionary][keys::TIFFCompression].toInt(5));
            encoded = codec::tiffEncode(bitmap, compression, properties);
        }
        if (!encoded) return encoded;
        return metadata::writeToFile(*encoded, properties);
    }
    if (type_ == types::DNG) {
        auto encoded = codec::dngEncode(bitmap, properties);
        if (!encoded) return encoded;
        return metadata::writeToFile(*encoded, properties);
    }
    // HEIF carries its Exif and XMP as items beside the image.
    return codec::heifEncode(bitmap, quality, metadata::exifBlock(properties),
                             metadata::xmpPacket(properties));
}

base::Result<base::Data> ImageDestination::jpegDataWithPixels(const std::uint8_t* pixels, int width,
                                                              int height, std::size_t bytesPerRow, bool bgra,
                                                              const base::Value& properties) {
    base::Dictionary imageProperties;
    if (const auto* dictionary = properties.dictionaryValue()) imageProperties = *dictionary;
    // The quality must be read before the dictionary is moved from below. There are no destination
    // options here, so without a numeric entry it is the default.
    auto encoded = codec::jpegEncodeRows(codec::PixelRows{pixels, width, height, bytesPerRow, bgra},
                                         qualityOf(imageProperties, {}), {});
    if (!encoded) return encoded;
    return metadata::writeToFile(*encoded, forPixels(std::move(imageProperties), width, height));
}

base::Result<base::Data> ImageDestination::jpegDataWithRowStrips(
    int width, int height, const std::vector<std::uint8_t>& iccProfile, const base::Value& properties,
    const std::function<bool(const RowStripSink&)>& produce) {
    base::Dictionary imageProperties;
    if (const auto* dictionary = properties.dictionaryValue()) imageProperties = *dictionary;
    codec::JpegRowWriter writer(width, height, qualityOf(imageProperties, {}), iccProfile);
    // The sink refers to the local writer, so `produce` must not keep it for use after returning.
    const bool produced = produce([&writer](const std::uint8_t* rows, std::size_t bytesPerRow, int count) {
        return writer.write(rows, bytesPerRow, count);
    });
    if (!produced) {
        // A producer usually stops because the sink returned false, so the encoder's own error is
        // preferred; the general message is for a producer that failed by itself.
        if (!writer.error().localizedDescription.empty()) return writer.error();
        return makeError(kErrorWrite, "The image's pixels could not be produced.");
    }
    auto encoded = writer.finish();
    if (!encoded) return encoded;
    return metadata::writeToFile(*encoded, forPixels(std::move(imageProperties), width, height));
}

base::Result<void> ImageDestination::writeJPEGWithRowStrips(
    const std::string& path, int width, int height, const std::vector<std::uint8_t>& iccProfile,
    const base::Value& properties, const std::function<bool(const RowStripSink&)>& produce) {
    // The whole JPEG is built in memory before `path` is touched, so a failure in producing or
    // encoding leaves whatever is there as it was.
    auto encoded = jpegDataWithRowStrips(width, height, iccProfile, properties, produce);
    if (!encoded) {
        base::logf("ImageDestination: %s", encoded.error().localizedDescription.c_str());
        return encoded.error();
    }
    auto written = base::File::writeAtomically(path, *encoded);
    if (!written) {
        auto error = makeError(kErrorWrite, "The file cannot be written: " + path + " (" +
                                                written.error().localizedDescription + ")");
        base::logf("ImageDestination: %s", error.localizedDescription.c_str());
        return error;
    }
    return {};
}

// Works once per destination. A later call returns false and leaves the data and error of the
// first as they were.
bool ImageDestination::finalize() {
    if (finalized_) return false;
    // Set before any work, so a failed attempt, even one for want of an image, cannot be repeated
    // on the same object.
    finalized_ = true;
    if (!image_) {
        error_ = makeError(kErrorWrite, "No image was added to the destination.");
        return false;
    }
    auto encoded = encode();
    if (!encoded) {
        error_ = encoded.error();
        base::logf("ImageDestination: %s", error_.localizedDescription.c_str());
        return false;
    }
    // Kept before the file is written, so data() holds the encoded bytes for a file destination
    // too, even when the write then fails.
    data_ = std::move(*encoded);
    if (!path_.empty()) {
        auto written = base::File::writeAtomically(path_, data_);
        if (!written) {
            error_ = makeError(kErrorWrite, "The file cannot be written: " + path_ + " (" +
                                                written.error().localizedDescription + ")");
            base::logf("ImageDestination: %s", error_.localizedDescription.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace imageio
