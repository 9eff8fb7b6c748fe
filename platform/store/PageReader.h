// store::PageReader: the pages of an SQLite file read directly, without SQLite, for recovering what a
// damaged file still holds where SQLite refuses it: a header or a schema page overwritten, the root
// page of a table lost (its leaves then hang from nothing SQLite can reach). It reads b-tree pages and
// the records on them; it never writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace store {

class PageReader {
public:
    enum class Kind { None, TableInterior, TableLeaf, IndexInterior, IndexLeaf };
    // One record: a table row with its rowid, or an index entry (rowid 0; its last value is the rowid
    // of the table row it indexes).
    struct Record {
        std::int64_t rowid = 0;
        std::vector<base::Value> values;
    };
    // What a file's schema page names: each table's and index's root page.
    struct SchemaEntry {
        std::string type, name, table;
        std::uint32_t rootPage = 0;
    };

    // Reads the whole file (an error when it cannot be read). A header that is not the one SQLite
    // writes is rebuilt from what the pages show: the page size is the one at which the most pages
    // read as b-tree pages.
    static base::Result<PageReader> read(const std::string& path);

    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    // Whether the file's own header was read (else it was rebuilt).
    bool headerIntact() const { return headerIntact_; }
    // The pages the header lists as free (none when the header was rebuilt): they may hold rows
    // deleted long ago.
    const std::set<std::uint32_t>& freePages() const { return freePages_; }

    Kind kind(std::uint32_t page) const;
    // The records of one page (a leaf's rows or entries, an interior index page's entries); none for
    // a page that is not a readable b-tree page. A record whose overflow chain is broken is left out.
    std::vector<Record> records(std::uint32_t page) const;
    // The pages an interior page points to.
    std::vector<std::uint32_t> children(std::uint32_t page) const;
    // Every record of the tree under `root`, in key order as far as the pages read; the pages of the
    // tree go into `visited`. False when some page of the tree could not be read.
    bool walk(std::uint32_t root, const std::function<void(const Record&)>& visit,
              std::set<std::uint32_t>& visited) const;
    // The schema page's entries, as far as page 1 reads.
    std::vector<SchemaEntry> schema() const;

private:
    struct Cell {
        std::uint32_t child = 0;
        std::int64_t rowid = 0;
        std::uint64_t payloadSize = 0;
        std::size_t payloadOffset = 0;  // in the file
        bool hasPayload = false;
    };
    std::size_t pageOffset(std::uint32_t page) const { return std::size_t(page - 1) * pageSize_; }
    // The cells of a b-tree page, or false when its header or cell pointers do not read.
    bool cells(std::uint32_t page, Kind& kind, std::vector<Cell>& found, std::uint32_t& rightChild) const;
    bool payload(const Cell& cell, Kind kind, std::vector<std::uint8_t>& bytes) const;

    base::Data bytes_;
    std::uint32_t pageSize_ = 0, usableSize_ = 0, pageCount_ = 0;
    bool headerIntact_ = false;
    std::set<std::uint32_t> freePages_;
};

}  // namespace store
