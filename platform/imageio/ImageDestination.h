// imageio::ImageDestination: writes one image with its property dictionary as JPEG, HEIF, PNG, TIFF or
// DNG, into memory or into a file (written to a temporary name and renamed when complete).
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imageio {

class ImageDestination {
public:
    // Type identifiers a destination can be created for (HEIF only when an HEVC encoder is present).
    static std::vector<std::string> typeIdentifiers();

    // nullptr for a type that cannot be written or an image count other than 1.
    static std::unique_ptr<ImageDestination> createWithURL(const std::string& path, const std::string& type,
                                                           std::size_t count = 1);
    static std::unique_ptr<ImageDestination> createWithData(const std::string& type, std::size_t count = 1);

    // Destination-wide options, e.g. keys::DestinationLossyCompressionQuality (0..1, default 0.75).
    void setProperties(const base::Value& properties);
    // The image and its property dictionary: its metadata entries are written with the image; a
    // lossy quality among them wins over the destination's; "{TIFF}" "Compression" chooses the TIFF
    // compression. The pixels are written as they are; the orientation entries tell readers how to show them.
    void addImage(const Bitmap& image, const base::Value& properties = {});
    // Encodes and writes; false (with error()) when anything failed.
    bool finalize();

    // A JPEG in memory of 8-bit four-channel pixels read where they are (RGBA, or BGRA as cameras give
    // them), with the property dictionary's metadata and quality as addImage and finalize write them:
    // the pixels are neither copied nor converted first.
    static base::Result<base::Data> jpegDataWithPixels(const std::uint8_t* pixels, int width, int height,
                                                       std::size_t bytesPerRow, bool bgra,
                                                       const base::Value& properties);

    const base::Data& data() const { return data_; }
    const base::Error& error() const { return error_; }

private:
    ImageDestination() = default;
    base::Result<base::Data> encode() const;

    std::string type_;
    std::string path_;  // empty for a memory destination
    base::Dictionary options_;
    std::optional<Bitmap> image_;
    base::Dictionary imageProperties_;
    base::Data data_;
    base::Error error_;
    bool finalized_ = false;
};

}  // namespace imageio
