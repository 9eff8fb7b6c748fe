// Where a TIFF-structured file (TIFF, DNG and the camera RAWs built on it) keeps its parts: its
// directories with the values their tags hold out of line, and the image data they point at, read
// from the file a directory at a time.
#pragma once

#include "platform/base/Error.h"
#include "platform/imageio/ByteSource.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace imageio {

struct TiffLayout {
    struct Range {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    bool littleEndian = true;
    bool dng = false;  // a directory has DNGVersion: every byte the file uses is pointed at by a tag
    // The header, every directory (the main chain, SubIFDs, Exif, GPS, interoperability) and the values
    // of its entries longer than four bytes, as read.
    std::vector<Range> structure;
    // Where the last byte of anything the file points at ends, strips, tiles and embedded JPEGs too.
    std::uint64_t end = 0;
    // The entries whose values were stepped over, never read: a value (of a tag other than those that
    // point at directories or image data) too large for the structure's budget, or a private tag's
    // longer than kMaxUnknownTagBytes that no reader knows. Each is the file offset of the entry's value
    // count; readers are shown a count of 0 (hideSteppedOver), so that none of them reads or holds the
    // value.
    std::vector<std::uint64_t> steppedOver;
    // Where those values lie: (offset, length), as their entries say.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steppedOverValues;
    // Every field that holds an offset into the file (the header's, each directory's next one, the
    // offsets of values out of line, the strips, tiles, embedded JPEG and the directories pointed at):
    // where it is and its width in bytes. Complete only where `movable`.
    struct OffsetField {
        std::uint64_t at = 0;
        int width = 4;
        std::uint64_t value = 0;
    };
    std::vector<OffsetField> offsetFields;
    // The image data the directories point at (strips, tiles, embedded JPEGs): (offset, length).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;
    // Whether every offset the file holds is one of offsetFields: false where a tag holds offsets of its
    // own (maker notes, the DNG's private data, a directory of a kind not walked) or more pointers than
    // are walked.
    bool movable = true;
};

// A private tag's value longer than this is stepped over when the tag is none that a reader knows.
constexpr std::uint64_t kMaxUnknownTagBytes = std::uint64_t(64) << 10;

// Far more than the directories and tag values of any camera's file.
constexpr std::uint64_t kMaxTiffStructureBytes = std::uint64_t(64) << 20;

// An error when the header is not classic TIFF's, a directory or value lies past the file's end or
// the directories' values together pass maxStructureBytes.
base::Result<TiffLayout> readTiffLayout(const ByteSource& file, std::uint64_t maxStructureBytes);
// Zeroes the count of every entry stepped over that lies in `bytes`, the file's bytes from `offset`
// (the layout's structure comes with them zeroed).
void hideSteppedOver(const std::vector<std::uint64_t>& steppedOver, std::uint64_t offset, std::uint8_t* bytes,
                     std::size_t size);
// Where the file's offset `offset` lies once the stepped-over values that lie before `end` are taken
// out (removed: their ranges, sorted, not overlapping).
std::uint64_t offsetWithout(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& removed,
                            std::uint64_t offset);
// The stepped-over values of `layout` that lie wholly before `end`, merged and sorted, when the file can
// be held without them: every offset it holds is known (movable), none points into them and none of the
// structure or image data overlaps them. Empty otherwise.
std::vector<std::pair<std::uint64_t, std::uint64_t>> removableValues(const TiffLayout& layout,
                                                                     std::uint64_t end);
// A file as its readers are shown it: the entries of its layout stepped over hold no value.
class SteppedTiffBytes final : public ByteSource {
public:
    // The layout's own budget (kMaxTiffStructureBytes); a file whose layout cannot be read is shown as
    // it is.
    explicit SteppedTiffBytes(const ByteSource& file);
    std::uint64_t size() const override { return file_.size(); }
    base::Result<std::size_t> read(std::uint64_t offset, std::uint8_t* into,
                                   std::size_t count) const override;

private:
    const ByteSource& file_;
    std::vector<std::uint64_t> steppedOver_;
};

}  // namespace imageio
