#include "platform/imageio/ImageSource.h"

#include <cerrno>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawSupport.h"
#include "platform/imageio/TiffLayout.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace imageio {
namespace {

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length,
                std::size_t offset = 0) {
    return size >= offset + length && std::memcmp(data + offset, magic, length) == 0;
}

// An AVIF file names itself by its major brand ("avif" for a still, "avis" for a sequence).
bool isAvif(const std::uint8_t* data, std::size_t size) {
    return startsWith(data, size, "ftyp", 4, 4) &&
           (startsWith(data, size, "avif", 4, 8) || startsWith(data, size, "avis", 4, 8));
}

// Whether a type is read by the HEIF reader.
bool isHeifType(const std::string& type) {
    return type == types::HEIC || type == types::AVIF;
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
// are held or the file ends, a piece of at least kPiece at a time. A part of the stream that no reader
// uses is stepped over (stepOver): its bytes are never read, and those after it follow on in `bytes`
// where it began (the formats held this way have no offsets that would move).
class Prefix {
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 16;

    // The most a read takes at once: between two, a RAW's read stops once its readers have gone, as its
    // develop would (RawFilter::Reader: the picture's screen closed, or the process is ending).
    static constexpr std::size_t kMaxPiece = std::size_t(4) << 20;

    Prefix(const ByteSource& file, bool stoppable) : file_(file), stoppable_(stoppable) {}

    base::Result<bool> ensure(std::size_t wanted) {
        while (bytes.size() < wanted && !ended_) {
            if (stoppable_ && rawsupport::readerGone()) return makeError(kErrorCancelled, "The read was stopped.");
            // Never more than the file holds (a length field may promise anything), nor past the cap.
            const std::uint64_t left = file_.size() > next_ ? file_.size() - next_ : 0;
            // Just after a step the next part's header is read alone (the part may be stepped over
            // too), and the pieces grow back as the walk goes on.
            std::size_t piece = std::min(std::max(minimumPiece_, wanted - bytes.size()), kMaxPiece);
            minimumPiece_ = std::min(kPiece, minimumPiece_ * 2);
            piece = std::size_t(std::min<std::uint64_t>(piece, std::max<std::uint64_t>(left, 1)));
            piece = std::min(
                piece, ImageSource::kMaxFileSize + 1 - std::min(bytes.size(), ImageSource::kMaxFileSize));
            const std::size_t start = bytes.size();
            bytes.resize(start + piece);
            auto count = file_.read(next_, bytes.data() + start, piece);
            bytes.resize(start + (count ? *count : 0));
            if (!count) return count.error();
            next_ += *count;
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
    // Where the held byte `at` lies in the file.
    std::uint64_t fileOffset(std::size_t at) const { return next_ - (bytes.size() - at); }
    // Steps over `count` bytes of the file from the held byte `at` (at most bytes.size()): they are
    // not held, and what follows them is held from `at` on. False when they run past the file's end
    // (then nothing changes: the reader judges the stream as it is).
    bool stepOver(std::size_t at, std::uint64_t count) {
        const std::uint64_t from = fileOffset(at);
        if (count > file_.size() || from > file_.size() - count) return false;
        const std::size_t heldAfter = bytes.size() - at;
        if (count < heldAfter) {
            bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count));
        } else {
            bytes.resize(at);
            next_ = from + count;
            minimumPiece_ = kStepPiece;
        }
        return true;
    }
    const ByteSource& file() const { return file_; }

    ReadBytes bytes;

private:
    const ByteSource& file_;
    const bool stoppable_;
    std::uint64_t next_ = 0;  // the file's offset of the byte after the last one held
    bool ended_ = false;
    // What a read takes at least: a part's header after a step, growing back to kPiece.
    static constexpr std::size_t kStepPiece = 16;
    std::size_t minimumPiece_ = kPiece;
};

// Far more than the meta box of any camera's HEIF (its item locations are moved in a copy of it).
constexpr std::uint64_t kMaxHeifMetaBytes = std::uint64_t(16) << 20;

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

// Segments that neither the decoder nor the metadata reader looks at: APP3 to APP12, APP15 and
// comments (APP0's JFIF, APP1's Exif and XMP, APP2's profile, APP13's IPTC and APP14's colour
// transform are read).
bool isUnusedJpegSegment(std::uint8_t marker) {
    return (marker >= 0xE3 && marker <= 0xEC) || marker == 0xEF || marker == 0xFE;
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
        if (isUnusedJpegSegment(marker) && prefix.stepOver(at, 2 + length)) continue;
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

// An ancillary chunk that neither libpng nor the metadata reader knows (a private chunk, or a public
// one of no use to either); every critical chunk is read.
bool isUnusedPngChunk(const std::uint8_t* type) {
    if (!(type[0] & 0x20)) return false;
    static const char* const known[] = {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD",
                                        "hIST", "pHYs", "sPLT", "tIME", "tEXt", "zTXt", "iTXt",
                                        "eXIf", "oFFs", "pCAL", "sCAL", "acTL", "fcTL", "fdAT"};
    for (const char* name : known)
        if (std::memcmp(type, name, 4) == 0) return false;
    return true;
}

// Where a PNG stream ends (just after its IEND chunk, or where no chunk begins: a type that is not four
// letters, as where the stream is followed by zeros, which libpng never reads past); 0 when the file
// ends first.
base::Result<std::size_t> pngEnd(Prefix& prefix) {
    const auto& bytes = prefix.bytes;
    std::size_t at = 8;  // after the signature
    auto isLetter = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (;;) {
        auto header = prefix.ensure(at + 8);
        if (!header) return header.error();
        if (!*header) return std::size_t(0);
        if (!std::all_of(&bytes[at + 4], &bytes[at + 8], isLetter)) return at;
        const std::uint64_t length = bigEndian(&bytes[at], 4);
        if (length > 0x7FFFFFFFu) return std::size_t(0);
        const bool end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
        if (isUnusedPngChunk(&bytes[at + 4]) && prefix.stepOver(at, 12 + length)) continue;
        at += std::size_t(12 + length);
        if (end) return at;
    }
}

std::uint32_t littleEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// An extension that the decoder does not read: all but the graphic control extension and the
// application extensions that hold the loop count. `label` is followed by the first sub-block.
bool isUnusedGifExtension(const std::uint8_t* label) {
    if (label[0] == 0xF9) return false;
    if (label[0] != 0xFF) return true;
    return !(label[1] == 11 && (std::memcmp(label + 2, "NETSCAPE2.0", 11) == 0 ||
                                std::memcmp(label + 2, "ANIMEXTS1.0", 11) == 0));
}

// The length of the extension at `offset` of the file, from its sub-blocks' length bytes; none when the
// file ends first. Nothing of it is held: the length bytes are read a window at a time (a sub-block is
// at most 256 bytes, so that a read of each alone would cost a system call per 256 bytes), the window
// used again.
base::Result<std::optional<std::uint64_t>> gifExtensionLength(const ByteSource& file, std::uint64_t offset) {
    constexpr std::size_t kWindow = std::size_t(1) << 16;
    std::vector<std::uint8_t> window;
    std::uint64_t windowAt = 0, at = offset + 2;
    for (;;) {
        if (at < windowAt || at >= windowAt + window.size()) {
            window.resize(kWindow);
            auto read = file.read(at, window.data(), kWindow);
            if (!read) return read.error();
            if (*read == 0) return std::optional<std::uint64_t>();
            window.resize(*read);
            windowAt = at;
        }
        const std::uint8_t length = window[std::size_t(at - windowAt)];
        at += 1 + std::uint64_t(length);
        if (length == 0) return std::optional(at - offset);
    }
}

base::Error gifEndsEarly() {
    return makeError(kErrorCorrupt, "The GIF file ends before its trailer.");
}

// Where a GIF ends (just after its trailer). A file that ends first, or a byte that begins no block a
// GIF holds where a block must begin, is an error found without holding what no reader uses or what
// follows that byte: the decoder reads every GIF block by block to its trailer and refuses the same
// file at the same byte. Extensions and image data are runs of sub-blocks of any number.
base::Result<std::size_t> gifEnd(Prefix& prefix) {
    const auto& bytes = prefix.bytes;
    auto have = [&](std::size_t count) -> base::Result<void> {
        auto held = prefix.ensure(count);
        if (!held) return held.error();
        if (!*held) return gifEndsEarly();
        return {};
    };
    std::size_t at = 13;  // after the header and the logical screen descriptor
    if (auto h = have(at); !h) return h.error();
    if (bytes[10] & 0x80) at += std::size_t(3) << ((bytes[10] & 7) + 1);
    auto skipSubBlocks = [&]() -> base::Result<void> {
        for (;;) {
            if (auto h = have(at + 1); !h) return h;
            const std::size_t length = bytes[at];
            at += 1 + length;
            if (length == 0) return {};
        }
    };
    for (;;) {
        if (auto h = have(at + 1); !h) return h.error();
        const std::uint8_t block = bytes[at];
        if (block == 0x3B) return at + 1;
        if (block == 0x21) {
            auto header = prefix.ensure(at + 14);
            if (!header) return header.error();
            if (*header && isUnusedGifExtension(&bytes[at + 1])) {
                auto length = gifExtensionLength(prefix.file(), prefix.fileOffset(at));
                if (!length) return length.error();
                if (!*length) return gifEndsEarly();
                if (prefix.stepOver(at, **length)) continue;
            }
            at += 2;
        } else if (block == 0x2C) {
            if (auto descriptor = have(at + 10); !descriptor) return descriptor.error();
            const std::uint8_t flags = bytes[at + 9];
            at += 10;
            if (flags & 0x80) at += std::size_t(3) << ((flags & 7) + 1);
            at += 1;  // the LZW code size
        } else {
            return makeError(kErrorCorrupt,
                             base::format("The GIF file's blocks end at byte %llu without a trailer: a byte "
                                          "0x%02X stands where a block must begin.",
                                          static_cast<unsigned long long>(prefix.fileOffset(at)), block));
        }
        if (auto blocks = skipSubBlocks(); !blocks) return blocks.error();
    }
}

// Where a BMP's pixels end, from its headers (rows padded to four bytes, or the stated size of
// compressed pixels); 0 when the headers do not tell.
base::Result<std::size_t> bmpEnd(Prefix& prefix) {
    auto h = prefix.ensure(26);
    if (!h) return h.error();
    if (!*h) return std::size_t(0);
    const auto& bytes = prefix.bytes;
    const std::uint64_t offset = littleEndian(&bytes[10], 4);
    const std::uint32_t header = littleEndian(&bytes[14], 4);
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0, imageSize = 0;
    if (header == 12) {
        width = littleEndian(&bytes[18], 2);
        height = littleEndian(&bytes[20], 2);
        bits = littleEndian(&bytes[24], 2);
    } else if (header >= 40) {
        auto more = prefix.ensure(38);
        if (!more) return more.error();
        if (!*more) return std::size_t(0);
        width = std::uint64_t(std::abs(std::int64_t(std::int32_t(littleEndian(&bytes[18], 4)))));
        height = std::uint64_t(std::abs(std::int64_t(std::int32_t(littleEndian(&bytes[22], 4)))));
        bits = littleEndian(&bytes[28], 2);
        compression = littleEndian(&bytes[30], 4);
        imageSize = littleEndian(&bytes[34], 4);
    } else {
        return std::size_t(0);
    }
    std::uint64_t pixels = 0;
    if (compression == 0 || compression == 3 || compression == 6)
        pixels = (width * bits + 31) / 32 * 4 * height;  // at most 2^31 * 32 * 2^31: no overflow
    else
        pixels = imageSize;
    if (pixels == 0 || offset + pixels > ImageSource::kMaxFileSize) return std::size_t(0);
    return std::size_t(offset + pixels);
}

// A top-level box of a HEIF: where it is in the file, its length, and whether the decoder reads it
// (the file type, the meta box and media data; never a "free" or "skip" box or one of another kind).
struct HeifBox {
    std::uint64_t offset = 0, length = 0;
    bool used = false, meta = false;
};

// Where a HEIF's boxes end: after the last top-level box that the decoder reads, once a "meta" box has
// been seen and where what follows is no box (its type not four letters, digits or spaces) or a box
// that the decoder does not read whose length is impossible (it runs past the file's end); 0 when a box
// that the decoder reads runs past the file's end, or the file ends before anything else. The boxes'
// headers are read alone: a box after the last one read is never read. `boxes` gets the boxes up to
// that end.
base::Result<std::size_t> heifEnd(const ByteSource& file, std::vector<HeifBox>& boxes) {
    std::uint64_t at = 0, used = 0;
    bool meta = false;
    for (;;) {
        std::uint8_t header[16];
        auto read = file.read(at, header, sizeof header);
        if (!read) return read.error();
        std::size_t end = 0;
        if (*read < 8) {
            end = *read == 0 && at == file.size() ? std::size_t(used) : std::size_t(0);
        } else if (!std::all_of(header + 4, header + 8,
                                [](std::uint8_t c) { return std::isalnum(c) || c == ' '; })) {
            end = meta ? std::size_t(used) : std::size_t(0);
        } else {
            std::uint64_t length = bigEndian(header, 4);
            if (length == 1) {
                if (*read < 16) return std::size_t(0);
                length = (std::uint64_t(bigEndian(header + 8, 4)) << 32) | bigEndian(header + 12, 4);
            }
            if (length == 0) length = file.size() - at;  // the last box, to the file's end
            HeifBox box{at, length, false, std::memcmp(header + 4, "meta", 4) == 0};
            for (const char* kind : {"ftyp", "meta", "mdat"})
                box.used = box.used || std::memcmp(header + 4, kind, 4) == 0;
            if (length < 8 || length > ImageSource::kMaxFileSize || length > file.size() - at) {
                // A box that the decoder would not read is never read, whatever it claims: the file is
                // clipped before it. One that it reads is left to the decoder's judgement, the file held
                // as far as it goes (never as far as the box claims).
                end = meta && !box.used ? std::size_t(used) : std::size_t(0);
                while (!boxes.empty() && boxes.back().offset >= end) boxes.pop_back();
                return end;
            }
            meta = meta || box.meta;
            at += length;
            if (box.used) used = at;
            boxes.push_back(box);
            continue;
        }
        while (!boxes.empty() && boxes.back().offset >= end) boxes.pop_back();
        return end;
    }
}

// Holds a HEIF's boxes up to `end` in `prefix`, stepping over each box before it that the decoder
// does not read, with the item offsets of its meta box moved to where their bytes are then held.
// Where they cannot all be moved (an item's bytes in such a box, an offset that does not fit), every
// box before `end` is held. The held bytes' end.
base::Result<std::size_t> heldHeif(Prefix& prefix, const std::vector<HeifBox>& boxes, std::size_t end) {
    std::vector<const HeifBox*> unused;
    const HeifBox* meta = nullptr;
    for (auto& box : boxes) {
        if (!box.used) unused.push_back(&box);
        if (box.meta && !meta) meta = &box;
    }
    if (unused.empty() || !meta || meta->length > kMaxHeifMetaBytes) return end;
    // Where the file's offset is held once the unused boxes are stepped over (a box's start or end is
    // where the held bytes go on).
    auto heldAt = [&](std::uint64_t offset) {
        std::uint64_t before = 0;
        for (const HeifBox* box : unused)
            if (offset >= box->offset + box->length) before += box->length;
        return offset - before;
    };
    // The same for an item's bytes, which never lie within a box stepped over.
    auto moved = [&](std::uint64_t offset) -> std::optional<std::uint64_t> {
        for (const HeifBox* box : unused)
            if (offset >= box->offset && offset < box->offset + box->length) return std::nullopt;
        return heldAt(offset);
    };
    ReadBytes metaBytes(std::size_t(meta->length));
    auto read = prefix.file().read(meta->offset, metaBytes.data(), metaBytes.size());
    if (!read) return read.error();
    if (*read != metaBytes.size() || !codec::heifMoveItemOffsets(metaBytes.data(), metaBytes.size(), moved))
        return end;
    for (const HeifBox* box : unused) {
        const std::size_t at = std::size_t(heldAt(box->offset));
        auto held = prefix.ensure(at);
        if (!held) return held.error();
        if (!*held || !prefix.stepOver(at, box->length)) return end;  // never: the walk read them
    }
    const std::size_t heldEnd = std::size_t(heldAt(end));
    auto held = prefix.ensure(heldEnd);
    if (!held) return held.error();
    if (!*held) return std::size_t(0);
    std::memcpy(prefix.bytes.data() + heldAt(meta->offset), metaBytes.data(), metaBytes.size());
    return heldEnd;
}

// A camera's RAW in a TIFF structure goes to LibRaw, which reads from memory: a DNG as far as the last
// byte its tags point at (what follows is never read); another RAW whole (0), as its maker's notes may
// point anywhere. The DNG's values that no reader uses are left out where they lie before that end
// (heldDng).
std::size_t rawEnd(const ByteSource& file, TiffLayout& layout) {
    auto read = readTiffLayout(file, kMaxTiffStructureBytes);
    if (!read) return 0;
    layout = std::move(*read);
    if (!layout.dng || layout.end == 0) return 0;
    return std::size_t(std::min(layout.end, file.size()));
}

// Holds a DNG up to `end` in `prefix` without the values stepped over that lie before it, every offset
// the file holds moved to where its bytes are then held (where they cannot all be moved, the DNG is held
// with them as before); `steppedOver` gets where the entries of those values are held. The held bytes'
// end.
base::Result<std::size_t> heldDng(Prefix& prefix, const TiffLayout& layout, std::size_t end,
                                  std::vector<std::uint64_t>& steppedOver) {
    steppedOver = layout.steppedOver;
    const auto removed = removableValues(layout, end);
    if (removed.empty()) return end;
    for (const auto& [at, length] : removed) {
        const std::size_t heldAt = std::size_t(offsetWithout(removed, at));
        auto held = prefix.ensure(heldAt);
        if (!held) return held.error();
        if (!*held || !prefix.stepOver(heldAt, length))
            return makeError(kErrorCorrupt, "The file ended before its image data.");
    }
    const std::size_t heldEnd = std::size_t(offsetWithout(removed, end));
    auto held = prefix.ensure(heldEnd);
    if (!held) return held.error();
    if (!*held) return makeError(kErrorCorrupt, "The file ended before its image data.");
    for (const auto& field : layout.offsetFields) {
        const std::uint64_t at = offsetWithout(removed, field.at), value = offsetWithout(removed, field.value);
        if (at + std::uint64_t(field.width) > heldEnd) continue;
        for (int i = 0; i < field.width; ++i)
            prefix.bytes[std::size_t(at) + std::size_t(i)] = std::uint8_t(
                layout.littleEndian ? value >> (8 * i) : value >> (8 * (field.width - 1 - i)));
    }
    for (auto& count : steppedOver) count = offsetWithout(removed, count);
    return heldEnd;
}

bool isTiffHeader(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 &&
           (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0);
}

// readImageFile from an opened file; with `leaveInFile`, a JPEG larger than kHeldJPEGFileSize only as
// far as its headers go and a TIFF only its header (`*leftInFile` says whether that is what was read:
// the rest is left for a decoder that reads the file itself), and with `rawLeftInFile` too a camera's
// RAW in a TIFF structure (`*rawLeftInFile` says it was one). A `stoppable` read (a RAW's) stops
// between its pieces once the readers of this thread's RAW work have gone (kErrorCancelled).
base::Result<ReadBytes> readImageBytes(const ByteSource& reader, const std::string& path, bool leaveInFile,
                                       bool* leftInFile, bool* rawLeftInFile = nullptr, bool stoppable = false) {
    if (leftInFile) *leftInFile = false;
    if (rawLeftInFile) *rawLeftInFile = false;
    if (reader.size() > ImageSource::kMaxFileSize)
        return makeError(kErrorTooLarge, "The file is too large to read: " + path);
    // A JPEG or PNG is read as far as its stream goes, a GIF to its trailer, a BMP to its last row and a
    // HEIF to its last box:
    // what follows (padding, an appended file) is never read, so a small picture in a large file costs
    // what the picture does.
    Prefix prefix(reader, stoppable);
    // Room for the whole of a photograph-sized file at once (no copies as it grows); only what is read
    // is ever touched.
    prefix.bytes.reserve(std::size_t(std::min<std::uint64_t>(reader.size(), std::uint64_t(64) << 20)));
    base::Result<std::size_t> end = std::size_t(0);
    auto head = prefix.ensure(8);
    const auto& bytes = prefix.bytes;
    const bool isJpeg = head && bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
    // A photograph-sized JPEG is held, so that its decodes (a thumbnail, then the picture) read it
    // once; a larger one is left in the file for the decoder.
    const bool jpegHeaders = leaveInFile && isJpeg && reader.size() > kHeldJPEGFileSize;
    const bool tiffHeader = head && isTiffHeader(bytes);
    const bool raw = tiffHeader && codec::tiffIsRaw(reader);
    // A camera's RAW in a structure of its own (CR3, RAF, ORF, ...), which LibRaw tells from its headers.
    // (The first 12 bytes tell every other kind; LibRaw reads the headers from the file.)
    const bool ownRaw = rawLeftInFile && leaveInFile && head && !tiffHeader && bytes.size() >= 12 &&
                        typeOfData(bytes.data(), 12).empty() && reader.size() >= 16 && codec::rawInfo(reader).ok();
    // libtiff reads a TIFF's directories and strips from the file where they are; a camera's RAW is read
    // when its pixels are wanted (its headers are read where they are).
    if (ownRaw || (tiffHeader && leaveInFile && (!raw || rawLeftInFile))) {
        if (leftInFile) *leftInFile = true;
        if (rawLeftInFile) *rawLeftInFile = raw || ownRaw;
        return ReadBytes(bytes.begin(),
                          bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 8)));
    }
    std::vector<std::uint64_t> steppedOver;
    if (raw) {
        TiffLayout layout;
        end = rawEnd(reader, layout);
        steppedOver = layout.steppedOver;
        if (*end != 0) end = heldDng(prefix, layout, *end, steppedOver);
    }
    else if (isJpeg)
        end = jpegEnd(prefix, jpegHeaders);
    else if (head && bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
        end = pngEnd(prefix);
    else if (head && bytes.size() >= 6 &&
             (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        end = gifEnd(prefix);
    else if (head && codec::isBmp(bytes.data(), bytes.size()))
        end = bmpEnd(prefix);
    else if (head && isHeif(bytes.data(), bytes.size())) {
        std::vector<HeifBox> boxes;
        end = heifEnd(reader, boxes);
        if (end && *end != 0) end = heldHeif(prefix, boxes, *end);
    }
    base::Result<void> read = head ? base::Result<void>{} : base::Result<void>{head.error()};
    if (read && !end) read = end.error();
    // The walk stops once it has seen where the stream ends (the last chunk's or segment's length),
    // which may be past what has been read so far: the stream is held to its last byte, whatever the
    // size of its chunks and of the pieces it was read in.
    if (read && *end != 0) {
        auto held = prefix.ensure(*end);
        if (!held)
            read = held.error();
        else if (!*held)
            end = std::size_t(0);
    }
    // Without a found end the decoder judges: the whole file, or of a JPEG left in its file what has
    // been read.
    if (read && *end == 0 && !jpegHeaders) read = prefix.readToEnd();
    if (!read) {
        if (read.error().domain == kErrorDomain && read.error().code == kErrorCancelled) return read.error();
        if (read.error().domain == kErrorDomain && read.error().code == kErrorTooLarge)
            return makeError(kErrorTooLarge, "The file is too large to read: " + path);
        if (read.error().domain == kErrorDomain && read.error().code == kErrorCorrupt)
            return makeError(kErrorCorrupt, read.error().localizedDescription + " " + path);
        return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    }
    if (*end != 0 && *end < prefix.bytes.size()) prefix.bytes.resize(*end);
    hideSteppedOver(steppedOver, 0, prefix.bytes.data(), prefix.bytes.size());
    if (prefix.bytes.capacity() - prefix.bytes.size() > Prefix::kPiece) prefix.bytes.shrink_to_fit();
    if (leftInFile) *leftInFile = jpegHeaders;
    return std::move(prefix.bytes);
}

}  // namespace

base::Result<base::Data> readImageFile(const std::string& path) {
    auto reader = base::File::Reader::open(path);
    if (!reader) return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    auto bytes = readImageBytes(FileBytes(std::move(*reader)), path, false, nullptr);
    if (!bytes) return bytes.error();
    return base::Data(bytes->begin(), bytes->end());
}

namespace {

// Whether the file is a camera's RAW, from its headers alone.
bool isRawFile(const ByteSource& file) {
    std::uint8_t head[16] = {};
    auto count = file.read(0, head, sizeof head);
    if (!count || *count < 8) return false;
    if (startsWith(head, *count, "II*\0", 4) || startsWith(head, *count, "MM\0*", 4)) return codec::tiffIsRaw(file);
    if (!typeOfData(head, *count).empty()) return false;  // a kind of its own (JPEG, PNG, ...)
    return *count >= 16 && codec::rawInfo(file).ok();
}

}  // namespace

namespace rawsupport {

base::Result<RawBytes> rawFileBytes(const std::string& path) {
    auto reader = base::File::Reader::open(path);
    if (!reader) return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    const FileBytes file(std::move(*reader));
    if (!isRawFile(file)) return makeError(kErrorUnknownType, "The file is not a camera RAW: " + path);
    return heldRawFile(file, [&] { return readImageBytes(file, path, false, nullptr, nullptr, true); });
}

}  // namespace rawsupport

std::string typeOfData(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, "\xFF\xD8\xFF", 3)) return types::JPEG;
    if (startsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return types::PNG;
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) return types::GIF;
    if (isAvif(data, size)) return types::AVIF;
    if (isHeif(data, size)) return types::HEIC;
    if (codec::isBmp(data, size)) return types::BMP;
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4)) {
        if (codec::tiffIsRaw(MemoryBytes(data, size))) return types::CameraRaw;
        return types::TIFF;
    }
    // Other camera RAW containers (ORF, RW2, RAF, CRW, ...): LibRaw decides.
    if (size >= 16 && codec::rawInfo(data, size)) return types::CameraRaw;
    return {};
}

base::Result<std::shared_ptr<ImageSource>> ImageSource::createWithURL(const std::string& path,
                                                                      const base::Value& options) {
    auto reader = base::File::Reader::open(path);
    if (!reader) return makeError(kErrorUnknownType, "The file cannot be opened: " + path);
    // A large JPEG's headers are read here and its pixels by the decoder from the file, as it needs
    // them; a TIFF is read by libtiff from the file, where it seeks.
    bool leftInFile = false, rawLeftInFile = false;
    auto file = std::make_shared<const FileBytes>(std::move(*reader));
    auto data = readImageBytes(*file, path, true, &leftInFile, &rawLeftInFile);
    if (!data) return data.error();
    const std::uint64_t fileSize = file->size();
    if (!leftInFile) file.reset();
    auto held = std::make_shared<const ReadBytes>(std::move(*data));
    auto source = make(held, std::span<const std::uint8_t>(held->data(), held->size()), std::move(file),
                       options, rawLeftInFile);
    // The file's own size, which counts what follows the image's stream too.
    if (source) (*source)->fileSize_ = fileSize;
    if (source) (*source)->path_ = path;
    return source;
}

base::Result<std::shared_ptr<ImageSource>> ImageSource::createWithData(base::Data data,
                                                                       const base::Value& options) {
    auto held = std::make_shared<const base::Data>(std::move(data));
    return make(held, std::span<const std::uint8_t>(held->data(), held->size()), nullptr, options, false);
}

base::Result<std::shared_ptr<ImageSource>> ImageSource::make(std::shared_ptr<const void> owner,
                                                             std::span<const std::uint8_t> data,
                                                             std::shared_ptr<const FileBytes> file,
                                                             const base::Value& options, bool rawInFile) {
    if (data.size() > kMaxFileSize) return makeError(kErrorTooLarge, "The image data is too large.");
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->file_ = std::move(file);
    source->owner_ = std::move(owner);
    source->data_ = data;
    source->memory_ = MemoryBytes(source->data_.data(), source->data_.size());
    source->fileSize_ = source->data_.size();
    source->rawInFile_ = rawInFile;
    const std::uint8_t* bytes = source->data_.data();
    const std::size_t size = source->data_.size();
    if (rawInFile)
        source->type_ = types::CameraRaw;
    else if (source->file_ && isTiffHeader(source->data_))
        source->type_ = types::TIFF;  // not a RAW: createWithURL asked
    else
        source->type_ = typeOfData(bytes, size);
    if (source->type_.empty()) {
        const base::Value& hint = option(options, keys::SourceTypeIdentifierHint);
        if (hint.isString() && (*hint.string() == types::DNG || *hint.string() == types::CameraRaw) &&
            codec::rawInfo(bytes, size))
            source->type_ = types::CameraRaw;
    }
    if (source->type_.empty())
        return makeError(kErrorUnknownType, "The data is not an image of a known type.");
    if (source->type_ == types::GIF) {
        auto animation = codec::gifDecode(bytes, size, false);
        if (!animation) return animation.error();
        source->count_ = animation->frames.size();
    } else if (source->type_ == types::TIFF) {
        auto pages = codec::tiffPageCount(source->bytes());
        if (!pages) return pages.error();
        source->count_ = *pages;
    } else if (isHeifType(source->type_)) {
        if (source->type_ == types::AVIF && !codec::heifHasAV1Decoder())
            return makeError(kErrorUnsupported, "The AVIF image cannot be read: no AV1 decoder is installed.");
        auto images = codec::heifImageCount(bytes, size);
        if (!images) return images.error();
        if (*images == 0) return makeError(kErrorCorrupt, "The HEIF data holds no image.");
        source->count_ = *images;
    }
    return source;
}

const ByteSource& ImageSource::bytes() const {
    if (file_) return *file_;
    return memory_;
}

base::Result<codec::Info> ImageSource::rawInfo() const {
    if (!rawInFile_) return codec::rawInfo(data_.data(), data_.size());
    std::lock_guard lock(rawMutex_);
    if (!rawInfo_) {
        auto read = codec::rawInfo(*file_);
        if (!read) return read.error();
        rawInfo_ = std::make_shared<const codec::Info>(std::move(*read));
    }
    return *rawInfo_;
}

base::Result<rawsupport::RawBytes> ImageSource::rawBytes() const {
    std::lock_guard lock(rawMutex_);
    if (!raw_) {
        // Read through the file this source opened: the bytes are those of the file it was then.
        auto held = rawsupport::heldRawFile(
            *file_, [&] { return readImageBytes(*file_, path_, false, nullptr, nullptr, true); });
        if (!held) return held.error();
        raw_ = std::make_shared<const rawsupport::RawBytes>(std::move(*held));
    }
    return *raw_;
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
        auto read = codec::tiffInfo(this->bytes(), index);
        if (!read) return read.error();
        info = std::move(*read);
        containerOrientation = true;
        if (index == 0)
            metadata = file_ ? metadata::readFromTiff(*file_) : metadata::readFromFile(bytes, size);
    } else if (isHeifType(type_)) {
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
        auto read = rawInfo();
        if (!read) return read.error();
        info = std::move(*read);
        containerOrientation = true;
        // A RAW in a TIFF structure left in its file is never read whole for its headers; one in a
        // structure of its own is read through the shared read of its file.
        if (rawInFile_ && isTiffHeader(data_)) {
            metadata = metadata::readFromTiff(*file_);
        } else if (rawInFile_) {
            auto raw = rawBytes();
            if (!raw) return raw.error();
            metadata = metadata::readFromFile(raw->data, raw->size);
        } else {
            metadata = metadata::readFromFile(bytes, size);
        }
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
    if (type_ == types::JPEG && file_) return codec::jpegDecodeFile(*file_, targetSize);
    if (type_ == types::JPEG) return codec::jpegDecode(bytes, size, targetSize);
    if (type_ == types::PNG) return codec::pngDecode(bytes, size, targetSize);
    if (type_ == types::TIFF) return codec::tiffDecode(this->bytes(), index, targetSize);
    if (isHeifType(type_)) return codec::heifDecode(bytes, size, index, targetSize);
    if (type_ == types::BMP) return codec::bmpDecode(bytes, size);
    if (type_ == types::GIF) return codec::gifDecodeFrame(bytes, size, index);
    if (type_ == types::CameraRaw) {
        bool half = false;
        if (targetSize > 0) {
            auto info = rawInfo();
            half = info && std::max(info->width, info->height) / 2 >= targetSize;
        }
        if (!rawInFile_) return codec::rawDecode(bytes, size, half);
        auto raw = rawBytes();
        if (!raw) return raw.error();
        return codec::rawDecode(*raw, half);
    }
    return makeError(kErrorUnknownType, "The image type cannot be decoded.");
}

base::Result<Bitmap> ImageSource::imageAtIndex(std::size_t index) const {
    auto bitmap = decode(index, 0);
    if (bitmap && bitmap->iccProfile.empty() && type_ != types::GIF && type_ != types::BMP) {
        if (file_ && (type_ == types::TIFF || (rawInFile_ && isTiffHeader(data_))))
            bitmap->exifColorSpace = metadata::exifColorSpaceOfTiff(*file_);
        else if (rawInFile_)
            // The decode above holds the shared read of the file.
            if (auto raw = rawBytes()) bitmap->exifColorSpace = metadata::exifColorSpaceOfFile(raw->data, raw->size);
            else bitmap->exifColorSpace = metadata::exifColorSpaceOfFile(data_.data(), data_.size());
        else
            bitmap->exifColorSpace = metadata::exifColorSpaceOfFile(data_.data(), data_.size());
    }
    return bitmap;
}

int ImageSource::displayPictureSide(int side) const {
    if (type_ != types::CameraRaw) return side;
    auto info = rawInfo();
    if (!info) return side;
    const int half = std::max(1, std::max(info->width, info->height) / 2);
    return side > 0 ? std::min(side, half) : half;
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
