/*
 * Parses an SQLite file held wholly in memory, checking page numbers, offsets and lengths against
 * the file before following them. Reading first settles the page size, from the header or by
 * trial, since page offsets depend on it, and then gathers the free list. One routine validates a
 * page's layout and lists its cells; page kinds, child pages and records are all derived from that
 * list. Walking a tree combines children and records recursively, and the schema is such a walk
 * from page 1. Damage costs the record or branch it touches, while the rest is still delivered.
 */
#include "platform/store/PageReader.h"

#include <cstring>

#include "platform/base/File.h"
#include "platform/store/Database.h"

namespace store {

namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: the file's first 16 bytes
constexpr std::size_t kHeaderSize = 100;

// Count is at most 4 here: a longer run would shift the first bytes out of the 32-bit result.
std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// An SQLite varint at `at` (at most 9 bytes, before `end`); false when it runs past the end.
bool readVarint(const std::uint8_t* bytes, std::size_t& at, std::size_t end, std::uint64_t& value) {
    // Seven bits come from each byte while its top bit is set, high bits first: 0x81 0x00 gives 1,
    // then (1 << 7) | 0 = 128.
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        std::uint8_t byte = bytes[at++];
        // The ninth byte has no continuation flag and gives all its 8 bits, which completes 64 (8
        // * 7 + 8).
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) return true;
    }
    return true;
}

// A power of two shares no bit with the number below it, so 4096 & 4095 is 0 while 5000 & 4999 is
// not.
bool validPageSize(std::uint32_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The values of a record (its header of serial types, then the bytes of each); false when it does not
// read as one.
bool decodeRecord(const std::vector<std::uint8_t>& payload, std::vector<base::Value>& values) {
    std::size_t at = 0, end = payload.size();
    std::uint64_t headerSize = 0;
    // The header size counts its own varint, so a value below the position just reached cannot be
    // right.
    if (!readVarint(payload.data(), at, end, headerSize) || headerSize > end || headerSize < at) return false;
    std::vector<std::uint64_t> types;
    while (at < headerSize) {
        std::uint64_t type = 0;
        // Bounded by the header's end and not the payload's, so that a damaged type cannot take
        // bytes from the values.
        if (!readVarint(payload.data(), at, std::size_t(headerSize), type)) return false;
        types.push_back(type);
    }
    std::size_t data = std::size_t(headerSize);
    for (std::uint64_t type : types) {
        static constexpr int kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
            values.emplace_back();
        } else if (type <= 6) {
            // Types 1 to 4 are as wide as their number, but 5 means 6 bytes and 6 means 8, hence
            // the table.
            int size = kIntegerSizes[type];
            if (data + std::size_t(size) > end) return false;
            std::uint64_t raw = 0;
            for (int i = 0; i < size; ++i) raw = (raw << 8) | payload[data + std::size_t(i)];
            // Sign-extend from the stored width.
            int shift = 64 - 8 * size;
            // A one-byte 0xff is shifted left by 56 and back as a signed number, which copies its
            // top bit down and gives -1 instead of 255.
            values.emplace_back(std::int64_t(raw << shift) >> shift);
            data += std::size_t(size);
        } else if (type == 7) {
            if (data + 8 > end) return false;
            std::uint64_t raw = 0;
            for (int i = 0; i < 8; ++i) raw = (raw << 8) | payload[data + std::size_t(i)];
            double real = 0;
            std::memcpy(&real, &raw, sizeof real);
            values.emplace_back(real);
            data += 8;
        } else if (type == 8 || type == 9) {
            // These two types are the constants 0 and 1 themselves; no data bytes follow, so the
            // data position stays.
            values.emplace_back(std::int64_t(type - 8));
        } else if (type >= 12) {
            // Even types are blobs and odd ones text, with the length in the type: 16 is a blob of
            // 2 bytes, and 17 a text of 2 bytes, as the division rounds down.
            std::size_t size = std::size_t((type - 12) / 2);
            if (data + size > end) return false;
            auto first = payload.begin() + std::ptrdiff_t(data);
            if (type % 2)
                values.emplace_back(std::string(first, first + std::ptrdiff_t(size)));
            else
                values.emplace_back(base::Data(first, first + std::ptrdiff_t(size)));
            data += size;
        } else {
            return false;  // 10 and 11 are reserved
        }
    }
    return true;
}

}  // namespace

base::Result<PageReader> PageReader::read(const std::string& path) {
    auto bytes = base::File::read(path);
    if (!bytes) return bytes.error();
    PageReader reader;
    reader.bytes_ = std::move(*bytes);
    const auto& file = reader.bytes_;
    // Guarantees that the fixed header offsets read below, up to byte 35, exist.
    if (file.size() < kHeaderSize)
        return base::Error{kErrorDomain, kErrorDamaged, "the file is too short to hold a page"};
    std::uint32_t declared = bigEndian(&file[16], 2);
    // 65536 does not fit in the two-byte field, so the format stores it as 1.
    if (declared == 1) declared = 65536;
    // Byte 20 is the space reserved at the end of each page. Keeping it under 64 leaves at least
    // 449 usable bytes on the smallest page, so the size arithmetic in payload() cannot go below
    // zero.
    reader.headerIntact_ = std::memcmp(file.data(), kMagic, sizeof kMagic) == 0 && validPageSize(declared) &&
                           file[20] < 64 && file.size() >= declared;
    if (reader.headerIntact_) {
        reader.pageSize_ = declared;
        reader.usableSize_ = declared - file[20];
    } else {
        // The page size at which the most pages (page 1 apart) read as b-tree pages.
        std::size_t best = 0;
        // The order matters on a tie: a later size must read strictly more pages to win, so 4096
        // is preferred.
        for (std::uint32_t size : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u}) {
            if (file.size() < 2 * std::size_t(size)) continue;
            // kind() works from these members, so each trial has to set them, and the page count,
            // before it probes pages.
            reader.pageSize_ = reader.usableSize_ = size;
            reader.pageCount_ = std::uint32_t(file.size() / size);
            std::size_t readable = 0;
            for (std::uint32_t page = 2; page <= reader.pageCount_; ++page)
                if (reader.kind(page) != Kind::None) ++readable;
            if (readable > best) best = readable, declared = size;
        }
        // No size gave a readable page. If the file is also shorter than 4096 bytes, the page
        // count below becomes 0 and cells() refuses every page number.
        if (!best) declared = 4096;
        reader.pageSize_ = reader.usableSize_ = declared;
    }
    reader.pageCount_ = std::uint32_t(file.size() / reader.pageSize_);
    if (reader.headerIntact_) {
        // The free list: trunk pages, each listing leaf pages.
        std::uint32_t trunk = bigEndian(&file[32], 4);
        // A trunk number of 0 ends the list. The insert fails for a page already recorded, which
        // stops a list that loops back on itself.
        while (trunk >= 2 && trunk <= reader.pageCount_ && reader.freePages_.insert(trunk).second) {
            const std::uint8_t* page = &file[reader.pageOffset(trunk)];
            std::uint32_t count = bigEndian(page + 4, 4);
            // The count comes from the file, so the page's size limits it too: with 4096 usable
            // bytes, at most 1022 entries are read.
            for (std::uint32_t i = 0; i < count && 8 + 4 * (i + 1) <= reader.usableSize_; ++i)
                reader.freePages_.insert(bigEndian(page + 8 + 4 * i, 4));
            trunk = bigEndian(page, 4);
        }
    }
    return reader;
}

// On false, the kind and the cells may already be partly filled in, so callers must go by the
// return value.
bool PageReader::cells(std::uint32_t page, Kind& kind, std::vector<Cell>& found,
                       std::uint32_t& rightChild) const {
    if (page < 1 || page > pageCount_) return false;
    const std::uint8_t* base = &bytes_[pageOffset(page)];
    // On page 1 the b-tree header follows the file header, yet cell pointers still count from the
    // page's start, so base itself is not moved.
    std::size_t start = page == 1 ? kHeaderSize : 0;
    switch (base[start]) {
        case 0x05:
            kind = Kind::TableInterior;
            break;
        case 0x0d:
            kind = Kind::TableLeaf;
            break;
        case 0x02:
            kind = Kind::IndexInterior;
            break;
        case 0x0a:
            kind = Kind::IndexLeaf;
            break;
        default:
            return false;
    }
    bool interior = kind == Kind::TableInterior || kind == Kind::IndexInterior;
    std::size_t headerEnd = start + (interior ? 12 : 8);
    std::uint32_t count = bigEndian(base + start + 3, 2);
    std::uint32_t contentStart = bigEndian(base + start + 5, 2);
    // Zero stands for 65536, which passes the next check just on a 65536-byte page with nothing
    // reserved.
    if (contentStart == 0) contentStart = 65536;
    std::size_t pointersEnd = headerEnd + 2 * std::size_t(count);
    // The pointer array grows up from the header and the content lies after it, so an overlap
    // means that this is no b-tree page.
    if (pointersEnd > usableSize_ || contentStart > usableSize_ || (count && contentStart < pointersEnd))
        return false;
    rightChild = interior ? bigEndian(base + start + 8, 4) : 0;
    // Page 1 is the root of the schema tree and so can never be a child; the lowest valid child is
    // 2.
    if (interior && (rightChild < 2 || rightChild > pageCount_)) return false;
    found.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = bigEndian(base + headerEnd + 2 * i, 2);
        if (at < pointersEnd || at >= usableSize_) return false;
        Cell cell;
        if (interior) {
            if (at + 4 > usableSize_) return false;
            cell.child = bigEndian(base + at, 4);
            if (cell.child < 2 || cell.child > pageCount_) return false;
            at += 4;
        }
        std::uint64_t value = 0;
        // Fields are read in their stored order: child page, payload size, rowid. Table interior
        // cells have no payload, just a child and a key.
        if (kind != Kind::TableInterior) {
            if (!readVarint(base, at, usableSize_, cell.payloadSize)) return false;
            cell.hasPayload = true;
        }
        if (kind == Kind::TableInterior || kind == Kind::TableLeaf) {
            if (!readVarint(base, at, usableSize_, value)) return false;
            cell.rowid = std::int64_t(value);
        }
        cell.payloadOffset = pageOffset(page) + at;
        found.push_back(cell);
    }
    return true;
}

bool PageReader::payload(const Cell& cell, Kind kind, std::vector<std::uint8_t>& out) const {
    // How much of a payload lies on its page, the rest on a chain of overflow pages.
    const std::uint64_t usable = usableSize_, size = cell.payloadSize;
    // With 4096 usable bytes, a table leaf keeps up to 4061 bytes on the page and the least is
    // 489. A payload of 5000 gives 489 + (4511 % 4092) = 908 local bytes, and the other 4092
    // exactly fill one overflow page. One of 4500 gives 4500, above 4061, so it keeps 489.
    const std::uint64_t most = kind == Kind::TableLeaf ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
    const std::uint64_t least = ((usable - 12) * 32 / 255) - 23;
    std::uint64_t local = size;
    if (size > most) {
        std::uint64_t k = least + ((size - least) % (usable - 4));
        local = k <= most ? k : least;
    }
    // The end of the usable part of the page holding the cell, found by rounding the file offset
    // down to a page start.
    std::size_t pageEnd = (cell.payloadOffset / pageSize_) * pageSize_ + usableSize_;
    if (cell.payloadOffset + local > pageEnd) return false;
    out.assign(bytes_.begin() + std::ptrdiff_t(cell.payloadOffset),
               bytes_.begin() + std::ptrdiff_t(cell.payloadOffset + local));
    if (local == size) return true;
    if (cell.payloadOffset + local + 4 > pageEnd) return false;
    std::uint32_t next = bigEndian(&bytes_[cell.payloadOffset + local], 4);
    std::set<std::uint32_t> seen;
    while (out.size() < size) {
        // A chain that ends early gives 0 here, and one that loops gives a page already seen; both
        // fail instead of returning a short payload.
        if (next < 2 || next > pageCount_ || !seen.insert(next).second) return false;
        const std::uint8_t* page = &bytes_[pageOffset(next)];
        std::size_t take = std::size_t(std::min<std::uint64_t>(size - out.size(), usable - 4));
        out.insert(out.end(), page + 4, page + 4 + take);
        next = bigEndian(page, 4);
    }
    return true;
}

PageReader::Kind PageReader::kind(std::uint32_t page) const {
    Kind kind = Kind::None;
    std::vector<Cell> found;
    std::uint32_t right = 0;
    return cells(page, kind, found, right) ? kind : Kind::None;
}

std::vector<PageReader::Record> PageReader::records(std::uint32_t page) const {
    Kind kind = Kind::None;
    std::vector<Cell> found;
    std::uint32_t right = 0;
    std::vector<Record> records;
    if (!cells(page, kind, found, right)) return records;
    std::vector<std::uint8_t> bytes;
    for (auto& cell : found) {
        if (!cell.hasPayload) continue;
        Record record{kind == Kind::TableLeaf ? cell.rowid : 0, {}};
        // A record that fails is skipped alone; the other cells of the page are still tried.
        if (payload(cell, kind, bytes) && decodeRecord(bytes, record.values))
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::uint32_t> PageReader::children(std::uint32_t page) const {
    Kind kind = Kind::None;
    std::vector<Cell> found;
    std::uint32_t right = 0;
    std::vector<std::uint32_t> pages;
    // The right child is 0 on a leaf, which therefore has no children. An interior page has one
    // child more than it has cells, the right one being last.
    if (!cells(page, kind, found, right) || !right) return pages;
    for (auto& cell : found) pages.push_back(cell.child);
    pages.push_back(right);
    return pages;
}

bool PageReader::walk(std::uint32_t root, const std::function<void(const Record&)>& visit,
                      std::set<std::uint32_t>& visited) const {
    bool whole = true;
    std::function<void(std::uint32_t, int)> descend = [&](std::uint32_t page, int depth) {
        // A tree deeper than SQLite ever builds, or a page met twice, is a loop of damaged pointers.
        if (depth > 40 || !visited.insert(page).second || kind(page) == Kind::None) {
            whole = false;
            return;
        }
        auto below = children(page);
        auto here = records(page);
        std::size_t next = 0;
        for (std::size_t i = 0; i < below.size(); ++i) {
            descend(below[i], depth + 1);
            // An interior index page's entries lie between its children.
            if (i < here.size()) visit(here[next++]);
        }
        for (; next < here.size(); ++next) visit(here[next]);
    };
    descend(root, 0);
    return whole;
}

std::vector<PageReader::SchemaEntry> PageReader::schema() const {
    std::vector<SchemaEntry> entries;
    std::set<std::uint32_t> visited;
    // The result is ignored on purpose of recovery: entries found before or beside an unreadable
    // page are kept.
    walk(
        1,
        [&](const Record& row) {
            // The size is tested before the columns are indexed. Views and triggers have no root
            // page, so they are left out here or by the range check below.
            if (row.values.size() < 4 || !row.values[1].isString() || !row.values[3].isInteger()) return;
            std::int64_t root = row.values[3].toInt();
            if (root < 1 || root > pageCount_) return;
            entries.push_back({row.values[0].toString(), row.values[1].toString(), row.values[2].toString(),
                               std::uint32_t(root)});
        },
        visited);
    return entries;
}

}  // namespace store
