// HEIF/HEIC through libheif: images as stored (transformations left to the Exif orientation).
#include "platform/imageio/Codecs.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace imageio::codec {
namespace {

// The four deleters let unique_ptr hand each libheif object back to the release function of its
// own kind. unique_ptr calls them only for a non-null pointer, so an owner that was never filled
// releases nothing.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

// Turns a libheif failure into this library's error while reading. The message is copied into a
// string, so the result does not depend on the life of the heif_error, and a null message is
// replaced by a fixed text.
base::Error heifError(const heif_error& error) {
    return makeError(kErrorCorrupt, std::string("The HEIF data cannot be decoded: ") +
                                        (error.message ? error.message : "unknown error"));
}

// ---- What the decoder will allocate, read from the boxes before anything is decoded ----
//
// libheif allocates a grid or overlay image at the output size in the derived item's own data and
// checks each side of it alone; the HEVC decoder allocates whatever the sequence parameter sets
// declare. Neither is the 'ispe' size checked through the handles, so a file of a few hundred bytes
// could make them allocate gigabytes. Both sizes are read here and held to the one pixel limit.

base::Error heifMalformed() {
    return makeError(kErrorCorrupt, "The HEIF data cannot be decoded: a box is malformed.");
}

// Big-endian fields of a byte range; reading past its end clears ok and yields zeros.
struct Fields {
    // The range is borrowed, not copied, and must outlive the reader.
    const std::uint8_t* data;
    std::size_t size;
    // Stays at or below size at every step, which is why size - position in read and skip cannot
    // wrap around.
    std::size_t position = 0;
    // Once cleared it stays cleared, so a caller may read a run of fields and test it once at the
    // end, before it trusts any of the values.
    bool ok = true;

    // Takes up to 8 bytes, most significant first: the bytes 01 02 give 0x0102. A width of 0 is
    // valid, moves nothing and yields 0, which is how location fields of size 0 are read.
    std::uint64_t read(std::size_t bytes) {
        if (bytes > size - position) {
            ok = false;
            position = size;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data[position + i];
        position += bytes;
        return value;
    }
    void skip(std::size_t bytes) {
        // The test must come before the position is changed. A skip that is too long stops at the
        // end of the range, so later reads fail as well instead of running past it.
        if (bytes > size - position) ok = false;
        position = bytes > size - position ? size : position + bytes;
    }
};

struct Box {
    // Four characters and a closing zero, so that strcmp works on it.
    char type[5] = {};
    // Points into the caller's bytes just after the box header; nothing is owned.
    const std::uint8_t* body = nullptr;
    // The length of the body alone, without the header.
    std::size_t size = 0;
};

// The boxes of a range in order; false when one is malformed.
bool forEachBox(const std::uint8_t* data, std::size_t size, const std::function<bool(const Box&)>& visit) {
    // The visitor can end the walk by returning false, and the result is then false too. A caller
    // that stops early on purpose therefore has to tell that case from a malformed box by itself.
    Fields fields{data, size};
    while (fields.position < size) {
        const std::size_t start = fields.position;
        std::uint64_t length = fields.read(4);
        Box box;
        for (int i = 0; i < 4; ++i) box.type[i] = char(fields.read(1));
        // A 32-bit length of 1 means that the real length follows the type as 64 bits, and 0 means
        // that the box runs to the end of the range. The 64-bit field has to be read before the
        // header is measured, since it makes the header 16 bytes instead of 8.
        if (length == 1) length = fields.read(8);
        if (length == 0) length = size - start;
        const std::size_t header = fields.position - start;
        // A length shorter than its own header is refused, so each round moves forward by at least
        // 8 bytes and the loop ends. Comparing with size - start keeps the body inside the range,
        // and nested walks rely on that.
        if (!fields.ok || length < header || length > size - start) return false;
        box.body = data + fields.position;
        box.size = std::size_t(length) - header;
        if (!visit(box)) return false;
        // The next box is found from the declared length, whatever the visitor read of the body.
        fields.position = start + std::size_t(length);
    }
    return true;
}

// The bytes of an RBSP with its emulation-prevention bytes removed.
std::vector<std::uint8_t> unescapeNal(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // After two zero bytes a 3 is only padding: 00 00 03 01 becomes 00 00 01. The count
        // restarts after the dropped byte, so 00 00 03 00 00 03 loses both of its 3s. Without this
        // step, every bit field behind such a byte would be read from the wrong place.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// Reads single bits, the highest of each byte first. It holds a reference, so the vector must
// outlive the reader. As with Fields, a read past the end clears ok and gives 0, and the caller
// tests ok after the last field.
struct Bits {
    const std::vector<std::uint8_t>& data;
    std::size_t position = 0;  // in bits
    bool ok = true;

    std::uint64_t read(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position >= data.size() * 8) {
                ok = false;
                return 0;
            }
            value = (value << 1) | ((data[position / 8] >> (7 - position % 8)) & 1);
            ++position;
        }
        return value;
    }
    // Unsigned Exp-Golomb code: n zeros, a one, then n more bits, with the value 2^n - 1 plus
    // those bits. For 00101, n is 2 and the last bits are 01, so the result is 3 + 1 = 4. More
    // than 32 zeros counts as unreadable, which also keeps the shift within 64 bits.
    std::uint64_t readExpGolomb() {
        int zeros = 0;
        while (ok && read(1) == 0) {
            if (++zeros > 32) ok = false;
        }
        return ok ? (std::uint64_t(1) << zeros) - 1 + read(zeros) : 0;
    }
};

// The picture size an HEVC sequence parameter set (a NAL unit with its header) declares; an
// unreadable one counts as too large.
base::Result<void> checkSequenceParameters(const std::uint8_t* nal, std::size_t size) {
    // The fields before the picture size have no fixed total length, so each must be stepped over
    // exactly; one wrong width here would shift the size that is read at the end.
    std::vector<std::uint8_t> rbsp = unescapeNal(nal, size);
    Bits bits{rbsp};
    bits.read(16);  // NAL unit header
    bits.read(4);   // video parameter set
    // Three bits, so at most 7, which stays within the two arrays of 8 flags below.
    const int subLayers = int(bits.read(3));
    bits.read(1);
    bits.read(96);  // general profile, tier and level
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.read(1) != 0;
        levelPresent[i] = bits.read(1) != 0;
    }
    // When there are sub-layers, their flag pairs are padded to 8 pairs, 16 bits in all. With 2
    // sub-layers, 4 bits of flags are followed by 6 pairs of padding. With none, the padding is
    // absent as well.
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i) bits.read(2);
    for (int i = 0; i < subLayers; ++i) {
        // The flags of all sub-layers come first and their data after, hence the second loop. Only
        // the parts flagged as present take up bits: 88 for a profile, 8 for a level.
        if (profilePresent[i]) bits.read(88);
        if (levelPresent[i]) bits.read(8);
    }
    bits.readExpGolomb();                         // sequence parameter set id
    // The separate-planes bit exists only for chroma format 3; reading it for other formats would
    // shift the width by one bit.
    if (bits.readExpGolomb() == 3) bits.read(1);  // 4:4:4 with separate planes
    const std::uint64_t width = bits.readExpGolomb();
    const std::uint64_t height = bits.readExpGolomb();
    // Tested before the sizes are used, because a read past the end gives zeros that would look
    // like real values.
    if (!bits.ok) return heifMalformed();
    if (auto check = checkDimensions(width, height); !check) return check.error();
    return {};
}

// Every sequence parameter set of an 'hvcC' decoder configuration.
base::Result<void> checkDecoderConfiguration(const Box& box) {
    Fields fields{box.body, box.size};
    // The number of arrays stands behind 22 bytes of fixed fields. Each array then has a type
    // byte, a 16-bit count of units, and units with a 16-bit length in front.
    fields.skip(22);
    const std::size_t arrays = std::size_t(fields.read(1));
    for (std::size_t a = 0; a < arrays && fields.ok; ++a) {
        // The low six bits hold the NAL unit type; the upper bits are flags and must be masked off
        // before the comparison with 33, the sequence parameter set.
        const int type = int(fields.read(1) & 0x3F);
        const std::size_t units = std::size_t(fields.read(2));
        for (std::size_t u = 0; u < units && fields.ok; ++u) {
            const std::size_t length = std::size_t(fields.read(2));
            const std::size_t start = fields.position;
            fields.skip(length);
            // The skip has proved that the whole unit lies in the box, so the pointer and length
            // passed on below are in range.
            if (!fields.ok) break;
            if (type == 33)
                if (auto check = checkSequenceParameters(box.body + start, length); !check) return check;
        }
    }
    if (!fields.ok) return heifMalformed();
    return {};
}

// Where an item's bytes lie. Construction method 0 counts offsets from the start of the file, 1
// from the start of the 'idat' body; itemBytes reads no other method. The extents are pieces to be
// joined in their order here.
struct ItemLocation {
    int constructionMethod = 0;
    std::uint64_t baseOffset = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
};

// The item locations of an 'iloc' box by item id.
bool readItemLocations(const Box& box, std::map<std::uint32_t, ItemLocation>& locations) {
    Fields fields{box.body, box.size};
    const int version = int(fields.read(1));
    fields.skip(3);
    // Four sizes of four bits each, highest first: 0x4440 means 4-byte offsets, lengths and base
    // offsets, and no extent index. In version 0 the last four bits are not an index size and are
    // ignored.
    const std::uint64_t sizes = fields.read(2);
    const std::size_t offsetSize = (sizes >> 12) & 15, lengthSize = (sizes >> 8) & 15;
    const std::size_t baseOffsetSize = (sizes >> 4) & 15, indexSize = version >= 1 ? sizes & 15 : 0;
    // A size of 0 means that the field is absent and reads as 0. Widths other than 0, 4 and 8 are
    // refused.
    for (std::size_t size : {offsetSize, lengthSize, baseOffsetSize, indexSize})
        if (size != 0 && size != 4 && size != 8) return false;
    if (version > 2) return false;
    const std::uint64_t count = fields.read(version < 2 ? 2 : 4);
    // The count comes from the file, so the loop also stops as soon as the box runs out of bytes.
    for (std::uint64_t i = 0; i < count && fields.ok; ++i) {
        const auto id = std::uint32_t(fields.read(version < 2 ? 2 : 4));
        ItemLocation location;
        if (version >= 1) location.constructionMethod = int(fields.read(2) & 15);
        fields.skip(2);  // data reference
        location.baseOffset = fields.read(baseOffsetSize);
        const std::uint64_t extents = fields.read(2);
        for (std::uint64_t e = 0; e < extents && fields.ok; ++e) {
            fields.skip(indexSize);
            const std::uint64_t offset = fields.read(offsetSize);
            const std::uint64_t length = fields.read(lengthSize);
            location.extents.emplace_back(offset, length);
        }
        // A repeated id replaces the earlier entry.
        locations[id] = std::move(location);
    }
    return fields.ok;
}

// The bytes (at most `wanted`) of an item stored in the file or in the 'idat' box.
base::Data itemBytes(const ItemLocation& location, const std::uint8_t* file, std::size_t fileSize,
                     const Box& itemData, std::size_t wanted) {
    base::Data bytes;
    const std::uint8_t* base = location.constructionMethod == 1 ? itemData.body : file;
    const std::size_t size = location.constructionMethod == 1 ? itemData.size : fileSize;
    // Items of another construction method, or of an 'idat' box that is not there, give no bytes.
    // For a grid or overlay, checkDerivedImage then reports a malformed box.
    if (location.constructionMethod > 1 || !base) return bytes;
    for (const auto& [offset, length] : location.extents) {
        // The same as asking whether baseOffset + offset would overflow 64 bits, but without
        // computing the sum.
        if (offset > ~location.baseOffset) break;
        const std::uint64_t start = location.baseOffset + offset;
        if (start >= size || bytes.size() >= wanted) break;
        // A length of 0 runs to the end of the data.
        std::uint64_t available = std::min<std::uint64_t>(length ? length : size - start, size - start);
        // The cap applies to the sum of all extents, so many extents over the same bytes cannot
        // make the copy larger than wanted.
        available = std::min<std::uint64_t>(available, wanted - bytes.size());
        bytes.insert(bytes.end(), base + start, base + start + available);
    }
    return bytes;
}

// The sequence parameter sets inside an HEVC item's own data (NAL units with four-byte lengths, as
// the decoder is handed them after the configuration's): the decoder takes them over the configuration's.
base::Result<void> checkCodedData(const base::Data& bytes) {
    // Never passes the end of the data, so the subtraction in the loop condition cannot wrap.
    // Fewer than four bytes left over, or a unit longer than the rest, ends the walk without an
    // error.
    std::size_t position = 0;
    while (bytes.size() - position >= 4) {
        const std::size_t length = (std::size_t(bytes[position]) << 24) |
                                   (std::size_t(bytes[position + 1]) << 16) |
                                   (std::size_t(bytes[position + 2]) << 8) | std::size_t(bytes[position + 3]);
        position += 4;
        if (length > bytes.size() - position) break;
        const std::uint8_t* unit = bytes.data() + position;
        // The type sits in bits 1 to 6 of the first header byte: 0x42 shifted right by one is 33.
        // The header is two bytes long, hence the least length.
        if (length >= 2 && ((unit[0] >> 1) & 0x3F) == 33)
            if (auto check = checkSequenceParameters(unit, length); !check) return check;
        position += length;
    }
    return {};
}

// The output size in a grid ('grid') or overlay ('iovl') item's data.
base::Result<void> checkDerivedImage(const std::string& type, const base::Data& payload) {
    // The lowest flag bit chooses 32-bit sizes over 16-bit ones. The longest form needed is an
    // overlay with wide sizes: 1 + 1 + 8 + 4 + 4 = 18 bytes, which is why the caller asks
    // itemBytes for 18.
    Fields fields{payload.data(), payload.size()};
    fields.read(1);  // version
    const bool wide = (fields.read(1) & 1) != 0;
    if (type == "grid")
        fields.skip(2);  // rows and columns
    else
        fields.skip(8);  // the fill colour
    const std::uint64_t width = fields.read(wide ? 4 : 2);
    const std::uint64_t height = fields.read(wide ? 4 : 2);
    if (!fields.ok) return heifMalformed();
    return checkDimensions(width, height);
}

// Checks the derived images' output sizes and the picture size of every sequence parameter set, in
// the decoder configurations and in the coded data.
base::Result<void> checkDeclaredSizes(const std::uint8_t* data, std::size_t size) {
    // Gathers item types, item locations and the 'idat' body in one walk and looks at the items
    // only afterwards, because these boxes may come in any order.
    Box meta;
    forEachBox(data, size, [&](const Box& box) {
        if (std::strcmp(box.type, "meta") != 0) return true;
        meta = box;
        return false;
    });
    if (!meta.body || meta.size < 4) return {};  // libheif reports the missing box
    std::map<std::uint32_t, std::string> itemTypes;
    std::map<std::uint32_t, ItemLocation> locations;
    Box itemData;
    base::Result<void> result;
    // 'meta' is a full box: four bytes of version and flags stand before its children.
    bool wellFormed = forEachBox(meta.body + 4, meta.size - 4, [&](const Box& box) {
        if (std::strcmp(box.type, "iinf") == 0) {
            Fields header{box.body, box.size};
            const int version = int(header.read(1));
            // Steps over version, flags and the entry count, which has 2 bytes in version 0 and 4
            // in later ones. The count itself is not needed, since the entries are walked to the
            // end of the box.
            header.skip(3 + (version == 0 ? 2 : 4));
            if (!header.ok) return false;
            return forEachBox(box.body + header.position, box.size - header.position, [&](const Box& entry) {
                if (std::strcmp(entry.type, "infe") != 0) return true;
                Fields fields{entry.body, entry.size};
                const int entryVersion = int(fields.read(1));
                fields.skip(3);
                // Entries before version 2 carry no four-character type, so they are passed over.
                if (entryVersion < 2) return fields.ok;
                const auto id = std::uint32_t(fields.read(entryVersion == 2 ? 2 : 4));
                fields.skip(2);  // protection
                std::string type(4, ' ');
                for (char& c : type) c = char(fields.read(1));
                if (fields.ok) itemTypes[id] = type;
                return fields.ok;
            });
        }
        if (std::strcmp(box.type, "iloc") == 0) return readItemLocations(box, locations);
        if (std::strcmp(box.type, "idat") == 0) itemData = box;
        if (std::strcmp(box.type, "iprp") == 0) {
            return forEachBox(box.body, box.size, [&](const Box& child) {
                if (std::strcmp(child.type, "ipco") != 0) return true;
                return forEachBox(child.body, child.size, [&](const Box& property) {
                    if (std::strcmp(property.type, "hvcC") == 0) result = checkDecoderConfiguration(property);
                    // The first configuration that fails ends all the nested walks at once, and
                    // result keeps its error.
                    return bool(result);
                });
            });
        }
        return true;
    });
    // Must be tested before wellFormed: a failed size check also makes the walk return false, and
    // its own error would otherwise be replaced by the one for a malformed box.
    if (!result) return result;
    if (!wellFormed) return heifMalformed();
    for (const auto& [id, type] : itemTypes) {
        auto location = locations.find(id);
        // An item without a location has no bytes to look at.
        if (location == locations.end()) continue;
        base::Result<void> check;
        if (type == "grid" || type == "iovl")
            check = checkDerivedImage(type, itemBytes(location->second, data, size, itemData, 18));
        else if (type == "hvc1")
            check = checkCodedData(itemBytes(location->second, data, size, itemData, size));
        if (!check) return check;
    }
    return {};
}

// The common way in for every reading function. The declared sizes are checked before libheif sees
// the data, and its own limit is set before it parses. The context reads from the caller's bytes
// without a copy, so data must stay valid as long as the context is used.
base::Result<Context> openContext(const std::uint8_t* data, std::size_t size) {
    if (auto check = checkDeclaredSizes(data, size); !check) return check.error();
    Context context(heif_context_alloc());
    if (!context) return makeError(kErrorCorrupt, "The HEIF decoder cannot start.");
    // libheif's own limit, side by side (the totals are checked above and through the handles).
    heif_context_set_maximum_image_size_limit(context.get(), int(kMaxDimension));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok) return heifError(error);
    return context;
}

// The size a handle declares ('ispe'), held to the pixel limit.
base::Result<void> checkHandle(heif_image_handle* handle) {
    return checkDimensions(std::uint64_t(std::max(0, heif_image_handle_get_ispe_width(handle))),
                           std::uint64_t(std::max(0, heif_image_handle_get_ispe_height(handle))));
}

// The index counts top-level images in libheif's order, and is checked against the count before it
// selects an id. The caller owns the handle returned.
base::Result<Handle> openHandle(heif_context* context, std::size_t index) {
    int count = heif_context_get_number_of_top_level_images(context);
    if (count <= 0 || index >= std::size_t(count))
        return makeError(kErrorIndex, "The HEIF file has no such image.");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count);
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_get_image_handle(context, ids[index], &handle);
    if (error.code != heif_error_Ok) return heifError(error);
    return Handle(handle);
}

// The first metadata block of the given type. Metadata is optional, so a missing, empty,
// unreadable or over 64 MiB block gives empty data instead of an error, and the size is tested
// before memory is taken for it.
base::Data metadataBlock(heif_image_handle* handle, const char* type) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, type, &id, 1) < 1) return {};
    std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > 64u * 1024 * 1024) return {};
    base::Data block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
    return block;
}

// The output callback for heif_context_write. It appends, so the result is right whether the data
// comes in one piece or several.
heif_error writeToData(heif_context*, const void* data, size_t size, void* userdata) {
    auto* output = static_cast<base::Data*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    output->insert(output->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// Adapts the 'iloc' box in place after the file's data has moved. moved maps an old file offset to
// its new one, or to nothing when it has no answer, which ends the call with false. Field widths
// never change, so the box keeps its size, and on false no byte of meta has been altered.
bool heifMoveItemOffsets(std::uint8_t* meta, std::size_t size,
                         const std::function<std::optional<std::uint64_t>(std::uint64_t)>& moved) {
    // The meta box's header (a full box), then its children.
    Fields header{meta, size};
    std::uint64_t length = header.read(4);
    header.skip(4);
    if (length == 1) header.read(8);
    header.skip(4);
    if (!header.ok) return false;
    const std::uint8_t* iloc = nullptr;
    std::size_t ilocSize = 0;
    if (!forEachBox(meta + header.position, size - header.position, [&](const Box& box) {
            // Only the first 'iloc' counts.
            if (std::memcmp(box.type, "iloc", 4) == 0 && !iloc) {
                iloc = box.body;
                ilocSize = box.size;
            }
            return true;
        }))
        return false;
    if (!iloc) return false;
    // Every field to write, found and checked before any is written.
    struct Write {
        // The place is counted from the start of the 'iloc' body, and bytes is the width of the
        // field there.
        std::size_t at, bytes;
        std::uint64_t value;
    };
    std::vector<Write> writes;
    Fields fields{iloc, ilocSize};
    const std::uint64_t version = fields.read(1);
    fields.skip(3);
    const std::uint64_t sizes = fields.read(1), more = fields.read(1);
    const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const std::size_t indexSize = version == 1 || version == 2 ? more & 15 : 0;
    auto fieldSizeOk = [](std::size_t bytes) { return bytes == 0 || bytes == 4 || bytes == 8; };
    if (version > 2 || !fieldSizeOk(offsetSize) || !fieldSizeOk(lengthSize) || !fieldSizeOk(baseSize))
        return false;
    // A width of 8 is handled first because shifting a 64-bit value by 64 is undefined. With a
    // width of 0, only the value 0 fits.
    auto fits = [](std::uint64_t value, std::size_t bytes) {
        return bytes == 8 || value >> (8 * bytes) == 0;
    };
    const std::uint64_t items = fields.read(version < 2 ? 2 : 4);
    for (std::uint64_t item = 0; item < items && fields.ok; ++item) {
        fields.skip(version < 2 ? 2 : 4);
        const std::uint64_t construction = version == 1 || version == 2 ? fields.read(2) & 15 : 0;
        const std::uint64_t reference = fields.read(2);
        const std::size_t baseAt = fields.position;
        const std::uint64_t base = fields.read(baseSize);
        const std::uint64_t extents = fields.read(2);
        // Only what lies in this file moves (data in the meta box's "idat", or in another item or
        // file, does not).
        const bool inFile = construction == 0 && reference == 0;
        // Each extent's new offset, and the one change of the base that moves every extent (when
        // they all move alike).
        std::optional<std::int64_t> shift;
        bool sameShift = true;
        std::vector<std::pair<std::size_t, std::uint64_t>> offsets;  // (where, new offset)
        for (std::uint64_t extent = 0; extent < extents && fields.ok; ++extent) {
            fields.skip(indexSize);
            const std::size_t at = fields.position;
            const std::uint64_t offset = fields.read(offsetSize);
            fields.skip(lengthSize);
            if (!inFile) continue;
            auto to = moved(base + offset);
            if (!to) return false;
            // Signed, since data may move towards the start of the file as well as away from it.
            const std::int64_t by = std::int64_t(*to) - std::int64_t(base + offset);
            sameShift = sameShift && (!shift || *shift == by);
            shift = by;
            offsets.push_back({at, *to});
        }
        // Nothing to write for an item that has no extents in this file, or whose data stays where
        // it is.
        if (!shift || (sameShift && *shift == 0)) continue;
        // One write to the base is enough when all extents move alike. With base 1000 and offsets
        // 0 and 500, new places 1024 and 1524 both give a shift of 24, so the base becomes 1024
        // and the offsets stay. This needs a base field wide enough for the new value.
        if (sameShift && baseSize > 0 && std::int64_t(base) + *shift >= 0 &&
            fits(std::uint64_t(std::int64_t(base) + *shift), baseSize)) {
            writes.push_back({baseAt, baseSize, std::uint64_t(std::int64_t(base) + *shift)});
            continue;
        }
        // Otherwise each extent gets its own new offset, which is impossible when the box has no
        // offset fields.
        if (offsetSize == 0) return false;
        for (auto& [at, to] : offsets) {
            // The base stays as it is here, so the stored offset is the new place less the base,
            // and a place before the base cannot be expressed.
            if (to < base || !fits(to - base, offsetSize)) return false;
            writes.push_back({at, offsetSize, to - base});
        }
    }
    // Reads past the end give zeros, so the planned writes count only when the whole box could be
    // read.
    if (!fields.ok) return false;
    // The same address as iloc, reached through meta because iloc points to const bytes.
    auto* body = meta + (iloc - meta);
    for (auto& write : writes)
        for (std::size_t i = 0; i < write.bytes; ++i)
            body[write.at + i] = std::uint8_t(write.value >> (8 * (write.bytes - 1 - i)));
    return true;
}

// Counts top-level images only, after the same size checks as a full decode.
base::Result<std::size_t> heifImageCount(const std::uint8_t* data, std::size_t size) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    return std::size_t(std::max(0, heif_context_get_number_of_top_level_images(context->get())));
}

// Describes one image without decoding its pixels. Width and height are those of the 'ispe'
// property, before any rotation or crop stored in the file.
base::Result<HeifImage> heifInfo(const std::uint8_t* data, std::size_t size, std::size_t index) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    auto handle = openHandle(context->get(), index);
    if (!handle) return handle.error();
    HeifImage result;
    result.info.width = heif_image_handle_get_ispe_width(handle->get());
    result.info.height = heif_image_handle_get_ispe_height(handle->get());
    if (auto check = checkHandle(handle->get()); !check) return check.error();
    result.info.hasAlpha = heif_image_handle_has_alpha_channel(handle->get()) != 0;
    // An answer below 8, a negative one included, is reported as 8.
    result.info.depth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle->get()));
    // The Exif item starts with the offset of its TIFF header.
    base::Data exif = metadataBlock(handle->get(), "Exif");
    if (exif.size() > 4) {
        std::uint32_t offset = (std::uint32_t(exif[0]) << 24) | (std::uint32_t(exif[1]) << 16) |
                               (std::uint32_t(exif[2]) << 8) | std::uint32_t(exif[3]);
        // The offset counts from behind its own four bytes: with 6, the TIFF header starts at byte
        // 10 of the block. An offset that would leave no byte after it is ignored and the Exif
        // data stays empty.
        if (offset < exif.size() - 4) result.exif.assign(exif.begin() + 4 + offset, exif.end());
    }
    result.xmp = metadataBlock(handle->get(), "mime");
    return result;
}

// Decodes one image to RGBA, with 16-bit samples too when it is deeper than 8 bits. A targetSize
// above 0 allows a stored thumbnail to stand in; the result is not scaled to that size, and 0 or
// less always decodes the full image.
base::Result<Bitmap> heifDecode(const std::uint8_t* data, std::size_t size, std::size_t index,
                                int targetSize) {
    auto context = openContext(data, size);
    if (!context) return context.error();
    auto handle = openHandle(context->get(), index);
    if (!handle) return handle.error();
    if (auto check = checkHandle(handle->get()); !check) return check.error();
    // The image that will be decoded: the main one unless a thumbnail takes its place. It owns
    // nothing, so thumbnail is declared outside the block below to keep its handle alive until the
    // decoding is done.
    heif_image_handle* source = handle->get();
    Handle thumbnail;
    if (targetSize > 0) {
        // A stored thumbnail is enough when it is at least as large as asked.
        heif_item_id thumbnailId = 0;
        // Only the first thumbnail is considered. If it cannot be opened, is too small or fails
        // the pixel limit, the main image is decoded instead and no error is given.
        if (heif_image_handle_get_list_of_thumbnail_IDs(source, &thumbnailId, 1) == 1) {
            heif_image_handle* candidate = nullptr;
            if (heif_image_handle_get_thumbnail(source, thumbnailId, &candidate).code == heif_error_Ok) {
                thumbnail.reset(candidate);
                int longer = std::max(heif_image_handle_get_ispe_width(candidate),
                                      heif_image_handle_get_ispe_height(candidate));
                if (longer >= targetSize && checkHandle(candidate)) source = candidate;
            }
        }
    }
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    options->ignore_transformations = 1;
    // Images of 10 or 12 bits keep their depth (16-bit pixels beside the 8-bit ones).
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(source) > 8;
    heif_image* decoded = nullptr;
    heif_error error = heif_decode_image(
        source, &decoded, heif_colorspace_RGB,
        deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) return heifError(error);
    Image image(decoded);
    // Bytes from one row to the next, which may be more than the pixels need; hence the copying
    // row by row below.
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || outWidth <= 0 || outHeight <= 0)
        return makeError(kErrorCorrupt, "The HEIF image has no pixels.");
    Bitmap bitmap(outWidth, outHeight);
    if (deep) {
        // The clamp keeps the shifts below valid and the divisor above zero.
        const int bits =
            std::clamp(heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved), 9, 16);
        // Stretches the full range of the stored depth to 16 bits. At 10 bits the factor is 65535
        // / 1023, so 1023 becomes 65535 and 512 becomes 32800.
        const double toSixteen = 65535.0 / double((1 << bits) - 1);
        bitmap.pixels16.resize(bitmap.pixels.size());
        for (int y = 0; y < outHeight; ++y) {
            const std::uint8_t* row = plane + std::size_t(y) * std::size_t(stride);
            std::uint16_t* out = bitmap.pixel16(0, y);
            for (std::size_t i = 0; i < std::size_t(outWidth) * 4; ++i) {
                const unsigned value = unsigned(row[2 * i]) | (unsigned(row[2 * i + 1]) << 8);
                // Values above the depth's maximum are cut to it, so the product cannot exceed
                // 65535.
                out[i] = std::uint16_t(std::lround(std::min(value, (1u << bits) - 1) * toSixteen));
            }
        }
        // Has to follow the loop, as the 8-bit pixels are derived from the finished 16-bit ones.
        bitmap.updatePixelsFrom16();
    } else {
        for (int y = 0; y < outHeight; ++y)
            std::memcpy(bitmap.pixel(0, y), plane + std::size_t(y) * std::size_t(stride),
                        std::size_t(outWidth) * 4);
    }
    // Taken from the main image even when a thumbnail was decoded. Only the two ICC kinds are
    // copied; a profile of another kind leaves iccProfile empty.
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle->get());
    if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(handle->get());
        if (length > 0 && length <= kMaxICCProfileBytes) {
            bitmap.iccProfile.resize(length);
            // A profile that cannot be read is dropped, and the image is still returned.
            if (heif_image_handle_get_raw_color_profile(handle->get(), bitmap.iccProfile.data()).code !=
                heif_error_Ok)
                bitmap.iccProfile.clear();
        }
    }
    return bitmap;
}

// The answer depends on the codecs that the libheif in use was built with or has loaded, so it has
// to be asked at run time.
bool heifHasEncoder() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

bool heifHasAV1Decoder() {
    return heif_have_decoder_for_format(heif_compression_AV1) != 0;
}

// Builds the file in memory: the pixels go into a libheif image, that image is encoded into the
// context, the metadata is attached to the encoded image, and the context is written out last.
base::Result<base::Data> heifEncode(const Bitmap& bitmap, double quality, const base::Data& exif,
                                    const base::Data& xmp) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok) return makeError(kErrorUnsupported, "No HEVC encoder is available.");
    Encoder encoder(rawEncoder);
    // NaN and infinities have to be replaced before the rounding below, which has no defined
    // result for them. Finite values are scaled and clamped: 0.75 gives 75 and 1.2 gives 100.
    if (!std::isfinite(quality)) quality = 0.75;
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    bool alpha = bitmap.hasAlpha();
    // A deep bitmap is written at 10 bits, else at 8.
    const bool deep = bitmap.isDeep();
    heif_image* rawImage = nullptr;
    // The layout must agree with the channel count and the bytes per sample used in the copy loops
    // below. Alpha is stored only when the bitmap has it.
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    error = heif_image_create(bitmap.width, bitmap.height, heif_colorspace_RGB, chroma, &rawImage);
    if (error.code != heif_error_Ok) return makeError(kErrorWrite, "The HEIF image cannot be created.");
    Image image(rawImage);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, bitmap.width, bitmap.height,
                                 deep ? 10 : 8);
    if (error.code != heif_error_Ok) return makeError(kErrorWrite, "The HEIF image cannot be created.");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane) return makeError(kErrorWrite, "The HEIF image cannot be created.");
    int channels = alpha ? 4 : 3;
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* out = plane + std::size_t(y) * std::size_t(stride);
        if (deep) {
            const std::uint16_t* in = bitmap.pixel16(0, y);
            for (int x = 0; x < bitmap.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    // Scales 0..65535 to 0..1023, with half the divisor added for rounding: 32768
                    // gives 512 and 65535 gives 1023. The largest product is about 67 million,
                    // which fits in 32 bits.
                    const auto value = std::uint16_t((unsigned(in[x * 4 + c]) * 1023u + 32767u) / 65535u);
                    // Low byte first, as the little-endian layout chosen above requires: 512 is
                    // stored as 00 02.
                    out[2 * (x * channels + c)] = std::uint8_t(value & 0xFF);
                    out[2 * (x * channels + c) + 1] = std::uint8_t(value >> 8);
                }
        } else {
            const std::uint8_t* in = bitmap.pixel(0, y);
            // The bitmap always has four channels in a row, so the source moves by 4 and the
            // target by 3 or 4; with 3 the alpha byte is left behind.
            for (int x = 0; x < bitmap.width; ++x)
                std::memcpy(out + x * channels, in + x * 4, std::size_t(channels));
        }
    }
    // An empty profile, or one above the size limit, is left out and the image is written without
    // it.
    if (!bitmap.iccProfile.empty() && bitmap.iccProfile.size() <= kMaxICCProfileBytes)
        heif_image_set_raw_color_profile(image.get(), "prof", bitmap.iccProfile.data(),
                                         bitmap.iccProfile.size());
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return makeError(kErrorWrite, std::string("The HEIF image cannot be encoded: ") + error.message);
    // The handle names the encoded image inside the context; the Exif and XMP blocks need it to be
    // tied to that image.
    Handle handle(rawHandle);
    if (!exif.empty())
        heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size()));
    if (!xmp.empty()) heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), int(xmp.size()));
    base::Data output;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToData;
    // Writes out everything the context holds at this point, so it must come after the metadata
    // has been added.
    error = heif_context_write(context.get(), &writer, &output);
    if (error.code != heif_error_Ok) return makeError(kErrorWrite, "The HEIF data cannot be written.");
    return output;
}

}  // namespace imageio::codec
