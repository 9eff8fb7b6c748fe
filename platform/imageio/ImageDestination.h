// imageio::ImageDestination: writes one image with its property dictionary as JPEG, HEIF, PNG, TIFF or
// DNG, into memory or into a file (written to a temporary name and renamed when complete).
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

#include <functional>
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

    // A JPEG of `width` x `height` RGBA pixels whose rows `produce` hands, top strip first, to the
    // sink it is given; each strip is compressed as it arrives (read where it is, reusable once the
    // sink returns, which is false when the encoder failed). With the ICC profile and the property
    // dictionary's metadata and quality as jpegDataWithPixels writes them. An error when `produce`
    // returns false, a strip cannot be encoded or rows are missing.
    using RowStripSink = std::function<bool(const std::uint8_t* rows, std::size_t bytesPerRow, int count)>;
    static base::Result<base::Data> jpegDataWithRowStrips(
        int width, int height, const std::vector<std::uint8_t>& iccProfile, const base::Value& properties,
        const std::function<bool(const RowStripSink&)>& produce);
    // The same written to `path` under a temporary name and renamed once complete: on an error no
    // file is left at `path`.
    static base::Result<void> writeJPEGWithRowStrips(const std::string& path, int width, int height,
                                                     const std::vector<std::uint8_t>& iccProfile,
                                                     const base::Value& properties,
                                                     const std::function<bool(const RowStripSink&)>& produce);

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
