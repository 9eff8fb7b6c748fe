#include "platform/imageio/ImageSource.h"

#include <cerrno>

#include "platform/base/File.h"

#include "platform/base/Log.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imageio {
namespace {

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length,
                std::size_t offset = 0) {
    return size >= offset + length && std::memcmp(data + offset, magic, length) == 0;
}

bool isHeif(const std::uint8_t* data, std::size_t size) {
    if (!startsWith(data, size, "ftyp", 4, 4)) return false;
    static const char* brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"};
    for (const char* brand : brands)
        if (startsWith(data, size, brand, 4, 8)) return true;
    return false;
}

const base::Value& option(const base::Value& options, const char* key) {
    return options[key];
}

}  // namespace

namespace {

// The bytes of a file read from its start as far as a reader asks: ensure(n) reads on until n bytes
// are held or the file ends, a piece of at least kPiece at a time.
class Prefix {
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 16;

    explicit Prefix(base::File::Reader& reader) : reader_(reader) {}

    base::Result<bool> ensure(std::size_t wanted) {
        while (bytes.size() < wanted && !ended_) {
            // Never more than the file holds (a length field may promise anything), nor past the cap.
            const std::uint64_t left = reader_.size() > bytes.size() ? reader_.size() - bytes.size() : 0;
            std::size_t piece = std::max(kPiece, wanted - bytes.size());
            piece = std::size_t(std::min<std::uint64_t>(piece, std::max<std::uint64_t>(left, 1)));
            piece = std::min(
                piece, ImageSource::kMaxFileSize + 1 - std::min(bytes.size(), ImageSource::kMaxFileSize));
            auto count = reader_.readInto(bytes, piece);
            if (!count) return count.error();
            if (*count < piece) ended_ = true;
            if (bytes.size() > ImageSource::kMaxFileSize) return makeError(kErrorTooLarge, "too large");
        }
        return bytes.size() >= wanted;
    }
    // The rest of the file.
    base::Result<void> readToEnd() {
        while (!ended_) {
            auto more = ensure(bytes.size() + kPiece);
            if (!more) return more.error();
        }
        return {};
    }

    base::Data bytes;

private:
    base::File::Reader& reader_;
    bool ended_ = false;
};

// JPEG files up to this size are read whole (as far as the image's stream goes) and decoded from
// memory; larger ones are decoded from the file as the decoder reads it.
constexpr std::uint64_t kHeldJPEGFileSize = std::uint64_t(32) << 20;
// Far more than the metadata segments of any camera's file.
constexpr std::size_t kMaxJPEGHeaderBytes = std::size_t(16) << 20;

std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Where a JPEG stream ends (just after its EOI marker), or with `headerOnly` where its headers end
// (just after the first scan's header), read on from `prefix` as far as that; 0 when a segment's
// length is impossible or the file ends first (the decoder is left to judge then).
base::Result<std::size_t> jpegEnd(Prefix& prefix, bool headerOnly) {
    const auto& bytes = prefix.bytes;
    std::size_t at = 2;  // after SOI
    auto have = [&](std::size_t count) { return prefix.ensure(at + count); };
    for (;;) {
        // Headers longer than this are left for the decoder to judge as it reads the file.
        if (headerOnly && at > kMaxJPEGHeaderBytes) return std::size_t(0);
        auto two = have(2);
        if (!two) return two.error();
        if (!*two) return std::size_t(0);
        if (bytes[at] != 0xFF) {  // bytes before a marker are skipped, as the decoder skips them
            ++at;
            continue;
        }
        if (bytes[at + 1] == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xD9) return at + 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        auto four = have(4);
        if (!four) return four.error();
        if (!*four) return std::size_t(0);
        const std::size_t length = bigEndian(&bytes[at + 2], 2);
        if (length < 2) return std::size_t(0);
        at += 2 + length;
        if (marker != 0xDA) continue;
        if (headerOnly) return prefix.ensure(at).ok() && prefix.bytes.size() >= at ? at : std::size_t(0);
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        for (;;) {
            auto more = have(2);
            if (!more) return more.error();
            if (!*more) return std::size_t(0);
            auto* found =
                static_cast<const std::uint8_t*>(std::memchr(&bytes[at], 0xFF, bytes.size() - at - 1));
            if (!found) {
                at = bytes.size() - 1;
                continue;
            }
            at = std::size_t(found - bytes.data());
            const std::uint8_t next = bytes[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                ++at;
            else
                break;
        }
    }
}

// Where a PNG stream ends (just after its IEND chunk); 0 when the file ends first.
base::Result<std::size_t> pngEnd(Prefix& prefix) {
    const auto& bytes = prefix.bytes;
    std::size_t at = 8;  // after the signature
    for (;;) {
        auto header = prefix.ensure(at + 8);
        if (!header) return header.error();
        if (!*header) return std::size_t(0);
        const std::uint64_t length = bigEndian(&bytes[at], 4);
        if (length > 0x7FFFFFFFu) return std::size_t(0);
        const bool end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
        at += std::size_t(12 + length);
        if (end) return at;
    }
}

// readImageFile; with `jpegHeaders`, a JPEG only as far as its headers go (`*headersOnly` says
// whether that is what was read: the rest is left for a decoder that reads the file itself).
base::Result<base::Data> readImageBytes(const std::string& path, bool jpegHeaders, bool* headersOnly) {
    if (headersOnly) *headersOnly = false;
    auto reader = base::File::Reader::open(path);
    if (!reader) return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    if (reader->size() > ImageSource::kMaxFileSize)
        return makeError(kErrorTooLarge, "The file is too large to read: " + path);
    // A photograph-sized file is held, so that its decodes (a thumbnail, then the picture) read it
    // once; a larger one is left in the file for the decoder.
    if (reader->size() <= kHeldJPEGFileSize) jpegHeaders = false;
    // A JPEG or PNG is read as far as its stream goes: what follows (padding, an appended file) is
    // never read, so a small picture in a large file costs what the picture does.
    Prefix prefix(*reader);
    // Room for the whole of a photograph-sized file at once (no copies as it grows); only what is read
    // is ever touched.
    prefix.bytes.reserve(std::size_t(std::min<std::uint64_t>(reader->size(), std::uint64_t(64) << 20)));
    base::Result<std::size_t> end = std::size_t(0);
    auto head = prefix.ensure(8);
    const bool isJpeg =
        head && prefix.bytes.size() >= 3 && std::memcmp(prefix.bytes.data(), "\xFF\xD8\xFF", 3) == 0;
    if (!isJpeg) jpegHeaders = false;
    if (isJpeg)
        end = jpegEnd(prefix, jpegHeaders);
    else if (head && prefix.bytes.size() >= 8 &&
             std::memcmp(prefix.bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
        end = pngEnd(prefix);
    base::Result<void> read = head ? base::Result<void>{} : base::Result<void>{head.error()};
    if (read && !end) read = end.error();
    // The walk stops once it has seen where the stream ends (the last chunk's or segment's length),
    // which may be past what has been read so far: the stream is held to its last byte, whatever the
    // size of its chunks and of the pieces it was read in.
    if (read && *end != 0) {
        auto held = prefix.ensure(*end);
        if (!held) read = held.error();
        else if (!*held) end = std::size_t(0);
    }
    // Without a found end the decoder judges: the whole file, or of a JPEG left in its file what has
    // been read.
    if (read && *end == 0 && !jpegHeaders) read = prefix.readToEnd();
    if (!read) {
        if (read.error().domain == kErrorDomain && read.error().code == kErrorTooLarge)
            return makeError(kErrorTooLarge, "The file is too large to read: " + path);
        return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    }
    if (*end != 0 && *end < prefix.bytes.size()) prefix.bytes.resize(*end);
    if (prefix.bytes.capacity() - prefix.bytes.size() > Prefix::kPiece) prefix.bytes.shrink_to_fit();
    if (headersOnly) *headersOnly = jpegHeaders && isJpeg;
    return std::move(prefix.bytes);
}

}  // namespace

base::Result<base::Data> readImageFile(const std::string& path) {
    return readImageBytes(path, false, nullptr);
}

std::string typeOfData(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, "\xFF\xD8\xFF", 3)) return types::JPEG;
    if (startsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return types::PNG;
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) return types::GIF;
    if (isHeif(data, size)) return types::HEIC;
    if (codec::isBmp(data, size)) return types::BMP;
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4)) {
        if (codec::tiffIsRaw(data, size)) return types::CameraRaw;
        return types::TIFF;
    }
    // Other camera RAW containers (ORF, RW2, RAF, CRW, ...): LibRaw decides.
    if (size >= 16 && codec::rawInfo(data, size)) return types::CameraRaw;
    return {};
}

base::Result<std::shared_ptr<ImageSource>> ImageSource::createWithURL(const std::string& path,
                                                                      const base::Value& options) {
    // A JPEG's headers are read here and its pixels by the decoder from the file, as it needs them.
    bool headersOnly = false;
    auto data = readImageBytes(path, true, &headersOnly);
    if (!data) return data.error();
    auto source = createWithData(std::move(*data), options);
    if (source && headersOnly) (*source)->path_ = path;
    // The file's own size, which counts what follows the image's stream too.
    if (auto size = base::File::regularFileSize(path); source && size) (*source)->fileSize_ = *size;
    return source;
}

base::Result<std::shared_ptr<ImageSource>> ImageSource::createWithData(base::Data data,
                                                                       const base::Value& options) {
    if (data.size() > kMaxFileSize) return makeError(kErrorTooLarge, "The image data is too large.");
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->type_ = typeOfData(data.data(), data.size());
    if (source->type_.empty()) {
        const base::Value& hint = option(options, keys::SourceTypeIdentifierHint);
        if (hint.isString() && (*hint.string() == types::DNG || *hint.string() == types::CameraRaw) &&
            codec::rawInfo(data.data(), data.size()))
            source->type_ = types::CameraRaw;
    }
    if (source->type_.empty())
        return makeError(kErrorUnknownType, "The data is not an image of a known type.");
    const std::uint8_t* bytes = data.data();
    const std::size_t size = data.size();
    if (source->type_ == types::GIF) {
        auto animation = codec::gifDecode(bytes, size, false);
        if (!animation) return animation.error();
        source->count_ = animation->frames.size();
    } else if (source->type_ == types::TIFF) {
        auto pages = codec::tiffPageCount(bytes, size);
        if (!pages) return pages.error();
        source->count_ = *pages;
    } else if (source->type_ == types::HEIC) {
        auto images = codec::heifImageCount(bytes, size);
        if (!images) return images.error();
        if (*images == 0) return makeError(kErrorCorrupt, "The HEIF data holds no image.");
        source->count_ = *images;
    }
    source->fileSize_ = data.size();
    source->data_ = std::move(data);
    return source;
}

base::Value ImageSource::properties() const {
    base::Dictionary result;
    result[keys::FileSize] = std::int64_t(fileSize_);
    if (type_ == types::GIF) {
        auto animation = codec::gifDecode(data_.data(), data_.size(), false);
        if (animation) {
            result[keys::GIFDictionary] =
                base::Value::dictionary({{keys::GIFLoopCount, animation->loopCount},
                                         {keys::GIFHasGlobalColorMap, animation->hasGlobalColorMap}});
        }
    }
    return result;
}

base::Result<base::Value> ImageSource::propertiesAtIndex(std::size_t index) const {
    if (index >= count_) return makeError(kErrorIndex, "The image source has no image at that index.");
    const std::uint8_t* bytes = data_.data();
    const std::size_t size = data_.size();
    codec::Info info;
    base::Result<base::Dictionary> metadata = base::Dictionary{};
    bool containerOrientation = false;
    if (type_ == types::JPEG) {
        auto read = codec::jpegInfo(bytes, size);
        if (!read) return read.error();
        info = std::move(*read);
        metadata = metadata::readFromFile(bytes, size);
    } else if (type_ == types::PNG) {
        auto read = codec::pngInfo(bytes, size);
        if (!read) return read.error();
        info = std::move(*read);
        metadata = metadata::readFromFile(bytes, size);
    } else if (type_ == types::TIFF) {
        auto read = codec::tiffInfo(bytes, size, index);
        if (!read) return read.error();
        info = std::move(*read);
        containerOrientation = true;
        if (index == 0) metadata = metadata::readFromFile(bytes, size);
    } else if (type_ == types::HEIC) {
        auto read = codec::heifInfo(bytes, size, index);
        if (!read) return read.error();
        info = std::move(read->info);
        if (!read->exif.empty()) metadata = metadata::readFromExifBlock(read->exif.data(), read->exif.size());
        if (metadata && !read->xmp.empty()) {
            auto xmp = metadata::readFromXMPPacket(read->xmp.data(), read->xmp.size());
            if (xmp) metadata::merge(*metadata, *xmp);
        }
    } else if (type_ == types::GIF) {
        auto animation = codec::gifDecode(bytes, size, false);
        if (!animation) return animation.error();
        info.width = animation->width;
        info.height = animation->height;
        info.hasAlpha = true;
        double delay = animation->frames[index].delayTime;
        info.properties[keys::GIFDictionary] = base::Value::dictionary({
            {keys::GIFUnclampedDelayTime, delay},
            // Very short delays play at a tenth of a second, as browsers do.
            {keys::GIFDelayTime, delay < 0.011 ? 0.1 : delay},
            {keys::GIFHasGlobalColorMap, animation->hasGlobalColorMap},
        });
    } else if (type_ == types::BMP) {
        auto read = codec::bmpInfo(bytes, size);
        if (!read) return read.error();
        info = std::move(*read);
    } else if (type_ == types::CameraRaw) {
        auto read = codec::rawInfo(bytes, size);
        if (!read) return read.error();
        info = std::move(*read);
        containerOrientation = true;
        metadata = metadata::readFromFile(bytes, size);
    }

    base::Dictionary result;
    if (metadata) {
        result = std::move(*metadata);
    } else {
        base::logf("ImageSource: the metadata of a %s image is left out: %s", type_.c_str(),
                   metadata.error().localizedDescription.c_str());
    }
    metadata::merge(result, info.properties);
    result[keys::PixelWidth] = info.width;
    result[keys::PixelHeight] = info.height;
    result[keys::Depth] = info.depth;
    result[keys::ColorModel] = info.gray ? keys::ColorModelGray : keys::ColorModelRGB;
    if (info.hasAlpha) result[keys::HasAlpha] = true;
    if (containerOrientation || !result.count(keys::Orientation))
        result[keys::Orientation] = info.orientation;
    return base::Value(std::move(result));
}

int ImageSource::orientationAtIndex(std::size_t index) const {
    auto properties = propertiesAtIndex(index);
    if (!properties) return 1;
    auto orientation = ui::imageOrientationFromExifOrUp((*properties)[keys::Orientation].toInt(1));
    return ui::exifOrientationFromImageOrientation(orientation);
}

base::Result<Bitmap> ImageSource::decode(std::size_t index, int targetSize) const {
    if (index >= count_) return makeError(kErrorIndex, "The image source has no image at that index.");
    const std::uint8_t* bytes = data_.data();
    const std::size_t size = data_.size();
    if (type_ == types::JPEG && !path_.empty()) {
        auto file = base::File::Reader::open(path_);
        if (!file) return makeError(kErrorUnknownType, "The file cannot be opened: " + path_);
        return codec::jpegDecodeFile(*file, targetSize);
    }
    if (type_ == types::JPEG) return codec::jpegDecode(bytes, size, targetSize);
    if (type_ == types::PNG) return codec::pngDecode(bytes, size, targetSize);
    if (type_ == types::TIFF) return codec::tiffDecode(bytes, size, index, targetSize);
    if (type_ == types::HEIC) return codec::heifDecode(bytes, size, index, targetSize);
    if (type_ == types::BMP) return codec::bmpDecode(bytes, size);
    if (type_ == types::GIF) return codec::gifDecodeFrame(bytes, size, index);
    if (type_ == types::CameraRaw) {
        if (targetSize > 0) {
            auto preview = codec::rawEmbeddedPreview(bytes, size, targetSize);
            if (preview) return preview;
            auto info = codec::rawInfo(bytes, size);
            bool half = info && std::max(info->width, info->height) / 2 >= targetSize;
            return codec::rawDecode(bytes, size, half);
        }
        return codec::rawDecode(bytes, size, false);
    }
    return makeError(kErrorUnknownType, "The image type cannot be decoded.");
}

base::Result<Bitmap> ImageSource::imageAtIndex(std::size_t index) const {
    auto bitmap = decode(index, 0);
    if (bitmap && bitmap->iccProfile.empty() && type_ != types::GIF && type_ != types::BMP)
        bitmap->exifColorSpace = metadata::exifColorSpaceOfFile(data_.data(), data_.size());
    return bitmap;
}

base::Result<Bitmap> ImageSource::thumbnailAtIndex(std::size_t index, const base::Value& options) const {
    std::int64_t maxPixelSize = option(options, keys::SourceThumbnailMaxPixelSize).toInt(0);
    maxPixelSize = std::clamp<std::int64_t>(maxPixelSize, 0, std::int64_t(kMaxDimension));
    auto bitmap = decode(index, int(maxPixelSize));
    if (!bitmap) return bitmap;
    Bitmap result = scaledToFit(*bitmap, int(maxPixelSize));
    if (option(options, keys::SourceCreateThumbnailWithTransform).toBool(false))
        result = applyOrientation(result, orientationAtIndex(index));
    return result;
}

}  // namespace imageio
