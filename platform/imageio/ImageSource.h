// imageio::ImageSource: an encoded image (file or memory) read lazily: type, image count, property
// dictionaries, images and thumbnails, with the limits and checks every reader shares.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ByteSource.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace imageio {

namespace codec {
struct Info;
}
namespace rawsupport {
struct RawBytes;
}

class ImageSource {
public:
    // Files larger than this are refused before they are read.
    static constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;

    // Options: keys::SourceTypeIdentifierHint (a type identifier tried when the content does not
    // tell). An unreadable file or data of no known image type gives an error.
    static base::Result<std::shared_ptr<ImageSource>> createWithURL(const std::string& path,
                                                                    const base::Value& options = {});
    static base::Result<std::shared_ptr<ImageSource>> createWithData(base::Data data,
                                                                     const base::Value& options = {});

    // The type identifier (types::JPEG, ...), from the content.
    const std::string& type() const { return type_; }
    // Images in the source: frames of an animated GIF, pages of a TIFF, top-level HEIF images; else 1.
    std::size_t count() const { return count_; }
    // Container properties: "FileSize" and, for a GIF, "{GIF}" with "LoopCount" and "HasGlobalColorMap".
    base::Value properties() const;
    // The image's property dictionary, read without decoding pixels: "PixelWidth", "PixelHeight"
    // (as stored), "Orientation" (1 when absent), "Depth", "HasAlpha", "ColorModel", and the metadata
    // sub-dictionaries. Unreadable metadata is logged and left out; an unreadable image is an error.
    base::Result<base::Value> propertiesAtIndex(std::size_t index) const;
    // The full image, pixels as stored (the orientation is not applied), with the file's ICC profile
    // or, without one, the colour space its Exif names; 16-bit PNG and TIFF keep their 16 bits.
    base::Result<Bitmap> imageAtIndex(std::size_t index) const;
    // A reduced image. Options: keys::SourceThumbnailMaxPixelSize (longer side at most this; absent or
    // 0 keeps the full size) and keys::SourceCreateThumbnailWithTransform (apply the orientation).
    // JPEG decodes through DCT scaling, HEIF uses its stored thumbnail when it is large enough, and a
    // RAW is developed at half size when that is large enough (never from its embedded preview: every
    // size shows the RAW filter's default develop, as the editor does).
    base::Result<Bitmap> thumbnailAtIndex(std::size_t index, const base::Value& options) const;
    // The longer side a picture of the image for a screen is decoded at when `side` is wanted (0: the
    // full size): a camera RAW's is at most its half-size develop (each 2 x 2 cell of the mosaic a
    // pixel), the demosaic its editor works from, so no picture for the screen waits for a full-size
    // one (seconds, tens of them on a busy machine); any other image's is `side`.
    int displayPictureSide(int side) const;

    // The encoded bytes the source holds (from a file: as readImageFile reads them, but of a large
    // JPEG only its headers and of a TIFF or a camera's RAW in a TIFF structure its first bytes).
    std::span<const std::uint8_t> data() const { return data_; }

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

private:
    ImageSource() = default;
    static base::Result<std::shared_ptr<ImageSource>> make(std::shared_ptr<const void> owner,
                                                           std::span<const std::uint8_t> data,
                                                           std::shared_ptr<const FileBytes> file,
                                                           const base::Value& options, bool rawInFile);
    // Where the image's readers take its bytes from: the file when it is left there, else data_.
    const ByteSource& bytes() const;
    base::Result<Bitmap> decode(std::size_t index, int targetSize) const;
    int orientationAtIndex(std::size_t index) const;
    // A camera RAW's size and orientation (of one left in its file: from its headers, read once).
    base::Result<codec::Info> rawInfo() const;
    // The bytes of a RAW left in its file, read when its pixels are first wanted (shared with the other
    // readers of the same file).
    base::Result<rawsupport::RawBytes> rawBytes() const;

    std::shared_ptr<const void> owner_;  // holds data_
    std::span<const std::uint8_t> data_;
    MemoryBytes memory_{nullptr, 0};
    // A large JPEG read from a file holds only its headers and a TIFF its first bytes; their decoders
    // read the rest from here.
    std::shared_ptr<const FileBytes> file_;
    std::uint64_t fileSize_ = 0;
    std::string path_;
    bool rawInFile_ = false;
    mutable std::mutex rawMutex_;  // guards the two below
    mutable std::shared_ptr<const codec::Info> rawInfo_;
    mutable std::shared_ptr<const rawsupport::RawBytes> raw_;
    std::string type_;
    std::size_t count_ = 1;
};

// The type identifier of encoded data from its first bytes, or empty when it is none we read.
std::string typeOfData(const std::uint8_t* data, std::size_t size);

// The bytes of an image file its readers use, from a file of at most ImageSource::kMaxFileSize: a
// JPEG or PNG as far as its stream ends (what follows is never read), any other file whole; the
// readers' errors otherwise. (ImageSource::createWithURL reads a JPEG file larger than 32 MB only as
// far as its headers and decodes its pixels from the file as the decoder reads them.)
base::Result<base::Data> readImageFile(const std::string& path);

}  // namespace imageio
