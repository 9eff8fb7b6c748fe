// Image files padded inside, in a part that no reader uses, to a given size: the padding is zeros
// left as a hole (a sparse file) wherever the format allows. Each takes the encoded picture that a
// writer made and writes the padded file at `path`.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/imageio/Codecs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::padded {

using Bytes = std::vector<std::uint8_t>;

inline void putBig(std::uint8_t* at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) at[i] = std::uint8_t(value >> (8 * (count - 1 - i)));
}

// Writes pieces at their offsets into a file of `size` bytes; what lies between them is a hole.
inline bool writePieces(const std::string& path, const std::vector<std::pair<std::uint64_t, Bytes>>& pieces,
                        std::uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool written = ::ftruncate(fd, off_t(size)) == 0;
    for (auto& [offset, bytes] : pieces)
        written = written && ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

// A PNG with a private chunk ("prVt", zeros, a correct CRC) just before its IEND.
inline bool pngWithPrivateChunk(const std::string& path, const Bytes& png, std::uint64_t size) {
    if (png.size() < 20 || size < png.size() + 12) return false;
    const std::size_t iend = png.size() - 12;
    const std::uint64_t length = size - png.size() - 12;
    Bytes before(png.begin(), png.begin() + std::ptrdiff_t(iend));
    Bytes header(8);
    putBig(header.data(), length, 4);
    std::memcpy(header.data() + 4, "prVt", 4);
    uLong crc = crc32(0, header.data() + 4, 4);
    const Bytes zeros(std::size_t(1) << 20, 0);
    for (std::uint64_t left = length; left > 0;) {
        const auto piece = std::min<std::uint64_t>(left, zeros.size());
        crc = crc32(crc, zeros.data(), uInt(piece));
        left -= piece;
    }
    before.insert(before.end(), header.begin(), header.end());
    Bytes after(4);
    putBig(after.data(), crc, 4);
    after.insert(after.end(), png.begin() + std::ptrdiff_t(iend), png.end());
    const std::uint64_t afterAt = iend + 8 + length;
    return writePieces(path, {{0, before}, {afterAt, after}}, afterAt + after.size());
}

// A HEIF followed by a top-level "free" box of zeros.
inline bool heifWithFreeBox(const std::string& path, const Bytes& heif, std::uint64_t size) {
    if (size < heif.size() + 8 || size - heif.size() > 0xFFFFFFFFu) return false;
    Bytes box(8);
    putBig(box.data(), size - heif.size(), 4);
    std::memcpy(box.data() + 4, "free", 4);
    return writePieces(path, {{0, heif}, {heif.size(), box}}, size);
}

// A HEIF with a top-level "free" box of zeros just before its media data ("mdat"), its items' offsets
// moved past the box.
inline bool heifWithFreeBoxBeforeMedia(const std::string& path, const Bytes& heif, std::uint64_t size) {
    std::uint64_t at = 0, metaAt = 0, metaLength = 0, mediaAt = 0;
    while (at + 8 <= heif.size()) {
        std::uint64_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | heif[std::size_t(at) + std::size_t(i)];
        const char* type = reinterpret_cast<const char*>(heif.data() + at + 4);
        if (length < 8 || length > heif.size() - at) return false;
        if (std::memcmp(type, "meta", 4) == 0) metaAt = at, metaLength = length;
        if (std::memcmp(type, "mdat", 4) == 0 && !mediaAt) mediaAt = at;
        at += length;
    }
    if (!metaLength || mediaAt < metaAt + metaLength || size < heif.size() + 8) return false;
    const std::uint64_t box = size - heif.size();
    Bytes before(heif.begin(), heif.begin() + std::ptrdiff_t(mediaAt));
    if (!imageio::codec::heifMoveItemOffsets(
            before.data() + metaAt, std::size_t(metaLength),
            [&](std::uint64_t offset) { return std::optional(offset >= mediaAt ? offset + box : offset); }))
        return false;
    Bytes header(8);
    putBig(header.data(), box, 4);
    std::memcpy(header.data() + 4, "free", 4);
    before.insert(before.end(), header.begin(), header.end());
    const Bytes media(heif.begin() + std::ptrdiff_t(mediaAt), heif.end());
    return writePieces(path, {{0, before}, {mediaAt + box, media}}, size);
}

// A JPEG whose SOI is followed by APP15 segments of zeros (a segment holds at most 64 KB), as many as
// take it to about `size`.
inline bool jpegWithAppSegments(const std::string& path, const Bytes& jpeg, std::uint64_t size) {
    if (jpeg.size() < 4 || size < jpeg.size()) return false;
    constexpr std::uint64_t kSegment = 2 + 65535;
    const std::uint64_t segments = (size - jpeg.size()) / kSegment;
    std::vector<std::pair<std::uint64_t, Bytes>> pieces{{0, {0xFF, 0xD8}}};
    for (std::uint64_t i = 0; i < segments; ++i)
        pieces.push_back({2 + i * kSegment, {0xFF, 0xEF, 0xFF, 0xFF}});
    const std::uint64_t restAt = 2 + segments * kSegment;
    pieces.push_back({restAt, Bytes(jpeg.begin() + 2, jpeg.end())});
    return writePieces(path, pieces, restAt + jpeg.size() - 2);
}

// A TIFF-structured file (TIFF, DNG) whose first directory has one more entry: a private tag (65000,
// UNDEFINED) whose value is the padding, to the file's end. The directory is written again after the
// picture's bytes with that entry last, and the header points at it.
inline bool tiffWithPrivateTag(const std::string& path, const Bytes& tiff, std::uint64_t size) {
    if (tiff.size() < 8) return false;
    const bool little = tiff[0] == 'I';
    auto get = [&](std::size_t at, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t byte = tiff[at + std::size_t(i)];
            value = little ? value | (byte << (8 * i)) : (value << 8) | byte;
        }
        return value;
    };
    auto put = [&](Bytes& into, std::size_t at, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            into[at + std::size_t(i)] =
                std::uint8_t(little ? value >> (8 * i) : value >> (8 * (count - 1 - i)));
    };
    const std::size_t first = std::size_t(get(4, 4));
    if (first + 2 > tiff.size()) return false;
    const std::size_t count = std::size_t(get(first, 2));
    if (count == 0 || first + 2 + count * 12 + 4 > tiff.size() ||
        get(first + 2 + (count - 1) * 12, 2) >= 65000)
        return false;
    const std::uint64_t at = (tiff.size() + 1) & ~std::uint64_t(1);
    Bytes directory(2 + (count + 1) * 12 + 4);
    put(directory, 0, count + 1, 2);
    std::memcpy(directory.data() + 2, tiff.data() + first + 2, count * 12);
    const std::uint64_t valueAt = at + directory.size();
    if (size <= valueAt || size - valueAt > 0xFFFFFFFFu) return false;
    put(directory, 2 + count * 12, 65000, 2);
    put(directory, 2 + count * 12 + 2, 7, 2);
    put(directory, 2 + count * 12 + 4, size - valueAt, 4);
    put(directory, 2 + count * 12 + 8, valueAt, 4);
    put(directory, 2 + (count + 1) * 12, get(first + 2 + count * 12, 4), 4);
    Bytes head = tiff;
    put(head, 4, at, 4);
    return writePieces(path, {{0, head}, {at, directory}}, size);
}

// A GIF with a comment extension of 255-byte sub-blocks of zeros just before its trailer, to about
// `size` (every sub-block begins with its length: the file is written whole); with `ends` false the
// extension runs on to the file's end, no terminator and no trailer after it.
inline bool gifWithComment(const std::string& path, const Bytes& gif, std::uint64_t size, bool ends) {
    if (gif.empty() || gif.back() != 0x3B) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size() - 1));
    out.write("\x21\xFE", 2);
    std::vector<char> blocks(std::size_t(4096) * 256, 0);
    for (std::size_t i = 0; i < blocks.size(); i += 256) blocks[i] = char(0xFF);
    std::uint64_t left = size > gif.size() + 3 ? (size - gif.size() - 3) / 256 * 256 : 0;
    while (left > 0) {
        const auto piece = std::min<std::uint64_t>(blocks.size(), left);
        out.write(blocks.data(), std::streamsize(piece));
        left -= piece;
    }
    if (ends) out.write("\0\x3B", 2);
    return bool(out);
}
inline bool gifWithCommentExtension(const std::string& path, const Bytes& gif, std::uint64_t size) {
    return gifWithComment(path, gif, size, true);
}
// The same comment never ending: the file ends inside it.
inline bool gifWithEndlessComment(const std::string& path, const Bytes& gif, std::uint64_t size) {
    return gifWithComment(path, gif, size, false);
}

// A GIF whose last block before its trailer is a short comment extension, followed by zeros to `size`
// (a hole): the comment's first zero ends it, and the next stands where a block must begin. The
// byte's offset is `gif.size() + 10`.
inline bool gifWithCommentThenZeros(const std::string& path, const Bytes& gif, std::uint64_t size) {
    if (gif.empty() || gif.back() != 0x3B || size < gif.size() + 16) return false;
    Bytes head(gif.begin(), gif.end() - 1);
    for (std::uint8_t byte : Bytes{0x21, 0xFE, 7, 'c', 'o', 'm', 'm', 'e', 'n', 't'}) head.push_back(byte);
    return writePieces(path, {{0, head}}, size);
}

// A HEIF followed by a top-level "free" box that claims one byte more than the file holds.
inline bool heifWithBoxPastTheEnd(const std::string& path, const Bytes& heif, std::uint64_t size) {
    if (size < heif.size() + 8 || size - heif.size() >= 0xFFFFFFFFu) return false;
    Bytes box(8);
    putBig(box.data(), size - heif.size() + 1, 4);
    std::memcpy(box.data() + 4, "free", 4);
    return writePieces(path, {{0, heif}, {heif.size(), box}}, size);
}

// A TIFF-structured file (TIFF, DNG) whose first directory has a private tag (65000, UNDEFINED) whose
// value, the padding, lies before the image data: the directory is written again after the picture's
// bytes with that entry last, the value follows it and the strips of every directory (the main chain's
// and their SubIFDs') are copied after the value, their offsets changed to the copies'.
inline bool tiffWithPrivateTagBeforeData(const std::string& path, const Bytes& tiff, std::uint64_t size) {
    if (tiff.size() < 8) return false;
    const bool little = tiff[0] == 'I';
    Bytes head = tiff;
    auto get = [&](std::uint64_t at, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t byte = head[std::size_t(at) + std::size_t(i)];
            value = little ? value | (byte << (8 * i)) : (value << 8) | byte;
        }
        return value;
    };
    auto put = [&](Bytes& into, std::uint64_t at, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            into[std::size_t(at) + std::size_t(i)] =
                std::uint8_t(little ? value >> (8 * i) : value >> (8 * (count - 1 - i)));
    };
    auto typeSize = [](std::uint64_t type) { return type == 3 ? 2 : 4; };
    // Each strip: where its offset is held, the offset's width, and its bytes' range.
    struct Strip {
        std::uint64_t field;
        int width;
        std::uint64_t offset, length;
    };
    std::vector<Strip> strips;
    std::vector<std::uint64_t> directories{get(4, 4)};
    for (std::size_t d = 0; d < directories.size() && d < 64; ++d) {
        const std::uint64_t at = directories[d];
        if (at == 0 || at + 2 > head.size()) continue;
        const std::uint64_t count = get(at, 2);
        if (at + 2 + count * 12 + 4 > head.size()) return false;
        std::uint64_t offsetsField = 0, countsField = 0, stripCount = 0;
        int offsetWidth = 4, countWidth = 4;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = at + 2 + i * 12, tag = get(entry, 2), values = get(entry + 4, 4);
            const int width = typeSize(get(entry + 2, 2));
            const std::uint64_t valueAt = values * std::uint64_t(width) > 4 ? get(entry + 8, 4) : entry + 8;
            if (tag == 0x111) offsetsField = valueAt, offsetWidth = width, stripCount = values;
            if (tag == 0x117) countsField = valueAt, countWidth = width;
            if (tag == 0x14A)
                for (std::uint64_t v = 0; v < values; ++v) directories.push_back(get(valueAt + v * 4, 4));
        }
        directories.push_back(get(at + 2 + count * 12, 4));
        for (std::uint64_t s = 0; s < stripCount && countsField; ++s) {
            const std::uint64_t field = offsetsField + s * std::uint64_t(offsetWidth);
            strips.push_back({field, offsetWidth, get(field, offsetWidth),
                              get(countsField + s * std::uint64_t(countWidth), countWidth)});
        }
    }
    std::uint64_t stripBytes = 0;
    for (const auto& strip : strips) stripBytes += strip.length;
    const std::uint64_t first = get(4, 4), count = get(first, 2);
    const std::uint64_t at = (head.size() + 1) & ~std::uint64_t(1);
    const std::uint64_t valueAt = at + 2 + (count + 1) * 12 + 4;
    if (strips.empty() || size <= valueAt + stripBytes || size - valueAt - stripBytes > 0xFFFFFFFFu) return false;
    const std::uint64_t padding = size - valueAt - stripBytes;
    std::vector<std::pair<std::uint64_t, Bytes>> pieces;
    std::uint64_t dataAt = valueAt + padding;
    for (const auto& strip : strips) {
        if (strip.offset + strip.length > tiff.size()) return false;
        pieces.push_back({dataAt, Bytes(tiff.begin() + std::ptrdiff_t(strip.offset),
                                        tiff.begin() + std::ptrdiff_t(strip.offset + strip.length))});
        put(head, strip.field, dataAt, strip.width);
        dataAt += strip.length;
    }
    Bytes directory(2 + (count + 1) * 12 + 4);
    put(directory, 0, count + 1, 2);
    std::memcpy(directory.data() + 2, head.data() + first + 2, count * 12);
    put(directory, 2 + count * 12, 65000, 2);
    put(directory, 2 + count * 12 + 2, 7, 2);
    put(directory, 2 + count * 12 + 4, padding, 4);
    put(directory, 2 + count * 12 + 8, valueAt, 4);
    put(directory, 2 + (count + 1) * 12, get(first + 2 + count * 12, 4), 4);
    put(head, 4, at, 4);
    pieces.push_back({0, head});
    pieces.push_back({at, directory});
    return writePieces(path, pieces, size);
}

}  // namespace testsupport::padded
