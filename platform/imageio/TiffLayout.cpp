/*
 * Walks the directories of a classic TIFF without reading its pixel data, noting where the
 * structure lies, which fields hold file offsets and which large values were left unread. A stack
 * of offsets drives the walk: each directory adds its sub-directories and its successor, and the
 * set of offsets seen ends loops. Structural reads share one byte budget. The layout then serves
 * two ends: a byte source that shows the unread entries with a count of zero, and the choice of
 * values that can be cut from the file, with the mapping of offsets after the cut.
 */
#include "platform/imageio/TiffLayout.h"

#include <algorithm>
#include <set>

namespace imageio {
namespace {

// Counts sub-directories too, as both come off the same stack.
constexpr std::size_t kMaxDirectories = 1024;
constexpr std::uint64_t kMaxPointers = 1 << 20;  // strips or tiles of one directory

// A type past the table, such as 20, counts as one byte a value. No size exceeds 8, which the
// overflow bound on a value's length in Walk::directory relies on.
std::uint64_t typeSize(std::uint64_t type) {
    static const std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes ? sizes[type] : 1;
}

// A private tag (numbered from 32768) that some reader knows: the Exif, GPS and interoperability
// directories' tags, the profile, IPTC and image resources, maker notes and user comments, the DNG's
// and the camera makers' tags that the RAW decoder reads.
bool isKnownPrivateTag(std::uint64_t tag) {
    // Lower tags are not private and pass as known. A known tag's value is limited only by the
    // budget, an unknown one's also by kMaxUnknownTagBytes.
    if (tag < 0x8000) return true;
    if ((tag >= 0x828D && tag <= 0x829D) || (tag >= 0x8769 && tag <= 0x9290) || (tag >= 0x9C9B && tag <= 0x9C9F) ||
        (tag >= 0xA000 && tag <= 0xA4FF) || (tag >= 0xC4A5 && tag <= 0xCFFF))
        return true;
    for (std::uint64_t known : {0x83BBu, 0x8606u, 0x8649u, 0x9C40u, 0xFD04u, 0xFE00u, 0xFE01u, 0xFE02u})
        if (tag == known) return true;
    return false;
}

base::Error layoutError(const char* why) {
    return makeError(kErrorCorrupt, std::string("The TIFF structure cannot be read: ") + why);
}

// Serves for one run, which moves the layout out. It keeps a reference to the file, so the source
// must outlive it.
class Walk {
public:
    Walk(const ByteSource& file, std::uint64_t budget) : file_(file), budget_(budget) {}

    base::Result<TiffLayout> run() {
        std::vector<std::uint8_t> header;
        if (!fetch(0, 8, header)) return layoutError("no header");
        // Set before the first call of number(), which reads its byte order from the layout.
        layout_.littleEndian = header[0] == 'I';
        if ((header[0] != 'I' && header[0] != 'M') || number(header.data() + 2, 2) != 42)
            return layoutError("not a classic TIFF");
        // The header's link to the first directory is itself an offset field: it has to change if
        // bytes before that directory are cut.
        std::vector<std::uint64_t> pending{number(header.data() + 4, 4)};
        layout_.offsetFields.push_back({4, 4, pending.back()});
        while (!pending.empty()) {
            const std::uint64_t offset = pending.back();
            pending.pop_back();
            // An offset of 0 ends a chain, and one already seen is skipped, so directories that
            // link back to each other do not loop.
            if (offset == 0 || !seen_.insert(offset).second) continue;
            if (seen_.size() > kMaxDirectories) return layoutError("too many directories");
            std::vector<std::uint8_t> head, entries;
            if (!fetch(offset, 2, head)) return layoutError("a directory lies past the end");
            const std::uint64_t count = number(head.data(), 2);
            // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next. With
            // 10 entries at offset 8, the entries start at 10, the link lies at 130 and 124 bytes
            // are fetched.
            if (!fetch(offset + 2, count * 12 + 4, entries))
                return layoutError("a directory lies past the end");
            if (auto read = directory(offset + 2, entries, count, pending); !read) return read.error();
            pending.push_back(number(entries.data() + count * 12, 4));
            layout_.offsetFields.push_back({offset + 2 + count * 12, 4, pending.back()});
        }
        // Done after the walk, when the list is complete, so that the kept copies of the structure
        // match what SteppedTiffBytes shows of the file.
        for (auto& range : layout_.structure)
            hideSteppedOver(layout_.steppedOver, range.offset, range.bytes.data(), range.bytes.size());
        return std::move(layout_);
    }

private:
    // Reads the entries of one directory; entriesOffset is the file position of the first, just
    // past the count. Sub-directories go onto pending, and offsets and lengths are collected first
    // because they stand in separate entries and can only be paired after the loop.
    base::Result<void> directory(std::uint64_t entriesOffset, const std::vector<std::uint8_t>& entries,
                                 std::uint64_t count, std::vector<std::uint64_t>& pending) {
        std::vector<std::uint64_t> stripOffsets, stripCounts, tileOffsets, tileCounts;
        std::uint64_t jpegOffset = 0, jpegLength = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = entries.data() + i * 12;
            const std::uint64_t tag = number(entry, 2), type = number(entry + 2, 2);
            const std::uint64_t values = number(entry + 4, 4);
            const std::uint64_t length = values * typeSize(type);  // below 2^35: no overflow
            std::vector<std::uint8_t> inline_(entry + 8, entry + 12), outOfLine;
            const std::uint8_t* value = inline_.data();
            const std::uint64_t entryAt = entriesOffset + i * 12;
            // The first four fill the strip and tile lists below, the others lead to further
            // directories. They are never stepped over: one too large for the budget fails the
            // walk in fetch.
            const bool pointers = tag == 0x111 || tag == 0x117 || tag == 0x144 || tag == 0x145 ||
                                  tag == 0x14A || tag == 0x8769 || tag == 0x8825 || tag == 0xA005;
            // The remaining budget is computed with min so that it cannot wrap below zero. What is
            // stepped over is noted twice: the position of the entry's count, to be zeroed, and
            // the value's own range, which may be cut. Its offset field is not recorded, as it
            // would point into that range and forbid the cut.
            if (length > 4 && !pointers &&
                (length > budget_ - std::min(used_, budget_) ||
                 (length > kMaxUnknownTagBytes && !isKnownPrivateTag(tag)))) {
                layout_.steppedOver.push_back(entryAt + 4);
                layout_.steppedOverValues.push_back({number(entry + 8, 4), length});
                continue;
            }
            // Tags whose values hold offsets of their own, never moved.
            if (tag == 0x927C || tag == 0xC634 || (type == 13 && !pointers)) layout_.movable = false;
            // Up to 4 bytes are stored in the entry itself, longer values elsewhere with their
            // offset in its place: two 2-byte numbers are inline, three take 6 bytes and are not.
            std::uint64_t valueAt = entryAt + 8;
            if (length > 4) {
                valueAt = number(entry + 8, 4);
                layout_.offsetFields.push_back({entryAt + 8, 4, valueAt});
                if (!fetch(valueAt, length, outOfLine)) return layoutError("a value lies past the end");
                value = outOfLine.data();
            }
            if (!pointers) {
                if (tag == 0xC612) layout_.dng = true;
                if (tag == 0x201 && values == 1) {
                    jpegOffset = number(value, int(typeSize(type)));
                    // A field of another width cannot be recorded for rewriting, so the file is
                    // marked as not movable.
                    if (typeSize(type) == 2 || typeSize(type) == 4)
                        layout_.offsetFields.push_back({valueAt, int(typeSize(type)), jpegOffset});
                    else
                        layout_.movable = false;
                }
                if (tag == 0x202 && values == 1) jpegLength = number(value, int(typeSize(type)));
                continue;
            }
            const int size = int(typeSize(type));
            const bool lengths = tag == 0x117 || tag == 0x145;
            // Offsets left unread here could not be corrected after a cut, so they make the file
            // unmovable; lengths stay true wherever the data lies.
            if ((size != 2 && size != 4) || values > kMaxPointers) {
                if (!lengths) layout_.movable = false;
                continue;
            }
            std::vector<std::uint64_t> numbers(values);
            for (std::uint64_t v = 0; v < values; ++v) {
                numbers[v] = number(value + v * std::uint64_t(size), size);
                if (!lengths) layout_.offsetFields.push_back({valueAt + v * std::uint64_t(size), size, numbers[v]});
            }
            if (tag == 0x111)
                stripOffsets = std::move(numbers);
            else if (tag == 0x117)
                stripCounts = std::move(numbers);
            else if (tag == 0x144)
                tileOffsets = std::move(numbers);
            else if (tag == 0x145)
                tileCounts = std::move(numbers);
            else {
                // Only 64 sub-directories are followed. The rest may hold offsets this walk never
                // sees, so nothing may be moved then.
                if (values > 64) layout_.movable = false;
                pending.insert(pending.end(), numbers.begin(),
                               numbers.begin() + std::ptrdiff_t(std::min<std::uint64_t>(values, 64)));
            }
        }
        extend(stripOffsets, stripCounts);
        extend(tileOffsets, tileCounts);
        if (jpegLength > 0) {
            layout_.end = std::max(layout_.end, jpegOffset + jpegLength);
            layout_.data.push_back({jpegOffset, jpegLength});
        }
        return {};
    }

    // Pairs by index up to the shorter list. Both numbers come from fields of at most 4 bytes, so
    // their 64-bit sum cannot overflow.
    void extend(const std::vector<std::uint64_t>& offsets, const std::vector<std::uint64_t>& counts) {
        for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i) {
            layout_.end = std::max(layout_.end, offsets[i] + counts[i]);
            layout_.data.push_back({offsets[i], counts[i]});
        }
    }

    // Reads a range of the structure, counted against the budget and kept in the layout.
    bool fetch(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& into) {
        const std::uint64_t size = file_.size();
        // Compared by subtraction, since offset + length could wrap. These checks and the budget
        // come before the resize, so a false length in the file cannot cause a huge allocation.
        if (offset > size || length > size - offset) return false;
        if (length > budget_ - std::min(used_, budget_)) return false;
        used_ += length;
        into.resize(std::size_t(length));
        auto read = file_.read(offset, into.data(), std::size_t(length));
        if (!read || *read != length) return false;
        layout_.structure.push_back({offset, into});
        layout_.end = std::max(layout_.end, offset + length);
        return true;
    }

    // The bytes 01 02 give 513 in little-endian order and 258 in big-endian.
    std::uint64_t number(const std::uint8_t* bytes, int count) const {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value =
                layout_.littleEndian ? value | (std::uint64_t(bytes[i]) << (8 * i)) : (value << 8) | bytes[i];
        return value;
    }

    const ByteSource& file_;
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::set<std::uint64_t> seen_;
    TiffLayout layout_;
};

}  // namespace

base::Result<TiffLayout> readTiffLayout(const ByteSource& file, std::uint64_t maxStructureBytes) {
    return Walk(file, maxStructureBytes).run();
}

void hideSteppedOver(const std::vector<std::uint64_t>& steppedOver, std::uint64_t offset, std::uint8_t* bytes,
                     std::size_t size) {
    // Zeroes only the part of each 4-byte count inside the window, so a count split between two
    // reads is still hidden. With a count at 102, a window of 4 bytes from 100 loses its last two
    // and the window from 104 its first two.
    for (std::uint64_t count : steppedOver)
        for (std::uint64_t at = std::max(count, offset); at < std::min(count + 4, offset + size); ++at)
            bytes[at - offset] = 0;
}

std::uint64_t offsetWithout(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& removed,
                            std::uint64_t offset) {
    // Only ranges that end at or before the offset shift it. With 50 bytes removed at 100, offset
    // 160 becomes 110 and 150 becomes 100, while 120, inside the range, stays as it is.
    std::uint64_t before = 0;
    for (const auto& [at, length] : removed)
        if (offset >= at + length) before += length;
    return offset - before;
}

// All or nothing: one conflict with the recorded layout returns an empty list. Values that do not
// lie wholly before end are left out first.
std::vector<std::pair<std::uint64_t, std::uint64_t>> removableValues(const TiffLayout& layout,
                                                                     std::uint64_t end) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
    for (const auto& [at, length] : layout.steppedOverValues)
        if (at < end && length <= end - at) values.push_back({at, length});
    if (values.empty() || !layout.movable) return {};
    std::sort(values.begin(), values.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> removed;
    // Merges sorted ranges that overlap or touch, so shared bytes are not subtracted twice by
    // offsetWithout: 50 bytes at 100 and 20 at 150 become 70 at 100.
    for (const auto& [at, length] : values) {
        if (!removed.empty() && at <= removed.back().first + removed.back().second)
            removed.back().second = std::max(removed.back().first + removed.back().second, at + length) -
                                    removed.back().first;
        else
            removed.push_back({at, length});
    }
    // Ranges are half-open, so neighbours do not collide. An empty range counts as one byte and
    // still blocks a cut around its position.
    auto overlaps = [&](std::uint64_t at, std::uint64_t length) {
        for (const auto& [from, count] : removed)
            if (at < from + count && from < at + std::max<std::uint64_t>(length, 1)) return true;
        return false;
    };
    // Neither the field nor the place it points to may lie in a removed range, or the offset would
    // be lost or lead nowhere.
    for (const auto& field : layout.offsetFields)
        if (overlaps(field.at, std::uint64_t(field.width)) || overlaps(field.value, 1)) return {};
    for (const auto& range : layout.structure)
        if (overlaps(range.offset, range.bytes.size())) return {};
    for (const auto& [at, length] : layout.data)
        if (overlaps(at, length)) return {};
    return removed;
}

// When the layout cannot be read the list stays empty, and the bytes pass through unchanged.
SteppedTiffBytes::SteppedTiffBytes(const ByteSource& file) : file_(file) {
    if (auto layout = readTiffLayout(file, kMaxTiffStructureBytes))
        steppedOver_ = std::move(layout->steppedOver);
}

base::Result<std::size_t> SteppedTiffBytes::read(std::uint64_t offset, std::uint8_t* into,
                                                 std::size_t count) const {
    auto read = file_.read(offset, into, count);
    // Uses the count actually read, so a short read leaves the rest of the caller's buffer alone.
    if (read) hideSteppedOver(steppedOver_, offset, into, *read);
    return read;
}

}  // namespace imageio
